# What the release's tests share: their one-line results, Wine, the
# self-check's record under Wine, the Windows Installer packages, the
# reproducibility check. Sourced after scripts/lib/common.sh and
# release/release.sh.
# shellcheck shell=bash

# A test's results, a line each, in the test's name ("msi test" for
# tests/release/msi); a failure ends the test with common.sh's fail, one
# line named after the test.
passed() { echo "${0##*/} test: ok    $*"; }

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

# Waits until a process has written a file that is not empty, however
# slowly a busy machine starts it: fails once the process has ended without
# it, or after 300 s, when it counts as hung.
wait_for_file() { # file process
  local hung=$((SECONDS + 300))
  until [ -s "$1" ]; do
    if ! kill -0 "$2" 2>/dev/null; then
      [ -s "$1" ]
      return
    fi
    [ $SECONDS -lt $hung ] || return 1
    sleep 0.1
  done
}

# What a test of the release leaves out where no 32-bit program runs, in
# the test's name ("msi test" for tests/release/msi).
left_out() { echo "${0##*/} test: left out, as this machine's kernel runs no 32-bit program: $*"; }

# A path as Windows programs under Wine see it, and back.
windows_path() { wine_run winepath -w "$1"; }
unix_path() { wine_run winepath -u "$1" 2>/dev/null; }

