#!/usr/bin/env bash
# Installs what is needed, builds, and starts ZEL Connect against the bundled demo site.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
exec scripts/demo.sh "$@"
