#!/usr/bin/env bash
# Runs scripts/build-windows on a copy of what it reads, among stand-ins for
# Debian's package tools, CMake, the cross compiler's tools and Wine, each of
# which only notes how it was called: so its own decisions show in seconds.
# It runs without arguments, as INSTALL.md has it; it builds each library
# once, and again when the source package, the toolchain file or the
# compiler it was built with changes; --tests adds GoogleTest, likewise.
# Usage: test_build_windows.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# The licences it copies from the machine's MinGW packages, and zip.
for needed in /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright; do
    [ -f "$needed" ] || { echo "skipped: no $needed (the Windows build is Debian's)"; exit 77; }
done
command -v zip >/dev/null || { echo "skipped: no zip"; exit 77; }
scratch build-windows

mkdir "$tmp/project"
tar -C "$source_dir" -c CMakeLists.txt assets cmake packaging/windows scripts | tar -C "$tmp/project" -x
out=$tmp/out
export VANTU_WINDOWS_BUILD=$out
# The source packages below are Debian 12's, whatever this machine runs.
export VANTU_DEBIAN_RELEASE=bookworm

# The stand-ins, first in PATH. Each notes its name and arguments in
# $tmp/calls; cmake makes the folders and files the script goes on with.
mkdir "$tmp/bin"
stand_in cmake '
case "$1" in
  -S) mkdir -p "$4"; echo "configured $2 at ${SOURCE_DATE_EPOCH:-no time}" >>"${0%/bin/*}/calls" ;;
  --build) [ "${2##*/}" != game ] || printf MZ >"$2/vantu.exe" ;;
  --install)
    # SDL takes longest: its stand-in ends a second after FreeType, or as
    # soon as a library that needs it is configured too early.
    if [ "${2##*/}" = libsdl2 ]; then
      for wait in $(seq 300); do
        grep -q "^cmake -S [^ ]*/libsdl2-[it]" "${0%/bin/*}/calls" && break
        if grep -qx "installed freetype" "${0%/bin/*}/calls"; then
          since=${since:-$wait}
          [ $((wait - since)) -lt 20 ] || break
        fi
        sleep 0.05
      done
    fi
    [ "${2##*/}" != libsdl2-image ] || { mkdir -p "$VANTU_WINDOWS_BUILD/prefix/lib/cmake/SDL2_image"
      touch "$VANTU_WINDOWS_BUILD/prefix/lib/cmake/SDL2_image/SDL2_imageConfig.cmake"; }
    echo "installed ${2##*/}" >>"${0%/bin/*}/calls" ;;
esac'
echo 12-posix >"$tmp/gcc-version"
stand_in x86_64-w64-mingw32-gcc-posix "
case \"\$1\" in
  -dumpfullversion) cat '$tmp/gcc-version' ;;
  -print-libgcc-file-name) echo '$tmp/gcc/libgcc.a' ;;
esac"
stand_in x86_64-w64-mingw32-objdump
stand_in x86_64-w64-mingw32-strip
echo 1.12.1-0.2 >"$tmp/googletest-version"
stand_in dpkg-query "
case \"\$2\" in
  *Version*) cat '$tmp/googletest-version' ;;
  *) echo 'install ok installed' ;;
esac"
for tool in apt-get apt-cache; do
    stand_in "$tool" "exit 1"
done
stand_in wineboot 'mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg"'
stand_in wineserver

# The source packages, unpacked as apt-get source leaves them, with the
# licences the zip takes.
src=$out/src
source_packages
libraries=(libjpeg-turbo freetype libsdl2 libsdl2-image libsdl2-ttf)

