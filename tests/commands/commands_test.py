#!/usr/bin/python3
"""Runs the command table and compares each row with its golden data.

usage: commands_test.py [--record] [--build DIR] [--batch PROGRAM] [--study PROGRAM]
                        [--simd-target PROGRAM] [--timeout SECONDS] [ROW...]
  Runs the rows of table.txt (beside this script), each in an empty folder of its own, and
  compares their exit status, stdout, stderr and the files they leave with golden/ROW.txt.
  A difference prints the row, its command and a diff.
  ROW...           only these rows (default: all).
  --record         write the golden data of the rows instead of comparing them; with no
                   ROW also golden/made-on.txt (the fast engine's SIMD target and the
                   matplotlib version), and remove the golden data of rows no longer in the
                   table. Re-record a row only where its change is meant, and say why.
  --build DIR      the build folder (default: build/ of this source tree): its velmora-batch,
                   velmora-study and tests/simd_target, unless --batch, --study or
                   --simd-target name a program (as ctest does).
  --timeout S      seconds each command of a row may take (default 60).
  The fast engine's rows (--engine fast, and velmora-study grids without --engine exact)
  are compared on every SIMD target: all of them write the same bytes. The figures velmora-study draws are compared by their
  bytes only under the matplotlib version they were recorded with, elsewhere by their
  presence.
  Exit status: 0 every row compared is as recorded (or recorded), 1 a row differs, 2 a bad
  command line.
"""

import argparse
import difflib
import hashlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "table.txt")
GOLDEN = os.path.join(HERE, "golden")
MADE_ON = os.path.join(GOLDEN, "made-on.txt")
PROGRAMS = ("velmora-batch", "velmora-study")
# Passed on to the programs so that a sanitizer build runs the table with its settings.
PASSED_ON = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")
LOCALE_VARIABLES = ("LC_ALL", "LC_NUMERIC", "LANG")


class Row:
    def __init__(self, name, line):
        self.name = name
        self.line = line  # of table.txt
        self.given = []  # bash commands
        self.run = None  # the command line, as written

    def words(self):
        return shlex.split(self.run)

    def assignments_and_argv(self):
        words = self.words()
        assignments = []
        while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
            name, _, value = words.pop(0).partition("=")
            assignments.append((name, value))
        return assignments, words

    def program(self):
        return self.assignments_and_argv()[1][0]

    def is_fast(self):
        # A study's grid runs on the fast engine unless it is told otherwise.
        argv = self.assignments_and_argv()[1]
        if (self.program() == "velmora-study" and "--vary" in argv
                and not has_option(argv, "--engine", "exact")):
            return True
        return has_option(argv, "--engine", "fast") or any(
            "--engine fast" in command for command in self.given)

    def needs_locale(self):
        return any(name in LOCALE_VARIABLES for name, _ in self.assignments_and_argv()[0])


def has_option(argv, option, value):
    return any(a == option and b == value for a, b in zip(argv, argv[1:]))


def read_table():
    rows = []
    with open(TABLE, encoding="utf-8") as table:
        for number, text in enumerate(table, 1):
            text = text.rstrip("\n")
            if not text.strip() or text.startswith("#"):
                continue
            where = f"table.txt:{number}"
            heading = re.fullmatch(r"\[([a-z0-9-]+)\]", text)
            if heading:
                if rows and rows[-1].run is None:
                    sys.exit(f"{where}: row {rows[-1].name} has no run line")
                if heading.group(1) == "made-on":
                    sys.exit(f"{where}: golden/made-on.txt is not a row's")
                if any(row.name == heading.group(1) for row in rows):
                    sys.exit(f"{where}: row {heading.group(1)} is there twice")
                rows.append(Row(heading.group(1), number))
                continue
            kind, _, command = text.partition(" ")
            if not rows or kind not in ("given", "run") or not command:
                sys.exit(f"{where}: expected [name], 'given COMMAND' or 'run COMMAND'")
            if rows[-1].run is not None:
                sys.exit(f"{where}: row {rows[-1].name} has more after its run line")
            if kind == "given":
                rows[-1].given.append(command)
            else:
                rows[-1].run = command
                if rows[-1].program() not in PROGRAMS:
                    sys.exit(f"{where}: a row runs one of {', '.join(PROGRAMS)}")
    if rows and rows[-1].run is None:
        sys.exit(f"table.txt: row {rows[-1].name} has no run line")
    return rows


