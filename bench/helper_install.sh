#!/usr/bin/env bash
# Helper installation benchmark: the installer script against curl + minisign + tar doing
# the same steps on the same signed package from a local https server.
#   bench/helper_install.sh [rounds]        (default 5)
# Needs node, openssl, curl, minisign, tar and /usr/bin/time (see scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
bench_check_rounds "$@"
bench_require_tools node openssl curl minisign tar /usr/bin/time
exec node "$here/helper_install.mjs" "$@"
