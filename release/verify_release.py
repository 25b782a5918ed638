#!/usr/bin/env python3
"""Checks a signed release, as anyone who holds it can:
  scripts/verify-release [--signer SHA256] [--gpg-fingerprint FPR] [--binaries-only]
                         [--version V] [--commit HEX] [--ca-file FILE] [--rebuild]
                         [--output DIR] [DIST]

DIST (default dist/) holds the unsigned release with its SHA256SUMS and, in
DIST/signed/, what scripts/sign wrote. It passes only what a pin
authenticates, and its last lines say what that was:

--gpg-fingerprint FPR  the 40 hex digits of the OpenPGP key that must have
    signed both SHA256SUMS (SHA256SUMS.asc), given out of band; subkeys of
    it count as the key, which must be in gpg's keyring. Signed so, every
    file the sums list is authenticated, archives' entries and the build
    record included. A signature that is bad, by a revoked or expired key,
    expired, or that gpg cannot check fails, in words. Without this pin, a
    SHA256SUMS.asc is not checked: it decides nothing.
--signer SHA256  the SHA-256 fingerprint of the Authenticode signing
    certificate; every signature (nested ones included) in every PE file of
    every signed archive and in every signed package must be by it. With
    this pin alone only those files are authenticated: it fails, naming how
    many files (archives' entries included) were not, unless
    --binaries-only is given, when it passes and names them.
--rebuild  once the signatures are checked, makes the unsigned release
    anew in a clean clone of this checkout, from the commit and with the
    settings of its build record, and requires the files DIST/SHA256SUMS
    lists (the build record aside) byte for byte. With --signer, they then
    count as reproduced from that commit, and only the build record, the
    sums and their OpenPGP signatures stay unauthenticated.
--version V, --commit HEX  fail a release of another version (its build
    record and each signed binary's file version) or of another commit
    (its full id: 40 hex digits, or 64 where git names objects by SHA-256).
    --commit is held against the build record alone, so it needs
    --gpg-fingerprint or --rebuild, which authenticate that (a usage error
    without either).
--ca-file FILE  the authorities to verify the Authenticode signatures
    against (default: the system's).
--output DIR  writes the files it verified, as it copied them, into DIR,
    which it makes, empty, before it checks anything (an existing DIR, or
    one it cannot make, is refused): deploy from there. It writes only
    authenticated files, so it needs --gpg-fingerprint or --rebuild (a
    usage error without either, --binaries-only included); under
    --rebuild without --gpg-fingerprint it leaves out the build record, the
    sums and their OpenPGP signatures, and says so. Not verified, DIR is
    removed.
Without any pin it checks all else and fails: not verified, nothing is
pinned. Each option at most once; the command line is checked whole
(--output first, then --ca-file, then DIST) before anything else.

What it checks: DIST and DIST/signed/ hold, before anything but their
sums is copied, only names a release of the version the build record's
name gives can hold, of at most 256 MiB in all; then exactly the files
that the build record's version and platforms call for (scripts/package's and
scripts/sign's, beside the sums and their signatures), each listed in its
sums; anything else, any link, a file with more than one hard link and a
name that is not a plain file name fail, named with its characters
escaped. The files are copied once, and all after reads only the copy.
The record's version is held against each signed binary's file version,
its version and platforms against each signed package's.
Every archive is read whole: a zip only when its local entries and its
central directory are the same entries in the same order, with no byte
that no entry holds (no comment, nothing before or between), each
entry's data decompressed and counted (what it holds, not what its
headers declare, against 256 MiB); a tar.gz as one gzip stream of tar
members and nothing after, each member's header of the forms tar
--format=gnu writes for a release (GNU's, of a file, folder or link, or
a long name; no pax, sparse or ustar header, no bytes where GNU keeps
times). Each entry of every archive, unpacked or not, is a plain file or
folder (in a tar.gz also a link to a file beside it) under the archive's
one top folder, with a plain name that Windows reads as written, each
name once, case aside; any other is refused, named with its characters
escaped. Every PE file of each signed archive (by its content) and each
signed package must carry signatures that verify, by one signer; each
detached signature attached to the unsigned file gives the signed file
byte for byte, each signed package is the unsigned package's tree built
anew around the signed binaries with its signature, and the signed
archives differ from the unsigned ones in nothing else. Each signed
archive's bill is its unsigned build's with the signed files' digests and
signer, and the bill beside it (Torvane-VERSION-PLATFORM.cdx.json) is the
same file.

Exit status: 0 verified (what was authenticated is said in the last
lines), 1 not verified or a check failed (the last line says which), 2 a
usage error, said in one line (an option unknown, given twice, without its
value, with one of the wrong form or without the pin it needs, a second
DIST, an --output that cannot be made), 3 its output could not be written
(standard output or error closed or full): what it said is incomplete,
whatever it found.
"""
import base64
import datetime
import filecmp
import hashlib
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib

from debian import deb822

import authenticode
import msi
from pe_check import NotPE, version_strings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"
# A file of the release, an archive unpacked, at most this many bytes.
LIMIT = 256 << 20
PLAIN_NAME = re.compile(rb"[A-Za-z0-9][A-Za-z0-9._+-]*")
PLAIN_PATH_PART = re.compile(r"[A-Za-z0-9_+-][A-Za-z0-9._+-]*")
SUMS_LINE = re.compile(rb"[0-9a-f]{64} [ *]")
VERSION = re.compile(r"[0-9]+(\.[0-9]+)*")
# git names a commit by its SHA-1, or by its SHA-256 in a repository made so.
COMMIT = re.compile(r"[0-9a-f]{40}|[0-9a-f]{64}")
COMMIT_DIGITS = "40 hex digits (SHA-1) or 64 (SHA-256)"
# Windows opens a device for these names, whatever follows a dot.
DEVICES = re.compile(r"con|prn|aux|nul|com[0-9]|lpt[0-9]|conin\$|conout\$")
PLATFORMS = ("win32", "win64", "linux-x86_64")
RECORD_FIELDS = ("Format", "Source", "Version", "Commit", "Source-Date-Epoch", "Platforms",
                 "Company", "Copyright", "Build-Architecture", "Installed-Build-Depends")
UNTRUSTED_ROOT = re.compile(r"Verify error: (self-signed certificate|unable to get local issuer certificate)")


class Failure(Exception):
    """A check that fails, told in one line."""


class UsageError(Failure):
    """A command line that cannot be used as given, told in one line."""


class OutputError(Exception):
    """Standard output or error closed, or a write to it that failed."""


def written_at_once(stream):
    """A standard stream that writes each text as it is given, escaping
    what its encoding cannot hold, so that a write that fails leaves nothing
    to fail again at exit; None where it is closed."""
    if stream is None:
        return None
    return io.TextIOWrapper(io.FileIO(stream.fileno(), "w", closefd=False), encoding=stream.encoding,
                            errors="backslashreplace", write_through=True)


def write(stream, text):
    if stream is None:
        raise OutputError("closed")
    try:
        stream.write(text)
    except OSError as e:
        raise OutputError(e.strerror or str(e))


def say(line):
    write(sys.stdout, f"verify-release: {line}\n")


def escaped(name):
    """A name (bytes) as one line: as it is in quotes where every byte is
    printable ASCII, else $'...' with its other bytes escaped."""
    if all(0x20 <= b < 0x7F and b != 0x27 for b in name):
        return "'" + name.decode() + "'"
    special = {0x0A: "\\n", 0x09: "\\t", 0x0D: "\\r", 0x27: "\\'", 0x5C: "\\\\"}
    return "$'" + "".join(special.get(b, chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}")
                          for b in name) + "'"


def run(*command, env=None, cwd=None):
    """A command's exit status and its output and errors as one text; a
    command that cannot be started fails as one that fails."""
    try:
        done = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as e:
        return 127, f"{command[0]}: {e.strerror}"
    return done.returncode, done.stdout.decode("utf-8", "replace")


def python(script, *arguments, env=None):
    return run(PYTHON, os.path.join(HERE, script), *arguments, env=env)


def utc(epoch):
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


# --- the folders -------------------------------------------------------------

