#!/usr/bin/env python3
"""Copies the files of a release folder into a folder of one's own, once,
so that everything checked afterwards reads the copy, which no one else
can change between one check and the next.

  copy_in.py FOLDER TARGET MAX-BYTES NAME...

Each NAME in FOLDER is opened without following a link, and copied only if
what was opened is a plain file with one link (a hard link to a file
outside the folder could be changed after the check) of at most MAX-BYTES;
otherwise it names the file and fails (status 1).
"""

import os
import stat
import sys


def copy_in(folder, target, limit, name):
    path = os.path.join(folder, name)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as e:
        raise SystemExit(f"{path}: cannot be opened as a plain file ({e.strerror})")
    with os.fdopen(fd, "rb") as source:
        info = os.fstat(source.fileno())
        if not stat.S_ISREG(info.st_mode):
            raise SystemExit(f"{path}: not a plain file")
        if info.st_nlink != 1:
            raise SystemExit(f"{path}: a file with {info.st_nlink} hard links, which could be changed"
                             " through another name after the check: a release's files have one")
        with open(os.path.join(target, name), "xb") as copy:
            written = 0
            while chunk := source.read(1 << 20):
                written += len(chunk)
                if written > limit:
                    raise SystemExit(f"{path}: larger than {limit} bytes, more than a release's file")
                copy.write(chunk)


def main():
    folder, target, limit, *names = sys.argv[1:]
    for name in names:
        copy_in(folder, target, int(limit), name)


if __name__ == "__main__":
    main()
