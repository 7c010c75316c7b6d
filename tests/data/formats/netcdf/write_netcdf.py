#!/usr/bin/python3
"""Writes the NetCDF files here with the netCDF library (python3-netcdf4),
in the dimensions, variables, attributes and types the engine's dump netcdf
writes, from the engine's text dumps: ../text (the tilted run of
../in.formats) and orthogonal/ (in.orthogonal). Also the small damaged
files the bad-input tests read, and two small ones in a barostat's box.
Run it here with Debian's python3: /usr/bin/python3 write_netcdf.py"""
import glob
import math

import netCDF4
import numpy as np


def read_text(folder):
    frames = []
    for name in sorted(glob.glob(folder + "/t.*"), key=lambda n: int(n.rsplit(".", 1)[1])):
        lines = open(name).read().split("\n")
        step = int(lines[1])
        atoms = int(lines[3])
        tilted = "xy" in lines[4]
        bounds = [[float(v) for v in lines[5 + a].split()] for a in range(3)]
        columns = lines[8].split()[2:]
        records = [line.split() for line in lines[9:9 + atoms]]
        table = {c: [r[i] for r in records] for i, c in enumerate(columns)}
        if tilted:
            xy, xz, yz = bounds[0][2], bounds[1][2], bounds[2][2]
            lo = [bounds[0][0] - min(0.0, xy, xz, xy + xz), bounds[1][0] - min(0.0, yz), bounds[2][0]]
            hi = [bounds[0][1] - max(0.0, xy, xz, xy + xz), bounds[1][1] - max(0.0, yz), bounds[2][1]]
        else:
            xy = xz = yz = 0.0
            lo = [b[0] for b in bounds]
            hi = [b[1] for b in bounds]
        frames.append(dict(step=step, lo=lo, L=[hi[a] - lo[a] for a in range(3)], xy=xy, xz=xz,
                           yz=yz, tilted=tilted,
                           id=[int(v) for v in table["id"]], type=[int(v) for v in table["type"]],
                           x=[[float(v) for v in table[c]] for c in "xyz"],
                           i=[[int(v) for v in table["i" + c]] for c in "xyz"]))
    return frames


def cell(f):
    """cell_lengths and cell_angles as the engine computes them from its h."""
    h = [f["L"][0], f["L"][1], f["L"][2], f["yz"], f["xz"], f["xy"]]
    if not f["tilted"]:
        return [h[0], h[1], h[2]], [90.0, 90.0, 90.0]
    b = math.sqrt(h[1] * h[1] + h[5] * h[5])
    c = math.sqrt(h[2] * h[2] + h[3] * h[3] + h[4] * h[4])
    cosalpha = (h[5] * h[4] + h[1] * h[3]) / math.sqrt((h[1] * h[1] + h[5] * h[5]) * (h[2] * h[2] + h[3] * h[3] + h[4] * h[4]))
    cosbeta = h[4] / c
    cosgamma = h[5] / b
    return [h[0], b, c], [math.acos(v) * 180.0 / math.pi for v in (cosalpha, cosbeta, cosgamma)]


def unwrapped(f):
    """The engine's xu yu zu: x + ix xprd + iy xy + iz xz, and so on."""
    x, i, L = f["x"], f["i"], f["L"]
    return [[x[0][j] + i[0][j] * L[0] + i[1][j] * f["xy"] + i[2][j] * f["xz"] for j in range(len(x[0]))],
            [x[1][j] + i[1][j] * L[1] + i[2][j] * f["yz"] for j in range(len(x[0]))],
            [x[2][j] + i[2][j] * L[2] for j in range(len(x[0]))]]


