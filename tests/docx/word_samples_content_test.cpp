// The content of whole sample documents in Word with free layout: the lists of t02 as numbered
// paragraphs with their levels (regions given by a host layout answer, and found by rules; in
// page layout too, inside the text frames), the
// two ruled tables of t03 with their merged cells and every word of the source, and the linked table of contents of
// t06 (regions given by a host layout answer) whose entries reach bookmarked headings in Heading
// styles, read back by python-docx.

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"
#include "quarnel_conversion_sdk.h"
#include "truth_reader.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

std::string sample(const std::string& name, const char* ext = ".pdf") {
    return std::string(QEL_TEST_DATA_DIR) + "/" + name + ext;
}

// One host layout answer per page, in page order; each region in page points.
struct Region {
    const char* type;
    double left, top, right, bottom;
};

struct LayoutHost {
    static inline std::vector<std::string> answers;
    static inline std::size_t next = 0;
    static inline std::string current;
    static bool request(const char*) {
        current = next < answers.size() ? answers[next] : std::string("{\"objects\": []}");
        ++next;
        return true;
    }
    static const char* result() { return current.c_str(); }
};

// The host's request image has 1536 pixels on the page's longer side (792 points here).
std::string layout_answer(const std::vector<Region>& regions) {
    constexpr double kPx = 1536.0 / 792.0;
    std::string out = "{\"objects\": [";
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        char buffer[320];
        std::snprintf(
            buffer, sizeof buffer,
            R"(%s{"type": "%s", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, "right": %.1f, "bottom": %.1f}})",
            i == 0 ? "" : ", ", r.type, r.left * kPx, r.top * kPx, r.right * kPx, r.bottom * kPx);
        out += buffer;
    }
    return out + "]}";
}

class WordSampleContent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converts with free layout; with `pages` the regions come from the host.
    std::string convert(const std::string& name, const std::vector<std::vector<Region>>& pages = {}, int layout = 1) {
        // A fresh name per conversion: an existing file is never overwritten (the output goes to
        // the next free name), so a reused name would read back an earlier conversion.
        out = dir.path / (name + "_" + std::to_string(++conversions) + ".docx");
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = layout;
        CConvertCallback cb{};
        if (!pages.empty()) {
            LayoutHost::answers.clear();
            LayoutHost::next = 0;
            for (const auto& p : pages) LayoutHost::answers.push_back(layout_answer(p));
            cb.ai_layout = &LayoutHost::request;
            cb.ai_layout_result = &LayoutHost::result;
            o.enable_ai_layout = true;
        }
        EXPECT_EQ(
            QELPDFConversion::StartPDFToWord(sample(name).c_str(), "", out.c_str(), o, pages.empty() ? nullptr : &cb),
            0);
        for (auto& [entry, data] : docx_test::read_zip(out)) {
            if (entry == "word/document.xml") return data;
        }
        ADD_FAILURE() << "no document part in " << out;
        return {};
    }

    docx_test::TempFolder dir;
    fs::path out;
    int conversions = 0;
};

std::string paragraph_text(const pugi::xml_node& p) {
    std::string text;
    for (const auto& t : p.select_nodes(".//w:t")) text += t.node().text().get();
    return text;
}

std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

// Lower-case words of a text: runs of letters and digits (any script); blanks of every kind and
// punctuation separate them.
std::multiset<std::wstring> words_of(const std::string& text) {
    std::multiset<std::wstring> out;
    std::wstring word;
    for (wchar_t c : quarnel::utils::StringUtils::utf8_to_wide(text) + L" ") {
        if (std::iswalnum(static_cast<wint_t>(c))) {
            word += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        } else if (!word.empty()) {
            out.insert(word);
            word.clear();
        }
    }
    return out;
}

double word_f1(const std::multiset<std::wstring>& got, const std::multiset<std::wstring>& want) {
    std::map<std::wstring, int> g;
    for (const auto& w : got) ++g[w];
    std::size_t common = 0;
    for (const auto& w : want) {
        if (g[w] > 0) {
            --g[w];
            ++common;
        }
    }
    if (got.empty() || want.empty()) return 0.0;
    const double p = static_cast<double>(common) / got.size();
    const double r = static_cast<double>(common) / want.size();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}

}  // namespace

