# What the release's commands (package, sign, verify-release) and its tests
# share: the shipped binaries and the PE files of a tree, the binutils of a
# platform, the names of a release's files, fingerprints, the build record,
# archives. Sourced after scripts/lib/common.sh, whose fail ends a script.
# shellcheck shell=bash

# The binaries that ship in an installed tree, as paths relative to it, a
# line each.
shipped_binaries() { # tree
  (cd "$1" && find bin lib -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \
    -o -name torvane-host -o -name 'libTorvane.so.*' \) | LC_ALL=C sort)
}

# The PE files of a tree by their content (MZ header and PE signature),
# whatever their names, as paths relative to it, a line each.
pe_files() { # tree
  "$DEBIAN_PYTHON" "$TORVANE_ROOT/release/authenticode.py" --pe-files "$1"
}

# Whether a text is a release's version: numbers between dots (1.0.0).
is_version() { # text
  [[ $1 =~ ^[0-9]+(\.[0-9]+)*$ ]]
}

# The version and the platform that a release file's name gives, as
# "VERSION PLATFORM" (Torvane-1.0.0-win32.zip: 1.0.0 win32); nothing, and
# status 1, for a name of another form.
release_name_parts() { # file-name
  [[ $1 =~ ^Torvane-(.+)-(win32|win64|linux-x86_64)(-debug)?\.(zip|msi|tar\.gz)$ ]] || return 1
  local version=${BASH_REMATCH[1]} platform=${BASH_REMATCH[2]}
  is_version "$version" || return 1
  echo "$version $platform"
}

# The files of a release of a version for platforms, a line each: those
# scripts/package writes (but SHA256SUMS), or, with "signed", those
# scripts/sign writes into signed/ (but SHA256SUMS and SHA256SUMS.asc).
release_files() { # unsigned|signed version platform...
  local set=$1 version=$2 platform suffix suffixes windows=''
  shift 2
  for platform in "$@"; do
    case $platform-$set in
    win*-unsigned) suffixes=(.zip -debug.zip .msi) windows=yes ;;
    win*-signed) suffixes=(.zip .msi .cdx.json) windows=yes ;;
    linux-x86_64-unsigned) suffixes=(.tar.gz -debug.tar.gz) ;;
    *) suffixes=() ;;
    esac
    for suffix in "${suffixes[@]}"; do echo "Torvane-$version-$platform$suffix"; done
  done
  [ -z "$windows" ] || echo "Torvane-$version-msi.json"
  case $set in
  unsigned) echo "Torvane-$version.buildinfo" ;;
  signed) [ -z "$windows" ] || echo "Torvane-$version-signatures.zip" ;;
  esac
}

# A fingerprint as hex digits in small letters, without the blanks and
# colons it may be written with.
# The signature of a signed PE file or package as a detached PKCS #7 (DER),
# the same bytes whichever osslsigncode made it: its PEM form decoded, as
# the plain form of Debian 12's osslsigncode keeps a PE file's certificate
# header in front.
detached_signature() { # signed-file out
  local pem=$2.pem status=0
  rm -f "$pem"
  osslsigncode extract-signature -pem -in "$1" -out "$pem" >/dev/null 2>&1 &&
    [ "$(head -n 1 "$pem")" = "-----BEGIN PKCS7-----" ] &&
    sed '1d;$d' "$pem" | base64 -d >"$2" || status=1
  rm -f "$pem"
  return $status
}

# A detached signature (DER) in the PEM form, which every osslsigncode's
# attach-signature takes (Debian 12's takes no plain PKCS #7).
pem_signature() { # detached-signature out
  {
    echo "-----BEGIN PKCS7-----"
    base64 -w 64 "$1"
    echo "-----END PKCS7-----"
  } >"$2"
}

fingerprint_digits() { # fingerprint
  local digits=${1//[ :]/}
  echo "${digits,,}"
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