def folder_names(folder, shown, subfolder=None):
    """The names in a release folder, listed without following links; a
    link, anything but a plain file (a folder of the name given aside), a
    file with more than one hard link (it could be changed through its other
    name after the check) or a name that is no plain file name fails,
    naming it."""
    names = []
    try:
        entries = os.scandir(os.fsencode(folder))
    except OSError as e:
        raise Failure(f"{shown}: cannot be listed ({e.strerror})")
    with entries:
        for entry in entries:
            if not PLAIN_NAME.fullmatch(entry.name):
                raise Failure(f"{shown}/{escaped(entry.name)}: not a plain file name")
            name = entry.name.decode()
            try:
                info = entry.stat(follow_symlinks=False)
            except OSError as e:
                raise Failure(f"{shown}/{name}: gone or unreadable while it was listed ({e.strerror})")
            if stat.S_ISLNK(info.st_mode):
                raise Failure(f"{shown}/{name}: a link, which a release never holds")
            if stat.S_ISDIR(info.st_mode) and name == subfolder:
                continue
            if not stat.S_ISREG(info.st_mode):
                raise Failure(f"{shown}/{name}: not a plain file")
            if info.st_nlink != 1:
                raise Failure(f"{shown}/{name}: a file with {info.st_nlink} hard links, which could be"
                              " changed through another name after the check: a release's files have one")
            names.append(name)
    return sorted(names)


def copy_in(folder, shown, target, name, budget):
    """Copies a file of the release, opened without following a link, if it
    is still a plain file with one link, of at most the budget's bytes;
    returns how many it copied."""
    try:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as e:
        raise Failure(f"{shown}/{name}: cannot be opened as a plain file ({e.strerror})")
    with os.fdopen(fd, "rb") as source:
        info = os.fstat(source.fileno())
        if not stat.S_ISREG(info.st_mode):
            raise Failure(f"{shown}/{name}: not a plain file")
        if info.st_nlink != 1:
            raise Failure(f"{shown}/{name}: a file with {info.st_nlink} hard links, which could be"
                          " changed through another name after the check: a release's files have one")
        with open(os.path.join(target, name), "xb") as copy:
            written = 0
            while chunk := source.read(1 << 20):
                written += len(chunk)
                if written > budget:
                    raise Failure(f"{shown}/{name}: the release's files with it more than {LIMIT} bytes,"
                                  " more than a release holds")
                copy.write(chunk)
    return written


def sums_names(path, shown):
    """The names a SHA256SUMS lists with their digests; a line of any other
    form than sha256sum's, a name listed twice or a file too large fails."""
    if os.path.getsize(path) > 65536:
        raise Failure(f"{shown}: larger than a release's sums")
    with open(path, "rb") as f:
        data = f.read()
    listed = {}
    lines = data.split(b"\n")
    for line in lines[:-1] if lines[-1] == b"" else lines:
        name = line[66:]
        if not SUMS_LINE.match(line) or not PLAIN_NAME.fullmatch(name):
            raise Failure(f"{shown}: a line that is not the SHA-256 and the plain name of a file:"
                          f" {escaped(line)}")
        if name.decode() in listed:
            raise Failure(f"{shown} lists {name.decode()} twice")
        listed[name.decode()] = line[:64].decode()
    return listed


def release_files(kind, version, platforms):
    """The files of a release of a version for platforms: those
    scripts/package writes (but SHA256SUMS), or, signed, those scripts/sign
    writes into signed/ (but SHA256SUMS and SHA256SUMS.asc)."""
    suffixes = {("unsigned", True): (".zip", "-debug.zip", ".msi"),
                ("signed", True): (".zip", ".msi", ".cdx.json"),
                ("unsigned", False): (".tar.gz", "-debug.tar.gz"), ("signed", False): ()}
    files = [f"Torvane-{version}-{platform}{suffix}" for platform in platforms
             for suffix in suffixes[kind, platform.startswith("win")]]
    windows = any(platform.startswith("win") for platform in platforms)
    if windows:
        files.append(f"Torvane-{version}-msi.json")
    if kind == "unsigned":
        files.append(f"Torvane-{version}.buildinfo")
    elif windows:
        files.append(f"Torvane-{version}-signatures.zip")
    return files


def exactly(shown, listed, present, allowed, expected):
    """The folder holds exactly the files expected (and those allowed), and
    its sums list exactly those; each failure names the file."""
    for name in listed:
        if name not in expected:
            raise Failure(f"{shown}/SHA256SUMS lists {name}, which is not part of the release")
    for name in present:
        if name not in expected and name not in allowed:
            raise Failure(f"{shown}/{name}: not part of the release (neither listed in its sums nor one"
                          " of the files the release holds)")
    for name in expected:
        if name not in present:
            raise Failure(f"{shown}/{name}: missing")
        if name not in listed:
            raise Failure(f"{shown}/{name}: not listed in {shown}/SHA256SUMS")


# --- OpenPGP -----------------------------------------------------------------

def openpgp_signer(sums, signature, pin, shown):
    """The primary key's fingerprint and the signer's user id of the
    signature of a SHA256SUMS, when every signature there is good, by a key
    neither revoked nor expired, and by the pinned key or a subkey of it."""
    done = subprocess.run(["gpg", "--batch", "--status-fd", "1", "--verify", signature, sums],
                          stdin=subprocess.DEVNULL, capture_output=True)
    log = [line for line in done.stderr.decode("utf-8", "replace").splitlines()
           if not re.fullmatch(r"gpg: *", line)]
    last = log[-1] if log else ""
    signature_shown, sums_shown = f"{shown}/SHA256SUMS.asc", f"{shown}/SHA256SUMS"
    signatures = good = 0
    primary = uid = ""
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if not line.startswith("[GNUPG:] "):
            continue
        keyword, _, fields = line[9:].partition(" ")
        first, _, rest = fields.partition(" ")
        if keyword == "NEWSIG":
            signatures += 1
        elif keyword == "GOODSIG":
            uid = rest
        elif keyword == "VALIDSIG":
            primary = fields.split(" ")[-1].lower()
            if primary != pin:
                raise Failure(f"{signature_shown}: signed by the OpenPGP key {primary}, not by the"
                              f" pinned {pin}")
            good += 1
        elif keyword == "REVKEYSIG":
            raise Failure(f"{signature_shown}: made by the OpenPGP key {first} ({rest}), which has been"
                          " revoked: what it signs is not to be trusted")
        elif keyword == "EXPKEYSIG":
            raise Failure(f"{signature_shown}: made by the OpenPGP key {first} ({rest}), which has expired")
        elif keyword == "EXPSIG":
            raise Failure(f"{signature_shown}: the signature has expired")
        elif keyword == "BADSIG":
            raise Failure(f"{signature_shown}: a bad signature: {sums_shown} is not what the key"
                          f" {first} signed")
        elif keyword == "ERRSIG":
            if fields.split(" ")[5:6] == ["9"]:
                raise Failure(f"{signature_shown}: cannot be checked: the OpenPGP key {first} is not in the"
                              " keyring (gpg --import it, and compare its fingerprint)")
            raise Failure(f"{signature_shown}: cannot be checked (gpg: {last})")
    if signatures == 0 or good != signatures:
        raise Failure(f"{signature_shown} does not verify: {last}")
    return primary, uid


# --- archives ----------------------------------------------------------------

def shown_text(text):
    """A line read from a file of the release (what the build record says)
    as it is where it is printable ASCII, else escaped."""
    return text if all(" " <= c <= "~" for c in text) else escaped(text.encode())


def entry_name(name):
    """An archive entry's name (bytes) as it is where it is a plain path,
    else escaped."""
    return name.decode() if PLAIN_NAME.fullmatch(name.replace(b"/", b"x")) else escaped(name)


class Entry:
    """An archive's entry: its name (bytes) and mode; a zip's also its time
    and where its data is; a tar's link its target (bytes)."""

    def __init__(self, name, mode, time=0, start=0, end=0, method=0, crc=0, size=0, link=None):
        self.name, self.mode, self.time, self.link = name, mode, time, link
        self.start, self.end, self.method, self.crc, self.size = start, end, method, crc, size

    def is_folder(self):
        return stat.S_ISDIR(self.mode)


LOCAL, CENTRAL, END = b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06"


