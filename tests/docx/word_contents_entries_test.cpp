// Contents entries in Word whose section number and title the page draws in one text object, the
// title set off by a gap of about an em ("2.1", a quad, "Compiler options"): each entry keeps its
// number, a tab to a left stop at the title's place, the title, the leader and the page number at
// the right tab, and the print shows every title and page number where the source has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Helvetica 11: a digit is 0.556 em, a full stop and a space 0.278 em each.
constexpr double kSize = 11.0;
constexpr double kDigit = 0.556 * kSize, kStop = 0.278 * kSize;
constexpr double kPageRight = 540.0;  // where the page numbers end

struct Entry {
    const char* number;
    const char* title;  // two words, neither in another entry
    double number_x, title_x;
    const char* page;
};

// Two levels: the titles of one level align, the second level's further in; the gap after a
// number is wider than a word space and narrower than a tab gap (1.2 em).
const std::vector<Entry> kEntries = {
    {"1", "Getting started", 72, 90, "4"},    {"1.1", "Hello world", 84, 108, "6"},
    {"1.2", "Source format", 84, 108, "8"},   {"2", "Compile options", 72, 90, "13"},
    {"2.1", "Warning levels", 84, 108, "15"}, {"2.2", "Listing pages", 84, 108, "17"},
    {"3", "Runtime library", 72, 90, "20"},   {"3.1", "Static linking", 84, 108, "22"},
};

double number_width(const std::string& number) {
    double w = 0.0;
    for (char c : number) w += c == '.' ? kStop : kDigit;
    return w;
}

