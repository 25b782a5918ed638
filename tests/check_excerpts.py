#!/usr/bin/env python3
"""The guides' code blocks are excerpts of files that the tests build and
run. A block is marked so by the line just before its opening fence:

  <!-- excerpt: examples/load_at_run_time.c -->

(the path relative to ROOT), and its lines must stand in that file in the
same order, each run of them contiguous; a line holding only an elision,
such as "...", "/* ... */", "// ..." or "# ...", stands for any lines. A
run may sit deeper in the file than in the block, by the same indentation
for all of its lines.

  check_excerpts.py ROOT [--every-block FILE]... FILE...

checks the marked blocks of each FILE; --every-block also requires that
every fenced block of that FILE is marked. Each
fault is one line on standard error; exit status 1."""
import argparse
import os
import re
import sys

MARKER = re.compile(r"^\s*<!--\s*excerpt:\s*(.*?)\s*-->\s*$")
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
        yield start + 1, language.lower(), marker.group(1) if marker else None, body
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


def faults(root, path, every_block):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        if MARKER.match(line) and not (number < len(lines) and FENCE.match(lines[number])):
            yield f"{path}:{number}: an excerpt marker not just before a fenced block"
    for number, language, excerpt, body in blocks(lines):
        if excerpt is None:
            if every_block:
                yield f"{path}:{number}: a {language or 'plain'} block with no excerpt marker"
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
        at = 0
        for run in runs(body):
            at, missing = find_run(run, source, at)
            if at is None:
                yield (f"{path}:{number}: the block's line {missing.strip()!r} is not in"
                       f" {excerpt} where the block has it")
                break


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--every-block", action="append", default=[])
    parser.add_argument("files", nargs="*")
    options = parser.parse_intermixed_args(arguments)
    every = {os.path.realpath(path) for path in options.every_block}
    problems = [problem for path in dict.fromkeys(options.files + options.every_block)
                for problem in faults(options.root, path, os.path.realpath(path) in every)]
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
