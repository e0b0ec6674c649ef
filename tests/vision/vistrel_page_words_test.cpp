// Page layout analysis of the stand-in vision library from a page's own words, rules and picture
// areas (a page with a text layer): columns read column by column with a title over both,
// headings side by side kept apart, a heading at the top of a page that is no running head, a
// body line at the top of a column that is no heading, unruled tables of figures, lists whose
// first item is one of them, and the arguments the library refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vision_test_support.h"
#include "vistrel/vistrel_sdk.h"

namespace {

using namespace vision_test;

struct Region {
    std::string label;
    cv::Rect box;
};

// A page set in pixels of a 1536-pixel picture of a Letter page (1.94 pixels a point): words
// laid out with Helvetica-like widths, boxes from the top of their tallest letters to the
// bottom of their lowest, as the conversion hands them over.
class Page {
public:
    static constexpr double kScale = 1536.0 / 792.0;

    // Sets `text` from x (points) on the baseline y (points); returns the x after it.
    double line(double x, double y, const std::string& text, double size = 11, bool bold = false) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(start, end - start);
            if (!word.empty()) x = add_word(x, y, word, size, bold) + 0.28 * size;
            start = end + 1;
        }
        return x;
    }
    // Words spread over `width` points from x, as a justified line sets them.
    void justified(double x, double y, const std::string& text, double width, double size = 11) {
        std::vector<std::string> words;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        double natural = 0;
        for (const std::string& w : words) natural += Page::width(w, size);
        const double gap = words.size() > 1 ? (width - natural) / static_cast<double>(words.size() - 1) : 0;
        for (const std::string& w : words) x = add_word(x, y, w, size, false) + gap;
    }
    // Right-aligned on `right` (points).
    void right_aligned(double right, double y, const std::string& word, double size = 11, bool bold = false) {
        add_word(right - width(word, size), y, word, size, bold);
    }
    void rule(double x1, double y1, double x2, double y2) {
        const int l = px(std::min(x1, x2)), t = px(std::min(y1, y2));
        rules_.insert(rules_.end(),
                      {l, t, std::max(l + 1, px(std::max(x1, x2))), std::max(t + 1, px(std::max(y1, y2)))});
    }

    std::vector<Region> analyse() const {
        void* handle = nullptr;
        EXPECT_EQ(sdk_detection_layout_analysis_create(model_dir("page_words").c_str(), &handle), 0);
        std::vector<vt_layout_word> words = words_;
        for (size_t i = 0; i < words.size(); ++i) words[i].text = texts_[i].c_str();
        vt_layout_page page{};
        page.width = px(612);
        page.height = px(792);
        page.words = words.data();
        page.word_count = static_cast<int>(words.size());
        page.rules = rules_.empty() ? nullptr : rules_.data();
        page.rule_count = static_cast<int>(rules_.size() / 4);
        vt_detection* out = nullptr;
        int count = 0;
        EXPECT_EQ(sdk_detection_layout_analysis_infer_page(&handle, nullptr, &page, &out, &count), 0);
        std::vector<Region> regions;
        for (int i = 0; i < count; ++i) {
            regions.push_back({out[i].label, cv::Rect(cv::Point(out[i].box[0], out[i].box[1]),
                                                      cv::Point(out[i].box[2], out[i].box[3]))});
        }
        sdk_detection_layout_analysis_v2_release_result(out);
        sdk_handle_release(&handle);
        return regions;
    }

    static int px(double points) { return static_cast<int>(points * kScale + 0.5); }

    static double width(const std::string& word, double size) {
        double w = 0;
        for (char c : word) w += (c == 'i' || c == 'l' || c == '.' || c == ',' ? 0.25 : (isupper(c) ? 0.68 : 0.55));
        return w * size;
    }

private:
    double add_word(double x, double y, const std::string& word, double size, bool bold) {
        const bool tall = std::any_of(word.begin(), word.end(), [](char c) {
            return isupper(c) || isdigit(c) || std::string("bdfhiklt").find(c) != std::string::npos;
        });
        const bool descends = word.find_first_of("gjpqy,") != std::string::npos;
        vt_layout_word w{};
        const double right = x + width(word, size);
        w.box[0] = px(x);
        w.box[1] = px(y - (tall ? 0.72 : 0.52) * size);
        w.box[2] = px(right);
        w.box[3] = px(y + (descends ? 0.21 * size : 0.5));
        w.baseline = px(y);
        w.em = static_cast<float>(size * kScale);
        w.bold = bold ? 1 : 0;
        words_.push_back(w);
        texts_.push_back(word);
        return right;
    }
    std::vector<vt_layout_word> words_;
    std::vector<std::string> texts_;
    std::vector<int> rules_;
};

