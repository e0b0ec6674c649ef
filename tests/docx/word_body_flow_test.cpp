// The Word builder over a page set in page layout: the text frames that stand one below the
// other down the page become paragraphs of the body flow, each placed by its space before and
// indents where its frame stood; frames that the flow cannot place as they stand keep their
// text boxes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "docx_test_support.h"
#include "formats/word/builder/docx_maker.h"
#include "model/page.h"
#include "reader_support.h"

namespace fs = std::filesystem;
using namespace quarnel::conversion::docx;
using olvan::common::FatObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

// One line of 10-point text set at an exact 12-point pitch, in the box `r`.
PageObject line_block(const std::string& text, Rect r, float size = 10.0f, float pitch = 12.0f) {
    PageObject o(olvan::common::kParagraph, r);
    auto t = std::make_unique<TextObject>();
    t->rect = r;
    t->line_spacing_rule = 0;
    t->line_spacing = pitch;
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

// One line set from `runs` (text and type size, each a span of its own) at an exact `pitch`.
PageObject runs_block(const std::vector<std::pair<std::string, float>>& runs, Rect r, float pitch) {
    PageObject o = line_block(runs.front().first, r, runs.front().second, pitch);
    auto& line = o.get_text()->lines.front();
    for (std::size_t i = 1; i < runs.size(); ++i) {
        olvan::common::TextSpan span = line.spans.front();
        span.text = runs[i].first;
        span.style.font_size = runs[i].second;
        line.spans.push_back(span);
    }
    return o;
}

// `o` with a glyph per letter of its one span, each standing on the baseline `y`.
PageObject on_baseline(PageObject o, float y) {
    auto& span = o.get_text()->lines.front().spans.front();
    const float step = (span.bbox.right - span.bbox.left) / static_cast<float>(span.text.size());
    for (std::size_t i = 0; i < span.text.size(); ++i) {
        olvan::common::Char c;
        c.unicode = static_cast<unsigned char>(span.text[i]);
        c.origin = {span.bbox.left + step * static_cast<float>(i), y};
        c.box = Rect(c.origin.x, y - 8, c.origin.x + step, y + 2);
        span.chars.push_back(c);
    }
    return o;
}

// A letter page in page layout: every block in the page's one frame, each keeping its place.
Page layout_page(std::vector<PageObject> blocks) {
    Page p;
    p.page_index = 1;
    p.width = 612;
    p.height = 792;
    p.margin_left = p.margin_right = p.margin_bottom = 36;
    p.margin_top = 36;
    p.header_distance = 18;
    p.footer_distance = 18;
    FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = Rect(0, 0, 612, 792);
    frame.objects = std::move(blocks);
    p.fat_objects.push_back(std::move(frame));
    return p;
}

// Two lines of 10-point words, 12 points apart, in the box `r` (its top line's box from `r.top`):
// a paragraph whose first line the reader wraps into the second.
PageObject wrapped_block(const std::string& first, const std::string& second, Rect r) {
    PageObject o = line_block(first, r);
    TextObject& t = *o.get_text();
    t.lines[0].bbox = t.lines[0].spans[0].bbox = Rect(r.left, r.top, r.right, r.top + 12);
    olvan::common::TextLine next = t.lines[0];
    next.bbox = next.spans[0].bbox = Rect(r.left, r.top + 12, r.right, r.top + 24);
    next.spans[0].text = second;
    t.lines.push_back(next);
    return o;
}

fs::path write(const fs::path& dir, const std::string& name, std::vector<Page> pages, bool flow) {
    DocxMaker maker;
    maker.flow_text_frames = flow;
    maker.set_pages(pages);
    const fs::path out = dir / (name + ".docx");
    EXPECT_TRUE(maker.save(out.string(), "en-US"));
    return out;
}

docx_test::Xml build(std::vector<Page> pages, bool flow,
                     std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> drawings = {}) {
    docx_test::TempFolder dir;
    DocxMaker maker;
    maker.flow_text_frames = flow;
    if (!drawings.empty()) maker.set_drawing_path_groups_for_pages(std::move(drawings));
    maker.set_pages(pages);
    const fs::path out = dir.path / "flow.docx";
    EXPECT_TRUE(maker.save(out.string(), "en-US"));
    return docx_test::Xml(docx_test::zip_part(out, "word/document.xml"));
}

// The body paragraph (outside any frame) whose text is `text`.
pugi::xml_node flow_paragraph(const docx_test::Xml& x, const std::string& text) {
    return x.node(("//w:body/w:p[w:r/w:t='" + text + "']").c_str());
}

}  // namespace

