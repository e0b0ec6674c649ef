// The Word document builder over page models: the sections that frame each page, headers and
// footers shared only between bands of equal content, rotated text frames, and footer page
// numbers written as PAGE fields that leave the body.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "composition/page_number_detector.h"
#include "docx_test_support.h"
#include "fonts/fitting/line_fitting.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/fitting/inline_math_fractions.h"
#include "model/page.h"

namespace fs = std::filesystem;
using namespace quarnel::conversion::docx;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;
using quarnel::core::detect_header_footer_page_numbers;
namespace model = qeldocx::model;

namespace {

PageObject text_block(const std::string& text, Rect r, float size = 9.0f) {
    PageObject o(olvan::common::kParagraph, r);
    auto t = std::make_unique<TextObject>();
    t->rect = r;
    olvan::common::TextLine line;
    line.bbox = r;
    olvan::common::TextSpan span;
    span.text = text;
    span.bbox = r;
    span.style.font_size = size;
    span.style.font_name = "Helvetica";
    line.spans.push_back(span);
    t->lines.push_back(line);
    o.content = std::move(t);
    return o;
}

PageObject picture_block(Rect r, std::vector<uint8_t> pixels, int width, int height) {
    PageObject o(olvan::common::kFigure, r);
    auto m = std::make_unique<ImageObject>();
    m->rect = r;
    m->pixel_width = width;
    m->pixel_height = height;
    m->channels = 3;
    m->pixel_layout = 1;
    m->pixels = std::move(pixels);
    o.content = std::move(m);
    return o;
}

Page page_of(int index, float width = 612, float height = 792) {
    Page p;
    p.page_index = index + 1;
    p.width = width;
    p.height = height;
    p.margin_left = p.margin_right = 72;
    p.margin_top = p.margin_bottom = 54;
    p.sections.resize(1);
    p.sections[0].columns.resize(1);
    p.sections[0].columns[0].rect = Rect(72, 72, width - 72, height - 72);
    p.sections[0].columns[0].objects.push_back(
        text_block("Paragraph on page " + std::to_string(index + 1), Rect(72, 100, 400, 112), 11));
    return p;
}

std::size_t count_kind(const model::BlockList& blocks, int32_t kind) {
    std::size_t n = 0;
    for (const auto& b : blocks) n += b && b->kind() == kind ? 1 : 0;
    return n;
}

std::string entry(const std::vector<std::pair<std::string, std::string>>& zip, const std::string& name) {
    for (const auto& [n, d] : zip) {
        if (n == name) return d;
    }
    return {};
}

}  // namespace

// Letting the pages go before the package is serialised changes nothing in the package.
TEST(WordBuilder, PagesLetGoBeforeThePackageGiveTheSamePackage) {
    docx_test::TempFolder dir;
    std::vector<std::vector<std::pair<std::string, std::string>>> written;
    for (const bool release : {false, true}) {
        std::vector<Page> pages{page_of(0), page_of(1), page_of(2, 842, 595)};
        // Headings of two sizes on later pages: their levels are ranked over the whole document,
        // also when each page goes as soon as it is written.
        for (const auto& [page, size] : {std::pair{1, 20.0f}, std::pair{2, 14.0f}, std::pair{2, 20.0f}}) {
            PageObject title = text_block("Heading " + std::to_string(size), Rect(72, 80, 400, 98), size);
            title.type = olvan::common::kTitle;
            title.get_text()->type = olvan::common::kTitle;
            pages[page].sections[0].columns[0].objects.push_back(std::move(title));
        }
        DocxMaker maker;
        maker.set_release_pages_before_package(release);
        maker.set_pages(pages);
        const auto path = dir.path / (release ? "released.docx" : "kept.docx");
        ASSERT_TRUE(maker.save(path.string(), "en-US"));
        EXPECT_EQ(maker.pages.size(), release ? 0u : 3u);
        written.push_back(docx_test::read_zip(path));
    }
    ASSERT_EQ(written[0].size(), written[1].size());
    for (std::size_t i = 0; i < written[0].size(); ++i) {
        EXPECT_EQ(written[0][i].first, written[1][i].first);
        if (written[0][i].first == "docProps/core.xml") continue;  // creation time
        EXPECT_EQ(written[0][i].second, written[1][i].second) << written[0][i].first;
    }
    const std::string body = entry(written[1], "word/document.xml");
    EXPECT_NE(body.find("Heading1"), std::string::npos);
    EXPECT_NE(body.find("Heading2"), std::string::npos);
}

