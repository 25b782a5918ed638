#!/usr/bin/env python3
"""Checks a fleet summary of torvane-host --summary, as a site reads it, and
makes the records it is made from look like many machines':

  check_summary.py check BASE --schema FILE [--expect KEY=JSON]... [--pdf]
  check_summary.py set RECORD KEY=JSON... [--rename]
  check_summary.py aside BASE --like OTHER [--aside FILE=REGEX]... [--marked NAME]...

check: BASE.json validates against the schema; each --expect KEY (dotted;
a number indexes a list, a name in machines picks the machine) holds the
JSON value given; BASE.csv, read with Python's csv module, has the columns
the schema's x-csv-columns names, each a field of a row, and the same rows
as the JSON's machines, none starting as a formula; BASE.html loads and
runs nothing and shows every total the schema names, each row's machine and
each file passed over, left out or not read again; neither holds a control
or format character as it is (each shown as the console shows it); --pdf: printed by headless Chromium and read back by
pdftotext, it shows its title, page numbers, the totals, the release it
was judged against and each row's record file.
set: sets the keys (dotted) of a record's JSON, as a record of another
machine or another time would hold them; --rename: and names the file as
--report-in would have named it.
aside: BASE.json sets aside exactly the files given, each for a reason
the regular expression finds, and its rows are OTHER.json's: the same
latest records (their files below the folder summarised) and marks; each
--marked machine's rows instead marked for a newer record set aside, and
not qualified.
Failures are one line each, on standard error; exit status 1.
"""
import argparse
import csv
import html
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_record import (chromium_text, expectation_problems, field, schema_leaves,  # noqa: E402
                          as_shown, unshown, validated)


def csv_text(value):
    """A field of the JSON as the CSV writes it: a list joined by "; ", null
    empty, true and false as words, shown as the console shows it."""
    if isinstance(value, list):
        return as_shown("; ".join(value))
    if value is None:
        return ""
    if isinstance(value, bool):
        return str(value).lower()
    return as_shown(str(value))


def check(args):
    summary, problems = validated(args.base + ".json", args.schema)
    if problems:
        return problems
    problems += expectation_problems(summary, args.expect)
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)["properties"]
    rows_schema = schema["machines"]
    columns = rows_schema["x-csv-columns"]
    leaves = schema_leaves(rows_schema["items"])
    for column, key in columns.items():
        if key not in leaves:
            problems.append(f"the CSV's column {column} names {key}, no field of a row")

    with open(args.base + ".csv", encoding="utf-8", newline="") as f:
        text = f.read()
    raw = unshown(text, "\r\n")
    if raw:
        problems.append(f"the CSV holds {', '.join(raw)} as they are, not shown escaped")
    reader = csv.DictReader(text.splitlines(keepends=True))
    header, rows = reader.fieldnames, list(reader)
    if header != list(columns):
        problems.append(f"the CSV's header {header} is not {list(columns)}")
    wanted = [{column: csv_text(field(machine, key)) for column, key in columns.items()}
              for machine in summary["machines"]]
    # A field a spreadsheet would run as a formula starts with a quote.
    wanted = [{k: "'" + v if v[:1] in ("=", "+", "-", "@") else v
               for k, v in row.items()} for row in wanted]
    for row in rows:
        for value in row.values():
            if value[:1] in ("=", "+", "-", "@"):
                problems.append(f"the CSV's field {value!r} starts as a formula")
    if rows != wanted:
        problems.append(f"the CSV's rows {rows} are not the JSON's {wanted}")

    with open(args.base + ".html", encoding="utf-8") as f:
        page = f.read()
    if unshown(page):
        problems.append(f"the page holds {', '.join(unshown(page))} as they are, not shown escaped")
    # Each row's machine, and each file passed over, left out or not read
    # again, named on the page as the console shows it.
    names = [machine["name"] for machine in summary["machines"]]
    names += [passed["file"] for key in ("inputs_skipped", "set_aside", "left_out", "second_names")
              for passed in summary.get(key, [])]
    for name in names:
        if html.escape(as_shown(name), quote=True).replace("&#x27;", "&#39;") not in page:
            problems.append(f"the page does not name {name!r}")
    words = summary["authentication"]["words"]
    if html.escape(as_shown(words), quote=True).replace("&#x27;", "&#39;") not in page:
        problems.append("the page does not say whether records were authenticated")
    for outside in ("<script", "<link", "<img", "<iframe", "src=", "url(", "@import"):
        if outside in page.lower():
            problems.append(f"the page holds {outside}: it must load and run nothing")
    for key in schema["totals"]["properties"]:
        value = summary["totals"][key]
        value = "not compared" if value is None else value
        if f'<tr data-total="{key}"><th>' not in page or f"<td>{value}</td></tr>" not in page:
            problems.append(f"the page does not show the total {key} = {value}")
    if args.pdf:
        with tempfile.TemporaryDirectory() as work:
            laid_out, in_order = chromium_text(args.base + ".html", work)
        text = " ".join(laid_out.split())
        # In reading order a cell's lines follow each other; pdftotext takes
        # a "-" that ends a line for a hyphen, so none is compared.
        flat = "".join(in_order.split()).replace("-", "")
        totals = summary["totals"]
        for label, key in (("Machines", "machines"), ("Passing", "passing"),
                           ("Failing", "failing")):
            if f"{label} {totals[key]}" not in text:
                problems.append(f"the printed page does not show \"{label} {totals[key]}\"")
        shown = ["Torvane fleet summary", "Page 1 of", summary["compared"]]
        shown += [machine["latest"]["file"] for machine in summary["machines"]]
        for words in shown:
            if "".join(words.split()).replace("-", "") not in flat:
                problems.append(f"the printed page does not show \"{words}\"")
    return problems


