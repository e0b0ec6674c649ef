// Annotation symbols over placeholder glyphs: which ones become inline pictures of their text
// block, and which stay floating with the text untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "formats/word/format/docx_annotation_symbols.h"
#include "model/page.h"
#include "pdf/pdf_text_utils.h"

namespace {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

constexpr float kTop = 100.0f;
constexpr float kBottom = 110.0f;

// A span of `code_points` set 10 pt apart from `x`, each glyph box `size` pt square on the
// line's baseline.
TextSpan make_span(const std::u32string& code_points, float x, float size = 10.0f) {
    TextSpan span;
    for (char32_t c : code_points) {
        Char ch;
        ch.unicode = static_cast<int32_t>(c);
        ch.char_code = static_cast<int32_t>(c);
        ch.box = Rect{x, kBottom - size, x + size, kBottom};
        ch.origin = {x, kBottom};
        span.chars.push_back(ch);
        x += 10.0f;
    }
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.bbox = span.chars.empty() ? Rect{} : Rect{span.chars.front().box.left, kBottom - size, x, kBottom};
    return span;
}

PageObject text_block(std::vector<TextSpan> spans) {
    PageObject block(olvan::common::kParagraph, Rect{0, kTop, 300, kBottom});
    TextLine line;
    line.spans = std::move(spans);
    block.get_text()->lines.push_back(std::move(line));
    return block;
}

// An annotation picture of w x h pixels over `rect`, four channels, alpha from `alpha`.
ImageObject symbol(const Rect& rect, int w = 4, int h = 4, const std::vector<uint8_t>& alpha = {}) {
    ImageObject image;
    image.is_annotation = true;
    image.rect = rect;
    image.channels = 4;
    image.pixel_layout = 2;
    image.pixel_width = w;
    image.pixel_height = h;
    image.pixels.assign(static_cast<std::size_t>(w * h * 4), 200);
    for (std::size_t i = 0; i < alpha.size(); ++i) image.pixels[i * 4 + 3] = alpha[i];
    return image;
}

std::u32string line_text(const TextLine& line) {
    std::u32string s;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) s += static_cast<char32_t>(c.unicode);
    }
    return s;
}

const Rect kGlyph{40, kTop, 50, kBottom};  // the placeholder's box in the fixtures below

TEST(AnnotationSymbolControls, ASymbolOnItsPlaceholderReplacesItInTheLine) {
    Page page;
    page.objects.push_back(text_block({make_span(U"Tick", 0), make_span(U"\uE000", 40), make_span(U" done", 50)}));
    page.images.push_back(symbol(kGlyph));
    quarnel::common::inline_docx_annotation_symbol_controls(page);

    EXPECT_TRUE(page.images.empty());
    const TextObject& text = *page.objects[0].get_text();
    ASSERT_EQ(text.inline_images.size(), 1u);
    EXPECT_EQ(text.inline_images[0].wrap_type, olvan::common::kWrapInline);
    const TextLine& line = text.lines[0];
    ASSERT_EQ(line.spans.size(), 3u);
    const TextSpan& picture = line.spans[1];
    EXPECT_TRUE(picture.text.empty());
    EXPECT_EQ(picture.first_source_index, 0);
    EXPECT_FLOAT_EQ(picture.bbox.left, 40.0f);
    EXPECT_FLOAT_EQ(picture.bbox.right, 50.0f);
    EXPECT_EQ(line_text(line), std::u32string(U"Tick") + U'\0' + U" done");  // one empty picture slot
}

