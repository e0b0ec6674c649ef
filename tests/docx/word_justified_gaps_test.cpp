// A justified paragraph whose word gaps the source stretches far beyond a blank's width, in Word
// page layout: the words keep the width of their own glyphs (no run is scaled wide, which would
// print them broad and bold-looking) and the gaps take the stretch, so that LibreOffice prints
// the words where the source does. In a flowing layout, a paragraph whose lines end apart is
// not justified at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Four lines of 10 pt Helvetica at a 12 pt pitch; the first three are set with 7 pt of word
// spacing on top of the 2.78 pt blank (about three and a half blanks per gap), the last one, as
// a justified paragraph's last line, with plain blanks. The third line ends short of the others.
bool write_justified_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    const char* lines[] = {
        "The initial file is found in the configuration folder, which defaults to",
        "the local path that was set up when the package was built and installed.",
        "Each setting may be given again by an environment variable.",
        "Settings given that way take precedence.",
    };
    std::string c = "0 g\n";
    double y = 700.0;
    for (int i = 0; i < 4; ++i) {
        c += "BT /F1 10 Tf " + std::string(i < 3 ? "7" : "0") + " Tw 72 " + std::to_string(y) + " Td (" + lines[i] +
             ") Tj ET\n";
        y -= 12.0;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

class WordJustifiedGaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    fs::path convert(const fs::path& source, int32_t layout = 0) {
        const fs::path out = dir.path / (source.stem().string() + "-" + std::to_string(layout) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout;
        const docx_test::StandInLayoutModel model(dir.path / "vistrel-model");
        o.enable_ai_layout = model.loaded;
        EXPECT_TRUE(o.enable_ai_layout);
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordJustifiedGaps, StretchedGapsLeaveTheGlyphsTheirWidthAndTheWordsTheirPlaces) {
    const fs::path source = dir.path / "justified.pdf";
    ASSERT_TRUE(write_justified_pdf(source));
    const auto src = qel_test::placed_words(source, 1, 1);
    ASSERT_EQ(src.size(), 12u + 14u + 10u + 6u) << "the fixture is not read as written";

    const fs::path docx = convert(source);
    const std::string xml = docx_test::zip_part(docx, "word/document.xml");
    ASSERT_FALSE(xml.empty());
    // Helvetica's substitute has Helvetica's widths: a run scaled well beyond them carries the
    // gaps' stretch in its glyphs.
    const std::regex scale(R"re(<w:w w:val="(\d+)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), scale); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(std::stoi(it->str(1)), 106) << "a run's glyphs are stretched over its gaps";
    }

    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    const auto out = qel_test::placed_words(pdf, 1, 1);
    // Each line stands in a box of its own ink, whose slack decides whether the line's last word
    // stays on it; the words before it are placed by the runs' scales and gaps alone.
    auto ends_line = [&src](const qel_test::PlacedWord& w) {
        for (const auto& o : src) {
            if (std::fabs(o.cy - w.cy) < 2.0 && o.cx > w.cx) return false;
        }
        return true;
    };
    std::string lost;
    for (const auto& w : src) {
        if (ends_line(w)) continue;
        bool placed = false;
        for (const auto& o : out) {
            placed = placed || (o.text == w.text && std::fabs(o.cx - w.cx) <= 6.0 && std::fabs(o.cy - w.cy) <= 6.0);
        }
        if (!placed) lost += " " + w.text + "@" + std::to_string(static_cast<int>(w.cx));
    }
    EXPECT_TRUE(lost.empty()) << "words away from their places:" << lost;
}

