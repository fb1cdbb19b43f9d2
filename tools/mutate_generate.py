"""The generated mode of tools/mutate.py: faults made by fixed operators at sites found in
the sources (tools/mutate_sites.py), a seeded sample of them, run by independent clones."""

import fcntl
import json
import os
import random
import re
import shutil
import signal
import sys
import threading
import time
import tomllib

import mutate
import mutate_sites
from mutate import (BUILD_TIMEOUT, Failure, MIN_TIMEOUT, PASS_MARK, ROOT, failed_tests, git,
                    run, GENERATED_EQUIVALENTS)

WORK = os.path.join(ROOT, "build-mutate-gen")
RESULTS = os.path.join(WORK, "results.jsonl")
BASELINE = os.path.join(WORK, "baseline.json")
DEFAULT_FOLDERS = ("model", "run", "study", "python", "text", "output")
EQUIVALENT_SHARE = 0.10

# The test programs of each folder's mirror in tests/. The engines' comparison lives in
# tests/batch; the plotting script is a program of its own with its own test.
MIRROR = {
    "model": ["model_tests", "angle_check"],
    "text": ["text_tests"],
    "output": ["output_tests"],
    "run": ["run_tests"],
    "batch": ["batch_tests", "engines_tests"],
    "study": ["study_tests"],
    "python": ["python_tests", "notebook_tests"],
    "ui": ["gui_tests"],
}
SCRIPTS = {"study/velmora-plot-study": ["plot_study_tests"]}
# Who links whom (target_link_libraries in each folder's CMakeLists.txt): the window links
# model, text and output; the rest is the chain model <- text <- output <- run, above which
# batch and study each stand alone, and python above study.
LINKED_BY = {
    "model": ["text", "output", "run", "batch", "study", "python", "ui"],
    "text": ["output", "run", "batch", "study", "python", "ui"],
    "output": ["run", "batch", "study", "python", "ui"],
    "run": ["batch", "study", "python"],
    "batch": [],
    "study": ["python"],
    "python": [],
    "ui": [],
}
# Programs a test runs that its command line does not name: velmora-study runs the plotting
# script beside it. Each is brought up to date before the test runs, or a fault put back
# since would still be in it.
EXTRA_TARGETS = {
    "python_tests": ["velmora-python", "velmora-batch", "velmora-study", "velmora-plot-study"],
    "notebook_tests": ["velmora-python", "velmora-batch", "velmora-study",
                       "velmora-plot-study"],
    "plot_study_tests": ["velmora-plot-study"],
    "commands_tests": ["velmora-batch", "velmora-study", "velmora-plot-study", "simd_target"],
}


def tests_for(file):
    """The mirror's tests first, then those of the folders that link it, then the command
    lines' (and the Python module's for python/)."""
    folder = file.split("/")[0]
    if file in SCRIPTS:
        first, rest = SCRIPTS[file], []
    else:
        first = list(MIRROR.get(folder, []))
        rest = [t for linker in LINKED_BY.get(folder, []) for t in MIRROR[linker]]
    rest += ["commands_tests"] + (["python_tests"] if folder == "python" else [])
    seen, out = set(), []
    for test in first + rest:
        if test not in seen:
            seen.add(test)
            out.append(test)
    return out, len(set(first))


# --- the sites and the sample ------------------------------------------------------------

def enumerate_sites(commit, folders, since):
    files = git("ls-tree", "-r", "--name-only", commit, "--", *folders).splitlines()
    changed = changed_lines(since, commit, folders) if since else None
    sites = []
    for file in sorted(files):
        if changed is not None and file not in changed:
            continue
        text = git_show(commit, file)
        if text is None:
            continue
        if not (mutate_sites.is_cpp(file) or mutate_sites.is_python(file, text)):
            continue
        for site in mutate_sites.find_sites(file, text):
            if changed is None or site.line in changed[file]:
                sites.append(site)
    return sites


def git_show(commit, file):
    status, output, _ = run(["git", "show", f"{commit}:{file}"], cwd=ROOT)
    if status != 0 or "\0" in output:
        return None
    return output


def changed_lines(since, commit, folders):
    diff = git("diff", "-U0", "--no-color", since, commit, "--", *folders)
    changed, file = {}, None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            file = line[6:] if line.startswith("+++ b/") else None
            if file:
                changed.setdefault(file, set())
        elif line.startswith("@@") and file:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            first, count = int(match.group(1)), int(match.group(2) or 1)
            changed[file].update(range(first, first + count))
    return changed