def zip_entries(data, shown):
    """The entries of a zip archive, read from its bytes: its central
    directory and its local entries must be the same entries in the same
    order, and every byte of it an entry's, the directory's or its end's."""
    if len(data) < 22 or data[-22:-18] != END:
        at = data.rfind(END)
        if at < 0:
            raise Failure(f"{shown}: not a zip archive")
        raise Failure(f"{shown}: {len(data) - at - 22} bytes after its end of central directory that no"
                      " entry holds (a comment)")
    disk, first_disk, here, count, size, offset, comment = struct.unpack_from(
        "<HHHHIIH", data, len(data) - 18)
    if comment:
        raise Failure(f"{shown}: a comment, which no entry holds")
    if disk or first_disk or here != count or offset + size != len(data) - 22:
        raise Failure(f"{shown}: a central directory that is not where its end says")
    central, at = [], offset
    for _ in range(count):
        if data[at:at + 4] != CENTRAL or at + 46 > offset + size:
            raise Failure(f"{shown}: fewer entries in its central directory than its end says")
        (made, _, flags, method, time, date, crc, packed, unpacked, name_size, extra_size, comment_size,
         _, _, attributes, local) = struct.unpack_from("<HHHHHHIIIHHHHHII", data, at + 4)
        name = data[at + 46:at + 46 + name_size]
        if comment_size:
            raise Failure(f"{shown}: {escaped(name)}: a comment, which no entry holds")
        # An extra field can give an entry another name (Info-ZIP's Unicode
        # path) or size to an extractor: a release's zips have none.
        if extra_size:
            raise Failure(f"{shown}: {escaped(name)}: an extra field, which no entry of a release holds")
        if made >> 8 != 3:
            raise Failure(f"{shown}: {escaped(name)}: not made on a Unix system, as a release's entries are")
        central.append((name, flags, method, date << 16 | time, crc, packed, unpacked, attributes >> 16,
                        local))
        at += 46 + name_size + extra_size
    if at != offset + size:
        raise Failure(f"{shown}: bytes in its central directory that no entry of it holds")
    entries, at = [], 0
    for name, flags, method, time, crc, packed, unpacked, mode, local in central:
        if local > at:
            where = "before its first entry" if at == 0 else f"before {escaped(name)}"
            raise Failure(f"{shown}: {local - at} bytes {where} that no entry holds")
        if local < at or data[at:at + 4] != LOCAL or at + 30 > offset:
            raise Failure(f"{shown}: {escaped(name)}: no local entry where its central directory says")
        (_, local_flags, local_method, local_time, local_date, local_crc, local_packed, local_unpacked,
         name_size, extra_size) = struct.unpack_from("<HHHHHIIIHH", data, at + 4)
        start = at + 30 + name_size + extra_size
        if extra_size:
            raise Failure(f"{shown}: {escaped(name)}: an extra field, which no entry of a release holds")
        if (data[at + 30:at + 30 + name_size] != name or local_flags != flags or local_method != method
                or local_date << 16 | local_time != time or (local_crc, local_packed, local_unpacked)
                != (crc, packed, unpacked)):
            raise Failure(f"{shown}: {escaped(name)}: its local entry is not the one its central"
                          " directory lists")
        if flags & 0x9 or method not in (0, 8) or 0xFFFFFFFF in (packed, unpacked, local):
            raise Failure(f"{shown}: {escaped(name)}: encrypted, with a data descriptor, of 4 GiB or"
                          " compressed otherwise than deflated: not a release's entry")
        entries.append(Entry(name, mode, time, start, start + packed, method, crc, unpacked))
        at = start + packed
    if at < offset:
        if data[at:at + 4] == LOCAL and at + 30 <= offset:
            size = struct.unpack_from("<HH", data, at + 26)
            hidden = data[at + 30:at + 30 + size[0]]
            raise Failure(f"{shown}: a local entry that its central directory does not list:"
                          f" {entry_name(hidden)}")
        raise Failure(f"{shown}: {offset - at} bytes before its central directory that no entry holds")
    if at > offset:
        raise Failure(f"{shown}: entries that run into its central directory")
    return entries


def entry_data(data, entry, shown, budget):
    """The data of an entry, decompressed and counted as it is read: more
    than its headers declare, or than the budget left, fails; so does a CRC
    or a deflated stream that does not end with the entry."""
    name = entry_name(entry.name)
    packed = memoryview(data)[entry.start:entry.end]
    if entry.method == 0:
        out = bytes(packed)
    else:
        inflate = zlib.decompressobj(-15)
        try:
            out = inflate.decompress(packed, min(entry.size, budget) + 1)
        except zlib.error as e:
            raise Failure(f"{shown}: {name}: its data cannot be decompressed ({e})")
        if len(out) <= min(entry.size, budget) and not inflate.eof:
            raise Failure(f"{shown}: {name}: its data ends before its deflated stream does")
        if inflate.eof and inflate.unused_data:
            raise Failure(f"{shown}: {name}: {len(inflate.unused_data)} bytes after its deflated data that"
                          " no entry holds")
    if len(out) > entry.size:
        raise Failure(f"{shown}: {name}: more than the {entry.size} bytes its headers declare")
    if len(out) > budget:
        raise Failure(f"{shown}: more than {LIMIT >> 20} MiB unpacked")
    if len(out) != entry.size:
        raise Failure(f"{shown}: {name}: {len(out)} bytes, not the {entry.size} its headers declare")
    if zlib.crc32(out) != entry.crc:
        raise Failure(f"{shown}: {name}: its data is not what its CRC says")
    return out


def read_zip(path, shown, top, into=None):
    """Reads a zip archive whole (see zip_entries and entry_data) once its
    entries pass check_paths; with a folder, unpacks it there. Returns its
    entries."""
    with open(path, "rb") as f:
        data = f.read()
    entries = zip_entries(data, shown)
    check_paths(entries, shown, top)
    budget = LIMIT
    for entry in entries:
        out = entry_data(data, entry, shown, budget)
        budget -= len(out)
        if into is not None:
            target = os.path.join(into, entry.name.decode())
            if entry.is_folder():
                os.makedirs(target, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "xb") as f:
                    f.write(out)
                os.chmod(target, stat.S_IMODE(entry.mode) & 0o755 | 0o600)
    return entries


def entry_kind(entry):
    """What an entry that is neither a file nor a folder is."""
    if entry.link is not None and not stat.S_ISLNK(entry.mode):
        return "a hard link"
    return {"l": "a link", "p": "a FIFO", "c": "a device", "b": "a device",
            "s": "a socket"}.get(stat.filemode(entry.mode)[0], "of another type")


def check_paths(entries, shown, top, links=False):
    """An archive holds only plain files and folders (and, with links, links
    to a file beside them) under its one top folder, with plain names that
    Windows reads as written, each name once (case aside), no file where a
    folder is: whether or not it is unpacked, an extractor would write each
    entry as it is."""
    seen, files, folders, named = set(), set(), set(), {}
    for entry in entries:
        try:
            name = entry.name.decode("ascii")
        except UnicodeDecodeError:
            name = None
        # Plain once the path is checked, but escaped all the same where
        # it is named, as every name read from an archive is.
        shown_name = entry_name(entry.name)
        typed = stat.S_ISDIR(entry.mode) or stat.S_ISREG(entry.mode) or links and stat.S_ISLNK(entry.mode)
        if not typed or (name is not None and name.endswith("/") != entry.is_folder()):
            kind = "" if typed else f" ({entry_kind(entry)})"
            raise Failure(f"{shown}: {escaped(entry.name)}: neither a file nor a folder{kind}")
        parts = name.rstrip("/").split("/") if name is not None else []
        if not parts or parts[0] != top or not all(PLAIN_PATH_PART.fullmatch(p) for p in parts[1:]):
            raise Failure(f"{shown}: an entry that is not a plain path under {top}/: {escaped(entry.name)}")
        # Windows sees names equal but for case as one, drops a trailing dot
        # and opens a device for CON, NUL, COM1 and the like.
        key = name.lower().rstrip("/")
        if key in seen:
            raise Failure(f"{shown}: {shown_name}: twice in the archive, as Windows reads names (case aside)")
        seen.add(key)
        named[name] = entry
        for part in key.split("/"):
            if part.endswith("."):
                raise Failure(f"{shown}: {shown_name}: a name that ends in a dot, which Windows drops")
            if DEVICES.fullmatch(part.split(".")[0]):
                raise Failure(f"{shown}: {shown_name}: a name that Windows takes for a device"
                              f" ({part.split('.')[0]})")
        folder = key
        while "/" in folder:
            folder = folder.rsplit("/", 1)[0]
            if folder in files:
                raise Failure(f"{shown}: {shown_name}: under a name that is a file of the archive")
            folders.add(folder)
        if entry.is_folder():
            folders.add(key)
        else:
            if key in folders:
                raise Failure(f"{shown}: {shown_name}: a file of the name of a folder of the archive")
            files.add(key)
    # A link (a shared object's names) leads, through links beside it, to a
    # file beside it: nothing an extractor writes through it lands elsewhere.
    for name, entry in named.items():
        if not stat.S_ISLNK(entry.mode):
            continue
        folder, followed, target = name.rsplit("/", 1)[0], {name}, entry
        while target is not None and stat.S_ISLNK(target.mode):
            link = target.link.decode("ascii", "replace")
            path = f"{folder}/{link}"
            target = named.get(path) if PLAIN_PATH_PART.fullmatch(link) and path not in followed else None
            followed.add(path)
        if target is None or not stat.S_ISREG(target.mode):
            raise Failure(f"{shown}: {entry_name(entry.name)}: a link to {escaped(entry.link)}, which is"
                          " not a file beside it in the archive")