// Number and title in one text object: the title is moved on to its place by the array's
// displacement, as a typesetter sets a quad after the number.
bool write_contents_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\n";
    double y = 560;
    for (const Entry& e : kEntries) {
        const double gap = e.title_x - e.number_x - number_width(e.number);
        const double page_width = kDigit * static_cast<double>(std::string(e.page).size());
        char head[256];
        std::snprintf(head, sizeof head, "BT /F1 %.0f Tf %.1f %.1f Td [(%s) %.0f (%s)] TJ ET\n", kSize, e.number_x, y,
                      e.number, -gap / kSize * 1000.0, e.title);
        c += head;
        // Leader dots from a little after the longest title to before the page number.
        std::string dots;
        for (int k = 0; k < 40; ++k) dots += ". ";
        std::snprintf(head, sizeof head, "BT /F1 %.0f Tf 250 %.1f Td (%s) Tj ET\n", kSize, y, dots.c_str());
        c += head;
        std::snprintf(head, sizeof head, "BT /F1 %.0f Tf %.2f %.1f Td (%s) Tj ET\n", kSize, kPageRight - page_width, y,
                      e.page);
        c += head;
        y -= 18;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::PlacedWord;

// The words of a one-page PDF with their centres, as pdftotext reads them.
std::vector<Word> words_of(const fs::path& pdf) { return qel_test::placed_words(pdf); }

// The word of that text nearest to `near_y` (the first one when negative), right of `min_x`.
const Word* find_word(const std::vector<Word>& words, const std::string& text, double near_y = -1.0,
                      double min_x = 0.0) {
    const Word* best = nullptr;
    for (const Word& w : words) {
        if (w.text != text || w.cx < min_x) continue;
        if (best == nullptr || (near_y >= 0.0 && std::fabs(w.cy - near_y) < std::fabs(best->cy - near_y))) best = &w;
    }
    return best;
}

// The layout model's answer: one contents region over the entries (the request image has 1536
// pixels on the page's longer side, 792 points).
struct ContentsHost {
    static bool request(const char*) { return true; }
    static const char* result() {
        constexpr double kPx = 1536.0 / 792.0;
        static std::string answer;
        char b[256];
        std::snprintf(b, sizeof b,
                      R"({"objects": [{"type": "catalogue", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, )"
                      R"("right": %.1f, "bottom": %.1f}}]})",
                      66 * kPx, 216 * kPx, 546 * kPx, 366 * kPx);
        answer = b;
        return answer.c_str();
    }
};

class WordContentsEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    fs::path convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout_mode;
        o.enable_ai_layout = true;
        CConvertCallback cb{};
        cb.ai_layout = &ContentsHost::request;
        cb.ai_layout_result = &ContentsHost::result;
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, &cb), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordContentsEntries, NumberTabTitleAtItsStopLeaderAndPageAtTheRightTab) {
    const fs::path source = dir.path / "contents.pdf";
    ASSERT_TRUE(write_contents_pdf(source));
    std::vector<fs::path> packages;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "page layout" : "free layout");
        const fs::path docx = convert(source, mode);
        packages.push_back(docx);
        docx_test::Xml xml(docx_test::zip_part(docx, "word/document.xml"));
        int level_stop[2] = {0, 0};
        for (const Entry& e : kEntries) {
            SCOPED_TRACE(e.title);
            const std::string p =
                "//w:p[not(ancestor::mc:Fallback)][w:pPr/w:pStyle[starts-with(@w:val, 'TOC')]][.//w:t[starts-with(., "
                "'" +
                std::string(e.title) + "')]]";
            ASSERT_EQ(xml.count(p.c_str()), 1u) << "one contents entry";
            // The number in a run of its own, then a tab, then the title: nothing but the tab
            // between them.
            const std::string number_run = p + "//w:r[w:t='" + e.number + "']";
            ASSERT_EQ(xml.count(number_run.c_str()), 1u);
            const std::string next = number_run + "/following-sibling::w:r[1]";
            EXPECT_EQ(xml.count((next + "/w:tab").c_str()), 1u);
            EXPECT_EQ(xml.count((next + "/w:t[starts-with(., '" + e.title + "')]").c_str()), 1u);
            // One left stop for the title, one right stop for the page number, which ends the
            // paragraph after its leader tab.
            const std::string left = xml.attr((p + "/w:pPr/w:tabs/w:tab[@w:val='left']/@w:pos").c_str());
            ASSERT_FALSE(left.empty());
            EXPECT_EQ(xml.count((p + "/w:pPr/w:tabs/w:tab[@w:val='right']").c_str()), 1u);
            const int level = e.number_x > 72 ? 1 : 0;
            if (level_stop[level] == 0) level_stop[level] = std::stoi(left);
            EXPECT_NEAR(std::stoi(left), level_stop[level], 20) << "the titles of one level share their stop";
            EXPECT_EQ(std::string(xml.node((p + "/w:r[last()]/w:t").c_str()).text().get()), e.page);
        }
        // The stops lie as far apart as the two levels' titles do (18 points).
        EXPECT_NEAR(level_stop[1] - level_stop[0], 18 * 20, 20);
    }

    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    qel_test::libreoffice_to_pdf(packages, dir.path, 240, dir.path / "printed");
    const std::vector<Word> src = words_of(source);
    for (const fs::path& docx : packages) {
        SCOPED_TRACE(docx.stem().string());
        const std::vector<Word> out = words_of(dir.path / "printed" / (docx.stem().string() + ".pdf"));
        ASSERT_FALSE(out.empty());
        for (const Entry& e : kEntries) {
            const std::string title = e.title;
            const std::string first = title.substr(0, title.find(' '));
            const std::string second = title.substr(title.find(' ') + 1);
            const Word* s = find_word(src, first);
            ASSERT_NE(s, nullptr);
            for (const std::string& w : {first, second}) {
                const Word* a = find_word(src, w);
                const Word* b = find_word(out, w, a->cy);
                ASSERT_NE(b, nullptr) << w;
                EXPECT_NEAR(b->cx, a->cx, 6.0) << w;
                EXPECT_NEAR(b->cy, a->cy, 6.0) << w;
            }
            const Word* a = find_word(src, e.page, s->cy, 400.0);
            const Word* b = find_word(out, e.page, s->cy, 400.0);
            ASSERT_NE(a, nullptr) << "page " << e.page;
            ASSERT_NE(b, nullptr) << "page " << e.page;
            EXPECT_NEAR(b->cx, a->cx, 6.0) << "page " << e.page;
            EXPECT_NEAR(b->cy, a->cy, 6.0) << "page " << e.page;
        }
    }
}