def digest(site_id):
    return site_id.rsplit(":", 1)[-1]


EQUIVALENT_KEYS = ("file", "operator", "original", "reason")


def equivalent_problems(entry):
    missing = [k for k in EQUIVALENT_KEYS if k not in entry]
    if missing:
        return [f"lacks {', '.join(missing)}"]
    if entry["operator"] not in mutate_sites.OPERATORS:
        return [f"no operator {entry['operator']}"]
    return []


def load_equivalents(path=GENERATED_EQUIVALENTS):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as file:
        try:
            data = tomllib.load(file)
        except tomllib.TOMLDecodeError as error:
            raise Failure(f"{path}: {error}")
    entries = data.get("equivalent", [])
    for entry in entries:
        problems = equivalent_problems(entry)
        if problems:
            where = entry.get("file", "an entry")
            raise Failure(f"{path}: {where}: {problems[0]}")
    return entries


def check_equivalents(root, path):
    """Each equivalent that marks no site of the code as it is now, as "list: entry: what":
    its file must exist and one of the file's sites must be the one it names (the operator,
    the line as it reads, the faulty line where given), as the sample matches them."""
    if not os.path.exists(path):
        return []
    shown = os.path.relpath(path, root)
    with open(path, "rb") as file:
        try:
            entries = tomllib.load(file).get("equivalent", [])
        except tomllib.TOMLDecodeError as error:
            return [f"{shown}: {error}"]
    problems, sites = [], {}
    for entry in entries:
        where = f"{shown}: {entry.get('file', '?')} {entry.get('operator', '?')} " \
                f"'{mutate_sites.short(entry.get('original', ''), 50)}'"
        found = equivalent_problems(entry)
        if found:
            problems += [f"{where}: {problem}" for problem in found]
            continue
        if entry["file"] not in sites:
            try:
                with open(os.path.join(root, entry["file"]), encoding="utf-8") as file:
                    text = file.read()
            except OSError as error:
                problems.append(f"{where}: cannot read {entry['file']}: {error.strerror}")
                continue
            sites[entry["file"]] = (text, mutate_sites.find_sites(entry["file"], text))
        text, in_file = sites[entry["file"]]
        if any(equivalent_reason(site, [entry]) for site in in_file):
            continue
        lines = [site.line_text for site in in_file] + text.splitlines()
        if not any(same_text(entry["original"], line) for line in lines):
            problems.append(f"{where}: the line is not in {entry['file']}")
        else:
            problems.append(f"{where}: the line is there but no {entry['operator']} fault "
                            f"on it is the one named")
    return problems


def same_text(a, b):
    return " ".join(a.split()) == " ".join(b.split())


def equivalent_reason(site, equivalents):
    for entry in equivalents:
        if entry["file"] == site.file and entry["operator"] == site.operator \
                and same_text(entry["original"], site.line_text) \
                and ("replacement" not in entry
                     or same_text(entry["replacement"], site.mutated_line)):
            return entry["reason"]
    return None


# --- one clone ---------------------------------------------------------------------------

def ccache_env():
    env = dict(os.environ)
    # Relative paths in the cache's keys: the clones (and the worktrees beside them) share
    # their compiled objects.
    env.setdefault("CCACHE_BASEDIR", "/work" if ROOT.startswith("/work/") else
                   os.path.dirname(ROOT))
    if os.path.isdir("/work/.ccache"):
        env.setdefault("CCACHE_DIR", "/work/.ccache")
    return env


