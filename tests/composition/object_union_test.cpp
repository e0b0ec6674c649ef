#include "composition/object_union.h"

#include "../layout/line_fixtures.h"
#include "layout_needs_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

using qel_test::kRunningTextNeeds;
using qel_test::kTextLayerNeeds;
using qel_test::kWordFlowNeeds;
using namespace olvan::common;
using quarnel::base::RegionAnalysisOptions;
using quarnel::core::has_counted_margin_line_numbers;
using quarnel::core::ObjectUnion;
using quarnel::core::try_split_margin_line_numbers;
using quarnel::utils::QELAlgorithm;

namespace {

// A span of `text` at (x, top), `advance` points per char, 10 points high.
TextSpan make_span(const std::string& text, float x, float top, float advance = 6.0f, float size = 10.0f) {
    TextSpan s;
    for (size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = static_cast<unsigned char>(text[i]);
        c.char_code = c.unicode;
        c.box = Rect(x + advance * i, top, x + advance * (i + 1), top + 10.0f);
        c.origin = Point{x + advance * i, top + 8.0f};
        c.ascent = 8.0f;
        c.descent = -2.0f;
        c.source_index = static_cast<int32_t>(i);
        s.chars.push_back(c);
    }
    s.style.font_size = size;
    s.cleanup();
    s.rebuild_text();
    return s;
}

void run(Page& page, std::vector<Object> detections, const LayoutNeeds& needs = kRunningTextNeeds,
         const RegionAnalysisOptions& options = RegionAnalysisOptions{}) {
    ObjectUnion::object_union(detections, needs, options, page, nullptr, nullptr, "", nullptr);
}

// The text of a block without blanks, lines ended by "/".
std::string block_text(const PageObject& block) {
    std::string raw;
    if (const TextObject* t = block.get_text()) raw = t->get_text(true);
    std::string out;
    for (const char c : raw) {
        if (c == '\n') {
            out += '/';
        } else if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Every visible char of the page's blocks and frames, counted by code point.
std::map<int32_t, int> visible_chars(const Page& page) {
    std::map<int32_t, int> out;
    const auto count_text = [&](const TextObject& t) {
        for (const auto& l : t.lines)
            for (const auto& s : l.spans)
                for (const auto& c : s.chars)
                    if (c.unicode > 32) ++out[c.unicode];
    };
    const auto count_block = [&](const PageObject& b) {
        if (const TextObject* t = b.get_text()) count_text(*t);
        if (const CatalogueObject* c = b.get_catalogue()) {
            for (const auto& e : c->entries) count_text(e.text);
        }
    };
    for (const auto& b : page.objects) count_block(b);
    for (const auto& f : page.fat_objects)
        for (const auto& b : f.objects) count_block(b);
    return out;
}

std::map<int32_t, int> visible_chars(const std::vector<TextSpan>& spans) {
    std::map<int32_t, int> out;
    for (const auto& s : spans)
        for (const auto& c : s.chars)
            if (c.unicode > 32) ++out[c.unicode];
    return out;
}

}  // namespace

TEST(ObjectUnionTest, SpansGoToTheFirstRegionHoldingOrNearTheirVisibleCentre) {
    struct Case {
        const char* name;
        TextSpan span;
        std::vector<Object> regions;
        std::string expected_first;  // text of the block built from region 0 ("" none)
    } cases[] = {
        {"centred in both: first wins",
         make_span("alpha", 100, 100),
         {Object(kTitle, Rect(90, 90, 200, 120), 0.9f), Object(kParagraph, Rect(80, 80, 300, 130), 0.9f)},
         "alpha"},
        // Centre at y 105, region ends at 101: within half the font size (5).
        {"near by half the size", make_span("beta", 100, 100), {Object(kTitle, Rect(90, 60, 200, 101), 0.9f)}, "beta"},
        {"too far", make_span("gamma", 100, 100), {Object(kTitle, Rect(90, 60, 200, 99), 0.9f)}, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.spans = {c.span};
        run(page, c.regions);
        ASSERT_EQ(page.objects.size(), 1u);
        EXPECT_TRUE(page.spans.empty());
        EXPECT_EQ(page.objects[0].type, c.expected_first.empty() ? kParagraph : kTitle);
        if (!c.expected_first.empty()) {
            EXPECT_EQ(block_text(page.objects[0]), c.expected_first + "/");
        }
    }

    // Leading blanks do not move the ownership point: the visible glyphs sit in the region.
    Page page;
    TextSpan padded = make_span("          x", 0, 100);  // x at 60..66
    page.spans = {padded};
    run(page, {Object(kTitle, Rect(58, 95, 70, 115), 0.9f)});
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].type, kTitle);

    // A rotated span never belongs to a region: it becomes a frame.
    Page turned;
    TextSpan r = make_span("turn", 100, 100);
    r.angle = 0.5f;
    turned.other_spans = {r};
    run(turned, {Object(kTitle, Rect(0, 0, 600, 800), 0.9f)});
    EXPECT_TRUE(turned.objects.empty());
    ASSERT_EQ(turned.fat_objects.size(), 1u);
    EXPECT_TRUE(turned.fat_objects[0].is_single_column);
    ASSERT_EQ(turned.fat_objects[0].objects.size(), 1u);
    EXPECT_EQ(turned.fat_objects[0].objects[0].number, 1);
    EXPECT_EQ(turned.fat_objects[0].objects[0].confidence, 1.0f);
    EXPECT_TRUE(turned.other_spans.empty());
}

// The texts of the page's spans, blanks at their ends left out.
std::vector<std::string> span_texts(const Page& page) {
    std::vector<std::string> out;
    for (TextSpan s : page.spans) {
        s.rebuild_text();
        std::string t = s.text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        while (!t.empty() && t.front() == ' ') t.erase(t.begin());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A region's edge cuts a span only when the span reaches more than 5 points beyond it, and never
// inside a word: a word the edge parts stays whole on the side holding most of its glyphs (on a
// tie, the side of its first glyph). Glyphs are 2 points wide; the region spans x 100 to 200.
TEST(ObjectUnionTest, SpansAreCutAtRegionEdgesFarBeyondAndNeverInsideAWord) {
    const std::string a20(20, 'a');
    struct Case {
        const char* name;
        float left;
        std::string text;
        std::vector<std::string> pieces;  // sorted
    } cases[] = {
        {"4 beyond", 150, std::string(25, 'a') + " b", {std::string(25, 'a') + " b"}},
        {"8 beyond, the edge in a word space", 150, std::string(26, 'a') + " bb", {std::string(26, 'a'), "bb"}},
        {"the right edge inside a word mostly within", 150, a20 + " bbbbbbbb", {a20 + " bbbbbbbb"}},
        {"the right edge inside a word mostly beyond",
         150,
         std::string(23, 'a') + " bbbbbbbb",
         {std::string(23, 'a'), "bbbbbbbb"}},
        {"the left edge inside a word, half of it outside", 94, "bbbbbb " + a20, {a20, "bbbbbb"}},
        {"the left edge inside a word mostly within", 94, "bbbbbbbbbb " + a20, {"bbbbbbbbbb " + a20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.spans = {make_span(c.text, c.left, 100, 2.0f)};
        ObjectUnion::split_textspans_by_objects({Object(kParagraph, Rect(100, 95, 200, 115), 0.9f)}, page);
        EXPECT_EQ(span_texts(page), c.pieces);
    }
    // Ideographs are words of their own: CJK text is cut at the glyph the edge passes.
    {
        Page page;
        page.spans = {make_span(std::string(30, 'x'), 150, 100, 2.0f)};
        for (Char& ch : page.spans[0].chars) ch.unicode = ch.char_code = 0x6587;
        ObjectUnion::split_textspans_by_objects({Object(kParagraph, Rect(100, 95, 200, 115), 0.9f)}, page);
        EXPECT_EQ(page.spans.size(), 2u);
    }
    // The grown rect stops at the page origin: a span from -0.5 crosses a region starting at 3.
    Page page;
    page.spans = {make_span("ab cdef", -0.5f, 100, 2.0f)};
    ObjectUnion::split_textspans_by_objects({Object(kParagraph, Rect(3, 95, 200, 115), 0.9f)}, page);
    EXPECT_EQ(span_texts(page), (std::vector<std::string>{"ab", "cdef"}));
}

// Among many spans only the one a region's edge crosses is cut, in its place in the list; the
// spans before and after it keep theirs. A figure over a span cuts nothing.
TEST(ObjectUnionTest, OnlyTheSpanARegionCrossesIsCutInPlace) {
    const auto texts_in_order = [](const Page& page) {
        std::vector<std::string> out;
        for (TextSpan s : page.spans) {
            s.rebuild_text();
            while (!s.text.empty() && s.text.back() == ' ') s.text.pop_back();
            out.push_back(s.text);
        }
        return out;
    };
    const auto make_page = [] {
        Page page;
        page.spans = {make_span("before", 100, 60, 2.0f), make_span(std::string(26, 'a') + " bb", 150, 100, 2.0f),
                      make_span("after", 100, 140, 2.0f)};
        return page;
    };
    Page page = make_page();
    ObjectUnion::split_textspans_by_objects(
        {Object(kParagraph, Rect(90, 55, 200, 155), 0.9f), Object(kParagraph, Rect(100, 95, 200, 115), 0.9f)}, page);
    EXPECT_EQ(texts_in_order(page), (std::vector<std::string>{"before", std::string(26, 'a'), "bb", "after"}));

    Page under_figure = make_page();
    ObjectUnion::split_textspans_by_objects({Object(kFigure, Rect(100, 95, 200, 115), 0.9f)}, under_figure);
    EXPECT_EQ(texts_in_order(under_figure),
              (std::vector<std::string>{"before", std::string(26, 'a') + " bb", "after"}));
}

// A region found in the middle of a line that another region holds whole (a few figures of a
// code line read as a heading) leaves the line whole; alone, or inside a table region, it cuts.
TEST(ObjectUnionTest, ARegionInsideALinesRegionDoesNotTakeTheMiddleOutOfTheLine) {
    const std::string text = "450, 390, 467, 654,  30, 542, 334, 432, 421,";
    const Object middle(kTitle, Rect(300, 97, 354.5, 112), 0.9f);  // over "334, 432,"
    struct Case {
        const char* name;
        std::vector<Object> detections;
        std::size_t pieces;
    } cases[] = {
        {"inside a paragraph region over the line", {middle, Object(kParagraph, Rect(119, 97, 390, 112), 0.9f)}, 1},
        {"alone", {middle}, 3},
        {"inside a table region", {middle, Object(kStandardTable, Rect(110, 90, 400, 130), 0.9f)}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.spans = {make_span(text, 120, 100)};
        ObjectUnion::split_textspans_by_objects(c.detections, page);
        EXPECT_EQ(page.spans.size(), c.pieces);
    }
    // Run whole, the line is one block of the enclosing region.
    Page page;
    page.spans = {make_span(text, 120, 100)};
    run(page, {middle, Object(kParagraph, Rect(119, 97, 390, 112), 0.9f)});
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].type, kParagraph);
}

TEST(ObjectUnionTest, NestedRegionOfTheSameTypeWithARowContinuationIsMerged) {
    // A small region holding "left" whose row continues with "right" inside the larger region.
    const auto make_page = [] {
        Page page;
        page.spans = {make_span("left", 100, 100), make_span("right", 160, 100), make_span("below", 100, 130)};
        return page;
    };
    const Object small(kParagraph, Rect(95, 95, 130, 115), 0.9f);
    const Object large(kParagraph, Rect(90, 90, 300, 145), 0.9f);
    Page merged = make_page();
    run(merged, {small, large});
    ASSERT_EQ(merged.objects.size(), 1u);
    EXPECT_EQ(block_text(merged.objects[0]), "leftright/below/");

    // Another type is never merged.
    Page typed = make_page();
    Object small_title = small;
    small_title.type = kTitle;
    run(typed, {small_title, large});
    EXPECT_EQ(typed.objects.size(), 2u);
}

TEST(ObjectUnionTest, EverySpanEndsInExactlyOneBlockInReadingRows) {
    Page page;
    page.spans = {make_span("Heading", 72, 60), make_span("body one", 72, 100), make_span("body two", 72, 114),
                  make_span("stray", 400, 300), make_span("right", 300, 60),    make_span("cell", 80, 500)};
    page.other_spans = {make_span("sideways", 20, 400)};
    page.other_spans[0].angle = 1.5708f;
    const auto before = [&] {
        auto all = visible_chars(page.spans);
        for (const auto& [k, v] : visible_chars(page.other_spans)) all[k] += v;
        return all;
    }();
    run(page, {Object(kTitle, Rect(70, 58, 130, 72), 0.9f), Object(kParagraph, Rect(70, 98, 200, 126), 0.9f),
               Object(kFigure, Rect(390, 290, 500, 320), 0.9f), Object(kStandardTable, Rect(70, 490, 300, 520), 0.9f)});
    EXPECT_TRUE(page.spans.empty());
    EXPECT_TRUE(page.other_spans.empty());
    EXPECT_EQ(visible_chars(page), before);

    std::vector<std::string> texts;
    for (const auto& b : page.objects) texts.push_back(block_text(b));
    // Rows top to bottom, left to right; text on a picture is ordinary unowned text; the table
    // region's text comes back as a paragraph until tables are recognised.
    const std::vector<std::string> expected = {"Heading/", "right/", "bodyone/bodytwo/", "stray/", "cell/"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(page.objects[0].type, kTitle);
    EXPECT_EQ(page.fat_objects.size(), 1u);
}

TEST(ObjectUnionTest, LinksAreLaidOnRunsOnlyForFormatsThatWriteThem) {
    // A web link over "manual" and a link into the document over "here" in a paragraph region,
    // and a web link over the unowned "stray": laid on the runs they cut them at their edges;
    // a text-only format gets the runs as built, with the same text, and the page keeps its links.
    const auto make_page = [] {
        Page page;
        page.spans = {make_span("see the manual here", 72, 100), make_span("stray", 72, 400)};
        Hyperlink web;
        web.rect = Rect(72 + 6 * 8, 98, 72 + 6 * 14, 112);
        web.uri = "https://example.org/manual";
        Hyperlink inside;
        inside.rect = Rect(72 + 6 * 15, 98, 72 + 6 * 19, 112);
        inside.dest_page = 3;
        Hyperlink stray;
        stray.rect = Rect(70, 398, 104, 412);
        stray.uri = "https://example.org/stray";
        page.hyperlinks = {web, inside, stray};
        return page;
    };
    const std::vector<Object> regions = {Object(kParagraph, Rect(70, 98, 300, 112), 0.9f)};
    struct Case {
        const char* name;
        LayoutNeeds needs;
        bool links;
    } cases[] = {{"format writing links", kRunningTextNeeds, true}, {"text only", qel_test::kTextOnlyNeeds, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = make_page();
        run(page, regions, c.needs);
        ASSERT_EQ(page.objects.size(), 2u);
        EXPECT_EQ(block_text(page.objects[0]), "seethemanualhere/");
        EXPECT_EQ(block_text(page.objects[1]), "stray/");
        std::map<std::string, std::string> linked;  // run text without blanks -> its link
        std::size_t runs = 0;
        for (const PageObject& block : page.objects) {
            for (const TextLine& line : block.get_text()->lines) {
                for (const TextSpan& span : line.spans) {
                    ++runs;
                    const std::string& link =
                        span.style.hyperlink_uri.empty() ? span.style.link_anchor : span.style.hyperlink_uri;
                    std::string word = span.text;
                    std::erase(word, ' ');
                    if (!link.empty()) linked[word] = link;
                }
            }
        }
        if (c.links) {
            EXPECT_EQ(linked.size(), 3u);
            EXPECT_EQ(linked["manual"], "https://example.org/manual");
            EXPECT_EQ(bookmark_name_page(linked["here"]), 3);
            EXPECT_EQ(linked["stray"], "https://example.org/stray");
        } else {
            EXPECT_TRUE(linked.empty());
            EXPECT_EQ(runs, 2u);
        }
        ASSERT_EQ(page.hyperlinks.size(), 3u);
        EXPECT_EQ(page.hyperlinks[0].uri, "https://example.org/manual");
    }
}

// The strokes of a region's lines come from the page's rules as the stroke matcher finds them;
// the rules out of any line's reach are not looked at, and the answer is the matcher's own at the
// edges of that reach too.
TEST(ObjectUnionTest, LineStrokesAreTheMatchersWithinReachOfTheLines) {
    const auto rule = [](float left, float right, float y) {
        PathObject p;
        p.shape_type = kShapeLine;
        p.is_stroked = true;
        p.line_width = 1.0f;
        p.commands = {PathCommand{kPathMoveTo, {{left, y}}}, PathCommand{kPathLineTo, {{right, y}}}};
        p.bounds = Rect(left, y - 0.5f, right, y + 0.5f);
        return p;
    };
    const auto line = [](float top) {
        TextLine l;
        l.spans = {make_span("a word here", 0, top)};  // 0 to 66 across, 10 points high
        l.cleanup(false);
        return l;
    };
    TextLine broken = line(100);
    broken.bbox.bottom = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<PathObject> paths;
        std::size_t strokes;
    } cases[] = {
        {"underline at the foot", {line(100)}, {rule(0, 60, 109)}, 1},
        {"underline just within the reach", {line(100)}, {rule(0, 60, 112.4f)}, 1},
        {"rule touching the reach", {line(100)}, {rule(0, 60, 112.5f)}, 0},
        {"rule just beyond the reach", {line(100)}, {rule(0, 60, 112.6f)}, 0},
        {"strike-out on the second line", {line(60), line(100)}, {rule(0, 60, 30), rule(0, 60, 105)}, 1},
        {"rule beside the line", {line(100)}, {rule(66, 90, 109)}, 0},
        {"rules far away", {line(100)}, {rule(0, 60, 300), rule(200, 260, 109)}, 0},
        {"line without a finite box", {broken}, {rule(0, 60, 109)}, 0},
        {"no lines", {}, {rule(0, 60, 109)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Stroke> expected_strokes;
        std::vector<PathObject> expected_paths = c.paths;
        int expected_reports = 0;
        QELAlgorithm::match_path_stroke_new(c.lines, expected_strokes, expected_paths, 2.0f,
                                            [&](const PathObject&, int) { ++expected_reports; });
        ASSERT_EQ(expected_strokes.size(), c.strokes);

        Page page;
        page.paths.line_segments = c.paths;
        int reports = 0;
        ObjectUnion::match_line_strokes(c.lines, page, [&](const PathObject&, int) { ++reports; });
        ASSERT_EQ(page.strokes.size(), expected_strokes.size());
        for (std::size_t i = 0; i < page.strokes.size(); ++i) {
            EXPECT_EQ(page.strokes[i].shape_type, expected_strokes[i].shape_type);
            EXPECT_EQ(page.strokes[i].rect, expected_strokes[i].rect);
        }
        ASSERT_EQ(page.paths.line_segments.size(), expected_paths.size());
        for (std::size_t i = 0; i < expected_paths.size(); ++i) {
            EXPECT_EQ(page.paths.line_segments[i].bounds, expected_paths[i].bounds);
        }
        EXPECT_EQ(reports, expected_reports);
    }
}

TEST(ObjectUnionTest, SearchablePdfOcrPagesKeepOneBlockPerSpanInSpanOrder) {
    Page page;
    page.needs_ocr = true;
    page.spans = {make_span("second", 72, 200), make_span("first", 72, 100)};
    page.spans[0].is_ocr = page.spans[1].is_ocr = true;
    run(page, {Object(kParagraph, Rect(0, 0, 600, 800), 0.9f)}, kTextLayerNeeds);
    ASSERT_EQ(page.objects.size(), 2u);
    EXPECT_EQ(block_text(page.objects[0]), "second/");
    EXPECT_EQ(block_text(page.objects[1]), "first/");
}

TEST(ObjectUnionTest, RegionAnalysisChoosesTheParserByRegionAndFormat) {
    // A formula region with formulas as pictures stays one block of its type with its rect.
    {
        Page page;
        page.spans = {make_span("a", 72, 100), make_span("b", 300, 100)};
        RegionAnalysisOptions o;
        o.formula_as_image = true;
        run(page, {Object(kFormula, Rect(70, 95, 400, 115), 0.9f)}, kRunningTextNeeds, o);
        ASSERT_EQ(page.objects.size(), 1u);
        EXPECT_EQ(page.objects[0].type, kFormula);
    }
    // A list region of three lines that no parser takes dissolves into one-line paragraphs
    // for formats other than Word and PowerPoint.
    {
        Page page;
        page.spans = {make_span("one", 72, 100), make_span("two", 72, 114), make_span("three", 72, 128)};
        run(page, {Object(kOrderedList, Rect(70, 95, 400, 140), 0.9f)});
        ASSERT_EQ(page.objects.size(), 3u);
        for (const auto& b : page.objects) EXPECT_EQ(b.type, kParagraph);
    }
    // Where region text is cut into the blocks the page shows (Word's flow, and slides without
    // it) the same region stays together as one block of the list's type.
    for (const LayoutNeeds& needs :
         {kWordFlowNeeds, LayoutNeeds{.floating_frames = true, .split_region_blocks = true}}) {
        SCOPED_TRACE(needs.word_flow ? "Word flow" : "slides");
        Page page;
        page.spans = {make_span("one", 72, 100), make_span("two", 72, 114), make_span("three", 72, 128)};
        run(page, {Object(kOrderedList, Rect(70, 95, 400, 140), 0.9f)}, needs);
        ASSERT_EQ(page.objects.size(), 1u);
        EXPECT_EQ(page.objects[0].type, kOrderedList);
    }
    // A table of contents becomes a catalogue with its entries.
    {
        Page page;
        page.spans = {make_span("Introduction ........ 5", 72, 100), make_span("Scope ........ 9", 72, 114)};
        run(page, {Object(kCatalogue, Rect(70, 95, 400, 130), 0.9f)});
        ASSERT_EQ(page.objects.size(), 1u);
        const CatalogueObject* toc = page.objects[0].get_catalogue();
        ASSERT_NE(toc, nullptr);
        ASSERT_EQ(toc->entries.size(), 2u);
        EXPECT_EQ(toc->entries[0].title, L"Introduction");
        EXPECT_EQ(toc->entries[0].page_number, 5);
    }
    // Word: margin line numbers make every numbered line its own paragraph with a break.
    {
        Page page;
        for (int i = 0; i < 4; ++i)
            page.spans.push_back(make_span(std::to_string(5 + i) + "        text line", 72, 100 + 14 * i));
        run(page, {Object(kParagraph, Rect(70, 95, 400, 160), 0.9f)}, kWordFlowNeeds);
        ASSERT_EQ(page.objects.size(), 4u);
        for (const auto& b : page.objects) {
            ASSERT_EQ(b.get_text()->lines.size(), 1u);
            EXPECT_TRUE(b.get_text()->lines[0].is_line_break);
        }
    }
}

namespace {

TextLine numbered_line(const std::string& text, float top, float advance = 7.0f) {
    TextLine l;
    l.spans.push_back(make_span(text, 72, top, advance));
    l.cleanup();
    return l;
}

}  // namespace

TEST(ObjectUnionTest, MarginLineNumbersNeedFourRunningNumbersAndAGap) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        bool expected;
    } cases[] = {
        {"three lines", {"1 alpha", "2 beta", "3 gamma"}, false},
        {"from five", {"5 alpha", "6 beta", "7 gamma", "8 delta"}, true},
        {"from zero", {"0 alpha", "1 beta", "2 gamma", "3 delta"}, true},
        {"gap in numbering", {"1 alpha", "2 beta", "4 gamma", "5 delta"}, false},
        {"seven digits", {"1234567 a", "1234568 b", "1234569 c", "1234570 d"}, false},
        {"digits into letters", {"12abc", "13 b", "14 c", "15 d"}, false},
        {"letter first", {"a 1", "b 2", "c 3", "d 4"}, false},
        {"three digits one space", {"100 a", "101 b", "102 c", "103 d"}, false},
        {"number only", {"1 ", "2 ", "3 ", "4 "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines;
        for (size_t i = 0; i < c.texts.size(); ++i) lines.push_back(numbered_line(c.texts[i], 100 + 14.0f * i));
        std::vector<TextLine> numbers{TextLine{}}, bodies;
        EXPECT_EQ(try_split_margin_line_numbers(lines, &numbers, &bodies), c.expected);
        if (c.expected) {
            ASSERT_EQ(numbers.size(), lines.size());
            EXPECT_EQ(numbers[1].spans[0].text, c.texts[1].substr(0, 1));
            EXPECT_FALSE(bodies[1].spans.empty());
        } else {
            EXPECT_EQ(numbers.size(), 1u);  // untouched
        }
    }
    // The number alone in its span, the text in a second span far right: accepted; a lone
    // number span: refused.
    std::vector<TextLine> split, lone;
    for (int i = 0; i < 4; ++i) {
        TextLine l;
        l.spans.push_back(make_span(std::to_string(i + 1), 72, 100 + 14.0f * i));
        lone.push_back(l);
        l.spans.push_back(make_span("body", 120, 100 + 14.0f * i));
        split.push_back(l);
    }
    EXPECT_TRUE(try_split_margin_line_numbers(split, nullptr, nullptr));
    EXPECT_FALSE(try_split_margin_line_numbers(lone, nullptr, nullptr));
}

namespace {

// Lines of a page numbered in its margin: row i (0-based) carries the number `numbers[i]` (0 for
// none) in a span of its own at `number_x`, its text at x 72, or at `text_x` for numbered rows.
std::vector<TextLine> margin_numbered_rows(const std::vector<int>& numbers, float number_x = 40.0f,
                                           float text_x = 72.0f) {
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const float top = 100.0f + 14.0f * static_cast<float>(i);
        TextLine l;
        if (numbers[i] > 0) l.spans.push_back(make_span(std::to_string(numbers[i]), number_x, top, 5.0f));
        l.spans.push_back(
            make_span(i % 2 == 0 ? "ragged row of text" : "short row", numbers[i] > 0 ? text_x : 72.0f, top, 5.0f));
        l.cleanup();
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace

// Numbers every few lines count the lines: they stand that many lines apart, go up by that step
// and are multiples of it, in the margin left of every line, their text on the lines' left edge.
TEST(ObjectUnionTest, MarginNumbersEveryFewLinesCountTheLines) {
    struct Case {
        const char* name;
        std::vector<int> numbers;
        float number_x;
        float text_x;
        bool expected;
    } cases[] = {
        {"every fifth line", {0, 0, 0, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 15, 0}, 40, 72, true},
        {"two numbers are enough", {0, 0, 10, 0, 0, 0, 0, 15, 0}, 40, 72, true},
        {"every other line", {0, 2, 0, 4, 0, 6}, 40, 72, true},
        {"one number", {0, 0, 0, 0, 5, 0, 0}, 40, 72, false},
        {"every line is the running column", {1, 2, 3, 4, 5}, 40, 72, false},
        {"numbers four lines apart step five", {5, 0, 0, 0, 10, 0, 0, 0, 15}, 40, 72, false},
        {"step changes", {5, 0, 0, 0, 0, 10, 0, 0, 20}, 40, 72, false},
        {"not multiples of the step", {0, 7, 0, 0, 0, 0, 12, 0}, 40, 72, false},
        {"number at the text's edge", {0, 0, 0, 0, 5, 0, 0, 0, 0, 10}, 72, 90, false},
        {"numbered text indented", {0, 0, 0, 0, 5, 0, 0, 0, 0, 10}, 40, 84, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_counted_margin_line_numbers(margin_numbered_rows(c.numbers, c.number_x, c.text_x)), c.expected);
    }
}
