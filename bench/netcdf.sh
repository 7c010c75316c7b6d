#!/usr/bin/env bash
# The read phase (MSD_TIMING=1) of bench/formats.in's run (1000 frames x
# 10000 atoms, written by Debian's lammps) as its text dump and as NetCDF
# in single and double precision (bench/netcdf_frames.py writes them from
# the text frames with python3-netcdf4), side by side. Medians of RUNS runs
# (default 5), alternating. Usage: bench/netcdf.sh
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
if [[ ! -f "$data/netcdf/.complete" ]]; then
  (cd "$data" && /usr/bin/python3 "$root/bench/netcdf_frames.py")
  touch "$data/netcdf/.complete"
fi

readPhase() {  # datain: seconds of the read phase
  (cd "$data" && MSD_TIMING=1 "$msd" --no-progress "$1" bench 1000 10000 1 2>&1 >/dev/null |
    sed -n 's/.*timing: read \([0-9.]*\) s.*/\1/p')
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

text=() single=() double=()
for ((r = 0; r < runs; ++r)); do
  text+=("$(readPhase 'text/t.*')")
  single+=("$(readPhase netcdf/float.nc)")
  double+=("$(readPhase netcdf/double.nc)")
done
t=$(printf '%s\n' "${text[@]}" | median)
s=$(printf '%s\n' "${single[@]}" | median)
d=$(printf '%s\n' "${double[@]}" | median)
echo "text          read phase: $t s (runs: ${text[*]})"
echo "NetCDF float  read phase: $s s (runs: ${single[*]})"
echo "NetCDF double read phase: $d s (runs: ${double[*]})"
awk -v t="$t" -v s="$s" -v d="$d" 'BEGIN {printf "float / text: %.2f, double / text: %.2f\n", s / t, d / t}'
du -sh "$data/text" "$data/netcdf/float.nc" "$data/netcdf/double.nc"
