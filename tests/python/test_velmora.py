"""The Python module against the programs it stands for: the same fates, summaries,
trajectories and studies, byte for byte, and the module's own behaviour in a notebook's
process (errors, the GIL, Ctrl-C, the memory guard)."""

import os
import shutil
import signal
import subprocess
import threading

import numpy as np
import pytest

import velmora

BATCH = os.environ["VELMORA_BATCH"]
STUDY = os.environ.get("VELMORA_STUDY")

# Inputs that end within a few hundred steps: "mixed" ends some particles on the lower plate
# and some at the x limit; "diffusing" keeps the plate at rest, so the summary has the
# diffusion lines.
MIXED = dict(init_position=0.0001, diameter=5, velocity=100)
DIFFUSING = dict(velocity=0, forces=("drag", "brownian"), diameter=0.01, density=1000000)


def runner(tmp_path, *args):
    """velmora-batch's summary lines and fates file for args."""
    done = subprocess.run([BATCH, "--no-trajectories", "--fates", "fates.csv", *args],
                          cwd=tmp_path, capture_output=True, text=True, check=True)
    summary = {}
    for line in done.stdout.splitlines():
        words = line.split()
        if words[0] in velmora.FATES:
            summary[words[0]] = words[1:]
        elif words[0] not in ("fate", "particles", "steps", "MinY", "MaxY"):
            summary[words[0]] = words[1:]
        elif words[0] in ("particles", "steps"):
            summary[words[0]] = words[-1:]
    return summary, (tmp_path / "fates.csv").read_bytes()


def options(case):
    """The runner's options for run()'s arguments."""
    args = []
    for key, value in case.items():
        if key == "forces":
            args += ["--forces", ",".join(value) or "none"]
        elif key == "range":
            args += ["--range", "{}:{}".format(*value)]
        else:
            args += ["--" + key.replace("_", "-"), str(value)]
    return args


def statistic(value):
    return "-" if value is None else "{:.6g}".format(value)


CASES = [
    dict(engine="exact", seed=1, particles=8, **MIXED),
    dict(engine="fast", seed=1, particles=8, **MIXED),
    dict(engine="exact", seed=3, particles=4, forces=velmora.FORCES, **MIXED),
    dict(engine="fast", seed=3, particles=4, forces=velmora.FORCES, **MIXED),
    dict(engine="exact", seed=1, particles=8, range=(3, 6), jobs=3, **MIXED),
    dict(engine="fast", seed=5, particles=300, range=(3, 290), jobs=2, **MIXED),
    dict(engine="exact", seed=2, particles=4, **DIFFUSING),
    dict(engine="fast", seed=2, particles=8, **DIFFUSING),
    dict(engine="exact", seed=1, particles=0),
    # Every input but these left to its default, on either side: the module's defaults are
    # the runner's (the engine's differ: the module's is the fast one).
    dict(engine="fast", seed=6, particles=3),
    dict(engine="exact", seed=6, particles=3),
    # The largest seed, on either side.
    dict(engine="fast", seed=2 ** 64 - 1, particles=3, **MIXED),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: "-".join(
    "{}={}".format(k, v) for k, v in c.items() if k in ("engine", "seed", "range", "jobs")))
def test_fates_and_summary_are_the_runners(tmp_path, case):
    expected, fates = runner(tmp_path, *options(case))
    result = velmora.run(**case)
    result.write_fates(tmp_path / "module.csv")
    assert (tmp_path / "module.csv").read_bytes() == fates

    s = result.summary
    # FATES in the order the runner prints the fates.
    assert [key for key in expected if key in velmora.FATES] == list(velmora.FATES)
    assert [str(s["particles"])] == expected["particles"]
    assert [str(s["steps"])] == expected["steps"]
    for fate in velmora.FATES:
        count, fraction, error = expected[fate]
        assert (str(s[fate]), statistic(s[fate + "_fraction"]), statistic(s[fate + "_se"])) == \
            (count, fraction, error)
    assert s["y_max"] == float(expected["y_max"][0])
    assert s["y_min"] == float(expected["y_min"][0])
    for name in ("diffusion_x", "diffusion_y", "u_square", "v_square"):
        assert (name in s) == (name in expected)
        if name in s:
            assert [statistic(s[name]), statistic(s[name + "_se"])] == expected[name]
    # The module names the seed on either engine; the runner prints the fast engine's.
    assert s["seed"] == case["seed"]
    assert ("seed" in expected) == (case["engine"] == "fast")
    if "seed" in expected:
        assert [str(s["seed"])] == expected["seed"]

    # The array is the file, column by column.
    f = result.fates
    assert f.dtype.names == ("particle", "fate", "steps", "t_end", "x_end", "y_end", "y_max",
                             "y_min")
    assert f["particle"].dtype == np.int64 and f["steps"].dtype == np.int64
    assert f["fate"].dtype.kind == "U" and f["t_end"].dtype == np.float64
    rows = fates.decode().split("\r\n")[1:-1]
    assert len(rows) == len(f)
    for row, record in zip(rows, f):
        cells = row.split(",")
        assert int(cells[0]) == record["particle"] and cells[1] == record["fate"]
        assert [float(c) for c in cells[3:]] == [record[n] for n in f.dtype.names[3:]]


