#!/usr/bin/env python3
"""Times a reader opening Word packages: headless LibreOffice converts each .docx to PDF (its own
profile folder, a timeout), and the script prints the seconds it took, the pages it printed, the
size of word/document.xml per page and the drawing objects the reader has to build.

    bench/docx_reader_open.py OUTPUT.docx [MORE.docx ...] [--timeout 600] [--keep DIR]
    bench/docx_reader_open.py --forms DIR [--boxes 500,1000,2000] [--form box,framed,...]

With --forms it writes documents of its own into DIR, 20 short texts a page placed at the same
spots in each of several forms, and times the reader on each count of texts, to show how a form's
cost grows with the document's count:
  box        a text box (a DrawingML shape with its text, and a VML fallback), as the writer does
  no-fallback  the same without the VML fallback and the shape style
  shape      a DrawingML shape without text, at each place
  group      a page's text boxes in one drawing group
  framed     framed paragraphs (w:framePr), no drawing
LibreOffice 7.4 takes about as long again for every drawing object of the document, of whatever
kind, each time it adds one to its drawing page or takes one from it (while it lays out the pages
and when it closes the document), so a drawing's cost grows with the number of drawings in the
document, and how the box is written hardly changes it; a framed paragraph is no drawing.
For 500, 1,000 and 2,000 texts (LibreOffice 7.4, a shared machine): box 8.3, 22.5, 69.9 s;
no-fallback 7.7, 21.0, 61.5 s; shape 5.4, 12.5, 40.3 s; group 11.0, 27.3, 86.2 s; framed 3.2,
3.9, 10.2 s. LibreOffice 7.4 prints what lies under a framed paragraph through it when the
package's styles part holds the default paragraph style (without one, as in these documents, it
paints the frame white). It turns a framed paragraph's text by its w:textDirection (btLr, tbRl),
but gives that direction to the frame as many frames on as earlier frames of the document hold
paragraphs past their first, so turned texts stay text boxes.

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


W_NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
        'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
        'xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup" '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
        'xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:w10="urn:schemas-microsoft-com:office:word" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" mc:Ignorable=""')
FORMS = ("box", "no-fallback", "shape", "group", "framed")
_RUN = ('<w:r><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="18"/></w:rPr>'
        '<w:t xml:space="preserve">{}</w:t></w:r>')
_PPR = '<w:spacing w:lineRule="exact" w:line="180" w:before="0" w:after="0"/><w:ind w:left="0" w:right="0"/>'
_STYLE = ('<wps:style><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="0">'
          '<a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="0"><a:schemeClr val="dk1"/></a:effectRef>'
          '<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></wps:style>')


def _page_texts(page):
    """The 20 texts of a page: (x, y, width, height) in points and the text."""
    words = ("*", "x", "abc", "a few words of a line", "[rev. 2] a margin line of the page")
    out = []
    for i in range(20):
        text = words[(page + i) % len(words)]
        out.append((40 + (i % 4) * 130, 60 + (i // 4) * 30, len(text) * 5.5 + 1, 9, text))
    return out


def _shape(x, y, w, h, text, ids, fallback=True, with_text=True, offset=None, style=True):
    emu = [int(v * 12700) for v in (x, y, w, h)]
    ids[0] += 1
    paragraph = "<w:p><w:pPr>" + _PPR + "</w:pPr>" + _RUN.format(text) + "</w:p>"
    off = offset or (0, 0)
    wsp = ('<wps:wsp><wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
           '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></wps:spPr>'
           % (off[0], off[1], emu[2], emu[3]) + (_STYLE if style else ""))
    if with_text:
        wsp += "<wps:txbx><w:txbxContent>" + paragraph + "</w:txbxContent></wps:txbx>"
    wsp += ('<wps:bodyPr wrap="none" lIns="0" tIns="0" rIns="0" bIns="0" anchor="t"><a:noAutofit/></wps:bodyPr>'
            "</wps:wsp>")
    if offset is not None:
        return wsp
    drawing = _anchor(emu, wsp, ids[0], "wordprocessingShape")
    if not fallback:
        return "<w:r>" + drawing + "</w:r>"
    vml = ('<w:pict><v:shape id="_x0000_s%d" o:spt="202" type="#_x0000_t202" style="position:absolute;'
           "margin-left:%.2fpt;margin-top:%.2fpt;width:%.2fpt;height:%.2fpt;mso-position-horizontal-relative:page;"
           'mso-position-vertical-relative:page;z-index:251659264" filled="f" stroked="f"><v:textbox inset="0,0,0,0">'
           "<w:txbxContent>%s</w:txbxContent></v:textbox><w10:wrap type=\"none\"/></v:shape></w:pict>"
           % (ids[0], x, y, w, h, paragraph))
    return ('<w:r><mc:AlternateContent><mc:Choice Requires="wps">' + drawing + "</mc:Choice><mc:Fallback>" + vml +
            "</mc:Fallback></mc:AlternateContent></w:r>")


def _anchor(emu, graphic, shape_id, kind):
    return ('<w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="251659264" '
            'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
            '<wp:positionH relativeFrom="page"><wp:posOffset>%d</wp:posOffset></wp:positionH>'
            '<wp:positionV relativeFrom="page"><wp:posOffset>%d</wp:posOffset></wp:positionV>'
            '<wp:extent cx="%d" cy="%d"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>'
            '<wp:docPr id="%d" name="Text %d"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData '
            'uri="http://schemas.microsoft.com/office/word/2010/%s">%s</a:graphicData></a:graphic></wp:anchor>'
            "</w:drawing>" % (emu[0], emu[1], emu[2], emu[3], shape_id, shape_id, kind, graphic))


def _page_xml(form, page, ids):
    texts = _page_texts(page)
    # The body's lines start below the placed texts.
    body = "".join('<w:p><w:pPr><w:spacing w:before="%d"/><w:ind w:left="%d"/></w:pPr>' %
                   (3600 if j == 0 else 0, 2000 + 400 * (j % 3)) +
                   _RUN.format("Body line %d of page %d, a few plain words." % (j, page)) + "</w:p>"
                   for j in range(8))
    holder = '<w:p><w:pPr><w:spacing w:lineRule="exact" w:line="20" w:before="0" w:after="0"/></w:pPr>{}</w:p>'
    if form == "framed":
        frames = "".join(
            '<w:p><w:pPr><w:framePr w:w="%d" w:h="%d" w:hRule="atLeast" w:wrap="none" w:hAnchor="page" '
            'w:vAnchor="page" w:x="%d" w:y="%d"/>%s</w:pPr>%s</w:p>'
            % (round(w * 20), round(h * 20), round(x * 20), round(y * 20), _PPR, _RUN.format(t))
            for x, y, w, h, t in texts)
        return frames + body
    if form == "group":
        x0, y0 = min(t[0] for t in texts), min(t[1] for t in texts)
        x1, y1 = max(t[0] + t[2] for t in texts), max(t[1] + t[3] for t in texts)
        size = (int((x1 - x0) * 12700), int((y1 - y0) * 12700))
        children = "".join(_shape(x, y, w, h, t, ids, offset=(int((x - x0) * 12700), int((y - y0) * 12700)),
                                  style=False) for x, y, w, h, t in texts)
        group = ('<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%d" cy="%d"/>'
                 '<a:chOff x="0" y="0"/><a:chExt cx="%d" cy="%d"/></a:xfrm></wpg:grpSpPr>%s</wpg:wgp>'
                 % (size[0], size[1], size[0], size[1], children))
        ids[0] += 1
        emu = [int(x0 * 12700), int(y0 * 12700), size[0], size[1]]
        return holder.format("<w:r>" + _anchor(emu, group, ids[0], "wordprocessingGroup") + "</w:r>") + body
    runs = "".join(_shape(x, y, w, h, t, ids, fallback=form == "box", with_text=form != "shape",
                          style=form != "no-fallback") for x, y, w, h, t in texts)
    return holder.format(runs) + body


def write_form_document(path, form, boxes):
    """A package of `boxes` texts, 20 a page, in `form` (one of FORMS)."""
    ids = [0]
    pages = max(1, boxes // 20)
    body = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>'.join(_page_xml(form, i, ids) for i in range(pages))
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ' + W_NS + "><w:body>" + body +
                '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1000" w:right="600" w:bottom="600" '
                'w:left="600" w:header="400" w:footer="400" w:gutter="0"/></w:sectPr></w:body></w:document>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships">{}</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.'
                   'org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.'
                   'openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels", rels.format(
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="word/document.xml"/>'))
        z.writestr("word/_rels/document.xml.rels", rels.format(""))
        z.writestr("word/document.xml", document)


def time_forms(folder, counts, forms, timeout):
    os.makedirs(folder, exist_ok=True)
    print("form\tboxes\tseconds\tpages")
    for count in counts:
        for form in forms:
            path = os.path.join(folder, "%s_%d.docx" % (form, count))
            write_form_document(path, form, count)
            seconds, pages = open_in_reader(path, timeout, None)
            shown = "timeout" if seconds is None else "%.1f" % seconds
            print("%s\t%d\t%s\t%s" % (form, count, shown, pages if pages is not None else "-"), flush=True)


def main():
    if "--forms" in sys.argv:
        forms_parser = argparse.ArgumentParser(description=__doc__,
                                               formatter_class=argparse.RawDescriptionHelpFormatter)
        forms_parser.add_argument("--forms", required=True, help="folder for the documents written")
        forms_parser.add_argument("--boxes", default="500,1000,2000", help="counts of texts, comma separated")
        forms_parser.add_argument("--form", default=",".join(FORMS), help="forms, comma separated")
        forms_parser.add_argument("--timeout", type=float, default=600.0)
        forms_args = forms_parser.parse_args()
        chosen = forms_args.form.split(",")
        unknown = [f for f in chosen if f not in FORMS]
        if unknown:
            sys.exit("unknown form: " + ", ".join(unknown))
        if shutil.which("soffice") is None:
            sys.exit("needs soffice (libreoffice-writer-nogui)")
        time_forms(forms_args.forms, [int(c) for c in forms_args.boxes.split(",")], chosen, forms_args.timeout)
        return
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
