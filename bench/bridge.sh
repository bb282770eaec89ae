#!/usr/bin/env bash
# Bridge benchmark: round trips of page-to-native calls, the tail of a burst of calls, and
# the memory of the application's own process after many calls, against a bare GTK 4 +
# WebKitGTK 6.0 program whose page calls an echo handler on a custom scheme of its own.
#   bench/bridge.sh [rounds]        (default 7 rounds)
# Builds nothing: expects zel-connect and bench_bridge_floor in the build folder
# (ZEL_BUILD_DIR, default build/ beside this folder). Runs inside the end-to-end tests'
# private namespaces (tests/e2e/sandbox.sh), where the test site serves the page both
# programs show, so it needs root or unprivileged user namespaces.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$(cd "${ZEL_BUILD_DIR:-$root/build}" 2>/dev/null && pwd) || build=${ZEL_BUILD_DIR:-$root/build}
source "$here/common.sh"
bench_require_programs zel-connect bench_bridge_floor
bench_check_rounds "$@"
bench_require_tools node

cd "$root"
ZEL_BUILD_DIR=$build exec "$root/tests/e2e/sandbox.sh" node "$here/bridge.mjs" "$@"
