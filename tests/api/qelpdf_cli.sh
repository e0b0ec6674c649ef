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

# Failures: the code, a line that says why, and no folder left behind. An encrypted input is named
# as such together with the option that opens it.
expect 4 "wrong password" "$QELPDF" image "$LOCKED" locked --password wrong
grep -q "is encrypted and the password given with --password is wrong" run.log || fail "wrong password: $(cat run.log)"
expect 4 "no password" "$QELPDF" image "$LOCKED" locked
grep -q "is encrypted: give its password with --password" run.log || fail "no password: $(cat run.log)"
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
# qelpdf's own line blames a malformed selection, never the document; only a page past the end
# names the document and its page count.
for sel in "3-1:runs backwards:is not a page selection" "x:is not a page:is not a page selection" \
    "0:names page 0:is not a page selection" "1,,2:empty:is not a page selection" \
    "1-2-3:is not a page:is not a page selection" "9:names page 9:names a page past the end of .*headings.pdf, which has 2"; do
    pages=${sel%%:*}
    rest=${sel#*:}
    why=${rest%%:*}
    says=${rest#*:}
    expect 80 "--pages $pages" "$QELPDF" txt "$HEADINGS" refused.txt --pages "$pages"
    grep -q "Page selection refused: .*$why" run.log || fail "--pages $pages: the library's reason is missing"
    grep -q "^qelpdf: --pages '$pages' $says" run.log || fail "--pages $pages: qelpdf says $(grep qelpdf: run.log)"
    case $says in
    *past*) ;;
    *) ! grep "^qelpdf:" run.log | grep -q "headings" || fail "--pages $pages: the document is blamed" ;;
    esac
    [ ! -e refused.txt ] || fail "--pages $pages: a file was written"
done
expect 80 "page past the end" "$QELPDF" image "$HEADINGS" past --pages 9
grep -q "which has 2 pages" run.log || fail "page past the end: no explanation"
# A page that is in the document but cannot be loaded is a damaged file, not a bad selection.
expect 4 "damaged page" "$QELPDF" image "$FIXTURES/lost-page.pdf" lost --pages 3
grep -q "is damaged" run.log || { fail "damaged page: not reported as damaged"; cat run.log >&2; }
for d in locked missing picture past lost; do
    [ ! -e "$d" ] || fail "$d: output left behind"
done
# With readable pages beside it, the damaged page is left out: the others are written, code 12.
expect 12 "damaged page among others" "$QELPDF" image "$FIXTURES/lost-page.pdf" kept --pages 1-3
[ "$(ls kept | wc -l)" -eq 2 ] || fail "damaged page among others: wrote $(ls kept)"
grep -q "^qelpdf: written, but a page was left out" run.log || fail "code 12: qelpdf says $(grep qelpdf: run.log)"
# A folder as input is named as a folder, not as a damaged PDF.
mkdir folder_in
expect 4 "folder as input" "$QELPDF" txt folder_in folder_out.txt
grep -q "^qelpdf: folder_in is a folder" run.log || fail "folder as input: qelpdf says $(grep qelpdf: run.log)"
[ ! -e folder_out.txt ] || fail "folder as input: output written"

