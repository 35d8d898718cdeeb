#!/usr/bin/env bash
# scripts/check-links on two small documents: every kind of link that
# resolves passes, and exactly the broken ones are reported, each by its line.
# Usage: test_links.sh SOURCE_DIR
set -euo pipefail

check_links=$1/scripts/check-links
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantu-links.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/docs" "$tmp/pictures"
touch "$tmp/pictures/shot.png"

cat >"$tmp/README.md" <<'DOC'
# A game

## If it does not start

## `./check` and its options (v1.0, "quoted")

## Twice
## Twice

See [the start](#if-it-does-not-start), [options](#check-and-its-options-v10-quoted),
[the second twice](#twice-1) and [design](docs/design.md#the-limiters-rule "title").
![a shot](pictures/shot.png) [a folder](docs/) [a site](https://example.org/nowhere#x)
`[in code](nowhere.md)`

```
[in a block](nowhere.md)
```
A [missing file](docs/missing.md) and [a missing heading](docs/design.md#no-such-heading).
And [one here](#twice-2).
DOC

cat >"$tmp/docs/design.md" <<'DOC'
# Design

## The limiter's rule

Back to [the readme](../README.md#a-game), [and up](../pictures/shot.png).
DOC

status=0
"$check_links" "$tmp/README.md" "$tmp/docs/design.md" >"$tmp/out" 2>"$tmp/err" || status=$?
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
[ "$status" = 1 ] || fail "status $status, not 1"
expected="check-links: $tmp/README.md:18: docs/missing.md: no such file
check-links: $tmp/README.md:18: docs/design.md#no-such-heading: no heading with this anchor in $tmp/docs/design.md
check-links: $tmp/README.md:19: #twice-2: no heading with this anchor in $tmp/README.md
check-links: 3 broken"
[ "$(cat "$tmp/err")" = "$expected" ] || fail "reported:
$(cat "$tmp/err")
instead of:
$expected"

# Without the broken lines, the same documents pass.
sed -i '/^A \[missing/d; /^And \[one here/d' "$tmp/README.md"
"$check_links" "$tmp/README.md" "$tmp/docs/design.md" >"$tmp/out" 2>"$tmp/err" ||
    fail "the documents without broken links fail: $(cat "$tmp/err")"

if ((failures)); then
    exit 1
fi
echo "check-links: finds exactly the broken links"
