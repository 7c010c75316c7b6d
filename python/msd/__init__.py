"""msd: every bead's exact mean squared displacement over all time origins.

The command line's kernels and readers on numpy arrays::

    import msd
    result = msd.MSD(max_lag=40).compute(positions)   # (frames, beads, 3) float64
    result = msd.MSD().run("traj.", frames=51, beads=256, delta_t=100)
    result.mean, result.per_bead, result.fit()

Keywords of MSD are the command line's options, with "_" for "-"
(max_lag=40 is --max-lag 40; mean_only=True is --mean-only). They are
checked by the command line's own parser, with its messages. Centres of
mass and drift are the command line's too::

    result = msd.MSD(com=True, remove_drift="all").compute(x, types=t, mol=m, masses=w)
    result.per_bead   # per molecule, result.mols naming the columns

The analyses' options give their results as arrays, the values of the
command line's tables::

    result = msd.MSD(errors=True, non_gaussian=True, fs_q="1,2", van_hove="3:30").run(...)
    result.sem, result.non_gaussian["alpha2"], result.fs_q["fs"], result.van_hove["density"]
"""

import json as _json
import warnings as _warnings

try:
    from . import _core
except ImportError:
    # A package folder without its compiled part: a build that made only the
    # executable, or a copy of the sources' python/msd/. Python's own message
    # would blame a circular import.
    raise ImportError(f"msd's compiled part (_core) is not beside {__file__}: build it with "
                      "`cmake --build --preset default` (build/default/python/msd/), or install "
                      "the Debian package") from None

Error = _core.Error


class MsdWarning(UserWarning):
    """What the command line says on standard error during a run: a
    warning, or a note such as the time of a step taken from the frames."""


__all__ = ["MSD", "Result", "Error", "MsdWarning", "read_positions"]

# Options of the command line that make no sense for a module that returns
# arrays: they only choose files and the console (the result has methods
# for them), or are arguments of compute and run.
_REFUSED = {"fit", "by_type", "plot", "progress", "no_progress", "fit_window", "first_step",
            "timestep"}
# Options the module does not honour: refused rather than ignored, naming
# what the command line writes for them.
_CLI_ONLY = {"time_unit": "--time-unit writes its outputs' times in fs, ps or ns; scale the "
                          "result's times by the power of ten between the units"}
# Options of the readers: run() honours them, compute() has no frames to read.
_READING = {"select": "pass the chosen beads' positions (x[:, chosen])",
            "unwrap": "pass unwrapped positions",
            "format": "the array has no format"}


# The adapters import their library when first used: import msd needs neither.
_ADAPTERS = ("mdanalysis", "ase")


def __getattr__(name):
    if name in _ADAPTERS:
        import importlib
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module 'msd' has no attribute {name!r}")


class _Jumps:
    """Unwrapping by jumps, frame by frame, as the command line's --unwrap
    jumps: each bead's displacement from the frame before, less the box
    vectors of the later frame times the nearest whole number of them.
    rows: the box's rows as the engines give them, a = (Lx, 0, 0),
    b = (xy, Ly, 0), c = (xz, yz, Lz)."""

    def __init__(self):
        self._read = self._path = None

    def __call__(self, positions, rows):
        import numpy as np
        w = np.asarray(positions, dtype=np.float64)
        if self._read is None:
            self._read, self._path = w.copy(), w.copy()
            return self._path
        (lx, ax, bx), (xy, ly, by), (xz, yz, lz) = np.asarray(rows, dtype=np.float64)
        if ax != 0 or bx != 0 or by != 0:
            raise ValueError("unwrap='jumps' needs the box in the engines' form: a along x, "
                             "b in the xy plane")
        d = w - self._read
        sz = d[:, 2] / lz
        sy = (d[:, 1] - yz * sz) / ly
        sx = (d[:, 0] - xy * sy - xz * sz) / lx
        nx, ny, nz = (np.floor(s + 0.5) for s in (sx, sy, sz))
        d[:, 0] -= lx * nx + xy * ny + xz * nz
        d[:, 1] -= ly * ny + yz * nz
        d[:, 2] -= lz * nz
        self._path += d
        self._read = w.copy()
        return self._path