# The member headers tar --format=gnu writes for a release (release.sh):
# GNU's magic, files, folders and links (hard links, FIFOs and devices
# kept for check_paths to name), long names and link targets ('L', 'K'),
# and nothing where GNU keeps times and sparse maps but other readers read
# a name's prefix. Any other form (pax, sparse, ustar) refused: readers
# could each take its member for another.
GNU_MAGIC = b"ustar  \0"
GNU_TYPES = {b"0", b"1", b"2", b"3", b"4", b"5", b"6", b"L", b"K"}


def check_tar_headers(tar, shown):
    """Every member header of a tar is of the form the release's tars hold
    (see GNU_TYPES), read from its bytes before any reader parses it."""
    at, long_name = 0, None
    while at + 512 <= len(tar) and tar[at:at + 512].strip(b"\0"):
        header = tar[at:at + 512]
        kind, size = header[156:157], header[124:136].rstrip(b"\0 ")
        name = long_name or header[:100].split(b"\0")[0]
        if not re.fullmatch(rb"[0-7]{1,12}", size):
            raise Failure(f"{shown}: {escaped(name)}: a size that is no octal number")
        data, size = at + 512, int(size, 8)
        following = data + -(-size // 512) * 512
        # A pax header is named by the member it describes.
        if kind in (b"x", b"g"):
            name = tar[following:following + 100].split(b"\0")[0]
        member = f"{shown}: {escaped(name)}"
        if kind not in GNU_TYPES:
            what = {b"x": "a pax header", b"g": "a pax header", b"S": "a GNU sparse member"}.get(
                kind, f"a member of type {escaped(kind)}")
            raise Failure(f"{member}: {what}, which the release's tars never hold")
        if header[257:265] != GNU_MAGIC:
            raise Failure(f"{member}: a member header of another form than GNU tar's, which the release's"
                          " tars are written in")
        if header[345:].strip(b"\0"):
            raise Failure(f"{member}: bytes where GNU tar keeps times and sparse maps, which other readers"
                          " take for a prefix of its name: the release's tars hold none")
        if kind == b"L":
            long_name = tar[data:data + size].split(b"\0")[0]
        elif kind != b"K":
            long_name = None
        at = following


# The tar member types a release holds, as the modes of check_paths.
TAR_MODES = {tarfile.REGTYPE: stat.S_IFREG, tarfile.AREGTYPE: stat.S_IFREG, tarfile.DIRTYPE: stat.S_IFDIR,
             tarfile.SYMTYPE: stat.S_IFLNK, tarfile.FIFOTYPE: stat.S_IFIFO, tarfile.CHRTYPE: stat.S_IFCHR,
             tarfile.BLKTYPE: stat.S_IFBLK}


def read_tar(path, shown, top):
    """The members of a gzip-compressed tar archive, read whole: one gzip
    stream and nothing after it, decompressed and counted (at most LIMIT
    bytes), members one after the other from its start, and nothing after
    them but the zeros that end it; they must pass check_paths (links
    allowed)."""
    with open(path, "rb") as f:
        data = f.read()
    why = f"{shown}: not a gzip-compressed tar archive"
    inflate = zlib.decompressobj(31)
    try:
        tar = inflate.decompress(data, LIMIT + 1)
    except zlib.error as e:
        raise Failure(f"{why}: {e}")
    if len(tar) > LIMIT:
        raise Failure(f"{shown}: more than {LIMIT >> 20} MiB unpacked")
    if not inflate.eof:
        raise Failure(f"{why}: its gzip stream is cut short")
    if inflate.unused_data:
        raise Failure(f"{shown}: {len(inflate.unused_data)} bytes after its gzip stream that no member holds")
    check_tar_headers(tar, shown)
    entries, at = [], 0
    try:
        # Names as the bytes they are, whatever the locale.
        with tarfile.open(fileobj=io.BytesIO(tar), mode="r:", encoding="utf-8",
                          errors="surrogateescape") as archive:
            for member in archive:
                name = member.name.encode("utf-8", "surrogateescape")
                if member.offset != at:
                    raise Failure(f"{shown}: {member.offset - at} bytes before {entry_name(name)} that no"
                                  " member holds")
                at = member.offset_data + -(-member.size // 512) * 512
                mode = TAR_MODES.get(member.type, 0) | stat.S_IMODE(member.mode)
                link = member.linkname.encode("utf-8", "surrogateescape") if member.issym() or \
                    member.islnk() else None
                entries.append(Entry(name + b"/" if member.isdir() else name, mode, link=link))
    except (tarfile.TarError, ValueError, OverflowError) as e:
        raise Failure(f"{why}: {e}")
    if at > len(tar):
        raise Failure(f"{shown}: a member that runs past its end")
    if tar[at:].strip(b"\0"):
        raise Failure(f"{shown}: bytes after its last member that no member holds")
    check_paths(entries, shown, top, links=True)
    return entries


# --- Authenticode ------------------------------------------------------------

def signed_package(path, what):
    """The version and platform of a Windows Installer package, as its
    Property table gives them."""
    try:
        table = msi.properties(path)
    except msi.Failure as failure:
        raise Failure(f"{what}: not a package it can read: {failure}")
    except (KeyError, UnicodeDecodeError) as e:
        raise Failure(f"{what}: not a package it can read: its Property table is not a package's ({e!r})")
    platform = next((p for p, v in msi.PLATFORMS.items() if v[1] in table.get("ProductName", "")), None)
    return table.get("ProductVersion", ""), platform


def detached_signature(signed, out):
    """The signature of a signed PE file or package as a detached PKCS #7
    (DER), the same bytes whichever osslsigncode made it: its PEM form
    decoded."""
    pem = out + ".pem"
    status, _ = run("osslsigncode", "extract-signature", "-pem", "-in", signed, "-out", pem)
    lines = open(pem, "rb").read().split(b"\n") if status == 0 and os.path.exists(pem) else []
    if lines[:1] != [b"-----BEGIN PKCS7-----"]:
        return False
    with open(out, "wb") as f:
        f.write(base64.b64decode(b"".join(line for line in lines[1:] if not line.startswith(b"-----"))))
    os.remove(pem)
    return os.path.getsize(out) > 0


def signatures_of(what, signed, work, pin, trust):
    """Verifies every signature of a signed PE file or package (osslsigncode
    verify, and as many as it holds) and, with a pin, that each is by the
    pinned certificate, unpinned by the primary one's signer; returns the
    primary signer's fingerprint and subject and the line that names the
    file, its signer and time stamp."""
    signature = os.path.join(work, "signature.p7s")
    if not detached_signature(signed, signature):
        raise Failure(f"{what}: no Authenticode signature in this PE file or package")
    status, report = run("osslsigncode", "verify", *trust, "-in", signed)
    if status != 0:
        # Without --ca-file, a chain that ends at a root this machine does
        # not trust (an integrator's own CA) is the likely cause.
        untrusted = UNTRUSTED_ROOT.search(report)
        if not trust and untrusted:
            raise Failure(f"{what}: the signature does not verify, as its certificate chain ends at a root"
                          f" this machine does not trust: name that root with --ca-file ROOT.pem"
                          f" ({report[untrusted.start():].splitlines()[0]})")
        problem = next((line for line in report.splitlines() if re.search("fail|error", line, re.I)), "")
        raise Failure(f"{what}: the signature does not verify: {problem}")
    try:
        listed = authenticode.signature_signers(signature)
    except (authenticode.Malformed, IndexError) as malformed:
        raise Failure(f"{what}: not a signature it can read: {malformed or 'cut short'}")
    verified = re.findall(r"^Number of verified signatures: *([0-9]{1,4})$", report, re.M)
    if not verified:
        raise Failure(f"{what}: osslsigncode verify did not say how many signatures it verified")
    if int(verified[0]) != len(listed):
        raise Failure(f"{what}: osslsigncode verified {verified[0]} signatures, the file holds {len(listed)}")
    primary, subject, stamp, authority = listed[0]
    wanted, whose = (pin, "the pinned signer") if pin else (primary, "the primary signature's signer")
    for index, (fingerprint, signer, _, _) in enumerate(listed, 1):
        if fingerprint is None:
            raise Failure(f"{what}: signature {index} of {len(listed)} does not carry its signer's"
                          " certificate")
        if fingerprint != wanted:
            raise Failure(f"{what}: signature {index} of {len(listed)} is by {signer} (certificate SHA-256"
                          f" {fingerprint}), not by {whose} {wanted}")
    authority = authority or "an authority whose certificate the time stamp does not carry"
    stamped = f"time stamp {stamp} by {authority}" if stamp else "no time stamp"
    return primary, subject or "-", f"{what}: signed by {subject or '-'}; {stamped}"


def attaches(what, unsigned, detached, signed, work, trust):
    """The detached signature attached to the unsigned file gives the signed
    file byte for byte (attach-signature verifies what it made)."""
    if not os.path.isfile(detached):
        raise Failure(f"{what}: no detached signature")
    pem, attached = os.path.join(work, "detached.pem"), os.path.join(work, "attached")
    with open(detached, "rb") as f:
        body = base64.encodebytes(f.read()).decode().replace("\n", "")
    with open(pem, "w") as f:
        f.write("-----BEGIN PKCS7-----\n" + "".join(body[i:i + 64] + "\n" for i in range(0, len(body), 64))
                + "-----END PKCS7-----\n")
    if os.path.exists(attached):
        os.remove(attached)
    status, log = run("osslsigncode", "attach-signature", *trust, "-sigin", pem, "-in", unsigned,
                      "-out", attached)
    if status != 0:
        problem = next((line for line in log.splitlines() if re.search("fail|error", line, re.I)), "")
        raise Failure(f"{what}: its detached signature does not attach to the unsigned file: {problem}")
    if not filecmp.cmp(attached, signed, shallow=False):
        raise Failure(f"{what}: the unsigned file with its detached signature is not the signed file")
    os.remove(attached)


def tree_files(tree):
    """The files and folders of a tree, relative to it."""
    found = set()
    for folder, folders, files in os.walk(tree):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(folder, name), tree))
    return found


