#!/usr/bin/env bash
# Builds everything and runs every test: the host build's tests, the same tests under the
# sanitizers, then the Windows build's tests under Wine. Installs what is missing first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh build host windows wine window tests
scripts/windows-deps.sh

mkdir -p build
failed=0
for preset in host sanitize windows; do
    echo "== $preset"
    if ! { cmake --preset "$preset" >"build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; false; }; } ||
        ! cmake --build --preset "$preset" ||
        ! ctest --preset "$preset"; then
        echo "== $preset: FAILED"
        failed=1
    fi
done
exit "$failed"