def test_numbers_read_as_their_shortest_text_and_texts_as_typed(tmp_path):
    # 0.1 is not a double: the run reads the text "0.1" into its extended precision.
    _, fates = runner(tmp_path, "--engine", "exact", "--seed", "7", "--particles", "3",
                      "--diameter", "0.1", "--forces", "drag,gravity", "--velocity", "5")
    for diameter in (0.1, "0.1"):
        result = velmora.run(engine="exact", seed=7, particles=3, diameter=diameter,
                             forces=("drag", "gravity"), velocity=5)
        result.write_fates(tmp_path / "module.csv")
        assert (tmp_path / "module.csv").read_bytes() == fates
    # The velocity is read only where a force needs it, as in the window.
    assert velmora.run(velocity="abc", forces=("gravity",), particles=2, seed=1).summary[
        "particles"] == 2


def test_pandas_frame():
    frame = velmora.run(particles=5, seed=1).to_pandas()
    assert list(frame.columns) == list(velmora.FATES_DTYPE.names)
    assert list(frame["particle"]) == [1, 2, 3, 4, 5]


def test_help_on_result_names_each_fates_column_with_its_unit():
    """Result's docstring lists the columns from the fates table; help() is where a user
    reads them."""
    doc = velmora.Result.__doc__
    assert "{fates}" not in doc
    text = " ".join(doc.split())
    assert "fates numpy structured array, one row per particle in particle order" in text
    for column in ("particle (int64)", "fate (str: one of FATES)", "steps (int64)",
                   "t_end (s)", "x_end (m)", "y_end (m)", "y_max (m)", "y_min (m)."):
        assert column in text, column


def test_write_fates_writes_each_cell_of_the_array_to_the_bit(tmp_path):
    """An array of awkward values, written as the runner writes fates: each row reads back
    as the array's record, zeros' signs and denormals included; a fate that is none of
    FATES is refused."""
    tiny = np.finfo(np.float64).smallest_subnormal
    reals = [(0.0, -0.0, tiny, -tiny, 2.2250738585072009e-308),
             (np.finfo(np.float64).max, -2.2250738585072014e-308, 0.01, 1e-300, 0.1 + 0.2)]
    fates = np.zeros(4, dtype=velmora.FATES_DTYPE)
    for k, fate in enumerate(velmora.FATES):
        record = (k + 1 if k < 3 else 2 ** 31 - 1, fate, [0, 1, 2 ** 63 - 1, -2 ** 63][k],
                  *reals[k % 2])
        fates[k] = record
    path = tmp_path / "awkward.csv"
    velmora.Result(fates, {}).write_fates(path)
    lines = path.read_bytes().split(b"\r\n")
    assert lines[0].decode().split(",") == list(velmora.FATES_DTYPE.names)
    assert lines[-1] == b"" and len(lines) == 2 + len(fates)
    for record, line in zip(fates, lines[1:]):
        for name, cell in zip(velmora.FATES_DTYPE.names, line.decode().split(",")):
            value = record[name]
            if isinstance(value, np.floating):
                assert np.float64(cell).view(np.uint64) == value.view(np.uint64), (name, cell)
            else:
                assert type(value)(cell) == value, (name, cell)
    fates[2]["fate"] = "wall"
    with pytest.raises(ValueError, match="a fate is not one of velmora.FATES"):
        velmora.Result(fates, {}).write_fates(tmp_path / "wrong.csv")


