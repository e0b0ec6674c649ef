// Word page passes through the conversion function: a coloured paper becomes the document's
// background instead of a page picture.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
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

std::string body_lines(double top, int count) {
    std::string c;
    double y = top;
    for (int line = 0; line < count; ++line, y -= 16) {
        c += "0 g BT /F1 11 Tf 72 " + std::to_string(y) +
             " Td (The figures of this section are compared with those of last year.) Tj ET\n";
    }
    return c;
}

// Pages of body text laid on a full-page fill of `paper` (0..255 per channel), one colour per
// page; a thin rule drawn before the paper pokes out below it when `rule_outside`, and a line of
// text painted before the paper lies hidden under it when `text_under`.
bool write_paper_pdf(const std::string& path, const std::vector<std::array<int, 3>>& papers, bool rule_outside = false,
                     bool text_under = false) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    for (const auto& paper : papers) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c;
        if (rule_outside) c += "0 0 1 rg 100 2 400 6 re f\n";
        if (text_under) c += "0 g BT /F1 11 Tf 72 300 Td (Hidden under the paper) Tj ET\n";
        c += std::to_string(paper[0] / 255.0) + " " + std::to_string(paper[1] / 255.0) + " " +
             std::to_string(paper[2] / 255.0) + " rg 0 " + (rule_outside ? "10" : "0") + " 612 792 re f\n";
        c += body_lines(700, 8);
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    return b.write(path);
}

// A numbered list of `items` items in a 12-point bold red Helvetica marker column beside 11-point
// Times bodies; the items after `per_page` go on to the next page, under a running paragraph.
bool write_list_pdf(const std::string& path, int items, int per_page, bool separate = false) {
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Times-Roman");
    const int marker = b.add_standard_font("Helvetica-Bold");
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(body) + " 0 R /F2 " + std::to_string(marker) + " 0 R >> >>";
    static const char* const kBodies[] = {
        "The readings of each station are checked against the reference gauge.",
        "Every sensor that drifts by more than two tenths is replaced at once.",
        "The calibration sheet is signed by the engineer on duty that week.",
        "Spare parts are ordered from the store before the old ones run out.",
        "A copy of the sheet goes to the regional office with the monthly report.",
    };
    int item = 1;
    while (item <= items) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c = body_lines(720, 2);
        double y = 680;
        for (int k = 0; k < per_page && item <= items; ++k, ++item, y -= 18) {
            if (separate) {
                c += "1 0 0 rg BT /F2 12 Tf 72 " + std::to_string(y) + " Td (" + std::to_string(item) + ".) Tj ET\n";
                c += "0 g BT /F1 11 Tf 90 " + std::to_string(y) + " Td (" + kBodies[(item - 1) % 5] + ") Tj ET\n";
            } else {
                c += "BT 1 0 0 rg /F2 12 Tf 90 " + std::to_string(y) + " Td (" + std::to_string(item) +
                     ".) Tj 0 g /F1 11 Tf 14 0 Td (" + kBodies[(item - 1) % 5] + ") Tj ET\n";
            }
        }
        c += body_lines(y - 20, 2);
        p.content = c;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

// Two photos side by side, a name under each, between two paragraphs of body text.
bool write_photo_row_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<std::uint8_t> pixels(64 * 48 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 37) % 251);
    const int photo = b.add_image(64, 48, 3, pixels);
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = body_lines(720, 3);
    c += "q 128 0 0 100 72 560 cm /Im1 Do Q\n";
    c += "q 128 0 0 100 320 560 cm /Im1 Do Q\n";
    c += "0 g BT /F1 10 Tf 100 545 Td (Harbour at dawn) Tj ET\n";
    c += "0 g BT /F1 10 Tf 350 545 Td (The old lighthouse) Tj ET\n";
    c += body_lines(500, 3);
    p.content = c;
    p.resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(photo) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

struct Output {
    std::string document;
    std::string numbering;
    std::size_t media = 0;
};

class WordPagePasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    Output convert(const fs::path& source, int layout_mode = 0) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = layout_mode;
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        Output result;
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name == "word/document.xml") result.document = data;
            if (name == "word/numbering.xml") result.numbering = data;
            if (name.rfind("word/media/", 0) == 0) ++result.media;
        }
        return result;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordPagePasses, OnePaperColourOnEveryPageBecomesTheDocumentBackground) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> papers;
        bool rule_outside;
        const char* background;  // expected w:background colour, empty for none
        bool text_under = false;
    };
    const std::vector<Case> cases = {
        {"grey", {{230, 230, 230}, {230, 230, 230}}, false, "E6E6E6"},
        {"paper_white", {{253, 254, 255}}, false, ""},
        {"two_colours", {{230, 230, 230}, {200, 230, 230}}, false, ""},
        {"rule_under_the_paper_edge", {{230, 230, 230}}, true, ""},
        // The fill hides text painted before it: it is no paper, and the hidden text must not
        // show through a background.
        {"text_under_the_paper", {{230, 230, 230}}, false, "", true},
    };
    for (const Case& c : cases) {
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_paper_pdf(source.string(), c.papers, c.rule_outside, c.text_under));
        const Output out = convert(source);
        docx_test::Xml xml(out.document);
        std::string colour = xml.attr("//w:background/@w:color");
        for (char& ch : colour) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(colour, c.background) << c.name;
        EXPECT_NE(out.document.find("compared with those"), std::string::npos) << c.name;
        if (*c.background != '\0') {
            EXPECT_EQ(out.media, 0u) << c.name << ": the paper still became a page picture";
        }
    }
}

namespace {

// The numbers Word shows on the numbered paragraphs, in document order: each numbering instance
// counts from its start (its override, else its definition's), level 0 only.
std::vector<int> shown_numbers(const docx_test::Xml& document, const docx_test::Xml& numbering) {
    std::vector<int> out;
    std::map<std::string, int> next;
    for (const auto& n : document.doc.select_nodes("//w:p[not(ancestor::mc:Fallback)]/w:pPr/w:numPr/w:numId")) {
        const std::string id = n.node().attribute("w:val").value();
        auto it = next.find(id);
        if (it == next.end()) {
            const auto num = numbering.doc.select_node(("//w:num[@w:numId='" + id + "']").c_str()).node();
            int start = 1;
            if (const auto o = num.select_node("w:lvlOverride[@w:ilvl='0']/w:startOverride")) {
                start = o.node().attribute("w:val").as_int();
            } else {
                const std::string abstract = num.child("w:abstractNumId").attribute("w:val").value();
                start = numbering.doc
                            .select_node(("//w:abstractNum[@w:abstractNumId='" + abstract +
                                          "']/w:lvl[@w:ilvl='0']/w:start/@w:val")
                                             .c_str())
                            .attribute()
                            .as_int(1);
            }
            it = next.emplace(id, start).first;
        }
        out.push_back(it->second++);
    }
    return out;
}

}  // namespace

// A numbered list broken by a page end: Word numbers its eight items 1 to 8 (one numbering in
// free layout; one per text frame, the second starting where the first stopped, in page layout),
// only the bodies carry the numbering, and the level draws the number in the marker's own
// font, colour and size rather than the body's.
TEST_F(WordPagePasses, AListOverAPageBreakCountsOnInItsMarkersLook) {
    struct Case {
        const char* name;
        bool separate_marker;
    };
    for (const Case& c : {Case{"inline_marker", false}, Case{"marker_apart", true}}) {
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_list_pdf(source.string(), 8, 5, c.separate_marker));
        for (int mode : {0, 1}) {
            const std::string what = std::string(c.name) + " layout " + std::to_string(mode);
            const Output out = convert(source, mode);
            docx_test::Xml document(out.document);
            docx_test::Xml numbering(out.numbering);
            EXPECT_EQ(shown_numbers(document, numbering), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << what;
            if (mode == 1) {
                EXPECT_EQ(document.count("//w:body//w:numId[@w:val!=//w:body//w:numId/@w:val]"), 0u) << what;
            }
            // No paragraph is a bare marker, and every body is numbered.
            for (const auto& p : document.doc.select_nodes("//w:p[not(ancestor::mc:Fallback)][not(.//w:p)]")) {
                std::string text;
                for (const auto& t : p.node().select_nodes(".//w:t")) text += t.node().text().get();
                const bool numbered = p.node().select_node("w:pPr/w:numPr") != nullptr;
                if (text.find("station") != std::string::npos) {
                    EXPECT_TRUE(numbered) << what << ": " << text;
                }
                EXPECT_FALSE(text.size() <= 3 && !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
                    << what << ": marker left as text: " << text;
            }
            const auto rpr = numbering.node("//w:abstractNum/w:lvl[@w:ilvl='0']/w:rPr");
            ASSERT_TRUE(rpr) << what;
            EXPECT_EQ(std::string(rpr.child("w:rFonts").attribute("w:ascii").value()), "Arial") << what;
            std::string colour = rpr.child("w:color").attribute("w:val").value();
            for (char& ch : colour) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(colour, "FF0000") << what;
            EXPECT_EQ(std::string(rpr.child("w:sz").attribute("w:val").value()), "24") << what;
            // Word refuses a font hint outside its three values.
            EXPECT_EQ(numbering.count("//w:rFonts[@w:hint!='default' and @w:hint!='eastAsia' and @w:hint!='cs']"), 0u)
                << what;
        }
    }
}

namespace {

// A grey square `size` points wide drawn as an image XObject.
int add_square(quarnel::engine::PdfBuilder& b, int pixels) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(pixels * pixels * 3));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>((i / 3) % 7 == 0 ? 40 : 160);
    return b.add_image(pixels, pixels, 3, samples);
}

