#!/usr/bin/env bash
# The README's deep-link demo, run as a new user runs it: in a fresh clone of the
# repository, `DEMO_LINK='zel://app/du-an/42?tab=tep' scripts/run.sh`. It must end with 0,
# show the demo page and then the link's page, and write nothing outside its own folders:
# polkit's folder of actions in particular stays as it was. Builds the application from
# scratch in the clone, so it takes as long as run.sh's first build; not part of ctest.
#   tests/demo/clean_clone_demo.sh SCRATCH_DIR [REPOSITORY]
set -euo pipefail
scratch=${1:?scratch folder}
repo=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
link='zel://app/du-an/42?tab=tep'
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
git clone --quiet "$repo" "$scratch/clone"

actions=$(pkg-config --variable=actions_dir polkit-gobject-1)
[[ -n $actions ]] || actions=$(pkg-config --variable=actiondir polkit-gobject-1)
before=$(ls -la --time-style=full-iso "$actions" 2>&1)
touch "$scratch/started"

status=0
(cd "$scratch/clone" && DEMO_LINK=$link scripts/run.sh) >"$scratch/run.log" 2>&1 || status=$?
((status == 0)) || fail "run.sh exited with $status"

[[ $(ls -la --time-style=full-iso "$actions" 2>&1) == "$before" ]] || fail "polkit's folder of actions changed"
# Any file of the application's written since the start in the machine's own folders or
# the user's home (the temporary folder holds other programs' test runs).
if written=$(find /usr /etc /var /opt /root /home -xdev -newer "$scratch/started" -iname '*kestrovane*' -print 2>/dev/null) &&
  [[ -n $written ]]; then
  fail "written outside the demo's folders: $written"
fi

logs=$scratch/clone/build-demo/demo-logs
grep -q '^demo: the demo page is shown$' "$scratch/run.log" || fail "the demo page was not shown"
grep -qxF "demo: the link's page is shown: https://app.zel.test/du-an/42?tab=tep" "$scratch/run.log" ||
  fail "the link's page was not shown"
[[ -s $logs/screenshot.png ]] || fail "no screenshot"
# The first page drawn is the demo site's, never the start page (which does not report).
first=$(grep -m1 '^demo page shown: ' "$logs/site.log" 2>/dev/null | cut -d' ' -f4-)
[[ $first == https://zel.test/ ]] || fail "the first page shown was '$first'"

if ((failures > 0)); then
  echo "--- run.sh output:" >&2
  tail -40 "$scratch/run.log" >&2
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "clean-clone demo: all checks passed ($(grep -c . "$scratch/run.log") lines of output in $scratch/run.log)"
