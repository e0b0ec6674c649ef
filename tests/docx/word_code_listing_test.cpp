// Code listings set in a fixed-pitch face between prose paragraphs, in Word. Printed by
// LibreOffice, every line of a listing stays where the source sets it, in page layout and in free
// layout: its indent step is kept (a nested line neither moves to the level above nor takes its
// neighbour's indent), level numbers such as "01" and "05" are no list markers, two short lines
// of different indents do not join on one row, a lone line keeps the size of its neighbours, and
// the prose paragraph right after a listing keeps its own indents.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Courier 9: every glyph 5.4 points wide, so an indent step of two columns is 10.8 points.
constexpr double kPitch = 5.4;
constexpr double kCodeLeft = 108;

// Courier 9 lines set in only 10 points from the prose's indented first lines: closer than a
// listing's usual inset.
constexpr double kInsetCodeLeft = 97;

enum class Kind { Prose, Code, NumberedCode, InsetCode, Blank };

struct Line {
    Kind kind;
    int level;         // code: indent in steps of two columns; prose: 1 for an indented first line
    const char* text;  // every word of a listing occurs once on the page
};

// Prose, a COBOL-like listing whose level numbers start its lines at three indents (a blank line
// before its last line), prose right under it, then a listing of numbered TeX lines at three
// indents ending in two short closing lines, and prose again; last, a listing of commands set in
// a little from the prose around it, with no blank line before or after it.
const std::vector<Line> kLines = {
    {Kind::Prose, 0, "The sample record below holds the fields that the parser reads when it starts"},
    {Kind::Prose, 0, "and the counter that it keeps while the options are read one after another."},
    {Kind::Blank, 0, ""},
    {Kind::Code, 0, "01 ledgerrecord."},
    {Kind::Code, 1, "05 entrygroup occurs 2 times."},
    {Kind::Code, 2, "10 entryname   pic x(25)."},
    {Kind::Code, 2, "10 entryflag   pic 9."},
    {Kind::Code, 2, "10 entrypointer pointer value null."},
    {Kind::Code, 1, "05 entrytotal  pic 99."},
    {Kind::Blank, 0, ""},
    {Kind::Code, 1, "01 tallycount  pic 9 value 0."},
    {Kind::Prose, 1, "We first define the fields the parser needs for its short and long options"},
    {Kind::Prose, 0, "and also the fields for the values it returns, each with a size of its own."},
    {Kind::Blank, 0, ""},
    {Kind::NumberedCode, 0, "\\def\\setkerning#1{%"},
    {Kind::NumberedCode, 1, "\\ifx\\tempfirst\\tempsecond"},
    {Kind::NumberedCode, 2, "\\global\\let\\kernside\\kernwidth"},
    {Kind::NumberedCode, 1, "\\else"},
    {Kind::NumberedCode, 2, "\\global\\expandafter\\let\\kernswitch"},
    {Kind::NumberedCode, 2, "\\fi"},
    {Kind::NumberedCode, 1, "\\done}}"},
    {Kind::Blank, 0, ""},
    {Kind::Prose, 1, "The rule above is drawn in the same way as the full width rules of the"},
    {Kind::Prose, 0, "table, with the kerning of the side that was chosen before it."},
    {Kind::Blank, 0, ""},
    {Kind::Prose, 1, "Another way is to build every unit by itself and to join them at the end."},
    {Kind::InsetCode, 0, "$ build -c alphaunit.cob"},
    {Kind::InsetCode, 0, "$ build -c betaunit.cob"},
    {Kind::InsetCode, 0, "$ build -x -o tool gammaunit.o deltaunit.o"},
    {Kind::Prose, 1, "You can join routines written in other languages either way:"},
};

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool write_listing_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    const int mono = b.add_standard_font("Courier");
    std::string c = "0 g\n";
    double y = 720;
    int number = 96;
    for (const Line& line : kLines) {
        char head[160];
        switch (line.kind) {
            case Kind::Blank:
                y -= 6;
                continue;
            case Kind::Prose:
                std::snprintf(head, sizeof head, "BT /F1 10 Tf %.1f %.1f Td (", 72.0 + 15.0 * line.level, y);
                c += head + escaped(line.text) + ") Tj ET\n";
                y -= 12;
                continue;
            case Kind::NumberedCode: {
                // The line number in the text face, 7 points, set flush right before the listing.
                const std::string n = std::to_string(number++);
                const double right = kCodeLeft - 5.0;
                std::snprintf(head, sizeof head, "BT /F1 7 Tf %.2f %.1f Td (", right - 3.89 * n.size(), y);
                c += head + n + ") Tj ET\n";
                [[fallthrough]];
            }
            case Kind::Code:
            case Kind::InsetCode:
                std::snprintf(head, sizeof head, "BT /F2 9 Tf %.2f %.1f Td (",
                              line.kind == Kind::InsetCode ? kInsetCodeLeft : kCodeLeft + 2 * kPitch * line.level, y);
                c += head + escaped(line.text) + ") Tj ET\n";
                y -= 11;
                continue;
        }
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R /F2 " + std::to_string(mono) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::WordPlace;

// The visible text of each Word paragraph of the body, with the sizes (half points) of its runs.
struct Paragraph {
    std::string text;  // a tab read as a blank
    std::vector<int> sizes;

    bool holds(const std::string& word) const {
        std::size_t from = 0;
        while ((from = text.find(word, from)) != std::string::npos) {
            const std::size_t end = from + word.size();
            if ((from == 0 || text[from - 1] == ' ') && (end == text.size() || text[end] == ' ')) return true;
            from = end;
        }
        return false;
    }
};

std::vector<Paragraph> paragraphs(const fs::path& docx) {
    const std::string xml = docx_test::zip_part(docx, "word/document.xml");
    std::vector<Paragraph> out;
    static const std::regex para(R"re(<w:p[ >][\s\S]*?</w:p>)re");
    static const std::regex run(R"re(<w:r>([\s\S]*?)</w:r>)re");
    static const std::regex text(R"re(<w:t(?: [^>]*)?>([^<]*)</w:t>|<w:tab/>)re");
    static const std::regex size(R"re(<w:sz w:val="(\d+)"/>)re");
    for (auto p = std::sregex_iterator(xml.begin(), xml.end(), para); p != std::sregex_iterator(); ++p) {
        Paragraph got;
        const std::string body = p->str();
        for (auto r = std::sregex_iterator(body.begin(), body.end(), run); r != std::sregex_iterator(); ++r) {
            const std::string inner = (*r)[1].str();
            std::string piece;
            for (auto k = std::sregex_iterator(inner.begin(), inner.end(), text); k != std::sregex_iterator(); ++k) {
                piece += (*k)[1].matched ? (*k)[1].str() : std::string(" ");
            }
            if (piece.empty()) continue;
            got.text += piece;
            std::smatch s;
            if (std::regex_search(inner, s, size)) got.sizes.push_back(std::stoi(s[1].str()));
        }
        if (!got.text.empty()) out.push_back(std::move(got));
    }
    return out;
}

// The word of a code line that names it: its longest word.
std::string key_word(const std::string& line) {
    std::string best, word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            if (word.size() > best.size()) best = word;
            word.clear();
        } else {
            word.push_back(line[i]);
        }
    }
    return best;
}