def record_name(record):
    """The name --report-in gives a record, from its content."""
    machine = record["machine"]["name"] or "unknown"
    # A "_" for each byte of its UTF-8 that is no ASCII letter, digit, "-",
    # "_" or ".".
    machine = "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in "-_.")
                      else "_" for b in machine.encode())
    stamp = record["time"].replace("-", "").replace(":", "")
    tool = record["tool"]
    return f"{machine}-Torvane-{tool['version']}-{tool['platform']}-{stamp}"


def set_keys(args):
    with open(args.record, encoding="utf-8") as f:
        record = json.load(f)
    for assignment in args.keys:
        key, _, value = assignment.partition("=")
        *path, last = key.split(".")
        place = record
        for part in path:
            place = place[part]
        place[last] = json.loads(value)
    path = args.record
    if args.rename:
        os.remove(path)
        path = os.path.join(os.path.dirname(path), record_name(record) + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
    return []


def set_aside(args):
    with open(args.base + ".json", encoding="utf-8") as f:
        summary = json.load(f)
    with open(args.like + ".json", encoding="utf-8") as f:
        like = json.load(f)
    problems = []
    wanted = dict(aside.partition("=")[::2] for aside in args.aside)
    found = {passed["file"]: passed["why"] for passed in summary["set_aside"]}
    for file, why in found.items():
        if file not in wanted:
            problems.append(f"set aside, and should not be: {file}: {why}")
        elif not re.search(wanted[file], why):
            problems.append(f"{file} set aside as \"{why}\", not /{wanted[file]}/")
    problems += [f"not set aside: {file}" for file in wanted if file not in found]

    newer = "a newer record is set aside: "
    for machine in summary["machines"]:
        if machine["name"] in args.marked and (
                not any(mark.startswith(newer) for mark in machine["attention"])
                or machine["latest"]["library"]["qualified"] is not False):
            problems.append(f"{machine['name']}: not marked for a newer record set aside, "
                            f"or qualified: {machine['attention']}")

    def rows(of):
        folder = of["folders"][0]
        return {(machine["name"], machine["library_path"]):
                None if machine["name"] in args.marked else
                (dict(machine["latest"], file=os.path.relpath(machine["latest"]["file"], folder)),
                 machine["attention"])
                for machine in of["machines"]}
    if rows(summary) != rows(like):
        problems.append(f"the rows are not {args.like}'s: {sorted(rows(summary))}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    checking = commands.add_parser("check")
    checking.add_argument("base")
    checking.add_argument("--schema", required=True)
    checking.add_argument("--expect", action="append", default=[])
    checking.add_argument("--pdf", action="store_true")
    setting = commands.add_parser("set")
    setting.add_argument("record")
    setting.add_argument("keys", nargs="+")
    setting.add_argument("--rename", action="store_true",
                         help="name the file as --report-in names its content")
    aside = commands.add_parser("aside")
    aside.add_argument("base")
    aside.add_argument("--like", required=True)
    aside.add_argument("--marked", action="append", default=[])
    aside.add_argument("--aside", action="append", default=[])
    args = parser.parse_args()
    try:
        problems = {"check": check, "set": set_keys, "aside": set_aside}[args.command](args)
    except (OSError, ValueError, KeyError, TypeError) as error:
        problems = [repr(error)]
    for problem in problems:
        print(f"{getattr(args, 'base', args.command)}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
