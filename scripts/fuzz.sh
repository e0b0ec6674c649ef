#!/usr/bin/env bash
# Fuzzes PDF reading: builds the libFuzzer target fuzz/pdf_fuzzer with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (the preset "fuzz"), seeds it with the documents the
# tests write (and the files under tests/data/), and runs it for SECONDS (default 300) of one
# process.
#   bash scripts/fuzz.sh [SECONDS]
# Found inputs grow fuzz-out/corpus/; an input that crashes is written to fuzz-out/crashes/. Keep
# each one, once mended, under tests/data/fuzz/ with a test that reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-300}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-3}
OUT=${FUZZ_OUT:-fuzz-out}

# Clang and its libFuzzer runtime: only this script needs them, the plain build does not.
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The preset "fuzz" of CMakePresets.json: Clang 14, ASan+UBSan, the fuzz targets.
cmake --preset fuzz -B "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS" --target pdf_fuzzer qel_write_fixtures

mkdir -p "$OUT/corpus" "$OUT/crashes" "$OUT/seeds"
"$BUILD_DIR/tests/qel_write_fixtures" "$OUT/seeds"
find "$OUT/seeds" -type f ! -name '*.pdf' -delete
cp tests/data/*.pdf "$OUT/seeds/" 2>/dev/null || true
cp tests/data/fuzz/* "$OUT/seeds/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$BUILD_DIR/fuzz/pdf_fuzzer" -max_total_time="$RUN_SECONDS" -timeout=60 -rss_limit_mb=4096 \
  -max_len=1048576 -print_final_stats=1 -artifact_prefix="$OUT/crashes/" "$OUT/corpus" "$OUT/seeds"
