#!/usr/bin/env bash
# Installs what is needed, builds the application alone (no tests, no benchmarks) in its
# own folder, build-demo/, and starts it against the bundled demo site (scripts/demo.sh).
# build/, where the tests are built, is left as it is.
#
#   scripts/run.sh
#   DEMO_SECONDS=60 scripts/run.sh     how long the demo runs; see scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-demo
if [[ ! -x $build/zel-connect ]]; then
  echo "run: first build of the application in $build/; on a 2-core machine this takes about 9 minutes"
fi
# The demo serves the development hosts and signs its helper package with the development
# key, so this build trusts that key; it is for this machine only.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_DEVELOPMENT_KEYS=ON \
  -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
# The application and what its installation holds besides (the demo's deep link installs
# it under a prefix of its own).
cmake --build "$build" -j"$(nproc)" --target zel-connect zel-changelog
ZEL_APP_BIN=$PWD/$build/zel-connect exec scripts/demo.sh "$@"
