// Page numbers of headers and footers: the text matcher (plain, Roman, dashed, "Page n of m",
// "n / m", Chinese with a full-width slash), the series over the pages, and body numbers moved
// into the footer or header of their page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composition/page_number_detector.h"
#include "model/page.h"

using namespace quarnel::core;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

// For rows of kind None the other fields are fillers, since the loop below compares only their
// kind. In the other rows a total of -1 means that the text names no page count.
struct MatchCase {
    std::string text;
    PageNumMatchKind kind;
    int value;
    int total;
    PageNumValueFormat format;
    // The literal text around the numbers, split so that joining the parts and numbers again gives
    // the wording: "3 / 10 pages" is "" + 3 + " / " + 10 + " pages". Where there is a total, after
    // is the text between the two numbers; otherwise it is what follows the only number.
    std::string before, after, after_total;
};

constexpr auto kNone = PageNumMatchKind::None;
constexpr auto kNum = PageNumMatchKind::Number;
constexpr auto kTotal = PageNumMatchKind::NumberWithTotal;
constexpr auto kAr = PageNumValueFormat::Arabic;
constexpr auto kLo = PageNumValueFormat::LowerRoman;
constexpr auto kUp = PageNumValueFormat::UpperRoman;

// The block, its text, its line and its single run all share the rectangle r, and the run carries
// no glyph boxes. With the default size and font, blocks made for different pages agree in style,
// so a test varies just the wording and the place.
PageObject text_block(const std::string& text, Rect r, float size = 9.0f, const std::string& font = "Helvetica") {
    PageObject o(olvan::common::kParagraph, r);
    auto t = std::make_unique<TextObject>();
    t->rect = r;
    olvan::common::TextLine line;
    line.bbox = r;
    olvan::common::TextSpan span;
    span.text = text;
    span.bbox = r;
    span.style.font_size = size;
    span.style.font_name = font;
    line.spans.push_back(span);
    t->lines.push_back(line);
    o.content = std::move(t);
    return o;
}

// The page's own page_index counts from 1, while the page_index of a candidate is a position in
// the page vector and counts from 0: letter_page(0) gives page 1 at position 0.
Page letter_page(int index) {
    Page p;
    p.page_index = index + 1;
    p.width = 612;
    p.height = 792;
    p.sections.resize(1);
    p.sections[0].columns.resize(1);
    // Rectangles are left, top, right, bottom, with y growing downwards. The numbers that the
    // tests add at y 30 and y 750 lie above and below this 72..720 column, although they are in
    // its object list.
    p.sections[0].columns[0].rect = Rect(72, 72, 540, 720);
    p.sections[0].columns[0].objects.push_back(text_block("Body text of the page.", Rect(72, 100, 400, 112), 11));
    return p;
}

}  // namespace

