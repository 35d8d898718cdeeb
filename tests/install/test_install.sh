#!/usr/bin/env bash
# Installs the game into a throw-away prefix and starts it the way a player
# would, from an unrelated folder under its own X server, and holds the
# installation against Debian's and freedesktop's checkers; then builds the
# .deb, reads back its control data and file list, upgrades to it in a
# scratch root, runs the packaged game, and builds the package a second time
# from a copy of the source in another folder, which must give the same bytes.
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

source "$source_dir/tests/build/checks.sh" # fail, copy_tree
source "$source_dir/tests/install/old_package.sh"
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
# A folder is empty when the entry sorted after it lies outside it.
no_empty_folders_in() {
    ! awk '{ print $6 }' "$1" | LC_ALL=C sort |
        awk 'dir != "" && index($0, dir) != 1 { print dir } { dir = /\/$/ ? $0 : "" } END { if (dir != "") print dir }' |
        grep .
}
all_owned_by_root() { ! awk '$2 != "root/root"' "$1" | grep .; }
mode_in() { awk -v path="$2" '$6 == path { print $1 }' "$1"; }
is_stripped() { file -b "$1" | grep -q ', stripped'; }
has_no_section() { ! readelf -S -W "$1" | grep -qF " $2 "; }
# Debian 12's own start files carry no CET property, so no program built
# there has control-flow protection; everything else hardening-check asks
# for, but for Debian 13's branch protection, which is AArch64's.
hardening_skips=(--nocfprotection)
[[ $(hardening-check --help 2>&1 || true) != *--nobranchprotection* ]] || hardening_skips+=(--nobranchprotection)
is_hardened() {
    hardening-check "${hardening_skips[@]}" "$1" >"$tmp/hardening.txt" 2>&1 ||
        { cat "$tmp/hardening.txt" >&2; return 1; }
}
# gzip -9n: no name (FLG bit 3) and no time (MTIME 0) in the header, the
# best compression (XFL 2), and the given content inside.
is_gzip_9n_of() {
    local header id1 id2 flags m0 m1 m2 m3 xfl
    header=$(od -An -tu1 -N10 "$1" | tr -s ' ' | sed 's/^ //')
    read -r id1 id2 _ flags m0 m1 m2 m3 xfl _ <<<"$header"
    [ "$id1 $id2" = "31 139" ] && [ $((flags & 8)) = 0 ] && [ "$m0$m1$m2$m3" = 0000 ] && [ "$xfl" = 2 ] &&
        zcat "$1" | cmp -s - "$2"
}
# Renders a manual page without a single troff or man warning.
man_renders_cleanly() {
    MANWIDTH=80 man --warnings -l "$1" >"$tmp/man.txt" 2>"$tmp/man.err" && [ ! -s "$tmp/man.err" ] &&
        grep -q '^NAME' "$tmp/man.txt" || { cat "$tmp/man.err" >&2; return 1; }
}
# Both AppStream validators; appstreamcli passes with infos and pedantic
# remarks too, but none is wanted here.
# Debian 12's appstreamcli (0.16) predates the <developer> tag of AppStream
# 1.0, which Debian 13's asks for: that one remark is its own age.
appstream_valid() {
    appstreamcli validate --pedantic --no-net "$1" >"$tmp/appstream.txt" 2>&1 &&
        ! grep -E '^[EWIP]: ' "$tmp/appstream.txt" | grep -vqE '^I: [^ ]+ unknown-tag developer$' &&
        appstream-util validate-relax --nonet "$1" >>"$tmp/appstream.txt" 2>&1 ||
        { cat "$tmp/appstream.txt" >&2; return 1; }
}
# desktop-file-validate fails on errors only; its warnings and hints count here.
desktop_valid() {
    desktop-file-validate "$1" >"$tmp/desktop.txt" 2>&1 && [ ! -s "$tmp/desktop.txt" ] ||
        { cat "$tmp/desktop.txt" >&2; return 1; }
}
desktop_key() { sed -n "s/^$2=//p" "$1"; }
# The WM_CLASS of the window titled Vantu, as a window manager reads it.
window_classes() { xprop -name Vantu WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p' | tr -d '"'; }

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
expect "the installed game is hardened (hardening-check)" is_hardened "$first/libexec/vantu/vantu"
id=org.example.vantu
desktop="$first/share/applications/$id.desktop"
expect "the desktop entry validates without a remark" desktop_valid "$desktop"
for key in "Categories=.*Game;" "Categories=.*ArcadeGame;" "Exec=vantu$" "Icon=vantu$" "StartupWMClass=."; do
    expect "the desktop entry has $key" grep -q "^$key" "$desktop"
done
metainfo="$first/share/metainfo/$id.metainfo.xml"
expect "the AppStream data passes both validators without a remark" appstream_valid "$metainfo"
for want in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "<content_rating type=\"oars-1.1\"" "<control>keyboard</control>" "<project_license>MIT"; do
    expect "the AppStream data holds $want" grep -qF "$want" "$metainfo"
done
for size in 16 24 32 48 64 128 256; do
    expect "the ${size}x$size icon is a PNG of that size" \
        is_png_of_size "$first/share/icons/hicolor/${size}x$size/apps/vantu.png" "$size"
done
expect "the manual page renders without warnings" man_renders_cleanly "$first/share/man/man6/vantu.6"
for word in "SDL_VIDEODRIVER" "SDL_FRAMEBUFFER_ACCELERATION" "/usr/share/vantu/assets/" "AZERTY" "EXIT STATUS"; do
    expect "the manual page names $word" grep -qF "$word" "$tmp/man.txt"
done
expect "share/doc/vantu/changelog is the repository's CHANGELOG" \
    cmp -s "$source_dir/CHANGELOG" "$first/share/doc/vantu/changelog"

# What a software centre gets from the installed tree: one component, with
# the icon from hicolor.
if appstreamcli compose --no-net --origin vantu --prefix=/ --result-root="$tmp/compose" "$first" \
    >"$tmp/compose.log" 2>&1; then
    catalog=$(find "$tmp/compose" -name vantu.xml.gz)
    expect "compose gives one component" [ "$(zcat "$catalog" | grep -c '<component ')" = 1 ]
    expect "compose gives the component $id" grep -qF "<id>$id</id>" <(zcat "$catalog")
    expect "compose gives it a cached icon" grep -qF '<icon type="cached"' <(zcat "$catalog")
    expect "compose renders the icon" [ -n "$(find "$tmp/compose" -path "*/64x64/$id.png")" ]
else
    fail "appstreamcli compose failed:"
    cat "$tmp/compose.log" >&2
fi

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
    classes=$(window_classes)
    wm_class=$(desktop_key "$prefix/share/applications/$id.desktop" StartupWMClass)
    expect "the window's class ($classes) is the desktop entry's StartupWMClass ($wm_class)" \
        [ "$classes" = "$wm_class, $wm_class" ]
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
# SOURCE_DATE_EPOCH is left to the package's default, the last commit.
epoch=
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    epoch=$(git -C "$source_dir" log -1 --format=%ct)
fi
[ -n "$epoch" ] || export SOURCE_DATE_EPOCH=1700000000 # no history: any fixed time
(
    [ -z "$epoch" ] || unset SOURCE_DATE_EPOCH
    # A packager's umask, which must not reach the installed folders. (It
    # does reach the modes of the .deb's ar members, which dpkg ignores;
    # scripts/release packs under 022.)
    umask 077
    exec cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package"
) >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; exit 1; }
[ -n "$epoch" ] || epoch=$SOURCE_DATE_EPOCH
debs=("$tmp"/package/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Debian's own checker at its strictest: not a single tag, so an override
# that no longer matches (unused-override) fails too.
lintian_clean() {
    local status=0
    lintian -I -E --pedantic --fail-on error,warning --tag-display-limit 0 "$deb" \
        >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || status=$?
    sed 's/^/    lintian: /' "$tmp/lintian.txt"
    grep -v 'running with root privileges' "$tmp/lintian.err" >&2 || true
    [ "$status" = 0 ] && ! grep -qE '^[A-Z]: ' "$tmp/lintian.txt"
}
expect "lintian -I -E --pedantic prints no tag" lintian_clean

field() { dpkg-deb -f "$deb" "$1"; }
expect "Package is vantu" [ "$(field Package)" = vantu ]
version=$(field Version)
source_metainfo="$source_dir/packaging/$id.metainfo.xml"
expect "CHANGELOG's newest entry is version $version" \
    [ "$(dpkg-parsechangelog -l "$source_dir/CHANGELOG" -S Version)" = "$version" ]
expect "the AppStream data's newest release is $version" \
    grep -qF "<release version=\"$version\"" <(grep -m1 '<release ' "$source_metainfo")
expect "Section is games" [ "$(field Section)" = games ]
expect "Maintainer has a name and an address" names_and_address "$(field Maintainer)"
expect "Description has a summary and a long text" has_long_text "$(field Description)"
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
echo "Depends: $(field Depends)"
for lib in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0; do
    expect "Depends names $lib" grep -qx "$lib" <<<"$depends"
done
# The font is shipped: a font package's files may move or change between releases.
no_font_package_in() { ! grep -qE '^(fonts|ttf|otf|t1|xfonts)-' <<<"$1"; }
expect "Depends names no font package" no_font_package_in "$depends"

TZ=UTC0 dpkg-deb -c "$deb" >"$tmp/contents"
# Exactly these files: nothing from the build (tests, tools, CMake files) gets in.
awk '$1 ~ /^-/ { print $6 }' "$tmp/contents" | sort >"$tmp/files"
{
    printf '%s\n' ./usr/games/vantu ./usr/libexec/vantu/vantu ./usr/share/applications/$id.desktop \
        ./usr/share/metainfo/$id.metainfo.xml ./usr/share/man/man6/vantu.6.gz \
        ./usr/share/doc/vantu/copyright ./usr/share/doc/vantu/changelog.gz ./usr/share/lintian/overrides/vantu
    printf './usr/share/icons/hicolor/%sx%s/apps/vantu.png\n' 16 16 24 24 32 32 48 48 64 64 128 128 256 256
    printf './usr/share/vantu/assets/%s\n' "${data_files[@]}"
} | sort >"$tmp/wanted"
if diff -u "$tmp/wanted" "$tmp/files" >"$tmp/files.diff"; then
    echo "ok: the package holds the game, launcher, data, menu entry, AppStream data, icons, manual and docs, nothing else"
else
    fail "the package's files differ from the expected ones (- missing, + extra):"
    cat "$tmp/files.diff" >&2
fi
expect "no build artefacts in the package" no_artefacts_in "$tmp/contents"
expect "no empty folders in the package" no_empty_folders_in "$tmp/contents"
expect "everything is owned by root" all_owned_by_root "$tmp/contents"
for exe in ./usr/games/vantu ./usr/libexec/vantu/vantu; do
    expect "$exe is -rwxr-xr-x" [ "$(mode_in "$tmp/contents" "$exe")" = -rwxr-xr-x ]
done
readable_by_all() { [ -z "$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" || $1 ~ /^-/ && $1 !~ /^-rw[-x]r-[-x]r-[-x]$/' "$tmp/contents")" ]; }
expect "every folder and file is readable by all" readable_by_all
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')
expect "every entry is dated $stamp, the last commit's time" \
    [ -z "$(awk -v s="$stamp" '$4 " " $5 != s' "$tmp/contents")" ]

dpkg-deb -x "$deb" "$tmp/root"
usr="$tmp/root/usr"
expect "the package's launcher is the tested one" cmp -s "$usr/games/vantu" "$prefix/bin/vantu"
for f in "${data_files[@]}"; do
    expect "the package's $f is the repository's" cmp -s "$source_dir/assets/$f" "$usr/share/vantu/assets/$f"
done
expect "the packaged game is stripped" is_stripped "$usr/libexec/vantu/vantu"
expect "the packaged game has no .comment section" has_no_section "$usr/libexec/vantu/vantu" .comment
expect "the packaged game is hardened (hardening-check)" is_hardened "$usr/libexec/vantu/vantu"
expect "the manual page is gzip -9n of the installed one" \
    is_gzip_9n_of "$usr/share/man/man6/vantu.6.gz" "$prefix/share/man/man6/vantu.6"
expect "the changelog is gzip -9n of CHANGELOG" \
    is_gzip_9n_of "$usr/share/doc/vantu/changelog.gz" "$source_dir/CHANGELOG"
expect "the packaged manual page renders without warnings" man_renders_cleanly "$usr/share/man/man6/vantu.6.gz"
expect "the copyright file carries the font's licence" \
    grep -q "^ SIL OPEN FONT LICENSE Version 1.1" "$usr/share/doc/vantu/copyright"
expect "the copyright file names the font" grep -qx "Files: assets/font.TTF" "$usr/share/doc/vantu/copyright"

# Earlier packages had font.TTF as a link into fonts-liberation2, which
# dangles where that package keeps its files elsewhere. An upgrade must
# leave the shipped file: checked with such a package, made from this one,
# installed and then upgraded in a scratch root with a database of its own.
upgrade="$tmp/upgrade"
mkdir "$upgrade"
old_package "$deb" "$upgrade/old.deb" "$upgrade/old" >"$upgrade/build.log" 2>&1 ||
    { cat "$upgrade/build.log" >&2; exit 1; }
mkdir -p "$upgrade/root/var/lib/dpkg/info" "$upgrade/root/var/lib/dpkg/updates"
: >"$upgrade/root/var/lib/dpkg/status"
scratch_dpkg() { # only the game is in the scratch database; a user's PATH lacks the sbin folders dpkg wants
    PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg --root="$upgrade/root" --log="$upgrade/dpkg.log" --force-depends --force-not-root "$@" \
        >>"$upgrade/dpkg.out" 2>&1 || { cat "$upgrade/dpkg.out" >&2; return 1; }
}
scratch_font="$upgrade/root/usr/share/vantu/assets/font.TTF"
is_shipped_font() { [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$source_dir/assets/font.TTF"; }
if scratch_dpkg -i "$upgrade/old.deb" && [ -L "$scratch_font" ]; then
    expect "upgrading from a package with the font link succeeds" scratch_dpkg -i "$deb"
    expect "after the upgrade font.TTF is the repository's, a regular file" is_shipped_font "$scratch_font"
    expect "after the upgrade the scratch database has $version" \
        [ "$(dpkg-query --admindir="$upgrade/root/var/lib/dpkg" -W -f '${Version}' vantu)" = "$version" ]
else
    fail "the old package with the font link did not install in the scratch root"
fi

# The packaged game runs from the unpacked tree as from /: it needs no
# other package's data files.
(cd "$elsewhere" && exec "$start_clean" "$usr/games/vantu") >"$tmp/run.out" 2>"$tmp/run.err" &
game=$!
if "$find_window" Vantu 30 >/dev/null; then
    echo "ok: the packaged game opened its window"
    expect "it runs in the packaged data folder" [ "$(readlink "/proc/$game/cwd")" = "$usr/share/vantu" ]
    "$find_window" Vantu 5 --close >/dev/null || fail "could not ask the window to close"
else
    fail "the packaged game opened no window"
fi
wait_game 20
expect "the packaged game ends with status 0 on close (got $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || cat "$tmp/run.err" >&2

kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
xvfb=

# --- reproducible: the same package from another folder ---------------------
# A copy of the source (the files git knows, as they are now) in another
# folder, built in yet another; only the game is compiled, with the flags of
# the build under test.
second="$tmp/second source"
mkdir "$second"
copy_tree "$source_dir" "$second"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=$(cached CMAKE_BUILD_TYPE)
jobs=$(nproc)
((jobs <= 6)) || jobs=6
if SOURCE_DATE_EPOCH=$epoch cmake -S "$second" -B "$tmp/second build" -DVANTU_TESTS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
    -DCMAKE_CXX_FLAGS_"${build_type^^}"="$(cached "CMAKE_CXX_FLAGS_${build_type^^}")" \
    -DCMAKE_EXE_LINKER_FLAGS="$(cached CMAKE_EXE_LINKER_FLAGS)" >"$tmp/second.log" 2>&1 &&
    cmake --build "$tmp/second build" --target vantu -j"$jobs" >>"$tmp/second.log" 2>&1 &&
    (cd "$tmp/second build" && umask 077 && SOURCE_DATE_EPOCH=$epoch exec cpack -G DEB -B "$tmp/second package") \
        >>"$tmp/second.log" 2>&1; then
    again=("$tmp/second package"/*.deb)
    expect "a build in another folder gives a byte-identical .deb" cmp "$deb" "${again[0]}"
else
    fail "the second package build failed:"
    tail -n 30 "$tmp/second.log" >&2
fi

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all install checks passed"
