#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: unit, integration (real window
# under Xvfb) and end-to-end (the real binary against the local test site); then builds
# the unit and integration tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them there, and once more with ThreadSanitizer for the tests that run no window
# shell; last, cross-builds the Windows build and runs its tests under wine. Arguments go
# to every ctest run (for example -R runtime).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# A compiler cache (installed by the set-up script) makes a later run rebuild only what
# changed, in every tree; it never changes what is built.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON
cmake --build build -j"$(nproc)"
status=0
ctest --test-dir build --output-on-failure "$@" || status=$?

# The sanitizer tree builds only what its tests need. Memory errors and undefined behaviour
# end the test that meets them. Leaks are looked for too; the suppressions name only
# libraries of the system that keep one-time allocations for the life of the process.
# WebKit's web processes are programs of their own and are not instrumented: the checks
# cover this program's process only.
supp=$PWD/tests/sanitizers
cmake -S . -B build-asan "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON \
  -DZEL_BUILD_BENCH=OFF -DZEL_SANITIZE=address,undefined
cmake --build build-asan -j"$(nproc)" --target zel_platform_tests zel_unit_tests zel_integration_tests \
  zel_tray_tests zel_helper_tests zel_helper_forward_tests zel_helper_install_tests
# The toolkit loads the system's OpenGL driver to probe it and unloads it again at exit;
# memory that driver keeps from its own static data then has nothing left pointing at it,
# and the leak checker reports it from a module it can no longer name, so no suppression
# can match it. The tests draw with cairo and never use OpenGL, so the toolkit is told
# not to probe it here.
GDK_DEBUG=gl-disable \
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp \
LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -L 'unit|integration' "$@" || status=$?

# The thread checker: the runtime, the blocking pool, the bridge and the helper's threads.
# Only tests that run no window shell take part (label no_toolkit, and the unit tests): the
# toolkit's own threads (its D-Bus worker, the slice allocator) order their memory inside
# GLib, which is not instrumented, so the checker would report that ordering as races.
cmake -S . -B build-tsan "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON \
  -DZEL_BUILD_BENCH=OFF -DZEL_SANITIZE=thread
cmake --build build-tsan -j"$(nproc)" --target zel_platform_tests zel_unit_tests \
  zel_helper_tests zel_helper_forward_tests zel_helper_install_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -L 'unit|no_toolkit' "$@" || status=$?

# The Windows build, cross-built and tested under wine (docs/windows.md).
scripts/test-windows.sh "$@" || status=$?
exit "$status"