# Usage errors: exit 64 and exactly one line that names the option and what it takes; nothing is
# written. Bad values are refused before any work.
for c in "--foo:unknown option --foo" "--scale abc:--scale takes a number above 0.*'abc'" \
    "--scale:--scale needs a value" "--image-type 42:--image-type takes a whole number from 0 to 8, not '42'" \
    "--color-mode 7:--color-mode takes" "--log loud:--log takes info, warning or error"; do
    args=${c%%:*}
    says=${c#*:}
    # shellcheck disable=SC2086
    expect 64 "usage $args" "$QELPDF" image "$HEADINGS" usage_out $args
    [ "$(wc -l <run.log)" -eq 1 ] || fail "usage $args: $(wc -l <run.log) lines: $(cat run.log)"
    grep -q "^qelpdf: $says" run.log || fail "usage $args: $(cat run.log)"
    [ ! -e usage_out ] || fail "usage $args: output written"
done
expect 64 "unknown command" "$QELPDF" --foo
[ "$(wc -l <run.log)" -eq 1 ] || fail "unknown command: $(cat run.log)"
[ "$("$QELPDF" --version)" = "$("$QELPDF" version)" ] || fail "--version"
# The help says which formats this build lacks and what the exit codes mean; they answer 8.
"$QELPDF" --help >help.txt
grep -q "excel and searchable-pdf are not available in this build: they exit with 8" help.txt || fail "help: formats"
grep -q "64 usage error" help.txt || fail "help: exit status 64"
for f in excel searchable-pdf; do
    expect 8 "$f" "$QELPDF" $f "$HEADINGS" "unavailable.$f"
    grep -q "^qelpdf: the $f format is not available in this build" run.log || fail "$f: $(cat run.log)"
done

# Log lines go to standard error, once, before qelpdf's own line: a captured page count is the
# number alone.
count=$("$QELPDF" pages "$LOCKED" 2>pages.err)
[ "$count" = "0" ] || fail "pages of an encrypted file printed '$count'"
[ "$(grep -c "Open PDF failed" pages.err)" -eq 1 ] || fail "pages: log lines: $(cat pages.err)"
[ "$(grep -n "" pages.err | grep "Open PDF failed" | cut -d: -f1)" -lt "$(grep -n "^qelpdf:" pages.err | cut -d: -f1)" ] ||
    fail "pages: the log line comes after qelpdf's: $(cat pages.err)"
"$QELPDF" txt "$LOCKED" locked.txt >conv.out 2>conv.err
[ ! -s conv.out ] || fail "conversion wrote to standard output: $(cat conv.out)"
[ "$(grep -c "Open PDF failed" conv.err)" -eq 1 ] || fail "conversion: log lines: $(cat conv.err)"
[ "$(sed -n 2p conv.err | cut -c1-7)" = "qelpdf:" ] || fail "conversion: order: $(cat conv.err)"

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
# The page picture is the first file that finds no room: code 8, as for every format.
[ "$full_rc" = "8" ] || fail "ofd on a full disk: exit $full_rc, expected 8"
[ -z "$(ls -a | grep 'fullofd')" ] || fail "ofd on a full disk: left $(ls -a | grep 'fullofd')"

# Output names: an existing file is never replaced, and qelpdf prints each file it wrote, one path
# a line on standard output (the output name is only a wish when it is taken or lacks the
# format's suffix).
# names <code> <expected paths, one per line> <what> <command...>
names() {
    want=$1
    paths=$2
    what=$3
    shift 3
    "$@" >paths.log 2>run.log
    got=$?
    [ "$got" -eq "$want" ] || { fail "$what: exit $got, expected $want"; cat run.log >&2; }
    [ "$(cat paths.log)" = "$paths" ] || fail "$what: printed '$(cat paths.log)', expected '$paths'"
}
mkdir nm
echo "user package" >nm/headings.zip
names 0 "nm/headings(1).zip" "markdown beside a package" "$QELPDF" markdown "$HEADINGS" nm/headings.md
[ "$(cat nm/headings.zip)" = "user package" ] || fail "markdown replaced an existing package"
unzip -l "nm/headings(1).zip" 2>/dev/null | grep -q "headings(1).md" || fail "markdown: package not written"
names 0 "nm/foo.zip" "json with images under a .json name" "$QELPDF" json "$HEADINGS" nm/foo.json
echo "mine" >nm/r.txt
names 0 "nm/headings.txt" "txt to a taken name" "$QELPDF" txt "$HEADINGS" nm/r.txt
names 0 "nm/headings(1).txt" "txt to a taken name again" "$QELPDF" txt "$HEADINGS" nm/r.txt
[ "$(cat nm/r.txt)" = "mine" ] || fail "txt replaced an existing file"
# Image output of several pages to a picture's name: a folder without the suffix, also when a
# file has the picture's name; never a folder named like a picture.
echo "mine" >nm/r.png
names 0 "nm/r/image_1.png
nm/r/image_2.png" "two pages to a taken picture name" "$QELPDF" image "$HEADINGS" nm/r.png --pages 1-2
[ "$(cat nm/r.png)" = "mine" ] || fail "image output replaced an existing file"
names 0 "nm/out/image_1.png
nm/out/image_2.png" "two pages to a picture name" "$QELPDF" image "$HEADINGS" nm/out.png
[ ! -e nm/out.png ] || fail "two pages to out.png: made $(ls -d nm/out.png)"
names 0 "nm/r/headings.png" "one page to a taken name" "$QELPDF" image "$HEADINGS" nm/r/image_1.png --pages 1
names 0 "nm/r/image_1(1).png
nm/r/image_2(1).png" "the same pages again" "$QELPDF" image "$HEADINGS" nm/r.png --pages 1-2
[ "$(cat nm/r.png)" = "mine" ] || fail "image output replaced an existing file"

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
    # Only Ctrl-C is told to press Ctrl-C again.
    if [ "$sig" = INT ]; then want_note="Ctrl-C again"; else want_note="signal again"; fi
    grep -q "cancelling ($want_note" cancel.log || fail "SIG$sig: note: $(cat cancel.log)"
    [ ! -e "stopped_$sig" ] || fail "SIG$sig: output left behind: $(ls "stopped_$sig" | head -3)"
done

# Markdown reads the page layout unless told not to: the larger section lines become headings;
# without layout reading the same lines are plain paragraphs.
expect 0 "markdown by default" "$QELPDF" markdown "$HEADINGS" structured.md
expect 0 "markdown without layout" "$QELPDF" markdown "$HEADINGS" flat.md --no-ai-layout
expect 0 "txt without layout" "$QELPDF" txt "$HEADINGS" plain.txt --no-ai-layout
heads() { unzip -p "$1" '*.md' | grep -c '^#'; }
[ "$(heads structured.zip)" -ge 2 ] || fail "default markdown: no headings: $(unzip -p structured.zip '*.md' | head -5)"
[ "$(heads flat.zip)" -eq 0 ] || fail "--no-ai-layout: headings: $(unzip -p flat.zip '*.md' | grep '^#' | head -3)"
grep -q "Section" plain.txt || fail "txt without layout: $(head -3 plain.txt)"

# Plain text with layout reading: the report page's running head, its foot and page number stay
# out of the text, and each contents entry stands on a line of its own.
expect 0 "txt with layout" "$QELPDF" txt "$FIXTURES/layout-page.pdf" report.txt --ai-layout
expect 0 "txt of the report without layout" "$QELPDF" txt "$FIXTURES/layout-page.pdf" report-flat.txt
grep -q "Annual Report" report-flat.txt || fail "txt without layout lost the running head: $(head -2 report-flat.txt)"
! grep -q "Annual Report\|Confidential\|^3\$" report.txt || fail "txt: running lines kept: $(cat report.txt)"
grep -q "^Introduction[ .]*5\$" report.txt || fail "txt: contents entry: $(head -3 report.txt)"
grep -q "^Methods[ .]*9\$" report.txt || fail "txt: contents entry: $(head -3 report.txt)"
grep -q "figures office region" report.txt || fail "txt: body lost: $(cat report.txt)"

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

# On a terminal the bar line tells what the conversion is doing after the pages are read (the
# layout, the pages written, the packing of the package), and ends as the complete bar. `script`
# gives qelpdf a terminal for its standard error.
if command -v script >/dev/null 2>&1; then
    script -qec "\"$QELPDF\" word \"$FIXTURES/long.pdf\" bar.docx --pages 1-6" /dev/null </dev/null >bar.log 2>&1
    got=$?
    tr '\r' '\n' <bar.log >bar.lines
    [ "$got" -eq 0 ] || { fail "bar: exit $got"; tail -5 bar.lines >&2; }
    grep -q '\] laying out pages [0-9]*/6' bar.lines || fail "bar: no layout step: $(tail -3 bar.lines)"
    grep -q '\] writing pages [0-9]*/6' bar.lines || fail "bar: no page writing step: $(tail -3 bar.lines)"
    grep -q '\] packing [0-9]*%' bar.lines || fail "bar: no packing step: $(tail -3 bar.lines)"
    last=$(grep '^\[' bar.lines | tail -1)
    case "$last" in
        "[########################################] 6/6"*) ;;
        *) fail "bar: last line '$last'" ;;
    esac
    case "$last" in
        *packing* | *writing*) fail "bar: the finished line still names a step: '$last'" ;;
    esac
    # Without a terminal nothing of the bar is written.
    expect 0 "no bar" "$QELPDF" json "$HEADINGS" nobar.json --no-images
    ! grep -q 'writing\|packing\|\[#' run.log || fail "bar drawn without a terminal: $(cat run.log)"
else
    echo "note: no 'script' program to give qelpdf a terminal; the bar check is left out" >&2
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
