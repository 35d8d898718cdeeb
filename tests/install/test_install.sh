#!/usr/bin/env bash
# Installs the game into a throw-away prefix and starts it the way a player
# would, from an unrelated folder under its own X server; then builds the .deb
# and reads back its control data and file list.
# Usage: test_install.sh BUILD_DIR SOURCE_DIR FIND_WINDOW START_CLEAN
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
find_window=$3
# Every process under test starts through it, so that it does not inherit
# the ignored SIGINT of a background start, or a blocked signal.
start_clean=$4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantu-install.XXXXXX")
tmp=$(cd "$tmp" && pwd -P) # the launcher reports resolved paths
xvfb=
game=
# Installing and packaging rewrite the build folder's list of installed files;
# a player's own `cmake --install` list is put back afterwards.
manifest="$build/install_manifest.txt"
cleanup() {
    for pid in $game $xvfb; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -e "$tmp/manifest" ]; then cp -p "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
[ ! -e "$manifest" ] || cp -p "$manifest" "$tmp/manifest"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect() { # expect WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

# Waits up to SECONDS for the background $game; its exit status lands in
# $status ("hung" if it had to be killed).
wait_game() {
    local seconds=$1 i
    for ((i = 0; i < seconds * 10; i++)); do
        kill -0 "$game" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$game" 2>/dev/null; then
        kill -KILL "$game" 2>/dev/null || true
        wait "$game" 2>/dev/null || true
        status=hung
    else
        status=0
        wait "$game" || status=$?
    fi
    game=
}

is_sh_script() { [ -x "$1" ] && [ "$(head -n1 "$1")" = "#!/bin/sh" ] && sh -n "$1"; }
is_png_of_size() { file -b "$1" | grep -q "^PNG image data, $2 x $2,"; }
one_line_naming() { [ "$(wc -l <"$1")" = 1 ] && grep -qF -- "$2" "$1"; }
names_and_address() {
    local re='^[^<>]+ <[^<>@]+@[^<>@]+>$'
    [[ $1 =~ $re ]]
}
has_long_text() { [ "$(printf '%s\n' "$1" | wc -l)" -ge 3 ]; }
# On `dpkg-deb -c` listings: mode, owner, size, date, time, path.
no_artefacts_in() {
    ! awk '{ print $6 }' "$1" |
        grep -E '(^|/)(tests?|make_assets|CMakeFiles|_CPack_Packages)(/|$)|\.(a|o|h|cmake|txt)$'
}
all_owned_by_root() { ! awk '$2 != "root/root"' "$1" | grep .; }
mode_in() { awk -v path="$2" '$6 == path { print $1 }' "$1"; }
is_stripped() { file -b "$1" | grep -q ', stripped'; }

# --- install into a prefix whose path needs quoting -------------------------
first="$tmp/first prefix"
cmake --install "$build" --prefix "$first" >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; exit 1; }

data_files=(font.TTF background.jpg red.png blue.png ball.png zorvi.png font-LICENSE)
for f in "${data_files[@]}"; do
    expect "share/vantu/assets/$f is the repository's" cmp -s "$source_dir/assets/$f" "$first/share/vantu/assets/$f"
done
expect "bin/vantu is an executable sh script" is_sh_script "$first/bin/vantu"
expect "libexec/vantu/vantu is the built game" cmp -s "$build/vantu" "$first/libexec/vantu/vantu"
expect "the desktop entry validates" desktop-file-validate "$first/share/applications/vantu.desktop"
for key in "Categories=.*Game;" "Categories=.*ArcadeGame;" "Exec=vantu$" "Icon=vantu$"; do
    expect "the desktop entry has $key" grep -q "^$key" "$first/share/applications/vantu.desktop"
done
for size in 64 256; do
    expect "the ${size}x$size icon is a PNG of that size" \
        is_png_of_size "$first/share/icons/hicolor/${size}x$size/apps/vantu.png" "$size"
done

# The launcher finds everything relative to itself, so a moved prefix works.
prefix="$tmp/moved prefix"
mv "$first" "$prefix"

