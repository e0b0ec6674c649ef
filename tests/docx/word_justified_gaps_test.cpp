// A justified paragraph whose word gaps the source stretches far beyond a blank's width, in Word
// page layout: the words keep the width of their own glyphs (no run is scaled wide, which would
// print them broad and bold-looking) and the gaps take the stretch, so that LibreOffice prints
// the words where the source does.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

    fs::path convert(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".docx");
        ConvertOptions o;
        o.page_layout_mode = 0;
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
