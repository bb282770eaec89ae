#!/usr/bin/env bash
# Runs a command with a display and a D-Bus session bus of its own: a private Xvfb
# server when none is given, and always a fresh session bus.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${ZEL_OWN_DISPLAY:-1}" = 1 ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
  export DISPLAY="$display"
fi
export GDK_BACKEND=x11 GSK_RENDERER=cairo
dbus-run-session -- "$@"
