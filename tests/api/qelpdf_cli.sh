#!/bin/sh
# End-to-end checks of the example host program as a user runs it: image output at a scale, a
# single page into a folder, the image type taken from the output name, and the failures a user
# meets (wrong password, missing file, a picture, a damaged page, a refused page selection, Ctrl-C
# and other stop signals), none of which may leave output behind.
# Usage: qelpdf_cli.sh <qelpdf> <folder of the written test fixtures>
set -u
QELPDF=$1
FIXTURES=$2
WORK=$(mktemp -d /tmp/qel_cli_XXXXXX) || exit 2
trap 'umount "$WORK/small" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 2
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# expect <code> <description> <command...>: runs the command, output to run.log
expect() {
    want=$1
    what=$2
    shift 2
    "$@" >run.log 2>&1
    got=$?
    [ "$got" -eq "$want" ] || { fail "$what: exit $got, expected $want"; cat run.log >&2; }
}

# PNG width and height from the IHDR chunk.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

HEADINGS=$FIXTURES/headings.pdf
LOCKED=$FIXTURES/headings-locked.pdf

# Every page at scale 2 into a new folder: image_1.png, image_2.png of twice the page size.
expect 0 "all pages" "$QELPDF" image "$HEADINGS" all --scale 2
[ "$(ls all | tr '\n' ' ')" = "image_1.png image_2.png " ] || fail "all pages: $(ls all)"
[ "$(png_size all/image_1.png)" = "1224x1584" ] || fail "page size at scale 2: $(png_size all/image_1.png)"

# One page into a folder that did not exist: the file lands inside it, nothing beside it.
expect 0 "one page" "$QELPDF" image "$HEADINGS" single --pages 2
[ "$(ls single)" = "headings.png" ] || fail "one page: $(ls single)"
[ ! -e headings.png ] || fail "one page: written beside the folder"

# The output name chooses the type; a mismatch with --image-type is refused before any work.
expect 0 "named file" "$QELPDF" image "$HEADINGS" page.jpg --pages 1
[ "$(od -An -tx1 -N3 page.jpg | tr -d ' ')" = "ffd8ff" ] || fail "page.jpg is not a JPEG"
expect 64 "type mismatch" "$QELPDF" image "$HEADINGS" other.jpg --pages 1 --image-type 3
[ ! -e other.jpg ] || fail "type mismatch: a file was written"

# --split: one file per page, as without it.
expect 0 "split" "$QELPDF" image "$HEADINGS" split --split
[ "$(ls split | wc -l)" -eq 2 ] || fail "split: $(ls split)"

# Failures: the code, a line that says why, and no folder left behind.
expect 4 "wrong password" "$QELPDF" image "$LOCKED" locked --password wrong
grep -q "wrong password" run.log || fail "wrong password: no explanation"
expect 0 "right password" "$QELPDF" image "$LOCKED" unlocked --password user
expect 4 "missing file" "$QELPDF" image "$WORK/none.pdf" missing
grep -q "No such file" run.log || fail "missing file: no explanation"
expect 2 "picture input" "$QELPDF" image "$FIXTURES/scan-page.png" picture
# Page selections: the library's grammar and its answer. An open range runs to the last page; a
# malformed selection, or one that names a page the document lacks, is refused with code 80, the
# library's reason and a line from qelpdf, and leaves nothing behind.
expect 0 "every page" "$QELPDF" txt "$HEADINGS" every.txt
expect 0 "open range 1-" "$QELPDF" txt "$HEADINGS" whole.txt --pages " 1 - "
cmp -s whole.txt every.txt || fail "--pages 1- is not every page"
expect 0 "open range 2-" "$QELPDF" txt "$HEADINGS" open.txt --pages 2-
expect 0 "second page" "$QELPDF" txt "$HEADINGS" second.txt --pages 2
{ cmp -s open.txt second.txt && ! cmp -s open.txt every.txt; } ||
    fail "--pages 2- of two pages is not page 2"
