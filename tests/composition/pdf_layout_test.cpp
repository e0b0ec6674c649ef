#include "composition/pdf_layout.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "graphics/cv_utils.h"
#include "graphics/pdf_path_utils.h"

using namespace olvan::common;
using quarnel::core::get_theta_line_gap_y;
using quarnel::core::PDFLayout;

namespace {

TextSpan span_box(const Rect& box, int direction = 1, float angle = 0.0f) {
    TextSpan s;
    s.bbox = box;
    s.direction = direction;
    s.angle = angle;
    return s;
}

PathObject segment(float x0, float y0, float x1, float y1) {
    PathObject p;
    p.bounds = Rect(std::min(x0, x1) - 0.4f, std::min(y0, y1) - 0.4f, std::max(x0, x1) + 0.4f, std::max(y0, y1) + 0.4f);
    PathCommand m;
    m.kind = kPathMoveTo;
    m.points.push_back({x0, y0});
    PathCommand l;
    l.kind = kPathLineTo;
    l.points.push_back({x1, y1});
    p.commands = {m, l};
    p.line_width = 0.8f;
    p.is_stroked = true;
    quarnel::base::PDFPathUtils::differentiate_path_object(p, 2.75f);
    return p;
}

}  // namespace

TEST(PdfLayoutTest, GapThresholdIsTheMostFrequentWholeGapPlusOne) {
    struct Case {
        const char* name;
        std::vector<Rect> boxes;
        int expected;
    } cases[] = {
        {"none", {}, 9},
        {"one box", {Rect(0, 0, 10, 10)}, 9},
        {"one row", {Rect(0, 0, 10, 10), Rect(20, 0, 30, 10), Rect(40, 1, 50, 9)}, 9},
        // Gaps of 11.6, 11.2 and 14.9 count as 11, 11 and 14.
        {"truncated", {Rect(0, 0, 10, 10), Rect(0, 21.6f, 10, 30), Rect(0, 41.2f, 10, 50), Rect(0, 64.9f, 10, 70)}, 12},
        // Two gaps of 6 and two of 8: the smaller wins the tie.
        {"tie",
         {Rect(0, 0, 10, 10), Rect(0, 18, 10, 20), Rect(0, 26, 10, 30), Rect(0, 38, 10, 40), Rect(0, 46, 10, 50)},
         7},
        // Neighbours by top only: 5 - 20 is no gap, 30 - 10 is.
        {"neighbours", {Rect(0, 0, 10, 20), Rect(0, 5, 10, 10), Rect(0, 30, 10, 40)}, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_theta_line_gap_y(c.boxes), c.expected);
    }
}

TEST(PdfLayoutTest, ParagraphRegionsOfUsableSpansOnly) {
    const std::vector<TextSpan> spans = {
        span_box(Rect(200, 100, 260, 112)),           // second of the first row
        span_box(Rect(72, 140, 150, 152)),            // second row
        span_box(Rect(72, 101, 150, 111)),            // first of the first row
        span_box(Rect(300, 100, 312, 200), 2),        // vertical
        span_box(Rect(300, 300, 360, 312), 1, 0.3f),  // rotated
        span_box(Rect(10, 10, 10, 20)),               // no box
    };
    Page page;
    page.spans = {spans[3], spans[4], spans[5]};
    EXPECT_TRUE(PDFLayout::compose_paragraph_without_ai(page).empty());
    page.spans = {spans[1]};
    const std::vector<Object> one = PDFLayout::compose_paragraph_without_ai(page);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].type, kParagraph);
    EXPECT_EQ(one[0].confidence, 1.0f);
    EXPECT_EQ(one[0].number, -1);
    EXPECT_EQ(one[0].rect.left, 72);
    EXPECT_EQ(one[0].rect.bottom, 152);
}

TextSpan text_span(const Rect& box, const std::u32string& text) {
    TextSpan s = span_box(box);
    for (char32_t c : text) {
        Char ch;
        ch.unicode = static_cast<int32_t>(c);
        s.chars.push_back(ch);
    }
    return s;
}

namespace {

// A span whose glyphs all stand on `baseline`, their origins at the span's left edge.
TextSpan span_on_baseline(const Rect& box, const std::u32string& text, float baseline) {
    TextSpan s = text_span(box, text);
    for (Char& c : s.chars) c.origin = Point{box.left, baseline};
    return s;
}

// The same with the glyph metrics of a 9-point face (ascent 7, descent 2).
TextSpan span_with_metrics(const Rect& box, const std::u32string& text, float baseline) {
    TextSpan s = span_on_baseline(box, text, baseline);
    for (Char& c : s.chars) {
        c.ascent = 7.0f;
        c.descent = -2.0f;
    }
    return s;
}

}  // namespace

