#!/usr/bin/env bash
# The one way the scripts install Debian's packages (scripts/debian-packages),
# among stand-ins for dpkg-query, apt-get and sudo. apt-get's stand-in locks
# as apt does: an update while another holds the lists fails at once, and so
# does an install while another installs. Two installs at once both get
# what they asked for, one after the other, and the second fetches only what
# the first did not bring; an update locked by an apt run that is not ours
# is tried again until that one is done; a failed apt-get ends the script
# with one line naming the command and apt's error, an update that fails
# for any other reason than that lock at once. scripts/setup check
# installs what the Windows build and the page need too, before ./check
# starts the two side by side. As root and through sudo.
# Usage: test_debian_packages.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run
set -euo pipefail

source_dir=$(cd "$1" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
command -v flock >/dev/null || { echo "skipped: no flock (util-linux)"; exit 77; }
scratch debian-packages

export VANTU_APT_LOCK=$tmp/run/lock/vantu-apt.lock VANTU_APT_WAIT_SECONDS=60
# How long the test waits for a step of the stand-ins: far more than any takes.
limit=60

mkdir "$tmp/bin"
fake_tool() { # fake_tool NAME BODY
    printf '#!%s\nT=%s\n%s\n' "$BASH" "$tmp" "$2" >"$tmp/bin/$1"
    chmod +x "$tmp/bin/$1"
}
fake_tool dpkg-query 'grep -qxF -- "${!#}" "$T/installed" 2>/dev/null && echo "install ok installed"'
# In a case of its own, an update fails as the file $UPDATE_FAILS says: its
# first line the status and for how many tries ("always" for all), the rest
# what apt says; each try adds a line to $UPDATE_FAILS.tries.
fake_tool apt-get '
echo "apt-get $*" >>"$T/calls"
if [ -n "${UPDATE_FAILS:-}" ] && { [ "${*: -1}" = update ] || [ "${*: -2:1}" = update ]; }; then
  echo try >>"$UPDATE_FAILS.tries"
  read -r status times <"$UPDATE_FAILS"
  if [ "$times" = always ] || [ "$(wc -l <"$UPDATE_FAILS.tries")" -le "$times" ]; then
    tail -n +2 "$UPDATE_FAILS" >&2
    exit "$status"
  fi
  exit 0
fi
if [ "${*: -1}" = update ] || [ "${*: -2:1}" = update ]; then
  exec 8>>"$T/lists.lock"
  if ! flock -n 8; then
    echo "update locked" >>"$T/events"
    echo "E: Could not get lock $T/lists.lock. It is held by process 1 (apt-get)" >&2
    echo "E: Unable to lock directory $T/" >&2
    exit 100
  fi
  echo "update $$" >>"$T/events"
  # The test holds an update here until it lets go.
  for ((i = 0; i < 1200; i++)); do
    [ -e "$T/hold-update" ] || break
    sleep 0.05
  done
  exit 0
fi
exec 8>>"$T/dpkg.lock"
flock -n 8 || { echo "E: Could not get lock $T/dpkg.lock. It is held by process 1 (apt-get)" >&2; exit 100; }
packages=()
skip=no
for arg; do
  if [ $skip = yes ]; then skip=no; continue; fi
  case "$arg" in
    -o) skip=yes ;;
    -*|install) ;;
    *) packages+=("$arg") ;;
  esac
done
for package in "${packages[@]}"; do
  [ "$package" != nope ] || { echo "E: Unable to locate package nope" >&2; exit 100; }
done
printf "%s\n" "${packages[@]}" >>"$T/installed"'
fake_tool sudo 'echo "sudo $1" >>"$T/calls"; exec "$@"'
printf '#!%s\necho %s\n' "$BASH" 1000 >"$tmp/id-user"
chmod +x "$tmp/id-user"