namespace {

// t02's list items against the truth: numbered paragraphs, the nested ones (dashes under bullets,
// letters under numbers) one level down and the others at the outer level. `paragraphs` selects
// where the items must stand (the body, or the text frames of page layout).
void expect_t02_list_levels(const std::string& xml_text, const char* how, const char* paragraphs = "//w:body//w:p") {
    SCOPED_TRACE(how);
    docx_test::Xml xml(xml_text);
    std::map<std::string, int> level_of;  // squeezed paragraph text -> ilvl (-1 without numbering)
    for (const auto& node : xml.doc.select_nodes(paragraphs)) {
        const pugi::xml_node p = node.node();
        const auto ilvl = p.select_node("w:pPr/w:numPr/w:ilvl");
        level_of[squeeze(paragraph_text(p))] = ilvl ? std::atoi(ilvl.node().attribute("w:val").value()) : -1;
    }
    const std::vector<qel_test::TruthBlock> truth =
        qel_test::truth_of_kind(qel_test::read_truth("t02_lists"), "list_item");
    const int items = static_cast<int>(truth.size());
    int numbered = 0;
    int nested = 0;
    int nested_right = 0;
    int top = 0;
    int top_right = 0;
    std::string wrong;
    for (const qel_test::TruthBlock& b : truth) {
        const auto it = level_of.find(squeeze(b.text));
        const int want = b.level - 1;
        (want > 0 ? nested : top)++;
        if (it == level_of.end() || it->second < 0) continue;
        ++numbered;
        if (it->second == want) {
            (want > 0 ? nested_right : top_right)++;
        } else {
            wrong += b.text + " at " + std::to_string(it->second) + "; ";
        }
    }
    ASSERT_GT(items, 0);
    EXPECT_GE(static_cast<double>(numbered) / items, 0.9) << numbered << " of " << items;
    // Dashes under bullets and lettered items under numbers sit one level down.
    ASSERT_GT(nested, 0);
    EXPECT_GE(static_cast<double>(nested_right) / nested, 0.9) << nested_right << " of " << nested << ": " << wrong;
    ASSERT_GT(top, 0);
    EXPECT_GE(static_cast<double>(top_right) / top, 0.9) << top_right << " of " << top << ": " << wrong;
}

}  // namespace

TEST_F(WordSampleContent, ListItemsAreNumberedParagraphsWithNestedItemsOneLevelDown) {
    // Regions from the host's layout answer: each list arrives as one region.
    const std::vector<std::vector<Region>> host = {{{"title", 90, 95, 316, 117},
                                                    {"paragraph", 90, 117, 522, 161},
                                                    {"unordered_list", 105, 165, 330, 255},
                                                    {"paragraph", 90, 259, 522, 304},
                                                    {"ordered_list", 105, 308, 290, 397},
                                                    {"title", 90, 405, 202, 423.5},
                                                    {"ordered_list", 105, 423.5, 520, 540},
                                                    {"paragraph", 90, 544, 522, 604}}};
    expect_t02_list_levels(convert("t02_lists", host), "host layout");
    // Regions found by rules: every item line is a region of its own.
    expect_t02_list_levels(convert("t02_lists"), "rule-based regions");
    // Page layout: the same lists and levels inside the page's text frames.
    const char* in_frames = "//w:txbxContent//w:p";
    expect_t02_list_levels(convert("t02_lists", host, 0), "host layout, page layout", in_frames);
    expect_t02_list_levels(convert("t02_lists", {}, 0), "rule-based regions, page layout", in_frames);
}

TEST_F(WordSampleContent, RuledTablesKeepTheirGridsMergedCellsAndWords) {
    const std::string xml_text = convert("t03_table_ruled");
    docx_test::Xml xml(xml_text);
    // Blank-only runs count: parse again keeping whitespace-only text.
    pugi::xml_document full;
    ASSERT_TRUE(full.load_string(xml_text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    std::vector<std::string> shapes;
    for (const auto& node : xml.doc.select_nodes("//w:tbl")) {
        const pugi::xml_node t = node.node();
        std::string shape = std::to_string(t.select_nodes("w:tr").size()) + "x" +
                            std::to_string(t.select_nodes("w:tblGrid/w:gridCol").size());
        for (const auto& span : t.select_nodes(".//w:gridSpan"))
            shape += " span" + std::string(span.node().attribute("w:val").value());
        if (!t.select_nodes(".//w:vMerge").empty()) shape += " vmerge";
        shapes.push_back(shape);
    }
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0], "6x5 span5");
    EXPECT_EQ(shapes[1], "4x3 vmerge");

    std::string text;
    for (const auto& node : full.select_nodes("//w:body//w:p")) text += paragraph_text(node.node()) + " ";
    std::string want;
    for (const qel_test::TruthBlock& b : qel_test::read_truth("t03_table_ruled")) want += b.text + " ";
    EXPECT_GE(word_f1(words_of(text), words_of(want)), 0.98);
    if (docx_test::have_python_docx()) {
        const std::string dump = docx_test::python_docx_dump(out);
        EXPECT_NE(dump.find("T|6|5|Region;Q1;Q2;Q3;Q4;North"), std::string::npos) << dump;
        EXPECT_NE(dump.find("T|4|3|Item;Owner;Status"), std::string::npos) << dump;
    }
}