namespace {

// Helvetica's advances (per mille of the size) of the letters and signs the letter below uses.
double helvetica_width(const std::string& text, double size) {
    static const std::map<char, int> widths = {
        {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556}, {'f', 278}, {'g', 556}, {'h', 556},
        {'i', 222}, {'j', 222}, {'k', 500}, {'l', 222}, {'m', 833}, {'n', 556}, {'o', 556}, {'p', 556},
        {'q', 556}, {'r', 333}, {'s', 500}, {'t', 278}, {'u', 556}, {'v', 500}, {'w', 722}, {'x', 500},
        {'y', 500}, {'z', 500}, {' ', 278}, {'.', 278}, {',', 278}, {'T', 611}, {'W', 944}, {'I', 278},
    };
    double w = 0.0;
    for (char c : text) w += widths.at(c);
    return w * size / 1000.0;
}

// The words of a PDF and of LibreOffice's print of `docx` that do not stand within 6 pt of each
// other, as "word@x,y" of the source (all of them when the print has none).
std::string words_away(const fs::path& source, const fs::path& docx, const fs::path& work) {
    const auto src = qel_test::placed_words(source, 1, 1);
    const fs::path printed = work / "printed";
    fs::create_directories(printed);
    fs::create_directories(work / "lo");
    qel_test::libreoffice_to_pdf({docx}, work / "lo", 240, printed);
    const auto out = qel_test::placed_words(printed / (docx.stem().string() + ".pdf"), 1, 1);
    std::string lost;
    for (const auto& w : src) {
        bool placed = false;
        for (const auto& o : out) {
            placed = placed || (o.text == w.text && std::fabs(o.cx - w.cx) <= 6.0 && std::fabs(o.cy - w.cy) <= 6.0);
        }
        if (!placed)
            lost += " " + w.text + "@" + std::to_string(static_cast<int>(w.cx)) + "," +
                    std::to_string(static_cast<int>(w.cy));
    }
    return lost;
}

// Two paragraphs of a letter in 10 pt Helvetica at a 12 pt pitch, as a typesetter leaves them:
// each line but the last has its word gaps stretched a little (word spacing), the first
// paragraph's lines to ends that lie 1 to 3 pt apart and one 17 pt short of them (ragged text
// whose gaps still take some stretch), the second paragraph's lines to one right edge (justified
// text). The word after each line is too wide for the room its line leaves.
bool write_letter_pdf(const fs::path& path) {
    const std::vector<std::string> ragged = {
        "We write to confirm the meeting of the committee, to be held on the first day",
        "of the month, when the new members will be welcomed and the accounts of the",
        "year are read. The secretary asks each member to bring the papers that were",
        "sent out in the spring, as a few of the copies went astray on the way to",
        "subscribers who live abroad. We look forward to seeing you there.",
    };
    const std::vector<double> ragged_ends = {357.0, 355.0, 354.0, 340.0};
    const std::vector<std::string> justified = {
        "We write to confirm the meeting of the committee, to be held on the first day",
        "of the month, when the new members will be welcomed and the accounts of the",
        "year are read. The secretary asks each member to bring the papers that were",
        "sent out in the spring, as a few of the copies went astray on the way to",
        "subscribers who live abroad. We look forward to seeing you there.",
    };
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    std::string c = "0 g\n";
    double y = 700.0;
    auto paragraph = [&](const std::vector<std::string>& lines, const std::vector<double>& ends) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const auto gaps = static_cast<double>(std::count(line.begin(), line.end(), ' '));
            const double tw = i < ends.size() ? (ends[i] - helvetica_width(line, 10.0)) / gaps : 0.0;
            c += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
            y -= 12.0;
        }
    };
    paragraph(ragged, ragged_ends);
    y -= 12.0;
    paragraph(justified, std::vector<double>(4, 357.0));
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

}  // namespace

// Word stretches every line of a justified paragraph but its last to the right edge, in a
// flowing layout and in page layout alike. A paragraph whose lines end apart in the source is set
// flush left, its gaps at their source widths, so that its short line keeps its words where the
// source has them; a paragraph whose lines all end at one edge stays justified.
TEST_F(WordJustifiedGaps, RaggedLinesOfALetterKeepTheirEnds) {
    const fs::path source = dir.path / "letter.pdf";
    ASSERT_TRUE(write_letter_pdf(source));
    const auto src = qel_test::placed_words(source, 1, 1);
    ASSERT_EQ(src.size(), 2u * (16u + 15u + 14u + 17u + 11u)) << "the fixture is not read as written";

    for (const int32_t layout : {1, 0}) {
        SCOPED_TRACE(layout == 0 ? "page layout" : "flowing layout");
        const fs::path docx = convert(source, layout);
        const std::string xml = docx_test::zip_part(docx, "word/document.xml");
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
        std::vector<std::string> alignments;
        for (const auto& node : doc.select_nodes("//w:body//w:p[w:r/w:t][not(ancestor::mc:Fallback)]")) {
            std::string text;
            for (const auto& t : node.node().select_nodes(".//w:t")) text += t.node().text().get();
            if (text.find("committee") == std::string::npos) continue;
            alignments.push_back(node.node().child("w:pPr").child("w:jc").attribute("w:val").as_string());
        }
        ASSERT_EQ(alignments.size(), 2u) << xml;
        EXPECT_NE(alignments[0], "both") << "the ragged paragraph is justified";
        EXPECT_EQ(alignments[1], "both") << "the justified paragraph is not";

        if (!docx_test::have_libreoffice()) continue;
        const fs::path work = dir.path / ("print" + std::to_string(layout));
        fs::create_directories(work);
        const std::string lost = words_away(source, docx, work);
        EXPECT_TRUE(lost.empty()) << "words away from their places:" << lost;
    }
}