# install NAME PACKAGE...: the function in a script of its own, in the
# background; its status lands in $tmp/NAME.status, its stderr in NAME.err.
install() {
    local name=$1
    shift
    (status=0
     PATH="$tmp/bin:$PATH" "$BASH" -c '. "$0"; install_debian_packages "$1" "${@:2}"; echo "$1 went on" >&2' \
         "$source_dir/scripts/debian-packages" "$name" "$@" 2>"$tmp/$name.err" || status=$?
     echo "$status" >"$tmp/$name.status") &
}
finished() { [ -e "$tmp/$1.status" ]; }
# await WHAT COMMAND...: polls COMMAND until it succeeds, for at most $limit s.
await() {
    local what=$1 deadline=$((SECONDS + limit))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || { fail "gave up waiting for $what"; return 1; }
        sleep 0.05
    done
}
updates() { grep -c '^update [0-9]' "$tmp/events" || true; }
updating() { [ "$(updates)" = 1 ]; }
ran_into_lock() { grep -q '^update locked' "$tmp/events"; }
# Installs that have the lock open: one holding it, the others waiting.
at_lock() {
    local cmdline count=0
    for cmdline in /proc/[0-9]*/cmdline; do
        tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -q "^flock .*$VANTU_APT_LOCK" && count=$((count + 1))
    done
    echo "$count"
}
# The second install has come as far as it goes while the first updates:
# waiting for its turn, or (were it not to wait) into the first's lock.
second_arrived() { [ "$(at_lock)" -ge 2 ] || ran_into_lock || finished second; }
ends() { # ends NAME STATUS
    await "$1 to end" finished "$1" || return 0
    [ "$(cat "$tmp/$1.status")" = "$2" ] || fail "$1: status $(cat "$tmp/$1.status"), not $2: $(cat "$tmp/$1.err")"
}
installed_once() {
    local package
    for package; do
        [ "$(grep -cx "$package" "$tmp/installed")" = 1 ] ||
            fail "$package installed $(grep -cx "$package" "$tmp/installed") times"
    done
}
fresh_machine() {
    rm -f "$tmp"/{installed,calls,events,hold-update,*.status,*.err}
    touch "$tmp/installed" "$tmp/events"
}

for who in root user; do
    if [ $who = user ]; then ln -sf "$tmp/id-user" "$tmp/bin/id"; else rm -f "$tmp/bin/id"; fi
    [ $who = root ] && [ "$(id -u)" != 0 ] && continue # as a user, sudo is the only way
    fresh_machine

    # Two at once, the first held in its update until the second has come.
    touch "$tmp/hold-update"
    install first zip cmake
    await "$who: the first update" updating
    install second cmake wine
    await "$who: the second install" second_arrived || true
    rm -f "$tmp/hold-update"
    ends first 0
    ends second 0
    installed_once zip cmake wine
    ran_into_lock && fail "$who: an update ran into the other's lock"
    [ "$(updates)" = 2 ] || fail "$who: $(updates) updates, not one an install"
    grep -qx 'apt-get .* install -y -qq --no-install-recommends wine' "$tmp/calls" ||
        fail "$who: the second install did not ask for wine alone: $(grep install "$tmp/calls")"
    for name in first second; do
        grep -qx "$name went on" "$tmp/$name.err" || fail "$who: $name did not go on"
    done
    if [ $who = user ]; then
        [ "$(grep -c '^sudo env' "$tmp/calls")" = 2 ] || fail "user: apt not run through sudo: $(cat "$tmp/calls")"
    else
        grep -q '^sudo' "$tmp/calls" && fail "root: sudo used"
    fi

    # What is there already: nothing runs, nothing is said.
    rm -f "$tmp/calls" "$tmp/third.status"
    install third zip wine
    ends third 0
    [ ! -e "$tmp/calls" ] || fail "$who: apt ran for installed packages: $(cat "$tmp/calls")"
    [ "$(cat "$tmp/third.err")" = "third went on" ] || fail "$who: third said: $(cat "$tmp/third.err")"
done

rm -f "$tmp/bin/id"

