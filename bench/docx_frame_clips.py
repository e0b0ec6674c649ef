#!/usr/bin/env python3
"""Which text boxes of a page-layout Word file LibreOffice does not show whole inside their boxes.

Each PDF is converted with `qelpdf word` (page layout unless --flags says otherwise; a .docx given
instead is read as it is), the package is printed to PDF by headless LibreOffice (private profile)
and every upright text box anchored to the page is checked against the print: the characters of its
paragraphs must each be printed in a word that stands inside the box grown by TOL points (1.5) on
every side (its centre within the sides, the foot of its letters within the top and foot) (characters, not words: the print splits and joins words where runs meet). A
box is counted as clipped when some of its characters are printed nowhere inside it (a line cut off at its foot, a line that wrapped below it, a run
pushed past its right edge). The page of a box is the one its section starts on; the print pages
beside it are searched too (LibreOffice may push a page on), taking the one that shows most of its
words.

Per file it prints the boxes checked and the boxes clipped; --list names each clipped box (page,
box in points, the characters it lacks). The last line sums the files.

    python3 bench/docx_frame_clips.py [--qelpdf build/tools/qelpdf/qelpdf] [--tol PT] [--keep DIR]
                                      [--flags "..."] [--list] [--printed DIR] FILE.pdf|FILE.docx|FOLDER...
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET
import zipfile
from collections import Counter
from html import unescape

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
WP = "{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}"
WPS = "{http://schemas.microsoft.com/office/word/2010/wordprocessingShape}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
EMU = 12700.0

WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', re.S)


def printed_words(pdf):
    """Per page: [(text, left, top, right, bottom)] in points from the page's top left."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    pages = []
    for _, _, body in PAGE.findall(out):
        words = []
        for x0, y0, x1, y1, t in WORD.findall(body):
            t = unescape(t).strip()
            if t:
                words.append((t, float(x0), float(y0), float(x1), float(y1)))
        pages.append(words)
    return pages


def paragraph_words(p):
    parts = []
    for el in p.iter():
        if el.tag == W + "t" and el.text:
            parts.append(el.text)
        elif el.tag in (W + "tab", W + "br", W + "cr"):
            parts.append(" ")
    return "".join(parts).split()


def box_of(anchor):
    """(left, top, right, bottom) in points, or None for a box this check does not read."""
    pos = {}
    for axis in ("H", "V"):
        el = anchor.find(WP + "position" + axis)
        if el is None or el.get("relativeFrom") != "page":
            return None
        off = el.find(WP + "posOffset")
        if off is None or off.text is None:
            return None
        pos[axis] = int(off.text) / EMU
    ext = anchor.find(WP + "extent")
    if ext is None:
        return None
    xfrm = anchor.find(".//" + A + "xfrm")
    if xfrm is not None and int(xfrm.get("rot", "0")) % 21600000 != 0:
        return None
    body = anchor.find(".//" + WPS + "bodyPr")
    if body is not None and (body.get("vert", "horz") != "horz" or int(body.get("rot", "0")) != 0):
        return None
    ins = [int(body.get(k, "91440" if k in ("lIns", "rIns") else "45720")) / EMU if body is not None else 0.0
           for k in ("lIns", "tIns", "rIns", "bIns")]
    left, top = pos["H"], pos["V"]
    return (left + ins[0], top + ins[1], left + int(ext.get("cx")) / EMU - ins[2],
            top + int(ext.get("cy")) / EMU - ins[3])


def text_boxes(docx):
    """[(page index, box, [words])] for the page-anchored upright text boxes of the body."""
    with zipfile.ZipFile(docx) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    body = root.find(W + "body")
    # The type of each section decides whether it starts a page; the first starts page 0.
    sections = [s for s in body.iter(W + "sectPr")]
    starts_page = [(s.find(W + "type") is None or s.find(W + "type").get(W + "val") != "continuous") for s in sections]
    found = []
    state = {"section": 0, "page": 0}

    def visit(el):
        if el.tag == MC + "Fallback":
            return  # the VML copy of a box drawn in the choice beside it
        if el.tag == WP + "anchor":
            box = box_of(el)
            content = el.find(".//" + W + "txbxContent")
            if box is not None and content is not None:
                words = []
                for p in content.iter(W + "p"):
                    words += paragraph_words(p)
                if words:
                    found.append((state["page"], box, words))
            return
        ends_section = el.tag == W + "p" and el.find(W + "pPr/" + W + "sectPr") is not None
        for child in el:
            visit(child)
        if ends_section:
            state["section"] += 1
            s = state["section"]
            if s < len(starts_page) and starts_page[s]:
                state["page"] += 1

    visit(body)
    return found


