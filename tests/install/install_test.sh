#!/usr/bin/env bash
# Installs a build under two prefixes (one with a space in it) and once for a package
# (DESTDIR), and checks what the desktop sees there: the desktop entry passes the desktop's
# validator and starts the program of its own prefix, handing it a zel: link; the icon
# theme has every size; the manual page reads cleanly.
#   tests/install/install_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=${1:?build folder}
scratch=${2:?scratch folder}
id=com.kestrovane.connect

# The polkit action is installed into polkit's own folder, outside every prefix. The test
# runs in a mount namespace of its own with an empty folder mounted there, so it sees what
# an installation puts there without touching the machine's polkit.
actions=$(pkg-config --variable=actions_dir polkit-gobject-1)
[[ -n $actions ]] || actions=$(pkg-config --variable=actiondir polkit-gobject-1)
if [[ -z ${ZEL_INSTALL_TEST_INNER:-} ]]; then
  ns=(--mount --propagation private)
  [[ $(id -u) -eq 0 ]] || ns+=(--map-root-user)
  ZEL_INSTALL_TEST_INNER=1 exec unshare "${ns[@]}" "$0" "$@"
fi
mount -t tmpfs -o size=1m zel-polkit-actions "$actions"
# Installing writes into the build tree (its manifest, the desktop entry's staging folder),
# and other tests install the same tree at the same time: one at a time, by this lock.
exec {install_lock}>"$build/.install.lock"
flock "$install_lock"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

# The PNG's width and height, read from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

check_prefix() {
  local prefix=$1 root=$2   # root: where the prefix's files are (DESTDIR + prefix)
  local entry=$root/share/applications/$id.desktop
  [[ -x $root/bin/zel-connect ]] || fail "$root/bin/zel-connect missing"
  [[ -f $root/lib/zel-connect/resources/helper-package.pub ]] || fail "$prefix: resource folder missing"
  local size png
  for size in 32 48 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [[ ! -f $png ]]; then fail "$png missing"; continue; fi
    [[ $(png_size "$png") == "${size}x${size}" ]] || fail "$png is $(png_size "$png")"
  done
  grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" 2>/dev/null || fail "$prefix: scalable icon missing"
  local man=$root/share/man/man1/zel-connect.1
  if [[ -f $man ]]; then
    local warnings
    warnings=$(groff -man -ww -z "$man" 2>&1) || true
    [[ -z $warnings ]] || fail "$man: $warnings"
    # Dated, with its exit codes, every folder the application writes to, and the short
    # help option both in the synopsis and in the list of options.
    grep -Eq '^\.TH ZEL-CONNECT 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$man" || fail "$man: no date in $(head -1 "$man")"
    local part
    for part in '^\.SH EXIT STATUS$' 'com\.kestrovane\.connect/web/' 'XDG_CACHE_HOME/com\.kestrovane\.connect/' '\\-h ", " \\-\\-help' '^\.BR \\-h " \| " \\-\\-help " \| " \\-\\-version$'; do
      grep -Eq "$part" "$man" || fail "$man: nothing matches $part"
    done
  else
    fail "$man missing"
  fi
  if [[ ! -f $entry ]]; then fail "$entry missing"; return; fi
  local verdict
  if ! verdict=$(desktop-file-validate "$entry" 2>&1) || [[ -n $verdict ]]; then
    fail "desktop-file-validate $entry: $verdict"
  fi
  grep -qx 'MimeType=x-scheme-handler/zel;' "$entry" || fail "$entry: no zel scheme"
  grep -qx 'Comment\[vi\]=ZEL trên máy tính' "$entry" || fail "$entry: no Vietnamese comment"
}

# The entry, opened by the desktop's launcher with a zel: link, starts the program of its
# own prefix with the link as its argument. A stand-in at that path records how it was
# started, so nothing of the real application runs.
check_launch() {
  local prefix=$1
  local record=$scratch/launched
  rm -f "$record"
  cat >"$prefix/bin/zel-connect" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$0" "\$@" >"$record.tmp" && mv "$record.tmp" "$record"
SCRIPT
  chmod +x "$prefix/bin/zel-connect"
  gio launch "$prefix/share/applications/$id.desktop" 'zel://app/x?y=1' || { fail "gio launch in $prefix"; return; }
  local _
  for _ in $(seq 100); do [[ -f $record ]] && break; sleep 0.1; done
  local expected
  expected=$(printf '%s\n' "$prefix/bin/zel-connect" 'zel://app/x?y=1')
  [[ -f $record && $(cat "$record") == "$expected" ]] ||
    fail "the entry of $prefix started: $(cat "$record" 2>/dev/null || echo nothing)"
}

for prefix in "$scratch/prefix-a" "$scratch/prefix b"; do
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "install to $prefix"; continue; }
  check_prefix "$prefix" "$prefix"
  check_launch "$prefix"
  cmp -s "$actions/$id.policy" "$(dirname "$0")/../../data/polkit/$id.policy" ||
    fail "$prefix: the polkit action is not in $actions"
  rm -f "$actions/$id.policy"
done

# A package build installs into a staging folder for a prefix it will only later live in.
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "staged install"; }
check_prefix /usr/local "$scratch/stage/usr/local"
grep -qx "Exec=/usr/local/bin/zel-connect %u" "$scratch/stage/usr/local/share/applications/$id.desktop" ||
  fail "the staged entry does not start /usr/local/bin/zel-connect"
[[ -f $scratch/stage$actions/$id.policy ]] || fail "the staged polkit action is not in $scratch/stage$actions"
[[ ! -e $actions/$id.policy ]] || fail "the staged install wrote into polkit's own folder"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$scratch"
echo "install: all checks passed"