def same_trees(a, b):
    """Whether two trees hold the same names, folders and file contents."""
    def same(name):
        one, other = os.path.join(a, name), os.path.join(b, name)
        if os.path.isdir(one) or os.path.isdir(other):
            return os.path.isdir(one) and os.path.isdir(other)
        return filecmp.cmp(one, other, shallow=False)
    names = tree_files(a)
    return names == tree_files(b) and all(same(name) for name in names)


# --- the command -------------------------------------------------------------

def pin_digits(option, digits, value):
    pin = value.replace(" ", "").replace(":", "").lower()
    if not re.fullmatch(f"[0-9a-f]{{{digits}}}", pin):
        raise UsageError(f"{option} takes a fingerprint of {digits} hex digits (blanks and colons"
                         f" allowed), not '{value}'")
    return pin


def arguments(argv):
    given, dist = {}, None
    valued = ("--signer", "--gpg-fingerprint", "--ca-file", "--version", "--commit", "--output")
    while argv:
        option = argv.pop(0)
        if option in ("-h", "--help"):
            return None, None
        if option in valued + ("--rebuild", "--binaries-only"):
            if option in given:
                raise UsageError(f"{option} is given twice")
            if option in valued and not argv and option in ("--ca-file", "--output"):
                raise UsageError(f"{option} needs a {'file' if option == '--ca-file' else 'folder to make'}")
            given[option] = (argv.pop(0) if argv else "") if option in valued else True
        elif option.startswith("-"):
            raise UsageError(f"unknown option {escaped(os.fsencode(option))}")
        elif dist is not None:
            raise UsageError(f"a second release folder {escaped(os.fsencode(option))}: one DIST at a time")
        else:
            dist = option
    if "--signer" in given:
        given["--signer"] = pin_digits("--signer", 64, given["--signer"])
    if "--gpg-fingerprint" in given:
        given["--gpg-fingerprint"] = pin_digits("--gpg-fingerprint", 40, given["--gpg-fingerprint"])
    if "--version" in given and not VERSION.fullmatch(given["--version"]):
        raise UsageError(f"--version takes a version such as 1.0.0, not '{given['--version']}'")
    if "--commit" in given:
        commit = given["--commit"].lower()
        if not COMMIT.fullmatch(commit):
            raise UsageError(f"--commit takes a full commit id, {COMMIT_DIGITS}, not '{given['--commit']}'")
        given["--commit"] = commit
    # The folder to write is checked before anything else, and made (empty)
    # once the command line holds: the verification is not done for nothing.
    if "--output" in given:
        output = given["--output"]
        if not output:
            raise UsageError("--output needs a folder to make")
        if os.path.lexists(output):
            raise UsageError(f"--output {output}: already there: give a folder to make")
        parent = os.path.dirname(output.rstrip("/")) or "."
        if not os.path.isdir(parent):
            raise UsageError(f"--output {output}: no folder {parent} to make it in")
    # What the build record alone says (its commit), and files to deploy,
    # only where the whole release is authenticated: by the signed sums, or
    # reproduced by the rebuild.
    if "--gpg-fingerprint" not in given and "--rebuild" not in given:
        if "--commit" in given:
            raise UsageError("--commit needs --gpg-fingerprint or --rebuild: without either, the build"
                             " record that names the commit is not authenticated")
        if "--output" in given:
            raise UsageError("--output needs --gpg-fingerprint or --rebuild: it writes only authenticated"
                             " files, and without either the release's archives are not")
    if "--ca-file" in given:
        if not os.path.isfile(given["--ca-file"]):
            raise Failure(f"no CA file {given['--ca-file']}")
        given["--ca-file"] = os.path.realpath(given["--ca-file"])
    dist = dist or os.path.join(ROOT, "dist")
    if not os.path.isdir(dist):
        raise Failure(f"{dist}: no folder of a release")
    return given, os.path.abspath(dist)


def build_record(path, shown):
    if os.path.getsize(path) > 1 << 20:
        raise Failure(f"{shown}: larger than a build record")
    try:
        with open(path, encoding="utf-8") as f:
            record = deb822.Deb822(f)
    except (UnicodeDecodeError, ValueError) as e:
        raise Failure(f"{shown}: not a build record ({e})")
    missing = [field for field in RECORD_FIELDS if field not in record]
    if missing:
        raise Failure(f"{shown} is no build record: no {', '.join(missing)}")
    return record


def check_signed_bill(name, unsigned_tree, signed_tree, binaries, signer, beside):
    """The signed tree's bill is its unsigned build's but for each signed
    binary's SHA-256, now its signed bytes', with its signer (the release's)
    and its unsigned bytes' SHA-256 beside its Authenticode SHA-256, which
    signing leaves; its own serial number; and the unsigned build's bill
    referenced by its serial number and digest; and the file beside the
    archive (beside) holds the same bytes. Checked, the unsigned tree takes
    it, so that the trees then compare whole."""
    bill = os.path.join("share", "doc", "Torvane", "sbom.cdx.json")
    shown = f"signed/{name}.zip: {name}/{bill}"
    with open(os.path.join(unsigned_tree, bill), "rb") as f:
        unsigned_raw = f.read()
    with open(os.path.join(signed_tree, bill), "rb") as f:
        signed_raw = f.read()
    try:
        expected, found = json.loads(unsigned_raw), json.loads(signed_raw)
        for component in (c for c in expected["components"] if c["type"] == "file"):
            if component["name"] not in binaries:
                continue
            signed_file = os.path.join(signed_tree, component["name"])
            code = [p["value"] for p in component["properties"] if p["name"] == authenticode.PROPERTY]
            if code != [authenticode.sha256(signed_file)]:
                raise Failure(f"{shown}: {component['name']}: its Authenticode SHA-256 is not the"
                              " unsigned bill's")
            unsigned_digest = component["hashes"][0]["content"]
            if unsigned_digest != sha256(os.path.join(unsigned_tree, component["name"])):
                raise Failure(f"{name}.zip: {name}/{bill}: {component['name']}: not the SHA-256 of the"
                              " unsigned archive's file")
            component["hashes"] = [{"alg": "SHA-256", "content": sha256(signed_file)}]
            component["properties"] = [{"name": authenticode.PROPERTY, "value": code[0]},
                                       {"name": "torvane:signer-sha256", "value": signer},
                                       {"name": "torvane:unsigned-sha256", "value": unsigned_digest}]
        serial = found.get("serialNumber")
        if serial == expected["serialNumber"]:
            raise Failure(f"{shown}: the unsigned build's bill, not the signed release's own")
        reference = {"type": "bom",
                     "url": f"urn:cdx:{expected['serialNumber'].removeprefix('urn:uuid:')}/{expected['version']}",
                     "hashes": [{"alg": "SHA-256", "content": hashlib.sha256(unsigned_raw).hexdigest()}]}
        references = found.get("externalReferences")
        if not isinstance(references, list) or len(references) != 1 or \
                {k: v for k, v in references[0].items() if k != "comment"} != reference:
            raise Failure(f"{shown}: does not reference the unsigned build's bill by its serial number"
                          " and digest")
        expected.update(serialNumber=serial, externalReferences=references)
    except (ValueError, KeyError, TypeError, IndexError, AttributeError) as error:
        raise Failure(f"{shown}: not a bill of materials as the unsigned build's is: {error!r}")
    if found != expected:
        differing = [c.get("name") for c, d in zip(found.get("components", []), expected["components"])
                     if c != d]
        raise Failure(f"{shown}: not the unsigned build's bill with the signed files' digests and signer"
                      f" {signer}: {' '.join(map(str, differing)) or 'it differs elsewhere'}")
    # The bill beside the archives is the one in it, and so in the package
    # built anew from the tree.
    if not filecmp.cmp(os.path.join(signed_tree, bill), beside, shallow=False):
        raise Failure(f"signed/{name}.cdx.json: not the bill that signed/{name}.zip holds ({name}/{bill})")
    shutil.copyfile(os.path.join(signed_tree, bill), os.path.join(unsigned_tree, bill))


