#!/usr/bin/env python3
"""Markdown keeps the words plain text keeps: word F1 of each against pdftotext.

Each PDF is converted into plain text and Markdown (the first pages only, 30 by default), and
the words of both (read as bench/layout_reading.py reads them: Markdown's link targets, page
markers and tags left out) are compared as bags with the words `pdftotext` finds on the same
pages. Per file it prints both F1 figures and their difference, and flags a file whose Markdown
falls more than GAP (0.002) below its plain text; the exit code is 1 when any file is flagged.

usage: markdown_words.py QELPDF FILE.pdf|FOLDER... [--pages N] [--gap 0.002] [--flags "..."]
"""

import argparse
import collections
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout_reading import convert, read_md, read_txt  # noqa: E402


def f1(reference, words):
    a, b = collections.Counter(reference), collections.Counter(words)
    if not reference or not words:
        return 0.0
    common = sum((a & b).values())
    p, r = common / len(words), common / len(reference)
    return 2 * p * r / (p + r) if p + r else 0.0


def pdf_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if name.lower().endswith(".pdf"):
                    yield os.path.join(path, name)
        else:
            yield path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("qelpdf")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--pages", type=int, default=30)
    parser.add_argument("--gap", type=float, default=0.002)
    parser.add_argument("--flags", default="", help="further qelpdf options, as one string")
    parser.add_argument("--keep")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="markdown_words_")
    flags = ["--pages", "1-%d" % args.pages] + shlex.split(args.flags)
    flagged = []
    print("%-32s %7s %7s %8s %8s %8s" % ("file", "txt", "md", "F1 txt", "F1 md", "md-txt"))
    for pdf in pdf_files(args.files):
        base = os.path.splitext(os.path.basename(pdf))[0]
        out = os.path.join(work, base)
        os.makedirs(out, exist_ok=True)
        ref_path = os.path.join(out, "reference.txt")
        subprocess.run(["pdftotext", "-l", str(args.pages), "-enc", "UTF-8", pdf, ref_path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        txt = convert(args.qelpdf, "txt", ".txt", pdf, out, flags)
        md = convert(args.qelpdf, "markdown", ".md", pdf, out, flags)
        if txt is None or md is None or not os.path.exists(ref_path):
            print("%-32s   not converted (txt %s, markdown %s)" % (base[:32], txt is not None, md is not None))
            continue
        reference = read_txt(ref_path)["words"]
        t, m = read_txt(txt)["words"], read_md(md)["words"]
        ft, fm = f1(reference, t), f1(reference, m)
        low = fm < ft - args.gap
        if low:
            flagged.append(base)
        print("%-32s %7d %7d %8.4f %8.4f %+8.4f%s" % (base[:32], len(t), len(m), ft, fm, fm - ft,
                                                      "  <- Markdown below plain text" if low else ""))
    print("Markdown more than %.3f below plain text: %s" % (args.gap, ", ".join(flagged) if flagged else "none"))
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