// The cases that leave the picture floating and the text as it was, next to a control case of
// the same kind that does match.
TEST(AnnotationSymbolControls, OnlyAnUnambiguousPlaceholderWithTextAfterItIsMatched) {
    struct Case {
        const char* name;
        std::vector<std::vector<TextSpan>> blocks;
        Rect image;
        bool placed;
    };
    const std::vector<Case> cases = {
        {"private use glyph", {{make_span(U"\uE000", 40), make_span(U" ok", 50)}}, kGlyph, true},
        {"replacement character", {{make_span(U"\uFFFD", 40), make_span(U" ok", 50)}}, kGlyph, true},
        {"C1 control", {{make_span(U"\u0085", 40), make_span(U" ok", 50)}}, kGlyph, true},
        {"real letter", {{make_span(U"x", 40), make_span(U" ok", 50)}}, kGlyph, false},
        {"glyph half the picture's size", {{make_span(U"\uE000", 40, 5.0f), make_span(U" ok", 50)}}, kGlyph, false},
        {"picture beside the glyph",
         {{make_span(U"\uE000", 40), make_span(U" ok", 50)}},
         Rect{48, kTop, 58, kBottom},
         false},
        {"only blanks after it", {{make_span(U"ab", 20), make_span(U"\uE000  ", 40)}}, kGlyph, false},
        {"letter before it in its span", {{make_span(U"a\uE000 ok", 30)}}, kGlyph, false},
        {"spaces before it in its span", {{make_span(U"  \uE000 ok", 20)}}, kGlyph, true},
        {"two placeholders in its span", {{make_span(U"\uE000\uE001 ok", 40)}}, kGlyph, false},
        {"placeholders in two blocks", {{make_span(U"\uE000 ok", 40)}, {make_span(U"\uE000 ok", 40)}}, kGlyph, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        for (const auto& spans : c.blocks) page.objects.push_back(text_block(spans));
        page.images.push_back(symbol(c.image));
        const Page before = page;
        quarnel::common::inline_docx_annotation_symbol_controls(page);
        std::size_t inline_count = 0;
        for (const PageObject& block : page.objects) inline_count += block.get_text()->inline_images.size();
        EXPECT_EQ(inline_count, c.placed ? 1u : 0u);
        EXPECT_EQ(page.images.size(), c.placed ? 0u : 1u);
        if (!c.placed) {
            for (std::size_t b = 0; b < page.objects.size(); ++b) {
                EXPECT_EQ(line_text(page.objects[b].get_text()->lines[0]),
                          line_text(before.objects[b].get_text()->lines[0]));
                EXPECT_EQ(page.objects[b].get_text()->lines[0].spans.size(),
                          before.objects[b].get_text()->lines[0].spans.size());
            }
        }
    }
}

TEST(AnnotationSymbolControls, TransparentMarginsAreTrimmedOrKeepThePictureFloating) {
    const uint8_t o = 255;
    struct Case {
        const char* name;
        Rect image;
        std::vector<uint8_t> alpha;  // 4 x 4 pixels, row by row
        bool placed;
        Rect placed_at;
    };
    const std::vector<Case> cases = {
        {"opaque all over", kGlyph, std::vector<uint8_t>(16, o), true, kGlyph},
        {"fully transparent", kGlyph, std::vector<uint8_t>(16, 0), false, {}},
        {"opaque top-left corner only", kGlyph, {o, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, {}},
        // A picture 14 pt wide whose outer columns are clear: its visible middle sits on the glyph.
        {"clear outer columns",
         Rect{38, kTop, 52, kBottom},
         {0, o, o, 0, 0, o, o, 0, 0, o, o, 0, 0, o, o, 0},
         true,
         Rect{41.5f, kTop, 48.5f, kBottom}},
        // The same margins on a picture 12 pt wide leave a visible part too narrow for the glyph.
        {"visible part too narrow",
         Rect{39, kTop, 51, kBottom},
         {0, o, o, 0, 0, o, o, 0, 0, o, o, 0, 0, o, o, 0},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.objects.push_back(text_block({make_span(U"\uE000", 40), make_span(U" ok", 50)}));
        page.images.push_back(symbol(c.image, 4, 4, c.alpha));
        quarnel::common::inline_docx_annotation_symbol_controls(page);
        const auto& placed = page.objects[0].get_text()->inline_images;
        ASSERT_EQ(placed.size(), c.placed ? 1u : 0u);
        if (!c.placed) continue;
        EXPECT_FLOAT_EQ(placed[0].rect.left, c.placed_at.left);
        EXPECT_FLOAT_EQ(placed[0].rect.right, c.placed_at.right);
        EXPECT_EQ(placed[0].pixel_width * placed[0].pixel_height * 4, static_cast<int>(placed[0].pixels.size()));
        EXPECT_FLOAT_EQ(page.objects[0].get_text()->lines[0].spans[0].bbox.left, c.placed_at.left);
    }
}

TEST(AnnotationSymbolControls, ListTextsSharePicturesWithTheListText) {
    Page page;
    PageObject list(olvan::common::kOrderedList, Rect{0, kTop, 300, kBottom});
    ASSERT_NE(list.get_list(), nullptr);
    TextObject item;
    TextLine line;
    line.spans = {make_span(U"\uE000", 40), make_span(U" item", 50)};
    item.lines.push_back(line);
    list.get_list()->item_texts.push_back(item);
    page.objects.push_back(std::move(list));
    page.images.push_back(symbol(kGlyph));
    quarnel::common::inline_docx_annotation_symbol_controls(page);
    const olvan::common::ListObject& placed = *page.objects[0].get_list();
    EXPECT_EQ(placed.list_text.inline_images.size(), 1u);
    EXPECT_TRUE(placed.item_texts[0].inline_images.empty());
    EXPECT_EQ(placed.item_texts[0].lines[0].spans[0].first_source_index, 0);
}

}  // namespace

namespace {

// A run of `text` from `x`, glyphs `advance` apart on the baseline kBottom, each glyph rising
// `ascent` and dropping `descent` below it, set at `size` in Liberation Sans (plan bound).
TextSpan bound_span(const std::u32string& text, float x, float advance, float size, float ascent, float descent,
                    const olvan::common::FontInfo& face) {
    TextSpan span;
    span.style.font_size = size;
    span.style.font_name = "Liberation Sans";
    for (char32_t c : text) {
        Char ch;
        ch.unicode = static_cast<int32_t>(c);
        ch.char_code = static_cast<int32_t>(c);
        ch.box = Rect{x, kBottom - ascent, x + advance, kBottom - descent};
        ch.origin = {x, kBottom};
        ch.ascent = ascent;
        ch.descent = descent;
        span.chars.push_back(ch);
        x += advance;
    }
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.bbox = Rect{span.chars.front().box.left, kBottom - ascent, x, kBottom - descent};
    quarnel::utils::PDFUtils::set_span_text(span);
    font::bind_resolved_font_plan_identity(span, face);
    return span;
}

}  // namespace

TEST(AnnotationSymbolControls, LabelMetricsAreTheMediansOfTheGlyphsThatShow) {
    TextSpan span = make_span(U"ab c\uE000d", 0);
    const float ascents[] = {8, 9, 0, 7, 20, 8};
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        span.chars[i].ascent = ascents[i];
        span.chars[i].descent = -2.0f;
    }
    span.chars[5].origin.y = std::nanf("");  // no baseline: not counted
    const auto m = quarnel::common::annotation_label_metrics(span);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->glyph_count, 3);      // a, b, c: the blank and the placeholder do not show
    EXPECT_FLOAT_EQ(m->ascent, 8.0f);  // of 7, 8, 9
    EXPECT_FLOAT_EQ(m->glyph_height, 10.0f);
    EXPECT_FLOAT_EQ(m->baseline, kBottom);
    EXPECT_FALSE(quarnel::common::annotation_label_metrics(make_span(U"abc", 0)).has_value());  // no heights
}