def verify(given, dist, work):
    pinned, gpg_pin = given.get("--signer"), given.get("--gpg-fingerprint")
    trust = ["-CAfile", given["--ca-file"], "-TSA-CAfile", given["--ca-file"]] if "--ca-file" in given else []
    signed = f"{dist}/signed"
    # --- the folders are exactly the release, copied once -----------------
    if not os.path.isdir(signed) or os.path.islink(signed):
        raise Failure(f"{signed}: no folder of the signed release")
    present = {"": folder_names(dist, dist, "signed"), "/signed": folder_names(signed, signed)}
    for folder in ("", "/signed"):
        if "SHA256SUMS" not in present[folder]:
            raise Failure(f"{dist}{folder}/SHA256SUMS: missing")
    # Everything below reads a copy, made once, so that no file changes
    # between the check of its sum, of its sums' signature and its use. The
    # sums first: what they list and what the folders hold is held against
    # the files a release can hold before anything else is copied.
    release = os.path.join(work, "release")
    os.makedirs(os.path.join(release, "signed"))
    budget = LIMIT
    for folder in ("", "/signed"):
        budget -= copy_in(dist + folder, dist + folder, release + folder, "SHA256SUMS", budget)
    listed = {folder: sums_names(f"{release}{folder}/SHA256SUMS", f"{dist}{folder}/SHA256SUMS")
              for folder in ("", "/signed")}
    records = [name for name in listed[""] if re.fullmatch(r"Torvane-.*\.buildinfo", name)]
    if not records:
        raise Failure(f"{dist}/SHA256SUMS lists no build record (Torvane-VERSION.buildinfo)")
    if len(records) > 1:
        raise Failure(f"{dist}/SHA256SUMS lists more than one build record: {' '.join(records)}")
    record_name = records[0]
    named_version = record_name[len("Torvane-"):-len(".buildinfo")]
    for folder, kind in (("", "unsigned"), ("/signed", "signed")):
        possible = release_files(kind, named_version, PLATFORMS) + ["SHA256SUMS", "SHA256SUMS.asc"]
        exactly(dist + folder, [n for n in listed[folder] if n not in possible],
                [n for n in present[folder] if n not in possible], (), ())
    sizes = sum(os.stat(os.path.join(dist + folder, name), follow_symlinks=False).st_size
                for folder in ("", "/signed") for name in present[folder])
    if sizes > LIMIT:
        raise Failure(f"{dist}: {sizes} bytes in its files, more than the {LIMIT} a release holds")
    for folder in ("", "/signed"):
        for name in present[folder]:
            if name != "SHA256SUMS":
                budget -= copy_in(dist + folder, dist + folder, release + folder, name, budget)
    copied = utc(datetime.datetime.now(datetime.timezone.utc).timestamp())
    for folder in ("", "/signed"):
        for name, digest in listed[folder].items():
            path = f"{release}{folder}/{name}"
            if not os.path.isfile(path) or sha256(path) != digest:
                raise Failure(f"{dist}{folder}/SHA256SUMS does not hold for the files beside it: {name}:"
                              f" {'FAILED' if os.path.isfile(path) else 'missing'}")

    # --- the sums' OpenPGP signatures ------------------------------------
    # Only a pinned key's signature authenticates the sums: without the pin
    # a signature decides nothing, and is not checked.
    openpgp = 0
    for folder in ("", "/signed"):
        asc = f"{release}{folder}/SHA256SUMS.asc"
        if not os.path.isfile(asc):
            if gpg_pin:
                raise Failure(f"{dist}{folder}/SHA256SUMS.asc: missing, and the OpenPGP key"
                              f" {gpg_pin} was pinned")
            continue
        if not gpg_pin:
            say(f"{dist}{folder}/SHA256SUMS.asc: not checked, as no OpenPGP key is pinned"
                " (--gpg-fingerprint)")
            continue
        if os.path.getsize(asc) > 65536:
            raise Failure(f"{dist}{folder}/SHA256SUMS.asc: larger than a signature")
        key, uid = openpgp_signer(f"{release}{folder}/SHA256SUMS", asc, gpg_pin, dist + folder)
        say(f"{dist}{folder}/SHA256SUMS: OpenPGP signature by {uid}, key {key} (pinned)")
        openpgp += 1
    # Both sums signed by the pinned key: every file they list is the key's.
    all_authenticated = openpgp == 2

    # --- the build record: what the release is ---------------------------
    shown_record = f"{dist}/{record_name}"
    record = build_record(f"{release}/{record_name}", shown_record)
    version, commit, epoch = record["Version"], record["Commit"], record["Source-Date-Epoch"]
    if not VERSION.fullmatch(version) or record_name != f"Torvane-{version}.buildinfo":
        raise Failure(f"{shown_record}: the version {escaped(version.encode())} is not the one its name"
                      " gives")
    if not COMMIT.fullmatch(commit):
        raise Failure(f"{shown_record}: the Commit {escaped(commit.encode())} is not a full commit id,"
                      f" {COMMIT_DIGITS}")
    # A time a date can hold: before the year 10000.
    if not re.fullmatch(r"[0-9]{1,12}", epoch) or int(epoch) >= 253402300800:
        raise Failure(f"{shown_record}: the Source-Date-Epoch {escaped(epoch.encode())} is not a time")
    platforms = record["Platforms"].split()
    for platform in platforms:
        if platform not in PLATFORMS:
            raise Failure(f"{shown_record}: no platform {escaped(platform.encode())}")
    windows = [platform for platform in platforms if platform.startswith("win")]
    if not windows:
        raise Failure(f"{shown_record}: no Windows platform, so nothing in the release is signed")
    if len(set(platforms)) != len(platforms):
        raise Failure(f"{shown_record}: a platform named twice")
    built = f"Torvane {version}, commit {commit}, built {utc(int(epoch))}"
    whose_version = "(--version)" if "--version" in given else "(the build record's)"
    if "--version" in given and version != given["--version"]:
        raise Failure(f"{dist}: the release of Torvane {version}, not of {given['--version']} (--version)")
    if "--commit" in given and commit != given["--commit"]:
        raise Failure(f"{dist}: the release of commit {commit}, not of {given['--commit']} (--commit)")
    expected = {"": release_files("unsigned", version, platforms),
                "/signed": release_files("signed", version, platforms)}
    exactly(dist, listed[""], present[""], {"SHA256SUMS", "SHA256SUMS.asc"}, expected[""])
    exactly(signed, listed["/signed"], present["/signed"], {"SHA256SUMS", "SHA256SUMS.asc"},
            expected["/signed"])

    # --- every archive, read whole ---------------------------------------
    entries = {}
    for folder in ("", "/signed"):
        for name in expected[folder]:
            path, shown = f"{release}{folder}/{name}", f"{dist}{folder}/{name}"
            if name.endswith(".zip"):
                entries[folder, name] = [entry_name(e.name) for e in read_zip(path, shown, name[:-4])
                                         if not e.is_folder()]
            elif name.endswith(".tar.gz"):
                entries[folder, name] = [entry_name(e.name) for e in read_tar(path, shown, name[:-7])
                                         if not e.is_folder()]

    # --- the signatures of the signed binaries and packages -------------
    # Checked before anything is rebuilt: a signature by another
    # certificate fails at once.
    signatures_name = f"Torvane-{version}-signatures"
    signatures = os.path.join(work, "signatures")
    signature_entries = read_zip(f"{release}/signed/{signatures_name}.zip", f"{signed}/{signatures_name}.zip",
                                 signatures_name, signatures)
    detached = os.path.join(signatures, signatures_name)
    signers, authenticated, signer_line, binaries, signed_entries = [], set(), "", {}, {}
    for platform in windows:
        name = f"Torvane-{version}-{platform}"
        tree = os.path.join(work, "signed")
        signed_entries[platform] = read_zip(f"{release}/signed/{name}.zip", f"{signed}/{name}.zip",
                                            name, tree)
        binaries[platform] = authenticode.pe_files(os.path.join(tree, name))
        if not binaries[platform]:
            raise Failure(f"{signed}/{name}.zip holds no PE file")
        for binary in binaries[platform] + [None]:
            if binary is None:
                what, file = f"signed/{name}.msi", f"{release}/signed/{name}.msi"
            else:
                what, file = f"signed/{name}.zip: {name}/{binary}", os.path.join(tree, name, binary)
            fingerprint, signer_line, line = signatures_of(what, file, work, pinned, trust)
            say(line)
            if fingerprint not in signers:
                signers.append(fingerprint)
            authenticated.add(what)
            # The version and platform the build record gives, held against
            # what the signatures authenticate: each binary's file version,
            # each package's version and platform.
            if binary is None:
                package_version, package_platform = signed_package(file, what)
                if (package_platform, package_version) != (platform, version):
                    raise Failure(f"{what}: a package of Torvane {package_version} for"
                                  f" {package_platform}, not the {version} for {platform}"
                                  f" {whose_version}")
                continue
            try:
                file_version = version_strings(file).get("FileVersion", "")
            except (NotPE, UnicodeDecodeError):
                file_version = ""
            if file_version != version and not file_version.startswith(version + "."):
                raise Failure(f"{what}: file version '{file_version}', not of {version} {whose_version}")
    if len(signers) != 1:
        raise Failure(f"the release is signed by {len(signers)} certificates: {' '.join(signers)}")

    # --- the rebuild -----------------------------------------------------
    unsigned = release
    if "--rebuild" in given:
        unsigned = rebuild(dist, release, listed[""], record, record_name, commit, platforms, work)

    # --- the signed files are the unsigned ones with their signatures ---
    checked = set()
    for platform in windows:
        name = f"Torvane-{version}-{platform}"
        signed_tree, unsigned_tree = os.path.join(work, "signed", name), os.path.join(work, "unsigned")
        unsigned_entries = read_zip(f"{unsigned}/{name}.zip", f"{name}.zip", name, unsigned_tree)
        unsigned_tree = os.path.join(unsigned_tree, name)
        found = authenticode.pe_files(unsigned_tree)
        if found != binaries[platform]:
            raise Failure(f"{name}: the PE files of the unsigned archive are not those of the signed"
                          f" one: {' '.join(found)}")
        check_signed_bill(name, unsigned_tree, signed_tree, binaries[platform], signers[0],
                          f"{release}/signed/{name}.cdx.json")
        for binary in binaries[platform]:
            attaches(f"signed/{name}.zip: {name}/{binary}", os.path.join(unsigned_tree, binary),
                     os.path.join(detached, name, binary + ".p7s"), os.path.join(signed_tree, binary),
                     work, trust)
            checked.add(f"{name}/{binary}.p7s")
            shutil.copyfile(os.path.join(signed_tree, binary), os.path.join(unsigned_tree, binary))
        # The package: built anew around the signed binaries, at the
        # unsigned package's own time, then with its detached signature, it
        # is the signed package.
        status, summary = run("msiinfo", "suminfo", f"{unsigned}/{name}.msi",
                              env=dict(os.environ, TZ="UTC", LC_ALL="C"))
        made = next((line[9:] for line in summary.splitlines() if line.startswith("Created: ")), "")
        status, made = run("date", "-d", made, "+%s", env=dict(os.environ, TZ="UTC")) if made else (1, "")
        if status != 0 or not made.strip().isdigit():
            raise Failure(f"{name}.msi: no time in its summary")
        rebuilt = os.path.join(work, "rebuilt.msi")
        if os.path.exists(rebuilt):
            os.remove(rebuilt)
        status, log = python("msi.py", "rebuild", f"{unsigned}/{name}.msi", unsigned_tree, rebuilt,
                             env=dict(os.environ, SOURCE_DATE_EPOCH=made.strip()))
        if status != 0:
            raise Failure(f"{name}.msi: cannot be built anew: {log.strip()}")
        attaches(f"signed/{name}.msi", rebuilt, os.path.join(detached, f"{name}.msi.p7s"),
                 f"{release}/signed/{name}.msi", work, trust)
        checked.add(f"{name}.msi.p7s")
        # With the signed binaries in place, the unsigned tree is the signed
        # one, and each entry has the same name, time and mode in both.
        if not same_trees(unsigned_tree, signed_tree):
            raise Failure(f"{name}: the signed archive differs from the unsigned one in more than its"
                          " signatures")
        described = [[(e.name, e.mode, e.time) for e in found]
                     for found in (unsigned_entries, signed_entries[platform])]
        if described[0] != described[1]:
            differing = [f"{escaped(a[0])} {a[1]:o} {a[2]:x}" for a, b in zip(*described) if a != b][:2]
            raise Failure(f"{name}: entries differ in name, time or mode from the unsigned archive's: "
                          + (" ".join(differing) or "a different count"))
        shutil.rmtree(os.path.join(work, "unsigned"))
    # The archive of signatures holds those checked, and nothing else.
    extra = sorted(e.name.decode()[len(signatures_name) + 1:] for e in signature_entries if not e.is_folder())
    extra = [name for name in extra if name not in checked]
    if extra:
        raise Failure(f"{signatures_name}.zip holds signatures of nothing in the release: {' '.join(extra)}")
    # The list of the signed packages holds for the packages beside it.
    status, log = python("msi.py", "check-list", f"{release}/signed/Torvane-{version}-msi.json")
    if status != 0:
        raise Failure(f"Torvane-{version}-msi.json: {' '.join(log.splitlines()[:3])}")
    say(f"Torvane-{version}-msi.json lists the signed packages as they are")
    say(f"all {len(authenticated)} signed binaries and packages verified")

    # --- what was verified -----------------------------------------------
    # With the pinned signer alone, what is not authenticated comes first,
    # archives' entries included: the last lines are then what the
    # unauthenticated build record says, and the verdict.
    unauthenticated = []
    if pinned and not all_authenticated and "--rebuild" not in given:
        unauthenticated = list(listed[""]) + ["SHA256SUMS"]
        unauthenticated += ["SHA256SUMS.asc"] if os.path.isfile(f"{release}/SHA256SUMS.asc") else []
        unauthenticated += [f"signed/{name}" for name in list(listed["/signed"]) + ["SHA256SUMS"]
                            if f"signed/{name}" not in authenticated]
        if os.path.isfile(f"{release}/signed/SHA256SUMS.asc"):
            unauthenticated.append("signed/SHA256SUMS.asc")
        for folder in ("", "/signed"):
            for name in listed[folder]:
                shown = f"{folder[1:]}/{name}" if folder else name
                unauthenticated += [f"{shown}: {entry}" for entry in entries.get((folder, name), [])
                                    if f"{shown}: {entry}" not in authenticated]
        for line in unauthenticated:
            say(f"not authenticated: {line}")
    files = [name for name in expected[""]] + [f"signed/{name}" for name in expected["/signed"]]
    if all_authenticated:
        say(f"{built} (its build record says)")
        say(f"the platforms {' '.join(platforms)}, as the build record gives them, which the signed"
            " sums cover")
    else:
        say(f"{built} (its build record says, which is not authenticated)")
        # What the release holds then comes from that record: a platform
        # left out of it and of the release alike is not seen.
        say(f"the platforms {' '.join(platforms)}, as the build record gives them, which is not"
            " authenticated: a platform left out of it and of the release alike would not be seen")
        say(f"expected and found: the {len(files)} files {' '.join(files)}")
    total = len(listed[""]) + len(listed["/signed"])
    if all_authenticated:
        if pinned:
            by = (f"every Authenticode signature is by the pinned signer {signer_line} (certificate SHA-256"
                  f" {pinned})")
        else:
            by = (f"the Authenticode signer {signer_line} (certificate SHA-256 {signers[0]}) was not pinned:"
                  " give --signer to require it")
        say(f"verified: the {total} files the sums list, archives whole, are those the pinned OpenPGP key"
            f" {gpg_pin} signed the sums of; {by}")
        return copied, []
    if not pinned:
        raise Failure(f"not verified: nothing is pinned (signed by {signer_line}, certificate SHA-256"
                      f" {signers[0]}): give --signer with the fingerprint the integrator gave you, and"
                      " --gpg-fingerprint for the sums")
    # The pinned signer and a rebuild that gave the same bytes: the
    # unsigned files are what the commit of this checkout builds, the
    # signed ones they with the pinned signer's signatures, the list of the
    # signed packages the one they give. Only the build record, the sums
    # and their OpenPGP signatures are not authenticated.
    if "--rebuild" in given:
        listing = os.path.join(work, "msi.json")
        packages = sorted(f"{release}/signed/{name}" for name in expected["/signed"] if name.endswith(".msi"))
        status, _ = python("msi.py", "list", listing, *packages)
        listed_packages = f"{release}/signed/Torvane-{version}-msi.json"
        if status != 0 or not filecmp.cmp(listing, listed_packages, shallow=False):
            raise Failure(f"signed/Torvane-{version}-msi.json: not the list that the signed packages give")
        left = [record_name, "SHA256SUMS", "signed/SHA256SUMS"]
        left += [name for name in ("SHA256SUMS.asc", "signed/SHA256SUMS.asc")
                 if os.path.isfile(f"{release}/{name}")]
        for name in left:
            say(f"not authenticated: {name}")
        say(f"verified by the rebuild: the {total - 1} files the sums list but the build record,"
            f" archives whole, are reproduced from commit {commit} of this checkout (the signed ones"
            f" with every Authenticode signature by the pinned signer {signer_line}, certificate"
            f" SHA-256 {pinned}); not authenticated: the {len(left)} files {' '.join(left)}, as no"
            " OpenPGP signature by a pinned key covers the sums")
        return copied, left
    # The pinned signer alone: only the Authenticode-signed files are
    # authenticated; everything else, archives' entries included, is
    # named above.
    entry_count = sum(": " in line for line in unauthenticated)
    summary = (f"{len(unauthenticated)} files of the release ({entry_count} of them entries of its"
               " archives) are not authenticated, as no OpenPGP signature by a pinned key covers its sums")
    if "--binaries-only" not in given:
        raise Failure(f"not verified: {summary}; give --gpg-fingerprint, or --binaries-only to verify the"
                      f" {len(authenticated)} Authenticode-signed files alone")
    say(f"verified the binaries only (--binaries-only): the {len(authenticated)} files signed by the"
        f" pinned signer {signer_line} (certificate SHA-256 {pinned}); {summary}")
    return copied, unauthenticated


