#!/usr/bin/env bash
# The .deb built here, installed with apt into a new root of each release
# it is for (this machine's, and Debian 13), and started there: its
# dependencies come in, its font is the repository's, and its window opens.
# On each, a player upgrades to it from 1.0.0, whose font was a link into
# fonts-liberation2 that Debian 13 keeps elsewhere.
# Usage: test_deb_releases.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$source_dir/tests/build/checks.sh"
source "$source_dir/tests/install/old_package.sh"

if [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null; then
    echo "skipped: new roots need root or sudo without a password"
    exit 77
fi
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$release" in
    bookworm) suites=(bookworm trixie) ;;
    trixie) suites=(trixie) ;;
    *) echo "skipped: not Debian 12 or 13 (${release:-unknown})"; exit 77 ;;
esac
scratch deb-releases

# The package, and 1.0.0's made from it: the font a link, the dependency
# on fonts-liberation2.
hand_in=$tmp/hand-in
mkdir "$hand_in"
(unset SOURCE_DATE_EPOCH; exec cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package") \
    >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; exit 1; }
cp "$tmp"/package/vantu_*.deb "$hand_in/new.deb"
old_package "$hand_in/new.deb" "$hand_in/old.deb" "$tmp/old" >/dev/null
cp "$source_dir/assets/font.TTF" "$hand_in/font.TTF"

# What runs in each root: prints "ok: ..." or "FAIL: ..." a check.
cat >"$hand_in/in-root.sh" <<'IN_ROOT'
set -uo pipefail
in=/mnt/hand-in
export DEBIAN_FRONTEND=noninteractive
say() { echo "$1: $2"; }
apt-get update -qq >/tmp/apt.log 2>&1 || { say FAIL "apt-get update: $(tail -n1 /tmp/apt.log)"; exit 1; }
apt-get install -y -qq xvfb x11-utils >>/tmp/apt.log 2>&1 || { say FAIL "installing Xvfb: $(tail -n1 /tmp/apt.log)"; exit 1; }
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>/tmp/display 2>/dev/null &
for ((i = 0; i < 100; i++)); do [ -s /tmp/display ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 /tmp/display)"
# started WHAT: the installed game opens its window within 30 s and ends on SIGTERM with 0.
started() {
    /usr/games/vantu >/tmp/game.out 2>/tmp/game.err &
    local game=$! i shown=no status=0
    for ((i = 0; i < 300; i++)); do
        if xwininfo -name Vantu >/dev/null 2>&1; then shown=yes; break; fi
        kill -0 "$game" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$game" 2>/dev/null
    wait "$game" || status=$?
    if [ "$shown" = yes ] && [ "$status" = 0 ]; then say ok "$1: the window opened, SIGTERM ended it with 0"
    else say FAIL "$1: window shown: $shown, status $status: $(head -c 300 /tmp/game.err)"; fi
}
installs() { # installs WHAT DEB
    if apt-get install -y -qq "$2" >>/tmp/apt.log 2>&1; then say ok "$1 installs"
    else say FAIL "$1 does not install: $(grep -m1 '^E: ' /tmp/apt.log || tail -n1 /tmp/apt.log)"; fi
}
font=/usr/share/vantu/assets/font.TTF
the_font() { # the_font WHAT
    if [ ! -L "$font" ] && cmp -s "$font" "$in/font.TTF"; then say ok "$1: font.TTF is the repository's"
    else say FAIL "$1: font.TTF is not the repository's ($(ls -l "$font" 2>&1))"; fi
}

installs "1.0.0" "$in/old.deb"
installs "the package" "$in/new.deb"
[ "$(dpkg-query -W -f '${Version}' vantu)" = "$(dpkg-deb -f "$in/new.deb" Version)" ] &&
    say ok "the upgrade took" || say FAIL "the upgrade left $(dpkg-query -W -f '${Version}' vantu)"
the_font "after the upgrade"
started "after the upgrade"
apt-get purge -y -qq vantu >>/tmp/apt.log 2>&1
[ ! -e /usr/share/vantu ] && say ok "purged, nothing is left" || say FAIL "purged, /usr/share/vantu is left"
installs "the package on its own" "$in/new.deb"
the_font "installed on its own"
started "installed on its own"
IN_ROOT

for suite in "${suites[@]}"; do
    status=0
    "$source_dir/scripts/debian-root" --suite "$suite" --hand-in "$hand_in" -- bash /mnt/hand-in/in-root.sh \
        >"$tmp/$suite.out" 2>"$tmp/$suite.err" || status=$?
    sed "s/^/$suite: /" "$tmp/$suite.out"
    grep -q '^FAIL: ' "$tmp/$suite.out" && fail "$suite: see above"
    [ "$status" = 0 ] || fail "$suite: the run ended with $status: $(tail -n3 "$tmp/$suite.err")"
    [ "$(grep -c "^ok: " "$tmp/$suite.out")" = 9 ] || fail "$suite: not every check ran"
done
verdict "the package installs, upgrades from 1.0.0 and starts on Debian ${suites[*]}"