def format_number(value):
    """A number of the trajectory files: sign or blank, 15 digits, a four-digit exponent."""
    mantissa, exponent = "{:.14E}".format(value).split("E")
    if not mantissa.startswith("-"):
        mantissa = " " + mantissa
    return "{}E{}{:04d}".format(mantissa, exponent[0], abs(int(exponent)))


def test_trajectories_are_the_lines_of_output_plt(tmp_path):
    args = dict(seed=4, particles=3, **MIXED)
    subprocess.run([BATCH, "--seed", "4", "--particles", "3"] + options(MIXED),
                   cwd=tmp_path, check=True, capture_output=True)
    lines = (tmp_path / "Output.plt").read_bytes().decode().split("\r\n")[:-1]
    paths = velmora.trajectories(**args)
    fates = velmora.run(engine="exact", **args).fates
    assert [len(p) for p in paths] == list(fates["steps"])
    rows = np.concatenate(paths)
    assert [format_number(x) + format_number(y) for _, x, y in rows] == lines
    for path, fate in zip(paths, fates):
        # Time from 0 in equal steps; the step after the last ends the particle at t_end.
        assert path[0, 0] == 0
        steps = np.diff(path[:, 0])
        assert np.allclose(steps, steps[0], rtol=1e-9)
        assert np.isclose(path[-1, 0] + steps[0], fate["t_end"], rtol=1e-9)


def test_the_memory_guard_names_max_steps():
    paths = velmora.trajectories(particles=100, seed=1, **MIXED)
    rows = sum(len(p) for p in paths)
    assert len(paths) == 100
    # Exactly the rows of the run pass; one fewer is refused, as the run goes.
    assert len(velmora.trajectories(particles=100, seed=1, max_steps=rows, **MIXED)) == 100
    with pytest.raises(velmora.RunError, match="max_steps = {}".format(rows - 1)):
        velmora.trajectories(particles=100, seed=1, max_steps=rows - 1, **MIXED)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(forces=("drag", "lift")), ValueError, "unknown force 'lift'"),
    (dict(engine="slow"), ValueError, "engine must be 'exact' or 'fast'"),
    (dict(particles=8, range=(3, 10)), ValueError, "outside the run's particles 1 to 8"),
    (dict(range=(0, 3)), ValueError, "range"),
    (dict(jobs=-1), ValueError, "jobs"),
    (dict(diameter=0), velmora.RunError, "^Floating point division by zero.$"),
    (dict(diameter="abc"), velmora.RunError, "^'abc' is not a valid floating point value.$"),
    (dict(particles="x"), velmora.RunError, "^'x' is not a valid integer value.$"),
    (dict(velocity=-1e304, forces=velmora.FORCES), velmora.RunError,
     "^Floating point overflow.$"),
    # An int beyond a double is read as its text, as the window would read it.
    (dict(diameter=10 ** 400), velmora.RunError, "^Floating point overflow.$"),
])
@pytest.mark.parametrize("engine", ["exact", "fast"])
def test_errors_carry_the_programs_messages(arguments, error, message, engine):
    arguments = dict(arguments)
    arguments.setdefault("engine", engine)
    with pytest.raises(error, match=message):
        velmora.run(particles=arguments.pop("particles", 3), seed=1, **arguments)


def test_the_gil_is_free_while_particles_run_and_ctrl_c_stops_them():
    # Another Python thread, woken as the run starts, works a while in Python and then
    # interrupts the run, as Ctrl-C in a terminal or a notebook's interrupt does: the signal
    # reaches the calling thread while it waits outside any Python code. A run that held
    # the GIL would keep the thread out until it had ended with all its particles.
    started = threading.Event()
    counted = []

    def other():
        started.wait()
        n = 0
        for _ in range(2_000_000):
            n += 1
        counted.append(n)
        os.kill(os.getpid(), signal.SIGINT)

    worker = threading.Thread(target=other)
    worker.start()
    try:
        with pytest.raises(velmora.Interrupted) as caught:
            started.set()
            velmora.run(particles=5_000_000, seed=1, jobs=1, **MIXED)
    finally:
        started.set()
        worker.join()
    assert counted == [2_000_000]
    fates = caught.value.result.fates
    assert 0 < len(fates) < 5_000_000
    assert list(fates["particle"][[0, -1]]) == [1, len(fates)]


