// Layout reading through the whole conversion of PDFs written here, with the library's own
// layout model as the command line loads it: a page of two columns under a title reads column
// by column in Markdown and HTML with each column's heading a heading of its own, and a
// statement table without rules is a table of its rows and columns in HTML and Markdown and
// keeps each row on one line of plain text.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// One run in Helvetica (F1) or Helvetica-Bold (F2) with its baseline at y points from the top.
std::string run(double x, double y, const std::string& text, double size = 11, bool bold = false) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /F%d %.2f Tf %.2f %.2f Td (", bold ? 2 : 1, size, x, 792 - y);
    return head + text + ") Tj ET\n";
}

const char* const kLeft[] = {"Water levels were monitored every week at", "the four stations along the lower reach.",
                             "The report compares the figures of each", "parish with those of the year before."};
const char* const kRight[] = {"Schools in the market towns shared their", "buses to keep the running costs down.",
                              "Volunteers counted birds on the marshes", "and found more waders than in any year."};

std::string two_columns() {
    std::string c = run(72, 60, "Annual Review of the Districts", 20, true);
    for (int col = 0; col < 2; ++col) {
        const double x = col == 0 ? 72 : 318;
        c += run(x, 96, col == 0 ? "Northern district" : "Southern district", 14, true);
        double y = 120;
        for (int k = 0; k < 24; ++k) {
            c += run(x, y, (col == 0 ? kLeft : kRight)[k % 4]);
            y += k % 4 == 3 ? 22 : 14;
        }
    }
    return c;
}

// Lines of at most `chars` characters of the words of `text`, set from x on baselines `lead`
// apart from y; returns the baseline after the last line.
double wrapped(std::string& c, double x, double y, const std::string& text, std::size_t chars, double size,
               double lead) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > chars) {
            c += run(x, y, line, size);
            y += lead;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) c += run(x, y, line, size);
    return y + lead;
}

const char* const kNotes =
    "Most farms reported a harvest close to the records kept since the district began. Schools in the "
    "market towns shared their buses to keep the running costs down.";
const char* const kMain =
    "The survey of the river valley was completed in the autumn after a dry summer. A model of the flood "
    "plain helped the engineers choose where the new banks should stand. Several wells in the eastern "
    "villages were deepened before the summer began. Grants for insulation were taken up by almost half of "
    "the houses in the parish.";

// A narrow column of notes beside the main column, each under a heading of its own.
std::string sidebar() {
    std::string c = run(72, 72, "Report of the Harbour Master", 18, true);
    c += run(72, 108, "In brief", 12, true);
    double y = 128;
    for (int k = 0; k < 2; ++k) y = wrapped(c, 72, y, kNotes, 27, 10, 12.5) + 8;
    c += run(246, 108, "The year in the harbour", 14, true);
    y = 130;
    for (int k = 0; k < 2; ++k) y = wrapped(c, 246, y, kMain, 58, 11, 14) + 8;
    return c;
}

const char* const kLabels[] = {"",           "Revenue",        "Cost of sales",    "Gross profit",
                               "Selling",    "Administration", "Operating income", "Finance costs",
                               "Before tax", "Income tax",     "Net income"};

std::string figure(int row, int col) {
    if (row == 0) return std::to_string(2021 + col);
    return std::to_string(100 + 37 * row * (col + 3)) + "," + std::to_string(100 + 7 * row + col);
}

std::string statement() {
    std::string c = run(72, 80, "Statement of Income", 18, true);
    c += run(72, 116, "The figures below follow the accounts approved by the board and audited");
    c += run(72, 130, "in the spring. Each line is rounded to the nearest thousand.");
    double y = 160;
    for (int r = 0; r < 11; ++r) {
        if (kLabels[r][0] != 0) c += run(72, y, kLabels[r]);
        for (int k = 0; k < 4; ++k) {
            const std::string v = figure(r, k);
            c += run(364 + 64 * k - 5.56 * static_cast<double>(v.size()), y, v, 11, r == 0);
        }
        y += 18;
    }
    c += run(72, y + 20, "Amounts in thousands, as reported to the members at the meeting.");
    return c;
}

class LayoutReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    void SetUp() override {
        const fs::path model = dir.path / "vistrel-model";
        fs::create_directories(model);
        std::ofstream(model / "vistrel_manifest.json")
            << R"({"format":"vistrel-standin","version":1,"provides":["layout"]})";
        ASSERT_EQ(quarnel::model::VistrelModel::get_instance().set_model_path(model.string(), -1), 0);
    }
    void TearDown() override {
        auto& model = quarnel::model::VistrelModel::get_instance();
        model.release_model();
        (void)model.set_model_path("", -1);
    }

    fs::path pdf(const std::string& name, const std::string& content) {
        quarnel::engine::PdfBuilder b;
        const int regular = b.add_standard_font("Helvetica");
        const int bold = b.add_standard_font("Helvetica-Bold");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
        b.add_page(p);
        const fs::path path = dir.path / (name + ".pdf");
        EXPECT_TRUE(b.write(path.string()));
        return path;
    }

    static ConvertOptions layout_options() {
        ConvertOptions o;
        o.enable_ai_layout = true;
        return o;
    }

    std::string markdown(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".md");
        EXPECT_EQ(QELPDFConversion::StartPDFToMarkdown(source.c_str(), "", out.c_str(), layout_options(), nullptr), 0);
        for (const auto& e : qel_test::read_zip_entries(dir.path / (source.stem().string() + ".zip"))) {
            if (e.name.size() > 3 && e.name.substr(e.name.size() - 3) == ".md") return e.data;
        }
        return {};
    }
    std::string html(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".html");
        EXPECT_EQ(QELPDFConversion::StartPDFToHtml(source.c_str(), "", out.c_str(), layout_options(), nullptr), 0);
        return qel_test::read_file(out);
    }
    // The body of the Word document written in free layout.
    std::string word(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".docx");
        ConvertOptions o = layout_options();
        o.page_layout_mode = 1;
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        for (const auto& e : qel_test::read_zip_entries(out)) {
            if (e.name == "word/document.xml") return e.data;
        }
        return {};
    }
    std::string text(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".txt");
        ConvertOptions o = layout_options();
        o.txt_table_flag = true;
        EXPECT_EQ(QELPDFConversion::StartPDFToTxt(source.c_str(), "", out.c_str(), o, nullptr), 0);
        return qel_test::read_file(out);
    }

    qel_test::TempFolder dir{"qel_layout_reading_"};
};

// Where `what` first stands in `text`; npos when it does not.
std::size_t at(const std::string& text, const std::string& what) { return text.find(what); }

}  // namespace

TEST_F(LayoutReading, TwoColumnsReadColumnByColumnWithAHeadingEach) {
    const fs::path source = pdf("columns", two_columns());
    for (const std::string& out : {markdown(source), html(source)}) {
        const bool md = out.find("<html") == std::string::npos;
        // Each column heading is a heading of its own, never joined with the one beside it.
        const std::regex heading(md ? "(^|\\n)#+ Northern district *\\n"
                                    : "<h[1-6][^>]*>(?:(?!</h)[\\s\\S])*Northern district");
        EXPECT_TRUE(std::regex_search(out, heading)) << out.substr(0, 2000);
        EXPECT_EQ(at(out, "Northern district Southern"), std::string::npos);
        // The left column is read whole before the right one, and no line runs on into the line
        // beside it.
        EXPECT_LT(at(out, "with those of the year before."), at(out, "Southern district")) << out.substr(0, 3000);
        EXPECT_LT(at(out, "Southern district"), at(out, "Schools in the market towns")) << out.substr(0, 3000);
        EXPECT_EQ(at(out, "week at Schools"), std::string::npos);
    }
}