const char* const kProse[] = {
    "The survey of the river valley was completed in the autumn after a dry summer and",
    "rainfall over the northern hills stayed below the long average for the third year",
    "while the council approved the planning budget with a small increase for the season",
    "and most farms reported a harvest close to the records kept since the district began",
};

// Lines of `width` points of prose from x, `count` of them, 14 points apart; with `justified`
// each line's last word ends on the column's right edge.
double prose(Page& page, double x, double y, int count, double width, bool justified = false) {
    for (int k = 0; k < count; ++k) {
        std::string line;
        double set = 0;
        for (const char* word = kProse[k % 4];;) {
            const char* space = std::strchr(word, ' ');
            const std::string w = space ? std::string(word, space) : std::string(word);
            if (set + 0.28 * 11 + Page::width(w, 11) > width) break;
            set += (line.empty() ? 0.0 : 0.28 * 11) + Page::width(w, 11);
            line += (line.empty() ? "" : " ") + w;
            if (!space) break;
            word = space + 1;
        }
        if (justified) {
            page.justified(x, y, line, width);
        } else {
            page.line(x, y, line);
        }
        y += 14;
    }
    return y;
}

std::vector<Region> with_label(const std::vector<Region>& regions, const std::string& label) {
    std::vector<Region> out;
    for (const Region& r : regions) {
        if (r.label == label) out.push_back(r);
    }
    return out;
}

std::string describe(const std::vector<Region>& regions) {
    std::string all;
    for (const Region& r : regions) {
        all += r.label + "[" + std::to_string(r.box.x) + "," + std::to_string(r.box.y) + " " +
               std::to_string(r.box.width) + "x" + std::to_string(r.box.height) + "] ";
    }
    return all;
}

bool inside(const cv::Rect& box, double x, double y) { return box.contains(cv::Point(Page::px(x), Page::px(y))); }

}  // namespace

// A title over two columns whose first lines are column headings at the top of the page: the
// headings are headings of their own (not running heads, not one line across the gutter), and
// no paragraph reaches across the gutter.
TEST(PageWordsLayout, ColumnsAreSplitAtTheirGutterWithEachColumnHeadingItsOwn) {
    // Justified lines end on the column edge: a narrow gutter is then hardly wider than a word
    // space of a loose line.
    for (const auto& [gutter, justified] : {std::pair{12.0, false}, {20.0, false}, {36.0, false}, {11.0, true}}) {
        Page page;
        page.line(72, 60, "Annual Review of the Districts", 20, true);
        const double width = (468 - gutter) / 2;
        for (int c = 0; c < 2; ++c) {
            const double x = 72 + c * (width + gutter);
            page.line(x, 96, c == 0 ? "Northern district" : "Southern district", 14, true);
            prose(page, x, 120, 12, width, justified);
            prose(page, x, 300, 10, width, justified);
        }
        const std::vector<Region> regions = page.analyse();
        const std::vector<Region> titles = with_label(regions, "title");
        ASSERT_EQ(titles.size(), 3u) << gutter << ": " << describe(regions);
        EXPECT_TRUE(with_label(regions, "header").empty()) << gutter << ": " << describe(regions);
        const double gutter_mid = 72 + width + gutter / 2;
        for (const Region& r : regions) {
            if (r.label != "paragraph" && !(r.label == "title" && r.box.y > Page::px(80))) continue;
            EXPECT_FALSE(r.box.x < Page::px(gutter_mid) && r.box.x + r.box.width > Page::px(gutter_mid))
                << gutter << ": " << describe(regions);
        }
    }
}