TEST(WordBuilder, EachPageIsFramedBySectionsWithItsSizeAndMarginsAndItsStartSectionBeginsThePage) {
    std::vector<Page> pages{page_of(0), page_of(1), page_of(2, 842, 595)};
    DocxMaker maker;
    maker.set_pages(pages);
    EXPECT_TRUE(pages.empty());
    docx_test::TempFolder dir;
    const auto path = dir.path / "three.docx";
    ASSERT_TRUE(maker.save(path.string(), ""));
    const model::Doc& doc = maker.get_document();
    EXPECT_EQ(doc.language.value_or(""), "en-US");
    // Start break of every page, closing break of the first two; the last page's body ends in
    // the final section.
    EXPECT_EQ(count_kind(doc.blocks, model::kBlockSectionBreak), 5u);
    std::vector<const model::SectionBreak*> breaks;
    for (const auto& b : doc.blocks) {
        if (b->kind() == model::kBlockSectionBreak) breaks.push_back(static_cast<const model::SectionBreak*>(b.get()));
    }
    EXPECT_EQ(breaks[0]->setup.pageWidth, 12240);
    EXPECT_EQ(breaks[0]->setup.marginLeft, 1440);
    EXPECT_EQ(breaks[0]->setup.marginTop, 1080);
    // Each page's start section (the one with its header) begins a page; the body sections that
    // follow it on the page are continuous.
    ASSERT_EQ(breaks.size(), 5u);
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        EXPECT_EQ(breaks[i]->setup.sectionType, i % 2 == 0 ? model::NextPage : model::Continuous) << i;
    }
    ASSERT_TRUE(doc.finalSectionSetup.has_value());
    EXPECT_EQ(doc.finalSectionSetup->pageWidth, 16840);
    EXPECT_EQ(doc.finalSectionSetup->pageHeight, 11900);
    // No page-break paragraph: a page break before a section that begins a page would leave a
    // blank page.
    std::size_t page_breaks = 0;
    for (const auto& b : doc.blocks) {
        if (b->kind() != model::kBlockParagraph) continue;
        for (const auto& in : static_cast<const model::Paragraph&>(*b).inlines) {
            if (in->kind() == model::kInlineBreak &&
                static_cast<const model::Break&>(*in).breakKind() == model::Break::Page) {
                ++page_breaks;
            }
        }
    }
    EXPECT_EQ(page_breaks, 0u);
    const std::string dump = docx_test::have_python_docx() ? docx_test::python_docx_dump(path) : "";
    if (!dump.empty()) {
        EXPECT_NE(dump.find("P|Paragraph on page 3"), std::string::npos) << dump;
    }
    // No pages: nothing is written and the call says so.
    DocxMaker empty;
    EXPECT_TRUE(empty.save((dir.path / "none.docx").string(), "de-DE"));
    EXPECT_FALSE(fs::exists(dir.path / "none.docx"));
}

