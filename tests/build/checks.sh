# Sourced by the build tests: a scratch folder removed on exit, failures
# counted rather than fatal so one run names them all, and the verdict.
# scratch NAME sets tmp; fail WHY counts one; verdict WHAT ends the script.
scratch() {
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantu-$1.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
verdict() {
    if ((failures)); then
        echo "$failures failed" >&2
        exit 1
    fi
    echo "$1"
}

# For the tests of the two cross builds, which run among stand-ins:
# stand_in NAME [BODY] writes $tmp/bin/NAME, which notes "NAME ARG..." in
# $tmp/calls and then runs BODY.
stand_in() { # stand_in NAME [BODY]
    printf '#!%s\nprintf "%%s\\n" "%s $*" >>"%s"\n%s\n' "$BASH" "$1" "$tmp/calls" "${2:-}" >"$tmp/bin/$1"
    chmod +x "$tmp/bin/$1"
}
# source_packages [FILE...]: the five libraries' source packages in $src,
# unpacked as apt-get source leaves them, with the licences the bundles
# take; FreeType's with each FILE too.
source_packages() {
    source_package libjpeg-turbo 2.1.5-2 LICENSE.md README.ijg
    source_package freetype 2.12.1+dfsg-5 docs/FTL.TXT "$@"
    source_package libsdl2 2.26.5+dfsg-1 LICENSE.txt
    source_package libsdl2-image 2.6.3+dfsg-1 LICENSE.txt
    printf '/*\nThis software is available under 2 licenses\n...\n*/\n' >>"$src/libsdl2-image-2.6.3+dfsg/stb_image.h"
    source_package libsdl2-ttf 2.20.1+dfsg-2 LICENSE.txt
}
source_package() { # source_package PACKAGE VERSION-REVISION FILE...
    local package=$1 version=$2 file
    shift 2
    mkdir -p "$src/$package-${version%-*}"
    touch "$src/${package}_$version.dsc"
    for file in "$@"; do
        mkdir -p "$(dirname "$src/$package-${version%-*}/$file")"
        printf 'The licence of %s\n\nin %s.\n' "$package" "$file" >"$src/$package-${version%-*}/$file"
    done
}
