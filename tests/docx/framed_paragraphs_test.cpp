// Text frames that may leave the text-box form: a frame of plain paragraphs in the main part's
// body is written as framed paragraphs before its anchoring paragraph, one that shows nothing is
// left out, and every other frame keeps its text box. As LibreOffice prints them, framed
// paragraphs put every word where the text boxes put it.

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "docx_test_support.h"
#include "formats/word/package/opc_package.h"
#include "formats/word/package/serializer.h"
#include "reader_support.h"

namespace fs = std::filesystem;

namespace {

using namespace qeldocx::model;
using docx_test::part_text;
using docx_test::Xml;
using qeldocx::serialize::buildPackage;

// The text of the first node an XPath selects.
std::string text_at(const Xml& x, const char* xpath) { return x.node(xpath).text().get(); }

constexpr int64_t kPt = 12700;  // EMU per point

// A letter page with one anchoring paragraph; every frame placed on it may leave its text box.
struct FramedPage {
    Doc doc;
    Paragraph* anchor = nullptr;
    FramedPage() { anchor = &doc.appendParagraph(); }

    TextFrame& frame(double x, double y, double w, double h, std::vector<std::string> lines) {
        TextFrame& f =
            anchor->appendTextFrame({static_cast<int64_t>(x * kPt), static_cast<int64_t>(y * kPt),
                                     static_cast<int64_t>((x + w) * kPt), static_cast<int64_t>((y + h) * kPt)},
                                    false, "", "", false);
        f.mayLeaveTextBox = true;
        f.page = {0, 0, 612 * kPt, 792 * kPt};
        f.wrapText = false;
        for (const std::string& line : lines) {
            Paragraph& p = f.appendParagraph();
            p.style.line = 240;
            p.style.lineRule = LineSpacingRule::Exact;
            p.style.spacingBefore = 0;
            p.style.spacingAfter = 0;
            Text& run = p.appendRun(line);
            run.style.sizePt = 10;
            run.style.asciiFont = "Liberation Sans";
        }
        return f;
    }
    Xml body() const { return Xml(part_text(buildPackage(doc), "word/document.xml")); }
};

TEST(FramedParagraphs, AFrameOfPlainParagraphsStandsBeforeItsAnchorAsFramedParagraphs) {
    FramedPage page;
    page.frame(72, 100, 200, 30, {"first line", "second line"});
    const Xml x = page.body();
    // Both paragraphs carry the frame's box in twips, placed against the page, text running through;
    // its lines do not wrap, so the box reaches to the page's right edge.
    const auto framed = x.doc.select_nodes("//w:body/w:p[w:pPr/w:framePr]");
    ASSERT_EQ(framed.size(), 2u);
    for (const auto& p : framed) {
        const pugi::xml_node f = p.node().child("w:pPr").child("w:framePr");
        EXPECT_EQ(f.attribute("w:x").as_int(), 1440);
        EXPECT_EQ(f.attribute("w:y").as_int(), 2000);
        EXPECT_EQ(f.attribute("w:w").as_int(), 12240 - 1440);
        EXPECT_EQ(f.attribute("w:h").as_int(), 600);
        EXPECT_STREQ(f.attribute("w:hAnchor").value(), "page");
        EXPECT_STREQ(f.attribute("w:vAnchor").value(), "page");
        EXPECT_STREQ(f.attribute("w:wrap").value(), "none");
        EXPECT_STREQ(f.attribute("w:hRule").value(), "atLeast");
    }
    EXPECT_EQ(x.count("//w:txbxContent"), 0u);
    EXPECT_EQ(x.count("//wp:anchor"), 0u);
    // In order, before the paragraph that held the frame, which keeps no run for it.
    EXPECT_EQ(text_at(x, "//w:body/w:p[1]//w:t"), "first line");
    EXPECT_EQ(text_at(x, "//w:body/w:p[2]//w:t"), "second line");
    EXPECT_EQ(x.count("//w:body/w:p[3]/w:r"), 0u);
    // The properties stand in the schema's sequence: the frame after the style, before spacing.
    const pugi::xml_node pPr = framed[0].node().child("w:pPr");
    EXPECT_STREQ(pPr.first_child().name(), "w:framePr");
}

// A frame whose lines do not wrap lets a long line run on past its edge; the framed paragraph's
// box widens on the side its lines run to, so a reader does not wrap them: left set to the page's
// right edge (also from past it), right set to its left edge, centred by the same on both sides.
// A frame whose lines wrap keeps its width; one whose paragraphs are set differently, one whose
// tab stops would move with a left edge that moves, and one past the page's right edge that wraps
// or whose lines end there keep their text boxes.
TEST(FramedParagraphs, AFrameWhoseLinesDoNotWrapWidensOnTheSideTheyRunTo) {
    using olvan::common::kAlignCenter;
    using olvan::common::kAlignJustify;
    using olvan::common::kAlignRight;
    const struct {
        const char* name;
        std::vector<std::optional<AlignmentType>> alignments;  // one a paragraph
        bool wraps;
        double left;  // points; the frame is 150 pt wide (3000 twips) on a page of 612 pt
        int x, w;     // twips; w 0: no framed paragraph
        bool tab_stop = false;
    } cases[] = {
        {"left set", {std::nullopt}, false, 100, 2000, 12240 - 2000},
        {"justified, one line", {kAlignJustify}, false, 100, 2000, 12240 - 2000},
        {"right set", {kAlignRight}, false, 100, 0, 2000 + 3000},
        {"centred, nearer the left", {kAlignCenter}, false, 100, 0, 3000 + 2 * 2000},
        {"centred, nearer the right", {kAlignCenter, kAlignCenter}, false, 450, 9000 - 240, 3000 + 2 * 240},
        {"wrapping", {kAlignCenter}, true, 100, 2000, 3000},
        {"set differently", {std::nullopt, kAlignRight}, false, 100, 0, 0},
        {"left set, past the right edge", {std::nullopt}, false, 500, 10000, 12240 - 10000},
        {"left set, with a tab stop", {std::nullopt}, false, 100, 2000, 12240 - 2000, true},
        {"right set, with a tab stop", {kAlignRight}, false, 100, 0, 0, true},
        {"centred, with a tab stop", {kAlignCenter}, false, 100, 0, 0, true},
        {"right set, past the right edge", {kAlignRight}, false, 500, 0, 0},
        {"wrapping, past the right edge", {std::nullopt}, true, 500, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPage page;
        std::vector<std::string> lines(c.alignments.size(), "a line longer than its box");
        TextFrame& f = page.frame(c.left, 100, 150, 14.0 * static_cast<double>(lines.size()), lines);
        f.wrapText = c.wraps;
        for (std::size_t i = 0; i < c.alignments.size(); ++i) {
            auto& p = static_cast<Paragraph&>(*f.blocks[i]);
            p.style.alignment = c.alignments[i];
            if (c.tab_stop) p.appendTabStop(1000, olvan::common::kLeaderNone, TabAlignment::Left);
        }
        const Xml x = page.body();
        if (c.w == 0) {
            EXPECT_EQ(x.count("//w:framePr"), 0u);
            EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]"), 1u);
            continue;
        }
        EXPECT_EQ(x.count("//w:txbxContent"), 0u);
        for (const auto& p : x.doc.select_nodes("//w:framePr")) {
            EXPECT_EQ(p.node().attribute("w:x").as_int(), c.x);
            EXPECT_EQ(p.node().attribute("w:w").as_int(), c.w);
        }
    }
}

// A frame whose lines do not wrap and whose paragraphs fix their heights stands no taller than its
// lines, however tall its box: a reader keeps the flow's lines only from the frame's own height.
TEST(FramedParagraphs, AFrameOfLinesOfKnownHeightStandsNoTallerThanThem) {
    const struct {
        const char* name;
        bool wraps;
        std::optional<int64_t> lines_height;  // twips
        int h;                                // twips; the box is 30 pt (600 twips) tall
    } cases[] = {
        {"lines lower than the box", false, 480, 480},
        {"lines of unknown height", false, std::nullopt, 600},
        {"lines taller than the box", false, 700, 600},
        {"wrapping lines", true, 480, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPage page;
        TextFrame& f = page.frame(72, 100, 200, 30, {"first line", "second line"});
        f.wrapText = c.wraps;
        f.linesHeight = c.lines_height;
        const Xml x = page.body();
        const auto framed = x.doc.select_nodes("//w:framePr");
        ASSERT_EQ(framed.size(), 2u);
        for (const auto& p : framed) {
            EXPECT_EQ(p.node().attribute("w:y").as_int(), 2000);
            EXPECT_EQ(p.node().attribute("w:h").as_int(), c.h);
        }
    }
}

TEST(FramedParagraphs, FramesAReaderCannotSetAsFramedParagraphsKeepTheirTextBoxes) {
    const struct {
        const char* name;
        void (*change)(TextFrame&);
    } cases[] = {
        {"not allowed to leave", [](TextFrame& f) { f.mayLeaveTextBox = false; }},
        {"turned", [](TextFrame& f) { f.rotation = 5400000; }},
        {"filled", [](TextFrame& f) { f.fillColor = "FFEE00"; }},
        {"outlined", [](TextFrame& f) { f.lineColor = "000000"; }},
        {"vertical", [](TextFrame& f) { f.vertical = true; }},
        {"placed against its paragraph", [](TextFrame& f) { f.verticalRelativeTo = FrameAnchor::Paragraph; }},
        {"reaching off its page", [](TextFrame& f) { f.rect.x0 = -10 * kPt; }},
        {"reaching off its page's foot", [](TextFrame& f) { f.rect.y1 = 800 * kPt; }},
        {"numbered",
         [](TextFrame& f) {
             static_cast<Paragraph&>(*f.blocks[0]).numbering = NumberingRef{3, 0};
         }},
        {"with a tab and no stop", [](TextFrame& f) { static_cast<Paragraph&>(*f.blocks[0]).appendTab(); }},
        // (A frame whose lines do not wrap reaches to the page's edge: its stops lie inside.)
        {"wrapping, with a tab stop within a point of its edge",
         [](TextFrame& f) {
             f.wrapText = true;
             static_cast<Paragraph&>(*f.blocks[0]).appendTabStop(3990, olvan::common::kLeaderNone, TabAlignment::Right);
         }},
        {"wrapping, with a tab stop past its edge",
         [](TextFrame& f) {
             f.wrapText = true;
             auto& p = static_cast<Paragraph&>(*f.blocks[0]);
             p.appendTabStop(1000, olvan::common::kLeaderNone, TabAlignment::Left);
             p.appendTabStop(4200, olvan::common::kLeaderNone, TabAlignment::Left);
             p.appendTab();
         }},
        {"holding a table", [](TextFrame& f) { f.appendTable(1, 1); }},
        {"holding a picture",
         [](TextFrame& f) {
             static_cast<Paragraph&>(*f.blocks[0])
                 .appendImageFile("/nonexistent.png", {0, 0, kPt, kPt}, 0, ImageWrap::Embedded, true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPage page;
        c.change(page.frame(72, 100, 200, 30, {"kept in its box"}));
        const Xml x = page.body();
        EXPECT_EQ(x.count("//w:framePr"), 0u);
        EXPECT_EQ(text_at(x, "//w:txbxContent[not(ancestor::mc:Fallback)]//w:t"), "kept in its box");
    }
}

TEST(FramedParagraphs, ATabbedLineWhoseStopsLieInsideItsFrameIsFramed) {
    FramedPage page;
    TextFrame& f = page.frame(72, 100, 200, 14, {"term"});
    auto& p = static_cast<Paragraph&>(*f.blocks[0]);
    p.appendTabStop(1500, olvan::common::kLeaderNone, TabAlignment::Left);
    p.appendTabStop(3900, olvan::common::kLeaderNone, TabAlignment::Right);
    p.appendTab();
    p.appendRun("middle");
    p.appendTab();
    p.appendRun("end");
    const Xml x = page.body();
    EXPECT_EQ(x.count("//w:txbxContent"), 0u);
    EXPECT_EQ(x.count("//w:body/w:p[w:pPr/w:framePr]/w:pPr/w:tabs/w:tab"), 2u);
    EXPECT_EQ(x.count("//w:body/w:p[w:pPr/w:framePr]//w:tab[not(@w:pos)]"), 2u);
}

TEST(FramedParagraphs, AFrameThatShowsNothingIsLeftOutAndOneThatShowsAnythingIsNot) {
    FramedPage page;
    page.frame(72, 100, 50, 12, {""});   // an empty run
    page.frame(72, 200, 50, 12, {});     // no paragraph at all
    page.frame(72, 300, 50, 12, {" "});  // a space is a character
    TextFrame& marked = page.frame(72, 400, 50, 12, {""});
    static_cast<Paragraph&>(*marked.blocks[0]).appendBookmarkStart("target", 7);
    TextFrame& filled = page.frame(72, 500, 50, 12, {""});
    filled.fillColor = "FF0000";
    const Xml x = page.body();
    EXPECT_EQ(x.count("//w:body/w:p[w:pPr/w:framePr]"), 2u) << "the frames of one space and of the bookmark";
    EXPECT_EQ(x.count("//w:body/w:p[w:pPr/w:framePr]/w:bookmarkStart[@w:name='target']"), 1u);
    EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]"), 1u) << "the filled frame";
}

TEST(FramedParagraphs, AFrameThatOnlyCarriesBookmarksLeavesThemInItsAnchorAndNoBox) {
    // A box holding nothing but link targets costs a reader as much as one showing text: where
    // it cannot be a framed paragraph, its bookmarks stand in the paragraph that anchors it.
    const struct {
        const char* name;
        void (*change)(TextFrame&);
        bool boxed;
    } cases[] = {
        {"turned", [](TextFrame& f) { f.rotation = 16200000; }, false},
        {"vertical", [](TextFrame& f) { f.vertical = true; }, false},
        {"not allowed to leave", [](TextFrame& f) { f.mayLeaveTextBox = false; }, false},
        {"turned, holding a space too",
         [](TextFrame& f) {
             f.rotation = 16200000;
             static_cast<Paragraph&>(*f.blocks[0]).appendRun(" ");
         },
         true},
        {"turned and filled",
         [](TextFrame& f) {
             f.rotation = 16200000;
             f.fillColor = "FFEE00";
         },
         true},
        {"turned, with a second paragraph of text",
         [](TextFrame& f) {
             f.rotation = 16200000;
             f.appendParagraph().appendRun("shown");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPage page;
        page.anchor->appendRun("anchor text");
        TextFrame& f = page.frame(72, 100, 50, 12, {""});
        auto& inside = static_cast<Paragraph&>(*f.blocks[0]);
        inside.appendBookmarkStart("target", 7);
        inside.appendBookmarkEnd(7);
        c.change(f);
        const Xml x = page.body();
        EXPECT_EQ(x.count("//w:bookmarkStart[@w:name='target'][not(ancestor::mc:Fallback)]"), 1u);
        EXPECT_EQ(x.count("//w:bookmarkEnd[@w:id='7'][not(ancestor::mc:Fallback)]"), 1u);
        EXPECT_EQ(x.count("//w:framePr"), 0u);
        if (c.boxed) {
            EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:bookmarkStart[@w:name='target']"), 1u);
        } else {
            EXPECT_EQ(x.count("//w:drawing"), 0u);
            EXPECT_EQ(x.count("//w:pict"), 0u);
            EXPECT_EQ(x.count("//w:body/w:p[w:r/w:t='anchor text']/w:bookmarkStart[@w:name='target']"), 1u);
            EXPECT_EQ(x.count("//w:body/w:p[w:r/w:t='anchor text']/w:bookmarkEnd[@w:id='7']"), 1u);
        }
    }
}

TEST(FramedParagraphs, ABookmarkOnlyFrameInATableCellLeavesItsBookmarkInTheCell) {
    Doc doc;
    Table& table = doc.appendTable(1, 1);
    Paragraph& cell = table.row(0).cells[0].appendParagraph();
    cell.appendRun("cell text");
    TextFrame& f = cell.appendTextFrame({kPt, kPt, 100 * kPt, 20 * kPt}, false, "", "", false);
    f.rotation = 5400000;
    Paragraph& inside = f.appendParagraph();
    inside.appendBookmarkStart("in_cell", 3);
    inside.appendBookmarkEnd(3);
    const Xml x(part_text(buildPackage(doc), "word/document.xml"));
    EXPECT_EQ(x.count("//w:drawing"), 0u);
    EXPECT_EQ(x.count("//w:tc/w:p[w:r/w:t='cell text']/w:bookmarkStart[@w:name='in_cell']"), 1u);
}

TEST(FramedParagraphs, NeighboursWithTheSameBoxStayTwoFrames) {
    // A reader joins neighbouring framed paragraphs of equal frame properties into one frame: the
    // second of two frames with one box keeps its text box.
    FramedPage page;
    page.frame(72, 100, 200, 14, {"over"});
    page.frame(72, 100, 200, 14, {"printed"});
    page.frame(72, 130, 200, 14, {"apart"});
    const Xml x = page.body();
    const auto framed = x.doc.select_nodes("//w:body/w:p[w:pPr/w:framePr]");
    ASSERT_EQ(framed.size(), 2u);
    EXPECT_EQ(text_at(x, "//w:body/w:p[1]//w:t"), "over");
    EXPECT_EQ(text_at(x, "//w:body/w:p[2]//w:t"), "apart");
    EXPECT_EQ(text_at(x, "//w:txbxContent[not(ancestor::mc:Fallback)]//w:t"), "printed");
}

TEST(FramedParagraphs, OnlyTheMainPartsBodyTakesFramedParagraphs) {
    // The same frame inside a table cell keeps its text box: a cell holds no framed paragraph.
    Doc doc;
    Table& table = doc.appendTable(1, 1);
    Paragraph& cell = table.row(0).cells[0].appendParagraph();
    TextFrame& f = cell.appendTextFrame({kPt, kPt, 100 * kPt, 20 * kPt}, false, "", "", false);
    f.mayLeaveTextBox = true;
    f.page = {0, 0, 612 * kPt, 792 * kPt};
    f.appendParagraph().appendRun("in a cell");
    const Xml x(part_text(buildPackage(doc), "word/document.xml"));
    EXPECT_EQ(x.count("//w:framePr"), 0u);
    EXPECT_EQ(text_at(x, "//w:tc//w:txbxContent[not(ancestor::mc:Fallback)]//w:t"), "in a cell");
}

// Framed paragraphs over coloured bands drawn behind the text, as a table's row fills are, and
// over each other: LibreOffice prints the bands through the frames, under the frames' words,
// and every word shows. A reader gives a framed paragraph of no known style an opaque ground,
// so the styles part must hold the default paragraph style.
TEST(FramedParagraphs, LibreOfficePrintsWhatLiesUnderAFramedParagraphThroughIt) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext", "pdftoppm"})) GTEST_SKIP();
    FramedPage page;
    const struct {
        double y;
        const char* colour;
        unsigned char bgr[3];
    } bands[] = {{100, "99CCFF", {255, 204, 153}}, {160, "FFCC66", {102, 204, 255}}};
    for (const auto& band : bands) {
        VmlPathShapeProperties fill;
        fill.rect = {static_cast<int64_t>(60 * kPt), static_cast<int64_t>(band.y * kPt),
                     static_cast<int64_t>(400 * kPt), static_cast<int64_t>((band.y + 40) * kPt)};
        fill.path = "m0,0l100,0,100,100,0,100xe";
        fill.coordWidth = fill.coordHeight = 100;
        fill.filled = true;
        fill.fillColor = std::string("#") + band.colour;
        fill.horizontalRelative = "page";
        fill.verticalRelative = "page";
        fill.zIndex = -2;
        page.anchor->appendVmlPathShape(fill);
    }
    // One frame on each band, and a second one overlapping the frame on the lower band.
    page.frame(72, 110, 200, 20, {"upper"});
    page.frame(72, 170, 200, 20, {"lower"});
    page.frame(150, 176, 200, 20, {"across"});
    docx_test::TempFolder dir;
    const fs::path out = dir.path / "bands.docx";
    ASSERT_TRUE(qeldocx::opc::writeToDocx(buildPackage(page.doc), out.string(), 6));
    ASSERT_EQ(Xml(docx_test::zip_part(out, "word/document.xml")).count("//w:body/w:p[w:pPr/w:framePr]"), 3u);
    qel_test::libreoffice_to_pdf({out}, dir.path, 240, dir.path / "printed");
    const fs::path pdf = dir.path / "printed" / "bands.pdf";
    const auto words = qel_test::words_by_text(pdf);
    for (const char* word : {"upper", "lower", "across"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(words.count(word), 1u) << "not printed";
    }
    EXPECT_NEAR(words.at("upper").cy, 116, 3);
    EXPECT_NEAR(words.at("lower").cy, 176, 3);
    EXPECT_NEAR(words.at("across").cy, 182, 3);
    ASSERT_EQ(
        docx_test::run("pdftoppm -r 72 -png -singlefile '" + pdf.string() + "' '" + (dir.path / "page").string() + "'"),
        0);
    const cv::Mat image = cv::imread((dir.path / "page.png").string());
    ASSERT_FALSE(image.empty());
    const double ppp = image.cols / 612.0;
    // Inside each frame, right of its word, and where two frames overlap: the band's colour, not
    // the page's white.
    const struct {
        double x, y;
        int band;
    } spots[] = {{250, 126, 0}, {130, 186, 1}, {330, 192, 1}, {260, 185, 1}};
    for (const auto& spot : spots) {
        const cv::Vec3b px = image.at<cv::Vec3b>(static_cast<int>(spot.y * ppp), static_cast<int>(spot.x * ppp));
        SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], bands[spot.band].bgr[k], 8) << "channel " << k;
    }
}

// A page of many positioned paragraphs printed by LibreOffice once as text boxes and once as
// framed paragraphs: every word is printed by both, within 1 pt of each other, also the words of
// frames narrower than their line (which a framed paragraph of the frame's width would wrap).
TEST(FramedParagraphs, LibreOfficePrintsFramedParagraphsWhereItPrintsTheTextBoxes) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) GTEST_SKIP();
    docx_test::TempFolder dir;
    std::vector<fs::path> files;
    for (const bool framed : {false, true}) {
        FramedPage page;
        int n = 0;
        for (int row = 0; row < 24; ++row) {
            for (int col = 0; col < 3; ++col) {
                const double x = 40 + col * 185 + (row % 5) * 3.5;
                const double y = 60 + row * 28 + col * 4.25;
                std::vector<std::string> lines{"w" + std::to_string(n) + " alpha" + std::to_string(n)};
                if (row % 4 == 0) lines.push_back("beta" + std::to_string(n));
                TextFrame& f = page.frame(x, y, 150, 12.5 * static_cast<double>(lines.size()), lines);
                f.mayLeaveTextBox = framed;
                ++n;
            }
        }
        // Frames narrower than their one line, set left, centred and right; the page of text
        // boxes gives them boxes wide enough for the line, on the same left edge, centre or right
        // edge.
        const std::pair<const char*, std::optional<AlignmentType>> narrow[] = {
            {"left", std::nullopt}, {"centre", olvan::common::kAlignCenter}, {"right", olvan::common::kAlignRight}};
        for (int i = 0; i < 3; ++i) {
            const std::string name = narrow[i].first;
            const double left = 90 + 200 * i;
            const double wide_left = left - (i == 0 ? 0.0 : i == 1 ? 135.0 : 270.0);
            TextFrame& f = page.frame(framed ? left : wide_left, 735 + 14 * i, framed ? 30 : 300, 12.5,
                                      {name + "wide " + name + "line"});
            static_cast<Paragraph&>(*f.blocks[0]).style.alignment = narrow[i].second;
            f.mayLeaveTextBox = framed;
        }
        const fs::path out = dir.path / (framed ? "framed.docx" : "boxes.docx");
        ASSERT_TRUE(qeldocx::opc::writeToDocx(buildPackage(page.doc), out.string(), 6));
        if (framed) {
            const Xml x(docx_test::zip_part(out, "word/document.xml"));
            ASSERT_EQ(x.count("//w:txbxContent"), 0u);
        }
        files.push_back(out);
    }
    qel_test::libreoffice_to_pdf(files, dir.path, 240, dir.path / "printed");
    const auto boxes = qel_test::words_by_text(dir.path / "printed" / "boxes.pdf");
    const auto framed = qel_test::words_by_text(dir.path / "printed" / "framed.pdf");
    ASSERT_EQ(boxes.size(), 72u * 2 + 18 + 3 * 2);
    for (const auto& [text, place] : boxes) {
        SCOPED_TRACE(text);
        const auto it = framed.find(text);
        ASSERT_NE(it, framed.end()) << "not printed";
        EXPECT_NEAR(it->second.cx, place.cx, 1.0);
        EXPECT_NEAR(it->second.cy, place.cy, 1.0);
    }
}

}  // namespace
