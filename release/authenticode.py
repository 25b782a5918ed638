"""Authenticode: the SHA-256 of a PE file, the PE files of a tree, and the
signers of a signature.

The Authenticode SHA-256 is the digest that a PE file's signature carries
and that application-control hash rules use. It covers the whole file but
the header's checksum, the certificate table's directory entry and the
certificate table, padded with zeros to a multiple of 8 bytes as signing
pads the file; so it is the same before and after signing."""
import datetime
import hashlib
import os
import re
import sys

import pefile

SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
PROPERTY = "torvane:authenticode-sha256"


def sha256(path):
    """The hex digest, or None for a file that is no PE file or whose
    certificate table lies outside it."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        return None
    checksum = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
    entry = table.get_file_offset()
    end = table.VirtualAddress if table.VirtualAddress and table.Size else len(data)
    # A table that is not there whole: the file is no longer well formed.
    if end != len(data) and (end < entry + 8 or end + table.Size > len(data)):
        return None
    digest = hashlib.sha256()
    digest.update(data[:checksum])
    digest.update(data[checksum + 4 : entry])
    digest.update(data[entry + 8 : end])
    digest.update(b"\0" * (-end % 8))
    return digest.hexdigest()


def is_pe(path):
    """Whether a file is a PE file by its content, whatever its name: the MZ
    header, and the PE signature where its e_lfanew points."""
    with open(path, "rb") as f:
        head = f.read(64)
        if len(head) < 64 or head[:2] != b"MZ":
            return False
        f.seek(int.from_bytes(head[60:64], "little"))
        return f.read(4) == b"PE\0\0"


def pe_files(tree):
    """The regular files of a tree that are PE files, relative to it, in name
    order; links are not followed."""
    found = []
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.isfile(path) and is_pe(path):
                found.append(os.path.relpath(path, tree))
    return sorted(found, key=os.fsencode)


class Malformed(Exception):
    pass


# DER: a signature is read from a file of at most this size, nested
# signatures at most this deep.
MAX_SIGNATURE_BYTES = 1 << 22
MAX_NESTING = 8
SEQUENCE, SET, OID, INTEGER, OCTET_STRING = 0x30, 0x31, 0x06, 0x02, 0x04
UTC_TIME, GENERALIZED_TIME = 0x17, 0x18
BMP_STRING, UNIVERSAL_STRING = 0x1E, 0x1C
CERTIFICATES, UNSIGNED_ATTRIBUTES, EXPLICIT_0 = 0xA0, 0xA1, 0xA0
AUTHENTICATED_ATTRIBUTES = 0xA0
# 1.2.840.113549.1.7.2, 1.3.6.1.4.1.311.2.4.1
SIGNED_DATA = bytes.fromhex("2a864886f70d010702")
NESTED_SIGNATURE = bytes.fromhex("2b060104018237020401")
# The time stamps a signer's unsigned attributes carry: an RFC 3161 token
# (1.3.6.1.4.1.311.3.3.1), a SignedData over a TSTInfo
# (1.2.840.113549.1.9.16.1.4); or the older Authenticode countersignature
# (1.2.840.113549.1.9.6), a SignerInfo whose signing time
# (1.2.840.113549.1.9.5) is the stamp's.
TIME_STAMP_TOKEN = bytes.fromhex("2b060104018237030301")
TST_INFO = bytes.fromhex("2a864886f70d0109100104")
COUNTERSIGNATURE = bytes.fromhex("2a864886f70d010906")
SIGNING_TIME = bytes.fromhex("2a864886f70d010905")
NAMES = {bytes.fromhex("550403"): "CN", bytes.fromhex("55040a"): "O",
         bytes.fromhex("55040b"): "OU", bytes.fromhex("550406"): "C",
         bytes.fromhex("550407"): "L", bytes.fromhex("550408"): "ST",
         bytes.fromhex("550405"): "serialNumber", bytes.fromhex("2a864886f70d010901"): "emailAddress",
         bytes.fromhex("0992268993f22c640119"): "DC"}
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def elements(data, start, end):
    """The DER elements between start and end: (tag, whole, content) with
    whole and content as (start, end) pairs."""
    found = []
    while start < end:
        if start + 2 > end:
            raise Malformed("cut short")
        tag, length, at = data[start], data[start + 1], start + 2
        if length & 0x80:
            size = length & 0x7F
            if size == 0 or size > 4 or at + size > end:
                raise Malformed("a length it cannot read")
            length, at = int.from_bytes(data[at:at + size], "big"), at + size
        if at + length > end:
            raise Malformed("an element longer than what holds it")
        found.append((tag, (start, at + length), (at, at + length)))
        start = at + length
    return found


def expect(element, tag):
    if element[0] != tag:
        raise Malformed(f"tag {element[0]:#x} where {tag:#x} belongs")
    return element


def content(data, element):
    return data[element[2][0]:element[2][1]]


def dotted(oid):
    """An object identifier's dotted form, for a name part it has no short
    name for."""
    numbers, value = [], 0
    for byte in oid:
        value = value << 7 | byte & 0x7F
        if not byte & 0x80:
            numbers.append(value)
            value = 0
    if not numbers:
        return "?"
    first = min(numbers[0] // 40, 2)
    return ".".join(map(str, [first, numbers[0] - 40 * first] + numbers[1:]))


def printable(text):
    """Text with what is not printable (line breaks, tabs, controls) as
    escapes, so that a name stays one field of one line."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" if ord(c) < 256 else f"\\u{ord(c):04x}"
                   for c in text)


