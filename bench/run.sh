#!/usr/bin/env bash
# Benchmark command: builds the tool and the benchmarks, generates the
# synthetic frame series (cached under build/bench/data), then measures
#   1. the capacity run (1000 frames x 10000 beads, DeltaT 100) with all
#      threads and with MSD_THREADS=1: wall time, phase times (MSD_TIMING=1),
#      peak memory (/usr/bin/time -v), medians of several runs;
#   2. per-phase throughputs on one thread (Google Benchmark);
#   3. with a yardstick (any program taking msd's five arguments, e.g. a
#      straightforward implementation), the side-by-side ratio at
#      300 frames x 3000 beads and the capacity table's sha256 against the
#      yardstick's (a slow one takes minutes there); skipped without one;
#   4. the read phase by layout at capacity (named columns, scaled, tilted
#      box), runs of the layouts interleaved, medians and ratios to today's
#      layout;
#   5. scaling: 250 to 2000 frames at 10000 beads, 2500 to 40000 beads at
#      1000 frames.
# Usage: bench/run.sh [--quick | --layouts] [YARDSTICK]
#   --quick: capacity and phases only; --layouts: the layout comparison
#   only; YARDSTICK: path to the program to compare with.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
runs="${RUNS:-5}"
quick=0
layouts_only=0
naive=""
for argument in "$@"; do
  case "$argument" in
    --quick) quick=1 ;;
    --layouts) layouts_only=1 ;;
    -*) echo "usage: bench/run.sh [--quick | --layouts] [YARDSTICK]" >&2; exit 2 ;;
    *) naive="$(realpath "$argument")" ;;
  esac
done
if [[ -n "$naive" && ! -x "$naive" ]]; then
  echo "bench/run.sh: $naive is not an executable program" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"
mkdir -p "$data"

# series NAME FRAMES BEADS [LAYOUT]: generates once, seed 1.
series() {
  local dir="$data/$1"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    "$build/bench/generate_frames" "$dir/traj." "$2" "$3" 100 1 ${4:-}
    touch "$dir/.complete"
  fi
  echo "$dir"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# timed DIR THREADS FRAMES BEADS: one run; prints "wall_s peak_kib phases".
timed() {
  local dir="$1" threads="$2" frames="$3" beads="$4" log
  log="$(mktemp)"
  rm -f "$dir/MSD_bench"
  (cd "$dir" && env ${threads:+MSD_THREADS=$threads} MSD_TIMING=1 /usr/bin/time -v \
    "$msd" traj. bench "$frames" "$beads" 100 >/dev/null 2>"$log")
  local wall peak phases
  wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$log")"
  peak="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
  phases="$(sed -n 's/^msd: timing: //p' "$log")"
  rm -f "$log"
  echo "$wall $peak $phases"
}

# report LABEL DIR THREADS FRAMES BEADS
report() {
  local label="$1" out=()
  for ((r = 0; r < runs; ++r)); do out+=("$(timed "$2" "$3" "$4" "$5")"); done
  local walls peaks
  walls="$(printf '%s\n' "${out[@]}" | awk '{print $1}' | median)"
  peaks="$(printf '%s\n' "${out[@]}" | awk '{print $2}' | sort -g | tail -1)"
  printf '%-34s median wall %6.3f s   peak %6.1f MiB   (%d runs)\n' "$label" "$walls" \
    "$(awk -v k="$peaks" 'BEGIN {print k/1024}')" "$runs"
  printf '%s\n' "${out[@]}" | awk '{ $1=""; $2=""; print "    " $0 }' | sed 's/^ *msd/    /'
}

# layouts THREADS: the read phase of every layout at capacity.
layouts() {
  local threads="$1" names=(standard unwrapped mol reordered scaled tilted) name r
  declare -A reads
  for name in "${names[@]}"; do series "layout-$name" 1000 10000 "$name" >/dev/null; done
  for ((r = 0; r < runs; ++r)); do
    for name in "${names[@]}"; do
      reads[$name]+="$(timed "$data/layout-$name" "$threads" 1000 10000 |
        sed -n 's/.*read \([0-9.]*\).*/\1/p') "
    done
  done
  local base
  base="$(printf '%s\n' ${reads[standard]} | median)"
  for name in "${names[@]}"; do
    local m
    m="$(printf '%s\n' ${reads[$name]} | median)"
    printf '    %-10s read %6.3f s  ratio %4.2f  (%s)\n' "$name" "$m" \
      "$(awk -v a="$m" -v b="$base" 'BEGIN {print a/b}')" "$(head -9 "$data/layout-$name/traj.0" | tail -1)"
  done
}

