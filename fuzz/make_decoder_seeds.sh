#!/usr/bin/env bash
# Rebuilds the seed inputs of fuzz/decoder_corpus from the engine's binary
# frames, the DCD files, NetCDF frames and the H5MD files in
# tests/data/formats (NetCDF with python3-netcdf4 and H5MD with python3-h5py,
# as their sources pack a frame). A seed is the 4-byte shape the fuzz target
# reads first (decoder, bead count little-endian, positions as read), then a
# frame file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/decoder_corpus
mkdir -p "$out"
rm -f "$out"/seed-*
formats=tests/data/formats
{ printf '\x00\x00\x01\x00'; cat "$formats/binary/t.0.bin"; } >"$out/seed-binary-256"
{ printf '\x00\x05\x00\x01'; cat "$formats/binary-unwrapped/t.500.bin"; } >"$out/seed-binary-unwrapped-5"
# A DCD seed: the file header (276 bytes) and frame 4 (3152 bytes each).
{ printf '\x01\x00\x01\x00'; head -c 276 "$formats/dcd/unwrapped.dcd"
  tail -c +$((276 + 4 * 3152 + 1)) "$formats/dcd/unwrapped.dcd" | head -c 3152; } >"$out/seed-dcd-256"
{ printf '\x01\x09\x00\x01'; head -c $((276 + 3152)) "$formats/dcd/unwrapped-big-endian.dcd"; } \
  >"$out/seed-dcd-big-endian-9"
# NetCDF seeds: a frame as NetcdfFrames yields it (the 112-byte head of
# src/formats/netcdf/netcdf_frame.h, then its doubles), of frame 3 of a file
# the netCDF library reads.
/usr/bin/python3 - "$out" "$formats/netcdf" <<'PY'
import struct
import sys

import netCDF4

out, folder = sys.argv[1], sys.argv[2]
for name, beads, asRead, positions in (("orthogonal-wrapped", 108, 0, "coordinates"),
                                       ("tilted-float", 7, 1, "unwrapped_coordinates")):
    nc = netCDF4.Dataset("%s/%s.nc" % (folder, name))
    nc.set_auto_maskandscale(False)
    v = nc.variables
    have = {k: k in v for k in ("id", "type", "mol")}
    images = all(k in v for k in ("ix", "iy", "iz")) and positions != "unwrapped_coordinates"
    atoms = len(nc.dimensions["atom"])
    head = struct.pack("<qqq9di5B7x", int(v["time"][3]), atoms, 3, *v["cell_origin"][3],
                       *v["cell_lengths"][3], *v["cell_angles"][3],
                       ("unwrapped_coordinates", "coordinates", "scaled_coordinates").index(positions),
                       have["id"], have["type"], have["mol"], images,
                       v[positions].dtype.itemsize == 4)
    values = []
    for k in ("id", "type", "mol"):
        if have[k]:
            values += [float(x) for x in v[k][3]]
    values += [float(x) for x in v[positions][3].reshape(-1)]
    if images:
        for k in ("ix", "iy", "iz"):
            values += [float(x) for x in v[k][3]]
    with open("%s/seed-netcdf-%s-%d" % (out, name, beads), "wb") as f:
        f.write(bytes([2, beads & 255, beads >> 8, asRead]) + head + struct.pack("<%dd" % len(values), *values))
# H5MD frame 3 of run.h5 with image counts and species, and frame 0 of
# wrapped.h5 without image counts: the record's header (72 bytes, see
# src/formats/h5md/h5md_record.h), the group's name padded to 8, then the arrays.
PY
/usr/bin/python3 - "$formats/h5md" "$out" <<'PY'
import struct, sys
import h5py
import numpy as np
folder, out = sys.argv[1], sys.argv[2]
def seed(name, frame, shape, target):
    with h5py.File(f"{folder}/{name}", "r") as f:
        g = f["particles/all"]
        position = g["position/value"][frame]
        image = g["image/value"][frame] if "image" in g else None
        species = g["species/value"][frame] if "species" in g else None
        edges = g["box/edges/value"][frame]
        step = int(g["position/step"][frame])
    group = b"all".ljust(8, b"\0")
    head = struct.pack("<8sqqq3d3B4BxI4x", b"msdh5md1", step, len(position), frame, *edges,
                       1, 1, 1, image is not None, species is not None, 0, species is not None,
                       len(group))
    body = position.astype("<f8").tobytes()
    if image is not None:
        body += image.astype("<i8").tobytes()
    if species is not None:
        body += species.astype("<i8").tobytes()
    open(f"{out}/{target}", "wb").write(shape + head + group + body)
seed("run.h5", 3, b"\x03\x6c\x00\x00", "seed-h5md-108")
seed("wrapped.h5", 0, b"\x03\x07\x00\x01", "seed-h5md-wrapped-7")
PY
