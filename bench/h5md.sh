#!/usr/bin/env bash
# The read phase (MSD_TIMING=1) of one run's frames as the engine's text
# dump and as H5MD, side by side: the frames bench/formats.sh has Debian's
# lammps write (1000 frames x 10000 beads), its binary dump rewritten as
# H5MD in the engine's dump h5md layout by bench/binary_to_h5md.py (h5py).
# Medians of RUNS runs (default 5), alternating. Usage: bench/h5md.sh
set -euo pipefail
source "$(dirname "$0")/formats_run.sh"
if [[ ! -f "$data/run.h5" ]]; then
  /usr/bin/python3 "$root/bench/binary_to_h5md.py" "$data/run.h5.part" "$data"/binary/t.*.bin
  mv "$data/run.h5.part" "$data/run.h5"
fi

text=() h5md=()
for ((r = 0; r < runs; ++r)); do
  text+=("$(readPhase 'text/t.*')")
  h5md+=("$(readPhase 'run.h5')")
done
t=$(printf '%s\n' "${text[@]}" | median)
h=$(printf '%s\n' "${h5md[@]}" | median)
echo "text read phase: $t s (runs: ${text[*]})"
echo "H5MD read phase: $h s (runs: ${h5md[*]})"
awk -v t="$t" -v h="$h" 'BEGIN {printf "H5MD / text: %.2f\n", h / t}'
du -sh "$data/text" "$data/run.h5"
