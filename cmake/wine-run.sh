#!/usr/bin/env bash
# Runs a Windows program under wine the way the tests need it, as CMake's cross-compiling
# emulator (cmake/mingw-w64-x86_64.cmake):
#   cmake/wine-run.sh PROGRAM.exe [ARGUMENT...]
# - A private wine prefix, never the user's own ~/.wine: $ZEL_WINEPREFIX, else
#   ~/.cache/zel-connect/wine-prefix. It is made once and set to Windows 10, the oldest
#   version the program supports.
# - The wine server is kept running between programs (wineserver -p): a cold start costs
#   11 to 16 seconds, a warm one a fraction of a second.
# - The program's output goes through a file, not a pipe: wine's console host for a
#   program without a console keeps the pipe it was given open after the program ended,
#   so a reader such as ctest waiting for the end of the output would wait for ever. The
#   file is copied to this script's own output once the program has ended, standard
#   output and standard error each to its own.
# - The program's exit code is this script's exit code.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2; exit 2; }

cache=${XDG_CACHE_HOME:-$HOME/.cache}/zel-connect
export WINEPREFIX=${ZEL_WINEPREFIX:-$cache/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No desktop integration: no menu entries or file associations written into the user's
# desktop, and no dialog asking to install Mono or Gecko, which the tests do not use.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe,mscoree,mshtml=}
# wine's window driver needs no display for programs without windows; a display that is
# set stays as it is for those that have one.

# How long the server stays after its last client ended, in seconds.
linger=${ZEL_WINESERVER_LINGER:-300}

mkdir -p "$(dirname "$WINEPREFIX")"
# Making the prefix and switching it to Windows 10 happens once, under a lock, so that
# test programs started in parallel by ctest -j do not each make a half of it.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.zel-ready" ]; then
  if ! wine wineboot --init >/dev/null 2>&1 ||
     ! wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1; then
    echo "wine-run: could not make the wine prefix $WINEPREFIX" >&2
    exit 1
  fi
  wineserver -w
  touch "$WINEPREFIX/.zel-ready"
fi
flock -u 9
exec 9>&-

# Start the server persistent, or tell a running one to stay; either returns at once.
wineserver -p"$linger" >/dev/null 2>&1

out=$(mktemp "${TMPDIR:-/tmp}/zel-wine-out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/zel-wine-err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
# Stopping this script (ctest's timeout) ends the program too, not only the wrapper.
child=
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 143' TERM INT
wine "$@" </dev/null >"$out" 2>"$err" &
child=$!
wait "$child"
status=$?
child=
cat "$out"
cat "$err" >&2
exit "$status"
