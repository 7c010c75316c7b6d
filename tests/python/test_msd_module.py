"""The Python module against the command line, on the bundled example and
small fixtures: same bytes, same bits, same messages."""

import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import msd

SOURCE = pathlib.Path(os.environ["MSD_SOURCE_DIR"])
EXE = os.environ["MSD_EXE"]
EXAMPLE = SOURCE / "examples" / "lj-liquid"
FRAMES, BEADS, DELTA_T = 51, 256, 100


def read_positions(folder, frames, delta_t, prefix="traj."):
    """The example's frames unwrapped as the reader does it: L * i + x."""
    out = []
    for k in range(frames):
        lines = (folder / f"{prefix}{k * delta_t}").read_text().splitlines()
        bounds = [tuple(map(float, lines[5 + a].split()[:2])) for a in range(3)]
        box = np.array([hi - lo for lo, hi in bounds])
        records = np.array([line.split() for line in lines[9:]])
        order = np.argsort(records[:, 0].astype(np.int64))
        records = records[order]
        x = records[:, 2:5].astype(np.float64)
        i = records[:, 5:8].astype(np.float64)
        out.append(box * i + x)
    return np.ascontiguousarray(out)


def cli(args, cwd):
    return subprocess.run([EXE, *args], cwd=cwd, capture_output=True, text=True)


@pytest.fixture(scope="module")
def example_run():
    return msd.MSD().run(str(EXAMPLE / "traj."), frames=FRAMES, beads=BEADS, delta_t=DELTA_T)


@pytest.fixture(scope="module")
def example_positions():
    return read_positions(EXAMPLE, FRAMES, DELTA_T)


def test_run_gives_the_golden_table(example_run, tmp_path):
    r = example_run
    r.to_table(tmp_path / "table")
    assert (tmp_path / "table").read_bytes() == (EXAMPLE / "expected-MSD_lj").read_bytes()
    rows = [line.split() for line in (EXAMPLE / "expected-MSD_lj").read_text().splitlines()]
    assert [f"{t:g}" for t in r.times] == [row[0] for row in rows]
    assert [f"{m:g}" for m in r.mean] == [row[-1] for row in rows]
    assert [f"{v:g}" for v in r.per_bead[7]] == rows[7][1:-1]
    assert r.per_bead.shape == (FRAMES, BEADS) and list(r.lags) == list(range(FRAMES))


def test_compute_gives_the_bits_of_run_for_every_thread_count(example_run, example_positions):
    read = msd.read_positions(str(EXAMPLE / "traj."), FRAMES, BEADS, DELTA_T)
    assert read.tobytes() == example_positions.tobytes()
    for method in ("direct", "fft"):
        reference = msd.MSD(method=method, threads=1).compute(example_positions, delta_t=DELTA_T)
        run = example_run if method == "direct" else msd.MSD(method=method).run(
            str(EXAMPLE / "traj."), frames=FRAMES, beads=BEADS, delta_t=DELTA_T)
        assert reference.per_bead.tobytes() == run.per_bead.tobytes(), method
        assert reference.mean.tobytes() == run.mean.tobytes(), method
        assert reference.times.tobytes() == run.times.tobytes(), method
        for threads in (2, 7):
            again = msd.MSD(method=method, threads=threads).compute(example_positions, delta_t=DELTA_T)
            assert again.per_bead.tobytes() == reference.per_bead.tobytes(), (method, threads)
            assert again.mean.tobytes() == reference.mean.tobytes(), (method, threads)


def test_options_as_the_command_line_has_them(example_positions, tmp_path):
    for keywords, options in [
        ({"max_lag": 9}, ["--max-lag", "9"]),
        ({"log_lags": 8, "method": "fft"}, ["--log-lags", "8", "--method", "fft"]),
        ({"mean_only": True, "max_lag": 20}, ["--mean-only", "--max-lag", "20"]),
        ({"axes": "xz", "method": "fft"}, ["--axes", "xz", "--method", "fft"]),
        ({"axes": "y", "log_lags": 5}, ["--axes", "y", "--log-lags", "5"]),
    ]:
        folder = tmp_path / "_".join(options).strip("-")
        shutil.copytree(EXAMPLE, folder)
        assert cli([*options, "traj.", "lj", str(FRAMES), str(BEADS), str(DELTA_T)], folder).returncode == 0
        result = msd.MSD(**keywords).compute(example_positions, delta_t=DELTA_T)
        result.to_table(folder / "from-python")
        assert (folder / "from-python").read_bytes() == (folder / "MSD_lj").read_bytes(), options


def test_mean_only_in_bead_blocks_gives_the_whole_mean():
    x = np.cumsum(np.random.default_rng(3).standard_normal((20, 2500, 3)), axis=0)
    whole = msd.MSD().compute(x)
    for method in ("direct", "fft"):
        blocks = msd.MSD(mean_only=True, method=method).compute(x)
        expected = whole if method == "direct" else msd.MSD(method=method).compute(x)
        assert blocks.mean.tobytes() == expected.mean.tobytes(), method
    with pytest.raises(ValueError, match="per_bead needs each bead's MSD"):
        blocks.per_bead


def test_types_and_fit_as_the_command_line_reports_them(example_positions, tmp_path):
    folder = tmp_path / "typed"
    folder.mkdir()
    # The example's frames with three types, for the command line.
    for k in range(FRAMES):
        lines = (EXAMPLE / f"traj.{k * DELTA_T}").read_text().splitlines()
        for n in range(9, len(lines)):
            fields = lines[n].split()
            fields[1] = str(int(fields[0]) % 3 or 3)
            lines[n] = " ".join(fields)
        (folder / f"traj.{k * DELTA_T}").write_text("\n".join(lines) + "\n")
    assert cli(["--fit", "--by-type", "traj.", "lj", str(FRAMES), str(BEADS), str(DELTA_T)],
               folder).returncode == 0
    ids = np.arange(1, BEADS + 1)
    types = np.where(ids % 3 == 0, 3, ids % 3)
    r = msd.MSD().compute(example_positions, types=types, delta_t=DELTA_T)
    import json
    assert r.fit() == json.loads((folder / "MSD_lj.json").read_text())
    assert cli(["--fit", "--axes", "xy", "traj.", "xy", str(FRAMES), str(BEADS), str(DELTA_T)],
               folder).returncode == 0
    planar = msd.MSD(axes="xy").compute(example_positions, types=types, delta_t=DELTA_T)
    assert planar.fit() == json.loads((folder / "MSD_xy.json").read_text())
    assert cli(["--fit-method", "gls", "traj.", "gls", str(FRAMES), str(BEADS), str(DELTA_T)],
               folder).returncode == 0
    assert r.fit(method="gls") == json.loads((folder / "MSD_gls.json").read_text())
    rows = [line.split() for line in (folder / "MSD_lj.types").read_text().splitlines()
            if not line.startswith("#")]
    assert list(r.types) == [1, 2, 3]
    for column, t in enumerate(r.types):
        assert [f"{v:g}" for v in r.type_means[column]] == [row[1 + column] for row in rows]
    window = r.fit(window=(10, 30))
    assert window["fit_from"] == 10 and window["fit_to"] == 30
    with pytest.raises(ValueError, match="method must be 't'"):
        r.fit(method="z")


