#!/usr/bin/python3
"""Plants one small fault at a time in the tool's sources and tells which
the native suite's tool tests catch.

A mutant is one comparison swapped (== and !=, < and <=, > and >=), one
boolean swapped or negated (true and false, && and ||, a ! dropped), one
return value swapped (return true and return false) or one call statement
deleted. Every Nth mutant of the list (in file, line and column order, so
the same sources give the same sample) is built, one file changed, in a
scratch copy of the checkout with the native preset, and the tests run
against it; the first failing test stops them. A mutant that does not
build, or whose object code comes out unchanged (a line this platform
does not compile), is not counted. The file is restored after each
mutant, whatever happens.

Not a part of scripts/test: it takes long (see --help).
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import asdict, dataclass
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]

# The native suite's tests that run the tool's code; fast ones first, since
# the first failure ends a mutant's run.
TOOL_TESTS = [
    "global_blocks",
    "files_failures",
    "pe_file",
    "record_parts",
    "fleet",
    "host_tool_stream",
    "doc_excerpts",
    "host_tool",
    "self_check",
    "qualify",
    "check_report",
    "fleet_summary",
]

COMPARISONS = {"==": "!=", "!=": "==", "<": "<=", "<=": "<", ">": ">=", ">=": ">"}
# clang-format puts blanks around a binary operator, and none inside a
# template's brackets, so a blank each side tells a comparison.
COMPARISON = re.compile(r"(?<= )(==|!=|<=|>=|<|>)(?= )")
LOGICAL = re.compile(r"(?<= )(&&|\|\|)(?= )")
NEGATION = re.compile(r"!(?!=)")
LITERAL = re.compile(r"\b(true|false)\b")
RETURN = re.compile(r"\breturn (true|false);")
# A statement that is a call alone: a name (with ::, . or ->) and its
# arguments, nothing assigned or declared.
CALL_START = re.compile(r"^(\s*)(?:[A-Za-z_]\w*(?:::|\.|->))*[A-Za-z_]\w*\(")
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "static_assert", "catch"}


@dataclass
class Mutant:
    file: str  # relative to the checkout
    line: int  # 1-based
    kind: str
    before: str
    after: str
    # The lines replaced (first, one past the last), 0-based.
    first: int
    last: int
    replacement: list


def masked(line, in_comment):
    """The line with string and character literals and comments blanked, so
    that no operator is found inside them; and whether a /* comment runs on."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        c = line[i]
        if in_comment:
            if line.startswith("*/", i):
                in_comment = False
                out.append("  ")
                i += 2
                continue
            out.append(" ")
        elif quote:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        elif line.startswith("/*", i):
            in_comment = True
            out.append("  ")
            i += 2
            continue
        elif c in "\"'":
            quote = c
            out.append(c)
        else:
            out.append(c)
        i += 1
    return "".join(out), in_comment


def compiled_lines(lines):
    """Per line, whether the native build compiles it: not a preprocessor
    line, not inside an #if of Windows' alone."""
    stack = []
    result = []
    for line in lines:
        text = line.strip()
        if text.startswith("#"):
            word = text[1:].split()
            word = word[0] if word else ""
            if word in ("if", "ifdef", "ifndef"):
                windows = "_WIN32" in text and "!" not in text and word != "ifndef"
                stack.append(not windows)
            elif word in ("else", "elif") and stack:
                stack[-1] = not stack[-1] if word == "else" else False
            elif word == "endif" and stack:
                stack.pop()
            result.append(False)
        else:
            result.append(all(stack))
    return result


def call_statement(lines, plain, start):
    """The end (one past) of the call statement starting at line start, or
    None: its parentheses balanced and a ';' right after them."""
    match = CALL_START.match(plain[start])
    if not match:
        return None
    name = re.match(r"\s*([A-Za-z_]\w*)", plain[start]).group(1)
    if name in NOT_CALLS:
        return None
    depth = 0
    for index in range(start, min(start + 12, len(lines))):
        text = plain[index][match.end() - 1 :] if index == start else plain[index]
        for position, c in enumerate(text):
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
                if depth == 0:
                    rest = text[position + 1 :].strip()
                    return index + 1 if rest == ";" else None
    return None