def test_ctrl_c_stops_after_the_particles_in_flight():
    def progress(particles, steps):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(velmora.Interrupted) as caught:
        velmora.run(particles=10 ** 9, seed=1, engine="fast", progress=progress)
    assert isinstance(caught.value, KeyboardInterrupt)
    fates = caught.value.result.fates
    assert len(fates) > 0
    assert list(fates["particle"]) == list(range(1, len(fates) + 1))


def test_version():
    assert velmora.__version__ == os.environ["VELMORA_VERSION"]


@pytest.mark.parametrize("engine, vary, fixed, study_args", [
    ("fast", {"diameter": [5, 6], "velocity": [90, 100]}, dict(init_position=0.0001),
     ["--vary", "diameter=5,6", "--vary", "velocity=90,100", "--init-position", "0.0001"]),
    ("exact", {"diameter": [0.01]}, dict(velocity=0, forces=("drag", "brownian"),
                                         density=1000000),
     ["--vary", "diameter=0.01", "--velocity", "0", "--forces", "drag,brownian",
      "--density", "1000000"]),
])
def test_a_study_is_study_csv(tmp_path, engine, vary, fixed, study_args):
    import pandas
    # A copy of the program in a folder of its own, with no PATH, finds no figure script to
    # run: the figures take seconds and are not what is compared.
    (tmp_path / "bin").mkdir()
    study = shutil.copy(STUDY, tmp_path / "bin")
    subprocess.run([study, "--engine", engine, "--particles", "6", "--seed", "11", "--jobs", "1",
                    "--out", str(tmp_path)] + study_args,
                   check=True, capture_output=True, env=dict(os.environ, PATH="/nonexistent"))
    assert not (tmp_path / "deposition.png").exists()
    expected = pandas.read_csv(tmp_path / "study.csv")
    frame = velmora.study(vary=vary, particles=6, seed=11, engine=engine, jobs=1, **fixed)
    pandas.testing.assert_frame_equal(frame, expected)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(vary={"diameter": [0.5, "abc"]}), ValueError,
     "^vary diameter: 'abc' is not a valid floating point value.$"),
    (dict(vary={"size": [1]}), ValueError,
     "^vary takes init_position, velocity, diameter and density, not 'size'$"),
    (dict(vary={"diameter": [1, 0]}), velmora.RunError,
     r"^grid point 2 \(diameter=0\): Floating point division by zero.$"),
])
def test_study_errors_come_before_any_point_runs(arguments, error, message):
    with pytest.raises(error, match=message):
        velmora.study(particles=2, seed=1, **arguments)


def test_progress_bars_draw_and_close(capsys):
    # tqdm writes its bar to stderr: a line that ends at the whole count.
    velmora.run(particles=3000, seed=1, progress=True, **MIXED)
    assert "3000/3000" in capsys.readouterr().err
    # A range's bar counts the range's particles.
    velmora.run(particles=3000, seed=1, range=(11, 2010), progress=True, **MIXED)
    assert "2000/2000" in capsys.readouterr().err
    velmora.study(vary={"diameter": [5, 6]}, particles=500, seed=1, progress=True,
                  init_position=0.0001, velocity=100)
    assert "1000/1000" in capsys.readouterr().err


def test_ctrl_c_in_a_study_keeps_the_finished_rows():
    stopped_in = []

    def progress(point, particles):
        if point >= 2 and not stopped_in:
            stopped_in.append(point)
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(velmora.Interrupted) as caught:
        velmora.study(vary={"diameter": [5, 6, 7, 8]}, particles=200000, seed=1, jobs=1,
                      init_position=0.0001, velocity=100, progress=progress)
    frame = caught.value.result
    # The rows of the points before the interrupted one, each complete.
    assert list(frame["diameter"]) == [5, 6, 7][:stopped_in[0] - 1]
    assert set(frame["particles"]) <= {200000}


