#!/usr/bin/python3
"""Holds the manual to the command table: every command it shows is run, or says why not.

usage: documented_commands_test.py [SOURCE_DIR]
  Reads README.md and docs/*.md of SOURCE_DIR (default: this script's source tree) as
  CommonMark (python3-markdown-it) and fails, naming the page, the line and the command, on

  - a code block that is indented rather than fenced, or fenced without one of the
    languages below: each block says what it holds;
  - a command that is neither a line of tests/commands/table.txt ('run' or 'given', which
    ctest -R commands runs) nor in a block marked as not run;
  - a line of a text block that starts with a program (below): a command passed off as
    output;
  - a relative link or image that names no file of the tree, or an anchor (#...) that
    names no heading of its page;
  - a text block right after (with only blank lines between) a block of one command that is
    a row's 'run' line, where the text is not what the row prints on standard output as
    recorded in tests/commands/golden/ROW.txt: output shown is output made.

  The languages of a fenced block:
    sh       commands: each line is one, after joining lines that end in '\\'; blank
             lines and lines that start with '#' are none
    console  a shell session: each line that starts with '$ ' is a command, the rest is
             what it printed
    python   Python code: run by nobody here, so its block is marked as not run
    text     what a program prints, a file's contents, a formula
  A command matches a row where both split into the same words as the shell splits them
  (so blanks and quoting do not matter, and a '# comment' after it is dropped).
  A block that is not run says why in an HTML comment on the line before its fence:
      <!-- not run: opens the window -->
  The programs: velmora, velmora-batch, velmora-study, velmora-plot-study, python3, sbatch,
  parallel, bash, cmake, ctest, gnuplot, jupyter, sudo, man, and paths ending in them, with
  VAR=VALUE assignments, '$ ', '(' or 'cd DIR &&' before them.
  Inline code in the prose is not a command.
  Exit status: 0 every command is run or marked, 1 one is neither (or a link is broken),
  2 a bad command line or no markdown-it.
"""

import os
import re
import shlex
import sys

try:
    from markdown_it import MarkdownIt
except ImportError:
    sys.exit("documented_commands_test.py needs python3-markdown-it (tools/deps.sh installs it)")

HERE = os.path.dirname(os.path.abspath(__file__))
LANGUAGES = ("sh", "console", "python", "text")
PROGRAMS = ("velmora", "velmora-batch", "velmora-study", "velmora-plot-study", "python3",
            "sbatch", "parallel", "bash", "cmake", "ctest", "gnuplot", "jupyter", "sudo", "man")
NOT_RUN = re.compile(r"^\s*<!--\s*not run:\s*(\S.*?)\s*-->\s*$")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")


def pages(source):
    found = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return found


class Table:
    def __init__(self, source):
        self.golden = os.path.join(source, "tests", "commands", "golden")
        self.commands = set()  # the words of every 'run' and 'given' line
        self.rows = {}  # the words of a 'run' line: its row's name
        name = None
        path = os.path.join(source, "tests", "commands", "table.txt")
        with open(path, encoding="utf-8") as table:
            for text in table:
                text = text.rstrip("\n")
                heading = re.fullmatch(r"\[([a-z0-9-]+)\]", text)
                if heading:
                    name = heading.group(1)
                    continue
                kind, _, command = text.partition(" ")
                if kind in ("run", "given") and command:
                    self.commands.add(tuple(shlex.split(command)))
                if kind == "run" and command:
                    self.rows[tuple(shlex.split(command))] = name

    def stdout(self, command_words):
        """The row's recorded standard output, as its golden file's lines hold it."""
        with open(os.path.join(self.golden, self.rows[command_words] + ".txt"),
                  encoding="utf-8") as golden:
            lines = golden.read().split("\n")
        return lines[lines.index("stdout") + 1:lines.index("stderr")]


def as_golden(text_lines):
    # The golden files write each line as '| TEXT' with backslashes doubled.
    return ["| " + line.replace("\\", "\\\\") for line in text_lines]


def words(command):
    try:
        return tuple(shlex.split(command, comments=True))
    except ValueError:
        return None  # an open quote: a shell construct of several lines, matches no row


def starts_a_program(line):
    words = line.strip().split()
    while words and (words[0] in ("$", "(") or ASSIGNMENT.match(words[0])):
        words.pop(0)
    if len(words) >= 3 and words[0] == "cd" and words[2] == "&&":
        words = words[3:]
    if not words:
        return False
    name = words[0].lstrip("(").rsplit("/", 1)[-1]
    return name in PROGRAMS


def commands_of(block_lines, language, first_line):
    """(line number, command) of each command in a block's lines."""
    found = []
    if language == "console":
        for offset, text in enumerate(block_lines):
            if text.startswith("$ "):
                found.append((first_line + offset, text[2:]))
        return found
    joined, start = "", None
    for offset, text in enumerate(block_lines):
        if start is None:
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            start = first_line + offset
        if text.endswith("\\"):
            joined += text[:-1] + " "
            continue
        found.append((start, joined + text))
        joined, start = "", None
    if start is not None:
        found.append((start, joined))
    return found