TEST(WordBuilder, HeadersAreSharedOnlyBetweenBandsOfEqualContent) {
    // Two header pictures of one size whose pixels differ only in the middle: the content key
    // samples the ends alone, so the bands must still be told apart by their whole content.
    std::vector<uint8_t> a(3 * 40 * 20, 200);
    std::vector<uint8_t> b = a;
    b[a.size() / 2] = 10;
    std::vector<Page> pages{page_of(0), page_of(1), page_of(2)};
    pages[0].headers.push_back(picture_block(Rect(72, 20, 112, 40), a, 40, 20));
    pages[1].headers.push_back(picture_block(Rect(72, 20, 112, 40), b, 40, 20));
    pages[2].headers.push_back(picture_block(Rect(72, 20, 112, 40), a, 40, 20));
    for (Page& p : pages) p.footers.push_back(text_block("Confidential", Rect(72, 750, 140, 760)));
    docx_test::TempFolder dir;
    DocxMaker maker;
    maker.set_temp_path(dir.path.string() + "/");
    maker.set_pages(pages);
    ASSERT_TRUE(maker.save((dir.path / "h.docx").string(), "en-US"));
    EXPECT_EQ(maker.owned_headers.size(), 2u);  // pages 1 and 3 share, page 2 has its own
    EXPECT_EQ(maker.owned_footers.size(), 1u);  // one footer for all three pages
    EXPECT_EQ(header_footer_content_key(1, maker.pages[0].headers),
              header_footer_content_key(1, maker.pages[1].headers));
    EXPECT_FALSE(header_footer_bands_equal(maker.pages[0].headers, maker.pages[1].headers));
}

TEST(WordBuilder, RotatedBlocksGetFramesTurnedByTheirAngleWhateverItsSign) {
    struct Case {
        float angle;
        int32_t rotation;
    };
    const float pi = 3.1415925f;
    const Case cases[] = {
        {pi, 10800000},
        {4.712389f, 16200002},
        // A clockwise angle turns the frame the other way instead of leaving it upright.
        {-0.2f, static_cast<int32_t>(std::llround((360.0f - 0.2f / pi * 180.0f) * 60000.0f))},
        {0.2f, static_cast<int32_t>(std::llround((0.2f / pi * 180.0f) * 60000.0f))},
    };
    for (const Case& c : cases) {
        Page page = page_of(0);
        auto& objects = page.sections[0].columns[0].objects;
        objects.clear();
        objects.push_back(text_block("Rotated label", Rect(200, 300, 300, 312), 12));
        objects.back().get_text()->text_angle = c.angle;
        std::vector<Page> pages{page};
        DocxMaker maker;
        maker.set_pages(pages);
        maker.current_page = 0;
        maker.make_page(maker.pages[0]);
        const model::TextFrame* frame = nullptr;
        for (const auto& in : maker.anchor_paragraph->inlines) {
            if (in->kind() == model::kInlineTextFrame) frame = static_cast<const model::TextFrame*>(in.get());
        }
        ASSERT_NE(frame, nullptr) << c.angle;
        ASSERT_TRUE(frame->rotation.has_value()) << c.angle;
        EXPECT_NEAR(*frame->rotation, c.rotation, 120) << c.angle;
        EXPECT_NE(*frame->rotation % 21600000, 0) << c.angle;
    }
}

// The frame of a text keeps room for a line the reader sets a hair wider than its source: 10 pt
// on the right of a left-aligned text whose lines all end in forced breaks (one line or
// several), 2 pt for a text that wraps; a justified text of broken lines spreads them over its
// frame and keeps its width, a centred one takes the room on both sides.
TEST(WordBuilder, FramesOfTextsWithBrokenLinesKeepRoomOnTheRight) {
    struct Case {
        const char* name;
        int lines;
        bool broken;
        olvan::common::AlignmentType alignment;
        float left, right;  // the box, from the text's 100..300
    };
    const Case cases[] = {
        {"one line", 1, false, olvan::common::kAlignLeft, 100.0f, 310.0f},
        {"two broken lines", 2, true, olvan::common::kAlignLeft, 100.0f, 310.0f},
        {"two wrapping lines", 2, false, olvan::common::kAlignLeft, 100.0f, 302.0f},
        {"two broken justified lines", 2, true, olvan::common::kAlignJustify, 100.0f, 300.0f},
        {"two broken centred lines", 2, true, olvan::common::kAlignCenter, 95.0f, 305.0f},
    };
    for (const Case& c : cases) {
        PageObject block = text_block("Framed text", Rect(100, 300, 300, 312), 10);
        TextObject& text = *block.get_text();
        for (int i = 1; i < c.lines; ++i) {
            text.lines.push_back(text.lines.front());
            text.lines.back().bbox =
                Rect(100, 312.0f + 12.0f * static_cast<float>(i - 1), 300, 324.0f + 12.0f * static_cast<float>(i - 1));
        }
        for (std::size_t i = 0; i + 1 < text.lines.size(); ++i) text.lines[i].is_line_break = c.broken;
        text.rect = Rect(100, 300, 300, 300.0f + 12.0f * static_cast<float>(c.lines));
        text.horizontal_alignment = c.alignment;
        const model::RectEmu box = docx_floating_text_frame_box(text, true);
        EXPECT_NEAR(static_cast<double>(box.x0) / 12700.0, c.left, 0.01) << c.name;
        EXPECT_NEAR(static_cast<double>(box.x1) / 12700.0, c.right, 0.01) << c.name;
    }
}

