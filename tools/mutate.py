#!/usr/bin/python3
"""Plants the faults listed in tools/mutants/*.toml one at a time and runs the tests that
should see each, to measure what the tests catch.

usage: python3 tools/mutate.py [--only ID] [--list NAME ...] [--resume] [--jobs N]
       python3 tools/mutate.py --check

It works on a clone of HEAD in build-mutate/src (uncommitted changes are not seen), builds it
once in build-mutate/build and runs each list's tests unchanged first: a failing baseline
stops it with an error. Then, for each fault: the original text is replaced in its file, only
the test programs the entry names (and the programs their commands run) are rebuilt, those
tests run with a time limit of three times their baseline (5 s at least), and the file is put
back. Statuses: killed (a test failed), timed out, survived, did not build, invalid (the
original text is not in the file exactly once) and equivalent (not run: the entry says why
no test can tell it apart).

Results go to build-mutate/results.jsonl as each fault ends; --resume goes on from there
(for the same HEAD). The score is (killed + timed out) / (faults - equivalent); the exit
status is 1 below 90 %.

--check builds and runs nothing: it prints each entry that no longer fits the sources (its
file gone, its original not found there exactly once, a test that no CMake file defines, an
id used twice, an equivalent of the generated faults whose line has gone) and exits with 1
if there is one; ctest's mutants_tests runs it.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib

# tools/mutate_generate.py imports this file as a module: let it find this one.
sys.modules.setdefault("mutate", sys.modules[__name__])

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTS = os.path.join(ROOT, "tools", "mutants")
WORK = os.path.join(ROOT, "build-mutate")
SRC = os.path.join(WORK, "src")
BUILD = os.path.join(WORK, "build")
RESULTS = os.path.join(WORK, "results.jsonl")
BASELINE = os.path.join(WORK, "baseline.json")
GENERATED_EQUIVALENTS = os.path.join(LISTS, "generated-equivalent.toml")

PASS_MARK = 0.90
MIN_TIMEOUT = 5.0        # s: below this, a loaded machine's noise decides
BUILD_TIMEOUT = 1800     # s
STATUSES = ("killed", "timed out", "survived", "did not build", "invalid", "equivalent")

GENERATED_HELP = """generated faults (--generate N):
  Instead of the lists, faults made by standard operators at every fitting place of the C++
  and Python files of --folders: relational and arithmetic operators swapped (< and <=,
  == and !=, + and -, * and /), && and || (and, or), a condition negated, an integer
  constant plus or minus 1, a floating constant's last digit changed, and a statement
  deleted that is a call (a notify or a flush among them) or the return of a status that
  ends an if. Comments, strings and preprocessor lines are left alone; an operator counts
  only with spaces on both sides, which leaves out templates' angle brackets, signs, ->,
  << and >>. The sites are found in a fixed order and N of them drawn with the seed
  (random.Random(S)); a fault that does not build is replaced by the next one drawn.
  A fault in folder F runs the tests of F's mirror in tests/, then those of the folders
  that link F, then commands_tests (and python_tests for python/), each limited to three
  times its unchanged time, and stops at the first that fails. Each of --workers K clones
  (build-mutate-1..K, built once with ccache) takes faults from the sample; results go to
  build-mutate-gen/results.jsonl as they end and --resume goes on from there. Faults no
  test can tell apart go in tools/mutants/generated-equivalent.toml, keyed by file,
  operator and the line as it reads, each with its reason: at most 10 % of a sample. The
  report gives the score with the equivalents left out and counted as survivors, and the
  survivors; --rerun-survivors runs them again after new tests.

  python3 tools/mutate.py --generate 200 --seed 1 --workers 4 \\
      --folders model,run,study,python,text,output
"""


class Failure(Exception):
    """Ends the tool with a message and status 2."""


def run(command, cwd=None, env=None, timeout=None):
    """Runs command in a process group of its own, so that a timeout ends all of it.
    Returns (exit status or None on timeout, output, seconds)."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace",
                               start_new_session=True)
    RUNNING.add(process.pid)
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output, time.monotonic() - start
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output, time.monotonic() - start
    except BaseException:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise
    finally:
        RUNNING.discard(process.pid)


# The process groups run() has started and not yet seen end: a stop of the tool ends them.
RUNNING = set()


def end_running():
    for pid in list(RUNNING):
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def git(*args, cwd=ROOT):
    status, output, _ = run(["git", *args], cwd=cwd)
    if status != 0:
        raise Failure(f"git {' '.join(args)} failed:\n{output}")
    return output.strip()