for sel in "3-1:runs backwards" "x:is not a page" "0:names page 0" "9:names page 9" "1,,2:empty"; do
    pages=${sel%%:*}
    why=${sel#*:}
    expect 80 "--pages $pages" "$QELPDF" txt "$HEADINGS" refused.txt --pages "$pages"
    grep -q "Page selection refused: .*$why" run.log || fail "--pages $pages: the library's reason is missing"
    grep -q "qelpdf: --pages '$pages' was refused" run.log || fail "--pages $pages: no qelpdf line"
    [ ! -e refused.txt ] || fail "--pages $pages: a file was written"
done
expect 80 "page past the end" "$QELPDF" image "$HEADINGS" past --pages 9
grep -q "(2 pages)" run.log || fail "page past the end: no explanation"
# A page that is in the document but cannot be loaded is a damaged file, not a bad selection.
expect 4 "damaged page" "$QELPDF" image "$FIXTURES/lost-page.pdf" lost --pages 3
grep -q "is damaged" run.log || { fail "damaged page: not reported as damaged"; cat run.log >&2; }
for d in locked missing picture past lost; do
    [ ! -e "$d" ] || fail "$d: output left behind"
done

# An output that cannot be written, for every format: an output folder that is missing (a name
# without the format's suffix names a folder), or a parent that is a file. Code 8 with a line that
# says why, and nothing created.
mkdir unw
echo "not a folder" >unw/plainfile
for f in word excel ppt html markdown rtf txt json searchable-pdf ofd; do
    expect 8 "$f into a missing folder" "$QELPDF" $f "$HEADINGS" "$WORK/unw/nofolder/out"
    grep -q "cannot be written" run.log || fail "$f into a missing folder: no explanation"
    expect 8 "$f under a file" "$QELPDF" $f "$HEADINGS" "$WORK/unw/plainfile/out.$f"
    grep -q "cannot be written" run.log || fail "$f under a file: no explanation"
done
[ "$(ls unw)" = "plainfile" ] || fail "unwritable output: left $(ls unw)"
rm -r unw

# Plain text and JSON.
expect 0 "txt" "$QELPDF" txt "$HEADINGS" headings.txt
[ -s headings.txt ] || fail "txt: no text written"
mkdir split_txt
expect 0 "txt split" "$QELPDF" txt "$HEADINGS" split_txt --split
[ "$(ls split_txt | tr '\n' ' ')" = "headings(1).txt headings.txt " ] || fail "txt split: $(ls split_txt)"
# A file that cannot be written completely (no room for a single byte): not written, nothing left.
full_rc=$( (ulimit -f 0; trap '' XFSZ; "$QELPDF" txt "$HEADINGS" full.txt >/dev/null 2>&1; echo $?) )
[ "$full_rc" = "8" ] || fail "txt on a full disk: exit $full_rc, expected 8"
[ -z "$(ls -a | grep 'full\.txt')" ] || fail "txt on a full disk: left $(ls -a | grep 'full\.txt')"
full_rc=$( (ulimit -f 0; trap '' XFSZ; "$QELPDF" rtf "$HEADINGS" full.rtf >/dev/null 2>&1; echo $?) )
[ "$full_rc" = "8" ] || fail "rtf on a full disk: exit $full_rc, expected 8"
[ -z "$(ls -a | grep 'full\.rtf')" ] || fail "rtf on a full disk: left $(ls -a | grep 'full\.rtf')"
expect 0 "json" "$QELPDF" json "$HEADINGS" headings.json --no-images
expect 0 "json package" "$QELPDF" json "$HEADINGS" package.zip
if command -v python3 >/dev/null 2>&1; then
    python3 - <<'PY' || fail "json output"
import json, sys, zipfile
def check(doc, pages):
    assert list(doc) == ["success_count", "total_count", "version", "pages", "catalog", "metrics", "detail"], list(doc)
    assert doc["success_count"] == pages and len(doc["pages"]) == pages
    assert [p["page_id"] for p in doc["pages"]] == list(range(1, pages + 1))
    assert "toc" in doc["catalog"]
with open("headings.json", encoding="utf-8") as f:
    check(json.load(f, object_pairs_hook=lambda kv: dict(kv)), 2)
z = zipfile.ZipFile("package.zip")
assert z.testzip() is None
names = z.namelist()
assert names[-1] == "package.json", names
assert "page/page_1.png" in names and "page/page_2.png" in names, names
check(json.loads(z.read(names[-1]).decode("utf-8")), 2)
PY
fi

# Markdown: always a zip package beside the Markdown path, one per page with --split; a full disk
# gives 8 and leaves nothing.
expect 0 "markdown" "$QELPDF" markdown "$HEADINGS" headings.md
{ [ -s headings.zip ] && [ ! -e headings.md ]; } || fail "markdown: $(ls)"
mkdir split_md
expect 0 "markdown split" "$QELPDF" markdown "$HEADINGS" split_md --split
[ "$(ls split_md | tr '\n' ' ')" = "headings(1).zip headings.zip " ] || fail "markdown split: $(ls split_md)"
full_rc=$( (ulimit -f 0; trap '' XFSZ; "$QELPDF" markdown "$HEADINGS" fullmd.md >/dev/null 2>&1; echo $?) )
[ "$full_rc" = "8" ] || fail "markdown on a full disk: exit $full_rc, expected 8"
[ -z "$(ls -a | grep 'fullmd')" ] || fail "markdown on a full disk: left $(ls -a | grep 'fullmd')"

# OFD: one package, one per page with --split (a page selected twice too); a full disk gives 8
# and leaves nothing.
expect 0 "ofd" "$QELPDF" ofd "$HEADINGS" headings.ofd
unzip -tq headings.ofd >/dev/null 2>&1 || fail "ofd: the package does not test sound"
mkdir split_ofd
expect 0 "ofd split" "$QELPDF" ofd "$HEADINGS" split_ofd --split --pages 2,2
[ "$(ls split_ofd | tr '\n' ' ')" = "headings(1).ofd headings.ofd " ] || fail "ofd split: $(ls split_ofd)"
full_rc=$( (ulimit -f 0; trap '' XFSZ; "$QELPDF" ofd "$HEADINGS" fullofd.ofd >/dev/null 2>&1; echo $?) )
# The page picture is the first file that finds no room: code 2, a picture could not be written.
[ "$full_rc" = "2" ] || fail "ofd on a full disk: exit $full_rc, expected 2"
[ -z "$(ls -a | grep 'fullofd')" ] || fail "ofd on a full disk: left $(ls -a | grep 'fullofd')"

# Ctrl-C, SIGTERM or SIGHUP while pages are written: cancel result 1 and nothing kept.
for sig in INT TERM HUP; do
    "$QELPDF" image "$FIXTURES/long.pdf" "stopped_$sig" --scale 3 >cancel.log 2>&1 &
    pid=$!
    i=0
    while [ ! -e "stopped_$sig/image_2.png" ] && [ $i -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    kill -"$sig" $pid
    wait $pid
    got=$?
    [ "$got" -eq 1 ] || { fail "SIG$sig: exit $got, expected 1"; cat cancel.log >&2; }
    [ ! -e "stopped_$sig" ] || fail "SIG$sig: output left behind: $(ls "stopped_$sig" | head -3)"
done

# Temporary work lives in a work folder under TMPDIR, never beside the output, and goes with the
# run; a work folder left by a killed process is cleared by the next run.
mkdir tmp
(exit 0) &
dead=$!
wait $dead
mkdir -p "tmp/qelpdf-work-$dead-AbC123/image"
echo x >"tmp/qelpdf-work-$dead-AbC123/image/page.png"
mkdir word_out
expect 0 "word into a folder" env TMPDIR=$WORK/tmp "$QELPDF" word "$FIXTURES/scanned-page.pdf" word_out/scan.docx
[ "$(ls -A word_out)" = "scan.docx" ] || fail "word: left beside the output: $(ls -A word_out)"
[ -z "$(ls -A tmp)" ] || fail "word: left in TMPDIR: $(ls -A tmp)"

# A picture read without --ocr: the run succeeds and says why the text is empty.
expect 0 "picture without --ocr" "$QELPDF" txt "$FIXTURES/photo-page.jpg" photo.txt
grep -q "no text layer.*--ocr" run.log || fail "picture without --ocr: no line about the missing text"

# A full temporary folder (a small file system, where this run may mount one): JSON keeps its
# page images in memory, and nothing stays behind.
mkdir small
if mount -t tmpfs -o size=16k tmpfs small 2>/dev/null; then
    expect 0 "json with a full TMPDIR" env TMPDIR=$WORK/small "$QELPDF" json "$FIXTURES/scanned-page.pdf" full_json.zip
    unzip -l full_json.zip 2>/dev/null | grep -q "page/page_" || fail "json with a full TMPDIR: no page image"
    [ -z "$(ls -A small)" ] || fail "json with a full TMPDIR: left in TMPDIR: $(ls -A small)"
    umount small
else
    echo "note: cannot mount a small file system here; the full-disk run is left to the C++ tests" >&2
fi

# Ctrl-C while a JSON package is being written (the second half of the run): code 1, no package
# and no unfinished file.
"$QELPDF" json "$FIXTURES/long.pdf" late.zip >cancel.log 2>&1 &
pid=$!
i=0
while [ -z "$(ls -A | grep '^\.late\.zip\.')" ] && [ $i -lt 600 ]; do
    sleep 0.05
    i=$((i + 1))
done
kill -INT $pid
wait $pid
got=$?
[ "$got" -eq 1 ] || { fail "late Ctrl-C: exit $got, expected 1"; cat cancel.log >&2; }
[ -z "$(ls -A | grep 'late')" ] || fail "late Ctrl-C: left $(ls -A | grep 'late')"

# A second signal quits at once with 130 and removes the temporary files, in TMPDIR and beside the
# output alike.
mkdir quit_tmp
TMPDIR=$WORK/quit_tmp "$QELPDF" json "$FIXTURES/long.pdf" quit.zip >cancel.log 2>&1 &
pid=$!
i=0
while [ -z "$(ls -A | grep '^\.quit\.zip\.')" ] && [ $i -lt 600 ]; do
    sleep 0.05
    i=$((i + 1))
done
kill -INT $pid
kill -TERM $pid
wait $pid
got=$?
[ "$got" -eq 130 ] || { fail "second signal: exit $got, expected 130"; cat cancel.log >&2; }
[ -z "$(ls -A | grep 'quit\.zip')" ] || fail "second signal: left $(ls -A | grep 'quit\.zip')"
[ -z "$(ls -A quit_tmp)" ] || fail "second signal: left in TMPDIR: $(ls -A quit_tmp)"

[ $failures -eq 0 ] || echo "$failures check(s) failed" >&2
exit $failures