// Three columns under a title that runs over the first gutter only, or over both: every gutter
// parts the lines beside it, and each column heading is a heading of its own.
TEST(PageWordsLayout, EveryGutterOfThreeColumnsPartsTheirLines) {
    for (const auto& [title, size, justified] :
         {std::tuple{"Notes from the Coast Stations", 18.0, true},
          {"Notes from the Coast Stations", 18.0, false},
          {"Notes from the Stations of the Western and Eastern Shores", 14.0, true}}) {
        Page page;
        page.line(72, 60, title, size, true);
        const double gutter = 16, width = (468 - 2 * gutter) / 3;
        const char* const heads[] = {"Western point", "Central bay", "Eastern cliffs"};
        for (int c = 0; c < 3; ++c) {
            const double x = 72 + c * (width + gutter);
            page.line(x, 96, heads[c], 13, true);
            prose(page, x, 118, 14, width, justified);
            prose(page, x, 330, 10, width, justified);
        }
        const std::vector<Region> regions = page.analyse();
        EXPECT_EQ(with_label(regions, "title").size(), 4u) << title << ": " << describe(regions);
        for (int g = 1; g < 3; ++g) {
            const int mid = Page::px(72 + g * (width + gutter) - gutter / 2);
            for (const Region& r : regions) {
                if (r.box.y < Page::px(80)) continue;
                EXPECT_FALSE(r.box.x < mid && r.box.x + r.box.width > mid)
                    << title << " gutter " << g << ": " << describe(regions);
            }
        }
    }
}

// A two-column page that starts with body lines carried over: the lines at the top of each
// column are paragraph lines, not headings.
TEST(PageWordsLayout, BodyLinesAtTheTopOfColumnsAreNoHeadings) {
    Page page;
    for (int c = 0; c < 2; ++c) {
        const double x = 72 + c * 244;
        prose(page, x, 72, 20, 224);
        prose(page, x, 372, 12, 224);
    }
    const std::vector<Region> regions = page.analyse();
    EXPECT_TRUE(with_label(regions, "title").empty()) << describe(regions);
    EXPECT_TRUE(with_label(regions, "header").empty()) << describe(regions);
    EXPECT_GE(with_label(regions, "paragraph").size(), 4u) << describe(regions);
}

// Figures right-aligned on shared column edges beside a label column, with and without a head
// row, are one unruled table; the prose around them is not part of it.
TEST(PageWordsLayout, FiguresOnSharedColumnEdgesAreAnUnruledTable) {
    struct Case {
        const char* name;
        int rows;
        std::vector<double> edges;
    };
    for (const Case& k : {Case{"statement", 11, {364, 428, 492, 556}}, Case{"report", 7, {290, 380, 460}}}) {
        Page page;
        prose(page, 72, 80, 4, 468);
        double y = 160;
        const char* labels[] = {"Revenue",        "Cost of sales",    "Gross profit",  "Selling costs",
                                "Administration", "Operating income", "Finance costs", "Profit before tax",
                                "Income tax",     "Net income",       "Other"};
        for (int r = 0; r < k.rows; ++r) {
            if (r > 0) page.line(72, y, labels[r - 1]);
            for (size_t c = 0; c < k.edges.size(); ++c) {
                page.right_aligned(k.edges[c], y,
                                   r == 0 ? std::to_string(2021 + c) : std::to_string(1200 + 37 * r * (c + 1)), 11,
                                   r == 0);
            }
            y += 18;
        }
        prose(page, 72, y + 20, 3, 468);
        const std::vector<Region> regions = page.analyse();
        const std::vector<Region> tables = with_label(regions, "unstandard_table");
        ASSERT_EQ(tables.size(), 1u) << k.name << ": " << describe(regions);
        EXPECT_TRUE(inside(tables[0].box, 80, 158) && inside(tables[0].box, k.edges.back() - 5, y - 20))
            << k.name << ": " << describe(regions);
        EXPECT_FALSE(inside(tables[0].box, 100, 77)) << k.name << ": " << describe(regions);
    }
}