// A bullet or dash set apart from its item text by the list indent (more than an em) belongs to
// that text: each item is one paragraph region, not a marker column beside a text column. Glyph
// boxes are tight, so the bullet dot is far lower than its line.
TEST(PdfLayoutTest, ListMarkersJoinTheItemTextAfterTheIndent) {
    struct Case {
        const char* name;
        std::u32string marker;
        Rect marker_box;
        size_t boxes;  // after the markers are attached
    } cases[] = {
        {"bullet dot", U"\u2022", Rect(108.7f, 172.0f, 111.3f, 174.7f), 2},
        {"en dash", U"\u2013", Rect(108.0f, 173.2f, 113.7f, 173.7f), 2},
        {"marker with a space", U"\u2022 ", Rect(108.7f, 172.0f, 111.3f, 174.7f), 2},
        {"letter is no marker", U"x", Rect(108.7f, 170.0f, 114.0f, 178.0f), 3},
        {"two bullets are no marker", U"\u2022\u2022", Rect(108.7f, 172.0f, 116.3f, 174.7f), 3},
        {"beyond three ems", U"\u2022", Rect(60.0f, 172.0f, 62.6f, 174.7f), 3},
        {"above the row", U"\u2022", Rect(108.7f, 150.0f, 111.3f, 152.7f), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextSpan> spans = {
            text_span(c.marker_box, c.marker),
            text_span(Rect(126.5f, 168.75f, 302.7f, 179.4f), U"Confirm the budget"),
            text_span(Rect(126.5f, 212.25f, 249.8f, 222.9f), U"Review the contracts"),
        };
        std::vector<Rect> boxes;
        for (const auto& piece : PDFLayout::attach_list_markers(spans)) boxes.push_back(piece.box);
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes == 2) {
            EXPECT_EQ(boxes[0].left, c.marker_box.left);
            EXPECT_EQ(boxes[0].top, 168.75f);
            EXPECT_EQ(boxes[0].right, 302.7f);
        }
    }

    // Whole regions: no region is a column of bullets; each region starts at its bullets.
    Page page;
    for (float top : {168.75f, 183.25f, 197.75f}) {
        page.spans.push_back(text_span(Rect(108.7f, top + 3.3f, 111.3f, top + 5.9f), U"\u2022"));
        page.spans.push_back(text_span(Rect(126.5f, top, 300.0f, top + 10.6f), U"Item text"));
    }
    const std::vector<Object> regions = PDFLayout::compose_paragraph_without_ai(page);
    ASSERT_FALSE(regions.empty());
    for (const Object& r : regions) {
        EXPECT_FLOAT_EQ(r.rect.left, 108.7f);
        EXPECT_FLOAT_EQ(r.rect.right, 300.0f);
    }
}

TEST(PdfLayoutTest, ParagraphsCutAtOffsetStartsAndAfterShortLines) {
    // An area from x = 50 to 150: the indent limit is 60, the short-line limit 145.
    struct Case {
        const char* name;
        float second_left;
        float first_right;
        size_t paragraphs;
    } cases[] = {
        {"flush", 50, 150, 1},
        {"start at the limit", 60, 150, 1},
        {"start beyond the limit", 61, 150, 2},
        {"previous ends at the limit", 50, 145, 1},
        {"previous ends short", 50, 144.9f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rect> lines = {Rect(50, 0, c.first_right, 10), Rect(c.second_left, 12, 150, 22)};
        const std::vector<Rect> out = PDFLayout::excision_by_paragraph({Rect(50, 0, 150, 22)}, lines, false);
        EXPECT_EQ(out.size(), c.paragraphs);
    }
    // A line a row down wholly beside the line before (the first label of a grid's next row
    // after the last label of a row) starts a paragraph of its own; one that shares some of the
    // line's stretch carries it on.
    struct Beside {
        const char* name;
        Rect first;
        Rect second;
        size_t paragraphs;
    } beside[] = {
        {"wholly left", Rect(120, 0, 150, 10), Rect(50, 12, 90, 22), 2},
        {"touching on the left", Rect(90, 0, 150, 10), Rect(50, 12, 90, 22), 2},
        {"sharing a little", Rect(85, 0, 150, 10), Rect(50, 12, 90, 22), 1},
    };
    for (const auto& c : beside) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFLayout::excision_by_paragraph({Rect(50, 0, 150, 22)}, {c.first, c.second}, false).size(),
                  c.paragraphs);
    }
    // An area holding no line gives nothing.
    EXPECT_TRUE(PDFLayout::excision_by_paragraph({Rect(400, 400, 500, 500)}, {Rect(50, 0, 150, 10)}, false).empty());
    // With the overall width, a narrow area measures against the union of all lines: its
    // full-width lines end short of that union's limit.
    const std::vector<Rect> lines = {Rect(50, 0, 100, 10), Rect(50, 12, 100, 22), Rect(300, 0, 500, 10)};
    EXPECT_EQ(PDFLayout::excision_by_paragraph({Rect(50, 0, 100, 22)}, lines, false).size(), 1u);
    EXPECT_EQ(PDFLayout::excision_by_paragraph({Rect(50, 0, 100, 22)}, lines, true).size(), 2u);
}

TEST(PdfLayoutTest, TextAreasAreCutIntoParagraphs) {
    // Two paragraphs of three lines, each opening with an indented line and closing short; a
    // separate block far below.
    std::vector<Rect> lines;
    float y = 100;
    for (int p = 0; p < 2; ++p) {
        lines.push_back(Rect(90, y, 540, y + 10));
        lines.push_back(Rect(72, y + 14, 540, y + 24));
        lines.push_back(Rect(72, y + 28, 300, y + 38));
        y += 42;
    }
    lines.push_back(Rect(72, 400, 540, 410));
    const std::vector<Rect> areas = PDFLayout::decompose_text_object_area(lines, false);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].top, 100);
    EXPECT_EQ(areas[0].bottom, 138);
    EXPECT_EQ(areas[1].top, 142);
    EXPECT_EQ(areas[2].top, 400);
    EXPECT_EQ(PDFLayout::decompose_text_object_area(std::vector<Rect>{}, false).size(), 0u);
}

TEST(PdfLayoutTest, ColumnsWithAlignedRowsAreCutIntoColumnsFirst) {
    // Two columns of ten rows, each row at the same height in both: no band to cut across y.
    std::vector<Rect> lines;
    for (int row = 0; row < 10; ++row) {
        lines.push_back(Rect(72, 120 + 14.0f * row, 282, 130 + 14.0f * row));
        lines.push_back(Rect(320, 120 + 14.0f * row, 530, 130 + 14.0f * row));
    }
    const std::vector<Rect> areas = PDFLayout::decompose_text_object_area(lines, false);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], Rect(72, 120, 282, 256));
    EXPECT_EQ(areas[1], Rect(320, 120, 530, 256));
}