// Page of body text with, when `figure`, a 200-point picture between two paragraphs, and when
// `icon`, a 10-point picture inside a line of text between two words.
bool write_picture_pdf(const std::string& path, bool figure, bool icon) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int big = add_square(b, 64);
    const int small = add_square(b, 16);
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = body_lines(720, 4);
    double y = 640;
    if (figure) {
        c += "q 200 0 0 150 72 " + std::to_string(y - 160) + " cm /Im1 Do Q\n";
        y -= 180;
    }
    c += body_lines(y, 3);
    y -= 48;
    if (icon) {
        c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (Press the key) Tj ET\n";
        c += "q 10 0 0 10 148 " + std::to_string(y - 1) + " cm /Im2 Do Q\n";
        c += "BT /F1 11 Tf 162 " + std::to_string(y) + " Td (to start the measurement of the station.) Tj ET\n";
        y -= 16;
    }
    c += body_lines(y, 3);
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(big) +
                  " 0 R /Im2 " + std::to_string(small) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// A small picture between two words of a line stays in that line in free layout: an inline
// picture of the paragraph that holds both words, never lost to the clean-ups of later passes;
// in page layout every picture keeps its place on the page. No picture is dropped in either.
TEST_F(WordPagePasses, APictureOnARowOfTextStaysInItsLine) {
    const fs::path source = dir.path / "pictures.pdf";
    ASSERT_TRUE(write_picture_pdf(source.string(), true, true));
    for (int mode : {0, 1}) {
        const Output out = convert(source, mode);
        docx_test::Xml xml(out.document);
        EXPECT_EQ(out.media, 2u) << "layout " << mode;
        EXPECT_EQ(xml.count("//w:body//w:drawing[.//pic:pic]"), 2u) << "layout " << mode;
        if (mode == 0) continue;
        const auto inline_picture = xml.node("//w:body//wp:inline[.//pic:pic]");
        ASSERT_TRUE(inline_picture);
        EXPECT_EQ(std::string(inline_picture.child("wp:extent").attribute("cx").value()), "127000");
        pugi::xml_node paragraph = inline_picture;
        while (paragraph && std::string(paragraph.name()) != "w:p") paragraph = paragraph.parent();
        ASSERT_TRUE(paragraph);
        std::string before;
        std::string after;
        bool seen = false;
        for (const auto& r : paragraph.select_nodes("w:r")) {
            if (r.node().select_node(".//wp:inline")) seen = true;
            for (const auto& t : r.node().select_nodes("w:t")) (seen ? after : before) += t.node().text().get();
        }
        EXPECT_NE(before.find("Press the key"), std::string::npos) << before;
        EXPECT_NE(after.find("to start"), std::string::npos) << after;
    }
}

// The names under a row of photos stand on one line in free layout: one paragraph, the second
// name after a tab, rather than two paragraphs stacked. (In page layout the page's text stands
// in a frame, and its blocks are text boxes of their own that stay apart.)
TEST_F(WordPagePasses, NamesUnderARowOfPhotosShareOneParagraph) {
    const fs::path source = dir.path / "photo_row.pdf";
    ASSERT_TRUE(write_photo_row_pdf(source.string()));
    const Output out = convert(source, 1);
    docx_test::Xml xml(out.document);
    const auto paragraphs = xml.doc.select_nodes("//w:p[not(ancestor::mc:Fallback)][w:r/w:t[contains(., 'Harbour')]]");
    ASSERT_EQ(paragraphs.size(), 1u);
    const pugi::xml_node p = paragraphs.first().node();
    std::string text;
    for (const auto& t : p.select_nodes(".//w:t")) text += t.node().text().get();
    EXPECT_NE(text.find("The old lighthouse"), std::string::npos) << text;
    EXPECT_TRUE(p.select_node(".//w:r/w:tab")) << "the second name is not set at a tab";
    EXPECT_EQ(out.media, 2u);
}