# An update that is not ours holds the lists: ours tries again until it ends.
fresh_machine
touch "$tmp/hold-update"
PATH="$tmp/bin:$PATH" apt-get update &
other=$!
await "the other update" updating
install after-other make
await "ours to find the lists locked" ran_into_lock
finished after-other && fail "after-other ended while the lists were locked: $(cat "$tmp/after-other.err")"
rm -f "$tmp/hold-update"
wait "$other"
ends after-other 0
installed_once make

# A failed apt-get: one line naming the command and apt's reason, and the
# script goes no further.
fresh_machine
install broken zip nope
ends broken 1
[ "$(tail -n1 "$tmp/broken.err")" = \
  "broken: apt-get -o DPkg::Lock::Timeout=60 install -y -qq --no-install-recommends zip nope failed: E: Unable to locate package nope" ] ||
    fail "broken: not one line naming the install and its error: $(cat "$tmp/broken.err")"
grep -q 'went on' "$tmp/broken.err" && fail "broken: the script went on"
[ "$(grep -vc '^broken: installing ' "$tmp/broken.err")" = 1 ] || fail "broken: more than one line: $(cat "$tmp/broken.err")"

# An update that fails for any reason but the lists' lock, which is worth
# waiting for, fails the install at once with apt's own error: tried once,
# and over long before the wait would end (the bound: half the wait, and
# many times what it takes on a busy machine). The lock is waited for until
# let go; held for good, the wait's end names it. Each case has a wait and a
# lock of its own, and all run at once.
# NAME|WAIT|FAILS|STATUS|TRIES|WHAT APT SAYS (\n between lines)|THE LINE'S REASON, - if it goes on
fresh_machine
bound=20
cases=()
while IFS='|' read -r name wait times status tries says reason; do
    printf '%s %s\n%b\n' "$status" "$times" "$says" >"$tmp/$name.update"
    UPDATE_FAILS=$tmp/$name.update VANTU_APT_WAIT_SECONDS=$wait VANTU_APT_LOCK=$tmp/$name.lock \
        install "$name" "for-$name"
    cases+=("$name|$tries|$reason")
done <<'CASES'
bad-source|40|always|100|1|E: Malformed entry 1 in list file /etc/apt/sources.list.d/debian.sources (Component)\nE: The list of sources could not be read.|E: Malformed entry 1 in list file /etc/apt/sources.list.d/debian.sources (Component)
no-release|40|always|100|1|E: The repository 'http://deb.debian.org/debian nosuchsuite Release' does not have a Release file.|E: The repository 'http://deb.debian.org/debian nosuchsuite Release' does not have a Release file.
unsigned|40|always|100|1|W: GPG error: http://deb.debian.org/debian bookworm InRelease: The following signatures couldn't be verified because the public key is not available: NO_PUBKEY 6ED0E7B82643E131\nE: The repository 'http://deb.debian.org/debian bookworm InRelease' is not signed.|E: The repository 'http://deb.debian.org/debian bookworm InRelease' is not signed.
mirror-sync|40|always|100|1|E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/main/binary-amd64/Packages.xz  File has unexpected size (8792120 != 8792424). Mirror sync in progress? [IP: 151.101.2.132 80]\n   Hashes of expected file:\n    - Filesize:8792424 [weak]\nE: Some index files failed to download. They have been ignored, or old ones used instead.|E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/main/binary-amd64/Packages.xz  File has unexpected size (8792120 != 8792424). Mirror sync in progress? [IP: 151.101.2.132 80]
no-lock-file|40|always|100|1|E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)\nE: Unable to lock directory /var/lib/apt/lists/|E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)
disk-full|40|always|100|1|Reading package lists...\nE: Write error - write (28: No space left on device)|E: Write error - write (28: No space left on device)
broken-apt|40|always|127|1|apt-get: error while loading shared libraries: libapt-pkg.so.6.0: cannot open shared object file: No such file or directory|apt-get: error while loading shared libraries: libapt-pkg.so.6.0: cannot open shared object file: No such file or directory
silent|40|always|137|1||no message, status 137
lock-let-go|40|2|100|3|E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\nE: Unable to lock directory /var/lib/apt/lists/|-
lock-held|2|always|100|-|E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\nE: Unable to lock directory /var/lib/apt/lists/|E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)
CASES
started=$SECONDS
for case in "${cases[@]}"; do
    IFS='|' read -r name tries reason <<<"$case"
    until finished "$name" || ((SECONDS - started >= bound)); do sleep 0.05; done
    if ! finished "$name"; then
        fail "$name: still going after $bound s, $(wc -l <"$tmp/$name.update.tries") tries of the update"
        continue
    fi
    [ "$tries" = - ] || [ "$(wc -l <"$tmp/$name.update.tries")" = "$tries" ] ||
        fail "$name: $(wc -l <"$tmp/$name.update.tries") tries of the update, not $tries"
    if [ "$reason" = - ]; then
        [ "$(cat "$tmp/$name.status")" = 0 ] || fail "$name: status $(cat "$tmp/$name.status"): $(cat "$tmp/$name.err")"
        installed_once "for-$name"
    else
        [ "$(cat "$tmp/$name.status")" = 1 ] || fail "$name: status $(cat "$tmp/$name.status"), not 1"
        [ "$(grep -v "^$name: installing " "$tmp/$name.err")" = "$name: apt-get update failed: $reason" ] ||
            fail "$name: not one line naming apt's error: $(cat "$tmp/$name.err")"
    fi