def subject_of(data, name):
    """A Name as OpenSSL writes it on one line: /CN=.../O=..."""
    parts = []
    for rdn in elements(data, *name):
        for pair in elements(data, *expect(rdn, SET)[2]):
            oid, value = elements(data, *expect(pair, SEQUENCE)[2])[:2]
            key = NAMES.get(content(data, oid)) or dotted(content(data, oid))
            encoding = {BMP_STRING: "utf-16-be", UNIVERSAL_STRING: "utf-32-be"}.get(value[0], "utf-8")
            parts.append(f"/{key}={printable(content(data, value).decode(encoding, 'replace'))}")
    return "".join(parts)


def time_of(data, element):
    """A UTCTime or GeneralizedTime as OpenSSL prints it: Dec  9 16:22:22
    2026 GMT, a fraction of a second kept."""
    text = content(data, element).decode("ascii", "replace")
    digits = {UTC_TIME: 2, GENERALIZED_TIME: 4}.get(element[0])
    match = digits and re.fullmatch(r"(\d{%d})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\.\d+)?Z" % digits, text)
    if not match or (element[0] == UTC_TIME and match[7]):
        raise Malformed(f"a time stamp's time that is no time: {printable(text)!r}")
    year, month, day, hour, minute, second = map(int, match.groups()[:6])
    if digits == 2:
        year += 1900 if year >= 50 else 2000
    try:
        datetime.datetime(year, month, day, hour, minute, second)
    except ValueError:
        raise Malformed(f"a time stamp's time that is no time: {printable(text)!r}") from None
    return f"{MONTHS[month - 1]} {day:2d} {hour:02d}:{minute:02d}:{second:02d}{match[7] or ''} {year} GMT"


def signed_data(data, content_info):
    """A PKCS #7 SignedData: its parts, its certificates by (issuer,
    serial) as (SHA-256, subject), and the fields of each SignerInfo."""
    oid, body = elements(data, *expect(content_info, SEQUENCE)[2])[:2]
    if content(data, oid) != SIGNED_DATA:
        raise Malformed("not signed data")
    parts = elements(data, *expect(elements(data, *body[2])[0], SEQUENCE)[2])
    certificates = {}
    for part in parts:
        if part[0] == CERTIFICATES:
            for certificate in elements(data, *part[2]):
                tbs = elements(data, *expect(elements(data, *expect(certificate, SEQUENCE)[2])[0],
                                             SEQUENCE)[2])
                tbs = tbs[1:] if tbs[0][0] == 0xA0 else tbs
                serial, issuer, subject = tbs[0], tbs[2], tbs[4]
                key = (data[issuer[1][0]:issuer[1][1]], data[serial[1][0]:serial[1][1]])
                certificates[key] = (hashlib.sha256(data[certificate[1][0]:certificate[1][1]])
                                     .hexdigest(), subject_of(data, subject[2]))
    infos = [elements(data, *expect(info, SEQUENCE)[2]) for info in elements(data, *expect(parts[-1], SET)[2])]
    return parts, certificates, infos


def certificate_of(data, certificates, fields):
    """The certificate a SignerInfo names by issuer and serial among those
    given, or (None, None)."""
    issuer, serial = elements(data, *expect(fields[1], SEQUENCE)[2])[:2]
    key = (data[issuer[1][0]:issuer[1][1]], data[expect(serial, INTEGER)[1][0]:serial[1][1]])
    return certificates.get(key, (None, None))