def rebuild(dist, release, listed, record, record_name, commit, platforms, work):
    """The unsigned release made anew in a clean clone, from the record's
    commit and settings; the files DIST/SHA256SUMS lists (the build record
    aside, which describes the machine of each build) must be the
    release's, byte for byte. Returns the folder of the rebuilt release."""
    status, differences = python("build_record.py", "compare", f"{release}/{record_name}")
    if status != 0:
        last = differences.strip().splitlines()[-1:] or ["cannot be compared with this machine"]
        raise Failure(f"{dist}/{record_name}: {shown_text(last[0])}")
    differences = differences.splitlines()
    if differences:
        say(f"this machine's packages are not those of {record_name}; the rebuild may differ:")
        for line in differences:
            say(f"  {shown_text(line)}")
    say(f"rebuilding the unsigned release from {commit}")
    source = os.path.join(work, "source")
    status, log = run("git", "clone", "--quiet", "--no-local", ROOT, source)
    if status != 0:
        raise Failure(f"this checkout cannot be cloned: {log.strip()}")
    status, _ = run("git", "-C", source, "checkout", "--quiet", "--detach", commit)
    if status != 0:
        raise Failure(f"this checkout does not hold the commit {commit} that {record_name} names")
    status, log = run(os.path.join(source, "scripts", "package"), "--company", record["Company"],
                      "--copyright", record["Copyright"], *platforms, cwd=source)
    if status != 0:
        # Its log is kept: the build log of each platform, one after the
        # other, is what says why.
        kept = tempfile.mkdtemp(prefix="verify-release-rebuild.")
        with open(os.path.join(kept, "package.log"), "w", encoding="utf-8") as f:
            f.write(log)
        last = log.strip().splitlines()[-1] if log.strip() else ""
        failed = re.search(r"the build failed for: *(.*)$", last)
        which = f"of {failed.group(1)}" if failed else f"({' '.join(platforms)})"
        raise Failure(f"the rebuild {which} failed: {last}; its log: {kept}/package.log")
    rebuilt = os.path.join(source, "dist")
    differing = [name for name in listed if name != record_name and not (
        os.path.isfile(os.path.join(rebuilt, name)) and
        filecmp.cmp(os.path.join(rebuilt, name), os.path.join(release, name), shallow=False))]
    if differing:
        why = "this machine has the packages the build record gives"
        if differences:
            why = "the packages that differ here: " + " ".join(shown_text(line.split(":")[0])
                                                               for line in differences)
        raise Failure(f"the rebuild differs from {dist}/SHA256SUMS in: {' '.join(differing)}; {why}")
    say(f"the rebuild gives the files of {dist}/SHA256SUMS byte for byte (all but the build record)")
    return rebuilt


