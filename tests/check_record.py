#!/usr/bin/env python3
"""Checks a record of torvane-host --check --report, as a site would read it.

  check_record.py check BASE --schema FILE --file LIBRARY [--expect KEY=JSON]...
                  [--failing CHECK] [--page-shows TEXT]... [--pdf]
  check_record.py bill OUT FILE=NAME...

check: BASE.json validates against the schema; its counts and verdict agree
with its checks; the library's size, SHA-256 and Authenticode SHA-256 are
those of LIBRARY (this machine's path of the file the record names); each
--expect KEY (dotted, as library.signature.status) holds the JSON value
given; --failing CHECK: the verdict is "fail" and the check whose name
begins so failed, with its detail. BASE.html loads and runs nothing, shows
the library's path and each --page-shows TEXT escaped, never as markup;
--pdf: printed by headless Chromium and read back by pdftotext, it shows the
verdict and the SHA-256.
bill: writes a CycloneDX bill of materials that lists each FILE as NAME,
with its SHA-256 and Authenticode SHA-256, as a release's bill does.
Failures are one line each, on standard error; exit status 1.
"""
import argparse
import hashlib
import html
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
import authenticode  # noqa: E402

import jsonschema  # noqa: E402


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def chromium_text(page, work):
    """The page as Chromium prints it, read back as text."""
    pdf = os.path.join(work, "record.pdf")
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={os.path.join(work, 'profile')}",
               f"--print-to-pdf={pdf}", "--no-pdf-header-footer"]
    # Chromium refuses to start as root with its sandbox.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")
    subprocess.run(command + ["file://" + os.path.abspath(page)], capture_output=True,
                   timeout=120, check=True)
    return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                          timeout=60, check=True).stdout


def check(args):
    problems = []
    with open(args.base + ".json", encoding="utf-8") as f:
        record = json.load(f)
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    for error in jsonschema.Draft202012Validator(schema).iter_errors(record):
        problems.append(f"not valid against the schema at {list(error.absolute_path)}: "
                        f"{error.message}")
    if problems:
        return problems

    checks = record["checks"]
    failed = [c for c in checks if not c["passed"]]
    if (record["passed"], record["failed"]) != (len(checks) - len(failed), len(failed)):
        problems.append(f"counts {record['passed']} passed, {record['failed']} failed, for "
                        f"{len(checks)} checks of which {len(failed)} failed")
    if record["verdict"] != ("fail" if failed else "pass"):
        problems.append(f"verdict {record['verdict']} with {len(failed)} failed checks")
    if any(c["passed"] != (c["detail"] is None) for c in checks):
        problems.append("a check that held has a detail, or one that failed has none")

    library = record["library"]
    wanted = {"size": os.path.getsize(args.file), "sha256": sha256(args.file),
              "authenticode_sha256": authenticode.sha256(args.file)}
    for key, value in wanted.items():
        if library[key] != value:
            problems.append(f"library.{key} is {library[key]}, not {value} ({args.file})")

    for expectation in args.expect:
        key, _, value = expectation.partition("=")
        found = record
        for part in key.split("."):
            found = found.get(part) if isinstance(found, dict) else None
        if found != json.loads(value):
            problems.append(f"{key} is {json.dumps(found)}, not {value}")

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
    for text in [library["path"]] + args.page_shows:
        if html.escape(text, quote=True).replace("&#x27;", "&#39;") not in page:
            problems.append(f"the page does not show \"{text}\" escaped")
        if any(c in text for c in "<>&\"'") and text in page:
            problems.append(f"the page holds \"{text}\" unescaped")

    if args.pdf:
        with tempfile.TemporaryDirectory() as work:
            text = chromium_text(args.base + ".html", work)
        flat = "".join(text.split())
        if record["verdict"].upper() not in text.split()[:3]:
            problems.append(f"the printed page does not begin with the verdict: {text[:80]!r}")
        if library["sha256"] not in flat:
            problems.append("the printed page does not show the library's SHA-256")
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
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
                   "components": components}, f, indent=1)
    return []


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    checking = commands.add_parser("check")
    checking.add_argument("base")
    checking.add_argument("--schema", required=True)
    checking.add_argument("--file", required=True)
    checking.add_argument("--expect", action="append", default=[])
    checking.add_argument("--failing")
    checking.add_argument("--page-shows", action="append", default=[])
    checking.add_argument("--pdf", action="store_true")
    billing = commands.add_parser("bill")
    billing.add_argument("out")
    billing.add_argument("files", nargs="+")
    args = parser.parse_args()
    try:
        problems = check(args) if args.command == "check" else bill(args)
    except (OSError, ValueError, subprocess.SubprocessError) as error:
        problems = [str(error)]
    for problem in problems:
        print(f"{getattr(args, 'base', args.command)}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
