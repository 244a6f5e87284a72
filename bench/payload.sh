# The payload of the extraction benchmarks, for both scripts (sourced): made once into
# build/bench by the generator that MAKE_PAYLOAD names (default: bench/make_payload.py) and
# kept under a name taken from the generator's content, so that an archive made by one
# generator is never taken for another's.
#
#   payload=$(bench_payload [--scale FACTOR])
make_payload=${MAKE_PAYLOAD:-$top/bench/make_payload.py}
[[ -f "$make_payload" ]] || { echo "payload generator not found: $make_payload" >&2; exit 2; }

bench_payload() {
    local stamp archive
    stamp=$(cat "$make_payload" <(echo "$*") | sha256sum | cut -c1-16)
    archive=$top/build/bench/payload-$stamp.zip
    if [[ ! -f "$archive" ]]; then
        mkdir -p "$top/build/bench"
        /usr/bin/python3 "$make_payload" "$archive.tmp" "$@" >&2
        mv "$archive.tmp" "$archive"
    fi
    echo "$archive"
}