// The text after the symbol was set with the symbol's run (20 pt for glyphs 10 pt tall): it
// takes the look of the run of the line whose glyphs match its own, else a size from its glyph
// height, and either way it is set to its source width again; a suffix whose size fits its
// glyphs keeps its look.
TEST(AnnotationSymbolControls, TextAfterTheSymbolTakesALookThatFitsItsGlyphs) {
    const olvan::common::FontInfo& face = fonts_test::liberation_sans_with_metrics();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    struct Case {
        const char* name;
        float symbol_size;   // the size of the symbol's run (and of the text after it)
        float donor_ascent;  // of the glyphs of the run before
        float want_size;
        bool from_donor;
    };
    const Case cases[] = {
        {"matching run before", 20.0f, 8.0f, 11.0f, true},
        {"no matching run", 20.0f, 16.0f, 10.0f, false},
        {"size fits", 10.5f, 8.0f, 10.5f, false},
    };
    for (const Case& c : cases) {
        Page page;
        TextSpan before = bound_span(U"Tick", 0.0f, 5.0f, 11.0f, c.donor_ascent, -2.0f, face);
        before.style.bold = true;
        TextSpan symbol_run = bound_span(U"\uE000done", 40.0f, 10.0f, c.symbol_size, 8.0f, -2.0f, face);
        symbol_run.chars[0].box = kGlyph;
        page.objects.push_back(text_block({before, symbol_run}));
        page.images.push_back(symbol(kGlyph));
        quarnel::common::inline_docx_annotation_symbol_controls(page);
        ASSERT_TRUE(page.images.empty()) << c.name;
        const TextLine& line = page.objects[0].get_text()->lines[0];
        ASSERT_EQ(line.spans.size(), 3u) << c.name;
        const TextSpan& after = line.spans[2];
        EXPECT_EQ(after.text, "done") << c.name;
        EXPECT_FLOAT_EQ(after.style.font_size, c.want_size) << c.name;
        EXPECT_EQ(after.style.bold, c.from_donor) << c.name;
        if (c.symbol_size != c.want_size) {
            // Set in Word, the four glyphs span their 40-point source box.
            EXPECT_NEAR(font::predict_docx_rendered_width(after, face), 40.0f, 1.0f) << c.name;
        }
    }
}

