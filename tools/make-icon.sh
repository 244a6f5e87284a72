#!/usr/bin/env bash
# Makes icons/icon.ico from icons/logo.svg: six PNG images of 8-bit RGBA, in the order
# 32, 16, 24, 48, 64, 256 (the first one is also the window's icon).
# usage: tools/make-icon.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" icons   # rsvg-convert and icotool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The mark fills the middle of its 458 square; crop to it so that small sizes stay legible.
sed 's/viewBox="0 0 458 458"/viewBox="86 86 286 286"/' "$top/icons/logo.svg" >"$work/mark.svg"

images=()
for size in 32 16 24 48 64 256; do
    rsvg-convert --width "$size" --height "$size" --format png "$work/mark.svg" -o "$work/$size.png"
    images+=(--raw="$work/$size.png")
done
icotool --create --output="$top/icons/icon.ico" "${images[@]}"