# torvane-host --check --report under Wine, from the folder of the tool:
# the record BASE.json and BASE.html checked with tests/check_record.py,
# which LIBRARY is this machine's path of the library and the further
# arguments its expectations. Fails the script, naming what.
check_record() { # what folder windows-base library schema check_record.py-options...
  local what=$1 folder=$2 base=$3 library=$4 schema=$5 output
  shift 5
  output=$(cd "$folder" && wine_run ./torvane-host.exe --check --report "$base" 2>&1) ||
    fail "$what: torvane-host --check --report: $(tail -3 <<<"$output")"
  output=$("$DEBIAN_PYTHON" "$TORVANE_ROOT/tests/check_record.py" check "$(unix_path "$base")" \
    --file "$library" --schema "$schema" "$@" 2>&1) || fail "$what: the record: $(head -3 <<<"$output")"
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
  # Torvane.dll twice: the host's copy and the reference copy.
  for binary in Torvane.dll torvane-host.exe; do
    mapfile -t copies < <(find "$inside" -name "$binary")
    [ ${#copies[@]} -gt 0 ] || fail "$(basename "$msi"): no $binary"
    for copy in "${copies[@]}"; do
      cmp -s "$copy" "$tree/bin/$binary" || fail "$(basename "$msi"): its $binary is not $tree/bin/$binary"
    done
  done
  rm -rf "$inside"
  echo "$code"
}

# Builds a clean clone's release twice under Debian's reprotest (scripts/package
# with the arguments given), the second build varying what reprotest can
# vary here: build path, host and domain name, home, locales, time zone,
# umask, the clock, file order on disk (disorderfs), the number of CPUs, the
# kernel's reported name, the environment, the search path, ASLR. The two
# builds' dist/ folders are kept in STORE (control/source-root/dist and
# experiment-1/source-root/dist), reprotest's output in STORE.log. With
# --keep-first DIR, the first build's dist/ is copied to DIR as soon as
# reprotest starts the second (DIR appears whole, by a rename), for those who
# take the release further meanwhile. A variation this machine cannot give is
# left out with one line saying so. When the builds differ, diffoscope's
# text report goes to REPORT, and the last lines name the files that
# differ, down to the member of an archive; the status is then 1, and 2
# when reprotest could not build.
reproducible() { # source store report [--keep-first dir] arguments-of-scripts/package...
  local source=$1 store=$2 report=$3 vary=+all cpus json differing command=scripts/package status varied
  local first='' building
  shift 3
  if [ "${1:-}" = --keep-first ]; then
    first=$2
    shift 2
  fi
  [ $# -eq 0 ] || command+=$(printf ' %q' "$@")
  # Building as another user needs a second user and sudo to become it.
  echo "reproducible: user and group not varied: there is no second user to build as"
  vary=$vary,-user_group
  if ! fuse_works; then
    echo "reproducible: file order not varied: FUSE (disorderfs) does not work here"
    vary=$vary,-fileordering
  fi
  cpus=$(($(nproc) / 2))
  [ "$cpus" -ge 1 ] || cpus=1
  [ "$(nproc)" -gt 1 ] || echo "reproducible: the number of CPUs not varied: this machine has one"
  # reprotest's second build asks for et_EE.UTF-8 (Estonian sorts letters
  # apart from most), which must be installed to take effect.
  locale -a 2>/dev/null | grep -qix 'et_EE.utf8' ||
    echo "reproducible: locales varied by name only: et_EE.UTF-8 is not installed here, so programs fall back to C"
  json=$(mktemp)
  rm -rf "$store" "$report"
  status=0
  reprotest --verbosity=1 --vary="$vary" --min-cpus="$cpus" --store-dir="$store" \
    --diffoscope-arg="--json=$json" --diffoscope-arg="--text=$report" \
    -s "$source" "$command" 'dist/*' >"$store.log" 2>&1 &
  building=$!
  [ -z "$first" ] || keep_first_build "$store" "$first" "$building"
  wait "$building" || status=$?
  # What the second build varied, as reprotest says it did.
  varied=$(sed -n 's/^INFO:reprotest:build "experiment-1": //p' "$store.log" | tr ',' '\n' |
    sed -n 's/^ *vary //p' | paste -sd ' ')
  echo "reproducible: the second build varied: ${varied:-nothing that reprotest names}"
  if [ $status -eq 0 ]; then
    rm -f "$json" "$report"
    return 0
  fi
  if [ ! -s "$report" ]; then
    rm -f "$json"
    echo "reproducible: reprotest did not build twice: $(grep -v '^ *$' "$store.log" | grep -m3 -i 'error\|fail')"
    return 2
  fi
  differing=$("$DEBIAN_PYTHON" "$TORVANE_ROOT/tests/release/diffoscope_leaves.py" "$json")
  rm -f "$json"
  echo "reproducible: the two builds differ; diffoscope's report: $report"
  echo "reproducible: differing: ${differing//$'\n'/; }"
  return 1
}

# reprotest plans the second build only once the first build's artifacts
# are in STORE/control: from that line of its log on, they are whole.
keep_first_build() { # store dir reprotest's-process
  local store=$1 first=$2 building=$3 second='^INFO:reprotest:build "experiment-1"'
  while ! grep -qs "$second" "$store.log" && kill -0 "$building" 2>/dev/null; do sleep 1; done
  grep -q "$second" "$store.log" || return 0
  rm -rf "$first" "$first.partial"
  mkdir -p "$(dirname "$first")"
  cp -r "$store/control/source-root/dist" "$first.partial"
  mv "$first.partial" "$first"
}

# Whether a FUSE file system (disorderfs) mounts here.
fuse_works() {
  local probe
  command -v disorderfs >/dev/null && [ -e /dev/fuse ] || return 1
  probe=$(mktemp -d)
  mkdir "$probe/under" "$probe/over"
  if disorderfs -q "$probe/under" "$probe/over" 2>/dev/null; then
    fusermount -u "$probe/over"
    rm -rf "$probe"
    return 0
  fi
  rm -rf "$probe"
  return 1
}

# The names in the given folders, each quoted as the shell would, so that a
# name with a blank or a newline shows as one; nothing for a folder that is
# not there.
entries_in() { # folder...
  local folder entry
  shopt -s nullglob dotglob
  for folder in "$@"; do
    for entry in "$folder"/*; do printf '%q ' "${entry##*/}"; done
  done
  shopt -u nullglob dotglob
}
