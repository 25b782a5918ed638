#!/usr/bin/env python3
"""Checks a record of torvane-host --check --report, as a site would read it.

  check_record.py check BASE --schema FILE [--file LIBRARY] [--tool TOOL]
                  [--expect KEY=JSON]... [--reason KEY=TEXT]... [--failing CHECK]
                  [--page-shows TEXT]... [--made-since EPOCH] [--pdf]
                  [--signed-by CERT --root ROOT]
  check_record.py bill OUT FILE=NAME... [--version V] [--commit C] [--platform P]
  check_record.py at-once FOLDER COUNT LIBRARY... --hang-seconds S -- COMMAND...

check: BASE.json validates against the schema; its counts and verdict agree
with its checks; the library's size, SHA-256 and Authenticode SHA-256 are
those of LIBRARY (this machine's path of the file the record names), the
tool's SHA-256 that of TOOL; each --expect KEY (dotted, as
library.signature.status) holds the JSON value given; each --reason KEY
says why KEY is null, beginning with TEXT; --failing CHECK: the verdict is
"fail" and the check whose name begins so failed, with its detail;
--made-since EPOCH: the time lies between EPOCH (seconds since 1970, a
time taken before the run) and now, UTC. BASE.html loads and
runs nothing; row by row, every fact it shows is the record's (or, for a
null, the record's reason), and every check with its result and detail;
it shows the library's path and each --page-shows TEXT escaped, never as
markup; --pdf: printed by headless Chromium and read back by pdftotext, it
shows the verdict, its title with the record's identifier, page numbers,
whether it is qualified and the SHA-256. --signed-by CERT --root ROOT:
BASE.json.p7s is a detached CMS signature over BASE.json's bytes that
openssl cms -verify accepts under ROOT for client authentication, by CERT
(PEM) alone, whom record_signer names; without them the record says it is
unsigned and no BASE.json.p7s is there.
bill: writes a CycloneDX bill of materials that lists each FILE as NAME,
with its SHA-256 and Authenticode SHA-256, and the release's version,
commit and platform, as a release's bill does.
at-once: runs COMMAND COUNT times at once, the i-th with --library and the
i-th LIBRARY (round the list), each run to print the record it wrote into
FOLDER; then FOLDER must hold COUNT pairs, one a run, no two with one
identifier, each page showing what its JSON says, each JSON the library
its run checked. A start that Wine failed ("wine client error") is tried
again. The runs share the machine: together they count as hung after
COUNT times S seconds, and are then stopped.
Failures are one line each, on standard error; exit status 1.
"""
import argparse
import datetime
import hashlib
import html
import html.parser
import json
import os
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
import authenticode  # noqa: E402

import jsonschema  # noqa: E402


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def chromium_text(page, work):
    """The page as Chromium prints it, read back as text: laid out as
    printed, and in reading order, a cell's lines one after another."""
    pdf = os.path.join(work, "record.pdf")
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={os.path.join(work, 'profile')}",
               f"--print-to-pdf={pdf}", "--no-pdf-header-footer"]
    # Chromium refuses to start as root with its sandbox.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")
    subprocess.run(command + ["file://" + os.path.abspath(page)], capture_output=True,
                   timeout=300, check=True)
    return [subprocess.run(["pdftotext", *layout, pdf, "-"], capture_output=True, text=True,
                           timeout=60, check=True).stdout for layout in (["-layout"], [])]


RECORD_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "doc",
                             "check-report.schema.json")


def schema_leaves(node, prefix=""):
    """The dotted names of a schema's leaf properties, in its order; an
    object that may be null (oneOf/anyOf) is followed into."""
    for choice in node.get("oneOf", []) + node.get("anyOf", []):
        if "properties" in choice:
            node = choice
    if "properties" not in node:
        return [prefix]
    return [leaf for name, sub in node["properties"].items()
            for leaf in schema_leaves(sub, f"{prefix}.{name}" if prefix else name)]


# What the page shows otherwise than as a fact row: its headline, its checks.
NOT_FACT_ROWS = {"format", "reasons", "checks", "passed", "failed", "verdict", "qualified",
                 "qualification",
                 "library.path_replaced"}
# The signature's facts shown as rows only for a signature that names a signer.
SIGNATURE_ROWS = {"library.signature." + name
                  for name in ("status", "code", "message", "revocation")}


