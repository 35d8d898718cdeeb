#!/usr/bin/env bash
# Runs scripts/release in clones of this checkout whose set-up and builds
# are stand-ins that note how they were called and write a file each: so
# its own part shows in seconds. It refuses a tree with changes and a
# folder without history; it writes the five downloads and SHA256SUMS,
# with the commit's time given to every build, whatever SOURCE_DATE_EPOCH
# says; the source tarball is the commit as git archive makes it, the same
# bytes from a clone elsewhere, over what an older release left in dist/.
# Usage: test_release.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
    { echo "skipped: $source_dir has no git history to clone"; exit 77; }
scratch release
mkdir "$tmp/bin"
stand_in cmake '[ "$1" != --build ] || touch "$2/built"'
stand_in cpack 'printf "deb at %s\n" "$SOURCE_DATE_EPOCH" >"vantu_$(sed -n "s/^project(vantu VERSION \([0-9.]*\).*/\1/p" ../CMakeLists.txt)_amd64.deb"'

# clone FOLDER: a clone of HEAD holding the working tree as it is, committed
# or not, as every other test sees it, with stand-ins for the set-up and the
# two builds, all committed, so that the tree is clean.
clone() {
    local at=$1
    git clone -q "$source_dir" "$at"
    (cd "$at" && git ls-files -z) | while IFS= read -r -d '' f; do
        [ -e "$source_dir/$f" ] || rm -f "$at/$f"
    done
    copy_tree "$source_dir" "$at"
    cat >"$at/scripts/setup" <<EOF
#!$BASH
printf 'setup %s\n' "\$*" >>"$tmp/calls"
EOF
    cat >"$at/scripts/build-arm64" <<EOF
#!$BASH
printf 'build-arm64 at %s\n' "\${SOURCE_DATE_EPOCH:-no time}" >>"$tmp/calls"
root="\$(cd "\$(dirname "\${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "\$root/build-arm64"
echo arm64 >"\$root/build-arm64/vantu_${version}_arm64.deb"
echo "\$root/build-arm64/vantu_${version}_arm64.deb"
EOF
    for build in build-windows build-web; do
        cat >"$at/scripts/$build" <<EOF
#!$BASH
# Notes the time it was given, and writes its zip.
printf '$build at %s\n' "\${SOURCE_DATE_EPOCH:-no time}" >>"$tmp/calls"
root="\$(cd "\$(dirname "\${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "\$root/build-$build"
echo "$build" >"\$root/build-$build/$build.zip"
cp "\$root/build-$build/$build.zip" "\$root/build-$build/$build-folder.zip"
[ $build = build-web ] && echo "\$root/build-$build/$build-folder" || echo "\$root/build-$build/$build.zip"
EOF
    done
    git -C "$at" add -A
    git -C "$at" -c user.name=t -c user.email=t@example.org commit -qm "the working tree, and stand-ins"
}
# release NAME FOLDER: runs it there; status, output and errors in $tmp/NAME.*
release() {
    local status=0
    rm -f "$tmp/calls"
    PATH="$tmp/bin:$PATH" "$2/scripts/release" >"$tmp/$1.out" 2>"$tmp/$1.err" || status=$?
    echo "$status" >"$tmp/$1.status"
    touch "$tmp/calls"
}
# refused NAME WHAT: status 1, one line saying WHAT, and nothing built.
refused() {
    [ "$(cat "$tmp/$1.status")" = 1 ] || fail "$1: status $(cat "$tmp/$1.status"), not 1"
    [ "$(wc -l <"$tmp/$1.err")" = 1 ] && grep -qF -- "$2" "$tmp/$1.err" ||
        fail "$1: not one line saying '$2': $(cat "$tmp/$1.err")"
    [ ! -s "$tmp/calls" ] || fail "$1: it went on: $(cat "$tmp/calls")"
}

version="$(sed -n 's/^project(vantu VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
one="$tmp/one/vantu"
clone "$one"
epoch="$(git -C "$one" log -1 --format=%ct)"

echo "# an edit" >>"$one/README.md"
release edited "$one"
refused edited "the tree has uncommitted changes"
git -C "$one" checkout -q README.md
touch "$one/notes.txt"
release untracked "$one"
refused untracked "the tree has uncommitted changes"
rm "$one/notes.txt"
mkdir "$tmp/unpacked"
git -C "$one" archive HEAD | tar -x -C "$tmp/unpacked"
release unpacked "$tmp/unpacked"
refused unpacked "is not a git checkout"

release first "$one"
[ "$(cat "$tmp/first.status")" = 0 ] || fail "first: status $(cat "$tmp/first.status"): $(cat "$tmp/first.err")"
[ "$(tail -n1 "$tmp/first.out")" = "$one/dist" ] || fail "first: the last line is not dist/: $(tail -n1 "$tmp/first.out")"
downloads="vantu-$version.tar.gz vantu_${version}_amd64.deb vantu_${version}_arm64.deb build-windows.zip build-web-folder.zip"
[ "$(cd "$one/dist" && LC_ALL=C ls | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$downloads SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')" ] ||
    fail "first: dist/ holds $(ls "$one/dist" | tr '\n' ' '), not $downloads and SHA256SUMS"
(cd "$one/dist" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 || fail "first: SHA256SUMS does not verify"
[ "$(cut -d' ' -f3 "$one/dist/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$downloads" | LC_ALL=C sort | tr '\n' ' ')" ] ||
    fail "first: SHA256SUMS does not cover the five: $(cat "$one/dist/SHA256SUMS")"
for build in "setup release" "build-arm64 at $epoch" "build-windows at $epoch" "build-web at $epoch"; do
    grep -qx "$build" "$tmp/calls" || fail "first: no '$build' in: $(cat "$tmp/calls")"
done
grep -qx "deb at $epoch" "$one/dist/vantu_${version}_amd64.deb" || fail "first: the .deb was not packed at the commit's time"
[ -z "$(git -C "$one" status --porcelain)" ] || fail "first: the tree is not clean after: $(git -C "$one" status --porcelain)"

# The tarball: the commit and nothing else, its time written in.
tarball="$one/dist/vantu-$version.tar.gz"
tar -tzf "$tarball" | grep -v "^vantu-$version/" && fail "the tarball has files outside vantu-$version/"
tar -tzf "$tarball" | grep -q '/\.git/' && fail "the tarball holds .git"
[ "$(tar -xzOf "$tarball" "vantu-$version/packaging/commit-time")" = "$epoch" ] ||
    fail "the tarball's packaging/commit-time is not the commit's time"
diff <(tar -tzf "$tarball" | grep -v '/$' | sed "s|^vantu-$version/||" | LC_ALL=C sort) \
    <(git -C "$one" ls-files | LC_ALL=C sort) >/dev/null || fail "the tarball's files are not the commit's"

# Elsewhere, later, over an older release's downloads and with a
# packager's SOURCE_DATE_EPOCH: the same tarball and the same sums, the
# builds given the commit's time.
other="$tmp/a longer/other place/vantu"
mkdir -p "$(dirname "$other")"
git clone -q "$one" "$other"
touch "$other/README.md"
mkdir "$other/dist"
echo "an older release" >"$other/dist/vantu-0.9.0.tar.gz"
SOURCE_DATE_EPOCH=1700000000 release second "$other"
[ "$(cat "$tmp/second.status")" = 0 ] || fail "second: status $(cat "$tmp/second.status"): $(cat "$tmp/second.err")"
[ ! -e "$other/dist/vantu-0.9.0.tar.gz" ] || fail "second: the older release's download kept in dist/"
for build in "build-arm64 at $epoch" "build-windows at $epoch" "build-web at $epoch"; do
    grep -qx "$build" "$tmp/calls" || fail "second: no '$build' in: $(cat "$tmp/calls")"
done
cmp -s "$tarball" "$other/dist/vantu-$version.tar.gz" || fail "second: another tarball from another folder"
cmp -s "$one/dist/SHA256SUMS" "$other/dist/SHA256SUMS" || fail "second: other sums from another folder"

verdict "release refuses what it should and writes the same downloads from any clone"
