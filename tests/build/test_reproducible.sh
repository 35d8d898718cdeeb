#!/usr/bin/env bash
# Makes every download for real and compares the bytes. scripts/release runs
# in two clones of the working tree as committed (see test_release.sh): one
# under C.UTF-8 and umask 022; the other in a folder with a space, under
# en_US.UTF-8 (whose order of names is not C's), umask 077 and a packager's
# SOURCE_DATE_EPOCH, which a release does not take, after an older release
# left its downloads in dist/ and zips holding files since gone. Then the
# zip, the page and the .deb are built from the source tarball the first
# release wrote, where packaging/commit-time is the only time there is. Last,
# build-windows and build-web alone: twice without SOURCE_DATE_EPOCH, the
# release's bytes each time, and given one, dated by it, as the .deb is.
# Each folder builds its own libraries, so the DLLs are built in three
# folders; only Debian's source packages are fetched once and copied.
# Usage: test_reproducible.sh SOURCE_DIR
# shellcheck disable=SC2016 # the commands given to bash -c expand there
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
    { echo "skipped: $source_dir has no git history to clone"; exit 77; }
for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-strip aarch64-linux-gnu-g++ emcc zopflipng zip cpack dpkg-shlibdeps localedef; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (scripts/setup release installs what a release needs)"; exit 77; }
done
# packaging/web/subset-font's python, as this test's inspect is
/usr/bin/python3 -c 'import fontTools' 2>/dev/null || { echo "skipped: no fontTools for /usr/bin/python3 (python3-fonttools)"; exit 77; }
[ -f /usr/share/i18n/locales/en_US ] || { echo "skipped: no en_US in /usr/share/i18n/locales (apt-get install locales)"; exit 77; }
unset SOURCE_DATE_EPOCH VANTU_WINDOWS_BUILD VANTU_WEB_BUILD
scratch reproducible
packager_epoch=1700000000

# A locale of the test's own, whichever the machine has made.
mkdir "$tmp/locales"
localedef -i en_US -f UTF-8 "$tmp/locales/en_US.UTF-8" >"$tmp/localedef.log" 2>&1 ||
    { echo "skipped: localedef cannot make en_US.UTF-8: $(tail -n1 "$tmp/localedef.log")"; exit 77; }
[ "$(printf 'B\na\n' | LOCPATH="$tmp/locales" LC_ALL=en_US.UTF-8 sort | head -n1)" = a ] ||
    { echo "skipped: en_US.UTF-8 sorts as C does here"; exit 77; }

# Every child with the signals at their defaults and none blocked, though
# it runs in the background.
cat >"$tmp/defaults" <<'PY'
#!/usr/bin/python3
import os, signal, sys
for number in signal.valid_signals():
    try:
        signal.signal(number, signal.SIG_DFL)
    except (OSError, ValueError):
        pass
signal.pthread_sigmask(signal.SIG_SETMASK, [])
os.execvp(sys.argv[1], sys.argv[1:])
PY
chmod +x "$tmp/defaults"
# run NAME LOCALE UMASK [VAR=VALUE...] COMMAND...: status, output, errors and
# seconds in $tmp/NAME.*
run() {
    local name=$1 locale=$2 mask=$3 start=$SECONDS status=0
    shift 3
    (umask "$mask" && exec "$tmp/defaults" env LOCPATH="$tmp/locales" LC_ALL="$locale" "$@") \
        </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
    echo "$status" >"$tmp/$name.status"
    echo "$name: $((SECONDS - start)) s" >>"$tmp/seconds"
}
# ran NAME: it ended with 0, or the failure counts.
ran() {
    [ "$(cat "$tmp/$1.status")" = 0 ] && return
    fail "$1: status $(cat "$tmp/$1.status"): $(tail -n 5 "$tmp/$1.err")"
    return 1
}

# What the downloads are checked by; each prints what it finds wrong.
cat >"$tmp/inspect" <<'PY'
#!/usr/bin/python3
"""inspect zip ZIP EPOCH FOLDER: what of ZIP is not as pack_zip makes it
   inspect differ ONE OTHER: which entries of two zips differ
   inspect pe-times ZIP / font-time ZIP / deb-times DEB: the times written in"""
import calendar, io, os, struct, subprocess, sys, tarfile, zipfile

