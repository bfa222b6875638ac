#!/usr/bin/env python3
"""Keeps the traders' guide (docs/traders.md) true to the study.

    check_traders_guide.py messages SRC GUIDE
        Every message text of the study's sources (SRC, the src folder) is
        shown in one of the guide's tables, and every message text that
        the tables show is one that the study writes.
    check_traders_guide.py quick-start SIM LIBRARY SCENARIO GUIDE
        The quick start's "you should see" blocks are what the study
        writes: vantle-sim (SIM) runs the study (LIBRARY) on SCENARIO with
        Verbose logging Yes and No, and each block of the guide is compared
        with the Message Log, the log file or the status lines of that run.
    check_traders_guide.py check-rules
        Each rule of the two checks above against sources and guides that
        break it.

A message is shown in a table when a code span of a table row reads as
the message: its fixed parts as the sources write them, anything (shown
as "…" or as an example) where the message has a variable part
(study_texts.py tells how a message is read from the sources). A code span
that ends in "…" may also stand for the start of a message, with "…" for
each variable part and for the rest. Besides, each piece of text in the
sources that reads as words (a tail built in place, the choices of a
variable part) stands in some code span of a table, unless listed in
NOT_SHOWN below (the fixed parts of the messages read whole are checked
with their messages). Exit status 1 with every problem listed, each with
what to add or mend.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import study_texts  # noqa: E402

# Sources whose texts the trader never sees, with the reason.
NOT_SHOWN_FILES = {
    "host/state_keys.h": "descriptions of the persistent values, for developers",
    "host/study_state.h": "descriptions of the persistent values, for developers",
}
# Texts of the other sources that the trader never sees, with the reason.
NOT_SHOWN = {
    "Bearer ": "the start of the request's Authorization header, which no message shows",
}

VERBOSE_INPUT = "Verbose logging (diagnostics in Message Log)"
# The guide's section of the status line on the chart.
STATUS_SECTION = "The status line on the chart"


# --- the guide ---------------------------------------------------------------

def table_spans(guide_text):
    """The code spans of the guide's table rows, with `\\|` read as `|`,
    each with the heading of its section."""
    spans, heading = [], ""
    for line in guide_text.splitlines():
        if line.startswith("#"):
            heading = line.lstrip("#").strip()
        if not line.lstrip().startswith("|"):
            continue
        for m in re.finditer(r"(`+)(.+?)\1", line):
            spans.append((heading, m.group(2).strip().replace("\\|", "|")))
    return spans


def abbreviation(span):
    """The start of a message that a span ending in "…" stands for, each "…"
    in it standing for anything."""
    return re.compile(".*?".join(re.escape(piece) for piece in span.split(study_texts.PLACEHOLDER)),
                      re.DOTALL)


def message_problems(messages, prose, guide_text):
    """What the guide's tables lack or show wrongly, as lines to print."""
    sections = table_spans(guide_text)
    spans = [span for _, span in sections]
    # The status line is built piece by piece: its pieces are checked as
    # words, and its lines are not read as messages.
    shown = [span for heading, span in sections
             if span.startswith(study_texts.HEAD) and not heading.startswith(STATUS_SECTION)]
    patterns = [(m, m.pattern()) for m in messages]
    problems = []
    for message, pattern in patterns:
        if not any(pattern.fullmatch(s) for s in shown):
            problems.append(f"missing from the tables: `{message.shown()}` ({message.where})")
    for span in shown:
        if any(pattern.fullmatch(span) for _, pattern in patterns):
            continue
        if span.endswith(study_texts.PLACEHOLDER) and any(
                abbreviation(span).match(m.shown()) for m in messages):
            continue
        problems.append(f"not a message of the study (changed or removed?): `{span}`")
    # The fixed parts of the messages read whole are checked with them.
    parts = {part for m in messages for part in m.parts if part is not None}
    for text, where in prose:
        if text in parts or text in NOT_SHOWN or where.split(":")[0] in NOT_SHOWN_FILES:
            continue
        if not any(text in s for s in spans):
            problems.append(f"text of a message not shown in any table: {text!r} ({where})")
    return problems


def guide_blocks(guide_text):
    """The fenced blocks that follow a `<!-- quick-start: NAME -->` line, by
    NAME, each as its lines without the fence's indentation."""
    blocks = {}
    lines = guide_text.splitlines()
    for i, line in enumerate(lines):
        m = re.fullmatch(r"\s*<!-- quick-start: (.+?) -->\s*", line)
        if not m:
            continue
        start = i + 1
        while start < len(lines) and not lines[start].lstrip().startswith("```"):
            start += 1
        indent = len(lines[start]) - len(lines[start].lstrip()) if start < len(lines) else 0
        end = start + 1
        while end < len(lines) and not lines[end].lstrip().startswith("```"):
            end += 1
        blocks[m.group(1)] = [line[indent:] for line in lines[start + 1:end]]
    return blocks


# The time at which a line was written to the log file.
LOG_TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  ")