// The rows pin down what is refused as much as what is read. Zero, a value too large for an int,
// and a current page past its total (12/3) are no page numbers. Roman numerals must be of one case
// and in standard form, so "Iv" and "IIII" fail, while "mix" is read as 1000 + 9 = 1009. Em dashes
// come back as plain hyphens in the literal text, and blanks around the whole text are dropped.
TEST(PageNumberMatcher, ReadsEachFormAndSplitsItsLiteralText) {
    const MatchCase cases[] = {
        {"  7\t", kNum, 7, -1, kAr, "", "", ""},
        {"007", kNum, 7, -1, kAr, "", "", ""},
        {"0", kNone, -1, -1, kAr, "", "", ""},
        {"-0-", kNone, -1, -1, kAr, "", "", ""},
        {"99999999999", kNone, -1, -1, kAr, "", "", ""},
        {"- 12 -", kNum, 12, -1, kAr, "- ", " -", ""},
        {"\xE2\x80\x94 12 \xE2\x80\x94", kNum, 12, -1, kAr, "- ", " -", ""},  // em dashes
        {"- iv -", kNum, 4, -1, kLo, "- ", " -", ""},
        {"- IV -", kNum, 4, -1, kUp, "- ", " -", ""},
        {"- Iv -", kNone, -1, -1, kAr, "", "", ""},
        {"xii", kNum, 12, -1, kLo, "", "", ""},
        {"IIII", kNone, -1, -1, kAr, "", "", ""},
        {"mix", kNum, 1009, -1, kLo, "", "", ""},
        {"Page 3 of 12", kTotal, 3, 12, kAr, "Page ", " of ", ""},
        {"Page 2 / 9", kTotal, 2, 9, kAr, "Page ", " / ", ""},
        {"3 / 10 pages", kTotal, 3, 10, kAr, "", " / ", " pages"},
        {"12/3", kNone, -1, -1, kAr, "", "", ""},
        {"PAGE 3", kNone, -1, -1, kAr, "", "", ""},
        {"page 5.", kNum, 5, -1, kAr, "page ", ".", ""},
        {"Page 0", kNone, -1, -1, kAr, "", "", ""},
        {"第 3 页 共 10 页", kTotal, 3, 10, kAr, "第 ", " 页 共 ", " 页"},
        {"第3页／共10页", kTotal, 3, 10, kAr, "第", "页／共", "页"},
        {"第3页/共10页", kTotal, 3, 10, kAr, "第", "页/共", "页"},
        {"第 3 页", kNum, 3, -1, kAr, "第 ", " 页", ""},
        {std::string(58, 'x') + " 3", kNone, -1, -1, kAr, "", "", ""},  // over 60 bytes
        {"     Page 3 of 12     ", kTotal, 3, 12, kAr, "Page ", " of ", ""},
    };
    for (const MatchCase& c : cases) {
        const PageNumMatch m = detail::match_page_number_text(c.text);
        EXPECT_EQ(m.kind, c.kind) << c.text;
        // A refused text has no number to split around, so its remaining fields are not checked.
        if (c.kind == kNone) continue;
        EXPECT_EQ(m.value, c.value) << c.text;
        EXPECT_EQ(m.total, c.total) << c.text;
        EXPECT_EQ(m.format, c.format) << c.text;
        EXPECT_EQ(m.before_number, c.before) << c.text;
        EXPECT_EQ(m.after_number, c.after) << c.text;
        EXPECT_EQ(m.after_total, c.after_total) << c.text;
    }
    // A hostile text of a megabyte is read in one pass and is no page number.
    EXPECT_EQ(detail::match_page_number_text(std::string(1 << 20, '1') + "/").kind, kNone);
    // Letters and signs that OCR confuses with digits are read as those digits: O as 0 gives 10,
    // and | as 1 gives 12 in the next check.
    EXPECT_EQ(detail::parse_ambiguous_ocr_arabic("1O"), 10);
    EXPECT_EQ(detail::parse_ambiguous_ocr_arabic("|2"), 12);
    // Plain digits hold nothing ambiguous, so this parser gives no value for them;
    // match_page_number_text is the one that reads such text.
    EXPECT_FALSE(detail::parse_ambiguous_ocr_arabic("12").has_value());
    // The subtractive pairs are used: M + CM + XC + IV = 1000 + 900 + 90 + 4. The next check shows
    // that 4000, which would need four Ms, gives an empty string instead.
    EXPECT_EQ(detail::int_to_roman(1994), "MCMXCIV");
    EXPECT_EQ(detail::int_to_roman(4000), "");
}

