#!/usr/bin/env bash
# Configures, builds and tests the base and platform layers alone in a folder of their own,
# with pkg-config pointed at an empty folder so that no toolkit package can be found.
#   tests/platform-only.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?source folder}
out=${2:?build folder}
mkdir -p "$out/no-packages"
export PKG_CONFIG_LIBDIR="$out/no-packages" PKG_CONFIG_PATH=
cmake -S "$src" -B "$out" -DZEL_PLATFORM_ONLY=ON -DZEL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$out" -j2
ctest --test-dir "$out" --output-on-failure
