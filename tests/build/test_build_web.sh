#!/usr/bin/env bash
# Runs scripts/build-web on a copy of what it reads, among stand-ins for
# Debian's package tools, CMake and emcc, each of which only notes how it was
# called: so its own decisions show in seconds. It builds each library once,
# and again when the source package, its options, the toolchain file, emcc
# or (for FreeType) the module list or the options it takes out changes; it
# fails when the game does not build or Asyncify names a function that is
# gone; the folder and the zip hold the same files, index.html at the zip's
# root, with the game's and Emscripten's licences beside the libraries', the
# font cut down, the large pictures recompressed and a service worker that
# lists every file. It starts each library's configure from the checks'
# results saved for its recipe, and only then. What it runs, reads and
# imports from the machine comes with its own package list.
# Usage: test_build_web.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
emscripten_copyright=/usr/share/doc/emscripten/copyright
[ -f "$emscripten_copyright" ] || { echo "skipped: no $emscripten_copyright (the page is built on Debian)"; exit 77; }
for needed in zip python3; do
    command -v "$needed" >/dev/null || { echo "skipped: no $needed"; exit 77; }
done
scratch build-web

mkdir "$tmp/project"
tar -C "$source_dir" -c CMakeLists.txt LICENSE assets cmake packaging/web scripts src | tar -C "$tmp/project" -x
out=$tmp/out
export VANTU_WEB_BUILD=$out
# The source packages below are Debian 12's, whatever this machine runs.
export VANTU_DEBIAN_RELEASE=bookworm

# The stand-ins, first in PATH. Each notes its name and arguments in
# $tmp/calls; cmake makes the folders and files the script goes on with, and
# the game's build fails, or warns as emcc does of a name Asyncify did not
# find, when $tmp/game-fails or $tmp/game-warns says so.
mkdir "$tmp/bin"
stand_in cmake "
case \"\$1\" in
  --build)
    [ \"\${2##*/}\" = game ] || exit 0
    [ ! -f '$tmp/game-fails' ] || { echo 'src/game.cpp:1: error: expected a game'; exit 1; }
    [ ! -f '$tmp/game-warns' ] || cat '$tmp/game-warns'
    printf 'the game, built %s\\n' \"\$(cat '$tmp/game-version')\" >\"\$2/vantu.js\"
    printf 'asm' >\"\$2/vantu.wasm\" ;;
  --install)
    [ \"\${2##*/}\" != libsdl2-image ] || { mkdir -p '$out/prefix/lib/cmake/SDL2_image'
      touch '$out/prefix/lib/cmake/SDL2_image/SDL2_imageConfig.cmake'; } ;;
  *) while [ \$# -gt 1 ] && [ \"\$1\" != -B ]; do shift; done
     mkdir -p \"\$2\"
     # What a configure leaves: the checks' results among CMake's own.
     printf '%s\\n' '//Path to a program.' 'CMAKE_AR:FILEPATH=/usr/bin/emar' \\
       '//Name of generator.' 'CMAKE_GENERATOR:INTERNAL=Ninja' \\
       '//ADVANCED property for variable: CMAKE_AR' 'CMAKE_AR-ADVANCED:INTERNAL=1' \\
       '//Have symbol strlen' 'HAVE_STRLEN:INTERNAL=1' '//Test HAVE_GCC_WALL' 'HAVE_GCC_WALL:INTERNAL=' \\
       '//CHECK_TYPE_SIZE: sizeof(long)' 'SIZEOF_LONG:INTERNAL=4' >\"\$2/CMakeCache.txt\" ;;
esac"
echo 1 >"$tmp/game-version"
echo 3.1.6 >"$tmp/emcc-version"
stand_in emcc "[ \"\$1\" != -dumpversion ] || cat '$tmp/emcc-version'"
stand_in dpkg-query "echo 'install ok installed'"
stand_in zopflipng 'cp "${@: -2:1}" "${@: -1}"'
# Every package is there; apt-get source copies the source package from
# $tmp/archive.
stand_in apt-get "
case \" \$* \" in
  *' update '*) ;;
  *' source '*) cp -a '$tmp/archive/'\"\${!#}\"-[0-9]* '$tmp/archive/'\"\${!#}\"_*.dsc . ;;
  *) exit 1 ;;
