"""msd on ASE trajectories: a list or a reader of Atoms.

    from ase.io import Trajectory
    import msd
    result = msd.ase.from_trajectory(Trajectory("md.traj"), timestep=5.0)
    result.mean, result.fit()
"""

import numpy as np

import msd as _msd


def from_trajectory(images, timestep=None, delta_t=1, unwrap=None, threads=None, **options):
    """The msd.Result of every atom's exact MSD over the images.

    images: Atoms in frame order (a list, ase.io.read(..., ":") or a
    Trajectory), each the same atoms. timestep: the time between two images
    (ASE's Atoms carry none), delta_t as msd's. unwrap: None takes the
    positions as they are (ASE's dynamics keeps them unwrapped); "jumps"
    unwraps them by the displacements between images in each image's cell,
    as msd --unwrap jumps does. Types are the atomic numbers, masses (for
    com and remove_drift) the atoms' masses, molecules (com) the tags, and
    the cell's lengths are the boxes of finite_size. Other keywords are
    msd.MSD options.
    """
    if unwrap not in (None, "jumps"):
        raise ValueError(f"unwrap must be None or 'jumps', got {unwrap!r}")
    analysis = _msd.MSD(threads=threads, **options)
    jumps = _msd._Jumps() if unwrap == "jumps" else None
    boxes = bool(options.get("finite_size"))
    first = None
    for atoms in images:
        if first is None:
            first = atoms
        positions = atoms.positions
        if jumps is not None:
            positions = jumps(positions, atoms.cell[:])
        analysis.accumulate(positions, box=atoms.cell.lengths() if boxes else None)
    if first is None:
        raise ValueError("from_trajectory needs at least one image")
    mol = masses = None
    if options.get("com"):
        mol = first.get_tags()
        if np.any(mol <= 0):
            raise ValueError("com takes the molecules from the tags: give every atom a tag of 1 or more")
    if options.get("com") or options.get("remove_drift"):
        masses = first.get_masses()
    return analysis.finish(types=first.get_atomic_numbers(), mol=mol, masses=masses,
                           timestep=timestep, delta_t=delta_t)
