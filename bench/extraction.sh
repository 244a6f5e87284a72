#!/usr/bin/env bash
# The extraction benchmark: the engine's extraction of a full-size payload into a fresh folder,
# timed by hyperfine in one run beside `unzip -q` and a minimal zlib reference extractor, then
# the peak memory of each extractor, at full size and at a quarter size.
#
#   bench/extraction.sh            (MAKE_PAYLOAD names the payload generator, make-payload.py)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
make_payload=${MAKE_PAYLOAD:-$top/../shared/bench/make-payload.py}
[[ -f "$make_payload" ]] || { echo "payload generator not found: set MAKE_PAYLOAD" >&2; exit 2; }

scripts/setup.sh build host tests >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target bench_extract zlib_reference_extract >/dev/null

work=build/bench
mkdir -p "$work"
payload=$work/payload.zip
quarter=$work/payload-quarter.zip
[[ -f "$payload" ]] || /usr/bin/python3 "$make_payload" "$payload"
[[ -f "$quarter" ]] || /usr/bin/python3 "$make_payload" "$quarter" --scale 0.25
engine=build/host/bench/bench_extract
reference=build/host/bench/zlib_reference_extract
out=$work/out

hyperfine --warmup 2 --runs 15 --prepare "rm -rf $out" --export-json "$work/extraction.json" \
    -n engine "$engine $payload $out" \
    -n zlib-reference "$reference $payload $out" \
    -n unzip "unzip -q $payload -d $out"

/usr/bin/python3 - "$work/extraction.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name in ("engine", "zlib-reference", "unzip"):
    r = results[name]
    print(f"{name:15s} mean {r['mean'] * 1000:7.1f} ms ± {r['stddev'] * 1000:5.1f}, median {r['median'] * 1000:7.1f} ms,"
          f" min {r['min'] * 1000:7.1f} ms, user+sys {(r['user'] + r['system']) * 1000:7.1f} ms")
for other, target in (("zlib-reference", "<= 1.10"), ("unzip", "< 1")):
    ratios = ", ".join(f"{key} {results['engine'][key] / results[other][key]:.3f}" for key in ("mean", "median", "min"))
    print(f"engine / {other}: {ratios} (target {target})")
PY

for archive in "$payload" "$quarter"; do
    rm -rf "$out"
    "$engine" "$archive" "$out" --memory 2>&1 | sed "s|^|$(basename "$archive"): |"
    rm -rf "$out"
    "$reference" "$archive" "$out" --memory 2>&1 | sed "s|^|$(basename "$archive"): |"
done
ls -l "$payload" "$quarter" | awk '{print $9 ": " $5 " bytes"}'
rm -rf "$out"