if ((layouts_only)); then
  echo "== read phase by layout, 1000 frames x 10000 beads, all threads (median of $runs)"
  layouts ""
  echo "== the same, MSD_THREADS=1"
  layouts 1
  exit 0
fi

cap="$(series cap 1000 10000)"
bytes="$(cat "$cap"/traj.* | wc -c)"
echo "== capacity: 1000 frames x 10000 beads, $((bytes / 1000000)) MB of frame text, $(nproc) hardware threads"
report "all threads" "$cap" "" 1000 10000
report "MSD_THREADS=1" "$cap" 1 1000 10000
cap_sum="$(sha256sum "$cap/MSD_bench" | cut -d' ' -f1)"
echo "    table sha256 $cap_sum"

echo "== phases on one thread (Google Benchmark)"
"$build/bench/bench_phases" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_counters_tabular=true 2>/dev/null | grep -E "_median|Benchmark"

((quick)) && exit 0

if [[ -n "$naive" ]]; then
  mid="$(series mid 300 3000)"
  echo "== side by side at 300 frames x 3000 beads against $naive"
  ratios=()
  for ((r = 0; r < runs; ++r)); do
    ours="$( { cd "$mid" && /usr/bin/time -f %e "$msd" traj. ours 300 3000 100 >/dev/null; } 2>&1 | tail -1)"
    theirs="$( { cd "$mid" && /usr/bin/time -f %e "$naive" traj. naive 300 3000 100 >/dev/null; } 2>&1 | tail -1)"
    ratios+=("$(awk -v a="$theirs" -v b="$ours" 'BEGIN {printf "%.1f %s %s", a/b, b, a}')")
  done
  printf '    msd %s s, naive %s s, ratio %s\n' \
    "$(printf '%s\n' "${ratios[@]}" | awk '{print $2}' | median)" \
    "$(printf '%s\n' "${ratios[@]}" | awk '{print $3}' | median)" \
    "$(printf '%s\n' "${ratios[@]}" | awk '{print $1}' | median)"
  cmp -s "$mid/MSD_ours" "$mid/MSD_naive" && echo "    tables identical" || echo "    TABLES DIFFER"
  # A slow yardstick's capacity table takes minutes: computed once per data
  # set and yardstick.
  stamp="$cap/naive-$(sha256sum "$naive" | cut -c1-16).sha256"
  if [[ ! -f "$stamp" ]]; then
    echo "    running the yardstick at capacity once (minutes for a slow one)..."
    (cd "$cap" && "$naive" traj. naive 1000 10000 100 >/dev/null && sha256sum MSD_naive | cut -d' ' -f1 >"$stamp" && rm MSD_naive)
  fi
  if [[ "$(cat "$stamp")" == "$cap_sum" ]]; then
    echo "    capacity table sha256 equals the yardstick's"
  else
    echo "    CAPACITY TABLE DIFFERS FROM THE YARDSTICK'S"
  fi
else
  echo "== no yardstick given: side-by-side ratio skipped"
fi

echo "== read phase by layout, 1000 frames x 10000 beads, all threads (median of $runs)"
layouts ""
echo "== the same, MSD_THREADS=1"
layouts 1

echo "== scaling (MSD_THREADS default, median of $runs)"
long="$(series long 2000 10000)"
for frames in 250 500 1000 2000; do report "$frames frames x 10000 beads" "$long" "" "$frames" 10000; done
for beads in 2500 5000 10000 20000 40000; do
  dir="$(series "beads$beads" 1000 "$beads")"
  report "1000 frames x $beads beads" "$dir" "" 1000 "$beads"
done