TEST(PdfLayoutTest, RuledGridGivesOneTableRegion) {
    std::vector<PathObject> none;
    EXPECT_TRUE(PDFLayout::compose_table_without_ai(none).empty());

    std::vector<PathObject> grid;
    for (int r = 0; r <= 4; ++r) grid.push_back(segment(72, 100 + 24 * r, 522, 100 + 24 * r));
    for (int k = 0; k <= 3; ++k) grid.push_back(segment(72 + 150 * k, 100, 72 + 150 * k, 196));
    const std::vector<Object> tables = PDFLayout::compose_table_without_ai(grid);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].type, kStandardTable);
    EXPECT_EQ(tables[0].confidence, 1.0f);
    EXPECT_NEAR(tables[0].rect.left, 72, 1);
    EXPECT_NEAR(tables[0].rect.bottom, 196, 1);
}

namespace {

PageObject formula_block(const Rect& r, bool with_line) {
    PageObject block(kFormula, r, 0.9f, 3);
    block.source_paint_order = 7;
    TextObject* text = block.get_text();
    text->rect = r;
    text->horizontal_alignment = kAlignCenter;
    text->left_indent = 4;
    if (with_line) {
        TextSpan s;
        s.style.font_size = 14;
        s.style.hyperlink = true;
        Char c;
        c.unicode = 'x';
        c.box = r;
        s.chars.push_back(c);
        s.bbox = r;
        s.text = "x";
        TextLine line;
        line.spans.push_back(s);
        line.bbox = r;
        text->lines.push_back(line);
    }
    return block;
}

TextObject text_with_chars(float y) {
    TextObject t;
    TextSpan s;
    for (int i = 0; i < 10; ++i) {
        Char c;
        c.unicode = 'a' + i;
        c.box = Rect(100 + 10 * i, y, 108 + 10 * i, y + 10);
        s.chars.push_back(c);
    }
    s.cleanup();
    s.rebuild_text();
    TextLine line;
    line.spans.push_back(s);
    line.cleanup();
    t.lines.push_back(line);
    t.rect = line.bbox;
    return t;
}

}  // namespace

TEST(PdfLayoutTest, FormulaCropsBecomeInlinePicturesOnce) {
    Page page;
    page.width = 200;
    page.height = 200;
    page.image_scale = 2.0f;  // 100 x 100 pixels
    cv::Mat raster(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    quarnel::utils::QelCVUtils::mat_to_image_object_in_memory(raster, page.page_image, Rect(0, 0, 200, 200));

    page.objects.push_back(formula_block(Rect(20, 20, 60, 40), true));      // 20 x 10 pixels
    page.objects.push_back(formula_block(Rect(180, 180, 260, 220), true));  // past the raster: clipped
    page.objects.push_back(formula_block(Rect(-10, 20, 40, 40), true));     // starts left of it: none
    PageObject held = formula_block(Rect(20, 60, 60, 80), true);
    held.get_text()->inline_images.emplace_back();
    page.objects.push_back(held);
    page.objects.emplace_back(kParagraph, Rect(20, 20, 60, 40), 1.0f);

    PDFLayout::prepare_formula_images(page);
    const auto& first = page.objects[0].get_text()->inline_images;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].pixel_width, 20);
    EXPECT_EQ(first[0].pixel_height, 10);
    EXPECT_EQ(first[0].wrap_type, kWrapInline);
    EXPECT_EQ(first[0].rect.left, 20);
    ASSERT_EQ(page.objects[1].get_text()->inline_images.size(), 1u);
    EXPECT_EQ(page.objects[1].get_text()->inline_images[0].pixel_width, 10);
    EXPECT_TRUE(page.objects[2].get_text()->inline_images.empty());
    EXPECT_EQ(page.objects[3].get_text()->inline_images.size(), 1u);  // no second crop
    EXPECT_TRUE(page.objects[4].get_text()->inline_images.empty());
}

TEST(PdfLayoutTest, FormulaPicturesReplaceTheirBlocksInEveryList) {
    Page page;
    Section section;
    Column column;
    PageObject in_column = formula_block(Rect(100, 100, 150, 120), true);
    in_column.get_text()->inline_images.emplace_back();
    column.objects.emplace_back(kParagraph, Rect(0, 0, 10, 10), 1.0f);
    column.objects.push_back(in_column);
    section.columns.push_back(column);
    page.sections.push_back(section);

    FatObject frame;
    PageObject bare = formula_block(Rect(300, 300, 340, 330), false);
    bare.get_text()->inline_images.emplace_back();
    frame.objects.push_back(bare);
    page.fat_objects.push_back(frame);

    // A paragraph under the first formula loses the chars centred inside it.
    PageObject overlapped(kParagraph, Rect(100, 105, 200, 115), 1.0f);
    *overlapped.get_text() = text_with_chars(105);
    page.objects.push_back(overlapped);
    page.objects.push_back(formula_block(Rect(0, 0, 5, 5), true));  // no picture: stays text

    PDFLayout::process_formula_for_image(page);

    const PageObject& replaced = page.sections[0].columns[0].objects[1];
    EXPECT_EQ(replaced.type, kParagraph);
    EXPECT_EQ(replaced.number, 3);
    EXPECT_EQ(replaced.source_paint_order, 7);
    const TextObject* t = replaced.get_text();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->horizontal_alignment, kAlignCenter);
    EXPECT_EQ(t->left_indent, 4);
    EXPECT_EQ(t->line_spacing_rule, kLineSpacingExact);
    EXPECT_EQ(t->line_spacing, 20);
    ASSERT_EQ(t->inline_images.size(), 1u);
    ASSERT_EQ(t->lines.size(), 1u);
    ASSERT_EQ(t->lines[0].spans.size(), 1u);
    const TextSpan& s = t->lines[0].spans[0];
    EXPECT_TRUE(s.text.empty());
    EXPECT_EQ(s.first_source_index, 0);
    EXPECT_EQ(s.style.font_size, 14);  // the formula's style
    EXPECT_FALSE(s.style.hyperlink);
    ASSERT_EQ(s.chars.size(), 1u);
    EXPECT_TRUE(s.chars[0].keep);
    EXPECT_EQ(s.chars[0].origin.y, 120);

    const PageObject& from_frame = page.fat_objects[0].objects[0];
    EXPECT_EQ(from_frame.type, kParagraph);
    EXPECT_EQ(from_frame.get_text()->lines[0].spans[0].style.font_size, 12);

    // Chars centred at 104 .. 194: the five inside x 100 .. 150 go.
    std::string left;
    for (const TextSpan& span : page.objects[0].get_text()->lines[0].spans) {
        for (const Char& c : span.chars) left.push_back(static_cast<char>(c.unicode));
    }
    EXPECT_EQ(left, "fghij");
    EXPECT_EQ(page.objects[1].type, kFormula);
}

