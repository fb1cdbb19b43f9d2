#!/usr/bin/python3
"""The documented commands' checker on small pages of known faults, one case a page, so that
a checker that stops seeing blocks, commands or links fails here instead of passing the
manual unread.

usage: documented_commands_selftest.py
  Exit status: 0 every case gives the checker's expected verdict, 1 one does not.
"""

import contextlib
import importlib
import io
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "documented_commands_test.py")

TABLE = """\
[two]
given velmora-batch --particles 1 --seed 1 --fates r1.csv
run velmora-batch --particles 2 --seed 1
"""
GOLDEN = """\
run velmora-batch --particles 2 --seed 1
status 0
stdout
| particles released  2
| back\\\\slash
stderr
files
"""
OTHER_PAGE = "# Other page\n\n## A heading, with `code`\n"

# (name, README.md's text, a problem the checker must name, or None where it finds none)
CASES = [
    ("a row's run line", "```sh\nvelmora-batch --particles 2 --seed 1\n```\n", None),
    ("a row's given line", "```sh\nvelmora-batch --particles 1 --seed 1 --fates r1.csv\n```\n",
     None),
    ("continued, blanks and a comment",
     "```sh\nvelmora-batch   --particles 2 \\\n    --seed 1   # two of them\n```\n", None),
    ("quoting as the shell reads it", "```sh\nvelmora-batch '--particles' \"2\" --seed 1\n```\n",
     None),
    ("a command of no row", "```sh\nvelmora-batch --particles 3 --seed 1\n```\n",
     "README.md:2: neither a row of tests/commands/table.txt nor marked"),
    ("a command of no row after one of a row",
     "```sh\nvelmora-batch --particles 2 --seed 1\n\nbash tools/run.sh\n```\n",
     "README.md:4: neither a row"),
    ("marked as not run", "<!-- not run: opens the window -->\n```sh\nbuild/velmora\n```\n",
     None),
    ("marked, a blank line before the fence",
     "<!-- not run: opens the window -->\n\n```sh\nbuild/velmora\n```\n", None),
    ("a marker without a reason", "<!-- not run: -->\n```sh\nbuild/velmora\n```\n",
     "neither a row"),
    ("marked inside a list item",
     "- an item:\n\n  <!-- not run: a pattern -->\n  ```sh\n  velmora-batch --seed SEED\n  ```\n",
     None),
    ("unmarked inside a list item", "- an item:\n\n  ```sh\n  velmora-batch --seed SEED\n  ```\n",
     "README.md:4: neither a row"),
    ("a console line", "```console\n$ velmora-batch --particles 9\nits output\n```\n",
     "README.md:2: neither a row"),
    ("a console line of a row",
     "```console\n$ velmora-batch --particles 2 --seed 1\nvelmora-batch prints this\n```\n",
     None),
    ("an indented block", "Text:\n\n    velmora-batch --particles 2 --seed 1\n",
     "README.md:3: an indented code block"),
    ("a fence of no language", "```\nvelmora-batch --particles 2 --seed 1\n```\n",
     "a code block of language ''"),
    ("a fence of another language", "```bash\nvelmora-batch --particles 2 --seed 1\n```\n",
     "a code block of language 'bash'"),
    ("a command passed off as text", "```text\nparallel velmora-batch --particles 9\n```\n",
     "README.md:2: a command in a text block"),
    ("a program's name inside text", "```text\n  velmora-batch --merge-fates OUT IN...\n```\n",
     None),
    ("Python nobody runs", "```python\nimport velmora\n```\n", "Python code that nothing runs"),
    ("Python marked", "<!-- not run: Python code -->\n```python\nimport velmora\n```\n", None),
    ("a link to a page and its heading", "[there](docs/other.md#a-heading-with-code)\n", None),
    ("a link to no file", "See\n[nowhere](docs/none.md).\n", "README.md:2: a link to docs/none.md: no such file"),
    ("an anchor to no heading", "[there](docs/other.md#no-heading)\n",
     "a link to docs/other.md#no-heading: no heading #no-heading there"),
    ("an anchor of its own page", "# Top\n\n[up](#top)\n", None),
    ("an image of no file", "![a picture](docs/none.png)\n", "a link to docs/none.png: no such file"),
    ("a site's link", "[a site](https://example.org/x.md)\n", None),
    ("the row's output shown",
     "```sh\nvelmora-batch --particles 2 --seed 1\n```\n\n```text\nparticles released  2\n"
     "back\\slash\n```\n", None),
    ("other output shown",
     "```sh\nvelmora-batch --particles 2 --seed 1\n```\n\n```text\nparticles released  3\n"
     "back\\slash\n```\n", "README.md:6: not what 'velmora-batch --particles 2 --seed 1' prints"),
    ("output cut short",
     "```sh\nvelmora-batch --particles 2 --seed 1\n```\n\n```text\nparticles released  2\n```\n",
     "not what"),
    ("text after prose is not the output",
     "```sh\nvelmora-batch --particles 2 --seed 1\n```\n\nSay:\n\n```text\nanything\n```\n", None),
]


def tree(root, readme):
    os.makedirs(os.path.join(root, "docs"))
    os.makedirs(os.path.join(root, "tests", "commands", "golden"))
    files = {"README.md": readme, "docs/other.md": OTHER_PAGE,
             "tests/commands/table.txt": TABLE, "tests/commands/golden/two.txt": GOLDEN}
    for name, text in files.items():
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(checker, root):
    """The checker's exit status and output on the tree at root, run in this process (its
    markdown-it takes longer to load than all the cases take to check)."""
    output = io.StringIO()
    saved = sys.argv
    sys.argv = [CHECKER, root]
    try:
        with contextlib.redirect_stdout(output):
            status = checker.main()
    finally:
        sys.argv = saved
    return status, output.getvalue()


def main():
    # The checker sits beside this script: import it by its module name.
    sys.dont_write_bytecode = True  # leave nothing in the source tree
    sys.path.insert(0, HERE)
    checker = importlib.import_module("documented_commands_test")
    failed = 0
    for name, readme, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="velmora-documented-") as root:
            tree(root, readme)
            status, output = run_checker(checker, root)
        if expected is None:
            good = status == 0
        else:
            good = status == 1 and expected in output
        if not good:
            failed += 1
            print(f"case '{name}': expected {expected or 'no problem'}, got status "
                  f"{status}:\n{output}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
