#!/usr/bin/env bash
# Runs scripts/setup the way it runs off Debian: apt and dpkg hidden from
# PATH, on a copy of the sources. With everything a task needs it installs
# nothing and configures build/, also with a compiler behind a launcher; with
# something missing (cmake itself, a library, a compiler, a CMake package
# without the target the build links) it names it in one line and exits
# with 1, configuring nothing.
# Usage: test_setup.sh SOURCE_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch setup-test

# Every command of PATH but apt's and dpkg's, the first of each name winning.
mkdir "$tmp/bin"
IFS=: read -r -a path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    [ -d "$dir" ] || continue
    find "$dir" -maxdepth 1 \( -type f -o -type l \) -perm -u+x ! -name 'apt*' ! -name 'dpkg*' \
        -exec ln -s -t "$tmp/bin" {} + 2>/dev/null || true
done
for hidden in apt apt-get dpkg dpkg-query; do
    [ ! -e "$tmp/bin/$hidden" ] || fail "$hidden is still in the test's PATH"
done

# What configuring reads, and no build folder of whatever name.
mkdir "$tmp/src"
tar -C "$source_dir" -c CMakeLists.txt CHANGELOG LICENSE assets bench cmake packaging scripts src tests tools |
    tar -C "$tmp/src" -x

# run NAME TASK [VARIABLE=VALUE...]: setup's status, stdout and stderr land in
# $tmp/NAME.status, NAME.out and NAME.err; build/ starts out absent.
run() {
    local name=$1 task=$2
    shift 2
    rm -rf "$tmp/src/build"
    local status=0
    env PATH="$tmp/bin" "$@" "$tmp/src/scripts/setup" "$task" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
    echo "$status" >"$tmp/$name.status"
}
status_is() { [ "$(cat "$tmp/$1.status")" = "$2" ] || fail "$1: status $(cat "$tmp/$1.status"), not $2"; }
configured() { [ -f "$tmp/src/build/CMakeCache.txt" ]; }
# one_line NAME WORD...: stderr is one line starting "setup: " naming each word.
one_line() {
    local name=$1 word
    shift
    if [ "$(wc -l <"$tmp/$name.err")" != 1 ] || ! grep -q '^setup: ' "$tmp/$name.err"; then
        fail "$name: not one line from setup on stderr:"
        cat "$tmp/$name.err" >&2
        return
    fi
    for word in "$@"; do
        grep -qF -- "$word" "$tmp/$name.err" || fail "$name: the line does not name $word: $(cat "$tmp/$name.err")"
    done
}

# Everything there: it goes on and configures build/ for the game.
run play play
status_is play 0
configured || fail "play: build/ is not configured"
[ ! -s "$tmp/play.err" ] || fail "play: something on stderr: $(cat "$tmp/play.err")"
grep -q installing "$tmp/play.out" && fail "play: it tried to install: $(cat "$tmp/play.out")"

# The full check needs Debian's own package tools, which are hidden here.
run check check
status_is check 1
one_line check dpkg-deb dpkg-shlibdeps
configured && fail "check: build/ is configured all the same"

# A library CMake cannot find, and a compiler that is not there.
echo 'set(CMAKE_DISABLE_FIND_PACKAGE_SDL2_ttf TRUE)' >"$tmp/no-ttf.cmake"
run no-ttf play CMAKE_TOOLCHAIN_FILE="$tmp/no-ttf.cmake"
status_is no-ttf 1
one_line no-ttf "CMake package SDL2_ttf" libsdl2-ttf-dev
configured && fail "no-ttf: build/ is configured all the same"

run no-compiler play CXX="$tmp/no-such-c++"
status_is no-compiler 1
one_line no-compiler "C++ compiler ($tmp/no-such-c++)"

# A compiler started by a launcher, as ccache or distcc users have it.
run launcher play CXX="env g++"
status_is launcher 0
configured || fail "launcher: build/ is not configured: $(cat "$tmp/launcher.err")"

# Without cmake nothing can be probed: cmake itself is what it names.
cp -a "$tmp/bin" "$tmp/bin-no-cmake"
rm "$tmp/bin-no-cmake/cmake"
run no-cmake play PATH="$tmp/bin-no-cmake"
status_is no-cmake 1
one_line no-cmake "the command cmake" "(on Debian: cmake)"

# GoogleTest packaged without GoogleMock: the package is there, the target
# the tests link is not.
mkdir "$tmp/gtest-only"
cat >"$tmp/gtest-only/GTestConfig.cmake" <<'CONFIG'
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest INTERFACE IMPORTED)
  add_library(GTest::gtest_main INTERFACE IMPORTED)
endif()
CONFIG
echo "set(GTest_DIR $tmp/gtest-only)" >"$tmp/gtest-only.cmake"
run no-gmock bench CMAKE_TOOLCHAIN_FILE="$tmp/gtest-only.cmake"
status_is no-gmock 1
one_line no-gmock "the CMake target GTest::gmock" libgmock-dev
grep -q "CMake package GTest" "$tmp/no-gmock.err" && fail "no-gmock: GTest named as missing: $(cat "$tmp/no-gmock.err")"
configured && fail "no-gmock: build/ is configured all the same"

verdict "setup without apt and dpkg: every case as expected"
