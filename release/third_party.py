#!/usr/bin/env python3
"""The third-party notices and the software bill of materials of an
installed tree, from what went into its binaries.

  third_party.py write --build DIR --ninja PROGRAM --maps DIR --source DIR
                       --prefix DIR --binary PATH... --notices FILE --sbom FILE
                       --version VERSION --platform NAME [--knowledge FILE]
  third_party.py rehash --prefix DIR --sbom FILE
  third_party.py signed --unsigned DIR --signed DIR --signatures DIR --archive NAME
                        --sbom FILE

write reads the link maps in --maps (archive members and objects that the
linker took; the project's own objects, whose headers the build's dependency
records list) and finds each file's Debian package. release/third-party.json
says what the build knows of each package: its part's name, licence,
copyright holders and where the licence texts are (--knowledge names
another such file). The notices list every
part with its holders and licence and give each licence text once; the
SBOM (CycloneDX 1.5) lists Torvane, each shipped binary (--binary, relative
to --prefix) with its SHA-256 (and a PE binary with its Authenticode SHA-256
as the property torvane:authenticode-sha256), and each package with its package URL and
licence. rehash sets the binaries' hashes anew, after stripping.

signed writes the bill of a signed release's tree (--signed) from its
unsigned build's tree (--unsigned, from the archive --archive names): each
signed file (its detached signature at its path under --signatures,
FILE.p7s) with the SHA-256 of its signed bytes, its Authenticode SHA-256
(which signing leaves as it is), the SHA-256 of its signer's certificate
(torvane:signer-sha256) and its unsigned bytes' SHA-256
(torvane:unsigned-sha256); and the unsigned build's bill as an external
reference, by its serial number and its SHA-256.

Every file is reproducible: no time but the commit's, sorted entries, and a
serial number made from the commit (a signed bill's, from the unsigned
bill's digest and the signed files').
"""
import argparse
import datetime
import hashlib
import io
import itertools
import json
import os
import re
import subprocess
import sys
import uuid
from urllib.parse import quote

from debian import copyright as debian_copyright

import authenticode

HERE = os.path.dirname(os.path.abspath(__file__))


class Failure(Exception):
    """A failure of the notices, told in one line that names its input."""


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except UnicodeDecodeError as error:
        raise Failure(f"{path}: not UTF-8 text ({error.reason} at byte {error.start})")


