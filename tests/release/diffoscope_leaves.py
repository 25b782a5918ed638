#!/usr/bin/env python3
"""The files that differ in a diffoscope JSON report, a line each: the path
of the differing file within the compared folders, and within it the member
of an archive or package, joined by " > ", the folders' paths from the
root of the report on. Nodes that only say how the
content was read ("file list", "zipinfo", ...) name no file.

  diffoscope_leaves.py REPORT.json
"""
import json
import os
import sys

# What diffoscope names a node that is no member but a view of its parent.
VIEWS = ("file list", "zipinfo", "zipnote", "filetype", "metadata", "stat", "ls", "msiinfo",
         "encoding", "objdump", "readelf", "strings", "xxd", "gzip", "tar")


def leaves(node, trail, out):
    name = node.get("source2", "")
    view = any(name.startswith(v) for v in VIEWS) or " " in name and not os.sep in name
    here = trail if view or not name else trail + [name]
    details = node.get("details", [])
    if node.get("unified_diff") or not details:
        out.append(here)
    for detail in details:
        leaves(detail, here, out)


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        report = json.load(file)
    root = report.get("source2", "")
    found = []
    for detail in report.get("details", []):
        leaves(detail, [], found)
    names = []
    for trail in found:
        # Of the compared folders' own paths, the deepest, from the root on.
        paths = [p for p in trail if os.path.isabs(p)]
        members = [p for p in trail if not os.path.isabs(p)]
        if paths:
            members.insert(0, os.path.relpath(paths[-1], root))
        text = " > ".join(members)
        if text and text not in names:
            names.append(text)
    # A parent named on its own is implied by its members.
    print("\n".join(n for n in names if not any(o.startswith(n + " > ") for o in names)))


if __name__ == "__main__":
    main()