esac"
debian_archive_policy
stand_in sudo "exit 1"
# Each run is traced: what it took from the machine is checked at the end.
trace_commands "$tmp/bin"

# The source packages, unpacked as apt-get source leaves them, with the
# licences the page takes.
src=$out/src
source_packages include/freetype/config/ftmodule.h include/freetype/config/ftoption.h
printf '#define TT_CONFIG_OPTION_BDF\n#define TT_CONFIG_OPTION_SUBPIXEL_HINTING  2\n' \
    >>"$src/freetype-2.12.1+dfsg/include/freetype/config/ftoption.h"
libraries=(freetype libjpeg-turbo libsdl2 libsdl2-image libsdl2-ttf)
script=$tmp/project/scripts/build-web
page=$out/vantu-1.0.1-web

# run NAME [ARG...]: runs it, its status in $tmp/NAME.status.
run() {
    local status=0
    rm -f "$tmp/calls"
    PATH="$tmp/trace:$tmp/bin:$PATH" "$script" "${@:2}" >"$tmp/$1.out" 2>"$tmp/$1.err" || status=$?
    echo "$status" >"$tmp/$1.status"
    touch "$tmp/calls"
    cat "$tmp/calls" >>"$tmp/all-calls"
}
# build NAME: runs it, which must pass; the libraries it configured land in
# $tmp/NAME.built, sorted, as SDL is built beside the others.
build() {
    local name=$1
    run "$@"
    [ "$(cat "$tmp/$name.status")" = 0 ] || fail "$name: status $(cat "$tmp/$name.status"): $(cat "$tmp/$name.err")"
    sed -n "s|^cmake -G Ninja -S $src/\\([a-z0-9-]*\\)-[0-9][^ ]* .*|\\1|p" "$tmp/calls" | LC_ALL=C sort >"$tmp/$name.built"
    grep -q '^apt-get \(update -qq$\|.* install \)\|^sudo' "$tmp/calls" && fail "$name: it ran apt-get"
    [ "$(tail -n1 "$tmp/$name.out")" = "$page" ] ||
        fail "$name: the last line is not the folder: $(tail -n1 "$tmp/$name.out")"
}
# built NAME PACKAGE...: exactly these were built.
built() {
    local name=$1
    shift
    [ "$(cat "$tmp/$name.built")" = "$(printf '%s\n' "$@")" ] ||
        fail "$name: built '$(tr '\n' ' ' <"$tmp/$name.built")', not '$*'"
}
# refused NAME WHAT: it failed, saying WHAT on stderr, and left no zip.
refused() {
    local name=$1 what=$2
    [ "$(cat "$tmp/$name.status")" != 0 ] || fail "$name: status 0"
    grep -qF -- "$what" "$tmp/$name.err" || fail "$name: '$what' not on stderr: $(cat "$tmp/$name.err")"
    [ ! -e "$out/vantu-1.0.1-web.zip" ] || fail "$name: a zip made all the same"
}

build first
built first "${libraries[@]}"
grep -qx "cmake -G Ninja -S $tmp/project -B $out/game .* -DVANTU_TESTS=OFF -DVANTU_HARDENING=OFF" "$tmp/calls" ||
    fail "first: the game not configured without its tests and hardening"
[ "$(head -n4 "$src/freetype-2.12.1+dfsg/include/freetype/config/ftmodule.h" | grep -c FT_USE_MODULE)" = 4 ] ||
    fail "first: FreeType's module list not written"
options_h=$src/freetype-2.12.1+dfsg/include/freetype/config/ftoption.h
if ! grep -qx '/\* #define TT_CONFIG_OPTION_BDF \*/' "$options_h" ||
    ! grep -qx '#define TT_CONFIG_OPTION_SUBPIXEL_HINTING  2' "$options_h"; then
    fail "first: FreeType's options not cut to what the font uses"
fi

