#!/usr/bin/env python3
"""How well the Word output keeps the page: page counts, look and the places of the words.

Each PDF is converted with `qelpdf word` in page layout and in free layout (`--free-layout`), the
package is printed to PDF by headless LibreOffice (private profile), and source and print are
compared page by page (pages paired by index; an output page is scaled to its source page):

  pages   output pages / source pages (blank output pages left out in free layout)
  ssim    mean SSIM of the grey renders (7 x 7 windows, 72 dpi by default)
  places  share of the source words that the output shows within TOL points (6) of their source
          place: the words of both pages, in reading sequence (as pdftotext reads them), are
          matched by text with a longest-matching-blocks alignment, and a matched pair counts when
          the centres of the two words lie within TOL of each other. pdftotext reads the columns of
          a page (an index, a label column beside its values) in another sequence when their lines
          sit a point apart, so a source word the alignment leaves unplaced may still pair with an
          output word of the same text that the alignment left unplaced too, when their centres
          lie within TOL (nearest pairs first, each word used once)
  words   the same share over the source words that hold a letter or a digit (leader dots and
          lone punctuation left out: a contents page's dots are most of its words)

Per file and layout it prints one line, then the overall figures of each layout (places summed
over all words, SSIM averaged over pages, page counts summed), and whether they reach the
targets (page layout: equal page counts, places >= 0.95; free layout: equal page counts,
places >= 0.80).

    python3 bench/docx_flow_places.py [--qelpdf build/tools/qelpdf/qelpdf] [--tol PT] [--dpi D]
                                      [--keep DIR] [--flags "--no-ai-layout"] FILE.pdf|FOLDER...

--flags adds options to every conversion (to set layout reading against the rule path, say).
--fold-pieces reads the private-use codes of brace, bracket and parenthesis pieces (U+F8E5 to
U+F8FE, as symbol fonts without a Unicode table name them) as their standard characters in both
texts, so a piece the output prints with its standard code counts as the same word. Each line
ends with the placed and total counts (places, then words), for summing per-file runs.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from html import unescape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_similarity import pdf_files, render, resize_nearest, ssim  # noqa: E402

WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', re.S)
TARGETS = {"page": (0.95, False), "free": (0.80, True)}


# U+F8E5 .. U+F8FE in code order, as the converter reads them.
PIECES = [0x203E, 0x23D0, 0x23AF, 0x00AE, 0x00A9, 0x2122, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
          0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x23AE, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB,
          0x23AC, 0x23AD]
FOLD = {}


def page_words(pdf):
    """Per page: (width, height, [(text, cx, cy)]) in pdftotext's reading sequence."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    pages = []
    for w, h, body in PAGE.findall(out):
        words = []
        for x0, y0, x1, y1, t in WORD.findall(body):
            t = unescape(t).strip().lower()
            if FOLD:
                t = t.translate(FOLD)
            if t:
                words.append((t, (float(x0) + float(x1)) / 2, (float(y0) + float(y1)) / 2))
        pages.append((float(w), float(h), words))
    return pages


def is_word(text):
    return any(c.isalnum() for c in text)


