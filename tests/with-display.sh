#!/usr/bin/env bash
# Runs a command with a display and a D-Bus session bus of its own: a private Xvfb
# server when none is given, and always a fresh session bus.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${ZEL_OWN_DISPLAY:-1}" = 1 ]; then
  # Xvfb picks a free display number itself and takes it with its lock file, so two
  # programs started at the same moment never share one server (and one's end never
  # breaks the other's connection). It writes the number once it accepts connections.
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -f "$numfile"' EXIT
  for _ in $(seq 200); do [ -s "$numfile" ] && break; kill -0 $xvfb 2>/dev/null || break; sleep 0.05; done
  [ -s "$numfile" ] || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
  display=":$(tr -d '[:space:]' < "$numfile")"
  export DISPLAY="$display"
fi
export GDK_BACKEND=x11 GSK_RENDERER=cairo
dbus-run-session -- "$@"
