// Page layout analysis of the stand-in vision library on drawn pages: lists (one region per list,
// nested items included), tables without rules, contents lines with leader dots, ruled grids
// beside a framed box that is no table, pictures with their captions and running heads.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vision/vision_facade.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

using quarnel::model::VistrelModel;
using quarnel::vistrel::QELPDFVistrel;
using namespace vision_test;

// Holds its own copy of the label and box, so it stays valid after the library's detection array
// has been released.
struct Region {
    std::string label;
    cv::Rect box;
};

// The model folder is made with an empty list of scripted answers, so the regions checked here
// have to come from the drawn pixels. The model is reset on both sides of each test because
// VistrelModel is one instance for the whole process.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_no_model();
        ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("layout_engines"), -1), 0);
    }
    void TearDown() override { reset_no_model(); }

    // Encodes the page as PNG, runs the analysis, copies the detections out and releases the
    // array. The status check is a non-fatal one because a fatal assertion cannot be used in a
    // function that returns a value.
    static std::vector<Region> analyse(const cv::Mat& page) {
        std::vector<uint8_t> png = png_of(page);
        vt_detection* out = nullptr;
        int count = 0;
        EXPECT_EQ(QELPDFVistrel::LayoutAnalysis(png.data(), static_cast<int>(png.size()), &out, &count), 0);
        std::vector<Region> regions;
        for (int i = 0; i < count; ++i) {
            // The four box numbers are two corners, left, top, right and bottom, not a corner with
            // a size; building the rectangle from two points turns them into width and height.
            regions.push_back({out[i].label, cv::Rect(cv::Point(out[i].box[0], out[i].box[1]),
                                                      cv::Point(out[i].box[2], out[i].box[3]))});
        }
        // Must come after the loop, which still reads the labels and boxes from this array.
        QELPDFVistrel::LayoutAnalysisRelease(out);
        return regions;
    }
};

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

// Here y is the baseline of the text, not its top, because putText places the lower left corner of
// the string. That is why the expected tops in the tests are taken some 16 pixels above the first
// y.
void text(cv::Mat& page, const std::string& s, int x, int y, double scale = 0.6, int thickness = 1) {
    cv::putText(page, s, cv::Point(x, y), kFont, scale, cv::Scalar(0), thickness, cv::LINE_AA);
}

int right_aligned(cv::Mat& page, const std::string& s, int right, int y) {
    int base = 0;
    // Measured with the same scale and thickness that text() uses by default. If one of them
    // changes without the other, the right edges no longer line up and the amount columns and page
    // numbers lose their shared edge.
    const cv::Size size = cv::getTextSize(s, kFont, 0.6, 1, &base);
    text(page, s, right - size.width, y);
    return size.width;
}

// Lists the regions as label[top..bottom] for SCOPED_TRACE, so a failing check also shows what the
// analysis found on the page.
std::string describe(const std::vector<Region>& regions) {
    std::string all;
    for (const Region& r : regions) {
        all += r.label + "[" + std::to_string(r.box.y) + ".." + std::to_string(r.box.y + r.box.height) + "] ";
    }
    return all;
}

std::vector<Region> with_label(const std::vector<Region>& regions, const std::string& label) {
    std::vector<Region> out;
    for (const Region& r : regions) {
        if (r.label == label) out.push_back(r);
    }
    return out;
}

// Moves y past the lines drawn and one empty line more, which sets the next block apart. With
// three lines and y at 80, the baselines are 80, 106 and 132, and y comes back as 184.
void paragraph(cv::Mat& page, int& y, int lines = 3) {
    for (int i = 0; i < lines; ++i) {
        text(page, "Each office reports its revenue and its costs every quarter of the year.", 80, y);
        y += 26;
    }
    y += 26;
}