// An unruled table whose group names stand alone on their rows over indented labels, and one
// set in the left column of a two-column page beside the other column's lines: each is one
// table from its head row to its last figures, and no group name or column line is in another
// region's way (a heading, a paragraph across the gutter).
TEST(PageWordsLayout, UnruledTablesWithGroupRowsOrInOneColumnAreWhole) {
    for (const bool in_column : {false, true}) {
        Page page;
        const double right = in_column ? 290 : 540, step = in_column ? 80 : 90;
        if (in_column) {
            prose(page, 318, 80, 30, 222);
            prose(page, 72, 80, 4, 222);
        } else {
            prose(page, 72, 80, 4, 468);
        }
        double y = 150;
        page.right_aligned(right - step, y, "2023", 11, true);
        page.right_aligned(right, y, "2024", 11, true);
        y += 18;
        const char* const rows[] = {"*Operating", "Net income",  "Depreciation", "Change in stock",
                                    "*Investing", "New vessels", "Sale of land"};
        const char* const figures[][2] = {{"", ""}, {"1,890", "2,290"},   {"410", "455"},  {"(120)", "(85)"},
                                          {"", ""}, {"(2,300)", "(640)"}, {"975", "1,150"}};
        for (size_t r = 0; r < std::size(rows); ++r) {
            if (rows[r][0] == '*') {
                page.line(72, y, std::string(rows[r] + 1) + " activities", 11, true);
            } else {
                page.line(86, y, rows[r]);
                page.right_aligned(right - step, y, figures[r][0]);
                page.right_aligned(right, y, figures[r][1]);
            }
            y += 18;
        }
        prose(page, 72, y + 14, 3, in_column ? 222 : 468);
        const std::vector<Region> regions = page.analyse();
        const std::vector<Region> tables = with_label(regions, "unstandard_table");
        ASSERT_EQ(tables.size(), 1u) << in_column << ": " << describe(regions);
        EXPECT_TRUE(inside(tables[0].box, 80, 170) && inside(tables[0].box, right - 5, y - 20))
            << in_column << ": " << describe(regions);
        EXPECT_FALSE(inside(tables[0].box, 100, 77) || (in_column && inside(tables[0].box, 330, 200)))
            << in_column << ": " << describe(regions);
        EXPECT_TRUE(with_label(regions, "title").empty()) << in_column << ": " << describe(regions);
    }
}

// An unruled table across both columns of a page, whose gap between two figure columns lies
// where the columns' gutter runs: one table over the whole width, not one in each column.
TEST(PageWordsLayout, AnUnruledTableAcrossTwoColumnsIsOneTable) {
    Page page;
    for (int c = 0; c < 2; ++c) prose(page, 72 + c * 244, 80, 12, 224);
    double y = 270;
    const char* const rows[][4] = {{"Berth", "Ships", "Tonnes", "Hours"},    {"North quay", "412", "88,200", "1,904"},
                                   {"South quay", "380", "75,460", "1,712"}, {"Ferry pier", "1,206", "12,030", "2,410"},
                                   {"Oil jetty", "96", "140,700", "866"},    {"Fish dock", "644", "9,870", "1,320"}};
    for (size_t r = 0; r < std::size(rows); ++r) {
        page.line(72, y, rows[r][0], 11, r == 0);
        page.right_aligned(250, y, rows[r][1], 11, r == 0);
        page.right_aligned(380, y, rows[r][2], 11, r == 0);
        page.right_aligned(520, y, rows[r][3], 11, r == 0);
        y += 18;
    }
    for (int c = 0; c < 2; ++c) prose(page, 72 + c * 244, y + 20, 12, 224);
    const std::vector<Region> regions = page.analyse();
    const std::vector<Region> tables = with_label(regions, "unstandard_table");
    ASSERT_EQ(tables.size(), 1u) << describe(regions);
    EXPECT_TRUE(inside(tables[0].box, 80, 268) && inside(tables[0].box, 515, y - 20)) << describe(regions);
}

// An index in two columns whose entries are led by dots set on one grid down the page (the dots
// of every line stand at the same places, so narrow white stripes run between them): no table of
// entries and page numbers, no region across the gutter, and the group letters side by side
// stay apart.
TEST(PageWordsLayout, AnIndexInTwoColumnsWithLeaderDotsIsReadColumnByColumn) {
    Page page;
    page.line(72, 60, "Concept index", 18, true);
    const char* const entries[] = {"awk",         "Binary files", "comma values", "Compressed files",
                                   "Connections", "CSV files",    "Data format",  "dBase",
                                   "DBF files",   "DBMS",         "Encodings",    "EpiData",
                                   "Excel",       "Exporting",    "File formats", "Fixed width"};
    for (int c = 0; c < 2; ++c) {
        const double left = 72 + c * 244, right = left + 224;
        double y = 96;
        for (int n = 0; n < 16; ++n) {
            if (n % 4 == 0) {
                page.line(left, y, std::string(1, static_cast<char>((c == 0 ? 'A' : 'N') + n / 4)), 11, true);
                y += 20;
            }
            const double end = page.line(left, y, entries[n]);
            // Dots every 4.5 points on a grid from the page's left edge, up to the number.
            for (double x = 4.5 * std::ceil((end + 2) / 4.5); x < right - 16; x += 4.5) page.line(x, y, ".", 9);
            page.right_aligned(right, y, std::to_string(3 + 2 * n + c));
            y += 14;
        }
    }
    const std::vector<Region> regions = page.analyse();
    EXPECT_TRUE(with_label(regions, "unstandard_table").empty()) << describe(regions);
    const int mid = Page::px(306);
    for (const Region& r : regions) {
        if (r.box.y < Page::px(80)) continue;
        EXPECT_FALSE(r.box.x < mid && r.box.x + r.box.width > mid) << describe(regions);
    }
}