def test_positions_are_read_in_place():
    # The peak of a fresh interpreter: the array, plus small stores, plus no copy.
    script = textwrap.dedent("""
        import resource, numpy as np, msd
        x = np.random.default_rng(1).standard_normal((100, 100_000, 3))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        r = msd.MSD(max_lag=2, threads=2).compute(x)
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(x.nbytes // 1024, after - before)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    array_kb, grown_kb = map(int, done.stdout.split())
    stores_kb = 3 * 100_000 * 8 // 1024
    assert grown_kb < stores_kb + array_kb // 10, (array_kb, grown_kb)


@pytest.mark.parametrize("make, error, text", [
    (lambda x: x.astype(np.float16), TypeError, "must be float64 or float32, got float16"),
    (lambda x: x.astype(np.int64), TypeError, "must be float64 or float32, got int64"),
    (lambda x: x[::2], ValueError, "must be C-contiguous"),
    (lambda x: np.asfortranarray(x), ValueError, "must be C-contiguous"),
    (lambda x: x.reshape(6, 4, 2), ValueError, r"shape \(frames, beads, 3\), got \(6, 4, 2\)"),
    (lambda x: x[0], ValueError, r"shape \(frames, beads, 3\)"),
    (lambda x: x.tolist(), TypeError, ""),
])
def test_other_arrays_are_refused_with_what_to_pass(make, error, text):
    x = np.zeros((4, 4, 3))
    with pytest.raises(error, match=text) as raised:
        msd.MSD().compute(make(x))
    if text:
        assert "np.ascontiguousarray(x, dtype=np.float64)" in str(raised.value)


def test_a_non_finite_position_is_named():
    for dtype in (np.float64, np.float32):
        x = np.zeros((5, 4, 3), dtype=dtype)
        x[3, 2, 1] = np.inf
        with pytest.raises(ValueError, match=r"positions\[3, 2, 1\] is not finite"):
            msd.MSD().compute(x)


@pytest.mark.parametrize("keywords", [
    {}, {"method": "fft"}, {"mean_only": True, "log_lags": 5}, {"per_axis": True, "axes": "xz"},
    {"non_gaussian": True, "van_hove": "2:5", "errors": True}, {"com": True}, {"remove_drift": "all"},
    {"fit_method": "blocks"},
])
def test_float32_gives_the_bits_of_the_same_values_as_float64(keywords):
    # 1030 beads: more than a pass hands the analyses that copy the positions.
    rng = np.random.default_rng(8)
    x32 = np.cumsum(rng.standard_normal((30, 1030, 3), dtype=np.float32), axis=0)
    mol = np.arange(1030) // 4 + 1
    single = msd.MSD(threads=3, **keywords).compute(x32, mol=mol)
    double = msd.MSD(threads=3, **keywords).compute(x32.astype(np.float64), mol=mol)
    assert single.mean.tobytes() == double.mean.tobytes()
    for name in double.arrays:
        assert single.arrays[name].tobytes() == double.arrays[name].tobytes(), name
    if "mean_only" not in keywords:
        assert single.per_bead.tobytes() == double.per_bead.tobytes()
        assert single.fit() == double.fit()


def test_float32_positions_are_read_in_place():
    # A fresh interpreter's peak while computing: the stores, not a float64
    # copy of the array (which would be twice its size).
    script = textwrap.dedent("""
        import resource, numpy as np, msd
        x = np.random.default_rng(1).standard_normal((100, 100_000, 3), dtype=np.float32)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        r = msd.MSD(max_lag=2, threads=2).compute(x)
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(x.nbytes // 1024, after - before)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    array_kb, grown_kb = map(int, done.stdout.split())
    stores_kb = 3 * 100_000 * 8 // 1024
    assert grown_kb < stores_kb + array_kb // 10, (array_kb, grown_kb)


@pytest.mark.parametrize("keywords", [
    {"non_gaussian": True}, {"van_hove": "2:4"}, {"fit_method": "blocks"},
])
def test_analyses_that_copy_the_positions_copy_a_block_of_beads_at_a_time(keywords):
    # Their copy is a pass of at most 1024 beads; a copy of every bead would
    # grow the peak by the array's size again, beyond the stores of 11 lags.
    script = textwrap.dedent(f"""
        import resource, numpy as np, msd
        x = np.random.default_rng(1).standard_normal((40, 100_000, 3))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        r = msd.MSD(max_lag=10, threads=2, **{keywords!r}).compute(x)
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(x.nbytes // 1024, after - before)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    array_kb, grown_kb = map(int, done.stdout.split())
    assert grown_kb < array_kb // 2, (array_kb, grown_kb)


def test_arrays_write_no_file(tmp_path, monkeypatch):
    # Every analysis hands its arrays instead: in a folder that can take no
    # file (removed while it is the working one), none tries to make one.
    gone = tmp_path / "gone"
    gone.mkdir()
    monkeypatch.chdir(gone)
    gone.rmdir()
    x = np.cumsum(np.random.default_rng(3).standard_normal((30, 12, 3)), axis=0)
    r = msd.MSD(errors=True, fit_method="blocks", non_gaussian=True, fs_q="1", van_hove="2:4",
                per_axis=True).compute(x)
    assert {"sem", "ngp", "fsqt", "vanhove_count", "per_axis"} <= set(r.arrays)
    assert r.fit(method="blocks")["D"] > 0


def test_errors_carry_the_command_line_messages(tmp_path):
    broken = tmp_path / "broken"
    shutil.copytree(EXAMPLE, broken)
    (broken / "traj.300").unlink()
    bad = tmp_path / "bad"
    shutil.copytree(EXAMPLE, bad)
    lines = (bad / "traj.200").read_text().splitlines()
    lines[20] = lines[20].replace(" ", " x", 1)
    (bad / "traj.200").write_text("\n".join(lines) + "\n")
    cases = [
        (broken, {}, {}, msd.Error),
        (bad, {}, {}, msd.Error),
        (EXAMPLE, {"max_lag": 60}, {}, ValueError),
        (EXAMPLE, {"method": "slow"}, {}, ValueError),
        (EXAMPLE, {"memory_limit": "lots"}, {}, ValueError),
        (EXAMPLE, {}, {"beads": 0}, ValueError),
    ]
    for folder, keywords, shape, error in cases:
        counts = {"frames": FRAMES, "beads": BEADS, "delta_t": DELTA_T, **shape}
        options = []
        for name, value in keywords.items():
            options += ["--" + name.replace("_", "-"), str(value)]
        done = cli([*options, "traj.", "x", str(counts["frames"]), str(counts["beads"]),
                    str(counts["delta_t"])], folder)
        assert done.returncode != 0
        # A missing frame is told in the console log, and its hint on standard error.
        if folder is broken:
            assert "is not there" in done.stdout.strip().splitlines()[-1]
        message = done.stderr.strip().splitlines()[-1].removeprefix("msd: ")
        with pytest.raises(error) as raised:
            msd.MSD(**keywords).run(str(folder / "traj."), **counts)
        assert str(raised.value).replace(str(folder) + "/", "") == message, (keywords, shape)
    with pytest.raises(ValueError, match="threads must be a positive integer"):
        msd.MSD(threads=0).compute(np.zeros((3, 2, 3)))
    with pytest.raises(ValueError, match="is not an MSD.. keyword"):
        msd.MSD(plot=True)


def test_the_gil_is_released_while_the_kernel_runs():
    x = np.random.default_rng(2).standard_normal((300, 10_000, 3))
    started = time.perf_counter()
    msd.MSD(threads=1).compute(x)
    alone = time.perf_counter() - started
    ticks = 0
    worker = threading.Thread(target=lambda: msd.MSD(threads=1).compute(x))
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    # A held GIL would leave the loop a tick or two.
    assert ticks > min(50, alone * 200), (ticks, alone)


def test_results_are_read_only_views_that_outlive_the_result(example_positions):
    r = msd.MSD(max_lag=5).compute(example_positions)
    per_bead, mean = r.per_bead, r.mean
    assert not per_bead.flags.writeable and not per_bead.flags.owndata
    assert per_bead.base is r.per_bead.base or per_bead.ctypes.data == r.per_bead.ctypes.data
    del r
    assert per_bead.shape == (6, BEADS) and mean[0] == 0
    assert "<table>" in msd.MSD(max_lag=3).compute(example_positions)._repr_html_()


# HDF5 is loaded by the H5MD reader and by the netCDF library, whichever
# comes first: one process reads both, in either order, as the command line.
@pytest.mark.parametrize("order", [("run.h5", "orthogonal-netcdf4.nc"),
                                   ("orthogonal-netcdf4.nc", "run.h5")])
def test_h5md_and_netcdf4_in_one_process(tmp_path, order):
    files = {"run.h5": SOURCE / "tests/data/formats/h5md/run.h5",
             "orthogonal-netcdf4.nc": SOURCE / "tests/data/formats/netcdf/orthogonal-netcdf4.nc"}
    script = "import msd, sys\n"
    for i, name in enumerate(order + order[:1]):
        script += (f"msd.MSD().run({str(files[name])!r}, frames=11, beads=108, delta_t=100)"
                   f".to_table({str(tmp_path / f'{i}')!r})\n")
    subprocess.run([sys.executable, "-c", script], cwd=tmp_path, check=True)
    for i, name in enumerate(order + order[:1]):
        done = cli([str(files[name]), f"cli{i}", "11", "108", "100"], tmp_path)
        assert done.returncode == 0, done.stderr
        assert (tmp_path / f"{i}").read_bytes() == (tmp_path / f"MSD_cli{i}").read_bytes(), name


def test_the_installed_module_imports_from_a_fresh_interpreter(tmp_path):
    build = os.environ["MSD_BUILD_DIR"]
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path / "prefix")],
                   check=True, capture_output=True)
    site = tmp_path / "prefix" / "lib" / "python3" / "dist-packages"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    done = subprocess.run([sys.executable, "-c",
                           "import msd, numpy as np; print(msd.__file__); "
                           "print(msd.MSD().compute(np.ones((3, 2, 3))).mean.tolist())"],
                          cwd=tmp_path, env=env, capture_output=True, text=True, check=True)
    assert done.stdout.splitlines() == [str(site / "msd" / "__init__.py"), "[0.0, 0.0, 0.0]"]


def fresh_import(path, cwd, code="import msd; print(msd.__file__, msd.MSD.__name__)"):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(path)
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True, text=True)


def test_the_build_folder_imports_and_a_folder_without_the_compiled_part_says_what_builds_it(tmp_path):
    build = pathlib.Path(os.environ["MSD_BUILD_DIR"]) / "python"
    # From the sources' root, whose python/msd/ has no compiled part.
    done = fresh_import(build, SOURCE)
    assert done.returncode == 0 and done.stdout.split() == [str(build / "msd" / "__init__.py"), "MSD"], done.stderr
    (tmp_path / "msd").mkdir()
    shutil.copy(SOURCE / "python" / "msd" / "__init__.py", tmp_path / "msd")
    done = fresh_import(tmp_path, tmp_path)
    assert done.returncode != 0 and "circular" not in done.stderr
    assert "compiled part (_core) is not beside" in done.stderr and "cmake --build --preset default" in done.stderr


def test_a_failed_install_leaves_nothing_half_written(tmp_path):
    build = pathlib.Path(os.environ["MSD_BUILD_DIR"]) / "python" / "msd"
    core = next(build.glob("_core*.so"))
    dest = tmp_path / "site" / "msd"
    script = SOURCE / "cmake" / "install_python_module.cmake"

    def install(files):
        return subprocess.run(["cmake", f"-DMSD_PY_FILES={';'.join(map(str, files))}", f"-DMSD_PY_DEST={dest}",
                               "-DMSD_PY_HINT=build it", "-P", str(script)], capture_output=True, text=True)

    good = [core, build / "__init__.py"]
    for files, before, text in [
        ([core, tmp_path / "not-built.py"], False, "not-built.py is not built: build it, then install again"),
        (good, False, None),
        ([core, tmp_path], True, "cannot install"),           # a copy that fails, over a good install
        ([core, tmp_path / "not-built.py"], True, "is not built"),
    ]:
        assert dest.exists() == before
        done = install(files)
        assert not dest.with_name("msd.partial").exists(), files
        if text is None:
            assert done.returncode == 0, done.stderr
        else:
            assert done.returncode != 0 and text in " ".join(done.stderr.split()), done.stderr
        if dest.exists():
            assert sorted(p.name for p in dest.iterdir()) == sorted(f.name for f in good)
            imported = fresh_import(dest.parent, tmp_path)
            assert imported.stdout.split() == [str(dest / "__init__.py"), "MSD"], imported.stderr


def test_the_mdanalysis_example():
    if importlib.util.find_spec("MDAnalysis") is None:
        pytest.skip("python3-mdanalysis is not installed")
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / "python" / "mdanalysis.py")],
                          capture_output=True, text=True, check=True)
    assert "EinsteinMSD agrees to 1e-4 relative: True" in done.stdout
    assert "give the same bits: True" in done.stdout


def write_dump(folder, x, types, mol, masses=None, boxes=None, charges=None):
    """Frames traj.0, traj.1, ... of unwrapped positions, each double's shortest text;
    boxes: each frame's sides (frames, 3), else 10 on every axis; charges: a q column."""
    folder.mkdir()
    columns = ("id mol type" + (" q" if charges is not None else "") +
               (" mass" if masses is not None else "") + " xu yu zu")
    for k, frame in enumerate(x):
        sides = [10.0] * 3 if boxes is None else boxes[k]
        lines = ["ITEM: TIMESTEP", str(k), "ITEM: NUMBER OF ATOMS", str(len(frame)),
                 "ITEM: BOX BOUNDS pp pp pp", *(f"0 {float(side)!r}" for side in sides),
                 "ITEM: ATOMS " + columns]
        for i, position in enumerate(frame):
            extra = [] if charges is None else [repr(float(charges[i]))]
            extra += [] if masses is None else [repr(float(masses[i]))]
            lines.append(" ".join([str(i + 1), str(mol[i]), str(types[i]), *extra,
                                   *map(repr, map(float, position))]))
        (folder / f"traj.{k}").write_text("\n".join(lines) + "\n")


@pytest.fixture(scope="module")
def molecules():
    # 7 molecules of 1 to 4 beads (ids not grouped by molecule), 3 types, a drift.
    rng = np.random.default_rng(5)
    frames, beads = 30, 17
    x = np.cumsum(0.2 * rng.standard_normal((frames, beads, 3)), axis=0)
    x += np.linspace(0, 3, frames)[:, None, None] * np.array([1.0, -0.5, 0.25])
    x = np.ascontiguousarray(x + 5)
    mol = np.array([3, 1, 1, 7, 2, 3, 2, 2, 5, 4, 4, 6, 6, 6, 6, 4, 1])
    types = np.array([1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2])
    masses = np.array([1.0, 12.011, 1.008, 15.999, 2.5] * 3 + [7.0, 0.5])
    return x, types, mol, masses


@pytest.mark.parametrize("keywords, options, column", [
    ({"com": True}, ["--com"], False),
    ({"remove_drift": "all"}, ["--remove-drift", "all"], False),
    ({"remove_drift": "type=2,3", "masses": {1: 1.5, 2: 12.011, 3: 0.25}},
     ["--remove-drift", "type=2,3", "--masses", "1=1.5,2=12.011,3=0.25"], False),
    ({"com": True, "remove_drift": "type=2", "masses": "1=2,2=3,3=4"},
     ["--com", "--remove-drift", "type=2", "--masses", "1=2,2=3,3=4"], False),
    ({"com": True, "remove_drift": "all"}, ["--com", "--remove-drift", "all"], True),
    ({"com": True, "per_axis": True, "axes": "xz", "method": "fft"},
     ["--com", "--per-axis", "--axes", "xz", "--method", "fft"], True),
    ({"com": True, "mean_only": True, "log_lags": 6}, ["--com", "--mean-only", "--log-lags", "6"], False),
    ({"per_axis": True, "max_lag": 12}, ["--per-axis", "--max-lag", "12"], False),
])
def test_centres_drift_and_axes_give_the_command_line_tables(molecules, tmp_path, keywords, options,
                                                            column):
    x, types, mol, masses = molecules
    folder = tmp_path / "frames"
    write_dump(folder, x, types, mol, masses if column else None)
    frames, beads = x.shape[:2]
    counts = [str(frames), str(beads), "1"]
    fit = [] if "--mean-only" in options else ["--fit"]
    done = cli([*fit, *options, "traj.", "t", *counts], folder)
    assert done.returncode == 0, done.stderr
    run = msd.MSD(**keywords).run(str(folder / "traj."), frames=frames, beads=beads, delta_t=1)
    array = msd.MSD(**keywords, threads=3).compute(x, types=types, mol=mol,
                                                   masses=masses if column else None)
    for result, name in ((run, "run"), (array, "compute")):
        result.to_table(tmp_path / name)
        assert (tmp_path / name).read_bytes() == (folder / "MSD_t").read_bytes(), name
        assert result.mean.tobytes() == run.mean.tobytes(), name
        if "com" in keywords or "remove_drift" in keywords:
            # run's log is the command line's (its fit line aside); compute's has no frames to name.
            line = 1 if result is run else 0
            assert done.stdout.splitlines()[1] == result.log.splitlines()[line], name
        if fit:
            import json
            assert result.fit() == json.loads((folder / "MSD_t.json").read_text()), name
            assert result.per_bead.tobytes() == run.per_bead.tobytes(), name
    log = run.log.replace(str(folder) + "/", "")
    assert done.stdout.startswith(log) and log.count("\n") > frames
    if "com" in keywords:
        assert list(array.mols) == sorted(set(mol)) and array.beads == len(set(mol))
    if "per_axis" in keywords:
        rows = [line.split() for line in (folder / "MSD_t.axes").read_text().splitlines()]
        assert rows[0] == ["#time", *array.axes]
        assert [[f"{v:g}" for v in row] for row in array.per_axis] == [row[1:] for row in rows[1:]]
        assert array.per_axis.tobytes() == run.per_axis.tobytes()
        # Each axis alone is the MSD summed over that axis only.
        for j, axis in enumerate(array.axes):
            alone = {**keywords, "axes": axis, "per_axis": False}
            one = msd.MSD(**alone).compute(x, types=types, mol=mol,
                                           masses=masses if column else None)
            assert one.mean.tobytes() == np.ascontiguousarray(array.per_axis[:, j]).tobytes(), axis
    else:
        with pytest.raises(ValueError, match=r"MSD\(per_axis=True\)"):
            array.per_axis


def test_centres_and_drift_refuse_what_they_cannot_use(molecules, tmp_path):
    x, types, mol, masses = molecules
    folder = tmp_path / "frames"
    write_dump(folder, x, types, np.where(np.arange(len(mol)) == 4, 0, mol))
    frames, beads = x.shape[:2]
    # The command line's messages, from run() and from compute() on the same kinds.
    for keywords, options in [
        ({"com": True}, ["--com"]),
        ({"remove_drift": "type=9"}, ["--remove-drift", "type=9"]),
        ({"remove_drift": "all", "masses": {1: 1.0, 3: 2.0}}, ["--remove-drift", "all", "--masses", "1=1.0,3=2.0"]),
        ({"masses": {1: 1.0}}, ["--masses", "1=1.0"]),
        ({"remove_drift": "some"}, ["--remove-drift", "some"]),
    ]:
        done = cli([*options, "traj.", "t", str(frames), str(beads), "1"], folder)
        assert done.returncode != 0
        message = done.stderr.strip().splitlines()[-1].removeprefix("msd: ")
        with pytest.raises((msd.Error, ValueError)) as raised:
            msd.MSD(**keywords).run(str(folder / "traj."), frames=frames, beads=beads, delta_t=1)
        assert str(raised.value) == message, options
        with pytest.raises((msd.Error, ValueError)) as raised:
            msd.MSD(**keywords).compute(x, types=types, mol=np.where(np.arange(len(mol)) == 4, 0, mol))
        assert str(raised.value) == message, options
    for keywords, arrays, text in [
        ({"com": True}, {}, r"com needs compute\(mol=\.\.\.\)"),
        ({}, {"masses": masses}, "masses weigh centres of mass: they need com, remove_drift or onsager"),
        ({"com": True}, {"mol": mol, "masses": np.where(np.arange(len(mol)) == 3, -1.0, masses)},
         r"masses\[3\] is -1.0; a mass must be a positive number"),
        ({"remove_drift": "all"}, {"masses": masses[:5]}, r"one mass per bead \(17\)"),
        # A zero mass leaves every centre finite: only the check refuses it.
        ({"remove_drift": "all"}, {"masses": np.where(np.arange(len(mol)) == 3, 0.0, masses)},
         r"masses\[3\] is 0.0; a mass must be a positive number"),
    ]:
        with pytest.raises(ValueError, match=text):
            msd.MSD(**keywords).compute(x, types=types, **arrays)


# Charges by type (as MSD's keyword or compute's) or one per bead (as a q
# column), alone, with com and with onsager (masses per bead, as a mass column).
CHARGES = np.array([1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 1.0, -1.0, 0.25, -0.25, 1.5, -1.5, 1.0, -1.0,
                    0.5, -0.5, 0.0])


@pytest.mark.parametrize("keywords, arrays, options, column", [
    ({"charges": {1: 1.0, 2: -1.0, 3: 0.5}}, {}, ["--charges", "1=1.0,2=-1.0,3=0.5"], False),
    ({}, {"charges": {1: 1.0, 2: -1.0, 3: 0.5}}, ["--charges", "1=1.0,2=-1.0,3=0.5"], False),
    ({"com": True}, {"charges": "1=2,2=-1,3=0"}, ["--com", "--charges", "1=2,2=-1,3=0"], False),
    ({}, {"charges": CHARGES}, [], True),
    ({"com": True}, {"charges": CHARGES}, ["--com"], True),
    ({"onsager": True}, {"charges": CHARGES}, ["--onsager"], True),
    ({"onsager": True, "com": True}, {"charges": CHARGES}, ["--onsager", "--com"], True),
])
def test_conductivity_on_arrays_gives_the_command_lines_values(molecules, tmp_path, keywords, arrays,
                                                               options, column):
    import json
    x, types, mol, masses = molecules
    folder = tmp_path / "frames"
    write_dump(folder, x, types, mol, masses if column else None, charges=CHARGES if column else None)
    frames, beads = x.shape[:2]
    done = cli(["-q", "--conductivity", "300", "--units", "real", *options, "traj.", "c", str(frames),
                str(beads), "1"], folder)
    assert done.returncode == 0, done.stderr
    c = json.loads((folder / "MSD_c.json").read_text())["conductivity"]
    every = {"conductivity": 300, "units": "real", **keywords}
    weighed = column and ("com" in keywords or "onsager" in keywords)
    array = msd.MSD(**every, threads=3).compute(x, types=types, mol=mol, box=[10.0, 10.0, 10.0],
                                                masses=masses if weighed else None, **arrays)
    # run: the same charges by type, or the q column.
    by_type = {} if column or "charges" in keywords else {"charges": arrays["charges"]}
    run = msd.MSD(**every, **by_type).run(str(folder / "traj."), frames=frames, beads=beads, delta_t=1)
    values = array.arrays["conductivity"]
    assert [values[0], values[3], values[6]] == [c["sigma_EH"], c["sigma_NE"], c["haven_ratio"]]
    assert [values[4], values[5]] == c["sigma_NE_ci95"] and values[9] == c["temperature"]
    assert values[10] == c["volume"] == 1000.0
    for name in ("mscd", "mscd_self", "conductivity") + (("onsager",) if "onsager" in keywords else ()):
        assert array.arrays[name].tobytes() == run.arrays[name].tobytes(), name
    table = np.loadtxt(folder / "MSD_c.mscd")
    np.testing.assert_allclose(array.arrays["mscd"], table[:, 1], rtol=1e-5, atol=1e-9)
    np.testing.assert_allclose(array.arrays["mscd_self"], table[:, 2], rtol=1e-5, atol=1e-9)
    if "onsager" in keywords:
        pairs = np.loadtxt(folder / "MSD_c.onsager")[:, 1:]
        np.testing.assert_allclose(array.arrays["onsager"], pairs, rtol=1e-5, atol=1e-9)


def test_conductivity_on_arrays_refuses_what_it_cannot_use(molecules):
    x, types, mol, masses = molecules
    box = [10.0, 10.0, 10.0]
    for keywords, arrays, text in [
        ({"conductivity": 300, "units": "real"}, {"charges": CHARGES},
         r"conductivity needs compute\(box=\.\.\.\)"),
        ({}, {"charges": CHARGES, "box": box}, "charges weigh the charge dipole: they need conductivity"),
        ({"conductivity": 300, "units": "real"}, {"charges": CHARGES[:5], "box": box},
         r"one charge per bead \(17\)"),
        ({"conductivity": 300, "units": "real"},
         {"charges": np.column_stack((CHARGES, CHARGES)), "box": box}, r"one charge per bead \(17\)"),
        ({"conductivity": 300, "units": "real"},
         {"charges": np.where(np.arange(17) == 2, np.nan, CHARGES), "box": box},
         r"charges\[2\] is nan; a charge must be a finite number"),
        ({"conductivity": 300}, {"charges": CHARGES, "box": box}, "--conductivity needs the unit style"),
        ({"conductivity": 300, "units": "real"}, {"box": box}, "--conductivity needs charges"),
        ({"conductivity": 300, "units": "real"}, {"charges": {1: 1.0, 2: -1.0}, "box": box},
         "--charges gives no charge for type 3"),
    ]:
        with pytest.raises((msd.Error, ValueError), match=text):
            msd.MSD(**keywords).compute(x, types=types, mol=mol, **arrays)


def test_masses_by_type_keep_every_digit(molecules, tmp_path):
    import json
    x, types, mol, _ = molecules
    folder = tmp_path / "frames"
    write_dump(folder, x, types, mol)
    frames, beads = x.shape[:2]
    # To 6 digits 1.0000001 is 1: the two give different D, each the command line's.
    fits = []
    for first in (1.0000001, 1.0):
        masses = {1: first, 2: 12.011, 3: 1.008}
        text = f"1={first!r},2=12.011,3=1.008"
        done = cli(["--com", "--fit", "--masses", text, "traj.", "t", str(frames), str(beads), "1"],
                   folder)
        assert done.returncode == 0, done.stderr
        expected = json.loads((folder / "MSD_t.json").read_text())
        result = msd.MSD(com=True, masses=masses).compute(x, types=types, mol=mol)
        assert result.fit() == expected, text
        given = msd.MSD(com=True, masses=text).compute(x, types=types, mol=mol)
        assert result.per_bead.tobytes() == given.per_bead.tobytes(), text
        fits.append(expected["D"])
    assert fits[0] != fits[1]


def test_a_box_per_frame_gives_each_frame_its_sides(tmp_path):
    import json
    rng = np.random.default_rng(8)
    frames, beads = 12, 9
    x = np.ascontiguousarray(np.cumsum(0.3 * rng.standard_normal((frames, beads, 3)), axis=0) + 5)
    types = np.arange(beads) % 2 + 1
    mol = np.arange(beads) + 1
    # A cubic box that grows, then one frame that is not cubic.
    growing = np.repeat((10 + 0.25 * np.arange(frames))[:, None], 3, axis=1)
    flat = growing.copy()
    flat[7, 2] *= 1.01
    options = ["--fit", "--finite-size", "0.85,2.5", "--units", "lj"]
    keywords = {"finite_size": "0.85,2.5", "units": "lj"}
    for name, boxes in (("growing", growing), ("flat", flat)):
        folder = tmp_path / name
        write_dump(folder, x, types, mol, boxes=boxes)
        done = cli([*options, "traj.", "t", str(frames), str(beads), "1"], folder)
        array = msd.MSD(**keywords).compute(x, types=types, mol=mol, box=boxes)
        if name == "flat":
            assert done.returncode == 2
            with pytest.raises(ValueError) as raised:
                array.fit()
            assert str(raised.value) == done.stderr.strip().splitlines()[-1].removeprefix("msd: ")
            assert "frame 7's" in str(raised.value)
            continue
        assert done.returncode == 0, done.stderr
        expected = json.loads((folder / "MSD_t.json").read_text())
        assert array.fit() == expected
        # The mean of each frame's mean side, in frame order.
        assert expected["box_changes"] is True
        assert expected["box_length"] == sum(sum(side) / 3 for side in growing.tolist()) / frames
        first = msd.MSD(**keywords).compute(x, types=types, mol=mol, box=growing[0]).fit()
        assert first["box_changes"] is False and first["box_length"] == 10.0


@pytest.fixture(scope="module")
def walkers(tmp_path_factory):
    # More beads than the module hands the analyses at once, in molecules of 3.
    rng = np.random.default_rng(11)
    frames, beads = 16, 2300
    x = np.ascontiguousarray(np.cumsum(0.3 * rng.standard_normal((frames, beads, 3)), axis=0) + 5)
    mol = np.arange(beads) // 3 + 1
    types = np.arange(beads) % 2 + 1
    folder = tmp_path_factory.mktemp("walkers") / "frames"
    write_dump(folder, x, types, mol)
    return x, types, mol, folder


def g(values):
    return [f"{v:g}" for v in values]


def rows_of(path):
    return [line.split() for line in path.read_text().splitlines()]


def assert_analysis_tables(result, base, keywords):
    """The analyses' arrays print as the command line's tables beside `base` do."""
    if "errors" in keywords:
        rows = rows_of(base.with_suffix(".err"))
        assert [g(result.times), g(result.mean), g(result.sem)] == [list(c) for c in zip(*rows[1:])]
    if "non_gaussian" in keywords:
        ngp = result.non_gaussian
        rows = rows_of(base.with_suffix(".ngp"))
        assert [g(ngp["times"]), g(ngp["r2"]), g(ngp["r4"]), g(ngp["alpha2"])] == \
            [list(c) for c in zip(*rows[1:])]
    if "fs_q" in keywords:
        fs = result.fs_q
        rows = rows_of(base.with_suffix(".fsqt"))
        assert rows[0] == ["#time", *[f"q_{q:g}" for q in fs["q"]]]
        assert [[f"{t:g}", *g(row)] for t, row in zip(fs["times"], fs["fs"])] == rows[1:]
    if "van_hove" in keywords:
        vh = result.van_hove
        edges = [*g(vh["edges"]), "inf"]
        expected = [[str(lag), f"{t:g}", edges[k], edges[k + 1], str(int(count)), f"{density:g}"]
                    for lag, t, counts, densities in zip(vh["lags"], vh["times"], vh["count"],
                                                         vh["density"])
                    for k, (count, density) in enumerate(zip(counts, densities))]
        assert expected == rows_of(base.with_suffix(".vanhove"))[1:]
        assert np.all((vh["edges"][:-1] < vh["centres"]) & (vh["centres"] < vh["edges"][1:]))
    if "per_axis" in keywords:
        rows = rows_of(base.with_suffix(".axes"))
        assert rows[0] == ["#time", *result.axes]
        assert [[f"{v:g}" for v in row] for row in result.per_axis] == [row[1:] for row in rows[1:]]


@pytest.mark.parametrize("name, keywords, options", [
    ("all", {"errors": True, "non_gaussian": True, "fs_q": "1,2.5", "van_hove": "3:30",
             "van_hove_lags": "1,10"},
     ["--errors", "--non-gaussian", "--fs-q", "1,2.5", "--van-hove", "3:30", "--van-hove-lags", "1,10"]),
    ("planar", {"non_gaussian": True, "van_hove": "2.5:8", "axes": "xy", "log_lags": 6},
     ["--non-gaussian", "--van-hove", "2.5:8", "--axes", "xy", "--log-lags", "6"]),
    ("lags", {"errors": True, "fs_q": "0.5", "max_lag": 9}, ["--errors", "--fs-q", "0.5", "--max-lag", "9"]),
])
def test_analyses_give_the_command_line_tables(walkers, name, keywords, options):
    x, types, mol, folder = walkers
    frames, beads = x.shape[:2]
    done = cli([*options, "traj.", name, str(frames), str(beads), "1"], folder)
    assert done.returncode == 0, done.stderr
    run = msd.MSD(**keywords).run(str(folder / "traj."), frames=frames, beads=beads, delta_t=1)
    array = msd.MSD(**keywords, threads=3).compute(x, types=types, mol=mol)
    base = folder / f"MSD_{name}"
    for result in (run, array):
        assert_analysis_tables(result, base, keywords)
    # The array and the frames give the same bits, whatever the threads.
    for part in ("sem", "mean"):
        if part == "mean" or "errors" in keywords:
            assert getattr(array, part).tobytes() == getattr(run, part).tobytes(), part
    for part, key in (("non_gaussian", "alpha2"), ("fs_q", "fs"), ("van_hove", "count"),
                      ("van_hove", "density")):
        if part in keywords:
            assert getattr(array, part)[key].tobytes() == getattr(run, part)[key].tobytes(), part


def test_fit_blocks_and_finite_size_as_the_command_line_json(example_run, example_positions, tmp_path):
    import json
    shutil.copytree(EXAMPLE, tmp_path / "ex")
    folder = tmp_path / "ex"
    counts = [str(FRAMES), str(BEADS), str(DELTA_T)]
    assert cli(["--fit-method", "blocks", "traj.", "blocks", *counts], folder).returncode == 0
    assert cli(["--fit-method", "blocks", "--finite-size", "0.85,2.5,0.1", "--units", "lj", "traj.",
                "finite", *counts], folder).returncode == 0
    blocks = json.loads((folder / "MSD_blocks.json").read_text())
    array = msd.MSD(fit_method="blocks").compute(example_positions, delta_t=DELTA_T)
    assert array.fit() == blocks and array.fit(method="blocks") == blocks
    run = msd.MSD(fit_method="blocks", finite_size="0.85,2.5,0.1", units="lj").run(
        str(folder / "traj."), frames=FRAMES, beads=BEADS, delta_t=DELTA_T)
    finite = json.loads((folder / "MSD_finite.json").read_text())
    assert run.fit() == finite and "D_infinite" in finite
    boxes = []
    for k in range(FRAMES):
        lines = (EXAMPLE / f"traj.{k * DELTA_T}").read_text().splitlines()
        boxes.append([float(hi) - float(lo) for lo, hi in (lines[5 + a].split()[:2] for a in range(3))])
    keywords = {"fit_method": "blocks", "finite_size": "0.85,2.5,0.1", "units": "lj"}
    for box in (np.array(boxes), np.array(boxes[0])):
        assert msd.MSD(**keywords).compute(example_positions, delta_t=DELTA_T, box=box).fit() == finite
    # Without a unit style the fit says what the command line says.
    done = cli(["--finite-size", "0.85,2.5", "traj.", "nounits", *counts], folder)
    bare = msd.MSD(finite_size="0.85,2.5").run(str(folder / "traj."), frames=FRAMES, beads=BEADS,
                                                 delta_t=DELTA_T)
    with pytest.raises(ValueError) as raised:
        bare.fit()
    assert done.returncode != 0 and str(raised.value) == done.stderr.strip().splitlines()[-1].removeprefix("msd: ")
    for call, text in [
        (lambda: example_run.fit(method="blocks"), r"needs the time blocks .*MSD\(fit_method='blocks'\)"),
        (lambda: array.fit(window=(2, 8)), "it takes no window"),
        (lambda: msd.MSD(finite_size="1,1", units="lj").compute(example_positions),
         r"finite_size needs compute\(box=\.\.\.\)"),
        (lambda: msd.MSD(finite_size="1,1").compute(example_positions, box=[1.0, 1.0]),
         r"box must be the box sides \(3,\) or each frame's \(51, 3\)"),
        (lambda: msd.MSD(time_unit="ps").compute(example_positions),
         r"time_unit is not in the Python module; the command line's --time-unit"),
    ]:
        with pytest.raises(ValueError, match=text):
            call()


def test_analysis_keywords_refuse_bad_values_with_the_command_line_messages(example_run):
    for keywords, options in [
        ({"van_hove": "3"}, ["--van-hove", "3"]),
        ({"van_hove_lags": "1,2"}, ["--van-hove-lags", "1,2"]),
        ({"van_hove": "3:30", "van_hove_lags": "60"}, ["--van-hove", "3:30", "--van-hove-lags", "60"]),
        ({"fs_q": "1,x"}, ["--fs-q", "1,x"]),
        ({"non_gaussian": True, "method": "fft"}, ["--non-gaussian", "--method", "fft"]),
        ({"errors": True, "mean_only": True}, ["--errors", "--mean-only"]),
        ({"fit_method": "block"}, ["--fit-method", "block"]),
        ({"finite_size": "1"}, ["--finite-size", "1"]),
        ({"units": "furlong"}, ["--units", "furlong"]),
    ]:
        done = cli([*options, "traj.", "lj", str(FRAMES), str(BEADS), str(DELTA_T)], EXAMPLE)
        assert done.returncode == 2, options
        with pytest.raises(ValueError) as raised:
            msd.MSD(**keywords).run(str(EXAMPLE / "traj."), frames=FRAMES, beads=BEADS, delta_t=DELTA_T)
        assert str(raised.value) == done.stderr.strip().splitlines()[-1].removeprefix("msd: "), options
    for part, text in [("sem", r"MSD\(errors=True\)"), ("non_gaussian", r"MSD\(non_gaussian=True\)"),
                       ("fs_q", r"MSD\(fs_q="), ("van_hove", r"MSD\(van_hove=")]:
        with pytest.raises(ValueError, match=text):
            getattr(example_run, part)


def test_reading_keywords_work_in_run_and_are_refused_on_arrays(molecules, tmp_path):
    x, types, mol, _ = molecules
    folder = tmp_path / "frames"
    write_dump(folder, x, types, mol)
    frames = x.shape[0]
    chosen = np.flatnonzero(types != 2)
    for keywords, options in [({"select": "type=1,3"}, ["--select", "type=1,3"]),
                              ({"unwrap": "jumps"}, ["--unwrap", "jumps"]),
                              ({"format": "lammps-text"}, ["--format", "lammps-text"])]:
        beads = len(chosen) if "select" in keywords else x.shape[1]
        assert cli([*options, "traj.", "t", str(frames), str(beads), "1"], folder).returncode == 0
        run = msd.MSD(**keywords).run(str(folder / "traj."), frames=frames, beads=beads, delta_t=1)
        run.to_table(tmp_path / "table")
        assert (tmp_path / "table").read_bytes() == (folder / "MSD_t").read_bytes(), options
        with pytest.raises(ValueError, match=f"{next(iter(keywords))} chooses how run.. reads frames"):
            msd.MSD(**keywords).compute(x)
    selected = msd.MSD().compute(np.ascontiguousarray(x[:, chosen]))
    assert selected.per_bead.tobytes() == msd.MSD(select="type=1,3").run(
        str(folder / "traj."), frames=frames, beads=len(chosen), delta_t=1).per_bead.tobytes()


def write_timed_dump(folder, x, types, mol, timestep, delta_t, units="real"):
    """Frames as the engine writes them with its time and unit style: ITEM:
    UNITS and ITEM: TIME before each TIMESTEP, steps 0, delta_t, ..."""
    folder.mkdir()
    for k, frame in enumerate(x):
        step = k * delta_t
        lines = ["ITEM: UNITS", units, "ITEM: TIME", repr(step * timestep), "ITEM: TIMESTEP",
                 str(step), "ITEM: NUMBER OF ATOMS", str(len(frame)), "ITEM: BOX BOUNDS pp pp pp",
                 "0 20", "0 20", "0 20", "ITEM: ATOMS id mol type xu yu zu"]
        for i, position in enumerate(frame):
            lines.append(" ".join([str(i + 1), str(mol[i]), str(types[i]), *map(repr, map(float, position))]))
        (folder / f"traj.{step}").write_text("\n".join(lines) + "\n")


@pytest.mark.parametrize("name, keywords, options, run_args", [
    ("plain", {}, [], {}),
    ("analyses", {"errors": True, "non_gaussian": True, "fs_q": "0.5,2", "van_hove": "3:6"},
     ["--errors", "--non-gaussian", "--fs-q", "0.5,2", "--van-hove", "3:6"], {}),
    ("gls", {"fit_method": "gls", "max_lag": 12}, ["--fit-method", "gls", "--max-lag", "12"], {}),
    ("blocks", {"fit_method": "blocks"}, ["--fit-method", "blocks"], {}),
    ("finite", {"finite_size": "300,0.00089"}, ["--finite-size", "300,0.00089"], {}),
    ("centres", {"com": True, "per_axis": True, "axes": "xy"}, ["--com", "--per-axis", "--axes", "xy"], {}),
    ("meanonly", {"mean_only": True, "log_lags": 5}, ["--mean-only", "--log-lags", "5"], {}),
    ("timestep", {}, ["--timestep", "0.25"], {"timestep": 0.25}),
])
def test_run_on_timed_frames_gives_the_command_line_outputs(molecules, tmp_path, name, keywords,
                                                            options, run_args):
    import json
    import warnings
    x, types, mol, _ = molecules
    folder = tmp_path / "frames"
    write_timed_dump(folder, x, types, mol, timestep=2.0, delta_t=10)
    frames, beads = x.shape[:2]
    fit = [] if "mean_only" in keywords or any(o.startswith("--fit") for o in options) else ["--fit"]
    done = cli([*fit, *options, "traj.", name, str(frames), str(beads), "10"], folder)
    assert done.returncode == 0, done.stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = msd.MSD(**keywords).run(str(folder / "traj."), frames=frames, beads=beads,
                                         delta_t=10, **run_args)
        # The fit's own note comes with fit(), as it comes after the log.
        if "mean_only" not in keywords:
            assert result.fit() == json.loads((folder / f"MSD_{name}.json").read_text())
    told = [str(w.message) for w in caught if w.category is msd.MsdWarning]
    assert told == [line.removeprefix("msd: ") for line in done.stderr.splitlines()]
    assert told[:len(result.messages)] == result.messages
    assert ("disagrees with the frames' TIME" in told[0]) == ("timestep" in run_args)
    result.to_table(tmp_path / "table")
    assert (tmp_path / "table").read_bytes() == (folder / f"MSD_{name}").read_bytes()
    # The frames' time, not a step of 1: lag 1 is 10 steps of 2 fs (or of --timestep).
    assert result.times[1] == 10 * run_args.get("timestep", 2.0)
    assert_analysis_tables(result, folder / f"MSD_{name}", keywords)


@pytest.mark.parametrize("dtype, layout", [
    (np.float32, "reused"),     # one buffer overwritten at each step, as MDAnalysis's
    (np.float64, "fortran"),
    (np.float64, "list"),
])
def test_frames_accumulated_one_at_a_time_give_compute_bits(molecules, dtype, layout):
    x, types, mol, masses = molecules
    x = x.astype(dtype)
    frames = x.shape[0]
    keywords = {"com": True, "errors": True, "finite_size": "1.5,0.8", "units": "lj", "threads": 3}
    boxes = 10 + 0.01 * np.arange(frames)[:, None] * np.ones(3)
    analysis = msd.MSD(**keywords)
    buffer = np.empty_like(x[0])
    for k in range(frames):
        if layout == "reused":
            buffer[...] = x[k]
            frame = buffer
        else:
            frame = np.asfortranarray(x[k]) if layout == "fortran" else x[k].tolist()
        analysis.accumulate(frame, box=boxes[k])
    result = analysis.finish(types=types, mol=mol, masses=masses, delta_t=5)
    expected = msd.MSD(**keywords).compute(x, types=types, mol=mol, masses=masses, delta_t=5, box=boxes)
    for name in ("per_bead", "mean", "times", "sem"):
        assert getattr(result, name).tobytes() == getattr(expected, name).tobytes(), name
    assert result.fit() == expected.fit()
    # The series was let go: the next frames start a new one.
    for k in range(4):
        analysis.accumulate(x[k], box=boxes[k])
    assert analysis.finish(types=types, mol=mol, masses=masses).frames == 4


def test_accumulate_refuses_what_it_cannot_hold():
    x = np.zeros((3, 10, 3))
    for call, error, text in [
        (lambda a: a.accumulate(x[0]).accumulate(x[0, :5]), ValueError, r"shape \(10, 3\), as the first"),
        (lambda a: a.accumulate(x[0], box=[5, 5, 5]).accumulate(x[1]), ValueError, "every frame or with none"),
        (lambda a: a.finish(), ValueError, r"accumulate\(positions\) first"),
    ]:
        with pytest.raises(error, match=text):
            call(msd.MSD())
    # 10 beads x 3 doubles = 240 bytes a frame: 4K holds 17 frames, not 18.
    limited = msd.MSD(memory_limit="4K")
    for _ in range(17):
        limited.accumulate(x[0])
    with pytest.raises(msd.Error, match=r"18 frames x 10 beads need 0 MiB of positions, but --memory-limit is 4K"):
        limited.accumulate(x[0])


def needs(module):
    if importlib.util.find_spec(module) is None:
        pytest.skip(f"python3-{module.lower()} is not installed")


@pytest.fixture(scope="module")
def joined_example(tmp_path_factory):
    """The example's frames as one dump (MDAnalysis and ASE read one file), and
    the command line's tables of the frames, every one and every other."""
    folder = tmp_path_factory.mktemp("joined")
    shutil.copytree(EXAMPLE, folder / "frames")
    (folder / "run.lammpsdump").write_text(
        "".join((EXAMPLE / f"traj.{k * DELTA_T}").read_text() for k in range(FRAMES)))
    tables = {}
    for name, options, frames, delta_t in [("images", [], FRAMES, DELTA_T),
                                           ("jumps", ["--unwrap", "jumps"], FRAMES, DELTA_T),
                                           ("jumps2xy", ["--unwrap", "jumps", "--axes", "xy"], 26, 2 * DELTA_T)]:
        done = cli([*options, "traj.", name, str(frames), str(BEADS), str(delta_t)], folder / "frames")
        assert done.returncode == 0, done.stderr
        tables[name] = np.loadtxt(folder / "frames" / f"MSD_{name}")
    return folder, tables


@pytest.mark.parametrize("universe, keywords, run_args, table", [
    ({"unwrap_images": True}, {}, {}, "images"),
    ({}, {"unwrap": "jumps"}, {}, "jumps"),
    ({}, {"unwrap": "jumps", "msd_type": "xy"}, {"step": 2}, "jumps2xy"),
])
def test_the_mdanalysis_adapter_gives_the_command_line_msd(joined_example, universe, keywords, run_args, table):
    needs("MDAnalysis")
    import MDAnalysis as mda
    from MDAnalysis.analysis.msd import EinsteinMSD as Theirs
    folder, tables = joined_example
    u = mda.Universe(str(folder / "run.lammpsdump"), format="LAMMPSDUMP", **universe)
    ours = msd.mdanalysis.EinsteinMSD(u, **keywords).run(**run_args)
    expected = tables[table]
    frames = len(expected)
    # MDAnalysis keeps float32 positions: the MSD of values within 1e-7 of the dump's.
    assert ours.results.timeseries.shape == (frames,)
    assert ours.results.msds_by_particle.shape == (frames, BEADS)
    np.testing.assert_allclose(ours.results.timeseries, expected[:, -1], rtol=2e-5)
    np.testing.assert_allclose(ours.results.msds_by_particle, expected[:, 1:-1], rtol=2e-4, atol=1e-6)
    dt = u.trajectory.dt * run_args.get("step", 1)
    assert ours.results.delta_t == dt
    np.testing.assert_array_equal(ours.results.lagtimes, np.arange(frames) * dt)
    if "unwrap" not in keywords:
        # MDAnalysis's own, on the same float32 positions: its shapes, its values.
        theirs = Theirs(u, fft=False, **keywords).run(**run_args)
        assert theirs.results.timeseries.shape == ours.results.timeseries.shape
        np.testing.assert_allclose(ours.results.timeseries, theirs.results.timeseries, rtol=1e-10)
        np.testing.assert_allclose(ours.results.msds_by_particle, theirs.results.msds_by_particle,
                                   rtol=1e-9, atol=1e-12)


@pytest.mark.parametrize("keywords", [
    {"remove_drift": "all"}, {"finite_size": "0.85,2.5", "units": "lj"},
])
def test_the_mdanalysis_adapter_hands_masses_and_boxes_as_compute_takes_them(joined_example, keywords):
    # Masses below 1 still weigh the drift; each frame's box sides give finite_size.
    needs("MDAnalysis")
    import MDAnalysis as mda
    folder, _ = joined_example
    u = mda.Universe(str(folder / "run.lammpsdump"), format="LAMMPSDUMP", unwrap_images=True)
    masses = 0.25 + 0.25 * (np.arange(BEADS) % 3)
    u.add_TopologyAttr("masses", masses)
    frames = [(ts.positions.copy(), ts.dimensions[:3].copy()) for ts in u.trajectory]
    ours = msd.mdanalysis.EinsteinMSD(u, **keywords).run().results.msd
    x = np.ascontiguousarray([f for f, _ in frames])
    types = u.atoms.types.astype(np.int64)
    given = {"masses": masses} if "finite_size" not in keywords else {"box": np.array([b for _, b in frames])}
    expected = msd.MSD(**keywords).compute(x, types=types, timestep=u.trajectory.dt, **given)
    assert ours.per_bead.tobytes() == expected.per_bead.tobytes()
    assert ours.fit() == expected.fit()


def test_the_ase_adapter_gives_the_command_line_msd(joined_example):
    needs("ase")
    import ase
    import ase.io
    folder, tables = joined_example
    # Unwrapped positions in an ASE trajectory file, written from the frames.
    x = read_positions(EXAMPLE, FRAMES, DELTA_T)
    lines = (EXAMPLE / "traj.0").read_text().splitlines()
    side = float(lines[5].split()[1]) - float(lines[5].split()[0])
    images = [ase.Atoms(numbers=np.ones(BEADS, dtype=int), positions=frame, cell=[side] * 3, pbc=True)
              for frame in x]
    ase.io.write(folder / "run.traj", images)
    result = msd.ase.from_trajectory(ase.io.Trajectory(str(folder / "run.traj")), timestep=0.01,
                                     delta_t=DELTA_T)
    result.to_table(folder / "from-ase")
    assert (folder / "from-ase").read_bytes() == (folder / "frames" / "MSD_images").read_bytes()
    # Wrapped positions as ASE reads the dump, unwrapped by jumps in each image's cell.
    wrapped = ase.io.read(folder / "run.lammpsdump", index=":", format="lammps-dump-text")
    jumps = msd.ase.from_trajectory(wrapped, timestep=0.01, delta_t=DELTA_T, unwrap="jumps")
    jumps.to_table(folder / "from-ase-jumps")
    assert (folder / "from-ase-jumps").read_bytes() == (folder / "frames" / "MSD_jumps").read_bytes()
    # Tags are the molecules, the atoms' masses weigh them.
    for image in images:
        image.set_tags(np.arange(BEADS) // 4 + 1)
        image.set_masses(1.0 + np.arange(BEADS) % 3)
    centres = msd.ase.from_trajectory(images, com=True, threads=2)
    expected = msd.MSD(com=True, threads=2).compute(x, mol=np.arange(BEADS) // 4 + 1,
                                                    masses=1.0 + np.arange(BEADS) % 3)
    assert centres.per_bead.tobytes() == expected.per_bead.tobytes() and centres.beads == BEADS // 4
    with pytest.raises(ValueError, match="tag of 1 or more"):
        msd.ase.from_trajectory([ase.Atoms("H2", positions=np.zeros((2, 3)))] * 3, com=True)


def test_import_msd_imports_neither_adapter_library():
    done = subprocess.run([sys.executable, "-c", "import sys, msd; msd.MSD; "
                           "print(sorted(m for m in ('MDAnalysis', 'ase') if m in sys.modules))"],
                          capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "[]"


@pytest.mark.parametrize("name", ["mdanalysis", "ase"])
def test_the_adapters_examples_in_python_md_print_what_it_shows(joined_example, name):
    needs({"mdanalysis": "MDAnalysis", "ase": "ase"}[name])
    text = (SOURCE / "doc" / "python.md").read_text()
    code, shown = text.split(f"```python\n# msd example: {name}\n")[1].split("```\n\n```text\n", 1)
    shown = shown.split("```")[0]
    folder, _ = joined_example
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", code], cwd=folder, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown


def test_conductivity_from_run_gives_the_dipole_msd_and_the_json_values(tmp_path):
    """run(conductivity=T) hands mscd and mscd_self, equal to the sums of
    their definitions here, and the values the command line's JSON holds;
    on an array without its box (for the volume), it is refused."""
    rng = np.random.default_rng(3)
    frames, beads = 30, 6
    q = np.array([1.0, -1.0, 1.0, -1.0, 2.0, -2.0])
    r = np.cumsum(rng.normal(0, 0.2, (frames, beads, 3)), axis=0) + rng.uniform(0, 30, (beads, 3))
    for k in range(frames):
        head = ("ITEM: UNITS\nmetal\nITEM: TIMESTEP\n%d\nITEM: NUMBER OF ATOMS\n%d\n"
                "ITEM: BOX BOUNDS pp pp pp\n0 30\n0 30\n0 30\nITEM: ATOMS id type xu yu zu\n" % (k, beads))
        rows = "".join("%d %d %r %r %r\n" % (i + 1, 1 + i % 2 + 2 * (i // 4), *r[k, i])
                       for i in range(beads))
        (tmp_path / f"t.{k}").write_text(head + rows)
    charges = {1: 1.0, 2: -1.0, 3: 2.0, 4: -2.0}
    result = msd.MSD(conductivity=300, charges=charges).run(str(tmp_path / "t."), frames, beads, 1)
    dipole = np.einsum("i,kia->ka", q, r)

    want = np.array([0.0] + [np.mean(np.sum((dipole[lag:] - dipole[:-lag]) ** 2, axis=1))
                             for lag in range(1, frames)])
    self_part = sum(q[i] ** 2 * np.array([0.0] + [np.mean(np.sum((r[lag:, i] - r[:-lag, i]) ** 2, axis=1))
                                                  for lag in range(1, frames)])
                    for i in range(beads))
    np.testing.assert_allclose(result.arrays["mscd"], want, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(result.arrays["mscd_self"], self_part, rtol=1e-12, atol=1e-12)
    run = cli(["-q", "--conductivity", "300", "--charges", "1=1,2=-1,3=2,4=-2", "t.", "c",
               str(frames), str(beads), "1"], tmp_path)
    assert run.returncode == 0, run.stderr
    import json
    c = json.loads((tmp_path / "MSD_c.json").read_text())["conductivity"]
    values = result.arrays["conductivity"]
    assert values[0] == c["sigma_EH"] and values[3] == c["sigma_NE"] and values[6] == c["haven_ratio"]
    assert [values[4], values[5]] == c["sigma_NE_ci95"]
    with pytest.raises(ValueError, match=r"conductivity needs compute\(box=\.\.\.\)"):
        msd.MSD(conductivity=300, charges=charges).compute(np.ascontiguousarray(r))
    # onsager: the .onsager table's columns, 4 species in 10 pairs.
    pairs = msd.MSD(conductivity=300, charges=charges, onsager=True).run(str(tmp_path / "t."), frames,
                                                                         beads, 1).arrays["onsager"]
    run = cli(["-q", "--conductivity", "300", "--onsager", "--charges", "1=1,2=-1,3=2,4=-2", "t.", "o",
               str(frames), str(beads), "1"], tmp_path)
    assert run.returncode == 0, run.stderr
    table = np.loadtxt(tmp_path / "MSD_o.onsager")
    assert pairs.shape == (frames, 10)
    np.testing.assert_allclose(pairs, table[:, 1:], rtol=1e-5, atol=1e-9)
