#!/usr/bin/env bash
# Benchmarks of the frame sources on the capacity series (1000 frames x
# 10000 beads, DeltaT 100, the series bench/run.sh generates):
#   1. read phase (MSD_TIMING=1) of today's numbered files, A/B against a
#      baseline msd binary (BASELINE=path) in alternating runs;
#   2. the same series gzipped (gzip -6): read phase, next to the plain read
#      phase and the bare zlib decompression of those files on as many
#      threads (bench/decompress_files);
#   3. the series as one dump, plain and gzipped: wall, read phase and peak
#      memory (/usr/bin/time -v).
# Medians of RUNS runs (default 5). Usage: [BASELINE=msd] bench/sources.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
runs="${RUNS:-5}"
threads="${MSD_THREADS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSD_BUILD_BENCH=ON \
  -DMSD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
msd="$build/msd"

cap="$data/cap"
if [[ ! -f "$cap/.complete" ]]; then
  rm -rf "$cap" && mkdir -p "$cap"
  "$build/bench/generate_frames" "$cap/traj." 1000 10000 100 1
  touch "$cap/.complete"
fi
gz="$data/cap-gz"
if [[ ! -f "$gz/.complete" ]]; then
  rm -rf "$gz" && mkdir -p "$gz"
  (cd "$cap" && ls traj.* | xargs -P "$(nproc)" -I{} sh -c "gzip -6 -n -c {} > '$gz/{}.gz'")
  touch "$gz/.complete"
fi
one="$data/cap-one"
if [[ ! -f "$one/.complete" ]]; then
  rm -rf "$one" && mkdir -p "$one"
  for ((k = 0; k < 1000; ++k)); do cat "$cap/traj.$((k * 100))"; done >"$one/dump"
  gzip -1 -n -c "$one/dump" >"$one/dump.gz"
  touch "$one/.complete"
fi

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# run BINARY DIR DATAIN: one run; prints "read_s wall_s peak_kib".
run() {
  local log
  log="$(mktemp)"
  (cd "$2" && MSD_THREADS=$threads MSD_TIMING=1 /usr/bin/time -v "$1" "$3" bench 1000 10000 100 \
    >/dev/null 2>"$log")
  awk -F': ' '
    /^msd: timing:/ {split($0, a, "read "); split(a[2], b, " "); read = b[1]}
    /Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s}
    /Maximum resident set size/ {peak = $2}
    END {print read, wall, peak}' "$log"
  rm -f "$log" "$2/MSD_bench"
}

# column N of lines: median
col() { awk -v c="$1" '{print $c}' | median; }

echo "== capacity, $threads threads, median of $runs"
if [[ -n "${BASELINE:-}" ]]; then
  a=() b=()
  for ((r = 0; r < runs; ++r)); do
    a+=("$(run "$BASELINE" "$cap" traj.)")
    b+=("$(run "$msd" "$cap" traj.)")
  done
  ra="$(printf '%s\n' "${a[@]}" | col 1)" rb="$(printf '%s\n' "${b[@]}" | col 1)"
  printf '  numbered files, baseline  read %.3f s  wall %.3f s\n' "$ra" "$(printf '%s\n' "${a[@]}" | col 2)"
  printf '  numbered files, this msd  read %.3f s  wall %.3f s  read ratio %.2f\n' "$rb" \
    "$(printf '%s\n' "${b[@]}" | col 2)" "$(awk -v a="$ra" -v b="$rb" 'BEGIN {print b / a}')"
fi

p=() g=() d=()
for ((r = 0; r < runs; ++r)); do
  p+=("$(run "$msd" "$cap" traj.)")
  g+=("$(run "$msd" "$gz" 'traj.*.gz')")
  d+=("$("$build/bench/decompress_files" "$threads" "$gz"/traj.*.gz | awk '{print $1}')")
done
plain="$(printf '%s\n' "${p[@]}" | col 1)" gzread="$(printf '%s\n' "${g[@]}" | col 1)"
bare="$(printf '%s\n' "${d[@]}" | median)"
echo "  gzip frames ($(du -sm "$gz" | cut -f1) MB for $(du -sm "$cap" | cut -f1) MB of text):"
printf '    plain read phase %.3f s, gzip read phase %.3f s, bare zlib decompression %.3f s\n' \
  "$plain" "$gzread" "$bare"
printf '    gzip read - plain read = %.3f s, = %.2f x the bare decompression\n' \
  "$(awk -v a="$gzread" -v b="$plain" 'BEGIN {print a - b}')" \
  "$(awk -v a="$gzread" -v b="$plain" -v c="$bare" 'BEGIN {print (a - b) / c}')"

for datain in dump dump.gz; do
  o=()
  for ((r = 0; r < runs; ++r)); do o+=("$(run "$msd" "$one" "$datain")"); done
  printf '  one file %-8s (%5d MB)  read %.3f s  wall %.3f s  peak %.0f MiB\n' "$datain" \
    "$(du -m "$one/$datain" | cut -f1)" "$(printf '%s\n' "${o[@]}" | col 1)" \
    "$(printf '%s\n' "${o[@]}" | col 2)" "$(printf '%s\n' "${o[@]}" | awk '{print $3}' | sort -g | tail -1 | awk '{print $1 / 1024}')"
done
