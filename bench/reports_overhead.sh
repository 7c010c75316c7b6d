#!/usr/bin/env bash
# What --fit --by-type --plot add to a capacity run (1000 frames x 10000
# beads, DeltaT 100): plain and report runs alternate in one session on the
# same series, so that the machine's load hits both alike; medians of each
# and their ratio, and the median of the report phase alone (MSD_TIMING=1).
# Also checks that the table is the same either way. MSD_THREADS passes on.
# Usage: RUNS=11 bench/reports_overhead.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
runs="${RUNS:-11}"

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
  (cd "$dir" && MSD_TIMING=1 /usr/bin/time -f %e -o "$dir/time" "$msd" "$@" >/dev/null 2>"$dir/phases")
  cat "$dir/time"
}

plain=() reports=() phase=()
for ((r = 0; r < runs; ++r)); do
  plain+=("$(wall traj. plain 1000 10000 100)")
  reports+=("$(wall --fit --by-type --plot traj. reports 1000 10000 100)")
  phase+=("$(sed -n 's/.*report \([0-9.]*\) s.*/\1/p' "$dir/phases")")
done
cmp -s "$dir/MSD_plain" "$dir/MSD_reports" && same="identical" || same="DIFFERENT"
a="$(printf '%s\n' "${plain[@]}" | median)"
b="$(printf '%s\n' "${reports[@]}" | median)"
echo "capacity, $runs runs each, alternating: plain median ${a} s, --fit --by-type --plot median ${b} s," \
  "ratio $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b/a}'); tables $same"
echo "    report phase median $(printf '%s\n' "${phase[@]}" | median) s"
echo "    plain:   ${plain[*]}"
echo "    reports: ${reports[*]}"
rm -f "$dir"/MSD_plain* "$dir"/MSD_reports* "$dir/time" "$dir/phases"