done
# What a case that failed here still runs ends with its wait.
for case in "${cases[@]}"; do
    await "${case%%|*} to end" finished "${case%%|*}" || true
done

# A user without sudo is told so, in one line.
fresh_machine
mkdir "$tmp/nosudo"
ln -s "$tmp/bin/dpkg-query" "$tmp/id-user" "$(command -v grep)" "$tmp/nosudo/"
mv "$tmp/nosudo/id-user" "$tmp/nosudo/id"
status=0
PATH="$tmp/nosudo" "$BASH" -c '. "$0"; install_debian_packages "$1" "${@:2}"' \
    "$source_dir/scripts/debian-packages" nosudo zip 2>"$tmp/nosudo.err" || status=$?
[ "$status" = 1 ] || fail "no sudo: status $status"
[ "$(cat "$tmp/nosudo.err")" = "nosudo: need root or sudo to install zip" ] || fail "no sudo: $(cat "$tmp/nosudo.err")"

# scripts/setup check on a machine with nothing: one install that holds what
# the Windows build and the page need, and the browser the page's tests use.
fresh_machine
mkdir -p "$tmp/project"
tar -C "$source_dir" -c scripts | tar -C "$tmp/project" -x
fake_tool cmake 'echo "cmake $*" >>"$T/calls"'
status=0
PATH="$tmp/bin:$PATH" "$tmp/project/scripts/setup" check >"$tmp/setup.out" 2>"$tmp/setup.err" || status=$?
[ "$status" = 0 ] || fail "setup check: status $status: $(cat "$tmp/setup.err")"
[ "$(grep -c ' install ' "$tmp/calls")" = 1 ] || fail "setup check: not one install: $(cat "$tmp/calls")"
for package in g++ libsdl2-dev xvfb weston chromium chromium-sandbox chromium-driver python3-selenium \
    g++-mingw-w64-x86-64-posix wine64 googletest emscripten nodejs ninja-build; do
    grep -qx "$package" "$tmp/installed" || fail "setup check: $package not installed"
done
# Then neither build finds anything to install.
rm -f "$tmp/calls"
PATH="$tmp/bin:$PATH" "$BASH" -c '. "$0"
  install_debian_packages build-web "${web_packages[@]}"
  install_debian_packages build-windows "${windows_packages[@]}" "${windows_test_packages[@]}"' \
    "$tmp/project/scripts/debian-packages"
[ ! -e "$tmp/calls" ] || fail "setup check: the builds still install: $(cat "$tmp/calls")"

verdict "installs: one at a time, what is missing only, failures in one line"