namespace {

// Four ragged paragraphs of a Dutch letter in 10 pt Helvetica at a 13.5 pt pitch, each line's
// word gaps set 1.5 pt wider than the face's blank (as a face with wider blanks than its Word
// replacement sets them), the lines ending up to 160 pt apart.
bool write_wide_gap_letter_pdf(const fs::path& path) {
    const std::vector<std::string> lines = {
        "Dit is een test om te zien hoe ver ik gevorderd ben met het autentieke Nederlandse",
        "briefontwerp. Het zal waarschijnlijk nog wel een tijdje duren voor er echt iets moois",
        "uitkomt. Sprak hij bescheiden. Dit is een test om te zien hoe ver ik gevorderd ben",
        "met het autentieke Nederlandse briefontwerp. Het zal waarschijnlijk nog wel een",
        "tijdje duren voor er echt iets moois uitkomt. Sprak hij bescheiden.",
    };
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    std::string c = "0 g\n";
    double y = 740.0;
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
        for (const std::string& line : lines) {
            c += "BT /F1 10 Tf 1.5 Tw 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
            y -= 13.5;
        }
        y -= 13.5;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// Lines of a command index: a Courier term with its blank, then a gap of `gap` points before a
// description in Times.
struct TermGap {
    const char* term;
    double gap;
    const char* text;
};

bool write_term_gap_pdf(const fs::path& path, const std::vector<TermGap>& cases) {
    quarnel::engine::PdfBuilder b;
    const int mono = b.add_standard_font("Courier");
    const int serif = b.add_standard_font("Times-Roman");
    std::string c = "0 g\n";
    double y = 720.0;
    for (const TermGap& t : cases) {
        const std::string term = t.term;
        std::string escaped;
        for (char ch : term) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        // Courier's glyphs are 0.6 em wide.
        const double x = 72.0 + 6.0 * static_cast<double>(term.size()) + t.gap;
        c += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + escaped + " ) Tj ET\n";
        c += "BT /F2 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + t.text + ") Tj ET\n";
        y -= 30.0;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(mono) + " 0 R /F2 " + std::to_string(serif) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

}  // namespace

// A ragged paragraph whose source gaps are wider than the Word face's blank keeps each gap's
// width in page layout too, where its text stands in a frame of its own before it joins the
// body: fitted whole, its runs would print the gaps at the Word face's width and the line's last
// words several points short of their places.
TEST_F(WordJustifiedGaps, RaggedLinesWithWideGapsKeepTheirWordsInPlaceInPageLayout) {
    const fs::path source = dir.path / "wide-gap-letter.pdf";
    ASSERT_TRUE(write_wide_gap_letter_pdf(source));
    ASSERT_EQ(qel_test::placed_words(source, 1, 1).size(), 4u * (16u + 14u + 16u + 11u + 11u))
        << "the fixture is not read as written";
    const fs::path docx = convert(source, 0);
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string lost = words_away(source, docx, dir.path);
    EXPECT_TRUE(lost.empty()) << "words away from their places:" << lost;
}

// The gap after a term (an index's command before its description, a label before a formula)
// is wider than the term's blank: in page layout the blank takes the rest of it, so the text
// after the gap starts where the source starts it, whatever the gap's width up to a few ems.
TEST_F(WordJustifiedGaps, TheBlankAfterATermTakesTheGapBeforeTheTextAfterIt) {
    const std::vector<TermGap> cases = {
        {"\\leaders", 5.0, "fills the room with copies of a box, as wide as they come"},
        {"\\cmidrulekern", 9.0, "the kern at each end of a partial rule, where it is trimmed"},
        {"\\defaultaddspace", 15.0, "the space added by a bare command between two rows"},
        {"\\belowrulesep", 24.0, "the space below a rule, when no other space is asked for"},
    };
    const fs::path source = dir.path / "term-gaps.pdf";
    ASSERT_TRUE(write_term_gap_pdf(source, cases));
    const auto src = qel_test::placed_words(source, 1, 1);
    ASSERT_EQ(src.size(), 14u + 14u + 11u + 13u) << "the fixture is not read as written";
    const fs::path docx = convert(source, 0);
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string lost = words_away(source, docx, dir.path);
    EXPECT_TRUE(lost.empty()) << "words away from their places:" << lost;

    // The first word after each gap, within 2 pt of its source place.
    const auto out = qel_test::placed_words(dir.path / "printed" / (docx.stem().string() + ".pdf"), 1, 1);
    for (const TermGap& t : cases) {
        SCOPED_TRACE(t.term);
        const std::string first = std::string(t.text).substr(0, std::string(t.text).find(' '));
        const qel_test::PlacedWord* from = nullptr;
        for (const auto& w : src) {
            if (w.text == t.term) from = &w;
        }
        ASSERT_NE(from, nullptr);
        const qel_test::PlacedWord* want = nullptr;
        for (const auto& w : src) {
            if (w.text == first && std::fabs(w.cy - from->cy) < 2.0 && (want == nullptr || w.cx < want->cx)) want = &w;
        }
        ASSERT_NE(want, nullptr);
        double best = 1e9;
        for (const auto& o : out) {
            if (o.text == first && std::fabs(o.cy - want->cy) < 6.0) best = std::min(best, std::fabs(o.cx - want->cx));
        }
        EXPECT_LE(best, 2.0) << "'" << first << "' after a gap of " << t.gap << " pt";
    }
}