def copyright_text(path):
    """A Debian copyright file's text: UTF-8, or Latin-1 in a file older
    than Debian's asking for UTF-8, whose every byte is a letter of it."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def run(*command, cwd=None, check=True):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(command)}: {result.stderr.strip()}")
    return result.stdout


# --- what went in ----------------------------------------------------------

ARCHIVE_MEMBER = re.compile(r"^(/\S.*?\.a)\((.+)\)\s*$")
LOADED = re.compile(r"^LOAD (.+\.o(?:bj)?)\s*$")
MEMBER_SOURCE = re.compile(r"^(?:lib(?:32|64)_lib\w+?_a-)?(.+?)\.o(?:bj|S)?$")


def linked_files(maps):
    """{third-party file: {binary: set of members}}, and {the project's own
    object: set of binaries}."""
    files, objects = {}, {}
    names = sorted(n for n in os.listdir(maps) if n.endswith(".map"))
    if not names:
        raise Failure(f"no link maps in {maps}: build before installing")
    for name in names:
        binary = name[: -len(".map")]
        map_path = os.path.join(maps, name)
        with open(map_path, encoding="utf-8", errors="replace") as map_file:
            for number, line in enumerate(map_file, 1):
                member = ARCHIVE_MEMBER.match(line)
                if member and not MEMBER_SOURCE.match(member.group(2)):
                    raise Failure(f"{map_path}:{number}: archive member {member.group(2)} "
                                  "is no object file")
                loaded = LOADED.match(line)
                if member:
                    path, part = os.path.normpath(member.group(1)), member.group(2)
                elif loaded and loaded.group(1).startswith("/"):
                    path, part = os.path.normpath(loaded.group(1)), None
                elif loaded:
                    objects.setdefault(loaded.group(1), set()).add(binary)
                    continue
                else:
                    continue
                members = files.setdefault(path, {}).setdefault(binary, set())
                if part:
                    members.add(part)
    return files, objects


def dependencies(build, ninja, objects):
    """{object: the files it was compiled from}, from the compiler's
    dependency files where the build keeps them (Makefiles), else from
    Ninja's record of them."""
    found = {}
    depfiles = {o: os.path.join(build, o + ".d") for o in objects}
    if all(os.path.exists(d) for d in depfiles.values()):
        for obj, depfile in depfiles.items():
            text = read_text(depfile).replace("\\\n", " ")
            if not re.match(r"^[^:]+:", text):
                raise Failure(f"{depfile}: no rule \"target: dependencies\"")
            text = re.sub(r"^[^:]+:", "", text, count=1)
            found[obj] = [e.replace("\\ ", " ") for e in re.findall(r"(?:\\ |\S)+", text)]
        return found
    obj = None
    record = f"{ninja} -C {build} -t deps"
    for number, line in enumerate(run(ninja, "-C", build, "-t", "deps",
                                      *sorted(objects)).splitlines(), 1):
        if line.startswith(" ") and obj is not None:
            found[obj].append(line.strip())
        elif ": #deps" in line:
            obj = line.split(": #deps", 1)[0]
            found[obj] = []
        elif line.endswith(": deps not found"):  # compiled without a record, a resource say
            obj = None
            found[line[: -len(": deps not found")]] = []
        elif line.strip():
            raise Failure(f"{record}, line {number}: neither an object nor a dependency: {line}")
    missing = sorted(set(objects) - set(found))
    if missing:
        raise Failure(f"{record}: no record of {missing[0]}: build before installing")
    return found


def compiled_headers(build, ninja, objects, ignored):
    """{header: binaries}: the headers outside the project's own trees that
    the objects of each binary were compiled with."""
    headers = {}
    for obj, entries in dependencies(build, ninja, objects).items():
        for entry in entries:
            path = os.path.normpath(os.path.join(build, entry))
            # Ninja's record splits a name at a quote or an ampersand: the
            # pieces of the project's own files under such a folder name are
            # no files. The system's headers are not under such folders.
            if not os.path.isfile(path):
                continue
            if not any(path == root or path.startswith(root + os.sep) for root in ignored):
                headers.setdefault(path, set()).update(objects[obj])
    return headers


def owners(paths):
    """{path: Debian package} for every path a package owns."""
    found = {}
    for attempt in (lambda p: p, os.path.realpath):
        wanted = {attempt(p): p for p in paths if p not in found}
        if not wanted:
            break
        out = run("dpkg-query", "-S", *sorted(wanted), check=False)
        for line in out.splitlines():
            match = re.match(r"^([^:, ]+)(?::[^,: ]+)?(?:, [^:]+)?: (.+)$", line)
            if match and match.group(2) in wanted:
                found[wanted[match.group(2)]] = match.group(1)
    return found


def package_facts(package):
    out = run("dpkg-query", "-W", "-f=${Version}\t${Architecture}", package)
    version, arch = out.split("\t")
    return version, arch


# --- what the build knows ---------------------------------------------------


# A word of a holder's name in which U+FFFD stands for a letter.
MANGLED_WORD = re.compile(r"\w*\ufffd[\w\ufffd]*")


