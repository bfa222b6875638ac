#!/usr/bin/env python3
"""Lints docs/api/openapi.json (and the schemas it refers to) with the two
linters that app developers use: Redocly CLI (`redocly lint`, its recommended
rules) and Spectral (`spectral lint` with the spectral:oas ruleset). Both
must find nothing, not even a warning.

    lint_documents.py DOCS

The linters come from npm and are not Debian packages: each is taken from
PATH or from $VANTLE_NPM_TOOLS/node_modules/.bin (a folder where they were
installed with `npm install @redocly/cli @stoplight/spectral-cli`). When
either is missing the test is skipped (exit status 77). Neither linter needs
the network for these documents; their telemetry and update checks are
turned off.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def find(program):
    folders = []
    if os.environ.get("VANTLE_NPM_TOOLS"):
        folders.append(str(pathlib.Path(os.environ["VANTLE_NPM_TOOLS"]) / "node_modules" / ".bin"))
    folders.append(os.environ.get("PATH", ""))
    return shutil.which(program, path=os.pathsep.join(folders))


def run(arguments, folder):
    environment = dict(os.environ, REDOCLY_TELEMETRY="off", REDOCLY_SUPPRESS_UPDATE_NOTICE="true",
                       SCARF_ANALYTICS="false", DO_NOT_TRACK="1", NO_UPDATE_NOTIFIER="1")
    return subprocess.run(arguments, cwd=folder, env=environment, capture_output=True, text=True,
                          timeout=300)


def redocly_problems(redocly, folder):
    result = run([redocly, "lint", "--format=json", "openapi.json"], folder)
    try:
        report = json.loads(result.stdout)
    except ValueError:
        return [f"redocly lint gave no report (exit status {result.returncode}): {result.stderr[-2000:]}"]
    problems = []
    for problem in report.get("problems", []):
        places = ", ".join(place.get("source", {}).get("ref", "") + place.get("pointer", "")
                           for place in problem.get("location", []))
        problems.append(f"redocly {problem.get('severity')} {problem.get('ruleId')}: "
                        f"{problem.get('message')} at {places}")
    if not problems and result.returncode != 0:
        problems.append(f"redocly lint exited {result.returncode}: {result.stderr[-2000:]}")
    return problems


def spectral_problems(spectral, folder):
    with tempfile.TemporaryDirectory(prefix="vantle-spectral-") as scratch:
        ruleset = pathlib.Path(scratch) / "ruleset.json"
        ruleset.write_text(json.dumps({"extends": ["spectral:oas"]}), encoding="utf-8")
        output = pathlib.Path(scratch) / "report.json"
        result = run([spectral, "lint", "--ruleset", str(ruleset), "--format", "json",
                      "--output", str(output), "--fail-severity", "hint", "openapi.json"], folder)
        text = output.read_text(encoding="utf-8") if output.is_file() else ""
    try:
        report = json.loads(text)
    except ValueError:
        return [f"spectral lint gave no report (exit status {result.returncode}): {result.stderr[-2000:]}"]
    problems = [f"spectral {problem.get('code')}: {problem.get('message')} at "
                f"{problem.get('source', '')}#{'/'.join(str(part) for part in problem.get('path', []))}"
                for problem in report]
    if not problems and result.returncode != 0:
        problems.append(f"spectral lint exited {result.returncode}: {result.stderr[-2000:]}")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = pathlib.Path(argv[1])
    redocly, spectral = find("redocly"), find("spectral")
    if redocly is None or spectral is None:
        missing = [name for name, path in (("redocly", redocly), ("spectral", spectral)) if path is None]
        print(f"skipped: {' and '.join(missing)} not installed (npm install @redocly/cli "
              "@stoplight/spectral-cli, then put them on PATH or set VANTLE_NPM_TOOLS)")
        return SKIPPED
    problems = redocly_problems(redocly, folder) + spectral_problems(spectral, folder)
    for text in problems:
        print(f"FAIL: {text}", file=sys.stderr)
    print(f"redocly lint and spectral lint (spectral:oas): {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
