# Shared by the scripts: the project root, and installing what is missing.
# shellcheck shell=bash
TORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export TORVANE_ROOT
# A command that fails inside $(...) fails the script, as it would outside.
shopt -s inherit_errexit

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "need root (or sudo) to run: $*" >&2
    return 1
  fi
}

# Ends the script with one line on standard error, named after the script.
fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

package_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Installs those of the named Debian packages that are missing; a name of the
# form pkg:i386 brings in the i386 architecture first.
require_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    package_installed "$pkg" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  for pkg in "${missing[@]}"; do
    if [[ $pkg == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386 >&2
    fi
  done
  # Everything the installation prints goes to standard error, so that the
  # output of the command that follows stays its own.
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# python3-debian reads the copyright files for the notices.
NATIVE_PACKAGES=(cmake ninja-build g++ binutils libboost1.81-dev googletest python3 python3-debian)
# The win32 thread model: no winpthreads in any Windows binary. python3-pefile
# reads the PE headers for their checks.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386 python3-pefile)
# Import libraries for MSVC's linker, hosts built in MSVC mode, the archives,
# the notices and the bill of materials.
RELEASE_PACKAGES=(clang lld llvm zip pkgconf git)
# What checks a release: hardening-check, the bill of materials' schema.
RELEASE_CHECK_PACKAGES=(devscripts python3-jsonschema unzip)
# Signing, and what its tests need: a software token, OpenSSL's pkcs11
# engine and the tools to fill the token, gpg.
SIGNING_TEST_PACKAGES=(osslsigncode openssl libengine-pkcs11-openssl opensc softhsm2 gnupg)
# Debian's own Python, which python3-jsonschema is for, whatever else is on
# the PATH.
DEBIAN_PYTHON=/usr/bin/python3
CHECK_PACKAGES=(clang clang-format libclang-rt-14-dev valgrind libbenchmark-dev git)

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
