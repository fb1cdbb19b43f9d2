"""The places where tools/mutate.py --generate can plant a fault, found in C++ and Python
sources by fixed rules, in a fixed order, so that a seed always draws the same sample.

A site is one change of one place: the operator's name, the offsets of the text it replaces,
that text and its replacement. Only code is looked at: comments, strings, character literals
and preprocessor lines (#include and the rest) are not. Binary operators count only with
white space on both sides, as this code base writes them, which leaves out template angle
brackets, unary signs, pointers and references; ->, <<, >> and <=> are never changed.
"""

import ast
import hashlib
import io
import re
import struct
import tokenize
from fractions import Fraction

RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
ARITHMETIC = {"+": "-", "-": "+", "*": "/", "/": "*",
              "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*="}
LOGICAL = {"&&": "||", "||": "&&", "and": "or", "or": "and"}
OPERATORS = ("relational", "arithmetic", "logical", "negate", "int+1", "int-1", "float-digit",
             "delete-call", "delete-notify", "delete-flush", "delete-return")


class Site:
    __slots__ = ("file", "operator", "start", "end", "original", "replacement", "line",
                 "line_text", "mutated_line", "id")

    def __init__(self, file, operator, start, end, original, replacement):
        self.file, self.operator = file, operator
        self.start, self.end = start, end
        self.original, self.replacement = original, replacement

    def apply(self, text):
        return text[:self.start] + self.replacement + text[self.end:]

    def describe(self):
        return f"{self.file}:{self.line} {self.operator}: {short(self.original)} -> " \
               f"{short(self.replacement)}"


def short(text, limit=70):
    text = " ".join(text.split()) or "(nothing)"
    return text if len(text) <= limit else text[:limit - 3] + "..."


def finish(sites, text):
    """Line numbers, the line as it reads before and after, and an id that does not depend
    on the line number: the file, the operator, both lines and the rank among equal ones."""
    sites.sort(key=lambda s: (s.start, OPERATORS.index(s.operator), s.replacement))
    starts = [0] + [m.end() for m in re.finditer("\n", text)]
    seen = {}
    out = []
    for site in sites:
        if site.original == site.replacement:
            continue
        line = _line_of(starts, site.start)
        first, last = starts[line - 1], text.find("\n", site.end)
        last = len(text) if last < 0 else last
        site.line = line
        site.line_text = text[first:last].strip()
        site.mutated_line = (text[first:site.start] + site.replacement + text[site.end:last]).strip()
        key = (site.file, site.operator, site.line_text, site.mutated_line)
        rank = seen.get(key, 0)
        seen[key] = rank + 1
        digest = hashlib.sha1("\0".join(key + (str(rank),)).encode()).hexdigest()[:10]
        site.id = f"{site.file}:{site.line}:{site.operator}:{digest}"
        out.append(site)
    return out


def _line_of(starts, offset):
    low, high = 0, len(starts)
    while high - low > 1:
        middle = (low + high) // 2
        if starts[middle] <= offset:
            low = middle
        else:
            high = middle
    return low + 1


def find_sites(file, text):
    if file.endswith((".cpp", ".h", ".hpp", ".cc")):
        return finish(cpp_sites(file, text), text)
    return finish(python_sites(file, text), text)


def is_python(file, text):
    return file.endswith(".py") or text.startswith("#!") and "python" in text.split("\n", 1)[0]


def is_cpp(file):
    return file.endswith((".cpp", ".h", ".hpp", ".cc"))


# --- C++ ---------------------------------------------------------------------------------

def cpp_code_only(text):
    """text with every character that is not code (comments, literals, preprocessor lines)
    turned into a space; newlines stay, so offsets and lines are the same."""
    out = list(text)
    i, n = 0, len(text)
    at_line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if c in " \t\r":
            i += 1
            continue
        if at_line_start and c == "#":
            j = i
            while j < n:
                end = text.find("\n", j)
                end = n if end < 0 else end
                if end > 0 and text[end - 1] == "\\":
                    j = end + 1
                    continue
                j = end
                break
            blank(i, j)
            i = j
            continue
        at_line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            blank(i, end)
            i = end
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum()
                                          and _in_number(text, i))):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            blank(i, min(j + 1, n))
            i = j + 1
            continue
        i += 1
    return "".join(out)


