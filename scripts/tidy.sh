#!/usr/bin/env bash
# Runs clang-tidy with the top .clang-tidy over every source of a configured build tree (its
# compile_commands.json; scripts/test.sh writes build/), then counts the findings per check. A
# finding in a header that several sources include counts once.
#   bash scripts/tidy.sh [FILE-REGEX...]      # e.g. bash scripts/tidy.sh 'src/tables/'
# The full listing goes to $BUILD_DIR/tidy.log. Not part of CI: the whole tree takes about half an
# hour on three cores.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-3}
LOG="$BUILD_DIR/tidy.log"
[ -f "$BUILD_DIR/compile_commands.json" ] || { echo "tidy: configure $BUILD_DIR first (bash scripts/test.sh)" >&2; exit 2; }
command -v run-clang-tidy-14 >/dev/null || { echo "tidy: run-clang-tidy-14 not found (apt-get install clang-tidy-14)" >&2; exit 2; }

# The sources of this tree only; each file regex narrows that further.
files=("$PWD/(src|tests|tools|bench|fuzz)/")
[ $# -eq 0 ] || files=("$@")
# The build's -Werror would make every Clang warning an error that hides the checks' findings.
run-clang-tidy-14 -p "$BUILD_DIR" -j "$JOBS" -quiet -extra-arg=-Wno-error \
  -header-filter="$PWD/(src|include|tests|tools|bench|fuzz)/" "${files[@]}" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' >"$LOG" || true  # run-clang-tidy asks for colour always

# "FILE:LINE:COL: warning: TEXT [check,...]": one count per distinct place and check.
sed -n 's/^\([^ ]*:[0-9]*:[0-9]*\): \(warning\|error\): .* \[\([^]]*\)\]$/\1 \3/p' "$LOG" |
  sed -e ':a' -e 's#/[^/.][^/]*/\.\./#/#' -e 'ta' | sort -u |
  awk '{ n = split($2, checks, ","); for (i = 1; i <= n; ++i) count[checks[i]]++; total++ }
       END { for (c in count) printf "%6d  %s\n", count[c], c; printf "%6d  findings\n", total }' |
  sort -k1,1nr
if grep -q "error: .*\[clang-diagnostic-error\]" "$LOG"; then
  echo "tidy: some sources did not compile under clang-tidy; see $LOG" >&2
  exit 1
fi
