// A justified paragraph of a TeX manual: six lines in Computer Modern, with italic identifiers
// that carry small subscripts, whose gaps the source stretched to fill the measure. The fonts are
// not embedded (their published widths stand in the PDF), so Word sets the text in a serif
// substitute scaled to the source widths. LibreOffice's print of the package must break every
// line after the same word as the source, in page layout (each block in a frame of its own) and in
// free layout.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

// Advances of the codes 33 to 126 in thousandths of the size, as the fonts' metric files give them.
using Widths = std::array<int, 94>;
constexpr Widths kRoman = {277, 500, 833, 500, 833, 777, 277,  388, 388, 500, 777, 277,  333, 277, 500, 500,
                           500, 500, 500, 500, 500, 500, 500,  500, 500, 277, 277, 277,  777, 472, 472, 777,
                           750, 708, 722, 763, 680, 652, 784,  750, 361, 513, 777, 625,  916, 750, 777, 680,
                           777, 736, 555, 722, 750, 750, 1027, 750, 750, 611, 277, 500,  277, 500, 277, 277,
                           500, 555, 444, 555, 444, 305, 500,  555, 277, 305, 527, 277,  833, 555, 500, 555,
                           527, 391, 394, 388, 555, 527, 722,  527, 527, 444, 500, 1000, 500, 500};
constexpr Widths kItalic = {306, 514, 817, 769, 817, 766, 306, 408, 408, 511, 766, 306,  357, 306, 511, 511,
                            511, 511, 511, 511, 511, 511, 511, 511, 511, 306, 306, 306,  766, 511, 511, 766,
                            743, 703, 715, 755, 678, 652, 773, 743, 385, 525, 768, 627,  896, 743, 766, 678,
                            766, 729, 562, 715, 743, 743, 998, 743, 743, 613, 306, 514,  306, 511, 306, 306,
                            511, 460, 460, 511, 460, 306, 460, 511, 306, 306, 460, 255,  817, 562, 511, 511,
                            460, 421, 408, 332, 536, 460, 664, 463, 485, 408, 511, 1022, 511, 511};
constexpr Widths kSmall = {323, 569, 938, 569, 938, 877, 323,  446, 446, 569, 877, 323,  384,  323, 569, 569,
                           569, 569, 569, 569, 569, 569, 569,  569, 569, 323, 323, 323,  877,  538, 538, 877,
                           843, 798, 815, 860, 767, 737, 883,  843, 412, 583, 874, 706,  1027, 843, 877, 767,
                           877, 829, 630, 815, 843, 843, 1150, 843, 843, 692, 323, 569,  323,  569, 323, 323,
                           569, 630, 507, 630, 507, 354, 569,  630, 323, 354, 600, 323,  938,  630, 569, 630,
                           600, 446, 452, 446, 630, 600, 815,  600, 600, 507, 569, 1138, 569,  569};

double width_of(const std::string& text, const Widths& widths, double size) {
    double w = 0.0;
    for (char c : text) w += widths[static_cast<std::size_t>(c - 33)] * size / 1000.0;
    return w;
}

// One word of the paragraph: "_name_3" is the italic identifier "name" with the subscript "3"
// (in the seven-point face); anything else is a roman word.
struct Word {
    std::string text;
    bool italic = false;
    std::string subscript;
    double width() const { return width_of(text, italic ? kItalic : kRoman, 10.0) + width_of(subscript, kSmall, 7.0); }
};

Word parse_word(const std::string& w) {
    Word out;
    if (w.size() > 2 && w.front() == '_') {
        const auto close = w.find('_', 1);
        out.text = w.substr(1, close - 1);
        out.italic = true;
        out.subscript = w.substr(close + 1);
    } else {
        out.text = w;
    }
    return out;
}

constexpr double kMeasure = 345.0;  // points, the line width
constexpr double kLeft = 133.8;
constexpr double kTop = 650.0;
constexpr double kLead = 12.0;
constexpr double kSpace = 3.33;  // the roman face's interword space at 10 points

// The paragraph broken into lines as TeX would fill them (greedily, never over the measure).
std::vector<std::vector<Word>> paragraph_lines() {
    const char* text =
        "Recall that each list has the form _ext_1 ,...,_ext_2 where each _id_3 is either an identifier "
        "_id_4 or an assignment _id_5 of _id_6 and we consider the first case to be an abbreviation for "
        "_id_7 with _id_8 and describe the general case: the definition stack is searched for the name "
        "_id_9 and its corresponding color parameters; if there is no match, nothing happens; if the "
        "name _id_1 is on the stack and its parameters are _type_2 and _model_3 then the command is "
        "executed, so that a user may control by which names the colors are used.";
    std::vector<std::vector<Word>> lines(1);
    double used = 0.0;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        const Word word = parse_word(w);
        if (!lines.back().empty() && used + kSpace + word.width() > kMeasure) {
            lines.emplace_back();
            used = 0.0;
        }
        used += (lines.back().empty() ? 0.0 : kSpace) + word.width();
        lines.back().push_back(word);
    }
    if (lines.size() > 6) lines.resize(6);
    return lines;
}