def attributes(data, fields, tag):
    """The attributes of a SignerInfo under the tag (its authenticated or
    unsigned ones): (type, the SET of values)."""
    for field in fields[2:]:
        if field[0] == tag:
            for attribute in elements(data, *field[2]):
                kind, values = elements(data, *expect(attribute, SEQUENCE)[2])[:2]
                yield content(data, kind), expect(values, SET)


def token_stamp(data, token):
    """An RFC 3161 time-stamp token: its TSTInfo's genTime, and the subject
    of its signer's certificate among the token's own (None where it does
    not carry it)."""
    parts, certificates, infos = signed_data(data, token)
    kind, wrapped = elements(data, *expect(parts[2], SEQUENCE)[2])[:2]
    if content(data, kind) != TST_INFO:
        raise Malformed("a time stamp that holds no TSTInfo")
    octets = expect(elements(data, *expect(wrapped, EXPLICIT_0)[2])[0], OCTET_STRING)
    tst_info = elements(data, *expect(elements(data, *octets[2])[0], SEQUENCE)[2])
    if not infos:
        raise Malformed("a time stamp without a signer")
    return time_of(data, tst_info[4]), certificate_of(data, certificates, infos[0])[1]


def countersignature_stamp(data, info, certificates):
    """The older Authenticode time stamp: the countersignature's signing
    time, its signer's certificate among the signature's."""
    fields = elements(data, *expect(info, SEQUENCE)[2])
    for kind, values in attributes(data, fields, AUTHENTICATED_ATTRIBUTES):
        if kind == SIGNING_TIME:
            return time_of(data, elements(data, *values[2])[0]), certificate_of(data, certificates, fields)[1]
    raise Malformed("a countersignature without its signing time")


def signers(data, content_info, depth=0):
    """Each signature of a PKCS #7 ContentInfo and of the signatures nested
    in it: (SHA-256 of the signer's certificate, its subject, the time of
    its time stamp, the subject of the time-stamp authority's certificate),
    each None where the signature does not carry it."""
    if depth > MAX_NESTING:
        raise Malformed(f"signatures nested more than {MAX_NESTING} deep")
    _, certificates, infos = signed_data(data, content_info)
    found = []
    for fields in infos:
        signer, stamp, nested = certificate_of(data, certificates, fields), (None, None), []
        for kind, values in attributes(data, fields, UNSIGNED_ATTRIBUTES):
            first = elements(data, *values[2])[:1]
            if kind == NESTED_SIGNATURE:
                for signature in elements(data, *values[2]):
                    nested += signers(data, signature, depth + 1)
            elif kind == TIME_STAMP_TOKEN and first and stamp == (None, None):
                stamp = token_stamp(data, first[0])
            elif kind == COUNTERSIGNATURE and first and stamp == (None, None):
                stamp = countersignature_stamp(data, first[0], certificates)
        found += [signer + stamp] + nested
    return found


def signature_signers(path):
    """The signers of a detached signature (DER PKCS #7), the primary one
    first, then each nested one."""
    with open(path, "rb") as f:
        data = f.read(MAX_SIGNATURE_BYTES + 1)
    if len(data) > MAX_SIGNATURE_BYTES:
        raise Malformed(f"more than {MAX_SIGNATURE_BYTES} bytes")
    whole = elements(data, 0, len(data))
    if not whole:
        raise Malformed("empty")
    return signers(data, whole[0])


def main(argv):
    """authenticode.py [--out FILE] PE-FILE...: a line "DIGEST  FILE" for
    each, as sha256sum writes them; "-" for a file that is no PE file.
    authenticode.py --pe-files TREE: the PE files of a tree, a line each.
    authenticode.py --signers SIGNATURE: each signer of a detached signature,
    nested ones included, a line each, its fields parted by tabs: the
    SHA-256 of its certificate, its subject, the time of its time stamp and
    the subject of the time-stamp authority; "-" for each that the
    signature does not carry."""
    if argv[:1] == ["--pe-files"] and len(argv) == 2:
        for path in pe_files(argv[1]):
            print(path)
        return 0
    if argv[:1] == ["--signers"] and len(argv) == 2:
        try:
            found = signature_signers(argv[1])
        except (Malformed, IndexError) as malformed:
            print(f"authenticode: {argv[1]}: not a signature it can read: {malformed or 'cut short'}",
                  file=sys.stderr)
            return 1
        for fields in found:
            print("\t".join(field or "-" for field in fields))
        return 0
    out = sys.stdout
    if argv[:1] == ["--out"]:
        out = open(argv[1], "w", encoding="utf-8")
        argv = argv[2:]
    with out:
        for path in argv:
            out.write(f"{sha256(path) or '-'}  {path}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
