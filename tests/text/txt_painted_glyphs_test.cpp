// Every glyph that paints reaches the plain text, through the whole conversion of PDFs written
// here, whatever its font tells about its advance or its Unicode value.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

class TxtPaintedGlyphs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // The plain text of a one-page PDF of `content`, with the font `font_body` as /T3 (its
    // glyph procedures added first, `procs` giving each name its procedure's content).
    std::string convert(const std::vector<std::pair<std::string, std::string>>& procs, const std::string& font_tail,
                        const std::string& content) {
        quarnel::engine::PdfBuilder b;
        std::string char_procs;
        for (const auto& [name, proc] : procs) {
            char_procs += " /" + name + " " + std::to_string(b.add_stream("", proc)) + " 0 R";
        }
        const int font = b.add_object(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 -20 100 100] /FontMatrix [1 0 0 1 0 0] /CharProcs <<" +
            char_procs + " >> /Resources << >> " + font_tail + " >>");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = "<< /Font << /T3 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
        const fs::path pdf = dir.path / ("page" + std::to_string(++count) + ".pdf");
        const fs::path out = dir.path / ("page" + std::to_string(count) + ".txt");
        if (!b.write(pdf.string())) return "(not written)";
        if (QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr) != 0) {
            return "(not converted)";
        }
        return qel_test::read_file(out);
    }

    qel_test::TempFolder dir{"qel_txt_glyphs_"};
    int count = 0;
};

}  // namespace

TEST_F(TxtPaintedGlyphs, BitmapPiecesWithoutAdvanceKeepTheirCodes) {
    // A bitmap font as an old converter writes it: glyphs named by number, no Unicode map, each
    // tall letter cut into an upper piece of no advance and a lower piece that carries the width.
    // The text can only give the codes, read as Latin-1, but it must give every piece that paints.
    const std::vector<std::pair<std::string, std::string>> procs = {
        {"a65", "60 0 0 0 50 70 d1 0 0 50 70 re f"},     // A: a whole letter
        {"a66", "0 0 0 40 50 100 d1 0 40 50 60 re f"},   // B: an upper piece
        {"a67", "60 0 0 0 50 40 d1 0 0 50 40 re f"},     // C: its lower piece
        {"a68", "0 0 10 70 40 90 d1 10 70 30 20 re f"},  // D: a dot over the next letter
        {"a69", "60 0 0 0 50 70 d1 0 0 50 70 re f"},     // E
        {"a32", "40 0 0 0 0 0 d1"},                      // a word space that paints nothing
    };
    std::string widths;  // codes 32 to 69: the space 40, the pieces of no advance 0, letters 60
    for (int code = 32; code <= 69; ++code) {
        widths += code == 32 ? "40 " : code == 65 || code == 67 || code == 69 ? "60 " : "0 ";
    }
    const std::string tail =
        "/Encoding << /Type /Encoding /Differences [32 /a32 65 /a65 /a66 /a67 /a68 /a69] >> /FirstChar 32 "
        "/LastChar 69 /Widths [" +
        widths + "]";
    const std::string text = convert(procs, tail,
                                     "BT /T3 0.12 Tf 72 700 Td (ABCDE ABCDE) Tj ET\n"
                                     "BT /T3 0.12 Tf 72 650 Td (ADEA) Tj 0 -40 Td (ABCA) Tj ET\n");
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    EXPECT_EQ(words, (std::vector<std::string>{"ABCDE", "ABCDE", "ADEA", "ABCA"})) << text;
}