@pytest.mark.parametrize("value, message", [
    ("bogus", r"^VELMORA_SIMD: unknown target 'bogus' \(this processor has: .*scalar\)$"),
    ("AVX2", r"^VELMORA_SIMD: unknown target 'AVX2' "),
])
def test_a_simd_target_that_is_not_there_is_a_value_error(monkeypatch, value, message):
    # Read as each fast run starts; the exact engine does not look at it.
    monkeypatch.setenv("VELMORA_SIMD", value)
    with pytest.raises(ValueError, match=message):
        velmora.run(particles=2, seed=1, engine="fast", **MIXED)
    with pytest.raises(ValueError, match=message):
        velmora.study(vary={"diameter": [5]}, particles=2, seed=1)
    assert len(velmora.run(particles=2, seed=1, engine="exact", **MIXED).fates) == 2


def test_a_simd_target_chosen_runs_the_same_particles_as_its_group(monkeypatch):
    fates = {}
    for value in ("", "scalar", "sse4"):
        monkeypatch.setenv("VELMORA_SIMD", value)
        fates[value] = velmora.run(particles=20, seed=3, engine="fast", **MIXED).fates
    # sse4 and scalar share their bytes; every target shares fates and step counts.
    np.testing.assert_array_equal(fates["scalar"]["x_end"], fates["sse4"]["x_end"])
    for value in ("scalar", "sse4"):
        np.testing.assert_array_equal(fates[value]["fate"], fates[""]["fate"])
        np.testing.assert_array_equal(fates[value]["steps"], fates[""]["steps"])


# The module as a notebook user meets it: arguments of numpy's types, wrong ones named with
# what they take, the seed that makes a run repeatable, and the build that makes the module.

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FUNCTIONS = {
    "run": velmora.run,
    "trajectories": velmora.trajectories,
    "study": lambda **kw: velmora.study(vary=kw.pop("vary", {"diameter": [5]}), **kw),
}


def test_an_unbuilt_tree_says_how_to_build_the_core(tmp_path):
    # A build folder just configured: the package is there, its core not yet.
    subprocess.run(["cmake", "-S", SOURCE, "-B", str(tmp_path), "-DVELMORA_TESTS=OFF",
                    "-DVELMORA_GUI=OFF", "-DVELMORA_BENCH=OFF"], check=True, capture_output=True)
    done = subprocess.run(["/usr/bin/python3", "-c", "import velmora"], capture_output=True,
                          text=True, env=dict(os.environ, PYTHONPATH=str(tmp_path / "python")))
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1] == (
        "ImportError: velmora's compiled core (velmora._core) is not built: build it with "
        "`cmake --build {} --target velmora-python` (bash tools/run.sh builds it with the "
        "program)".format(tmp_path))


def test_numpy_numbers_are_numbers(tmp_path):
    plain = velmora.run(engine="exact", seed=2, particles=4, init_position=0.0001, diameter=5,
                        velocity=100, density=1000)
    numpy = velmora.run(engine="exact", seed=np.uint64(2), particles=np.int64(4),
                        init_position=np.float64(0.0001), diameter=np.int32(5),
                        velocity=np.float32(100), density=np.int16(1000), jobs=np.int8(1),
                        range=(np.int64(1), np.int64(4)))
    np.testing.assert_array_equal(numpy.fates, plain.fates)
    paths = velmora.trajectories(seed=2, particles=np.int64(2), max_steps=np.int64(10 ** 6),
                                 **MIXED)
    assert len(paths) == 2
    frames = [velmora.study(vary={"velocity": values}, particles=np.int32(10), seed=1, jobs=1,
                            init_position=0.0001, diameter=5)
              for values in ([90, 100], np.arange(90, 101, 10), [np.float64(90), 100.0])]
    for frame in frames[1:]:
        pandas_testing().assert_frame_equal(frame, frames[0])


def pandas_testing():
    import pandas
    return pandas.testing


# Every numeric argument of each function, with a valid value and its name in the message.
NUMERIC = [("init_position", 0.5, "init_position"), ("velocity", 1, "velocity"),
           ("diameter", 1, "diameter"), ("density", 1000, "density"),
           ("particles", 2, "particles"), ("seed", 1, "seed")]
BOOL_CASES = (
    [(f, name, message) for f in FUNCTIONS for name, _, message in NUMERIC] +
    [(f, "range", "range") for f in ("run", "trajectories")] +
    [(f, "jobs", "jobs") for f in ("run", "study")] +
    [("trajectories", "max_steps", "max_steps"), ("study", "vary", "vary diameter")])


