#!/usr/bin/env bash
# Checking builds: every test under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then the test of eight conversions on eight threads under ThreadSanitizer (build-tsan/).
#   bash scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3}
status=0

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=address,undefined \
  -DQEL_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" || status=1

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=thread \
  -DQEL_BUILD_BENCH=OFF
cmake --build build-tsan -j "$JOBS" --target test_conversion
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp} \
  build-tsan/tests/test_conversion --gtest_filter='ParallelConversion.*' || status=1

exit $status