TEST_F(LayoutReading, AnUnruledStatementIsATableOfItsRowsAndColumns) {
    const fs::path source = pdf("statement", statement());
    const std::string page = html(source);
    const std::size_t table = page.find("<table");
    ASSERT_NE(table, std::string::npos) << page;
    const std::string grid = page.substr(table, page.find("</table>", table) - table);
    const std::regex row("<tr[\\s>]");
    EXPECT_EQ(std::distance(std::sregex_iterator(grid.begin(), grid.end(), row), std::sregex_iterator()), 11) << grid;
    EXPECT_NE(grid.find(">Operating income<"), std::string::npos) << grid;

    const std::string md = markdown(source);
    ASSERT_NE(md.find("<table>"), std::string::npos) << md;
    EXPECT_NE(md.find("Net income"), std::string::npos);

    // Plain text keeps each label with its figures on one line.
    const std::string txt = text(source);
    for (int r = 1; r < 11; ++r) {
        const std::regex line(std::string("(^|\\n)") + kLabels[r] + " +" + figure(r, 0) + " +" + figure(r, 1) + " +" +
                              figure(r, 2) + " +" + figure(r, 3) + " *(\\n|$)");
        EXPECT_TRUE(std::regex_search(txt, line)) << kLabels[r] << "\n" << txt;
    }
}

// A heading the layout names stays a paragraph of its own in Word, never joined with the body
// line under it, however close that line stands.
TEST_F(LayoutReading, AHeadingOverItsColumnIsAWordParagraphOfItsOwn) {
    const std::string xml = word(pdf("sidebar", sidebar()));
    const std::regex paragraph("<w:p[ >][\\s\\S]*?</w:p>");
    int headings = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), paragraph); it != std::sregex_iterator(); ++it) {
        const std::string p = it->str();
        if (p.find("The year in th") == std::string::npos) continue;
        ++headings;
        EXPECT_NE(p.find("w:pStyle w:val=\"Heading"), std::string::npos) << p;
        EXPECT_EQ(p.find("The survey"), std::string::npos) << p;
        EXPECT_EQ(p.find("<w:br/>"), std::string::npos) << p;
    }
    EXPECT_EQ(headings, 1) << xml.substr(0, 4000);
}

namespace {

// The letters of a text without its blanks: a file's markup may part a line into runs anywhere,
// and a reader joins them.
std::string squeezed(std::string s) {
    std::erase_if(s, [](unsigned char c) { return std::isspace(c) != 0; });
    return s;
}

// The text of every element named `name` (its opening tag `<name>` or `<name ...>`), in file
// order; a blank after each.
std::string element_text(const std::string& xml, const std::string& name) {
    std::string out;
    const std::string open = "<" + name;
    const std::string close = "</" + name + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
        if (next != '>' && next != ' ') continue;
        const std::size_t start = xml.find('>', at);
        const std::size_t end = start == std::string::npos ? start : xml.find(close, start);
        if (end == std::string::npos) break;
        if (xml[start - 1] == '/') continue;  // an empty element
        out += xml.substr(start + 1, end - start - 1);
        out += ' ';
    }
    return out;
}

// `text` without every stretch from `from` to the next `to`.
std::string without(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        const std::size_t end = text.find(to, at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + to.size() - at);
    }
    return text;
}

std::string zip_entry(const fs::path& package, const std::string& name) {
    for (const auto& e : qel_test::read_zip_entries(package)) {
        if (e.name == name) return e.data;
    }
    return {};
}

// Word in page layout: the text boxes in document order (a box's copy for older readers left out).
std::string word_page_text(const fs::path& out) {
    return element_text(without(zip_entry(out, "word/document.xml"), "<mc:Fallback>", "</mc:Fallback>"), "w:t");
}
std::string slide_text(const fs::path& out) { return element_text(zip_entry(out, "ppt/slides/slide1.xml"), "a:t"); }
std::string ofd_text(const fs::path& out) {
    return element_text(zip_entry(out, "Doc_0/Pages/Page_0/Content.xml"), "ofd:TextCode");
}
// RTF without its control words and group marks: what is left is the text in document order.
std::string rtf_text(const fs::path& out) {
    const std::string rtf = qel_test::read_file(out);
    std::string text;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{' || c == '}') {
            text += ' ';
        } else if (c == '\\' && i + 1 < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i + 1]))) {
            while (i + 1 < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i + 1]))) ++i;
            while (i + 1 < rtf.size() && (rtf[i + 1] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i + 1]))))
                ++i;
            if (i + 1 < rtf.size() && rtf[i + 1] == ' ') ++i;
            text += ' ';
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

