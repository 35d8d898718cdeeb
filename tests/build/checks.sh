# Sourced by the build and install tests: a scratch folder removed on exit,
# failures counted rather than fatal so one run names them all, and the
# verdict. scratch NAME sets tmp; fail WHY counts one; verdict WHAT ends the
# script.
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

# copy_tree SOURCE DEST: the files of SOURCE's working tree as they are,
# committed or not; every file but build*/ where it is no git checkout.
copy_tree() {
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf -) | tar -x -C "$2"
    else
        (cd "$1" && tar --exclude='./build*' -cf - .) | tar -x -C "$2"
    fi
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
# take and a changelog whose newest entry is dated $changelog_epoch;
# FreeType's with each FILE too.
changelog_date="Sat, 14 Jan 2023 10:00:00 +0100"
changelog_epoch=$(date -d "$changelog_date" +%s)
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
    mkdir -p "$src/$package-${version%-*}/debian"
    touch "$src/${package}_$version.dsc"
    printf '%s (%s) unstable; urgency=medium\n\n  * New upstream release.\n\n -- Maintainer <m@example.org>  %s\n\n%s (1.0-1) unstable; urgency=low\n\n  * Initial release.\n\n -- Maintainer <m@example.org>  Mon, 01 Jan 2001 00:00:00 +0000\n' \
        "$package" "$version" "$changelog_date" "$package" >"$src/$package-${version%-*}/debian/changelog"
    for file in "$@"; do
        mkdir -p "$(dirname "$src/$package-${version%-*}/$file")"
        printf 'The licence of %s\n\nin %s.\n' "$package" "$file" >"$src/$package-${version%-*}/$file"
    done
}
# dated_build ZIP: runs the test's own `build dated` given a time and under
# a tight umask, then counts a failure for what of ZIP zip_dated prints.
dated_build() {
    local umask_before problems
    umask_before=$(umask)
    umask 0077
    SOURCE_DATE_EPOCH=1700000000 build dated
    umask "$umask_before"
    problems="$(zip_dated "$1" 1700000000)"
    [ -z "$problems" ] || fail "dated: $problems"
}
# zip_dated ZIP EPOCH: prints what is not as a reproducible zip has it:
# entries in sorted order, each dated EPOCH (UTC) and of mode 0644.
zip_dated() {
    python3 - "$1" "$2" <<'PY'
import sys, time, zipfile
entries = zipfile.ZipFile(sys.argv[1]).infolist()
names = [e.filename for e in entries]
if names != sorted(names):
    print("entries not in sorted order:", names[:4])
when = time.gmtime(int(sys.argv[2]))[:6]
for e in entries:
    if e.date_time != when:
        print("%s dated %s, not %s" % (e.filename, e.date_time, when))
    if (e.external_attr >> 16) & 0o777 != 0o644:
        print("%s of mode %o" % (e.filename, (e.external_attr >> 16) & 0o777))
PY
}