def page_fields(schema):
    """The record's facts that the page shows, a row each, from the schema:
    those of every record, those of a signer, those of the copies placed."""
    leaves = [leaf for leaf in schema_leaves(schema) if leaf not in NOT_FACT_ROWS]
    signer = [leaf for leaf in leaves
              if leaf.startswith("library.signature.") and leaf not in SIGNATURE_ROWS]
    copies = [leaf for leaf in leaves
              if leaf.startswith("host_copy.") or leaf.startswith("reference_copy.")]
    # Who signed the record is shown only for a signed one.
    signer += [leaf for leaf in leaves if leaf.startswith("record_signer.") and
               leaf != "record_signer.signed"]
    return [leaf for leaf in leaves if leaf not in signer + copies], signer, copies


def as_shown(text):
    """A text as the tool shows it on a console, a page or in a CSV: each
    control character as \\xNN (C0, DEL) or \\u00NN (C1), each format
    character (Unicode's Cf: U+202E, U+FEFF, ...) as \\uXXXX or \\UXXXXXXXX."""
    out = []
    for c in text:
        point = ord(c)
        if point < 0x20 or point == 0x7F:
            out.append(f"\\x{point:02X}")
        elif 0x80 <= point <= 0x9F or unicodedata.category(c) == "Cf":
            out.append(f"\\u{point:04X}" if point <= 0xFFFF else f"\\U{point:08X}")
        else:
            out.append(c)
    return "".join(out)


def unshown(text, allowed="\n"):
    """The control and format characters a text holds as they are, but for
    those allowed (the line ends between an output's lines)."""
    return sorted({f"U+{ord(c):04X}" for c in text if c not in allowed and
                   unicodedata.category(c) in ("Cc", "Cf")})


def field(document, key):
    """The value at a dotted key: a number indexes a list, another name in a
    list picks the entry of that name; None where there is none."""
    found = document
    for part in key.split("."):
        if isinstance(found, list) and part.isdigit():
            found = found[int(part)] if int(part) < len(found) else None
        elif isinstance(found, list):
            found = next((m for m in found if isinstance(m, dict) and m.get("name") == part), None)
        else:
            found = found.get(part) if isinstance(found, dict) else None
    return found


def expectation_problems(document, expectations):
    """A line for each KEY=JSON of expectations that the document does not
    hold."""
    problems = []
    for expectation in expectations:
        key, _, value = expectation.partition("=")
        found = field(document, key)
        if found != json.loads(value):
            problems.append(f"{key} is {json.dumps(found)}, not {value}")
    return problems


class PageRows(html.parser.HTMLParser):
    """The page's fact rows (data-field: the text of their cell, glosses
    left out) and check rows (the text of each cell)."""

    def __init__(self):
        super().__init__()
        self.facts, self.checks = [], []
        self.row = self.cell = None
        self.gloss = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "tr" and "data-field" in attrs:
            self.row = ("fact", attrs["data-field"], [])
        elif tag == "tr" and "data-check" in attrs:
            self.row = ("check", None, [])
        elif tag == "td" and self.row:
            self.cell = []
        elif tag == "span" and (self.gloss or attrs.get("class") == "gloss"):
            self.gloss += 1

    def handle_endtag(self, tag):
        if tag == "span" and self.gloss:
            self.gloss -= 1
        elif tag == "td" and self.cell is not None:
            self.row[2].append("".join(self.cell))
            self.cell = None
        elif tag == "tr" and self.row:
            kind, name, cells = self.row
            if kind == "fact":
                self.facts.append((name, cells[0] if cells else None))
            else:
                self.checks.append(cells)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None and not self.gloss:
            self.cell.append(data)


def page_problems(record, page, schema_path):
    """Where the page's rows and the record differ."""
    problems = []
    rows = PageRows()
    rows.feed(page)
    shown = {}
    for name, text in rows.facts:
        if name in shown:
            problems.append(f"the page shows {name} twice")
        shown[name] = text
    signature = record["library"]["signature"]
    with open(schema_path, encoding="utf-8") as f:
        every, signer, copies = page_fields(json.load(f))
    wanted = every + [leaf for leaf in signer if record["record_signer"]["signed"]
                      if leaf.startswith("record_signer.")]
    wanted += [leaf for leaf in signer if signature["signer"] or signature["issuer"]
               if not leaf.startswith("record_signer.")]
    wanted += [leaf for leaf in copies if leaf.split(".")[0] in record]
    for name in wanted:
        if name not in shown:
            problems.append(f"the page has no row for {name}")
            continue
        value, text = field(record, name), shown[name]
        if name == "record_signer.signed":
            if text != ("signed" if value else "unsigned"):
                problems.append(f"the page shows {name} as {text!r}, the record {value}")
            continue
        if value is None:
            expected = record["reasons"].get(name, "none")
        elif isinstance(value, bool):
            expected = "yes" if value else "no"
        elif isinstance(value, list):
            expected = "; ".join(value) or "no one"
        elif isinstance(value, float):
            if abs(float(text) - value) > 0.0005:
                problems.append(f"the page shows {name} as {text!r}, the record {value}")
            continue
        else:
            expected = as_shown(str(value))
        if text != expected:
            problems.append(f"the page shows {name} as {text!r}, the record {expected!r}")
    for name in shown:
        if name not in wanted:
            problems.append(f"the page shows {name}, which it should not")
    checks = [[as_shown(c["name"]), "ok" if c["passed"] else "FAIL",
               as_shown(c["detail"] or "")] for c in record["checks"]]
    if rows.checks != checks:
        problems.append(f"the page's checks {rows.checks} are not the record's {checks}")
    return problems


