#!/usr/bin/env bash
# What --com and --remove-drift add to a capacity run (1000 frames x 10000
# beads in molecules of 10, the mol layout, DeltaT 100): plain, --com and
# --remove-drift all runs, and both again with --unwrap jumps (each frame's
# beads unwrapped in frame order before the centres and the drift), alternate
# in one session on the same series, so that the machine's load hits them
# alike; the median wall time of each and its ratio to the plain run's.
# MSD_THREADS passes on.
# Usage: RUNS=5 bench/molecules_overhead.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
runs="${RUNS:-5}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"
dir="$build/data/cap-mol"
if [[ ! -f "$dir/.complete" ]]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$build/bench/generate_frames" "$dir/traj." 1000 10000 100 1 mol
  touch "$dir/.complete"
fi

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
wall() {
  (cd "$dir" && /usr/bin/time -f %e -o "$dir/time" "$msd" "$@" >/dev/null)
  cat "$dir/time"
}

plain=() com=() drift=() comj=() driftj=()
for ((r = 0; r < runs; ++r)); do
  plain+=("$(wall traj. plain 1000 10000 100)")
  com+=("$(wall --com traj. com 1000 10000 100)")
  drift+=("$(wall --remove-drift all traj. drift 1000 10000 100)")
  comj+=("$(wall --com --unwrap jumps traj. comj 1000 10000 100)")
  driftj+=("$(wall --remove-drift all --unwrap jumps traj. driftj 1000 10000 100)")
done
a="$(printf '%s\n' "${plain[@]}" | median)"
b="$(printf '%s\n' "${com[@]}" | median)"
c="$(printf '%s\n' "${drift[@]}" | median)"
d="$(printf '%s\n' "${comj[@]}" | median)"
e="$(printf '%s\n' "${driftj[@]}" | median)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b/a}'; }
echo "capacity with molecules of 10, $runs runs each, alternating: plain median ${a} s," \
  "--com median ${b} s (ratio $(ratio "$a" "$b")), --remove-drift all median ${c} s (ratio $(ratio "$a" "$c"))," \
  "--com --unwrap jumps median ${d} s (ratio $(ratio "$a" "$d")), --remove-drift all --unwrap jumps" \
  "median ${e} s (ratio $(ratio "$a" "$e"))"
echo "    plain:  ${plain[*]}"
echo "    com:    ${com[*]}"
echo "    drift:  ${drift[*]}"
echo "    comj:   ${comj[*]}"
echo "    driftj: ${driftj[*]}"
rm -f "$dir"/MSD_plain* "$dir"/MSD_com* "$dir"/MSD_drift* "$dir/time"