def _in_number(text, i):
    """Whether the ' at i is a digit separator (1'000), not a character literal."""
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] in "'."):
        j -= 1
    return text[j + 1].isdigit()


TOKEN = re.compile(r"""
    (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<op><=>|<<=|>>=|->\*|->|<<|>>|<=|>=|==|!=|&&|\|\||\+\+|--|\+=|-=|\*=|/=|%=|&=|\|=|\^=|::
          |[-+*/%<>=!&|^~?:;,.(){}\[\]])
""", re.VERBOSE)

KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "static_assert", "assert",
            "catch", "decltype", "alignas", "alignof", "case", "throw", "new", "delete", "using",
            "typedef", "noexcept", "requires", "co_return", "co_await", "template", "operator",
            "else", "do", "goto", "default", "typename", "class", "struct", "enum", "namespace",
            "const", "constexpr", "static", "auto", "void", "inline", "explicit", "virtual"}
STATUS_WORDS = re.compile(r"^(true|false|nullptr|EXIT_SUCCESS|EXIT_FAILURE|-?\d+|std::nullopt"
                          r"|\{\}|[A-Za-z_][\w:]*)$")


def cpp_tokens(code):
    return [(m.lastgroup, m.group(), m.start(), m.end()) for m in TOKEN.finditer(code)]


def cpp_sites(file, text):
    code = cpp_code_only(text)
    tokens = cpp_tokens(code)
    sites = []
    pairs = _match_brackets(tokens)

    def spaced(k):
        _, _, start, end = tokens[k]
        return start > 0 and end < len(code) and code[start - 1].isspace() and code[end].isspace()

    def binary_left(k):
        if k == 0:
            return False
        kind, word, _, _ = tokens[k - 1]
        return kind == "number" or (kind == "name" and word not in KEYWORDS) or word in ")]"

    def add(operator, start, end, replacement):
        sites.append(Site(file, operator, start, end, text[start:end], replacement))

    for k, (kind, word, start, end) in enumerate(tokens):
        before = tokens[k - 1][1] if k else ""
        if kind == "op":
            if word in RELATIONAL and spaced(k) and before not in ("template", "operator") \
                    and binary_left(k):
                add("relational", start, end, RELATIONAL[word])
            elif word in ARITHMETIC and spaced(k) and binary_left(k):
                add("arithmetic", start, end, ARITHMETIC[word])
            elif word in ("&&", "||") and spaced(k) and binary_left(k):
                add("logical", start, end, LOGICAL[word])
            elif word == "<<" and k + 3 < len(tokens) and \
                    [t[1] for t in tokens[k + 1:k + 4]] == ["std", "::", "flush"]:
                add("delete-flush", start, tokens[k + 3][3], "")
        elif kind == "name" and word in ("if", "while") and k + 1 < len(tokens) \
                and tokens[k + 1][1] == "(" and before != "#":
            close = pairs.get(k + 1)
            if close is None:
                continue
            inner = [t[1] for t in tokens[k + 2:close]]
            depth_words = _top_level(tokens, k + 2, close)
            if ";" in inner or "=" in depth_words or not inner:
                continue
            a, b = tokens[k + 2][2], tokens[close - 1][3]
            add("negate", a, b, "!(" + text[a:b] + ")")
        elif kind == "number":
            integer = re.fullmatch(r"(0|[1-9]\d*)([uU]?[lL]{0,2}|[lL]{1,2}[uU]?)", word)
            if integer and "'" not in word:
                value, suffix = int(integer.group(1)), integer.group(2)
                add("int+1", start, end, f"{value + 1}{suffix}")
                if value > 0:
                    add("int-1", start, end, f"{value - 1}{suffix}")
                continue
            changed = _float_digit(word)
            if changed:
                add("float-digit", start, end, changed)
    sites += _cpp_statements(file, text, tokens, pairs)
    return sites


