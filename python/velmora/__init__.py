"""Velmora: sub-micrometre particles in a plane shear flow between two plates 0.01 m apart.

The lower plate is at rest and the upper one moves along x, so the gas velocity grows
linearly across the gap. Particles are released one after the other from the same height
and integrated with a fixed time step under the forces chosen: Stokes drag with the
Cunningham slip correction ("drag"), Brownian excitation ("brownian"), gravity ("gravity"),
Saffman lift ("saffman") and virtual mass ("virtualmass").

    >>> import velmora
    >>> result = velmora.run(particles=1000, seed=1)
    >>> result.summary["lower_plate_fraction"]
    >>> result.fates["t_end"]

Each run is the command-line runner's (velmora-batch) with the same inputs: the same fates,
the same summary, bit for bit. Numbers are read as their shortest decimal text with '.',
whatever the locale (diameter=0.1 is exactly --diameter 0.1); a string is a field's text
as typed in the window, with the locale's decimal separator.
"""

import io as _io
import os as _os

from . import _core
from ._core import RunError

__version__ = _core.__version__

__all__ = ["run", "trajectories", "study", "Result", "RunError", "Interrupted", "FATES",
           "FORCES", "__version__"]

#: The ways a particle ends, in the order of the run's exit tests.
FATES = ("lower_plate", "upper_plate", "time_limit", "x_limit")
#: The force names, in the model's order.
FORCES = ("drag", "brownian", "gravity", "saffman", "virtualmass")

FATES_DTYPE = _core.FATES_DTYPE


class Interrupted(KeyboardInterrupt):
    """Ctrl-C stopped a run after the particles in flight; .result holds what was done."""

    def __init__(self, result):
        super().__init__("the run was interrupted; .result holds the particles done")
        self.result = result


class Result:
    """A run's outcome.

    fates    numpy structured array, one row per particle in particle order, with the
             fates file's columns: particle (int64, from 1), fate (str: one of FATES),
             steps (int64), t_end (s), x_end, y_end, y_max, y_min (m).
    summary  dict of the runner's summary as numbers: particles, steps, each fate's count,
             <fate>_fraction and <fate>_se (None where there is no particle), y_max and
             y_min (m); with Brownian motion on and the plate at rest also diffusion_x,
             diffusion_y (m²/s), u_square, v_square (m²/s²) and each one's _se; and the
             fast engine's seed.
    """

    def __init__(self, fates, summary):
        self.fates = fates
        self.summary = summary

    def __repr__(self):
        return "<velmora.Result: {} particles, {} steps>".format(
            self.summary.get("particles"), self.summary.get("steps"))

    def to_pandas(self):
        """The fates as a pandas DataFrame (needs pandas)."""
        import pandas
        return pandas.DataFrame(self.fates)

    def write_fates(self, path):
        """Writes the fates in the runner's CSV format (velmora-batch --fates), byte for byte."""
        _core.write_fates(str(path), self.fates)


class _Bar:
    """A tqdm bar over particles: a line in a terminal, a widget in a notebook."""

    def __init__(self, total, description):
        from tqdm.auto import tqdm
        self._bar = tqdm(total=total, desc=description, unit="particle")
        self._done = 0

    def __call__(self, particles, steps):
        done = int(particles)
        if done > self._done:
            self._bar.update(done - self._done)
            self._done = done
        self._bar.set_postfix(steps=steps, refresh=False)

    def close(self):
        self._bar.close()


def _progress(progress, particles, range):
    """The callback the core calls with (particles done, steps) about ten times a second,
    and the bar to close afterwards."""
    if callable(progress):
        return progress, None
    if not progress:
        return None, None
    bar = _Bar(_total(particles, range), "velmora")
    return bar, bar


def _total(particles, range):
    if range is not None:
        return range[1] - range[0] + 1
    try:
        return int(particles)
    except (TypeError, ValueError):
        return None