# --- the lists ---------------------------------------------------------------------------

REQUIRED = ("id", "file", "original", "replacement", "tests")
OPTIONAL = ("filter", "equivalent", "targets")


def read_list(path):
    """The entries of one list, as written."""
    with open(path, "rb") as file:
        try:
            return tomllib.load(file).get("mutant", [])
        except tomllib.TOMLDecodeError as error:
            raise Failure(f"{path}: {error}")


def list_names(lists=LISTS):
    return sorted(f[:-5] for f in os.listdir(lists)
                  if f.endswith(".toml") and f != os.path.basename(GENERATED_EQUIVALENTS))


def entry_problems(entry):
    """What makes an entry unusable whatever the code says, one text per problem."""
    problems = []
    missing = [key for key in REQUIRED if key not in entry]
    if missing:
        problems.append(f"lacks {', '.join(missing)}")
    unknown = [key for key in entry if key not in REQUIRED + OPTIONAL]
    if unknown:
        problems.append(f"has unknown keys {', '.join(unknown)}")
    if "tests" in entry and (not isinstance(entry["tests"], list) or not entry["tests"]):
        problems.append("tests must be a list of ctest names")
    if "original" in entry and entry.get("original") == entry.get("replacement"):
        problems.append("the replacement is the original")
    return problems


def load_lists(names, lists=LISTS):
    """Every entry of the chosen lists (all when names is empty), in file order."""
    available = list_names(lists)
    for name in names:
        if name not in available:
            raise Failure(f"no list {name}: the lists are {', '.join(available)}")
    entries, seen = [], {}
    for name in available:
        path = os.path.join(lists, name + ".toml")
        for entry in read_list(path):
            where = f"{path}: entry {entry.get('id', '?')}"
            problems = entry_problems(entry)
            if problems:
                raise Failure(f"{where} {problems[0]}")
            if entry["id"] in seen:
                raise Failure(f"{where}: id also used in {seen[entry['id']]}")
            seen[entry["id"]] = path
            if not names or name in names:
                entries.append(dict(entry, list=name))
    return entries


# --- the lists against the tree (--check) ------------------------------------------------

# What precedes the name of a test, and of a build target, in a CMake command.
ADD_TEST = r"\badd_test\s*\(\s*NAME\s+"
ADD_TARGET = r"\b(?:add_executable|add_library|add_custom_target|pybind11_add_module)\s*\(\s*"
FUNCTION = re.compile(r"\bfunction\s*\(\s*(\w+)\s+(\w+)[^)]*\)(.*?)\bendfunction\s*\(",
                      re.DOTALL)


def cmake_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith((".", "build")) and d != "third_party")
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(folder, name)


def cmake_names(root, command):
    """The names the tree's CMake files give with command (ADD_TEST, ADD_TARGET), whichever
    of them a build configures (the window's and Python's are left out of some): the
    command's own and those of the calls of functions that pass their first argument on
    to it, as velmora_test_program(x ...) does."""
    texts = []
    for path in cmake_files(root):
        with open(path, encoding="utf-8") as file:
            texts.append(re.sub(r"#.*", "", file.read()))
    functions = [match.groups() for text in texts for match in FUNCTION.finditer(text)]
    # A function that hands its first argument to one that gives the name gives it too.
    makers = set()
    while True:
        found = {name for name, first, body in functions if name not in makers and any(
            re.search(maker + r"\$\{" + first + r"\}", body)
            for maker in [command] + [r"\b" + m + r"\s*\(\s*" for m in makers])}
        if not found:
            break
        makers |= found
    names = set()
    for text in texts:
        for maker in [command] + [r"\b" + m + r"\s*\(\s*" for m in makers]:
            names.update(name for name in re.findall(maker + r"([^\s)]+)", text)
                         if "$" not in name)
    return names


def ctest_names(root):
    return cmake_names(root, ADD_TEST)