std::string literal(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string simple_font(const char* name, const Widths& widths, int descriptor) {
    std::string w;
    for (int v : widths) w += std::to_string(v) + " ";
    return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " /FirstChar 33 /LastChar 126 /Widths [" +
           w + "] /FontDescriptor " + std::to_string(descriptor) + " 0 R >>";
}

std::string descriptor(const char* name, int flags, int italic_angle) {
    return std::string("<< /Type /FontDescriptor /FontName /") + name + " /Flags " + std::to_string(flags) +
           " /FontBBox [-40 -250 1009 750] /ItalicAngle " + std::to_string(italic_angle) +
           " /Ascent 694 /Descent -194 /CapHeight 683 /StemV 69 >>";
}

// Writes the page: every word placed on its own, the gaps of all lines but the last stretched to
// the measure. Returns the last word of each source line.
std::vector<std::string> write_paragraph_pdf(const fs::path& path) {
    const auto lines = paragraph_lines();
    std::string content = "BT\n";
    std::vector<std::string> ends;
    char op[160];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        double natural = 0.0;
        for (const Word& w : line) natural += w.width();
        const double gap = i + 1 < lines.size() && line.size() > 1
                               ? (kMeasure - natural) / static_cast<double>(line.size() - 1)
                               : kSpace;
        const double y = kTop - kLead * static_cast<double>(i);
        double x = kLeft;
        for (const Word& w : line) {
            std::snprintf(op, sizeof op, "/%s 10 Tf 1 0 0 1 %.3f %.2f Tm ", w.italic ? "F2" : "F1", x, y);
            content += op + literal(w.text) + " Tj\n";
            x += width_of(w.text, w.italic ? kItalic : kRoman, 10.0);
            if (!w.subscript.empty()) {
                std::snprintf(op, sizeof op, "/F3 7 Tf 1 0 0 1 %.3f %.2f Tm ", x, y - 1.5);
                content += op + literal(w.subscript) + " Tj\n";
                x += width_of(w.subscript, kSmall, 7.0);
            }
            x += gap;
        }
        ends.push_back(line.back().text);
    }
    content += "ET\n";
    quarnel::engine::PdfBuilder b;
    const int roman_descriptor = b.add_object(descriptor("CMR10", 34, 0));
    const int italic_descriptor = b.add_object(descriptor("CMTI10", 98, -14));
    const int small_descriptor = b.add_object(descriptor("CMR7", 34, 0));
    const int roman = b.add_object(simple_font("CMR10", kRoman, roman_descriptor));
    const int italic = b.add_object(simple_font("CMTI10", kItalic, italic_descriptor));
    const int small = b.add_object(simple_font("CMR7", kSmall, small_descriptor));
    quarnel::engine::PdfBuilder::PageSpec page;
    page.content = content;
    page.resources = "<< /Font << /F1 " + std::to_string(roman) + " 0 R /F2 " + std::to_string(italic) + " 0 R /F3 " +
                     std::to_string(small) + " 0 R >> >>";
    b.add_page(page);
    if (!b.write(path.string())) return {};
    return ends;
}

// The last word of every printed line that holds text.
std::vector<std::string> printed_line_ends(const fs::path& pdf) {
    std::string text;
    if (qel_test::run("pdftotext -layout " + qel_test::shell_quote(pdf.string()) + " -", &text) != 0) return {};
    std::vector<std::string> ends;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string last;
        for (std::string w; words >> w;) last = w;
        if (!last.empty()) ends.push_back(last);
    }
    return ends;
}

}  // namespace

TEST(WordLineBreaks, AJustifiedTexParagraphBreaksEveryLineWhereTheSourceDid) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "paragraph.pdf";
    const std::vector<std::string> source_ends = write_paragraph_pdf(pdf);
    ASSERT_EQ(source_ends.size(), 6u);
    // The fixture itself: pdftotext reads the source's lines as they were set.
    ASSERT_EQ(printed_line_ends(pdf), source_ends);

    struct Case {
        const char* layout;
        int page_layout_mode;
    };
    for (const Case& c : {Case{"page", 0}, Case{"free", 1}}) {
        SCOPED_TRACE(c.layout);
        const fs::path docx = dir.path / (std::string(c.layout) + ".docx");
        ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, c.page_layout_mode), 0);
        qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
        EXPECT_EQ(printed_line_ends(dir.path / "printed" / (std::string(c.layout) + ".pdf")), source_ends);
    }
}
