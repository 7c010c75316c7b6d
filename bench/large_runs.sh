#!/usr/bin/env bash
# The figures of long and large runs: builds the tool and the benchmarks,
# generates seeded series with bench/generate_frames (cached under
# build/bench/data), then measures, median of RUNS runs, wall and peak
# memory from /usr/bin/time -v, phases from MSD_TIMING=1:
#   capacity   1000 frames x 10000 beads without a limit and with
#              --memory-limit 120M, side by side (and, with BASELINE=path to
#              another msd binary, that binary's default run beside ours);
#   wide       100000 beads x 1000 frames (3.7 GB of frames, deleted
#              afterwards unless KEEP=1), --mean-only under the default limit
#              and under --memory-limit 1G;
#   long       20000 frames x 1000 beads: --log-lags 100 against the read
#              phase and against the run of every lag; compute time as the
#              lags chosen grow (--max-lag);
#   fft        fft_compare: largest relative difference and speed-up of
#              --method fft on the example and at 10^3, 10^4, 10^5 frames.
# Usage: bench/large_runs.sh [capacity|wide|long|fft ...]   (default: all)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
runs="${RUNS:-5}"
sections=("$@")
((${#sections[@]})) || sections=(capacity wide long fft)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"
mkdir -p "$data"

series() {  # NAME FRAMES BEADS: generated once, seed 1
  local dir="$data/$1"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    "$build/bench/generate_frames" "$dir/traj." "$2" "$3" 100 1
    touch "$dir/.complete"
  fi
  echo "$dir"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# once BINARY DIR NAME FRAMES BEADS [OPTIONS...]: prints "wall_s peak_kib phases"
once() {
  local bin="$1" dir="$2" name="$3" frames="$4" beads="$5" log
  shift 5
  log="$(mktemp)"
  (cd "$dir" && MSD_TIMING=1 /usr/bin/time -v "$bin" "$@" traj. "$name" "$frames" "$beads" 100 \
    >/dev/null 2>"$log")
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; w=s}
              /Maximum resident set size/ {p=$2}
              END {printf "%s %s ", w, p}' "$log"
  sed -n 's/^msd: timing: //p' "$log"
  rm -f "$log"
}

# side LABEL... : runs each "label|binary|dir|name|frames|beads|options" RUNS
# times, interleaved, and prints median wall, largest peak and the phases
# of the median run.
side() {
  local -a specs=("$@") results=()
  local r i
  for ((r = 0; r < runs; ++r)); do
    for i in "${!specs[@]}"; do
      IFS='|' read -r label bin dir name frames beads options <<<"${specs[$i]}"
      # shellcheck disable=SC2086
      results+=("$i $(once "$bin" "$dir" "$name" "$frames" "$beads" $options)")
    done
  done
  for i in "${!specs[@]}"; do
    label="${specs[$i]%%|*}"
    local mine walls wall peak phases
    mine="$(printf '%s\n' "${results[@]}" | awk -v i="$i" '$1 == i {$1=""; print substr($0, 2)}')"
    wall="$(awk '{print $1}' <<<"$mine" | median)"
    peak="$(awk '{print $2}' <<<"$mine" | sort -g | tail -1)"
    phases="$(awk -v w="$wall" '$1 == w {$1=""; $2=""; print substr($0, 3); exit}' <<<"$mine")"
    printf '  %-40s median wall %7.3f s  peak %7.1f MiB  %s\n' "$label" "$wall" \
      "$(awk -v k="$peak" 'BEGIN {print k/1024}')" "$phases"
    eval "wall_$i=$wall"
  done
}

for section in "${sections[@]}"; do
  case "$section" in
  capacity)
    cap="$(series cap 1000 10000)"
    echo "== capacity: 1000 frames x 10000 beads, $runs runs each, interleaved"
    specs=("no limit|$msd|$cap|unlimited|1000|10000|" "--memory-limit 120M|$msd|$cap|limited|1000|10000|--memory-limit 120M")
    [[ -n "${BASELINE:-}" ]] && specs+=("baseline $(basename "$BASELINE")|$BASELINE|$cap|baseline|1000|10000|")
    side "${specs[@]}"
    echo "  wall ratio limited / unlimited: $(awk -v a="$wall_1" -v b="$wall_0" 'BEGIN {printf "%.2f", a/b}')"
    [[ -n "${BASELINE:-}" ]] && echo "  wall ratio ours / baseline: $(awk -v a="$wall_0" -v b="$wall_2" 'BEGIN {printf "%.2f", a/b}')"
    cmp -s "$cap/MSD_unlimited" "$cap/MSD_limited" && echo "  tables identical" || echo "  TABLES DIFFER"
    if [[ -n "${BASELINE:-}" ]]; then
      cmp -s "$cap/MSD_unlimited" "$cap/MSD_baseline" && echo "  baseline table identical" || echo "  BASELINE TABLE DIFFERS"
    fi
    ;;
  wide)
    wide="$(series wide 1000 100000)"
    echo "== 100000 beads x 1000 frames ($(du -sh "$wide" | cut -f1) of frames), --mean-only"
    side "default limit|$msd|$wide|default|1000|100000|--mean-only" \
         "--memory-limit 1G|$msd|$wide|limited|1000|100000|--mean-only --memory-limit 1G"
    echo "  wall ratio 1G / default: $(awk -v a="$wall_1" -v b="$wall_0" 'BEGIN {printf "%.2f", a/b}')"
    cmp -s "$wide/MSD_default" "$wide/MSD_limited" && echo "  tables identical" || echo "  TABLES DIFFER"
    [[ "${KEEP:-0}" == 1 ]] || rm -rf "$wide"
    ;;
  long)
    long="$(series long 20000 1000)"
    echo "== 20000 frames x 1000 beads"
    side "--log-lags 100|$msd|$long|log|20000|1000|--log-lags 100"
    runs=1 side "every lag (one run)|$msd|$long|all|20000|1000|"

    echo "  compute phase as the lags chosen grow (--max-lag M: lags 0 to M)"
    for m in 10 30 100 300 1000 3000; do
      side "--max-lag $m|$msd|$long|max$m|20000|1000|--max-lag $m"
    done
    ;;
  fft)
    echo "== --method fft against the direct sum (all threads, compute phase only)"
    ex="$data/example"
    mkdir -p "$ex" && cp "$root"/examples/lj-liquid/traj.* "$ex"/
    "$build/bench/fft_compare" "$ex/traj." 51 256 100 "$runs"
    long="$(series long 20000 1000)"
    "$build/bench/fft_compare" "$long/traj." 1000 1000 100 "$runs"
    "$build/bench/fft_compare" "$long/traj." 10000 1000 100 3
    vlong="$(series vlong 100000 100)"
    "$build/bench/fft_compare" "$vlong/traj." 100000 100 100 1
    ;;
  *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
