#!/usr/bin/env bash
# Scaling over MPI ranks on one machine: the threaded single-process run
# against mpirun -np 1, 2 and 4 with cores / P threads per rank, on
#   1. the capacity run, 1000 frames x 10000 beads;
#   2. 1000 frames x 100000 beads with --mean-only (3.7 GB of frames,
#      generated under build/bench/data/wide and deleted at the end).
# Reports median wall, the largest peak memory of any rank (each rank under
# /usr/bin/time -f %M), the ratio to the single-process run, and checks that
# every table is the single-process table.
# Usage: RUNS=3 bench/mpi_scaling.sh [--keep]   (--keep: keep the wide series)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-3}"
keep=0
[[ "${1:-}" == "--keep" ]] && keep=1
cores="$(nproc)"

cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" >/dev/null
cmake --preset mpi >/dev/null
cmake --build --preset mpi --target msd >/dev/null
single="$root/build/bench/msd"
ranked="$root/build/mpi/msd"
data="$root/build/bench/data"

series() {
  local dir="$data/$1"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    "$root/build/bench/bench/generate_frames" "$dir/traj." "$2" "$3" 100 1 >&2
    touch "$dir/.complete"
  fi
  echo "$dir"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# once DIR RANKS FRAMES BEADS OPTIONS...: one run (RANKS 0: single process,
# all threads);
# prints "wall_s peak_kib"; leaves the table as MSD_bench.
once() {
  local dir="$1" ranks="$2" frames="$3" beads="$4"
  shift 4
  rm -f "$dir"/MSD_bench "$dir"/peak.*
  local start end
  start="$(date +%s.%N)"
  if ((ranks == 0)); then
    (cd "$dir" && /usr/bin/time -f %M -o peak.0 "$single" "$@" traj. bench "$frames" "$beads" 100 >/dev/null)
  else
    (cd "$dir" && MSD_THREADS=$((cores / ranks)) mpirun --allow-run-as-root -q -np "$ranks" \
      --bind-to none sh -c 'exec /usr/bin/time -f %M -o peak.$OMPI_COMM_WORLD_RANK "$0" "$@"' \
      "$ranked" "$@" traj. bench "$frames" "$beads" 100 >/dev/null)
  fi
  end="$(date +%s.%N)"
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $(cat "$dir"/peak.* | sort -g | tail -1)"
}

# measure LABEL DIR FRAMES BEADS OPTIONS...: the single-process run, then 1, 2 and 4 ranks,
# interleaved run by run so that the machine's load falls on all alike.
measure() {
  local label="$1" dir="$2"
  shift 2
  local args=("$@")  # frames, beads, options
  declare -A walls peaks
  local reference=""
  for ((r = 0; r < runs; ++r)); do
    for ranks in 0 1 2 4; do
      read -r wall peak < <(once "$dir" "$ranks" "${args[@]}")
      walls[$ranks]+="$wall "
      peaks[$ranks]="$(printf '%s\n' "${peaks[$ranks]:-0}" "$peak" | sort -g | tail -1)"
      local sum
      sum="$(sha256sum "$dir/MSD_bench" | cut -d' ' -f1)"
      if [[ -z "$reference" ]]; then
        reference="$sum"
      elif [[ "$sum" != "$reference" ]]; then
        echo "!! $label, $ranks ranks: the table differs from the single-process table" >&2
        exit 1
      fi
    done
  done
  echo "== $label ${args[*]:2}, $runs runs each, $cores cores, median wall"
  local base
  base="$(printf '%s\n' ${walls[0]} | median)"
  for ranks in 0 1 2 4; do
    local m
    m="$(printf '%s\n' ${walls[$ranks]} | median)"
    if ((ranks == 0)); then
      printf '  single process, %2d threads   wall %7.2f s   peak %8.1f MiB\n' "$cores" "$m" \
        "$(awk -v k="${peaks[0]}" 'BEGIN {print k / 1024}')"
    else
      printf '  %d ranks x %2d threads         wall %7.2f s   peak per rank %8.1f MiB   ratio %.2f\n' \
        "$ranks" "$((cores / ranks))" "$m" "$(awk -v k="${peaks[$ranks]}" 'BEGIN {print k / 1024}')" \
        "$(awk -v a="$m" -v b="$base" 'BEGIN {print a / b}')"
    fi
  done
  echo "  every table: sha256 $reference"
}

cap="$(series cap 1000 10000)"
measure "capacity, 1000 frames x 10000 beads" "$cap" 1000 10000
wide="$(series wide 1000 100000)"
measure "1000 frames x 100000 beads" "$wide" 1000 100000 --mean-only
((keep)) || rm -rf "$wide"
