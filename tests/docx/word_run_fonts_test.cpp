// Word runs name the installed face chosen for their source font, written under the Word
// family it stands for (East-Asian slot for Chinese and Japanese text), at the source size, with
// width controls Word accepts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "docx_test_support.h"
#include "model/convert_options.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

struct WordRun {
    std::string text;
    std::string ascii, h_ansi, east_asia, hint;
    int half_points = 0;
    int scale = 100;  // w:w, 100 when absent
    bool has_size = false;
};

bool has_cjk(const std::string& text) {
    for (wchar_t c : quarnel::utils::StringUtils::utf8_to_wide(text)) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
            (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

class WordRunFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    std::vector<WordRun> runs_of(const std::string& name, int layout) {
        const fs::path out = dir.path / (name + std::to_string(layout) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout;
        const std::string in = std::string(QEL_TEST_DATA_DIR) + "/" + name + ".pdf";
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(in.c_str(), "", out.c_str(), o, nullptr), 0);
        std::string xml_text;
        for (auto& [entry, data] : docx_test::read_zip(out)) {
            if (entry == "word/document.xml") xml_text = data;
        }
        docx_test::Xml xml(xml_text);
        std::vector<WordRun> runs;
        for (const auto& node : xml.doc.select_nodes("//w:r[w:t]")) {
            const pugi::xml_node r = node.node();
            WordRun run;
            for (const auto& t : r.select_nodes("w:t")) run.text += t.node().text().get();
            if (run.text.find_first_not_of(" \t") == std::string::npos) continue;
            const pugi::xml_node fonts = r.select_node("w:rPr/w:rFonts").node();
            run.ascii = fonts.attribute("w:ascii").value();
            run.h_ansi = fonts.attribute("w:hAnsi").value();
            run.east_asia = fonts.attribute("w:eastAsia").value();
            run.hint = fonts.attribute("w:hint").value();
            if (const auto sz = r.select_node("w:rPr/w:sz").node()) {
                run.has_size = true;
                run.half_points = std::atoi(sz.attribute("w:val").value());
            }
            if (const auto w = r.select_node("w:rPr/w:w").node()) run.scale = std::atoi(w.attribute("w:val").value());
            runs.push_back(run);
        }
        return runs;
    }

    docx_test::TempFolder dir;
};

}  // namespace

// t01 is set in Liberation Sans (bold and regular) and Liberation Serif: Word is told "Arial" and
// "Times New Roman", the families those faces stand for, in both layouts.
TEST_F(WordRunFonts, LatinRunsNameTheWordFamilyOfTheirFace) {
    for (int layout : {0, 1}) {
        const std::vector<WordRun> runs = runs_of("t01_headings", layout);
        ASSERT_GT(runs.size(), 5u);
        std::set<std::string> families;
        std::set<int> sizes;
        for (const WordRun& run : runs) {
            EXPECT_EQ(run.ascii, run.h_ansi) << run.text;
            families.insert(run.ascii);
            EXPECT_TRUE(run.has_size) << run.text;
            sizes.insert(run.half_points);
            EXPECT_GE(run.scale, 1) << run.text;
            EXPECT_LE(run.scale, 600) << run.text;
        }
        EXPECT_EQ(families, (std::set<std::string>{"Arial", "Times New Roman"})) << "layout " << layout;
        // Headings and body text keep their distinct sizes.
        EXPECT_GE(sizes.size(), 2u);
    }
}

// t10 mixes Latin text in Liberation faces with Japanese-flavoured Noto Sans CJK text: the CJK
// runs name an installed Noto Sans CJK family in the East-Asian slot, the Latin runs keep their
// Word families.
TEST_F(WordRunFonts, CjkRunsNameTheirFaceInTheEastAsianSlot) {
    for (int layout : {0, 1}) {
        const std::vector<WordRun> runs = runs_of("t10_cjk", layout);
        ASSERT_GT(runs.size(), 3u);
        int cjk = 0;
        std::set<std::string> latin_families;
        for (const WordRun& run : runs) {
            EXPECT_GE(run.scale, 1) << run.text;
            EXPECT_LE(run.scale, 600) << run.text;
            if (has_cjk(run.text)) {
                ++cjk;
                EXPECT_EQ(run.east_asia.rfind("Noto Sans CJK", 0), 0u) << run.text << " -> " << run.east_asia;
            } else {
                latin_families.insert(run.ascii);
            }
        }
        EXPECT_GT(cjk, 0);
        for (const std::string& family : latin_families) {
            EXPECT_TRUE(family == "Arial" || family == "Times New Roman" || family.rfind("Noto Sans CJK", 0) == 0)
                << family;
        }
    }
}