def slug(heading):
    # The anchor a heading gets where the pages are read: lower case, punctuation dropped,
    # blanks made '-'.
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def inline_text(token):
    return "".join(child.content for child in token.children or []
                   if child.type in ("text", "code_inline"))


def parse(text):
    # The pages are read as GitHub shows them: CommonMark with tables.
    return MarkdownIt("commonmark").enable("table").parse(text)


def anchors_of(tokens):
    return {slug(inline_text(tokens[i + 1]))
            for i, token in enumerate(tokens) if token.type == "heading_open"}


def links_of(tokens, lines):
    """(line number, target) of every link and image."""
    for token in tokens:
        for child in token.children or []:
            if child.type == "link_open":
                target = child.attrs.get("href", "")
            elif child.type == "image":
                target = child.attrs.get("src", "")
            else:
                continue
            start, end = token.map if token.map else (0, len(lines))
            number = next((n for n in range(start, end) if "(" + target in lines[n]), start)
            yield number + 1, target


def check_page(path, source, table, problems, counts):
    shown = os.path.relpath(path, source)
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    tokens = parse("\n".join(lines))
    shown_after = None  # (end line, words) of a block that is one row's run line
    for token in tokens:
        if token.type == "code_block":
            problems.append(f"{shown}:{token.map[0] + 1}: an indented code block: fence it "
                            f"with ``` and a language ({', '.join(LANGUAGES)})")
            continue
        if token.type != "fence":
            continue
        fence_line = token.map[0]  # 0-based, the ``` line
        language = token.info.strip().split(" ")[0] if token.info.strip() else ""
        if language not in LANGUAGES:
            problems.append(f"{shown}:{fence_line + 1}: a code block of language "
                            f"'{language}': give it one of {', '.join(LANGUAGES)}")
            continue
        body = token.content.split("\n")[:-1]
        first_line = fence_line + 2
        follows, shown_after = shown_after, None
        if (language == "text" and follows
                and not any(text.strip() for text in lines[follows[0]:fence_line])):
            command_words = follows[1]
            if as_golden(body) != table.stdout(command_words):
                problems.append(f"{shown}:{first_line}: not what "
                                f"'{' '.join(command_words)}' prints: the row "
                                f"{table.rows[command_words]} in tests/commands/golden/ says "
                                f"otherwise")
        if language == "text":
            for offset, text in enumerate(body):
                if text[:1].strip() and starts_a_program(text):
                    problems.append(f"{shown}:{first_line + offset}: a command in a text "
                                    f"block (make the block sh or console): {text}")
            continue
        above = fence_line - 1
        while above >= 0 and not lines[above].strip():
            above -= 1
        marked = above >= 0 and NOT_RUN.match(lines[above])
        commands = commands_of(body, language, first_line) if language != "python" else []
        if marked:
            counts["blocks not run"] += 1
            counts["not run"] += max(1, sum(starts_a_program(c) for _, c in commands))
            continue
        if language == "python":
            problems.append(f"{shown}:{first_line}: Python code that nothing runs: mark its "
                            f"block '<!-- not run: REASON -->'")
            continue
        if len(commands) == 1 and words(commands[0][1]) in table.rows:
            shown_after = (token.map[1], words(commands[0][1]))
        for number, command in commands:
            if words(command) in table.commands:
                counts["run"] += 1
            else:
                problems.append(f"{shown}:{number}: neither a row of tests/commands/table.txt "
                                f"nor marked '<!-- not run: REASON -->': {' '.join(command.split())}")

    for number, target in links_of(tokens, lines):
        if not target or re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # a link to a site or mail is not ours to check
        file_part, _, anchor = target.partition("#")
        if file_part:
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
            if not os.path.exists(linked):
                problems.append(f"{shown}:{number}: a link to {target}: no such file")
                continue
        else:
            linked = path
        if anchor and linked.endswith(".md"):
            with open(linked, encoding="utf-8") as other:
                if anchor not in anchors_of(parse(other.read())):
                    problems.append(f"{shown}:{number}: a link to {target}: no heading "
                                    f"#{anchor} there")


def main():
    if len(sys.argv) > 2 or sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.split("\n\n", 1)[1], end="")
        return 0 if sys.argv[1:2] in (["-h"], ["--help"]) else 2
    source = sys.argv[1] if len(sys.argv) == 2 else os.path.join(HERE, "..", "..")
    table = Table(source)
    problems = []
    counts = {"run": 0, "not run": 0, "blocks not run": 0}
    for path in pages(source):
        check_page(path, source, table, problems, counts)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems in the pages")
        return 1
    print(f"{counts['run']} documented commands run by ctest -R commands, "
          f"{counts['not run']} in {counts['blocks not run']} blocks marked as not run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
