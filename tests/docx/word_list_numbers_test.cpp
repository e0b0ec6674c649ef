// Numbered contents entries in Word: a contents page that starts in the middle of an outline
// (2.2.3, then 2.3, 2.3.1 ...) must print every entry's own number. Word restarts a level at the
// level's start value, so a list whose first entry is 2.2.3 must not make the later 2.3.1 count
// from 3. The package is printed by LibreOffice and read back with pdftotext.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "docx_test_support.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

struct Entry {
    const char* number;
    const char* title;  // words no other entry holds
    int page;
};

// Markers stand at one place per depth and the titles at another, a wide gap after the marker.
const std::vector<Entry> kEntries = {
    {"2.2.3", "Ordinary named colors", 11}, {"2.3", "Color definition", 12},
    {"2.3.1", "Immediate mixing", 12},      {"2.3.2", "Deferred blending", 13},
    {"2.4", "Global switches", 14},         {"3", "Examples", 16},
    {"3.1", "Drivers supported", 17},       {"3.2", "Internal representation", 18},
    {"3.2.1", "Accuracy remarks", 18},      {"4", "Formulas", 20},
};

int depth_of(const char* number) {
    int d = 1;
    for (const char* p = number; *p; ++p) d += *p == '.';
    return d;
}

bool write_contents_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\nBT /F2 16 Tf 72 720 Td (Contents) Tj ET\n";
    double y = 690;
    for (const Entry& e : kEntries) {
        const int d = depth_of(e.number);
        const char* f = d == 1 ? "F2" : "F1";
        const double marker_x = d == 1 ? 72 : d == 2 ? 90 : 118;
        const double title_x = d == 1 ? 90 : d == 2 ? 118 : 154;
        if (d == 1) y -= 8;
        char line[512];
        std::snprintf(line, sizeof line,
                      "BT /%s 10 Tf %.1f %.1f Td (%s) Tj ET\nBT /%s 10 Tf %.1f %.1f Td (%s) Tj ET\n"
                      "BT /%s 10 Tf 530 %.1f Td (%d) Tj ET\n",
                      f, marker_x, y, e.number, f, title_x, y, e.title, f, y, e.page);
        c += line;
        y -= 15;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The printed text with white space collapsed to single blanks.
std::string collapsed(const std::string& text) {
    std::string out;
    std::istringstream words(text);
    for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The word printed right before `title`, empty when the title is not found.
std::string word_before(const std::string& text, const std::string& title) {
    const std::size_t at = text.find(" " + title);
    if (at == std::string::npos) return {};
    const std::size_t start = text.rfind(' ', at - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
}

class WordListNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converted as the command line converts to Word: regions read by the library's own layout
    // model.
    fs::path convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        const fs::path folder = dir.path / "vistrel-model";
        fs::create_directories(folder);
        std::ofstream(folder / "vistrel_manifest.json")
            << R"({"format":"vistrel-standin","version":1,"provides":["layout"]})";
        auto& model = quarnel::model::VistrelModel::get_instance();
        ConvertOptions o;
        o.page_layout_mode = layout_mode;
        o.enable_ai_layout = model.set_model_path(folder.string(), -1) == 0;
        EXPECT_TRUE(o.enable_ai_layout);
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        model.release_model();
        (void)model.set_model_path("", -1);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordListNumbers, EntriesOfAnOutlineStartedMidwayPrintTheirOwnNumbers) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) GTEST_SKIP() << "no LibreOffice";
    const fs::path source = dir.path / "contents.pdf";
    ASSERT_TRUE(write_contents_pdf(source.string()));
    std::vector<fs::path> packages;
    for (int mode : {0, 1}) packages.push_back(convert(source, mode));
    qel_test::libreoffice_to_pdf(packages, dir.path, 240);
    for (const fs::path& package : packages) {
        const fs::path printed = dir.path / "pdf" / (package.stem().string() + ".pdf");
        std::string text;
        ASSERT_EQ(qel_test::run("pdftotext " + qel_test::shell_quote(printed.string()) + " -", &text), 0) << printed;
        text = collapsed(text);
        for (const Entry& e : kEntries)
            EXPECT_EQ(word_before(text, e.title), e.number) << package.stem() << ": " << e.title << "\n" << text;
    }
}
