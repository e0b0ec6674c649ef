#!/usr/bin/env python3
"""Layout reading against the rule path on documents nobody tuned it for.

Writes a set of documents of known structure (one, two and three columns, statements and reports
with and without rules, a statement whose head names groups of columns over them, headings of
three sizes, body lines at the top of a page or column, headings set side by side, a heading
beside a figure, footnotes at the foot of a page), converts each into plain text, Markdown, HTML, JSON and Word (free layout)
twice, with layout reading (the default) and with --no-ai-layout, and prints side by side per
document and format:

  order    share of the source words the output shows in the source's reading order
  tables   tables found with the source's rows x columns and >= 90 % of their cells equal,
           of the tables the document holds
  heads    headings found / headings in the document
  false    output headings that are no heading of the source (body lines taken for headings)

Plain text is also written with --ai-layout --txt-table, where every table row must stand on
one line ("rows" column). A last line per format sums the documents up; "worse" lists the
documents where layout reading reads the words in a worse order than the rule path.

With --every-format, Word in page layout, RTF, PowerPoint and OFD are read as well (their words in
the order the file holds them: Word's text boxes in document order, PowerPoint's shapes in slide
order, RTF's shapes in document order, OFD's text objects in content order). The summary names
each format's default: the figure a user gets without options.

usage: layout_reading.py QELPDF [--keep DIR] [--only NAME[,NAME]] [--every-format]
"""

import difflib
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from structure_recall import Pdf, norm, unescape  # noqa: E402

# ---------------------------------------------------------------------------------------------
# Prose of a fixed vocabulary: each document reads the same on every run.

SENTENCES = [
    "The survey of the river valley was completed in the autumn after a dry summer",
    "Rainfall over the northern hills stayed below the long average for the third year",
    "The council approved the planning budget with a small increase for the coming season",
    "Most farms reported a harvest close to the records kept since the district began",
    "Water levels were monitored every week at the four stations along the lower reach",
    "A model of the flood plain helped the engineers choose where the new banks should stand",
    "The approach road to the bridge was closed for repairs during the busiest month",
    "Visitors to the southern coast came earlier than usual and stayed a little longer",
    "Schools in the market towns shared their buses to keep the running costs down",
    "The report also compares the figures of each parish with those of the year before",
    "Several wells in the eastern villages were deepened before the summer began",
    "Traffic on the ferry grew steadily while the old harbour wall was being rebuilt",
    "An early frost in spring cut the yield of the orchards on the higher ground",
    "Volunteers counted birds on the marshes and found more waders than in any year",
    "The library opened a reading room for the archive of the former mill company",
    "Grants for insulation were taken up by almost half of the houses in the parish",
]


class Prose:
    def __init__(self, seed):
        self.k = seed

    def words(self, n):
        out = []
        while len(out) < n:
            out.extend(SENTENCES[self.k % len(SENTENCES)].split())
            out[-1] += "."
            self.k += 5
        return out[:n]