# The folder: the game, what it loads, the licences, and the sizes the
# loader goes by.
for file in index.html loader.js buttons.js vantu.js vantu.wasm favicon.png assets/font.TTF assets/background.jpg \
    assets/red.png assets/blue.png assets/ball.png assets/zorvi.png licenses/SDL2.txt licenses/SDL2_image.txt \
    licenses/SDL2_ttf.txt licenses/FreeType-FTL.txt licenses/libjpeg-turbo.md licenses/stb_image.txt \
    licenses/font-OFL.txt manifest.webmanifest icons/vantu-192.png icons/vantu-512.png sw.js; do
    [ -s "$page/$file" ] || fail "first: no $file in the folder"
done
cmp -s "$source_dir/LICENSE" "$page/licenses/Vantu.txt" || fail "first: the game's own licence not in licenses/Vantu.txt"
cmp -s "$emscripten_copyright" "$page/licenses/Emscripten.txt" ||
    fail "first: Emscripten's licence not in licenses/Emscripten.txt"
grep -qF '["vantu.wasm", 3]' "$page/loader.js" || fail "first: loader.js does not give vantu.wasm's size"
grep -q @FILES@ "$page/loader.js" && fail "first: loader.js still has @FILES@"
if ! grep -qF '["index.html", "' "$page/sw.js" || ! grep -qF '["licenses/Vantu.txt", "' "$page/sw.js" ||
    grep -q '@FILES@\|@BUILD@' "$page/sw.js"; then
    fail "first: the service worker does not list the folder's files"
fi
grep -q '^zopflipng .*/assets/zorvi.png ' "$tmp/calls" || fail "first: the emblem not recompressed"
grep -q '^zopflipng .*/icons/vantu-512.png ' "$tmp/calls" || fail "first: the icons not recompressed"
cmp -s "$source_dir/assets/font.TTF" "$page/assets/font.TTF" && fail "first: the font not cut down"

# The zip: the folder's files and nothing else, from its root, so that a
# portal finds index.html at the top.
python3 - "$out/vantu-1.0.1-web.zip" >"$tmp/zipped" <<'PY' || fail "first: the zip does not open"
import sys, zipfile
for name in sorted(zipfile.ZipFile(sys.argv[1]).namelist()):
    if not name.endswith("/"):
        print(name)
