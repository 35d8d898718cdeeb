# Sourced by the build and install tests: a scratch folder removed on exit,
# failures counted rather than fatal so one run names them all, and the
# verdict. scratch NAME sets tmp; fail WHY counts one; verdict WHAT ends the
# script.
scratch() {
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantu-$1.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
verdict() {
    if ((failures)); then
        echo "$failures failed" >&2
        exit 1
    fi
    echo "$1"
}

# copy_tree SOURCE DEST: the files of SOURCE's working tree as they are,
# committed or not; every file but build*/ where it is no git checkout.
copy_tree() {
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf -) | tar -x -C "$2"
    else
        (cd "$1" && tar --exclude='./build*' -cf - .) | tar -x -C "$2"
    fi
}

# For the tests of the two cross builds, which run among stand-ins:
# stand_in NAME [BODY] writes $tmp/bin/NAME, which notes "NAME ARG..." in
# $tmp/calls and then runs BODY.
stand_in() { # stand_in NAME [BODY]
    printf '#!%s\nprintf "%%s\\n" "%s $*" >>"%s"\n%s\n' "$BASH" "$1" "$tmp/calls" "${2:-}" >"$tmp/bin/$1"
    chmod +x "$tmp/bin/$1"
}
# debian_archive_policy: the stand-in for apt-cache, whose policy names one
# Debian archive, as the builds' private apt set-up reads it.
debian_archive_policy() {
    stand_in apt-cache "[ \"\$1\" = policy ] || exit 1
printf '%s\\n' 'Package files:' ' 100 /var/lib/dpkg/status' '     release a=now' \\
  ' 500 http://deb.debian.org/debian bookworm/main amd64 Packages' \\
  '     release v=12.15,o=Debian,a=oldstable,n=bookworm,l=Debian,c=main,b=amd64' '     origin deb.debian.org'"
}
# source_packages [FILE...]: the five libraries' source packages in $src,
# unpacked as apt-get source leaves them, with the licences the bundles
# take and a changelog whose newest entry is dated $changelog_epoch;
# FreeType's with each FILE too.
changelog_date="Sat, 14 Jan 2023 10:00:00 +0100"
changelog_epoch=$(date -d "$changelog_date" +%s)
source_packages() {
    source_package libjpeg-turbo 2.1.5-2 LICENSE.md README.ijg
    source_package freetype 2.12.1+dfsg-5 docs/FTL.TXT "$@"
    source_package libsdl2 2.26.5+dfsg-1 LICENSE.txt
    source_package libsdl2-image 2.6.3+dfsg-1 LICENSE.txt
    printf '/*\nThis software is available under 2 licenses\n...\n*/\n' >>"$src/libsdl2-image-2.6.3+dfsg/stb_image.h"
    source_package libsdl2-ttf 2.20.1+dfsg-2 LICENSE.txt
}
source_package() { # source_package PACKAGE VERSION-REVISION FILE...
    local package=$1 version=$2 file
    shift 2
    mkdir -p "$src/$package-${version%-*}/debian"
    touch "$src/${package}_$version.dsc"
    printf '%s (%s) unstable; urgency=medium\n\n  * New upstream release.\n\n -- Maintainer <m@example.org>  %s\n\n%s (1.0-1) unstable; urgency=low\n\n  * Initial release.\n\n -- Maintainer <m@example.org>  Mon, 01 Jan 2001 00:00:00 +0000\n' \
        "$package" "$version" "$changelog_date" "$package" >"$src/$package-${version%-*}/debian/changelog"
    for file in "$@"; do
        mkdir -p "$(dirname "$src/$package-${version%-*}/$file")"
        printf 'The licence of %s\n\nin %s.\n' "$package" "$file" >"$src/$package-${version%-*}/$file"
    done
}
# dated_build ZIP: runs the test's own `build dated` given a time and under
# a tight umask, then counts a failure for what of ZIP zip_dated prints.
dated_build() {
    local umask_before problems
    umask_before=$(umask)
    umask 0077
    SOURCE_DATE_EPOCH=1700000000 build dated
    umask "$umask_before"
    problems="$(zip_dated "$1" 1700000000)"
    [ -z "$problems" ] || fail "dated: $problems"
}
# zip_dated ZIP EPOCH: prints what is not as a reproducible zip has it:
# entries in sorted order, each dated EPOCH (UTC) and of mode 0644.
zip_dated() {
    python3 - "$1" "$2" <<'PY'
import sys, time, zipfile
entries = zipfile.ZipFile(sys.argv[1]).infolist()
names = [e.filename for e in entries]
if names != sorted(names):
    print("entries not in sorted order:", names[:4])
when = time.gmtime(int(sys.argv[2]))[:6]
for e in entries:
    if e.date_time != when:
        print("%s dated %s, not %s" % (e.filename, e.date_time, when))
    if (e.external_attr >> 16) & 0o777 != 0o644:
        print("%s of mode %o" % (e.filename, (e.external_attr >> 16) & 0o777))
PY
}

