"""The texts that the study writes to the Message Log and its log file, read
from its C++ sources.

Every message of the study begins with "Vantle: ". A message is found by
that head, a string literal, and read as the expression it stands in:

- the elements of a braced list, `Concat({"Vantle: fill #", index, " accepted by Vantle."})`;
- otherwise the operands of `+` up to the end of the expression,
  `"Vantle: " + IntegerText(n) + " lost ..."`, or the literal alone
  (`constexpr const char* kRestored = "Vantle: connection restored.";`).

Each element or operand that is one string literal (adjacent literals
joined, as the compiler joins them) is a fixed part of the message; any
other (a name, a call, a choice between texts) is a variable part. A
message whose last part is a fixed part that does not end in "." may go on
with text assembled elsewhere (a quoted answer, the tail of a message built
in place, the rest of a message of which a helper returns the start): it
is read as a head, which a longer text shows too.

A text of which the sources write the head alone and then the rest piece
by piece (the status line on the chart) is not read as a message.

The parts that such a reading cannot place (the tail of a message built in
place, the texts of a choice, the pieces of the status line) are still
string literals of the sources:
prose_literals() lists every literal that reads as words, for a check
that each of them is shown somewhere.
"""
import dataclasses
import pathlib
import re

HEAD = "Vantle: "
# What a variable part of a message is shown as.
PLACEHOLDER = "\u2026"


@dataclasses.dataclass
class Token:
    kind: str  # "str" (joined literals), "char", "name", "number", "punct"
    text: str
    line: int


@dataclasses.dataclass
class Message:
    parts: list  # str for a fixed part, None for a variable part
    where: str  # file:line of the head

    def shown(self):
        """The message with each variable part as the placeholder."""
        return "".join(PLACEHOLDER if part is None else part for part in self.parts)

    def pattern(self):
        """A regular expression that a text showing this message matches
        whole: the fixed parts as they are, anything for a variable part."""
        return re.compile("".join("(?:.*?)" if part is None else re.escape(part)
                                  for part in self.parts), re.DOTALL)


_SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34, "'": 39, "?": 63,
                   "a": 7, "b": 8, "f": 12, "v": 11}


def _decode_literal(body):
    """The bytes of an ordinary literal's body (between its quotes)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
            i += 2
        elif e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif e in "uU":
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8")
            i += 2 + width
        else:
            raise ValueError(f"unknown escape \\{e}")
    return bytes(out)


_PUNCT2 = ("::", "->", "<<", ">>", "&&", "||", "==", "!=", "<=", ">=", "+=", "-=", "++", "--")


def tokens(source):
    """The tokens of a C++ source, without comments and preprocessor lines;
    adjacent string literals are joined into one token."""
    out = []
    i, line, n = 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":  # a preprocessor line, with its continuations
            while i < n and source[i] != "\n":
                if source[i] == "\\" and i + 1 < n and source[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            while i < n and source[i] != "\n":
                i += 1
            continue
        if source.startswith("/*", i):
            end = source.index("*/", i + 2)
            line += source.count("\n", i, end)
            i = end + 2
            continue
        m = re.match(r'(u8|u|U|L)?R"([^(\s]*)\(', source[i:])
        if m:  # a raw literal
            end = source.index(")" + m.group(2) + '"', i + m.end())
            text = source[i + m.end():end]
            start_line = line
            line += source.count("\n", i, end)
            i = end + len(m.group(2)) + 2
            _add_literal(out, text, start_line)
            continue
        m = re.match(r'(u8|u|U|L)?"', source[i:])
        if m:
            j = i + m.end()
            while source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            _add_literal(out, _decode_literal(source[i + m.end():j]).decode("utf-8", "replace"),
                         line)
            i = j + 1
            continue
        m = re.match(r"(u8|u|U|L)?'", source[i:])
        if m:
            j = i + m.end()
            while source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            out.append(Token("char", source[i:j + 1], line))
            i = j + 1
            continue
        m = re.match(r"[A-Za-z_][A-Za-z0-9_]*", source[i:])
        if m:
            out.append(Token("name", m.group(0), line))
            i += m.end()
            continue
        m = re.match(r"\.?[0-9]([0-9A-Za-z_.']|[eEpP][+-])*", source[i:])
        if m:
            out.append(Token("number", m.group(0), line))
            i += m.end()
            continue
        two = source[i:i + 2]
        if two in _PUNCT2:
            out.append(Token("punct", two, line))
            i += 2
            continue
        out.append(Token("punct", c, line))
        i += 1
    return out


def _add_literal(out, text, line):
    if out and out[-1].kind == "str":
        out[-1].text += text
    else:
        out.append(Token("str", text, line))


_OPEN = {"(": ")", "[": "]", "{": "}"}
_CLOSE = {v: k for k, v in _OPEN.items()}


def _enclosing_opener(toks, at):
    """The index of the nearest bracket that is open at toks[at], or -1."""
    depth = 0
    for k in range(at - 1, -1, -1):
        t = toks[k]
        if t.kind != "punct":
            continue
        if t.text in _CLOSE:
            depth += 1
        elif t.text in _OPEN:
            if depth == 0:
                return k
            depth -= 1
    return -1


def _is_braced_list(toks, opener):
    if opener < 0 or toks[opener].text != "{":
        return False
    before = toks[opener - 1] if opener > 0 else None
    return before is not None and (before.text in ("(", ",", "=", "{") or before.text == "return")


def _operands(toks, start, separators, stops):
    """The operands from toks[start] up to the first stop at depth 0, split
    at the separators at depth 0."""
    operands, current, depth = [], [], 0
    for t in toks[start:]:
        if t.kind == "punct":
            if depth == 0 and (t.text in stops or t.text in _CLOSE):
                break
            if depth == 0 and t.text in separators:
                operands.append(current)
                current = []
                continue
            if t.text in _OPEN:
                depth += 1
            elif t.text in _CLOSE:
                depth -= 1
        current.append(t)
    operands.append(current)
    return [o for o in operands if o]


def _message_at(toks, at, where):
    opener = _enclosing_opener(toks, at)
    if _is_braced_list(toks, opener):
        operands = _operands(toks, opener + 1, {","}, set())
    else:
        operands = _operands(toks, at, {"+"}, {";", ",", "?", ":"})
    parts = []
    for operand in operands:
        if len(operand) == 1 and operand[0].kind == "str":
            parts.append(operand[0].text)
        elif not parts or parts[-1] is not None:
            parts.append(None)
    if parts and parts[-1] is not None and not parts[-1].endswith("."):
        parts.append(None)
    return Message(parts, where)


def _sources(src):
    root = pathlib.Path(src)
    return sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".h") and p.is_file())


def messages(src):
    """Every message of the sources below src, in file and line order."""
    found = []
    for path in _sources(src):
        toks = tokens(path.read_text(encoding="utf-8"))
        for at, t in enumerate(toks):
            if t.kind == "str" and t.text.startswith(HEAD):
                message = _message_at(toks, at, f"{path.relative_to(src)}:{t.line}")
                if message.parts != [HEAD, None]:
                    found.append(message)
    return found


def prose_literals(src):
    """Every string literal of the sources below src that reads as words: a
    letter, and a space, with (file:line) of each."""
    found = []
    for path in _sources(src):
        for t in tokens(path.read_text(encoding="utf-8")):
            if t.kind == "str" and " " in t.text and re.search(r"[A-Za-z]", t.text):
                found.append((t.text, f"{path.relative_to(src)}:{t.line}"))
    return found
