#!/usr/bin/env bash
# ./check --help prints its usage and does nothing else; an argument it does
# not know is refused in one line, before anything is set up or built. A
# machine is Debian, with the Windows build, only when it has both apt-get
# and dpkg-query; with one of them it is not, and the check goes on.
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

# A copy of ./check among stand-ins for the scripts and tools it runs, each
# of which only notes how it was called.
mkdir -p "$tmp/project/scripts" "$tmp/tools"
cp "$check" "$tmp/project/check"
stub() {
    # shellcheck disable=SC2016 # expanded when the stand-in runs
    printf '#!%s\nprintf "%%s\\n" "${0##*/}${*:+ $*}" >>"%s"\n' "$BASH" "$tmp/calls" >"$1"
    chmod +x "$1"
}
for script in "$(dirname "$check")"/scripts/*; do
    stub "$tmp/project/scripts/${script##*/}"
done
for tool in cmake ctest apt-get dpkg-query; do
    stub "$tmp/tools/$tool"
done
# The page's build says where it put the page, last.
printf 'echo "build-web: building" >&2\necho "%s"\n' "$tmp/project/build-web/page" >>"$tmp/project/scripts/build-web"
ln -s "$(command -v dirname)" "$(command -v nproc)" "$(command -v tail)" "$tmp/tools/"

# apt-get and dpkg-query in PATH, and whether it is Debian.
while read -r apt dpkg debian; do
    case=apt-get:$apt,dpkg-query:$dpkg
    rm -rf "$tmp/path" "$tmp/calls"
    mkdir "$tmp/path"
    ln -s "$tmp/tools/"{cmake,ctest,dirname,nproc,tail} "$tmp/path/"
    [ "$apt" = no ] || ln -s "$tmp/tools/apt-get" "$tmp/path/"
    [ "$dpkg" = no ] || ln -s "$tmp/tools/dpkg-query" "$tmp/path/"
    status=0
    PATH="$tmp/path" "$BASH" "$tmp/project/check" >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" = 0 ] || fail "$case: status $status: $(cat "$tmp/err")"
    touch "$tmp/calls"
    if [ "$debian" = yes ]; then
        grep -qx "build-windows --tests" "$tmp/calls" || fail "$case: no Windows build"
        grep -qx "build-web" "$tmp/calls" || fail "$case: no page"
        grep -qx "build-arm64 --tests" "$tmp/calls" || fail "$case: no arm64 build"
        windows=$tmp/project/build-windows
        arm64=$tmp/project/build-arm64
        web=$tmp/project/build-web/page
        [ "$(cat "$tmp/err")" = "build-web: building" ] || fail "$case: not the build's own line on stderr: $(cat "$tmp/err")"
    else
        grep -q "^build-windows\|^build-web\|^build-arm64" "$tmp/calls" && fail "$case: a Windows or arm64 build or a page"
        windows=
        arm64=
        web=
        [ "$(cat "$tmp/err")" = "check: not Debian: no Windows build, no tests under Wine, no arm64 build, no page" ] ||
            fail "$case: not the one line saying it is not Debian: $(cat "$tmp/err")"
    fi
    grep -qx -- "cmake -S . -B build -DVANTU_WINDOWS_BUILD=$windows -DVANTU_ARM64_BUILD=$arm64 -DVANTU_WEB_BUILD=$web" \
        "$tmp/calls" || fail "$case: build/ not configured with VANTU_WINDOWS_BUILD=$windows," \
        "VANTU_ARM64_BUILD=$arm64 and VANTU_WEB_BUILD=$web"
    grep -qx "ctest .*" "$tmp/calls" || fail "$case: no ctest"
    [ "$(tail -n1 "$tmp/calls")" = check-hardening ] || fail "$case: did not go on to the end:
$(cat "$tmp/calls")"
done <<'CASES'
yes yes yes
yes no  no
no  yes no
no  no  no
CASES

verdict "./check: usage, unknown arguments and Debian as expected"
