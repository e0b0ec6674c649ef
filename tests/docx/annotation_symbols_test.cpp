// A symbol annotation drawn over a glyph the text layer cannot map (a private-use code point)
// flows with its line in Word: an inline picture where the glyph stood, the words around it
// untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

// One line "Tick ✔ done here on the line." in Helvetica 12 pt whose check mark, set in a symbol
// font, maps to U+E000; a square annotation is painted over the check mark when `on_glyph` is
// set, beside the line when not.
bool write_symbol_pdf(const std::string& path, bool on_glyph) {
    quarnel::engine::PdfBuilder b;
    const int cmap = b.add_stream("",
                                  "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                                  "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                                  "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                  "1 beginbfchar <34> <E000> endbfchar\n"
                                  "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const int font = b.add_standard_font("Helvetica");
    const int symbols = b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /ToUnicode " +
                                     std::to_string(cmap) + " 0 R >>");
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (Tick ) Tj /F2 12 Tf (4) Tj /F1 12 Tf ( done here on the line.) Tj ET\n";
    // The check mark's glyph box runs from x 97.8 to 107.1, y 699.8 to 708.5.
    const double x = on_glyph ? 97.5 : 400.0;
    const std::string rect = "[" + std::to_string(x) + " 699.8 " + std::to_string(x + 9.8) + " 708.5]";
    const int ap = b.add_form("0 0.5 0 rg 0 0 9.8 8.7 re f", {0, 0, 9.8f, 8.7f}, "");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(symbols) + " 0 R >> >>";
    p.annots = "[ << /Type /Annot /Subtype /Square /Rect " + rect + " /AP << /N " + std::to_string(ap) + " 0 R >> >> ]";
    b.add_page(p);
    return b.write(path);
}

std::string convert(const fs::path& dir, bool on_glyph) {
    const fs::path source = dir / (on_glyph ? "on.pdf" : "off.pdf");
    const fs::path out = dir / (on_glyph ? "on" : "off") / "symbol.docx";
    fs::create_directories(out.parent_path());
    if (!write_symbol_pdf(source.string(), on_glyph)) return {};
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    if (quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr) != 0) {
        return {};
    }
    return docx_test::zip_part(out, "word/document.xml");
}

// The paragraph of the document that holds `word`.
std::string paragraph_with(const std::string& document, const std::string& word) {
    const std::size_t at = document.find(word);
    if (at == std::string::npos) return {};
    std::size_t start = document.rfind("<w:p>", at);
    const std::size_t start_attr = document.rfind("<w:p ", at);
    if (start == std::string::npos || (start_attr != std::string::npos && start_attr > start)) start = start_attr;
    const std::size_t end = document.find("</w:p>", at);
    if (start == std::string::npos || end == std::string::npos) return {};
    return document.substr(start, end - start);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(AnnotationSymbols, ASymbolOverAnUnmappedGlyphBecomesAnInlinePictureInItsLine) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const std::string private_use = "\xEE\x80\x80";  // U+E000 in UTF-8

    const std::string on = convert(dir.path, true);
    ASSERT_FALSE(on.empty());
    const std::string line = paragraph_with(on, "Tick");
    ASSERT_FALSE(line.empty());
    const std::size_t before = line.find("Tick");
    const std::size_t picture = line.find("<wp:inline");
    const std::size_t after = line.find("done here on the line.");
    ASSERT_NE(picture, std::string::npos) << line;
    ASSERT_NE(after, std::string::npos) << line;
    EXPECT_LT(before, picture);
    EXPECT_LT(picture, after);
    EXPECT_EQ(on.find(private_use), std::string::npos);  // the placeholder glyph is gone
    // The line may be written twice (a text box and its fallback): every picture is inline.
    EXPECT_EQ(count(line, "<pic:pic"), 1u);
    EXPECT_EQ(count(on, "<pic:pic"), count(on, "<wp:inline"));

    // A symbol that lies on no placeholder stays a floating picture and the text keeps its glyph.
    const std::string off = convert(dir.path, false);
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(paragraph_with(off, "Tick").find("<wp:inline"), std::string::npos);
    EXPECT_GE(count(off, "<pic:pic"), 1u);
    EXPECT_EQ(count(off, "<wp:inline"), 0u);
    EXPECT_NE(off.find(private_use), std::string::npos);
}