// A line set in several fonts arrives as several span boxes. With line pitch 12 and boxes 9
// high the cut looks for gaps of 4 points, narrower than a word space between two pieces: each
// piece would become a paragraph. Pieces of a row within about an em of each other stay one line.
TEST(PdfLayoutTest, PiecesOfOneLineStayOneParagraph) {
    struct Case {
        const char* name;
        std::vector<Rect> row;  // the pieces of the middle line
        bool one_paragraph;
    } cases[] = {
        {"one span", {Rect(72, 112, 500, 121)}, true},
        // "Mixed text: 北京 Beijing, 東京 Tokyo" with 4 to 5 points between the pieces.
        {"fonts change at word spaces",
         {Rect(72, 112, 140, 121), Rect(145, 111, 166, 121), Rect(170, 112, 204, 121), Rect(209, 111, 230, 121),
          Rect(235, 112, 500, 121)},
         true},
        // A comma right behind a coloured word, a piece slightly lower.
        {"touching and lower pieces",
         {Rect(72, 112, 268, 121), Rect(268, 116, 271, 121), Rect(275.6f, 112, 500, 121)},
         true},
        // A tab stop two ems away parts the row: the far piece is not the same line.
        {"tab stop", {Rect(72, 112, 200, 121), Rect(230, 112, 500, 121)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.spans.push_back(span_box(Rect(72, 100, 500, 109)));
        for (const Rect& r : c.row) page.spans.push_back(span_box(r));
        page.spans.push_back(span_box(Rect(72, 124, 500, 133)));
        const std::vector<Object> regions = PDFLayout::compose_paragraph_without_ai(page);
        // A whole middle line holds the three lines in one paragraph.
        ASSERT_FALSE(regions.empty());
        EXPECT_EQ(regions.size() == 1, c.one_paragraph);
        if (c.one_paragraph) {
            EXPECT_EQ(regions[0].rect.top, 100);
            EXPECT_EQ(regions[0].rect.bottom, 133);
        }
    }
}

// Glyph boxes are tight ink: in a row of coloured names and black commas (each its own span) a
// comma is 3 points tall and hangs below the baseline, and a name without descenders is only
// its letters. Neither shares half its height with the other, yet all are one line set on one
// baseline; a short piece whose baseline lies off the row (the next line's comma) is not.
TEST(PdfLayoutTest, ShortInkPiecesOnTheRowBaselineStayInTheLine) {
    const auto on_baseline = span_with_metrics;
    const float base = 390.69f;
    const std::vector<TextSpan> row = {
        on_baseline(Rect(169.99f, 384.59f, 210.90f, 390.75f), U"dviwindo", base),
        on_baseline(Rect(218.25f, 385.17f, 243.56f, 390.75f), U"emtex", base),
        on_baseline(Rect(250.43f, 384.59f, 281.33f, 390.75f), U"dviwin", base),
        on_baseline(Rect(212.33f, 389.64f, 214.25f, 392.61f), U",", base),
        on_baseline(Rect(244.71f, 389.64f, 246.62f, 392.61f), U",", base),
        on_baseline(Rect(282.31f, 389.64f, 284.23f, 392.61f), U",", base),
        on_baseline(Rect(288.25f, 385.17f, 361.24f, 392.90f), U"pctexps", base),
    };
    {
        const std::vector<Rect> lines = PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(row));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FLOAT_EQ(lines[0].left, 169.99f);
        EXPECT_FLOAT_EQ(lines[0].right, 361.24f);
        EXPECT_FLOAT_EQ(lines[0].bottom, 392.90f);
    }
    {
        // Whole regions: the row between two full lines stays in their paragraph.
        Page page;
        page.spans.push_back(on_baseline(Rect(169.99f, 372.59f, 361.24f, 380.95f), U"dvips", 378.74f));
        page.spans.insert(page.spans.end(), row.begin(), row.end());
        page.spans.push_back(on_baseline(Rect(169.75f, 396.45f, 361.24f, 404.93f), U"pctex32", 402.65f));
        const std::vector<Object> regions = PDFLayout::compose_paragraph_without_ai(page);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_FLOAT_EQ(regions[0].rect.top, 372.59f);
        EXPECT_FLOAT_EQ(regions[0].rect.bottom, 404.93f);
    }
    struct Case {
        const char* name;
        TextSpan piece;  // right behind "dviwindo"
        size_t lines;
    } cases[] = {
        {"comma on the baseline", on_baseline(Rect(212.33f, 389.64f, 214.25f, 392.61f), U",", base), 1},
        // Without origins the middle of the piece must lie within the row's height.
        {"dot in the row's body, no baseline", text_span(Rect(212.33f, 386.0f, 214.25f, 389.0f), U"\u00b7"), 1},
        {"the next line's comma", on_baseline(Rect(212.33f, 389.9f, 214.25f, 392.9f), U",", base + 12.0f), 2},
        {"comma beyond two ems", on_baseline(Rect(226.0f, 389.64f, 228.0f, 392.61f), U",", base), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextSpan> spans = {row[0], c.piece};
        EXPECT_EQ(PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(spans)).size(), c.lines);
    }
}

// A closing quote set in the text font after a word in a typewriter font sticks out a point past
// the right edge of its column. Its short box overlaps the rows of the other column, so it can
// sort ahead of the word it follows; it still ends that line's row and paragraph instead of
// becoming a region of its own.
TEST(PdfLayoutTest, ClosingQuotePastTheColumnEdgeStaysWithItsLine) {
    auto span = [](float left, float top, float right, float bottom, const std::u32string& text, float baseline) {
        return span_with_metrics(Rect(left, top, right, bottom), text, baseline);
    };
    Page page;
    // Left column.
    page.spans.push_back(span(72.3f, 235.2f, 297.1f, 244.3f, U"In the following example, the value", 242.2f));
    page.spans.push_back(span(72.3f, 246.7f, 289.6f, 256.7f, U"of the key in the dictionary object", 254.2f));
    page.spans.push_back(span(290.3f, 247.5f, 294.3f, 254.2f, U"x", 254.2f));
    page.spans.push_back(span(295.7f, 253.1f, 296.8f, 256.1f, U",", 254.2f));
    page.spans.push_back(span(72.3f, 258.7f, 265.6f, 268.6f, U"is replaced by the new value", 266.1f));
    // Right column: the quote's row is the second line of its paragraph.
    page.spans.push_back(span(314.1f, 242.4f, 538.1f, 251.5f, U"The following example shows a movie", 249.5f));
    page.spans.push_back(span(314.3f, 254.4f, 478.8f, 261.5f, U"that enables us to run the file \u2018", 261.4f));
    page.spans.push_back(span(479.6f, 255.3f, 536.4f, 263.7f, U"mymovie.avi", 261.4f));
    page.spans.push_back(span(538.0f, 254.5f, 539.2f, 257.5f, U"\u2019", 261.4f));
    page.spans.push_back(span(314.4f, 266.5f, 442.9f, 275.4f, U"inside a PDF viewer program.", 273.4f));
    for (const Rect& row : PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(page.spans))) {
        EXPECT_GT(row.right - row.left, 20.0f) << "a row of the mark alone at " << row.left << "," << row.top;
    }
    const std::vector<Object> regions = PDFLayout::compose_paragraph_without_ai(page);
    for (const Object& region : regions) {
        EXPECT_GT(region.rect.right - region.rect.left, 20.0f) << "a region of the quote alone at " << region.rect.left;
    }
    bool quote_in_its_paragraph = false;
    for (const Object& region : regions) {
        if (region.rect.left <= 314.3f && region.rect.right >= 539.2f && region.rect.top <= 254.4f &&
            region.rect.bottom >= 263.7f) {
            quote_in_its_paragraph = true;
        }
    }
    EXPECT_TRUE(quote_in_its_paragraph);
}