def write(name, frames, fields, real="f8", fmt="NETCDF3_64BIT_DATA", sort=True, steps=None,
          spatial=3, skip=(), damage=None):
    nc = netCDF4.Dataset(name, "w", format=fmt)
    nc.Conventions = "AMBER"
    nc.ConventionVersion = "1.0"
    nc.program = "LAMMPS"
    nc.programVersion = "2 Aug 2023"
    atoms = len(frames[0]["id"])
    nc.createDimension("frame", None)
    nc.createDimension("atom", atoms)
    nc.createDimension("cell_spatial", 3)
    nc.createDimension("cell_angular", 3)
    nc.createDimension("label", 10)
    nc.createDimension("spatial", spatial)
    nc.createVariable("spatial", "S1", ("spatial",))[:] = netCDF4.stringtochar(np.array(["xyz"[:spatial]], "S%d" % spatial))
    nc.createVariable("cell_spatial", "S1", ("spatial",))
    nc.createVariable("cell_angular", "S1", ("spatial", "label"))
    v = {}
    for var, dims in (("time", ("frame",)), ("cell_origin", ("frame", "cell_spatial")),
                      ("cell_lengths", ("frame", "cell_spatial")),
                      ("cell_angles", ("frame", "cell_angular"))):
        if var in skip:
            continue
        v[var] = nc.createVariable(var, real, dims)
        v[var].set_auto_maskandscale(False)
    for field in fields:
        if field in ("coordinates", "unwrapped_coordinates", "scaled_coordinates"):
            v[field] = nc.createVariable(field, real, ("frame", "atom", "spatial"))
        else:
            v[field] = nc.createVariable(field, "i4", ("frame", "atom"))
        v[field].set_auto_maskandscale(False)
    if "time" in v:
        v["time"].units = "lj"
        v["time"].scale_factor = np.float32(0.005)
    v["cell_lengths"].units = "lj"
    v["cell_angles"].units = "degree"
    for n, f in enumerate(frames):
        order = sorted(range(atoms), key=lambda j: f["id"][j]) if sort else range(atoms)
        if "time" in v:
            v["time"][n] = f["step"] if steps is None else steps[n]
        v["cell_origin"][n] = f["lo"]
        lengths, angles = cell(f)
        v["cell_lengths"][n] = lengths
        v["cell_angles"][n] = angles
        u = unwrapped(f)
        for field in fields:
            if field == "id":
                values = [f["id"][j] for j in order]
            elif field == "type":
                values = [f["type"][j] for j in order]
            elif field in ("ix", "iy", "iz"):
                values = [f["i"]["xyz".index(field[1])][j] for j in order]
            else:
                xyz = {"coordinates": f["x"], "unwrapped_coordinates": u}.get(field)
                if field == "scaled_coordinates":
                    xyz = [[(f["x"][a][j] - f["lo"][a]) / f["L"][a] for j in range(atoms)] for a in range(3)]
                values = [[xyz[a][j] for a in range(spatial)] for j in order]
            v[field][n] = values
    if damage:
        damage(v)
    nc.close()


tilted = read_text("../text")
orthogonal = read_text("orthogonal")
# The engine's defaults: CDF-5, single precision, atoms sorted by id.
write("tilted-float.nc", tilted, ["id", "type", "unwrapped_coordinates"], real="f4")
# dump_modify double yes; atoms in the text dump's order.
write("tilted-double.nc", tilted, ["id", "type", "unwrapped_coordinates"], sort=False)
write("orthogonal-wrapped.nc", orthogonal, ["id", "type", "coordinates", "ix", "iy", "iz"],
      fmt="NETCDF3_64BIT_OFFSET", sort=False)
# No ids: atoms in id order, as the engine sorts them.
write("orthogonal-scaled.nc", orthogonal, ["type", "scaled_coordinates", "ix", "iy", "iz"],
      fmt="NETCDF3_CLASSIC")
write("orthogonal-no-images.nc", orthogonal, ["id", "type", "coordinates"], real="f4")
write("orthogonal-netcdf4.nc", orthogonal, ["id", "type", "coordinates", "ix", "iy", "iz"],
      fmt="NETCDF4", sort=False)
# A continued run's first three frames: steps from 500.
write("orthogonal-later.nc", orthogonal[:3], ["id", "type", "coordinates", "ix", "iy", "iz"],
      fmt="NETCDF3_64BIT_OFFSET", sort=False, steps=[500, 600, 700])

# Damaged files: the first three frames of four atoms.
small = [dict(f, id=f["id"][:4], type=f["type"][:4], x=[c[:4] for c in f["x"]],
              i=[c[:4] for c in f["i"]]) for f in orthogonal[:3]]
for f in small:
    f["id"] = [1, 2, 3, 4]
fields = ["id", "type", "unwrapped_coordinates"]
tiltedSmall = [dict(f, id=[1, 2, 3, 4], type=f["type"][:4], x=[c[:4] for c in f["x"]],
                    i=[c[:4] for c in f["i"]]) for f in tilted[:3]]
write("bad-tilted-wrapped.nc", tiltedSmall, ["id", "type", "coordinates", "ix", "iy", "iz"])
write("bad-no-time.nc", small, fields, skip=("time",))
write("bad-no-coordinates.nc", small, ["id", "type"])
write("bad-spatial.nc", small, fields, spatial=2)
write("bad-steps.nc", small, fields, steps=[0, 100, 250])
write("bad-step-fraction.nc", small, fields, steps=[0, 100.5, 200])
write("bad-id.nc", small, fields, damage=lambda v: v["id"].__setitem__((1, 2), 9))
write("bad-nan.nc", small, fields,
      damage=lambda v: v["unwrapped_coordinates"].__setitem__((2, 1, 0), float("nan")))
write("bad-cell.nc", small, fields,
      damage=lambda v: v["cell_lengths"].__setitem__((1, 1), 0.0))

# A barostat's box: lengths that change, neither steadily nor by a constant factor.
barostat = [dict(f, L=[length * s for length in f["L"]]) for f, s in zip(small, (1.0, 1.02, 1.01))]
write("barostat-wrapped.nc", barostat, ["id", "type", "coordinates", "ix", "iy", "iz"])
write("barostat-unwrapped.nc", barostat, ["id", "type", "unwrapped_coordinates"])
