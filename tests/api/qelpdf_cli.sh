#!/bin/sh
# End-to-end checks of the example host program as a user runs it: image output at a scale, a
# single page into a folder, the image type taken from the output name, and the failures a user
# meets (wrong password, missing file, a picture, a damaged page, Ctrl-C and other stop signals), none of which may leave output behind.
# Usage: qelpdf_cli.sh <qelpdf> <folder of the written test fixtures>
set -u
QELPDF=$1
FIXTURES=$2
WORK=$(mktemp -d /tmp/qel_cli_XXXXXX) || exit 2
trap 'rm -rf "$WORK"' EXIT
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
expect 4 "page past the end" "$QELPDF" image "$HEADINGS" past --pages 9
grep -q "it has 2 pages" run.log || fail "page past the end: no explanation"
# A page that is in the document but cannot be loaded is a damaged file, not a bad selection.
expect 4 "damaged page" "$QELPDF" image "$FIXTURES/lost-page.pdf" lost --pages 3
grep -q "is damaged" run.log || { fail "damaged page: not reported as damaged"; cat run.log >&2; }
for d in locked missing picture past lost; do
    [ ! -e "$d" ] || fail "$d: output left behind"
done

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

[ $failures -eq 0 ] || echo "$failures check(s) failed" >&2
exit $failures
