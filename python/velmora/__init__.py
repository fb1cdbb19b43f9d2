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
import numbers as _numbers
import operator as _operator
import os as _os
import secrets as _secrets
import sys as _sys
import textwrap as _textwrap

try:
    from . import _core
except ImportError:
    import importlib.util as _util
    if _util.find_spec(__name__ + "._core") is not None:
        raise
    # In a build tree the package lies in <build>/python/velmora.
    raise ImportError(
        "velmora's compiled core (velmora._core) is not built: build it with `cmake --build "
        "{} --target velmora-python` (bash tools/run.sh builds it with the program)".format(
            _os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))),
        name=__name__) from None
from ._core import RunError

__version__ = _core.__version__

__all__ = ["run", "trajectories", "study", "Result", "Trajectories", "RunError", "Interrupted",
           "FATES", "FORCES", "__version__"]

#: The ways a particle ends, in the order of the run's exit tests.
FATES = ("lower_plate", "upper_plate", "time_limit", "x_limit")
#: The force names, in the model's order.
FORCES = tuple(_core.FORCES)
# The forces on by default, as the window starts.
_DEFAULT_FORCES = tuple(_core.DEFAULT_FORCES)


def _default_field(keyword):
    """A field's default as a number: its text at the window's start, an int where the text
    is all digits (as the count is), else a float."""
    text = _core.FIELD_DEFAULTS[keyword]
    return int(text) if text.isdigit() else float(text)


_INIT_POSITION = _default_field("init_position")
_VELOCITY = _default_field("velocity")
_DIAMETER = _default_field("diameter")
_DENSITY = _default_field("density")
_PARTICLES = _default_field("particles")

FATES_DTYPE = _core.FATES_DTYPE

_SEED_MAX = 2 ** 64 - 1
_PARTICLE_MAX = 2 ** 31 - 1
_JOBS_MAX = 1024


class Interrupted(KeyboardInterrupt):
    """Ctrl-C stopped a run after the particles in flight; .result holds what was done."""

    def __init__(self, result):
        super().__init__("the run was interrupted; .result holds the particles done")
        self.result = result


class Result:
    """A run's outcome.

    fates    {fates}
    summary  dict of the runner's summary as numbers: particles, steps, each fate's count,
             <fate>_fraction and <fate>_se (None where there is no particle), y_max and
             y_min (m); with Brownian motion on and the plate at rest also diffusion_x,
             diffusion_y (m²/s), u_square, v_square (m²/s²) and each one's _se;
             seed, the seed the run used (on either engine, also one that seed=None took);
             tau, the particles' relaxation time (s), and time_step, the integration time
             step (s), each the value the engine used (tau is absent where it lies beyond
             the double range, which only a run whose particles take no step can have).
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


def _fates_doc():
    """Result's line on fates: FATES_DTYPE's columns, each with its unit or type."""
    types = {"i": "int64", "U": "str: one of FATES"}
    columns = ", ".join(
        "{} ({})".format(name, _core.FATES_UNITS[name] or types[FATES_DTYPE[name].kind])
        for name in FATES_DTYPE.names)
    return _textwrap.fill(
        "numpy structured array, one row per particle in particle order (numbered from 1), "
        "with the fates file's columns: " + columns + ".",
        width=92, initial_indent="    fates    ", subsequent_indent=" " * 13)


if Result.__doc__:  # python -OO leaves none
    Result.__doc__ = Result.__doc__.replace("    fates    {fates}", _fates_doc())


class Trajectories(list):
    """trajectories()'s result: a list of numpy arrays, one per particle in order, each with
    the columns t (s), x and y (m); .seed is the seed the run used (also one that seed=None
    took), so that trajectories(seed=paths.seed, ...) gives the same paths again."""

    def __init__(self, paths, seed):
        super().__init__(paths)
        self.seed = seed

    def __repr__(self):
        return "<velmora.Trajectories: {} particles, seed {}>".format(len(self), self.seed)


# The arguments, checked here so that a wrong one is named with what it takes. numpy's
# numbers count as numbers (numbers.Integral, numbers.Real, operator.index); a bool, though
# an int to Python, is refused wherever a number is wanted.

def _is_bool(value):
    import numpy
    return isinstance(value, (bool, numpy.bool_))


def _integer(value):
    """value as an int if it is an integral number other than a bool, else None."""
    if _is_bool(value):
        return None
    if isinstance(value, _numbers.Integral):
        return int(value)
    try:
        return _operator.index(value)
    except TypeError:
        return None


def _field(value, name, count=False):
    """A field's value for the core: a text as typed, an int, or (not for a count) a float."""
    if isinstance(value, str):
        return value
    if _is_bool(value):
        raise ValueError("{} must be a number or a text, not a bool".format(name))
    number = _integer(value)
    if number is not None:
        if count and number < 0:
            raise ValueError("{} must be 0 or more".format(name))
        if not count:
            try:
                float(number)
            except OverflowError:
                return str(number)  # beyond a double: read as its text, as typed
        return number
    if isinstance(value, _numbers.Real):
        if count:
            raise ValueError("{} must be an integer, not {}".format(name, value))
        return float(value)
    raise TypeError("{} must be a number or a text, not {}".format(name, type(value).__name__))


