#!/usr/bin/env bash
# On Debian ./check builds the Windows zip, the arm64 package and the page
# side by side: when any fails, ./check fails before it configures build/ or
# runs ctest, and when the page's fails, the Windows build still running
# beside it is stopped rather than left to run on.
# Usage: test_check_builds.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

check=$1/check
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch check-builds

# A copy of ./check among stand-ins for its scripts, and for cmake, ctest and
# the two tools that make a machine Debian, first in PATH; each notes how it
# was called. The builds do what $tmp/windows, $tmp/web and $tmp/arm64 say:
#   ok    succeed (the page's prints where it put the page)
#   fails fail; the page's once the Windows build has started, so that
#         there is one to stop
#   slow  (Windows only) runs until stopped, or for a minute
mkdir -p "$tmp/project/scripts" "$tmp/bin"
cp "$check" "$tmp/project/check"
stand_in() { # stand_in FILE [BODY]
    printf '#!%s\nprintf "%%s\\n" "${0##*/}${*:+ $*}" >>"%s"\n%s\n' "$BASH" "$tmp/calls" "${2:-}" >"$1"
    chmod +x "$1"
}
for script in "$(dirname "$check")"/scripts/*; do
    stand_in "$tmp/project/scripts/${script##*/}"
done
# Its pid, which lets the page's fail, only once it would note a TERM.
stand_in "$tmp/project/scripts/build-windows" "
trap 'echo build-windows stopped >>\"$tmp/calls\"; exit 143' TERM
echo \$\$ >'$tmp/windows.pid'
case \$(cat '$tmp/windows') in
  fails) echo 'build-windows: building libsdl2 failed' >&2; exit 1 ;;
  slow) for _ in \$(seq 600); do sleep 0.1; done ;;
esac"
stand_in "$tmp/project/scripts/build-arm64" "
[ \$(cat '$tmp/arm64') = ok ] || { echo 'build-arm64: building the game failed' >&2; exit 1; }"
stand_in "$tmp/project/scripts/build-web" "
case \$(cat '$tmp/web') in
  ok) echo '$tmp/project/build-web/page' ;;
  fails) for _ in \$(seq 300); do [ -s '$tmp/windows.pid' ] && break; sleep 0.1; done
    echo 'build-web: building the game failed' >&2; exit 1 ;;
esac"
for tool in cmake ctest apt-get; do
    stand_in "$tmp/bin/$tool"
done
stand_in "$tmp/bin/dpkg-query" "echo 'install ok installed'"

# Stops a slow Windows build the check left running, once the verdict is in.
windows_pid=
stop_windows() {
    [ -z "$windows_pid" ] || kill "$windows_pid" 2>/dev/null || true
}
trap 'stop_windows; rm -rf "$tmp"' EXIT

while read -r windows web arm64 passes; do
    case="windows $windows, page $web, arm64 $arm64"
    echo "$windows" >"$tmp/windows"
    echo "$web" >"$tmp/web"
    echo "$arm64" >"$tmp/arm64"
    rm -f "$tmp/calls" "$tmp/windows.pid"
    status=0
    (cd "$tmp/project" && PATH="$tmp/bin:$PATH" "$BASH" ./check >"$tmp/out" 2>"$tmp/err") || status=$?
    touch "$tmp/calls"
    grep -qx "build-windows --tests" "$tmp/calls" || fail "$case: no Windows build"
    grep -qx "build-web" "$tmp/calls" || fail "$case: no page"
    grep -qx "build-arm64 --tests" "$tmp/calls" || fail "$case: no arm64 build"
    if [ "$passes" = yes ]; then
        [ "$status" = 0 ] || fail "$case: status $status: $(cat "$tmp/err")"
        grep -q "^ctest " "$tmp/calls" || fail "$case: no ctest"
        continue
    fi
    [ "$status" != 0 ] || fail "$case: status 0"
    if grep -q "^cmake\|^ctest" "$tmp/calls"; then
        fail "$case: went on to build/ after the failure:
$(grep "^cmake\|^ctest" "$tmp/calls")"
    fi
    grep -qF "building" "$tmp/err" || fail "$case: the failed build's own words not on stderr: $(cat "$tmp/err")"
    if [ "$windows" = slow ]; then
        windows_pid=$(cat "$tmp/windows.pid" 2>/dev/null || true)
        for _ in $(seq 300); do
            grep -qx "build-windows stopped" "$tmp/calls" && break
            sleep 0.1
        done
        grep -qx "build-windows stopped" "$tmp/calls" || fail "$case: the Windows build left running"
        stop_windows
        windows_pid=
    fi
done <<'CASES'
ok    ok    ok    yes
fails ok    ok    no
slow  fails ok    no
ok    ok    fails no
CASES

verdict "./check: fails, and stops the other builds, when the Windows build, the arm64 build or the page fails"
