"""msd on MDAnalysis trajectories: EinsteinMSD with msd's exact kernels.

    import MDAnalysis as mda, msd
    u = mda.Universe("run.lammpsdump", format="LAMMPSDUMP")
    m = msd.mdanalysis.EinsteinMSD(u, select="all", unwrap="jumps").run(step=2)
    m.results.timeseries, m.results.lagtimes, m.results.msd.fit()

It follows MDAnalysis's EinsteinMSD: run(start, stop, step),
results.timeseries (the mean MSD per lag), results.msds_by_particle (lags x
atoms), results.delta_t (the time between frames analysed) and
results.lagtimes; results.msd is the msd.Result with every other array.
"""

import numpy as np
from MDAnalysis.analysis.base import AnalysisBase

import msd as _msd

_AXES = ("x", "y", "z", "xy", "xz", "yz", "xyz")


def _type_numbers(names):
    # Numeric types as they are (a LAMMPS dump's); names as 1, 2, ... in sorted order.
    try:
        return np.array([int(t) for t in names], dtype=np.int64), None
    except ValueError:
        found, index = np.unique(np.asarray(names), return_inverse=True)
        return index.astype(np.int64) + 1, list(found)


class EinsteinMSD(AnalysisBase):
    """Every atom's exact MSD over all time origins, computed by msd.

    u: a Universe or an AtomGroup; select: the atoms (a selection string);
    msd_type: the axes summed ("xyz", "xy", ..., msd's axes); fft: msd's
    FFT method instead of the direct sum (exact; the default here).
    unwrap: None takes the positions as the trajectory gives them (already
    unwrapped, e.g. by unwrap_images=True or a transformation); "jumps"
    unwraps them by the displacements between frames in each frame's box,
    as msd --unwrap jumps does. molecules: what com=True takes as a molecule,
    "residues" or "fragments" (from the bonds). Types come from the atom
    types, masses (for com and remove_drift) from the topology where every
    one is positive. Any other keyword is an msd.MSD option (max_lag,
    errors, non_gaussian, com, ...).
    """

    def __init__(self, u, select="all", msd_type="xyz", fft=False, unwrap=None,
                 molecules="residues", threads=None, verbose=False, **options):
        super().__init__(u.universe.trajectory, verbose=verbose)
        if msd_type.lower() not in _AXES:
            raise ValueError(f"invalid msd_type: {msd_type}, please specify one of "
                             + ", ".join(_AXES))
        if unwrap not in (None, "jumps"):
            raise ValueError(f"unwrap must be None or 'jumps', got {unwrap!r}")
        if molecules not in ("residues", "fragments"):
            raise ValueError(f"molecules must be 'residues' or 'fragments', got {molecules!r}")
        self.u = u
        self.select = select
        self.msd_type = msd_type.lower()
        self.fft = fft
        self.ag = u.select_atoms(select)
        self.n_particles = len(self.ag)
        self.dim_fac = len(self.msd_type)
        self._unwrap = unwrap
        self._molecules = molecules
        self._threads = threads
        self._options = options

    def _prepare(self):
        self._analysis = _msd.MSD(axes=self.msd_type, method="fft" if self.fft else "direct",
                                  threads=self._threads, **self._options)
        self._jumps = _msd._Jumps() if self._unwrap == "jumps" else None
        self._boxes = bool(self._options.get("finite_size"))

    def _single_frame(self):
        positions = self.ag.positions  # MDAnalysis's buffer: accumulate copies it
        if self._jumps is not None:
            positions = self._jumps(positions, self._ts.triclinic_dimensions)
        box = self._ts.dimensions[:3] if self._boxes else None
        self._analysis.accumulate(positions, box=box)

    def _conclude(self):
        types, self.results.type_names = _type_numbers(self.ag.types)
        mol = masses = None
        options = self._options
        if options.get("com"):
            mol = self.ag.resids if self._molecules == "residues" else self.ag.fragindices + 1
        if options.get("com") or options.get("remove_drift"):
            if hasattr(self.ag, "masses") and np.all(self.ag.masses > 0):
                masses = self.ag.masses
        step = self.step if self.step is not None else 1
        self.results.delta_t = float(self._trajectory.dt) * step
        result = self._analysis.finish(types=types, mol=mol, masses=masses,
                                       timestep=self.results.delta_t, delta_t=1)
        self.results.msd = result
        self.results.timeseries = result.mean
        self.results.lagtimes = result.times
        if not options.get("mean_only"):
            self.results.msds_by_particle = result.per_bead
