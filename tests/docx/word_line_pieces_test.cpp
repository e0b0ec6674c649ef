// Lines the layout cut into pieces come out as one text frame: a turned margin line set in several
// fonts, and the loose pieces of one line of a page set in page layout (page numbers and commas of
// an index entry, a word cut in two). Every piece keeps its text and, as LibreOffice prints the
// output, its place; pieces of different lines, turns or columns keep frames of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/builder/docx_maker.h"
#include "model/convert_options.h"
#include "model/page.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

struct Piece {
    const char* font;
    double along;  // where the piece starts along its line
    const char* text;
};

// Pieces of one line on the baseline through (x, y), turned by a quarter turn (reading upwards)
// when `turned`, each in its own font and text object.
std::string pieces(double x, double y, bool turned, double size, const std::vector<Piece>& list) {
    std::string c;
    for (const Piece& p : list) {
        c += "BT /" + std::string(p.font) + " " + num(size) + " Tf ";
        if (turned) {
            c += "0 1 -1 0 " + num(x) + " " + num(y + p.along) + " Tm";
        } else {
            c += "1 0 0 1 " + num(x + p.along) + " " + num(y) + " Tm";
        }
        c += " (" + std::string(p.text) + ") Tj ET\n";
    }
    return c;
}

std::string body_text() {
    const char* lines[] = {"The review of the supply chain covered every site of the group this year,",
                           "from the harbour depots to the inland stores, and found the records kept",
                           "in good order, with a few gaps in the transfer logs of the smaller sites."};
    std::string c;
    double y = 700;
    for (const char* l : lines) {
        c += "BT /F1 11 Tf 90 " + num(y) + " Td (" + std::string(l) + ") Tj ET\n";
        y -= 13.5;
    }
    return c;
}

// A margin line turned upwards along the left edge, set in three fonts as a class file sets its
// revision line, beside a paragraph of body text.
std::string margin_line_page() {
    return body_text() + pieces(30, 420, true, 8,
                                {{"F1", 0, "[rev.2.8 release]"},
                                 {"F3", 70, "2010"},
                                 {"F1", 94, "-"},
                                 {"F3", 102, "2011"},
                                 {"F4", 130, "FC"}});
}

bool write_pdf(const fs::path& path, const std::string& content) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int mono = b.add_standard_font("Courier");
    const int bold = b.add_standard_font("Helvetica-Bold");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F3 " + std::to_string(mono) + " 0 R /F4 " +
                  std::to_string(bold) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// The text of each text box of a main part, in document order (the DrawingML box only, not its
// fallback), with its turn.
struct Box {
    std::string text;
    long rotation = 0;
};

std::vector<Box> text_boxes(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<Box> out;
    for (const auto& found : doc.select_nodes("//wps:wsp[wps:txbx]")) {
        Box box;
        const pugi::xml_node wsp = found.node();
        box.rotation = wsp.child("wps:spPr").child("a:xfrm").attribute("rot").as_llong(0);
        for (const auto& t : wsp.select_nodes(".//w:t")) box.text += t.node().text().get();
        out.push_back(box);
    }
    return out;
}

std::string squeeze(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// The whole road, from a PDF through the layout to the package.
TEST(WordLinePieces, TurnedMarginLineInSeveralFontsIsOneFrameHoldingEveryPiece) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "margin_line.pdf";
    const fs::path docx = dir.path / "margin_line.docx";
    ASSERT_TRUE(write_pdf(pdf, margin_line_page()));
    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path / "model"), 0);
    std::vector<Box> turned;
    for (const Box& b : text_boxes(docx_test::zip_part(docx, "word/document.xml"))) {
        if (b.rotation != 0) turned.push_back(b);
    }
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(squeeze(turned[0].text), "[rev.2.8release]2010-2011FC");
}

// ---- Pieces of page-layout frames, as the document builder joins them ----

using olvan::common::Rect;

constexpr float kUpward = 4.712389f;  // a line read upwards (three quarters of a turn)

// One piece of a line: its text in a box of its own, its glyphs on the baseline `baseline`
// (upright: the y of every glyph origin; turned upwards: their x), spread over the box.
struct LinePiece {
    std::string text;
    Rect box;
    float baseline;
    float angle = 0.0f;
    float size = 10.0f;
};

