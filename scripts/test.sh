#!/usr/bin/env bash
# Configures, builds and runs every test. Run scripts/setup.sh first on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# The sources keep the style of .clang-format (bash scripts/format.sh mends them).
bash scripts/format.sh --check
# Optimised without debug information: debug info costs about a third of the compile time and
# most of the link time of the static test programs. Build with RelWithDebInfo to debug.
# The preset "release" of CMakePresets.json; a warning fails the build.
cmake --preset release -B "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