def inside(word, box, tol):
    """The word's centre lies within the box's sides and the foot of its letters (three quarters
    down its box, which spans its face's whole height) within the box's top and foot, each grown
    by `tol`: an exact line pitch may leave a face's height standing out of a one-line box."""
    _, x0, y0, x1, y1 = word
    y = y0 + 0.75 * (y1 - y0)
    return box[0] - tol <= (x0 + x1) / 2 <= box[2] + tol and box[1] - tol <= y <= box[3] + tol


def letters(texts):
    """The characters of some words (NFKC, blanks and format characters such as zero-width spaces
    left out): the print splits and joins words
    where the runs of a box meet, so words are compared by their characters."""
    out = Counter()
    for t in texts:
        out.update(c for c in unicodedata.normalize("NFKC", t)
                   if not c.isspace() and unicodedata.category(c) != "Cf")
    return out


def check(docx, printed, tol):
    """[(page, box, missing characters, all words)] for every box checked."""
    pages = printed_words(printed)
    results = []
    for page, box, words in text_boxes(docx):
        want = letters(words)
        best = None
        for p in sorted(range(len(pages)), key=lambda q: abs(q - page))[:5]:
            shown = letters(w[0] for w in pages[p] if inside(w, box, tol))
            missing = want - shown
            n = sum(missing.values())
            if best is None or n < best[0]:
                best = (n, p, missing)
        if best is None:
            results.append((page, box, want, words))
        else:
            results.append((best[1], box, best[2], words))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qelpdf", default="build/tools/qelpdf/qelpdf")
    parser.add_argument("--tol", type=float, default=1.5)
    parser.add_argument("--keep")
    parser.add_argument("--flags", default="", help="further qelpdf options, as one string")
    parser.add_argument("--list", action="store_true", help="name every clipped box")
    parser.add_argument("--printed", help="a folder of prints to reuse: DOCX_STEM.pdf beside a .docx given "
                        "(the print folder of docx_flow_places.py --keep)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if shutil.which("soffice") is None or shutil.which("pdftotext") is None:
        sys.exit("needs soffice (libreoffice-writer-nogui) and pdftotext (poppler-utils)")
    work = args.keep or tempfile.mkdtemp(prefix="qel_frame_clips_")
    os.makedirs(work, exist_ok=True)
    profile = os.path.join(work, "lo-profile")
    inputs = []
    for arg in args.files:
        if os.path.isdir(arg):
            inputs += [os.path.join(arg, n) for n in sorted(os.listdir(arg)) if n.lower().endswith(".pdf")]
        else:
            inputs.append(arg)
    total_boxes = total_clipped = 0
    print("%-28s %7s %8s" % ("file", "boxes", "clipped"))
    for src in inputs:
        stem = os.path.splitext(os.path.basename(src))[0]
        if src.lower().endswith(".docx"):
            docx = src
        else:
            docx = os.path.join(work, stem + ".docx")
            if os.path.exists(docx):
                os.remove(docx)
            rc = subprocess.run([args.qelpdf, "word", src, docx] + shlex.split(args.flags),
                                capture_output=True).returncode
            if rc != 0 or not os.path.exists(docx):
                print("%-28s conversion failed with code %d" % (stem[:28], rc))
                continue
        print_dir = os.path.join(work, "print")
        printed = os.path.join(print_dir, os.path.splitext(os.path.basename(docx))[0] + ".pdf")
        kept = os.path.join(args.printed, os.path.basename(printed)) if args.printed else None
        if kept and docx == src and os.path.exists(kept):
            results = check(docx, kept, args.tol)
            report(stem, results, args.list)
            total_boxes += len(results)
            total_clipped += sum(1 for r in results if sum(r[2].values()))
            continue
        if os.path.exists(printed):
            os.remove(printed)
        subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                        "--norestore", "--convert-to", "pdf", "--outdir", print_dir, docx],
                       capture_output=True, env=dict(os.environ, HOME=work))
        if not os.path.exists(printed):
            print("%-28s LibreOffice did not print the package" % stem[:28])
            continue
        results = check(docx, printed, args.tol)
        report(stem, results, args.list)
        total_boxes += len(results)
        total_clipped += sum(1 for r in results if sum(r[2].values()))
    print("overall boxes %d clipped %d" % (total_boxes, total_clipped))


def report(stem, results, listed):
    clipped = [r for r in results if sum(r[2].values())]
    print("%-28s %7d %8d" % (stem[:28], len(results), len(clipped)))
    if listed:
        for page, box, missing, words in clipped:
            print("    page %d box (%.1f, %.1f, %.1f, %.1f) lacks \"%s\" of \"%s\"" %
                  (page + 1, *box, "".join(sorted(missing.elements())), " ".join(words)[:80]))


if __name__ == "__main__":
    main()