// A line of code in a typewriter font with its strings in their own runs: the quotes and the
// ".." between them are only a few points of ink at the top or the foot of the line, and sort
// ahead of the runs they follow. The line is still one row, and the next line another.
TEST(PdfLayoutTest, QuotesAndDotsOfACodeLineStayInItsRow) {
    auto on_baseline = [](float left, float top, float right, float bottom, const std::u32string& text,
                          float baseline) { return span_with_metrics(Rect(left, top, right, bottom), text, baseline); };
    const float base = 190.4f;
    const std::vector<TextSpan> spans = {
        on_baseline(171.1f, 183.5f, 222.3f, 192.6f, U"tex.print(", base),
        on_baseline(224.4f, 184.2f, 227.1f, 187.2f, U"\"", base),
        on_baseline(229.0f, 183.5f, 238.3f, 191.2f, U"\\\\", base),
        on_baseline(239.0f, 183.5f, 331.8f, 192.7f, U"begin{numerical}$\"", base),
        on_baseline(335.0f, 189.2f, 341.5f, 190.4f, U"..", base),
        on_baseline(343.6f, 183.5f, 369.2f, 192.6f, U"pair[", base),
        on_baseline(370.7f, 184.2f, 374.0f, 190.4f, U"1", base),
        on_baseline(375.3f, 183.5f, 377.9f, 191.3f, U"]", base),
        on_baseline(382.1f, 189.2f, 388.6f, 190.4f, U"..", base),
        on_baseline(391.8f, 184.2f, 405.0f, 187.2f, U"\" \"", base),
        on_baseline(408.2f, 186.0f, 435.6f, 192.6f, U"..op..", base),
        on_baseline(438.9f, 184.2f, 452.1f, 187.2f, U"\" \"", base),
        on_baseline(455.3f, 183.5f, 514.8f, 192.6f, U"..pair[2]..\"", base),
        on_baseline(171.3f, 195.5f, 185.3f, 203.2f, U"=$\"", base + 12.0f),
        on_baseline(188.6f, 201.1f, 195.0f, 202.4f, U"..", base + 12.0f),
        on_baseline(198.3f, 196.2f, 201.0f, 199.1f, U"\"", base + 12.0f),
        on_baseline(202.8f, 195.5f, 383.6f, 203.8f, U"\\\\item \",result,\"\\\\end{numerical}\")", base + 12.0f),
    };
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(spans));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].left, 171.1f);
    EXPECT_FLOAT_EQ(rows[0].right, 514.8f);
    EXPECT_FLOAT_EQ(rows[1].right, 383.6f);
}