# build NAME [ARG...]: runs it; the libraries it configured (and GoogleTest)
# land in $tmp/NAME.built, one a line.
build() {
    local name=$1 status=0
    shift
    rm -f "$tmp/calls"
    PATH="$tmp/bin:$PATH" "$tmp/project/scripts/build-windows" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
    [ "$status" = 0 ] || fail "$name: status $status: $(cat "$tmp/$name.err")"
    sed -n "s|^cmake -S $src/\\([a-z0-9-]*\\)-[0-9][^ ]* .*|\\1|p; s|^cmake -S /usr/src/googletest .*|googletest|p" \
        "$tmp/calls" | LC_ALL=C sort >"$tmp/$name.built"
    grep -q '^apt-get' "$tmp/calls" && fail "$name: it ran apt-get"
    [ "$(tail -n1 "$tmp/$name.out")" = "$out/vantu-1.0.1-win64.zip" ] ||
        fail "$name: the last line is not the zip: $(tail -n1 "$tmp/$name.out")"
}
# built NAME PACKAGE...: exactly these were built (SDL beside the others).
built() {
    local name=$1
    shift
    [ "$(cat "$tmp/$name.built")" = "$(printf '%s\n' "$@" | LC_ALL=C sort)" ] ||
        fail "$name: built '$(tr '\n' ' ' <"$tmp/$name.built")', not '$*'"
}

build first
built first "${libraries[@]}"
grep -qx "cmake -S $tmp/project -B $out/game .* -DVANTU_TESTS=OFF" "$tmp/calls" ||
    fail "first: the game not configured without its tests"
[ -f "$out/vantu-1.0.1-win64.zip" ] || fail "first: no zip"
# SDL beside the others, and SDL_image and SDL_ttf configured once what
# they build on is installed.
at() { grep -n -m1 "^$1" "$tmp/calls" | cut -d: -f1; }
[ "$(at "installed libsdl2\$")" -gt "$(at "installed freetype\$")" ] || fail "first: SDL not built beside the others"
for pair in "libsdl2-image libsdl2" "libsdl2-ttf libsdl2" "libsdl2-ttf freetype"; do
    read -r library needs <<<"$pair"
    [ "$(at "cmake -S $src/$library-")" -gt "$(at "installed $needs\$")" ] ||
        fail "first: $library configured before $needs was installed"
done
# Each library dated by its source package, whatever the day of the build.
for package in "${libraries[@]}"; do
    grep -q "^configured $src/$package-[^ ]* at $changelog_epoch\$" "$tmp/calls" ||
        fail "first: $package not configured at its changelog's time: $(grep "^configured $src/$package-" "$tmp/calls")"
done
# Given a time, the zip is the same on any day and under any umask.
dated_build "$out/vantu-1.0.1-win64.zip"

build again
built again

echo 13-posix >"$tmp/gcc-version"
build compiler
built compiler "${libraries[@]}"

echo "# changed" >>"$tmp/project/cmake/mingw-w64-x86_64.cmake"
build toolchain
built toolchain "${libraries[@]}"

mv "$src/freetype_2.12.1+dfsg-5.dsc" "$src/freetype_2.12.1+dfsg-5+deb12u1.dsc"
build freetype
built freetype freetype

build tests --tests
built tests googletest
grep -qx "cmake -S $tmp/project -B $out/game .* -DVANTU_TESTS=ON" "$tmp/calls" ||
    fail "tests: the game not configured with its tests"
[ -f "$out/wine/system.reg" ] || fail "tests: no Wine prefix"
build tests-again --tests
built tests-again
echo 1.12.1-0.3 >"$tmp/googletest-version"
build googletest --tests
built googletest googletest

status=0
PATH="$tmp/bin:$PATH" "$tmp/project/scripts/build-windows" --nope >/dev/null 2>"$tmp/nope.err" || status=$?
[ "$status" = 2 ] || fail "--nope: status $status, not 2"
[ "$(cat "$tmp/nope.err")" = "build-windows: unknown option '--nope' (--tests)" ] ||
    fail "--nope: not refused in one line: $(cat "$tmp/nope.err")"

verdict "build-windows: runs without arguments, rebuilds what changed and only that"