class WordCodeListing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converted as the command line converts to Word: regions read by the library's own layout
    // model.
    fs::path convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        EXPECT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, layout_mode), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordCodeListing, EachCodeLineIsOneParagraphInTheListingSize) {
    const fs::path source = dir.path / "listing.pdf";
    ASSERT_TRUE(write_listing_pdf(source));
    for (const int mode : {0, 1}) {
        const std::vector<Paragraph> got = paragraphs(convert(source, mode));
        for (const Line& line : kLines) {
            if (line.kind != Kind::Code && line.kind != Kind::NumberedCode && line.kind != Kind::InsetCode) continue;
            const std::string key = key_word(line.text);
            const Paragraph* holder = nullptr;
            for (const Paragraph& p : got) {
                if (p.holds(key)) holder = &p;
            }
            ASSERT_NE(holder, nullptr) << key << " not written, layout " << mode;
            // No other line of the listing, and no prose, shares the paragraph.
            for (const Line& other : kLines) {
                if (&other == &line || other.kind == Kind::Blank) continue;
                const std::string other_key = key_word(other.text);
                EXPECT_FALSE(holder->holds(other_key))
                    << "\"" << line.text << "\" shares its paragraph with \"" << other.text << "\", layout " << mode;
            }
            // Courier 9, the line number 7: no run grows past the listing's size.
            for (const int half_points : holder->sizes) {
                EXPECT_LE(half_points, 18)
                    << "\"" << line.text << "\" set at " << half_points / 2.0 << " pt, layout " << mode;
            }
        }
    }
}

