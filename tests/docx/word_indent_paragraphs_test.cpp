// Paragraphs told apart only by their indents, with no gap between them, in Word: references set
// with hanging indents (each entry at the margin, its further line set in), then two paragraphs
// whose first lines are set in. Printed by LibreOffice, every line's first word stays where the
// source sets it, in page layout and in free layout: no entry's first line is set in, no further
// line falls back to the margin, and a paragraph keeps its indented first line, also after a
// paragraph whose last line runs full.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Helvetica 10 sets each of the letters a b d e g h n o p q u 5.56 points wide and a space 2.78,
// so a line's natural width is known here and a word spacing (Tw) stretches a full line to the
// right edge. Lines of such words read as text to the layout model, which then takes each group
// of lines below as one block.
constexpr double kLetter = 5.56, kSpace = 2.78;
constexpr double kMarginX = 72, kIndentX = 90, kRightX = 520;

struct Line {
    double x;
    const char* first;  // the line's first word, of four letters, which no other line holds
    int words;          // words after it on a short line; a full line takes as many as fit
    bool full;          // stretched to the right edge
};

// Three references of two lines, a blank line, two paragraphs with indented first lines, a blank
// line, the end of a paragraph that runs full to its last line and a paragraph set in after it,
// a blank line, a paragraph of two lines and a one-line paragraph set in after it.
const std::vector<Line> kLines = {
    {kMarginX, "bean", 0, true},
    {kIndentX, "done", 5, false},
    {kMarginX, "hung", 0, true},
    {kIndentX, "node", 4, false},
    {kMarginX, "bend", 0, true},
    {kIndentX, "huge", 6, false},
    {0, nullptr, 0, false},
    {kIndentX, "band", 0, true},
    {kMarginX, "pond", 0, true},
    {kMarginX, "dune", 5, false},
    {kIndentX, "hand", 0, true},
    {kMarginX, "gone", 0, true},
    {kMarginX, "bone", 0, true},
    {kMarginX, "hood", 3, false},
    {0, nullptr, 0, false},
    // A justified paragraph whose last line reaches the edge, then one whose first line is set in.
    {kMarginX, "dope", 0, true},
    {kMarginX, "hope", 0, true},
    {kIndentX, "bead", 0, true},
    {kMarginX, "upon", 4, false},
    {0, nullptr, 0, false},
    // A paragraph of two lines and a short one set in right after it.
    {kMarginX, "gape", 0, true},
    {kMarginX, "dean", 3, false},
    {kIndentX, "pang", 4, false},
};

// Words of two to seven of those letters, different from line to line; for a full line as many
// as fit between `x` and the right edge with a blank of at least 1.5 spaces.
std::vector<std::string> body_words(std::size_t line, const Line& spec) {
    static const char kLetters[] = "abdeghnopqu";
    std::uint32_t state = static_cast<std::uint32_t>(line) * 2654435761u + 12345u;
    auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % n;
    };
    std::vector<std::string> words;
    double width = 4 * kLetter;
    for (;;) {
        std::string w;
        const std::uint32_t len = 2 + next(6);
        for (std::uint32_t k = 0; k < len; ++k) w += kLetters[next(11)];
        if (spec.full) {
            if (width + 1.5 * kSpace + w.size() * kLetter > kRightX - spec.x) break;
        } else if (static_cast<int>(words.size()) == spec.words) {
            break;
        }
        width += kSpace + w.size() * kLetter;
        words.push_back(w);
    }
    return words;
}

bool write_paragraphs_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    std::string c = "0 g\n";
    double y = 720;
    for (std::size_t i = 0; i < kLines.size(); ++i, y -= 12) {
        const Line& line = kLines[i];
        if (line.first == nullptr) continue;
        const std::vector<std::string> words = body_words(i, line);
        std::string text = line.first;
        double natural = 4 * kLetter;
        for (const std::string& w : words) {
            text += " " + w;
            natural += kSpace + w.size() * kLetter;
        }
        const double tw = line.full ? (kRightX - line.x - natural) / static_cast<double>(words.size()) : 0.0;
        char head[160];
        std::snprintf(head, sizeof head, "BT /F1 10 Tf %.4f Tw %.1f %.1f Td (", tw, line.x, y);
        c += head + text + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::WordPlace;

class WordIndentParagraphs : public ::testing::Test {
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

TEST_F(WordIndentParagraphs, EveryLineStartsAtItsPlace) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "indents.pdf";
    ASSERT_TRUE(write_paragraphs_pdf(source));
    const std::map<std::string, Word> placed = qel_test::words_by_text(source);
    std::vector<std::string> checked;
    for (const Line& line : kLines) {
        if (line.first != nullptr) checked.emplace_back(line.first);
    }
    for (const std::string& w : checked) ASSERT_EQ(placed.count(w) ? placed.at(w).count : 0, 1) << w;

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