def check_lists(root):
    """Every entry of root's lists that no longer fits the code, as "list: id: what": the
    file must exist, the original be found there exactly once, the tests be ctest names and
    the targets build targets of root's CMake files, and the ids unique over every list;
    then the same of the generated faults' equivalents. Reads only the sources: nothing is
    built or run."""
    tests, targets = ctest_names(root), cmake_names(root, ADD_TARGET)
    lists = os.path.join(root, "tools", "mutants")
    problems, seen = [], {}
    for name in list_names(lists):
        shown = os.path.relpath(os.path.join(lists, name + ".toml"), root)
        try:
            entries = read_list(os.path.join(lists, name + ".toml"))
        except Failure as failure:
            problems.append(str(failure))
            continue
        for entry in entries:
            where = f"{shown}: {entry.get('id', '?')}"
            problems += [f"{where}: {problem}" for problem in entry_problems(entry)]
            if "id" in entry:
                if entry["id"] in seen:
                    problems.append(f"{where}: the id is also used in {seen[entry['id']]}")
                seen.setdefault(entry["id"], shown)
            if isinstance(entry.get("tests"), list):
                unknown = [t for t in entry["tests"] if t not in tests]
                if unknown:
                    problems.append(f"{where}: no test named {', '.join(map(str, unknown))}")
            if "targets" in entry:
                unknown = [t for t in entry["targets"] if t not in targets] \
                    if isinstance(entry["targets"], list) else [entry["targets"]]
                if unknown:
                    problems.append(f"{where}: no build target {', '.join(map(str, unknown))}")
            if "file" not in entry or "original" not in entry:
                continue
            try:
                with open(os.path.join(root, entry["file"]), encoding="utf-8") as file:
                    found = file.read().count(entry["original"])
            except OSError as error:
                problems.append(f"{where}: cannot read {entry['file']}: {error.strerror}")
                continue
            if found != 1:
                problems.append(f"{where}: the original is found {found} times in "
                                f"{entry['file']}")
    import mutate_generate
    return problems + mutate_generate.check_equivalents(
        root, os.path.join(lists, os.path.basename(GENERATED_EQUIVALENTS)))


def group_of(entry):
    """Faults with the same tests and filter share a baseline."""
    return (tuple(entry["tests"]), entry.get("filter", ""))


def group_name(group):
    tests, gtest_filter = group
    return " ".join(tests) + (f" [{gtest_filter}]" if gtest_filter else "")


# --- the clone and its build -------------------------------------------------------------

def prepare_clone(commit):
    """build-mutate/src at commit, with nothing changed; the build tree is kept."""
    if not os.path.isdir(os.path.join(SRC, ".git")):
        shutil.rmtree(SRC, ignore_errors=True)
        os.makedirs(WORK, exist_ok=True)
        git("clone", "-q", "--no-checkout", ROOT, SRC)
    git("fetch", "-q", ROOT, commit, cwd=SRC)
    git("checkout", "-q", "--force", "--detach", commit, cwd=SRC)
    git("clean", "-q", "-fdx", cwd=SRC)


def configure_and_build(jobs):
    command = ["cmake", "-S", SRC, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
               "-DVELMORA_TESTS=ON", "-DVELMORA_BENCH=OFF"]
    if shutil.which("ccache"):
        # Putting a file back is then a cache hit, not a compilation.
        command.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    for step in (command, ["cmake", "--build", BUILD, f"-j{jobs}"]):
        status, output, _ = run(step, timeout=BUILD_TIMEOUT)
        if status != 0:
            raise Failure(f"{' '.join(step)} failed:\n{output[-4000:]}")


def build_targets():
    status, output, _ = run(["cmake", "--build", BUILD, "--target", "help"])
    if status != 0:
        raise Failure(f"cannot list the build's targets:\n{output}")
    return {line[4:].split()[0] for line in output.splitlines() if line.startswith("... ")}


def test_commands():
    status, output, _ = run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"])
    if status != 0:
        raise Failure(f"cannot list the tests:\n{output}")
    return {test["name"]: test.get("command", []) for test in json.loads(output)["tests"]}


def targets_for(entry, commands, targets):
    """The test programs of the entry's tests and the build's programs their commands name.
    None where a command names a built file that is no target of its own (a copied script,
    say): then everything is brought up to date."""
    wanted = set(entry.get("targets", []))
    for test in entry["tests"]:
        for word in commands[test]:
            if not word.startswith(BUILD + os.sep):
                continue
            name = os.path.basename(word)
            if name in targets:
                wanted.add(name)
            elif os.path.isfile(word):
                return None
    return sorted(wanted)


# --- running tests -----------------------------------------------------------------------