TEST(WordBodyFlow, LinesDownThePageBecomeBodyParagraphsAtTheirFramesPlaces) {
    std::vector<PageObject> blocks;
    blocks.push_back(line_block("first", Rect(72, 100, 300, 112)));
    blocks.push_back(line_block("second", Rect(90, 130, 300, 142)));
    blocks.push_back(line_block("third", Rect(36, 700, 300, 712)));
    const docx_test::Xml x = build({layout_page(std::move(blocks))}, true);
    EXPECT_EQ(x.count("//w:txbxContent"), 0u);
    // The body starts at the top margin (720 twips) below three collapsed paragraphs of one twip
    // each (the page's anchor, its section start and the flow's opening); each line's top is its
    // frame's top: 2000 twips, then 2600, then 14000, each line 240 twips high, each indented
    // from the left margin of 36 points.
    const struct {
        const char* text;
        int before;
        int left;
    } want[] = {{"first", 2000 - 723, 1440 - 720}, {"second", 2600 - 2240, 1800 - 720}, {"third", 14000 - 2840, 0}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.text);
        const pugi::xml_node p = flow_paragraph(x, w.text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p.select_node("w:pPr/w:spacing/@w:before").attribute().as_int(), w.before);
        EXPECT_EQ(p.select_node("w:pPr/w:spacing/@w:line").attribute().as_int(), 240);
        EXPECT_STREQ(p.select_node("w:pPr/w:spacing/@w:lineRule").attribute().value(), "exact");
        EXPECT_EQ(p.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), w.left);
    }
    // The page keeps its margins and band distances.
    for (const auto& m : x.doc.select_nodes("//w:sectPr/w:pgMar")) {
        EXPECT_EQ(m.node().attribute("w:top").as_int(), 720);
        EXPECT_EQ(m.node().attribute("w:bottom").as_int(), 720);
        EXPECT_EQ(m.node().attribute("w:header").as_int(), 360);
        EXPECT_EQ(m.node().attribute("w:footer").as_int(), 360);
    }
    // Off, every line keeps its frame.
    const docx_test::Xml off = build({layout_page([] {
                                         std::vector<PageObject> b;
                                         b.push_back(line_block("first", Rect(72, 100, 300, 112)));
                                         return b;
                                     }())},
                                     false);
    EXPECT_EQ(off.count("//w:body/w:p[w:r/w:t]"), 0u);
    EXPECT_EQ(off.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='first']"), 1u);
}

TEST(WordBodyFlow, AHeaderBandTooCloseToTheTopMarginLowersTheMarginClearOfIt) {
    // Header at 0, top margin 0: a reader keeps room below the header's line before the body, so
    // the page's top margin is lowered to 3 points (60 twips) and the flow placed from there.
    std::vector<PageObject> blocks;
    blocks.push_back(line_block("below the head", Rect(72, 100, 300, 112)));
    Page page = layout_page(std::move(blocks));
    page.margin_top = 0;
    page.header_distance = 0;
    const docx_test::Xml x = build({std::move(page)}, true);
    for (const auto& m : x.doc.select_nodes("//w:sectPr/w:pgMar")) EXPECT_EQ(m.node().attribute("w:top").as_int(), 60);
    const pugi::xml_node p = flow_paragraph(x, "below the head");
    ASSERT_TRUE(p);
    EXPECT_EQ(p.select_node("w:pPr/w:spacing/@w:before").attribute().as_int(), 2000 - 63);
}