def _masses(value):
    # {1: 12.011, 2: 1.008} as --masses 1=12.011,2=1.008, each mass exact.
    if isinstance(value, dict):
        return ",".join(f"{int(t)}={float(m)!r}" for t, m in value.items())
    return value


def _options(keywords):
    args = []
    for name, value in keywords.items():
        if value is None or value is False:
            continue
        if name in _REFUSED:
            raise ValueError(f"{name} is not an MSD() keyword; see help(msd.MSD)")
        if name in _CLI_ONLY:
            raise ValueError(f"{name} is not in the Python module; the command line's "
                             f"{_CLI_ONLY[name]}")
        if name in ("masses", "charges"):
            value = _masses(value)
        flag = "--" + name.replace("_", "-")
        if value is True:
            args.append(flag)
        else:
            args += [flag, str(value)]
    return args


def _result(core):
    # Standard error's lines, in the order the command line writes them.
    for message in core.messages:
        _warnings.warn(message, MsdWarning, stacklevel=3)
    return Result(core)


class Result:
    """One run's MSD. Arrays are read-only views of the module's stores."""

    def __init__(self, core):
        self._core = core

    @property
    def arrays(self):
        """Every table the run's analyses handed, by name, as arrays (an
        analysis added later appears here, and as an attribute, by itself)."""
        return {name: self._core.array(name, "") for name in self._core.array_names}

    def __getattr__(self, name):
        if name.startswith("_") or name not in self._core.array_names:
            raise AttributeError(f"'Result' object has no attribute {name!r}")
        return self._core.array(name, "")

    lags = property(lambda self: self._core.lags, doc="the lags, in frames")
    times = property(lambda self: self._core.times, doc="each lag's time, as the table's")
    mean = property(lambda self: self._core.mean, doc="the mean MSD over beads per lag")
    per_bead = property(lambda self: self._core.per_bead,
                        doc="MSD per lag and bead (lags x beads); with com, per molecule")
    per_axis = property(lambda self: self._core.per_axis,
                        doc="with per_axis=True: the mean MSD along each chosen axis per lag "
                            "(lags x axes), the .axes table's columns")
    axes = property(lambda self: self._core.axes, doc="the axes summed, e.g. 'xyz'")
    mols = property(lambda self: self._core.mols,
                    doc="with com: the molecule of each per_bead column, increasing")
    types = property(lambda self: self._core.types, doc="the bead types present, increasing")
    type_means = property(lambda self: self._core.type_means,
                          doc="the mean MSD of each type's beads (types x lags)")
    log = property(lambda self: self._core.log,
                   doc="the console log, as the command line's standard output has it")
    messages = property(lambda self: list(self._core.messages),
                        doc="what the command line's standard error said (also warned as MsdWarning)")
    sem = property(lambda self: self._core.array("sem", "sem is made when asked: MSD(errors=True)"),
                   doc="with errors=True: the standard error of the mean MSD per lag (the .err "
                       "table's), over the molecules when the frames carry them")

    @property
    def non_gaussian(self):
        """With non_gaussian=True: the .ngp table's columns per lag, as a dict
        of arrays "times", "r2" (<d2>), "r4" (<d2^2>) and "alpha2"."""
        table = self._core.array("ngp", "non_gaussian is made when asked: MSD(non_gaussian=True)")
        return {"times": self.times, "r2": table[:, 0], "r4": table[:, 1], "alpha2": table[:, 2]}

    @property
    def fs_q(self):
        """With fs_q="Q1,Q2,...": the self-intermediate scattering function,
        the .fsqt table's, as a dict of "q" (the q values), "times" and "fs"
        (lags x q)."""
        fs = self._core.array("fsqt", 'fs_q is made when asked: MSD(fs_q="Q1,Q2,...")')
        return {"q": self._core.array("fsqt_q", ""), "times": self.times, "fs": fs}

    @property
    def van_hove(self):
        """With van_hove="RMAX:BINS": the .vanhove table's histograms of |dr|
        as a dict of "lags", "times" (one per histogram), "edges" (bins + 1),
        "centres" (bins), and "count" and "density" (lags x (bins + 1)): the
        last column is beyond RMAX, its density the fraction of the lag's
        displacements there."""
        lags = self._core.array("vanhove_lags", 'van_hove is made when asked: MSD(van_hove="RMAX:BINS")')
        out = {name: self._core.array("vanhove_" + name, "")
               for name in ("times", "edges", "centres", "count", "density")}
        out["lags"] = lags.astype("int32")
        out["lags"].setflags(write=False)
        return out
    frames = property(lambda self: self._core.frames)
    beads = property(lambda self: self._core.beads)

    def by_type(self):
        """{type: mean MSD of its beads per lag}."""
        return {int(t): row for t, row in zip(self.types, self.type_means)}

    def fit(self, window=None, method=None):
        """D from MSD = 6 D t + c, with its 95% interval: the fields of --fit's JSON.

        window: (from, to) in the time column's units; by default 10% to 90%
        of the largest lag's time. method: "t" (the slope of the mean, with a
        Student t interval over the units), "gls" (generalised least squares
        with the MSD's covariance) or "blocks" (the time blocks, summed while
        the frames are read: only after MSD(fit_method="blocks"), and with no
        window), as the command line's --fit-method; by default MSD's
        fit_method, else "t". With MSD(finite_size=...) the JSON's
        finite-size fields come too.
        """
        if method is None:
            method = self._core.fit_method or "t"
        if method not in ("t", "gls", "blocks"):
            raise ValueError(f"method must be 't', 'gls' or 'blocks', got {method!r}")
        text, warning = self._core.fit_json(window, method)
        # One warning per line of standard error's.
        for line in filter(None, warning.split("\nmsd: ")):
            _warnings.warn(line, MsdWarning, stacklevel=2)
        return _json.loads(text)

    def to_table(self, path):
        """Writes the command line's table, byte for byte, to path."""
        self._core.to_table(str(path))

    def plot(self, ax=None):
        """The mean MSD against time on log axes, with matplotlib."""
        try:
            import matplotlib.pyplot as plt
        except ImportError as missing:
            raise ImportError("plot() needs matplotlib (apt install python3-matplotlib)") from missing
        if ax is None:
            ax = plt.gca()
        t, m = self.times[1:], self.mean[1:]
        ax.loglog(t, m, label="mean")
        ax.set_xlabel("time")
        ax.set_ylabel("MSD")
        return ax

    def __repr__(self):
        return f"<msd.Result: {self.frames} frames, {self.beads} beads, {len(self.lags)} lags>"

    def _repr_html_(self):
        rows = "".join(f"<tr><td>{l}</td><td>{t:.6g}</td><td>{m:.6g}</td></tr>"
                       for l, t, m in list(zip(self.lags, self.times, self.mean))[:6])
        return (f"<b>msd.Result</b>: {self.frames} frames, {self.beads} beads, "
                f"{len(self.lags)} lags<table><tr><th>lag</th><th>time</th><th>mean MSD</th></tr>"
                f"{rows}</table>")


