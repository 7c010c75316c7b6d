#!/usr/bin/env bash
# The read phase (MSD_TIMING=1) of one run's frames as the engine's text
# dump and as its binary dump, side by side: 1000 frames x 10000 beads,
# written by Debian's lammps (bench/formats.in, one frame per step), and the
# binary frames in one file (the engine writes a file without * so: its
# frames one after the other). Medians of RUNS runs (default 5),
# alternating. Usage: bench/formats.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data/formats"
runs="${RUNS:-5}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"

if [[ ! -f "$data/.complete" ]]; then
  rm -rf "$data" && mkdir -p "$data/text" "$data/binary"
  (cd "$data" && lmp -in "$root/bench/formats.in" -log none -screen none)
  touch "$data/.complete"
fi
if [[ ! -f "$data/one/all.bin" ]]; then
  mkdir -p "$data/one"
  for ((k = 0; k < 1000; ++k)); do cat "$data/binary/t.$k.bin"; done >"$data/one/all.bin.part"
  mv "$data/one/all.bin.part" "$data/one/all.bin"
fi

readPhase() {  # datain: seconds of the read phase
  (cd "$data" && MSD_TIMING=1 "$msd" --no-progress "$1" bench 1000 10000 1 2>&1 >/dev/null |
    sed -n 's/.*timing: read \([0-9.]*\) s.*/\1/p')
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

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
