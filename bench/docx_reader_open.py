#!/usr/bin/env python3
"""Times a reader opening Word packages: headless LibreOffice converts each .docx to PDF (its own
profile folder, a timeout), and the script prints the seconds it took, the pages it printed, the
size of word/document.xml per page and the drawing objects the reader has to build.

    bench/docx_reader_open.py OUTPUT.docx [MORE.docx ...] [--timeout 600] [--keep DIR]

Drawing objects are counted as the reader meets them: drawings outside a fallback, each drawing's
group children, text boxes (those turned and those of one paragraph among them), the frames of
framed paragraphs (neighbours of equal frame properties as one), pictures, single-child groups, DrawingML paths, and the VML shapes of the fallbacks (which a reader that
knows the shapes skips). A run that passes the timeout prints
"timeout" instead of its seconds.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
WPG = "{http://schemas.microsoft.com/office/word/2010/wordprocessingGroup}"
WPS = "{http://schemas.microsoft.com/office/word/2010/wordprocessingShape}"
PIC = "{http://schemas.openxmlformats.org/drawingml/2006/picture}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
V = "{urn:schemas-microsoft-com:vml}"


def drawing_objects(docx):
    """Counts of the drawing objects in the package's main part."""
    with zipfile.ZipFile(docx) as z:
        data = z.read("word/document.xml")
    counts = collections.Counter(document_xml_bytes=len(data))
    in_fallback = 0
    last_frame, seen_frame = None, False
    for event, node in ET.iterparse(_Bytes(data), events=("start", "end")):
        if node.tag == MC + "Fallback":
            in_fallback += 1 if event == "start" else -1
            continue
        if event != "end":
            continue
        # Neighbouring framed paragraphs of equal frame properties make one frame.
        if node.tag == W + "framePr":
            frame = tuple(sorted(node.attrib.items()))
            if frame != last_frame:
                counts["framed_paragraph_frames"] += 1
            last_frame = frame
            seen_frame = True
        elif node.tag == W + "p":
            if not seen_frame:
                last_frame = None
            seen_frame = False
        if node.tag == V + "shape" and in_fallback:
            counts["vml_fallback_shapes"] += 1
        elif node.tag == A + "path":
            counts["paths"] += 1
        elif node.tag == W + "drawing" and not in_fallback:
            counts["drawings"] += 1
            data_node = node.find(".//" + A + "graphicData")
            top = data_node[0] if data_node is not None and len(data_node) else None
            if top is None:
                pass
            elif top.tag == WPG + "wgp":
                children = [c for c in top if c.tag in (WPS + "wsp", PIC + "pic", WPG + "grpSp")]
                counts["groups"] += 1
                counts["group_children"] += len(children)
                if len(children) == 1:
                    counts["single_child_groups"] += 1
                counts["text_boxes"] += sum(1 for c in children if c.find(WPS + "txbx") is not None)
                counts["pictures"] += sum(1 for c in children if c.tag == PIC + "pic")
            elif top.tag == WPS + "wsp":
                box = top.find(WPS + "txbx")
                counts["text_boxes" if box is not None else "shapes"] += 1
                if box is not None:
                    xfrm = top.find(WPS + "spPr/" + A + "xfrm")
                    if xfrm is not None and int(xfrm.get("rot", "0")) % 21600000:
                        counts["turned_text_boxes"] += 1
                    if len(box.findall(".//" + W + "p")) == 1:
                        counts["one_paragraph_text_boxes"] += 1
            elif top.tag == PIC + "pic":
                counts["pictures"] += 1
            node.clear()
    counts["reader_objects"] = counts["drawings"] + counts["group_children"]
    return counts


class _Bytes:
    """A file over bytes, for iterparse."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def read(self, n=-1):
        end = len(self.data) if n < 0 else self.at + n
        chunk = self.data[self.at:end]
        self.at = end
        return chunk


def pdf_pages(pdf):
    if shutil.which("pdfinfo") is None:
        return None
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None


def open_in_reader(docx, timeout, keep):
    """Seconds LibreOffice took to print the package (None past the timeout) and its page count."""
    work = tempfile.mkdtemp(prefix="docx_open_")
    try:
        profile = os.path.join(work, "profile")
        out_dir = keep or os.path.join(work, "out")
        os.makedirs(out_dir, exist_ok=True)
        cmd = ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
               "--convert-to", "pdf", "--outdir", out_dir, os.path.abspath(docx)]
        start = time.monotonic()
        try:
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout,
                           start_new_session=True)
        except subprocess.TimeoutExpired:
            return None, None
        seconds = time.monotonic() - start
        pdf = os.path.join(out_dir, os.path.splitext(os.path.basename(docx))[0] + ".pdf")
        return seconds, (pdf_pages(pdf) if os.path.exists(pdf) else 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("docx", nargs="+")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds before a run is given up")
    parser.add_argument("--keep", help="folder to keep the printed PDFs in")
    parser.add_argument("--count-only", action="store_true", help="count the drawing objects, do not open")
    args = parser.parse_args()
    if not args.count_only and shutil.which("soffice") is None:
        sys.exit("needs soffice (libreoffice-writer-nogui)")
    keys = ("reader_objects", "drawings", "groups", "group_children", "single_child_groups", "text_boxes",
            "turned_text_boxes", "one_paragraph_text_boxes", "framed_paragraph_frames", "shapes", "pictures", "paths",
            "vml_fallback_shapes")
    print("file\tseconds\tpages\tdocument_xml_kb_per_page\t" + "\t".join(keys))
    for docx in args.docx:
        counts = drawing_objects(docx)
        seconds, pages = (None, None) if args.count_only else open_in_reader(docx, args.timeout, args.keep)
        shown = "-" if args.count_only else ("timeout" if seconds is None else f"{seconds:.1f}")
        per_page = f"{counts['document_xml_bytes'] / 1024 / pages:.0f}" if pages else "-"
        print(f"{os.path.basename(docx)}\t{shown}\t{pages if pages is not None else '-'}\t{per_page}\t" +
              "\t".join(str(counts[k]) for k in keys), flush=True)


if __name__ == "__main__":
    main()
