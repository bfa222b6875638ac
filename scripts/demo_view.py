#!/usr/bin/env python3
"""The readable side of scripts/demo.sh (Python standard library only).

  demo_view.py kind SCENARIO
      prints "live" or "scripted" (its "http"); exits with 2 when the file
      is not a scenario's JSON object
  demo_view.py scenario SCENARIO LOCALAPPDATA
      prints the scenario with its "localappdata" set to the folder
  demo_view.py follow TRANSCRIPT APP_STDERR
      copies vantle-sim's transcript from stdin into TRANSCRIPT and shows
      the session's progress on stderr, with the app's own notes
  demo_view.py report TRANSCRIPT LOCALAPPDATA JOURNAL
      prints what the app journaled beside what the study reported; exits
      with 1 when a check fails
"""

import collections
import json
import os
import re
import select
import sys

LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  (.*)$")
FORWARDING = re.compile(r"^Vantle: forwarding fill #(\d+) ")
FILL_ACCEPTED = re.compile(r"^Vantle: fill #(\d+) accepted by Vantle\.$")
FILL_INVALID = re.compile(r"^Vantle: fill #(\d+) rejected as invalid")
FILL_TRANSIENT = re.compile(r"^Vantle: transient error sending fill #(\d+);")
FILTER_SKIP = re.compile(r"^Vantle: account filter \('.*'\) skipped fill #(\d+) from account '(.*)'\.")
OTHER_SKIP = re.compile(r"^Vantle: skipping fill #(\d+) \((.*)\)\.$")
EMITTING = re.compile(r"^Vantle: emitting position snapshot \(net=(-?\d+), avg=[^,]*, ts=([^)]*)\)")
RESUMING = re.compile(r"^Vantle: resuming at fill #(\d+) ")
RESUMING_AFTER = re.compile(r"^Vantle: resuming after fill #(\d+) .*; the (?:fill|(\d+) fills) listed after it")
# A start whose last settled fill is no longer listed (a new day): the
# list starts anew, and the fills listed later than that fill are forwarded.
NOT_LISTED = re.compile(r"^Vantle: could not find fill #\d+ .*, in the list as it is now \((\d+) fills?; "
                        r".*\); the (?:fill|(\d+) fills) listed (?:later than it|from its time on)")
SNAPSHOT_ANSWERED = re.compile(r"^Vantle: position snapshot (accepted|rejected as invalid) \(net=(-?\d+)\)")


def read_lines(path):
    """The file's lines, split at "\n" only, as the study and vantle-sim end
    them: str.splitlines would also split at U+0085, U+2028, U+2029 and
    other characters that a text inside a line may hold."""
    try:
        with open(path, encoding="utf-8", errors="replace", newline="") as file:
            text = file.read()
    except OSError:
        return []
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def read_json_lines(path):
    events = []
    for line in read_lines(path):
        try:
            events.append(json.loads(line))
        except ValueError:
            events.append(None)
    return events


# ---- scenario ------------------------------------------------------------

def kind(source):
    try:
        with open(source, encoding="utf-8") as file:
            value = json.load(file)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"demo: cannot read the scenario {source}: {error}\n")
        return 2
    if not isinstance(value, dict):
        sys.stderr.write(f"demo: {source} is not a scenario (a JSON object)\n")
        return 2
    print("live" if value.get("http") == "live" else "scripted")
    return 0


