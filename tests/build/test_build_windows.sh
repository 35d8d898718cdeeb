#!/usr/bin/env bash
# Runs scripts/build-windows on a copy of what it reads, among stand-ins for
# Debian's package tools, CMake, the cross compiler's tools and Wine, each of
# which only notes how it was called: so its own decisions show in seconds.
# It runs without arguments, as INSTALL.md has it; it builds each library
# once, and again when the source package, the toolchain file or the
# compiler it was built with changes; --tests adds GoogleTest, likewise,
# and installs it where it is missing. A library that fails to configure or
# build stops it with one line naming the library and its log. What it runs
# comes with its own package list.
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
# An install takes a lock of its own here, not the machine's.
export VANTU_APT_LOCK=$tmp/apt.lock

# The stand-ins, first in PATH. Each notes its name and arguments in
# $tmp/calls; cmake makes the folders and files the script goes on with,
# and fails where a line "FOLDER STEP" of $tmp/fails says: the configure
# (-S), build or install of what it builds in that folder of libs/.
mkdir "$tmp/bin"
stand_in cmake '
case "$1" in -S) folder=${4##*/} ;; *) folder=${2##*/} ;; esac
if grep -qx "$folder $1" "${0%/bin/*}/fails" 2>/dev/null; then
  echo "error: $1 of $folder failed"
  exit 2
fi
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
# Packages: all there but those in $tmp/missing, which apt-get install
# takes out; apt-get source copies the source package from $tmp/archive.
echo 1.12.1-0.2 >"$tmp/googletest-version"
touch "$tmp/missing"
stand_in dpkg-query "
if grep -qxF -- \"\${!#}\" '$tmp/missing'; then
  echo \"dpkg-query: no packages found matching \${!#}\" >&2
  exit 1
fi
case \"\$2\" in
  *Version*) cat '$tmp/googletest-version' ;;
  *) echo 'install ok installed' ;;
esac"
stand_in apt-get "
case \" \$* \" in
  *' update '*) ;;
  *' install '*) printf '%s\\n' \"\$@\" | grep -vxF -f - '$tmp/missing' >'$tmp/missing.new' || true
                 mv '$tmp/missing.new' '$tmp/missing' ;;
  *' source '*) cp -a '$tmp/archive/'\"\${!#}\"-[0-9]* '$tmp/archive/'\"\${!#}\"_*.dsc . ;;
  *) exit 1 ;;
esac"
debian_archive_policy
stand_in sudo 'exec "$@"'
stand_in wineboot 'mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg"'
stand_in wineserver
# Each run is traced: what it took from the machine is checked below.
trace_commands "$tmp/bin"

# The source packages, unpacked as apt-get source leaves them, with the
# licences the zip takes.
src=$out/src
prefix=$out/prefix
source_packages
libraries=(libjpeg-turbo freetype libsdl2 libsdl2-image libsdl2-ttf)

