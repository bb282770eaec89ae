#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: unit, integration (real window
# under Xvfb) and end-to-end (the real binary against the local test site).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
