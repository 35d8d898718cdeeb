#!/usr/bin/env bash
# scripts/debian-root for real, in roots of Debian 13 from the shared cache
# (VANTU_ROOT_CACHE; its base is built once, on the first run anywhere), on a
# scratch project: what runs inside is the tree as it is, not as committed;
# COMMAND's status comes out; --user is dev, who can sudo; --hand-in is
# there, read-only; a run's copy is gone after it, and so is every process
# it started, when it fails, when the script gets SIGTERM, and after SIGKILL
# by the next run; wrong arguments and a broken set-up get one line.
# Usage: test_debian_root.sh SOURCE_DIR
# shellcheck disable=SC2016 # the commands expand inside the root
set -euo pipefail

source_dir=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    # It looks into other processes and the cache's runs, which root owns.
    sudo -n true 2>/dev/null || { echo "skipped: not root, and sudo asks for a password"; exit 77; }
    exec sudo -n env ${VANTU_ROOT_CACHE:+VANTU_ROOT_CACHE="$VANTU_ROOT_CACHE"} "$BASH" "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch debian-root
cache=$(readlink -m "${VANTU_ROOT_CACHE:-/var/tmp/vantu-debian-root}")
# How long a step may take: a first run builds the base.
limit=500

# A project with a change of each kind since its last commit.
project=$tmp/project
mkdir -p "$project/scripts"
cp "$source_dir/scripts/debian-root" "$source_dir/scripts/debian-packages" "$source_dir/scripts/debian-release" "$project/scripts/"
(
    cd "$project"
    git init -q
    printf '/build/\nignored.txt\n' >.gitignore
    echo committed >kept.txt
    echo old >changed.txt
    echo there >deleted.txt
    git add -A
    git -c user.name=test -c user.email=test@example.org commit -qm start
    echo new >changed.txt
    rm deleted.txt
    echo untracked >new.txt
    echo staged >staged.txt
    git add staged.txt
    echo ignored >ignored.txt
    mkdir build && echo built >build/out
)
debian_root=("$project/scripts/debian-root" --suite trixie)
mkdir -m 700 "$tmp/hand-in"
echo handed >"$tmp/hand-in/file.txt"

# Wrong arguments: one line and 2, before anything is set up; a cache that
# cannot be made: one line and 125.
while read -r want cache_dir args; do
    status=0
    [ "$cache_dir" != - ] || cache_dir=$cache
    # shellcheck disable=SC2086 # the arguments are words
    VANTU_ROOT_CACHE=$cache_dir "$project/scripts/debian-root" $args >"$tmp/out" 2>"$tmp/err" ||
        status=$?
    lines=$(wc -l <"$tmp/err")
    if [ "$status" != "$want" ] || [ "$lines" != 1 ] || ! grep -q '^debian-root: ' "$tmp/err" || [ -s "$tmp/out" ]; then
        fail "debian-root $args: status $status (not $want), $lines lines: $(head -c 300 "$tmp/err")"
    fi
done <<EOF
2 - --suite sid -- true
2 - --suite
2 - --frobnicate -- true
2 - --hand-in $tmp/none -- true
2 - --hand-in $tmp/hand-in/file.txt -- true
2 - --user
2 - --
2 - --clean --user
125 $tmp/hand-in/file.txt -- true
EOF

