#!/usr/bin/env bash
# Helper installation benchmark: the installer script against curl + minisign + tar doing
# the same steps on the same signed package from a local https server.
#   bench/helper_install.sh [rounds]        (default 5)
# Needs node, openssl, curl, minisign, tar and /usr/bin/time (see scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -n "${1:-}" ] && ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/helper_install.sh [rounds]" >&2
  exit 64
fi
for tool in node openssl curl minisign tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "helper_install.sh: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done
exec node "$here/helper_install.mjs" "$@"