def mutants_of(path, relative):
    lines = path.read_text(encoding="utf-8").split("\n")
    plain = []
    in_comment = False
    for line in lines:
        text, in_comment = masked(line, in_comment)
        plain.append(text)
    compiled = compiled_lines(lines)
    found = []

    def swap(index, start, end, new, kind):
        old = lines[index]
        changed = old[:start] + new + old[end:]
        found.append(
            Mutant(relative, index + 1, kind, old[start:end], new, index, index + 1, [changed])
        )

    for index, text in enumerate(plain):
        if not compiled[index]:
            continue
        for match in COMPARISON.finditer(text):
            swap(index, match.start(), match.end(), COMPARISONS[match.group(1)], "comparison")
        for match in LOGICAL.finditer(text):
            new = "||" if match.group(1) == "&&" else "&&"
            swap(index, match.start(), match.end(), new, "boolean")
        for match in NEGATION.finditer(text):
            swap(index, match.start(), match.end(), "", "boolean")
        returns = {m.start(1) for m in RETURN.finditer(text)}
        for match in LITERAL.finditer(text):
            new = "false" if match.group(1) == "true" else "true"
            kind = "return" if match.start() in returns else "boolean"
            swap(index, match.start(), match.end(), new, kind)
        end = call_statement(lines, plain, index)
        if end is not None:
            indent = CALL_START.match(plain[index]).group(1)
            replacement = [indent + "{}"] + [""] * (end - index - 1)
            before = " ".join(line.strip() for line in lines[index:end])
            found.append(Mutant(relative, index + 1, "call", before, "{}", index, end, replacement))
    return found


def tool_sources(files):
    if files:
        return [Path(f) for f in files]
    return sorted(
        path.relative_to(SOURCE)
        for path in (SOURCE / "tools").rglob("*")
        if path.suffix in (".cpp", ".h") and "_win32" not in path.name
    )


def run(command, cwd, log, timeout=None):
    log.write("$ " + " ".join(map(str, command)) + "\n")
    log.flush()
    try:
        result = subprocess.run(
            command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, timeout=timeout
        )
        return result.returncode
    except subprocess.TimeoutExpired:
        log.write("(timed out)\n")
        return None


def copy_checkout(work):
    """The checkout's files in work/source, copied where they differ, so
    that a second run builds incrementally."""
    target = work / "source"
    for folder, names, files in os.walk(SOURCE):
        here = Path(folder)
        if here == SOURCE:
            names[:] = [n for n in names if n not in ("build", ".git", "dist")]
        names[:] = [n for n in names if n != "__pycache__"]
        destination = target / here.relative_to(SOURCE)
        destination.mkdir(parents=True, exist_ok=True)
        for name in files:
            source_file = here / name
            copy = destination / name
            if source_file.is_symlink():
                continue
            # Copied as of now, not with the checkout's times: the build
            # must take the copy for newer than what it built before.
            if not copy.exists() or copy.read_bytes() != source_file.read_bytes():
                shutil.copy(source_file, copy)
    return target


def object_files(build):
    return {path: path.stat().st_mtime_ns for path in build.rglob("*.o")}