class Dep5:
    """A package's machine-readable copyright file: the holders and licence
    of each of its source files, and the texts of its licences."""

    def __init__(self, package):
        self.path = os.path.realpath(f"/usr/share/doc/{package}/copyright")
        text = copyright_text(self.path)
        try:
            self.file = debian_copyright.Copyright(io.StringIO(text), strict=False)
        except (debian_copyright.Error, ValueError) as error:
            raise Failure(f"{self.path}: not a machine-readable copyright file: {error}")
        # Some files, Boost's among them, were written by a tool that read
        # Latin-1 sources as UTF-8: "Ion Gazta\ufffdaga" beside "Ion
        # Gazta\u00f1aga". The words the file spells out, for mended().
        self.spellings = {w for w in re.findall(r"\w+", text) if not w.isascii()}
        self.texts = {}
        # Each Files paragraph with the literal beginnings of its globs, which
        # rule most paragraphs out before python-debian compiles a pattern:
        # the files are large, and asked about every piece.
        self.files = []
        try:
            for paragraph in self.file.all_files_paragraphs():
                self.files.append(([re.split(r"[*?\\]", g)[0] for g in paragraph.files],
                                   paragraph))
            paragraphs = list(self.file.all_files_paragraphs()) + list(
                self.file.all_license_paragraphs())
            for paragraph in paragraphs:
                licence = paragraph.license
                if licence is not None and licence.text and licence.synopsis not in self.texts:
                    self.texts[licence.synopsis] = licence.text.strip()
        except ValueError as error:
            raise Failure(f"{self.path}: {error}")

    def mended(self, holder):
        """The holder with each word in which U+FFFD stands for a letter
        spelt as the file spells it elsewhere; a word it spells no other
        way, or more than one, fails."""
        def spelt(match):
            pattern = re.compile("".join("[^\\x00-\\x7f]" if c == "\ufffd" else re.escape(c)
                                         for c in match.group(0)))
            found = {w for w in self.spellings if pattern.fullmatch(w)}
            if len(found) != 1:
                raise Failure(f"{self.path}: \"{holder}\" holds U+FFFD for a letter, and the file "
                              f"spells \"{match.group(0)}\" {'in no' if not found else 'in more than one'} "
                              "other way")
            return found.pop()
        return MANGLED_WORD.sub(spelt, holder)

    def paragraph(self, source):
        """Holders and licence of a source file: the last paragraph that names
        it, as python-debian's find_files_paragraph finds it."""
        try:
            for starts, paragraph in reversed(self.files):
                if any(source.startswith(s) for s in starts) and paragraph.matches(source):
                    if paragraph.license is None:
                        break
                    holders = [h.strip() for h in (paragraph.copyright or "").splitlines()]
                    return [self.mended(h) for h in holders if h], paragraph.license.synopsis
        except ValueError as error:
            raise Failure(f"{self.path}: {error}")
        raise Failure(f"{self.path} names no licence for {source}")


def section(path, start, end):
    text = copyright_text(os.path.realpath(path))
    first = text.find(start)
    last = text.find(end, first)
    if first < 0 or last < 0:
        raise Failure(f"no section \"{start}\" in {path}")
    return text[first : last + len(end)]


def common_licence(name):
    path = f"/usr/share/common-licenses/{name}"
    if not os.path.exists(path):
        raise Failure(f"no {path}")
    return read_text(path).strip()


# --- putting it together ----------------------------------------------------


def read_knowledge(path):
    """What the build knows of each part, with every key that is used."""
    try:
        knowledge = json.loads(read_text(path))
    except json.JSONDecodeError as error:
        raise Failure(f"{path}: not JSON: {error}")

    def need(where, value, key, kind):
        if not isinstance(value, dict) or not isinstance(value.get(key), kind):
            raise Failure(f"{path}: {where} has no {key} ({kind.__name__})")
        return value[key]

    need("the file", knowledge, "licences", dict)
    need("the file", knowledge, "declarations", list)
    for number, part in enumerate(need("the file", knowledge, "parts", list)):
        where = f"part {number}"
        need(where, part, "name", str)
        need(where, part, "packages", list)
        if part.get("licences") != "dep5":
            need(where, part, "licence", str)
            need(where, part, "holders", str)
            for text in need(where, part, "texts", list):
                need(where + " texts", text, "licence", str)
                if "common" not in text:
                    need(where + " texts", text, "section", list)
        for rule in part.get("sources", []):
            need(where + " sources", rule, "match", str)
            need(where + " sources", rule, "source", str)
        headers = part.get("headers")
        if isinstance(headers, dict):
            for key in ("library", "source", "label"):
                need(where + " headers", headers, key, str)
    return knowledge


