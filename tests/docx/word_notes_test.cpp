// A page's notes in Word: set one below the other under a body paragraph, each opens with its
// raised mark set in from the margin, and a note's second line goes on at the margin. Printed by
// LibreOffice, every word of the notes stands where the source sets it: each note keeps its own
// indented first line, and no note runs on after the one before it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

// Helvetica sets each of the letters a b d e g h n o p q u and the digits 0.556 of its size wide
// and a blank 0.278.
constexpr double kLetterEm = 0.556, kSpaceEm = 0.278;
constexpr double kMarginX = 72, kRightX = 520;
constexpr double kBodySize = 10, kNoteSize = 8, kMarkSize = 6;

// Words of two to seven of those letters, different from line to line: `count` of them, or, with
// `count` 0, as many as fit between `x` and the right edge at `size`.
std::vector<std::string> words_for(unsigned line, double x, double size, int count) {
    static const char kLetters[] = "abdeghnopqu";
    unsigned state = line * 2654435761u + 12345u;
    auto next = [&state](unsigned n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % n;
    };
    std::vector<std::string> words;
    double width = 0;
    for (;;) {
        std::string w;
        const unsigned len = 2 + next(6);
        for (unsigned k = 0; k < len; ++k) w += kLetters[next(11)];
        const double need = (words.empty() ? 0 : kSpaceEm * size) + w.size() * kLetterEm * size;
        if (count == 0 ? width + need > kRightX - x : static_cast<int>(words.size()) == count) break;
        width += need;
        words.push_back(w);
    }
    return words;
}

std::string line_text(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// A body paragraph of three lines, a rule, then three notes at 8 points, 9.6 apart: the first and
// the last of one short line, the second of a full line and a short one at the margin. Each mark
// is a 6-point digit raised 3 points, set in 12 points from the margin, its note's text after it.
bool write_notes_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    std::string c = "0 g\n";
    char head[200];
    auto show = [&](double size, double x, double y, const std::string& text) {
        std::snprintf(head, sizeof head, "BT /F1 %.0f Tf %.3f %.3f Td (", size, x, y);
        c += head + text + ") Tj ET\n";
    };
    unsigned line = 0;
    double y = 740;
    for (int k = 0; k < 3; ++k, y -= 12)
        show(kBodySize, kMarginX, y, line_text(words_for(line++, kMarginX, kBodySize, k < 2 ? 0 : 5)));
    c += "0.4 w 72 150 m 216 150 l S\n";
    y = 138;
    const int shapes[][2] = {{4, -1}, {0, 3}, {6, -1}};  // words of the first line (0: full), of the second
    for (int n = 0; n < 3; ++n) {
        const double x = kMarginX + 12;
        show(kMarkSize, x, y + 3, std::to_string(n + 1));
        const double text_x = x + kLetterEm * kMarkSize;
        show(kNoteSize, text_x, y, line_text(words_for(line++, text_x, kNoteSize, shapes[n][0])));
        y -= 9.6;
        if (shapes[n][1] < 0) continue;
        show(kNoteSize, kMarginX, y, line_text(words_for(line++, kMarginX, kNoteSize, shapes[n][1])));
        y -= 9.6;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

class WordNotes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordNotes, EachNoteKeepsItsIndentedFirstLineInThePrint) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "notes.pdf";
    ASSERT_TRUE(write_notes_pdf(source));
    const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(source, 1, 1);
    ASSERT_GE(want.size(), 30u);

    const fs::path docx = dir.path / "notes.docx";
    ASSERT_EQ(docx_test::convert_with_layout_model(source, docx, dir.path, 0), 0);
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(qel_test::page_count(pdf), 1);
    const std::vector<qel_test::PlacedWord> got = qel_test::placed_words(pdf, 1, 1);
    for (const qel_test::PlacedWord& w : qel_test::words_out_of_place(want, got)) {
        ADD_FAILURE() << "\"" << w.text << "\" not printed near (" << w.cx << ", " << w.cy << ")";
    }
}
