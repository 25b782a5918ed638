"""The Authenticode SHA-256 of a PE file: the digest that its signature
carries and that application-control hash rules use. It covers the whole
file but the header's checksum, the certificate table's directory entry and
the certificate table, padded with zeros to a multiple of 8 bytes as
signing pads the file; so it is the same before and after signing."""
import hashlib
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


def main(argv):
    """authenticode.py [--out FILE] PE-FILE...: a line "DIGEST  FILE" for
    each, as sha256sum writes them; "-" for a file that is no PE file."""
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