def part_of(parts, package):
    """The part of the build's knowledge that a package belongs to."""
    for part in parts:
        if any(re.search(p, package) for p in part["packages"]):
            return part
    raise Failure(f"the build knows no licence of {package}")


def linked_pieces(files, owner, parts, shipped):
    """What the linked files bring into the binaries: for each archive
    member (or file) and binary, its package, its file's name, the member,
    the binaries and the member's source file in the package's tree (where
    the part's sources rules name one)."""
    for path in sorted(files):
        if path not in owner:
            raise Failure(f"no Debian package owns {path}: its licence cannot be named")
        name = os.path.basename(path)
        part = part_of(parts, owner[path])
        for binary, members in sorted(files[path].items()):
            where = {shipped.get(binary, binary)}
            for member in sorted(members) or [None]:
                member_source = MEMBER_SOURCE.match(member).group(1) if member else None
                piece = f"{name}({member_source})" if member else name
                source_path = None
                for rule in part.get("sources", []):
                    if re.search(rule["match"], piece):
                        source_path = rule["source"].format(member=member_source,
                                                            name=os.path.splitext(name)[0])
                        break
                yield owner[path], name, member_source, where, source_path


def header_pieces(headers, owner, parts, declarations, shipped):
    """What the compiled headers bring into the binaries, as linked_pieces
    gives it: a header's package, its label, no member, the binaries and
    the header's source file in the package's tree (for a library of
    headers). The headers of declarations only bring nothing."""
    for header in sorted(headers):
        if header not in owner:
            raise Failure(f"no Debian package owns {header}: its licence cannot be named")
        if any(re.search(p, owner[header]) for p in declarations):
            continue
        part = part_of(parts, owner[header])
        if not part.get("headers"):
            continue  # declarations of what the binaries call
        source_path = None
        where = {shipped.get(b, b) for b in headers[header]}
        if isinstance(part["headers"], dict):
            # A library of headers: the part of it that each header belongs
            # to, and where in the package's source tree the header is.
            relative = header.split("/include/", 1)[-1]
            library = re.match(part["headers"]["library"], relative)
            if not library:
                raise Failure(f"no library of {part['name']} holds {header}")
            source_path = part["headers"]["source"].format(library=library.group(1),
                                                           header=relative)
            label = part["headers"]["label"].format(library=library.group(1))
        elif isinstance(part["headers"], str):
            label = part["headers"]
        else:
            label = "libstdc++ headers" if "/c++/" in header else "GCC's own headers"
        yield owner[header], label, None, where, source_path


def package_entry(package, part):
    """A package as the notices and the bill give it, with no pieces yet:
    its part, version and architecture, and its copyright file where the
    part's licences are read from it."""
    version, arch = package_facts(package)
    dep5_file = Dep5(package) if part.get("licences") == "dep5" else None
    return {"part": part, "version": version, "arch": arch, "pieces": {}, "binaries": set(),
            "dep5": dep5_file}


def part_texts(package, part):
    """{licence: text}: the texts of a part's licences, for a part that
    names them (from the common licences, or a section of the package's
    copyright file)."""
    texts = {}
    for text in part["texts"]:
        if "common" in text:
            texts[text["licence"]] = common_licence(text["common"])
        else:
            texts[text["licence"]] = section(f"/usr/share/doc/{package}/copyright",
                                             *text["section"])
    return texts