class Clone:
    def __init__(self, number, jobs):
        self.number = number
        self.work = os.path.join(ROOT, f"build-mutate-{number}")
        self.src = os.path.join(self.work, "src")
        self.build = os.path.join(self.src, "build")
        self.jobs = jobs
        self.env = ccache_env()
        self.built = set()

    def prepare(self, commit):
        os.makedirs(self.work, exist_ok=True)
        # One run at a time in a clone: a second would check out under the first's feet.
        self.lock = open(os.path.join(self.work, "lock"), "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise Failure(f"{self.work} is in use by another run of mutate.py")
        if not os.path.isdir(os.path.join(self.src, ".git")):
            shutil.rmtree(self.src, ignore_errors=True)
            os.makedirs(self.work, exist_ok=True)
            git("clone", "-q", "--no-checkout", ROOT, self.src)
        git("fetch", "-q", ROOT, commit, cwd=self.src)
        git("checkout", "-q", "--force", "--detach", commit, cwd=self.src)
        git("clean", "-q", "-fdx", "-e", "/build", cwd=self.src)
        command = ["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release",
                   "-DVELMORA_TESTS=ON", "-DVELMORA_BENCH=OFF"]
        if shutil.which("ccache"):
            command += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache",
                        "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        for step in (command, ["cmake", "--build", self.build, f"-j{self.jobs}"]):
            status, output, _ = run(step, env=self.env, timeout=BUILD_TIMEOUT)
            if status != 0:
                raise Failure(f"clone {self.number}: {' '.join(step)} failed:\n{output[-4000:]}")
        status, output, _ = run(["cmake", "--build", self.build, "--target", "help"])
        self.targets = {line[4:].split()[0] for line in output.splitlines()
                        if line.startswith("... ")}
        status, output, _ = run(["ctest", "--test-dir", self.build, "--show-only=json-v1"])
        if status != 0:
            raise Failure(f"cannot list the tests:\n{output}")
        self.commands = {t["name"]: t.get("command", []) for t in json.loads(output)["tests"]}

    def targets_of(self, test):
        wanted = set(EXTRA_TARGETS.get(test, []))
        for word in self.commands.get(test, []):
            name = os.path.basename(word)
            if word.startswith(self.build + os.sep) and name in self.targets:
                wanted.add(name)
        return sorted(wanted & self.targets)

    def make(self, test):
        """Builds what test runs; (ok, error lines)."""
        wanted = [t for t in self.targets_of(test) if t not in self.built]
        if not wanted:
            return True, []
        status, output, _ = run(["cmake", "--build", self.build, f"-j{self.jobs}",
                                 "--target", *wanted], env=self.env, timeout=BUILD_TIMEOUT)
        if status != 0:
            return False, [line for line in output.splitlines() if "error" in line][:3]
        self.built.update(wanted)
        return True, []

    def run_test(self, test, timeout):
        env = dict(self.env)
        env.pop("GTEST_FILTER", None)
        # A temporary folder of the clone's own, so that the clones' tests (pytest's
        # numbered folders, say) do not meet; open to all as /tmp is, for the tests whose
        # child drops to nobody.
        env["TMPDIR"] = os.path.join("/tmp", f"velmora-mutate-{os.getuid()}-{self.number}")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        os.chmod(env["TMPDIR"], 0o1777)
        status, output, seconds = run(["ctest", "--test-dir", self.build, "-R",
                                       f"^{re.escape(test)}$", "--output-on-failure"],
                                      env=env, timeout=timeout)
        if status not in (0, None) and re.search(r"\*\*\*Timeout", output):
            status = None
        if status == 0 and re.search(r"No tests were found", output):
            raise Failure(f"no test named {test} in clone {self.number}")
        return status, output, seconds

    def baseline(self, tests):
        times = {}
        for test in tests:
            ok, errors = self.make(test)
            if not ok:
                raise Failure(f"clone {self.number}: {test} does not build: {errors}")
            status, output, seconds = self.run_test(test, None)
            if status != 0:
                raise Failure(f"clone {self.number}: {test} fails without any fault:\n"
                              f"{output[-4000:]}")
            times[test] = seconds
        return times

    def try_site(self, site, times):
        record = {"id": site.id, "file": site.file, "line": site.line,
                  "operator": site.operator, "original": site.original,
                  "replacement": site.replacement, "line_text": site.line_text,
                  "mutated_line": site.mutated_line, "clone": self.number}
        path = os.path.join(self.src, site.file)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        if text[site.start:site.end] != site.original:
            return dict(record, status="invalid", why="the clone's file differs")
        tests, mirrored = tests_for(site.file)
        # The mirror's first, each group quickest first: most faults end in the first test.
        order = sorted(tests[:mirrored], key=lambda t: times[t]) + \
            sorted(tests[mirrored:], key=lambda t: times[t])
        ran = []
        start = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as file:
                file.write(site.apply(text))
            self.built = set()
            outcome = dict(status="survived")
            for test in order:
                ok, errors = self.make(test)
                if not ok:
                    outcome = dict(status="did not build", why=errors)
                    break
                limit = max(3 * times[test], MIN_TIMEOUT)
                status, output, _ = self.run_test(test, limit)
                ran.append(test)
                if status is None:
                    outcome = dict(status="timed out", by=test, limit=round(limit, 1))
                    break
                if status != 0:
                    # The end of what it said: a kill by a test far from the fault is
                    # worth a look.
                    outcome = dict(status="killed", by=test, why=failed_tests(output),
                                   output=output[-2000:])
                    break
        finally:
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            # Whatever was built with the fault is stale now.
            self.built = set()
        record.update(outcome, tests=ran, seconds=round(time.monotonic() - start, 1),
                      ended=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()))
        return record