TEST_F(WordSampleContent, TableOfContentsLinksToBookmarkedHeadingsInHeadingStyles) {
    const std::vector<Region> none;
    const std::string xml_text = convert(
        "t06_toc", {{{"title", 89, 71, 314, 106}, {"title", 89, 130, 160, 151.7}, {"catalogue", 88, 151.8, 526, 291}},
                    {{"title", 89, 95, 198, 117}, {"title", 89, 414, 165, 432}},
                    {{"title", 89, 217.5, 189, 236}},
                    {{"title", 89, 95, 168, 117}, {"title", 89, 443, 157, 461}},
                    none,
                    {{"title", 89, 95, 165, 117}, {"title", 89, 457, 165, 479}},
                    none});
    docx_test::Xml xml(xml_text);
    ASSERT_EQ(xml.count("//w:sdt"), 1u);
    const auto links = xml.doc.select_nodes("//w:sdt//w:hyperlink[@w:anchor]");
    EXPECT_EQ(links.size(), 7u);
    std::set<std::string> bookmarks;
    for (const auto& b : xml.doc.select_nodes("//w:bookmarkStart"))
        bookmarks.insert(b.node().attribute("w:name").value());
    std::map<std::string, std::string> heading_style;  // heading text -> style id
    for (const auto& node : xml.doc.select_nodes("//w:body/w:p[w:bookmarkStart]")) {
        const auto style = node.node().select_node("w:pPr/w:pStyle");
        heading_style[squeeze(paragraph_text(node.node()))] = style ? style.node().attribute("w:val").value() : "";
    }
    for (const auto& link : links) {
        const std::string anchor = link.node().attribute("w:anchor").value();
        EXPECT_TRUE(bookmarks.count(anchor)) << anchor;
    }
    // Level 1 and level 2 headings, numbered or not, carry the heading style of their level.
    std::map<std::string, std::string> expected = {
        {"Introduction", "Heading1"}, {"Purpose", "Heading2"}, {"Background", "Heading2"}, {"Network", "Heading1"},
        {"Routes", "Heading2"},       {"Finance", "Heading1"}, {"Outlook", "Heading1"}};
    for (const auto& [title, style] : expected) {
        bool found = false;
        for (const auto& [text, id] : heading_style) {
            if (text.size() >= title.size() && text.compare(text.size() - title.size(), title.size(), title) == 0) {
                found = true;
                EXPECT_EQ(id, style) << text;
            }
        }
        EXPECT_TRUE(found) << title;
    }
    if (docx_test::have_python_docx()) {
        const std::string py = R"PY(
import sys, docx
d = docx.Document(sys.argv[1])
print(";".join(p.style.name for p in d.paragraphs if p.style is not None and p.style.name.startswith("Heading")))
)PY";
        std::ofstream(dir.path / "h.py") << py;
        std::string headings;
        ASSERT_EQ(docx_test::run(docx_test::system_python() + " " + (dir.path / "h.py").string() + " " + out.string(),
                                 &headings),
                  0);
        EXPECT_NE(headings.find("Heading 1;Heading 2;Heading 2;Heading 1;Heading 2;Heading 1;Heading 1"),
                  std::string::npos)
            << headings;
    }
}

TEST_F(WordSampleContent, InPageLayoutTheTableOfContentsLinksFromItsTextFrames) {
    // The frames kept (the page's body flow takes them where it can), as text boxes (with no
    // flow, no line of it stands beside them).
    quarnel::conversion::docx::WordTuning tuning;
    tuning.flow_text_frames = false;
    tuning.framed_margin_lines = false;
    const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
    const std::vector<Region> none;
    const std::string xml_text =
        convert("t06_toc",
                {{{"title", 89, 71, 314, 106}, {"title", 89, 130, 160, 151.7}, {"catalogue", 88, 151.8, 526, 291}},
                 {{"title", 89, 95, 198, 117}, {"title", 89, 414, 165, 432}},
                 {{"title", 89, 217.5, 189, 236}},
                 {{"title", 89, 95, 168, 117}, {"title", 89, 443, 157, 461}},
                 none,
                 {{"title", 89, 95, 165, 117}, {"title", 89, 457, 165, 479}},
                 none},
                0);
    docx_test::Xml xml(xml_text);
    std::set<std::string> bookmarks;
    for (const auto& b : xml.doc.select_nodes("//w:bookmarkStart"))
        bookmarks.insert(b.node().attribute("w:name").value());
    std::set<std::string> anchors;
    for (const auto& link : xml.doc.select_nodes("//w:txbxContent//w:hyperlink[@w:anchor]")) {
        anchors.insert(link.node().attribute("w:anchor").value());
    }
    EXPECT_EQ(anchors.size(), 7u);
    for (const auto& anchor : anchors) EXPECT_TRUE(bookmarks.count(anchor)) << anchor;
    EXPECT_GE(xml.count("//w:txbxContent//w:pStyle[starts-with(@w:val, 'Heading')]"), 7u);
}
