#!/usr/bin/env bash
# helper_http benchmark: a page's exchange with the reference helper forwarded by the
# application, against the same page fetching the same route itself, for a 1 KiB round
# trip and a 64 MiB answer, and the application's peak memory during the large one.
#   bench/helper_http.sh [rounds]        (default 7 rounds)
# Builds nothing: expects zel-connect in the build folder (ZEL_BUILD_DIR, default build/
# beside this folder). Runs inside the end-to-end tests' private namespaces
# (tests/e2e/sandbox.sh), so it needs root or unprivileged user namespaces.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$(cd "${ZEL_BUILD_DIR:-$root/build}" 2>/dev/null && pwd) || build=${ZEL_BUILD_DIR:-$root/build}
source "$here/common.sh"
bench_require_programs zel-connect bench_bytes_floor
bench_check_rounds "$@"
bench_require_tools node

cd "$root"
ZEL_BUILD_DIR=$build exec "$root/tests/e2e/sandbox.sh" node "$here/helper_http.mjs" "$@"
