#!/usr/bin/env bash
# The read phase (MSD_TIMING=1) of bench/formats.in's run (1000 frames x
# 10000 atoms, written by Debian's lammps) as its text dump and as NetCDF
# in single and double precision (bench/netcdf_frames.py writes them from
# the text frames with python3-netcdf4), side by side. Medians of RUNS runs
# (default 5), alternating. Usage: bench/netcdf.sh
set -euo pipefail
source "$(dirname "$0")/formats_run.sh"
if [[ ! -f "$data/netcdf/.complete" ]]; then
  (cd "$data" && /usr/bin/python3 "$root/bench/netcdf_frames.py")
  touch "$data/netcdf/.complete"
fi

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
