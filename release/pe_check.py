#!/usr/bin/env python3
"""Checks of the Windows binaries, from their PE headers as python3-pefile
reads them:

  pe_check.py exports FILE MACHINE
      the export table holds DllFilterFree, DllFilterGetPlcId,
      DllFilterGetVersion and DllFilterLadderStrMatch with the ordinals 1 to
      4 and nothing else; the file is for MACHINE (i386 or amd64) and
      imports only KERNEL32.dll and msvcrt.dll
  pe_check.py xp-imports FILE ALLOWED
      every function the file imports is in ALLOWED ("DLL function" lines),
      and its header asks for no later subsystem than Windows XP's (5.1)
  pe_check.py known-dlls FILE KNOWN LOADED...
      every DLL the file imports, at load time or delayed, is in KNOWN (one
      DLL name a line), and each LOADED DLL, which it loads at run time, it
      names as wide text and imports in no way
  pe_check.py hardening FILE...
      each file asks for ASLR (a dynamic base, its relocations kept) and
      DEP, and a 64-bit one for high-entropy ASLR
  pe_check.py version-string FILE NAME
      prints the string NAME (FileVersion, CompanyName, ...) of the file's
      version resource

Each problem is one line on standard error naming the file; the exit
status is 1 when there is one.
"""
import sys

import pefile

MACHINES = {"i386": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "amd64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
EXPORTS = [("DllFilterFree", 1), ("DllFilterGetPlcId", 2), ("DllFilterGetVersion", 3),
           ("DllFilterLadderStrMatch", 4)]
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
RELOCATIONS = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]


class Problems:
    def __init__(self):
        self.count = 0

    def add(self, path, what):
        print(f"{path}: {what}", file=sys.stderr)
        self.count += 1


class NotPE(Exception):
    """A file that is no PE file, told in one line."""


def load(path):
    try:
        return pefile.PE(path, fast_load=False)
    except (OSError, pefile.PEFormatError) as error:
        raise NotPE(f"{path}: not a PE file: {error}")


def version_strings(path):
    """The StringFileInfo of a PE file's version resource; empty where there
    is none."""
    for info in getattr(load(path), "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                return {k.decode(): v.decode("utf-8", "replace") for k, v in table.entries.items()}
    return {}


def imports(pe):
    """(DLL, function) pairs; a function imported by ordinal as #N."""
    pairs = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii")
        for function in entry.imports:
            name = function.name.decode("ascii") if function.name else f"#{function.ordinal}"
            pairs.append((dll, name))
    return pairs


def check_exports(problems, path, machine):
    pe = load(path)
    if pe.FILE_HEADER.Machine != MACHINES[machine]:
        problems.add(path, f"machine {pe.FILE_HEADER.Machine:#x}, not {machine}")
    table = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    found = sorted((s.name.decode("ascii") if s.name else None, s.ordinal)
                   for s in table.symbols) if table else []
    if found != EXPORTS:
        problems.add(path, f"exports {found}, not {EXPORTS}")
    dlls = sorted({dll for dll, _ in imports(pe)})
    if not dlls:
        problems.add(path, "no imports read")
    for dll in dlls:
        if dll.lower() not in SYSTEM_DLLS:
            problems.add(path, f"imports a DLL beyond the system's: {dll}")
    return f"exports {found}; imports from {', '.join(dlls)}"


def check_xp_imports(problems, path, allowed_file):
    allowed = set()
    with open(allowed_file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.startswith("#"):
                fields = line.split()
                if len(fields) < 2:
                    problems.add(allowed_file, f"line {number}: not \"DLL function\"")
                    continue
                allowed.add((fields[0].lower(), fields[1]))
    pe = load(path)
    found = imports(pe)
    if not found:
        problems.add(path, "no imports read")
    for dll, name in found:
        if (dll.lower(), name) not in allowed:
            problems.add(path, f"imports {dll}!{name}, not known to be on Windows XP SP3")
    header = pe.OPTIONAL_HEADER
    subsystem = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
    if subsystem > (5, 1):
        problems.add(path, f"subsystem version {subsystem[0]}.{subsystem[1]}: later than "
                     "Windows XP (5.1)")
    return f"{len(found)} imports, all on Windows XP SP3; subsystem {subsystem[0]}.{subsystem[1]}"


def check_known_dlls(problems, path, known_file, loaded):
    with open(known_file, encoding="utf-8") as f:
        known = {line.strip().lower() for line in f if line.strip() and not line.startswith("#")}
    pe = load(path)
    imported = {dll for dll, _ in imports(pe)}
    imported |= {entry.dll.decode("ascii")
                 for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
    if not imported:
        problems.add(path, "no imports read")
    for dll in sorted(imported):
        if dll.lower() not in known:
            problems.add(path, f"imports {dll}, which is no KnownDLL")
    data = pe.__data__[:].lower()
    for dll in loaded:
        if dll.lower() in {d.lower() for d in imported}:
            problems.add(path, f"imports {dll}, which it is to load at run time")
        if dll.lower().encode("utf-16-le") not in data:
            problems.add(path, f"does not name {dll} as wide text, as a run-time load does")
    return f"imports {', '.join(sorted(imported))}, all KnownDLLs; loads {', '.join(loaded)} at run time"


def check_hardening(problems, path):
    pe = load(path)
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wanted = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
    if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        wanted.append("IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA")
    for flag in wanted:
        if not flags & pefile.DLL_CHARACTERISTICS[flag]:
            problems.add(path, f"no {flag[len('IMAGE_DLLCHARACTERISTICS_'):]}")
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS[
            "IMAGE_FILE_RELOCS_STRIPPED"]:
        problems.add(path, "relocations stripped")
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[RELOCATIONS]
    if directory.VirtualAddress == 0 or directory.Size == 0:
        problems.add(path, "no base relocation directory")
    return ", ".join(f[len("IMAGE_DLLCHARACTERISTICS_"):] for f in wanted) + ", relocations kept"


def main(arguments):
    problems = Problems()
    if len(arguments) == 3 and arguments[0] == "exports" and arguments[2] in MACHINES:
        said = [check_exports(problems, arguments[1], arguments[2])]
    elif len(arguments) == 3 and arguments[0] == "xp-imports":
        said = [check_xp_imports(problems, arguments[1], arguments[2])]
    elif len(arguments) >= 3 and arguments[0] == "known-dlls":
        said = [check_known_dlls(problems, arguments[1], arguments[2], arguments[3:])]
    elif len(arguments) >= 2 and arguments[0] == "hardening":
        said = [f"{path}: {check_hardening(problems, path)}" for path in arguments[1:]]
    elif len(arguments) == 3 and arguments[0] == "version-string":
        said = [version_strings(arguments[1]).get(arguments[2], "")]
        if not said[0]:
            problems.add(arguments[1], f"no {arguments[2]} in a version resource")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if problems.count == 0:
        print("\n".join(said))
    return 1 if problems.count else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except NotPE as failure:
        print(failure, file=sys.stderr)
        sys.exit(1)
