#!/usr/bin/env python3
"""Text fidelity of qelpdf's plain text against the better of two independent extractors.

For each PDF, the words of `qelpdf txt` are compared with those of `pdftotext -raw` and of
`mutool convert -F text`, and the better agreement counts: two extractors that each make their
own mistakes (a slide's letters spaced apart, digits of neighbouring cells run together) should
not both be held against ours. Words are compared as bags (order does not count) after NFKC,
lower case, every run of letters and digits one word and every CJK character a word of its own.
The agreement is the bag F1. The overall figure weights each file by its word count.

usage: text_fidelity.py QELPDF DIR_OR_PDF_OR_pkg:PACKAGE... [--pages 1-5] [--every N] [--limit N] [--below 0.98]
                        [--flags "--no-ai-layout"] [--fair-hyphens [--fair-spacing]]

--fair-hyphens also prints a fair figure, in which a word ours joined across a line-end hyphen
("vesti-" / "bulum" read as "vestibulum", as a reader reads it) matches a reference that keeps the
two halves, but only where that reference has them with the hyphen at the end of a line and ours
has the joined word; the list of files below the threshold then shows the fair score.
--fair-spacing (with --fair-hyphens) also undoes, in the fair figure, the references' spacing
faults where ours has the reader's words: a letter-spaced word broken into single letters and a
run of tightly set numbers read as one (see `fair_spacing`).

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


# Tokens on one line of a reference, in order, for the spacing rules below.
def line_tokens(text):
    text = unicodedata.normalize("NFKC", text).lower()
    text = CJK.sub(lambda m: " " + m.group(0) + " ", text)
    return [WORD.findall(line) for line in text.splitlines()]


def segment(pieces, left, min_parts):
    """Cut the token sequence `pieces` (joined) into words ours has beyond the reference (`left`),
    longest first; None when it cannot be cut so or gives fewer than `min_parts` words."""
    joined = "".join(pieces)
    best = {0: []}
    for i in range(len(joined)):
        if i not in best:
            continue
        for j in range(len(joined), i, -1):
            w = joined[i:j]
            if left[w] - best[i].count(w) > 0 and j not in best:
                best[j] = best[i] + [w]
    words = best.get(len(joined))
    return words if words and len(words) >= min_parts else None


def fair_spacing(bag_ref, text, ours):
    """The reference's bag with two spacing faults of the references undone where ours reads the
    page as a reader does: letter-spaced words the reference breaks into single letters ("d e s i g
    n") and tightly set numbers it runs together ("4111825" for the day numbers 4 11 18 25 of a
    calendar). Only runs of three or more single letters are joined, only all-digit tokens are cut,
    and only into words ours has beyond the reference, so ours gluing cells or words is never excused."""
    bag_ref = Counter(bag_ref)
    left = Counter(ours)
    left.subtract(bag_ref)

    def swap(old, new):
        for w in old:
            bag_ref[w] -= 1
        for w in new:
            bag_ref[w] += 1
            left[w] -= 1
        for w in old:
            left[w] += 1

    for tokens in line_tokens(text):
        i = 0
        while i < len(tokens):
            j = i
            while j < len(tokens) and len(tokens[j]) == 1 and tokens[j].isalpha():
                j += 1
            if j - i >= 3:
                words = segment(tokens[i:j], left, 1)
                need = Counter(tokens[i:j])
                if words and all(bag_ref[t] >= n for t, n in need.items()):
                    swap(tokens[i:j], words)
                i = j
                continue
            t = tokens[i]
            if len(t) >= 2 and t.isdigit() and left[t] < 0 and bag_ref[t] > 0:
                words = segment([t], left, 2)
                if words and all(w.isdigit() for w in words):
                    swap([t], words)
            i += 1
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
    spacing = "--fair-spacing" in args
    if spacing:
        args.remove("--fair-spacing")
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
            fair_bags = [(fair_hyphens(r, ours_bag), r) for r in refs]
            if spacing:
                fair_bags = [(fair_spacing(b, r, ours_bag), r) for b, r in fair_bags]
            fair_scores = [(f1(ours_bag, b), b) for b, _ in fair_bags]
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