def _match_brackets(tokens):
    pairs, stack = {}, []
    for k, token in enumerate(tokens):
        if token[1] in "({[" and token[0] == "op":
            stack.append(k)
        elif token[1] in ")}]" and token[0] == "op" and stack:
            opened = stack.pop()
            pairs[opened] = k
            pairs[k] = opened
    return pairs


def _top_level(tokens, first, last):
    depth, words = 0, []
    for token in tokens[first:last]:
        if token[1] in "([{":
            depth += 1
        elif token[1] in ")]}":
            depth -= 1
        elif depth == 0:
            words.append(token[1])
    return words


def _float_digit(word):
    """The literal with the last digit of its mantissa changed (up by one, 9 down to 8), or
    None when word is no decimal floating literal or the change leaves the same number."""
    match = re.fullmatch(r"(\d*\.\d*|\d+)([eE][+-]?\d+)?([fFlL]?)", word)
    if not match or ("." not in match.group(1) and not match.group(2)) \
            or not re.search(r"\d", match.group(1)):
        return None
    mantissa, exponent, suffix = match.group(1), match.group(2) or "", match.group(3)
    k = max(i for i, c in enumerate(mantissa) if c.isdigit())
    digit = int(mantissa[k])
    new = mantissa[:k] + str(digit + 1 if digit < 9 else 8) + mantissa[k + 1:]
    if not _differs(mantissa + exponent, new + exponent, suffix):
        return None
    return new + exponent + suffix


def _differs(old, new, suffix):
    if suffix in "fF" and suffix:
        return struct.pack("f", float(old)) != struct.pack("f", float(new))
    if suffix in "lL" and suffix:
        a, b = Fraction(old), Fraction(new)
        return a == 0 or abs(a - b) / abs(a) > Fraction(1, 2 ** 64)
    return float(old) != float(new)


def _cpp_statements(file, text, tokens, pairs):
    """Statements that are a call (and the notify and flush calls among them) and returns of
    a status at the head of an if's body."""
    sites = []
    count = len(tokens)

    def statement_start(k):
        return k == 0 or tokens[k - 1][1] in (";", "{", "}", ":")

    for k in range(count):
        kind, word, start, _ = tokens[k]
        if kind != "name" or not statement_start(k):
            continue
        if word == "return":
            end = k + 1
            while end < count and tokens[end][1] != ";":
                end += 1
            if end >= count:
                continue
            value = text[tokens[k + 1][2]:tokens[end][2]].strip() if end > k + 1 else ""
            if value and STATUS_WORDS.match(" ".join(value.split())) and \
                    _early_return(tokens, pairs, k, end):
                sites.append(Site(file, "delete-return", start, tokens[end][3],
                                  text[start:tokens[end][3]], ""))
            continue
        if word in KEYWORDS:
            continue
        j, last_name = k, word
        # a name, qualified or reached through . and ->, called, maybe again on its result
        while True:
            if tokens[j][0] != "name":
                break
            last_name = tokens[j][1]
            if j + 1 < count and tokens[j + 1][1] in ("::", ".", "->"):
                j += 2
                continue
            if j + 1 < count and tokens[j + 1][1] == "(" and (j + 1) in pairs:
                j = pairs[j + 1] + 1
                if j < count and tokens[j][1] in (".", "->"):
                    j += 1
                    continue
                if j < count and tokens[j][1] == ";":
                    end = tokens[j][3]
                    operator = "delete-notify" if "notify" in last_name else \
                        "delete-flush" if "flush" in last_name else "delete-call"
                    original = text[start:end]
                    sites.append(Site(file, operator, start, end, original,
                                      "\n" * original.count("\n")))
            break
    return sites