TEST(WordBodyFlow, ALineThatStartsOnTheRowOfAFlowedLineContinuesItAfterATab) {
    // A term and its description on one row: the description follows the term after a tab, its
    // wrapped lines hanging from the tab's stop at its own left edge.
    std::vector<PageObject> blocks;
    blocks.push_back(line_block("term", Rect(72, 100, 130, 112)));
    blocks.push_back(line_block("description", Rect(200, 100, 540, 112)));
    blocks.push_back(line_block("next", Rect(72, 130, 540, 142)));
    const docx_test::Xml x = build({layout_page(std::move(blocks))}, true);
    EXPECT_EQ(x.count("//w:txbxContent"), 0u);
    const pugi::xml_node row = x.node("//w:body/w:p[w:r/w:t='term']");
    ASSERT_TRUE(row);
    EXPECT_EQ(row.select_nodes("w:r/w:t").size(), 2u);
    EXPECT_STREQ(row.select_node("(w:r/w:t)[2]").node().text().get(), "description");
    EXPECT_EQ(row.select_nodes("w:r/w:tab").size(), 1u);
    EXPECT_EQ(row.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), 4000 - 720);
    EXPECT_EQ(row.select_node("w:pPr/w:ind/@w:hanging").attribute().as_int(), 4000 - 1440);
    EXPECT_EQ(row.select_node("w:pPr/w:tabs/w:tab/@w:pos").attribute().as_int(), 4000 - 720);
    // The next line stands where its frame stood, below the row.
    const pugi::xml_node next = flow_paragraph(x, "next");
    ASSERT_TRUE(next);
    EXPECT_EQ(next.select_node("w:pPr/w:spacing/@w:before").attribute().as_int(), 2600 - 2240);
}

TEST(WordBodyFlow, TheFlowTakesTheLongestRunDownThePageInReadingOrder) {
    // Two columns read one after the other: a left column of one tall block and a right one of
    // five lines beside it (one frame of five paragraphs). Taking the first block would leave the
    // five lines in their frame.
    std::vector<PageObject> blocks;
    blocks.push_back(line_block("tall", Rect(72, 100, 200, 300), 10.0f, 200.0f));
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(line_block("line" + std::to_string(i), Rect(320, 110 + 20 * i, 500, 122 + 20 * i)));
    }
    const docx_test::Xml x = build({layout_page(std::move(blocks))}, true);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(flow_paragraph(x, "line" + std::to_string(i))) << i;
    EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='tall']"), 1u);
}

