#!/usr/bin/env python3
"""Writes a long PDF for the memory and speed figures: every page holds a heading, paragraphs of
text, a header and footer line and a small colour picture (each page's picture differs, so no
output can share one copy between pages).

    bench/long_document.py OUTPUT.pdf [--pages 500]
"""

import argparse
import random
import sys
import zlib

WORDS = ("the report shows that every region kept its costs within the plan while revenue grew "
         "steadily across the year and two new offices opened in the north and west").split()


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def page_content(number, rng):
    lines = ["BT /F2 16 Tf 72 770 Td (" + escape(f"Chapter {number}: Results of the period") + ") Tj ET",
             "BT /F1 8 Tf 72 810 Td (" + escape("Quarterly report - internal") + ") Tj ET",
             "BT /F1 8 Tf 290 30 Td (" + escape(f"Page {number}") + ") Tj ET"]
    y = 740
    for paragraph in range(4):
        for _ in range(7):
            words = [rng.choice(WORDS) for _ in range(13)]
            lines.append(f"BT /F1 10 Tf 72 {y} Td (" + escape(" ".join(words)) + ") Tj ET")
            y -= 13
        y -= 9
    lines.append(f"q 160 0 0 100 72 {y - 110} cm /Im1 Do Q")
    return "\n".join(lines).encode("latin-1")


def picture(number, width=64, height=40):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 4 + number) % 256, (y * 6 + number * 3) % 256, (x * y + number * 7) % 256))
    return width, height, zlib.compress(bytes(rows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--pages", type=int, default=500)
    args = parser.parse_args()
    rng = random.Random(7)
    objects = {}
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
    kids = []
    next_id = 5
    for number in range(1, args.pages + 1):
        page_id, content_id, image_id = next_id, next_id + 1, next_id + 2
        next_id += 3
        kids.append(page_id)
        content = zlib.compress(page_content(number, rng))
        objects[content_id] = (b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content +
                               b"\nendstream")
        width, height, data = picture(number)
        objects[image_id] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                             b"/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
                             b"/Columns %d >> /Length %d >>\nstream\n" % (width, height, width, len(data)) + data +
                             b"\nendstream")
        objects[page_id] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                            b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
                            % (content_id, image_id))
    objects[2] = (b"<< /Type /Pages /Count %d /Kids [" % len(kids) + b" ".join(b"%d 0 R" % k for k in kids) +
                  b"] >>")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(args.output, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
