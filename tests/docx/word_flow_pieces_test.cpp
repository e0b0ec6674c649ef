// Pieces of a line that the layout set in frames of their own beside lines the body flow of a
// page-layout page takes (leaders, page numbers and commas of index entries, the entries of a
// second column on the same rows, a line number left of its line, the pieces of a formula) join
// those lines' paragraphs after tabs at their own places. As LibreOffice prints the output, every
// word stands where it stands when every piece keeps its frame, on as many pages, from fewer
// text boxes; pieces that would not keep their places keep their frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// A one-line block: `text` from `x`, its glyphs on the baseline `baseline`, in type of `size`
// points, in a box of the type's height set at an exact pitch of that height (a comma's box
// is as short as its ink: `top` and `pitch` give it).
struct Piece {
    std::string text;
    float x;
    float baseline;
    float size = 10.0f;
    float width = 0.0f;  // 0: half the size per character
    float top = -1.0f;   // -1: the baseline less 80 % of the size
    float pitch = 0.0f;  // 0: the box's height
    olvan::common::AlignmentType align = olvan::common::kAlignNone;
};

PageObject piece_block(const Piece& p) {
    const float width = p.width > 0.0f ? p.width : 0.5f * p.size * static_cast<float>(p.text.size());
    const float top = p.top >= 0.0f ? p.top : p.baseline - 0.8f * p.size;
    const float bottom = std::max(top + 1.0f, p.baseline + 0.2f * p.size);
    const Rect box(p.x, top, p.x + width, bottom);
    auto t = std::make_unique<TextObject>();
    t->rect = box;
    t->line_spacing_rule = 0;
    t->line_spacing = p.pitch > 0.0f ? p.pitch : box.height();
    t->horizontal_alignment = p.align;
    olvan::common::TextLine line;
    line.bbox = box;
    olvan::common::TextSpan span;
    span.text = p.text;
    span.bbox = box;
    span.style.font_size = p.size;
    span.style.font_name = "Liberation Sans";
    span.char_count = static_cast<int32_t>(p.text.size());
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        olvan::common::Char c;
        c.unicode = static_cast<unsigned char>(p.text[i]);
        const float at = width * static_cast<float>(i) / static_cast<float>(p.text.size());
        c.origin = {p.x + at, p.baseline};
        c.box = Rect(p.x + at, top, p.x + at + width / static_cast<float>(p.text.size()), bottom);
        span.chars.push_back(c);
    }
    line.spans.push_back(span);
    t->lines.push_back(line);
    PageObject o(olvan::common::kParagraph, box);
    o.content = std::move(t);
    return o;
}

// A letter page in page layout: every piece in the page's one frame, in the order given (the
// reading order), each keeping its place.
Page pieces_page(const std::vector<Piece>& pieces) {
    Page p;
    p.page_index = 1;
    p.width = 612;
    p.height = 792;
    p.margin_left = p.margin_right = p.margin_bottom = p.margin_top = 36;
    p.header_distance = p.footer_distance = 18;
    FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = Rect(0, 0, 612, 792);
    for (const Piece& piece : pieces) frame.objects.push_back(piece_block(piece));
    p.fat_objects.push_back(std::move(frame));
    return p;
}

fs::path write_docx(const fs::path& dir, const std::string& name, const std::vector<Piece>& pieces, bool flow) {
    std::vector<Page> pages{pieces_page(pieces)};
    DocxMaker maker;
    maker.flow_text_frames = flow;
    maker.set_pages(pages);
    const fs::path out = dir / (name + ".docx");
    EXPECT_TRUE(maker.save(out.string(), "en-US"));
    return out;
}

docx_test::Xml document_of(const fs::path& docx) {
    return docx_test::Xml(docx_test::zip_part(docx, "word/document.xml"));
}

std::size_t text_boxes(const docx_test::Xml& x) { return x.count("//w:txbxContent[not(ancestor::mc:Fallback)]"); }

