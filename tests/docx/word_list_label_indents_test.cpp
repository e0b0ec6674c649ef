// The indents of a numbered item in a text frame: the label hangs from where Word aligns it. A
// level whose labels Word sets flush right (or centred) hangs from the label's right edge (or
// centre), measured on its ink; any other level from the label's left edge.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/word/builder/docx_maker.h"
#include "formats/word/package/docx_model.h"

namespace {

using olvan::common::Char;
using olvan::common::ListObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::conversion::docx::DocxMaker;

// The label "A." inked from 98.55 to 108 points; its box runs on to 115 (up to the body).
TextObject label() {
    TextSpan span;
    Char a, stop;
    a.unicode = 'A';
    a.box = Rect{98.55f, 100.0f, 104.6f, 110.0f};
    stop.unicode = '.';
    stop.box = Rect{104.6f, 100.0f, 108.0f, 110.0f};
    span.chars = {a, stop};
    span.text = "A.";
    span.bbox = Rect{98.55f, 100.0f, 115.0f, 110.0f};
    TextLine line;
    line.spans.push_back(span);
    line.bbox = span.bbox;
    TextObject marker;
    marker.lines.push_back(line);
    marker.rect = span.bbox;
    return marker;
}

}  // namespace

TEST(WordListLabelIndents, ALabelHangsFromWhereWordAlignsIt) {
    ListObject list;
    list.marker_texts.push_back(label());
    TextObject body;
    TextLine line;
    line.bbox = Rect{115.2f, 100.0f, 520.0f, 110.0f};
    body.lines.push_back(line);
    body.rect = line.bbox;
    const qeldocx::model::TextFrame frame(qeldocx::model::RectEmu{72 * 12700, 90 * 12700, 540 * 12700, 200 * 12700},
                                          false, "", "", false);
    struct Case {
        olvan::common::AlignmentType alignment;
        std::int32_t hanging;  // twips
    };
    // The body starts 16.65 points right of the label's left edge, 7.2 right of its ink's right
    // edge and 11.925 right of its ink's centre.
    const Case cases[] = {{olvan::common::kAlignLeft, 333},
                          {olvan::common::kAlignRight, 144},
                          {olvan::common::kAlignCenter, 239},
                          {olvan::common::kAlignJustify, 333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        qeldocx::model::Paragraph p;
        DocxMaker::place_label_in_frame(p, frame, list, 0, body, c.alignment);
        ASSERT_TRUE(p.style.hanging.has_value());
        EXPECT_NEAR(*p.style.hanging, c.hanging, 1);  // a twip of rounding
        // The body starts where the source starts it, 43.2 points into the frame.
        EXPECT_EQ(p.style.indentLeft.value_or(0), 864);
    }
}
