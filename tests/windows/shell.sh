#!/usr/bin/env bash
# The Win32 shell backend under wine, in a private prefix set to Windows 10, inside a wine
# virtual desktop, whose taskbar has a notification area (shell_probe.cpp does the app's
# part):
#   1. without a WebView2 runtime (wine has none) the start shows its message box, in
#      Vietnamese, and ends with 1: the shell's own, and the application's (zel-connect.exe);
#   2. the update question shows its title, text and two buttons; the confirming one
#      answers yes;
#   2b. the save dialog opens in the folder asked for and answers the proposed file;
#   3. the tray icon is shown in the notification area; a left click activates, the right
#      button's menu has the two items, "open" acts and "quit" ends with 0;
#   4. a later start hands its arguments and a zel: link to the running one and ends with 0.
# Screenshots of the dialogs and the menu stay in $ZEL_SHELL_SHOTS when it is set.
#
#   shell.sh SHELL_PROBE.exe ZEL_CONNECT.exe
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: shell.sh SHELL_PROBE.exe ZEL_CONNECT.exe" >&2; exit 2; }
probe=$1 app=$2

here=$(dirname "$0")
source "$here/../support/checks.sh"
source "$here/wine_prefix.sh"
wine_prefix shell-test
trap wine_prefix_end EXIT
shots=${ZEL_SHELL_SHOTS:-$work/shots}
mkdir -p "$shots"
# Waits up to 60 s for FILE to hold a line matching PATTERN; a third argument -F takes
# PATTERN as plain text.
wait_for() {
  for _ in $(seq 600); do
    grep -q "${3:--G}" -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

wine wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
# Every program runs in one virtual desktop, set for the prefix so that each program's own
# exit code comes back: wine's explorer draws its taskbar, with the notification area, at
# the bottom.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d zel /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v zel /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v EnableShell /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v ShowSystray /t REG_DWORD /d 1 /f >/dev/null 2>&1
wineserver -w
desktop=()
cp "$probe" "$(dirname "$probe")/WebView2Loader.dll" "$work/"
probe=$work/$(basename "$probe")
mkdir -p "$work/app"
cp "$app" "$(dirname "$app")/WebView2Loader.dll" "$work/app/"
app=$work/app/$(basename "$app")
rsvg-convert --width=32 --height=32 --output="$work/probe-icon.png" "$(dirname "$0")/../../icons/zel-connect.svg" 2>/dev/null || true

# 1. No WebView2 runtime.
set +e
timeout 120 wine "${desktop[@]}" "$probe" no-runtime >"$work/no-runtime.log" 2>&1
code=$?
set -e
tr -d '\r' <"$work/no-runtime.log" >"$work/no-runtime.txt"
check "without a runtime the start ends with 1 (was $code)" test "$code" = 1
check "its message box is titled with the product name" grep -qx 'title: ZEL Connect' "$work/no-runtime.txt"
check "its message says in Vietnamese that the WebView2 Runtime is missing" \
  grep -qx 'text: không chạy được ZEL Connect: máy chưa cài WebView2 Runtime, phần mà cửa sổ của ứng dụng cần để hiển thị. Hãy cài WebView2 Runtime rồi mở lại ZEL Connect.' "$work/no-runtime.txt"

# 1b. The application itself without a WebView2 runtime: its message box, read by the
# probe, and exit code 1.
timeout 120 wine "$app" >"$work/app.log" 2>&1 &
starting=$!
timeout 120 wine "$probe" read-box "ZEL Connect" >"$work/app-box.log" 2>&1 || true
set +e
wait "$starting"
code=$?
set -e
tr -d '\r' <"$work/app-box.log" >"$work/app-box.txt"
check "the application without a runtime ends with 1 (was $code)" test "$code" = 1
check "it says in Vietnamese that the WebView2 Runtime is missing" \
  grep -qx 'text: không chạy được ZEL Connect: máy chưa cài WebView2 Runtime, phần mà cửa sổ của ứng dụng cần để hiển thị. Hãy cài WebView2 Runtime rồi mở lại ZEL Connect.' "$work/app-box.txt"

# 2. The update question.
mkdir -p "$work/ask"
timeout 120 wine "${desktop[@]}" "$probe" ask "$(winepath -w "$work/ask")" >"$work/ask.log" 2>&1 &
asking=$!
wait_for "$work/ask.log" '^text: Để sau' || true
sleep 1
import -window root "$shots/update-prompt.png" 2>/dev/null || true
touch "$work/ask/click"
set +e
wait "$asking"
code=$?
set -e
tr -d '\r' <"$work/ask.log" >"$work/ask.txt"
check "the update question's title" grep -qx 'title: Cập nhật ZEL Connect' "$work/ask.txt"
check "the update question's text" \
  grep -qx 'text: Đã có ZEL Connect 1.2.0 (máy đang dùng 1.0.0). Cập nhật ngay? App tự mở lại sau khi cài.' "$work/ask.txt"
check "its confirming button" grep -qx 'text: Cập nhật' "$work/ask.txt"
check "its declining button" grep -qx 'text: Để sau' "$work/ask.txt"
check "the confirming button answers yes (exit $code)" grep -qx 'answer: yes' "$work/ask.txt"

# 2b. The save dialog, in a folder with a Vietnamese name, proposing a Vietnamese file name.
mkdir -p "$work/tài liệu"
set +e
# The folder's Windows name is made here: winepath's output is in the console's code page.
save_folder="Z:${work//\//\\}\\tài liệu"
timeout 120 wine "$probe" save "$save_folder" >"$work/save.log" 2>&1
code=$?
set -e
tr -d '\r' <"$work/save.log" >"$work/save.txt"
check "the save dialog is shown with its title" grep -qx 'dialog: Lưu báo cáo' "$work/save.txt"
check "its save button answers the proposed file in the folder (exit $code)" \
  grep -qxF "chosen: $save_folder\\báo cáo.txt" "$work/save.txt"

# 3. The tray icon in the notification area.
timeout 120 wine "$probe" tray "$(winepath -w "$work/tray.log")" >"$work/tray.out" 2>&1 &
traying=$!
check "the tray icon is shown in the notification area" wait_for "$work/tray.log" '^shown now$'
sleep 1
import -window root "$shots/tray.png" 2>/dev/null || true
# The icon is the last thing in the taskbar at the bottom right of the virtual desktop.
eval "$(xdotool search --name '^Wine desktop$' getwindowgeometry --shell 2>/dev/null | head -6)" || true
icon_x=$((${X:-0} + ${WIDTH:-1024} - 10)) icon_y=$((${Y:-0} + ${HEIGHT:-768} - 10))
xdotool mousemove "$icon_x" "$icon_y" click 1
check "a left click on the icon activates" wait_for "$work/tray.log" '^event activate$'
xdotool mousemove "$icon_x" "$icon_y" click 3
check "the other button opens the menu" wait_for "$work/tray.log" '^menu shown$'
sleep 1
import -window root "$shots/tray-menu.png" 2>/dev/null || true
# The menu opens upwards from the icon, one item about 17 pixels high: the first item,
# "Mở ZEL Connect", then the second. Left of the icon, clear of its tooltip.
item_x=$((icon_x - 150))
xdotool mousemove "$item_x" $((icon_y - 30)) sleep 0.3 click 1
check "the menu's first item opens" wait_for "$work/tray.log" '^menu open$'
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 1
# The second, "Thoát ZEL Connect (tắt cả ZEL Helper)".
xdotool mousemove "$item_x" $((icon_y - 12)) sleep 0.3 click 1
set +e
wait "$traying"
code=$?
set -e
check "the menu's second item quits" wait_for "$work/tray.log" '^menu quit$'
check "quitting from the tray ends with 0 (was $code)" test "$code" = 0
cp "$work/tray.log" "$shots/tray.log"

# 4. A later start hands over.
timeout 120 wine "$probe" single "$(winepath -w "$work/single.log")" >"$work/first.out" 2>&1 &
first=$!
check "the first start runs" wait_for "$work/single.log" '^running$'
set +e
timeout 60 wine "$probe" single "$(winepath -w "$work/single.log")" --an 'zel://mo?trang=cài đặt' >"$work/second.out" 2>&1
code=$?
set -e
check "the later start ends with 0 (was $code)" test "$code" = 0
check "the running one got its arguments and its zel: link" \
  wait_for "$work/single.log" '] [--an] [zel://mo?trang=cài đặt] in ' -F
cp "$work/single.log" "$shots/single.log"; cp "$work/second.out" "$shots/second.out"
check "the later start did not run on its own" test "$(grep -c '^running$' "$work/single.log")" = 1
set +e
timeout 60 wine "$probe" single "$(winepath -w "$work/single.log")" --probe-quit >/dev/null 2>&1
wait "$first"
code=$?
set -e
check "the running one ends with 0 when told to (was $code)" test "$code" = 0

checks_done
