#!/usr/bin/env python3
"""How close the PowerPoint output looks to the page, as LibreOffice prints it.

Each PDF is converted with `qelpdf ppt`, the package is printed to PDF by headless LibreOffice
(private profile), and every page of that print and of the source is rendered in grey by
`pdftoppm` at the same resolution. Per page it prints the mean structural similarity (SSIM over
7 x 7 windows, grey levels) of the slide against the page, the same for a blank white page (the
floor the figure should be read against), and the SSIM of both pictures reduced to a quarter of
their size (where the places of text, rules and pictures matter more than glyph shapes). A slide
of another size than its page is scaled to the page's size first.

    python3 bench/pptx_similarity.py [--qelpdf build/tools/qelpdf/qelpdf] [--pages N] [--dpi D]
                                     [--keep DIR] FILE.pdf|FOLDER...

--pages N compares the first N pages of each file (default 4), --dpi D renders at D dots per
inch (default 72), --keep DIR leaves the packages, prints and pictures in DIR. A folder stands
for the PDFs in it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P5 header: magic, width, height, maxval, each separated by white space.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data, dtype=np.uint8, count=width * height, offset=pos).reshape(height, width)


def box_mean(a, k):
    """Mean over every k x k window (valid positions only), by integral images."""
    s = np.pad(a, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    return (s[k:, k:] - s[:-k, k:] - s[k:, :-k] + s[:-k, :-k]) / float(k * k)


def ssim(a, b, k=7):
    a = a.astype(np.float64)
    b = b.astype(np.float64)
    if min(a.shape) < k:
        return float("nan")
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mu_a, mu_b = box_mean(a, k), box_mean(b, k)
    n = k * k
    cov_norm = n / (n - 1.0)
    var_a = cov_norm * (box_mean(a * a, k) - mu_a * mu_a)
    var_b = cov_norm * (box_mean(b * b, k) - mu_b * mu_b)
    cov = cov_norm * (box_mean(a * b, k) - mu_a * mu_b)
    num = (2 * mu_a * mu_b + c1) * (2 * cov + c2)
    den = (mu_a ** 2 + mu_b ** 2 + c1) * (var_a + var_b + c2)
    return float((num / den).mean())


def resize_nearest(img, shape):
    h, w = shape
    ys = (np.arange(h) * img.shape[0] / h).astype(int)
    xs = (np.arange(w) * img.shape[1] / w).astype(int)
    return img[ys][:, xs]


def quarter(img):
    h, w = img.shape[0] // 4 * 4, img.shape[1] // 4 * 4
    return img[:h, :w].reshape(h // 4, 4, w // 4, 4).mean(axis=(1, 3))


def render(pdf, pages, dpi, prefix):
    subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), "-f", "1", "-l", str(pages), pdf, prefix],
                   check=False, capture_output=True)
    folder, stem = os.path.split(prefix)
    names = sorted((n for n in os.listdir(folder) if n.startswith(stem + "-") and n.endswith(".pgm")),
                   key=lambda n: int(n[len(stem) + 1:-4]))
    return [read_pgm(os.path.join(folder, n)) for n in names]


def pdf_files(arguments):
    for arg in arguments:
        if os.path.isdir(arg):
            for name in sorted(os.listdir(arg)):
                if name.lower().endswith(".pdf"):
                    yield os.path.join(arg, name)
        else:
            yield arg


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qelpdf", default="build/tools/qelpdf/qelpdf")
    parser.add_argument("--pages", type=int, default=4)
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("--keep")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if shutil.which("soffice") is None or shutil.which("pdftoppm") is None:
        sys.exit("needs soffice (libreoffice-impress-nogui) and pdftoppm (poppler-utils)")

    work = args.keep or tempfile.mkdtemp(prefix="qel_pptx_ssim_")
    os.makedirs(work, exist_ok=True)
    profile = os.path.join(work, "lo-profile")
    print("%-32s %5s %7s %7s %7s %7s" % ("file", "page", "ssim", "blank", "ssim/4", "blank/4"))
    scores, floors, scores4, floors4 = [], [], [], []
    for pdf in pdf_files(args.files):
        stem = os.path.splitext(os.path.basename(pdf))[0]
        out = os.path.join(work, stem + ".pptx")
        if os.path.exists(out):
            os.remove(out)
        started = time.monotonic()
        rc = subprocess.run([args.qelpdf, "ppt", pdf, out, "--pages", "1-%d" % args.pages, "--log", "error"],
                            capture_output=True).returncode
        seconds = time.monotonic() - started
        if rc != 0 or not os.path.exists(out):
            print("%-32s   conversion failed with code %d" % (stem[:32], rc))
            continue
        subprocess.run(["timeout", "300", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                        "--norestore", "--convert-to", "pdf", "--outdir", os.path.join(work, "print"), out],
                       capture_output=True, env=dict(os.environ, HOME=work))
        printed = os.path.join(work, "print", stem + ".pdf")
        if not os.path.exists(printed):
            print("%-32s   LibreOffice did not print the package" % stem[:32])
            continue
        source_pages = render(pdf, args.pages, args.dpi, os.path.join(work, stem + "_src"))
        slide_pages = render(printed, args.pages, args.dpi, os.path.join(work, stem + "_ppt"))
        if len(slide_pages) != len(source_pages):
            print("%-32s   %d slides for %d pages" % (stem[:32], len(slide_pages), len(source_pages)))
        for i, (page, slide) in enumerate(zip(source_pages, slide_pages)):
            if slide.shape != page.shape:
                slide = resize_nearest(slide, page.shape)
            blank = np.full(page.shape, 255, dtype=np.uint8)
            s, f = ssim(slide, page), ssim(blank, page)
            s4, f4 = ssim(quarter(slide), quarter(page)), ssim(quarter(blank), quarter(page))
            scores.append(s)
            floors.append(f)
            scores4.append(s4)
            floors4.append(f4)
            print("%-32s %5d %7.3f %7.3f %7.3f %7.3f" % (stem[:32], i + 1, s, f, s4, f4))
        print("%-32s %5s %.2f s conversion" % ("", "", seconds))
    if scores:
        print("%-32s %5d %7.3f %7.3f %7.3f %7.3f" % ("mean", len(scores), sum(scores) / len(scores),
                                                     sum(floors) / len(floors), sum(scores4) / len(scores4),
                                                     sum(floors4) / len(floors4)))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