def code_digest(path, scratch):
    """The object's digest without its debugging sections, whose line and
    column tables move with any edit."""
    subprocess.run(["objcopy", "--strip-debug", path, scratch], check=True)
    return hashlib.sha256(scratch.read_bytes()).hexdigest()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="Every sixth mutant of the whole tool takes about 2 hours here "
        "(15 busy cores, -j4 builds, 2 tests at once): about 30 seconds a "
        "mutant, most of them in the build and the record's tests.",
    )
    parser.add_argument("--every", type=int, default=6, metavar="N", help="build every Nth mutant (default 6)")
    parser.add_argument("--files", nargs="+", metavar="FILE", help="sources to mutate, relative to the checkout (default: tools/)")
    parser.add_argument("--work", type=Path, default=SOURCE / "build" / "mutants", help="scratch folder (default build/mutants)")
    parser.add_argument("--jobs", type=int, default=4, help="build jobs (default 4)")
    parser.add_argument("--test-jobs", type=int, default=2, help="tests at once (default 2)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a test may take; a test that takes longer counts as failed")
    parser.add_argument("--list", action="store_true", help="list the sample and stop")
    parser.add_argument("--survivors-of", type=Path, metavar="RESULTS", help="run only the survivors of an earlier run's results.json")
    options = parser.parse_args()

    everything = []
    for relative in tool_sources(options.files):
        everything += mutants_of(SOURCE / relative, str(relative))
    sample = everything[:: options.every]
    if options.survivors_of:
        earlier = json.loads(options.survivors_of.read_text(encoding="utf-8"))
        keys = {(m["file"], m["line"], m["kind"], m["before"], m["after"]) for m in earlier["survived"]}
        sample = [m for m in sample if (m.file, m.line, m.kind, m.before, m.after) in keys]
    print(f"{len(everything)} mutants, {len(sample)} in the sample (every {options.every})", flush=True)
    if options.list:
        for m in sample:
            print(f"{m.file}:{m.line}: {m.kind}: {m.before!r} -> {m.after!r}")
        return 0

    options.work.mkdir(parents=True, exist_ok=True)
    log = open(options.work / "log.txt", "w", encoding="utf-8")
    source = copy_checkout(options.work)
    build = source / "build" / "native"
    if run(["cmake", "--preset", "native", "-DTORVANE_PRINT_TEST=OFF"], source, log) != 0:
        sys.exit(f"the scratch copy does not configure: see {options.work / 'log.txt'}")
    build_command = ["cmake", "--build", "--preset", "native", f"-j{options.jobs}"]
    tests = "^(" + "|".join(TOOL_TESTS) + ")$"
    test_command = ["ctest", "--test-dir", build, "-R", tests, f"-j{options.test_jobs}",
                    "--stop-on-failure", "--timeout", str(options.timeout)]
    if run(build_command, source, log) != 0 or run(test_command, source, log) != 0:
        sys.exit(f"the unchanged copy does not build or pass: see {options.work / 'log.txt'}")

    scratch = options.work / "stripped.o"
    baseline = {path: code_digest(path, scratch) for path in object_files(build)}
    caught, survived, unbuilt, unchanged = [], [], [], []
    started = time.monotonic()
    for number, mutant in enumerate(sample, 1):
        path = source / mutant.file
        original = path.read_text(encoding="utf-8")
        lines = original.split("\n")
        lines[mutant.first : mutant.last] = mutant.replacement
        before = object_files(build)
        log.write(f"\n=== {mutant.file}:{mutant.line}: {mutant.kind}: {mutant.before!r} -> {mutant.after!r}\n")
        try:
            path.write_text("\n".join(lines), encoding="utf-8")
            if run(build_command, source, log) != 0:
                outcome = unbuilt
            else:
                rebuilt = [p for p, t in object_files(build).items() if before.get(p) != t]
                if all(baseline.get(p) == code_digest(p, scratch) for p in rebuilt):
                    outcome = unchanged
                else:
                    outcome = survived if run(test_command, source, log) == 0 else caught
        finally:
            path.write_text(original, encoding="utf-8")
        outcome.append(mutant)
        mark = {id(caught): "caught", id(survived): "SURVIVED", id(unbuilt): "not built",
                id(unchanged): "same code"}[id(outcome)]
        print(f"[{number}/{len(sample)} {time.monotonic() - started:.0f}s] {mark}: "
              f"{mutant.file}:{mutant.line}: {mutant.before!r} -> {mutant.after!r}", flush=True)
    # Back to the sources as they are, so the next run starts built.
    run(build_command, source, log)

    built = len(caught) + len(survived)
    print(f"\ncaught {len(caught)}/{built} built"
          + (f" ({100 * len(caught) / built:.0f} %)" if built else "")
          + f"; {len(unbuilt)} did not build, {len(unchanged)} compiled to the same code")
    for m in survived:
        print(f"  survived: {m.file}:{m.line}: {m.kind}: {m.before!r} -> {m.after!r}")
    results = {name: [asdict(m) for m in group] for name, group in
               (("caught", caught), ("survived", survived), ("unbuilt", unbuilt), ("unchanged", unchanged))}
    (options.work / "results.json").write_text(json.dumps(results, indent=1), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
