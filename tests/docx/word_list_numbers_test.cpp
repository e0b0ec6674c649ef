// Numbered section entries in Word: a page of section numbers and titles that starts in the
// middle of an outline (2.2.3, then 2.3, 2.3.1 ...) must print every entry's own number. Word
// restarts a level at the level's start value, so a list whose first entry is 2.2.3 must not
// make the later 2.3.1 count from 3. The package is printed by LibreOffice and read back with
// pdftotext.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

struct Entry {
    const char* number;
    const char* title;  // words no other entry holds
};

// Markers stand at one place per depth and the titles at another, a wide gap after the marker.
const std::vector<Entry> kEntries = {
    {"2.2.3", "Ordinary named colors"}, {"2.3", "Color definition"},
    {"2.3.1", "Immediate mixing"},      {"2.3.2", "Deferred blending"},
    {"2.4", "Global switches"},         {"3", "Examples"},
    {"3.1", "Drivers supported"},       {"3.2", "Internal representation"},
    {"3.2.1", "Accuracy remarks"},      {"4", "Formulas"},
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
        std::snprintf(line, sizeof line, "BT /%s 10 Tf %.1f %.1f Td (%s) Tj ET\nBT /%s 10 Tf %.1f %.1f Td (%s) Tj ET\n",
                      f, marker_x, y, e.number, f, title_x, y, e.title);
        c += line;
        y -= 15;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The text without its blanks.
std::string unblanked(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
        text.end());
    return text;
}

class WordListNumbers : public ::testing::Test {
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
        ASSERT_EQ(qel_test::run("pdftotext -layout " + qel_test::shell_quote(printed.string()) + " -", &text), 0)
            << printed;
        // Every printed line that holds an entry's title is its number and the title.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(unblanked(line));
        for (const Entry& e : kEntries) {
            const std::string title = unblanked(e.title);
            const auto at = std::find_if(lines.begin(), lines.end(),
                                         [&](const std::string& l) { return l.find(title) != std::string::npos; });
            ASSERT_NE(at, lines.end()) << package.stem() << ": " << e.title << "\n" << text;
            EXPECT_EQ(*at, std::string(e.number) + title) << package.stem() << "\n" << text;
        }
    }
}
