#!/usr/bin/env bash
# Start-up benchmark: time to first paint and process-tree memory of the application
# against a bare GTK 4 + WebKitGTK 6.0 program showing the same page.
#   bench/startup.sh [rounds]        (default 7 rounds)
# Builds nothing: expects zel-connect, bench_bare_webview and bench_paint_probe in the
# build folder (ZEL_BUILD_DIR, default build/ beside this folder).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${ZEL_BUILD_DIR:-$root/build}
source "$here/common.sh"
bench_require_programs zel-connect bench_bare_webview bench_paint_probe
bench_check_rounds "$@"

# Without a display, run again under a private one (with its own session bus); without a
# session bus, under a private bus. The services those start print their own chatter, so
# their output goes to /dev/null and the benchmark's own comes back through descriptors
# 3 (standard output) and 4 (standard error).
if [ -z "${DISPLAY:-}" ]; then
  exec 3>&1 4>&2
  ZEL_BENCH_FDS=1 exec "$root/tests/with-display.sh" "$here/startup.sh" "$@" >/dev/null 2>&1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec 3>&1 4>&2
  ZEL_BENCH_FDS=1 exec dbus-run-session -- "$here/startup.sh" "$@" >/dev/null 2>&1
fi
if [ -n "${ZEL_BENCH_FDS:-}" ] && { true >&3 && true >&4; } 2>/dev/null; then
  exec 1>&3 2>&4 3>&- 4>&-
fi
unset ZEL_BENCH_FDS
# The probe reads the window through X11, so the programs must draw there.
export GDK_BACKEND=x11 GSK_RENDERER=${GSK_RENDERER:-cairo}
exec python3 "$here/startup.py" --build "$build" "$@"
