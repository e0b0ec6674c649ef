#!/bin/sh
# The installed tree as a user gets it: `cmake --install` into a fresh prefix, then the installed
# qelpdf and a C host built with the README's pkg-config line run without LD_LIBRARY_PATH.
# Usage: install_run.sh <cmake> <build folder> <folder of the written test fixtures>
set -u
CMAKE=$1
BUILD=$2
FIXTURES=$3
WORK=$(mktemp -d /tmp/qel_install_XXXXXX) || exit 2
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
unset LD_LIBRARY_PATH

"$CMAKE" --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 || {
    cat "$WORK/install.log" >&2
    exit 1
}
# The tree is moved after installation: nothing may point back to where it was installed.
mv "$WORK/prefix" "$WORK/moved"
PREFIX=$WORK/moved
QELPDF=$PREFIX/bin/qelpdf

version=$("$QELPDF" version 2>"$WORK/err")
[ "$version" = "1.2.0" ] || { fail "installed qelpdf version: '$version'"; cat "$WORK/err" >&2; }
"$QELPDF" txt "$FIXTURES/headings.pdf" "$WORK/headings.txt" 2>"$WORK/err" || {
    fail "installed qelpdf txt"
    cat "$WORK/err" >&2
}
[ -s "$WORK/headings.txt" ] || fail "installed qelpdf wrote no text"

# The README's host: compiled through the pkg-config file, given its run path.
if command -v cc >/dev/null 2>&1 && command -v pkg-config >/dev/null 2>&1; then
    cat >"$WORK/host.c" <<'C'
#include <stdio.h>
#include "quarnel_conversion_sdk.h"
int main(int argc, char** argv) {
    QELPDF_Initialize(NULL);
    printf("%d\n", argc > 1 ? QELPDF_GetPageCount(argv[1], "") : -1);
    QELPDF_Release();
    return 0;
}
C
    # shellcheck disable=SC2046
    cc "$WORK/host.c" -o "$WORK/host" $(PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --cflags --libs \
        quarnelconversionsdk) -Wl,-rpath,"$PREFIX/lib" 2>"$WORK/err" || { fail "host does not build"; cat "$WORK/err" >&2; }
    pages=$("$WORK/host" "$FIXTURES/headings.pdf" 2>"$WORK/err")
    [ "$pages" = "2" ] || { fail "host: '$pages' pages"; cat "$WORK/err" >&2; }
fi

[ $failures -eq 0 ] || echo "$failures check(s) failed" >&2
exit $failures