TEST_F(LayoutTest, NestedListUnruledTableAndContentsAreOneRegionEach) {
    cv::Mat page(1400, 1000, CV_8UC1, cv::Scalar(255));
    int y = 80;
    paragraph(page, y);
    // A bullet list with dashes one level down.
    const int list_top = y - 16;
    const std::pair<int, const char*> items[] = {{0, "Confirm the budget of each office"},
                                                 {1, "Compare the cost with the plan"},
                                                 {1, "Record every transfer above the limit"},
                                                 {0, "Review the supply contracts"},
                                                 {0, "Collect the staff records"}};
    for (const auto& [level, item] : items) {
        // Nested items shift right by 40, with their marker at 150 instead of 110. The text moves
        // along with its marker, so the indentation is what shows the level.
        const int x = 110 + 40 * level;
        if (level == 0) {
            cv::circle(page, cv::Point(x, y - 6), 4, cv::Scalar(0), cv::FILLED, cv::LINE_AA);
        } else {
            cv::line(page, cv::Point(x - 5, y - 6), cv::Point(x + 5, y - 6), cv::Scalar(0), 2);
        }
        text(page, item, x + 30, y);
        y += 28;
    }
    // y already stands one row further on, so y - 20 lies 8 below the last baseline, room for
    // descenders: the loop ends with y at 324, the last item sits on 296 and the bottom is 304.
    const int list_bottom = y - 20;
    y += 30;
    paragraph(page, y);
    // A statement: a label column and three columns of right-aligned amounts, no rules.
    const int table_top = y - 16;
    const char* rows[][4] = {{"", "2022", "2023", "2024"},
                             {"Revenue", "12,400", "13,150", "14,020"},
                             {"Cost of sales", "7,210", "7,560", "8,010"},
                             {"Gross profit", "5,190", "5,590", "6,010"},
                             {"Net income", "1,630", "1,860", "2,060"}};
    for (const auto& row : rows) {
        text(page, row[0], 80, y);
        // The three amount columns end at x 660, 800 and 940. With no rules drawn, these shared
        // right edges are what marks the columns.
        for (int c = 1; c < 4; ++c) right_aligned(page, row[c], 520 + 140 * c, y);
        y += 30;
    }
    const int table_bottom = y - 22;
    y += 30;
    paragraph(page, y);
    // Contents with leader dots to right-aligned page numbers.
    const int contents_top = y - 16;
    const char* entries[][2] = {{"1 Introduction", "2"}, {"2 Network", "4"}, {"3 Finance", "11"}};
    for (const auto& entry : entries) {
        text(page, entry[0], 80, y);
        // The dots run from 300 to 876 and so end before the page number, which is set against the
        // right edge at 920.
        for (int x = 300; x < 880; x += 12) cv::circle(page, cv::Point(x, y - 2), 1, cv::Scalar(0), cv::FILLED);
        right_aligned(page, entry[1], 920, y);
        y += 30;
    }
    const int contents_bottom = y - 22;
    y += 30;
    paragraph(page, y);

    const std::vector<Region> regions = analyse(page);
    SCOPED_TRACE(describe(regions));
    const struct {
        const char* label;
        int top, bottom;
    } expected[] = {{"unordered_list", list_top, list_bottom},
                    {"unstandard_table", table_top, table_bottom},
                    {"catalogue", contents_top, contents_bottom}};
    for (const auto& e : expected) {
        const std::vector<Region> found = with_label(regions, e.label);
        // Exactly one region is required: a list cut at its nested items fails here just as a
        // missing one does. The check is fatal because found[0] is read next.
        ASSERT_EQ(found.size(), 1u) << e.label;
        EXPECT_NEAR(found[0].box.y, e.top, 12) << e.label;
        EXPECT_NEAR(found[0].box.y + found[0].box.height, e.bottom, 12) << e.label;
    }
    // Four paragraphs separate the special blocks. The count is a lower bound, so a paragraph
    // reported in two pieces does not fail the test.
    EXPECT_GE(with_label(regions, "paragraph").size(), 4u);
    EXPECT_TRUE(with_label(regions, "ordered_list").empty());
    EXPECT_TRUE(with_label(regions, "title").empty());
}

