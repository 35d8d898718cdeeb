#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project(): everything
# that names a version must name that one.
#   test_version.sh SOURCE VERSION MAN_PAGE [WINDOWS_BUILD] [WEB_PAGE]
# VERSION is CMake's PROJECT_VERSION, MAN_PAGE the page configured from
# packaging/vantu.6.in; the Windows build's folder and the page's folder
# (scripts/build-windows and build-web) are checked when given.
set -uo pipefail
source_dir="$1" version="$2" man_page="$3" windows="${4:-}" web="${5:-}"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
source "$source_dir/scripts/reproducible"
expect_version() { # what, the version it names
  if [ -z "$2" ]; then fail "$1 names no version"
  elif [ "$2" != "$version" ]; then fail "$1 names $2, not $version"
  fi
}

# What the scripts read is what CMake read.
expect_version "the project() line, as the scripts read it" "$(project_version "$source_dir")"
expect_version "the CHANGELOG's top entry" "$(sed -n '1s/^vantu (\([^)]*\)).*/\1/p' "$source_dir/CHANGELOG")"
expect_version "the AppStream data's newest release" \
  "$(grep -o -m1 '<release version="[^"]*"' "$source_dir/packaging/org.example.vantu.metainfo.xml" | cut -d'"' -f2)"
expect_version "the manual page's header" "$(sed -n 's/^\.TH VANTU 6 [^ ]* "Vantu \([^"]*\)".*/\1/p' "$man_page")"

# Documents that name a file of some version name this one.
while IFS=: read -r file line text; do
  for named in $(grep -o 'vantu[-_][0-9][0-9.]*[0-9]' <<<"$text" | sed 's/^vantu[-_]//'); do
    [ "$named" = "$version" ] || fail "$file:$line names version $named, not $version: $text"
  done
done < <(cd "$source_dir" && grep -n -H 'vantu[-_][0-9]' README.md INSTALL.md HACKING.md docs/*.md packaging/windows/README.txt 2>/dev/null)

if [ -n "$windows" ]; then
  zip_file="$windows/vantu-$version-win64.zip"
  if [ ! -f "$zip_file" ]; then
    fail "no $zip_file: the Windows build names another version ($(ls "$windows"/*.zip 2>/dev/null | tr '\n' ' '))"
  else
    folders="$(unzip -Z1 "$zip_file" | cut -d/ -f1 | sort -u | tr '\n' ' ')"
    [ "$folders" = "vantu-$version-win64 " ] || fail "the zip's folder is $folders, not vantu-$version-win64"
    readme="$(unzip -p "$zip_file" "vantu-$version-win64/README.txt" | tr -d '\r')"
    grep -q "Vantu $version" <<<"$readme" || fail "the zip's README.txt does not name Vantu $version"
  fi
fi

if [ -n "$web" ]; then
  expect_version "the page's folder" "$(basename "$web" | sed -n 's/^vantu-\(.*\)-web$/\1/p')"
  [ -f "$web.zip" ] || fail "no $web.zip beside the page's folder"
fi

verdict "every place names version $version"
