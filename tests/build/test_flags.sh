#!/usr/bin/env bash
# Configures the project in temporary folders under the flags distributions
# give, and reads back what the build would run: a hardening flag is added
# only where CXXFLAGS and LDFLAGS leave it out, and VANTU_HARDENING=OFF adds
# none. A level of _FORTIFY_SOURCE given in CXXFLAGS must win without the
# compiler warning of a redefinition.
# Usage: test_flags.sh SOURCE_DIR CMAKE CXX_COMPILER
set -euo pipefail

source_dir=$1
cmake=$2
cxx=$3
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch flags

# configure NAME CXXFLAGS LDFLAGS [CMAKE ARGS...]: the compile line of
# src/main.cpp lands in $tmp/NAME.compile, the game's link line in NAME.link.
configure() {
    local name=$1 cxxflags=$2 ldflags=$3
    shift 3
    if ! env -u CPPFLAGS CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" "$cmake" -S "$source_dir" -B "$tmp/$name" \
        -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" -DVANTU_TESTS=OFF "$@" >"$tmp/$name.log" 2>&1; then
        cat "$tmp/$name.log" >&2
        fail "$name: the configure failed"
        return 1
    fi
    # The make rules hold the flags as the compiler gets them.
    cat "$tmp/$name/CMakeFiles/vantu.dir/flags.make" >"$tmp/$name.compile"
    cat "$tmp/$name/CMakeFiles/vantu.dir/link.txt" >"$tmp/$name.link"
}

# has NAME compile|link WORD...: each word appears as a whole flag.
has() {
    local name=$1 kind=$2 word
    shift 2
    for word in "$@"; do
        grep -qE -- "(^| |=)$(printf '%s' "$word" | sed 's/[.[\*^$]/\\&/g')( |$)" "$tmp/$name.$kind" ||
            fail "$name: $word is not in the $kind flags"
    done
}
lacks() {
    local name=$1 kind=$2 word
    shift 2
    for word in "$@"; do
        ! grep -qF -- "$word" "$tmp/$name.$kind" || fail "$name: $word is in the $kind flags"
    done
}

compile_flags=(-fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
link_flags=("-Wl,-z,relro" "-Wl,-z,now" -pie)

configure plain "" ""
has plain compile "${compile_flags[@]}" -fPIE
has plain link "${link_flags[@]}"

# Fedora's and Arch's way, and the plain one.
for fortify in "-Wp,-D_FORTIFY_SOURCE=3" "-D_FORTIFY_SOURCE=3"; do
    name=fortify-${fortify:1:2}
    configure "$name" "-O2 $fortify" "" || continue
    has "$name" compile "$fortify" -fstack-protector-strong -fstack-clash-protection
    lacks "$name" compile _FORTIFY_SOURCE=2
    if ! "$cmake" --build "$tmp/$name" --target src/main.cpp.o >"$tmp/$name.build" 2>&1; then
        cat "$tmp/$name.build" >&2
        fail "$name: src/main.cpp does not compile"
    elif grep -qi 'redefined' "$tmp/$name.build"; then
        cat "$tmp/$name.build" >&2
        fail "$name: the compiler warns of a redefinition"
    fi
done

configure protector "-fstack-protector-all -fno-stack-clash-protection -Wformat=2" ""
has protector compile -fstack-protector-all -fno-stack-clash-protection -Wformat=2 -D_FORTIFY_SOURCE=2
lacks protector compile -fstack-protector-strong " -fstack-clash-protection" " -Wformat "

configure lazy "" "-Wl,-z,norelro -Wl,-z,lazy"
has lazy link "-Wl,-z,norelro" "-Wl,-z,lazy" -pie
lacks lazy link "-Wl,-z,relro" "-Wl,-z,now"

configure nopie "-fno-PIE" "-no-pie"
lacks nopie compile -fPIE
has nopie compile "${compile_flags[@]}"

configure off "" "" -DVANTU_HARDENING=OFF
lacks off compile "${compile_flags[@]}" -fPIE
lacks off link "${link_flags[@]}"
has off compile "-ffile-prefix-map=$source_dir=."

verdict "hardening flags: every case as expected"