def headline_words(record):
    """The page's headline and the line under it: against a bill, whether
    the file is qualified, and the contract's checks; else the verdict."""
    if record["library"]["release"]["sbom"] is None:
        return record["verdict"].upper(), None
    count, failed = len(record["checks"]), record["failed"]
    contract = (f"The contract's {count} checks hold" if record["verdict"] == "pass" else
                f"{failed} of the contract's {count} checks fail")
    qualified = record["qualified"]
    return ("NOT COMPARED" if qualified is None else "QUALIFIED" if qualified else
            "NOT QUALIFIED"), contract


def validated(path, schema_path):
    """The JSON file's data, and where it is not valid against the schema."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    return data, [f"not valid against the schema at {list(error.absolute_path)}: {error.message}"
                  for error in jsonschema.Draft202012Validator(schema).iter_errors(data)]


def signature_problems(record, base, certificate, root):
    """Where the record's signature is not CERT's over its JSON's bytes
    under ROOT, or record_signer does not name CERT."""
    signature = base + ".json.p7s"
    if not certificate:
        return ([] if record["record_signer"] == {"signed": False} else
                [f"record_signer is {record['record_signer']}, not unsigned"]) + (
            [f"{signature} is there beside an unsigned record"]
            if os.path.lexists(signature) else [])
    problems = []
    verified = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER",
                               "-in", signature, "-content", base + ".json", "-CAfile", root,
                               "-purpose", "sslclient", "-out", os.devnull],
                              capture_output=True, text=True, errors="replace", timeout=60)
    if verified.returncode != 0:
        problems.append(f"openssl cms -verify refuses {signature}: {verified.stderr.strip()}")
    printed = subprocess.run(["openssl", "cms", "-cmsout", "-print", "-inform", "DER",
                              "-in", signature], capture_output=True, text=True,
                             errors="replace", timeout=60, check=True).stdout
    if "eContent: <ABSENT>" not in printed or "sha256" not in printed:
        problems.append(f"{signature} is not a detached SHA-256 signature")
    carried = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-in", signature,
                              "-print_certs"], capture_output=True, text=True, timeout=60,
                             check=True).stdout
    der = subprocess.run(["openssl", "x509", "-in", certificate, "-outform", "DER"],
                         capture_output=True, timeout=60, check=True).stdout
    if carried.count("BEGIN CERTIFICATE") != 1:
        problems.append(f"{signature} holds {carried.count('BEGIN CERTIFICATE')} certificates, "
                        "not the signer's alone")
    named = record["record_signer"]
    if not named["signed"] or named["sha256"] != hashlib.sha256(der).hexdigest():
        problems.append(f"record_signer {named} does not name {certificate}")
    # Most specific first either way; CryptoAPI puts a blank after each comma.
    windows = record["tool"]["platform"].startswith("win")
    nameopt = "RFC2253,-esc_msb" + (",sep_comma_plus_space" if windows else "")
    subject = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-subject",
                              "-nameopt", nameopt], capture_output=True, text=True,
                             timeout=60, check=True).stdout.strip().removeprefix("subject=")
    if named.get("subject") != subject:
        problems.append(f"record_signer.subject is {named.get('subject')!r}, not {subject!r}")
    return problems


def check(args):
    record, problems = validated(args.base + ".json", args.schema)
    if problems:
        return problems
    problems += signature_problems(record, args.base, args.signed_by, args.root)

    checks = record["checks"]
    failed = [c for c in checks if not c["passed"]]
    if (record["passed"], record["failed"]) != (len(checks) - len(failed), len(failed)):
        problems.append(f"counts {record['passed']} passed, {record['failed']} failed, for "
                        f"{len(checks)} checks of which {len(failed)} failed")
    if record["verdict"] != ("fail" if failed else "pass"):
        problems.append(f"verdict {record['verdict']} with {len(failed)} failed checks")
    match = record["library"]["release"]["match"]
    # What a host's copy pending restart loads is not known before the restart.
    pending = record.get("host_copy", {}).get("placement") == "pending restart"
    # A record is only as sound as the tool that made it.
    tool_listed = record["tool"]["listed"]
    qualified = (False if failed or pending else None if match is None else
                 (match == "file" or (match == "code" and
                                      record["library"]["signature"]["status"] == "valid"))
                 and tool_listed is True)
    if record["qualified"] != qualified:
        problems.append(f"qualified {record['qualified']} for verdict {record['verdict']}, "
                        f"match {match}, tool listed {tool_listed} and the host's copy pending"
                        f" restart: {pending}")
    words = ("QUALIFIED: " if qualified else "NOT COMPARED" if qualified is None else
             "NOT QUALIFIED: the host's copy is pending restart: " if pending and not failed else
             "NOT QUALIFIED: ")
    if not record["qualification"].startswith(words):
        problems.append(f"qualification \"{record['qualification']}\" for qualified "
                        f"{record['qualified']}")
    if any(c["passed"] != (c["detail"] is None) for c in checks):
        problems.append("a check that held has a detail, or one that failed has none")

    library = record["library"]
    if args.file:
        wanted = {"size": os.path.getsize(args.file), "sha256": sha256(args.file),
                  "authenticode_sha256": authenticode.sha256(args.file)}
        for key, value in wanted.items():
            if library[key] != value:
                problems.append(f"library.{key} is {library[key]}, not {value} ({args.file})")
    if args.tool and record["tool"]["sha256"] != sha256(args.tool):
        problems.append(f"tool.sha256 is {record['tool']['sha256']}, not that of {args.tool}")
    for key, value in record["reasons"].items():
        if field(record, key) is not None:
            problems.append(f"a reason for {key}, which is not null")

    problems += expectation_problems(record, args.expect)
    for expectation in args.reason:
        key, _, text = expectation.partition("=")
        why = record["reasons"].get(key)
        if field(record, key) is not None or not (why or "").startswith(text):
            problems.append(f"{key} is {json.dumps(field(record, key))} for {why!r}, not null "
                            f"for \"{text}...\"")
    if args.made_since is not None:
        when = datetime.datetime.strptime(record["time"], "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc).timestamp()
        # The record gives whole seconds.
        if not args.made_since - 1 <= when <= time.time() + 1:
            problems.append(f"time {record['time']} is not between the run's start and now, UTC")

    if args.failing:
        named = [c for c in failed if c["name"].startswith(args.failing)]
        if record["verdict"] != "fail" or not named or not named[0]["detail"]:
            problems.append(f"no failed check \"{args.failing}\" with its detail, verdict "
                            f"{record['verdict']}")

    with open(args.base + ".html", encoding="utf-8") as f:
        page = f.read()
    lowered = page.lower()
    for outside in ("<script", "<link", "<img", "<iframe", "<object", "<embed", "src=", "url(",
                    "@import"):
        if outside in lowered:
            problems.append(f"the page holds {outside}: it must load and run nothing")
    problems += page_problems(record, page, args.schema)
    headline, contract = headline_words(record)
    shown_headline = page.split('<p class="verdict', 1)[-1].split(">", 1)[-1].split("</p>")[0]
    if shown_headline != headline:
        problems.append(f"the page's headline is {shown_headline[:40]!r}, not {headline}")
    if contract and f'<p class="contract">{contract}</p>' not in page:
        problems.append(f"the page does not say \"{contract}\" under its headline")
    if unshown(page):
        problems.append(f"the page holds {', '.join(unshown(page))} as they are, not shown escaped")
    for text in [library["path"]] + args.page_shows:
        if html.escape(as_shown(text), quote=True).replace("&#x27;", "&#39;") not in page:
            problems.append(f"the page does not show \"{text}\" escaped")
        if any(c in text for c in "<>&\"'") and text in page:
            problems.append(f"the page holds \"{text}\" unescaped")

    if args.pdf:
        with tempfile.TemporaryDirectory() as work:
            text = chromium_text(args.base + ".html", work)[0]
        flat = "".join(text.split())
        if " ".join(text.split()[:len(headline.split())]) != headline:
            problems.append(f"the printed page does not begin with {headline}: {text[:80]!r}")
        if library["sha256"] not in flat:
            problems.append("the printed page does not show the library's SHA-256")
        for words in (f"Torvane self-check record {record['id']}", "Page 1 of",
                      "QUALIFIED" if record["qualified"] else
                      "NOT COMPARED" if record["qualified"] is None else "NOT QUALIFIED"):
            if "".join(words.split()) not in flat:
                problems.append(f"the printed page does not show \"{words}\"")
    return problems


def bill(args):
    components = []
    for entry in args.files:
        path, _, name = entry.partition("=")
        component = {"type": "file", "bom-ref": f"file:{name}", "name": name,
                     "hashes": [{"alg": "SHA-256", "content": sha256(path)}]}
        digest = authenticode.sha256(path)
        if digest:
            component["properties"] = [{"name": authenticode.PROPERTY, "value": digest}]
        components.append(component)
    release = {"type": "library", "bom-ref": "torvane", "name": "Torvane",
               "version": args.version,
               "properties": [{"name": "torvane:commit", "value": args.commit}]}
    metadata = {"component": release,
                "properties": [{"name": "torvane:platform", "value": args.platform}]}
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
                   "metadata": metadata, "components": components}, f, indent=1)
    return []


def at_once(args):
    problems = []
    libraries = args.libraries
    pending = {i: [*args.command_line, "--library", libraries[i % len(libraries)]]
               for i in range(args.count)}
    finished = {}
    for _ in range(3):
        runs = {i: subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, errors="replace")
                for i, command in pending.items()}
        deadline = time.monotonic() + args.count * args.hang_seconds
        for i, run in runs.items():
            try:
                out, err = run.communicate(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                for other in runs.values():
                    other.kill()
                raise
            if "wine client error" not in err:
                finished[i] = (run.returncode, out, err)
                del pending[i]
        if not pending:
            break
    bases = {}
    for i, (status, out, err) in sorted(finished.items()):
        named = [line[len("record  "):].split(", ")[0] for line in out.splitlines()
                 if line.startswith("record  ")]
        if status not in (0, 1) or len(named) != 1 or not named[0].endswith(".json"):
            problems.append(f"run {i}: exit status {status}, records {named}: {err.strip()}")
            continue
        # A Windows program under Wine names a Linux folder's files with "\\".
        base = named[0][:-len(".json")]
        bases[i] = base.replace("\\", "/") if base.startswith("/") else base
    if len(set(bases.values())) != len(bases):
        problems.append(f"two runs named one record: {sorted(bases.values())}")
    files = sorted(os.listdir(args.folder))
    if len(files) != 2 * args.count:
        problems.append(f"{len(files)} files for {args.count} runs: {files}")
    ids = set()
    for i, base in sorted(bases.items()):
        with open(base + ".json", encoding="utf-8") as f:
            record = json.load(f)
        with open(base + ".html", encoding="utf-8") as f:
            page = f.read()
        ids.add(record["id"])
        library = libraries[i % len(libraries)]
        if record["library"]["sha256"] != sha256(library):
            problems.append(f"run {i}: {base}.json is not of {library}, which it checked")
        problems += [f"run {i}: {problem}" for problem in page_problems(record, page, RECORD_SCHEMA)]
    if len(ids) != len(bases):
        problems.append(f"{len(ids)} identifiers for {len(bases)} records")
    return problems


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    checking = commands.add_parser("check")
    checking.add_argument("base")
    checking.add_argument("--schema", required=True)
    checking.add_argument("--file")
    checking.add_argument("--tool")
    checking.add_argument("--expect", action="append", default=[])
    checking.add_argument("--reason", action="append", default=[])
    checking.add_argument("--made-since", type=float)
    checking.add_argument("--failing")
    checking.add_argument("--page-shows", action="append", default=[])
    checking.add_argument("--pdf", action="store_true")
    checking.add_argument("--signed-by")
    checking.add_argument("--root")
    billing = commands.add_parser("bill")
    billing.add_argument("out")
    billing.add_argument("files", nargs="+")
    billing.add_argument("--version", default="1.0.0")
    billing.add_argument("--commit", default="0123456789abcdef0123456789abcdef01234567")
    billing.add_argument("--platform", default="test")
    together = commands.add_parser("at-once")
    together.add_argument("folder")
    together.add_argument("count", type=int)
    together.add_argument("libraries", nargs="+")
    together.add_argument("--hang-seconds", type=float, required=True)
    argv = sys.argv[1:]
    command = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    try:
        if args.command == "at-once":
            args.command_line = command
        problems = (check(args) if args.command == "check" else bill(args)
                    if args.command == "bill" else at_once(args))
    except (OSError, ValueError, subprocess.SubprocessError) as error:
        problems = [str(error)]
    for problem in problems:
        print(f"{getattr(args, 'base', args.command)}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
