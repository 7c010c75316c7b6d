#!/usr/bin/env python3
"""Writes the engine's binary dump frames (bench/formats.in: id type x y z
ix iy iz, one file per step) as one H5MD file in the engine's `dump h5md`
layout (as tests/data/formats/h5md/write_h5md.py does), with h5py (Debian's
python3-h5py): position, image and species every frame, edges from the
box, atoms sorted by id. Usage: binary_to_h5md.py OUT.h5 FRAME.bin..."""
import struct
import sys

import h5py
import numpy as np


def frame(path):
    data = open(path, "rb").read()
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    (magic,) = take("<q")
    at += -magic
    take("<ii")  # byte order, revision
    step, atoms, triclinic = take("<qqi")
    take("<6i")
    box = take("<9d" if triclinic else "<6d")
    (width,) = take("<i")
    (units,) = take("<i")
    at += units
    (has_time,) = take("<b")
    if has_time:
        take("<d")
    (columns,) = take("<i")
    at += columns
    (chunks,) = take("<i")
    values = []
    for _ in range(chunks):
        (n,) = take("<i")
        values.append(np.frombuffer(data, dtype="<f8", count=n, offset=at))
        at += 8 * n
    records = np.concatenate(values).reshape(atoms, width)
    records = records[np.argsort(records[:, 0])]
    edges = np.array([box[1] - box[0], box[3] - box[2], box[5] - box[4]])
    return step, edges, records


def main(out, paths):
    first = frame(paths[0])
    n = len(first[2])
    chunk = (1, 256 if 256 < n // 4 else n)
    with h5py.File(out, "w") as f:
        h = f.create_group("h5md")
        h.attrs.create("version", np.array([1, 0], dtype="i4"))
        group = f.create_group("particles").create_group("all")
        pos = group.create_group("position")
        steps = pos.create_dataset("step", (0,), "i4", maxshape=(None,), chunks=(1,))
        times = pos.create_dataset("time", (0,), "f8", maxshape=(None,), chunks=(1,))
        value = pos.create_dataset("value", (0, n, 3), "f8", maxshape=(None, n, 3), chunks=chunk + (3,))
        box = group.create_group("box")
        box.attrs.create("dimension", np.int32(3))
        box.attrs.create("boundary", np.array([b"periodic"] * 3, dtype="S9"))
        edges = box.create_group("edges")
        image = group.create_group("image")
        for g in (edges, image):
            g["step"] = steps
            g["time"] = times
        edge = edges.create_dataset("value", (0, 3), "f8", maxshape=(None, 3), chunks=(1, 3))
        img = image.create_dataset("value", (0, n, 3), "i4", maxshape=(None, n, 3), chunks=chunk + (3,))
        sp = group.create_group("species")
        sp_steps = sp.create_dataset("step", (0,), "i4", maxshape=(None,), chunks=(1,))
        sp_times = sp.create_dataset("time", (0,), "f8", maxshape=(None,), chunks=(1,))
        species = sp.create_dataset("value", (0, n), "i4", maxshape=(None, n), chunks=chunk)
        for k, path in enumerate(sorted(paths, key=lambda p: int(p.split(".")[-2]))):
            step, box_edges, records = frame(path)
            for d in (steps, times, sp_steps, sp_times, value, edge, img, species):
                d.resize(k + 1, axis=0)
            steps[k] = sp_steps[k] = step
            times[k] = sp_times[k] = step * 0.005
            value[k] = records[:, 2:5]
            edge[k] = box_edges
            img[k] = records[:, 5:8].astype("i4")
            species[k] = records[:, 1].astype("i4")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
