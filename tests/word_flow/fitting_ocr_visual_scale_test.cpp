// One Word size per page for recognised text of one kind: which lines are measured and how, the
// size a group of lines starts from, and the page pass that brings a block's lines to one size
// at which they fit their source widths.

#include <gtest/gtest.h>

#include <limits>

#include "../fonts/font_test_support.h"
#include "formats/word/fitting/ocr_visual_scale.h"

namespace {

using font::LineRef;
using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// The catalogue key of Liberation Sans, the face the recognised runs below are measured in.
std::string liberation_key() {
    const olvan::common::FontInfo face = fonts_test::installed_face("LiberationSans");
    return face.normalized_family_name;
}

// A recognised run of `text` on OCR line `id`, glyphs `pitch` wide from `left`.
TextSpan ocr_run(const std::string& text, float size, uint64_t id, float left, float top, float pitch = 5.0f) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = id;
    span.style.font_size = size;
    span.style.source_font_name = liberation_key();
    float x = left;
    for (const char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.box = Rect{x, top, x + pitch * 0.8f, top + 10.0f};
        span.chars.push_back(c);
        x += pitch;
    }
    span.bbox = Rect{left, top, x, top + 10.0f};
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.bbox = spans.front().bbox;
    for (const TextSpan& s : spans) line.bbox.union_rect(s.bbox);
    line.spans = std::move(spans);
    return line;
}

TEST(OcrVisualScale, FiniteMedianAndSharedSourceSize) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ(font::weighted_median_finite({{-2, 1}, {3, 1}, {inf, 4}}), -2.0f);
    EXPECT_FLOAT_EQ(font::weighted_median_finite({{-1, 2}, {3, 0}, {2, 1}}), -1.0f);
    EXPECT_FLOAT_EQ(font::weighted_median_finite({{inf, 2}}), 0.0f);

    const auto member = [](float source, int weight, float lo, float hi, uint64_t block) {
        LineRef r;
        r.source_font_size = source;
        r.glyph_weight = weight;
        r.size_min = lo;
        r.size_max = hi;
        r.has_size_interval = true;
        r.block_id = block;
        r.has_block_id = true;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<LineRef> refs;
        float group_size;
        float expected;
    };
    LineRef inked = member(10.0f, 5, 11.0f, 11.5f, 3);
    inked.size_from_ink = true;
    LineRef entry = member(10.2f, 3, 9.0f, 12.0f, 3);
    entry.plain_text = false;
    const Case cases[] = {
        // Half points 10 and 11 with weights 3 and 1: the mean 10.25 is written as 10.5.
        {"one block within a point", {member(10.2f, 3, 0, 0, 3), member(10.9f, 1, 0, 0, 3)}, 0.0f, 10.5f},
        // Two points apart: the median of the sizes each line's own interval admits.
        {"apart: admitted sizes",
         {member(10.0f, 1, 9.5f, 10.5f, 3), member(12.0f, 5, 11.5f, 12.5f, 3), member(12.0f, 2, 9.0f, 9.5f, 3)},
         0.0f,
         12.0f},
        {"different blocks", {member(10.2f, 3, 10.0f, 10.0f, 3), member(10.9f, 1, 11.0f, 11.0f, 4)}, 0.0f, 10.0f},
        {"not plain text", {entry, member(10.9f, 1, 11.0f, 11.0f, 3)}, 0.0f, 10.0f},
        {"nothing admitted: the group size", {member(10.0f, 1, 12.0f, 12.5f, 3)}, 11.2f, 11.0f},
        // A member sized from its ink takes the group size as it is.
        {"ink-bounded member", {inked, member(9.0f, 5, 9.0f, 9.0f, 3)}, 11.2f, 11.0f},
        {"nothing at all", {member(0.0f, 1, 0, 0, 3)}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<size_t> members;
        for (size_t i = 0; i < c.refs.size(); ++i) members.push_back(i);
        EXPECT_FLOAT_EQ(font::resolve_docx_ocr_shared_source_style_font_size(c.refs, members, c.group_size), c.expected)
            << c.what;
    }
}

