#!/usr/bin/env python3
"""Checks the API documents in docs/api against what the study and the
reference app really send.

    validate_documents.py DOCS documents
    validate_documents.py DOCS transcripts FOLDER   vantle-sim transcripts (JSON Lines) of live runs
    validate_documents.py DOCS seeds FOLDER         bodies of the fuzz seeds (FOLDER/fill, FOLDER/position)
    validate_documents.py DOCS refapp PROGRAM       a vantle-refapp run: sidecar.json and its answers

Every mode first checks the documents themselves: each schema against the
JSON Schema 2020-12 meta-schema, each schema's examples against it, every
$ref of openapi.json, and openapi.json's version against the package
version (the top released heading of CHANGELOG.md). Exit status 1 on the
first mode that finds a problem, with every problem found listed.

The transcripts also show that an answer with an empty body (a 204, which
vantle-sim hands over as "HTTP 204 with an empty body", as a bridge should)
is never taken as accepted: the request that got it is sent again (the
same fill, or a snapshot again), and nothing is reported accepted in
between.
"""
import copy
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from jsonschema import Draft202012Validator

SCHEMAS = ("fill", "position", "answer", "sidecar")
# The answer that each HTTP status of the app carries; a 422 names the kind
# of its request.
ANSWER_OF_STATUS = {200: "done", 401: "error", 413: "error", 415: "error", 422: "invalid", 503: "error"}
# The schema of the answers to each path, and its invalid answer.
ANSWERS_OF_PATH = {"/v1/fills": ("fill_answer", "invalid_fill"),
                   "/v1/position": ("position_answer", "invalid_position")}


class Documents:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.schemas = {name: self.load(f"{name}.schema.json") for name in SCHEMAS}
        self.openapi = self.load("openapi.json")
        self.problems = []

    def load(self, name):
        return json.loads((self.folder / name).read_text(encoding="utf-8"))

    def problem(self, text):
        self.problems.append(text)

    def validate(self, name, instance, where, schema=None):
        validator = Draft202012Validator(schema if schema is not None else self.schemas[name])
        for error in sorted(validator.iter_errors(instance), key=lambda e: list(e.path)):
            path = "/".join(str(part) for part in error.path) or "(body)"
            self.problem(f"{where}: {name} schema: {path}: {error.message}")

    def answer_def(self, definition):
        answer = self.schemas["answer"]
        return {"$schema": answer["$schema"], "$defs": answer["$defs"], "$ref": f"#/$defs/{definition}"}

    def validate_answer(self, status, text, where, path):
        try:
            answer = json.loads(text)
        except ValueError:
            self.problem(f"{where}: the answer with status {status} is not JSON: {text[:80]!r}")
            return
        answers, invalid = ANSWERS_OF_PATH[path]
        self.validate("answer", answer, where)
        self.validate("answer", answer, f"{where} (answer to {path})", self.answer_def(answers))
        definition = invalid if ANSWER_OF_STATUS[status] == "invalid" else ANSWER_OF_STATUS[status]
        self.validate("answer", answer, f"{where} (status {status})", self.answer_def(definition))
        if status == 401 and answer.get("error") != "unauthorized":
            self.problem(f"{where}: a 401 answer without error unauthorized: {text}")

    def check_documents(self):
        for name, schema in self.schemas.items():
            try:
                Draft202012Validator.check_schema(schema)
            except Exception as error:  # the meta-schema's complaint, whatever its class
                self.problem(f"{name}.schema.json is not a valid 2020-12 schema: {error}")
                continue
            for index, example in enumerate(schema.get("examples", [])):
                self.validate(name, example, f"{name}.schema.json example {index}")
            for definition, sub in schema.get("$defs", {}).items():
                for index, example in enumerate(sub.get("examples", [])):
                    self.validate(name, example, f"{name}.schema.json $defs/{definition} example {index}")
        if not str(self.openapi.get("openapi", "")).startswith("3.1."):
            self.problem("openapi.json is not an OpenAPI 3.1 document")
        for ref in references(self.openapi):
            if self.resolve(ref) is None:
                self.problem(f"openapi.json: $ref {ref} does not resolve")
        version = changelog_version(self.folder.parent.parent / "CHANGELOG.md")
        if self.openapi.get("info", {}).get("version") != version:
            self.problem(f"openapi.json has version {self.openapi.get('info', {}).get('version')}, "
                         f"CHANGELOG.md {version}")
        for path, schema in (("/v1/fills", "fill"), ("/v1/position", "position")):
            operation = self.openapi["paths"][path]["post"]
            body = operation["requestBody"]["content"]["application/json"]["schema"]
            if body.get("$ref") != f"{schema}.schema.json":
                self.problem(f"openapi.json: POST {path} does not take {schema}.schema.json")
            invalid = self.resolve(operation["responses"]["422"]["$ref"])
            invalid_ref = invalid["content"]["application/json"]["schema"]["$ref"]
            if invalid_ref != f"answer.schema.json#/$defs/{ANSWERS_OF_PATH[path][1]}":
                self.problem(f"openapi.json: the 422 of POST {path} is {invalid_ref}")
        for path, (answers, invalid) in ANSWERS_OF_PATH.items():
            wrong = {"/v1/fills": "invalid_position", "/v1/position": "invalid_fill"}[path]
            for word, allowed in ((invalid, True), (wrong, False)):
                answer = {"status": word, "detail": "the price is missing"}
                valid = Draft202012Validator(self.answer_def(answers)).is_valid(answer)
                if valid != allowed:
                    self.problem(f"answer.schema.json: {word} to {path} is "
                                 f"{'not ' if allowed else ''}allowed by $defs/{answers}")

    def resolve(self, ref):
        file_name, _, pointer = ref.partition("#")
        if file_name:
            if not (self.folder / file_name).is_file():
                return None
            node = self.load(file_name)
        else:
            node = self.openapi
        for part in [p for p in pointer.split("/") if p]:
            part = part.replace("~1", "/").replace("~0", "~")
            if not isinstance(node, dict) or part not in node:
                return None
            node = node[part]
        return node

    def sender_header(self):
        return self.openapi["components"]["parameters"]["sender"]


