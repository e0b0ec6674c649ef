// Description entries in Word: a term at the left margin opens the first line of each entry and
// the entry's later lines stand in at one shared edge. Each entry comes out as a left-aligned or
// justified paragraph with a hanging indent that puts its first line back at the margin.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Helvetica 10 sets every digit 5.56 points wide and a space 2.78 points: lines of digit words
// have widths known here, and a word spacing (Tw) stretches a full line to the right edge.
constexpr int kMarginX = 72;  // the term's place, and the page's left margin
constexpr int kBodyX = 144;   // the entries' later lines
constexpr int kRightX = 540;  // full lines end here
constexpr double kDigit = 5.56, kSpace = 2.78;

struct Entry {
    const char* term;  // first word of the first line: digits 7 to 9, which no other word holds
    int lines;         // 2 or 3; every line but a third one runs to the right edge
};

const std::vector<Entry> kEntries = {{"7897", 2}, {"8978", 3}, {"9789", 2}, {"7979", 3}};

// `count` words of four digits 1 to 6.
std::vector<std::string> digit_words(int count, int seed) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        std::string w;
        for (int d = 0; d < 4; ++d) w += static_cast<char>('1' + (seed * 7 + k * 3 + d * 5) % 6);
        out.push_back(w);
    }
    return out;
}

struct Line {
    int x;
    std::vector<std::string> words;
    bool full;  // stretched to the right edge
};

std::vector<Line> entry_lines(std::size_t i) {
    const Entry& e = kEntries[i];
    const int seed = static_cast<int>(3 * i);
    std::vector<Line> lines;
    std::vector<std::string> first = {e.term};
    for (const std::string& w : digit_words(15, seed)) first.push_back(w);
    lines.push_back({kMarginX, first, true});
    for (int k = 1; k < e.lines; ++k) lines.push_back({kBodyX, digit_words(k == 2 ? 5 : 13, seed + k), k != 2});
    return lines;
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

bool write_entries_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\n";
    double y = 700;
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        for (const Line& line : entry_lines(i)) {
            const std::string text = joined(line.words);
            const double spaces = static_cast<double>(line.words.size() - 1);
            const double natural = static_cast<double>(text.size() - line.words.size() + 1) * kDigit + spaces * kSpace;
            const double tw = line.full ? (kRightX - line.x - natural) / spaces : 0.0;
            char head[128];
            std::snprintf(head, sizeof head, "BT /F1 10 Tf %.3f Tw %d %.1f Td (", tw, line.x, y);
            c += head + text + ") Tj ET\n";
            y -= 12;
        }
        y -= 10;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

int twips_attr(const pugi::xml_node& ind, const char* name) {
    const pugi::xml_attribute a = ind.attribute(name);
    return a ? std::atoi(a.value()) : 0;
}

class WordHangingEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converted as the command line converts to Word: regions read by the library's own layout
    // model.
    std::string convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        EXPECT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, layout_mode), 0);
        return docx_test::zip_part(out, "word/document.xml");
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordHangingEntries, EntriesAreLeftAlignedWithTheirFirstLineHanging) {
    const fs::path source = dir.path / "entries.pdf";
    ASSERT_TRUE(write_entries_pdf(source.string()));
    const int hanging = (kBodyX - kMarginX) * 20;
    {
        const int mode = 0;
        docx_test::Xml xml(convert(source, mode));
        for (std::size_t i = 0; i < kEntries.size(); ++i) {
            const Entry& e = kEntries[i];
            const std::string xpath =
                "//w:p[not(ancestor::mc:Fallback)][w:r/w:t[contains(., '" + std::string(e.term) + "')]]";
            const pugi::xpath_node_set found = xml.doc.select_nodes(xpath.c_str());
            ASSERT_EQ(found.size(), 1u) << e.term << " layout " << mode;
            const pugi::xml_node p = found.first().node();
            std::string text;
            for (const auto& t : p.select_nodes(".//w:t")) text += t.node().text().get();
            // The entry stays one paragraph: its last line's words are in it.
            const std::string last = entry_lines(i).back().words.back();
            EXPECT_NE(text.find(last), std::string::npos) << e.term << " layout " << mode;

            const std::string jc = p.select_node("w:pPr/w:jc").node().attribute("w:val").value();
            EXPECT_TRUE(jc.empty() || jc == "left" || jc == "start" || jc == "both")
                << e.term << " layout " << mode << ": jc " << jc;
            const pugi::xml_node ind = p.select_node("w:pPr/w:ind").node();
            ASSERT_TRUE(ind) << e.term << " layout " << mode;
            EXPECT_NEAR(twips_attr(ind, "w:hanging"), hanging, 60) << e.term << " layout " << mode;
            // Word starts the first line at the left indent less the hanging indent: never left of
            // the paragraph's own box.
            EXPECT_GE(twips_attr(ind, "w:left") - twips_attr(ind, "w:hanging"), -20) << e.term << " layout " << mode;
        }
    }
}
