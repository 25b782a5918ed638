# What the release's commands (package, sign, verify-release) and its tests
# share: the shipped binaries of a tree, the binutils of a platform, the
# build record, archives. Sourced after scripts/lib/common.sh.
# shellcheck shell=bash

# The binaries that ship in an installed tree, as paths relative to it, a
# line each.
shipped_binaries() { # tree
  (cd "$1" && find bin lib -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \
    -o -name torvane-host -o -name 'libTorvane.so.*' \) | LC_ALL=C sort)
}

# The prefix of the binutils (objcopy, objdump, strip) for a package's
# platform.
binutils_prefix() { # platform
  case $1 in
  win32) echo i686-w64-mingw32- ;;
  win64) echo x86_64-w64-mingw32- ;;
  *) echo "" ;;
  esac
}

# The build record of a release folder: its one Torvane-VERSION.buildinfo;
# none, or more than one, ends the script.
build_record_of() { # dist
  local records
  shopt -s nullglob
  records=("$1"/Torvane-*.buildinfo)
  shopt -u nullglob
  [ ${#records[@]} -eq 1 ] || fail "$1 holds ${#records[@]} build records (Torvane-VERSION.buildinfo), not one"
  echo "${records[0]}"
}

# A field of a build record.
build_record_field() { # record field
  "$DEBIAN_PYTHON" "$TORVANE_ROOT/release/build_record.py" field "$1" "$2"
}

# Writes a tree into an archive: entries in name order, every time the one
# given (the commit's), no owner, fixed modes. zip keeps local times in
# steps of two seconds: in UTC, rounded as zip rounds, the same for every
# archive of the same time.
archive() { # folder-holding-the-tree tree-name archive-file time
  local parent=$1 name=$2 file=$3 time=$4
  find "$parent/$name" -exec touch -h -d "@$time" {} +
  chmod -R u=rwX,go=rX "$parent/$name"
  case $file in
  *.zip)
    (cd "$parent" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$file")
    ;;
  *.tar.gz)
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$time" \
      --format=gnu -C "$parent" -cf - "$name" | gzip -9 -n >"$file"
    ;;
  esac
}
