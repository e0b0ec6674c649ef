#!/usr/bin/env bash
# Checking builds: every test under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then the test of eight conversions on eight threads under ThreadSanitizer (build-tsan/). The
# configurations and the sanitizer options are the presets "asan" and "tsan" of CMakePresets.json.
#   bash scripts/sanitize.sh [asan|tsan]...     # default: both
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
status=0
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$JOBS"
  ctest --preset "$preset" -j "$JOBS" || status=1
done
exit $status
