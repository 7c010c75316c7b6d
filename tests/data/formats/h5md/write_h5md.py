#!/usr/bin/env python3
"""Writes the engine's frames of ../orthogonal/text (id type x y z ix iy iz
vx vy vz, every digit) as H5MD with h5py (Debian's python3-h5py), in the
groups, attributes, types and chunking of the engine's `dump h5md` (its
ch5md writer): /h5md with version [1, 0], author and creator;
/particles/all/{position, image, velocity, species} and box with its
dimension, boundary and time-dependent edges; image and the edges share
position's step and time by hard links. Atoms in increasing id, as the
engine sorts them; edges are hi - lo, as the engine writes them.

- run.h5: position image velocity species, every frame;
- unwrapped.h5: positions x + ix lx (as `dump_modify unwrap yes`), no image;
- wrapped.h5: position and species only (no image counts);
- sparse.h5: position every 200 steps (image with it), species every 500;
- shuffled.h5: the atoms in another order each frame, with an id element;
- step-offset.h5: run.h5's first three frames at steps 500, 600, 700, their
  step a fixed interval (a scalar) with an offset attribute;
- box-*.h5: four atoms on made-up paths in a box of three different edges,
  as a vector or a 3 x 3 matrix, time-dependent or fixed;
- bad/*.h5: one defect each, on the first three frames (bad/tilts.h5 and
  bad/duplicate-id.h5 on made-up ones).
Run from this folder: /usr/bin/python3 write_h5md.py"""
import os

import h5py
import numpy as np

FRAMES, DELTA_T, DT = 11, 100, 0.005


def frame(step):
    with open(f"../orthogonal/text/t.{step}") as f:
        lines = f.read().split("\n")
    n = int(lines[3])
    bounds = [[float(v) for v in lines[5 + a].split()] for a in range(3)]
    edges = [hi - lo for lo, hi in bounds]
    atoms = {}
    for line in lines[9:9 + n]:
        f = line.split()
        atoms[int(f[0])] = f
    ids = sorted(atoms)
    pick = lambda a, b, kind: [[kind(v) for v in atoms[i][a:b]] for i in ids]
    return {
        "step": step,
        "edges": np.array(edges, dtype="f8"),
        "position": np.array(pick(2, 5, float), dtype="f8"),
        "image": np.array(pick(5, 8, int), dtype="i4"),
        "velocity": np.array(pick(8, 11, float), dtype="f8"),
        "species": np.array([int(atoms[i][1]) for i in ids], dtype="i4"),
    }


def chunk_atoms(n):
    return 256 if 256 < n // 4 else n


def time_data(parent, name, values, steps, link=None, dtype="f8"):
    """An element as ch5md's h5md_create_time_data makes it, every value
    appended: step (int) and time (double) of its own, or links to link's."""
    g = parent.create_group(name)
    if link is None:
        for what, data, kind in (("time", [s * DT for s in steps], "f8"), ("step", steps, "i4")):
            g.create_dataset(what, data=np.array(data, dtype=kind), maxshape=(None,), chunks=(1,))
    else:
        g["step"] = link["step"]
        g["time"] = link["time"]
    values = np.asarray(values, dtype=dtype)
    shape = values.shape
    chunks = (1, chunk_atoms(shape[1])) + shape[2:]
    g.create_dataset("value", data=values, maxshape=(None,) + shape[1:], chunks=chunks)
    return g


def h5md_file(name):
    f = h5py.File(name, "w", libver="earliest")
    h = f.create_group("h5md")
    h.attrs.create("version", np.array([1, 0], dtype="i4"))
    h.create_group("author").attrs.create("name", np.bytes_("N/A"))
    creator = h.create_group("creator")
    creator.attrs.create("name", np.bytes_("lammps"))
    creator.attrs.create("version", np.bytes_("22 Dec 2022"))
    for g in ("particles", "observables", "parameters"):
        f.create_group(g)
    return f


def write(name, frames, image=True, velocity=True, species=True, unwrap=False,
          position_every=1, species_every=1, damage=None):
    with h5md_file(name) as f:
        group = f["particles"].create_group("all")
        kept = [fr for k, fr in enumerate(frames) if k % position_every == 0]
        steps = [fr["step"] for fr in kept]
        positions = [fr["position"] + (fr["image"] * fr["edges"] if unwrap else 0) for fr in kept]
        position = time_data(group, "position", positions, steps)
        box = group.create_group("box")
        box.attrs.create("dimension", np.int32(3))
        box.attrs.create("boundary", np.array([b"periodic"] * 3, dtype="S9"))
        time_data(box, "edges", [fr["edges"] for fr in kept], steps, link=position)
        if image:
            time_data(group, "image", [fr["image"] for fr in kept], steps, link=position, dtype="i4")
        if velocity:
            time_data(group, "velocity", [fr["velocity"] for fr in frames],
                      [fr["step"] for fr in frames])
        if species:
            chosen = [fr for k, fr in enumerate(frames) if k % species_every == 0]
            time_data(group, "species", [fr["species"] for fr in chosen],
                      [fr["step"] for fr in chosen], dtype="i4")
        if damage:
            damage(f, group)


