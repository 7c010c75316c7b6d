"""The Python module's .compute against the command line's compute phase,
on the capacity series (1000 frames x 10000 beads) held in a numpy array.

    bench/python_compute.sh        # builds, generates the series, runs this

Prints the command line's compute phase (MSD_TIMING=1) and .compute's wall
time, medians of RUNS, with the same thread count, and .compute's peak
memory against the array plus the stores.
"""

import os
import statistics
import subprocess
import sys
import time

import numpy as np

import msd

exe, series, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = int(os.environ.get("RUNS", "5"))
frames, beads, delta_t = 1000, 10000, 100

cli = []
for _ in range(runs):
    done = subprocess.run([exe, "traj.", "bench", str(frames), str(beads), str(delta_t)], cwd=series,
                          env={**os.environ, "MSD_THREADS": str(threads), "MSD_TIMING": "1"},
                          capture_output=True, text=True, check=True)
    timing = next(l for l in done.stderr.splitlines() if l.startswith("msd: timing:"))
    cli.append(float(timing.split("compute ")[1].split()[0].rstrip("s,")))

saved = os.path.join(series, "positions.npy")
if not os.path.exists(saved):
    np.save(saved, msd.read_positions(os.path.join(series, "traj."), frames, beads, delta_t))

# Memory in a fresh process: the interpreter and module, then the array,
# then the peak while .compute runs.
MEASURE = """
import sys, numpy as np, msd
def kib(field):
    return next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith(field))
base = kib("VmRSS:")
x = np.load(sys.argv[1])
loaded = kib("VmRSS:")
msd.MSD(threads=int(sys.argv[2])).compute(x, delta_t=100)
print(base, loaded, kib("VmHWM:"))
"""
done = subprocess.run([sys.executable, "-c", MEASURE, saved, str(threads)], capture_output=True,
                      text=True, check=True)
base, loaded, peak = (int(v) * 1024 for v in done.stdout.split())

x = np.load(saved)
analysis = msd.MSD(threads=threads)
walls = []
for _ in range(runs):
    started = time.perf_counter()
    result = analysis.compute(x, delta_t=delta_t)
    walls.append(time.perf_counter() - started)
    del result
stores = frames * beads * 8 + frames * 8 * 3
cli_s, py_s = statistics.median(cli), statistics.median(walls)
mib = 2**20
print(f"threads {threads}: command line compute {cli_s:.3f} s, .compute {py_s:.3f} s, "
      f"ratio {py_s / cli_s:.2f}")
print(f"  array {x.nbytes / mib:.0f} MiB + stores {stores / mib:.0f} MiB = "
      f"{(x.nbytes + stores) / mib:.0f} MiB; the process above its interpreter and module: "
      f"{(loaded - base) / mib:.0f} MiB with the array, peak {(peak - base) / mib:.0f} MiB "
      f"({(peak - base) / (x.nbytes + stores):.2f} x array + stores)")

# With an analysis the module hands the moments the array a block of beads
# at a time, copied to the reader's layout: its cost beside the command line's.
for option, keywords in (("--non-gaussian", {"non_gaussian": True}),):
    cli = []
    for _ in range(runs):
        done = subprocess.run([exe, option, "traj.", "bench", str(frames), str(beads), str(delta_t)],
                              cwd=series, env={**os.environ, "MSD_THREADS": str(threads),
                                               "MSD_TIMING": "1"},
                              capture_output=True, text=True, check=True)
        timing = next(l for l in done.stderr.splitlines() if l.startswith("msd: timing:"))
        cli.append(float(timing.split("compute ")[1].split()[0].rstrip("s,")))
    walls = []
    for _ in range(runs):
        started = time.perf_counter()
        result = msd.MSD(threads=threads, **keywords).compute(x, delta_t=delta_t)
        walls.append(time.perf_counter() - started)
        del result
    cli_s, py_s = statistics.median(cli), statistics.median(walls)
    print(f"  {option}: command line compute {cli_s:.3f} s, .compute {py_s:.3f} s, "
          f"ratio {py_s / cli_s:.2f}")