def lines_of(words, width_chars):
    lines, line = [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > width_chars:
            lines.append(line)
            line = w
        else:
            line = (line + " " + w).strip()
    return lines + ([line] if line else [])


HELVETICA = dict(zip("abcdefghijklmnopqrstuvwxyz", [556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                                       556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500]))


def text_width(text, size):
    """Width in points of text in Helvetica (capitals and figures at their usual widths)."""
    w = 0
    for c in text:
        if c in HELVETICA:
            w += HELVETICA[c]
        elif c.isdigit():
            w += 556
        elif c in "MW":
            w += 833 if c == "M" else 944
        elif c.isupper():
            w += 722
        elif c in ".,;: ":
            w += 278
        else:
            w += 556
    return w * size / 1000.0


class Doc:
    """A generated document: the PDF and what a reader should find in it."""

    def __init__(self):
        self.pdf = Pdf()
        self.words = []  # source words in reading order
        self.headings = []
        self.tables = []  # each a list of rows of cell texts

    def page(self):
        return self.pdf.page()

    def text(self, p, x, y, s, size=11, bold=False, heading=False):
        self.pdf.text(p, x, y, s, size, bold)
        self.words.extend(s.split())
        if heading:
            self.headings.append(s)

    def block(self, p, x, y, words, width_chars=86, size=11, lead=14, justify=0):
        """Lines of prose; with `justify` (the column width in points) every word is placed on
        its own, spread to fill the width, as typesetters without space characters write."""
        if justify:
            lines, line = [], ""
            for w in words:
                if line and text_width(line + " " + w, size) > justify:
                    lines.append(line)
                    line = w
                else:
                    line = (line + " " + w).strip()
            lines += [line] if line else []
        else:
            lines = lines_of(words, width_chars)
        for n, line in enumerate(lines):
            ws = line.split()
            if not justify or n + 1 == len(lines) or len(ws) < 2:
                self.text(p, x, y, line, size)
            else:
                natural = sum(text_width(w, size) for w in ws)
                gap = (justify - natural) / (len(ws) - 1)
                at = x
                for w in ws:
                    self.text(p, at, y, w, size)
                    at += text_width(w, size) + gap
            y += lead
        return y

    def table(self, p, x, y, rows, edges, label_x=None, ruled=False, bold_head=True, lead=18):
        """Rows of a label column (left-aligned at label_x) and figure columns right-aligned on
        `edges`; with `ruled`, rules between the rows and around the columns."""
        label_x = x if label_x is None else label_x
        top = y - 12
        for r, row in enumerate(rows):
            bold = bold_head and r == 0
            if row[0]:
                self.pdf.text(p, label_x, y, row[0], 11, bold)
            for k, v in enumerate(row[1:]):
                if v:
                    self.pdf.text(p, edges[k] - 5.6 * len(v), y, v, 11, bold)
            for v in row:
                self.words.extend(v.split())
            y += lead
        if ruled:
            left, right = label_x - 4, edges[-1] + 6
            for r in range(len(rows) + 1):
                self.pdf.rule(p, left, top + r * lead, right, top + r * lead)
            for xx in [left] + [e + 6 for e in edges]:
                self.pdf.rule(p, xx, top, xx, top + len(rows) * lead)
            self.pdf.rule(p, edges[0] - 60, top, edges[0] - 60, top + len(rows) * lead)
        self.tables.append(rows)
        return y

    def save(self, path):
        self.pdf.save(path)


def two_columns(gutter=20, headed=True, title=False, pages=1, seed=0, justify=False):
    d = Doc()
    prose = Prose(seed)
    col_w = (468 - gutter) / 2
    chars = int(col_w / 5.3)
    for n in range(pages):
        p = d.page()
        y0 = 72
        if title and n == 0:
            d.text(p, 72, y0, "Annual Review of the Districts", 20, True, heading=True)
            y0 += 40
        for c, name in enumerate(["Northern district", "Southern district"]):
            x = 72 + c * (col_w + gutter)
            y = y0
            if headed:
                d.text(p, x, y, name if n == 0 else name + " continued", 14, True, heading=True)
                y += 24
            for para in range(4):
                y = d.block(p, x, y, prose.words(60), chars, justify=col_w if justify else 0) + 8
    return d


def one_column_headings(seed=3):
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 80, "Water and Land in the Valley", 20, True, heading=True)
    y = d.block(p, 72, 116, prose.words(70)) + 10
    d.text(p, 72, y + 6, "1 Rainfall and rivers", 15, True, heading=True)
    y = d.block(p, 72, y + 32, prose.words(90)) + 10
    d.text(p, 72, y + 4, "1.1 Stations on the lower reach", 12, True, heading=True)
    y = d.block(p, 72, y + 26, prose.words(80)) + 10
    d.text(p, 72, y + 6, "2 Farms and harvest", 15, True, heading=True)
    d.block(p, 72, y + 32, prose.words(90))
    # A second page that opens with a body line carried over from the first.
    p = d.page()
    y = d.block(p, 72, 72, prose.words(120))
    d.text(p, 72, y + 14, "2.1 Orchards on the higher ground", 12, True, heading=True)
    d.block(p, 72, y + 38, prose.words(100))
    return d


def side_by_side_headings(seed=5):
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    col_w = 224
    for c, name in enumerate(["Costs of the ferry", "Income of the harbour"]):
        x = 72 + c * (col_w + 20)
        d.text(p, x, 80, name, 14, True, heading=True)
        y = 104
        for _ in range(3):
            y = d.block(p, x, y, prose.words(55), 42) + 8
    return d