// Draws two boxes on one page, one with inner rules and one without, and expects a table for the
// first only. The framed text must still come back as a paragraph, so dropping it would not pass
// as a correct answer.
TEST_F(LayoutTest, RuledGridIsATableAndAFramedListingIsNot) {
    cv::Mat page(1100, 900, CV_8UC1, cv::Scalar(255));
    int y = 80;
    paragraph(page, y);
    // A framed listing: a box around lines of text, no rule inside.
    const int frame_top = y;
    cv::rectangle(page, cv::Point(70, frame_top), cv::Point(830, frame_top + 110), cv::Scalar(0), 2);
    text(page, "int main() {", 90, frame_top + 30);
    text(page, "    return convert(input, output);", 90, frame_top + 60);
    text(page, "}", 90, frame_top + 90);
    y = frame_top + 170;
    // A ruled grid of three rows and three columns.
    const int grid_top = y;
    // Three rows need four rules, hence the inclusive bound. The outer rules are 120 apart, the
    // height that the bottom check uses.
    for (int r = 0; r <= 3; ++r)
        cv::line(page, cv::Point(70, y + 40 * r), cv::Point(670, y + 40 * r), cv::Scalar(0), 2);
    for (int c = 0; c <= 3; ++c)
        cv::line(page, cv::Point(70 + 200 * c, y), cv::Point(70 + 200 * c, y + 120), cv::Scalar(0), 2);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) text(page, "cell " + std::to_string(r * 3 + c), 90 + 200 * c, y + 28 + 40 * r);
    }
    y += 180;
    paragraph(page, y);

    const std::vector<Region> regions = analyse(page);
    SCOPED_TRACE(describe(regions));
    const std::vector<Region> tables = with_label(regions, "standard_table");
    ASSERT_EQ(tables.size(), 1u);
    // Rules are drawn at exact positions, so the tolerance is 4 pixels here, against the 12
    // allowed for blocks of text, whose edges depend on the letter shapes.
    EXPECT_NEAR(tables[0].box.y, grid_top, 4);
    EXPECT_NEAR(tables[0].box.y + tables[0].box.height, grid_top + 120, 4);
    EXPECT_TRUE(with_label(regions, "unstandard_table").empty());
    bool listing_kept = false;
    for (const Region& r : regions) {
        // The paragraph has to start inside the frame, below its top rule and within 60 pixels of
        // it. The first line has its baseline at 30, so its letters begin in that range.
        if (r.label == "paragraph" && r.box.y > frame_top && r.box.y < frame_top + 60) listing_kept = true;
    }
    EXPECT_TRUE(listing_kept);
}