# --- run the installed game under its own X server --------------------------
"$start_clean" Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[ -s "$tmp/display" ] || { echo "FAIL: Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset SDL_VIDEODRIVER

elsewhere="$tmp/elsewhere"
mkdir "$elsewhere"

# Started by path, closed through the window system.
(cd "$elsewhere" && exec "$start_clean" "$prefix/bin/vantu") >"$tmp/run.out" 2>"$tmp/run.err" &
game=$!
if size=$("$find_window" Vantu 30); then
    echo "ok: the window 'Vantu' appeared"
    expect "the window is 800x600" [ "$size" = 800x600 ]
    expect "the game runs in the installed data folder" \
        [ "$(readlink "/proc/$game/cwd")" = "$prefix/share/vantu" ]
    expect "the launcher hands its process to the game" \
        [ "$(readlink "/proc/$game/exe")" = "$prefix/libexec/vantu/vantu" ]
    "$find_window" Vantu 5 --close >/dev/null || fail "could not ask the window to close"
else
    fail "no window 'Vantu' appeared"
fi
wait_game 20
expect "closing the window ends the game with status 0 (got $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || cat "$tmp/run.err" >&2

# Started by name through PATH and a symbolic link, as the menu entry does,
# and ended by SIGTERM, which the game takes as a quit request.
mkdir "$tmp/links"
ln -s "$prefix/bin/vantu" "$tmp/links/vantu"
(cd "$elsewhere" && PATH="$tmp/links:$PATH" exec "$start_clean" vantu) >"$tmp/run.out" 2>"$tmp/run.err" &
game=$!
if "$find_window" Vantu 30 >/dev/null; then
    echo "ok: started through a link on PATH, the window appeared"
    kill -TERM "$game"
else
    fail "started through a link on PATH, no window appeared"
fi
wait_game 20
expect "SIGTERM ends the game with status 0 (got $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || cat "$tmp/run.err" >&2

kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
xvfb=

# --- broken installations ---------------------------------------------------
# A missing part: the launcher itself says so in one line.
for part in share/vantu libexec/vantu/vantu; do
    broken="$tmp/without ${part//\//-}"
    cp -a "$prefix" "$broken"
    rm -r "${broken:?}/$part"
    status=0
    (cd "$elsewhere" && SDL_VIDEODRIVER=dummy exec "$start_clean" "$broken/bin/vantu") >"$tmp/run.out" 2>"$tmp/run.err" ||
        status=$?
    expect "without $part the launcher fails (status $status)" [ "$status" != 0 ]
    expect "without $part it prints one line naming it" one_line_naming "$tmp/run.err" "$broken/$part"
    sed 's/^/    /' "$tmp/run.err"
    rm -rf "$broken"
done

# A missing data file: the game's own error and status come through the launcher.
broken="$tmp/without ball"
cp -a "$prefix" "$broken"
rm "$broken/share/vantu/assets/ball.png"
status=0
(cd "$elsewhere" && SDL_VIDEODRIVER=dummy exec "$start_clean" "$broken/bin/vantu") >"$tmp/run.out" 2>"$tmp/run.err" || status=$?
expect "without ball.png the game's status 1 comes through (got $status)" [ "$status" = 1 ]
expect "without ball.png the game's message comes through" \
    grep -qx "vantu: cannot load assets/ball.png: No such file or directory" "$tmp/run.err"
rm -rf "$broken"

# --- the .deb ---------------------------------------------------------------
# Written to the temporary folder, not the build folder, which may be shared.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; exit 1; }
debs=("$tmp"/package/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect "Package is vantu" [ "$(field Package)" = vantu ]
expect "Section is games" [ "$(field Section)" = games ]
expect "Maintainer has a name and an address" names_and_address "$(field Maintainer)"
expect "Description has a summary and a long text" has_long_text "$(field Description)"
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
echo "Depends: $(field Depends)"
for lib in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0; do
    expect "Depends names $lib" grep -qx "$lib" <<<"$depends"
done

dpkg-deb -c "$deb" >"$tmp/contents"
# Exactly these files: nothing from the build (tests, tools, CMake files) gets in.
awk '$1 ~ /^-/ { print $6 }' "$tmp/contents" | sort >"$tmp/files"
{
    printf '%s\n' ./usr/bin/vantu ./usr/libexec/vantu/vantu ./usr/share/applications/vantu.desktop \
        ./usr/share/doc/vantu/copyright ./usr/share/icons/hicolor/64x64/apps/vantu.png \
        ./usr/share/icons/hicolor/256x256/apps/vantu.png
    printf './usr/share/vantu/assets/%s\n' "${data_files[@]}"
} | sort >"$tmp/wanted"
if diff -u "$tmp/wanted" "$tmp/files" >"$tmp/files.diff"; then
    echo "ok: the package holds the game, launcher, data, desktop entry, icons and copyright, nothing else"
else
    fail "the package's files differ from the expected ones (- missing, + extra):"
    cat "$tmp/files.diff" >&2
fi
expect "no build artefacts in the package" no_artefacts_in "$tmp/contents"
expect "everything is owned by root" all_owned_by_root "$tmp/contents"
for exe in ./usr/bin/vantu ./usr/libexec/vantu/vantu; do
    expect "$exe is -rwxr-xr-x" [ "$(mode_in "$tmp/contents" "$exe")" = -rwxr-xr-x ]
done

dpkg-deb -x "$deb" "$tmp/root"
expect "the package's launcher is the tested one" cmp -s "$tmp/root/usr/bin/vantu" "$prefix/bin/vantu"
for f in "${data_files[@]}"; do
    expect "the package's $f is the repository's" cmp -s "$source_dir/assets/$f" "$tmp/root/usr/share/vantu/assets/$f"
done
expect "the packaged game is stripped" is_stripped "$tmp/root/usr/libexec/vantu/vantu"
expect "the copyright file carries the font's licence" \
    grep -q "^ SIL OPEN FONT LICENSE Version 1.1" "$tmp/root/usr/share/doc/vantu/copyright"
expect "the copyright file names the font" grep -qx "Files: assets/font.TTF" "$tmp/root/usr/share/doc/vantu/copyright"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all install checks passed"