def made_output(output):
    """The folder --output names, made new and empty, opened without
    following a link: what is written then goes there through it, even
    were its name swapped by whoever can write its parent."""
    try:
        os.mkdir(output, 0o755)
    except FileExistsError:
        raise UsageError(f"--output {output}: already there: give a folder to make")
    except OSError as e:
        raise UsageError(f"--output {output}: cannot be made ({e.strerror})")
    try:
        fd = os.open(output, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError as e:
        raise UsageError(f"--output {output}: swapped as it was made ({e.strerror})")
    if os.fstat(fd).st_uid != os.geteuid() or os.listdir(fd):
        os.close(fd)
        raise UsageError(f"--output {output}: swapped for another's folder as it was made")
    return fd


def write_output(release, output, output_fd, copied, left_out):
    """The files verified, as they were copied, but those left out (not
    authenticated), into the folder made new, through its descriptor."""
    try:
        os.mkdir("signed", 0o755, dir_fd=output_fd)
        signed_fd = os.open("signed", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=output_fd)
        try:
            for folder, fd in (("", output_fd), ("signed", signed_fd)):
                for name in sorted(os.listdir(os.path.join(release, folder))):
                    path, shown = os.path.join(release, folder, name), os.path.join(folder, name)
                    if not os.path.isfile(path) or shown in left_out:
                        continue
                    out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644,
                                  dir_fd=fd)
                    with open(path, "rb") as source, os.fdopen(out, "wb") as copy:
                        shutil.copyfileobj(source, copy)
                        os.fchmod(copy.fileno(), 0o644)
        finally:
            os.close(signed_fd)
    except OSError as e:
        raise Failure(f"--output {output}: the verified files cannot be written there ({e.strerror}): what"
                      " it holds is not the release")
    kept = f" (left out, as not authenticated: {' '.join(left_out)})" if left_out else ""
    say(f"the files verified, as they were copied at {copied}, are in {output}{kept}: deploy from there")


def verified(argv):
    """Verifies as the command line says; returns the exit status, having
    said why where it is not 0."""
    output_fd = None
    try:
        given, dist = arguments(list(argv))
        if given is None:
            write(sys.stdout, __doc__)
            return 0
        if "--output" in given:
            output_fd = made_output(given["--output"])
        with tempfile.TemporaryDirectory(prefix="verify-release.") as work:
            copied, left_out = verify(given, dist, work)
            if output_fd is not None:
                write_output(os.path.join(work, "release"), given["--output"], output_fd, copied, left_out)
            else:
                say(f"{dist} was verified as it was when it was copied at {copied}; what it holds now may"
                    " differ: give --output DIR to keep the verified files, and deploy from there")
        return 0
    except UsageError as failure:
        write(sys.stderr, f"verify-release: {failure} (--help says how it is used)\n")
        return 2
    except Failure as failure:
        write(sys.stderr, f"verify-release: {failure}\n")
    except OSError as e:
        # A file it cannot read or write (the work folder full, a folder of
        # the release it may not list): no check passes over it.
        where = f": {escaped(os.fsencode(e.filename))}" if e.filename is not None else ""
        write(sys.stderr, f"verify-release: not verified: {e.strerror or e}{where}\n")
    finally:
        if output_fd is not None:
            os.close(output_fd)
    # Not verified: the folder made for it, left empty, is removed (a
    # folder swapped in its place is not: rmdir removes no link, nothing in
    # a folder).
    if output_fd is not None:
        try:
            os.rmdir(given["--output"])
        except OSError:
            pass
    return 1


def main(argv):
    sys.stdout, sys.stderr = written_at_once(sys.stdout), written_at_once(sys.stderr)
    try:
        return verified(argv)
    except OutputError as e:
        try:
            write(sys.stderr, f"verify-release: its output could not be written ({e}): nothing it says is"
                  " complete\n")
        except OutputError:
            pass
        return 3


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