def run(init_position=0.5, velocity=0.5, diameter=1.0, density=1000, particles=100,
        forces=("drag", "brownian", "gravity"), engine="fast", seed=None, range=None,
        jobs=1, progress=False):
    """Runs an ensemble and returns its Result; writes no file.

    init_position  release height as a ratio of the gap (0 to 1; 0.5 is mid-gap)
    velocity       the upper plate's velocity, m/s
    diameter       particle diameter, µm
    density        particle density, kg/m³
    particles      number of particles N
    forces         names from FORCES
    engine         "fast" (double precision, vectorised) or "exact" (the window's engine,
                   bit for bit)
    seed           0 to 2**64-1: the same seed and inputs give the same particles; None
                   takes one from the clock (the fast engine's is in summary["seed"])
    range          (a, b): only particles a to b of the N-particle run, inclusive, from 1
    jobs           threads; 0 uses every core
    progress       True shows a progress bar (tqdm); a callable is called instead with the
                   particles done and the steps so far, about ten times a second

    A number stands for its shortest decimal text read with '.', so diameter=0.1 runs
    exactly what --diameter 0.1 runs; a string is a field's text, read with the locale's
    decimal separator. Raises ValueError for what velmora-batch refuses as a bad command
    line, RunError with the program's message for a run that fails, and Interrupted (a
    KeyboardInterrupt whose .result holds the particles done) on Ctrl-C.
    """
    callback, bar = _progress(progress, particles, range)
    try:
        out = _core.run(init_position, velocity, diameter, density, particles, tuple(forces),
                        engine, seed, None if range is None else tuple(range), jobs, callback)
    finally:
        if bar is not None:
            bar.close()
    result = Result(out["fates"], out["summary"])
    if out["interrupted"]:
        raise Interrupted(result)
    return result


def trajectories(init_position=0.5, velocity=0.5, diameter=1.0, density=1000, particles=100,
                 forces=("drag", "brownian", "gravity"), seed=None, range=None,
                 max_steps=20_000_000, progress=False):
    """The exact engine's trajectories: a list of numpy arrays, one per particle in order.

    Each array has the columns t (s), x and y (m), one row per line of Output.plt: the
    position at the start of each step, as the run computed it, with the time beside it.
    The arguments are run()'s; no file is written. max_steps bounds the rows of all
    particles together, checked as the run goes: more raise RunError naming max_steps.
    On Ctrl-C, Interrupted's .result holds the trajectories of the particles done.
    """
    callback, bar = _progress(progress, particles, range)
    try:
        paths, interrupted = _core.trajectories(
            init_position, velocity, diameter, density, particles, tuple(forces), seed,
            None if range is None else tuple(range), max_steps, callback)
    finally:
        if bar is not None:
            bar.close()
    if interrupted:
        raise Interrupted(paths)
    return paths


class _StudyBar:
    """A tqdm bar over the particles of every point of a study."""

    def __init__(self, points, per_point):
        from tqdm.auto import tqdm
        self._bar = tqdm(total=None if per_point is None else points * per_point,
                         desc="velmora study", unit="particle")
        self._per_point = per_point or 0
        self._done = 0

    def __call__(self, point, particles):
        done = max(point - 1, 0) * self._per_point + int(particles)
        if done > self._done:
            self._bar.update(done - self._done)
            self._done = done
        self._bar.set_postfix(point=point, refresh=False)

    def close(self):
        self._bar.close()


def study(vary, init_position=0.5, velocity=0.5, diameter=1.0, density=1000, particles=100,
          forces=("drag", "brownian", "gravity"), engine="fast", seed=None, jobs=0,
          progress=False):
    """Runs one ensemble per point of a grid and returns study.csv as a pandas DataFrame.

    vary   dict from input names (init_position, velocity, diameter, density) to lists of
           values; the grid is their product in dict order, the last changing fastest
    The other arguments are run()'s, fixed for every point (particles per point). The
    frame equals the study.csv that velmora-study writes for the same arguments and seed:
    each row has the inputs, the seed of its point (SplitMix64 of the study's seed and
    the point's number), each fate's count, fraction and 95 % Wilson interval, the
    residence times and, with Brownian motion on and the plate at rest, the diffusion
    coefficients with their standard errors beside Stokes-Einstein-Cunningham's.
    seed=None takes one from the operating system; the frame's attrs["seed"] holds it.
    progress=True shows a tqdm bar over all points' particles; a callable is called instead
    with the point running (from 1) and its particles done. Raises as run() does; a failed
    point's RunError names it. On Ctrl-C, Interrupted's .result holds the frame of the
    points finished.
    """
    import pandas
    if seed is None:
        seed = int.from_bytes(_os.urandom(8), "little")
    callback = None
    bar = None
    if callable(progress):
        callback = progress
    elif progress:
        points = 1
        for values in vary.values():
            points *= len(values)
        bar = callback = _StudyBar(points, _total(particles, None))
    try:
        table, interrupted = _core.study(dict(vary), init_position, velocity, diameter,
                                         density, particles, tuple(forces), engine, seed,
                                         jobs, callback)
    finally:
        if bar is not None:
            bar.close()
    frame = pandas.read_csv(_io.BytesIO(table))
    frame.attrs["seed"] = seed
    if interrupted:
        raise Interrupted(frame)
    return frame