TEST(PageNumberSeries, NumbersMustRiseWithThePagesInOneWordingAndPlace) {
    // Builds one footer candidate per page, values[p] standing on page p. A non-empty bands list
    // must be as long as values, since it is read by the same index.
    auto candidates = [](std::vector<int> values, std::vector<int> bands = {}) {
        std::vector<std::vector<FooterPageNumCandidate>> by_page(values.size());
        for (std::size_t p = 0; p < values.size(); ++p) {
            // A value of zero or less stands for a page without a candidate; its slot stays empty,
            // so later pages keep their positions.
            if (values[p] <= 0) continue;
            FooterPageNumCandidate c;
            c.page_index = static_cast<int>(p);
            c.object_index = 0;
            c.in_footer = true;
            c.match = detail::match_page_number_text(std::to_string(values[p]));
            c.font_size = 9;
            c.horizontal_band = bands.empty() ? 1 : bands[p];
            by_page[p].push_back(c);
        }
        return by_page;
    };
    // Reduces the series to their lengths, so one comparison checks both how many series were
    // found and how long each is.
    auto counts = [](const std::vector<PageNumSeries>& s) {
        std::vector<int> out;
        for (const auto& x : s) out.push_back(x.count);
        return out;
    };
    EXPECT_EQ(counts(validate_page_number_series(candidates({1, 2, 3}))), std::vector<int>{3});
    // The middle number stands in another horizontal band and drops out. Pages 0 and 2 still form
    // a series, because 1 to 3 is a rise of two over two pages.
    EXPECT_EQ(counts(validate_page_number_series(candidates({1, 2, 3}, {1, 0, 1}))), std::vector<int>{2});
    // A step from 1 to 3 between neighbouring pages does not break the series, whereas the step
    // from 1 to 4 below leaves nothing, and neither does a number that stays at 5.
    EXPECT_EQ(counts(validate_page_number_series(candidates({1, 3, 4}))), std::vector<int>{3});
    EXPECT_TRUE(validate_page_number_series(candidates({1, 4})).empty());
    EXPECT_TRUE(validate_page_number_series(candidates({5, 5})).empty());

    std::vector<std::vector<FooterPageNumCandidate>> totals(2);
    for (int p = 0; p < 2; ++p) {
        FooterPageNumCandidate c;
        c.page_index = p;
        c.in_footer = true;
        // The numbers rise from 1 to 2 and the words around them agree, but the total changes from
        // 9 to 10, and two such pages make no series.
        c.match = detail::match_page_number_text(p == 0 ? "Page 1 of 9" : "Page 2 of 10");
        totals[static_cast<std::size_t>(p)].push_back(c);
    }
    EXPECT_TRUE(validate_page_number_series(totals).empty());
}

TEST(PageNumberSeries, BodyNumbersMoveIntoTheFooterOrHeaderOfTheirPage) {
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) {
        Page p = letter_page(i);
        // "- i -", "- ii -", "- iii -" left in the body at the foot of the page, and a running
        // title in the body at its top.
        p.sections[0].columns[0].objects.push_back(
            text_block("- " + std::string(static_cast<std::size_t>(i + 1), 'i') + " -", Rect(290, 750, 322, 760)));
        // Put in front of the body text, so the column holds the Arabic number, the body text and
        // the Roman number from top to bottom. The two numbers differ in format and place and must
        // end up in separate series.
        p.sections[0].columns[0].objects.insert(p.sections[0].columns[0].objects.begin(),
                                                text_block(std::to_string(i + 1), Rect(520, 30, 530, 40)));
        pages.push_back(std::move(p));
    }
    // The call changes the pages as well as returning the series: the checks below look for the
    // numbers in the headers and footers and no longer in the body.
    const std::vector<PageNumSeries> series = detect_header_footer_page_numbers(pages);
    ASSERT_EQ(series.size(), 2u);
    for (const auto& s : series) {
        EXPECT_EQ(s.count, 3);
        for (const auto& m : s.candidates) {
            const Page& page = pages[static_cast<std::size_t>(m.page_index)];
            ASSERT_TRUE(m.in_header != m.in_footer);
            // After the move, object_index must refer to the header or footer list, not the body.
            // The Roman number was object 2 of its column, but the footer list has one entry, so a
            // kept body index would fail the bounds check below.
            const auto& band = m.in_header ? page.headers : page.footers;
            ASSERT_LT(static_cast<std::size_t>(m.object_index), band.size());
            EXPECT_EQ(detail::get_text_object_text(*band[static_cast<std::size_t>(m.object_index)].get_text()),
                      m.in_header ? std::to_string(m.page_index + 1)
                                  : "- " + std::string(static_cast<std::size_t>(m.page_index + 1), 'i') + " -");
        }
    }
    for (const Page& page : pages) {
        // Each column started with three objects, and both numbers must be taken out rather than
        // copied.
        ASSERT_EQ(page.sections[0].columns[0].objects.size(), 1u);  // only the body text stays
        EXPECT_EQ(page.headers.size(), 1u);
        EXPECT_EQ(page.footers.size(), 1u);
    }
    // A single page has no series, whatever its footer says.
    std::vector<Page> one{letter_page(0)};
    one[0].footers.push_back(text_block("Page 1 of 1", Rect(280, 750, 330, 760)));
    EXPECT_TRUE(detect_header_footer_page_numbers(one).empty());
}