def _shown(value):
    """A value as a message shows it: a pair as a Python tuple of its numbers."""
    if isinstance(value, (tuple, list)):
        return "(" + ", ".join(str(item) for item in value) + ")"
    return repr(value)


def _seed(seed):
    """The run's seed: the one given, or 64 bits from the operating system for None."""
    if seed is None:
        return _secrets.randbits(64)
    number = _integer(seed)
    if number is None or not 0 <= number <= _SEED_MAX:
        raise ValueError("seed must be None or an integer from 0 to 2**64-1, not {}".format(
            _shown(seed)))
    return number


def _engine(engine):
    if not isinstance(engine, str) or engine not in ("exact", "fast"):
        raise ValueError("engine must be 'exact' or 'fast', not {}".format(_shown(engine)))
    return engine


def _jobs(jobs):
    """Threads: 1 to 1024, or 0 for one per CPU this process may run on."""
    number = _integer(jobs)
    if number is None or not 0 <= number <= _JOBS_MAX:
        raise ValueError("jobs must be an integer from 0 to {}, not {}".format(
            _JOBS_MAX, _shown(jobs)))
    return number


def _range(range):
    if range is None:
        return None
    pair = None
    if not isinstance(range, (str, bytes)):
        try:
            pair = tuple(range)
        except TypeError:
            pass
    if pair is not None and len(pair) == 2:
        first, last = (_integer(item) for item in pair)
        if first is not None and last is not None and 1 <= first <= last <= _PARTICLE_MAX:
            return first, last
    raise ValueError("range must be None or (a, b) with particle numbers 1 <= a <= b <= {}, "
                     "not {}".format(_PARTICLE_MAX, _shown(range)))


def _max_steps(max_steps):
    number = _integer(max_steps)
    if number is None or number < 0:
        raise ValueError("max_steps must be an integer, 0 or more, not {}".format(
            _shown(max_steps)))
    return number


def _forces(forces):
    """The force list for the core, which reads it under the runner's rule: a text of names
    separated by ',' ("drag,gravity", "none" for no force) or a sequence of names
    (("drag", "gravity"), () for none)."""
    if isinstance(forces, str):
        return forces
    try:
        names = tuple(forces)
    except TypeError:
        names = None
    if names is None or not all(isinstance(name, str) for name in names):
        raise TypeError("forces takes a text such as 'drag,gravity' or a sequence of force "
                        "names, not {!r}".format(forces))
    return names


