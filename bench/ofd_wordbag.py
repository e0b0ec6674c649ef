#!/usr/bin/env python3
"""Word-bag F1 of OFD output against pdftotext -raw.

Converts each PDF with `qelpdf ofd`, reads the package back (every ofd:TextCode of every page's
Content.xml; see package_text for how text objects are joined) and compares its words with the words of `pdftotext -raw` (words split at white space,
ligatures unfolded): precision, recall and F1 per file and over all files, with the conversion time.

    python3 bench/ofd_wordbag.py [--qelpdf build/tools/qelpdf/qelpdf] FILE.pdf...

QEL_WORDBAG_DIFF=1 lists the words found on one side only.
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

NS = {"ofd": "http://www.ofdspec.org/2016"}
LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl", "\ufb05": "st",
             "\ufb06": "st"}


def words(text):
    for k, v in LIGATURES.items():
        text = text.replace(k, v)
    return collections.Counter(w for w in text.split() if w)


def package_text(path):
    """The text of every text object, page by page. A reader puts two unrotated one-line objects
    together without a blank when they stand on one baseline and the second starts where the
    first ends (less than a fifth of the font size away), as where a run changes font inside a word;
    every other object is a blank apart from its neighbours."""
    out = []
    with zipfile.ZipFile(path) as z:
        doc = ET.fromstring(z.read("Doc_0/Document.xml"))
        for page in doc.findall("ofd:Pages/ofd:Page", NS):
            content = ET.fromstring(z.read("Doc_0/" + page.get("BaseLoc")))
            items = []
            for obj in content.iter("{%s}TextObject" % NS["ofd"]):
                codes = obj.findall("ofd:TextCode", NS)
                if not codes:
                    continue
                text = "\n".join(code.text or "" for code in codes)
                x, y, w, h = (float(v) for v in obj.get("Boundary").split())
                size = float(obj.get("Size", "0"))
                geo = None
                if not obj.get("CTM") and len(codes) == 1:
                    geo = (x + float(codes[0].get("X", "0")), y + float(codes[0].get("Y", "0")), x + w, size)
                items.append((text, geo))
            follows = {}
            taken = set()
            for j, (_, gj) in enumerate(items):
                if gj is None:
                    continue
                best = None
                for i, (_, gi) in enumerate(items):
                    if i == j or gi is None or i in taken:
                        continue
                    size = max(gi[3], gj[3])
                    gap = gj[0] - gi[2]
                    if abs(gj[1] - gi[1]) < 0.2 * size and -size / 6 <= gap < size / 5:
                        if best is None or abs(gap) < best[0]:
                            best = (abs(gap), i)
                if best is not None and best[1] not in follows:
                    follows[best[1]] = j
                    taken.add(best[1])
            starts = set(range(len(items))) - set(follows.values())
            for i in sorted(starts):
                chain, k, seen = [], i, set()
                while k is not None and k not in seen:
                    seen.add(k)
                    chain.append(items[k][0])
                    k = follows.get(k)
                out.append("".join(chain))
            out.append("\n")
    return " ".join(out)


def reference_text(pdf):
    return subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True, capture_output=True,
                          text=True).stdout


def score(ours, ref):
    common = sum((ours & ref).values())
    n_ours, n_ref = sum(ours.values()), sum(ref.values())
    p = common / n_ours if n_ours else 0.0
    r = common / n_ref if n_ref else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    return common, n_ours, n_ref, p, r, f


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--qelpdf", default=os.path.join(here, "..", "build", "tools", "qelpdf", "qelpdf"))
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    totals = [0, 0, 0]
    worst = 1.0
    with tempfile.TemporaryDirectory(prefix="qel_ofd_bench_") as tmp:
        for pdf in a.files:
            out = os.path.join(tmp, os.path.splitext(os.path.basename(pdf))[0] + ".ofd")
            t0 = time.monotonic()
            rc = subprocess.run([a.qelpdf, "ofd", pdf, out], capture_output=True).returncode
            seconds = time.monotonic() - t0
            if rc != 0:
                print(f"{pdf}: qelpdf ofd failed with code {rc}")
                worst = 0.0
                continue
            ours, ref = words(package_text(out)), words(reference_text(pdf))
            common, n_ours, n_ref, p, r, f = score(ours, ref)
            totals[0] += common
            totals[1] += n_ours
            totals[2] += n_ref
            worst = min(worst, f)
            print(f"{os.path.basename(pdf):<40} words={n_ours} ref={n_ref} precision={p:.4f} recall={r:.4f} "
                  f"F1={f:.4f} convert={seconds:.2f}s size={os.path.getsize(out)}")
            if os.environ.get("QEL_WORDBAG_DIFF") == "1":
                print("  only in OFD:", sorted((ours - ref).elements())[:50])
                print("  only in pdftotext:", sorted((ref - ours).elements())[:50])
    common, n_ours, n_ref = totals
    p = common / n_ours if n_ours else 0.0
    r = common / n_ref if n_ref else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    print(f"overall words={n_ours} ref={n_ref} precision={p:.4f} recall={r:.4f} F1={f:.4f} worst={worst:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
