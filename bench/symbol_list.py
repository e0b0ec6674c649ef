#!/usr/bin/env python3
"""Writes a long list of mathematical symbols as a PDF through LibreOffice, for the figures on
documents with many distinct glyphs in many faces (the cost of per-glyph metrics as pages grow).

    bench/symbol_list.py OUTPUT.pdf [--pages 90]

Every page holds a table of symbols with their code points and names, set in a face that changes
from section to section (regular, bold, italic, condensed, mono and maths faces), so the number of
distinct glyphs and faces seen grows with the pages, as in a real symbol reference. Needs soffice.
"""

import argparse
import html
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata

FACES = [("DejaVu Serif", ""), ("DejaVu Sans", ""), ("DejaVu Math TeX Gyre", ""),
         ("DejaVu Serif", "b"), ("DejaVu Sans", "i"), ("DejaVu Sans Mono", ""),
         ("DejaVu Serif Condensed", ""), ("DejaVu Sans Light", ""), ("Liberation Serif", "i"),
         ("Liberation Sans", "b"), ("OpenSymbol", ""), ("DejaVu Serif", "bi"),
         ("DejaVu Sans Condensed", "b"), ("Liberation Mono", "")]

# Blocks with many mathematical and technical symbols.
RANGES = [(0x2190, 0x21FF), (0x2200, 0x22FF), (0x2300, 0x23FF), (0x25A0, 0x25FF), (0x27C0, 0x27EF),
          (0x27F0, 0x27FF), (0x2900, 0x297F), (0x2980, 0x29FF), (0x2A00, 0x2AFF), (0x2B00, 0x2BFF),
          (0x1D400, 0x1D7FF), (0x0370, 0x03FF), (0x2100, 0x214F), (0x2070, 0x209F)]

ROWS_PER_PAGE = 20


def symbols():
    for first, last in RANGES:
        for cp in range(first, last + 1):
            name = unicodedata.name(chr(cp), "")
            if name:
                yield cp, name


def page_html(number, entries):
    family, style = FACES[(number // 3) % len(FACES)]
    weight = "bold" if "b" in style else "normal"
    slant = "italic" if "i" in style else "normal"
    rows = []
    for cp, name in entries:
        glyph = html.escape(chr(cp))
        rows.append(f"<tr><td style=\"font-family:'{family}';font-weight:{weight};font-style:{slant}\">{glyph}"
                    f"</td><td style=\"font-family:'{family}';font-weight:{weight};font-style:{slant}\">"
                    f"{glyph}{glyph}</td><td>U+{cp:04X}</td><td>\\{name.lower().replace(' ', '')[:28]}</td>"
                    f"<td>{html.escape(name.title())}</td></tr>")
    return (f"<h2 style=\"page-break-before:always\">Table {number + 1}: symbols in {family} {style}</h2>"
            f"<table border=\"1\" cellspacing=\"0\" style=\"font-size:9pt\">" + "".join(rows) + "</table>")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--pages", type=int, default=90)
    args = parser.parse_args()
    if not shutil.which("soffice"):
        print("soffice is needed", file=sys.stderr)
        return 2
    all_symbols = list(symbols())
    pages = []
    for number in range(args.pages):
        start = (number * ROWS_PER_PAGE) % len(all_symbols)
        pages.append(page_html(number, (all_symbols + all_symbols)[start:start + ROWS_PER_PAGE]))
    work = tempfile.mkdtemp(prefix="qel_symbols_")
    try:
        source = os.path.join(work, "symbols.html")
        with open(source, "w", encoding="utf-8") as f:
            f.write("<html><head><meta charset=\"utf-8\"></head><body>" + "".join(pages) + "</body></html>")
        profile = os.path.join(work, "profile")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--writer",
                        "--convert-to", "pdf:writer_pdf_Export", "--outdir", work, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(os.path.join(work, "symbols.pdf"), args.output)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
