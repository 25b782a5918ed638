#!/usr/bin/env python3
"""A host in Python (ctypes, nothing else): loads Torvane from the path it
is given, checks the interface's version, matches each operand and gives
every hand-over back:

  load_at_run_time.py LIBRARY OPERAND...

It prints what examples/load_at_run_time.c prints: "OPERAND: COUNT
results", then one line a result, its code and its text. Exit status 0;
1, with a message on standard error, when the library cannot be loaded or
used.

ctypes.CDLL, not WinDLL, also on 32-bit Windows: the exports use the C
calling convention there (the caller removes the arguments). The tests run
this host on Linux; under Wine, which has no Python, they do not."""
import ctypes
import sys

# A TorvaneChar is one UTF-16 code unit, in the machine's byte order.
UNIT = ctypes.c_uint16
UTF16 = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"
INTERFACE_MAJOR = 1  # TORVANE_FILTER_VERSION 0x0100 of torvane.h


def load(path):
    """The library with its exports' argument and result types set."""
    library = ctypes.CDLL(path)
    library.DllFilterGetVersion.argtypes = []
    library.DllFilterGetVersion.restype = ctypes.c_uint16
    library.DllFilterLadderStrMatch.argtypes = [
        ctypes.POINTER(UNIT),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_uint16)),
        ctypes.POINTER(ctypes.POINTER(ctypes.POINTER(UNIT)))]
    library.DllFilterLadderStrMatch.restype = ctypes.c_uint16
    library.DllFilterFree.argtypes = [
        ctypes.POINTER(ctypes.c_uint16), ctypes.POINTER(ctypes.POINTER(UNIT)),
        ctypes.c_uint16]
    library.DllFilterFree.restype = ctypes.c_uint16
    return library


def to_units(text):
    """text as a zero-terminated array of UTF-16 code units."""
    data = text.encode(UTF16, "surrogatepass") + b"\0\0"
    return (UNIT * (len(data) // 2)).from_buffer_copy(data)


def from_units(pointer):
    """The text of a zero-terminated array of code units."""
    length = 0
    while pointer[length] != 0:
        length += 1
    return bytes(ctypes.cast(pointer, ctypes.POINTER(UNIT * length)).contents).decode(UTF16)


def match(library, operand):
    """The operand's results, (code, text) pairs; the hand-over given back."""
    codes = ctypes.POINTER(ctypes.c_uint16)()
    texts = ctypes.POINTER(ctypes.POINTER(UNIT))()
    count = library.DllFilterLadderStrMatch(to_units(operand), ctypes.byref(codes),
                                            ctypes.byref(texts))
    if count == 0:
        return []  # nothing was handed over
    try:
        return [(codes[j], from_units(texts[j])) for j in range(count)]
    finally:
        library.DllFilterFree(codes, texts, count)  # the arrays received, the count returned


def main(arguments):
    if len(arguments) < 1:
        return "usage: load_at_run_time.py LIBRARY OPERAND..."
    try:
        library = load(arguments[0])
    except (OSError, AttributeError) as error:  # no library, or an export missing
        return f"{arguments[0]}: {error}"
    version = library.DllFilterGetVersion()
    if version >> 8 != INTERFACE_MAJOR:
        return f"the library's interface is version {version:#x}, not 1.x"
    for operand in arguments[1:]:
        results = match(library, operand)
        print(f"{operand}: {len(results)} results")
        for code, text in results:
            print(code, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