// The formats that set every block of a page at its own place still write the blocks in reading
// order: a reader walking the file takes the left column whole before the right one, whether
// the layout model or the page's rules found the paragraphs.
TEST_F(LayoutReading, PositionedFormatsWriteTheColumnsOneAfterTheOther) {
    using Convert = int (*)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*);
    struct Case {
        const char* name;
        const char* extension;
        Convert convert;
        std::string (*read)(const fs::path&);
    };
    const Case cases[] = {
        {"word", ".docx", &QELPDFConversion::StartPDFToWord, &word_page_text},
        {"ppt", ".pptx", &QELPDFConversion::StartPDFToPpt, &slide_text},
        {"rtf", ".rtf", &QELPDFConversion::StartPDFToRtf, &rtf_text},
        {"ofd", ".ofd", &QELPDFConversion::StartPDFToOfd, &ofd_text},
    };
    const fs::path columns = pdf("columns", two_columns());
    // A narrow column of notes beside the main one, the title above both reaching over the main
    // column's heading: the notes' heading and notes still come first.
    const fs::path notes = pdf("sidebar", sidebar());
    for (const Case& c : cases) {
        for (const bool layout_reading : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (layout_reading ? " with layout reading" : " by the rules"));
            ConvertOptions o;
            o.enable_ai_layout = layout_reading;
            o.page_layout_mode = 0;
            const std::string stem = std::string(c.name) + (layout_reading ? "_ai" : "_rules");
            const fs::path out = dir.path / (stem + c.extension);
            ASSERT_EQ(c.convert(columns.c_str(), "", out.c_str(), o, nullptr), 0);
            const std::string text = squeezed(c.read(out));
            const std::size_t left_end = text.find(squeezed("parish with those of the year before."));
            const std::size_t right_head = text.find(squeezed("Southern district"));
            const std::size_t right_first = text.find(squeezed("Schools in the market towns shared their"));
            ASSERT_NE(left_end, std::string::npos) << text.substr(0, 3000);
            ASSERT_NE(right_head, std::string::npos) << text.substr(0, 3000);
            EXPECT_LT(text.find(squeezed("Northern district")), text.find(squeezed("Water levels were monitored")));
            EXPECT_LT(left_end, right_head) << text.substr(0, 3000);
            EXPECT_LT(right_head, right_first) << text.substr(0, 3000);

            // The page's rules read the first note line beside the main heading as one row.
            if (!layout_reading) continue;
            const fs::path side_out = dir.path / (stem + "_sidebar" + c.extension);
            ASSERT_EQ(c.convert(notes.c_str(), "", side_out.c_str(), o, nullptr), 0);
            const std::string side = squeezed(c.read(side_out));
            const std::size_t notes_head = side.find(squeezed("In brief"));
            const std::size_t notes_end = side.rfind(squeezed("running costs down."));
            const std::size_t main_head = side.find(squeezed("The year in the harbour"));
            ASSERT_NE(notes_head, std::string::npos) << side.substr(0, 3000);
            ASSERT_NE(main_head, std::string::npos) << side.substr(0, 3000);
            EXPECT_LT(notes_head, main_head) << side.substr(0, 3000);
            EXPECT_LT(notes_end, main_head) << side.substr(0, 3000);
        }
    }
}

// OFD keeps the source page as a picture behind its text: the layout model still reads the
// page's own regions, so an unruled statement's text follows its rows, each label with its
// figures.
TEST_F(LayoutReading, TheTextOverAKeptPageFollowsTheRowsOfAStatement) {
    const fs::path source = pdf("statement", statement());
    const fs::path out = dir.path / "statement.ofd";
    ASSERT_EQ(QELPDFConversion::StartPDFToOfd(source.c_str(), "", out.c_str(), layout_options(), nullptr), 0);
    const std::string text = squeezed(ofd_text(out));
    for (int r = 1; r + 1 < 11; ++r) {
        const std::size_t label = text.find(squeezed(kLabels[r]));
        const std::size_t last_figure = text.find(figure(r, 3), label);
        ASSERT_NE(label, std::string::npos) << kLabels[r];
        EXPECT_LT(last_figure, text.find(squeezed(kLabels[r + 1]), label)) << kLabels[r] << "\n" << text;
    }
}