# A copy of this test's: found by a file its command makes, named apart
# from those of a test beside it.
mark=${tmp##*.}
copy_of() { # copy_of MARK
    local found
    found=$(compgen -G "$cache/runs/run.*/root/root/$1" || true)
    [ -n "$found" ] && echo "${found%/root/root/"$1"}"
}
# Pids whose root is in DIR; in a chroot, one in another mount namespace
# reads with the chroot's path before DIR.
inside() { # inside DIR
    local p
    for p in /proc/[0-9]*; do
        case "$(readlink "$p/root" 2>/dev/null)/" in *"$1"/root/*) echo "${p#/proc/}" ;; esac
    done
}
# await WHAT COMMAND...: polls COMMAND until it succeeds, for at most $limit s.
await() {
    local what=$1 i
    shift
    for ((i = 0; i < limit * 10; i++)); do
        "$@" >/dev/null && return 0
        sleep 0.1
    done
    fail "$what: not within $limit s"
    return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }
started_or_ended() { copy_of "$1" || gone "$2"; } # started_or_ended MARK PID
no_processes() { [ -z "$(inside "$1")" ]; }
# start MARK: a run in the background whose command leaves two sleeps
# behind, once its copy is marked; sets pid and copy.
start() {
    "${debian_root[@]}" -- bash -c 'sleep 1000 & sleep 1001 & touch "/root/$0"; wait' "$1-$mark" \
        >"$tmp/$1.out" 2>&1 &
    pid=$!
    copy=""
    await "the copy of the run $1" started_or_ended "$1-$mark" "$pid" || return 1
    copy=$(copy_of "$1-$mark") ||
        { fail "$1: the run ended before its command began: $(tail -n3 "$tmp/$1.out")"; return 1; }
    [ "$(inside "$copy" | wc -l)" -ge 3 ] || fail "$1: the command and its sleeps do not run in $copy"
}

# As root: the tree as it is, the hand-in, the environment, a failing status.
status=0
DISPLAY=:99 LEAKED=yes "${debian_root[@]}" --hand-in "$tmp/hand-in" -- bash -c '
  echo "user=$(id -un) pwd=$PWD"
  for file in kept changed deleted new staged ignored; do echo "$file=$(cat $file.txt 2>/dev/null || echo -)"; done
  echo "build=$([ -e build ] && echo yes || echo no)"
  echo "hand-in=$(cat /mnt/hand-in/file.txt)"
  echo "hand-in writable=$(touch /mnt/hand-in/file.txt 2>/dev/null && echo yes || echo no)"
  echo "release=$(. /etc/os-release && echo "$VERSION_CODENAME")"
  echo "DISPLAY=${DISPLAY-unset} LEAKED=${LEAKED-unset} LANG=$LANG HOME=$HOME"
  touch "/root/as-root-$0"
  exit 3' "$mark" >"$tmp/root.out" 2>"$tmp/root.err" || status=$?
[ "$status" = 3 ] || fail "as root: status $status, not the command's 3: $(tail -n3 "$tmp/root.err")"
diff -u - "$tmp/root.out" >"$tmp/diff" <<'EOF' || fail "as root, the command saw otherwise: $(cat "$tmp/diff")"
user=root pwd=/root/project
kept=committed
changed=new
deleted=-
new=untracked
staged=staged
ignored=-
build=no
hand-in=handed
hand-in writable=no
release=trixie
DISPLAY=unset LEAKED=unset LANG=C.UTF-8 HOME=/root
EOF
[ -z "$(copy_of "as-root-$mark")" ] || fail "the copy of a failed run is left: $(copy_of "as-root-$mark")"

# SIGTERM while the command runs: 143, and nothing of it is left.
if start sigterm; then
    kill -TERM "$pid"
    await "the end after SIGTERM" gone "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 143 ] || fail "after SIGTERM: status $status, not 143: $(tail -n3 "$tmp/sigterm.out")"
    no_processes "$copy" || fail "after SIGTERM, still running in the copy: $(inside "$copy" | tr '\n' ' ')"
    [ ! -e "$copy" ] || fail "after SIGTERM, the copy $copy is left"
fi

# SIGKILL: the processes die with it; the next run deletes the copy.
killed=""
if start sigkill; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    await "the processes' end after SIGKILL" no_processes "$copy"
    killed=$copy
fi

# As dev: the project is theirs, sudo works, and 0 comes out.
status=0
"${debian_root[@]}" --user -- bash -c '
  echo "user=$(id -un) pwd=$PWD owner=$(stat -c %U changed.txt)"
  echo "sudo=$(sudo -n id -un)"
  touch "/home/dev/as-dev-$0"' "$mark" >"$tmp/user.out" 2>"$tmp/user.err" || status=$?
[ "$status" = 0 ] || fail "--user: status $status, not 0: $(tail -n3 "$tmp/user.err")"
printf 'user=dev pwd=/home/dev/project owner=dev\nsudo=root\n' | diff -u - "$tmp/user.out" >"$tmp/diff" ||
    fail "--user, the command saw otherwise: $(cat "$tmp/diff")"
[ -z "$(compgen -G "$cache/runs/run.*/root/home/dev/as-dev-$mark")" ] || fail "the copy of a run that passed is left"
[ -z "$killed" ] || [ ! -e "$killed" ] || fail "the copy of the SIGKILLed run is left after the next: $killed"

verdict "debian-root: the tree as it is, statuses, --user, --hand-in, clean ends, wrong arguments"