def piece_licence(entry, source_path, spdx_of):
    """The holders and the licence (SPDX) of a piece of a package, and
    {licence: text} of the texts it needs: from the copyright file's
    paragraph of its source file, else the part's own."""
    dep5_file = entry["dep5"]
    if not dep5_file:
        return [entry["part"]["holders"]], entry["part"]["licence"], {}
    holders, synopsis = dep5_file.paragraph(source_path)
    # A file under several licences at once names them joined by "and".
    names = synopsis.split(" and ")
    texts = {}
    for name in names:
        if name not in spdx_of:
            raise Failure(f"the build knows no SPDX name of {name} ({dep5_file.path})")
        if name not in dep5_file.texts:
            raise Failure(f"{dep5_file.path} holds no text of {name}")
        texts[spdx_of[name]] = dep5_file.texts[name]
    return holders, " AND ".join(spdx_of[name] for name in names), texts


def packages_of(pieces, knowledge):
    """{package: entry}, each with its pieces by label and licence, and
    {licence: text}, of all the pieces."""
    packages, texts = {}, {}
    for package, label, member, binaries, source_path in pieces:
        if package not in packages:
            part = part_of(knowledge["parts"], package)
            packages[package] = package_entry(package, part)
            if not packages[package]["dep5"]:
                texts.update(part_texts(package, part))
        entry = packages[package]
        holders, licence, needed = piece_licence(entry, source_path, knowledge["licences"])
        texts.update(needed)
        piece = entry["pieces"].setdefault((label, licence),
                                           {"members": set(), "holders": set(), "binaries": set()})
        piece["holders"].update(holders)
        piece["binaries"] |= binaries
        if member:
            piece["members"].add(member)
        entry["binaries"] |= binaries
    return packages, texts


def describe(knowledge_file, build, ninja, maps, source, binaries):
    """The packages of what went into the binaries, and the texts of their
    licences (as packages_of gives them)."""
    knowledge = read_knowledge(knowledge_file)
    files, objects = linked_files(maps)
    trees = {os.path.realpath(t) for t in (source, build)} | {os.path.abspath(t) for t in (source, build)}
    headers = compiled_headers(build, ninja, objects, trees)
    owner = owners(sorted(set(files) | set(headers)))
    shipped = {os.path.basename(b): b for b in binaries}
    # Lazily: each piece is taken in before the next is found, so that of
    # several faults the first met is told.
    pieces = itertools.chain(
        linked_pieces(files, owner, knowledge["parts"], shipped),
        header_pieces(headers, owner, knowledge["parts"], knowledge["declarations"], shipped))
    return packages_of(pieces, knowledge)


def commit_facts(source):
    try:
        commit = run("git", "-C", source, "rev-parse", "HEAD").strip()
        time = int(os.environ.get("SOURCE_DATE_EPOCH")
                   or run("git", "-C", source, "log", "-1", "--format=%ct").strip())
        return commit, time
    except (Failure, OSError, ValueError):
        return None, None


def expression(pieces):
    ids = sorted({term for _, licence in pieces for term in licence.split(" AND ")})
    return ids[0] if len(ids) == 1 else " AND ".join(
        f"({i})" if " " in i else i for i in ids)