def changelog_version(path):
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        match = re.match(r"## (\d+\.\d+\.\d+)( |$)", line)
        if match:
            return match.group(1)
    return None


def references(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield value
            else:
                yield from references(value)
    elif isinstance(node, list):
        for value in node:
            yield from references(value)


# Keywords that restrict values rather than the shape: the fuzz seeds hold
# records that the study never builds (empty ids, texts that are not times,
# an average price or an excursion on a position that is not flat), so their
# bodies are checked for members, required members and types.
VALUE_KEYWORDS = ("pattern", "enum", "const", "minLength", "maxLength", "minimum", "maximum",
                  "not", "if", "then", "dependentSchemas")
SCHEMA_MAPS = ("properties", "$defs")


def structure_only(schema):
    schema = copy.deepcopy(schema)

    def strip(node):
        if isinstance(node, list):
            for item in node:
                strip(item)
            return
        if not isinstance(node, dict):
            return
        if "const" in node and "type" not in node:
            node["type"] = {bool: "boolean", str: "string", int: "integer"}[type(node["const"])]
        for keyword in VALUE_KEYWORDS:
            node.pop(keyword, None)
        for key, value in node.items():
            if key in SCHEMA_MAPS:
                for sub in value.values():
                    strip(sub)
            elif key not in ("required", "examples", "description", "title"):
                strip(value)

    strip(schema)
    return schema


# An empty body as the host hands it to the study: no text at all, or the
# short text that names the status.
EMPTY_BODY = re.compile(r"^(|HTTP \d+ with an empty body)$")


def same_request(first, second):
    """Whether the second POST sends again what the first did: the same fill
    (its body is built afresh but from the same fill), or a snapshot again."""
    if first["url"] != second["url"]:
        return False
    if first["url"].endswith("/v1/fills"):
        return json.loads(first["body"])["fill_id"] == json.loads(second["body"])["fill_id"]
    return True


def check_transcripts(documents, folder):
    files = sorted(pathlib.Path(folder).glob("*.jsonl"))
    counts = {"fill": 0, "position": 0, "excursion": 0, "answer": 0, "empty answer": 0}
    sender = documents.sender_header()
    for transcript in files:
        last_post = None
        unanswered = None  # (where, the POST) after an empty answer, until the next POST
        for number, line in enumerate(transcript.read_text(encoding="utf-8").splitlines(), 1):
            event = json.loads(line)
            where = f"{transcript.name}:{number}"
            if event.get("event") == "post" and event.get("started"):
                if unanswered is not None:
                    if not same_request(unanswered[1], event):
                        documents.problem(f"{where}: after the empty answer of {unanswered[0]} the study "
                                          f"sent {event['url']} {event['body'][:60]}, not the same again")
                    counts["empty answer"] += 1
                    unanswered = None
                last_post = event
                kind = "fill" if event["url"].endswith("/v1/fills") else "position"
                if not event["url"].endswith(("/v1/fills", "/v1/position")):
                    documents.problem(f"{where}: a POST to {event['url']}")
                    continue
                body = json.loads(event["body"])
                documents.validate(kind, body, where)
                counts[kind] += 1
                counts["excursion"] += 1 if "excursion" in body else 0
                headers = dict((name, value) for name, value in event["headers"])
                if headers.get(sender["name"]) != sender["schema"]["const"]:
                    documents.problem(f"{where}: {sender['name']} is {headers.get(sender['name'])!r}")
                if headers.get("Content-Type") != "application/json" or \
                        not headers.get("Authorization", "").startswith("Bearer "):
                    documents.problem(f"{where}: headers {sorted(headers)} are not those of openapi.json")
            elif event.get("event") == "http_answer" and last_post and \
                    (event.get("status") == 204 or EMPTY_BODY.match(event.get("text", ""))):
                unanswered = (where, last_post)
            elif event.get("event") == "message_log" and unanswered is not None and \
                    "accepted" in event.get("text", ""):
                documents.problem(f"{where}: {event['text']!r} after the empty answer of {unanswered[0]}")
            elif event.get("event") == "http_answer" and last_post and \
                    event.get("status") in ANSWER_OF_STATUS:
                if event["status"] == 503 and not event["text"].lstrip().startswith("{"):
                    continue  # the reference app's injected error page
                path = "/v1/fills" if last_post["url"].endswith("/v1/fills") else "/v1/position"
                documents.validate_answer(event["status"], event["text"], where, path)
                counts["answer"] += 1
    print(f"{len(files)} transcripts: {counts['fill']} fill bodies, {counts['position']} position bodies "
          f"({counts['excursion']} with an excursion), {counts['answer']} answers, "
          f"{counts['empty answer']} empty answers each followed by the same request again")
    if not all(counts.values()):
        documents.problem(f"the transcripts lack a kind of body or answer: {counts}")


def check_seeds(documents, folder):
    counts = {}
    for kind in ("fill", "position"):
        schema = structure_only(documents.schemas[kind])
        files = sorted((pathlib.Path(folder) / kind).iterdir())
        for path in files:
            # Bytes that are not UTF-8 pass through the study unchanged;
            # Latin-1 maps each byte to one character and keeps the JSON.
            body = json.loads(path.read_bytes().decode("latin-1"))
            documents.validate(kind, body, f"{kind} seed {path.name}", schema)
        counts[kind] = len(files)
    print(f"fuzz seed bodies: {counts['fill']} fills, {counts['position']} positions")
    if not all(counts.values()):
        documents.problem(f"no seed bodies: {counts}")


FILL = {"fill_id": "API-1", "instrument": "NQ 06-26", "account": "Sim1", "side": "buy", "size": 2,
        "price": 21543.25, "timestamp": "2026-03-15T14:30:05.123Z"}
POSITION = {"instrument": "NQ 06-26", "account": "Sim1", "net_position": 0, "average_price": 0,
            "excursion": {"high_price": 21560.5, "high_ts": "2026-03-15T14:40:12.250Z", "low_price": 21530,
                          "low_ts": "2026-03-15T14:35:01.004Z", "partial": True},
            "timestamp": "2026-03-15T14:45:00.000Z"}


def post(base_url, path, token, body, content_type="application/json"):
    data = body if isinstance(body, bytes) else json.dumps(body).encode()
    request = urllib.request.Request(base_url + path, data=data, method="POST", headers={
        "Authorization": f"Bearer {token}", "Content-Type": content_type, "X-Vantle-Sidecar": "sierra/1.5.0"})
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, reply.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8")


def check_refapp(documents, program):
    with tempfile.TemporaryDirectory(prefix="vantle-api-") as folder:
        app = subprocess.Popen([program, "--localappdata", folder], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        try:
            ready = json.loads(app.stdout.readline())
            base_url = ready["base_url"]
            discovery = json.loads(pathlib.Path(folder, "Vantle", "sidecar.json").read_text(encoding="utf-8"))
            documents.validate("sidecar", discovery, "sidecar.json of vantle-refapp")
            token = discovery["token"]
            bad_fill = dict(FILL, size=0)
            bad_position = {key: value for key, value in POSITION.items() if key != "timestamp"}
            cases = [
                ("/v1/fills", token, FILL, "application/json", 200),
                ("/v1/fills", token, FILL, "application/json", 200),  # reconciled
                ("/v1/fills", token, bad_fill, "application/json", 422),
                ("/v1/fills", token + "x", FILL, "application/json", 401),
                ("/v1/fills", token, FILL, "text/plain", 415),
                ("/v1/fills", token, b"{" + b" " * 70000 + b"}", "application/json", 413),
                ("/v1/position", token, POSITION, "application/json", 200),
                ("/v1/position", token, bad_position, "application/json", 422),
                ("/v1/position", "", POSITION, "application/json", 401),
            ]
            for path, case_token, body, content_type, expected in cases:
                status, text = post(base_url, path, case_token, body, content_type)
                where = f"vantle-refapp POST {path} (expected {expected})"
                if status != expected:
                    documents.problem(f"{where}: status {status}: {text[:120]}")
                    continue
                documents.validate_answer(status, text, where, path)
            print(f"vantle-refapp: sidecar.json and {len(cases)} answers checked")
        finally:
            app.send_signal(signal.SIGTERM)
            app.wait(timeout=10)


def main(argv):
    if len(argv) < 3 or argv[2] not in ("documents", "transcripts", "seeds", "refapp") or \
            (argv[2] != "documents" and len(argv) != 4):
        print(__doc__, file=sys.stderr)
        return 2
    documents = Documents(argv[1])
    documents.check_documents()
    mode = argv[2]
    if not documents.problems:
        if mode == "transcripts":
            check_transcripts(documents, argv[3])
        elif mode == "seeds":
            check_seeds(documents, argv[3])
        elif mode == "refapp":
            check_refapp(documents, argv[3])
    for text in documents.problems:
        print(f"FAIL: {text}", file=sys.stderr)
    return 1 if documents.problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