// A list item whose line has no descenders, with the logo of a typesetting system in it: the
// small A is raised and kerned under the L before it and reaches just past it. The row's tight
// ink box is short, so the overlap is more than half its height; the line is still one row and
// one region, not cut in two at the A (with the L going with the second half).
TEST(PdfLayoutTest, RaisedLetterKernedUnderTheRowEndCarriesTheRowOn) {
    auto span = [](float left, float top, float right, float bottom, const std::u32string& text, float baseline) {
        return span_on_baseline(Rect(left, top, right, bottom), text, baseline);
    };
    Page page;
    page.spans.push_back(span(158.7f, 586.9f, 164.7f, 593.0f, U"1. ", 592.9f));
    page.spans.push_back(span(169.6f, 586.5f, 207.3f, 593.0f, U"Write a L", 592.9f));
    page.spans.push_back(span(203.9f, 586.4f, 207.5f, 591.0f, U"A", 591.0f));
    page.spans.push_back(span(207.3f, 586.4f, 211.7f, 592.9f, U"T", 592.9f));
    page.spans.push_back(span(211.7f, 588.6f, 215.9f, 595.1f, U"E", 595.0f));
    page.spans.push_back(span(215.9f, 586.0f, 290.2f, 595.3f, U"X document using", 592.9f));
    page.spans.push_back(span(158.3f, 605.9f, 498.0f, 615.2f, U"2. Compile the document to PDF", 612.9f));
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(page.spans));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].left, 158.7f);
    EXPECT_FLOAT_EQ(rows[0].right, 290.2f);
    for (const Object& region : PDFLayout::compose_paragraph_without_ai(page)) {
        EXPECT_FALSE(region.rect.left > 160.0f && region.rect.left < 220.0f) << "a region cut at " << region.rect.left;
    }
    // A dot set over a sign at the row's end (the dot of a dot-equal) stays apart, as before.
    const std::vector<TextSpan> dot = {span(100.0f, 200.0f, 130.0f, 206.0f, U"x =", 206.0f),
                                       span(126.5f, 200.5f, 131.0f, 201.5f, U".", 201.5f)};
    EXPECT_EQ(PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(dot)).size(), 2u);
}

// A reference entry whose first line ends in a raised ordinal ("6th"), boxes measured from a
// typeset document. The comma before the 6 is a piece of its own, low and clear below the "th";
// the reading order of boxes is no strict order for such staggered boxes, and on that page it
// met the "th" before the comma and the 6, beyond an em from the row as it then stood. The "th"
// must still join its row once the row is whole, and no region may hold it alone.
TEST(PdfLayoutTest, RaisedScriptAtTheRowEndJoinsItsRow) {
    auto piece = [](float left, float top, float right, float bottom, float baseline, float size) {
        PDFLayout::RowPiece p;
        p.box = Rect(left, top, right, bottom);
        p.baseline = baseline;
        p.has_baseline = true;
        p.size = size;
        return p;
    };
    const std::vector<PDFLayout::RowPiece> pieces = {
        piece(320.2f, 404.9f, 329.6f, 414.9f, 412.4f, 10.0f),  // [1]
        piece(334.9f, 405.3f, 428.3f, 414.4f, 412.4f, 10.0f),  // Adobe Systems, Inc.,
        piece(432.2f, 406.3f, 451.8f, 412.4f, 412.4f, 9.0f),   // PDF
        piece(455.1f, 405.4f, 496.9f, 414.4f, 412.4f, 10.0f),  // Reference
        piece(508.3f, 403.9f, 515.3f, 408.8f, 408.8f, 7.0f),   // th
        piece(497.7f, 411.3f, 503.0f, 414.3f, 412.4f, 10.0f),  // ,
        piece(503.4f, 405.8f, 507.6f, 412.6f, 412.4f, 10.0f),  // 6
        piece(334.9f, 416.9f, 501.8f, 426.8f, 424.3f, 10.0f),  // edition (Version 1.7, ...
    };
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(pieces);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].right, 515.3f);
    EXPECT_FLOAT_EQ(rows[0].top, 403.9f);
    // A script a word space past the row's end, or one raised beyond half an em over the row,
    // is not the row's own.
    for (const PDFLayout::RowPiece& apart :
         {piece(511.0f, 403.9f, 518.0f, 408.8f, 408.8f, 7.0f), piece(508.3f, 398.0f, 515.3f, 402.9f, 402.8f, 7.0f)}) {
        std::vector<PDFLayout::RowPiece> moved = pieces;
        moved[4] = apart;
        EXPECT_EQ(PDFLayout::join_row_pieces(moved).size(), 3u) << apart.box.left << " " << apart.box.top;
    }
}

