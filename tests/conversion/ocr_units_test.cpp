// Recognised characters the OCR face cannot show become the compatibility units it can.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "conversion/converter_pages_ocr_units.h"

namespace {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// The one entry turns a single code point, U+2103, into two: the degree sign U+00B0 and the letter
// C (0x43). A replacement longer than its source is why boxes have to be cut below.
const quarnel::common::OcrCompatibilityUnits kCelsius = {{0x2103, {0xB0, 0x43}}};

// A recognised span of the given code points, each 10 points wide from x 0 (or 10 high from
// y 0 when vertical).
TextSpan span_of(std::u32string text, bool ocr = true, bool vertical = false) {
    TextSpan span;
    span.is_ocr = ocr;
    // Direction 2 marks vertical text and 1 horizontal; the replacement cuts a box along this
    // axis.
    span.direction = vertical ? 2 : 1;
    float at = 0.0f;
    for (char32_t cp : text) {
        Char c;
        c.unicode = static_cast<int32_t>(cp);
        c.box = vertical ? Rect{0.0f, at, 10.0f, at + 10.0f} : Rect{at, 0.0f, at + 10.0f, 10.0f};
        span.chars.push_back(c);
        at += 10.0f;
    }
    span.char_count = static_cast<int32_t>(span.chars.size());
    // Frozen at the start, so a test can tell whether the replacement dropped the plan.
    span.font_plan.frozen = true;
    span.font_plan.face = "face";
    // The text is derived from chars, so this has to come after the loop; the tests compare it.
    span.rebuild_text();
    return span;
}

// Puts a copy of the span at the one place first_span looks: first section, column, block, line.
// The page's own span lists stay empty.
Page page_with(const TextSpan& span) {
    Page page;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    auto text = std::make_unique<TextObject>();
    TextLine line;
    line.spans.push_back(span);
    text->lines.push_back(line);
    PageObject block;
    block.content = std::move(text);
    page.sections[0].columns[0].objects.push_back(std::move(block));
    return page;
}

// The reference points into the page, so the page must outlive it.
TextSpan& first_span(Page& page) { return page.sections[0].columns[0].objects[0].get_text()->lines[0].spans[0]; }

}  // namespace

TEST(OcrCompatibilityUnits, CelsiusBecomesDegreeAndLetter) {
    // The sign's box runs from x 10 to 20. Two replacements share its width of 10, so the degree
    // sign gets 10 to 15 and the C 15 to 20.
    Page page = page_with(span_of(U"5\u2103"));
    quarnel::common::normalize_page_ocr_compatibility_units(page, kCelsius);
    const TextSpan& s = first_span(page);
    ASSERT_EQ(s.chars.size(), 3u);
    EXPECT_EQ(s.text, "5\u00B0C");
    EXPECT_EQ(s.char_count, 3);
    EXPECT_FLOAT_EQ(s.chars[1].box.left, 10.0f);
    EXPECT_FLOAT_EQ(s.chars[1].box.right, 15.0f);
    EXPECT_FLOAT_EQ(s.chars[2].box.left, 15.0f);
    EXPECT_FLOAT_EQ(s.chars[2].box.right, 20.0f);
    EXPECT_FLOAT_EQ(s.chars[2].origin.x, 15.0f);
    EXPECT_TRUE(s.chars[2].keep);
    EXPECT_FALSE(s.font_plan.frozen);  // a plan made for the unreplaced text does not describe the run
    // The sign's box is divided, not widened, so the span still ends at 20.
    EXPECT_FLOAT_EQ(s.bbox.right, 20.0f);

    // A degree sign already written is not repeated.
    Page twice = page_with(span_of(U"\u00B0\u2103"));
    // The degree sign in front already supplies the first half of the replacement, so only the C
    // is added.
    quarnel::common::normalize_page_ocr_compatibility_units(twice, kCelsius);
    EXPECT_EQ(first_span(twice).text, "\u00B0C");

    // Vertical text is cut top to bottom.
    Page vertical = page_with(span_of(U"\u2103", true, true));
    quarnel::common::normalize_page_ocr_compatibility_units(vertical, kCelsius);
    const TextSpan& v = first_span(vertical);
    ASSERT_EQ(v.chars.size(), 2u);
    EXPECT_FLOAT_EQ(v.chars[0].box.bottom, 5.0f);
    EXPECT_FLOAT_EQ(v.chars[1].box.top, 5.0f);
    // The origin follows the lower edge of the piece here, where in horizontal text it followed
    // the left edge.
    EXPECT_FLOAT_EQ(v.chars[1].origin.y, 10.0f);
}

TEST(OcrCompatibilityUnits, PdfTextAndEmptyMapsAreLeftAlone) {
    // Both spans marked false hold the same sign as the recognised one, so only is_ocr can account
    // for the difference.
    Page pdf = page_with(span_of(U"5\u2103", false));
    pdf.spans.push_back(span_of(U"\u2103", false));
    pdf.other_spans.push_back(span_of(U"\u2103"));
    quarnel::common::normalize_page_ocr_compatibility_units(pdf, kCelsius);
    EXPECT_EQ(first_span(pdf).text, "5\u2103");
    EXPECT_EQ(pdf.spans[0].text, "\u2103");
    EXPECT_EQ(pdf.other_spans[0].text, "\u00B0C");  // the page's recognised spans are reached too

    Page none = page_with(span_of(U"\u2103"));
    quarnel::common::normalize_page_ocr_compatibility_units(none, {});
    EXPECT_EQ(first_span(none).text, "\u2103");

    // With no objects there is no span to visit, so the exception must come from the empty visitor
    // itself and not from a call made on a span.
    std::vector<PageObject> objects;
    EXPECT_THROW(quarnel::common::visit_page_object_spans(objects, std::function<void(TextSpan&)>()),
                 std::bad_function_call);
}