# run NAME [ARG...]: runs it, its status in $tmp/NAME.status; the libraries
# it configured (and GoogleTest) land in $tmp/NAME.built, one a line, and
# the packages it installed in $tmp/NAME.installed.
run() {
    local name=$1 status=0
    shift
    rm -f "$tmp/calls"
    PATH="$tmp/trace:$tmp/bin:$PATH" "$tmp/project/scripts/build-windows" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" ||
        status=$?
    echo "$status" >"$tmp/$name.status"
    touch "$tmp/calls"
    cat "$tmp/calls" >>"$tmp/all-calls"
    sed -n "s|^cmake -S $src/\\([a-z0-9-]*\\)-[0-9][^ ]* .*|\\1|p; s|^cmake -S /usr/src/googletest .*|googletest|p" \
        "$tmp/calls" | LC_ALL=C sort >"$tmp/$name.built"
    sed -n 's/^apt-get .* install -y -qq --no-install-recommends //p' "$tmp/calls" | tr ' ' '\n' >"$tmp/$name.installed"
}
# build NAME [ARG...]: runs it, which must pass and install nothing that
# is not missing.
build() {
    local name=$1 missing
    missing=$(cat "$tmp/missing")
    run "$@"
    [ "$(cat "$tmp/$name.status")" = 0 ] || fail "$name: status $(cat "$tmp/$name.status"): $(cat "$tmp/$name.err")"
    [ -n "$missing" ] || ! grep -q '^apt-get \(update -qq$\|.* install \)' "$tmp/calls" ||
        fail "$name: it ran apt-get with nothing missing"
    [ "$(tail -n1 "$tmp/$name.out")" = "$out/vantu-1.0.1-win64.zip" ] ||
        fail "$name: the last line is not the zip: $(tail -n1 "$tmp/$name.out")"
}
# installed NAME PACKAGE...: the run installed exactly these, and they are there now.
installed() {
    local name=$1 package
    shift
    [ "$(cat "$tmp/$name.installed")" = "$(printf '%s\n' "$@" | sed '/^$/d')" ] ||
        fail "$name: installed '$(tr '\n' ' ' <"$tmp/$name.installed")', not '$*'"
    for package; do
        ! grep -qxF "$package" "$tmp/missing" || fail "$name: $package still missing"
    done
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

# A machine without GoogleTest: the zip does without it, --tests installs it.
echo googletest >"$tmp/missing"
build no-googletest
built no-googletest
installed no-googletest

# What the zip's runs took from this machine comes with windows_packages;
# with the tests', below, with windows_test_packages too, and so do the
# files and tools that the script and the toolchain file name.
# shellcheck source=scripts/debian-packages
. "$tmp/project/scripts/debian-packages"
ran "$tmp/all-calls" >"$tmp/needs"
brought_by windows_packages "$tmp/needs" "${windows_packages[@]}"
rm "$tmp/commands" "$tmp/all-calls"

build tests --tests
built tests googletest
installed tests googletest
grep -qx "cmake -S $tmp/project -B $out/game .* -DVANTU_TESTS=ON" "$tmp/calls" ||
    fail "tests: the game not configured with its tests"
[ -f "$out/wine/system.reg" ] || fail "tests: no Wine prefix"
build tests-again --tests
built tests-again
echo 1.12.1-0.3 >"$tmp/googletest-version"
build googletest --tests
built googletest googletest

# A library that fails to configure or build: one line naming it and its
# log, which holds what went wrong, and nothing built after it, nor the
# zip, nor its stamp, so that the next build tries again. SDL and
# GoogleTest build beside the others.
# LIBRARY STEP WHAT ARG: the step that fails (-S the configure), what the
# line says failed, and --tests for GoogleTest
while read -r library step what arg; do
    name=$library$step
    rm -f "$prefix/stamps/$library" "$out/vantu-1.0.1-win64.zip"
    echo "$library $step" >"$tmp/fails"
    run "$name" ${arg:+"$arg"}
    rm "$tmp/fails"
    [ "$(cat "$tmp/$name.status")" = 1 ] || fail "$name: status $(cat "$tmp/$name.status"), not 1"
    [ "$(grep -v '^build-windows: building [a-z0-9-]*\( ([0-9.]*)\)\?$' "$tmp/$name.err")" = \
        "build-windows: $what $library failed: $out/libs/$library.log" ] ||
        fail "$name: not one line naming $library and its log: $(cat "$tmp/$name.err")"
    grep -qx "error: $step of $library failed" "$out/libs/$library.log" 2>/dev/null ||
        fail "$name: the log does not hold what went wrong"
    grep -q "^cmake -S $tmp/project " "$tmp/calls" && fail "$name: the game configured all the same"
    [ ! -e "$out/vantu-1.0.1-win64.zip" ] || fail "$name: a zip made all the same"
    [ ! -e "$prefix/stamps/$library" ] || fail "$name: $library stamped as built"
done <<'CASES'
libsdl2       -S        configuring
libsdl2       --build   building
libsdl2       --install building
libjpeg-turbo --build   building
freetype      -S        configuring
libsdl2-image --install building
libsdl2-ttf   --build   building
googletest    -S        building --tests
googletest    --build   building --tests
googletest    --install building --tests
CASES
build after-failures --tests

# A new machine's first build fetches the source packages; the same ones
# again build nothing.
cp -a "$src" "$tmp/archive"
rm -r "$src"
build fetched --tests
built fetched
[ "$(grep -c '^apt-get .* source ' "$tmp/calls")" = 5 ] || fail "fetched: not five source packages fetched"

# (What the tests' runs took, against both lists.)
{ ran "$tmp/all-calls"; reads "$tmp/project/scripts/build-windows" "$tmp/project/cmake/mingw-w64-x86_64.cmake"; } >"$tmp/needs"
brought_by "windows_packages and windows_test_packages" "$tmp/needs" "${windows_packages[@]}" "${windows_test_packages[@]}"

status=0
PATH="$tmp/bin:$PATH" "$tmp/project/scripts/build-windows" --nope >/dev/null 2>"$tmp/nope.err" || status=$?
[ "$status" = 2 ] || fail "--nope: status $status, not 2"
[ "$(cat "$tmp/nope.err")" = "build-windows: unknown option '--nope' (--tests)" ] ||
    fail "--nope: not refused in one line: $(cat "$tmp/nope.err")"

verdict "build-windows: runs without arguments, rebuilds what changed and only that"