olvan::common::PageObject piece_block(const LinePiece& p) {
    auto t = std::make_unique<olvan::common::TextObject>();
    t->rect = p.box;
    t->text_angle = p.angle;
    t->line_spacing = 1.2f * p.size;  // exact, as the layout sets a one-line block
    olvan::common::TextLine line;
    line.bbox = p.box;
    line.angle = p.angle;
    olvan::common::TextSpan span;
    span.text = p.text;
    span.bbox = p.box;
    span.angle = p.angle;
    span.style.font_size = p.size;
    span.style.font_name = "Liberation Sans";
    span.char_count = static_cast<int32_t>(p.text.size());
    const bool upright = p.angle == 0.0f;
    const float length = upright ? p.box.width() : p.box.height();
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        olvan::common::Char c;
        c.unicode = static_cast<unsigned char>(p.text[i]);
        const float at = length * static_cast<float>(i) / static_cast<float>(p.text.size());
        c.origin = upright ? olvan::common::Point{p.box.left + at, p.baseline}
                           : olvan::common::Point{p.baseline, p.box.bottom - at};
        span.chars.push_back(c);
    }
    line.spans.push_back(span);
    t->lines.push_back(line);
    olvan::common::PageObject o(olvan::common::kParagraph, p.box);
    o.content = std::move(t);
    return o;
}

// A page whose page-layout frame gives each piece a frame of its own.
olvan::common::Page pieces_page(const std::vector<LinePiece>& list) {
    olvan::common::Page page;
    page.page_index = 1;
    page.width = 612;
    page.height = 792;
    page.margin_left = page.margin_right = page.margin_top = page.margin_bottom = 36;
    page.sections.resize(1);
    page.sections[0].columns.resize(1);
    page.sections[0].columns[0].rect = Rect(36, 36, 576, 756);
    olvan::common::FatObject frame;
    frame.outer_rect = Rect(20, 20, 592, 772);
    frame.is_single_column = false;
    for (const LinePiece& p : list) frame.objects.push_back(piece_block(p));
    page.fat_objects.push_back(std::move(frame));
    return page;
}

// The frames of the page's anchor paragraph: the text of each (a run raised or lowered followed
// by its shift in half-points, "x{-4}"), with its tab stops (twips) and its turn.
struct BuiltFrame {
    std::string text;
    std::vector<int32_t> stops;
    int32_t rotation = 0;
};

std::vector<BuiltFrame> built_frames(const olvan::common::Page& page) {
    std::vector<olvan::common::Page> pages{page};
    quarnel::conversion::docx::DocxMaker maker;
    maker.set_pages(pages);
    maker.current_page = 0;
    maker.make_page(maker.pages[0]);
    std::vector<BuiltFrame> out;
    for (const auto& node : maker.anchor_paragraph->inlines) {
        if (node->kind() != qeldocx::model::kInlineTextFrame) continue;
        const auto& frame = static_cast<const qeldocx::model::TextFrame&>(*node);
        BuiltFrame built;
        built.rotation = frame.rotation.value_or(0);
        for (const auto& block : frame.blocks) {
            const auto& p = static_cast<const qeldocx::model::Paragraph&>(*block);
            for (const auto& stop : p.style.tabStops) built.stops.push_back(stop.position);
            for (const auto& in : p.inlines) {
                if (in->kind() == qeldocx::model::kInlineText) {
                    const auto& run = static_cast<const qeldocx::model::Text&>(*in);
                    built.text += run.text;
                    if (run.style.position) built.text += "{" + std::to_string(*run.style.position) + "}";
                }
                if (in->kind() == qeldocx::model::kInlineTab) built.text += "\t";
            }
        }
        out.push_back(built);
    }
    return out;
}

std::string frames_text(const std::vector<BuiltFrame>& frames) {
    std::string s;
    for (const auto& f : frames) s += "[" + f.text + "]";
    return s;
}