// Two framed listings side by side, each line numbered in small figures left of its frame, and
// a listing whose frame is broken at the top by its label: no table, no list, each frame one
// block of text.
TEST_F(LayoutTest, FramedListingsSideBySideAreNeitherTableNorList) {
    cv::Mat page(1200, 1000, CV_8UC1, cv::Scalar(255));
    int y = 80;
    paragraph(page, y);
    const int top = y;
    // Draws one numbered listing from the shared top. The height grows with the lines: three give
    // 14 + 78 = 92 pixels and six give 170. The numbers stand outside the frame, 16 pixels left of
    // it, and smaller than the code.
    const auto frame = [&](int left, int right, int lines, const char* code) {
        cv::rectangle(page, cv::Point(left, top), cv::Point(right, top + 14 + 26 * lines), cv::Scalar(0), 1);
        for (int i = 0; i < lines; ++i) {
            const int base = top + 30 + 26 * i;
            text(page, std::to_string(i + 1), left - 16, base, 0.35);
            text(page, code, left + 14, base);
        }
    };
    frame(80, 400, 3, "First line.");
    frame(440, 940, 6, "\\begin{Verbatim}");
    const int right_bottom = top + 14 + 26 * 6;
    // A frame whose top rule is broken by a label, with three lines inside.
    y = right_bottom + 60;
    const int labelled = y;
    // The top rule is drawn in two pieces, 80 to 200 and 290 to 600, and the label starts at 210
    // in the gap. No closed rectangle exists here, so the frame cannot be recognised by its
    // outline alone.
    cv::line(page, cv::Point(80, y), cv::Point(200, y), cv::Scalar(0), 1);
    text(page, "My text", 210, y + 6, 0.5);
    cv::line(page, cv::Point(290, y), cv::Point(600, y), cv::Scalar(0), 1);
    cv::line(page, cv::Point(80, y), cv::Point(80, y + 92), cv::Scalar(0), 1);
    cv::line(page, cv::Point(600, y), cv::Point(600, y + 92), cv::Scalar(0), 1);
    cv::line(page, cv::Point(80, y + 92), cv::Point(600, y + 92), cv::Scalar(0), 1);
    for (int i = 0; i < 3; ++i) text(page, "Second verbatim line.", 100, y + 32 + 26 * i);
    y += 150;
    paragraph(page, y);

    const std::vector<Region> regions = analyse(page);
    SCOPED_TRACE(describe(regions));
    // All four labels are ruled out because the page offers a cue for each: frames side by side
    // look like cells, and the figures before the lines look like item numbers.
    for (const char* label : {"standard_table", "unstandard_table", "unordered_list", "ordered_list"}) {
        EXPECT_TRUE(with_label(regions, label).empty()) << label;
    }
    int right_frame_blocks = 0;
    for (const Region& r : regions) {
        // Starting right of x 440 keeps the left listing out of the count, and the vertical range
        // keeps out the paragraphs above and below the two frames.
        if (r.label == "paragraph" && r.box.x > 440 && r.box.y >= top && r.box.y < right_bottom) {
            ++right_frame_blocks;
            // With the frame ending at 354, the block must end between 326 and 354. The last of
            // the six lines has its baseline at 344, so this confirms that the block reaches down
            // to it.
            EXPECT_NEAR(r.box.y + r.box.height, right_bottom - 14, 14);
        }
    }
    EXPECT_EQ(right_frame_blocks, 1);
    // One single paragraph has to reach from the first of the three lines to the last: it starts
    // above labelled + 20 and ends below labelled + 80, while the baselines lie at 32, 58 and 84.
    EXPECT_TRUE(std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
        return r.label == "paragraph" && r.box.y < labelled + 20 && r.box.y + r.box.height > labelled + 80;
    }));
    EXPECT_TRUE(with_label(regions, "title").empty());
}