# --- the run -----------------------------------------------------------------------------

def read_results():
    records = []
    if os.path.exists(RESULTS):
        with open(RESULTS, encoding="utf-8") as file:
            for line in file:
                if line.strip():
                    records.append(json.loads(line))
    return records


def survivor_line(record):
    return (f"{record['file']}:{record['line']} {record['operator']}: "
            f"{mutate_sites.short(record['original'])} -> "
            f"{mutate_sites.short(record['replacement'])}\n"
            f"    line: {record['line_text']}\n"
            f"    tests run: {' '.join(record.get('tests', []))}\n"
            f"    id: {record['id']}\n")


class Run:
    """The sample as a queue shared by the clones; a fault that does not build is replaced
    by the next one of the seeded order, so that the score counts the sample's size."""

    def __init__(self, order, wanted, done, equivalents, meta, survivors_path):
        self.order, self.next = order, min(wanted, len(order))
        self.queue = list(order[:self.next])
        self.done, self.equivalents, self.meta = done, equivalents, meta
        self.records, self.active = {}, 0
        self.condition = threading.Condition()
        self.survivors_path = survivors_path
        self.error = None

    def take(self):
        with self.condition:
            while True:
                if self.error:
                    return None
                while self.queue:
                    site = self.queue.pop(0)
                    reason = equivalent_reason(site, self.equivalents)
                    if reason:
                        self.finish(site, {"id": site.id, "file": site.file, "line": site.line,
                                           "operator": site.operator, "original": site.original,
                                           "replacement": site.replacement,
                                           "line_text": site.line_text, "status": "equivalent",
                                           "why": reason}, write=False)
                        continue
                    if site.id in self.done:
                        self.finish(site, self.done[site.id], write=False)
                        continue
                    self.active += 1
                    return site
                if self.active == 0:
                    return None
                self.condition.wait()

    def finish(self, site, record, write=True):
        """Called with the condition held."""
        self.records[site.id] = record
        if record["status"] == "did not build" and self.next < len(self.order):
            self.queue.append(self.order[self.next])
            self.next += 1
        if write:
            with open(RESULTS, "a", encoding="utf-8") as file:
                file.write(json.dumps(dict(record, **self.meta)) + "\n")
            self.write_survivors()
            count = sum(1 for r in self.records.values() if r["status"] != "equivalent")
            detail = f" by {record['by']}" if record.get("by") else ""
            print(f"[{count}] {site.describe()}: {record['status']}{detail}"
                  f" ({record.get('seconds', 0)} s, clone {record.get('clone')})", flush=True)

    def done_one(self, site, record):
        with self.condition:
            self.active -= 1
            self.finish(site, record)
            self.condition.notify_all()

    def write_survivors(self):
        if not self.survivors_path:
            return
        survivors = sorted((r for r in self.records.values() if r["status"] == "survived"),
                           key=lambda r: (r["file"], r["line"]))
        temporary = self.survivors_path + ".new"
        with open(temporary, "w", encoding="utf-8") as file:
            file.write(f"# survivors of mutate.py --generate on {self.meta['commit'][:12]}, "
                       f"seed {self.meta['seed']}: {len(survivors)} so far, "
                       f"{len(self.records)} faults ended\n\n")
            for record in survivors:
                file.write(survivor_line(record))
        os.replace(temporary, self.survivors_path)

    def fail(self, error):
        with self.condition:
            self.error = error
            self.condition.notify_all()


def work(clone, state, times):
    try:
        while True:
            site = state.take()
            if site is None:
                return
            state.done_one(site, clone.try_site(site, times))
    except BaseException as error:
        state.fail(error)


def parallel(clones, action):
    errors = []

    def call(clone):
        try:
            action(clone)
        except BaseException as error:
            errors.append(error)

    threads = [threading.Thread(target=call, args=(clone,)) for clone in clones]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]