TEST(WordLinePieceFrames, PiecesOfOneLineShareOneFrameAndPiecesOfOthersKeepTheirOwn) {
    struct Case {
        const char* what;
        std::vector<LinePiece> pieces;
        std::vector<std::string> frames;  // text of each frame, tabs as \t, in any order
    };
    const Case cases[] = {
        // Page numbers of an index entry: the comma's box starts lower (its ink), its glyphs sit on
        // the numbers' baseline.
        {"numbers and commas",
         {{"768", Rect(200, 120, 215, 130), 128},
          {",", Rect(216.5f, 126, 218.5f, 130), 128},
          {"833", Rect(222, 120, 237, 130), 128}},
         {"768\t,\t833"}},
        // A word the layout cut: no room between the pieces, no tab.
        {"cut word",
         {{"tabulin", Rect(100, 200, 130, 210), 208}, {"esep", Rect(130.3f, 200, 150, 210), 208}},
         {"tabulinesep"}},
        // Pieces read from the right come out in line order.
        {"right piece first",
         {{"995", Rect(240, 300, 255, 310), 308}, {"Entry", Rect(200, 300, 230, 310), 308}},
         {"Entry\t995"}},
        // Further apart than two font sizes: the columns of an index keep their own lines.
        {"columns apart",
         {{"canals", Rect(235, 330, 265, 340), 338}, {"dams", Rect(410, 330, 430, 340), 338}},
         {"canals", "dams"}},
        {"two baselines",
         {{"upper", Rect(100, 400, 130, 410), 408}, {"lower", Rect(140, 412, 170, 422), 420}},
         {"upper", "lower"}},
        {"overlapping pieces",
         {{"first", Rect(100, 500, 140, 510), 508}, {"second", Rect(135, 500, 170, 510), 508}},
         {"first", "second"}},
        // A margin line read upwards, its pieces along the left edge on one baseline.
        {"turned margin line",
         {{"[rev.2.8]", Rect(22, 600, 31, 650), 30, kUpward},
          {"2010", Rect(22, 570, 31, 590), 30, kUpward},
          {"FC", Rect(22, 550, 31, 562), 30, kUpward}},
         {"[rev.2.8]\t2010\tFC"}},
        {"turned lines apart",
         {{"left", Rect(22, 600, 31, 650), 30, kUpward}, {"right", Rect(40, 540, 49, 590), 48, kUpward}},
         {"left", "right"}},
        {"upright beside turned",
         {{"upright", Rect(100, 700, 140, 710), 708}, {"turned", Rect(150, 660, 159, 710), 708, kUpward}},
         {"upright", "turned"}},
    };
    for (const Case& c : cases) {
        const auto frames = built_frames(pieces_page(c.pieces));
        // Frames come in reading order; what each holds is what counts here.
        std::vector<std::string> texts;
        for (const auto& f : frames) texts.push_back(f.text);
        std::vector<std::string> expected = c.frames;
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.what << ": " << frames_text(frames);
    }
}

// A glyph set smaller than its line and raised or lowered against it (an exponent, an index, a
// logo's letter set low) joins the line's frame, its run shifted by its own offset from the
// line's baseline (half-points, up positive); a glyph as large as the line, one lowered past an
// index's reach or one standing off from the line keeps its own frame.
TEST(WordLinePieceFrames, RaisedAndLoweredGlyphsJoinTheirLineShiftedByTheirOffset) {
    struct Case {
        const char* what;
        std::vector<LinePiece> pieces;
        std::vector<std::string> frames;  // text of each frame, tabs as \t, in any order
    };
    const Rect base(100, 100, 110, 112);  // "x" at 10 pt on the baseline 110
    const Case cases[] = {
        {"index", {{"x", base, 110}, {"i", Rect(110.5f, 104, 114, 112), 112, 0.0f, 7.0f}}, {"xi{-4}"}},
        {"exponent", {{"x", base, 110}, {"2", Rect(110.5f, 100, 114, 108), 107, 0.0f, 7.0f}}, {"x2{6}"}},
        {"index after a gap", {{"x", base, 110}, {"i", Rect(113, 104, 116.5f, 112), 112, 0.0f, 7.0f}}, {"x\ti{-4}"}},
        {"index read first", {{"i", Rect(110.5f, 104, 114, 112), 112, 0.0f, 7.0f}, {"x", base, 110}}, {"xi{-4}"}},
        // Letters as large as the line a row lower stand on a line of their own (a slanted table).
        {"same size, lower", {{"x", base, 110}, {"y", Rect(111, 103, 121, 115), 113}}, {"x", "y"}},
        {"lowered past an index's reach",
         {{"x", base, 110}, {"i", Rect(110.5f, 107, 114, 115.5f), 115, 0.0f, 7.0f}},
         {"x", "i"}},
        {"standing off the line", {{"x", base, 110}, {"i", Rect(125, 104, 128.5f, 112), 112, 0.0f, 7.0f}}, {"x", "i"}},
        // A margin line read upwards: its lowered letter sits to the right of its baseline.
        {"turned line, lowered letter",
         {{"[rev.2.8]", Rect(22, 600, 31, 650), 30, kUpward, 8.0f},
          {"a", Rect(27, 590, 30.5f, 598), 31, kUpward, 5.0f}},
         {"[rev.2.8]\ta{-2}"}},
    };
    for (const Case& c : cases) {
        const auto frames = built_frames(pieces_page(c.pieces));
        std::vector<std::string> texts;
        for (const auto& f : frames) texts.push_back(f.text);
        std::vector<std::string> expected = c.frames;
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.what << ": " << frames_text(frames);
    }
}

