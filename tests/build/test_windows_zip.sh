#!/usr/bin/env bash
# The Windows zip as a player gets it: one folder holding the game, its
# README.txt and, beside each library it ships and the font, that one's
# licence; every text file with Windows' line ends, without which old
# Notepad shows it as one line.
# Usage: test_windows_zip.sh ZIP
set -euo pipefail

zip=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch windows-zip

name=$(basename "$zip" .zip)
version=${name#vantu-}
version=${version%-win64}
unzip -q "$zip" -d "$tmp"
dir=$tmp/$name
for file in vantu.exe README.txt; do
    [ -f "$dir/$file" ] || fail "no $name/$file in the zip"
done

# What the zip ships, and the licences in licenses/ that it needs.
declare -A needs=()
while read -r shipped licences; do
    needs[$shipped]=$licences
done <<'LICENCES'
SDL2.dll            SDL2.txt
SDL2_image.dll      SDL2_image.txt stb_image.txt
SDL2_ttf.dll        SDL2_ttf.txt
libfreetype.dll     FreeType-FTL.txt
libjpeg-62.dll      libjpeg-turbo.md libjpeg-turbo-README.ijg
libstdc++-6.dll     GCC-runtime.txt
libgcc_s_seh-1.dll  GCC-runtime.txt
libssp-0.dll        GCC-runtime.txt
libwinpthread-1.dll mingw-w64.txt
assets/font.TTF     font-OFL.txt
LICENCES
for dll in "$dir"/*.dll; do
    [ -n "${needs[${dll##*/}]:-}" ] || fail "${dll##*/} ships, and whose licence it needs is not known here"
done
for shipped in "${!needs[@]}"; do
    [ -e "$dir/$shipped" ] || continue
    for licence in ${needs[$shipped]}; do
        [ -s "$dir/licenses/$licence" ] || fail "$shipped ships without licenses/$licence"
    done
done
grep -q "FreeType Project" "$dir/licenses/FreeType-FTL.txt" 2>/dev/null ||
    fail "licenses/FreeType-FTL.txt is not the FreeType Project's licence"

for file in "$dir/README.txt" "$dir"/licenses/*; do
    [ -f "$file" ] || continue
    grep -qv $'\r$' "$file" && fail "${file#"$tmp/"}: a line without CR LF"
    grep -q $'\r\r$' "$file" && fail "${file#"$tmp/"}: a line ending in two CRs"
done
grep -q "^Vantu $version for Windows" "$dir/README.txt" || fail "README.txt does not name version $version"
grep -q "@VERSION@" "$dir/README.txt" && fail "README.txt still holds @VERSION@"

verdict "the Windows zip: every licence, and Windows' line ends"