// Two columns of 10-point text whose rows line up, with a gutter of little more than 8 points.
// The glyph boxes are as tall as the font's whole height, so the gutter is below the height of
// the boxes: the lines of the two columns must still be rows of their own, and no region may
// cross the gutter. A line set in two fonts, a word space apart, stays one row.
TEST(PdfLayoutTest, NarrowGutterBetweenFullLinesPartsTheColumns) {
    auto line = [](float left, float right, float top, const std::u32string& text) {
        TextSpan s = text_span(Rect(left, top, right, top + 10.2f), text);
        s.style.font_size = 10.0f;
        for (Char& c : s.chars) c.origin = Point{left, top + 7.6f};
        return s;
    };
    Page page;
    for (int i = 0; i < 6; ++i) {
        const float top = 100.0f + 13.6f * static_cast<float>(i);
        page.spans.push_back(line(89.5f, 294.1f, top, U"left column line of running text here"));
        page.spans.push_back(line(302.7f, 505.8f, top, U"right column line of running text too"));
    }
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(page.spans));
    EXPECT_EQ(rows.size(), 12u);
    for (const Object& region : PDFLayout::compose_paragraph_without_ai(page)) {
        EXPECT_FALSE(region.rect.left < 294.0f && region.rect.right > 303.0f)
            << "a region across the gutter: " << region.rect.left << ".." << region.rect.right;
    }
    const std::vector<TextSpan> one_line = {line(89.5f, 200.0f, 300.0f, U"a line set in the text font and then"),
                                            line(203.3f, 380.0f, 300.0f, U"in italics after a word space")};
    EXPECT_EQ(PDFLayout::join_row_pieces(PDFLayout::attach_list_markers(one_line)).size(), 1u);
}

namespace {

PDFLayout::RowPiece measured_piece(float left, float top, float right, float bottom, float baseline, float size) {
    PDFLayout::RowPiece p;
    p.box = Rect(left, top, right, bottom);
    p.baseline = baseline;
    p.has_baseline = baseline > 0.0f;
    p.size = size;
    return p;
}

// The row that holds all of `box`, or nullptr.
const Rect* row_holding(const std::vector<Rect>& rows, const Rect& box) {
    for (const Rect& r : rows) {
        if (r.left <= box.left && r.right >= box.right && r.top <= box.top && r.bottom >= box.bottom) return &r;
    }
    return nullptr;
}

}  // namespace

// A displayed formula, (G, p') = x''_i + y^2 + z^n_i, then its number (2), boxes measured from a
// typeset document in the order the reading order met them: the raised scripts come ahead of
// the signs of the baseline, and the signs (no glyph origins: baseline 0) reach up to the
// scripts. The formula is one row, whichever row the scripts opened, and its number another.
TEST(PdfLayoutTest, FormulaWithScriptsMetAheadOfItsSignsIsOneRow) {
    const std::vector<PDFLayout::RowPiece> pieces = {
        measured_piece(371.3f, 644.4f, 373.7f, 653.8f, 651.6f, 10.0f),  // (
        measured_piece(374.2f, 644.8f, 379.3f, 651.7f, 0.0f, 10.0f),    // G
        measured_piece(379.7f, 644.9f, 390.2f, 654.4f, 0.0f, 10.0f),    // , p
        measured_piece(391.0f, 644.1f, 392.8f, 647.2f, 647.5f, 7.0f),   // '
        measured_piece(394.0f, 644.4f, 397.0f, 653.8f, 651.6f, 10.0f),  // )
        measured_piece(414.5f, 644.1f, 419.3f, 647.2f, 647.5f, 7.0f),   // ''
        measured_piece(436.4f, 642.7f, 439.8f, 647.6f, 647.5f, 7.0f),   // 2
        measured_piece(456.0f, 644.2f, 459.4f, 647.6f, 647.5f, 7.0f),   // n
        measured_piece(400.4f, 647.6f, 406.4f, 650.3f, 0.0f, 10.0f),    // =
        measured_piece(409.3f, 646.8f, 414.0f, 651.8f, 651.6f, 10.0f),  // x
        measured_piece(422.6f, 646.3f, 428.6f, 651.6f, 0.0f, 10.0f),    // +
        measured_piece(431.3f, 646.8f, 436.2f, 654.4f, 651.6f, 10.0f),  // y
        measured_piece(443.2f, 646.3f, 449.2f, 651.6f, 0.0f, 10.0f),    // +
        measured_piece(451.4f, 646.8f, 455.5f, 651.8f, 651.6f, 10.0f),  // z
        measured_piece(456.1f, 649.9f, 457.7f, 654.9f, 654.9f, 7.0f),   // i
        measured_piece(510.5f, 644.5f, 522.2f, 653.1f, 651.6f, 10.0f),  // (2)
    };
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(pieces);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(row_holding(rows, Rect(371.3f, 642.7f, 459.4f, 654.9f)), nullptr);
    EXPECT_NE(row_holding(rows, Rect(510.5f, 644.5f, 522.2f, 653.1f)), nullptr);
}