TEST(WordBuilder, FooterPageNumbersBecomePageFieldsAndLeaveTheBody) {
    struct Form {
        std::string name;
        std::function<std::string(int)> text;
        std::string literal;  // a literal piece that must stay around the field
    };
    const Form forms[] = {
        {"of", [](int n) { return "Page " + std::to_string(n) + " of 12"; }, "Page "},
        {"roman", [](int n) { return "- " + quarnel::core::detail::int_to_roman(n + 3) + " -"; }, "- "},
        {"cjk", [](int n) { return "第 " + std::to_string(n) + " 页 共 10 页"; }, "第 "},
    };
    for (const Form& form : forms) {
        std::vector<Page> pages;
        for (int i = 0; i < 3; ++i) {
            Page p = page_of(i);
            std::string t = form.text(i + 1);
            if (form.name == "roman") {
                for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            // The number stays in the body, at the foot of the page, as layout analysis may leave it.
            p.sections[0].columns[0].objects.push_back(text_block(t, Rect(270, 750, 345, 760)));
            pages.push_back(std::move(p));
        }
        auto series = detect_header_footer_page_numbers(pages);
        ASSERT_EQ(series.size(), 1u) << form.name;
        docx_test::TempFolder dir;
        const auto path = dir.path / (form.name + ".docx");
        DocxMaker maker;
        maker.set_page_number_series(series);
        maker.set_pages(pages);
        ASSERT_TRUE(maker.save(path.string(), "en-US")) << form.name;
        const auto zip = docx_test::read_zip(path);
        const std::string body = entry(zip, "word/document.xml");
        EXPECT_EQ(body.find(form.literal), std::string::npos) << form.name << ": the number stayed in the body";
        std::size_t fields = 0;
        std::string footers;
        for (const auto& [name, data] : zip) {
            if (name.rfind("word/footer", 0) != 0) continue;
            footers += data;
            docx_test::Xml xml(data);
            fields += xml.count("//w:instrText[contains(., 'PAGE')]");
        }
        // Every page's footer differs (its number), so each has its own field.
        EXPECT_EQ(fields, 3u) << form.name;
        EXPECT_NE(footers.find(form.literal), std::string::npos) << form.name;
    }
}

TEST(WordBuilder, OnlyASeriesThatNumbersThePageAloneRestartsItsCount) {
    // A series over every page, and a short one of other numbers that starts on page 2 (section
    // numbers in a running head): the short series must not restart the count under the long one.
    // Alone, a series that starts on a later page restarts the count with its first value.
    auto series_of = [](int first_page, std::vector<int> values) {
        PageNumSeries s;
        s.kind = PageNumMatchKind::Number;
        for (std::size_t i = 0; i < values.size(); ++i) {
            FooterPageNumCandidate c;
            c.page_index = first_page + static_cast<int>(i);
            c.in_footer = true;
            c.object_index = 0;
            c.match.kind = PageNumMatchKind::Number;
            c.match.value = values[i];
            s.candidates.push_back(c);
        }
        return s;
    };
    struct Case {
        const char* name;
        std::vector<PageNumSeries> series;
        std::vector<std::optional<int32_t>> starts;  // restart value of each page's start break
    };
    const std::vector<Case> cases = {
        {"long and short", {series_of(0, {1, 2, 3}), series_of(1, {7, 8})}, {1, std::nullopt, std::nullopt}},
        {"short alone", {series_of(1, {7, 8})}, {std::nullopt, 7, std::nullopt}},
    };
    for (const Case& c : cases) {
        std::vector<Page> pages{page_of(0), page_of(1), page_of(2)};
        DocxMaker maker;
        maker.set_page_number_series(c.series);
        maker.set_pages(pages);
        docx_test::TempFolder dir;
        ASSERT_TRUE(maker.save((dir.path / "numbers.docx").string(), "en-US")) << c.name;
        std::vector<std::optional<int32_t>> starts;
        for (const auto& b : maker.get_document().blocks) {
            if (b->kind() != model::kBlockSectionBreak) continue;
            const auto& brk = static_cast<const model::SectionBreak&>(*b);
            if (brk.setup.sectionType == model::NextPage) starts.push_back(brk.setup.pageNumberStart);
        }
        EXPECT_EQ(starts, c.starts) << c.name;
    }
}

namespace {

// A glyph of the fraction fixture: code point, left edge and row (0 text, 1 numerator above
// the bar, 2 denominator below it).
olvan::common::TextSpan fraction_span(const std::vector<std::pair<char, std::pair<float, int>>>& glyphs, bool struck) {
    olvan::common::TextSpan s;
    s.style.font_name = "Helvetica";
    s.style.font_size = struck ? 8.0f : 11.0f;
    s.style.strike_out = struck;
    for (const auto& [cp, place] : glyphs) {
        const auto [x, row] = place;
        const float top = row == 1 ? 94.0f : row == 2 ? 104.0f : 100.0f;
        olvan::common::Char c;
        c.unicode = cp;
        c.box = Rect(x, top, x + 5.0f, top + 10.0f);
        c.origin = {x, top + 8.0f};
        s.chars.push_back(c);
        s.bbox.union_rect(c.box);
    }
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.rebuild_text();
    return s;
}

}  // namespace

// A stacked fraction read from struck-out runs is written as a math fraction between its
// brackets, in the text around it, with no strike-through left on the line.
TEST(WordBuilder, AStackedFractionIsWrittenAsAMathFraction) {
    Page page = page_of(0);
    TextObject* text = page.sections[0].columns[0].objects.front().get_text();
    olvan::common::TextLine line;
    line.spans.push_back(fraction_span({{'x', {72, 0}}, {' ', {77, 0}}, {'=', {82, 0}}, {' ', {87, 0}}}, false));
    line.spans.push_back(fraction_span({{'(', {92, 0}}, {'a', {98, 1}}, {'b', {98, 2}}, {')', {104, 0}}}, true));
    line.spans.push_back(fraction_span({{' ', {109, 0}}, {'+', {114, 0}}, {' ', {119, 0}}, {'1', {124, 0}}}, false));
    line.bbox = Rect(72, 94, 129, 114);
    std::vector<olvan::common::TextLine> lines{line};
    font::materialize_inline_math_fractions(lines);
    text->lines = lines;
    text->rect = lines.front().bbox;

    docx_test::TempFolder dir;
    std::vector<Page> pages{page};
    DocxMaker maker;
    maker.set_pages(pages);
    const auto path = dir.path / "fraction.docx";
    ASSERT_TRUE(maker.save(path.string(), "en-US"));
    docx_test::Xml xml(entry(docx_test::read_zip(path), "word/document.xml"));
    ASSERT_EQ(xml.count("//m:f"), 1u);
    EXPECT_EQ(std::string(xml.node("//m:f/m:num//m:t").text().get()), "a");
    EXPECT_EQ(std::string(xml.node("//m:f/m:den//m:t").text().get()), "b");
    EXPECT_EQ(xml.attr("//m:d/m:dPr/m:begChr/@m:val"), "(");
    EXPECT_EQ(xml.attr("//m:d/m:dPr/m:endChr/@m:val"), ")");
    EXPECT_EQ(xml.count("//w:strike"), 0u);
    std::string runs;
    for (const auto& t : xml.doc.select_nodes("//w:p[m:oMath]/w:r/w:t")) runs += t.node().text().get();
    EXPECT_EQ(runs, "x =  + 1");  // "x = ", then the fraction, then " + 1"
}

// An exact pitch below 0.6 of the type's size is kept when the lines stacked at it fill most of
// the block's source height (pieces of a formula); a pitch far short of that is a placeholder,
// written as single spacing.
TEST(WordBuilder, ExactPitchBelowTheTypeSizeIsKeptOnlyWhenTheLinesFillTheSourceBlock) {
    struct Case {
        const char* what;
        float size, pitch, height;
        int lines;
        bool usable;
    };
    const Case cases[] = {
        {"pitch of the type", 10.0f, 12.0f, 24.0f, 2, true},
        {"pitch at 0.6 of the size", 10.0f, 6.0f, 40.0f, 2, true},
        {"fraction: two 14 pt lines 8 pt apart", 14.0f, 8.0f, 22.0f, 2, true},
        {"eight brace pieces 2.3 pt apart", 10.0f, 2.33f, 18.6f, 8, true},
        {"1 pt placeholder over three lines", 10.0f, 1.0f, 30.0f, 3, false},
        {"one-twip placeholder", 10.0f, 0.05f, 12.0f, 1, false},
        {"no pitch", 10.0f, 0.0f, 12.0f, 1, false},
        {"small pitch without a source box", 10.0f, 5.0f, -1.0f, 2, false},
    };
    for (const Case& c : cases) {
        TextObject text;
        text.line_spacing_rule = olvan::common::kLineSpacingExact;
        text.line_spacing = c.pitch;
        text.rect = c.height > 0.0f ? Rect{100, 200, 300, 200 + c.height} : Rect{};
        for (int k = 0; k < c.lines; ++k) {
            olvan::common::TextLine line;
            olvan::common::TextSpan span;
            span.text = "x";
            span.style.font_size = c.size;
            line.spans.push_back(span);
            text.lines.push_back(line);
        }
        EXPECT_EQ(docx_exact_line_spacing_usable(text), c.usable) << c.what;
    }
}

namespace {

// A cell of a table row set as text: `text` in 9 pt Helvetica from `left`, each glyph 5 pt wide;
// `tabbed` cells follow a tab.
olvan::common::TextSpan row_cell(const std::string& text, float left, float top, bool tabbed) {
    olvan::common::TextSpan span;
    span.text = text;
    span.style.font_size = 9.0f;
    span.style.font_name = "Helvetica";
    span.tab_count = tabbed ? 1 : 0;
    float x = left;
    for (char ch : text) {
        olvan::common::Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.origin = {x, top + 8.0f};
        c.box = Rect(x, top, x + 5.0f, top + 10.0f);
        span.chars.push_back(c);
        x += 5.0f;
    }
    span.bbox = Rect(left, top, x, top + 10.0f);
    return span;
}

// The tab stop positions, in twips, of the body paragraph whose text starts with `first`.
std::vector<int> stops_of(const docx_test::Xml& xml, const std::string& first) {
    std::vector<int> out;
    for (const auto& p : xml.doc.select_nodes("//w:body/w:p")) {
        std::string text;
        for (const auto& t : p.node().select_nodes(".//w:t")) text += t.node().text().get();
        if (text.rfind(first, 0) != 0) continue;
        for (const auto& tab : p.node().select_nodes("w:pPr/w:tabs/w:tab"))
            out.push_back(tab.node().attribute("w:pos").as_int());
    }
    return out;
}

}  // namespace

// A table set as text rows, its block set in from the column's edge and ending inside it: the
// stops are measured from the column's edge, and the cap that keeps the last row's short last
// cell on the line pulls in only the last stop, by a point (measured from the block's own left
// edge it fell 68 pt short). A last row that ends in an earlier column leaves more than one stop
// past its cap: they stay where their columns start instead of falling onto one place.
TEST(WordBuilder, TextRowStopsKeepTheirColumnsWhenTheRowIsSetIn) {
    struct Case {
        std::vector<float> cols;  // cell lefts on the page
        std::vector<std::string> last_row;
        std::vector<int> stops;  // twips from the column's edge at 72
    };
    const std::vector<Case> cases = {
        // Columns at 138, 228 and 308 pt; the last at 383 pt, pulled in to 382 pt.
        {{140, 210, 300, 380, 455}, {"vtex", "1999/01/14", "n", "i", "i"}, {2760, 4560, 6160, 7640}},
        // The last row's ten-glyph date ends at 260: its cap at 337 pt lies before two stops.
        {{140, 210, 410, 430, 455}, {"vtex", "1999/01/14"}, {2760, 6760, 7160, 7660}},
    };
    docx_test::TempFolder dir;
    int index = 0;
    for (const Case& c : cases) {
        Page page = page_of(0);
        PageObject row(olvan::common::kParagraph, Rect(140, 200, 460, 234));
        auto text = std::make_unique<TextObject>();
        float top = 200;
        for (const auto& r : std::vector<std::vector<std::string>>{
                 {"dvips", "2015/12/30", "d", "n", "n"}, {"emtex", "2015/12/30", "i", "d", "d"}, c.last_row}) {
            olvan::common::TextLine line;
            for (std::size_t k = 0; k < r.size(); ++k) line.spans.push_back(row_cell(r[k], c.cols[k], top, k > 0));
            line.bbox = Rect(140, top, line.spans.back().bbox.right, top + 10);
            line.is_line_break = true;
            text->lines.push_back(line);
            top += 12;
        }
        text->rect = Rect(140, 200, 460, 234);
        text->left_indent = 140 - 72;
        text->right_indent = (612 - 72) - 460;
        for (std::size_t k = 1; k < c.cols.size(); ++k) text->tab_stops.insert(c.cols[k] - 72);
        row.content = std::move(text);
        page.sections[0].columns[0].objects.push_back(std::move(row));

        std::vector<Page> pages{page};
        DocxMaker maker;
        maker.set_pages(pages);
        const auto path = dir.path / ("rows" + std::to_string(index++) + ".docx");
        ASSERT_TRUE(maker.save(path.string(), "en-US"));
        docx_test::Xml xml(entry(docx_test::read_zip(path), "word/document.xml"));
        EXPECT_EQ(stops_of(xml, "dvips"), c.stops) << "case " << index;
    }
}

// A Word paragraph carries one of a first-line and a hanging indent: a reader that meets both
// takes the hanging amount and drops the first line, so the builder writes the one the page
// model means. A first line set back left of the paragraph is a hanging indent.
TEST(WordBuilder, AParagraphCarriesOneOfAFirstLineAndAHangingIndent) {
    struct Case {
        const char* name;
        float first_line, hanging;
        bool force_first_line;
        const char* first_line_attr;  // "" when absent
        const char* hanging_attr;
    };
    const Case cases[] = {
        {"hanging only", 0.0f, 18.0f, false, "", "360"},
        {"first line only", 12.0f, 0.0f, false, "240", ""},
        {"both above zero", 12.0f, 18.0f, false, "", "360"},
        {"first line set back", -9.0f, 0.0f, false, "", "180"},
        {"first line forced at zero", 0.0f, 0.0f, true, "0", ""},
        {"neither", 0.0f, 0.0f, false, "", ""},
    };
    docx_test::TempFolder dir;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = page_of(0);
        TextObject& text = *page.sections[0].columns[0].objects[0].get_text();
        text.left_indent = 36.0f;
        text.first_line_indent = c.first_line;
        text.hanging_indent = c.hanging;
        text.force_first_line_indent = c.force_first_line;
        std::vector<Page> pages{page};
        DocxMaker maker;
        maker.set_pages(pages);
        const auto path = dir.path / ("indents" + std::to_string(index++) + ".docx");
        ASSERT_TRUE(maker.save(path.string(), "en-US"));
        docx_test::Xml xml(entry(docx_test::read_zip(path), "word/document.xml"));
        const pugi::xml_node ind = xml.node("//w:body/w:p[.//w:t[starts-with(., 'Paragraph on page')]]/w:pPr/w:ind");
        ASSERT_TRUE(ind);
        EXPECT_STREQ(ind.attribute("w:left").value(), "720");
        EXPECT_STREQ(ind.attribute("w:firstLine").value(), c.first_line_attr);
        EXPECT_STREQ(ind.attribute("w:hanging").value(), c.hanging_attr);
    }
}
