# What the release scripts share: the shipped binaries of a tree, the
# binutils of a platform, archives and their entries, the Windows Installer
# packages, Wine, the CycloneDX schemas. Sourced after scripts/lib/common.sh.
# shellcheck shell=bash

# The binaries that ship in an installed tree, as paths relative to it.
shipped_binaries() { # tree
  (cd "$1" && find bin lib -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \
    -o -name torvane-host -o -name 'libTorvane.so.*' \) | sort)
}

# Sets the array binaries to the shipped binaries of a tree; a tree with
# none ends the script.
read_shipped_binaries() { # tree
  mapfile -t binaries < <(shipped_binaries "$1")
  [ ${#binaries[@]} -gt 0 ] || fail "$1 holds no shipped binary"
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

# npm, for the CycloneDX schemas; Debian's package only where there is none.
require_npm() {
  command -v npm >/dev/null 2>&1 || require_packages npm
}

# The CycloneDX JSON schemas, from the npm package that ships them, fetched
# once into the build folder; prints their folder.
cyclonedx_schemas() {
  local dir=$TORVANE_ROOT/build/tools/cyclonedx version=10.5.1
  if [ ! -f "$dir/node_modules/@cyclonedx/cyclonedx-library/res/schema/bom-1.5.SNAPSHOT.schema.json" ]; then
    require_npm
    mkdir -p "$dir"
    npm install --prefix "$dir" --no-audit --no-fund --ignore-scripts --silent \
      "@cyclonedx/cyclonedx-library@$version" >&2
  fi
  echo "$dir/node_modules/@cyclonedx/cyclonedx-library/res/schema"
}

# The time of an unpacked archive's files: the archive has no entries of
# folders, whose times are the unpacking's.
tree_time() { # tree
  local newest
  newest=$(find "$1" -type f -printf '%T@\n' | sort -n | tail -1)
  [ -n "$newest" ] || fail "$1 holds no files"
  echo "${newest%.*}"
}

# Runs a Windows program under Wine. Now and then Wine dies at its start,
# before the program runs ("wine client error"): such a start is tried
# again, three times in all. Output and exit status are the program's.
# Where the kernel runs no 32-bit program, Wine's 64-bit loader starts it
# and what it starts (Debian's wine would start the 32-bit loader first).
wine_run() { # arguments of wine...
  local errors status try wine=(wine)
  runs_32bit_programs || wine=(env "WINELOADER=$WINE64_LOADER" "$WINE64_LOADER")
  errors=$(mktemp)
  for try in 1 2 3; do
    status=0
    "${wine[@]}" "$@" 2>"$errors" || status=$?
    grep -q 'wine client error' "$errors" || break
  done
  cat "$errors" >&2
  rm -f "$errors"
  return $status
}

# What a test of the release leaves out where no 32-bit program runs, in
# the test's name ("msi test" for release/tests/msi).
left_out() { echo "${0##*/} test: left out, as this machine's kernel runs no 32-bit program: $*"; }

# A path in the other system's form, by Wine's loader as above.
winepath() { wine_run winepath "$@"; }

# torvane-host --check --report under Wine, from the folder of the tool:
# the record BASE.json and BASE.html checked with tests/check_record.py,
# which LIBRARY is this machine's path of the library and the further
# arguments its expectations. Fails the script, naming what.
check_record() { # what folder windows-base library schema check_record.py-options...
  local what=$1 folder=$2 base=$3 library=$4 schema=$5
  shift 5
  (cd "$folder" && wine_run ./torvane-host.exe --check --report "$base") >"$work/record.out" 2>&1 ||
    fail "$what: torvane-host --check --report: $(tail -3 "$work/record.out")"
  "$DEBIAN_PYTHON" "$TORVANE_ROOT/tests/check_record.py" check "$(winepath -u "$base")" \
    --file "$library" --schema "$schema" "$@" 2>"$work/record.err" ||
    fail "$what: the record: $(head -3 "$work/record.err")"
}

# How many uninstall entries of Torvane a registry view (32 or 64) of the
# Wine prefix holds.
uninstall_entries() { # view
  wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "/reg:$1" \
    2>/dev/null | awk '/DisplayName +REG_SZ +Torvane / { n++ } END { print n + 0 }'
}

# A string as JSON writes it.
json_string() { "$DEBIAN_PYTHON" -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }

# The SHA-256 of each file of a tree, a line each in name order.
tree_sums() { # tree
  (cd "$1" && find . -type f -exec sha256sum {} + | sort -k2)
}

# A row of a package's table, by the value of its first column: the rest of
# the row (msiinfo ends its lines with CR LF).
msi_row() { # msi table first-column
  msiinfo export "$1" "$2" | tr -d '\r' | awk -F '\t' -v key="$3" \
    '$1 == key { sub(/^[^\t]*\t/, ""); print; exit }'
}

# A field of a package's summary information, such as "Template".
msi_summary() { # msi field
  TZ=UTC LC_ALL=C msiinfo suminfo "$1" | sed -n "s/^$2: //p"
}

# A package built from a release tree: the commit's time in its summary, a
# name-based (version 5) package code, the release's version, the Template
# of its architecture, and the tree's binaries inside. Ends the script on
# the first that does not hold; prints the package code.
check_msi() { # msi tree commit-time platform version
  local msi=$1 tree=$2 time=$3 platform=$4 version=$5 field when code template binary inside
  for field in Created "Last saved"; do
    when=$(msi_summary "$msi" "$field")
    [ -n "$when" ] && [ "$(TZ=UTC date -d "$when" +%s)" = "$time" ] ||
      fail "$(basename "$msi"): $field \"$when\", not the commit's time"
  done
  code=$(msi_summary "$msi" "Revision number (UUID)" | tr -d '{}')
  [[ $code =~ ^[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$ ]] ||
    fail "$(basename "$msi"): the package code \"$code\" is no name-based (version 5) UUID"
  [ "$(msi_row "$msi" Property ProductVersion)" = "$version" ] ||
    fail "$(basename "$msi"): ProductVersion $(msi_row "$msi" Property ProductVersion), not $version"
  case $platform in
  win64) template='x64;1033' ;;
  *) template='Intel;1033' ;;
  esac
  [ "$(msi_summary "$msi" Template)" = "$template" ] ||
    fail "$(basename "$msi"): Template $(msi_summary "$msi" Template), not $template"
  inside=$(mktemp -d)
  msiextract -C "$inside" "$msi" >/dev/null
  for binary in Torvane.dll torvane-host.exe; do
    cmp -s "$(find "$inside" -name "$binary")" "$tree/bin/$binary" ||
      fail "$(basename "$msi"): its $binary is not $tree/bin/$binary"
  done
  rm -rf "$inside"
  echo "$code"
}

# Each entry of a zip archive, a line each: its mode, time and name.
zip_entries() { # archive
  zipinfo -T "$1" | awk 'NR > 2 && /^[-dl]/ && NF >= 8 {
    name = $0; for (i = 1; i <= 7; i++) sub(/^[^ ]+ +/, "", name); print $1, $7, name }'
}

# Writes a tree into an archive: entries in name order, the time
# SOURCE_DATE_EPOCH (the commit's), no owner, fixed modes.
archive() { # folder-holding-the-tree tree-name archive-file
  local parent=$1 name=$2 file=$3
  find "$parent/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  chmod -R u=rwX,go=rX "$parent/$name"
  case $file in
  *.zip)
    (cd "$parent" && find "$name" -print | sort | zip -q -X -D -@ "$file")
    ;;
  *.tar.gz)
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu -C "$parent" -cf - "$name" | gzip -9 -n >"$file"
    ;;
  esac
}