def shuffle(f, group):
    """Atoms in another order each frame, with the id element that names
    them (time-dependent, sharing position's steps); values stored whole,
    not chunked, as other writers may."""
    rng = np.random.default_rng(2023)
    n = group["position/value"].shape[1]
    orders = [rng.permutation(n) for _ in range(group["position/value"].shape[0])]
    for name in ("position", "image"):
        values = group[name + "/value"][()]
        replace(group, name + "/value", np.array([v[o] for v, o in zip(values, orders)]))
    species = group["species/value"][()]
    replace(group, "species/value", np.array([v[o] for v, o in zip(species, orders)]))
    ids = group.create_group("id")
    ids["step"] = group["position/step"]
    ids["time"] = group["position/time"]
    ids.create_dataset("value", data=np.array([o + 1 for o in orders], dtype="i4"),
                       maxshape=(None, n), chunks=(1, n))


def replace(group, path, data):
    del group[path]
    group[path] = data


def made_up(frames, atoms=4):
    """Frames in a box whose edges differ from each other and change, with
    image counts that change along every axis."""
    rng = np.random.default_rng(29)
    out = []
    for k in range(frames):
        edges = np.array([2.0, 3.0, 5.0]) + 0.125 * k
        out.append({
            "step": 100 * k,
            "edges": edges,
            "position": rng.uniform(0, 1, (atoms, 3)) * edges,
            "image": rng.integers(-2, 3, (atoms, 3)).astype("i4"),
            "species": np.array([1 + j % 2 for j in range(atoms)], dtype="i4"),
        })
    return out


def fixed_interval(f, group):
    """position's step as a scalar interval of 100 from an offset of 500,
    shared by the elements that shared its list."""
    del group["position/step"]
    group["position/step"] = np.int32(100)
    group["position/step"].attrs.create("offset", np.int32(500))
    for name in ("image", "box/edges", "species"):
        del group[name + "/step"]
        group[name + "/step"] = group["position/step"]


def main():
    frames = [frame(k * DELTA_T) for k in range(FRAMES)]
    write("run.h5", frames)
    write("unwrapped.h5", frames, image=False, unwrap=True)
    write("wrapped.h5", frames, image=False, velocity=False)
    write("sparse.h5", frames, position_every=2, species_every=5)
    write("shuffled.h5", frames, velocity=False, damage=shuffle)

    write("step-offset.h5", frames[:3], velocity=False, damage=fixed_interval)

    box = made_up(3)
    diagonal = np.array([np.diag(fr["edges"]) for fr in box])

    def edges_as(value):
        def damage(f, group):
            if isinstance(value, list):
                replace(group, "box/edges/value", np.array(value))
            else:
                del group["box/edges"]
                group["box/edges"] = value
        return damage
    write("box-vector.h5", box, velocity=False)
    write("box-matrix.h5", box, velocity=False, damage=edges_as(list(diagonal)))
    write("box-fixed-vector.h5", box, velocity=False, damage=edges_as(box[0]["edges"]))
    write("box-fixed-matrix.h5", box, velocity=False, damage=edges_as(diagonal[0]))

    os.makedirs("bad", exist_ok=True)
    few = frames[:3]
    nan = [dict(fr) for fr in few]
    nan[2]["position"] = nan[2]["position"].copy()
    nan[2]["position"][7, 1] = np.nan
    write("bad/not-finite.h5", nan, velocity=False)

    def no_position(f, group):
        del group["position"]
    write("bad/no-position.h5", few, velocity=False, damage=no_position)

    def no_edges(f, group):
        del group["box/edges"]
    write("bad/no-edges.h5", few, velocity=False, damage=no_edges)

    def short_image(f, group):
        replace(group, "image/value", np.zeros((3, 107, 3), dtype="i4"))
    write("bad/image-shape.h5", few, velocity=False, damage=short_image)

    def image_steps(f, group):
        del group["image/step"]
        group["image/step"] = np.array([0, 200, 400], dtype="i4")
    write("bad/image-steps.h5", few, velocity=False, damage=image_steps)

    def short_steps(f, group):
        replace(group, "position/step", np.array([0, 100], dtype="i4"))
    write("bad/step-count.h5", few, velocity=False, image=False, damage=short_steps)

    def matrix_edges(f, group):
        edges = np.array([np.diag(fr["edges"]) for fr in few])
        edges[:, 0, 1] = 0.5
        replace(group, "box/edges/value", edges)
    write("bad/tilted-box.h5", few, velocity=False, damage=matrix_edges)

    def two_dimensions(f, group):
        group["box"].attrs["dimension"] = np.int32(2)
    write("bad/dimension.h5", few, velocity=False, damage=two_dimensions)

    # Frame c (1 to 6): a 3 x 3 box tilted in the c-th off-diagonal cell
    # alone, in row-major order.
    tilts = made_up(7)
    matrices = np.array([np.diag(fr["edges"]) for fr in tilts])
    cells = [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    for c, (row, column) in enumerate(cells, 1):
        matrices[c, row, column] = 0.25
    write("bad/tilts.h5", tilts, velocity=False, damage=edges_as(list(matrices)))

    def duplicate_id(f, group):
        """Frame 1 names atom 3 by id 2 as well as atom 1, and atom 4 by id 3:
        ids 1 to 3 each there, one of them twice."""
        ids = group.create_group("id")
        ids["step"] = group["position/step"]
        ids["time"] = group["position/time"]
        ids.create_dataset("value", data=np.array([[1, 2, 3, 4], [2, 1, 2, 3], [1, 2, 3, 4]],
                                                  dtype="i4"))
    write("bad/duplicate-id.h5", made_up(3), velocity=False, damage=duplicate_id)

    # An HDF5 file of some other program.
    with h5py.File("bad/other-hdf5.h5", "w") as f:
        f.create_dataset("data", data=np.arange(10.0))


if __name__ == "__main__":
    main()
