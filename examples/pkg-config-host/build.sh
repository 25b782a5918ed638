#!/bin/sh
# Builds a C host linked with Torvane on Linux, with the flags pkg-config
# gives for it (the installed tree's lib/pkgconfig in PKG_CONFIG_PATH):
#
#   PKG_CONFIG_PATH=PREFIX/lib/pkgconfig build.sh SOURCE OUTPUT
#
# The host finds libTorvane.so.1 at run time through the run path it gets
# here, the tree's lib folder: it runs from any folder with no
# LD_LIBRARY_PATH, for as long as the tree stays where it was. CC and
# PKG_CONFIG name the compiler and pkg-config (cc and pkg-config by
# default).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: build.sh SOURCE OUTPUT" >&2
  exit 2
fi
flags=$("${PKG_CONFIG:-pkg-config}" --cflags --libs torvane)
libdir=$("${PKG_CONFIG:-pkg-config}" --variable=libdir torvane)
# pkg-config reads a ' in the tree's folder name as a quote, and then gives
# nothing, yet succeeds.
if [ -z "$flags" ] || [ -z "$libdir" ]; then
  echo "build.sh: pkg-config gave no flags for torvane; a folder name with a ' is one it cannot read: install the tree in a folder without one" >&2
  exit 2
fi
# pkg-config writes backslash-escaped words, and xargs reads them so. A
# shell would not: unquoted, the words split at each escaped blank; by
# eval, a "(" of a folder's name, which pkg-config leaves bare, is a syntax
# error and a "$" an expansion.
printf '%s -Xlinker -rpath -Xlinker %s\n' "$flags" "$libdir" |
  xargs "${CC:-cc}" -Wall -Wextra -o "$2" "$1"