namespace {

// Helvetica's advance widths, in thousandths of an em, of the letters the entries use.
double helvetica_width(const std::string& text) {
    // Any other letter, and every digit, is 556 wide.
    static const std::pair<const char*, int> kWidths[] = {{" .ft", 278},    {"il", 222}, {"r", 333},
                                                          {"cksvxyz", 500}, {"m", 833},  {"wCHR", 722},
                                                          {"G", 778},       {"S", 667},  {"W", 944}};
    double w = 0.0;
    for (char c : text) {
        int width = 556;
        for (const auto& [letters, advance] : kWidths) {
            if (std::string(letters).find(c) != std::string::npos) width = advance;
        }
        w += width;
    }
    return w * kSize / 1000.0;
}

// The dots of each entry stand on one grid for the whole page (every `pitch` points from the
// page's left edge), from the first grid place at least kClear after the title to the last one
// before kDotsEnd: the dots of all entries line up in columns, and the gap before the first dot
// differs from entry to entry. The page numbers end at kPageRight.
constexpr double kClear = 4.5, kDotsEnd = 505.0;

struct Dots {
    int first = 0, last = 0;  // grid places
};

Dots dots_of(const Entry& e, double pitch) {
    const double title_end = e.title_x + helvetica_width(e.title);
    return {static_cast<int>(std::ceil((title_end + kClear) / pitch)), static_cast<int>(std::floor(kDotsEnd / pitch))};
}

bool write_grid_leader_pdf(const fs::path& path, double pitch) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\n";
    double y = 560;
    char piece[256];
    for (const Entry& e : kEntries) {
        const double gap = e.title_x - e.number_x - number_width(e.number);
        std::snprintf(piece, sizeof piece, "BT /F1 %.0f Tf %.1f %.1f Td [(%s) %.0f (%s)] TJ ET\n", kSize, e.number_x, y,
                      e.number, -gap / kSize * 1000.0, e.title);
        c += piece;
        // Each dot set at its grid place, as a typesetter's leaders box them.
        const Dots d = dots_of(e, pitch);
        std::snprintf(piece, sizeof piece, "BT /F1 %.0f Tf %.2f %.1f Td (.) Tj", kSize, d.first * pitch, y);
        c += piece;
        std::snprintf(piece, sizeof piece, " %.2f 0 Td (.) Tj", pitch);
        for (int k = d.first + 1; k <= d.last; ++k) c += piece;
        c += " ET\n";
        const double page_width = kDigit * static_cast<double>(std::string(e.page).size());
        std::snprintf(piece, sizeof piece, "BT /F1 %.0f Tf %.2f %.1f Td (%s) Tj ET\n", kSize, kPageRight - page_width,
                      y, e.page);
        c += piece;
        y -= 18;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// The dots of the line whose centre lies within 4 points of `cy`, left to right.
std::vector<Word> dots_near(const std::vector<Word>& words, double cy) {
    std::vector<Word> dots;
    for (const Word& w : words) {
        if (w.text == "." && std::fabs(w.cy - cy) < 4.0) dots.push_back(w);
    }
    std::sort(dots.begin(), dots.end(), [](const Word& a, const Word& b) { return a.cx < b.cx; });
    return dots;
}

}  // namespace

TEST_F(WordContentsEntries, GridLeaderDotsAndPageNumbersPrintWhereTheSourceSetsThem) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    // A wide grid, and a dense one of up to eighty dots a line, whose width no whole-percent
    // scale of a dot and a blank meets: each glyph's rounding adds up along the line.
    const double pitches[] = {8.0, 5.2};
    std::vector<fs::path> sources, packages;
    for (double pitch : pitches) {
        sources.push_back(dir.path / ("grid" + std::to_string(static_cast<int>(pitch * 100)) + ".pdf"));
        ASSERT_TRUE(write_grid_leader_pdf(sources.back(), pitch));
        packages.push_back(convert(sources.back(), 0));
        packages.push_back(convert(sources.back(), 1));
    }
    qel_test::libreoffice_to_pdf(packages, dir.path, 240, dir.path / "printed");
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const fs::path& docx = packages[i];
        const double pitch = pitches[i / 2];
        SCOPED_TRACE(docx.stem().string());
        const std::vector<Word> src = words_of(sources[i / 2]);
        const std::vector<Word> out = words_of(dir.path / "printed" / (docx.stem().string() + ".pdf"));
        ASSERT_FALSE(out.empty());
        for (const Entry& e : kEntries) {
            SCOPED_TRACE(e.title);
            const std::string title = e.title;
            const Word* s = find_word(src, title.substr(0, title.find(' ')));
            ASSERT_NE(s, nullptr);
            const Word* o = find_word(out, s->text, s->cy);
            ASSERT_NE(o, nullptr);
            // Every dot, the first after the title's gap and the last before the number's.
            const std::vector<Word> a = dots_near(src, s->cy);
            const std::vector<Word> b = dots_near(out, o->cy);
            const Dots d = dots_of(e, pitch);
            ASSERT_EQ(a.size(), static_cast<std::size_t>(d.last - d.first + 1)) << "the source's own dots";
            ASSERT_EQ(b.size(), a.size()) << "every dot printed";
            for (std::size_t k = 0; k < a.size(); ++k) {
                EXPECT_NEAR(b[k].cx, a[k].cx, 6.0) << "dot " << k;
                EXPECT_NEAR(b[k].cy, a[k].cy, 6.0) << "dot " << k;
            }
            const Word* pa = find_word(src, e.page, s->cy, 500.0);
            const Word* pb = find_word(out, e.page, o->cy, 500.0);
            ASSERT_NE(pa, nullptr);
            ASSERT_NE(pb, nullptr) << "page " << e.page;
            EXPECT_NEAR(pb->cx, pa->cx, 6.0) << "page " << e.page;
            EXPECT_NEAR(pb->cy, pa->cy, 6.0) << "page " << e.page;
        }
    }
}
