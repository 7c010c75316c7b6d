#!/usr/bin/env bash
# Rebuilds the seed inputs of fuzz/source_corpus: one-file dumps, plain,
# gzip and zstd, cut and whole, the compressed files of tests/data/bad, and
# a one-file binary dump.
# A seed is the 4-byte run shape the fuzz target reads first (piece size,
# DeltaT - 1, Tmax - 1, first step + 128 or 0), then the file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/source_corpus
mkdir -p "$out"
rm -f "$out"/seed-*
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

seed() {  # name, shape as printf escapes, file
  { printf "$2"; cat "$3"; } >"$out/seed-$1"
}

# Three short frames with UNITS and TIME items, steps 0, 100, 200.
for step in 0 100 200; do
  printf 'ITEM: UNITS\nlj\nITEM: TIME\n0.%d\nITEM: TIMESTEP\n%d\nITEM: NUMBER OF ATOMS\n2\n' "$step" "$step"
  printf 'ITEM: BOX BOUNDS pp pp pp\n0 1\n0 1\n0 1\nITEM: ATOMS id type x y z\n1 1 0.5 0.5 0.5\n2 1 0.25 0 0\n'
done >"$scratch/small.dump"
head -c 2000 tests/data/layouts/mixture/one-file/dump.lammpstrj >"$scratch/head.dump"
{ head -n 300 examples/lj-liquid/traj.0; head -n 20 examples/lj-liquid/traj.100; } >"$scratch/two.dump"
for dump in small head two; do
  gzip -9 -n -c "$scratch/$dump.dump" >"$scratch/$dump.gz"
  zstd -q -19 -c "$scratch/$dump.dump" >"$scratch/$dump.zst"
  seed "$dump-plain" '\x01\x63\x02\x00' "$scratch/$dump.dump"
  seed "$dump-plain-whole-first" '\xc0\x63\x01\x80' "$scratch/$dump.dump"
  seed "$dump-gzip" '\x07\x63\x02\x00' "$scratch/$dump.gz"
  seed "$dump-zstd" '\x05\x63\x02\x00' "$scratch/$dump.zst"
done
{ cat "$scratch/small.gz" "$scratch/small.gz"; } >"$scratch/members.gz"
seed small-two-gzip-members '\x03\x63\x05\xe4' "$scratch/members.gz"
head -c 60 "$scratch/small.gz" >"$scratch/cut.gz"
seed small-gzip-cut '\x02\x63\x02\x00' "$scratch/cut.gz"
for file in tests/data/bad/gzip-cut-short tests/data/bad/gzip-with-wrong-checksum \
  tests/data/bad/zstd-cut-short tests/data/bad/zstd-with-damaged-block tests/data/bad/zstd-bomb-of-spaces; do
  seed "bad-$(basename "$file")" '\xc0\x63\x00\x00' "$file"
done
# The engine's binary dump in one file: its first three frames (steps 0, 50,
# 100; DeltaT 50 is byte 1 = 0x31), whole, cut in the last frame, and gzip.
head -c 6665 tests/data/formats/one-file/all.bin >"$scratch/three.bin"
head -c 6000 "$scratch/three.bin" >"$scratch/cut.bin"
gzip -9 -n -c "$scratch/three.bin" >"$scratch/three.bin.gz"
seed binary-plain '\x05\x31\x0a\x00' "$scratch/three.bin"
seed binary-first-step '\xc0\x31\x09\xb2' "$scratch/three.bin"
seed binary-cut '\x0b\x31\x02\x00' "$scratch/cut.bin"
seed binary-gzip '\x07\x31\x0a\x00' "$scratch/three.bin.gz"
