#!/usr/bin/env bash
# Fuzzes PDF reading and conversion: builds the libFuzzer targets fuzz/pdf_fuzzer (open, text,
# render) and fuzz/conversion_fuzzer (the whole conversion of the first page into plain text and
# into Word) with Clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ (the
# preset "fuzz"), seeds them with the documents the tests write, the files under tests/data/ and
# fuzz/seeds/, and runs pdf_fuzzer for SECONDS (default 300), then conversion_fuzzer for
# CONVERSION_SECONDS (default 120), one process each.
#   bash scripts/fuzz.sh [SECONDS [CONVERSION_SECONDS]]
# A run longer than 30 s of one input counts as a hang, more than 2 GB of memory as a failure.
# Found inputs grow fuzz-out/corpus/ and fuzz-out/conversion-corpus/; an input that crashes is
# written to fuzz-out/crashes/. Keep each one, once mended, under tests/data/fuzz/ with a test
# that reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-300}
CONVERSION_SECONDS=${2:-120}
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
cmake --build "$BUILD_DIR" -j "$JOBS" --target pdf_fuzzer conversion_fuzzer qel_write_fixtures

mkdir -p "$OUT/corpus" "$OUT/conversion-corpus" "$OUT/crashes" "$OUT/seeds"
"$BUILD_DIR/tests/qel_write_fixtures" "$OUT/seeds"
find "$OUT/seeds" -type f ! -name '*.pdf' -delete
cp tests/data/*.pdf "$OUT/seeds/" 2>/dev/null || true
cp tests/data/fuzz/* "$OUT/seeds/" 2>/dev/null || true
cp fuzz/seeds/* "$OUT/seeds/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$BUILD_DIR/fuzz/pdf_fuzzer" -max_total_time="$RUN_SECONDS" -timeout=30 -rss_limit_mb=2048 \
  -max_len=1048576 -print_final_stats=1 -artifact_prefix="$OUT/crashes/" "$OUT/corpus" "$OUT/seeds"
"$BUILD_DIR/fuzz/conversion_fuzzer" -max_total_time="$CONVERSION_SECONDS" -timeout=30 -rss_limit_mb=2048 \
  -max_len=262144 -print_final_stats=1 -artifact_prefix="$OUT/crashes/conversion-" "$OUT/conversion-corpus" \
  "$OUT/seeds"