// Small marks before lines of text: a round bullet set low, nearly on the baseline, or a flat
// dash starts a list item; a small figure standing on the baseline is a listing's line number.
TEST_F(LayoutTest, LowRoundBulletsAreMarkersAndSmallFiguresOnTheBaselineAreNot) {
    // The three cases share the text, the spacing and nearly the same marker position, so the
    // shape and height of the mark decide the result.
    const struct {
        const char* name;
        int kind;  // 0 low disc, 1 dash on the middle of the letters, 2 small figures
        bool list;
    } cases[] = {{"low disc", 0, true}, {"dash", 1, true}, {"line numbers", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat page(800, 1000, CV_8UC1, cv::Scalar(255));
        int y = 80;
        paragraph(page, y);
        for (int i = 0; i < 4; ++i) {
            // A radius of 4 around y - 5 puts the lower edge of the disc about one pixel above the
            // baseline, close to where a small figure would stand.
            if (c.kind == 0) cv::circle(page, cv::Point(104, y - 5), 4, cv::Scalar(0), cv::FILLED, cv::LINE_AA);
            if (c.kind == 1) cv::line(page, cv::Point(99, y - 6), cv::Point(109, y - 6), cv::Scalar(0), 2);
            if (c.kind == 2) text(page, std::to_string(i + 1), 100, y, 0.3);
            text(page, "Check the counts of every office", 130, y);
            y += 28;
        }
        y += 30;
        paragraph(page, y);
        const std::vector<Region> regions = analyse(page);
        SCOPED_TRACE(describe(regions));
        // Four marked lines must give one list region, not one for each item.
        EXPECT_EQ(with_label(regions, "unordered_list").size(), c.list ? 1u : 0u);
        EXPECT_TRUE(with_label(regions, "ordered_list").empty());
    }
}

// Contents without leader dots: titles and page numbers set far apart on one edge. Numbers that
// go down are a price list, not contents.
TEST_F(LayoutTest, ContentsWithoutLeaderDotsAreFoundByTheirPageNumbers) {
    // The cases fix the rule for the numbers. They may repeat, as 12 does at the end of the first
    // case, but have to rise somewhere: 12, 9, 4, 2 falls and 1, 1, 1 stays level, so neither
    // counts as contents.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> rows;
        bool contents;
    } cases[] = {
        {"contents", {{"1 Introduction", "3"}, {"2 The network", "7"}, {"3 Finance", "12"}, {"4 Outlook", "12"}}, true},
        {"one level", {{"Preface", "2"}, {"Notation", "4"}, {"Index", "31"}}, true},
        {"prices", {{"Coffee", "12"}, {"Tea", "9"}, {"Cake", "4"}, {"Water", "2"}}, false},
        {"counts", {{"MAKEDIR", "1"}, {"NARG", "1"}, {"PARAMSIZE", "1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat page(900, 1000, CV_8UC1, cv::Scalar(255));
        int y = 80;
        paragraph(page, y);
        const int first = y - 16;
        for (const auto& [title, number] : c.rows) {
            text(page, title, 80, y);
            right_aligned(page, number, 900, y);
            y += 40;
        }
        // y has moved one row past the end, so y - 40 is the last baseline and 6 more allows for
        // its lower edge. Four rows starting at 184 leave y at 344 and give 310.
        const int last = y - 40 + 6;
        y += 30;
        paragraph(page, y);
        const std::vector<Region> regions = analyse(page);
        SCOPED_TRACE(describe(regions));
        const std::vector<Region> found = with_label(regions, "catalogue");
        if (!c.contents) {
            EXPECT_TRUE(found.empty());
            // The position checks below need a region, so the negative cases stop here and go on
            // to the next page.
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].box.y, first, 12);
        EXPECT_NEAR(found[0].box.y + found[0].box.height, last, 12);
    }
}

// The same running head and page number on two pages, a picture with its caption below, and a
// heading set larger than the body.
cv::Mat report_page(int number) {
    // Vertical positions on this page carry the meaning: the running head at 50 and the number at
    // 1270 of 1300 lie in the margins, and the caption sits 40 pixels below the picture. Moving
    // them changes what the limits in the test below stand for.
    cv::Mat page(1300, 1000, CV_8UC1, cv::Scalar(255));
    text(page, "Harbour Traffic Report", 80, 50, 0.5);
    text(page, std::to_string(number), 490, 1270, 0.5);
    text(page, "Traffic by berth", 80, 150, 1.3, 3);
    int y = 210;
    paragraph(page, y);
    cv::rectangle(page, cv::Point(200, y), cv::Point(700, y + 300), cv::Scalar(120), cv::FILLED);
    // A darker bar inside the grey area gives the picture some content, so it is not one even
    // fill.
    cv::rectangle(page, cv::Point(260, y + 120), cv::Point(340, y + 290), cv::Scalar(20), cv::FILLED);
    text(page, "Figure 3: Ships per berth", 200, y + 340);
    y += 400;
    paragraph(page, y, 4);
    return page;
}

TEST_F(LayoutTest, PictureCaptionHeadingAndRunningLinesAcrossPages) {
    // Each page goes through a separate call, so the running head and page number must be
    // recognised from a single page, without comparing it with the other.
    for (int number = 1; number <= 2; ++number) {
        const std::vector<Region> regions = analyse(report_page(number));
        SCOPED_TRACE(describe(regions));
        ASSERT_EQ(with_label(regions, "figure").size(), 1u);
        const std::vector<Region> captions = with_label(regions, "figure_caption");
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_GT(captions[0].box.y, with_label(regions, "figure")[0].box.y);
        const std::vector<Region> titles = with_label(regions, "title");
        ASSERT_EQ(titles.size(), 1u);
        // The limits compare the top of a region with the baseline used for drawing: the heading
        // stands on 150, so its top must be smaller. The header and page number checks work the
        // same way.
        EXPECT_LT(titles[0].box.y, 150);
        const std::vector<Region> heads = with_label(regions, "header");
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_LT(heads[0].box.y, 60);
        const std::vector<Region> numbers = with_label(regions, "page_number");
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_GT(numbers[0].box.y, 1240);
    }
}

}  // namespace