// Which lines become records: recognised runs of one weight and slant at natural scale, two
// visible glyphs at least, horizontal; every line is visited.
TEST(OcrVisualScale, CollectorRefusesMixedOrUnusableLines) {
    const float tol = 1.0f;
    uint64_t next = 2;
    font::OcrLineRefContext context;
    context.next_block_id = &next;
    context.scale = &tol;
    TextObject block;
    block.lines.push_back(line_of({ocr_run("plain", 10.3f, 1, 0, 0)}));
    TextSpan bold = ocr_run("bold", 10.0f, 2, 30, 20);
    bold.style.bold = true;
    block.lines.push_back(line_of({ocr_run("mixed", 10.0f, 2, 0, 20), bold}));
    TextSpan narrow = ocr_run("scaled", 10.0f, 3, 0, 40);
    narrow.style.horizontal_scale = 90;
    block.lines.push_back(line_of({narrow}));
    TextSpan pdf = ocr_run("source", 10.0f, 0, 0, 60);
    block.lines.push_back(line_of({pdf}));
    block.lines.push_back(line_of({ocr_run("a", 10.0f, 5, 0, 80)}));
    TextLine vertical = line_of({ocr_run("down", 10.0f, 6, 0, 100)});
    vertical.is_horizon = false;
    block.lines.push_back(vertical);
    TextSpan italic = ocr_run("slanted", 12.0f, 7, 0, 120);
    italic.style.italic = true;
    block.lines.push_back(line_of({italic}));
    block.rect = Rect{0, 0, 60, 130};
    font::collect_ocr_line_refs(context, block, 300.0f, true, 0, true, false);

    EXPECT_EQ(context.visited_lines.size(), block.lines.size());
    EXPECT_EQ(next, 3u);  // the block drew one id
    ASSERT_EQ(context.buckets.size(), 2u);
    ASSERT_EQ(context.buckets["r|u"].size(), 1u);
    const LineRef& plain = context.buckets["r|u"][0];
    EXPECT_EQ(plain.line, &block.lines[0]);
    EXPECT_EQ(plain.block_id, 2u);
    EXPECT_EQ(plain.glyph_weight, 5);
    EXPECT_TRUE(plain.has_size_interval);
    EXPECT_GT(plain.size_estimate, 0.0f);
    EXPECT_FLOAT_EQ(plain.available_width, 300.0f);
    ASSERT_EQ(context.buckets["r|i"].size(), 1u);
    EXPECT_EQ(context.buckets["r|i"][0].line, &block.lines[6]);

    // Collecting off: lines are visited, none recorded.
    font::OcrLineRefContext off;
    off.next_block_id = &next;
    font::collect_ocr_line_refs(off, block, 300.0f, false, 9, true, false);
    EXPECT_EQ(off.visited_lines.size(), block.lines.size());
    EXPECT_TRUE(off.buckets.empty());
}

// A line whose source axis runs across it gives no extents and no width size: its interval is the
// half-point bracket around its source size. With the axis along it, the measured extents come
// with the tolerance on both sides.
TEST(OcrVisualScale, CollectorMeasuresAlongTheSourceAxes) {
    const float tol = 1.0f;
    uint64_t next = 2;
    font::OcrLineAxisMap axes = {{1, Point{0.0f, 1.0f}}, {2, Point{1.0f, 0.0f}}};
    font::OcrLineExtentMap extents = {{1, 12.0f}, {2, 12.0f}};
    font::OcrLineExtentMap ink = {{1, 8.0f}, {2, 8.0f}};
    font::OcrLineRefContext context;
    context.next_block_id = &next;
    context.scale = &tol;
    context.axes = &axes;
    context.normal_extents = &extents;
    context.ink_extents = &ink;
    TextObject across;
    across.lines.push_back(line_of({ocr_run("across", 12.0f, 1, 0, 0)}));
    across.lines[0].spans[0].source_font_size = 10.3f;
    across.rect = across.lines[0].bbox;
    TextObject along;
    along.lines.push_back(line_of({ocr_run("alongside", 12.0f, 2, 0, 20)}));
    along.rect = along.lines[0].bbox;
    font::collect_ocr_line_refs(context, across, 0.0f, true, 0, true, false);
    font::collect_ocr_line_refs(context, along, 0.0f, true, 0, true, false);
    const auto& refs = context.buckets["r|u"];
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_FALSE(refs[0].axes_match);
    EXPECT_FALSE(refs[0].has_ink_extent);
    EXPECT_FALSE(refs[0].has_line_extent);
    EXPECT_FLOAT_EQ(refs[0].size_min, 10.0f);
    EXPECT_FLOAT_EQ(refs[0].size_max, 10.5f);
    EXPECT_FLOAT_EQ(refs[0].size_estimate, 10.3f);
    EXPECT_NE(refs[0].block_id, refs[1].block_id);

    EXPECT_TRUE(refs[1].axes_match);
    EXPECT_FLOAT_EQ(refs[1].axis_length, along.lines[0].bbox.right - along.lines[0].bbox.left);
    EXPECT_FLOAT_EQ(refs[1].ink_extent_min, 7.0f);
    EXPECT_FLOAT_EQ(refs[1].ink_extent_max, 9.0f);
    EXPECT_FLOAT_EQ(refs[1].line_extent_min, 11.0f);
    EXPECT_FLOAT_EQ(refs[1].line_extent_max, 13.0f);
    EXPECT_LE(refs[1].size_min, refs[1].size_max);
    EXPECT_FLOAT_EQ(refs[1].size_min * 2.0f, std::round(refs[1].size_min * 2.0f));  // half points
}