# A bool that passed as a number would be a valid one: 1 or 0, (1, 1) for a range.
@pytest.mark.parametrize("function, name, message, flag", [
    case + (flag,) for case in BOOL_CASES for flag in (True, np.True_, False)
    if not (case[1] == "range" and not flag)])
def test_a_bool_is_no_number(function, name, message, flag):
    arguments = dict(particles=2, seed=1)
    arguments[name] = {"range": (1, flag), "vary": {"diameter": [5, flag]}}.get(name, flag)
    with pytest.raises(ValueError, match="^" + message + " "):
        FUNCTIONS[function](**arguments)


WRONG_ARGUMENTS = [
    (dict(particles=-5), "particles must be 0 or more"),
    (dict(particles=10.0), "particles must be an integer, not 10.0"),
    (dict(particles=np.float64(10)), "particles must be an integer, not 10.0"),
    (dict(seed=-1), "seed must be None or an integer from 0 to 2**64-1, not -1"),
    (dict(seed=2 ** 64),
     "seed must be None or an integer from 0 to 2**64-1, not 18446744073709551616"),
    (dict(seed=1.0), "seed must be None or an integer from 0 to 2**64-1, not 1.0"),
    (dict(seed="1"), "seed must be None or an integer from 0 to 2**64-1, not '1'"),
    (dict(engine="slow"), "engine must be 'exact' or 'fast', not 'slow'"),
    (dict(engine=None), "engine must be 'exact' or 'fast', not None"),
    (dict(jobs=1100), "jobs must be an integer from 0 to 1024, not 1100"),
    (dict(jobs=-1), "jobs must be an integer from 0 to 1024, not -1"),
    (dict(jobs=2.0), "jobs must be an integer from 0 to 1024, not 2.0"),
    (dict(range=(0, 3)), "range must be None or (a, b) with particle numbers "
                         "1 <= a <= b <= 2147483647, not (0, 3)"),
    (dict(range=(3, 2)), "range must be None or (a, b) with particle numbers "
                         "1 <= a <= b <= 2147483647, not (3, 2)"),
    (dict(range=[1, 2, 3]), "range must be None or (a, b) with particle numbers "
                            "1 <= a <= b <= 2147483647, not (1, 2, 3)"),
    (dict(range="1:2"), "range must be None or (a, b) with particle numbers "
                        "1 <= a <= b <= 2147483647, not '1:2'"),
    (dict(range=(1, 20), particles=8), "range=(1, 20) is outside the run's particles 1 to 8"),
    (dict(max_steps=-1), "max_steps must be an integer, 0 or more, not -1"),
]
# The arguments each function takes besides the inputs.
TAKES = {"run": {"seed", "engine", "jobs", "range"}, "trajectories": {"seed", "range", "max_steps"},
         "study": {"seed", "engine", "jobs"}}


@pytest.mark.parametrize("function, arguments, message", [
    (function, arguments, message) for arguments, message in WRONG_ARGUMENTS
    for function in FUNCTIONS if arguments.keys() - {"particles"} <= TAKES[function]])
def test_a_wrong_argument_is_named_with_what_it_takes(function, arguments, message):
    arguments = dict(dict(particles=2, seed=1), **arguments)
    with pytest.raises(ValueError) as caught:
        FUNCTIONS[function](**arguments)
    assert str(caught.value) == message


@pytest.mark.parametrize("text, names", [
    ("drag", ("drag",)),
    ("drag,gravity", ("drag", "gravity")),
    ("gravity,drag", ("drag", "gravity")),
    ("none", ()),
    (["drag"], ("drag",)),
    (("none",), ()),
    ((), ()),
])
def test_forces_take_the_runners_text_or_a_sequence_of_names(text, names):
    args = dict(engine="exact", seed=1, particles=3, **MIXED)
    np.testing.assert_array_equal(velmora.run(forces=text, **args).fates,
                                  velmora.run(forces=names, **args).fates)


UNKNOWN = " (drag, brownian, gravity, saffman, virtualmass or none)"