STATEMENT = [["", "2021", "2022", "2023", "2024"],
             ["Revenue", "12,400", "13,150", "14,020", "15,310"],
             ["Cost of sales", "7,210", "7,560", "8,010", "8,640"],
             ["Gross profit", "5,190", "5,590", "6,010", "6,670"],
             ["Selling costs", "1,120", "1,180", "1,240", "1,300"],
             ["Administration", "1,900", "1,930", "2,020", "2,100"],
             ["Operating income", "2,170", "2,480", "2,750", "3,270"],
             ["Finance costs", "210", "190", "170", "160"],
             ["Profit before tax", "1,960", "2,290", "2,580", "3,110"],
             ["Income tax", "540", "620", "690", "820"],
             ["Net income", "1,420", "1,670", "1,890", "2,290"]]

REPORT = [["Berth", "Ships", "Tonnes", "Hours"],
          ["North quay", "412", "88,200", "1,904"],
          ["South quay", "380", "75,460", "1,712"],
          ["Ferry pier", "1,206", "12,030", "2,410"],
          ["Oil jetty", "96", "140,700", "866"],
          ["Fish dock", "644", "9,870", "1,320"],
          ["Yacht basin", "530", "1,210", "760"]]


def statement(ruled=False, seed=7):
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 80, "Statement of Income", 18, True, heading=True)
    y = d.block(p, 72, 116, prose.words(50)) + 16
    y = d.table(p, 72, y, STATEMENT, [300 + 64 * (k + 1) for k in range(4)], ruled=ruled) + 14
    y = d.block(p, 72, y, ["Amounts", "in", "thousands."] + prose.words(40)) + 10
    d.text(p, 72, y + 8, "Notes to the statement", 13, True, heading=True)
    d.block(p, 72, y + 34, prose.words(70))
    return d


def report(ruled=False, seed=9):
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Harbour Traffic Report 2025", 16, True, heading=True)
    y = d.block(p, 72, 104, prose.words(80)) + 14
    y = d.table(p, 72, y, REPORT, [290, 380, 460], ruled=ruled) + 14
    y = d.block(p, 72, y, prose.words(60)) + 10
    d.text(p, 72, y + 6, "Waiting times", 13, True, heading=True)
    d.block(p, 72, y + 30, prose.words(90))
    return d


def three_columns(seed=11):
    """Three columns of 10 pt text, a heading at the top of each, a title across them."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Notes from the Coast Stations", 18, True, heading=True)
    gutter = 16
    col_w = (468 - 2 * gutter) / 3
    for c, name in enumerate(["Western point", "Central bay", "Eastern cliffs"]):
        x = 72 + c * (col_w + gutter)
        d.text(p, x, 110, name, 13, True, heading=True)
        y = 132
        for _ in range(4):
            y = d.block(p, x, y, prose.words(42), size=10, lead=12.5, justify=col_w) + 7
    return d


# A statement whose first header row names two groups of two columns each, set centred over its
# columns; no rules anywhere.
MERGED = [["", "Inland", "", "Coastal", ""],
          ["", "2023", "2024", "2023", "2024"],
          ["Rail freight", "1,204", "1,310", "860", "902"],
          ["Road freight", "5,630", "5,880", "2,410", "2,390"],
          ["Pipelines", "740", "760", "1,920", "2,050"],
          ["Barges", "312", "298", "88", "91"],
          ["Air cargo", "45", "51", "130", "144"],
          ["Post and parcels", "610", "655", "402", "430"],
          ["Total", "8,541", "8,954", "5,810", "6,007"]]


def merged_header_table(seed=13):
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 80, "Freight by Region", 18, True, heading=True)
    y = d.block(p, 72, 116, prose.words(60)) + 18
    edges = [300, 370, 460, 530]
    for r, row in enumerate(MERGED):
        bold = r < 2
        if r == 0:
            for k, name in ((0, "Inland"), (2, "Coastal")):
                centre = (edges[k] - 28 + edges[k + 1]) / 2
                d.pdf.text(p, centre - text_width(name, 11) / 2, y, name, 11, bold)
        else:
            if row[0]:
                d.pdf.text(p, 72, y, row[0], 11, bold)
            for k, v in enumerate(row[1:]):
                d.pdf.text(p, edges[k] - 5.6 * len(v), y, v, 11, bold)
        for v in row:
            d.words.extend(v.split())
        y += 18
    d.tables.append(MERGED)
    y = d.block(p, 72, y + 14, prose.words(50)) + 10
    d.text(p, 72, y + 6, "Notes on the figures", 13, True, heading=True)
    d.block(p, 72, y + 30, prose.words(70))
    return d


def heading_beside_figure(seed=15):
    """A figure on the left with a heading and text set beside it on the right, then text across
    the page and a second heading."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "The Old Mill", 18, True, heading=True)
    d.pdf.box(p, 72, 96, 200, 150, 0.55)
    d.pdf.box(p, 92, 116, 70, 50, 0.8)
    d.pdf.box(p, 180, 170, 72, 56, 0.3)
    d.text(p, 290, 108, "The mill in its last year", 13, True, heading=True)
    y = d.block(p, 290, 128, prose.words(70), size=10, lead=12.5, justify=250)
    y = max(y, 262) + 10
    y = d.block(p, 72, y, prose.words(110)) + 10
    d.text(p, 72, y + 6, "The archive of the company", 13, True, heading=True)
    d.block(p, 72, y + 30, prose.words(90))
    return d