def run_tests(group, timeout, verbose=False):
    """(status, output, seconds) of the group's tests, status None on a timeout."""
    tests, gtest_filter = group
    env = dict(os.environ)
    env.pop("GTEST_FILTER", None)
    if gtest_filter:
        env["GTEST_FILTER"] = gtest_filter
    pattern = "^(" + "|".join(re.escape(t) for t in tests) + ")$"
    command = ["ctest", "--test-dir", BUILD, "-R", pattern,
               "-V" if verbose else "--output-on-failure"]
    status, output, seconds = run(command, env=env, timeout=timeout)
    # A test that ctest itself stopped at its own limit has hung too.
    if status not in (0, None) and re.search(r"\*\*\*Timeout", output):
        status = None
    return status, output, seconds


def baseline(groups, commands, cached):
    """Seconds of each group's tests on the unchanged clone; a failure stops the tool."""
    times = {}
    for group in groups:
        key = group_name(group)
        unknown = [t for t in group[0] if t not in commands]
        if unknown:
            raise Failure(f"no test named {', '.join(unknown)} (ctest -N lists them)")
        if key in cached:
            times[key] = cached[key]
            continue
        print(f"baseline: {key}", flush=True)
        status, output, seconds = run_tests(group, timeout=None, verbose=bool(group[1]))
        if status != 0:
            raise Failure(f"the tests {key} fail without any fault:\n{output[-4000:]}")
        if group[1] and re.search(r"\[==========\] 0 tests? from", output):
            raise Failure(f"the filter of {key} selects no test in one of its programs")
        times[key] = seconds
    return times


def failed_tests(output):
    """The first lines that say what failed, for the record."""
    lines = [line.strip() for line in output.splitlines()
             if "Failure" in line or line.strip().startswith("[  FAILED  ]")
             or re.search(r"\d+ - \S+ \(Failed\)", line) or line.startswith("FAIL:")
             or line.startswith("ERROR:")]
    return lines[:4]


# --- one fault ---------------------------------------------------------------------------

def try_fault(entry, commands, targets, times, jobs):
    record = {"id": entry["id"], "list": entry["list"], "file": entry["file"]}
    if "equivalent" in entry:
        return dict(record, status="equivalent", why=entry["equivalent"])
    path = os.path.join(SRC, entry["file"])
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        return dict(record, status="invalid", why=f"cannot read {entry['file']}: {error.strerror}")
    found = text.count(entry["original"])
    if found != 1:
        return dict(record, status="invalid", why=f"the original text is found {found} times")
    group = group_of(entry)
    limit = max(3 * times[group_name(group)], MIN_TIMEOUT)
    start = time.monotonic()
    try:
        with open(path, "w", encoding="utf-8") as file:
            file.write(text.replace(entry["original"], entry["replacement"]))
        wanted = targets_for(entry, commands, targets)
        build = ["cmake", "--build", BUILD, f"-j{jobs}"]
        if wanted:
            build += ["--target", *wanted]
        status, output, _ = run(build, timeout=BUILD_TIMEOUT)
        if status != 0:
            errors = [line for line in output.splitlines() if "error" in line][:3]
            return dict(record, status="did not build", why=errors)
        status, output, seconds = run_tests(group, timeout=limit)
    finally:
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
    record["seconds"] = round(time.monotonic() - start, 1)
    if status is None:
        return dict(record, status="timed out", limit=round(limit, 1))
    if status != 0:
        return dict(record, status="killed", by=failed_tests(output))
    return dict(record, status="survived", tests=group_name(group))


# --- results -----------------------------------------------------------------------------

def read_results(commit):
    done = {}
    if not os.path.exists(RESULTS):
        return done
    with open(RESULTS, encoding="utf-8") as file:
        for line in file:
            record = json.loads(line)
            if record.get("commit") == commit:
                done[record["id"]] = record
    return done


