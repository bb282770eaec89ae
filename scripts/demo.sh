#!/usr/bin/env bash
# Starts the built application against the demo site, inside the test sandbox so that the
# site's hosts resolve to this machine and nothing of the user's own data is touched.
# Without a display it runs on a virtual one and saves a screenshot.
#
#   scripts/demo.sh            (after building; scripts/run.sh builds and then runs this)
#   DEMO_SECONDS=60 scripts/demo.sh
#   DEMO_LINK='zel://app/du-an/42?tab=tep' scripts/demo.sh
#
# DEMO_SECONDS: how long to keep running, in whole seconds; default 20 without a display,
# and with one until Ctrl-C or until the application ends. DEMO_LINK: a deep link opened
# through the desktop (xdg-open, or gio open without xdg-utils) once the window is up; the
# window goes to the address it names. ZEL_APP_BIN: the binary (default
# build/zel-connect). The screenshot and the logs of the application, the demo site and the
# virtual display are kept beside the binary, in demo-logs/, until the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -z ${ZEL_IN_SANDBOX:-} ]]; then
  exec "$root/tests/e2e/sandbox.sh" "$root/scripts/demo.sh" "$@"
fi

bin=${ZEL_APP_BIN:-$root/build/zel-connect}
if [[ ! -x $bin ]]; then
  echo "demo: $bin not found; build first (scripts/run.sh does)" >&2
  exit 1
fi
logs=$(cd "$(dirname "$bin")" && pwd)/demo-logs
mkdir -p "$logs"
shot=$logs/screenshot.png
headless=false
[[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] && headless=true
if [[ -n ${DEMO_SECONDS:-} && ! $DEMO_SECONDS =~ ^[0-9]+$ ]]; then
  echo "demo: DEMO_SECONDS must be a whole number of seconds" >&2
  exit 2
fi
limit=${DEMO_SECONDS:-$($headless && echo 20 || echo 0)}

# On a private in-memory file system: services of the desktop session may mount their own
# file systems inside the demo's runtime folder, and all of it goes in one unmount.
work=$(mktemp -d /tmp/zel-demo.XXXXXX)
mount -t tmpfs -o mode=700 zel-demo "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount -l "$work" && rmdir "$work"
  [[ -f $logs/app.log ]] && echo "demo: ended; the application's output is in $logs/app.log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "demo: logs in $logs/ (app.log: the application's output; site.log: the demo site)"
node "$root/tests/fixtures/site/server.mjs" --demo >"$logs/site.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  curl -fsS -o /dev/null https://zel.test/ 2>/dev/null && break
  sleep 0.2
done
curl -fsS -o /dev/null https://zel.test/ || { echo "demo: the demo site did not start:" >&2; cat "$logs/site.log" >&2; exit 1; }

if $headless; then
  for n in $(seq 99 130); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x820x24 -nolisten tcp -displayfd 3 3>"$work/display" 2>"$logs/xvfb.log" &
    xvfb=$!
    for _ in $(seq 50); do
      [[ -s $work/display ]] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -s $work/display ]]; then
      pids+=("$xvfb")
      export DISPLAY=":$n" GDK_BACKEND=x11
      break
    fi
  done
  [[ -n ${DISPLAY:-} ]] || { echo "demo: no virtual display could be started" >&2; cat "$logs/xvfb.log" >&2; exit 1; }
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# A home of its own: the demo's start record and caches must not mix with the user's.
[[ -n ${DISPLAY:-} ]] && export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export GSK_RENDERER=${GSK_RENDERER:-cairo} NO_AT_BRIDGE=1

# A session bus of the demo's own: the application is single-instance on it, and a deep
# link opened later reaches the running application through it.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$logs/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [[ -S $work/bus ]] && break
  sleep 0.1
done
[[ -S $work/bus ]] || { echo "demo: no session bus could be started:" >&2; cat "$logs/bus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus

# Each demo page tells the site once it has been drawn (see tests/fixtures/site/demo):
# waits for the next such line after the `seen`th, while the application runs.
shown() { grep -c '^demo page shown: ' "$logs/site.log" || true; }
wait_for_page() {
  local seen=$1 what=$2
  until (($(shown) > seen)); do
    if ! kill -0 "$app" 2>/dev/null; then
      echo "demo: the application ended before $what was shown:" >&2
      cat "$logs/app.log" >&2
      exit 1
    fi
    sleep 0.2
  done
}

seen=$(shown)
"$bin" >"$logs/app.log" 2>&1 &
app=$!
pids+=("$app")
echo "demo: ZEL Connect is starting against https://zel.test/ (demo site)"
wait_for_page "$seen" "the demo page"
echo "demo: the demo page is shown"

if [[ -n ${DEMO_LINK:-} ]]; then
  # The desktop's own path: the build installed under a prefix of the demo's, its entry
  # the default handler of zel links, and the link opened the way another program opens
  # one. The start that follows hands the link to the running application.
  # Staged (DESTDIR) and reached through a link at the prefix's path, so that what an
  # installation puts outside its prefix, polkit's action among it, stays in the demo's
  # own folder too.
  DESTDIR=$work/stage cmake --install "$(dirname "$bin")" --prefix "$work/prefix" >"$logs/install.log" 2>&1 ||
    { echo "demo: cannot install the build to open the link (see $logs/install.log)" >&2; exit 1; }
  ln -s "$work/stage$work/prefix" "$work/prefix"
  export XDG_DATA_DIRS=$work/prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  printf '[Default Applications]\nx-scheme-handler/zel=com.kestrovane.connect.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  if command -v xdg-open >/dev/null; then opener=(xdg-open); else opener=(gio open); fi
  echo "demo: deep link: ${opener[*]} '$DEMO_LINK'"
  seen=$(shown)
  if "${opener[@]}" "$DEMO_LINK"; then
    wait_for_page "$seen" "the link's page"
    echo "demo: the link's page is shown: $(grep '^demo page shown: ' "$logs/site.log" | tail -1 | cut -d' ' -f4-)"
  else
    echo "demo: the link could not be opened" >&2
  fi
fi
# On a busy machine the page can take a while to paint: take screenshots until the window
# shows more than its background colour (up to 60 s), and keep the last one.
shot_taken=
if [[ -n ${DISPLAY:-} ]]; then
  for _ in $(seq 30); do
    if import -display "$DISPLAY" -window root "$shot" 2>/dev/null; then
      shot_taken=1
      colours=$(convert "$shot" -format %k info: 2>/dev/null || echo 0)
      ((colours > 8)) && break
    fi
    sleep 2
  done
fi
if [[ -n $shot_taken ]]; then
  echo "demo: screenshot saved to $shot"
else
  echo "demo: no screenshot (it needs an X display)"
fi

if ((limit > 0)); then
  echo "demo: running for ${limit} s (Ctrl-C ends it sooner)"
else
  echo "demo: running until Ctrl-C or until the application ends"
fi
started=$SECONDS
while kill -0 "$app" 2>/dev/null; do
  ((limit > 0 && SECONDS - started >= limit)) && break
  sleep 1
done
