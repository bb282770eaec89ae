#!/usr/bin/env bash
# The tarball's install.sh run from folders whose names need a desktop entry's
# quoting and escaping: each entry must pass the desktop's validator, and
# GLib's launcher must start exactly the program in that folder with the link as its only
# argument. Where the path needs no quoting, xdg-open in the mode it has without a desktop
# environment must start it too. The program is a stand-in that records how it was started.
#   tests/install/launcher_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$(cd "${1:?source folder}" && pwd)
scratch=${2:?scratch folder}
id=com.kestrovane.connect
link='zel://app/du-an/42?tab=tep&x=%41'
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
tab=$(printf '\t')

# Folder names, and whether xdg-open's generic mode can start a program there: it takes
# the first word of Exec literally, so only a path that needs no quoting and holds no '%'.
names=(
  'plain-folder' yes
  'Ứng-dụng' yes
  'Ứng dụng của tôi' no
  'my apps' no
  "a${tab}b" no
  'back\slash' no
  'trailing\' no
  'two\\backslashes' no
  'a\" --injected-arg \"b' no
  "it's \"quoted\"" no
  '$HOME and ${PATH} and $(id)' no
  'back`id`quote' no
  '100% %u %f %%' no
  '~tilde #hash ;semi &amp |pipe <lt >gt *star ?q (paren)' no
)

# One unpacked tarball, as far as install.sh reads it: its program, desktop entry,
# icons and VERSION.
make_tarball() {
  local root=$1
  mkdir -p "$root/bin" "$root/share/applications" "$root/share/icons/hicolor/scalable/apps"
  cp "$source_dir/packaging/install.sh" "$root/install.sh"
  echo 0.0.0 >"$root/VERSION"
  sed -e 's|@ZEL_DESKTOP_EXEC@|zel-connect|' "$source_dir/data/$id.desktop.in" >"$root/share/applications/$id.desktop"
  cp "$source_dir/icons/zel-connect.svg" "$root/share/icons/hicolor/scalable/apps/$id.svg"
  # Records its own path and arguments, each ended by a NUL, so any byte shows.
  cat >"$root/bin/zel-connect" <<'SCRIPT'
#!/bin/sh
printf '%s\0' "$0" "$@" >"$ZEL_LAUNCH_RECORD.tmp" && mv "$ZEL_LAUNCH_RECORD.tmp" "$ZEL_LAUNCH_RECORD"
SCRIPT
  chmod +x "$root/bin/zel-connect" "$root/install.sh"
}

# Waits for the record the stand-in writes and compares it with the program and the link.
check_record() {
  local what=$1 record=$2 program=$3
  local _
  for _ in $(seq 300); do [[ -f $record ]] && break; sleep 0.1; done
  if [[ ! -f $record ]]; then fail "$what started nothing"; return; fi
  if ! cmp -s "$record" <(printf '%s\0' "$program" "$link"); then
    fail "$what started: $(tr '\0' '|' <"$record") instead of $program|$link|"
  fi
}

n=0
while ((n < ${#names[@]})); do
  name=${names[n]} generic=${names[n + 1]}
  n=$((n + 2))
  case_dir=$scratch/case-$((n / 2))
  root=$case_dir/$name/zel-connect-0.0.0
  make_tarball "$root"
  program=$root/bin/zel-connect
  home=$case_dir/home
  data=$home/.local/share
  mkdir -p "$data" "$home/.config"
  if ! out=$(HOME=$home XDG_DATA_HOME=$data "$root/install.sh" 2>&1); then
    fail "[$name] install.sh failed: $out"
    continue
  fi
  entry=$data/applications/$id.desktop
  [[ -f $entry ]] || { fail "[$name] no entry written"; continue; }
  if ! verdict=$(desktop-file-validate "$entry" 2>&1) || [[ -n $verdict ]]; then
    fail "[$name] desktop-file-validate: $verdict ($(grep ^Exec= "$entry"))"
  fi
  # GLib parses the entry and starts what it names.
  record=$case_dir/glib-record
  ZEL_LAUNCH_RECORD=$record gio launch "$entry" "$link" 2>"$case_dir/gio.log" || fail "[$name] gio launch: $(cat "$case_dir/gio.log")"
  check_record "[$name] GLib's launcher ($(grep ^Exec= "$entry"))" "$record" "$program"
  if [[ $generic == yes ]]; then
    # No desktop environment and no session bus: xdg-open's generic mode, which finds the
    # default handler of the scheme in mimeapps.list and runs the entry's Exec itself.
    printf '[Default Applications]\nx-scheme-handler/zel=%s.desktop\n' "$id" >"$home/.config/mimeapps.list"
    record=$case_dir/xdg-record
    status=0
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION \
      -u KDE_SESSION_VERSION -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY=:424242 \
      HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS="$case_dir/none" \
      ZEL_LAUNCH_RECORD="$record" xdg-open "$link" >"$case_dir/xdg.log" 2>&1 || status=$?
    ((status == 0)) || fail "[$name] xdg-open exited with $status: $(cat "$case_dir/xdg.log")"
    check_record "[$name] xdg-open ($(grep ^Exec= "$entry"))" "$record" "$program"
  fi
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$scratch"
echo "launcher: all checks passed"