class MSD:
    """An MSD analysis: the command line's options as keywords, and threads.

    threads: how many threads compute (default MSD_THREADS, else every
    hardware thread); the result has the same bits for every count.
    """

    def __init__(self, max_lag=None, log_lags=None, method="direct", threads=None, **options):
        self._threads = threads
        self._buffer = None  # the frames accumulate() holds
        self._boxes = None
        self._reading = [name for name in _READING if options.get(name) not in (None, False)]
        self._args = _options({"max_lag": max_lag, "log_lags": log_lags,
                               "method": None if method == "direct" else method, **options})

    def compute(self, positions, types=None, mol=None, masses=None, timestep=None, delta_t=1,
                box=None, charges=None):
        """Every bead's MSD from unwrapped positions, read in place.

        positions: C-contiguous float64 array (frames, beads, 3).
        types, mol: one integer per bead (the type defaults to 1 for every bead).
        masses: one positive mass per bead, for com, remove_drift and
        onsager, as the frames' mass column (it wins over MSD(masses=...) by type).
        charges: for MSD(conductivity=T, units=STYLE), one charge per bead, as
        the frames' q column (it wins over charges by type), or by type as
        MSD(charges=...) takes them ({1: 1, 2: -1} or "1=1,2=-1").
        timestep: the time of one step; delta_t: steps between two frames.
        box: for finite_size and conductivity, the orthogonal box's sides,
        (3,) or each frame's (frames, 3), as the frames' headers give them;
        the unit style is MSD(units=...).
        """
        for name in self._reading:
            raise ValueError(f"{name} chooses how run() reads frames; on an array, "
                             f"{_READING[name]}")
        args = list(self._args)
        if timestep is not None:
            args += ["--timestep", repr(float(timestep))]
        if isinstance(charges, (dict, str)):
            args += ["--charges", _masses(charges)]
            charges = None
        return _result(_core.compute(positions, types, mol, masses, charges, box, args, int(delta_t),
                                     self._threads))

    def accumulate(self, positions, box=None):
        """Adds one frame: positions (beads, 3) of every bead, unwrapped, any
        float dtype or strides (a reader's buffer that the next frame
        overwrites is fine: each frame is copied once, into the module's own
        store); box: the frame's box sides (3,), for finite_size. The frames
        held stay within MSD(memory_limit=...). Then finish()."""
        if self._buffer is None:
            shape = getattr(positions, "shape", None) or (len(positions),)
            self._buffer = _core.FrameBuffer(int(shape[0]), list(self._args))
            self._boxes = None if box is None else []
        if (box is None) != (self._boxes is None):
            raise ValueError("box must be given with every frame or with none")
        import numpy as np
        self._buffer.add(np.asarray(positions))
        if box is not None:
            self._boxes.append(np.asarray(box, dtype=np.float64).reshape(3))
        return self

    def finish(self, types=None, mol=None, masses=None, timestep=None, delta_t=1):
        """The MSD of the frames accumulated, as compute gives it for the same
        (frames, beads, 3) array, with compute's other arguments; the frames
        are then let go, and accumulate starts a new series."""
        if self._buffer is None:
            raise ValueError("finish() needs frames: accumulate(positions) first")
        buffer, boxes = self._buffer, self._boxes
        self._buffer = self._boxes = None
        import numpy as np
        return self.compute(buffer.positions(), types=types, mol=mol, masses=masses,
                            timestep=timestep, delta_t=delta_t,
                            box=None if boxes is None else np.array(boxes))

    def run(self, datain, frames, beads, delta_t, first_step=None, timestep=None):
        """Every bead's MSD from dump frames, read by the command line's readers.

        datain as on the command line: a prefix of numbered files ("traj."),
        a name with "*", or one file holding every frame, plain, gzip or zstd.
        """
        args = list(self._args)
        if first_step is not None:
            args += ["--first-step", str(first_step)]
        if timestep is not None:
            args += ["--timestep", repr(float(timestep))]
        args += ["--", str(datain), "python", str(frames), str(beads), str(delta_t)]
        return _result(_core.run(args, self._threads))


def read_positions(datain, frames, beads, delta_t, first_step=None, threads=None):
    """The frames' unwrapped positions, read by the command line's readers,
    as a new (frames, beads, 3) float64 array (bead i is id i + 1)."""
    args = [] if first_step is None else ["--first-step", str(first_step)]
    args += ["--", str(datain), "python", str(frames), str(beads), str(delta_t)]
    return _core.read_positions(args, threads)