// The labels of a chart (x^3, x^3 i_2, ...) along two staggered rows across a landscape page,
// boxes measured from a typeset document in the order the reading order met them: the
// exponent of the first label came a dozen pieces ahead of its x. Each exponent stays on the
// row of its base.
TEST(PdfLayoutTest, ChartExponentMetFarFromItsBaseJoinsItsRow) {
    const std::vector<PDFLayout::RowPiece> pieces = {
        measured_piece(535.1f, 54.5f, 540.0f, 59.0f, 58.9f, 10.0f),
        measured_piece(540.9f, 50.7f, 544.1f, 55.4f, 55.3f, 7.0f),
        measured_piece(545.3f, 51.9f, 562.1f, 60.9f, 58.9f, 10.0f),
        measured_piece(601.0f, 50.7f, 604.2f, 55.4f, 55.3f, 7.0f),
        measured_piece(611.7f, 50.7f, 614.8f, 55.3f, 55.3f, 7.0f),
        measured_piece(562.9f, 55.8f, 565.9f, 60.4f, 60.4f, 7.0f),
        measured_piece(595.2f, 54.5f, 600.2f, 59.0f, 58.9f, 10.0f),
        measured_piece(605.4f, 51.9f, 610.8f, 60.9f, 58.9f, 10.0f),
        measured_piece(616.1f, 52.1f, 626.7f, 59.0f, 58.9f, 10.0f),
        measured_piece(627.5f, 55.8f, 630.5f, 60.4f, 60.4f, 7.0f),
        measured_piece(83.9f, 62.9f, 88.0f, 69.8f, 69.6f, 10.0f),
        measured_piece(115.3f, 62.2f, 118.5f, 67.0f, 66.8f, 7.0f),
        measured_piece(230.2f, 65.3f, 235.2f, 69.8f, 69.7f, 10.0f),
        measured_piece(236.0f, 61.4f, 239.2f, 66.2f, 66.1f, 7.0f),
        measured_piece(240.7f, 65.3f, 243.3f, 69.8f, 69.7f, 10.0f),
        measured_piece(295.3f, 61.2f, 298.5f, 66.0f, 65.8f, 7.0f),
        measured_piece(360.7f, 60.9f, 363.9f, 65.7f, 65.6f, 7.0f),
        measured_piece(368.8f, 60.9f, 371.9f, 65.6f, 65.6f, 7.0f),
        measured_piece(420.0f, 60.9f, 423.2f, 65.7f, 65.6f, 7.0f),
        measured_piece(424.7f, 64.8f, 427.3f, 69.3f, 69.2f, 10.0f),
        measured_piece(428.1f, 60.9f, 431.2f, 65.6f, 65.6f, 7.0f),
        measured_piece(485.5f, 60.9f, 488.7f, 65.7f, 65.6f, 7.0f),
        measured_piece(493.5f, 60.9f, 496.7f, 65.7f, 65.6f, 7.0f),
        measured_piece(109.5f, 66.0f, 114.5f, 70.5f, 70.4f, 10.0f),
        measured_piece(244.1f, 66.5f, 247.2f, 71.2f, 71.2f, 7.0f),
        measured_piece(289.5f, 65.1f, 294.5f, 69.6f, 69.5f, 10.0f),
        measured_piece(299.7f, 62.4f, 308.8f, 71.4f, 69.5f, 10.0f),
        measured_piece(309.5f, 66.3f, 312.6f, 71.0f, 71.0f, 7.0f),
        measured_piece(355.0f, 64.8f, 359.9f, 69.3f, 69.2f, 10.0f),
        measured_piece(365.4f, 64.8f, 368.1f, 69.3f, 69.2f, 10.0f),
        measured_piece(368.8f, 67.0f, 371.9f, 71.7f, 71.7f, 7.0f),
        measured_piece(414.2f, 64.8f, 419.2f, 69.3f, 69.2f, 10.0f),
        measured_piece(428.1f, 67.0f, 431.2f, 71.7f, 71.7f, 7.0f),
        measured_piece(432.4f, 62.2f, 437.8f, 71.1f, 69.2f, 10.0f),
        measured_piece(479.7f, 64.8f, 484.6f, 69.3f, 69.2f, 10.0f),
        measured_piece(490.1f, 64.8f, 492.8f, 69.3f, 69.2f, 10.0f),
        measured_piece(493.5f, 67.0f, 496.6f, 71.7f, 71.7f, 7.0f),
    };
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(pieces);
    // Each label's base with its exponent: x^3 at 109.5, x^2 at 289.5, x^3 at 355.0 and 479.7.
    for (const Rect& label : {Rect(109.5f, 62.2f, 118.5f, 70.5f), Rect(289.5f, 61.2f, 298.5f, 69.6f),
                              Rect(355.0f, 60.9f, 363.9f, 69.3f), Rect(479.7f, 60.9f, 488.7f, 69.3f)}) {
        EXPECT_NE(row_holding(rows, label), nullptr) << label.left;
    }
}

// Justified lines of few words stand with gaps wider than an em and than the 12 pt gutter beside
// them. A gap that the lines above and below run across is a word space: the line is one row. The
// gutter, white down the page, parts the columns; a table's figures under a paragraph stay apart
// (the row below has the same gaps).
TEST(PdfLayoutTest, SpreadWordsOfAJustifiedLineAreOneRowAndTheGutterStays) {
    auto piece = [](float left, float right, float top) {
        return measured_piece(left, top, right, top + 8.0f, top + 8.0f, 11.0f);
    };
    std::vector<PDFLayout::RowPiece> pieces = {piece(72, 180, 60), piece(312, 424, 60)};  // the headings
    for (const float x : {0.0f, 240.0f}) {
        pieces.push_back(piece(72 + x, 110 + x, 80));  // a line of three words spread 15 pt apart
        pieces.push_back(piece(125 + x, 150 + x, 80));
        pieces.push_back(piece(165 + x, 300 + x, 80));
        pieces.push_back(piece(72 + x, 300 + x, 94));
        pieces.push_back(piece(72 + x, 300 + x, 108));
    }
    pieces.push_back(piece(72, 540, 140));  // a paragraph line across the page over a table
    for (const float top : {160.0f, 178.0f, 196.0f}) {
        pieces.push_back(piece(72, 150, top));
        pieces.push_back(piece(300, 340, top));
        pieces.push_back(piece(360, 400, top));
    }
    const std::vector<Rect> rows = PDFLayout::join_row_pieces(pieces);
    EXPECT_NE(row_holding(rows, Rect(72, 80, 300, 88)), nullptr);
    EXPECT_NE(row_holding(rows, Rect(312, 80, 540, 88)), nullptr);
    for (const Rect& r : rows) {
        EXPECT_FALSE(r.left < 305 && r.right > 306 && r.top < 130) << r.left << " " << r.right << " " << r.top;
        EXPECT_FALSE(r.left < 350 && r.right > 350 && r.top > 150) << r.left << " " << r.right << " " << r.top;
    }
    EXPECT_EQ(rows.size(), 2u + 2u * 3u + 1u + 9u);
}