def write_notices(path, packages, texts):
    with open(os.path.join(HERE, "..", "doc", "third-party-notices-head.txt"), encoding="utf-8") as f:
        out = [f.read().rstrip("\n"), ""]
    for package in sorted(packages, key=lambda p: (packages[p]["part"]["name"], p)):
        e = packages[package]
        out.append(f"{e['part']['name']}")
        out.append(f"  Debian package {package} {e['version']}")
        out.append(f"  in: {', '.join(sorted(e['binaries']))}")
        out.append(f"  licence: {expression(e['pieces'])}")
        for (label, licence), piece in sorted(e["pieces"].items()):
            members = f": {', '.join(sorted(piece['members']))}" if piece["members"] else ""
            out.append(f"  - {label}{members}")
            if piece["binaries"] != e["binaries"]:
                out.append(f"    in: {', '.join(sorted(piece['binaries']))}")
            out.append(f"    Copyright: {'; '.join(sorted(piece['holders']))}")
            out.append(f"    Licence: {licence}")
        out.append("")
    rule = "=" * 78
    for licence in sorted(texts):
        out += [rule, licence, rule, "", texts[licence], ""]
    text = "\n".join(out)
    # U+FFFD is a letter lost on the way: no name or text ships so.
    for number, line in enumerate(text.split("\n"), 1):
        if "\ufffd" in line:
            raise Failure(f"{path}:{number}: U+FFFD, a letter lost: {line.strip()}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def distro():
    facts = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                facts[key] = value.strip('"')
    return f"{facts.get('ID', 'debian')}-{facts.get('VERSION_ID', '')}"


def describe_file(component, prefix):
    """Sets a file component's SHA-256 and, for a PE file, its Authenticode
    SHA-256, which signing leaves as it is."""
    path = os.path.join(prefix, component["name"])
    with open(path, "rb") as f:
        component["hashes"] = [{"alg": "SHA-256", "content": hashlib.sha256(f.read()).hexdigest()}]
    digest = authenticode.sha256(path)
    if digest:
        component["properties"] = [{"name": authenticode.PROPERTY, "value": digest}]
    return component


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, ensure_ascii=False)
        f.write("\n")


def write_sbom(path, packages, prefix, binaries, source, version, platform):
    commit, time = commit_facts(source)
    torvane = {"type": "library", "bom-ref": "torvane", "name": "Torvane", "version": version}
    if commit:
        torvane["properties"] = [{"name": "torvane:commit", "value": commit}]
    metadata = {"component": torvane,
                "properties": [{"name": "torvane:platform", "value": platform}]}
    if time is not None:
        metadata["timestamp"] = datetime.datetime.fromtimestamp(
            time, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    refs, libraries = {}, []
    qualifier = distro()
    for package in sorted(packages):
        e = packages[package]
        purl = (f"pkg:deb/debian/{package}@{quote(e['version'], safe='.~-')}"
                f"?arch={e['arch']}&distro={qualifier}")
        refs[package] = purl
        holders = sorted({h for piece in e["pieces"].values() for h in piece["holders"]})
        libraries.append({
            "type": "library", "bom-ref": purl, "name": package, "version": e["version"],
            "description": e["part"]["name"], "purl": purl,
            "licenses": [{"expression": expression(e["pieces"])}],
            "copyright": "; ".join(holders),
            "properties": [{"name": "torvane:part", "value": f"{label} ({licence})"}
                           for label, licence in sorted(e["pieces"])],
        })
    binaries = sorted(binaries)
    files = [describe_file({"type": "file", "bom-ref": f"file:{b}", "name": b}, prefix)
             for b in binaries]
    dependencies = [{"ref": "torvane", "dependsOn": [f"file:{b}" for b in binaries]}]
    dependencies += [{"ref": f"file:{b}",
                      "dependsOn": sorted(refs[p] for p in packages if b in packages[p]["binaries"])}
                     for b in binaries]
    dependencies += [{"ref": refs[p], "dependsOn": []} for p in sorted(packages)]
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"torvane:{version}:{commit}:{platform}")
    write_json(path, {"$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
                      "bomFormat": "CycloneDX", "specVersion": "1.5",
                      "serialNumber": f"urn:uuid:{serial}", "version": 1, "metadata": metadata,
                      "components": files + libraries, "dependencies": dependencies})


def rehash(prefix, path):
    try:
        bom = json.loads(read_text(path))
        files = [c for c in bom["components"] if c["type"] == "file"]
        for component in files:
            describe_file(component, prefix)
    except json.JSONDecodeError as error:
        raise Failure(f"{path}: not JSON: {error}")
    except (KeyError, TypeError) as error:
        raise Failure(f"{path}: no bill of materials: a component without {error}")
    write_json(path, bom)