// A picture followed by text of its own run further right: a space run between them keeps the
// source gap; text that starts right at the picture gets none, and neither does a gap wider than
// a space of the run can be stretched to (its spacing at most one em).
TEST(AnnotationSymbolControls, ASpaceRunKeepsTheGapBetweenTheSymbolAndTheTextAfterIt) {
    const olvan::common::FontInfo& face = fonts_test::liberation_sans_with_metrics();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    for (const float gap : {0.0f, 8.0f, 20.0f}) {
        const bool spaced = gap == 8.0f;
        Page page;
        TextSpan symbol_run = bound_span(U"\uE000done", 40.0f, 5.0f, 10.0f, 8.0f, -2.0f, face);
        symbol_run.chars[0].box = kGlyph;
        float x = kGlyph.right + gap;
        for (std::size_t i = 1; i < symbol_run.chars.size(); ++i, x += 5.0f) {
            symbol_run.chars[i].box.left = x;
            symbol_run.chars[i].box.right = x + 5.0f;
            symbol_run.chars[i].origin.x = x;
        }
        symbol_run.bbox.right = x;
        page.objects.push_back(text_block({bound_span(U"Tick", 0.0f, 5.0f, 10.0f, 8.0f, -2.0f, face), symbol_run}));
        page.images.push_back(symbol(kGlyph));
        quarnel::common::inline_docx_annotation_symbol_controls(page);
        ASSERT_TRUE(page.images.empty()) << gap;
        const TextLine& line = page.objects[0].get_text()->lines[0];
        ASSERT_EQ(line.spans.size(), spaced ? 4u : 3u) << gap;
        EXPECT_TRUE(line.spans[1].text.empty()) << gap;  // the picture
        EXPECT_EQ(line.spans.back().text, "done") << gap;
        if (spaced) {
            const TextSpan& spacer = line.spans[2];
            EXPECT_EQ(spacer.text, " ");
            EXPECT_FLOAT_EQ(spacer.bbox.left, kGlyph.right);
            EXPECT_FLOAT_EQ(spacer.bbox.right, kGlyph.right + gap);
            EXPECT_NEAR(font::predict_docx_rendered_width(spacer, face), gap, 0.1f);
        }
    }
}