def _early_return(tokens, pairs, k, end):
    """Whether the return at k (its ; at end) opens or ends the body of an if and the if is
    not the last thing in its block, so that without it the code goes on instead of falling
    off the end of the function."""
    before = k - 1
    if tokens[before][1] == ")":
        opened = pairs.get(before)
        after = end + 1
    elif tokens[before][1] in ("{", ";"):
        depth, j = 0, before
        while j >= 0:
            t = tokens[j][1]
            if t == "}":
                depth += 1
            elif t == "{":
                if depth == 0:
                    break
                depth -= 1
            j -= 1
        if j <= 0 or tokens[j - 1][1] != ")" or j not in pairs:
            return False
        opened = pairs.get(j - 1)
        after = pairs[j] + 1
        # only the block's last statement: the return is what the if is for
        if tokens[end + 1][1] != "}":
            return False
    else:
        return False
    if opened is None or opened == 0 or tokens[opened - 1][1] != "if":
        return False
    return after < len(tokens) and tokens[after][1] not in ("}", "else")


# --- Python ------------------------------------------------------------------------------

def python_sites(file, text):
    sites = []
    starts = [0] + [m.end() for m in re.finditer("\n", text)]

    lines = text.split("\n")

    def offset(row, col):
        return starts[row - 1] + col

    def ast_offset(row, col):
        # ast counts columns in UTF-8 bytes, tokenize in characters
        return starts[row - 1] + len(lines[row - 1].encode()[:col].decode(errors="ignore"))

    def add(operator, start, end, replacement):
        sites.append(Site(file, operator, start, end, text[start:end], replacement))

    tokens = [t for t in tokenize.generate_tokens(io.StringIO(text).readline)
              if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT,
                                tokenize.INDENT, tokenize.DEDENT)]
    import keyword
    for k, token in enumerate(tokens):
        prev = tokens[k - 1] if k else None
        left = prev is not None and (
            prev.type in (tokenize.NUMBER, tokenize.STRING)
            or (prev.type == tokenize.NAME and (not keyword.iskeyword(prev.string)
                                               or prev.string in ("True", "False", "None")))
            or prev.string in (")", "]", "}"))
        start, end = offset(*token.start), offset(*token.end)
        if token.type == tokenize.OP:
            if token.string in RELATIONAL and left:
                add("relational", start, end, RELATIONAL[token.string])
            elif token.string in ARITHMETIC and left:
                add("arithmetic", start, end, ARITHMETIC[token.string])
        elif token.type == tokenize.NAME and token.string in ("and", "or"):
            add("logical", start, end, LOGICAL[token.string])

    tree = ast.parse(text)
    in_fstring = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.JoinedStr):
            in_fstring.update(id(n) for n in ast.walk(node))
    parents = {}
    for node in ast.walk(tree):
        for child in ast.iter_child_nodes(node):
            parents[id(child)] = node

    def span(node):
        return (ast_offset(node.lineno, node.col_offset),
                ast_offset(node.end_lineno, node.end_col_offset))

    for node in ast.walk(tree):
        if id(node) in in_fstring:
            continue
        if isinstance(node, (ast.If, ast.While)):
            a, b = span(node.test)
            add("negate", a, b, f"not ({text[a:b]})")
        elif isinstance(node, ast.Constant) and type(node.value) in (int, float):
            a, b = span(node)
            literal = text[a:b]
            if type(node.value) is int and re.fullmatch(r"0|[1-9]\d*", literal):
                add("int+1", a, b, str(node.value + 1))
                if node.value > 0:
                    add("int-1", a, b, str(node.value - 1))
            elif type(node.value) is float:
                changed = _float_digit(literal)
                if changed:
                    add("float-digit", a, b, changed)
        elif isinstance(node, ast.Expr) and isinstance(node.value, ast.Call):
            a, b = span(node)
            func = node.value.func
            name = func.attr if isinstance(func, ast.Attribute) else \
                func.id if isinstance(func, ast.Name) else ""
            operator = "delete-notify" if "notify" in name else \
                "delete-flush" if "flush" in name else "delete-call"
            add(operator, a, b, "pass" + "\n" * text[a:b].count("\n"))
        elif isinstance(node, ast.Return) and node.value is not None and \
                isinstance(parents.get(id(node)), ast.If) and \
                node in parents[id(node)].body and \
                isinstance(node.value, (ast.Constant, ast.Name, ast.Attribute, ast.UnaryOp)):
            a, b = span(node)
            add("delete-return", a, b, "pass")
    return sites
