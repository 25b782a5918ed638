#!/usr/bin/env python3
"""The build record of a release (Torvane-VERSION.buildinfo), after Debian's
.buildinfo: what was built (version, commit, the commit's time, platforms),
with which settings (the publisher and copyright of the version resources),
on which architecture, and with which Debian packages, each at its version:
the tools and libraries the build runs and reads, and all they depend on.

  build_record.py write OUT --version V --commit C --epoch T --platforms P
                  --company NAME --copyright TEXT PACKAGE...
  build_record.py field RECORD FIELD
  build_record.py compare RECORD

write: PACKAGE... are the packages the build uses; the record lists them and
every package they depend on, as installed here. field: one field's value.
compare: a line for each package whose version here is not the record's
(or which is not installed here), and for another architecture; nothing
when all agree.
"""

import argparse
import subprocess
import sys

from debian import deb822

FIELDS = ("Format", "Source", "Version", "Commit", "Source-Date-Epoch", "Platforms", "Company",
          "Copyright", "Build-Architecture", "Installed-Build-Depends")


class Failure(Exception):
    pass


def installed_packages():
    """Every installed package: name → (version, dependencies, provides),
    architecture-qualified names under their plain name as well."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f",
         "${db:Status-Status}\t${Package}\t${Version}\t${Pre-Depends}, ${Depends}\t${Provides}\n"],
        check=True, capture_output=True, text=True).stdout
    packages, provided = {}, {}
    for line in out.splitlines():
        status, name, version, depends, provides = line.split("\t")
        if status != "installed":
            continue
        packages[name] = (version, depends)
        for virtual in provides.split(","):
            if virtual.strip():
                provided.setdefault(virtual.split()[0].split(":")[0], name)
    return packages, provided


def closure(roots):
    """The roots and everything they depend on (Pre-Depends and Depends), as
    installed here: name → version. Of alternatives, the first installed."""
    packages, provided = installed_packages()
    found, pending = {}, list(roots)
    while pending:
        name = pending.pop().split(":")[0]
        name = name if name in packages else provided.get(name, name)
        if name in found:
            continue
        if name not in packages:
            raise Failure(f"the build uses {name}, which is not installed")
        version, depends = packages[name]
        found[name] = version
        for relation in depends.split(","):
            for alternative in relation.split("|"):
                dependency = alternative.split()[0].split(":")[0] if alternative.strip() else ""
                if dependency in packages or dependency in provided:
                    pending.append(dependency)
                    break
    return found


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()


def write(args):
    record = deb822.Deb822()
    record["Format"] = "1.0"
    record["Source"] = "Torvane"
    record["Version"] = args.version
    record["Commit"] = args.commit
    record["Source-Date-Epoch"] = args.epoch
    record["Platforms"] = " ".join(args.platforms.split())
    record["Company"] = args.company
    record["Copyright"] = args.copyright
    record["Build-Architecture"] = architecture()
    record["Installed-Build-Depends"] = "".join(
        f"\n {name} (= {version})," for name, version in sorted(closure(args.packages).items())
    ).rstrip(",")
    with open(args.out, "w", encoding="utf-8") as out:
        out.write(record.dump())


def read(path):
    with open(path, encoding="utf-8") as file:
        record = deb822.Deb822(file)
    missing = [field for field in FIELDS if field not in record]
    if missing:
        raise Failure(f"{path} is no build record: no {', '.join(missing)}")
    return record


def recorded_packages(record):
    packages = {}
    for relation in record["Installed-Build-Depends"].split(","):
        name, _, version = relation.strip().partition(" (= ")
        if name:
            packages[name] = version.rstrip(")")
    return packages


def compare(args):
    record = read(args.record)
    recorded = recorded_packages(record)
    packages, _ = installed_packages()
    lines, here = [], architecture()
    if record["Build-Architecture"] != here:
        lines.append(f"architecture: {record['Build-Architecture']} in the record, {here} here")
    for name, version in sorted(recorded.items()):
        installed = packages.get(name, (None,))[0]
        if installed != version:
            lines.append(f"{name}: {version} in the record, {installed or 'not installed'} here")
    for line in lines:
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    writing = commands.add_parser("write")
    writing.add_argument("out")
    for option in ("version", "commit", "epoch", "platforms", "company", "copyright"):
        writing.add_argument(f"--{option}", required=True)
    writing.add_argument("packages", nargs="+")
    field = commands.add_parser("field")
    field.add_argument("record")
    field.add_argument("field")
    comparing = commands.add_parser("compare")
    comparing.add_argument("record")
    args = parser.parse_args()
    try:
        if args.command == "write":
            write(args)
        elif args.command == "field":
            if args.field not in FIELDS:
                raise Failure(f"no field {args.field} in a build record")
            print(read(args.record)[args.field])
        else:
            compare(args)
    except (Failure, OSError) as failure:
        print(f"build_record.py: {failure}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