def block_problems(name, block, lines):
    """How block differs from the lines that the study wrote."""
    if block is None:
        return [f"the guide has no block marked <!-- quick-start: {name} -->"]
    if name.startswith("log file"):
        block = [LOG_TIME.sub("<time>  ", line, count=1) for line in block]
        lines = [LOG_TIME.sub("<time>  ", line, count=1) for line in lines]
    if block == lines:
        return []
    return [f"the block {name!r} differs from what the study writes; the study writes:"] + \
        [f"    {line}" for line in lines]


# --- the runs ----------------------------------------------------------------

def run_session(sim, library, scenario, verbose):
    """The Message Log, the log file and the status lines of one run, each
    as its lines."""
    session = json.loads(pathlib.Path(scenario).read_text(encoding="utf-8"))
    session.setdefault("inputs", {})[VERBOSE_INPUT] = verbose
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "session.json"
        path.write_text(json.dumps(session), encoding="utf-8")
        run = subprocess.run([sim, "run", str(path), "--library", library],
                             capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise SystemExit(f"vantle-sim failed ({run.returncode}): {run.stderr}")
    events = [json.loads(line) for line in run.stdout.splitlines() if line]
    message_log = [e["text"] for e in events if e["event"] == "message_log"]
    end = [e for e in events if e["event"] == "end"][0]
    status_lines = [e["text"] for e in events if e["event"] == "status"]
    return message_log, end["log_file"] or [], status_lines


def quick_start(sim, library, scenario, guide):
    blocks = guide_blocks(pathlib.Path(guide).read_text(encoding="utf-8"))
    problems = []
    for verbose, word in ((True, "Yes"), (False, "No")):
        message_log, log_file, status_lines = run_session(sim, library, scenario, verbose)
        problems += block_problems(f"Message Log, Verbose logging {word}",
                                   blocks.get(f"Message Log, Verbose logging {word}"), message_log)
        if verbose:
            problems += block_problems("log file", blocks.get("log file"), log_file)
            problems += block_problems("status line", blocks.get("status line"), status_lines)
    return problems


# --- the checks' own rules -----------------------------------------------------

SOURCE = r'''
// "Vantle: a comment is no message."
#include "not/a/message.h"
constexpr const char* kDone = "Vantle: connection restored.";
constexpr std::string_view kAfter = "'); the rest of it" "\xE2\x80\x94" "done.";
std::string Filter(std::string_view f) {
  std::string m("Vantle: filter ('"); m.append(f); m.append(kAfter); return m;
}
void Accepted(int n) {
  Say(Concat({"Vantle: fill #", IntegerText(n), " accepted by Vantle."}));
  Say(Concat({"Vantle: error; will retry. Response: "}), answer);
  Say(Concat({"Vantle: ", n == 1 ? "one line was" : "lines were", " lost."}));
}
std::string Lost(int n) { return "Vantle: " + IntegerText(n) + " lost (" + What() + ")."; }
std::string Changed(int n) { return Concat({"Vantle: list changed (", IntegerText(n), " listed)"}); }
void Moved(int n) { Say(Concat({Changed(n), ": the rest moved."})); }
void Line(Text& t) { t.Append("Vantle: "); t.Append("up to date"); t.Append(" fills waiting"); }
'''

COMPLETE_TABLE = """\
| The study writes | What it means |
|---|---|
| `Vantle: connection restored.` | over |
| `Vantle: filter ('Sim1'); the rest of it\u2014done.` | a filter |
| `Vantle: fill #3 accepted by Vantle.` | accepted |
| `Vantle: error; will retry. Response: \u2026` | an error |
| `Vantle: one line was lost.`, `Vantle: 2 lines were lost.` | lost |
| `Vantle: \u2026 lost (\u2026).` | lost |
| `Vantle: list changed (3 listed): the rest moved.` | moved |

### The status line on the chart

| the line | what it means |
|---|---|
| `Vantle: up to date` | up to date |
| `Vantle: 3 fills waiting` | waiting |
"""


def rule_cases():
    """(what the case shows, guide text, the problems' starts expected)."""
    without = lambda row: COMPLETE_TABLE.replace(row + "\n", "")  # noqa: E731
    # A row more in the messages' table, before the status line's section.
    with_row = lambda row: COMPLETE_TABLE.replace("\n\n### ", f"\n{row}\n\n### ")  # noqa: E731
    return [
        ("a guide that shows every message passes", COMPLETE_TABLE, []),
        ("a message left out is named",
         without("| `Vantle: connection restored.` | over |"),
         ["missing from the tables: `Vantle: connection restored.`"]),
        ("a message only quoted outside a table is missing",
         without("| `Vantle: connection restored.` | over |") + "\n`Vantle: connection restored.`\n",
         ["missing from the tables: `Vantle: connection restored.`"]),
        ("a fixed part changed: the message is missing, the guide's text is no message",
         COMPLETE_TABLE.replace("accepted by Vantle.", "taken by Vantle."),
         ["missing from the tables: `Vantle: fill #\u2026 accepted by Vantle.`",
          "not a message of the study (changed or removed?): `Vantle: fill #3 taken by Vantle.`"]),
        ("the guide's text cut short is no message",
         COMPLETE_TABLE.replace("`Vantle: \u2026 lost (\u2026).`", "`Vantle: \u2026 lost (\u2026)`"),
         ["missing from the tables: `Vantle: \u2026 lost (\u2026).`",
          "not a message of the study (changed or removed?): `Vantle: \u2026 lost (\u2026)`"]),
        ("a tail built in place, and the joined escapes, must be shown",
         COMPLETE_TABLE.replace("the rest of it\u2014done.", "\u2026"),
         ["text of a message not shown in any table: \"'); the rest of it\u2014done.\""]),
        ("the start of a message, ending in \u2026, may stand for it",
         with_row("| `Vantle: fill #\u2026 accepted \u2026` | see above |"), []),
        ("a start that no message has is named",
         with_row("| `Vantle: fill #\u2026 taken \u2026` | see above |"),
         ["not a message of the study (changed or removed?): `Vantle: fill #\u2026 taken \u2026`"]),
        ("the rest of a message whose start a helper returns must be shown",
         COMPLETE_TABLE.replace("(3 listed): the rest moved.", "(3 listed)\u2026"),
         ["text of a message not shown in any table: ': the rest moved.'"]),
        ("a piece of the status line must be shown",
         COMPLETE_TABLE.replace("| `Vantle: 3 fills waiting` | waiting |\n", ""),
         ["text of a message not shown in any table: ' fills waiting'"]),
        ("a status line outside its section is no message",
         with_row("| `Vantle: up to date` | a status line |"),
         ["not a message of the study (changed or removed?): `Vantle: up to date`"]),
        ("each choice of a variable part must be shown",
         COMPLETE_TABLE.replace("`Vantle: one line was lost.`, ", ""),
         ["text of a message not shown in any table: 'one line was'"]),
    ]


def check_rules():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder)
        (src / "study").mkdir()
        (src / "study" / "messages.cpp").write_text(SOURCE, encoding="utf-8")
        messages = study_texts.messages(src)
        shown = [m.shown() for m in messages]
        expected = ["Vantle: connection restored.", "Vantle: filter ('\u2026",
                    "Vantle: fill #\u2026 accepted by Vantle.",
                    "Vantle: error; will retry. Response: \u2026",
                    "Vantle: \u2026 lost.", "Vantle: \u2026 lost (\u2026).",
                    "Vantle: list changed (\u2026 listed)\u2026"]
        if shown != expected:
            failures.append(f"messages read from the sources: {shown}, expected {expected}")
        prose = study_texts.prose_literals(src)
        for title, guide, expected_problems in rule_cases():
            problems = message_problems(messages, prose, guide)
            if len(problems) != len(expected_problems) or not all(
                    p.startswith(e) for p, e in zip(problems, expected_problems)):
                failures.append(f"{title}: got {problems}, expected {expected_problems}")
    block = ["Vantle: one.", "Vantle: two."]
    for title, name, guide_block, written, expect_same in [
        ("a block as written passes", "Message Log, Verbose logging Yes", block, block, True),
        ("a line that the study does not write fails", "Message Log, Verbose logging No",
         block, block[:1], False),
        ("a line that the study writes is missing", "Message Log, Verbose logging No",
         block[:1], block, False),
        ("the log file's times may differ", "log file",
         ["2026-03-16T08:30:00Z  Vantle: one."], ["2027-01-04T11:33:14Z  Vantle: one."], True),
        ("the log file's texts may not", "log file",
         ["2026-03-16T08:30:00Z  Vantle: one."], ["2027-01-04T11:33:14Z  Vantle: two."], False),
    ]:
        if (block_problems(name, guide_block, written) == []) != expect_same:
            failures.append(f"quick start: {title}")
    if block_problems("log file", None, [])[0].find("no block marked") < 0:
        failures.append("quick start: a missing block is named")
    for guide in ("<!-- quick-start: x -->\n\n```text\nVantle: one.\n```\n",
                  "1. A step:\n\n   <!-- quick-start: x -->\n   ```text\n   Vantle: one.\n   ```\n"):
        if guide_blocks(guide) != {"x": ["Vantle: one."]}:
            failures.append(f"quick start: blocks read as {guide_blocks(guide)}")
    return failures


HINTS = {
    "messages": "add to or mend the guide's tables as listed",
    "quick-start": "write the blocks as the study writes them",
    "check-rules": "a rule of the checks no longer holds",
}


def main(argv):
    if len(argv) == 4 and argv[1] == "messages":
        guide_text = pathlib.Path(argv[3]).read_text(encoding="utf-8")
        problems = message_problems(study_texts.messages(argv[2]),
                                    study_texts.prose_literals(argv[2]), guide_text)
    elif len(argv) == 6 and argv[1] == "quick-start":
        problems = quick_start(*argv[2:])
    elif len(argv) == 2 and argv[1] == "check-rules":
        problems = check_rules()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"{argv[1]}: {len(problems)} problems; {HINTS[argv[1]]}")
        return 1
    print(f"{argv[1]}: the guide is whole")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
