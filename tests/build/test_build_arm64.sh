#!/usr/bin/env bash
# Runs scripts/build-arm64 on a copy of what it reads, among stand-ins for
# dpkg, apt-get, CMake and cpack, each of which notes how it was called. On a
# machine without arm64, dpkg learns the architecture before apt-get fetches
# the lists; once all is there nothing is installed; a release it does not
# know, a failed install, a package cpack did not make and an unknown option
# each end it with one line saying so.
# Usage: test_build_arm64.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
command -v flock >/dev/null || { echo "skipped: no flock (util-linux)"; exit 77; }
scratch build-arm64

mkdir "$tmp/project"
tar -C "$source_dir" -c CMakeLists.txt cmake scripts | tar -C "$tmp/project" -x
out=$tmp/out
export VANTU_ARM64_BUILD=$out VANTU_APT_LOCK=$tmp/apt.lock VANTU_APT_WAIT_SECONDS=10

mkdir "$tmp/bin"
stand_in dpkg-query "grep -qxF -- \"\${!#}\" '$tmp/installed' && echo 'install ok installed'"
stand_in dpkg "
case \"\$1\" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat '$tmp/architectures' ;;
  --add-architecture) echo \"\$2\" >>'$tmp/architectures' ;;
esac"
# apt-get installs what it is asked for, but for the one package named in
# $tmp/missing; an arm64 package only once its lists were fetched.
stand_in apt-get "
[[ \" \$* \" != *\" update \"* ]] || { ! grep -qx arm64 '$tmp/architectures' || touch '$tmp/arm64-lists'; exit 0; }
for package; do
  case \"\$package\" in
    -*|install|*Timeout*) continue ;;
    *:arm64) [ -e '$tmp/arm64-lists' ] || { echo \"E: Unable to locate package \$package\" >&2; exit 100; } ;;
  esac
  ! grep -qxF -- \"\$package\" '$tmp/missing' || { echo \"E: Unable to locate package \$package\" >&2; exit 100; }
  echo \"\$package\" >>'$tmp/installed'
done"
stand_in sudo 'exec "$@"'
stand_in cmake '[ "$1" != -S ] || mkdir -p "$4"'
stand_in cpack "[ -e '$tmp/no-deb' ] || touch vantu_1.0.1_arm64.deb"

# build NAME STATUS [ARG...]: runs it, expecting STATUS.
build() {
    local name=$1 want=$2 status=0
    shift 2
    rm -f "$tmp/calls"
    touch "$tmp/calls"
    PATH="$tmp/bin:$PATH" "$tmp/project/scripts/build-arm64" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
    [ "$status" = "$want" ] || fail "$name: status $status, not $want: $(cat "$tmp/$name.err")"
}
# last_error NAME LINE: the last line on stderr is LINE, and no other says anything but what it installs.
last_error() {
    [ "$(tail -n1 "$tmp/$1.err")" = "$2" ] || fail "$1: the last line is not '$2': $(cat "$tmp/$1.err")"
    ! head -n -1 "$tmp/$1.err" | grep -qv '^build-arm64: installing ' ||
        fail "$1: more than one line of error: $(cat "$tmp/$1.err")"
}
called() { grep -q "$2" "$tmp/calls" || fail "$1: no call of $2"; }
not_called() { ! grep -q "$2" "$tmp/calls" || fail "$1: called $(grep "$2" "$tmp/calls" | head -n1)"; }

: >"$tmp/architectures"
: >"$tmp/installed"
: >"$tmp/missing"

VANTU_DEBIAN_RELEASE=buster build unknown-release 1
last_error unknown-release "build-arm64: Debian 'buster' is not a release these builds know (bookworm trixie): name what it brings in scripts/debian-release"
not_called unknown-release "^apt-get\|^cmake"

export VANTU_DEBIAN_RELEASE=bookworm
echo libsdl2-ttf-dev:arm64 >"$tmp/missing"
build failed-install 1
last_error failed-install "build-arm64: apt-get -o DPkg::Lock::Timeout=10 install -y -qq --no-install-recommends g++-aarch64-linux-gnu libsdl2-dev:arm64 libsdl2-image-dev:arm64 libsdl2-ttf-dev:arm64 libjpeg62-turbo-dev:arm64 dpkg-dev cmake make failed: E: Unable to locate package libsdl2-ttf-dev:arm64"
not_called failed-install "^cmake"

: >"$tmp/missing"
: >"$tmp/architectures"
rm -f "$tmp/arm64-lists"
build first 0 --tests
at() { grep -n -m1 "^$1" "$tmp/calls" | cut -d: -f1; }
[ -n "$(at "dpkg --add-architecture arm64")" ] && [ "$(at "dpkg --add-architecture")" -lt "$(at "apt-get update")" ] ||
    fail "first: dpkg not told of arm64 before apt-get update: $(grep '^dpkg --add\|^apt-get' "$tmp/calls")"
grep -qx "libgtest-dev:arm64" "$tmp/installed" || fail "first: --tests installed no GoogleTest for arm64"
called first "^cmake -S $tmp/project -B $out/game -DCMAKE_TOOLCHAIN_FILE=$tmp/project/cmake/aarch64-linux-gnu.cmake -DVANTU_TESTS=ON\$"
[ "$(tail -n1 "$tmp/first.out")" = "$out/vantu_1.0.1_arm64.deb" ] && [ -f "$out/vantu_1.0.1_arm64.deb" ] ||
    fail "first: the last line is not the package there: $(tail -n1 "$tmp/first.out")"

build again 0
not_called again "^apt-get\|^dpkg --add-architecture"
called again "^cmake -S .* -DVANTU_TESTS=OFF\$"

touch "$tmp/no-deb"
build no-deb 1
last_error no-deb "build-arm64: cpack made no vantu_1.0.1_arm64.deb: $out/package.log"
[ ! -e "$out/vantu_1.0.1_arm64.deb" ] || fail "no-deb: the last build's package left in its place"

build nope 2 --nope
last_error nope "build-arm64: unknown option '--nope' (--tests)"

verdict "build-arm64: dpkg learns arm64 before apt-get's lists, nothing installed twice, one line a failure"