def scenario(source, local_app_data):
    with open(source, encoding="utf-8") as file:
        value = json.load(file, object_pairs_hook=collections.OrderedDict)
    value["localappdata"] = local_app_data
    json.dump(value, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
    return 0


# ---- follow --------------------------------------------------------------

def short_body(url, body):
    try:
        value = json.loads(body)
    except ValueError:
        return body
    if url.endswith("/v1/fills"):
        return "{fill_id} {side} {size} {instrument} @ {price}".format(**{k: value.get(k) for k in
                                                                          ("fill_id", "side", "size",
                                                                           "instrument", "price")})
    text = "net={} avg={}".format(value.get("net_position"), value.get("average_price"))
    if "excursion" in value:
        excursion = value["excursion"]
        text += " + excursion (high {} @ {}, low {} @ {})".format(
            excursion.get("high_price"), excursion.get("high_ts"), excursion.get("low_price"), excursion.get("low_ts"))
    return text


def progress_line(event):
    kind = event.get("event")
    clock = event.get("time", "")[11:]
    if kind == "mark":
        return "{}  --- {}".format(clock, event.get("text"))
    if kind == "restart":
        return "{}  === the platform closes and starts again: a new study instance; the platform lists the day's fills".format(clock)
    if kind == "message_log":
        return "{}  message log   {}".format(clock, event.get("text"))
    if kind == "post":
        url = event.get("url", "")
        path = url[url.find("/v1/"):] if "/v1/" in url else url
        started = "" if event.get("started") else "  (not started: the previous transfer still runs)"
        return "{}  POST {:<13} {}{}".format(clock, path, short_body(url, event.get("body", "")), started)
    if kind == "http_answer":
        text = event.get("text", "")
        if event.get("status") == 0:
            prefix = "transfer failed: "
            if text.startswith(prefix):
                text = "no answer: " + text[len(prefix):]
        else:
            text = "{} {}".format(event.get("status"), " ".join(text.split()))
            if len(text) > 100:
                text = text[:97] + "..."
        return "{}  answer        {}".format(clock, text)
    if kind == "timeout":
        return "{}  !! the study was still busy after {} ms of chart time".format(clock, event.get("max_ms"))
    return None


class AppNotes:
    """New lines of the app's stderr, as they appear."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""

    def new_lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as file:
                file.seek(self.offset)
                text = file.read()
                self.offset = file.tell()
        except OSError:
            return []
        text = self.partial + text
        lines = text.split("\n")
        self.partial = lines.pop()
        return [line[len("vantle-refapp: "):] if line.startswith("vantle-refapp: ") else line for line in lines]


def follow(transcript_path, app_stderr):
    notes = AppNotes(app_stderr)
    notes.new_lines()  # what the app said before the session is shown already

    def show_notes():
        for line in notes.new_lines():
            sys.stderr.write("  {:<12}  app says      {}\n".format("", line))

    out = open(transcript_path, "w", encoding="utf-8")
    stdin = sys.stdin.buffer
    pending = b""
    while True:
        ready, _, _ = select.select([stdin], [], [], 0.1)
        chunk = os.read(stdin.fileno(), 65536) if ready else b""
        if ready and not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            text = raw.decode("utf-8", errors="replace")
            out.write(text + "\n")
            try:
                event = json.loads(text)
            except ValueError:
                continue
            line = progress_line(event)
            if line:
                sys.stderr.write("  " + line + "\n")
        show_notes()
        sys.stderr.flush()
    show_notes()
    out.close()
    return 0


# ---- report --------------------------------------------------------------

def table(headers, rows, indent="  "):
    widths = [len(h) for h in headers]
    for row in rows:
        if isinstance(row, str):
            continue
        for i, cell in enumerate(row):
            widths[i] = max(widths[i], len(cell))
    numeric = [all(isinstance(r, str) or re.fullmatch(r"[-+]?[\d.]+|-", r[i] or "-") for r in rows)
               for i in range(len(headers))]

    def format_row(cells):
        parts = [c.rjust(w) if n else c.ljust(w) for c, w, n in zip(cells, widths, numeric)]
        return (indent + "  ".join(parts)).rstrip()

    lines = [format_row(headers), indent + "  ".join("-" * w for w in widths)]
    for row in rows:
        lines.append(indent + "    " + row if isinstance(row, str) else format_row(row))
    return "\n".join(lines)


def plural(count, noun):
    return "{} {}{}".format(count, noun, "" if count == 1 else "s")


def label(key):
    """A fill's name in the table: its index, and its day once the list started anew."""
    day, index = key
    return "#{}".format(index) if day == 0 else "#{} (day {})".format(index, day + 1)


def fill_reports(messages):
    """For each fill (day, index): what the message log said about it."""
    reports = collections.defaultdict(lambda: {"attempts": 0, "problems": 0, "outcome": None, "skip": None,
                                               "resumed": False, "while_closed": False})
    day = 0
    for text in messages:
        if m := FORWARDING.match(text):
            reports[(day, int(m.group(1)))]["attempts"] += 1
        elif m := FILL_ACCEPTED.match(text):
            reports[(day, int(m.group(1)))]["outcome"] = "accepted by Vantle"
        elif m := FILL_INVALID.match(text):
            reports[(day, int(m.group(1)))]["outcome"] = "rejected as invalid, skipped"
        elif m := FILL_TRANSIENT.match(text):
            reports[(day, int(m.group(1)))]["problems"] += 1
        elif m := RESUMING.match(text):
            reports[(day, int(m.group(1)))]["resumed"] = True
        elif m := RESUMING_AFTER.match(text):
            after = int(m.group(1))
            for index in range(after + 1, after + 1 + int(m.group(2) or 1)):
                reports[(day, index)]["while_closed"] = True
        elif m := NOT_LISTED.match(text):
            day += 1
            listed = int(m.group(1))
            for index in range(listed - int(m.group(2) or 1), listed):
                reports[(day, index)]["while_closed"] = True
        elif m := FILTER_SKIP.match(text):
            reports[(day, int(m.group(1)))]["skip"] = "left out by the account filter (account {})".format(
                m.group(2))
        elif m := OTHER_SKIP.match(text):
            reports[(day, int(m.group(1)))]["skip"] = "skipped: " + m.group(2)
    return reports


def fill_study_text(report):
    if report["skip"]:
        return report["skip"]
    attempts = report["attempts"]
    if attempts == 0 and report["outcome"] is None:
        return "(not in the message log: verbose logging is off)"
    outcome = report["outcome"] or "no answer yet"
    if attempts > 1:
        outcome += " on attempt {} (the first {} failed)".format(attempts, attempts - 1)
    if report["resumed"]:
        outcome += ", resumed after the restart"
    if report["while_closed"]:
        outcome += ", made while the platform was closed"
    return outcome


def report(transcript_path, local_app_data, journal_path):
    events = [e for e in read_json_lines(transcript_path) if isinstance(e, dict)]
    journal = [e for e in read_json_lines(journal_path) if isinstance(e, dict)]
    log_path = os.path.join(local_app_data, "Vantle", "logs", "sidecar-sierrachart.log")
    log_lines = read_lines(log_path)
    messages = [e.get("text", "") for e in events if e.get("event") == "message_log"]
    message_events = [e for e in events if e.get("event") == "message_log"]

    # Which fill index each fill_id came from, and what was sent.
    index_of = {}
    last_forwarded = None
    sent_positions = []
    day = 0
    for event in events:
        if event.get("event") == "message_log" and NOT_LISTED.match(event.get("text", "")):
            day += 1
        if event.get("event") == "message_log" and (m := FORWARDING.match(event.get("text", ""))):
            last_forwarded = (day, int(m.group(1)))
        if event.get("event") == "post" and event.get("started"):
            try:
                body = json.loads(event.get("body", ""))
            except ValueError:
                continue
            if event.get("url", "").endswith("/v1/fills") and last_forwarded is not None:
                index_of.setdefault(body.get("fill_id"), last_forwarded)
            elif event.get("url", "").endswith("/v1/position"):
                sent_positions.append(body)

    fills = [e for e in journal if e.get("kind") == "fill"]
    positions = [e for e in journal if e.get("kind") == "position"]
    reports = fill_reports(messages)
    journaled_ids = collections.Counter(e["body"].get("fill_id") for e in fills)
    out = []
    rule = "=" * 100
    out += ["", rule, " What the app journaled, beside what the study reported in the message log", rule, ""]

    # ---- fills
    rows = []
    shown = set()
    for entry in fills:
        body = entry["body"]
        index = index_of.get(body.get("fill_id"))
        shown.add(index)
        study = fill_study_text(reports[index]) if index is not None else "(not sent in this session)"
        rows.append((label(index) if index is not None else "?", body.get("fill_id", ""),
                     body.get("instrument", ""), body.get("account", ""), body.get("side", ""),
                     str(body.get("size", "")), json.dumps(body.get("price")), body.get("timestamp", ""), study))
    for index, item in reports.items():
        if index not in shown and item["skip"]:
            rows.append((label(index), "(not sent)", "", "", "", "", "", "", item["skip"]))
    order = {label(key): key for key in list(reports) + list(index_of.values())}
    rows.sort(key=lambda r: order.get(r[0], (1 << 30, 0)))
    skipped = sum(1 for r in reports.values() if r["skip"])
    out.append("FILLS: {} journaled by the app, {} not sent by the study".format(len(fills), skipped))
    out.append(table(("fill", "fill_id", "instrument", "account", "side", "size", "price", "timestamp (UTC)",
                      "study (message log)"), rows))
    out.append("")

    # ---- positions
    emitted = {}
    pending = []
    for text in messages:
        if m := EMITTING.match(text):
            pending.append((int(m.group(1)), m.group(2)))
        elif (m := SNAPSHOT_ANSWERED.match(text)) and pending:
            net, stamp = pending[-1]
            emitted[(net, stamp)] = "accepted" if m.group(1) == "accepted" else "rejected as invalid"
            pending.clear()
        elif text.startswith("Vantle: transient error on position POST") and pending:
            emitted[pending[-1]] = "transient error; sent again later"
        elif text.startswith("Vantle: request timed out") and pending:
            emitted[pending[-1]] = "no answer in time; sent again later"
        elif FORWARDING.match(text):
            pending.clear()
    rows = []
    for number, entry in enumerate(positions, 1):
        body = entry["body"]
        key = (body.get("net_position"), body.get("timestamp"))
        net = body.get("net_position")
        study = emitted.get(key, "(no message)")
        if study == "accepted":
            study = "position snapshot accepted (net={})".format(net)
        rows.append((str(number), "{:+d}".format(net) if isinstance(net, int) and net else str(net),
                     json.dumps(body.get("average_price")), body.get("timestamp", ""), study))
        if "excursion" in body:
            x = body["excursion"]
            rows.append("hold excursion{}: high {} at {}, low {} at {}".format(
                " (partial)" if x.get("partial") else "", x.get("high_price"), x.get("high_ts"),
                x.get("low_price"), x.get("low_ts")))
    out.append("POSITION SNAPSHOTS: {} journaled by the app".format(len(positions)))
    out.append(table(("snapshot", "net", "average_price", "timestamp (UTC)", "study (message log)"), rows))
    out.append("")

    # ---- message log and log file
    out.append("MESSAGE LOG (what the platform shows the trader; chart time): {}".format(
        plural(len(message_events), "line")))
    for event in message_events:
        out.append("  {}  {}".format(event.get("time", "")[11:], event.get("text", "")))
    out.append("")
    logged = [m.group(1) if (m := LOG_LINE.match(line)) else None for line in log_lines]
    whole = all(text is not None for text in logged)
    extra = collections.Counter(logged) - collections.Counter(messages)
    out.append("DIAGNOSTIC LOG FILE: {}".format(log_path))
    out.append("  {}: every message above, plus {} that the message log shows only once:".format(
        plural(len(log_lines), "line"), sum(extra.values())) if extra else
        "  {}: exactly the messages above".format(plural(len(log_lines), "line")))
    for text, count in extra.items():
        out.append("  {:>3} x  {}".format(count, text))
    out.append("")
    out.append("JOURNAL: {}".format(journal_path))
    out.append("")

    # ---- checks
    sent_ids = set(index_of)
    token = ""
    try:
        with open(os.path.join(local_app_data, "Vantle", "sidecar.json"), encoding="utf-8") as file:
            token = json.load(file).get("token", "")
    except (OSError, ValueError, AttributeError):
        pass
    checks = [
        ("every fill the study sent is journaled exactly once ({} of {})".format(
            sum(1 for i in sent_ids if journaled_ids[i] == 1), len(sent_ids)),
         all(journaled_ids[i] == 1 for i in sent_ids) and set(journaled_ids) == sent_ids),
        ("every fill the study sent was accepted", all(reports[index_of[i]]["outcome"] == "accepted by Vantle"
                                                        for i in sent_ids)),
        ("the last journaled snapshot is the study's last one (net={})".format(
            sent_positions[-1].get("net_position") if sent_positions else "?"),
         bool(positions) and bool(sent_positions) and positions[-1]["body"] == sent_positions[-1]),
        ("every line of the log file is whole", whole),
    ]
    resumed = [index for index, item in sorted(reports.items()) if item["resumed"]]
    if resumed:
        checks.append(("the fills that Vantle had not confirmed when the platform closed are journaled "
                       "after all ({})".format(", ".join(label(i) for i in resumed)),
                       all(any(index_of.get(fill_id) == i for fill_id in journaled_ids) for i in resumed)))
    while_closed = [index for index, item in sorted(reports.items()) if item["while_closed"]]
    if while_closed:
        checks.append(("the fills made while the platform was closed are journaled once each ({})".format(
                           ", ".join(label(i) for i in while_closed)),
                       all(any(index_of.get(fill_id) == i and count == 1
                               for fill_id, count in journaled_ids.items()) for i in while_closed)))
    checks += [
        ("the token is in neither the message log nor the log file",
         bool(token) and all(token not in text for text in messages) and
         all(token not in line for line in log_lines)),
    ]
    out.append("CHECKS")
    for text, passed in checks:
        out.append("  [{}] {}".format("ok" if passed else "FAILED", text))
    sys.stdout.write("\n".join(out) + "\n")
    return 0 if all(passed for _, passed in checks) else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "kind":
        return kind(argv[2])
    if len(argv) == 4 and argv[1] == "scenario":
        return scenario(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "follow":
        return follow(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "report":
        return report(argv[2], argv[3], argv[4])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(130)
