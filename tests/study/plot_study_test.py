#!/usr/bin/python3
"""velmora-plot-study on small study tables: the six figures are written and are whole PNG
and SVG files, the same table gives the same bytes, the axes follow the varied input and the
span of the values, legends keep clear of the data, and tables that cannot be drawn are
refused with status 2 and one line on standard error; a figure is written whole or not at
all. Every table the study can write is drawn with nothing on standard error (no particles,
one particle, one point, one fate), and at 50 series x 200 points the legends stay in the
figure and the markers at their x.

usage: plot_study_test.py VELMORA_PLOT_STUDY [unittest options]

The fixtures are three studies run with velmora-batch (exact engine): a diameter sweep with
diffusion, a plate velocity x diameter grid where only the velocity-0 rows have diffusion,
and a release-height sweep without Brownian motion (its forces field quoted, with commas);
the edge cases are tables made here, row by row as the study writes them."""

import contextlib
import csv
import importlib.machinery
import io
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import types
import unittest
import warnings
import xml.etree.ElementTree as ElementTree
import zlib

SCRIPT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
HERE = os.path.dirname(os.path.abspath(__file__))
FIGURES = [f"{name}.{ext}" for name in ("deposition", "diffusion", "residence")
           for ext in ("png", "svg")]


def fixture(name):
    return os.path.join(HERE, name)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def read_text(path):
    with open(path, encoding="utf-8", newline="") as file:
        return file.read()


def run(*args, cwd=None):
    return subprocess.run([SCRIPT, *args], capture_output=True, text=True, cwd=cwd,
                          timeout=120)


def load_script():
    """The script as a module, to reach its layout and statistics directly."""
    loader = importlib.machinery.SourceFileLoader("velmora_plot_study", SCRIPT)
    module = types.ModuleType(loader.name)
    module.__file__ = SCRIPT
    loader.exec_module(module)
    return module


def png_size(path):
    """(width, height) of a whole PNG: signature, IHDR first, every chunk's CRC right, the
    image data inflating to exactly its rows, IEND last."""
    data = read_bytes(path)
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    at, chunks, idat = 8, [], b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"CRC of {kind}"
        chunks.append(kind)
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            idat += body
        at += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", chunks
    channels = {2: 3, 6: 4}[colour]
    assert depth == 8, depth
    assert len(zlib.decompress(idat)) == height * (1 + width * channels), "image data"
    return width, height


def svg_texts(path):
    """The SVG parses as SVG; the texts it draws (matplotlib notes each one in a comment
    beside its glyph paths)."""
    root = ElementTree.parse(path).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
    return set(re.findall(r"<!-- (.*?) -->", read_text(path)))


