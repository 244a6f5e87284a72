#!/usr/bin/env bash
# The extraction benchmark: the engine's extraction of a full-size payload into a fresh folder,
# timed by hyperfine in one run beside the minimal zlib reference extractor, `bsdtar -xf` and
# `unzip -q`, with each ratio of medians against its goal; then the peak memory of the engine
# and of the reference at full and at quarter size (the engine's, less the mapped payload,
# should not grow with the payload).
#
#   bench/extraction.sh            (MAKE_PAYLOAD names another payload generator than
#                                   bench/make_payload.py; it takes OUT.zip [--scale FACTOR])
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source bench/payload.sh

scripts/setup.sh build host tests >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j4 --target bench_extract zlib_reference_extract >/dev/null

work=build/bench
payload=$(bench_payload)
quarter=$(bench_payload --scale 0.25)
engine=build/host/bench/bench_extract
reference=build/host/bench/zlib_reference_extract
# Written to a tmpfs where there is one, so that the disk's write-back does not blur the timings.
scratch=$(mktemp -d "${BENCH_OUT:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo "$work")}/brenvale-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
hyperfine --warmup 2 --runs 15 --prepare "rm -rf $out" --export-json "$work/extraction.json" \
    -n engine "$engine $payload $out" \
    -n zlib-reference "$reference $payload $out" \
    -n bsdtar "mkdir -p $out && bsdtar -xf $payload -C $out" \
    -n unzip "unzip -q $payload -d $out"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work/extraction.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name in ("engine", "zlib-reference", "bsdtar", "unzip"):
    r = results[name]
    print(f"{name:15s} median {r['median'] * 1000:7.1f} ms, mean {r['mean'] * 1000:7.1f} ms ± {r['stddev'] * 1000:5.1f},"
          f" min {r['min'] * 1000:7.1f} ms, user+sys {(r['user'] + r['system']) * 1000:7.1f} ms")
for other, goal in (("zlib-reference", 0.65), ("bsdtar", 0.80), ("unzip", 0.45)):
    ratio = results["engine"]["median"] / results[other]["median"]
    verdict = "meets" if ratio <= goal else "MISSES"
    print(f"engine / {other}: median {ratio:.3f} (goal <= {goal:.2f}: {verdict})")
PY

for size in full quarter; do
    archive=$payload
    [[ $size == quarter ]] && archive=$quarter
    rm -rf "$out"
    "$engine" "$archive" "$out" --memory 2>&1 | sed "s|^|$size size: |"
    rm -rf "$out"
    "$reference" "$archive" "$out" --memory 2>&1 | sed "s|^|$size size: |"
done
echo "payloads made by $make_payload:"
for archive in "$payload" "$quarter"; do echo "  $archive: $(stat -c %s "$archive") bytes"; done
rm -rf "$out"