// Paragraphs that follow each other without space between them are told apart by their own
// lines: a justified line ends on the edge and a paragraph's last line short of it. Ragged lines
// tell nothing and stay one block.
TEST(PageWordsLayout, ParagraphsWithoutSpaceBetweenThemAreToldApartByTheirLines) {
    struct Case {
        const char* name;
        bool justified;
        double indent;    // of every paragraph's first line
        size_t expected;  // paragraph regions
    };
    for (const Case& c :
         {Case{"justified", true, 0, 2}, Case{"justified, indented", true, 15, 2}, Case{"ragged", false, 0, 1}}) {
        Page page;
        double y = 100;
        for (int para = 0; para < 2; ++para) {
            if (c.indent > 0) {
                prose(page, 72 + c.indent, y, 1, 400 - c.indent, c.justified);
                y += 14;
            }
            y = prose(page, 72, y, 3, 400, c.justified);
            page.line(72, y, "the year before.");
            y += 14;
        }
        const std::vector<Region> regions = page.analyse();
        const std::vector<Region> paragraphs = with_label(regions, "paragraph");
        ASSERT_EQ(paragraphs.size(), c.expected) << c.name << ": " << describe(regions);
        if (c.expected == 2) {
            // The second paragraph starts right under the first one's last line.
            const double second = 100 + (c.indent > 0 ? 5 : 4) * 14;
            EXPECT_TRUE(inside(paragraphs[1].box, 80 + c.indent, second - 3)) << c.name << ": " << describe(regions);
            EXPECT_FALSE(inside(paragraphs[0].box, 80 + c.indent, second - 3)) << c.name << ": " << describe(regions);
        }
    }
}

// A numbered list after a paragraph starts with its first item.
TEST(PageWordsLayout, ANumberedListStartsWithItsFirstItem) {
    Page page;
    double y = prose(page, 72, 100, 2, 468) + 8;
    for (const char* item : {"Return the keys to the office", "Close the old account", "Report to the board"}) {
        page.line(90, y, std::to_string(static_cast<int>((y - 136) / 18) + 1) + ".");
        page.line(108, y, item);
        y += 18;
    }
    prose(page, 72, y + 14, 2, 468);
    const std::vector<Region> regions = page.analyse();
    const std::vector<Region> lists = with_label(regions, "ordered_list");
    ASSERT_EQ(lists.size(), 1u) << describe(regions);
    EXPECT_TRUE(inside(lists[0].box, 100, 134)) << describe(regions);
}

TEST(PageWordsLayout, UnusableEvidenceIsRefused) {
    void* handle = nullptr;
    ASSERT_EQ(sdk_detection_layout_analysis_create(model_dir("page_words_refused").c_str(), &handle), 0);
    vt_layout_word word{{10, 10, 40, 20}, 20, 12.0f, 0, "word"};
    vt_detection* out = nullptr;
    int count = 0;
    vt_layout_page page{};
    page.words = &word;
    page.word_count = 1;
    // No page size, rules counted but missing, and no page at all with no picture either.
    EXPECT_EQ(sdk_detection_layout_analysis_infer_page(&handle, nullptr, &page, &out, &count),
              VISTREL_ERR_INVALID_ARGUMENT);
    page.width = 100;
    page.height = 100;
    page.rule_count = 2;
    EXPECT_EQ(sdk_detection_layout_analysis_infer_page(&handle, nullptr, &page, &out, &count),
              VISTREL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(sdk_detection_layout_analysis_infer_page(&handle, nullptr, nullptr, &out, &count),
              VISTREL_ERR_IMAGE_LOAD);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(count, 0);
    page.rule_count = 0;
    EXPECT_EQ(sdk_detection_layout_analysis_infer_page(&handle, nullptr, &page, nullptr, &count),
              VISTREL_ERR_INVALID_ARGUMENT);
    sdk_handle_release(&handle);
}
