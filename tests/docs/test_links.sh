#!/usr/bin/env bash
# scripts/check-links on two small documents: every kind of link that
# resolves passes, and exactly the broken ones are reported, each by its line.
# Then, without arguments, it reads all five documents of the project.
# Usage: test_links.sh SOURCE_DIR
set -euo pipefail

check_links=$1/scripts/check-links
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantu-links.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/docs" "$tmp/pictures"
touch "$tmp/pictures/shot.png" "$tmp/LICENSE"

cat >"$tmp/README.md" <<'DOC'
# A game

## If it does not start

## `./check` and its options (v1.0, "quoted")

## Twice
## Twice

See [the start](#if-it-does-not-start), [options](#check-and-its-options-v10-quoted),
[the second twice](#twice-1) and [design](docs/design.md#the-limiters-rule "title").
![a shot](pictures/shot.png) [a folder](docs/) [a site](https://example.org/nowhere#x)
[the licence](LICENSE)
`[in code](nowhere.md)`

```
[in a block](nowhere.md)
```
A [missing file](docs/missing.md) and [a missing heading](docs/design.md#no-such-heading).
And [one here](#twice-2).
Not [into plain text](LICENSE#section-2).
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
expected="check-links: $tmp/README.md:19: docs/missing.md: no such file
check-links: $tmp/README.md:19: docs/design.md#no-such-heading: no heading with this anchor in $tmp/docs/design.md
check-links: $tmp/README.md:20: #twice-2: no heading with this anchor in $tmp/README.md
check-links: $tmp/README.md:21: LICENSE#section-2: an anchor into a file that is not Markdown
check-links: 4 broken"
[ "$(cat "$tmp/err")" = "$expected" ] || fail "reported:
$(cat "$tmp/err")
instead of:
$expected"

# Without the broken lines, the same documents pass.
sed -i '/^A \[missing/d; /^And \[one here/d; /^Not \[into/d' "$tmp/README.md"
"$check_links" "$tmp/README.md" "$tmp/docs/design.md" >"$tmp/out" 2>"$tmp/err" ||
    fail "the documents without broken links fail: $(cat "$tmp/err")"

# Without arguments: the project's five documents, from wherever it is run.
mkdir -p "$tmp/project/scripts" "$tmp/project/docs" "$tmp/project/tests" "$tmp/elsewhere"
cp "$check_links" "$tmp/project/scripts/"
for doc in README.md INSTALL.md HACKING.md tests/README.md docs/performance.md; do
    printf '# %s\n\nA [broken link](gone.md).\n' "$doc" >"$tmp/project/$doc"
done
status=0
(cd "$tmp/elsewhere" && "$tmp/project/scripts/check-links") >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" = 1 ] || fail "without arguments: status $status, not 1"
expected="check-links: README.md:3: gone.md: no such file
check-links: INSTALL.md:3: gone.md: no such file
check-links: HACKING.md:3: gone.md: no such file
check-links: tests/README.md:3: gone.md: no such file
check-links: docs/performance.md:3: gone.md: no such file
check-links: 5 broken"
[ "$(cat "$tmp/err")" = "$expected" ] || fail "without arguments, reported:
$(cat "$tmp/err")
instead of:
$expected"

if ((failures)); then
    exit 1
fi
echo "check-links: finds exactly the broken links, in all five documents by default"
