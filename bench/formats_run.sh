# Sourced by bench/formats.sh, netcdf.sh and h5md.sh: builds the bench
# binary, has Debian's lammps write bench/formats.in's run once (1000
# frames x 10000 beads, one frame per step, as text and as the binary
# dump), and gives readPhase (the read phase of a run on a datain, in
# seconds, MSD_TIMING=1) and median.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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

readPhase() {  # datain: seconds of the read phase
  (cd "$data" && MSD_TIMING=1 "$msd" --no-progress "$1" bench 1000 10000 1 2>&1 >/dev/null |
    sed -n 's/.*timing: read \([0-9.]*\) s.*/\1/p')
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
