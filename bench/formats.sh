#!/usr/bin/env bash
# The read phase (MSD_TIMING=1) of one run's frames as the engine's text
# dump and as its binary dump, side by side: 1000 frames x 10000 beads,
# written by Debian's lammps (bench/formats.in, one frame per step), and the
# binary frames in one file (the engine writes a file without * so: its
# frames one after the other). Medians of RUNS runs (default 5),
# alternating. Usage: bench/formats.sh
set -euo pipefail
source "$(dirname "$0")/formats_run.sh"
if [[ ! -f "$data/one/all.bin" ]]; then
  mkdir -p "$data/one"
  for ((k = 0; k < 1000; ++k)); do cat "$data/binary/t.$k.bin"; done >"$data/one/all.bin.part"
  mv "$data/one/all.bin.part" "$data/one/all.bin"
fi

text=() binary=() one=()
for ((r = 0; r < runs; ++r)); do
  text+=("$(readPhase 'text/t.*')")
  binary+=("$(readPhase 'binary/t.*.bin')")
  one+=("$(readPhase 'one/all.bin')")
done
t=$(printf '%s\n' "${text[@]}" | median)
b=$(printf '%s\n' "${binary[@]}" | median)
o=$(printf '%s\n' "${one[@]}" | median)
echo "text   read phase: $t s (runs: ${text[*]})"
echo "binary read phase: $b s (runs: ${binary[*]})"
echo "one-file binary:   $o s (runs: ${one[*]})"
awk -v t="$t" -v b="$b" -v o="$o" 'BEGIN {printf "binary / text: %.2f, one-file binary / text: %.2f\n", b / t, o / t}'
du -sh "$data/text" "$data/binary" "$data/one"
