#!/usr/bin/env bash
# The main job: builds the library and the example host, then converts the sample document that the
# build writes into every output format available in this build. Outputs go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# Formats whose converters are complete in this build.
FORMATS=(image txt json html markdown ofd ppt word rtf)

# Same configuration as scripts/test.sh (the preset "release"), so the two share one build tree.
cmake --preset release -B "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS" --target qelpdf sample_pdf

QELPDF="$BUILD_DIR/tools/qelpdf/qelpdf"
SAMPLE="$BUILD_DIR/sample.pdf"
mkdir -p out
echo "library version: $("$QELPDF" version)"
echo "sample pages:    $("$QELPDF" pages "$SAMPLE")"
status=0
for format in "${FORMATS[@]}"; do
  case "$format" in
    # several pages: the output path becomes a folder with one file per page
    image) target="out/sample_pages"; extra=(--image-type 3 --scale 2) ;;
    json) target="out/sample.json"; extra=(--no-images) ;;
    # the page pictures go into out/sample/ beside the page file
    html) target="out/sample.html"; extra=() ;;
    # always a zip package beside the Markdown path: out/sample.zip holds sample.md and images/
    # (out/sample(1).zip and so on when a package of that name is there already)
    markdown) target="out/sample.md"; extra=() ;;
    # an existing package is never overwritten (a new one would be named sample(1).pptx)
    ppt) target="out/sample.pptx"; rm -f "$target"; extra=() ;;
    # likewise for the Word document
    word) target="out/sample.docx"; rm -f "$target"; extra=() ;;
    # and for the RTF file
    rtf) target="out/sample.rtf"; rm -f "$target"; extra=() ;;
    *) target="out/sample.$format"; extra=() ;;
  esac
  # qelpdf prints the files it wrote, one a line: the real names, which differ from the target
  # when that is taken (an existing file is never replaced) or lacks the format's suffix.
  if written=$("$QELPDF" "$format" "$SAMPLE" "$target" "${extra[@]}" --log warning); then
    echo "$format: ok -> $(printf '%s\n' "$written" | paste -sd ' ' -)"
  else
    rc=$?
    echo "$format: failed with code $rc" >&2
    status=1
  fi
done
ls -lR out
exit $status