def _bar(total, description):
    """A tqdm bar: tqdm's widget in a Jupyter kernel where it can be drawn, else a text bar
    on stderr (a line in a terminal, a cell's stream output in a notebook)."""
    try:
        from tqdm import tqdm as text_bar
    except ImportError as missing:
        raise ImportError("progress=True needs tqdm (Debian's python3-tqdm)") from missing
    widget_bar = _widget_bar()
    if widget_bar is not None:
        try:
            return widget_bar(total=total, desc=description, unit="particle")
        except Exception:
            pass
    return text_bar(total=total, desc=description, unit="particle", file=_sys.stderr)


def _widget_bar():
    """tqdm's notebook bar, or None outside a Jupyter kernel or with ipywidgets before 7.

    ipywidgets 6 (Debian 12's) lacks the .style tqdm's widget sets, and it opens a widget's
    comm without the 'state' key that nbconvert's executor reads: there, merely making a
    widget stops the executor. So no widget is made at all unless ipywidgets is 7 or later."""
    try:
        shell = _sys.modules["IPython"].get_ipython()
        if shell is None or "IPKernelApp" not in shell.config:
            return None
        import ipywidgets
        if int(ipywidgets.__version__.split(".")[0]) < 7:
            return None
        from tqdm.notebook import tqdm
        return tqdm
    except Exception:
        return None


class _Bar:
    """A progress bar over particles."""

    def __init__(self, total, description):
        self._bar = _bar(total, description)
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


def _inputs(init_position, velocity, diameter, density, particles):
    return (_field(init_position, "init_position"), _field(velocity, "velocity"),
            _field(diameter, "diameter"), _field(density, "density"),
            _field(particles, "particles", count=True))


def run(init_position=_INIT_POSITION, velocity=_VELOCITY, diameter=_DIAMETER,
        density=_DENSITY, particles=_PARTICLES, forces=_DEFAULT_FORCES, engine="fast",
        seed=None, range=None, jobs=1, progress=False):
    """Runs an ensemble and returns its Result; writes no file.

    init_position  release height as a ratio of the gap (0 to 1; 0.5 is mid-gap)
    velocity       the upper plate's velocity, m/s
    diameter       particle diameter, µm
    density        particle density, kg/m³
    particles      number of particles N: an integer, 0 or more
    forces         force names from FORCES, as a sequence (("drag", "gravity"); () for none)
                   or as the runner's text ("drag,gravity"; "none"), each at most once
    engine         "fast" (double precision, vectorised) or "exact" (the window's engine,
                   bit for bit)
    seed           0 to 2**64-1: the same seed and inputs give the same particles; None
                   takes one from the operating system; either way summary["seed"] holds it
    range          (a, b): only particles a to b of the N-particle run, inclusive, from 1
    jobs           threads, 1 to 1024; 0 takes one per CPU this process may run on
    progress       True shows a progress bar (tqdm); a callable is called instead with the
                   particles done and the steps so far, about ten times a second

    A number (int, float, or numpy's) stands for its shortest decimal text read with '.',
    so diameter=0.1 runs exactly what --diameter 0.1 runs; a string is a field's text,
    read with the locale's decimal separator; a bool is refused. Raises ValueError for a
    wrong argument (named, with what it takes) and for what velmora-batch refuses as a bad
    command line, RunError with the program's message for a run that fails, and Interrupted
    (a KeyboardInterrupt whose .result holds the particles done) on Ctrl-C.
    """
    inputs = _inputs(init_position, velocity, diameter, density, particles)
    forces, engine, seed = _forces(forces), _engine(engine), _seed(seed)
    range, jobs = _range(range), _jobs(jobs)
    callback, bar = _progress(progress, inputs[-1], range)
    try:
        out = _core.run(*inputs, forces, engine, seed, range, jobs, callback)
    finally:
        if bar is not None:
            bar.close()
    summary = out["summary"]
    summary["seed"] = seed
    result = Result(out["fates"], summary)
    if out["interrupted"]:
        raise Interrupted(result)
    return result


