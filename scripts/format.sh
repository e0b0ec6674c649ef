#!/usr/bin/env bash
# Formats the C and C++ sources of the tree with clang-format and the top .clang-format, or with
# --check lists the files that are not formatted and fails (nothing is changed).
#   bash scripts/format.sh [--check] [PATH...]      # default: include src tests tools bench fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$CLANG_FORMAT" >/dev/null || { echo "format: $CLANG_FORMAT not found (apt-get install clang-format-14)" >&2; exit 2; }
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(include src tests tools bench fuzz)

mapfile -d '' files < <(find "${paths[@]}" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C or C++ files under ${paths[*]}"
  exit 0
fi
if [ $check -eq 1 ]; then
  # One line "FILE:LINE:COL: error: code should be clang-formatted" per file that differs.
  mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
    { xargs -0 -n 50 -P "${JOBS:-3}" "$CLANG_FORMAT" --style=file --dry-run --Werror --ferror-limit=1 2>&1 || true; } |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf '%s\n' "${unformatted[@]}"
    echo "format: ${#unformatted[@]} of ${#files[@]} files are not formatted (bash scripts/format.sh)" >&2
    exit 1
  fi
  echo "format: all ${#files[@]} files are formatted"
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${JOBS:-3}" "$CLANG_FORMAT" --style=file -i
  echo "format: ${#files[@]} files formatted"
fi
