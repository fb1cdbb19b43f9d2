#!/usr/bin/env python3
"""Checks that a manual page's extra sections (man/PROGRAM.h2m) name no force, option or
default that the program does not have.

usage: h2m_vocabulary.py VOCABULARY HELP FILE...
  VOCABULARY  the output of velmora_vocabulary (the forces' and fields' table)
  HELP        the program's --help, whose usage lists every option it takes
  FILE        roff text to check (an .h2m file), or '-' for HELP itself

Rules, on the text with roff's escapes and macros taken out:
  - every --option is one of the help's;
  - a word that spells a force loosely (any case, '_', '-' or blanks between the caption's
    words) is spelled as its name, its caption or the caption in lower case, and every item
    of a list after --forces is a name or none;
  - a number after "default" belongs to the field (or option) named last before it and is
    that field's default text; "defaults" followed by a list gives every field's, in order;
    a force list after "default" is the default forces.
Prints what it checked; exits 1 with one line per fault.
"""
import re
import sys

NUMBER = r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?"


def read_vocabulary(path):
    forces, fields = [], []
    for line in open(path, encoding="utf-8"):
        kind, *cells = line.rstrip("\n").split("\t")
        if kind == "force":
            forces.append({"name": cells[0], "caption": cells[1], "on": cells[2] == "1"})
        elif kind == "field":
            fields.append({"option": cells[0], "keyword": cells[1], "default": cells[2]})
    if not forces or not fields:
        sys.exit("no forces or fields in " + path)
    return forces, fields


def plain(roff):
    """The words of roff source as a reader sees them."""
    text = roff.replace("\\-", "-").replace("\\&", "").replace("\\(mu", "×")
    text = re.sub(r"\\f[BIRP]", "", text)
    text = re.sub(r"\\\(..", " ", text)
    lines = []
    for line in text.split("\n"):
        if line.startswith("["):
            continue  # a section's name
        if line.startswith("."):
            macro, _, rest = line.partition(" ")
            words = [a or b for a, b in re.findall(r'"([^"]*)"|(\S+)', rest)]
            # Alternating fonts join their arguments without a blank, .B and .I with one.
            joined = macro in (".BR", ".BI", ".IR", ".RB", ".IB", ".RI")
            line = ("" if joined else " ").join(words)
        lines.append(line)
    return "\n".join(lines)


def check(text, forces, fields, help_options, where):
    faults, checked = [], {"options": 0, "forces": 0, "defaults": 0}
    names = {f["name"] for f in forces}
    for option in re.findall(r"(?<![\w-])--([a-z][a-z-]*)", text):
        checked["options"] += 1
        if option not in help_options:
            faults.append("{}: --{} is no option of the program".format(where, option))
    for force in forces:
        words = (force["caption"] or force["name"]).split()
        loose = r"(?<![\w-])" + r"[\s_-]*".join(re.escape(w) for w in words) + r"(?![\w-])"
        allowed = {force["name"], force["caption"], force["caption"].lower()}
        for match in re.finditer(loose, text, re.IGNORECASE):
            checked["forces"] += 1
            spelled = re.sub(r"\s+", " ", match.group(0))
            if spelled not in allowed:
                faults.append("{}: '{}' is spelled as no force is ({})".format(
                    where, spelled, force["name"]))
    for match in re.finditer(r"--forces\s+([A-Za-z_,-]+)", text):
        for item in match.group(1).split(","):
            checked["forces"] += 1
            if item not in names | {"none"} and not item.isupper():
                faults.append("{}: --forces names '{}', no force".format(where, item))
    by_word = {}
    for field in fields:
        for word in (field["option"], "--" + field["option"], field["keyword"]):
            by_word[word] = field
    for match in re.finditer(r"\b(defaults?)\b[\s:(]*(?:is\s+|of\s+)?", text, re.IGNORECASE):
        after = text[match.end():]
        if match.group(1).lower() == "defaults":
            listed = re.match(r"(" + NUMBER + r"(?:\s*,\s*" + NUMBER + r")*)", after)
            if listed:
                checked["defaults"] += 1
                given = [v.strip() for v in listed.group(1).split(",")]
                table = [f["default"] for f in fields]
                if given != table:
                    faults.append("{}: defaults {} are not the fields' {}".format(
                        where, ", ".join(given), ", ".join(table)))
                continue
        forces_default = re.match(r"([a-z]+(?:,[a-z]+)+|none\b|[a-z]+(?=\)))", after)
        if forces_default and set(forces_default.group(1).split(",")) <= names | {"none"}:
            checked["defaults"] += 1
            on = ",".join(f["name"] for f in forces if f["on"]) or "none"
            if forces_default.group(1) != on:
                faults.append("{}: default forces {} are not {}".format(
                    where, forces_default.group(1), on))
            continue
        number = re.match(NUMBER + r"(?![\w.])", after)
        if not number:
            continue
        # The field whose default it is: one named just before ("the diameter (default"),
        # else the option last named before it, unless that is no field's.
        before = text[max(0, match.start() - 300):match.start()]
        near = re.search(r"(?<![\w-])(--)?([a-z][a-z_-]*)\W{0,3}$", before)
        subject = by_word.get((near.group(1) or "") + near.group(2)) if near else None
        if subject is None:
            options = re.findall(r"(?<![\w-])--[a-z][a-z-]*", before)
            subject = by_word.get(options[-1]) if options else None
        if subject is None:
            continue
        checked["defaults"] += 1
        if number.group(0) != subject["default"]:
            faults.append("{}: default {} of {} is not its {}".format(
                where, number.group(0), subject["option"], subject["default"]))
    return faults, checked


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    forces, fields = read_vocabulary(argv[1])
    help_text = open(argv[2], encoding="utf-8").read()
    help_options = set(re.findall(r"(?<![\w-])--([a-z][a-z-]*)", help_text))
    faults = []
    for path in argv[3:]:
        text = help_text if path == "-" else plain(open(path, encoding="utf-8").read())
        where = argv[2] if path == "-" else path
        found, checked = check(text, forces, fields, help_options, where)
        faults += found
        print("{}: {options} options, {forces} force words, {defaults} defaults checked".format(
            where, **checked))
    for fault in faults:
        print("FAIL: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