// A running head or a foot line is one line however far apart its pieces stand: in the page's top
// and bottom margins no column of text is set. The same pieces in the body keep their frames.
TEST(WordLinePieceFrames, PiecesOfAMarginLineJoinHoweverFarApart) {
    const struct {
        const char* what;
        std::vector<LinePiece> pieces;
        std::vector<std::string> frames;
    } cases[] = {
        {"running head", {{"Logo", Rect(30, 14, 60, 24), 22}, {"Title", Rect(400, 14, 440, 24), 22}}, {"Logo\tTitle"}},
        {"foot line", {{"Page", Rect(30, 766, 60, 776), 774}, {"12", Rect(500, 766, 512, 776), 774}}, {"Page\t12"}},
        {"body line",
         {{"Logo", Rect(30, 300, 60, 310), 308}, {"Title", Rect(400, 300, 440, 310), 308}},
         {"Logo", "Title"}},
        {"head on two baselines",
         {{"Logo", Rect(30, 4, 60, 14), 12}, {"Title", Rect(400, 20, 440, 30), 28}},
         {"Logo", "Title"}},
    };
    for (const auto& c : cases) {
        const auto frames = built_frames(pieces_page(c.pieces));
        std::vector<std::string> texts;
        for (const auto& f : frames) texts.push_back(f.text);
        std::vector<std::string> expected = c.frames;
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.what << ": " << frames_text(frames);
    }
}

TEST(WordLinePieceFrames, EachJoinedPieceStartsAtATabStopAtItsOwnOffset) {
    // Upright: stops measured from the first piece's start (200 pt): 16.5 pt and 22 pt.
    auto frames = built_frames(pieces_page({{"768", Rect(200, 120, 215, 130), 128},
                                            {",", Rect(216.5f, 126, 218.5f, 130), 128},
                                            {"833", Rect(222, 120, 237, 130), 128}}));
    ASSERT_EQ(frames.size(), 1u) << frames_text(frames);
    EXPECT_EQ(frames[0].stops, (std::vector<int32_t>{330, 440}));
    EXPECT_EQ(frames[0].rotation, 0);
    // Upwards: along the line from the bottom of the lowest piece (650 pt): 60 pt and 88 pt.
    frames = built_frames(pieces_page({{"[rev.2.8]", Rect(22, 600, 31, 650), 30, kUpward},
                                       {"2010", Rect(22, 570, 31, 590), 30, kUpward},
                                       {"FC", Rect(22, 550, 31, 562), 30, kUpward}}));
    ASSERT_EQ(frames.size(), 1u) << frames_text(frames);
    ASSERT_EQ(frames[0].stops.size(), 2u);
    EXPECT_NEAR(frames[0].stops[0], 1200, 2);
    EXPECT_NEAR(frames[0].stops[1], 1760, 2);
    EXPECT_NE(frames[0].rotation, 0);
}