TEST(WordBodyFlow, FramesTheFlowCannotPlaceAsTheyStandKeepTheirTextBoxes) {
    const struct {
        const char* name;
        std::function<void(std::vector<PageObject>&)> add;
        bool front_drawing;
    } cases[] = {
        {"above the top margin", [](auto& b) { b.push_back(line_block("kept", Rect(72, 20, 300, 32))); }, false},
        {"below the bottom margin", [](auto& b) { b.push_back(line_block("kept", Rect(72, 750, 300, 762))); }, false},
        {"turned",
         [](auto& b) {
             b.push_back(line_block("kept", Rect(72, 100, 300, 112)));
             b.back().get_text()->text_angle = 0.5f;
             b.back().get_text()->lines[0].angle = 0.5f;
         },
         false},
        {"set closer than its type is tall",
         [](auto& b) { b.push_back(line_block("kept", Rect(72, 100, 300, 112), 20.0f, 8.0f)); }, false},
        {"under a drawing in front of the text",
         [](auto& b) { b.push_back(line_block("kept", Rect(72, 100, 300, 112))); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        c.add(blocks);
        std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> drawings;
        if (c.front_drawing) {
            qeldocx::model::DrawingPathGroupProperties group;
            group.rect = {80 * 12700, 95 * 12700, 200 * 12700, 120 * 12700};
            group.behindDoc = false;
            drawings.push_back({group});
        }
        const docx_test::Xml x = build({layout_page(std::move(blocks))}, true, drawings);
        EXPECT_FALSE(flow_paragraph(x, "kept"));
        EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='kept']"), 1u);
    }
}

// Lines whose frames reach past the page's right edge: a line set up to the edge, whose slack
// passes it, and a paragraph the reader wraps, as wide as its frame. In the flow each keeps its
// frame's width, its right indent reaching as far past the edge as the frame did.
const char* const kWrapped[] = {"a paragraph that the reader wraps at the right edge of its frame, past the",
                                "edge of the page, into two lines"};

std::vector<PageObject> edge_blocks() {
    std::vector<PageObject> blocks;
    blocks.push_back(line_block("up to the edge", Rect(400, 100, 608, 112)));
    blocks.push_back(wrapped_block(kWrapped[0], kWrapped[1], Rect(300, 150, 611, 174)));
    blocks.push_back(line_block("below them", Rect(72, 200, 300, 212)));
    return blocks;
}

TEST(WordBodyFlow, FramesReachingPastThePageEdgeFlowAsWideAsTheirFrames) {
    const docx_test::Xml x = build({layout_page(edge_blocks())}, true);
    EXPECT_EQ(x.count("//w:txbxContent"), 0u);
    // The page is 612 points wide with margins of 36: a right indent of -720 twips ends a line at
    // the page's edge. The line's frame has 10 points of slack past its text (ending at 618
    // points), the wrapped paragraph's 2 (613 points).
    const struct {
        const char* text;
        int left;
        int right;
    } want[] = {{"up to the edge", (400 - 36) * 20, (612 - 36 - 618) * 20},
                {"wrapped", (300 - 36) * 20, (612 - 36 - 613) * 20},
                {"below them", (72 - 36) * 20, -720}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.text);
        const std::string text =
            std::string(w.text) == "wrapped" ? std::string(kWrapped[0]) + " " + kWrapped[1] : w.text;
        const pugi::xml_node p = flow_paragraph(x, text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), w.left);
        EXPECT_EQ(p.select_node("w:pPr/w:ind/@w:right").attribute().as_int(), w.right);
    }
    // A line that starts right of the page has no place in the flow: it keeps its box.
    std::vector<PageObject> off;
    off.push_back(line_block("off the page", Rect(613, 100, 700, 112)));
    const docx_test::Xml kept = build({layout_page(std::move(off))}, true);
    EXPECT_FALSE(flow_paragraph(kept, "off the page"));
    EXPECT_EQ(kept.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='off the page']"), 1u);
}

// LibreOffice prints every word of the flowed lines within a point of where it prints them from
// their frames, on as many pages.
TEST(WordBodyFlow, LibreOfficePrintsLinesPastThePageEdgeWhereTheirFramesPrintThem) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"}))
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    docx_test::TempFolder dir;
    const std::vector<fs::path> docs{write(dir.path, "flow", {layout_page(edge_blocks())}, true),
                                     write(dir.path, "framed", {layout_page(edge_blocks())}, false)};
    qel_test::libreoffice_to_pdf(docs, dir.path, 300, dir.path / "printed");
    const auto in_frames = qel_test::placed_words(dir.path / "printed" / "framed.pdf");
    const auto in_flow = qel_test::placed_words(dir.path / "printed" / "flow.pdf");
    ASSERT_FALSE(in_frames.empty());
    EXPECT_EQ(in_flow.size(), in_frames.size()) << "words lost or doubled";
    EXPECT_EQ(qel_test::page_count(dir.path / "printed" / "flow.pdf"), 1);
    std::string moved;
    for (const auto& w : qel_test::words_out_of_place(in_frames, in_flow, 1.0)) moved += w.text + " ";
    EXPECT_TRUE(moved.empty()) << moved;
}