def simd_group(target):
    # The fast engine never fuses a multiplication and an addition, its logarithm, sine and
    # cosine included, so every SIMD target writes the same bytes: one group. (Earlier
    # builds wrote other bytes where the target had fused multiply-add.)
    return "every target"


def matplotlib_version():
    found = subprocess.run(
        ["/usr/bin/python3", "-c", "import matplotlib; print(matplotlib.__version__)"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return found.stdout.strip() if found.returncode == 0 else "none"


def read_made_on():
    made_on = {}
    if os.path.exists(MADE_ON):
        with open(MADE_ON, encoding="utf-8") as text:
            for line in text:
                key, _, value = line.strip().partition(" ")
                made_on[key] = value
    return made_on


def escaped_lines(data):
    """A stream as lines '| TEXT', exact to the byte: backslashes, CR and other control
    bytes and bytes that are no UTF-8 are escaped, and a missing last newline is marked."""
    text = data.decode("utf-8", "surrogateescape")
    lines = text.split("\n")
    last = lines.pop()

    def escape(line):
        result = []
        for c in line:
            if c == "\\":
                result.append("\\\\")
            elif c == "\r":
                result.append("\\r")
            elif "\udc80" <= c <= "\udcff":
                result.append("\\x%02x" % (ord(c) - 0xDC00))
            elif ord(c) < 0x20 and c != "\t" or ord(c) == 0x7F:
                result.append("\\x%02x" % ord(c))
            else:
                result.append(c)
        return "".join(result)

    out = ["| " + escape(line) for line in lines]
    if last:
        out += ["| " + escape(last), "\\ no newline at end"]
    return out


class TimedOut(Exception):
    pass


def run(argv, folder, env, timeout):
    """argv's exit status, stdout and stderr; stdin empty and no terminal. On a timeout the
    command and everything it started (the study's plot script) are killed."""
    with subprocess.Popen(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          start_new_session=True) as process:
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise TimedOut()
        return process.returncode, stdout, stderr


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def listing(folder, label, figures):
    """Every entry under folder, sorted: folders, links with their targets, files with
    their size and hash. figures: the files are matplotlib's (.png, .svg)."""
    lines = []
    for base, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(folders + files):
            path = os.path.join(base, name)
            shown = label + os.path.relpath(path, folder)
            if os.path.islink(path):
                lines.append(f"link {shown} -> {os.readlink(path)}")
            elif os.path.isdir(path):
                lines.append(f"folder {shown}/")
            else:
                kind = "figure" if figures and name.endswith((".png", ".svg")) else "file"
                lines.append(f"{kind} {shown} {os.path.getsize(path)} {sha256(path)}")
    return lines


class Runner:
    def __init__(self, options, root):
        self.options = options
        self.root = root
        self.bin = os.path.join(root, "bin")
        os.makedirs(self.bin)
        for name, path in (("velmora-batch", options.batch), ("velmora-study", options.study)):
            os.symlink(os.path.abspath(path), os.path.join(self.bin, name))
        for folder in ("home", "matplotlib", "rows", "tmp"):
            os.makedirs(os.path.join(root, folder))
        self.locales = None

    def comma_locale(self):
        # The programs take de_DE.UTF-8 from a folder of the test's own (LOCPATH), built
        # with Debian's localedef, so the test does not depend on the locales installed.
        if self.locales is None:
            self.locales = os.path.join(self.root, "locales")
            os.makedirs(self.locales)
            # localedef exits 1 for warnings but still writes the locale.
            subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                            os.path.join(self.locales, "de_DE.UTF-8")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(os.path.join(self.locales, "de_DE.UTF-8", "LC_NUMERIC")):
                sys.exit("localedef could not build de_DE.UTF-8 (Debian's locales package)")
        return self.locales

    def environment(self, row, temporary):
        # Only what the rows need, the same everywhere: no locale unless the row sets one,
        # no user matplotlib settings, UTC.
        env = {
            "PATH": self.bin + ":/usr/local/bin:/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "MPLCONFIGDIR": os.path.join(self.root, "matplotlib"),
            "TMPDIR": temporary,
            "TZ": "UTC",
        }
        for name in PASSED_ON:
            if name in os.environ:
                env[name] = os.environ[name]
        if row.needs_locale():
            env["LOCPATH"] = self.comma_locale()
        return env

    def run_row(self, row):
        """The row's record: its text, which the golden file holds."""
        folder = os.path.join(self.root, "rows", row.name)
        temporary = os.path.join(self.root, "tmp", row.name)
        os.makedirs(folder)
        os.makedirs(temporary)
        env = self.environment(row, temporary)
        record = [f"given {command}" for command in row.given] + [f"run {row.run}"]
        timeout = self.options.timeout
        for command in row.given:
            try:
                status, _, stderr = run(["bash", "-c", command], folder, env, timeout)
            except TimedOut:
                return record + [f"given command timed out after {timeout} s: {command}"]
            if status != 0:
                return record + [f"given command ended with status {status}: {command}"
                                 ] + escaped_lines(self.tokens(stderr, folder))
        assignments, argv = row.assignments_and_argv()
        env.update(assignments)
        argv[0] = os.path.join(self.bin, argv[0])
        try:
            status, stdout, stderr = run(argv, folder, env, timeout)
        except TimedOut:
            return record + [f"timed out after {timeout} s"]
        record.append(f"status {status}")
        for name, data in (("stdout", stdout), ("stderr", stderr)):
            record.append(name)
            record += escaped_lines(self.tokens(data, folder))
        record.append("files")
        figures = row.program() == "velmora-study"
        record += listing(folder, "", figures) + listing(temporary, "$TMPDIR/", figures)
        shutil.rmtree(folder)
        shutil.rmtree(temporary)
        return record

    def tokens(self, data, folder):
        # The row's folder and the test's own folder differ from run to run.
        for path, token in ((folder, "<row>"), (self.root, "<root>")):
            for form in {os.path.realpath(path), path}:
                data = data.replace(form.encode(), token.encode())
        return data


def golden_path(row):
    return os.path.join(GOLDEN, row.name + ".txt")


def without_figure_bytes(lines):
    return [re.sub(r"^figure (\S+) \d+ [0-9a-f]{64}$", r"figure \1", line) for line in lines]


def main():
    usage = __doc__.split("\n\n")[1].split("\n  Runs")[0]
    parser = argparse.ArgumentParser(usage=usage[len("usage: "):], add_help=False)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--batch")
    parser.add_argument("--study")
    parser.add_argument("--simd-target")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("rows", nargs="*", metavar="ROW")
    options = parser.parse_args()
    if options.help:
        print(__doc__.split("\n\n", 1)[1], end="")
        return 0
    options.batch = options.batch or os.path.join(options.build, "velmora-batch")
    options.study = options.study or os.path.join(options.build, "velmora-study")
    options.simd_target = options.simd_target or os.path.join(options.build, "tests",
                                                              "simd_target")
    for path in (options.batch, options.study, options.simd_target):
        if not os.access(path, os.X_OK):
            parser.error(f"no program {path}: build it first")

    rows = read_table()
    names = [row.name for row in rows]
    unknown = [name for name in options.rows if name not in names]
    if unknown:
        parser.error(f"no row {', '.join(unknown)} in table.txt")
    chosen = [row for row in rows if not options.rows or row.name in options.rows]

    target = subprocess.run([options.simd_target], stdout=subprocess.PIPE, text=True,
                            check=True).stdout.strip()
    here = {"simd": target, "matplotlib": matplotlib_version()}
    made_on = read_made_on()
    recorded_target = made_on.get("simd", "")
    same_group = bool(recorded_target) and simd_group(target) == simd_group(recorded_target)
    same_matplotlib = made_on.get("matplotlib") == here["matplotlib"]

    if options.record and options.rows:
        # A part of the table is recorded against the rest: on the same SIMD group and
        # matplotlib, or the rows would disagree with each other.
        if any(row.is_fast() for row in chosen) and not same_group:
            sys.exit(f"the fast rows were recorded on {recorded_target or 'nothing'}, this "
                     f"processor's fast engine runs {target}: re-record every row")
        if any(row.program() == "velmora-study" for row in chosen) and not same_matplotlib:
            sys.exit(f"the figures were recorded with matplotlib "
                     f"{made_on.get('matplotlib', 'none')}, this is {here['matplotlib']}: "
                     f"re-record every row")

    skipped = []
    if not options.record and not same_group:
        skipped = [row for row in chosen if row.is_fast()]
        chosen = [row for row in chosen if not row.is_fast()]
        print(f"skipping the {len(skipped)} fast-engine rows: they were recorded on the SIMD "
              f"target {recorded_target or '(none)'}, group {simd_group(recorded_target)}, "
              f"and the fast engine runs {target} here, group {simd_group(target)}")
    if not options.record and not same_matplotlib:
        print(f"the figures were recorded with matplotlib {made_on.get('matplotlib', 'none')}"
              f" and are drawn with {here['matplotlib']} here: comparing their presence only")

    started = time.monotonic()
    failed = []
    root = tempfile.mkdtemp(prefix="velmora-commands-")
    try:
        runner = Runner(options, root)
        for row in chosen:
            lines = runner.run_row(row)
            if options.record:
                with open(golden_path(row), "w", encoding="utf-8") as golden:
                    golden.write("\n".join(lines) + "\n")
                continue
            if not os.path.exists(golden_path(row)):
                failed.append(row.name)
                print(f"row {row.name} (table.txt:{row.line}) has no golden data: "
                      f"record it with --record {row.name}")
                continue
            with open(golden_path(row), encoding="utf-8") as golden:
                expected = golden.read().split("\n")[:-1]
            compared, against = lines, expected
            if not same_matplotlib:
                compared, against = without_figure_bytes(lines), without_figure_bytes(expected)
            if compared != against:
                failed.append(row.name)
                print(f"row {row.name} (table.txt:{row.line}) differs from its golden data")
                for command in row.given:
                    print(f"  given:   {command}")
                print(f"  command: {row.run}")
                sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
                    against, compared, f"golden/{row.name}.txt", "this run", lineterm=""))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    seconds = time.monotonic() - started

    if options.record:
        if not options.rows:
            with open(MADE_ON, "w", encoding="utf-8") as text:
                text.write(f"simd {here['simd']}\nmatplotlib {here['matplotlib']}\n")
            for name in os.listdir(GOLDEN):
                if name.endswith(".txt") and name != "made-on.txt" and name[:-4] not in names:
                    os.remove(os.path.join(GOLDEN, name))
        print(f"recorded {len(chosen)} rows in {seconds:.1f} s")
        return 0
    if not options.rows:
        for name in sorted(os.listdir(GOLDEN)):
            if name.endswith(".txt") and name != "made-on.txt" and name[:-4] not in names:
                failed.append(name[:-4])
                print(f"golden/{name} has no row in table.txt")
    if failed:
        print(f"{len(failed)} of {len(chosen)} rows differ: {', '.join(failed)}")
        return 1
    print(f"{len(chosen)} rows as recorded, {len(skipped)} skipped, in {seconds:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
