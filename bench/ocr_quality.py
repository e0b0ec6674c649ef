#!/usr/bin/env python3
"""What OCR keeps of a scanned page: word-bag F1 against the text of the page it was scanned from,
and the font families and body sizes of the output.

Each picture or scanned PDF is converted with `qelpdf FORMAT INPUT OUT --ocr` for Word, PowerPoint
and RTF. The output's words (NFKC, lower case, split at white space) are compared as bags with the
words of `pdftotext -f P -l P REFERENCE`. Printed per output: F1, the font families the text runs
name (with their word counts) and the sizes that carry at least 20 words.

    python3 bench/ocr_quality.py --reference real-letter.pdf --page 1 [--qelpdf build/tools/qelpdf/qelpdf]
                                 [--formats word,ppt,rtf] INPUT...

A Word or PowerPoint run drawn in a text box is counted once (its fallback copy is left out). RTF
families and sizes are counted per font or size switch, not per word.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

EXTENSIONS = {"word": ".docx", "ppt": ".pptx", "rtf": ".rtf"}


def bag(text):
    return collections.Counter(unicodedata.normalize("NFKC", text).lower().split())


def f1(reference, output):
    common = sum((reference & output).values())
    precision = common / max(1, sum(output.values()))
    recall = common / max(1, sum(reference.values()))
    return 2 * precision * recall / max(1e-9, precision + recall)


def count_runs(xml, run_re, text_re, face_re, size_re, size_unit, families, sizes):
    """Adds the words of each run of `xml` to its family and to its size (the size attribute over
    `size_unit`); a text box's fallback copy is left out."""
    xml = re.sub(r"<mc:Fallback>.*?</mc:Fallback>", "", xml, flags=re.S)
    for run in re.findall(run_re, xml, re.S):
        words = len("".join(re.findall(text_re, run)).split())
        if not words:
            continue
        face = re.search(face_re, run)
        size = re.search(size_re, run)
        families[face.group(1) if face else "?"] += words
        sizes[int(size.group(1)) / size_unit if size else 0] += words
    return xml


def docx_text(path, families, sizes):
    xml = zipfile.ZipFile(path).read("word/document.xml").decode("utf-8")
    xml = count_runs(xml, r"<w:r[ >].*?</w:r>", r"<w:t(?: [^>]*)?>([^<]*)</w:t>", r'w:ascii="([^"]+)"',
                     r'<w:sz w:val="(\d+)"', 2, families, sizes)
    pieces = re.finditer(r"<w:t(?: [^>]*)?>([^<]*)</w:t>|</w:p>|<w:tab/>|<w:br/>", xml)
    return "".join(m.group(1) if m.group(1) is not None else " " for m in pieces)


def pptx_text(path, families, sizes):
    package = zipfile.ZipFile(path)
    text = []
    for name in sorted(n for n in package.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n)):
        xml = count_runs(package.read(name).decode("utf-8"), r"<a:r>.*?</a:r>", r"<a:t>([^<]*)</a:t>",
                         r'<a:latin typeface="([^"]+)"', r' sz="(\d+)"', 100, families, sizes)
        # A slide's runs stand apart (each is placed on its own), so they are joined with blanks.
        text.append(" ".join(re.findall(r"<a:t>([^<]*)</a:t>", xml)))
    return " ".join(text)


def rtf_text(path, families, sizes):
    raw = open(path, encoding="latin-1").read()
    table = re.search(r"\{\\fonttbl((?:[^{}]|\{[^{}]*\})*)\}", raw)
    fonts = dict(re.findall(r"\{\\f(\d+)(?:\\[a-z]+-?\d*)* ([^{}\\;]+);?\}", table.group(1) if table else ""))
    # Font numbers of the text: the table's own entries do not count.
    body = raw[table.end():] if table else raw
    for number in re.findall(r"\\f(\d+)(?![a-z\d])", body):
        families[fonts.get(number, number)] += 1
    for size in re.findall(r"\\fs(\d+)", raw):
        sizes[int(size) / 2] += 1
    # Shape properties and the document's tables are no text.
    t = re.sub(r"\{\\sp\{\\sn [^}]*\}\{\\sv [^}]*\}\}", " ", raw)
    for group in ("fonttbl", "colortbl", "info", r"\*\\generator"):
        t = re.sub(r"\{\\" + group + r"(?:[^{}]|\{[^{}]*\})*\}", " ", t)
    t = re.sub(r"\\'([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]).decode("cp1252", "replace"), t)
    t = re.sub(r"\\u(-?\d+)\??", lambda m: chr(int(m.group(1)) % 65536), t)
    t = re.sub(r"\\(par|line|tab)\b ?", " ", t)
    t = re.sub(r"\\\*|\\[a-zA-Z]+-?\d* ?", "", t)
    return t.replace("{", "").replace("}", "")


READERS = {"word": docx_text, "ppt": pptx_text, "rtf": rtf_text}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", required=True, help="the PDF the pages were scanned from")
    parser.add_argument("--page", type=int, default=1, help="its page the inputs show")
    parser.add_argument("--qelpdf", default="build/tools/qelpdf/qelpdf")
    parser.add_argument("--formats", default="word,ppt,rtf")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    reference_text = subprocess.run(
        ["pdftotext", "-f", str(args.page), "-l", str(args.page), args.reference, "-"],
        capture_output=True, text=True, check=True).stdout
    reference = bag(reference_text)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="ocr_quality_") as work:
        for source in args.inputs:
            for fmt in args.formats.split(","):
                out = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + EXTENSIONS[fmt])
                run = subprocess.run([args.qelpdf, fmt, source, out, "--ocr"], capture_output=True, text=True)
                name = os.path.basename(source) + " " + fmt
                if run.returncode != 0 or not os.path.exists(out):
                    print(f"{name:36s} failed ({run.returncode})")
                    failures += 1
                    continue
                families, sizes = collections.Counter(), collections.Counter()
                output = bag(READERS[fmt](out, families, sizes))
                body = {size: n for size, n in sorted(sizes.items()) if n >= 20}
                print(f"{name:36s} F1 {f1(reference, output):.3f}  families {dict(families)}  sizes {body}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