what, path = sys.argv[1], sys.argv[2]
if what == "zip":
    epoch, folder = int(sys.argv[3]), sys.argv[4]
    raw = open(path, "rb").read()
    entries = zipfile.ZipFile(path).infolist()
    names = [e.filename for e in entries]
    if names != sorted(names, key=str.encode):
        print("entries not in C's order:", " ".join(n for n, s in zip(names, sorted(names, key=str.encode)) if n != s)[:200])
    files = {os.path.relpath(os.path.join(top, n), folder) for top, _, ns in os.walk(folder) for n in ns}
    if set(names) != files:
        print("entries not the folder's files: more", sorted(set(names) - files)[:4], "fewer", sorted(files - set(names))[:4])
    for e in entries:
        if abs(calendar.timegm(e.date_time) - epoch) > 1:  # DOS times count in twos
            print(e.filename, "dated", e.date_time, "not", epoch)
        if (e.external_attr >> 16) & 0o7777 != 0o644:
            print(e.filename, "of mode %o" % ((e.external_attr >> 16) & 0o7777))
        local_extra = struct.unpack("<H", raw[e.header_offset + 28:e.header_offset + 30])[0]
        if e.extra or local_extra:
            print(e.filename, "carries extra fields (the builder's uid, gid or access time)")
elif what == "differ":
    one, other = ({e.filename: (i, e.CRC, e.date_time) for i, e in enumerate(zipfile.ZipFile(p).infolist())}
                  for p in sys.argv[2:4])
    print(" ".join(n for n in sorted(set(one) | set(other)) if one.get(n) != other.get(n))[:300])
elif what == "pe-times":
    z = zipfile.ZipFile(path)
    for name in z.namelist():
        if name.endswith((".exe", ".dll")):
            data = z.read(name)
            header = struct.unpack("<I", data[0x3C:0x40])[0]
            print(struct.unpack("<I", data[header + 8:header + 12])[0])
elif what == "font-time":
    from fontTools.ttLib import TTFont
    font = TTFont(io.BytesIO(zipfile.ZipFile(path).read("assets/font.TTF")))
    print(font["head"].modified - 2082844800)  # the font counts from 1904
elif what == "deb-times":
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True, capture_output=True).stdout
    for member in tarfile.open(fileobj=io.BytesIO(data)):
        print(member.mtime)
PY
chmod +x "$tmp/inspect"
# same WHAT ONE OTHER: the same bytes, or the failure says where they part.
same() {
    cmp -s "$2" "$3" && return
    case "$2" in
        *.zip) fail "$1: other bytes; the entries that differ: $("$tmp/inspect" differ "$2" "$3")" ;;
        *) fail "$1: other bytes: $(cmp "$2" "$3" 2>&1 | head -n1)" ;;
    esac
}
# zip_as_packed WHAT ZIP EPOCH FOLDER: sorted, dated EPOCH, mode 0644, no
# extra fields, and the folder's files, no more.
zip_as_packed() {
    local problems
    problems="$("$tmp/inspect" zip "$2" "$3" "$4" 2>&1)" || true
    [ -z "$problems" ] || fail "$1: $(head -n 3 <<<"$problems")"
}
# dated WHAT EPOCH COMMAND...: every time COMMAND prints is EPOCH.
dated() {
    local what=$1 epoch=$2 times
    shift 2
    times="$("$@" 2>&1 | sort -u | tr '\n' ' ')" || true
    [ "$times" = "$epoch " ] || fail "$what: dated $times, not $epoch"
}

# The working tree, committed, and a clone of that commit elsewhere.
one="$tmp/one/vantu"
git clone -q "$source_dir" "$one"
(cd "$one" && git ls-files -z) | while IFS= read -r -d '' f; do
    [ -e "$source_dir/$f" ] || rm -f "$one/$f"
done
copy_tree "$source_dir" "$one"
git -C "$one" add -A
git -C "$one" -c user.name=t -c user.email=t@example.org commit -qm "the working tree" --allow-empty
epoch="$(git -C "$one" log -1 --format=%ct)"
version="$(sed -n 's/^project(vantu VERSION \([0-9.]*\).*/\1/p' "$one/CMakeLists.txt")"
downloads=("vantu-$version.tar.gz" "vantu_${version}_amd64.deb" "vantu_${version}_arm64.deb" "vantu-$version-win64.zip"
           "vantu-$version-web.zip")
win="vantu-$version-win64" web="vantu-$version-web"
two="$tmp/two/an other place/vantu"
mkdir -p "$(dirname "$two")"
git clone -q "$one" "$two"

# Debian's source packages, fetched once; each build folder gets a copy of
# its own, so that each builds from a folder of its own.
# Another apt at work on the machine may fail one try.
for try in 1 2 3; do
    rm -rf "$tmp/sources"
    (
        root=$one out=$tmp/sources
        fail() { echo "fetching Debian's sources: $*" >&2; exit 1; }
        # shellcheck source=scripts/debian-sources
        . "$root/scripts/debian-sources"
        for package in "${!upstream[@]}"; do fetch "$package" >/dev/null; done
    ) >"$tmp/fetch.log" 2>&1 && break
    [ "$try" != 3 ] || { fail "$(tail -n1 "$tmp/fetch.log")"; verdict; }