// A rule drawn in front of the text (an underline, a table's rule) hides none of it: the lines it
// crosses flow all the same. A drawing of some area keeps them in their boxes.
TEST(WordBodyFlow, LinesUnderAHairlineRuleFlowAndLinesUnderAnAreaKeepTheirBoxes) {
    const struct {
        const char* name;
        qeldocx::model::RectEmu rule;  // points
        bool flows;
    } cases[] = {
        {"an underline", {72, 111, 200, 112}, true},
        {"a rule two points thick", {72, 110, 200, 112}, true},
        {"a rule down the line", {150, 95, 151, 120}, true},
        {"a bar three points thick", {72, 109, 200, 112}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        blocks.push_back(line_block("crossed", Rect(72, 100, 300, 112)));
        qeldocx::model::DrawingPathGroupProperties group;
        group.rect = {c.rule.x0 * 12700, c.rule.y0 * 12700, c.rule.x1 * 12700, c.rule.y1 * 12700};
        group.behindDoc = false;
        const docx_test::Xml x = build({layout_page(std::move(blocks))}, true, {{group}});
        EXPECT_EQ(static_cast<bool>(flow_paragraph(x, "crossed")), c.flows);
        EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='crossed']"), c.flows ? 0u : 1u);
    }
}

TEST(WordBodyFlow, WhenTheHeaderHoldsNothingTheFlowStartsAtTheLinesAboveTheTopMargin) {
    // Top margin 72 points, header at 18: the layout set the margin by the body's column, and the
    // page's first lines stand above it. With nothing in the header the flow starts at the first
    // line (clear of the header: 18 points and 3 more); a header band keeps the margin, and the
    // lines above it their frames.
    const auto page_of = [](bool header_band, float first_top) {
        std::vector<PageObject> blocks;
        blocks.push_back(line_block("first", Rect(72, first_top, 300, first_top + 12)));
        blocks.push_back(line_block("second", Rect(72, 50, 300, 62)));
        blocks.push_back(line_block("body", Rect(72, 100, 300, 112)));
        Page page = layout_page(std::move(blocks));
        page.margin_top = 72;
        if (header_band) page.headers.push_back(line_block("head", Rect(72, 18, 300, 28)));
        return page;
    };
    const struct {
        const char* name;
        bool header_band;
        float first_top;
        int top_margin;    // the section's top margin, twips
        int first_before;  // the first line's space before when it flows, else -1
    } cases[] = {
        // The margin goes up to the first line's top: the flow's three collapsed paragraphs
        // below it leave the first line 3 twips lower.
        {"header empty", false, 30, 600, 0},
        // The flow starts clear of the header (420 twips) and the line above it, by less than a
        // point, opens the flow that much lower.
        {"a line less than a point above the header's clearance", false, 20.5f, 420, 0},
        {"a line a point and more above the header's clearance", false, 19, 420, -1},
        {"header band", true, 30, 1440, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const docx_test::Xml x = build({page_of(c.header_band, c.first_top)}, true);
        for (const auto& m : x.doc.select_nodes("//w:sectPr/w:pgMar")) {
            EXPECT_EQ(m.node().attribute("w:top").as_int(), c.top_margin);
            EXPECT_EQ(m.node().attribute("w:header").as_int(), 360);
        }
        const pugi::xml_node first = flow_paragraph(x, "first");
        if (c.first_before < 0) {
            EXPECT_FALSE(first);
            EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='first']"), 1u);
        } else {
            ASSERT_TRUE(first);
            EXPECT_EQ(first.select_node("w:pPr/w:spacing/@w:before").attribute().as_int(), c.first_before);
        }
        // The next line, also above the old margin, shares the first one's frame and goes with
        // it, the room between them kept (its top 1000 twips, the first line 240 twips high);
        // the body's line below the margin flows in every case.
        const pugi::xml_node second = flow_paragraph(x, "second");
        EXPECT_EQ(static_cast<bool>(second), c.first_before >= 0);
        if (second) {
            const int first_end = static_cast<int>(c.first_top * 20.0f) + 240;
            EXPECT_EQ(second.select_node("w:pPr/w:spacing/@w:before").attribute().as_int(), 1000 - first_end);
        }
        EXPECT_TRUE(flow_paragraph(x, "body"));
    }
}