// Which frames of a page the builder lets leave their text boxes: with framed paragraphs on, on a
// page whose body flow shows no text, the frames that nothing drawn in front of text covers (other
// frames of only their text do not hide one); always the frames that show nothing.
TEST(WordLinePieceFrames, FramesLeaveTheirBoxesOverOtherFramesWhereNoFlowTextShows) {
    const std::vector<LinePiece> pieces = {{"alone", Rect(100, 100, 130, 112), 110},
                                           {"over", Rect(100, 300, 140, 312), 310},
                                           {"under", Rect(120, 306, 160, 318), 316},
                                           {"", Rect(400, 500, 420, 512), 510}};
    const struct {
        const char* what;
        bool framed_paragraphs;
        bool flow_text;
        std::map<std::string, bool> leaves;
    } cases[] = {
        {"framed paragraphs on", true, false, {{"alone", true}, {"over", true}, {"under", true}}},
        {"framed paragraphs off", false, false, {{"alone", false}, {"over", false}, {"under", false}}},
        {"text in the flow", true, true, {{"alone", false}, {"over", false}, {"under", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<olvan::common::Page> pages{pieces_page(pieces)};
        if (c.flow_text) {
            pages[0].sections[0].columns[0].objects.push_back(piece_block({"flowing", Rect(300, 700, 340, 712), 710}));
        }
        quarnel::conversion::docx::DocxMaker maker;
        maker.framed_paragraphs = c.framed_paragraphs;
        maker.set_pages(pages);
        maker.current_page = 0;
        maker.make_page(maker.pages[0]);
        std::map<std::string, bool> leaves;
        for (const auto& node : maker.anchor_paragraph->inlines) {
            if (node->kind() != qeldocx::model::kInlineTextFrame) continue;
            const auto& frame = static_cast<const qeldocx::model::TextFrame&>(*node);
            std::string text;
            for (const auto& block : frame.blocks) {
                for (const auto& in : static_cast<const qeldocx::model::Paragraph&>(*block).inlines) {
                    if (in->kind() == qeldocx::model::kInlineText)
                        text += static_cast<const qeldocx::model::Text&>(*in).text;
                }
            }
            if (text.empty()) {
                EXPECT_TRUE(frame.mayLeaveTextBox) << "a frame that shows nothing is left out";
                continue;
            }
            leaves[text] = frame.mayLeaveTextBox;
            EXPECT_EQ(frame.page.x1, 612 * 12700);
        }
        EXPECT_EQ(leaves, c.leaves);
    }
}

// The text of each frame of the page's body and whether it may leave its text box.
std::map<std::string, bool> frames_leaving(const quarnel::conversion::docx::DocxMaker& maker) {
    std::map<std::string, bool> leaves;
    for (const auto& block : maker.get_document().blocks) {
        if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
        for (const auto& node : static_cast<const qeldocx::model::Paragraph&>(*block).inlines) {
            if (node->kind() != qeldocx::model::kInlineTextFrame) continue;
            const auto& frame = static_cast<const qeldocx::model::TextFrame&>(*node);
            std::string text;
            for (const auto& b : frame.blocks) {
                for (const auto& in : static_cast<const qeldocx::model::Paragraph&>(*b).inlines) {
                    if (in->kind() == qeldocx::model::kInlineText)
                        text += static_cast<const qeldocx::model::Text&>(*in).text;
                }
            }
            leaves[text] = frame.mayLeaveTextBox;
        }
    }
    return leaves;
}

// On a page whose flow shows text, a frame leaves its box where no line of the flow stands at its
// height: over the first line, between the flow's paragraphs, below the bottom margin, over
// another frame, or with only its box's room below its lines on a band of the flow; one whose line
// stands on the band of a line of the flow keeps it, and so do a turned frame and every frame
// below a paragraph whose height a reader decides.
TEST(WordLinePieceFrames, FramesWhereNoLineOfTheFlowStandsLeaveTheirBoxes) {
    // Margins of 36 pt; the body's text stands at 400 pt, 364 pt of space before it, and at
    // 640 pt, 228 pt below the first.
    const std::vector<LinePiece> pieces = {
        {"head", Rect(100, 8, 140, 20), 18},           // a running head over the top margin
        {"title", Rect(100, 60, 160, 72), 70},         // below the margin, above the first line
        {"beside", Rect(40, 400, 80, 412), 410},       // on the first line's band
        {"reaching", Rect(460, 384, 500, 402), 398},   // its box reaching into that band, its line not
        {"into", Rect(520, 392, 560, 404), 402},       // its line reaching into that band
        {"later", Rect(100, 600, 140, 612), 610},      // between the flow's two paragraphs
        {"lower", Rect(40, 641, 80, 653), 651},        // on the second paragraph's band
        {"over", Rect(300, 10, 340, 22), 20},          // two frames one over the other
        {"under", Rect(320, 16, 360, 28), 26},         // over the top margin
        {"foot", Rect(100, 764, 140, 776), 774},       // below the bottom margin
        {"up", Rect(20, 500, 29, 560), 27, 4.712389f}  // turned
    };
    const std::map<std::string, bool> framed = {{"head", true},  {"title", true}, {"beside", false}, {"reaching", true},
                                                {"into", false}, {"later", true}, {"lower", false},  {"over", true},
                                                {"under", true}, {"foot", true},  {"up", false}};
    std::map<std::string, bool> kept;
    for (const auto& [text, leaves] : framed) kept[text] = false;
    const struct {
        const char* what;
        bool framed_margin_lines;
        bool fixed_heights;
        std::map<std::string, bool> leaves;
    } cases[] = {
        {"framed where no line stands", true, true, framed},
        {"kept", false, true, kept},
        {"a first paragraph of no fixed height",
         true,
         false,
         {{"head", true},
          {"title", true},
          {"beside", false},
          {"reaching", true},
          {"into", false},
          {"later", false},
          {"lower", false},
          {"over", true},
          {"under", true},
          {"foot", true},
          {"up", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<olvan::common::Page> pages{pieces_page(pieces)};
        auto& column = pages[0].sections[0].columns[0].objects;
        column.push_back(piece_block({"flowing", Rect(300, 400, 340, 412), 410}));
        column.back().get_text()->space_before = 364.0f;
        column.push_back(piece_block({"going", Rect(300, 640, 340, 652), 650}));
        column.back().get_text()->space_before = 228.0f;
        quarnel::conversion::docx::DocxMaker maker;
        maker.framed_margin_lines = c.framed_margin_lines;
        maker.set_pages(pages);
        maker.current_page = 0;
        maker.make_page(maker.pages[0]);
        if (!c.fixed_heights) {
            // The reader sets the first paragraph's lines at their own height.
            for (auto& block : maker.get_document().blocks) {
                if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
                auto& p = static_cast<qeldocx::model::Paragraph&>(*block);
                if (p.inlines.empty() || p.inlines.front()->kind() != qeldocx::model::kInlineText) continue;
                p.style.lineRule = qeldocx::model::LineSpacingRule::Auto;
                break;
            }
            maker.let_page_frames_leave_text_boxes(0, maker.pages[0]);
        }
        auto leaves = frames_leaving(maker);
        leaves.erase("flowing");
        leaves.erase("going");
        EXPECT_EQ(leaves, c.leaves);
    }
}

// A frame under a drawing set in front of text, or over a block of the page's header, keeps its
// box; one over a drawing set behind text, or within a group in front of text that none of the
// group's shapes meets, is a framed paragraph.
TEST(WordLinePieceFrames, FramesOverADrawingInFrontOfTextOrTheHeaderKeepTheirBoxes) {
    // Each on a baseline of its own: pieces of one margin line would share one frame.
    std::vector<olvan::common::Page> pages{pieces_page({{"banded", Rect(100, 8, 140, 20), 18},
                                                        {"headed", Rect(300, 22, 340, 34), 32},
                                                        {"clear", Rect(450, 2, 490, 14), 12},
                                                        {"fronted", Rect(100, 60, 140, 72), 70},
                                                        {"ruled", Rect(100, 110, 140, 122), 120},
                                                        {"struck", Rect(100, 160, 140, 172), 170},
                                                        {"filled", Rect(300, 160, 340, 172), 171}})};
    pages[0].sections[0].columns[0].objects.push_back(piece_block({"flowing", Rect(300, 400, 340, 412), 410}));
    pages[0].headers.push_back(piece_block({"running", Rect(300, 24, 360, 28), 27}));
    // A band drawn behind the text of the first frame and one in front of the last, anchored on
    // the page.
    std::vector<qeldocx::model::VmlPathShapeProperties> bands;
    for (const auto& [top, z] : {std::pair{4, -1}, std::pair{56, 1}}) {
        qeldocx::model::VmlPathShapeProperties band;
        band.rect = {90 * 12700, top * 12700, 160 * 12700, (top + 22) * 12700};
        band.path = "m0,0l100,0,100,100,0,100xe";
        band.coordWidth = band.coordHeight = 100;
        band.filled = true;
        band.fillColor = "#eeeeff";
        band.horizontalRelative = "page";
        band.verticalRelative = "page";
        band.zIndex = z;
        bands.push_back(band);
    }
    // A group in front of text: a rule under "ruled", one across "struck" and a filled box under
    // "filled"; its whole box holds all three frames.
    qeldocx::model::DrawingPathGroupProperties group;
    group.rect = {90 * 12700, 110 * 12700, 350 * 12700, 180 * 12700};
    qeldocx::model::DrawingPathShapeProperties under;
    under.rect = {90 * 12700, 124 * 12700, 160 * 12700, 125 * 12700};
    under.paths = {qeldocx::model::DrawingPathGeometry{}};
    under.stroked = true;
    qeldocx::model::DrawingPathShapeProperties across = under;
    across.rect = {90 * 12700, 165 * 12700, 160 * 12700, 166 * 12700};
    qeldocx::model::DrawingPathShapeProperties box = under;
    box.rect = {290 * 12700, 150 * 12700, 350 * 12700, 180 * 12700};
    box.stroked = false;
    box.filled = true;
    box.fillColor = "#ffcc00";
    group.shapes = {under, across, box};
    quarnel::conversion::docx::DocxMaker maker;
    maker.framed_margin_lines = true;
    maker.set_vml_path_shapes_for_pages({bands});
    maker.set_drawing_path_groups_for_pages({{group}});
    maker.set_pages(pages);
    maker.current_page = 0;
    maker.make_page(maker.pages[0]);
    auto leaves = frames_leaving(maker);
    leaves.erase("flowing");
    EXPECT_EQ(leaves, (std::map<std::string, bool>{{"banded", true},
                                                   {"clear", true},
                                                   {"fronted", false},
                                                   {"headed", false},
                                                   {"ruled", true},
                                                   {"struck", false},
                                                   {"filled", false}}));
    // The drawings are on the page.
    std::size_t groups = 0, shapes = 0;
    for (const auto& block : maker.get_document().blocks) {
        if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
        for (const auto& node : static_cast<const qeldocx::model::Paragraph&>(*block).inlines) {
            groups += node && node->kind() == qeldocx::model::kInlineDrawingPathGroup;
            shapes += node && node->kind() == qeldocx::model::kInlineVmlPathShape;
        }
    }
    EXPECT_EQ(groups, 1u);
    EXPECT_EQ(shapes, 2u);
}

// As LibreOffice prints it, a page whose lines over and under its body are framed paragraphs
// shows every word where the page of text boxes shows it, its body text included, and
// python-docx opens it.
TEST(WordLinePieceFrames, LibreOfficePrintsFramedMarginLinesWhereItPrintsTheirBoxes) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"}))
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    docx_test::TempFolder dir;
    std::vector<fs::path> files;
    for (const bool framed : {false, true}) {
        std::vector<olvan::common::Page> pages{pieces_page({{"Running", Rect(60, 8, 110, 20), 18},
                                                            {"Head", Rect(480, 10, 505, 22), 20},
                                                            {"Chapter", Rect(60, 44, 105, 56), 54},
                                                            {"Footnote", Rect(60, 762, 115, 774), 772},
                                                            {"Beside", Rect(40, 300, 80, 312), 310}})};
        auto& column = pages[0].sections[0].columns[0].objects;
        for (int i = 0; i < 3; ++i) {
            const float y = 300.0f + 14.0f * static_cast<float>(i);
            column.push_back(piece_block({"Body" + std::to_string(i), Rect(200, y, 240, y + 12), y + 10}));
            column.back().get_text()->space_before = i == 0 ? 264.0f : 2.0f;
        }
        quarnel::conversion::docx::DocxMaker maker;
        maker.framed_margin_lines = framed;
        maker.set_temp_path(dir.path.string() + "/");
        maker.set_pages(pages);
        const fs::path docx = dir.path / (framed ? "framed.docx" : "boxes.docx");
        ASSERT_TRUE(maker.save(docx.string(), "en-US"));
        const docx_test::Xml x(docx_test::zip_part(docx, "word/document.xml"));
        // Framed: every frame but the one of "Beside", on the body's first line, which keeps its
        // box.
        const std::size_t boxes = x.count("//w:txbxContent[not(ancestor::mc:Fallback)]");
        if (framed) {
            EXPECT_EQ(boxes, 1u);
            EXPECT_EQ(x.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='Beside']"), 1u);
            std::set<std::string> lines;
            for (const auto& n : x.doc.select_nodes("//w:body/w:p[w:pPr/w:framePr]")) {
                std::string text;
                for (const auto& t : n.node().select_nodes(".//w:t")) text += t.node().text().get();
                lines.insert(text);
            }
            EXPECT_EQ(lines, (std::set<std::string>{"Running", "Chapter", "Head", "Footnote"}));
        } else {
            EXPECT_GE(boxes, 4u);
            EXPECT_EQ(x.count("//w:framePr"), 0u);
        }
        if (framed && docx_test::have_python_docx()) {
            EXPECT_NE(docx_test::python_docx_dump(docx).find("P|Running"), std::string::npos);
        }
        files.push_back(docx);
    }
    qel_test::libreoffice_to_pdf(files, dir.path, 240, dir.path / "printed");
    const auto boxes = qel_test::words_by_text(dir.path / "printed" / "boxes.pdf");
    const auto framed = qel_test::words_by_text(dir.path / "printed" / "framed.pdf");
    ASSERT_EQ(boxes.size(), 8u);
    for (const auto& [text, place] : boxes) {
        SCOPED_TRACE(text);
        const auto it = framed.find(text);
        ASSERT_NE(it, framed.end()) << "not printed";
        EXPECT_NEAR(it->second.cx, place.cx, 1.0);
        EXPECT_NEAR(it->second.cy, place.cy, 1.0);
    }
}

// As LibreOffice prints the Word file, every joined piece starts where its source piece starts.
TEST(WordLinePieceFrames, JoinedPiecesPrintWhereTheSourceSetsThem) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"}))
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    // Boxes as wide as the words set in the reader's face at 10 pt (digits 5.56 pt, a comma 2.78).
    const std::vector<LinePiece> pieces = {{"Entry", Rect(170, 120, 193.3f, 130), 128},
                                           {"768", Rect(200, 120, 216.7f, 130), 128},
                                           {",", Rect(218, 126, 220.8f, 130), 128},
                                           {"833", Rect(224, 120, 240.7f, 130), 128},
                                           {"995", Rect(250, 120, 266.7f, 130), 128}};
    docx_test::TempFolder dir;
    std::vector<olvan::common::Page> pages{pieces_page(pieces)};
    quarnel::conversion::docx::DocxMaker maker;
    maker.set_temp_path(dir.path.string() + "/");
    maker.set_pages(pages);
    const fs::path docx = dir.path / "pieces.docx";
    ASSERT_TRUE(maker.save(docx.string(), "en-US"));
    ASSERT_EQ(text_boxes(docx_test::zip_part(docx, "word/document.xml")).size(), 1u);
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    const auto words = qel_test::placed_words(dir.path / "printed" / "pieces.pdf");
    std::map<std::string, double> centre;
    std::string seen;
    for (const auto& w : words) {
        centre[w.text.substr(0, 3) == "768" ? "768" : w.text] = w.cx;
        seen += w.text + "@" + std::to_string(w.cx) + " ";
    }
    const std::pair<const char*, double> expected[] = {
        {"Entry", 181.65}, {"768", 208.35}, {"833", 232.35}, {"995", 258.35}};
    for (const auto& [word, cx] : expected) {
        ASSERT_TRUE(centre.count(word)) << word << " in " << seen;
        // "768" may print with its comma.
        EXPECT_NEAR(centre[word], cx, std::string(word) == "768" ? 3.0 : 1.5) << word << " in " << seen;
    }
}

}  // namespace