SIGNER_PROPERTY = "torvane:signer-sha256"
UNSIGNED_PROPERTY = "torvane:unsigned-sha256"
SBOM = os.path.join("share", "doc", "Torvane", "sbom.cdx.json")


def file_sha256(component):
    return next(h["content"] for h in component["hashes"] if h["alg"] == "SHA-256")


def write_signed_sbom(unsigned, signed, signatures, archive, path):
    """The bill of the signed tree: the unsigned build's, each signed file
    described by its signed bytes and its signer, the unsigned bill
    referenced by its digest."""
    with open(os.path.join(unsigned, SBOM), "rb") as f:
        raw = f.read()
    bom = json.loads(raw)
    signed_digests = []
    for component in (c for c in bom["components"] if c["type"] == "file"):
        signature = os.path.join(signatures, component["name"] + ".p7s")
        if not os.path.isfile(signature):
            continue
        before, code = file_sha256(component), authenticode.sha256(
            os.path.join(signed, component["name"]))
        describe_file(component, signed)
        if code is None or code != next(p["value"] for p in component["properties"]
                                        if p["name"] == authenticode.PROPERTY):
            raise Failure(f"{component['name']}: its Authenticode SHA-256 signed is not the "
                          "unsigned bill's")
        try:
            signer = authenticode.signature_signers(signature)[0][0]
        except (authenticode.Malformed, IndexError) as malformed:
            raise Failure(f"{signature}: not a signature it can read: {malformed or 'cut short'}")
        component["properties"] = [p for p in component["properties"]
                                   if p["name"] == authenticode.PROPERTY] + [
            {"name": SIGNER_PROPERTY, "value": signer},
            {"name": UNSIGNED_PROPERTY, "value": before}]
        signed_digests.append(file_sha256(component))
    if not signed_digests:
        raise Failure(f"{signatures}: no signature of a file of the bill")
    unsigned_digest = hashlib.sha256(raw).hexdigest()
    unsigned_serial = bom["serialNumber"].removeprefix("urn:uuid:")
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(
        uuid.NAMESPACE_URL, ":".join(["torvane:signed", unsigned_digest] + signed_digests)))
    bom["externalReferences"] = [{
        "type": "bom", "url": f"urn:cdx:{unsigned_serial}/{bom['version']}",
        "comment": f"the bill of the unsigned build, {SBOM} of {archive}",
        "hashes": [{"alg": "SHA-256", "content": unsigned_digest}]}]
    write_json(path, bom)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    write = sub.add_parser("write")
    for option in ("build", "ninja", "maps", "source", "prefix", "notices", "sbom", "version",
                   "platform"):
        write.add_argument("--" + option, required=True)
    write.add_argument("--binary", action="append", required=True)
    write.add_argument("--knowledge", default=os.path.join(HERE, "third-party.json"))
    again = sub.add_parser("rehash")
    again.add_argument("--prefix", required=True)
    again.add_argument("--sbom", required=True)
    signed = sub.add_parser("signed")
    for option in ("unsigned", "signed", "signatures", "archive", "sbom"):
        signed.add_argument("--" + option, required=True)
    args = parser.parse_args()
    try:
        if args.command == "rehash":
            rehash(args.prefix, args.sbom)
            return 0
        if args.command == "signed":
            write_signed_sbom(args.unsigned, args.signed, args.signatures, args.archive, args.sbom)
            return 0
        packages, texts = describe(args.knowledge, args.build, args.ninja, args.maps, args.source, args.binary)
        for output in (args.notices, args.sbom):
            os.makedirs(os.path.dirname(output), exist_ok=True)
        write_notices(args.notices, packages, texts)
        write_sbom(args.sbom, packages, args.prefix, args.binary, args.source, args.version,
                   args.platform)
    except Failure as failure:
        print(f"third-party notices: {failure}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"third-party notices: {error.filename}: {error.strerror}", file=sys.stderr)
        return 1

    return 0


if __name__ == "__main__":
    sys.exit(main())