TEST(WordBodyFlow, OneGlyphLargerThanItsLineFlowsWithTheLineWhereTheRestOfItsTypeFits) {
    // A 10-point line at a 10-point pitch: the rest of its type fits the pitch's four fifths. A
    // lone glyph up to twice the line's type (a logo's initial) flows with the line; anything
    // else set larger than the pitch holds keeps its frame.
    using Runs = std::vector<std::pair<std::string, float>>;
    const struct {
        const char* name;
        Runs runs;
        bool flows;
    } cases[] = {
        {"a lone glyph at 1.7 times the line's type", {{"T", 17}, {"a", 7}, {"b", 10}, {" likes colors", 10}}, true},
        {"a lone glyph inside the line", {{"the logo ", 10}, {"T", 17}, {" and more", 10}}, true},
        {"a lone glyph at more than twice the line's type", {{"T", 21}, {" likes colors", 10}}, false},
        {"a run of two glyphs at the large size", {{"Ta", 17}, {" likes colors", 10}}, false},
        {"two lone glyphs at the large size", {{"T", 17}, {" likes ", 10}, {"T", 17}}, false},
        {"only lone glyphs, the largest alone too large", {{"T", 17}}, false},
        {"the rest of the type too large for the pitch", {{"T", 17}, {" likes colors", 13}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        blocks.push_back(runs_block(c.runs, Rect(72, 100, 400, 110), 10.0f));
        const docx_test::Xml x = build({layout_page(std::move(blocks))}, true);
        EXPECT_EQ(x.count("//w:txbxContent"), c.flows ? 0u : 2u);
        const pugi::xml_node p = x.node("//w:body/w:p[w:r/w:t]");
        EXPECT_EQ(static_cast<bool>(p), c.flows);
        if (p) {
            // Every run keeps its own size.
            EXPECT_EQ(p.select_nodes("w:r[w:t]").size(), c.runs.size());
            EXPECT_EQ(p.select_node("w:pPr/w:spacing/@w:line").attribute().as_int(), 200);
        }
    }
}

TEST(WordBodyFlow, APieceOnTheBaselineOfARowSetAtAPitchOfItsOwnJoinsTheRowAtThatPitch) {
    // The row's line is set at 16 points (a larger glyph among its words), so its frame stands
    // 4 points above the piece's, which is set at 12: on one source baseline the piece joins the
    // row and takes its pitch, so both keep the baseline they had; a point off it, the piece is
    // another line and keeps its frame.
    const struct {
        const char* name;
        float piece_baseline;
        bool joins;
    } cases[] = {
        {"on the row's baseline", 109.0f, true},
        {"a point below it", 110.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        blocks.push_back(on_baseline(line_block("term", Rect(72, 96, 130, 112), 10.0f, 16.0f), 109.0f));
        blocks.push_back(on_baseline(line_block("piece", Rect(200, 100, 300, 112)), c.piece_baseline));
        const docx_test::Xml x = build({layout_page(std::move(blocks))}, true);
        const pugi::xml_node row = flow_paragraph(x, "term");
        ASSERT_TRUE(row);
        EXPECT_EQ(row.select_node("w:pPr/w:spacing/@w:line").attribute().as_int(), 320);
        EXPECT_EQ(row.select_nodes("w:r/w:t[.='piece']").size(), c.joins ? 1u : 0u);
        EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='piece']"), c.joins ? 0u : 1u);
    }
}
