# Sourced by the build tests: a scratch folder removed on exit, failures
# counted rather than fatal so one run names them all, and the verdict.
# scratch NAME sets tmp; fail WHY counts one; verdict WHAT ends the script.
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
