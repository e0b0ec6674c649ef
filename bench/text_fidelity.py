#!/usr/bin/env python3
"""Text fidelity of qelpdf's plain text against the better of two independent extractors.

For each PDF, the words of `qelpdf txt` are compared with those of `pdftotext -raw` and of
`mutool convert -F text`, and the better agreement counts: two extractors that each make their
own mistakes (a slide's letters spaced apart, digits of neighbouring cells run together) should
not both be held against ours. Words are compared as bags (order does not count) after NFKC,
lower case, every run of letters and digits one word and every CJK character a word of its own.
The agreement is the bag F1. The overall figure weights each file by its word count.

usage: text_fidelity.py QELPDF DIR_OR_PDF_OR_pkg:PACKAGE... [--pages 1-5] [--every N] [--limit N] [--below 0.98]
                        [--flags "--no-ai-layout"] [--fair-hyphens]

--fair-hyphens also prints a fair figure, in which a word ours joined across a line-end hyphen
("vesti-" / "bulum" read as "vestibulum", as a reader reads it) matches a reference that keeps the
two halves, but only where that reference has them with the hyphen at the end of a line and ours
has the joined word; the list of files below the threshold then shows the fair score.

pkg:PACKAGE takes the PDFs an installed Debian package holds; --every N keeps every Nth file of
them (sorted by path), --pages the pages read of each. The references are poppler-utils'
pdftotext and mupdf-tools' mutool. The usual sample is the TeX Live documentation, which
scripts/setup.sh does not install (it is benchmark data only):
  apt-get install texlive-latex-extra-doc texlive-pictures-doc texlive-science-doc
  text_fidelity.py build/tools/qelpdf/qelpdf pkg:texlive-science-doc --every 3
"""

import os
import re
import subprocess
import sys
import tempfile
import unicodedata
from collections import Counter

CJK = re.compile(r"[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uf900-\ufaff]")
WORD = re.compile(r"[^\W_]+", re.UNICODE)


def bag(text):
    text = unicodedata.normalize("NFKC", text).lower()
    text = CJK.sub(lambda m: " " + m.group(0) + " ", text)
    return Counter(WORD.findall(text))


# A word broken at a line end: "vesti-" ending a line, "bulum" opening the next.
LINE_END_HYPHEN = re.compile(r"([^\W_]+)[-\u2010\u00ad][ \t]*\r?\n[ \t\f]*([^\W_]+)", re.UNICODE)


def fair_hyphens(text, ours):
    """The reference's bag with each line-end split word whose joined form ours has counted as joined."""
    text = unicodedata.normalize("NFKC", text).lower()
    bag_ref = bag(text)
    left = Counter(ours)
    left.subtract(bag_ref)  # joined words ours has beyond what the reference already holds
    for m in LINE_END_HYPHEN.finditer(text):
        head, tail = m.group(1), m.group(2)
        joined = head + tail
        if left[joined] <= 0 or bag_ref[head] <= 0 or bag_ref[tail] <= 0:
            continue
        left[joined] -= 1
        bag_ref[head] -= 1
        bag_ref[tail] -= 1
        bag_ref[joined] += 1
    return +bag_ref


def f1(ours, ref):
    if not ours and not ref:
        return 1.0
    common = sum((ours & ref).values())
    if common == 0:
        return 0.0
    p = common / sum(ours.values())
    r = common / sum(ref.values())
    return 2 * p * r / (p + r)


def run(args, timeout=120):
    try:
        subprocess.run(args, check=False, timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    except subprocess.TimeoutExpired:
        return False
    return True


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def pdfs(paths, every, limit):
    found = []
    for p in paths:
        if p.startswith("pkg:"):
            # The PDFs a Debian package installed (texlive-*-doc put theirs under texlive-doc).
            listing = subprocess.run(["dpkg", "-L", p[4:]], capture_output=True, text=True).stdout
            found.extend(l for l in listing.splitlines() if l.lower().endswith(".pdf") and os.path.isfile(l))
        elif os.path.isdir(p):
            for root, _, names in os.walk(p):
                found.extend(os.path.join(root, n) for n in names if n.lower().endswith(".pdf"))
        elif p.lower().endswith(".pdf"):
            found.append(p)
    found.sort()
    found = found[::every]
    return found[:limit] if limit else found


def main():
    args = sys.argv[1:]
    opts = {"--pages": "1-5", "--every": "1", "--limit": "0", "--below": "0.98", "--flags": ""}
    fair = "--fair-hyphens" in args
    if fair:
        args.remove("--fair-hyphens")
    for key in list(opts):
        if key in args:
            i = args.index(key)
            opts[key] = args[i + 1]
            del args[i:i + 2]
    if len(args) < 2:
        print(__doc__)
        return 2
    qelpdf, inputs = args[0], args[1:]
    first, _, last = opts["--pages"].partition("-")
    work = tempfile.mkdtemp(prefix="text_fidelity_")
    total_words = 0.0
    weighted = 0.0
    fair_total = 0.0
    fair_weighted = 0.0
    low = []
    files = pdfs(inputs, int(opts["--every"]), int(opts["--limit"]))
    for n, pdf in enumerate(files):
        ours_path = os.path.join(work, "%d_ours.txt" % n)
        raw_path = os.path.join(work, "%d_raw.txt" % n)
        mu_path = os.path.join(work, "%d_mu.txt" % n)
        run([qelpdf, "txt", pdf, ours_path, "--pages", opts["--pages"]] + opts["--flags"].split())
        run(["pdftotext", "-raw", "-enc", "UTF-8", "-f", first, "-l", last or first, pdf, raw_path])
        run(["mutool", "convert", "-F", "text", "-o", mu_path, pdf, opts["--pages"].replace("-", "-")])
        refs = [t for t in (read(raw_path), read(mu_path)) if t is not None]
        ours = read(ours_path)
        if not refs:
            continue  # neither reference could read the file: nothing to hold ours against
        ours_bag = bag(ours or "")
        scores = [(f1(ours_bag, bag(r)), bag(r)) for r in refs]
        score, ref_bag = max(scores, key=lambda s: s[0])
        words = sum(ref_bag.values())
        if words == 0:
            continue
        total_words += words
        weighted += score * words
        if fair:
            fair_scores = [(f1(ours_bag, b), b) for b in (fair_hyphens(r, ours_bag) for r in refs)]
            score, ref_bag = max(fair_scores, key=lambda s: s[0])
            fair_total += words
            fair_weighted += score * words
        if score < float(opts["--below"]):
            missing = (ref_bag - ours_bag).most_common(6)
            extra = (ours_bag - ref_bag).most_common(6)
            low.append((score, pdf, words, missing, extra))
        for path in (ours_path, raw_path, mu_path):
            if os.path.exists(path):
                os.remove(path)
    print("files %d, words %d, overall F1 against the better reference %.4f" %
          (len(files), total_words, weighted / total_words if total_words else 0.0))
    if fair:
        print("fair (a word joined across a line-end hyphen matches its two halves) %.4f" %
              (fair_weighted / fair_total if fair_total else 0.0))
    for score, pdf, words, missing, extra in sorted(low):
        print("%.3f %6d %s" % (score, words, pdf))
        print("       missing: %s" % " ".join("%s×%d" % m for m in missing))
        print("       extra:   %s" % " ".join("%s×%d" % e for e in extra))
    os.rmdir(work) if not os.listdir(work) else None
    return 0


if __name__ == "__main__":
    sys.exit(main())
