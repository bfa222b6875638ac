#!/usr/bin/env python3
"""Fills made while the platform was closed, end to end with the example host.

vantle-refapp listens over real HTTP; the example host (examples/minimal_host.c)
runs the study library, on Linux or, for the DLL, under Wine. Each case is a
trading day on one chart: the platform runs while the trader trades, is closed
with nothing waiting, fills are made while it is closed, and it starts again
listing them. Each fill made while it was closed must be journaled exactly
once, and no fill that Vantle had confirmed is sent again; a third start sends
only the one new fill.

  closed_platform.py REFAPP HOST LIBRARY SCRATCH [EMULATOR]

Prints one line per case with the figures, and exits 1 when a check fails.
"""
import json
import os
import re
import shutil
import subprocess
import sys


def start_app(folder, refapp):
    app = subprocess.Popen([refapp, "--localappdata", folder], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    ready = json.loads(app.stdout.readline() or "{}")
    if ready.get("event") != "ready":
        app.kill()
        sys.exit("closed_platform: vantle-refapp did not start")
    return app


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_host(folder, host, library, emulator, fills, inputs):
    if emulator:
        # Wine sets LOCALAPPDATA from its own profile for the first program
        # it starts; the one that the program starts inherits it from there.
        line = "set LOCALAPPDATA=%s&& %s %s 1 %s %s" % (
            windows_path(folder), windows_path(host), windows_path(library), fills, " ".join(inputs))
        command = [emulator, "cmd", "/c", line]
    else:
        command = [host, library, "1", fills] + inputs
    environment = dict(os.environ, LOCALAPPDATA=folder)
    done = subprocess.run(command, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=240)
    if done.returncode != 0:
        sys.exit("closed_platform: the host ended with status %d" % done.returncode)
    return done.stdout.splitlines()


def journaled(folder):
    """How many times the app journaled each fill_id."""
    times = {}
    path = os.path.join(folder, "Vantle", "refapp-journal.jsonl")
    with open(path, encoding="utf-8") as journal:
        for line in journal:
            entry = json.loads(line)
            if entry.get("kind") == "fill":
                fill_id = entry["body"]["fill_id"]
                times[fill_id] = times.get(fill_id, 0) + 1
    return times


def sent(messages):
    """The indices of the fills that the study sent, in order."""
    return [int(m.group(1)) for m in
            (re.match(r"Vantle: forwarding fill #(\d+) ", text) for text in messages) if m]


def fill_id(index):
    return "SC:Sim1:%d:%d" % (5001 + index, index)


def run_case(name, scratch, refapp, host, library, emulator, inputs):
    folder = os.path.join(scratch, name.replace(" ", "-"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    app = start_app(folder, refapp)
    try:
        # The trader trades 3 fills; everything is confirmed when the
        # platform is closed.
        first = run_host(folder, host, library, emulator, "3", inputs)
        check(sent(first) == [0, 1, 2], "first run sent %s" % sent(first))
        check(journaled(folder) == {fill_id(i): 1 for i in range(3)}, "first run's journal")

        # Two fills are made while the platform is closed; it starts again
        # listing all five.
        second = run_host(folder, host, library, emulator, "5+0", inputs)
        added = [3, 4]
        journal = journaled(folder)
        added_journaled = sum(1 for i in added if journal.get(fill_id(i)) == 1)
        sent_again = [i for i in sent(second) if i not in added]
        check(sent(second) == added, "second run sent %s" % sent(second))
        check(journal == {fill_id(i): 1 for i in range(5)}, "second run's journal %s" % journal)
        resuming = ("Vantle: resuming after fill #2 (%s), " % fill_id(2))
        check(any(text.startswith(resuming) for text in second), "no resuming message")

        # A third start with one new fill sends that one only.
        third = run_host(folder, host, library, emulator, "5+1", inputs)
        check(sent(third) == [5], "third run sent %s" % sent(third))
        check(journaled(folder) == {fill_id(i): 1 for i in range(6)}, "third run's journal")
    finally:
        app.terminate()
        app.wait(timeout=30)

    print("%s: %d fills added while the platform was closed, %d journaled once, "
          "%d confirmed fills sent again%s" %
          (name, len(added), added_journaled, len(sent_again),
           "" if not failures else "; FAILED: " + "; ".join(failures)))
    return not failures


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    refapp, host, library, scratch = sys.argv[1:5]
    emulator = sys.argv[5] if len(sys.argv) == 6 else ""
    cases = [("fills without an identifier", []),
             ("filtered chart", ["4=Sim1"])]
    passed = [run_case(name, scratch, refapp, host, library, emulator, inputs)
              for name, inputs in cases]
    sys.exit(0 if all(passed) else 1)


if __name__ == "__main__":
    main()
