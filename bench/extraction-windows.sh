#!/usr/bin/env bash
# The extraction benchmark of the Windows build: the engine and the zlib reference, both built
# for Windows, timed side by side in one process under Wine (scripts/wine-run.sh), run after
# run in turns, with the ratio of their medians against its goal.
#
#   bench/extraction-windows.sh    (MAKE_PAYLOAD names another payload generator than
#                                   bench/make_payload.py; RUNS, default 15)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source bench/payload.sh

scripts/setup.sh build windows wine >/dev/null
scripts/windows-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j4 --target side_by_side >/dev/null

work=$top/build/bench
payload=$(bench_payload)

scratch=$(mktemp -d "${BENCH_OUT:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo "$work")}/brenvale-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# Wine sees the host's files on drive Z:.
BRENVALE_WINE_TIMEOUT=1200 scripts/wine-run.sh build/windows/bench/side_by_side.exe "${RUNS:-15}" \
    "Z:$payload" "Z:$scratch/out" | tr -d '\r'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