def places(src_pages, out_pages, tol):
    """(placed, total, placed words, total words): all source tokens, then those with a letter
    or digit."""
    total = placed = wtotal = wplaced = 0
    for i, (w, h, words) in enumerate(src_pages):
        total += len(words)
        wtotal += sum(1 for t, _, _ in words if is_word(t))
        if i >= len(out_pages):
            continue
        ow, oh, owords = out_pages[i]
        sx, sy = (w / ow if ow else 1.0), (h / oh if oh else 1.0)

        def near(u, v):
            t, x, y = words[u]
            _, ox, oy = owords[v]
            d = ((x - ox * sx) ** 2 + (y - oy * sy) ** 2) ** 0.5
            return d if d <= tol else None

        match = difflib.SequenceMatcher(None, [t for t, _, _ in words], [t for t, _, _ in owords], autojunk=False)
        done_src, done_out = set(), set()
        for a, b, n in match.get_matching_blocks():
            for k in range(n):
                if near(a + k, b + k) is not None:
                    done_src.add(a + k)
                    done_out.add(b + k)
        # Words in place that the alignment missed because the two reading sequences differ.
        free_out = {}
        for v, (t, _, _) in enumerate(owords):
            if v not in done_out:
                free_out.setdefault(t, []).append(v)
        pairs = []
        for u, (t, _, _) in enumerate(words):
            if u in done_src:
                continue
            for v in free_out.get(t, ()):
                d = near(u, v)
                if d is not None:
                    pairs.append((d, u, v))
        for _, u, v in sorted(pairs):
            if u not in done_src and v not in done_out:
                done_src.add(u)
                done_out.add(v)
        placed += len(done_src)
        wplaced += sum(1 for u in done_src if is_word(words[u][0]))
    return placed, total, wplaced, wtotal


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qelpdf", default="build/tools/qelpdf/qelpdf")
    parser.add_argument("--tol", type=float, default=6.0)
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("--keep")
    parser.add_argument("--flags", default="", help="further qelpdf options, as one string")
    parser.add_argument("--fold-pieces", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.fold_pieces:
        FOLD.update({0xF8E5 + i: c for i, c in enumerate(PIECES)})
    if shutil.which("soffice") is None or shutil.which("pdftoppm") is None or shutil.which("pdftotext") is None:
        sys.exit("needs soffice (libreoffice-writer-nogui), pdftoppm and pdftotext (poppler-utils)")

    work = args.keep or tempfile.mkdtemp(prefix="qel_docx_places_")
    os.makedirs(work, exist_ok=True)
    profile = os.path.join(work, "lo-profile")
    overall = {m: {"src": 0, "out": 0, "placed": 0, "words": 0, "wplaced": 0, "wwords": 0, "ssim": []}
               for m in TARGETS}
    print("%-28s %-5s %9s %7s %8s %7s" % ("file", "mode", "pages", "ssim", "places", "words"))
    for pdf in pdf_files(args.files):
        stem = os.path.splitext(os.path.basename(pdf))[0]
        src_pages = page_words(pdf)
        if not src_pages:
            print("%-28s   no readable pages" % stem[:28])
            continue
        for mode in TARGETS:
            out = os.path.join(work, "%s.%s.docx" % (stem, mode))
            if os.path.exists(out):
                os.remove(out)
            cmd = [args.qelpdf, "word", pdf, out] + (["--free-layout"] if mode == "free" else []) + shlex.split(args.flags)
            rc = subprocess.run(cmd, capture_output=True).returncode
            if rc != 0 or not os.path.exists(out):
                print("%-28s %-5s conversion failed with code %d" % (stem[:28], mode, rc))
                continue
            print_dir = os.path.join(work, "print")
            subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                            "--norestore", "--convert-to", "pdf", "--outdir", print_dir, out],
                           capture_output=True, env=dict(os.environ, HOME=work))
            printed = os.path.join(print_dir, "%s.%s.pdf" % (stem, mode))
            if not os.path.exists(printed):
                print("%-28s %-5s LibreOffice did not print the package" % (stem[:28], mode))
                continue
            out_pages = page_words(printed)
            shown = len(out_pages)
            if TARGETS[mode][1]:
                shown = sum(1 for _, _, words in out_pages if words) or len(out_pages)
            placed, words, wplaced, wwords = places(src_pages, out_pages, args.tol)
            n = min(len(src_pages), len(out_pages))
            a = render(pdf, n, args.dpi, os.path.join(work, stem + "_src"))
            b = render(printed, n, args.dpi, os.path.join(work, "%s_%s_out" % (stem, mode)))
            scores = [ssim(x, resize_nearest(y, x.shape)) for x, y in zip(a, b)]
            scores = [s for s in scores if s == s]
            mean = sum(scores) / len(scores) if scores else float("nan")
            o = overall[mode]
            o["src"] += len(src_pages)
            o["out"] += shown
            o["placed"] += placed
            o["words"] += words
            o["wplaced"] += wplaced
            o["wwords"] += wwords
            o["ssim"] += scores
            print("%-28s %-5s %4d/%-4d %7.3f %8.3f %7.3f  %d/%d %d/%d" %
                  (stem[:28], mode, shown, len(src_pages), mean, placed / words if words else float("nan"),
                   wplaced / wwords if wwords else float("nan"), placed, words, wplaced, wwords))
    ok = True
    for mode, (target, _) in TARGETS.items():
        o = overall[mode]
        if not o["src"]:
            continue
        share = o["placed"] / o["words"] if o["words"] else float("nan")
        wshare = o["wplaced"] / o["wwords"] if o["wwords"] else float("nan")
        mean = sum(o["ssim"]) / len(o["ssim"]) if o["ssim"] else float("nan")
        good = o["out"] == o["src"] and share >= target
        ok = ok and good
        print("overall %-5s pages %d/%d (ratio %.3f)  ssim %.3f  places %.3f (words %.3f)  target %.2f: %s" %
              (mode, o["out"], o["src"], o["out"] / o["src"], mean, share, wshare, target,
               "met" if good else "not met"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