TEST(PageNumberSeries, AMovedBodyNumberLeavesTheStandInItsFormatGives) {
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) {
        Page p = letter_page(i);
        p.sections[0].columns[0].objects.insert(p.sections[0].columns[0].objects.begin(),
                                                text_block(std::to_string(i + 1), Rect(520, 30, 530, 40)));
        p.sections[0].columns[0].objects.push_back(
            text_block("- " + std::string(static_cast<std::size_t>(i + 1), 'i') + " -", Rect(290, 750, 322, 760)));
        pages.push_back(std::move(p));
    }
    // The stand-in keeps the place of the upper number only; the lower one leaves no trace.
    const auto stand_in = [](const olvan::common::Column&, const PageObject& moved) -> std::optional<PageObject> {
        if (moved.rect.top > 400.0f) return std::nullopt;
        // An empty text as wide as the column, at the height of the number it replaces.
        return text_block("", Rect(72, 30, 540, 40));
    };
    ASSERT_EQ(detect_header_footer_page_numbers(pages, {}, stand_in).size(), 2u);
    for (const Page& page : pages) {
        const auto& objects = page.sections[0].columns[0].objects;
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_FLOAT_EQ(objects[0].rect.left, 72.0f);  // the stand-in, where the number stood
        EXPECT_EQ(page.headers.size(), 1u);
        EXPECT_EQ(page.footers.size(), 1u);
    }
}

namespace {

// A header line read by OCR: one run of the given text, each glyph 6 pt wide and its spaces 3 pt.
PageObject ocr_header(const std::string& text) {
    // This rectangle is wider than the text: "Annual Report" ends at 72 + 12 * 6 + 3 = 147, not
    // 300. The check of the block's right edge further down relies on that difference.
    PageObject o(olvan::common::kHeader, Rect(72, 30, 300, 40));
    auto t = std::make_unique<TextObject>();
    olvan::common::TextLine line;
    olvan::common::TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = 7;
    span.text = text;
    float x = 72;
    // Walks bytes, so the text must be ASCII; a multi-byte character would become several glyphs.
    // A tab is not a space here and gets the full 6 points.
    for (const char ch : text) {
        olvan::common::Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.char_code = c.unicode;
        const float w = ch == ' ' ? 3.0f : 6.0f;
        c.box = Rect(x, 30, x + w, 40);
        c.origin = {x, 38};
        x += w;
        span.chars.push_back(c);
    }
    // The count is kept equal to the number of glyphs, and the run's box ends where the last glyph
    // does.
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.bbox = Rect(72, 30, x, 40);
    line.bbox = span.bbox;
    line.spans.push_back(span);
    t->rect = line.bbox;
    t->lines.push_back(line);
    o.content = std::move(t);
    return o;
}

// The at() calls throw when a header, line or run is missing, so such a page fails the test
// instead of reading out of range.
std::string header_text(const Page& page) { return page.headers.at(0).get_text()->lines.at(0).spans.at(0).text; }

}  // namespace