def footnotes_page(seed=17):
    """Body text with a short rule and numbered footnotes in 8 pt at the foot of the page."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 80, "A History of the Ferry", 18, True, heading=True)
    y = d.block(p, 72, 116, prose.words(120)) + 10
    d.text(p, 72, y + 6, "The new landing stage", 13, True, heading=True)
    d.block(p, 72, y + 30, prose.words(130))
    d.pdf.rule(p, 72, 640, 216, 640, 0.5)
    y = 654
    for n in range(1, 5):
        words = prose.words(24)
        lines = lines_of(words, 110)
        d.text(p, 72, y, str(n), 8)
        for line in lines:
            d.text(p, 82, y, line, 8)
            y += 10
        y += 3
    return d


def sidebar(seed=19):
    """A narrow column of notes beside a wide main column, each headed."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Report of the Harbour Master", 18, True, heading=True)
    d.text(p, 72, 108, "In brief", 12, True, heading=True)
    y = 128
    for _ in range(3):
        y = d.block(p, 72, y, prose.words(36), 27, size=10, lead=12.5) + 8
    d.text(p, 246, 108, "The year in the harbour", 14, True, heading=True)
    y = 130
    for _ in range(4):
        y = d.block(p, 246, y, prose.words(70), 58) + 8
    return d


def outline_headings(seed=21):
    """Numbered headings at body size (bold, or plain standing alone with space above), under
    a title, with body lines that open with figures on a second page."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Survey of the Lower Reach", 18, True, heading=True)
    y = d.block(p, 72, 104, prose.words(60)) + 12
    for n, name in enumerate(["Stations and gauges", "Readings of the year", "Repairs to the banks"], 1):
        d.text(p, 72, y + 8, "%d %s" % (n, name), 11, True, heading=True)
        y = d.block(p, 72, y + 26, prose.words(55)) + 6
        d.text(p, 72, y + 8, "%d.1 %s in detail" % (n, name.split()[0]), 11, True, heading=True)
        y = d.block(p, 72, y + 26, prose.words(40)) + 10
    p = d.page()
    y = d.block(p, 72, 72, ["2024", "was", "the", "wettest", "year", "on", "record", "at", "two", "of", "the",
                            "stations."] + prose.words(70)) + 10
    d.block(p, 72, y, ["12", "gauges", "were", "replaced", "in", "the", "spring."] + prose.words(60))
    return d


def table_in_column(seed=23):
    """Two columns of prose, the left one holding a small unruled table of figures."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Ferry Crossings", 18, True, heading=True)
    y = d.block(p, 72, 108, prose.words(45), 40) + 12
    rows = [["Route", "Trips", "Cars"], ["Town to isle", "2,410", "18,300"], ["Isle to point", "1,120", "6,450"],
            ["Point to town", "860", "4,020"], ["Night boat", "365", "1,210"]]
    y = d.table(p, 72, y, rows, [210, 290], bold_head=True, lead=16) + 12
    d.block(p, 72, y, prose.words(50), 40)
    y = 108
    for _ in range(4):
        y = d.block(p, 318, y, prose.words(45), 40) + 8
    return d


