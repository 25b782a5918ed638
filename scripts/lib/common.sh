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
  # What the installation prints (debconf's notes on a fresh machine, say)
  # is kept back, and shown on standard error only when it fails, so that
  # the command's own words stay its own. Another command's installation
  # may hold apt's locks for a while.
  local log status=0
  log=$(mktemp)
  {
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq &&
      as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "${missing[@]}"
  } >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || tail -n 20 "$log" >&2
  rm -f "$log"
  return $status
}

# What each command installs, by what needs it. Every command that builds
# takes HOST_PACKAGES, which is all scripts/host needs.
# - HOST_PACKAGES: the library and the host tool: the compilers, CMake and
#   Ninja, Boost's headers, libssl-dev's libcrypto (the record's hashes),
#   cmark-gfm (every configure asks for it: the install rules make the
#   guide's page).
# - TEST_PACKAGES, for every preset whose suites are built (scripts/test,
#   scripts/bench's win32 build): GoogleTest's sources; Debian's Python with
#   python3-debian (the notices), python3-pefile (the PE checks) and
#   python3-jsonschema (the record's schema); python3-cryptography and
#   openssl (the plant's certificates and the records' signatures of the
#   summary's --record-roots tests); pkgconf (the installed tree's
#   check); the MinGW-w64 C compilers and windres (binutils-mingw-w64),
#   which build the PE reader's test DLLs in the native preset.
# - WINDOWS_PACKAGES, for the Windows presets (scripts/test, scripts/bench,
#   scripts/package): MinGW-w64 with the win32 thread model (no winpthreads
#   in any Windows binary), Wine, llvm-dlltool (MSVC's import library), clang
#   and lld (the installed tree's MSVC-mode host).
# - CHECK_PACKAGES (scripts/test): clang-format, the sanitizers' and
#   valgrind's presets, the fuzz targets, the benchmarks, Chromium that
#   prints the self-check's record and pdftotext (poppler-utils) that reads
#   it back.
# - RELEASE_PACKAGES (scripts/package, scripts/test): the notices and the
#   bill of materials that the install rules make (python3-debian,
#   python3-pefile), import libraries for MSVC's linker, the archives, the
#   Windows Installer packages.
# - RELEASE_CHECK_PACKAGES (scripts/test): hardening-check, the bill's
#   schema, reprotest with disorderfs and diffoscope.
# - SIGNING_TEST_PACKAGES (scripts/test): signing, a software token,
#   OpenSSL's pkcs11 engine and the tools that fill the token, gpg, the
#   signed DLLs' records' schema (python3-jsonschema).
# - FRESH_MACHINE_PACKAGES (scripts/test): debootstrap, for a fresh root.
HOST_PACKAGES=(cmake ninja-build gcc g++ binutils libc6-dev libboost1.81-dev libssl-dev cmark-gfm)
TEST_PACKAGES=(googletest python3 python3-debian python3-pefile python3-jsonschema
  python3-cryptography openssl pkgconf
  gcc-mingw-w64-i686-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64)
WINDOWS_PACKAGES=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386 llvm clang lld)
CHECK_PACKAGES=(clang clang-format libclang-rt-14-dev valgrind libbenchmark-dev git chromium
  poppler-utils)
RELEASE_PACKAGES=(python3 python3-debian python3-pefile clang lld llvm zip unzip pkgconf git wixl
  msitools faketime)
RELEASE_CHECK_PACKAGES=(devscripts python3-jsonschema unzip reprotest disorderfs diffoscope-minimal)
SIGNING_TEST_PACKAGES=(osslsigncode openssl libengine-pkcs11-openssl opensc softhsm2 gnupg
  python3-jsonschema)
FRESH_MACHINE_PACKAGES=(debootstrap)
# Debian's own Python, which python3-jsonschema is for, whatever else is on
# the PATH.
DEBIAN_PYTHON=/usr/bin/python3

# Some machines' kernels run no 32-bit x86 program (built or booted without
# IA-32 emulation): each one, Wine's 32-bit loader among them, gets "Exec
# format error", and so no 32-bit Windows program runs under Wine. There
# the tests that run 32-bit Windows programs are left out, each saying so.
# Only that error counts: a Wine that fails otherwise fails the tests.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
runs_32bit_programs() {
  local output
  output=$(LC_ALL=C "$WINE32_LOADER" --version 2>&1) && return 0
  [[ $output != *"Exec format error"* ]]
}
