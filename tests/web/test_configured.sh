#!/usr/bin/env bash
# The page's libraries were configured from the checks' results saved in
# cmake/web-configure/, each for the recipe it is built with. A change to how
# one is built leaves its file behind, and a new machine's first ./check then
# spends minutes on configure checks again: this says so, and what to run.
# Usage: test_configured.sh PAGE_FOLDER
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build/checks.sh"
stamps=$(cd "$1/.." && pwd)/prefix/stamps
for package in libjpeg-turbo freetype libsdl2 libsdl2-image libsdl2-ttf; do
    configured=$(cat "$stamps/$package.configured" 2>/dev/null || echo "(no record in $stamps)")
    case "$configured" in
        */cmake/web-configure/*/$package.cmake) ;;
        *) fail "$package was configured $configured, not from cmake/web-configure/RELEASE/$package.cmake:" \
            "run scripts/build-web --save-configure and commit what it wrote there" ;;
    esac
done
verdict "the page's libraries: configured from the checks' saved results"