// A running header read with different word gaps takes the gaps most pages show; a tie, a single
// repetition or a header that is not one OCR line is left alone.
TEST(RunningMargins, RepeatedOcrHeadersTakeTheGapsMostPagesShow) {
    // Both lists hold one text per page in the same order, so they must be equally long.
    struct Case {
        std::vector<std::string> read;
        std::vector<std::string> after;
    };
    // In the first row two of three pages show a gap after "Annual", so the page without one gains
    // a space, while the double space stays as read. In the second row three pages outvote the
    // stray gap in "Re port", which is removed. Two against two and one against one change
    // nothing, and the header with a tab keeps its tab.
    const Case cases[] = {
        {{"Annual Report 2020", "AnnualReport 2020", "Annual  Report 2020"},
         {"Annual Report 2020", "Annual Report 2020", "Annual  Report 2020"}},
        {{"Annual Report", "Annual Report", "Annual Report", "Annual Re port"},
         {"Annual Report", "Annual Report", "Annual Report", "Annual Report"}},
        {{"Annual Report", "Annual Report", "AnnualReport", "AnnualReport"},
         {"Annual Report", "Annual Report", "AnnualReport", "AnnualReport"}},
        {{"Annual Report", "AnnualReport"}, {"Annual Report", "AnnualReport"}},
        {{"Annual\tReport", "Annual Report", "Annual Report"}, {"Annual\tReport", "Annual Report", "Annual Report"}},
    };
    for (const Case& c : cases) {
        std::vector<Page> pages;
        for (const std::string& text : c.read) {
            Page p = letter_page(static_cast<int>(pages.size()));
            p.headers.push_back(ocr_header(text));
            pages.push_back(std::move(p));
        }
        normalize_ocr_running_margin_text(pages);
        for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(header_text(pages[i]), c.after[i]) << c.read[i];
    }
    // The inserted space lies between the glyphs it parts; boxes and counts follow the text.
    std::vector<Page> pages;
    // Two pages with the gap outvote the third, which is the one to be changed.
    for (const char* text : {"Annual Report", "Annual Report", "AnnualReport"}) {
        Page p = letter_page(static_cast<int>(pages.size()));
        p.headers.push_back(ocr_header(text));
        pages.push_back(std::move(p));
    }
    normalize_ocr_running_margin_text(pages);
    const PageObject& fixed = pages[2].headers[0];
    const olvan::common::TextSpan& span = fixed.get_text()->lines[0].spans[0];
    // Twelve letters and the inserted space. "Annual" takes indexes 0 to 5, so the space is glyph
    // 6 and "R" moves on to 7.
    ASSERT_EQ(span.chars.size(), 13u);
    EXPECT_EQ(span.char_count, 13);
    EXPECT_EQ(span.chars[6].unicode, 32);
    EXPECT_TRUE(span.chars[6].keep);
    // The space starts where the "l" ends and stops where the "R" begins, so the glyph boxes stay
    // in reading order without overlap at this point.
    EXPECT_FLOAT_EQ(span.chars[6].box.left, span.chars[5].box.right);
    EXPECT_FLOAT_EQ(span.chars[6].box.right, span.chars[7].box.left);
    // The block was built with its right edge at 300; it must now end with its last glyph, so the
    // change reaches the block's rectangle and not just the run.
    EXPECT_FLOAT_EQ(fixed.rect.right, span.chars.back().box.right);
    EXPECT_FLOAT_EQ(fixed.get_text()->rect.left, 72.0f);
}

// The number must stand at the start or end with other text beside it: "12" alone does not count,
// and neither does the "3/10" form. Roman numerals count, and so do OCR look-alikes, such as "lO"
// for 10.
TEST(RunningMargins, EdgePageNumberTokens) {
    const std::pair<const char*, bool> cases[] = {
        {"Chapter 3 12", true}, {"12 Annual Report", true}, {"iv Preface", true},
        {"Page 3", true},       {"3/10 Report", false},     {"12", false},
        {"Report lO", true},    {"Annual Report", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(has_running_margin_edge_page_number_token(text), expected) << text;
}
