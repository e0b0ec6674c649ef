#!/usr/bin/env python3
"""Structure a reader sees: heading, list and table recall per output format.

Writes three documents whose structure is known (an unruled financial statement, a two-level
list, a report with captions and running heads), takes further documents with a `.truth.json`
beside them (blocks in reading order: heading, list_item, table, toc_entry), converts each with
qelpdf into Markdown, JSON, HTML and Word (free layout) and prints, per document and format, the
share of headings, list items and table cells the output shows as such, and whether each
contents entry stands on a line of its own.

usage: structure_recall.py QELPDF [TRUTH_PDF ...] [--keep DIR] [--flags "--ai-layout"]
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

# ---------------------------------------------------------------------------------------------
# A small PDF writer: standard Helvetica faces, text, rules and filled boxes.


class Pdf:
    def __init__(self, width=612, height=792):
        self.width, self.height = width, height
        self.pages = []

    def page(self):
        self.pages.append([])
        return self.pages[-1]

    @staticmethod
    def _escape(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")

    def text(self, page, x, y, text, size=11, bold=False):
        font = "/F2" if bold else "/F1"
        data = self._escape(text).encode("cp1252")
        page.append(b"BT %s %g Tf %g %g Td (" % (font.encode(), size, x, self.height - y) + data + b") Tj ET")

    def rule(self, page, x1, y1, x2, y2, width=0.8):
        page.append(b"%g w %g %g m %g %g l S" % (width, x1, self.height - y1, x2, self.height - y2))

    def box(self, page, x, y, w, h, grey=0.6):
        page.append(b"%g g %g %g %g %g re f 0 g" % (grey, x, self.height - y - h, w, h))

    def save(self, path):
        objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
                   b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                   b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"]
        kids = []
        for content in self.pages:
            stream = b"\n".join(content)
            objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
            objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                           b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>"
                           % (self.width, self.height, len(objects)))
            kids.append(len(objects))
        objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
            b" ".join(b"%d 0 R" % k for k in kids), len(kids))
        out = bytearray(b"%PDF-1.4\n")
        offsets = []
        for i, body in enumerate(objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
        for o in offsets:
            out += b"%010d 00000 n \n" % o
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
        with open(path, "wb") as f:
            f.write(out)


FILLER = ("The figures below follow the accounts approved by the board and audited in the spring. "
          "Each line is rounded to the nearest thousand and compared with the year before.")


def wrap(text, width=88):
    lines, line = [], ""
    for word in text.split():
        if len(line) + len(word) + 1 > width:
            lines.append(line)
            line = word
        else:
            line = (line + " " + word).strip()
    return lines + [line] if line else lines


def paragraph(pdf, page, y, text, x=72):
    for line in wrap(text):
        pdf.text(page, x, y, line)
        y += 15
    return y + 8


def statement(path):
    pdf = Pdf()
    p = pdf.page()
    truth = []
    pdf.text(p, 72, 80, "Statement of Income", 20, True)
    truth.append({"kind": "heading", "text": "Statement of Income"})
    y = paragraph(pdf, p, 120, FILLER)
    rows = [["", "2021", "2022", "2023", "2024"],
            ["Revenue", "12,400", "13,150", "14,020", "15,310"],
            ["Cost of sales", "7,210", "7,560", "8,010", "8,640"],
            ["Gross profit", "5,190", "5,590", "6,010", "6,670"],
            ["Operating expenses", "3,020", "3,110", "3,260", "3,400"],
            ["Operating income", "2,170", "2,480", "2,750", "3,270"],
            ["Income tax", "540", "620", "690", "820"],
            ["Net income", "1,630", "1,860", "2,060", "2,450"]]
    y += 10
    for r in rows:
        pdf.text(p, 72, y, r[0], 11, r[0] == "Net income")
        for k, v in enumerate(r[1:]):
            right = 300 + 64 * (k + 1)  # the last column ends inside the page's right margin
            pdf.text(p, right - 5.6 * len(v), y, v, 11, r[0] == "Net income")
        y += 18
    truth.append({"kind": "table", "rows": rows})
    y = paragraph(pdf, p, y + 20, "Amounts in thousands. " + FILLER)
    pdf.text(p, 72, y + 10, "Notes to the statement", 14, True)
    truth.append({"kind": "heading", "text": "Notes to the statement"})
    paragraph(pdf, p, y + 40, FILLER + " " + FILLER)
    pdf.save(path)
    return truth


def two_level_list(path):
    pdf = Pdf()
    p = pdf.page()
    truth = []
    pdf.text(p, 72, 80, "Moving the Archive", 20, True)
    truth.append({"kind": "heading", "text": "Moving the Archive"})
    y = paragraph(pdf, p, 120, FILLER)
    items = [(0, "Prepare the new rooms"), (1, "Measure the shelves"), (1, "Order the boxes"),
             (0, "Pack the records by year"), (1, "Label every box with its shelf"), (0, "Move and check")]
    for level, text in items:
        x = 90 + 24 * level
        pdf.text(p, x, y, "\u2022" if level == 0 else "\u2013")
        pdf.text(p, x + 14, y, text)
        truth.append({"kind": "list_item", "text": text})
        y += 18
    pdf.text(p, 72, y + 14, "Steps after the move", 14, True)
    truth.append({"kind": "heading", "text": "Steps after the move"})
    y = paragraph(pdf, p, y + 44, FILLER)
    for n, text in enumerate(["Return the keys to the office", "Close the old account", "Report to the board"], 1):
        pdf.text(p, 90, y, "%d." % n)
        pdf.text(p, 108, y, text)
        truth.append({"kind": "list_item", "text": text})
        y += 18
    paragraph(pdf, p, y + 14, FILLER)
    pdf.save(path)
    return truth


def report(path):
    pdf = Pdf()
    truth = []
    for n in range(1, 4):
        p = pdf.page()
        pdf.text(p, 72, 40, "Harbour Traffic Report 2025", 9)
        pdf.rule(p, 72, 46, 540, 46, 0.5)
        pdf.text(p, 300, 760, str(n), 9)
        heading = ["1 Traffic by berth", "2 Waiting times", "3 Outlook"][n - 1]
        pdf.text(p, 72, 90, heading, 16, True)
        truth.append({"kind": "heading", "text": heading})
        y = paragraph(pdf, p, 124, FILLER + " " + FILLER)
        pdf.box(p, 150, y + 6, 300, 160, 0.55)
        pdf.box(p, 170, y + 60, 60, 100, 0.2)
        pdf.box(p, 260, y + 30, 60, 130, 0.2)
        pdf.text(p, 150, y + 186, "Figure %d: Ships per berth and month" % n, 10)
        truth.append({"kind": "caption", "text": "Figure %d: Ships per berth and month" % n})
        y = paragraph(pdf, p, y + 220, FILLER)
        sub = "%d.1 Details" % n
        pdf.text(p, 72, y + 6, sub, 12, True)
        truth.append({"kind": "heading", "text": sub})
        paragraph(pdf, p, y + 34, FILLER + " " + FILLER)
        truth.append({"kind": "running", "text": "Harbour Traffic Report 2025"})
    pdf.save(path)
    return truth


# ---------------------------------------------------------------------------------------------
# Reading the outputs.

def norm(text):
    text = unicodedata.normalize("NFKC", text).lower()
    text = re.sub(r"<[^>]+>", " ", text)
    text = re.sub(r"&nbsp;|&#160;", " ", text)
    text = re.sub(r"\\([^a-z0-9\s])", r"\1", text)
    return re.sub(r"[^\w]+", " ", text).strip()


def strip_marker(text):
    return re.sub(r"^\s*(?:[\u2022\u2013\u2014\-*+\u25aa\u25cf\u25e6o]|\(?[0-9a-zA-Z]{1,3}[.)])\s+", "", text)


def unescape(text):
    import html
    return html.unescape(text)


def read_markdown(path):
    heads, items, cells, lines = [], [], [], []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for line in text.splitlines():
        s = line.rstrip()
        lines.append(norm(unescape(re.sub(r"\]\(#[^)]*\)", "]", s))))
        if re.match(r"^#{1,6} ", s):
            heads.append(norm(s.lstrip("#")))
        elif re.match(r"^\s*(?:[-*+]|\d+[.)])\s+", s):
            items.append(norm(re.sub(r"^\s*(?:[-*+]|\d+[.)])\s+", "", s)))
    for cell in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", text, re.S):
        cells.append(norm(unescape(cell)))
    for line in text.splitlines():
        if line.startswith("|") and not re.match(r"^\|[\s:|-]+\|$", line):
            cells.extend(norm(c) for c in line.strip("|").split("|"))
    return heads, items, cells, lines


def list_item_texts(text):
    """The own text of each HTML list item, without the items of the lists nested in it."""
    from html.parser import HTMLParser

    class Items(HTMLParser):
        def __init__(self):
            super().__init__()
            self.open, self.done = [], []

        def handle_starttag(self, tag, attrs):
            if tag == "li":
                self.open.append([])

        def handle_endtag(self, tag):
            if tag == "li" and self.open:
                self.done.append("".join(self.open.pop()))

        def handle_data(self, data):
            if self.open:
                self.open[-1].append(data)

    parser = Items()
    parser.feed(text)
    return parser.done


def read_html(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    heads = [norm(unescape(h)) for h in re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", text, re.S)]
    items = [norm(strip_marker(i)) for i in list_item_texts(text)]
    cells = [norm(unescape(c)) for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", text, re.S)]
    lines = [norm(unescape(l)) for l in re.findall(r"<(?:p|li|a|div)[^>]*>(.*?)</(?:p|li|a|div)>", text, re.S)]
    return heads, items, cells, lines


def read_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    heads, items, cells, lines = [], [], [], []

    def walk(node):
        if isinstance(node, dict):
            kind = str(node.get("type", "")).lower()
            text = node.get("text")
            if isinstance(text, str):
                lines.extend(norm(t) for t in text.split("\n"))
                if kind in ("title", "heading"):
                    heads.append(norm(text))
                elif kind in ("list_item", "ordered_list", "unordered_list", "list"):
                    items.extend(norm(strip_marker(t)) for t in text.split("\n"))
                elif kind in ("table_cell", "cell"):
                    cells.append(norm(text))
            if kind in ("standard_table", "unstandard_table", "table"):
                for cell_text in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", json.dumps(node), re.S):
                    cells.append(norm(unescape(cell_text)))
            for key in ("title", "catalog", "catalogue"):
                if isinstance(node.get(key), list):
                    for entry in node[key]:
                        if isinstance(entry, dict) and isinstance(entry.get("text"), str):
                            lines.append(norm(entry["text"]))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(doc)
    return heads, items, cells, lines


def read_docx(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("word/document.xml").decode("utf-8")
    heads, items, cells, lines = [], [], [], []

    def para_text(p):
        return norm(unescape("".join(re.findall(r"<w:t(?: [^>]*)?>(.*?)</w:t>", p, re.S))))

    for tbl in re.findall(r"<w:tbl>.*?</w:tbl>", xml, re.S):
        for tc in re.findall(r"<w:tc>.*?</w:tc>", tbl, re.S):
            cells.append(" ".join(para_text(p) for p in re.findall(r"<w:p[ >].*?</w:p>", tc, re.S)).strip())
    for p in re.findall(r"<w:p[ >].*?</w:p>", xml, re.S):
        t = para_text(p)
        lines.append(t)
        if re.search(r'<w:pStyle w:val="(?:Heading|heading|Title)[^"]*"', p) or "<w:outlineLvl" in p:
            heads.append(t)
        if "<w:numPr>" in p:
            items.append(norm(strip_marker(t)))
    return heads, items, cells, lines


READERS = {"markdown": (".md", read_markdown), "json": (".json", read_json), "html": (".html", read_html),
           "word": (".docx", read_docx)}


def found(target, pool):
    t = norm(target)
    return bool(t) and any(t == p or (len(t) > 6 and t in p and len(p) <= 2 * len(t) + 8) for p in pool)


def recalls(truth, result):
    heads, items, cells, lines = result
    th = [b["text"] for b in truth if b["kind"] == "heading"]
    ti = [b["text"] for b in truth if b["kind"] == "list_item"]
    tc = [c for b in truth if b["kind"] == "table" for row in b["rows"] for c in row if c.strip()]
    toc = [b for b in truth if b["kind"] == "toc_entry"]
    out = {}
    if th:
        out["heading"] = sum(found(h, heads) for h in th) / len(th)
    if ti:
        out["list"] = sum(found(i, items) for i in ti) / len(ti)
    if tc:
        out["table"] = sum(found(c, cells) for c in tc) / len(tc)
    if toc:
        ok = 0
        for e in toc:
            want = norm(e["text"])
            ok += any(l.startswith(want) and len(l) <= len(want) + 6 for l in lines)
        out["toc"] = ok / len(toc)
    return out


def convert(qelpdf, fmt, pdf, out_dir, flags):
    ext, _ = READERS[fmt]
    base = os.path.splitext(os.path.basename(pdf))[0]
    # Packages (Markdown, JSON) are named after the input: one folder per format.
    out_dir = os.path.join(out_dir, fmt)
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, base + ext)
    # JSON shows table cells as such only in its detail list.
    extra = {"word": ["--free-layout"], "json": ["--table-detail"]}.get(fmt, [])
    args = [qelpdf, fmt, pdf, target] + flags + extra
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    subprocess.run(args, check=False, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if fmt in ("markdown", "json"):
        package = os.path.join(out_dir, base + ".zip")
        if os.path.exists(package):
            with zipfile.ZipFile(package) as z:
                names = [n for n in z.namelist() if n.endswith(ext)]
                if names:
                    with open(target, "wb") as f:
                        f.write(z.read(names[0]))
    return target if os.path.exists(target) else None


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    keep = None
    flags = []
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    if "--flags" in args:
        i = args.index("--flags")
        flags = args[i + 1].split()
        del args[i:i + 2]
    qelpdf, extra = args[0], args[1:]
    work = keep or tempfile.mkdtemp(prefix="structure_recall_")
    os.makedirs(work, exist_ok=True)
    docs = []
    for name, make in (("statement", statement), ("two_level_list", two_level_list), ("report", report)):
        path = os.path.join(work, name + ".pdf")
        docs.append((name, path, make(path)))
    for pdf in extra:
        truth_path = re.sub(r"\.pdf$", ".truth.json", pdf)
        with open(truth_path, encoding="utf-8") as f:
            docs.append((os.path.basename(pdf)[:-4], pdf, json.load(f)["blocks"]))
    print("%-22s %-9s %8s %8s %8s %8s" % ("document", "format", "heading", "list", "table", "toc"))
    for name, pdf, truth in docs:
        for fmt in READERS:
            target = convert(qelpdf, fmt, pdf, work, flags)
            if target is None:
                print("%-22s %-9s  (no output)" % (name, fmt))
                continue
            r = recalls(truth, READERS[fmt][1](target))
            cell = lambda k: ("%8.2f" % r[k]) if k in r else "%8s" % "-"
            print("%-22s %-9s %s %s %s %s" % (name, fmt, cell("heading"), cell("list"), cell("table"), cell("toc")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
