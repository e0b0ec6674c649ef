// Right-to-left text through the whole conversion of a PDF written here. A PDF draws a Hebrew
// line's glyphs from left to right as they stand on the page; the plain text, the HTML, the
// Markdown and the Word document give them in reading order, a Latin word and a number inside
// the line left to right.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// The page and the expected texts write Hebrew letters as capitals: 'A' is alef (U+05D0),
// 'B' bet and so on. The PDF's font maps the codes of the capitals to those letters.
std::string hebrew(const std::string& text) {
    std::string out;
    for (char c : text) {
        const char32_t cp = c >= 'A' && c <= 'Z' ? 0x05D0 + static_cast<char32_t>(c - 'A') : static_cast<char32_t>(c);
        quarnel::utils::StringUtils::append_utf8(out, cp);
    }
    return out;
}

// Helvetica advances (1/1000 em) of the glyphs the page uses.
double width(const std::string& text, double size) {
    double units = 0;
    for (char c : text) {
        switch (c) {
            case 'A':
            case 'B':
            case 'E':
                units += 667;
                break;
            case 'C':
            case 'D':
                units += 722;
                break;
            case 'F':
                units += 611;
                break;
            case 'w':
                units += 722;
                break;
            case '(':
            case ')':
            case 'r':
                units += 333;
                break;
            default:
                units += 556;
                break;
        }
    }
    return units * size / 1000.0;
}

std::string run(const char* font, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s 12 Tf %.2f %.2f Td (", font, x, y);
    std::string escaped;
    for (char c : text) {
        if (c == '(' || c == ')') escaped += '\\';
        escaped += c;
    }
    return head + escaped + ") Tj ET\n";
}

class RightToLeftText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    void SetUp() override {
        quarnel::engine::PdfBuilder b;
        const int latin = b.add_standard_font("Helvetica");
        const int cmap =
            b.add_stream("",
                         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Hebr def "
                         "1 begincodespacerange <00> <FF> endcodespacerange\n"
                         "3 beginbfrange\n<20> <40> <0020>\n<41> <5A> <05D0>\n<5B> <7E> <005B>\nendbfrange\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end");
        const int hebrew_font = b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                                             std::to_string(cmap) + " 0 R >>");
        const double size = 12, space = width(" ", size);
        // One run each: a Latin word and a number inside a Hebrew line; a Hebrew word inside a
        // Latin line; brackets, drawn mirrored as a right-to-left line shows them.
        std::string c = run("F4", 72, 700, "ZYX abc 123 CBA");
        c += run("F4", 72, 640, "see CBA here");
        c += run("F4", 72, 580, "(FED) CBA");
        // One run a word, the Hebrew ones in their own font, a word space apart.
        double x = 72;
        for (const auto& [font, word] : std::vector<std::pair<const char*, std::string>>{
                 {"F4", "FED"}, {"F1", "word"}, {"F1", "7"}, {"F4", "CBA"}}) {
            c += run(font, x, 520, word);
            x += width(word, size) + space;
        }
        // Brackets in runs of their own around a Hebrew word, touching it.
        x = 72;
        for (const auto& [font, word] : std::vector<std::pair<const char*, std::string>>{
                 {"F1", "("}, {"F4", "FED"}, {"F1", ")"}, {"F4", " CBA ZYX"}}) {
            c += run(font, x, 460, word);
            x += width(word, size);
        }
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = c;
        p.resources =
            "<< /Font << /F1 " + std::to_string(latin) + " 0 R /F4 " + std::to_string(hebrew_font) + " 0 R >> >>";
        b.add_page(p);
        pdf = dir.path / "hebrew.pdf";
        ASSERT_TRUE(b.write(pdf.string()));
    }

    // Each line of the page in reading order.
    static std::vector<std::string> expected() {
        return {hebrew("ABC abc 123 XYZ"), hebrew("see ABC here"), hebrew("ABC (DEF)"), hebrew("ABC word 7 DEF"),
                hebrew("XYZ ABC (DEF)")};
    }

    qel_test::TempFolder dir{"qel_rtl_"};
    fs::path pdf;
};

}  // namespace

TEST_F(RightToLeftText, PlainTextReadsInReadingOrder) {
    const fs::path out = dir.path / "hebrew.txt";
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
    const std::string text = qel_test::read_file(out);
    for (const std::string& line : expected()) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // No word comes out with its letters turned round.
    EXPECT_EQ(text.find(hebrew("CBA")), std::string::npos) << text;
}

TEST_F(RightToLeftText, HtmlMarkdownAndWordShowTheSameReadingOrder) {
    const fs::path html = dir.path / "hebrew.html";
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(pdf.c_str(), "", html.c_str(), ConvertOptions{}, nullptr), 0);
    const fs::path md = dir.path / "hebrew.md";
    ASSERT_EQ(QELPDFConversion::StartPDFToMarkdown(pdf.c_str(), "", md.c_str(), ConvertOptions{}, nullptr), 0);
    const auto md_entries = qel_test::read_zip_entries(dir.path / "hebrew.zip");
    ASSERT_FALSE(md_entries.empty());
    const fs::path docx = dir.path / "hebrew.docx";
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", docx.c_str(), ConvertOptions{}, nullptr), 0);
    std::string document;
    for (const auto& e : qel_test::read_zip_entries(docx)) {
        if (e.name == "word/document.xml") document = e.data;
    }
    ASSERT_FALSE(document.empty());
    const struct {
        const char* format;
        std::string text;
    } outputs[] = {{"html", qel_test::read_file(html)}, {"markdown", md_entries[0].data}, {"word", document}};
    for (const auto& o : outputs) {
        for (const char* word : {"ABC", "XYZ", "DEF"}) {
            EXPECT_NE(o.text.find(hebrew(word)), std::string::npos) << o.format << " " << word;
        }
        EXPECT_EQ(o.text.find(hebrew("CBA")), std::string::npos) << o.format;
        // Word's runs keep the page's order of the words; the page flow formats give whole lines
        // in reading order.
        if (std::string(o.format) == "word") continue;
        for (const std::string& line : expected())
            EXPECT_NE(o.text.find(line), std::string::npos) << o.format << " " << line;
    }
}