def report(records, count):
    tally = {status: [r for r in records if r["status"] == status] for status in STATUSES}
    print()
    print("  ".join(f"{status}: {len(tally[status])}" for status in STATUSES))
    counted = count - len(tally["equivalent"])
    caught = len(tally["killed"]) + len(tally["timed out"])
    score = caught / counted if counted else 1.0
    print(f"score: {caught}/{counted} = {100 * score:.1f} %")
    for status in ("timed out", "survived", "did not build", "invalid"):
        for r in tally[status]:
            why = r.get("why") or r.get("tests") or f"limit {r.get('limit')} s"
            print(f"  {status}: {r['id']} ({r['file']}): {why}")
    if len(records) < count:
        print(f"{count - len(records)} faults not yet run: --resume goes on")
    return score


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], epilog=GENERATED_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", metavar="ID",
                        help="run this one fault (with --generate: a site's id or its last part)")
    parser.add_argument("--list", nargs="+", default=[], metavar="NAME",
                        help="run only these lists (model, batch, ...)")
    parser.add_argument("--resume", action="store_true",
                        help="go on from the results of an earlier run of the same HEAD")
    parser.add_argument("--jobs", type=int, default=None,
                        help="build jobs (default: one per core; with --generate, two per clone)")
    parser.add_argument("--check", action="store_true",
                        help="only check every list against the sources (nothing is built): "
                             "print each entry that no longer fits them; exit status 1 if any")
    generated = parser.add_argument_group("generated faults")
    generated.add_argument("--generate", type=int, metavar="N",
                           help="run a sample of N faults made by the operators below")
    generated.add_argument("--seed", type=int, default=1, help="the sample's seed (default 1)")
    generated.add_argument("--folders", default="model,run,study,python,text,output",
                           help="comma-separated source folders (default: %(default)s)")
    generated.add_argument("--since", metavar="REV",
                           help="only the lines that REV..HEAD changed")
    generated.add_argument("--commit", metavar="REV",
                           help="the commit the clones check out (default HEAD)")
    generated.add_argument("--workers", type=int, default=1, metavar="K",
                           help="clones build-mutate-1..K, each taking faults from the sample")
    generated.add_argument("--rerun-survivors", action="store_true",
                           help="run again the faults that survived earlier runs of this seed")
    generated.add_argument("--survivors", metavar="FILE",
                           help="also keep the survivors so far in FILE "
                                "(default build-mutate-gen/survivors.txt)")
    args = parser.parse_args()
    if args.check:
        problems = check_lists(ROOT)
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    if args.generate is not None or args.rerun_survivors:
        if args.list:
            raise Failure("--list is for the hand-listed faults, not with --generate")
        if args.generate is None:
            args.generate = 0
        if args.workers < 1 or args.generate < 0:
            raise Failure("--workers must be 1 or more and --generate 0 or more")
        args.jobs = args.jobs or 2
        import mutate_generate
        return mutate_generate.main(args)
    args.jobs = args.jobs or os.cpu_count() or 1

    entries = load_lists(args.list)
    if args.only:
        entries = [e for e in entries if e["id"] == args.only]
        if not entries:
            raise Failure(f"no fault with id {args.only}")
    commit = git("rev-parse", "HEAD")
    if git("status", "--porcelain", "--untracked-files=no", "--", "tools/mutants"):
        print("note: the lists have uncommitted changes; the clone of HEAD does not see "
              "them in its files, but the entries are read from the working tree")
    print(f"{len(entries)} faults on {commit[:12]}", flush=True)

    os.makedirs(WORK, exist_ok=True)
    done = read_results(commit)
    if not args.resume and not args.only:
        done = {}
        open(RESULTS, "w").close()
    cached = {}
    if os.path.exists(BASELINE):
        with open(BASELINE, encoding="utf-8") as file:
            saved = json.load(file)
        if saved.get("commit") == commit:
            cached = saved["times"]

    prepare_clone(commit)
    configure_and_build(args.jobs)
    targets, commands = build_targets(), test_commands()
    groups = sorted({group_of(e) for e in entries if "equivalent" not in e})
    times = baseline(groups, commands, cached)
    with open(BASELINE, "w", encoding="utf-8") as file:
        json.dump({"commit": commit, "times": dict(cached, **times)}, file)

    records = []
    for number, entry in enumerate(entries, 1):
        if args.resume and entry["id"] in done and not args.only:
            records.append(done[entry["id"]])
            continue
        record = try_fault(entry, commands, targets, times, args.jobs)
        record["commit"] = commit
        with open(RESULTS, "a", encoding="utf-8") as file:
            file.write(json.dumps(record) + "\n")
        records.append(record)
        detail = f" by {record['by'][0]}" if record.get("by") else ""
        print(f"[{number}/{len(entries)}] {entry['list']} {entry['id']}: {record['status']}"
              f"{detail}", flush=True)
    score = report(records, len(entries))
    return 0 if score >= PASS_MARK else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"mutate.py: {failure}", file=sys.stderr)
        sys.exit(2)
    except KeyboardInterrupt:
        print("\nmutate.py: stopped; --resume goes on from here", file=sys.stderr)
        sys.exit(130)
