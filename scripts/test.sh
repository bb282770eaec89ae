#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: unit, integration (real window
# under Xvfb) and end-to-end (the real binary against the local test site); then runs the
# unit and integration tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and once more with ThreadSanitizer for the tests that run no
# window shell; last, cross-builds the Windows build and runs its tests under wine.
# Arguments go to every ctest run (for example -R runtime).
#
# The order keeps a small machine busy: the normal tree is built first; its tests then run
# several at a time while the two sanitizer trees build beside them at a lower priority
# (the tests spend most of their time waiting for the engine, the desktop and Node.js, and
# the compiler takes what they leave); the sanitizer trees' tests run last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# A compiler cache (installed by the set-up script) makes a later run rebuild only what
# changed, in every tree; it never changes what is built. The variables reach the trees
# that tests configure themselves (the fuzz targets, the platform layers alone).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
jobs=$(nproc)
# Tests run twice as many at a time as there are cores: most of them wait far more than
# they compute. Tests that need a tree to themselves say so (RESOURCE_LOCK, PROCESSORS in
# tests/CMakeLists.txt).
test_jobs=$((2 * jobs))
# Every tree is a unity build: each target's sources compile in batches, so the heavy
# headers are read once a batch rather than once a file.
common=("${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON -DZEL_DEVELOPMENT_KEYS=ON
  -DCMAKE_UNITY_BUILD=ON)
cmake -S . -B build "${common[@]}"
cmake --build build -j"$jobs"

# The sanitizer trees build only what their tests need.
asan_targets=(zel_platform_tests zel_unit_tests zel_integration_tests
  zel_tray_tests zel_helper_tests zel_helper_forward_tests zel_helper_install_tests)
tsan_targets=(zel_platform_tests zel_unit_tests
  zel_helper_tests zel_helper_forward_tests zel_helper_install_tests)
cmake -S . -B build-asan "${common[@]}" -DZEL_BUILD_BENCH=OFF -DZEL_SANITIZE=address,undefined
cmake -S . -B build-tsan "${common[@]}" -DZEL_BUILD_BENCH=OFF -DZEL_SANITIZE=thread
sanitizer_log=$PWD/build-sanitizers.log
# In a process group of its own, so that a script ended early (Ctrl-C) ends the whole build.
setsid nice -n 10 bash -c 'cmake --build build-asan -j"$1" --target $2 && cmake --build build-tsan -j"$1" --target $3' \
  sanitizer-builds "$jobs" "${asan_targets[*]}" "${tsan_targets[*]}" >"$sanitizer_log" 2>&1 &
sanitizer_build=$!
trap 'kill -- "-$sanitizer_build" 2>/dev/null || true' EXIT

status=0
ctest --test-dir build --output-on-failure -j"$test_jobs" "$@" || status=$?

echo "test: waiting for the sanitizer builds (output in $sanitizer_log)"
if ! wait "$sanitizer_build"; then
  tail -n 60 "$sanitizer_log" >&2
  echo "test: the sanitizer builds failed; see $sanitizer_log" >&2
  exit 1
fi
trap - EXIT

# Memory errors and undefined behaviour end the test that meets them. Leaks are looked for
# too; the suppressions name only libraries of the system that keep one-time allocations
# for the life of the process. WebKit's web processes are programs of their own and are
# not instrumented: the checks cover this program's process only.
#
# The toolkit's check for OpenGL at start loads Mesa's driver, which keeps one allocation of
# its own and is unloaded before the leak check runs; unloaded, it cannot be named in a
# suppression, so the leak would fail every window test. The windows draw without OpenGL
# (GSK_RENDERER=cairo, tests/with-display.sh), so the check is turned off here instead.
supp=$PWD/tests/sanitizers
GDK_DEBUG=gl-disable \
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp \
LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j"$test_jobs" -L 'unit|integration' "$@" || status=$?

# The thread checker: the runtime, the blocking pool, the bridge and the helper's threads.
# Only tests that run no window shell take part (label no_toolkit, and the unit tests): the
# toolkit's own threads (its D-Bus worker, the slice allocator) order their memory inside
# GLib, which is not instrumented, so the checker would report that ordering as races.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j"$test_jobs" -L 'unit|no_toolkit' "$@" || status=$?

# The Windows build, cross-built and tested under wine (docs/windows.md).
scripts/test-windows.sh "$@" || status=$?
exit "$status"
