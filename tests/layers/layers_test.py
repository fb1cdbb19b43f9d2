#!/usr/bin/python3
"""Checks that the production folders include one another only downwards.

usage: layers_test.py [ROOT]
  Reads every #include "folder/..." and #include <Q...> in the C++ files of the production
  folders under ROOT (default: this source tree) and prints each one against the layers:

      model < text < output < run, ui < batch, study < python, fuzz, bench

  A folder includes its own headers and those of the layers below it; never one of its own
  layer (run and ui, batch and study, python, fuzz and bench stand side by side), never one
  above. Only ui/ includes Qt. fuzz/ and bench/ may also take the tests' fixtures
  ("support/...", tests/support). Exit status: 0 none breaks the order, 1 one does (each
  is named with its file, line and rule), 2 a folder is missing.
"""

import os
import re
import sys

# Each folder's layer: a folder includes from lower layers only.
LAYERS = {
    "model": 0,
    "text": 1,
    "output": 2,
    "run": 3, "ui": 3,
    "batch": 4, "study": 4,
    "python": 5, "fuzz": 5, "bench": 5,
}
ORDER = "model < text < output < run, ui < batch, study < python, fuzz, bench"
# Folders outside the layers that a production folder may include, and who may.
FIXTURES = {"support": ("fuzz", "bench")}
QT_FOLDERS = ("ui",)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[^>]*)>")


def problem_of(folder, included):
    """Why folder may not include from included, or None."""
    if included == folder:
        return None
    if included in FIXTURES:
        if folder in FIXTURES[included]:
            return None
        return "{}/ includes {}/, the tests' fixtures".format(folder, included)
    if included not in LAYERS:
        return "{}/ includes {}/, which is no folder of the layers {}".format(
            folder, included, ORDER)
    if LAYERS[included] == LAYERS[folder]:
        return "{}/ includes {}/, a folder of its own layer ({})".format(folder, included, ORDER)
    if LAYERS[included] > LAYERS[folder]:
        return "{}/ includes {}/, which stands above it ({})".format(folder, included, ORDER)
    return None


def check(root):
    problems = []
    for folder in LAYERS:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            print("layers_test: {} is missing; the layers name it".format(top), file=sys.stderr)
            sys.exit(2)
        for directory, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(directory, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = PROJECT_INCLUDE.match(line)
                        if match:
                            why = problem_of(folder, match.group(1))
                            if why:
                                problems.append("{}:{}: {}".format(shown, number, why))
                        match = QT_INCLUDE.match(line)
                        if match and folder not in QT_FOLDERS:
                            problems.append("{}:{}: {}/ includes <{}>: only ui/ includes Qt".format(
                                shown, number, folder, match.group(1)))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
