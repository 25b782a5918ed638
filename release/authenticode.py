"""Authenticode: the SHA-256 of a PE file, the PE files of a tree, and the
signers of a signature.

The Authenticode SHA-256 is the digest that a PE file's signature carries
and that application-control hash rules use. It covers the whole file but
the header's checksum, the certificate table's directory entry and the
certificate table, padded with zeros to a multiple of 8 bytes as signing
pads the file; so it is the same before and after signing."""
import hashlib
import os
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
SEQUENCE, SET, OID, INTEGER = 0x30, 0x31, 0x06, 0x02
CERTIFICATES, UNSIGNED_ATTRIBUTES = 0xA0, 0xA1
# 1.2.840.113549.1.7.2, 1.3.6.1.4.1.311.2.4.1
SIGNED_DATA = bytes.fromhex("2a864886f70d010702")
NESTED_SIGNATURE = bytes.fromhex("2b060104018237020401")
NAMES = {bytes.fromhex("550403"): "CN", bytes.fromhex("55040a"): "O",
         bytes.fromhex("55040b"): "OU", bytes.fromhex("550406"): "C",
         bytes.fromhex("550407"): "L", bytes.fromhex("550408"): "ST"}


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


def subject_of(data, name):
    """A Name as osslsigncode writes it: /CN=.../O=..."""
    parts = []
    for rdn in elements(data, *name):
        for pair in elements(data, *expect(rdn, SET)[2]):
            oid, value = elements(data, *expect(pair, SEQUENCE)[2])[:2]
            key = NAMES.get(data[oid[2][0]:oid[2][1]], "?")
            parts.append(f"/{key}={data[value[2][0]:value[2][1]].decode('utf-8', 'replace')}")
    return "".join(parts)


def signers(data, content_info, depth=0):
    """Each signature of a PKCS #7 ContentInfo and of the signatures nested
    in it: (SHA-256 of the signer's certificate, its subject), or (None,
    None) where the signature does not carry its signer's certificate."""
    if depth > MAX_NESTING:
        raise Malformed(f"signatures nested more than {MAX_NESTING} deep")
    oid, body = elements(data, *expect(content_info, SEQUENCE)[2])[:2]
    if data[oid[2][0]:oid[2][1]] != SIGNED_DATA:
        raise Malformed("not signed data")
    signed = expect(elements(data, *body[2])[0], SEQUENCE)
    parts = elements(data, *signed[2])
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
    found = []
    for info in elements(data, *expect(parts[-1], SET)[2]):
        fields = elements(data, *expect(info, SEQUENCE)[2])
        issuer, serial = elements(data, *expect(fields[1], SEQUENCE)[2])[:2]
        key = (data[issuer[1][0]:issuer[1][1]], data[expect(serial, INTEGER)[1][0]:serial[1][1]])
        found.append(certificates.get(key, (None, None)))
        for field in fields[2:]:
            if field[0] != UNSIGNED_ATTRIBUTES:
                continue
            for attribute in elements(data, *field[2]):
                kind, values = elements(data, *expect(attribute, SEQUENCE)[2])[:2]
                if data[kind[2][0]:kind[2][1]] == NESTED_SIGNATURE:
                    for nested in elements(data, *expect(values, SET)[2]):
                        found += signers(data, nested, depth + 1)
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
    nested ones included, a line each: the SHA-256 of its certificate (or
    "-" where the signature does not carry it) and its subject."""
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
        for fingerprint, subject in found:
            print(f"{fingerprint or '-'} {subject or ''}".rstrip())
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