// The text of a body paragraph outside any frame, tabs as '|'.
std::string body_line(const pugi::xml_node& p) {
    std::string s;
    for (const pugi::xml_node& r : p.children("w:r")) {
        for (const pugi::xml_node& n : r.children()) {
            if (std::string(n.name()) == "w:tab") s += "|";
            if (std::string(n.name()) == "w:t") s += n.text().get();
        }
    }
    return s;
}

// Whether a body paragraph outside any frame holds the text `text`.
bool flow_paragraph_with(const docx_test::Xml& x, const std::string& text) {
    return x.count(("//w:body/w:p[w:r/w:t='" + text + "']").c_str()) == 1;
}

// The body line that starts with `first`.
pugi::xml_node line_starting(const docx_test::Xml& x, const std::string& first) {
    return x.node(("//w:body/w:p[w:r[1]/w:t='" + first + "']").c_str());
}

// An index of two columns on one grid of rows 12 points apart: each entry of the left column
// with its leader, two page numbers and the comma between them (a comma's box only as tall as
// its ink), each piece a block of its own. The layout reads the entries and leaders first, then
// each column of numbers and the commas down the page (each column of numbers stacks into one
// frame), then the right column's entries and its numbers. Without the entry and leader of row
// `missing` (counted from 0), that row's numbers have no line to join.
std::vector<Piece> index_pieces(int missing = -1) {
    std::vector<Piece> entries, first, commas, second, right, right_numbers;
    for (int i = 0; i < 6; ++i) {
        const float base = 108.0f + 12.0f * static_cast<float>(i);
        const std::string n = std::to_string(i + 1);
        if (i != missing) {
            entries.push_back({"Entry" + n, 72, base});
            entries.push_back({". . . . .", 110, base, 10.0f, 40.0f});
        }
        first.push_back({"7" + n + "8", 160, base});
        commas.push_back({",", 175.5f, base, 10.0f, 2.5f, base - 1.0f, 3.0f});
        second.push_back({"8" + n + "3", 181, base});
        right.push_back({"Other" + n, 330, base});
        right_numbers.push_back({"9" + n + "5", 400, base});
    }
    for (const auto* column : {&first, &commas, &second, &right, &right_numbers})
        entries.insert(entries.end(), column->begin(), column->end());
    return entries;
}

// Lines of a text with the pieces a layout leaves beside them: a line number left of each line
// and, after the words of every line, a formula set piece by piece on the line's baseline.
std::vector<Piece> numbered_formula_pieces() {
    std::vector<Piece> out;
    for (int i = 0; i < 5; ++i) {
        const float base = 208.0f + 14.0f * static_cast<float>(i);
        const std::string n = std::to_string(i + 1);
        out.push_back({"The", 90, base});
        out.push_back({"value" + n, 110, base});
        out.push_back({"is", 150, base});
        out.push_back({"x" + n, 170, base});
        out.push_back({"=", 185, base});
        out.push_back({"4" + n, 195, base});
    }
    for (int i = 0; i < 5; ++i) {
        const float base = 208.0f + 14.0f * static_cast<float>(i);
        out.push_back({std::to_string(10 * (i + 1)), 50, base});
    }
    return out;
}

// A tall line down the left of the page that the flow takes, and beside it, on a baseline of no
// flowed line, `pieces` each in a frame of its own (a ruler's numbers, a formula's signs).
std::vector<Piece> beside_tall_line(const std::vector<Piece>& pieces) {
    std::vector<Piece> out{{"tall", 72, 290, 10.0f, 0.0f, 100.0f, 200.0f}};
    out.insert(out.end(), pieces.begin(), pieces.end());
    return out;
}

const std::vector<Piece> kRulerNumbers{{"1", 320, 150}, {"2", 380, 150}, {"3", 440, 150}, {"4", 500, 150}};

