#!/usr/bin/env bash
# Builds the host program and runs it; without a display it runs under Xvfb.
# usage: scripts/run.sh [ARGUMENT...]   (for example --uninstall)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh build host window
mkdir -p build
# The tests need more than running does (cross compiler, signing tools): leave them out here;
# scripts/test.sh turns them back on.
cmake --preset host -DBRENVALE_TESTS=OFF >build/configure-host.log 2>&1 || { cat build/configure-host.log; exit 1; }
cmake --build --preset host --target brenvale-setup

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec build/host/brenvale-setup "$@"
fi
echo "run: no display; running under xvfb-run" >&2
exec xvfb-run -a -s "-screen 0 1280x800x24" build/host/brenvale-setup "$@"
