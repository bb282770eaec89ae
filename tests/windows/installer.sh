#!/usr/bin/env bash
# The Windows installer under wine, in a private prefix set to Windows 10, around a stand-in
# app (installer_standin.cpp) that records each start:
#   1. a fresh silent install (/S) of the older installer: files, Start-menu entry, the zel:
#      scheme, the uninstall entry, and the installed app started once afterwards;
#   2. a passive update (/P) while the older app does not end: it gives up after its wait
#      with exit code 2, asks nothing, and leaves the older installation whole;
#   3. a passive update (/P) by the newer installer while the older app still runs, as the
#      updater leaves it: the installer waits for it, replaces the program, adds the loader,
#      replaces the whole resource folder, updates the entry, and starts the new app;
#   4. the silent uninstall the entry names: everything the installer made is gone, and the
#      app's launch at login with it; another program's login entry and the user's data
#      stay, and nothing was started.
# Needs a display for the passive run's progress window (tests/with-display.sh gives one).
#
#   installer.sh OLD_SETUP OLD_VERSION OLD_RESOURCES NEW_SETUP NEW_VERSION NEW_RESOURCES
# The *_RESOURCES folders are the ones each installer was made with.
set -euo pipefail

[ $# -eq 6 ] || { echo "usage: installer.sh OLD_SETUP OLD_VERSION OLD_RESOURCES NEW_SETUP NEW_VERSION NEW_RESOURCES" >&2; exit 2; }
old_setup=$1 old_version=$2 old_resources=$3 new_setup=$4 new_version=$5 new_resources=$6

here=$(dirname "$0")
source "$here/../support/checks.sh"
source "$here/wine_prefix.sh"
wine_prefix installer-test
held=
cleanup() {
  [ -z "$held" ] || kill "$held" 2>/dev/null || true
  wine_prefix_end
}
trap cleanup EXIT

# wine's output goes to a file, never a pipe: its console host can keep a pipe open after
# the program has ended. Every run is bounded, so a question nobody answers fails the test.
runs=0
run_wine() {
  runs=$((runs + 1))
  timeout 120 wine "$@" >"$work/wine.$runs.log" 2>&1
}
# The text a Windows command printed, without its line ends.
wine_text() {
  run_wine "$@"
  tr -d '\r' <"$work/wine.$runs.log"
}

# The server stays up between the many short wine runs, which would otherwise each start it.
mkdir -p "$WINEPREFIX"
wineserver -p
run_wine wineboot -i
run_wine winecfg -v win10

IFS='|' read -r local_appdata roaming_appdata < <(wine_text cmd /c 'echo %LOCALAPPDATA%^|%APPDATA%')
dir="$local_appdata\\Programs\\ZEL Connect"
exe="$dir\\zel-connect.exe"
uninstaller="$dir\\uninstall.exe"
unix_path() { wine_text winepath -u "$1"; }
dir_u=$(unix_path "$dir")
dir_u=${dir_u%/}
shortcut_u=$(unix_path "$roaming_appdata\\Microsoft\\Windows\\Start Menu\\Programs\\ZEL Connect.lnk")
data_u=$(unix_path "$roaming_appdata\\com.kestrovane.connect")
data_u=${data_u%/}
export ZEL_STANDIN_RECORD='C:\zel-standin-starts.txt'
record_u=$WINEPREFIX/drive_c/zel-standin-starts.txt
scheme_key='HKEY_CURRENT_USER\Software\Classes\zel'
entry_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kestrovane.connect'

# A key and everything under it, one value a line: key|name|type|data. Fails when the key
# is missing.
registry() {
  run_wine reg query "$1" /s || return 1
  tr -d '\r' <"$work/wine.$runs.log" | awk '
    /^HKEY_/ { key = $0; next }
    /^    / {
      line = substr($0, 5); at = index(line, "    REG_")
      name = substr(line, 1, at - 1); rest = substr(line, at + 4); gap = index(rest, "    ")
      if (gap == 0) { type = rest; data = "" } else { type = substr(rest, 1, gap - 1); data = substr(rest, gap + 4) }
      print key "|" name "|" type "|" data
    }'
}

key_missing() { ! registry "$1" >/dev/null; }

# What an installation of the given version must have in the registry.
expected_values() {
  cat <<EOF
$scheme_key|(Default)|REG_SZ|URL:ZEL Connect
$scheme_key|URL Protocol|REG_SZ|
$scheme_key\\DefaultIcon|(Default)|REG_SZ|"$exe",0
$scheme_key\\shell\\open\\command|(Default)|REG_SZ|"$exe" "%1"
$entry_key|DisplayName|REG_SZ|ZEL Connect
$entry_key|DisplayVersion|REG_SZ|$1
$entry_key|Publisher|REG_SZ|ZEL
$entry_key|InstallLocation|REG_SZ|$dir
$entry_key|DisplayIcon|REG_SZ|"$exe",0
$entry_key|UninstallString|REG_SZ|"$uninstaller"
$entry_key|QuietUninstallString|REG_SZ|"$uninstaller" /S
$entry_key|NoModify|REG_DWORD|0x1
$entry_key|NoRepair|REG_DWORD|0x1
EOF
}

check_installation() {
  local stage=$1 version=$2 resources=$3
  registry "$scheme_key" >"$work/values" || true
  registry "$entry_key" >>"$work/values" || true
  local line
  while IFS= read -r line; do
    check "$stage: registry $line" grep -Fxq -- "$line" "$work/values"
  done < <(expected_values "$version")
  check "$stage: EstimatedSize is a size in KiB above zero" \
    grep -Eq "^${entry_key//\\/\\\\}\|EstimatedSize\|REG_DWORD\|0x0*[1-9a-f][0-9a-f]*$" "$work/values"
  local file
  for file in zel-connect.exe uninstall.exe; do
    check "$stage: $file installed" test -f "$dir_u/$file"
  done
  check "$stage: the resource folder is the installer's, nothing more or less" \
    diff -r "$resources" "$dir_u/resources"
  check "$stage: the Start-menu entry names the installed program" \
    grep -Fxq -- "$exe" <(strings -a "$shortcut_u")
}

# Waits (bounded) until the stand-in has recorded COUNT starts, then checks that the last
# one is the line given.
check_started() {
  local stage=$1 count=$2 expected=$3
  for _ in $(seq 80); do
    [ -f "$record_u" ] && [ "$(wc -l <"$record_u")" -ge "$count" ] && break
    sleep 0.25
  done
  check "$stage: start $count recorded as '$expected'" \
    test "$(sed -n "${count}p" "$record_u" 2>/dev/null)" = "$expected"
}

tab=$'\t'

# 1. A fresh silent install of the older version.
check "fresh: /S ends with 0" run_wine "$old_setup" /S
check_installation fresh "$old_version" "$old_resources"
check "fresh: no loader in an installer made without one" test ! -e "$dir_u/WebView2Loader.dll"
check_started fresh 1 "1$tab$exe"

# 2. An update while the older app does not end: the passive installer waits, gives up
# without asking anything, and leaves the older installation whole.
wine "$exe" --hold 120000 >"$work/held.log" 2>&1 &
held=$!
check_started "app not ending" 2 "1$tab$exe$tab--hold${tab}120000"
run_wine "$new_setup" /P && status=0 || status=$?
check "app not ending: /P gives up with 2 (status $status)" test "$status" -eq 2
check "app not ending: the older version stays" \
  grep -Fxq "$entry_key|DisplayVersion|REG_SZ|$old_version" <(registry "$entry_key")
check "app not ending: the older resources stay" diff -r "$old_resources" "$dir_u/resources"
kill "$held" 2>/dev/null || true
wait "$held" 2>/dev/null || true
held=

# 3. The update, started while the older app has not ended yet.
wine "$exe" --hold 5000 >"$work/held.log" 2>&1 &
held=$!
check_started "update" 3 "1$tab$exe$tab--hold${tab}5000"
check "update: /P ends with 0" run_wine "$new_setup" /P
check_installation update "$new_version" "$new_resources"
check "update: the loader installed beside the program" test -f "$dir_u/WebView2Loader.dll"
check_started update 4 "2$tab$exe"
wait "$held" || true
held=

# 4. The silent uninstall, as the entry names it. The uninstaller runs from a copy of itself
# in the temporary folder and returns at once, so the test waits (bounded) for its work.
mkdir -p "$data_u"
printf 'app' >"$data_u/last-start.txt"
# The app's launch at login, as it writes it, beside another program's entry.
run_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
run_wine reg add "$run_key" /v com.kestrovane.connect /t REG_SZ /d "\"$exe\" --an" /f
run_wine reg add "$approved_key" /v com.kestrovane.connect /t REG_BINARY /d 020000000000000000000000 /f
run_wine reg add "$run_key" /v other.program /t REG_SZ /d '"C:\other\other.exe"' /f
registry "$run_key" >"$work/run" || true
check "uninstall: the app's launch at login is there to remove" \
  grep -Fxq "$run_key|com.kestrovane.connect|REG_SZ|\"$exe\" --an" "$work/run"
quiet=$(grep -F "$entry_key|QuietUninstallString|" "$work/values" | cut -d'|' -f4)
check "uninstall: the quiet command is the uninstaller with /S" test "$quiet" = "\"$uninstaller\" /S"
check "uninstall: ends with 0" run_wine "$uninstaller" /S
for _ in $(seq 120); do
  [ -e "$dir_u" ] || break
  sleep 0.25
done
check "uninstall: the program's folder is gone" test ! -e "$dir_u"
check "uninstall: the Start-menu entry is gone" test ! -e "$shortcut_u"
check "uninstall: the zel: scheme is gone" key_missing "$scheme_key"
check "uninstall: the uninstall entry is gone" key_missing "$entry_key"
registry "$run_key" >"$work/run" || true
registry "$approved_key" >>"$work/run" || true
check "uninstall: the app's launch at login is gone" bash -c '! grep -Fq "|com.kestrovane.connect|" "$1"' _ "$work/run"
check "uninstall: another program's login entry stays" \
  grep -Fxq "$run_key|other.program|REG_SZ|\"C:\\other\\other.exe\"" "$work/run"
check "uninstall: the user's data stays" test "$(cat "$data_u/last-start.txt")" = app
check "uninstall: nothing was started" test "$(wc -l <"$record_u")" -eq 4

checks_done