// Centred lines down the left of the page at 14-point rows, which the flow takes, and centred
// notes beside them read between them: three at 14-point rows of their own (the middle one 10
// points further right), and one further down.
std::vector<Piece> notes_beside_lines() {
    std::vector<Piece> notes{{"note1", 320, 150}, {"note2", 330, 164}, {"note3", 320, 178}, {"note4", 320, 240}};
    std::vector<Piece> out;
    for (int i = 0; i < 10; ++i) {
        out.push_back({"line" + std::to_string(i), 72, 110.0f + 14.0f * static_cast<float>(i)});
        if (i < 4) out.push_back(notes[static_cast<std::size_t>(i)]);
    }
    for (Piece& piece : out) piece.align = olvan::common::kAlignCenter;
    return out;
}

}  // namespace

// Pieces kept in frames beside the flow, with no flowed line of theirs to join, join the frame of
// the leftmost on their baseline and pitch after tabs: one box for the line. Far apart, only
// numbers and signs do; words far apart stay in frames of their own, each column read on its own.
TEST(WordFlowPieces, PiecesWithNoFlowedLineJoinTheFrameOfTheFirstOnTheirBaseline) {
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<std::string> boxes;  // the text of each text box, tabs as '|'
    } cases[] = {
        {"a ruler's numbers", kRulerNumbers, {"1|2|3|4"}},
        {"words far apart", {{"alpha", 320, 150}, {"omega", 440, 150}}, {"alpha", "omega"}},
        {"close words", {{"alpha", 320, 150}, {"omega", 360, 150}}, {"alpha|omega"}},
        // Set at another pitch, a piece stands at a baseline of its own in its box.
        {"a number at another pitch", {{"1", 320, 150}, {"2", 440, 150, 10.0f, 0.0f, -1.0f, 14.0f}}, {"1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const docx_test::Xml x = document_of(write_docx(dir.path, "lone", beside_tall_line(c.pieces), true));
        EXPECT_TRUE(flow_paragraph_with(x, "tall"));
        std::vector<std::string> boxes;
        for (const auto& p : x.doc.select_nodes("//w:txbxContent[not(ancestor::mc:Fallback)]/w:p"))
            boxes.push_back(body_line(p.node()));
        std::sort(boxes.begin(), boxes.end());
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Centred notes beside the flow, one below the other at 14-point rows (the middle one set 10
// points further right), each read apart from the one above it: one box for the column, every
// note centred where its own box stood; a note further down than two of its lines starts a box
// of its own.
TEST(WordFlowPieces, NotesKeptBesideTheFlowOneBelowTheOtherShareOneBox) {
    docx_test::TempFolder dir;
    const docx_test::Xml x = document_of(write_docx(dir.path, "notes", notes_beside_lines(), true));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(flow_paragraph_with(x, "line" + std::to_string(i))) << i;
    std::vector<std::vector<std::string>> boxes;
    for (const auto& box : x.doc.select_nodes("//w:txbxContent[not(ancestor::mc:Fallback)]")) {
        boxes.emplace_back();
        for (const auto& p : box.node().select_nodes("w:p")) boxes.back().push_back(body_line(p.node()));
    }
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<std::vector<std::string>>{{"note1", "note2", "note3"}, {"note4"}}));
    const pugi::xml_node second = x.node("//w:txbxContent[not(ancestor::mc:Fallback)]/w:p[w:r/w:t='note2']");
    ASSERT_TRUE(second);
    EXPECT_EQ(second.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), 200);
}

TEST(WordFlowPieces, PiecesBesideAFlowedLineJoinItAfterTabsAtTheirPlaces) {
    docx_test::TempFolder dir;
    const docx_test::Xml flow = document_of(write_docx(dir.path, "index", index_pieces(), true));
    const docx_test::Xml framed = document_of(write_docx(dir.path, "index_framed", index_pieces(), false));
    EXPECT_GT(text_boxes(framed), 1u);
    // The right column keeps its own lines in its frame, read down the column; its numbers join
    // its lines there.
    EXPECT_EQ(text_boxes(flow), 1u) << "pieces kept their frames";
    const auto column = flow.doc.select_nodes("//w:txbxContent[not(ancestor::mc:Fallback)]/w:p");
    ASSERT_EQ(column.size(), 6u);
    for (std::size_t i = 0; i < column.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(body_line(column[i].node()), "Other" + n + "|9" + n + "5");
    }
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        const pugi::xml_node row = line_starting(flow, "Entry" + n);
        ASSERT_TRUE(row);
        // Along the line, each piece after a tab, the comma right after its number (no room
        // between them).
        EXPECT_EQ(body_line(row), "Entry" + n + "|. . . . .|7" + n + "8,|8" + n + "3");
        // One stop at each tab's piece's start (twips from the left margin of 36 points).
        std::vector<int> stops;
        for (const auto& s : row.select_nodes("w:pPr/w:tabs/w:tab/@w:pos")) stops.push_back(s.attribute().as_int());
        EXPECT_EQ(stops, (std::vector<int>{(110 - 36) * 20, (160 - 36) * 20, (181 - 36) * 20}));
        // The line keeps the pitch of its entry, not the comma's.
        EXPECT_EQ(row.select_node("w:pPr/w:spacing/@w:line").attribute().as_int(), 200);
    }
}

