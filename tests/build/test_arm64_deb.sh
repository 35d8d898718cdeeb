#!/usr/bin/env bash
# The .deb scripts/build-arm64 made against the amd64 one packed from this
# build: the same files with the same modes and, but for the game itself,
# the same bytes; the same fields but for the architecture, size and
# versions of the libraries; the game an arm64 program; and lintian, at
# its strictest, silent about it.
# Usage: test_arm64_deb.sh ARM64_DEB BUILD_DIR
set -euo pipefail

arm64_deb=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch arm64-deb
[ -f "$arm64_deb" ] || { echo "FAIL: no $arm64_deb (scripts/build-arm64 makes it)" >&2; exit 1; }

# The amd64 package, into the scratch folder: the build folder may be shared.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/amd64" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; exit 1; }
amd64_debs=("$tmp"/amd64/*.deb)
amd64_deb=${amd64_debs[0]}

[ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] || fail "Architecture is not arm64"
# Every field but those three alike, Depends by the packages it names.
fields() {
    dpkg-deb -f "$1" | grep -vE '^(Architecture|Installed-Size|Depends):'
    dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g' | sort
}
diff -u <(fields "$amd64_deb") <(fields "$arm64_deb") >"$tmp/fields.diff" ||
    fail "its fields differ from the amd64 package's (- amd64, + arm64): $(cat "$tmp/fields.diff")"
dpkg-deb -f "$arm64_deb" Depends | grep -q 'libsdl2-2.0-0 (>= ' ||
    fail "Depends names no version of SDL, as dpkg-shlibdeps gives: $(dpkg-deb -f "$arm64_deb" Depends)"

# mode, owner and path of each entry; sizes and dates aside.
listing() { TZ=UTC0 dpkg-deb -c "$1" | awk '{ print $1, $2, $6 }'; }
diff -u <(listing "$amd64_deb") <(listing "$arm64_deb") >"$tmp/listing.diff" ||
    fail "its entries differ from the amd64 package's (- amd64, + arm64): $(cat "$tmp/listing.diff")"
dpkg-deb -x "$amd64_deb" "$tmp/amd64-root"
dpkg-deb -x "$arm64_deb" "$tmp/arm64-root"
game=usr/libexec/vantu/vantu
while read -r file; do
    [ "$file" = "./$game" ] || cmp -s "$tmp/amd64-root/$file" "$tmp/arm64-root/$file" ||
        fail "$file differs from the amd64 package's"
done < <(cd "$tmp/amd64-root" && find . -type f)
what=$(file -b "$tmp/arm64-root/$game")
for word in "ARM aarch64" "interpreter /lib/ld-linux-aarch64.so.1" ", stripped"; do
    [[ $what == *"$word"* ]] || fail "$game is not '$word': $what"
done

status=0
lintian -I -E --pedantic --fail-on error,warning --tag-display-limit 0 "$arm64_deb" \
    >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || status=$?
grep -v 'running with root privileges' "$tmp/lintian.err" >&2 || true
[ "$status" = 0 ] && ! grep -qE '^[A-Z]: ' "$tmp/lintian.txt" ||
    fail "lintian (status $status): $(cat "$tmp/lintian.txt")"

verdict "the arm64 package: the amd64 one's files and fields, an arm64 game, lintian silent"
