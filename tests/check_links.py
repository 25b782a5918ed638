#!/usr/bin/env python3
"""Every relative link of the Markdown files named (README.md, doc/*.md)
names a file that exists, relative to the file that holds it:

  check_links.py FILE...

Each link that does not is one line on standard error; exit status 1."""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def broken(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Code blocks and code spans hold no links.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    text = re.sub(r"`[^`\n]*`", "", text)
    for target in LINK.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
            continue
        place = os.path.join(os.path.dirname(path), target.split("#", 1)[0])
        if not os.path.exists(place):
            yield target


def main(paths):
    problems = [f"{path}: a link to {target}, which is not there"
                for path in paths for target in broken(path)]
    for problem in problems:
        print(problem, file=sys.stderr)
    if not paths:
        print("check_links.py: no files named", file=sys.stderr)
        return 2
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