TEST(WordFlowPieces, NumbersWithNoLineToJoinStandOnALineOfTheirOwnAtTheirPlace) {
    // Row 3 has no entry: its numbers leave the columns of numbers for a flowed line of their own
    // at their row, the rows around it keep theirs.
    docx_test::TempFolder dir;
    const docx_test::Xml flow = document_of(write_docx(dir.path, "gap", index_pieces(2), true));
    EXPECT_EQ(flow.count("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='738' or .='833']"), 0u);
    const pugi::xml_node row = line_starting(flow, "738");
    ASSERT_TRUE(row);
    EXPECT_EQ(body_line(row), "738,|833");
    EXPECT_EQ(row.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), (160 - 36) * 20);
    for (const char* entry : {"Entry2", "Entry4"}) {
        SCOPED_TRACE(entry);
        const pugi::xml_node line = line_starting(flow, entry);
        ASSERT_TRUE(line);
        EXPECT_EQ(line.select_nodes("w:r/w:tab").size(), 3u);
    }
}

TEST(WordFlowPieces, PiecesLeftOfALineAndAFormulaSetPieceByPieceJoinTheLine) {
    docx_test::TempFolder dir;
    const docx_test::Xml flow = document_of(write_docx(dir.path, "formula", numbered_formula_pieces(), true));
    EXPECT_EQ(text_boxes(flow), 0u);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        // The line number left of the line starts it: the line's own text follows after a tab.
        const pugi::xml_node row = line_starting(flow, std::to_string(10 * i));
        ASSERT_TRUE(row);
        EXPECT_EQ(body_line(row), std::to_string(10 * i) + "|The|value" + n + "|is|x" + n + "|=|4" + n);
        EXPECT_EQ(row.select_node("w:pPr/w:ind/@w:left").attribute().as_int(), (50 - 36) * 20);
    }
}