def statement_sublabels(seed=25):
    """A statement without rules whose labels are indented under group labels, with losses in
    brackets and empty cells."""
    rows = [["", "2023", "2024"],
            ["Operating activities", "", ""],
            ["Net income", "1,890", "2,290"],
            ["Depreciation", "410", "455"],
            ["Change in stock", "(120)", "(85)"],
            ["Investing activities", "", ""],
            ["New vessels", "(2,300)", "(640)"],
            ["Sale of the old pier", "", "1,150"],
            ["Net change in cash", "(120)", "3,170"]]
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 80, "Statement of Cash Flows", 18, True, heading=True)
    y = d.block(p, 72, 116, prose.words(50)) + 16
    top = y
    for r, row in enumerate(rows):
        group = r in (1, 5)
        x = 72 if group or r in (0, 8) else 86
        if row[0]:
            d.pdf.text(p, x, y, row[0], 11, group or r == 8)
        for k, v in enumerate(row[1:]):
            if v:
                d.pdf.text(p, 400 + 90 * k - 5.6 * len(v), y, v, 11, r == 0)
        for v in row:
            d.words.extend(v.split())
        y += 18
    assert y > top
    d.tables.append(rows)
    y = d.block(p, 72, y + 14, prose.words(60)) + 10
    d.text(p, 72, y + 6, "Notes on cash", 13, True, heading=True)
    d.block(p, 72, y + 30, prose.words(60))
    return d


def two_columns_subheads(seed=27):
    """Two columns, each with a heading and bold subheadings of a smaller size inside it."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Parish Notes", 20, True, heading=True)
    col_w = 224
    for c, (name, subs) in enumerate([("Upper parish", ["Roads", "Schools"]), ("Lower parish", ["Wells", "Ferry"])]):
        x = 72 + c * (col_w + 20)
        d.text(p, x, 110, name, 14, True, heading=True)
        y = 132
        for sub in subs:
            y = d.block(p, x, y, prose.words(45), 42) + 8
            d.text(p, x, y + 4, sub, 12, True, heading=True)
            y += 22
        d.block(p, x, y, prose.words(50), 42)
    return d


def columns_wide_table(seed=29, ruled=False):
    """Two columns of prose above and below an unruled table set across both."""
    d = Doc()
    prose = Prose(seed)
    p = d.page()
    d.text(p, 72, 72, "Berths of the Harbour", 18, True, heading=True)
    col_w = 224
    bottom = 0
    for c in range(2):
        y = 108
        for _ in range(2):
            y = d.block(p, 72 + c * (col_w + 20), y, prose.words(40), 42) + 8
        bottom = max(bottom, y)
    y = d.table(p, 72, bottom + 14, REPORT, [250, 380, 520], ruled=ruled) + 14
    for c in range(2):
        yy = y
        for _ in range(2):
            yy = d.block(p, 72 + c * (col_w + 20), yy, prose.words(40), 42) + 8
    return d


DOCUMENTS = {
    "one_column": one_column_headings,
    "two_columns": lambda: two_columns(),
    "two_columns_narrow": lambda: two_columns(gutter=14, seed=2),
    "two_columns_titled": lambda: two_columns(title=True, seed=4, pages=2),
    "two_columns_plain": lambda: two_columns(headed=False, seed=6),
    "two_columns_justified": lambda: two_columns(gutter=12, seed=8, justify=True),
    "side_headings": side_by_side_headings,
    "statement_unruled": statement,
    "statement_ruled": lambda: statement(True),
    "report_unruled": report,
    "report_ruled": lambda: report(True),
    "three_columns": three_columns,
    "merged_header": merged_header_table,
    "figure_heading": heading_beside_figure,
    "footnotes": footnotes_page,
    "sidebar": sidebar,
    "outline": outline_headings,
    "table_in_column": table_in_column,
    "statement_groups": statement_sublabels,
    "columns_subheads": two_columns_subheads,
    "columns_wide_table": columns_wide_table,
}

# ---------------------------------------------------------------------------------------------
# Reading the outputs: the words in the order the file gives them, headings and tables.


def words_of(text):
    return norm(unescape(text)).split()


def html_tables(text):
    """Rows of cell texts; a cell spanning columns is followed by empty cells for the columns it
    covers, so a grid reads as the source's rows x columns."""
    tables = []
    for t in re.findall(r"<table.*?</table>", text, re.S):
        rows = []
        for tr in re.findall(r"<tr.*?</tr>", t, re.S):
            row = []
            for attrs, c in re.findall(r"<t[dh]\b([^>]*?)(?:/>|>(.*?)</t[dh]>)", tr, re.S):
                span = re.search(r"colspan=[\"']?(\d+)", attrs)
                row.append(norm(unescape(re.sub(r"<[^>]+>", " ", c))))
                row.extend([""] * (max(1, int(span.group(1))) - 1 if span else 0))
            rows.append(row)
        tables.append(rows)
    return tables


