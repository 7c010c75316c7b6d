#!/usr/bin/env bash
# What --conductivity adds to a capacity run (1000 frames x 10000 beads,
# DeltaT 100; types 1, 2, 3 carry charges 1, -1, 0): the plain --fit run
# and the conductivity run alternate in one session on the same series, so
# that the machine's load hits both alike; the medians, their ratio (the
# figure to quote on a shared machine), the median of the conductivity's
# own phase (MSD_TIMING=1), the peak memory, and the load average before
# and after. Also checks that the MSD table is the same either way.
# MSD_THREADS passes on.
# Usage: RUNS=7 bench/conductivity_overhead.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
runs="${RUNS:-7}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"
dir="$build/data/cap"
if [[ ! -f "$dir/.complete" ]]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$build/bench/generate_frames" "$dir/traj." 1000 10000 100 1
  touch "$dir/.complete"
fi

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
wall() {
  (cd "$dir" && MSD_TIMING=1 /usr/bin/time -f "%e %M" -o "$dir/time" "$msd" -q "$@" >/dev/null 2>"$dir/phases")
  cut -d' ' -f1 "$dir/time"
}
peak() { cut -d' ' -f2 "$dir/time"; }
phase() { sed -n "s/.*, $1 \([0-9.]*\) s.*/\1/p" "$dir/phases"; }

load="$(cut -d' ' -f1-3 /proc/loadavg)"
plain=() sigma=() own=() kib=()
for ((r = 0; r < runs; ++r)); do
  plain+=("$(wall --fit traj. plain 1000 10000 100)")
  kib[0]="$(peak)"
  sigma+=("$(wall --conductivity 300 --charges 1=1,2=-1,3=0 --units metal traj. sigma 1000 10000 100)")
  own+=("$(phase conductivity)")
  kib[1]="$(peak)"
done
cmp -s "$dir/MSD_plain" "$dir/MSD_sigma" && same="identical" || same="DIFFERENT"
m() { printf '%s\n' "$@" | median; }
a="$(m "${plain[@]}")" b="$(m "${sigma[@]}")"
echo "capacity, $runs runs each, alternating, MSD_THREADS=${MSD_THREADS:-all}, $(nproc) cores," \
  "load average $load before and $(cut -d' ' -f1-3 /proc/loadavg) after:" \
  "--fit median ${a} s; --conductivity 300 median ${b} s (its phase $(m "${own[@]}") s)," \
  "ratio $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b/a}'); tables $same;" \
  "peak RSS of the last runs: ${kib[0]}, ${kib[1]} KiB"
echo "runs (s): --fit ${plain[*]}; --conductivity ${sigma[*]}"