TEST_F(WordCodeListing, ListingLinesAndTheProseAfterThemPrintAtTheirPlace) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "listing.pdf";
    ASSERT_TRUE(write_listing_pdf(source));
    const std::map<std::string, Word> placed = qel_test::words_by_text(source);
    // Every word the source page holds once: the listings' words (their level numbers and line
    // numbers repeat and are left out) and the prose's.
    std::vector<std::string> checked;
    for (const auto& [text, word] : placed) {
        if (word.count == 1) checked.push_back(text);
    }
    ASSERT_GE(checked.size(), 40u);

    for (const int mode : {0, 1}) {
        const fs::path docx = convert(source, mode);
        const fs::path printed = dir.path / ("printed" + std::to_string(mode));
        fs::create_directories(printed);
        fs::create_directories(dir.path / "lo");
        qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
        const fs::path pdf = printed / (docx.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << "layout " << mode;
        EXPECT_EQ(qel_test::page_count(pdf), 1) << "layout " << mode;
        const std::map<std::string, Word> got = qel_test::words_by_text(pdf);
        for (const std::string& w : checked) {
            const auto it = got.find(w);
            ASSERT_NE(it, got.end()) << w << " not printed, layout " << mode;
            const Word& want = placed.at(w);
            EXPECT_LE(std::hypot(it->second.cx - want.cx, it->second.cy - want.cy), 6.0)
                << w << " printed at (" << it->second.cx << ", " << it->second.cy << ") instead of (" << want.cx << ", "
                << want.cy << "), layout " << mode;
        }
    }
}

// In page layout every block kept in a frame has a frame of its own unless it stands right under another; the
// lines of a listing and the prose lines stacked under one another share frames (a reader slows
// with the square of a document's frames), each line still a paragraph of its own printed at its
// source place (the test above), and each frame's later paragraphs spaced by the source gaps.
TEST_F(WordCodeListing, StackedLinesShareFramesInPageLayout) {
    const fs::path source = dir.path / "listing.pdf";
    ASSERT_TRUE(write_listing_pdf(source));
    // The frames as they are where they stay (the page's body flow takes them where it can).
    quarnel::conversion::docx::WordTuning tuning;
    tuning.flow_text_frames = false;
    // As text boxes: with no flow, no line of it stands beside them.
    tuning.framed_margin_lines = false;
    const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
    const std::string xml = docx_test::zip_part(convert(source, 0), "word/document.xml");
    static const std::regex box(R"re(<wps:txbx>([\s\S]*?)</wps:txbx>)re");
    static const std::regex para(R"re(<w:p[ >][\s\S]*?</w:p>)re");
    std::size_t boxes = 0, lines = 0, stacked = 0;
    for (auto b = std::sregex_iterator(xml.begin(), xml.end(), box); b != std::sregex_iterator(); ++b) {
        ++boxes;
        const std::string inner = (*b)[1].str();
        std::size_t in_box = 0;
        for (auto p = std::sregex_iterator(inner.begin(), inner.end(), para); p != std::sregex_iterator(); ++p) {
            ++in_box;
            // A later paragraph of a frame stands at its gap from the one above: exact lines, a
            // space before it.
            if (in_box > 1 && p->str().find("w:lineRule=\"exact\"") != std::string::npos &&
                p->str().find("w:before=\"") != std::string::npos) {
                ++stacked;
            }
        }
        lines += in_box;
    }
    // Each code line is a paragraph of its own (the prose lines of a paragraph may be one).
    std::size_t code_lines = 0;
    for (const Line& line : kLines) code_lines += line.kind == Kind::Code || line.kind == Kind::NumberedCode ? 1 : 0;
    ASSERT_GE(lines, code_lines);
    EXPECT_LE(boxes * 3, lines) << boxes << " frames for " << lines << " paragraphs";
    EXPECT_GE(stacked + boxes, lines) << "a paragraph joined a frame without its gap";
}
