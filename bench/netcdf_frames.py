#!/usr/bin/python3
"""bench/netcdf.sh: writes the text frames of bench/formats.in (text/t.0 to
t.999 in the current folder) as NetCDF files in the engine's dump netcdf
layout, with the netCDF library (python3-netcdf4): netcdf/float.nc (the
engine's default precision) and netcdf/double.nc (dump_modify double yes),
both CDF-5 with id, type, coordinates and ix iy iz, atoms sorted by id."""
import os

import netCDF4
import numpy as np

names = sorted(os.listdir("text"), key=lambda n: int(n.split(".")[1]))
os.makedirs("netcdf", exist_ok=True)
files = {}
for real in ("f4", "f8"):
    nc = netCDF4.Dataset("netcdf/%s.nc" % ("float" if real == "f4" else "double"), "w",
                         format="NETCDF3_64BIT_DATA")
    nc.Conventions = "AMBER"
    nc.ConventionVersion = "1.0"
    nc.program = "LAMMPS"
    for dim, size in (("frame", None), ("atom", 10000), ("cell_spatial", 3),
                      ("cell_angular", 3), ("label", 10), ("spatial", 3)):
        nc.createDimension(dim, size)
    v = {"time": nc.createVariable("time", real, ("frame",)),
         "cell_origin": nc.createVariable("cell_origin", real, ("frame", "cell_spatial")),
         "cell_lengths": nc.createVariable("cell_lengths", real, ("frame", "cell_spatial")),
         "cell_angles": nc.createVariable("cell_angles", real, ("frame", "cell_angular")),
         "id": nc.createVariable("id", "i4", ("frame", "atom")),
         "type": nc.createVariable("type", "i4", ("frame", "atom")),
         "coordinates": nc.createVariable("coordinates", real, ("frame", "atom", "spatial"))}
    for axis in ("ix", "iy", "iz"):
        v[axis] = nc.createVariable(axis, "i4", ("frame", "atom"))
    for var in v.values():
        var.set_auto_maskandscale(False)
    v["time"].scale_factor = np.float32(0.005)
    files[real] = (nc, v)
for n, name in enumerate(names):
    with open(os.path.join("text", name)) as f:
        lines = f.read().split("\n")
    step = int(lines[1])
    bounds = np.array([[float(x) for x in lines[5 + a].split()[:2]] for a in range(3)])
    records = np.array(" ".join(lines[9:]).split(), dtype=float).reshape(-1, 8)
    records = records[np.argsort(records[:, 0])]
    for nc, v in files.values():
        v["time"][n] = step
        v["cell_origin"][n] = bounds[:, 0]
        v["cell_lengths"][n] = bounds[:, 1] - bounds[:, 0]
        v["cell_angles"][n] = [90, 90, 90]
        v["id"][n] = records[:, 0].astype(np.int32)
        v["type"][n] = records[:, 1].astype(np.int32)
        v["coordinates"][n] = records[:, 2:5]
        for a, axis in enumerate(("ix", "iy", "iz")):
            v[axis][n] = records[:, 5 + a].astype(np.int32)
for nc, _ in files.values():
    nc.close()
