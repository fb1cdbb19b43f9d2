#!/usr/bin/python3
"""Holds the planted faults of tools/mutants/ to the code as it is.

usage: mutants_test.py ROOT
  Checks every list under ROOT with tools/mutate.py's own check (what `mutate.py --check`
  prints): each entry's file exists, its original is found there exactly once, its
  replacement differs, its tests are ctest names the CMake files define and its id is used
  once over every list, and its targets are build targets; each equivalent of the generated faults still marks a site of its
  file. Then the same check on small trees with one fault each, so that it cannot pass the
  lists unread. Builds and runs nothing.
"""

import os
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import mutate  # noqa: E402


class TheListsFitTheCode(unittest.TestCase):
    def test_every_entry_fits(self):
        problems = mutate.check_lists(ROOT)
        self.assertEqual([], problems, "entries that no longer fit the code "
                         "(re-aim them where the code went):\n" + "\n".join(problems))


# A tree with one list of two entries, an equivalent and tests made both ways: directly and
# through a function that passes its first argument on.
SOURCE = """\
int Twice(int x) {
  if (x < 0) return 0;
  return x * 2;
}
"""
CMAKE = """\
function(make_program name sources)
  add_executable(${name} ${sources})
  add_test(NAME ${name} COMMAND ${name})
endfunction()
function(folder_tests name folder)
  make_program(${name} ${folder}/a.cpp)
endfunction()
folder_tests(lib_tests lib)
add_test(NAME script_tests COMMAND sh run.sh)
# add_test(NAME commented_tests COMMAND true)
"""
LIST = """\
[[mutant]]
id = "twice-plus"
file = "lib/Twice.cpp"
original = '''return x * 2;'''
replacement = '''return x + 2;'''
tests = ["lib_tests"]

[[mutant]]
id = "negative-kept"
file = "lib/Twice.cpp"
original = '''  if (x < 0) return 0;'''
replacement = ''''''
tests = ["lib_tests", "script_tests"]
targets = ["lib_tests"]
"""
EQUIVALENT = """\
[[equivalent]]
file = "lib/Twice.cpp"
operator = "relational"
original = "  if (x < 0)   return 0;  "
reason = "x is never 0 here"
"""


def tree(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)


class TheCheckNamesEachFault(unittest.TestCase):
    def check(self, changes):
        files = {"lib/Twice.cpp": SOURCE, "tests/CMakeLists.txt": CMAKE,
                 "tools/mutants/lib.toml": LIST,
                 "tools/mutants/generated-equivalent.toml": EQUIVALENT}
        with tempfile.TemporaryDirectory() as folder:
            tree(folder, dict(files, **changes))
            return mutate.check_lists(folder)

    def test_tests_made_directly_and_through_functions_count(self):
        with tempfile.TemporaryDirectory() as folder:
            tree(folder, {"tests/CMakeLists.txt": CMAKE, "ui/extra.cmake":
                          "add_test(NAME extra_tests COMMAND true)\n"})
            self.assertEqual({"lib_tests", "script_tests", "extra_tests"},
                             mutate.ctest_names(folder))

    def test_a_tree_that_fits_has_no_problem(self):
        self.assertEqual([], self.check({}))

    def test_each_fault_is_named_with_its_list_and_id(self):
        moved = SOURCE.replace("return x * 2;", "return 2 * x;")
        cases = [
            ("the code moved", {"lib/Twice.cpp": moved},
             ["tools/mutants/lib.toml: twice-plus: the original is found 0 times in "
              "lib/Twice.cpp"]),
            ("the original twice", {"lib/Twice.cpp": SOURCE + "// return x * 2;\n"},
             ["tools/mutants/lib.toml: twice-plus: the original is found 2 times in "
              "lib/Twice.cpp"]),
            ("the file gone", {"tools/mutants/lib.toml": LIST.replace(
                'file = "lib/Twice.cpp"\noriginal = \'\'\'return', 'file = "lib/Gone.cpp"\n'
                'original = \'\'\'return')},
             ["tools/mutants/lib.toml: twice-plus: cannot read lib/Gone.cpp: "
              "No such file or directory"]),
            ("a test no CMake file makes", {"tools/mutants/lib.toml": LIST.replace(
                '"lib_tests", "script_tests"', '"lib_tests", "commented_tests"')},
             ["tools/mutants/lib.toml: negative-kept: no test named commented_tests"]),
            ("a target no CMake file makes", {"tools/mutants/lib.toml": LIST.replace(
                'targets = ["lib_tests"]', 'targets = ["lib"]')},
             ["tools/mutants/lib.toml: negative-kept: no build target lib"]),
            ("the replacement is the original", {"tools/mutants/lib.toml": LIST.replace(
                "'''return x + 2;'''", "'''return x * 2;'''")},
             ["tools/mutants/lib.toml: twice-plus: the replacement is the original"]),
            ("a key missing", {"tools/mutants/lib.toml": LIST.replace(
                'tests = ["lib_tests"]\n', "")},
             ["tools/mutants/lib.toml: twice-plus: lacks tests"]),
            ("an id in two lists", {"tools/mutants/other.toml": LIST.split("\n\n")[0]},
             ["tools/mutants/other.toml: twice-plus: the id is also used in "
              "tools/mutants/lib.toml"]),
            ("a list that is not TOML", {"tools/mutants/other.toml": "[[mutant]\n"},
             "tools/mutants/other.toml: "),
            ("an equivalent's line gone", {
                "tools/mutants/generated-equivalent.toml":
                    EQUIVALENT.replace("x < 0", "y < 0")},
             ["tools/mutants/generated-equivalent.toml: lib/Twice.cpp relational "
              "'if (y < 0) return 0;': the line is not in lib/Twice.cpp"]),
            ("an equivalent of another operator", {
                "tools/mutants/generated-equivalent.toml":
                    EQUIVALENT.replace('"relational"', '"logical"')},
             ["tools/mutants/generated-equivalent.toml: lib/Twice.cpp logical "
              "'if (x < 0) return 0;': the line is there but no logical fault on it is "
              "the one named"]),
            ("an equivalent's file gone", {
                "tools/mutants/generated-equivalent.toml":
                    EQUIVALENT.replace("lib/Twice.cpp", "lib/Gone.cpp")},
             ["tools/mutants/generated-equivalent.toml: lib/Gone.cpp relational "
              "'if (x < 0) return 0;': cannot read lib/Gone.cpp: No such file or directory"]),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                problems = self.check(changes)
                if isinstance(expected, str):  # a parser's message after the list's name
                    self.assertEqual(1, len(problems), problems)
                    self.assertIn(expected, problems[0])
                else:
                    self.assertEqual(expected, problems)


if __name__ == "__main__":
    unittest.main(verbosity=2)