def read_txt(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return {"words": words_of(text), "heads": [], "tables": [], "lines": [norm(l) for l in text.splitlines()]}


def read_md(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    heads = [norm(l.lstrip("#")) for l in text.splitlines() if re.match(r"^#{1,6} ", l)]
    tables = html_tables(text)
    rows = []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            if not re.match(r"^\|[\s:|-]+\|$", line):
                rows.append([norm(c) for c in line.strip().strip("|").split("|")])
        elif rows:
            tables.append(rows)
            rows = []
    body = re.sub(r"\]\([^)\s]*\)", "]", text)
    body = re.sub(r"^___\s*$", " ", body, flags=re.M)
    body = re.sub(r"!\[[^\]]*\]\([^)]*\)", " ", body)
    body = re.sub(r"\[page\d+\]", " ", body)
    body = re.sub(r"(?<!\\)</?[A-Za-z][^<>]*>", " ", body)
    return {"words": words_of(body), "heads": heads, "tables": tables}


def read_html(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"<(script|style|title)[^>]*>.*?</\1>", " ", text, flags=re.S)
    heads = [norm(unescape(h)) for h in re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", text, re.S)]
    # Tags part words only where they end a block.
    body = re.sub(r"</?(p|div|h[1-6]|li|td|th|tr|table|br)\b[^>]*>", " ", text)
    return {"words": words_of(re.sub(r"<[^>]+>", "", body)), "heads": heads, "tables": html_tables(text)}


def read_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    words, heads, tables = [], [], []
    # The detail list holds every block in reading order, tables as HTML with --table-detail.
    items = doc.get("detail") or [i for page in doc.get("pages", []) for i in page.get("content", [])]
    for item in items:
        if True:
            kind = str(item.get("type", ""))
            text = item.get("text", "")
            if not isinstance(text, str):
                continue
            if "<table" in text:
                tables.extend(html_tables(text))
                text = re.sub(r"<[^>]+>", " ", text)
            if kind in ("title", "heading"):
                heads.append(norm(text))
            words.extend(words_of(text))
    return {"words": words, "heads": heads, "tables": tables}


def read_docx(path):
    with zipfile.ZipFile(path) as z:
        return read_document_xml(z.read("word/document.xml").decode("utf-8"))


def read_document_xml(xml):
    # Line breaks and tabs part words as spaces do.
    xml = re.sub(r"<w:(?:br|tab|cr)\b[^>]*/>", "<w:t> </w:t>", xml)
    words, heads, tables = [], [], []
    for tbl in re.findall(r"<w:tbl>.*?</w:tbl>", xml, re.S):
        rows = []
        for tr in re.findall(r"<w:tr[ >].*?</w:tr>", tbl, re.S):
            row = []
            for tc in re.findall(r"<w:tc>.*?</w:tc>", tr, re.S):
                row.append(norm(unescape(" ".join(re.findall(r"<w:t(?: [^>]*)?>(.*?)</w:t>", tc, re.S)))))
                span = re.search(r'<w:gridSpan w:val="(\d+)"', tc)
                row.extend([""] * (max(1, int(span.group(1))) - 1 if span else 0))
            rows.append(row)
        tables.append(rows)
    for p in re.findall(r"<w:p[ >].*?</w:p>", xml, re.S):
        t = unescape("".join(re.findall(r"<w:t(?: [^>]*)?>(.*?)</w:t>", p, re.S)))
        words.extend(words_of(t))
        if re.search(r'<w:pStyle w:val="(?:Heading|heading|Title)[^"]*"', p) or "<w:outlineLvl" in p:
            heads.append(norm(t))
    return {"words": words, "heads": heads, "tables": tables}


RTF_CONTROL = re.compile(r"\\(?:'([0-9a-fA-F]{2})|u(-?\d+) ?\??|([a-zA-Z]+)(-?\d+)? ?|(.))", re.S)


def read_rtf(path):
    with open(path, encoding="latin-1") as f:
        text = f.read()
    # Groups that hold no text of the page: tables of fonts, colours and styles, document
    # information, pictures and the ignorable destinations.
    out, depth, skip_from = [], 0, None
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            depth += 1
            if skip_from is None and re.match(r"\\(\*\\(?!shpinst)|fonttbl|colortbl|stylesheet|info|pict|listtable|listoverridetable|sp\b|sn\b|sv\b)", text[i + 1:i + 20]):
                skip_from = depth
            i += 1
        elif c == "}":
            if skip_from is not None and depth == skip_from:
                skip_from = None
            depth -= 1
            i += 1
        elif c == "\\":
            m = RTF_CONTROL.match(text, i)
            i = m.end()
            if skip_from is not None:
                continue
            if m.group(1):
                out.append(bytes([int(m.group(1), 16)]).decode("cp1252", errors="replace"))
            elif m.group(2):
                out.append(chr(int(m.group(2)) % 65536))
            elif m.group(3) in ("par", "line", "tab", "cell", "row", "sect", "page", "shp", "shptxt"):
                # A shape's text is a story of its own: a reader never runs it into the next.
                out.append(" ")
            elif m.group(5) in ("\\", "{", "}"):
                out.append(m.group(5))
        else:
            if skip_from is None and c not in "\r\n":
                out.append(c)
            i += 1
    return {"words": words_of("".join(out)), "heads": [], "tables": []}


def read_pptx(path):
    words = []
    with zipfile.ZipFile(path) as z:
        slides = sorted((n for n in z.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n)),
                        key=lambda n: int(re.findall(r"\d+", n)[-1]))
        for name in slides:
            xml = z.read(name).decode("utf-8")
            for para in re.findall(r"<a:p>.*?</a:p>", xml, re.S):
                words.extend(words_of(unescape(" ".join(re.findall(r"<a:t>(.*?)</a:t>", para, re.S)))))
    return {"words": words, "heads": [], "tables": []}


def read_ofd(path):
    from ofd_wordbag import package_text
    return {"words": words_of(package_text(path)), "heads": [], "tables": []}


def read_docx_page(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("word/document.xml").decode("utf-8")
    # A text box's VML copy repeats its words.
    return read_document_xml(re.sub(r"<mc:Fallback>.*?</mc:Fallback>", "", xml, flags=re.S))


FORMATS = [("txt", ".txt", read_txt, []), ("markdown", ".md", read_md, []), ("html", ".html", read_html, []),
           ("json", ".json", read_json, ["--table-detail"]), ("word", ".docx", read_docx, ["--free-layout"])]
# With --every-format: the formats that keep the page's places, in their default layout. Headings
# are read from Word only.
PLACED_FORMATS = [("word-page", ".docx", read_docx_page, []), ("rtf", ".rtf", read_rtf, []),
                  ("ppt", ".pptx", read_pptx, []), ("ofd", ".ofd", read_ofd, [])]
# The formats the command line converts with layout reading when no option says otherwise; the
# others read the page by the rules unless --ai-layout is given.
READS_LAYOUT_BY_DEFAULT = {"markdown", "html", "json", "word", "word-page"}


def convert(qelpdf, fmt, ext, pdf, out_dir, flags):
    base = os.path.splitext(os.path.basename(pdf))[0]
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, base + ext)
    for old in (target, os.path.join(out_dir, base + ".zip")):
        if os.path.exists(old):
            os.remove(old)
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    subprocess.run([qelpdf, fmt, pdf, target] + flags, check=False, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    package = os.path.join(out_dir, base + ".zip")
    if fmt in ("markdown", "json") and os.path.exists(package):
        with zipfile.ZipFile(package) as z:
            names = [n for n in z.namelist() if n.endswith(ext)]
            if names:
                with open(target, "wb") as f:
                    f.write(z.read(names[0]))
    return target if os.path.exists(target) else None


def order_score(source, output):
    if not source:
        return 1.0
    m = difflib.SequenceMatcher(None, source, output, autojunk=False)
    return sum(b.size for b in m.get_matching_blocks()) / len(source)


def table_found(truth, tables):
    want = [[norm(c) for c in row] for row in truth]
    for t in tables:
        if len(t) != len(want) or any(len(r) != len(want[0]) for r in t):
            continue
        cells = sum(1 for r in want for c in r)
        same = sum(1 for i, r in enumerate(want) for j, c in enumerate(r) if t[i][j] == c)
        if same >= 0.9 * cells:
            return True
    return False


def rows_on_lines(truth, lines):
    ok = 0
    for row in truth:
        want = " ".join(norm(c) for c in row if c.strip())
        ok += any(re.sub(r"\s+", " ", l) == want for l in lines)
    return ok, len(truth)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    keep, only = None, None
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    if "--every-format" in args:
        args.remove("--every-format")
        FORMATS.extend(PLACED_FORMATS)
    if "--only" in args:
        i = args.index("--only")
        only = set(args[i + 1].split(","))
        del args[i:i + 2]
    qelpdf = args[0]
    work = keep or tempfile.mkdtemp(prefix="layout_reading_")
    os.makedirs(work, exist_ok=True)
    print("%-20s %-9s | %-27s | %-27s" % ("", "", "layout reading", "rule path"))
    print("%-20s %-9s | %6s %6s %6s %6s | %6s %6s %6s %6s" %
          ("document", "format", "order", "tables", "heads", "false", "order", "tables", "heads", "false"))
    totals = {}
    worse = []
    for name, make in DOCUMENTS.items():
        if only and name not in only:
            continue
        doc = make()
        pdf = os.path.join(work, name + ".pdf")
        doc.save(pdf)
        source = [w for w in words_of(" ".join(doc.words))]
        truth_heads = {norm(h) for h in doc.headings}
        for fmt, ext, reader, extra in FORMATS:
            cols = []
            for mode, flags in (("ai", ["--ai-layout"]), ("rules", ["--no-ai-layout"])):
                out = convert(qelpdf, fmt.split("-")[0], ext, pdf, os.path.join(work, mode, fmt), flags + extra)
                if out is None:
                    cols.append(None)
                    continue
                r = reader(out)
                order = order_score(source, r["words"])
                found = sum(table_found(t, r["tables"]) for t in doc.tables)
                heads = sum(1 for h in truth_heads if h in r["heads"])
                false = sum(1 for h in r["heads"] if h and h not in truth_heads)
                cols.append((order, found, heads, false))
                t = totals.setdefault((fmt, mode), [0, 0.0, 0, 0, 0, 0, 0])
                t[0] += 1
                t[1] += order
                t[2] += found
                t[3] += len(doc.tables)
                t[4] += false
            fields = []
            for c in cols:
                if c is None:
                    fields.append("%27s" % "(no output)")
                else:
                    fields.append("%6.3f %3d/%-2d %3d/%-2d %6d" %
                                  (c[0], c[1], len(doc.tables), c[2], len(truth_heads), c[3]))
            extra_txt = ""
            if fmt == "txt" and doc.tables:
                out = convert(qelpdf, fmt, ext, pdf, os.path.join(work, "ai_table", fmt), ["--ai-layout", "--txt-table"])
                if out:
                    ok = [rows_on_lines(t, read_txt(out)["lines"]) for t in doc.tables]
                    extra_txt = "  rows on one line %d/%d" % (sum(o for o, _ in ok), sum(n for _, n in ok))
            print("%-20s %-9s | %s | %s%s" % (name, fmt, fields[0], fields[1], extra_txt))
            if cols[0] and cols[1] and cols[0][0] < cols[1][0] - 0.005:
                worse.append("%s/%s" % (name, fmt))
    print()
    for fmt, _, _, _ in FORMATS:
        row = []
        for mode in ("ai", "rules"):
            t = totals.get((fmt, mode))
            row.append("mean order %.3f, tables %d/%d, false heads %d" % (t[1] / t[0], t[2], t[3], t[4]) if t else "-")
        default = "layout reading" if fmt in READS_LAYOUT_BY_DEFAULT else "rule path"
        print("%-9s layout reading: %s | rule path: %s | default: %s" % (fmt, row[0], row[1], default))
    print("worse than the rule path: %s" % (", ".join(worse) if worse else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