# What a cross build takes from the machine, and whether its own package
# list brings that to a new one.
# trace_commands STAND_INS: $tmp/trace holds, for each command in PATH and
# among the stand-ins in the folder STAND_INS, one that notes the name in
# $tmp/commands and runs the command. First in PATH, it shows what a script
# and the tools it runs run; not what the stand-ins run, which is theirs.
# Not bash, which the scripts start by (through env), and every Debian
# system has.
trace_commands() {
    mkdir "$tmp/trace"
    # The plain shell, and no process but the command's: thousands run.
    # shellcheck disable=SC2016 # it expands where it runs
    printf '#!/bin/sh
echo "${0##*/}" >>"%s"
rest=${PATH#"%s:"}
# A stand-in runs without the trace: what it runs is its own.
[ ! -x "%s/${0##*/}" ] || { PATH=$rest; exec "%s/${0##*/}" "$@"; }
IFS=:
for folder in $rest; do
    [ ! -f "$folder/${0##*/}" ] || [ ! -x "$folder/${0##*/}" ] || { unset IFS; exec "$folder/${0##*/}" "$@"; }
done
' "$tmp/commands" "$tmp/trace" "$1" "$1" >"$tmp/trace/.note"
    chmod +x "$tmp/trace/.note"
    local path
    IFS=: read -r -a path <<<"$PATH"
    python3 - "$tmp/trace" "$1" "${path[@]}" <<'PY'
import os, sys
trace = sys.argv[1]
for folder in sys.argv[2:]:
    if os.path.isdir(folder) and folder != trace:
        for name in os.listdir(folder):
            path, note = os.path.join(folder, name), os.path.join(trace, name)
            if name != "bash" and os.path.isfile(path) and os.access(path, os.X_OK) and not os.path.lexists(note):
                os.symlink(".note", note)
PY
}
# ran CALLS: what the runs traced took from the machine, one a line: the
# commands in $tmp/commands, and those CMake runs for the generator that
# each configure in CALLS (the stand-ins' notes) asked for. Not git, which
# only dates a checkout's build, and a checkout has it; nor apt-get,
# apt-cache and sudo, which install the lists, so come before them (a new
# Debian root has apt at priority important, not required).
ran() {
    local calls=$1 stand_in
    # The trace saw each stand-in that CALLS shows was run.
    for stand_in in $(cut -d' ' -f1 "$calls" | sort -u); do
        [ ! -x "$tmp/bin/$stand_in" ] || grep -qx "$stand_in" "$tmp/commands" ||
            fail "the trace of the commands run missed $stand_in"
    done
    {
        cat "$tmp/commands"
        # CMake's generators and the command each runs, the default one if
        # none is named; apt-get source unpacks with dpkg-source.
        sed -n '/^cmake .*-S /{s/^cmake -G Ninja .*/ninja/p;s/^cmake .*/make/p}; s/^apt-get .* source .*/dpkg-source/p' "$calls"
    } | grep -vxE 'git|apt-get|apt-cache|sudo' | sort -u
}
# reads SCRIPT TOOLCHAIN: what else SCRIPT takes from the machine, one a
# line, a command's name or a file's path: the tools CMake runs for the
# toolchain file; the files under /usr that SCRIPT and the project's files
# it sources or runs (or names as CMake's) name, and the modules that its
# Python programs import.
reads() {
    local script=$1 toolchain=$2
    {
        cat >"$tmp/toolchain-tools.cmake" <<'CMAKE'
include(${TOOLCHAIN})
foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER CMAKE_AR CMAKE_RANLIB CMAKE_CROSSCOMPILING_EMULATOR)
  if(${tool})
    list(GET ${tool} 0 command)
    message(${command})
  endif()
endforeach()
CMAKE
        env PATH=/usr/bin:/bin cmake -DTOOLCHAIN="$toolchain" -P "$tmp/toolchain-tools.cmake" 2>&1
        python3 - "$script" <<'PY'
import os, re, subprocess, sys
script = os.path.realpath(sys.argv[1])
root = os.path.dirname(os.path.dirname(script))
seen, todo = set(), [script]
while todo:
    path = todo.pop()
    if path in seen or not os.path.isfile(path):
        continue
    seen.add(path)
    try:
        text = open(path).read()
    except UnicodeDecodeError:
        continue
    for found in re.findall(r"(?<![\w/$])/usr/[\w.+-]+(?:/[\w.+-]+)*(?![\w/])", text):
        print(found)
    # What it sources, and the programs and CMake files it names.
    sourced = re.findall(r'(?:^|[\s;&|])(?:\.|source)\s+"\$root/([\w./-]+)"', text)
    for name in re.findall(r'"\$root/([\w./-]+)"', text):
        if name in sourced or name.endswith(".cmake") or os.access(os.path.join(root, name), os.X_OK):
            todo.append(os.path.join(root, name))
    interpreter = text.split("\n", 1)[0][2:].split() if text.startswith("#!") else []
    if interpreter[:1] and os.path.basename(interpreter[0]) == "env":
        interpreter = interpreter[1:]
        print(interpreter[0])
    if interpreter[:1] and re.fullmatch(r"python3[.\d]*", os.path.basename(interpreter[0])):
        modules = set()
        for line in text.splitlines():
            m = re.match(r"(?:from\s+(\w+)|import\s+([\w, ]+))", line)
            if m:
                modules.update(n.strip() for n in (m.group(1) or m.group(2)).split(","))
        find = ("import importlib.util, sys\n"
                "for name in sys.argv[1:]:\n"
                "    found = importlib.util.find_spec(name)\n"
                "    print(found.origin if found else 'the Python module ' + name)\n")
        out = subprocess.run([interpreter[0], "-I", "-c", find] + sorted(modules),
                             capture_output=True, text=True).stdout
        print("\n".join(line for line in out.splitlines() if line not in ("built-in", "frozen")))
PY
    } | sed '/^$/d' | sort -u
}
# brought_by WHO NEEDS PACKAGE...: counts a failure for each line of the
# file NEEDS (as ran and reads print them) that comes with no Debian
# package here that a machine installing the PACKAGEs has: those, what they
# depend on (the first of each choice), and what every Debian system has
# (essential, or of priority required).
brought_by() {
    local who=$1 problem
    shift
    while IFS= read -r problem; do
        fail "$who: $problem"
    done < <(python3 - "$@" <<'PY'
import os, re, subprocess, sys
installed, provides = {}, {}
for stanza in open("/var/lib/dpkg/status").read().split("\n\n"):
    fields = dict(line.split(":", 1) for line in stanza.splitlines() if line[:1] not in " \t" and ":" in line)
    fields = {key: value.strip() for key, value in fields.items()}
    if not fields.get("Status", "").endswith(" installed"):
        continue
    package = installed.setdefault(fields["Package"], {"depends": [], "base": False})
    package["base"] |= fields.get("Essential") == "yes" or fields.get("Priority") == "required"
    for field in ("Pre-Depends", "Depends"):
        for choice in filter(None, (c.strip() for c in fields.get(field, "").split(","))):
            package["depends"].append(re.split(r"[\s:(]", choice.strip())[0])
    for name in filter(None, (p.strip() for p in fields.get("Provides", "").split(","))):
        provides.setdefault(re.split(r"[\s:(]", name)[0], set()).add(fields["Package"])

def packages_of(name):
    return [name] if name in installed else sorted(provides.get(name, ())) or [name]

brought, todo = set(), sys.argv[2:] + [p for p, e in installed.items() if e["base"]]
while todo:
    name = todo.pop()
    for package in packages_of(name):
        if package not in brought:
            brought.add(package)
            todo += installed.get(package, {"depends": []})["depends"]

system = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]
def other_side(path):
    """The same file on the other side of the merged /usr, where dpkg may know it."""
    return path[4:] if path.startswith("/usr/") else "/usr" + path
def owners(paths):
    """The packages that ship each of PATHS: one question, as dpkg reads all its lists each time."""
    asked = sorted({q for p in paths for q in (p, other_side(p))})
    out = subprocess.run(["dpkg-query", "-S"] + asked, capture_output=True, text=True,
                         env={"PATH": ":".join(system), "LC_ALL": "C"}).stdout
    shipped = {}
    for line in out.splitlines():
        names, _, where = line.rpartition(": ")
        if not line.startswith("diversion "):
            shipped[where] = [n.split(":")[0] for n in names.split(", ")]
    return {p: shipped.get(p) or shipped.get(other_side(p)) or [] for p in paths}

# Each need's file, then each hop of its links (an alternative's, or a
# package's to its own file) until a package ships one.
at, found = {}, {}
for need in filter(None, open(sys.argv[1]).read().split("\n")):
    path = need if need.startswith("/") else next(
        (os.path.join(d, need) for d in system if os.access(os.path.join(d, need), os.X_OK)), None)
    if path is None or not os.path.lexists(path):
        print(f"{need} is not on this machine: which package brings it cannot be told")
    else:
        at[need] = path
for hop in range(40):
    shipped = owners(list(at.values())) if at else {}
    for need, path in list(at.items()):
        if shipped[path] or not os.path.islink(path):
            found[need] = shipped[path]
            del at[need]
        else:
            at[need] = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
for need, packages in sorted(found.items()):
    if not packages:
        print(f"{need} comes with no Debian package here")
    elif not brought.intersection(packages):
        print(f"{need} comes with {', '.join(packages)}, which the build's packages do not bring")
PY
)
}