TEST(WordFlowPieces, PiecesThatWouldNotKeepTheirPlacesKeepTheirFrames) {
    const struct {
        const char* name;
        Piece piece;
    } cases[] = {
        // Its text would run into the line's: no room for a tab.
        {"overlapping the line", {"overlap", 95, 108}},
        // A superscript away from the line's text: its own baseline, 3 points above the line's.
        {"raised, apart", {"2", 140, 105, 7.0f}},
        // Raised past an exponent's reach, or above the line's box.
        {"raised too high", {"2", 97.5f, 103, 7.0f}},
        // Raised, as large as the line's type.
        {"raised, same size", {"up", 98, 105}},
        // Type larger than the line's would give the line a taller box and move its baseline.
        {"larger type", {"BIG", 150, 108, 14.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const std::vector<Piece> pieces{{"Entry", 72, 108}, {"next", 72, 120}, c.piece};
        const docx_test::Xml x = document_of(write_docx(dir.path, "kept", pieces, true));
        const pugi::xml_node row = line_starting(x, "Entry");
        ASSERT_TRUE(row);
        EXPECT_EQ(body_line(row), "Entry");
        EXPECT_EQ(x.count(("//w:txbxContent[not(ancestor::mc:Fallback)]//w:t[.='" + c.piece.text + "']").c_str()), 1u);
    }
}

// A glyph set smaller and raised or lowered against a flowed line, right after its text (a
// footnote's mark, an exponent, an index), joins the line with its runs shifted by its offset from
// the line's baseline (half-points, up positive), so its glyphs stay where its frame set them.
TEST(WordFlowPieces, RaisedAndLoweredMarksBesideAFlowedLineJoinItShifted) {
    const struct {
        const char* name;
        Piece piece;
        std::string line;
        int position;
    } cases[] = {
        {"footnote mark", {"5", 97.5f, 105, 7.0f}, "Entry5", 6},
        {"index", {"i", 97.5f, 109.5f, 7.0f}, "Entryi", -3},
        {"exponent after a gap", {"2", 99.5f, 105, 7.0f}, "Entry|2", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const std::vector<Piece> pieces{{"Entry", 72, 108}, {"next", 72, 120}, c.piece};
        const docx_test::Xml x = document_of(write_docx(dir.path, "shifted", pieces, true));
        EXPECT_EQ(x.count(("//w:txbxContent//w:t[.='" + c.piece.text + "']").c_str()), 0u);
        const pugi::xml_node row = line_starting(x, "Entry");
        ASSERT_TRUE(row);
        EXPECT_EQ(body_line(row), c.line);
        const pugi::xml_node mark = row.select_node(("w:r[w:t='" + c.piece.text + "']").c_str()).node();
        EXPECT_EQ(mark.select_node("w:rPr/w:position/@w:val").attribute().as_int(), c.position);
    }
}

// LibreOffice prints every word of the joined lines within a point of where it prints it from
// the pieces' own frames, on as many pages.
TEST(WordFlowPieces, LibreOfficePrintsEveryJoinedPieceWhereItsFramePrintsIt) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"}))
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    docx_test::TempFolder dir;
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } fixtures[] = {{"index", index_pieces()},
                    {"index_gap", index_pieces(2)},
                    {"formula", numbered_formula_pieces()},
                    {"ruler", beside_tall_line(kRulerNumbers)},
                    {"notes", notes_beside_lines()}};
    std::vector<fs::path> docs;
    for (const auto& f : fixtures) {
        docs.push_back(write_docx(dir.path, f.name, f.pieces, true));
        docs.push_back(write_docx(dir.path, std::string(f.name) + "_framed", f.pieces, false));
    }
    qel_test::libreoffice_to_pdf(docs, dir.path, 300, dir.path / "printed");
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const fs::path flow = dir.path / "printed" / (std::string(f.name) + ".pdf");
        const fs::path framed = dir.path / "printed" / (std::string(f.name) + "_framed.pdf");
        const auto in_frames = qel_test::placed_words(framed);
        const auto in_flow = qel_test::placed_words(flow);
        ASSERT_FALSE(in_frames.empty());
        EXPECT_EQ(in_flow.size(), in_frames.size()) << "words lost or doubled";
        EXPECT_EQ(qel_test::page_count(flow), qel_test::page_count(framed));
        std::string moved;
        for (const auto& w : qel_test::words_out_of_place(in_frames, in_flow, 1.0)) moved += w.text + " ";
        EXPECT_TRUE(moved.empty()) << moved;
    }
}
