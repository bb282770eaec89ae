#!/usr/bin/env bash
# The Windows stage of scripts/test.sh, which runs it last; alone, once scripts/setup.sh has
# installed what it needs. Cross-builds the Windows build (build-windows/) with mingw-w64
# against libraries built from Debian's own sources (scripts/windows-deps.sh, cached outside
# the clone) and runs its tests under wine (label wine), the process tests with the Windows
# node.exe from the npm registry (scripts/windows-node.sh). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
windeps=$(scripts/windows-deps.sh)
winnode=$(scripts/windows-node.sh)
cmake -S . -B build-windows "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON \
  -DZEL_WINDOWS_DEPS="$windeps" -DZEL_TEST_WINDOWS_NODE="$winnode"
cmake --build build-windows -j"$(nproc)"
ctest --test-dir build-windows --output-on-failure -L wine "$@"
