#!/usr/bin/env python3
"""The guides' code blocks are excerpts of files that the tests build and
run. A block is marked so by the line just before its opening fence:

  <!-- excerpt: examples/load_at_run_time.c -->

(the path relative to ROOT), and its lines must stand in that file in the
same order, each run of them contiguous; a line holding only an elision,
such as "...", "/* ... */", "// ..." or "# ...", stands for any lines. A
run may sit deeper in the file than in the block, by the same indentation
for all of its lines.

A block may quote the host tool's output instead, so marked:

  <!-- output: torvane-host --check --list -->

its lines are what the tool (--tool PROGRAM) prints for those arguments,
each one. A record's sample, marked

  <!-- record of: torvane-host --check --list -->

holds the checks that list gives a record of its platform, in order (its
lines "…" standing for any), counted in its "passed" and "failed": every
check that always runs, the platform's, the file hashed, and those of an
option that it names.

  check_excerpts.py ROOT [--tool PROGRAM] [--every-block FILE]... FILE...

checks the marked blocks of each FILE; --every-block also requires that
every fenced block of that FILE is marked. Each
fault is one line on standard error; exit status 1."""
import argparse
import itertools
import json
import os
import re
import subprocess
import sys

MARKER = re.compile(r"^\s*<!--\s*(excerpt|output|record of):\s*(.*?)\s*-->\s*$")
LISTED = re.compile(r"^(.*?)(?:  \((.*)\))?$")
CHECK_NAME = re.compile(r'^\s*\{"name": ("(?:[^"\\]|\\.)*")')
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)")
ELISION = re.compile(r"^\s*(\.\.\.|/\*\s*\.\.\.\s*\*/|//\s*\.\.\.|#\s*\.\.\.)\s*$")


def blocks(lines):
    """Each fenced block: (line number of its fence, language, marked path
    or None, its lines)."""
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        indent, mark, language = fence.groups()
        start = i
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(mark):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        marker = MARKER.match(lines[start - 1]) if start > 0 else None
        yield start + 1, language.lower(), marker.groups() if marker else (None, None), body
        i += 1


def runs(body):
    """The block's runs of lines between elisions."""
    current = []
    for line in body:
        if ELISION.match(line):
            yield current
            current = []
        else:
            current.append(line.rstrip())
    yield current


def fits(run, source, at, indent):
    """How many of run's lines stand in source from line at on."""
    count = 0
    for line in run:
        if at + count >= len(source):
            break
        there = source[at + count]
        if not (there == indent + line if line else not there.strip()):
            break
        count += 1
    return count


def find_run(run, source, start):
    """Where run stands in source at or after line start, contiguous and at
    one indentation: (the index after it, None), or (None, the first line
    of run that stands nowhere after the longest part of it that does)."""
    if not any(run):
        return start, None
    first = next(k for k, line in enumerate(run) if line)
    best = first
    for at in range(start, len(source) - first):
        candidate = source[at + first]
        indent = candidate[:len(candidate) - len(run[first])]
        if not candidate.endswith(run[first]) or indent.strip():
            continue
        count = fits(run, source, at, indent)
        if count == len(run):
            return at + len(run), None
        best = max(best, count)
    return None, run[best]


def tool_output(tool, command):
    """The lines the tool prints for the command's arguments (after the
    tool's name), or a fault."""
    arguments = command.split()[1:]
    if tool is None:
        return None, f"no --tool to run {command!r} with"
    run = subprocess.run([tool] + arguments, capture_output=True, text=True)
    if run.returncode != 0:
        return None, f"{command!r} exits {run.returncode}: {run.stderr.strip()}"
    return run.stdout.splitlines(), None


def stands_in(body, source, what):
    """A fault where the block's runs do not stand in source in order."""
    at = 0
    for run in runs(body):
        at, missing = find_run(run, source, at)
        if at is None:
            return f"the block's line {missing.strip()!r} is not in {what} where the block has it"
    return None


def differs(body, output, what):
    """A fault where the block is not the output, line for line."""
    pairs = itertools.zip_longest((line.rstrip() for line in body), output)
    for number, (line, printed) in enumerate(pairs, 1):
        if line != printed:
            return f"the block's line {number}, {line!r}, is {printed!r} in {what}"
    return None


def record_faults(body, listed):
    """Faults of a record's sample against the list of checks: its checks in
    the list's order, its counts those of the checks a record of its
    platform holds."""
    text = "\n".join(line for line in body if line.strip() != "…")
    try:
        record = json.loads(text)
    except ValueError as error:
        yield f"the sample is no JSON once its \"…\" lines are left out: {error}"
        return
    windows = record["tool"]["platform"].startswith("win")
    checks = []
    for line in body:
        named = CHECK_NAME.match(line)
        if named:
            checks.append(json.loads(named.group(1)))
        elif line.strip() == "…":
            checks.append("...")
    applies = []
    for line in listed:
        name, when = LISTED.match(line).groups()
        if (when is None or when == ("on Windows" if windows else "elsewhere")
                or when.startswith("with --report") or name in checks):
            applies.append(name)
    fault = stands_in(checks, applies, "the list, in its order, of a record of its platform")
    if fault:
        yield fault
    if record["passed"] + record["failed"] != len(applies):
        yield (f"passed {record['passed']} and failed {record['failed']}, but a record of its"
               f" platform holds {len(applies)} checks")


def faults(root, path, every_block, tool):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        if MARKER.match(line) and not (number < len(lines) and FENCE.match(lines[number])):
            yield f"{path}:{number}: an excerpt marker not just before a fenced block"
    for number, language, (kind, excerpt), body in blocks(lines):
        if excerpt is None:
            if every_block:
                yield f"{path}:{number}: a {language or 'plain'} block with no excerpt marker"
            continue
        if kind in ("output", "record of"):
            output, fault = tool_output(tool, excerpt)
            if fault is None and kind == "output":
                fault = differs(body, output, f"what {excerpt} prints")
            problems = [fault] if fault else [] if kind == "output" else record_faults(body, output)
            for problem in problems:
                yield f"{path}:{number}: {problem}"
            continue
        # Excerpts come from the examples the tests build and run, and
        # nowhere else: not a guide, not a file outside the tree.
        examples = os.path.realpath(os.path.join(root, "examples"))
        source_path = os.path.realpath(os.path.join(root, excerpt))
        if os.path.commonpath([examples, source_path]) != examples:
            yield f"{path}:{number}: the excerpt's file {excerpt!r} is not in examples/"
            continue
        if not os.path.isfile(source_path):
            yield f"{path}:{number}: the excerpt's file {excerpt} is not there"
            continue
        if not any(line.strip() and not ELISION.match(line) for line in body):
            yield f"{path}:{number}: the excerpt holds no line of {excerpt}"
            continue
        with open(source_path, encoding="utf-8") as f:
            source = [line.rstrip() for line in f.read().splitlines()]
        fault = stands_in(body, source, excerpt)
        if fault:
            yield f"{path}:{number}: {fault}"


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--tool")
    parser.add_argument("--every-block", action="append", default=[])
    parser.add_argument("files", nargs="*")
    options = parser.parse_intermixed_args(arguments)
    every = {os.path.realpath(path) for path in options.every_block}
    problems = [problem for path in dict.fromkeys(options.files + options.every_block)
                for problem in faults(options.root, path, os.path.realpath(path) in every,
                                      options.tool)]
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
