#!/usr/bin/env python3
"""Checks the software bill of materials of an unpacked release tree: it is
valid CycloneDX 1.5 JSON, it names every shipped binary of the tree with
that binary's SHA-256 (a PE binary also with its Authenticode SHA-256) and
no other file, and the notices beside it give the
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "release"))
import authenticode  # noqa: E402

BASE = "http://cyclonedx.org/schema/"


class Failure(Exception):
    """An input that cannot be checked, told in one line that names it."""


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError as error:
        raise Failure(f"{path}: {error.strerror}")
    except (json.JSONDecodeError, UnicodeDecodeError) as error:
        raise Failure(f"{path}: not JSON: {error}")


def main(schemas, tree, binaries):
    store = {}
    for name in os.listdir(schemas):
        if name.endswith(".schema.json"):
            store[BASE + name] = read_json(os.path.join(schemas, name))
    schema = store.get(BASE + "bom-1.5.SNAPSHOT.schema.json")
    if schema is None:
        raise Failure(f"{schemas}: no bom-1.5.SNAPSHOT.schema.json")
    docs = os.path.join(tree, "share", "doc", "Torvane")
    path = os.path.join(docs, "sbom.cdx.json")
    bom = read_json(path)
    resolver = jsonschema.RefResolver(schema["$id"], schema, store=store)
    errors = sorted(jsonschema.Draft7Validator(schema, resolver=resolver).iter_errors(bom),
                    key=str)
    for error in errors:
        print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}", file=sys.stderr)
    if errors:
        return 1  # what follows reads keys that the schema requires
    files = {c["name"]: c for c in bom.get("components", []) if c.get("type") == "file"}
    listed = {name: c["hashes"][0]["content"] for name, c in files.items() if c.get("hashes")}
    problems = 0
    for binary in binaries:
        with open(os.path.join(tree, binary), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if listed.pop(binary, None) != digest:
            print(f"{path}: no SHA-256 {digest} for {binary}", file=sys.stderr)
            problems += 1
        expected = authenticode.sha256(os.path.join(tree, binary))
        given = [p["value"] for p in files.get(binary, {}).get("properties", [])
                 if p.get("name") == authenticode.PROPERTY]
        if given != ([expected] if expected else []):
            print(f"{path}: Authenticode SHA-256 of {binary} is {given}, not {expected}",
                  file=sys.stderr)
            problems += 1
    for name in listed:
        print(f"{path}: lists {name}, which is not in the tree", file=sys.stderr)
        problems += 1
    named = set()
    for component in bom.get("components", []):
        for licence in component.get("licenses", []):
            named.update(re.findall(r"[A-Za-z0-9.+-]+", licence.get("expression", "")))
    named -= {"AND", "OR", "WITH"}
    notices = os.path.join(docs, "THIRD-PARTY-NOTICES.txt")
    try:
        with open(notices, encoding="utf-8") as f:
            given = set(re.findall(r"^=+\n([^\n=]+)\n=+$", f.read(), flags=re.M))
    except (OSError, UnicodeDecodeError) as error:
        raise Failure(f"{notices}: cannot be read: {error}")
    if not named:
        print(f"{path}: names no licence", file=sys.stderr)
        problems += 1
    if named != given:
        print(f"{path}: names the licences {sorted(named)}, the notices give the texts of "
              f"{sorted(given)}", file=sys.stderr)
        problems += 1
    print(" ".join(sorted(named)))
    return 1 if problems else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
    except Failure as failure:
        print(failure, file=sys.stderr)
        sys.exit(1)