PY
(cd "$page" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/folder"
LC_ALL=C sort -o "$tmp/zipped" "$tmp/zipped"
cmp -s "$tmp/folder" "$tmp/zipped" || fail "first: the zip's entries are not the folder's files from its root:
$(diff "$tmp/folder" "$tmp/zipped" | head -n 8)"

# Given a time, the zip is the same on any day and under any umask.
dated_build "$out/vantu-1.0.1-web.zip"

build again
built again

# What each library's build depends on, changed one at a time: what was
# built again. The options are the script's own, so the copy is edited.
while read -r name expected change; do
    eval "$change"
    build "$name"
    if [ "$expected" = all ]; then built "$name" "${libraries[@]}"; else built "$name" "$expected"; fi
done <<'CASES'
emcc       all            echo 3.1.7 >"$tmp/emcc-version"
toolchain  all            echo "# changed" >>"$tmp/project/cmake/emscripten.cmake"
revision   libsdl2        mv "$src/libsdl2_2.26.5+dfsg-1.dsc" "$src/libsdl2_2.26.5+dfsg-1+deb12u1.dsc"
options    libsdl2-ttf    sed -i 's/-DSDL2TTF_SAMPLES=OFF/& -DSDL2TTF_INSTALL=ON/' "$script"
sdl-cflags libsdl2        sed -i 's/^sdl_cflags="/&-DSDL_LEAN=1 /' "$script"
modules    freetype       sed -i '/^FT_USE_MODULE( FT_Renderer_Class, ft_raster1_renderer_class )$/d' "$script"
ft-options freetype       sed -i 's/ TT_CONFIG_OPTION_BDF//' "$script"
CASES
grep -qx '#define TT_CONFIG_OPTION_BDF' "$options_h" ||
    fail "ft-options: FreeType built with the old options"
grep -q ft_raster1_renderer_class "$src/freetype-2.12.1+dfsg/include/freetype/config/ftmodule.h" &&
    fail "modules: FreeType built with the old module list"

# The configure checks' results: written from the libraries' caches, the
# checks alone, by --save-configure; a new machine's build starts from them;
# a changed recipe does not, and nor does a library whose file was edited.
saved=$tmp/project/cmake/web-configure/bookworm
rm -rf "$saved"
build save --save-configure
built save "${libraries[@]}"
grep -q -- ' -C ' "$tmp/calls" && fail "save: configured from saved results"
for package in "${libraries[@]}"; do
    [ "$(sed 1,2d "$saved/$package.cmake" 2>/dev/null)" = 'set(HAVE_STRLEN "1" CACHE INTERNAL "")
set(HAVE_GCC_WALL "" CACHE INTERNAL "")
set(SIZEOF_LONG "4" CACHE INTERNAL "")' ] || fail "save: $package's results not the checks': $(cat "$saved/$package.cmake")"
done
build after-save
built after-save
rm -rf "$out/prefix"
build new-machine
built new-machine "${libraries[@]}"
for package in "${libraries[@]}"; do
    grep -q -- "^cmake -G Ninja -S $src/$package-[0-9].* -C $saved/$package.cmake\( \|$\)" "$tmp/calls" ||
        fail "new-machine: $package not configured from its saved results"
done
echo 'set(HAVE_STRLEN "" CACHE INTERNAL "")' >>"$saved/libsdl2.cmake"
build edited
built edited libsdl2
echo 3.1.8 >"$tmp/emcc-version"
build stale
built stale "${libraries[@]}"
grep -q -- ' -C ' "$tmp/calls" && fail "stale: configured from results found with another emcc"

# A game that does not build, or one whose Asyncify list names a function
# that is gone: it fails, naming why, and packs nothing.
rm -rf "$page" "$out/vantu-1.0.1-web.zip"
touch "$tmp/game-fails"
run game-fails
refused game-fails "building the game failed"
grep -qF "expected a game" "$tmp/game-fails.err" || fail "game-fails: the compiler's error not shown"
[ ! -e "$page" ] || fail "game-fails: the previous build packed in the folder"
rm "$tmp/game-fails"

rm -rf "$page" "$out/vantu-1.0.1-web.zip"
echo "emcc: warning: Asyncify onlylist contained a non-existing function name: vantu_frame_wait" >"$tmp/game-warns"
run asyncify
refused asyncify "vantu_frame_wait"
grep -qF "name the ones left" "$tmp/asyncify.err" || fail "asyncify: not told what to do"
rm "$tmp/game-warns"

echo 2 >"$tmp/game-version"
build fixed
built fixed
grep -qx 'the game, built 2' "$page/vantu.js" || fail "fixed: not the new game in the folder"

status=0
PATH="$tmp/bin:$PATH" "$script" --nope >/dev/null 2>"$tmp/nope.err" || status=$?
[ "$status" = 2 ] || fail "--nope: status $status, not 2"
[ "$(cat "$tmp/nope.err")" = "build-web: unknown argument '--nope' (it takes only --save-configure)" ] ||
    fail "--nope: not refused in one line: $(cat "$tmp/nope.err")"

# A release whose versions the builds do not know: one line, and nothing
# fetched or built.
status=0
VANTU_DEBIAN_RELEASE=forky PATH="$tmp/bin:$PATH" "$script" >/dev/null 2>"$tmp/forky.err" || status=$?
[ "$status" = 1 ] || fail "forky: status $status, not 1"
[ "$(wc -l <"$tmp/forky.err")" = 1 ] && grep -q "^build-web: Debian 'forky' is not a release these builds know" "$tmp/forky.err" ||
    fail "forky: not refused in one line naming the release: $(cat "$tmp/forky.err")"

# A new machine's first build fetches the source packages; the same ones
# again build nothing.
cp -a "$src" "$tmp/archive"
rm -r "$src"
build fetched
built fetched
[ "$(grep -c '^apt-get .* source ' "$tmp/calls")" = 5 ] || fail "fetched: not five source packages fetched"

# Every command, tool and file the runs took from this machine comes to a
# new one with the page's packages.
{ ran "$tmp/all-calls"; reads "$script" "$tmp/project/cmake/emscripten.cmake"; } >"$tmp/needs"
# shellcheck source=scripts/debian-packages
. "$tmp/project/scripts/debian-packages"
brought_by web_packages "$tmp/needs" "${web_packages[@]}"

verdict "build-web: rebuilds what changed and only that, fails with the game, packs the page and every licence"
