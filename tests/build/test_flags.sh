#!/usr/bin/env bash
# Configures the project in temporary folders under the flags distributions
# give, and reads back the command lines the build would run for the game:
# a hardening flag is added only where CXXFLAGS, LDFLAGS and the build type's
# own flags leave it out, added flags never come after the distribution's
# choice, and VANTU_HARDENING=OFF adds none. A level of _FORTIFY_SOURCE
# given in the flags must win without the compiler warning of a redefinition.
# Usage: test_flags.sh SOURCE_DIR CMAKE CXX_COMPILER
set -euo pipefail

source_dir=$1
cmake=$2
cxx=$3
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch flags

# configure NAME CXXFLAGS LDFLAGS [CMAKE ARGS...]: the compile command of
# src/main.cpp lands in $tmp/NAME.compile, the game's link command in
# NAME.link, one word a line, in the order the compiler gets them.
configure() {
    local name=$1 cxxflags=$2 ldflags=$3
    shift 3
    if ! env -u CPPFLAGS CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" "$cmake" -S "$source_dir" -B "$tmp/$name" \
        -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" -DVANTU_TESTS=OFF "$@" >"$tmp/$name.log" 2>&1; then
        cat "$tmp/$name.log" >&2
        fail "$name: the configure failed"
        return 1
    fi
    sed -n 's|^ *"command": "\(.* -o CMakeFiles/vantu\.dir/src/main\.cpp\.o .*\)",*$|\1|p' \
        "$tmp/$name/compile_commands.json" | tr -s ' ' '\n' >"$tmp/$name.compile"
    tr -s ' ' '\n' <"$tmp/$name/CMakeFiles/vantu.dir/link.txt" >"$tmp/$name.link"
    [ -s "$tmp/$name.compile" ] || fail "$name: no compile command for src/main.cpp"
}

# The kind of a flag, where the compiler or the linker takes the last of a kind.
kind() {
    sed -E 's/^-f(no-)?stack-protector.*/stack-protector/; s/^-f(no-)?(pie|PIE|pic|PIC)$/PIC/
        s/^-(no-)?pie$/PIE/; s/^-W(no-)?error=/error=/; s/^(-Wp,)?-[DU]_FORTIFY_SOURCE.*/fortify/
        s/^-Wl,-z,(no)?relro$/relro/; s/^-Wl,-z,(now|lazy)$/binding/' <<<"$1"
}

# expect NAME compile|link CHECK...: +FLAG is a word of the command, -FLAG is
# in none of its words, =FLAG is the last word of its kind.
expect() {
    local name=$1 command=$2 check flag word last
    shift 2
    for check in "$@"; do
        flag=${check:1}
        case "$check" in
            +*) grep -qxF -- "$flag" "$tmp/$name.$command" || fail "$name: $flag is not in the $command command" ;;
            -*) ! grep -qF -- "$flag" "$tmp/$name.$command" || fail "$name: $flag is in the $command command" ;;
            =*)
                last=
                while read -r word; do
                    [ "$(kind "$word")" != "$(kind "$flag")" ] || last=$word
                done <"$tmp/$name.$command"
                [ "$last" = "$flag" ] || fail "$name: the $command command ends its $(kind "$flag") flags in '$last', not $flag" ;;
        esac
    done
}

# compiles_clean NAME: src/main.cpp compiles without a redefinition warning.
compiles_clean() {
    if ! "$cmake" --build "$1" --target src/main.cpp.o >"$1.build" 2>&1; then
        cat "$1.build" >&2
        fail "$(basename "$1"): src/main.cpp does not compile"
    elif grep -qi 'redefined' "$1.build"; then
        cat "$1.build" >&2
        fail "$(basename "$1"): the compiler warns of a redefinition"
    fi
}

compile_flags=(+-fstack-protector-strong +-fstack-clash-protection +-D_FORTIFY_SOURCE=2 +-Wformat
               +-Werror=format-security)
link_flags=("+-Wl,-z,relro" "+-Wl,-z,now")

# What each build type gets: fortify needs the optimiser, which Debug has not.
configure plain "" ""
expect plain compile "${compile_flags[@]}" +-fPIE
expect plain link "${link_flags[@]}" +-pie
for type in Release RelWithDebInfo MinSizeRel; do
    configure "$type" "" "" -DCMAKE_BUILD_TYPE="$type" || continue
    expect "$type" compile "${compile_flags[@]}" +-fPIE
    expect "$type" link "${link_flags[@]}" +-pie
done
configure Debug "" "" -DCMAKE_BUILD_TYPE=Debug
expect Debug compile -_FORTIFY_SOURCE +-fstack-protector-strong +-fPIE

# Fedora's and Arch's way, the plain one, and the build type's own flags.
for fortify in "-Wp,-D_FORTIFY_SOURCE=3" "-D_FORTIFY_SOURCE=3"; do
    name=fortify-${fortify:1:2}
    configure "$name" "-O2 $fortify" "" || continue
    expect "$name" compile "+$fortify" "=$fortify" -_FORTIFY_SOURCE=2 +-fstack-protector-strong +-fstack-clash-protection
    compiles_clean "$tmp/$name"
done
if configure release-fortify "" "" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -Wp,-D_FORTIFY_SOURCE=3" "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=-Wl,-z,lazy"; then
    expect release-fortify compile +-Wp,-D_FORTIFY_SOURCE=3 -_FORTIFY_SOURCE=2 +-fstack-protector-strong
    expect release-fortify link =-Wl,-z,lazy --Wl,-z,now +-Wl,-z,relro
    compiles_clean "$tmp/release-fortify"
fi

# A distribution's own choice of each flag, and what the build adds beside it.
configure protector "-fstack-protector-all -fno-stack-clash-protection -Wformat=2" ""
expect protector compile +-fstack-protector-all =-fstack-protector-all +-fno-stack-clash-protection \
    +-Wformat=2 +-D_FORTIFY_SOURCE=2 --fstack-protector-strong
grep -qx -- -fstack-clash-protection "$tmp/protector.compile" && fail "protector: -fstack-clash-protection added"
grep -qx -- -Wformat "$tmp/protector.compile" && fail "protector: -Wformat added"

configure no-protector "-fno-stack-protector" ""
expect no-protector compile =-fno-stack-protector --fstack-protector-strong +-fstack-clash-protection +-D_FORTIFY_SOURCE=2

configure format "-Wformat -Wno-error=format-security" ""
expect format compile =-Wno-error=format-security --Werror=format-security +-fstack-protector-strong

configure lazy "" "-Wl,-z,norelro -Wl,-z,lazy"
expect lazy link =-Wl,-z,norelro =-Wl,-z,lazy +-pie

configure nopie "-fno-PIE" "-no-pie"
expect nopie compile =-fno-PIE --fPIE "${compile_flags[@]}"
expect nopie link =-no-pie

# -no-pie in LDFLAGS alone says it all: the game is not a PIE.
configure nopie-link "" "-no-pie"
expect nopie-link compile --fPIE "${compile_flags[@]}"
expect nopie-link link =-no-pie "${link_flags[@]}"

configure off "" "" -DVANTU_HARDENING=OFF
expect off compile "${compile_flags[@]/#+/-}" --fPIE "+-ffile-prefix-map=$source_dir=."
expect off link "${link_flags[@]/#+/-}" --pie

verdict "hardening flags: every case as expected"