@pytest.mark.parametrize("forces, message", [
    ("drag,", "forces: empty item in 'drag,'"),
    (",drag", "forces: empty item in ',drag'"),
    ("drag,,gravity", "forces: empty item in 'drag,,gravity'"),
    ("", "forces: no force given (none for no forces)"),
    (("drag", ""), "forces: empty item in 'drag,'"),
    ("Drag", "forces: unknown force 'Drag'" + UNKNOWN),
    ("drag, gravity", "forces: unknown force ' gravity'" + UNKNOWN),
    (("drag", "lift"), "forces: unknown force 'lift'" + UNKNOWN),
    (("drag,gravity",), "forces: unknown force 'drag,gravity'" + UNKNOWN),
    ("drag,drag", "forces: 'drag' is given twice"),
    (("gravity", "drag", "gravity"), "forces: 'gravity' is given twice"),
    ("none,drag", "forces: 'none' stands alone, not in 'none,drag'"),
    (("drag", "none"), "forces: 'none' stands alone, not in 'drag,none'"),
])
@pytest.mark.parametrize("function", FUNCTIONS)
def test_forces_follow_one_rule(function, forces, message):
    with pytest.raises(ValueError) as caught:
        FUNCTIONS[function](forces=forces, particles=1, seed=1)
    assert str(caught.value) == message


def threads_seen(**arguments):
    """The most threads this process had while a run of arguments went; the run is cut
    short once it has traced some particles."""
    seen = []

    class Enough(Exception):
        pass

    def progress(particles, steps):
        seen.append(len(os.listdir("/proc/self/task")))
        if particles > 0 and len(seen) >= 3:
            raise Enough

    with pytest.raises(Enough):
        velmora.run(particles=10 ** 8, seed=1, progress=progress, **MIXED, **arguments)
    return max(seen)


def test_jobs_0_takes_the_cpus_the_process_may_run_on():
    cpus = sorted(os.sched_getaffinity(0))[:2]
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cpus)
    try:
        for engine in ("fast", "exact"):
            assert threads_seen(jobs=0, engine=engine) == \
                threads_seen(jobs=len(cpus), engine=engine)
    finally:
        os.sched_setaffinity(0, before)


@pytest.mark.parametrize("engine", ["exact", "fast"])
def test_seed_none_takes_a_seed_that_repeats_the_run(engine):
    first = velmora.run(engine=engine, particles=4, **MIXED)
    seed = first.summary["seed"]
    assert isinstance(seed, int) and 0 <= seed < 2 ** 64
    again = velmora.run(engine=engine, particles=4, seed=seed, **MIXED)
    np.testing.assert_array_equal(again.fates, first.fates)
    assert again.summary == first.summary


def test_trajectories_and_studies_keep_the_seed_they_took():
    import pandas
    paths = velmora.trajectories(particles=2, **MIXED)
    assert isinstance(paths, velmora.Trajectories) and isinstance(paths, list)
    again = velmora.trajectories(particles=2, seed=paths.seed, **MIXED)
    assert again.seed == paths.seed
    for a, b in zip(paths, again, strict=True):
        np.testing.assert_array_equal(a, b)

    frame = velmora.study(vary={"diameter": [5, 6]}, particles=5, init_position=0.0001,
                          velocity=100)
    seed = frame.attrs["seed"]
    assert isinstance(seed, int) and 0 <= seed < 2 ** 64
    pandas.testing.assert_frame_equal(
        velmora.study(vary={"diameter": [5, 6]}, particles=5, init_position=0.0001,
                      velocity=100, seed=seed), frame)


def test_max_steps_0_allows_a_run_of_no_steps():
    assert velmora.trajectories(particles=0, max_steps=0, seed=1) == []
    with pytest.raises(velmora.RunError, match=r"max_steps = 0 rows"):
        velmora.trajectories(particles=1, max_steps=0, seed=1, **MIXED)


@pytest.mark.parametrize("function", ["run", "trajectories"])
def test_the_bar_of_a_ranged_run_counts_its_particles(capsys, function):
    FUNCTIONS[function](particles=10, range=(3, 5), seed=1, progress=True, **MIXED)
    err = capsys.readouterr().err
    assert "3/3" in err and "/10" not in err and "/5" not in err