done
find "$tmp/sources/src" -maxdepth 1 -type f ! -name '*.dsc' -delete
sources() { # sources ROOT: the copies for ROOT's build-windows/ and build-web/
    local build
    for build in build-windows build-web; do
        mkdir -p "$1/$build"
        cp -a "$tmp/sources/src" "$1/$build/src"
    done
}
sources "$one"
sources "$two"

# What an older release left in the second clone: downloads in dist/, and
# zips holding a file that the folders they are made from no longer have.
mkdir "$two/dist"
echo "an older release" >"$two/dist/vantu-0.9.0-win64.zip"
python3 - "$two/build-windows/$win.zip" "$win/gone.dll" "$two/build-web/$web.zip" gone.js <<'PY'
import sys, zipfile
for zip_file, name in zip(sys.argv[1::2], sys.argv[2::2]):
    with zipfile.ZipFile(zip_file, "w") as z:
        z.writestr(name, "a file since gone")
PY

run release-one C.UTF-8 022 "$one/scripts/release" &
first=$!
run release-two en_US.UTF-8 077 SOURCE_DATE_EPOCH=$packager_epoch "$two/scripts/release" &
second=$!
wait "$first" "$second"

# Each release: the five and their sums, whatever dist/ held before, the
# zips as packed from their folders, and the same bytes from both.
for case in "one $one" "two $two"; do
    read -r name root <<<"$case"
    ran "release-$name" || continue
    [ "$(tail -n1 "$tmp/release-$name.out")" = "$root/dist" ] ||
        fail "release-$name: the last line is not dist/: $(tail -n1 "$tmp/release-$name.out")"
    [ "$(cd "$root/dist" && LC_ALL=C ls | tr '\n' ' ')" = "$(printf '%s\n' "${downloads[@]}" SHA256SUMS | LC_ALL=C sort | tr '\n' ' ')" ] ||
        fail "release-$name: dist/ holds $(ls "$root/dist" | tr '\n' ' ')"
    [ "$(cut -d' ' -f3 "$root/dist/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')" = "$(printf '%s\n' "${downloads[@]}" | LC_ALL=C sort | tr '\n' ' ')" ] ||
        fail "release-$name: SHA256SUMS is over $(cut -d' ' -f3 "$root/dist/SHA256SUMS" | tr '\n' ' ')"
    (cd "$root/dist" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 || fail "release-$name: SHA256SUMS does not verify"
    zip_as_packed "release-$name: the Windows zip" "$root/dist/$win.zip" "$epoch" "$root/build-windows/stage"
    zip_as_packed "release-$name: the page's zip" "$root/dist/$web.zip" "$epoch" "$root/build-web/$web"
done
grep -q "^release: SOURCE_DATE_EPOCH=$packager_epoch set" "$tmp/release-two.err" ||
    fail "release-two: nothing said of the SOURCE_DATE_EPOCH it did not take"
if [ -s "$one/dist/SHA256SUMS" ] && [ -s "$two/dist/SHA256SUMS" ]; then
    for file in "${downloads[@]}" SHA256SUMS; do
        same "the releases' $file" "$one/dist/$file" "$two/dist/$file"
    done
fi

# From the source tarball, unpacked where no git history is to be found:
# the zip, the page and the .deb that the release wrote, and the tarball's
# own folders under umask 077 as a packager may have it. cpack takes the
# package's folders' modes from the umask (scripts/release sets 022), so
# the .deb is built under 022.
unpacked="$tmp/from a tarball"
mkdir "$unpacked"
tarball_done=
if [ -f "$one/dist/vantu-$version.tar.gz" ]; then
    tar -xzf "$one/dist/vantu-$version.tar.gz" -C "$unpacked"
    three="$unpacked/vantu-$version"
    sources "$three"
    nowhere=GIT_CEILING_DIRECTORIES=$unpacked
    env "$nowhere" git -C "$three" rev-parse --git-dir >/dev/null 2>&1 && fail "the unpacked tarball is in a git tree"
    run tarball-windows en_US.UTF-8 077 "$nowhere" "$three/scripts/build-windows" &
    tarball_done+=" $!"
    run tarball-web en_US.UTF-8 077 "$nowhere" "$three/scripts/build-web" &
    tarball_done+=" $!"
    # As scripts/release builds it.
    run tarball-deb en_US.UTF-8 022 "$nowhere" bash -c 'cmake -S "$1" -B "$1/build-release" -DVANTU_TESTS=OFF \
        -DVANTU_WINDOWS_BUILD= -DVANTU_WEB_BUILD= && cmake --build "$1/build-release" -j"$(nproc)" &&
        cd "$1/build-release" && cpack -G DEB' - "$three" &
    tarball_done+=" $!"
else
    fail "no source tarball to build from"
fi

# Meanwhile build-windows and build-web alone in the first clone: without
# SOURCE_DATE_EPOCH the release's bytes, again a second later as on any
# other day; given a packager's, every date it writes is that one.
alone() { # alone NAME [VAR=VALUE...]: both builds, their zips kept as NAME-*.zip
    local name=$1
    shift
    run "$name-windows" C.UTF-8 022 "$@" "$one/scripts/build-windows"
    if ran "$name-windows"; then cp "$one/build-windows/$win.zip" "$tmp/$name-windows.zip"; fi
    run "$name-web" C.UTF-8 022 "$@" "$one/scripts/build-web"
    if ran "$name-web"; then cp "$one/build-web/$web.zip" "$tmp/$name-web.zip"; fi
}
if [ -s "$one/dist/SHA256SUMS" ]; then
    started=$(date +%s)
    alone alone
    for _ in $(seq 40); do
        (($(date +%s) > started)) && break
        sleep 0.05
    done
    alone again
    for build in windows web; do
        [ -f "$tmp/alone-$build.zip" ] && same "build-$build alone" "$tmp/alone-$build.zip" "$one/dist/vantu-$version-${build/windows/win64}.zip"
        [ -f "$tmp/again-$build.zip" ] && same "build-$build alone again" "$tmp/again-$build.zip" "$one/dist/vantu-$version-${build/windows/win64}.zip"
    done
    alone packager SOURCE_DATE_EPOCH=$packager_epoch
    run packager-deb C.UTF-8 022 SOURCE_DATE_EPOCH=$packager_epoch \
        bash -c 'cd "$1" && cpack -G DEB -B "$2"' - "$one/build-release" "$tmp/packager-deb"
    # What carries a packager's time: the zips' dates, strip's stamp in
    # each DLL and the game, the font's, the package's files.
    while read -r what file inspect folder; do
        [ -f "$file" ] || { fail "$what: not built"; continue; }
        if [ "$inspect" = zip ]; then
            zip_as_packed "$what" "$file" "$packager_epoch" "$folder"
        else
            dated "$what" "$packager_epoch" "$tmp/inspect" "$inspect" "$file"
        fi
    done <<CASES
build-windows $tmp/packager-windows.zip zip       $one/build-windows/stage
build-windows $tmp/packager-windows.zip pe-times
build-web     $tmp/packager-web.zip     zip       $one/build-web/$web
build-web     $tmp/packager-web.zip     font-time
cpack         $tmp/packager-deb/vantu_${version}_amd64.deb deb-times
CASES
    # ... and given what they cannot take, one line that says so.
    while read -r build setting message; do
        run "refused-$build" C.UTF-8 022 "$setting" "$one/scripts/$build"
        [ "$(cat "$tmp/refused-$build.status")" = 2 ] && [ "$(cat "$tmp/refused-$build.err")" = "$message" ] ||
            fail "$build with $setting: status $(cat "$tmp/refused-$build.status"): $(cat "$tmp/refused-$build.err")"
    done <<CASES
build-windows SOURCE_DATE_EPOCH=yesterday build-windows: SOURCE_DATE_EPOCH 'yesterday' is not a time in seconds
build-web SOURCE_DATE_EPOCH=yesterday build-web: SOURCE_DATE_EPOCH 'yesterday' is not a time in seconds
build-windows VANTU_WINDOWS_BUILD=$tmp/a=b build-windows: cannot map the folder '$tmp/a=b' out of the DLLs: its path holds one of ' " \$ \\ \` = #
CASES
fi

# shellcheck disable=SC2086 # the jobs' ids
[ -z "$tarball_done" ] || wait $tarball_done
if [ -n "$tarball_done" ]; then
    ran tarball-windows && same "the tarball's Windows zip" "$three/build-windows/$win.zip" "$one/dist/$win.zip" &&
        zip_as_packed "the tarball's Windows zip" "$three/build-windows/$win.zip" "$epoch" "$three/build-windows/stage"
    ran tarball-web && same "the tarball's page" "$three/build-web/$web.zip" "$one/dist/$web.zip"
    ran tarball-deb && same "the tarball's .deb" "$three/build-release/vantu_${version}_amd64.deb" "$one/dist/vantu_${version}_amd64.deb"
fi

cat "$tmp/seconds"
verdict "the downloads are the same bytes from two clones, two locales, two umasks and the source tarball; alone, each build gives them again"