def with_reruns(args, folders, equivalents):
    """The sample of the last full run of the seed, each survivor as its last rerun left it,
    and the marked equivalents as they are marked now."""
    everything = read_results()
    runs = [r for r in everything if r.get("seed") == args.seed and not r.get("rerun")]
    if not runs:
        raise Failure(f"no run of seed {args.seed} to go with the rerun")
    commit = runs[-1]["commit"]
    done = {r["id"]: r for r in runs if r["commit"] == commit}
    reruns = {digest(r["id"]): r for r in everything
              if r.get("seed") == args.seed and r.get("rerun")}
    order = enumerate_sites(commit, folders, args.since)
    random.Random(args.seed).shuffle(order)
    out, end, k = [], min(args.generate, len(order)), 0
    while k < end:
        site = order[k]
        k += 1
        reason = equivalent_reason(site, equivalents)
        if reason:
            out.append({"id": site.id, "file": site.file, "line": site.line,
                        "operator": site.operator, "original": site.original,
                        "replacement": site.replacement, "status": "equivalent",
                        "why": reason})
            continue
        record = done.get(site.id)
        if record is None:
            raise Failure(f"the run of {commit[:12]} has no result for {site.id}")
        if record["status"] == "survived" and digest(site.id) in reruns:
            record = dict(reruns[digest(site.id)], line=site.line)
        if record["status"] == "did not build":
            end = min(end + 1, len(order))
        out.append(record)
    return out, commit


def report(sample_records, wanted, sample=True):
    by_status = {}
    for record in sample_records:
        by_status.setdefault(record["status"], []).append(record)
    count = lambda status: len(by_status.get(status, []))
    caught = count("killed") + count("timed out")
    equivalent = count("equivalent")
    scored = caught + count("survived") + equivalent
    print()
    print("  ".join(f"{s}: {count(s)}" for s in
                    ("killed", "timed out", "survived", "equivalent", "did not build", "invalid")))
    without_eq = caught / (scored - equivalent) if scored - equivalent else 1.0
    with_eq = caught / scored if scored else 1.0
    print(f"score, the marked equivalents left out: {caught}/{scored - equivalent} = "
          f"{100 * without_eq:.1f} %")
    print(f"score, the marked equivalents counted as survivors: {caught}/{scored} = "
          f"{100 * with_eq:.1f} %")
    for record in sorted(by_status.get("survived", []), key=lambda r: (r["file"], r["line"])):
        print(f"  survived: {record['file']}:{record['line']} {record['operator']}: "
              f"{mutate_sites.short(record['original'])} -> "
              f"{mutate_sites.short(record['replacement'])}")
    for record in by_status.get("equivalent", []):
        print(f"  equivalent: {record['file']}:{record['line']} {record['operator']}: "
              f"{record['why']}")
    for record in by_status.get("invalid", []):
        print(f"  invalid: {record['file']}:{record['line']}: {record.get('why')}")
    if scored < wanted:
        print(f"{wanted - scored} faults of the sample not yet run: --resume goes on")
    if sample and equivalent > EQUIVALENT_SHARE * wanted:
        print(f"{equivalent} of the sample are marked equivalent, more than "
              f"{100 * EQUIVALENT_SHARE:.0f} %: the score does not count")
        return 0.0
    return without_eq