def test_ctrl_c_in_trajectories_keeps_the_particles_done():
    def progress(particles, steps):
        if particles >= 1:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(velmora.Interrupted) as caught:
        velmora.trajectories(particles=10 ** 6, seed=6, progress=progress, **MIXED)
    paths = caught.value.result
    assert isinstance(paths, velmora.Trajectories) and paths.seed == 6
    assert 1 <= len(paths) < 10 ** 6
    # Each path whole: as long as the particle's run.
    fates = velmora.run(engine="exact", particles=10 ** 6, range=(1, len(paths)), seed=6,
                        **MIXED).fates
    assert [len(p) for p in paths] == list(fates["steps"])


def test_the_time_column_is_summed_as_the_run_sums_it():
    # The run adds each step to the time in extended precision and stores it as a double;
    # the last step takes the particle to its t_end. A sum in doubles rounds apart from it
    # only where the time is over 2^11 steps and the step's low bits fall near a half of the
    # time's last place: at this density's step, from step 2682 (a time-limit path).
    args = dict(particles=1, seed=3, velocity=0, forces=("drag", "brownian"), diameter=0.1,
                density=1266)
    paths = velmora.trajectories(**args)
    fates = velmora.run(engine="exact", **args).fates
    assert max(fates["steps"]) > 50000
    for path, t_end in zip(paths, fates["t_end"], strict=True):
        t = path[:, 0]
        dt = np.longdouble(t[1])
        summed = (t.astype(np.longdouble) + dt).astype(np.float64)
        np.testing.assert_array_equal(t[1:], summed[:-1])
        assert summed[-1] == t_end


EXT = np.longdouble


def slip_factor(d):
    """Cc(d) for d (m) of more than 0.1 µm: 1 + 2.52·λ/d_um, with 2.52·λ formed first."""
    d_um = np.float64(EXT(d) * EXT(1000000))
    if d_um >= 10:
        return np.float64(1)
    return np.float64(EXT(1) + (EXT("2.52") * EXT(np.float64(0.066))) / EXT(d_um))


def relaxation_time(diameter, density):
    """tau = Cc × (d² × rho_p) / 3.258e-4 in 80-bit extended precision, d and rho_p stored."""
    d = np.float64(EXT(diameter) * EXT("1e-6"))
    rho = np.float64(EXT(density))
    return np.float64((EXT(slip_factor(d)) * (EXT(d) * EXT(d) * EXT(rho))) / EXT("3.258e-4"))


def time_step(diameter, density):
    """dt = Cc × (rho_p × d²) / 0.003258 in 80-bit extended precision, rho_p as read."""
    d = np.float64(EXT(diameter) * EXT("1e-6"))
    w = EXT(density) * (EXT(d) * EXT(d))
    return np.float64((EXT(slip_factor(d)) * w) / EXT("0.003258"))


@pytest.mark.parametrize("engine", ["exact", "fast"])
@pytest.mark.parametrize("diameter, density", [("1.0", "1000"), ("0.5", "2500"), ("20", "900")])
def test_the_summary_has_the_relaxation_time_and_the_time_step_the_run_used(
        engine, diameter, density):
    s = velmora.run(diameter=float(diameter), density=float(density), particles=2, seed=4,
                    engine=engine).summary
    assert s["tau"] == relaxation_time(diameter, density)
    assert s["time_step"] == time_step(diameter, density)
    # One tenth of tau up to the last bits of their separate roundings.
    assert s["time_step"] == pytest.approx(s["tau"] / 10, rel=1e-15)


@pytest.mark.parametrize("engine", ["exact", "fast"])
def test_a_relaxation_time_beyond_the_double_range_is_no_key(engine):
    # Released on the lower plate, no particle takes a step, so nothing forms tau; the time
    # step, ten times smaller, is still a double.
    s = velmora.run(init_position=0, density="1e310", forces=("gravity",), particles=2, seed=4,
                    engine=engine).summary
    assert "tau" not in s
    assert s["time_step"] == time_step("1.0", "1e310")
    assert s["lower_plate"] == 2


def test_the_trajectories_time_step_is_the_summarys():
    args = dict(particles=1, seed=3, diameter=0.7, density=1800)
    paths = velmora.trajectories(**args)
    assert paths[0][1, 0] == velmora.run(engine="exact", **args).summary["time_step"]
