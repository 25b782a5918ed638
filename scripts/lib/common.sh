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

# python3-debian reads the copyright files for the notices, python3-pefile
# the PE headers for the bill of materials and the PE checks; cmark-gfm makes
# the guide's page; libssl-dev's libcrypto hashes for the host tool's
# record, whose schema python3-jsonschema checks.
NATIVE_PACKAGES=(cmake ninja-build g++ binutils libboost1.81-dev libssl-dev googletest python3
  python3-debian python3-pefile python3-jsonschema cmark-gfm)
# The win32 thread model: no winpthreads in any Windows binary.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386)
# Import libraries for MSVC's linker, hosts built in MSVC mode, the archives,
# the notices and the bill of materials, the Windows Installer packages.
RELEASE_PACKAGES=(clang lld llvm zip pkgconf git wixl msitools faketime)
# What checks a release: hardening-check, the bill of materials' schema,
# reprotest with disorderfs and diffoscope.
RELEASE_CHECK_PACKAGES=(devscripts python3-jsonschema unzip reprotest disorderfs diffoscope-minimal)
# Signing, and what its tests need: a software token, OpenSSL's pkcs11
# engine and the tools to fill the token, gpg.
SIGNING_TEST_PACKAGES=(osslsigncode openssl libengine-pkcs11-openssl opensc softhsm2 gnupg)
# Debian's own Python, which python3-jsonschema is for, whatever else is on
# the PATH.
DEBIAN_PYTHON=/usr/bin/python3
# Chromium prints the self-check's record, pdftotext (poppler-utils) reads
# it back.
CHECK_PACKAGES=(clang clang-format libclang-rt-14-dev valgrind libbenchmark-dev git chromium
  poppler-utils)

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
