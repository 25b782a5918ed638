#!/usr/bin/env python3
"""Checks the software bill of materials of an unpacked release tree: it is
valid CycloneDX 1.5 JSON, it names every shipped binary of the tree with
that binary's SHA-256 and no other file, and the notices beside it give the
texts of exactly the licences that its expressions name. Prints those
licences.

  check_sbom.py SCHEMA-FOLDER TREE BINARY...

SCHEMA-FOLDER holds the CycloneDX schemas (res/schema of the npm package
@cyclonedx/cyclonedx-library); BINARY are the tree's shipped binaries,
relative to TREE.
"""
import hashlib
import json
import os
import re
import sys

import jsonschema

BASE = "http://cyclonedx.org/schema/"


def main(schemas, tree, binaries):
    store = {}
    for name in os.listdir(schemas):
        if name.endswith(".schema.json"):
            with open(os.path.join(schemas, name), encoding="utf-8") as f:
                store[BASE + name] = json.load(f)
    schema = store[BASE + "bom-1.5.SNAPSHOT.schema.json"]
    docs = os.path.join(tree, "share", "doc", "Torvane")
    path = os.path.join(docs, "sbom.cdx.json")
    with open(path, encoding="utf-8") as f:
        bom = json.load(f)
    resolver = jsonschema.RefResolver(schema["$id"], schema, store=store)
    errors = sorted(jsonschema.Draft7Validator(schema, resolver=resolver).iter_errors(bom),
                    key=str)
    for error in errors:
        print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}", file=sys.stderr)
    listed = {c["name"]: c["hashes"][0]["content"] for c in bom.get("components", [])
              if c.get("type") == "file"}
    problems = len(errors)
    for binary in binaries:
        with open(os.path.join(tree, binary), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if listed.pop(binary, None) != digest:
            print(f"{path}: no SHA-256 {digest} for {binary}", file=sys.stderr)
            problems += 1
    for name in listed:
        print(f"{path}: lists {name}, which is not in the tree", file=sys.stderr)
        problems += 1
    named = set()
    for component in bom.get("components", []):
        for licence in component.get("licenses", []):
            named.update(re.findall(r"[A-Za-z0-9.+-]+", licence["expression"]))
    named -= {"AND", "OR", "WITH"}
    with open(os.path.join(docs, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8") as f:
        given = set(re.findall(r"^=+\n([^\n=]+)\n=+$", f.read(), flags=re.M))
    if named != given:
        print(f"{path}: names the licences {sorted(named)}, the notices give the texts of "
              f"{sorted(given)}", file=sys.stderr)
        problems += 1
    print(" ".join(sorted(named)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
