#!/usr/bin/env bash
# ./check --help prints its usage and does nothing else; an argument it does
# not know is refused in one line, before anything is set up or built.
# Usage: test_check_arguments.sh SOURCE_DIR
set -euo pipefail

check=$1/check
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch check-args

# Nothing it could set up or build with is in PATH, so a run that goes on
# fails at once instead of running the whole check.
mkdir "$tmp/bin"
ln -s "$(command -v dirname)" "$(command -v cat)" "$tmp/bin/"
for arg in --help -h; do
    status=0
    PATH="$tmp/bin" "$BASH" "$check" "$arg" >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" = 0 ] || fail "$arg: status $status, not 0: $(cat "$tmp/err")"
    grep -q '^usage: ./check ' "$tmp/out" || fail "$arg: no usage line on stdout"
    grep -qF -- --bench "$tmp/out" || fail "$arg: the usage does not name --bench"
    [ ! -s "$tmp/err" ] || fail "$arg: something on stderr: $(cat "$tmp/err")"
done

for args in --nope "--bench extra" "--help extra" ""; do
    status=0
    # shellcheck disable=SC2086 # split on purpose; "" is one empty argument
    if [ -z "$args" ]; then set -- ""; else set -- $args; fi
    PATH="$tmp/bin" "$BASH" "$check" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" != 0 ] || fail "'$args': status 0"
    if [ "$(wc -l <"$tmp/err")" != 1 ] || ! grep -q "^check: unknown argument" "$tmp/err"; then
        fail "'$args': not one line refusing it: $(cat "$tmp/err")"
    fi
    [ ! -s "$tmp/out" ] || fail "'$args': something on stdout: $(cat "$tmp/out")"
done

verdict "./check: usage and unknown arguments as expected"