def main(args):
    commit = git("rev-parse", "--verify", (args.commit or "HEAD") + "^{commit}")
    folders = [f for f in args.folders.split(",") if f]
    unknown = [f for f in folders if f not in LINKED_BY]
    if unknown:
        raise Failure(f"no folder {', '.join(unknown)}: the folders are "
                      f"{', '.join(sorted(LINKED_BY))}")
    sites = enumerate_sites(commit, folders, args.since)
    if not sites:
        raise Failure("no site to change in those folders" +
                      (f" on the lines changed since {args.since}" if args.since else ""))
    order = list(sites)
    random.Random(args.seed).shuffle(order)
    equivalents = load_equivalents()
    everything = read_results()
    meta = {"commit": commit, "seed": args.seed, "folders": ",".join(folders)}
    if args.rerun_survivors:
        meta["rerun"] = True

    if args.only:
        order = [s for s in sites if args.only in (s.id, digest(s.id))]
        if not order:
            raise Failure(f"no site {args.only} on {commit[:12]}")
        wanted = len(order)
    elif args.rerun_survivors:
        # The latest result of each fault, whatever the commit: a survivor killed since
        # is not run again.
        latest = {}
        for record in everything:
            if record.get("seed") == args.seed:
                latest[digest(record["id"])] = record
        wanted_digests = {d for d, r in latest.items() if r["status"] == "survived"}
        order = [s for s in sites if digest(s.id) in wanted_digests]
        missing = len(wanted_digests) - len(order)
        if missing:
            print(f"note: {missing} survivors are no longer sites on {commit[:12]} "
                  "(their text changed)")
        wanted = len(order)
    else:
        wanted = args.generate
    share = sum(1 for s in order[:wanted] if equivalent_reason(s, equivalents))
    if not args.only and not args.rerun_survivors and share > EQUIVALENT_SHARE * wanted:
        raise Failure(f"{share} of the {wanted} faults of the sample are marked equivalent, "
                      f"more than {100 * EQUIVALENT_SHARE:.0f} %")
    print(f"{len(sites)} sites in {', '.join(folders)} on {commit[:12]}; seed {args.seed}, "
          f"{wanted} faults, {args.workers} clones", flush=True)

    os.makedirs(WORK, exist_ok=True)
    done = {}
    if args.resume:
        done = {r["id"]: r for r in everything
                if r.get("commit") == commit and r.get("seed") == args.seed}
    survivors = args.survivors or os.path.join(WORK, "survivors.txt")
    state = Run(order, wanted, done, equivalents, meta, survivors)

    if not pending(order, wanted, done, equivalents):
        # Everything of the sample has its result: the report only.
        state.write_survivors()
        return finish(args, state, wanted, folders, commit)

    def stop(number, frame):
        # The clones' threads wait on their builds and tests: end those, and the tool with
        # them. The clones' files are put right by the next run's checkout.
        mutate.end_running()
        print("\nmutate.py: stopped; --resume goes on from here", file=sys.stderr, flush=True)
        os._exit(130)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    needed = sorted({t for s in order for t in tests_for(s.file)[0]})
    clones = [Clone(k, args.jobs) for k in range(1, args.workers + 1)]
    print(f"building {len(clones)} clones", flush=True)
    parallel(clones, lambda clone: clone.prepare(commit))
    cached = {}
    if os.path.exists(BASELINE):
        with open(BASELINE, encoding="utf-8") as file:
            saved = json.load(file)
        if saved.get("commit") == commit and saved.get("workers") == args.workers:
            cached = saved["times"]
    times = {t: cached[t] for t in needed if t in cached}
    if len(times) < len(needed):
        # Measured in every clone at once, as the faults will run: the limit is three times
        # the slowest.
        print(f"measuring {', '.join(needed)} unchanged in each clone", flush=True)
        measured = []
        parallel(clones, lambda clone: measured.append(clone.baseline(needed)))
        times = {t: max(m[t] for m in measured) for t in needed}
        with open(BASELINE, "w", encoding="utf-8") as file:
            json.dump({"commit": commit, "workers": args.workers, "times": times}, file)
    print("unchanged: " + ", ".join(f"{t} {times[t]:.1f} s" for t in needed), flush=True)

    threads = [threading.Thread(target=work, args=(clone, state, times), daemon=True)
               for clone in clones]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if state.error:
        raise state.error
    state.write_survivors()
    return finish(args, state, wanted, folders, commit)


def pending(order, wanted, done, equivalents):
    """Whether some fault of the sample has no result yet."""
    end = min(wanted, len(order))
    k = 0
    while k < end:
        site = order[k]
        if not equivalent_reason(site, equivalents):
            if site.id not in done:
                return True
            if done[site.id]["status"] == "did not build":
                end = min(end + 1, len(order))
        k += 1
    return False


def finish(args, state, wanted, folders, commit):
    # Without a run (everything had its result) the queue still gives the records.
    if state.take() is not None:
        raise Failure("a fault of the sample is left to run")
    records = list(state.records.values())
    if args.rerun_survivors:
        print("\nthe survivors again:")
        report(records, wanted, sample=False)
        records, commit = with_reruns(args, folders, state.equivalents)
        wanted = args.generate
        print(f"\nthe sample of {commit[:12]}, its survivors as they fare on "
              f"{state.meta['commit'][:12]}:")
    score = report(records, wanted)
    print(f"to repeat: python3 tools/mutate.py --generate {args.generate} --seed {args.seed} "
          f"--folders {','.join(folders)}" + (f" --since {args.since}" if args.since else "")
          + f" --commit {commit[:12]}")
    return 0 if score >= PASS_MARK else 1
