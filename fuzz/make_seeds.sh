#!/usr/bin/env bash
# Rebuilds the seed inputs of fuzz/corpus from real frames and from the
# bad-input folder. A seed is the 10-byte run shape the fuzz target reads
# first (bead count, frame index, DeltaT; little-endian), then a frame file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus
mkdir -p "$out"
rm -f "$out"/seed-*

bytes() {  # value, count: little-endian bytes as printf escapes
  local value=$1 count=$2 text=""
  for ((b = 0; b < count; ++b)); do
    text+=$(printf '\\x%02x' $(((value >> (8 * b)) & 255)))
  done
  printf '%s' "$text"
}

seed() {  # name, beads, k, DeltaT, frame file
  { printf "$(bytes "$2" 2)$(bytes "$3" 4)$(bytes "$4" 4)"; cat "$5"; } >"$out/seed-$1"
}

for step in 0 2500 5000; do
  seed "lj-liquid-$step" 256 $((step / 100)) 100 "examples/lj-liquid/traj.$step"
done
seed lj-liquid-first-beads 5 7 1000 examples/lj-liquid/traj.100
layouts=tests/data/layouts
for layout in mixture/atom mixture/unwrapped mixture/scaled-unwrapped mixture/reordered \
  tilted/images tilted/atom; do
  seed "layout-${layout//\//-}" 256 1 100 "$layouts/$layout/t.100"
done
{ printf 'ITEM: UNITS\nlj\nITEM: TIME\n0.5\n'; cat "$layouts/mixture/unwrapped/t.0"; } >"$out/.units"
seed layout-units-and-time 256 0 100 "$out/.units"
rm -f "$out/.units"
for file in tests/data/bad/*; do
  name=$(basename "$file")
  [[ $name == expected.txt ]] && continue
  seed "bad-$name" 3 0 100 "$file"
done