// Word width of a line at `size` in Liberation Sans.
double width_at(const TextLine& line, float size) {
    const olvan::common::FontInfo* face = font::ocr_metrics_font(line);
    if (face == nullptr) return -1.0;
    font::load_ocr_line_metrics(line, *face);
    return font::docx_ocr_line_natural_width(line, *face, size);
}

// A page of one paragraph block: each line's box is `fill` times its width at `box_size`. The
// column is narrower than the lines, so each line's target is its own source width.
Page page_of_block(const std::vector<float>& sizes, float box_size, float fill, font::OcrLineAxisMap& axes,
                   font::OcrLineExtentMap& extents) {
    const char* texts[] = {"recognised body text line", "another line of the letter", "third line of words here",
                           "and a fourth one to close"};
    TextObject text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint64_t id = i + 1;
        const float top = 20.0f * static_cast<float>(i);
        TextLine line = line_of({ocr_run(texts[i % 4], sizes[i], id, 50.0f, top)});
        const float width = static_cast<float>(width_at(line, box_size) * fill);
        line.bbox.right = line.bbox.left + width;
        line.spans[0].bbox.right = line.bbox.right;
        text.lines.push_back(std::move(line));
        axes[id] = Point{1.0f, 0.0f};
        // The recognised line box is as high as the line's ink at the printed size.
        const olvan::common::FontInfo* face = font::ocr_metrics_font(line);
        extents[id] = font::target_textline_ink_metrics_72(line, *face).ink_extent * box_size / 72.0f;
    }
    text.rect = text.lines.front().bbox;
    for (const TextLine& l : text.lines) text.rect.union_rect(l.bbox);
    Page page;
    page.width = 600.0f;
    page.content_rect = Rect{50, 0, 51, 800};
    PageObject object(olvan::common::kParagraph, text.rect, 1.0f, -1);
    object.content = std::make_unique<TextObject>(std::move(text));
    page.objects.push_back(std::move(object));
    return page;
}

// The lines of one block read at slightly different sizes come out in one size at which every
// line fits its box (with condensed spacing); boxes of a smaller print bring the size down.
TEST(OcrVisualScale, PagePassGivesABlockOneFittingSize) {
    struct Case {
        const char* what;
        float box_size;  // the size whose width the boxes show
        float lowest;
        float highest;
    };
    const Case cases[] = {
        {"boxes of the read size", 11.0f, 11.0f, 11.5f},
        {"boxes of a smaller print", 9.5f, 9.5f, 10.0f},
    };
    for (const Case& c : cases) {
        font::OcrLineAxisMap axes;
        font::OcrLineExtentMap extents;
        Page page = page_of_block({10.6f, 11.3f, 10.9f, 11.1f}, c.box_size, 1.01f, axes, extents);
        const font::OcrLineExtentMap ink;
        EXPECT_TRUE(font::unify_docx_ocr_visual_scale_fontsize(page, ink, axes, extents, 1.0f, nullptr)) << c.what;
        const TextObject& text = *page.objects[0].get_text();
        const float size = text.lines[0].spans[0].style.font_size;
        EXPECT_GE(size, c.lowest) << c.what;
        EXPECT_LE(size, c.highest) << c.what;
        for (const TextLine& line : text.lines) {
            EXPECT_FLOAT_EQ(line.spans[0].style.font_size, size) << c.what;
            // Fitted with Word's condensed spacing: never far wider than the box at its own size.
            EXPECT_LE(width_at(line, size), 1.06 * (line.bbox.right - line.bbox.left)) << c.what;
        }
    }

    Page empty;
    empty.width = 600.0f;
    EXPECT_FALSE(font::unify_docx_ocr_visual_scale_fontsize(empty, {}, {}, {}, 1.0f, nullptr));
}

// List markers read at 9 pt beside item text at 11 pt take the item's size.
TEST(OcrVisualScale, ListMarkersTakeTheirItemSize) {
    olvan::common::ListObject list;
    TextObject item;
    item.lines.push_back(line_of({ocr_run("item text", 11.0f, 1, 20, 0)}));
    TextObject marker;
    marker.lines.push_back(line_of({ocr_run("1.", 9.0f, 2, 0, 0)}));
    list.item_texts.push_back(item);
    list.marker_texts.push_back(marker);
    Page page;
    page.width = 600.0f;
    PageObject object(olvan::common::kOrderedList, Rect{0, 0, 100, 10}, 1.0f, -1);
    object.content = std::make_unique<olvan::common::ListObject>(std::move(list));
    page.objects.push_back(std::move(object));
    EXPECT_TRUE(font::unify_docx_ocr_visual_scale_fontsize(page, {}, {}, {}, 1.0f, nullptr));
    const auto* out = page.objects[0].get_list();
    const float item_size = out->item_texts[0].lines[0].spans[0].style.font_size;
    EXPECT_GT(item_size, 9.5f);
    EXPECT_FLOAT_EQ(out->marker_texts[0].lines[0].spans[0].style.font_size, item_size);
}

}  // namespace