def trajectories(init_position=_INIT_POSITION, velocity=_VELOCITY, diameter=_DIAMETER,
                 density=_DENSITY, particles=_PARTICLES, forces=_DEFAULT_FORCES, seed=None,
                 range=None, max_steps=20_000_000, progress=False):
    """The exact engine's trajectories: a Trajectories list of numpy arrays, one per particle
    in order, with .seed the seed the run used.

    Each array has the columns t (s), x and y (m), one row per line of Output.plt: the
    position at the start of each step, as the run computed it, with the time beside it as
    the run summed it. The arguments are run()'s; no file is written. max_steps (an integer,
    0 or more) bounds the rows of all particles together, checked as the run goes: more
    raise RunError naming max_steps. On Ctrl-C, Interrupted's .result holds the
    trajectories of the particles done.
    """
    inputs = _inputs(init_position, velocity, diameter, density, particles)
    forces, seed, range = _forces(forces), _seed(seed), _range(range)
    max_steps = _max_steps(max_steps)
    callback, bar = _progress(progress, inputs[-1], range)
    try:
        paths, interrupted = _core.trajectories(*inputs, forces, seed, range, max_steps,
                                                callback)
    finally:
        if bar is not None:
            bar.close()
    paths = Trajectories(paths, seed)
    if interrupted:
        raise Interrupted(paths)
    return paths


class _StudyBar:
    """A progress bar over the particles of every point of a study."""

    def __init__(self, points, per_point):
        self._bar = _bar(None if per_point is None else points * per_point, "velmora study")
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


def study(vary, init_position=_INIT_POSITION, velocity=_VELOCITY, diameter=_DIAMETER,
          density=_DENSITY, particles=_PARTICLES, forces=_DEFAULT_FORCES, engine="fast",
          seed=None, jobs=0, progress=False):
    """Runs one ensemble per point of a grid and returns study.csv as a pandas DataFrame.

    vary   dict from input names (init_position, velocity, diameter, density) to lists of
           values (numbers, numpy's among them, or texts); the grid is their product in
           dict order, the last changing fastest
    The other arguments are run()'s, fixed for every point (particles per point). The
    frame equals the study.csv that velmora-study writes for the same arguments and seed:
    each row has the inputs, the seed of its point (SplitMix64 of the study's seed and
    the point's number), each fate's count, fraction and 95 % Wilson interval, the
    residence times and, with Brownian motion on and the plate at rest, the diffusion
    coefficients with their standard errors beside Stokes-Einstein-Cunningham's.
    seed=None takes one from the operating system; the frame's attrs["seed"] holds the
    study's seed either way. progress=True shows a tqdm bar over all points' particles; a
    callable is called instead with the point running (from 1) and its particles done.
    Raises as run() does; a failed point's RunError names it. On Ctrl-C, Interrupted's
    .result holds the frame of the points finished.
    """
    import pandas
    inputs = _inputs(init_position, velocity, diameter, density, particles)
    forces, engine, seed, jobs = _forces(forces), _engine(engine), _seed(seed), _jobs(jobs)
    grid = {}
    for name, values in dict(vary).items():
        if isinstance(values, (str, bytes)):
            raise ValueError("vary {} takes a list of values, not a text".format(name))
        grid[name] = [_field(value, "vary " + str(name)) for value in values]
    callback = None
    bar = None
    if callable(progress):
        callback = progress
    elif progress:
        points = 1
        for values in grid.values():
            points *= len(values)
        bar = callback = _StudyBar(points, _total(inputs[-1], None))
    try:
        table, interrupted = _core.study(grid, *inputs, forces, engine, seed, jobs, callback)
    finally:
        if bar is not None:
            bar.close()
    frame = pandas.read_csv(_io.BytesIO(table))
    frame.attrs["seed"] = seed
    if interrupted:
        raise Interrupted(frame)
    return frame