class Drawn(unittest.TestCase):
    """Each fixture drawn once through the installed-style command line."""

    # fixture, options, texts each figure must show
    CASES = [
        ("diameter_sweep.csv", ["--seed", "1"], {
            "deposition": {"Deposition on the plates", "lower plate", "upper plate",
                           "both plates", "particle diameter (µm)",
                           "fraction of particles deposited (95 % Wilson interval)",
                           "forces drag + brownian, 100 particles per point, exact engine,",
                           "study seed 1"},
            "diffusion": {"$D_x$ measured (±2 se)", "$D_y$ measured (±2 se)",
                          "theory ($y = x$)", "Stokes–Einstein–Cunningham D (m²/s)",
                          "measured D (m²/s)", "measured / theory (±2 se)"},
            "residence": {"mean", "median", "residence time (s)", "particle diameter (µm)"},
        }),
        ("velocity_diameter_grid.csv", [], {
            # One series per plate velocity, the faster diameter along x.
            "deposition": {"plate velocity 0 m/s", "plate velocity 5 m/s",
                           "particle diameter (µm)", "lower plate", "upper plate",
                           "both plates", "per-point seeds, first 7191089600892374487"},
            # Only velocity 0 has diffusion, and its lines say so.
            "diffusion": {"$D_x$, plate velocity 0 m/s", "$D_y$, plate velocity 0 m/s"},
            "residence": {"plate velocity 0 m/s", "plate velocity 5 m/s", "mean", "median"},
        }),
        ("release_height_no_brownian.csv", [], {
            "deposition": {"release height (ratio of the gap)", "$\\mathdefault{10^{-4}}$",
                           "forces drag + gravity, 20 particles per point, exact engine,"},
            "diffusion": {"No diffusion coefficients in this study:"},
            "residence": {"release height (ratio of the gap)"},
        }),
    ]

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.results = {}
        for name, options, _ in cls.CASES:
            out = os.path.join(cls.work, name)
            cls.results[name] = (out, run("--out", out, *options, fixture(name)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_six_whole_files_with_their_texts(self):
        for name, _, texts in self.CASES:
            with self.subTest(fixture=name):
                out, result = self.results[name]
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertEqual(sorted(os.listdir(out)), sorted(FIGURES))
                for figure, wanted in texts.items():
                    width, height = png_size(os.path.join(out, figure + ".png"))
                    self.assertGreaterEqual(min(width, height), 400, figure)
                    shown = svg_texts(os.path.join(out, figure + ".svg"))
                    missing = [w for w in wanted if not any(w in text for text in shown)]
                    self.assertEqual(missing, [], f"{figure} shows {sorted(shown)}")

    def test_same_table_same_bytes(self):
        first, _ = self.results["diameter_sweep.csv"]
        again = os.path.join(self.work, "again")
        result = run("--out", again, "--seed", "1", fixture("diameter_sweep.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        for figure in FIGURES:
            self.assertTrue(read_bytes(os.path.join(first, figure))
                            == read_bytes(os.path.join(again, figure)),
                            f"{figure} differs between two runs")

    def test_figures_go_beside_the_table_by_default(self):
        folder = os.path.join(self.work, "study dir")
        os.makedirs(folder)
        shutil.copy(fixture("release_height_no_brownian.csv"), os.path.join(folder, "study.csv"))
        result = run(os.path.join(folder, "study.csv"), cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(folder)), sorted(FIGURES + ["study.csv"]))

    def test_a_bare_name_draws_in_the_working_folder(self):
        # The command velmora-study prints after a stop, run inside the study's folder.
        folder = os.path.join(self.work, "stopped study")
        os.makedirs(folder)
        shutil.copy(fixture("release_height_no_brownian.csv"), os.path.join(folder, "study.csv"))
        result = run("study.csv", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(sorted(os.listdir(folder)), sorted(FIGURES + ["study.csv"]))


class Refused(unittest.TestCase):
    """Tables that cannot be drawn: status 2, the reason on standard error, no figure.
    Every table and the working folder lie in a temporary folder, so that a refusal that
    fails and draws after all leaves its figures there, never beside the fixtures in the
    source tree."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.out = os.path.join(self.work, "out")

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_here(self, *args):
        return run(*args, cwd=self.work)

    def table(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8", newline="") as file:
            file.write(text)
        return path

    def copied(self, name):
        """A fixture copied into the temporary folder."""
        return shutil.copy(fixture(name), os.path.join(self.work, name))

    def assert_no_figure(self):
        drawn = [name for _, _, names in os.walk(self.work) for name in names
                 if name.endswith((".png", ".svg"))]
        self.assertEqual(drawn, [], "figures from a refused command")

    def test_bad_tables(self):
        good = read_text(fixture("diameter_sweep.csv"))
        header, first = good.splitlines()[:2]
        cases = [
            ("missing file", os.path.join(self.work, "nowhere.csv"), "no such file"),
            ("missing column", self.copied("missing_column.csv"),
             "missing column: diffusion_theory"),
            ("header only", self.table("header.csv", header + "\n"), "empty table"),
            ("empty file", self.table("empty.csv", ""), "empty table"),
            ("not a number",
             self.table("number.csv", f"{header}\n{first.replace(',36,', ',3x6,', 1)}\n"),
             "line 2, column lower_plate: '3x6' is not a number"),
            ("input not a number",
             self.table("input.csv", f"{header}\n{first.replace('0.05', '0.0.5')}\n"),
             "column diameter: '0.0.5' is not a number"),
            ("short row", self.table("short.csv", f"{header}\n{first.rsplit(',', 1)[0]}\n"),
             "line 2: 30 cells where the header has 31"),
        ]
        for name, path, message in cases:
            with self.subTest(name):
                result = self.run_here("--out", self.out, path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("velmora-plot-study: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertFalse(os.path.exists(self.out), "figures from a bad table")
                self.assert_no_figure()

    def test_bad_command_lines(self):
        table = self.copied("diameter_sweep.csv")
        for args in (["--seed", "x1", table], ["--seed", "18446744073709551616", table], []):
            with self.subTest(args=args):
                result = self.run_here(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("usage: velmora-plot-study", result.stderr)
                self.assert_no_figure()

    def test_unwritable_folder(self):
        blocker = self.table("blocker", "")  # a file where the folder should be
        result = self.run_here("--out", blocker, self.copied("diameter_sweep.csv"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith("velmora-plot-study: "), result.stderr)
        self.assert_no_figure()


class CutShort(unittest.TestCase):
    """Ctrl-C (KeyboardInterrupt) or a full disk while a figure is written leaves no figure
    cut short: an earlier one of that name keeps its bytes and nothing else is left."""

    def test_a_figure_is_written_whole_or_not_at_all(self):
        module = load_script()

        class Stopped:
            """Writes part of a figure, then fails as Ctrl-C or a full disk would."""
            def __init__(self, failure):
                self.failure = failure

            def savefig(self, path, **options):
                with open(path, "wb") as file:
                    file.write(b"half a figure")
                raise self.failure

        for failure in (KeyboardInterrupt(), OSError(28, "No space left on device")):
            with self.subTest(failure=type(failure).__name__), \
                    tempfile.TemporaryDirectory() as out:
                old = os.path.join(out, "deposition.png")
                with open(old, "wb") as file:
                    file.write(b"the earlier figure")
                figures = {name: Stopped(failure) for name in module.FIGURE_NAMES}
                with self.assertRaises(type(failure)):
                    module.save_figures(figures, out)
                self.assertEqual(os.listdir(out), ["deposition.png"])
                self.assertEqual(read_bytes(old), b"the earlier figure")


def read_rows(module, text):
    path = os.path.join(tempfile.mkdtemp(), "study.csv")
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(text)
    try:
        return module.read_study(path)
    finally:
        shutil.rmtree(os.path.dirname(path))


def grid_table(vary, base=None):
    """A study table over the product of vary [(input, texts), ...], last fastest."""
    sweep = read_text(fixture("diameter_sweep.csv"))
    rows = list(csv.DictReader(io.StringIO(sweep)))
    out = io.StringIO()
    writer = csv.DictWriter(out, rows[0].keys(), lineterminator="\n")
    writer.writeheader()
    points = [{}]
    for name, texts in vary:
        points = [dict(point, **{name: text}) for point in points for text in texts]
    for point in points:
        writer.writerow(dict(rows[0], **(base or {}), **point))
    return out.getvalue()


class Layout(unittest.TestCase):
    """What the figures draw against, read from the rows alone."""

    @classmethod
    def setUpClass(cls):
        cls.module = load_script()

    def test_varied_inputs(self):
        # vary, the x input, the series labels
        cases = [
            ([("diameter", ["0.05", "0.1", "1"])], "diameter", [""]),
            ([("velocity", ["0", "5"]), ("diameter", ["0.1", "1"])], "diameter",
             ["plate velocity 0 m/s", "plate velocity 5 m/s"]),
            # The table's column order puts velocity first; the rows say diameter is slower.
            ([("diameter", ["0.1", "1"]), ("velocity", ["0", "2,5", "5"])], "velocity",
             ["diameter 0.1 µm", "diameter 1 µm"]),
            ([("density", ["500", "2000"]), ("init_position", ["0.1", "0.001"]),
              ("diameter", ["0.1", "1"])], "diameter",
             ["density 500 kg/m³, release height 0.1", "density 500 kg/m³, release height 0.001",
              "density 2000 kg/m³, release height 0.1",
              "density 2000 kg/m³, release height 0.001"]),
            # Rows out of order along x are drawn in order.
            ([("velocity", ["5", "0"]), ("diameter", ["1", "0.05", "0.5"])], "diameter",
             ["plate velocity 5 m/s", "plate velocity 0 m/s"]),
            # Texts that differ but read the same number vary nothing.
            ([("diameter", ["1", "1.0", " 1 "])], "diameter", [""]),
            ([], "diameter", [""]),
        ]
        for vary, x, labels in cases:
            with self.subTest(vary=vary):
                layout = self.module.Layout(read_rows(self.module, grid_table(vary)))
                self.assertEqual(layout.x, x)
                self.assertEqual([label for label, _ in layout.series], labels)
                for _, members in layout.series:
                    xs = [row[x] for row in members]
                    self.assertEqual(xs, sorted(xs))

    def test_field_texts(self):
        parse = self.module.parse_field_text
        for text, value in [(" 0.5 ", 0.5), ("0,5", 0.5), (".5", 0.5), ("5.", 5.0),
                            (".", 0.0), ("2e", 2.0), ("1E+3", 1000.0), ("-1e-4", -1e-4),
                            ("", None), ("e5", None), ("1,000.5", None), ("1e999", None)]:
            with self.subTest(text=text):
                self.assertEqual(parse(text), value)

    def test_wilson_interval(self):
        # Newcombe (1998), table I, with z = 1.96 there; the script's z = 1.95996398...
        # moves the fourth decimal at most.
        for count, total, low, high in [(81, 263, 0.2553, 0.3662), (15, 148, 0.0624, 0.1605),
                                        (0, 20, 0.0, 0.1611), (1, 29, 0.0061, 0.1718),
                                        (20, 20, 0.8389, 1.0)]:
            with self.subTest(count=count, total=total):
                interval = self.module.wilson_interval(count, total)
                self.assertAlmostEqual(interval[0], low, places=4)
                self.assertAlmostEqual(interval[1], high, places=4)
        self.assertIsNone(self.module.wilson_interval(0, 0))
        # The ends exactly: rounding leaves 1e-19 or 1 - 1e-16 there for many totals.
        for total in range(1, 1001):
            self.assertEqual(self.module.wilson_interval(0, total)[0], 0.0, total)
            self.assertEqual(self.module.wilson_interval(total, total)[1], 1.0, total)

    def test_log_from_a_span_of_a_hundred(self):
        wants_log = self.module.wants_log
        for values, span, log in [([1.0, 100.0], 100, True), ([1.0, 99.9], 100, False),
                                  ([2e-11, 2e-10], 10, True), ([2e-11, 1.9e-10], 10, False),
                                  ([0.0, 1.0, 1000.0], 100, False),
                                  ([None, 1.0, 1000.0], 100, True)]:
            with self.subTest(values=values, span=span):
                self.assertEqual(wants_log(values, span), log)
        self.assertTrue(wants_log([3.0, 300.0]))
        self.assertFalse(wants_log([3.0, 299.0]))

    def test_both_plates_from_the_counts(self):
        # 3 + 2 of 40: the interval of 5/40, not a sum of the two plates' intervals.
        row = {"lower_plate": 3.0, "upper_plate": 2.0, "time_limit": 30.0, "x_limit": 5.0}
        fraction, low, high = self.module.both_plates(row)
        self.assertEqual(fraction, 5 / 40)
        self.assertEqual((low, high), self.module.wilson_interval(5, 40))


class Axes(unittest.TestCase):
    """Scales and legends, read from the figures before they are saved."""

    @classmethod
    def setUpClass(cls):
        cls.module = load_script()
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot
        cls.plt = matplotlib.pyplot

    def figure(self, name, kind):
        rows = self.module.read_study(fixture(name))
        layout = self.module.Layout(rows)
        draw = getattr(self.module, kind + "_figure")
        fig = draw(self.plt, rows, layout, self.module.title_parts(rows, None))
        self.addCleanup(self.plt.close, fig)
        return fig

    def test_log_where_values_span_decades(self):
        # fixture, figure, panel, x scale, y scale
        cases = [
            # Diameters 0.05 to 1: a factor 20, linear; fractions include 0.
            ("diameter_sweep.csv", "deposition", 0, "linear", "linear"),
            # Mean residence 3.1e-4 to 3.6e-2 s.
            ("diameter_sweep.csv", "residence", 0, "linear", "log"),
            # D from 2.8e-11 to 2.4e-9 m²/s against its diagonal.
            ("diameter_sweep.csv", "diffusion", 0, "log", "log"),
            ("diameter_sweep.csv", "diffusion", 1, "linear", "linear"),
            ("release_height_no_brownian.csv", "deposition", 0, "log", "linear"),
            ("release_height_no_brownian.csv", "residence", 0, "log", "log"),
            # Residence 7.2e-4 to 1.9e-2 s: a factor 26.
            ("velocity_diameter_grid.csv", "residence", 1, "linear", "linear"),
        ]
        for name, kind, panel, x, y in cases:
            with self.subTest(fixture=name, figure=kind, panel=panel):
                ax = self.figure(name, kind).axes[panel]
                self.assertEqual((ax.get_xscale(), ax.get_yscale()), (x, y))

    def test_legends_clear_of_the_data(self):
        for name in ("diameter_sweep.csv", "velocity_diameter_grid.csv",
                     "release_height_no_brownian.csv"):
            for kind in ("deposition", "diffusion", "residence"):
                fig = self.figure(name, kind)
                fig.canvas.draw()
                renderer = fig.canvas.get_renderer()
                legends = [ax.get_legend() for ax in fig.axes if ax.get_legend()]
                if kind != "diffusion" or fig.axes:
                    self.assertTrue(legends, f"{name} {kind}: no legend")
                boxes = [legend.get_window_extent(renderer) for legend in legends]
                for ax in fig.axes:
                    for line in ax.lines:
                        for x, y in line.get_transform().transform(line.get_xydata()):
                            for box in boxes:
                                with self.subTest(fixture=name, figure=kind,
                                                  line=line.get_label()):
                                    self.assertFalse(box.contains(x, y),
                                                     f"legend covers ({x:.0f}, {y:.0f})")

    def test_panels_per_series(self):
        # One panel with three lines for one series; a panel per quantity for several.
        self.assertEqual(len(self.figure("diameter_sweep.csv", "deposition").axes), 1)
        grid = self.figure("velocity_diameter_grid.csv", "deposition")
        self.assertEqual([ax.get_title() for ax in grid.axes],
                         ["lower plate", "upper plate", "both plates"])
        self.assertEqual(len(self.figure("velocity_diameter_grid.csv", "residence").axes), 2)


# ---------------------------------------------------------------------------------------
# What the figures draw, read back from their artists and checked against the table

TEXT_COLUMNS = ("forces", "engine", "seed")
Z95 = 1.959963984540054


def table_rows(path):
    """The table as this test reads it: numbers as floats, None where a cell is empty."""
    with open(path, encoding="utf-8", newline="") as file:
        return [{name: text if name in TEXT_COLUMNS else (float(text) if text else None)
                 for name, text in row.items()} for row in csv.DictReader(file)]


def textbook_wilson(count, total):
    """The 95 % Wilson score interval, ends exact where the count is none or all."""
    p, z2 = count / total, Z95 * Z95
    centre = (p + z2 / (2 * total)) / (1 + z2 / total)
    half = Z95 / (1 + z2 / total) * math.sqrt(p * (1 - p) / total + z2 / (4 * total * total))
    return (0.0 if count == 0 else centre - half, 1.0 if count == total else centre + half)


def bars(container):
    """(x, y, bottom, top) of each point of an errorbar: its marker and its bar."""
    data, _, bar_lines = container.lines
    segments = bar_lines[0].get_segments()
    assert len(segments) == len(data.get_xdata()), container.get_label()
    points = []
    for (x, y), ((x0, bottom), (x1, top)) in zip(data.get_xydata(), segments):
        assert x0 == x1 == x, (x0, x1, x)
        points.append((float(x), float(y), float(bottom), float(top)))
    return sorted(points)


def line_points(line):
    return sorted((float(x), float(y)) for x, y in line.get_xydata())


# fixture: the x input and each series' rows, by its label ("" for a study of one series)
SERIES = {
    "diameter_sweep.csv": ("diameter", {"": lambda row: True}),
    "velocity_diameter_grid.csv": ("diameter", {
        "plate velocity 0 m/s": lambda row: row["velocity"] == 0,
        "plate velocity 5 m/s": lambda row: row["velocity"] == 5}),
    "release_height_no_brownian.csv": ("init_position", {"": lambda row: True}),
}


def fate_measure(fate):
    return lambda row: (row[f"{fate}_fraction"], row[f"{fate}_low"], row[f"{fate}_high"])


def both_plates_measure(row):
    deposited = row["lower_plate"] + row["upper_plate"]
    total = sum(row[fate] for fate in ("lower_plate", "upper_plate", "time_limit", "x_limit"))
    return (deposited / total, *textbook_wilson(int(deposited), int(total)))


DEPOSITION = {"lower plate": fate_measure("lower_plate"),
              "upper plate": fate_measure("upper_plate"),
              "both plates": both_plates_measure}
RESIDENCE = {"mean": lambda row: row["residence_mean"],
             "median": lambda row: row["residence_median"]}


class DrawnValues(unittest.TestCase):
    """The bars, markers and lines of each figure, read back from the figure before it is
    saved: Wilson bars span the table's [low, high], diffusion bars ±2 standard errors, the
    residence lines the table's mean and median."""

    @classmethod
    def setUpClass(cls):
        cls.module = load_script()
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot
        cls.plt = matplotlib.pyplot

    def figure(self, kind, path):
        rows = self.module.read_study(path)
        layout = self.module.Layout(rows)
        draw = getattr(self.module, kind + "_figure")
        fig = draw(self.plt, rows, layout, self.module.title_parts(rows, None))
        self.addCleanup(self.plt.close, fig)
        return fig

    def assert_points(self, drawn, expected, what):
        self.assertEqual(len(drawn), len(expected), f"{what}: {drawn}")
        for got, wanted in zip(drawn, sorted(expected)):
            for a, b in zip(got, wanted):
                # Exact where the table has 0: a bar from 1e-19 is not a bar from 0.
                self.assertTrue(math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300),
                                f"{what}: drew {got}, the table says {wanted}")

    def series_artists(self, fig, quantities, artists):
        """{(quantity, series label): artist}: one panel of every quantity for a study of
        one series, else one panel per quantity with a line per series."""
        found = {}
        for ax in fig.axes:
            for artist in artists(ax):
                label = artist.get_label()
                if label.startswith("_"):
                    continue
                key = (label, "") if label in quantities else (ax.get_title(), label)
                self.assertNotIn(key, found)
                found[key] = artist
        return found

    def expected_series(self, name, quantities):
        x, series = SERIES[name]
        rows = table_rows(fixture(name))
        return x, {(quantity, label): [row for row in rows if member(row)]
                   for quantity in quantities for label, member in series.items()}

    def test_deposition_bars_span_the_wilson_interval(self):
        for name in SERIES:
            with self.subTest(fixture=name):
                fig = self.figure("deposition", fixture(name))
                drawn = self.series_artists(fig, DEPOSITION, lambda ax: ax.containers)
                x, expected = self.expected_series(name, DEPOSITION)
                self.assertEqual(sorted(drawn), sorted(expected))
                for (quantity, label), members in expected.items():
                    measure = DEPOSITION[quantity]
                    self.assert_points(bars(drawn[quantity, label]),
                                       [(row[x], *measure(row)) for row in members],
                                       f"{quantity} {label}")

    def test_residence_mean_and_median(self):
        for name in SERIES:
            with self.subTest(fixture=name):
                fig = self.figure("residence", fixture(name))
                drawn = self.series_artists(fig, RESIDENCE, lambda ax: ax.lines)
                x, expected = self.expected_series(name, RESIDENCE)
                self.assertEqual(sorted(drawn), sorted(expected))
                for (quantity, label), members in expected.items():
                    self.assert_points(line_points(drawn[quantity, label]),
                                       [(row[x], RESIDENCE[quantity](row)) for row in members],
                                       f"{quantity} {label}")

    def test_diffusion_bars_are_two_standard_errors(self):
        for name in ("diameter_sweep.csv", "velocity_diameter_grid.csv"):
            with self.subTest(fixture=name):
                fig = self.figure("diffusion", fixture(name))
                parity, ratio = fig.axes
                x, series = SERIES[name]
                measured = [row for row in table_rows(fixture(name))
                            if row["diffusion_theory"] is not None]
                self.assertTrue(measured)
                parity_bars = {c.get_label(): bars(c) for c in parity.containers}
                ratio_bars = {c.get_label(): bars(c) for c in ratio.containers}
                expected_ratio = {}
                for axis, name_tex in (("x", "$D_x$"), ("y", "$D_y$")):
                    value, se = f"diffusion_{axis}", f"diffusion_{axis}_se"
                    # Measured against theory: at (theory, D), the bar D ± 2 se.
                    self.assert_points(
                        parity_bars[f"{name_tex} measured (±2 se)"],
                        [(row["diffusion_theory"], row[value], row[value] - 2 * row[se],
                          row[value] + 2 * row[se]) for row in measured], f"parity {name_tex}")
                    # Over theory, against the varied input, per series.
                    for label, member in series.items():
                        members = [row for row in measured if member(row)]
                        if not members:
                            continue
                        key = f"{name_tex}, {label}" if label else name_tex
                        expected_ratio[key] = [
                            (row[x], row[value] / row["diffusion_theory"],
                             (row[value] - 2 * row[se]) / row["diffusion_theory"],
                             (row[value] + 2 * row[se]) / row["diffusion_theory"])
                            for row in members]
                self.assertEqual(sorted(ratio_bars), sorted(expected_ratio))
                for key, points in expected_ratio.items():
                    self.assert_points(ratio_bars[key], points, f"ratio {key}")

                # The line y = x under every bar, and the ratio's line at 1.
                (diagonal,) = [line for line in parity.lines
                               if line.get_label() == "theory ($y = x$)"]
                xs, ys = diagonal.get_xdata(), diagonal.get_ydata()
                self.assertEqual(list(xs), list(ys))
                ends = [v for points in parity_bars.values() for p in points for v in p]
                self.assertLessEqual(min(xs), min(ends))
                self.assertGreaterEqual(max(xs), max(ends))
                (unity,) = [line for line in ratio.lines if line.get_label() == "theory"]
                self.assertEqual(list(unity.get_ydata()), [1.0, 1.0])

    def diffusion_figure_with(self, columns, text):
        """The diffusion figure of the diameter sweep with every cell of columns set to text."""
        with open(fixture("diameter_sweep.csv"), newline="") as file:
            table = list(csv.reader(file))
        indices = [table[0].index(column) for column in columns]
        for row in table[1:]:
            for k in indices:
                row[k] = text
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "study.csv")
            with open(path, "w", newline="") as file:
                csv.writer(file, lineterminator="\n").writerows(table)
            return self.figure("diffusion", path)

    def test_diffusion_measured_in_y_alone_is_drawn(self):
        # A table whose D_x was not measured (empty cells) still has its D_y drawn.
        fig = self.diffusion_figure_with(("diffusion_x", "diffusion_x_se"), "")
        labels = {c.get_label() for ax in fig.axes for c in ax.containers}
        self.assertTrue(any("$D_y$" in label for label in labels), labels)
        self.assertFalse(any("$D_x$" in label for label in labels), labels)

    def test_diffusion_without_standard_errors_is_drawn_without_bars(self):
        # One particle a point gives no standard error (the table says nan): the measured
        # values are still drawn.
        fig = self.diffusion_figure_with(("diffusion_x_se", "diffusion_y_se"), "nan")
        labels = {artist.get_label() for ax in fig.axes
                  for artist in ax.containers + ax.lines}
        self.assertTrue(any("$D_x$" in label for label in labels), labels)
        self.assertTrue(any("$D_y$" in label for label in labels), labels)

    def test_a_users_matplotlib_settings_change_nothing(self):
        import matplotlib

        def looks(figures):
            return {name: (tuple(fig.get_facecolor()),
                           [(line.get_linewidth(), line.get_color())
                            for ax in fig.axes for line in ax.lines],
                           [text.get_fontsize() for text in fig.findobj(
                               matplotlib.text.Text)])
                    for name, fig in figures.items()}

        rows = self.module.read_study(fixture("diameter_sweep.csv"))
        drawn = []
        for settings in ({}, {"lines.linewidth": 9.0, "figure.facecolor": "red",
                              "font.size": 20.0, "axes.prop_cycle": "cycler(color='k')"}):
            with matplotlib.rc_context(settings):
                figures = self.module.make_figures(rows, None)
            for fig in figures.values():
                self.addCleanup(self.plt.close, fig)
            drawn.append(looks(figures))
        self.assertEqual(drawn[1], drawn[0])

    def test_no_diffusion_no_panels(self):
        fig = self.figure("diffusion", fixture("release_height_no_brownian.csv"))
        self.assertEqual(fig.axes, [])
        self.assertTrue(any("No diffusion coefficients" in text.get_text()
                            for text in fig.texts))

    def test_ends_a_hair_past_the_fraction(self):
        # Older tables: a low bound of 1e-19 over a fraction of 0, a high bound of
        # 1 - 1e-16 under a fraction of 1. The bar starts at the fraction.
        rows = list(csv.DictReader(io.StringIO(read_text(
            fixture("release_height_no_brownian.csv")))))
        for row in rows:
            for fate in ("lower_plate", "upper_plate"):
                if row[f"{fate}_fraction"] == "0":
                    row[f"{fate}_low"] = "1.0842021724855044e-19"
                if row[f"{fate}_fraction"] == "1":
                    row[f"{fate}_high"] = "0.9999999999999999"
        fig = self.figure("deposition", self.written_table(rows))
        drawn = self.series_artists(fig, DEPOSITION, lambda ax: ax.containers)
        lower = bars(drawn["lower plate", ""])
        self.assertEqual([(y, bottom, top) for _, y, bottom, top in lower],
                         [(1.0, 0.8388748398148704, 1.0)]
                         + [(0.0, 0.0, 0.16112516018512968)] * 3)
        for _, y, bottom, top in bars(drawn["both plates", ""]):
            self.assertLessEqual(bottom, y)
            self.assertGreaterEqual(top, y)

    def written_table(self, rows):
        """rows written as a study table in a folder removed after the test; its path."""
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        path = os.path.join(work, "study.csv")
        with open(path, "w", encoding="utf-8", newline="") as file:
            writer = csv.DictWriter(file, rows[0].keys(), lineterminator="\n")
            writer.writeheader()
            writer.writerows(rows)
        return path

    def test_an_interval_with_one_end_draws_that_end(self):
        # A table with the high ends left empty: each bar reaches down to its low end and
        # stops at the fraction.
        rows = list(csv.DictReader(io.StringIO(read_text(fixture("diameter_sweep.csv")))))
        for row in rows:
            row["lower_plate_high"] = ""
        fig = self.figure("deposition", self.written_table(rows))
        drawn = self.series_artists(fig, DEPOSITION, lambda ax: ax.containers)
        self.assert_points(bars(drawn["lower plate", ""]),
                           [(float(row["diameter"]), float(row["lower_plate_fraction"]),
                             min(float(row["lower_plate_low"]),
                                 float(row["lower_plate_fraction"])),
                             float(row["lower_plate_fraction"])) for row in rows],
                           "lower plate")



# ---------------------------------------------------------------------------------------
# Every table the study can write, and a crowded one

FATE_NAMES = ("lower_plate", "upper_plate", "time_limit", "x_limit")
DIFFUSION_COLUMNS = ("diffusion_x", "diffusion_x_se", "diffusion_y", "diffusion_y_se",
                     "diffusion_theory")


def study_row(counts, diameter="1", velocity="0", density="1000", seed=1):
    """A row as velmora-study writes it for these fate counts: with no particle the
    fractions, bounds and residence times are empty; with the plate at rest (Brownian motion
    is on) the diffusion theory is there, and the measured four where particles ran."""
    n = sum(counts)
    row = {"init_position": "0.0001", "velocity": velocity, "diameter": diameter,
           "density": density, "forces": "drag,brownian", "particles": str(n),
           "engine": "exact", "seed": str(seed)}
    for fate, k in zip(FATE_NAMES, counts):
        row[fate] = str(k)
        cells = (k / n, *textbook_wilson(k, n)) if n else ("", "", "")
        for part, value in zip(("fraction", "low", "high"), cells):
            row[f"{fate}_{part}"] = repr(value) if n else ""
    size = float(diameter)
    row["residence_mean"] = repr(1e-3 * size) if n else ""
    row["residence_median"] = repr(0.8e-3 * size) if n else ""
    theory = 2.76e-11 / size
    values = [theory * 1.01, theory * 0.02, theory * 0.98, theory * 0.03, theory]
    for column, value in zip(DIFFUSION_COLUMNS, values):
        filled = float(velocity) == 0 and (n or column == "diffusion_theory")
        row[column] = repr(value) if filled else ""
    return row


def write_table(path, rows):
    header = read_text(fixture("diameter_sweep.csv")).splitlines()[0].split(",")
    with open(path, "w", encoding="utf-8", newline="") as file:
        writer = csv.DictWriter(file, header, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)


def grid(counts, velocities=("0",), diameters=("0.5", "1"), density="1000"):
    """Rows over velocities x diameters, diameter fastest, every point with these counts."""
    points = [(velocity, diameter) for velocity in velocities for diameter in diameters]
    return [study_row(counts, diameter, velocity, density, seed=number + 1)
            for number, (velocity, diameter) in enumerate(points)]


def drawn_on_stderr(module, path):
    """The figures of the table at path, made in-process, and what making them and saving
    them beside the table wrote on standard error (warnings and matplotlib's log with it).
    The figures are saved, and so closed, only after being laid out at the PNG's
    resolution: the caller reads them from the returned dict of what they show."""
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr), warnings.catch_warnings():
        warnings.simplefilter("always")
        figures = module.make_figures(module.read_study(path), None)
        shown = {}
        for name, fig in figures.items():
            fig.set_dpi(module.PNG_DPI)
            fig.draw_without_rendering()
            shown[name] = {
                "bars": [point for ax in fig.axes for container in ax.containers
                         for point in bars(container)],
                "panels": len(fig.axes),
                "legend": fig.axes[-1].get_legend() if fig.axes else None,
                "texts": "\n".join(text.get_text() for text in fig.texts)}
        module.save_figures(figures, os.path.dirname(path))
    return shown, stderr.getvalue()


NO_PARTICLES = "No particles were released at any point of this study."
AT_REST_BUT_EMPTY = "no point with Brownian motion on and\nthe plate velocity at 0 released"
NOT_AT_REST = "they are measured only with Brownian motion on and the plate velocity at 0"


class EveryTable(unittest.TestCase):
    """Each table the study can write gives its six figures with nothing on standard error:
    no particle at all, one particle, every particle with one fate, a single point, no
    diffusion, one input varied or two. Every Wilson bar holds its fraction in [0, 1]."""

    # name, rows, fractions drawn, diffusion drawn (True) or the message said instead
    CASES = [
        ("fractions of 0 and 1", grid((20, 0, 0, 0)) + grid((0, 0, 0, 20), diameters=("2",)),
         True, True),
        ("every particle one fate", grid((0, 0, 50, 0), diameters=("0.1", "0.2", "0.5")),
         True, True),
        ("a single point", grid((3, 1, 6, 0), diameters=("1",)), True, True),
        ("a single particle", grid((0, 0, 1, 0)), True, True),
        ("one particle, one point", grid((1, 0, 0, 0), diameters=("0.5",)), True, True),
        ("no particles", grid((0, 0, 0, 0)), False, AT_REST_BUT_EMPTY),
        ("no particles, one point", grid((0, 0, 0, 0), diameters=("1",)), False,
         AT_REST_BUT_EMPTY),
        ("no particles, two inputs", grid((0, 0, 0, 0), velocities=("0", "5")), False,
         AT_REST_BUT_EMPTY),
        ("no particles, no diffusion", grid((0, 0, 0, 0), velocities=("5",)), False,
         NOT_AT_REST),
        ("no diffusion, two inputs", grid((5, 2, 3, 0), velocities=("2", "5")), True,
         NOT_AT_REST),
        ("diffusion in one series of two", grid((0, 4, 0, 4), velocities=("0", "5")), True,
         True),
    ]

    @classmethod
    def setUpClass(cls):
        cls.module = load_script()
        cls.work = tempfile.mkdtemp()
        cls.results = {}
        for number, (name, rows, _, _) in enumerate(cls.CASES):
            folder = os.path.join(cls.work, str(number))
            os.mkdir(folder)
            write_table(os.path.join(folder, "study.csv"), rows)
            cls.results[name] = (folder, *drawn_on_stderr(cls.module,
                                                          os.path.join(folder, "study.csv")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_six_figures_and_nothing_on_stderr(self):
        for name, _, fractions, diffusion in self.CASES:
            with self.subTest(name):
                folder, shown, stderr = self.results[name]
                self.assertEqual(stderr, "")
                self.assertEqual(sorted(os.listdir(folder)), sorted(FIGURES + ["study.csv"]))
                for figure in FIGURES:
                    path = os.path.join(folder, figure)
                    png_size(path) if figure.endswith(".png") else svg_texts(path)
                for figure, drawn in (("deposition", fractions), ("residence", fractions),
                                      ("diffusion", diffusion is True)):
                    what = shown[figure]
                    self.assertEqual(what["panels"] > 0, drawn, f"{figure}: {what['texts']}")
                    self.assertEqual(what["legend"] is not None, drawn, figure)
                if not fractions:
                    self.assertIn(NO_PARTICLES, shown["deposition"]["texts"])
                    self.assertIn(NO_PARTICLES, shown["residence"]["texts"])
                if diffusion is not True:
                    self.assertIn(diffusion, shown["diffusion"]["texts"])

    def test_wilson_bars_hold_the_fraction_in_zero_to_one(self):
        for name, _, fractions, _ in self.CASES:
            if fractions:
                with self.subTest(name):
                    points = self.results[name][1]["deposition"]["bars"]
                    self.assertTrue(points)
                    for x, y, bottom, top in points:
                        self.assertTrue(0.0 <= bottom <= y <= top <= 1.0, (x, y, bottom, top))


class Crowded(unittest.TestCase):
    """50 series of 200 points each, diffusion at every point: the legends stand inside the
    figure beside the panels, the panels keep a readable size, and every marker, bar and cap
    stands within 2 pixels of its row's x in the PNG."""

    SERIES, POINTS = 50, 200

    @classmethod
    def setUpClass(cls):
        cls.module = load_script()
        cls.work = tempfile.mkdtemp()
        cls.diameters = [f"{0.01 * (i + 1):.2f}" for i in range(cls.POINTS)]
        rows = []
        for s in range(cls.SERIES):
            rows += grid((30 + s % 7, s % 3, 60, 10 - s % 7), diameters=cls.diameters,
                         density=str(500 + 100 * s))
        path = os.path.join(cls.work, "study.csv")
        write_table(path, rows)
        module = cls.module
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr), warnings.catch_warnings():
            warnings.simplefilter("always")
            cls.figures = module.make_figures(module.read_study(path), None)
            for fig in cls.figures.values():
                fig.set_dpi(module.PNG_DPI)
                fig.draw_without_rendering()
        cls.stderr = stderr.getvalue()

    @classmethod
    def tearDownClass(cls):
        import matplotlib.pyplot
        for fig in cls.figures.values():
            matplotlib.pyplot.close(fig)
        shutil.rmtree(cls.work)

    def test_nothing_on_stderr(self):
        self.assertEqual(self.stderr, "")

    def test_legend_inside_the_figure_outside_the_panels(self):
        # figure: entries of the legend beside the panels (the series, and D_x and D_y of
        # each with the theory line in the diffusion's)
        for name, entries in (("deposition", self.SERIES), ("residence", self.SERIES),
                              ("diffusion", 2 * self.SERIES + 1)):
            with self.subTest(name):
                fig = self.figures[name]
                legend = fig.axes[-1].get_legend()
                self.assertEqual(len(legend.get_texts()), entries)
                box, page = legend.get_window_extent(), fig.bbox
                self.assertTrue(page.x0 <= box.x0 and box.x1 <= page.x1
                                and page.y0 <= box.y0 and box.y1 <= page.y1,
                                f"legend {box.bounds} leaves the figure {page.bounds}")
                for ax in fig.axes:
                    self.assertFalse(box.overlaps(ax.bbox),
                                     f"legend {box.bounds} on a panel {ax.bbox.bounds}")
                    # Readable panels, not what is left beside a long legend.
                    self.assertGreaterEqual(min(ax.bbox.width, ax.bbox.height) / fig.dpi, 2.5,
                                            ax.get_title())
                # In columns: a single one would make the figure several screens tall.
                self.assertLessEqual(fig.get_figheight(), 8.0)

    def test_markers_at_their_x(self):
        xs = {float(d) for d in self.diameters}
        for name in ("deposition", "residence", "diffusion"):
            fig = self.figures[name]
            for ax in fig.axes:
                marked = [line for line in ax.lines if line.get_marker() not in ("None", "")]
                self.assertTrue(marked)
                worst = 0.0
                for line in marked:
                    data = line.get_xydata()
                    # The parity panel's x is the theory's D, the others' the diameter.
                    if ax.get_xlabel() == "particle diameter (µm)":
                        self.assertTrue(set(data[:, 0]) <= xs, line.get_label())
                    drawn = line.get_transform().transform(data)
                    wanted = ax.transData.transform(data)
                    worst = max(worst, abs(drawn[:, 0] - wanted[:, 0]).max())
                with self.subTest(name, panel=ax.get_title()):
                    self.assertLessEqual(worst, 2.0, "pixels between a marker and its x")

if __name__ == "__main__":
    if SCRIPT is None:
        sys.exit("usage: plot_study_test.py VELMORA_PLOT_STUDY [unittest options]")
    unittest.main(verbosity=2)
