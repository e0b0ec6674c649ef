// Ruled grids from rasters, engine selection, grid checks and the parse driver on a PDF page.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fixtures.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_page_content.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "tables/table_parser.h"
#include "tables/table_recognizers.h"

namespace {

namespace fs = std::filesystem;
using namespace olvan::common;
using quarnel::core::TableParser;
using quarnel::core::TableRecognitionStatus;
using quarnel::utils::QELAlgorithm;
using quarnel::utils::QelCVUtils;

// White picture with black rules: horizontal rules at `ys`, vertical rules at `xs`, each given
// as (position, from, to).
struct Rule {
    // `at` is a y for horizontal rules and an x for vertical ones. cv::line paints both end
    // pixels, so a rule reaching 450 needs a picture at least 451 pixels wide.
    int at, from, to;
};
cv::Mat draw_rules(int width, int height, const std::vector<Rule>& horizontal, const std::vector<Rule>& vertical,
                   int thickness = 1) {
    // cv::Mat takes rows before columns, so the height goes first here although the function takes
    // the width first.
    cv::Mat m(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    for (const Rule& r : horizontal) cv::line(m, {r.from, r.at}, {r.to, r.at}, cv::Scalar(0, 0, 0), thickness);
    for (const Rule& r : vertical) cv::line(m, {r.at, r.from}, {r.at, r.to}, cv::Scalar(0, 0, 0), thickness);
    return m;
}

// A 4 x 3 grid of 150 x 24 cells whose first row merges columns 2 and 3, drawn 451 x 97.
cv::Mat merged_header_grid() {
    std::vector<Rule> h, v;
    // Five rules at y = 0, 24, 48, 72 and 96 bound the four rows. The last one occupies pixel row
    // 96, which makes the picture 97 high.
    for (int r = 0; r <= 4; ++r) h.push_back({r * 24, 0, 450});
    // The rule at x = 300 starts at y = 24 instead of 0, so nothing divides the top row between
    // 150 and 450. That opening is the merged header cell.
    v = {{0, 0, 96}, {150, 0, 96}, {300, 24, 96}, {450, 0, 96}};
    return draw_rules(451, 97, h, v);
}

// Only the rectangle is set. Rows, columns and cells keep their defaults, so whatever a test finds
// in them was put there by the call under test.
TableObject fresh_table(Rect rect) {
    TableObject t;
    t.rect = rect;
    return t;
}

TEST(RuledGridTest, MergedHeaderGridHasFourRowsThreeColumnsAndOneSpan) {
    // The rectangle is 451 x 97, the size of the picture, so one pixel is one point and a picture
    // position becomes a page position by adding (100, 200).
    TableObject t = fresh_table(Rect(100, 200, 551, 297));
    ASSERT_TRUE(qeltable::QELTable::predict_std_table(merged_header_grid(), t));
    EXPECT_EQ(t.type, kStandardTable);
    EXPECT_EQ(t.rows, 4);
    EXPECT_EQ(t.cols, 3);
    // Twelve slots less the one swallowed by the merged cell. This is an assertion that stops the
    // test, because the lines below index into the list.
    ASSERT_EQ(t.cell_positions.size(), 11u);
    // The fields run start row, end row, start column, end column, counted from 1 with both ends
    // included, so this is row 1, columns 2 to 3.
    EXPECT_EQ(t.cell_positions[1].first, (CellPosition{1, 1, 2, 3}));
    // Cells are in page coordinates, tile the table from its corner and sit in reading order.
    EXPECT_FLOAT_EQ(t.cell_positions[0].second.left, 100.0f);
    EXPECT_FLOAT_EQ(t.cell_positions[0].second.top, 200.0f);
    EXPECT_FLOAT_EQ(t.cell_positions.back().second.right, 551.0f);
    EXPECT_FLOAT_EQ(t.cell_positions.back().second.bottom, 297.0f);
    // The comparison is strict, so besides a wrong order it also rejects two cells that start in
    // the same slot.
    for (std::size_t i = 1; i < t.cell_positions.size(); ++i) {
        const auto& a = t.cell_positions[i - 1].first;
        const auto& b = t.cell_positions[i].first;
        EXPECT_TRUE(a.start_row < b.start_row || (a.start_row == b.start_row && a.start_col < b.start_col));
    }
    int64_t sum = 0;
    for (int32_t h : t.row_heights) sum += h;
    // The row heights are whole numbers, so their sum need not hit 97 exactly; a difference of up
    // to 4 is accepted.
    EXPECT_NEAR(static_cast<double>(sum), 97.0, 4.0);
}

TEST(RuledGridTest, TooFewCellsOrNoImageIsNoGrid) {
    TableObject t = fresh_table(Rect(0, 0, 100, 40));
    EXPECT_FALSE(qeltable::QELTable::predict_std_table(cv::Mat(), t));
    // Two rules each way close exactly one cell. The lines are well formed, yet a single cell is
    // not enough to count as a grid.
    const cv::Mat one_cell = draw_rules(101, 41, {{0, 0, 100}, {40, 0, 100}}, {{0, 0, 40}, {100, 0, 40}});
    EXPECT_FALSE(qeltable::QELTable::predict_std_table(one_cell, t));
}

TEST(RuledGridTest, BoundariesFollowNeighboursAndTruncatedEdges) {
    // Bottoms 100, 102.5 and 104 form one row boundary (each step is at most 3).
    TableObject t = fresh_table(Rect(0, 0, 300, 104));
    qeltable::QELTable::parse_table_cells({Rect(0, 0, 100, 100), Rect(100, 0, 200, 102.5f), Rect(200, 0, 300, 104)}, t);
    EXPECT_EQ(t.rows, 1);
    EXPECT_EQ(t.cols, 3);
    // The steps are 2.5 and 1.5, although 100 and 104 lie 4 apart: each bottom is measured against
    // its neighbour, not against the first of the group. The row is 104 high, reaching the lowest
    // bottom, which is also the table's.
    EXPECT_EQ(t.row_heights, std::vector<int32_t>{104});
    EXPECT_EQ(t.col_widths, (std::vector<int32_t>{100, 100, 100}));
    // A top exactly on a boundary starts in the next row; a bottom on it ends in its row.
    TableObject u = fresh_table(Rect(0, 0, 100, 60));
    qeltable::QELTable::parse_table_cells({Rect(0, 0, 100, 30), Rect(0, 30, 100, 60)}, u);
    ASSERT_EQ(u.cell_positions.size(), 2u);
    EXPECT_EQ(u.cell_positions[0].first, (CellPosition{1, 1, 1, 1}));
    EXPECT_EQ(u.cell_positions[1].first, (CellPosition{2, 2, 1, 1}));
    EXPECT_FLOAT_EQ(u.cell_positions[1].second.top, 30.0f);
    EXPECT_FLOAT_EQ(u.cell_positions[1].second.bottom, 60.0f);
}

TEST(RuledGridTest, EdgeIntervalsMustCoverTheSideWithoutGaps) {
    using qeltable::detail::edge_intervals_are_continuous;
    // The intervals come unsorted and overlap by 1, so the check may not depend on the order of
    // its input.
    EXPECT_TRUE(edge_intervals_are_continuous({{20, 40}, {0, 21}}, 0, 40));
    EXPECT_TRUE(edge_intervals_are_continuous({{0, 20}, {21, 40}}, 0, 40));
    // With the default tolerance a step of 1 (20 to 21) passes and a step of 2 (20 to 22) does
    // not. The next line passes the same intervals with a tolerance of 4.
    EXPECT_FALSE(edge_intervals_are_continuous({{0, 20}, {22, 40}}, 0, 40));
    EXPECT_TRUE(edge_intervals_are_continuous({{0, 20}, {22, 40}}, 0, 40, 4.0f));
    // The ends of the side count as well: a first interval starting 2.5 past the side's start
    // leaves it uncovered, even with no gap further on.
    EXPECT_FALSE(edge_intervals_are_continuous({{2.5f, 40}}, 0, 40));
    EXPECT_FALSE(edge_intervals_are_continuous({}, 0, 40));
    // A side of no length (40 to 40) is never covered, even when an interval reaches it.
    EXPECT_FALSE(edge_intervals_are_continuous({{0, 40}}, 40, 40));
}

TEST(RuledGridTest, FrameOnlyCellsSnapToTheTableEdges) {
    cv::Mat mask = cv::Mat::zeros(60, 100, CV_8U);
    // The stroke is centred on the rectangle's outline, so part of its 5 pixels falls outside the
    // mask and is clipped.
    cv::rectangle(mask, cv::Rect(0, 0, 100, 60), cv::Scalar(255), 5);
    std::vector<Rect> cells{Rect(5, 5, 50, 55), Rect(51, 5, 95, 55)};
    ASSERT_TRUE(qeltable::detail::normalize_standard_cell_contours_for_frame(mask, 5, 100.4f, 60.0f, cells));
    // Only edges facing the frame move: left 5 becomes 0, top 5 becomes 0 and bottom 55 becomes
    // 60. The inner edges at 50 and 51 stay, and the outer right edge becomes 100 although the
    // width passed is 100.4.
    EXPECT_EQ(cells[0], Rect(0, 0, 50, 60));
    EXPECT_EQ(cells[1], Rect(51, 0, 100, 60));
    // Cells apart by a rendered rule (up to 4 pixels in a thick frame) still cover the side; a
    // wider gap (a missing cell) leaves every edge as found.
    std::vector<Rect> ruled{Rect(5, 5, 50, 55), Rect(54, 5, 95, 55)};
    EXPECT_TRUE(qeltable::detail::normalize_standard_cell_contours_for_frame(mask, 5, 100, 60, ruled));
    std::vector<Rect> gapped{Rect(5, 5, 50, 55), Rect(55, 5, 95, 55)};
    // The function edits the cells in place, so a copy is needed to show that a refusal leaves the
    // list untouched. Here the gap is 55 - 50 = 5, one more than the 4 accepted above.
    const std::vector<Rect> before = gapped;
    EXPECT_FALSE(qeltable::detail::normalize_standard_cell_contours_for_frame(mask, 5, 100, 60, gapped));
    EXPECT_EQ(gapped, before);
}

TEST(TableTypeTest, NamesOfRuledTables) {
    const std::vector<std::pair<std::string, ObjectType>> cases = {
        {"TABLE_STD", kStandardTable},    {"Table_With_Line", kStandardTable}, {"std", kStandardTable},
        {"table_std ", kUnstandardTable}, {"table", kUnstandardTable},         {"", kUnstandardTable}};
    // The name has to match as a whole: "table_std " with a trailing blank is not ruled, so the
    // name is not trimmed, and "table" alone is not enough, while "std" is.
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(QELAlgorithm::recognized_table_type_from_name(name), type) << name;
    }
}

TEST(TableTypeTest, GridsAreRuledFramesAndSmallCropsAreNot) {
    EXPECT_EQ(
        TableParser::classify_table_type(cv::Mat(7, 100, CV_8UC3, cv::Scalar(0, 0, 0)), Rect(0, 0, 100, 7), nullptr),
        kUnstandardTable);
    // This picture has five horizontal and four vertical rules, against the two each way of the
    // frame below, which is the difference the two results turn on.
    EXPECT_EQ(TableParser::classify_table_type(merged_header_grid(), Rect(0, 0, 451, 97), nullptr), kStandardTable);
    // A bare frame (two rules each way) is no grid, even though it covers the whole crop.
    const cv::Mat frame = draw_rules(200, 100, {{1, 1, 198}, {98, 1, 198}}, {{1, 1, 98}, {198, 1, 98}});
    EXPECT_EQ(TableParser::classify_table_type(frame, Rect(0, 0, 200, 100), nullptr), kUnstandardTable);
}

TEST(EngineTest, OutputGrades) {
    TableObject t;
    EXPECT_EQ(TableParser::classify_table_recognition_output(t), TableRecognitionStatus::empty);
    // A row count without any cell is neither nothing nor a table, so the grade moves from empty
    // to invalid.
    t.rows = 2;
    EXPECT_EQ(TableParser::classify_table_recognition_output(t), TableRecognitionStatus::invalid);
    // The table is reset so that the row count set above cannot be the reason for the next grade.
    // This time there is a cell, but no rectangle, row or column.
    t = TableObject();
    t.cell_positions.push_back({CellPosition{}, Rect(0, 0, 1, 1)});
    EXPECT_EQ(TableParser::classify_table_recognition_output(t), TableRecognitionStatus::invalid);
    t.rect = Rect(0, 0, 10, 10);
    t.rows = t.cols = 1;
    t.row_heights = {10};
    t.col_widths = {10};
    // The only cell covers 1 x 1 of a 10 x 10 table and the grade is still usable. Grading does
    // not check that cells fill the grid; is_table_structure_consistent covers that ground.
    EXPECT_EQ(TableParser::classify_table_recognition_output(t), TableRecognitionStatus::usable);
    // A grid beyond the accepted size is never usable.
    t.rows = TableObject::kMaxGridSide + 1;
    // The heights grow along with the row count, so a list that disagrees with its count is not
    // what makes this table invalid.
    t.row_heights.assign(static_cast<std::size_t>(t.rows), 1);
    EXPECT_EQ(TableParser::classify_table_recognition_output(t), TableRecognitionStatus::invalid);
}

TEST(EngineTest, ModelSizesBecomeWholePointsSummingToTheTable) {
    struct Case {
        std::vector<int32_t> sizes;
        float k, height;
        std::vector<int32_t> expected;
    };
    // In the first case 10, 20, 30 times 0.5 gives 5, 10, 15, which sums to the height of 30. In
    // the second, each row scales to 0.1 but none drops below 1, so the sum of 3 exceeds the
    // height of 2. A list holding sizes of zero or less comes back as it went in.
    const std::vector<Case> cases = {{{10, 20, 30}, 0.5f, 30, {5, 10, 15}},
                                     {{1, 1, 1}, 0.1f, 2, {1, 1, 1}},
                                     {{0, 10, -3, 10}, 1.0f, 20, {0, 10, -3, 10}}};
    for (const Case& c : cases) {
        TableObject t;
        t.rect = Rect(0, 0, 10, c.height);
        t.row_heights = c.sizes;
        // The final false marks a result that is not relative to the crop, in contrast to the host
        // table below, which passes true.
        TableParser::normalize_ai_table_geometry(t, Rect(0, 0, 100, 100), c.k, false);
        EXPECT_EQ(t.row_heights, c.expected);
    }
    // Host results are relative to the crop: they are offset by the region and scaled about it.
    TableObject host;
    host.rect = Rect(0, 0, 200, 100);
    host.cell_positions.push_back({CellPosition{}, Rect(20, 10, 40, 30)});
    TableParser::normalize_ai_table_geometry(host, Rect(50, 60, 150, 110), 0.5f, true);
    EXPECT_EQ(host.rect, Rect(50, 60, 150, 110));
    // Left is 50 + 20 x 0.5 = 60 and top is 60 + 10 x 0.5 = 65; right and bottom follow the same
    // way to 70 and 75.
    EXPECT_EQ(host.cell_positions[0].second, Rect(60, 65, 70, 75));
    // A scale that is not a positive finite number changes nothing.
    TableObject same = host;
    // NaN compares false with every number, so a plain `k <= 0` test would let it through and
    // spoil every coordinate.
    TableParser::normalize_ai_table_geometry(same, Rect(0, 0, 10, 10), std::nanf(""), true);
    EXPECT_EQ(same.rect, host.rect);
}

// ---- Host table recognition through the callbacks ----

struct HostRecord {
    int requests = 0;
    int results = 0;
    std::string path;
    // These two are recorded while the request runs, because the image no longer exists once the
    // prediction has returned.
    bool existed = false;
    mode_t mode = 0;
    bool refuse = false;
    // Null until a test sets it, which stands for a host that has no answer. Tests assign string
    // literals, so the pointer handed out by host_result stays valid.
    const char* answer = nullptr;
};
// The callbacks are plain functions without a user-data argument, so they can reach the test only
// through a global. Its counters add up over all calls within one test.
HostRecord g_host;

bool host_request(const char* path) {
    ++g_host.requests;
    g_host.path = path;
    // Zeroed first, so the recorded mode is 0 if the file cannot be found.
    struct stat st {};
    g_host.existed = ::stat(path, &st) == 0;
    // The mask drops the file type bits and leaves the permissions, so the value can be compared
    // with 0600.
    g_host.mode = st.st_mode & 0777;
    return !g_host.refuse;
}
const char* host_result() {
    ++g_host.results;
    return g_host.answer;
}

class HostTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is shared by the whole fixture, so each test starts by clearing what the one
        // before left in it.
        g_host = HostRecord();
        // The process id keeps test processes running at the same time out of each other's
        // directory, which matters because a test checks that the directory is empty and TearDown
        // deletes it.
        dir_ = fs::temp_directory_path() / ("qel_host_table_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        page_ = cv::Mat(400, 400, CV_8UC3, cv::Scalar(255, 255, 255));
        region_.rect = Rect(100, 50, 300, 150);
        region_.confidence = 0.5f;
    }
    void TearDown() override { fs::remove_all(dir_); }
    quarnel::core::TablePredictionResult predict(quarnel::core::HostTableRequest req,
                                                 quarnel::core::HostTableResult res, const std::string& dir) {
        // The closing 2.0f is the scale in pixels per point, so lengths in the host's answer are
        // halved on their way to the page.
        return TableParser::table_predict(region_, page_, {}, req, res, dir, nullptr, 2.0f);
    }
    fs::path dir_;
    cv::Mat page_;
    Object region_;
};

TEST_F(HostTableTest, HostGetsAPrivateImageThatIsRemovedAfterwards) {
    // Each position lists four corners as x, y pairs, clockwise from the top left. The table is
    // 200 x 100 crop pixels, split into two cells of 100 x 100.
    g_host.answer =
        R"({"type":"table_std","position":[0,0,200,0,200,100,0,100],"rows":1,"cols":2,"angle":0,)"
        R"("height_of_rows":[100],"width_of_cols":[100,100],"table_cells":[)"
        R"({"start_row":1,"end_row":1,"start_col":1,"end_col":1,"position":[0,0,100,0,100,100,0,100]},)"
        R"({"start_row":1,"end_row":1,"start_col":2,"end_col":2,"position":[100,0,200,0,200,100,100,100]}]})";
    const auto result = predict(host_request, host_result, dir_.string());
    EXPECT_EQ(g_host.requests, 1);
    EXPECT_EQ(g_host.results, 1);
    EXPECT_TRUE(g_host.existed);
    EXPECT_EQ(g_host.mode, 0600u);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the path
    // starts with this prefix.
    EXPECT_EQ(g_host.path.rfind((dir_ / "table_").string(), 0), 0u);
    EXPECT_FALSE(fs::exists(g_host.path));
    ASSERT_EQ(result.status, TableRecognitionStatus::usable);
    // Crop pixels (2 per point) map back to points about the region's corner.
    EXPECT_EQ(result.table.rect, Rect(100, 50, 200, 100));
    EXPECT_EQ(result.table.col_widths, (std::vector<int32_t>{50, 50}));
    EXPECT_EQ(result.table.row_heights, std::vector<int32_t>{50});
    // The second cell starts 100 pixels into the crop: 100 + 100 / 2 = 150 on the left, 100 + 200
    // / 2 = 200 on the right, and 50 + 100 / 2 = 100 at the bottom.
    EXPECT_EQ(result.table.cell_positions[1].second, Rect(150, 50, 200, 100));
}

TEST_F(HostTableTest, CallbackFailuresGiveTheirStatus) {
    EXPECT_EQ(predict(host_request, nullptr, dir_.string()).status, TableRecognitionStatus::failed);
    // With no way to collect a result the host is not asked at all. This has to be checked here,
    // since the later calls raise the counter.
    EXPECT_EQ(g_host.requests, 0);
    g_host.refuse = true;
    EXPECT_EQ(predict(host_request, host_result, dir_.string()).status, TableRecognitionStatus::failed);
    // A refused request ends the exchange: the result callback is not called.
    EXPECT_EQ(g_host.results, 0);
    g_host.refuse = false;
    // The host accepts but its answer is still null, which grades as empty. Text that is not JSON,
    // tried next, grades as invalid.
    EXPECT_EQ(predict(host_request, host_result, dir_.string()).status, TableRecognitionStatus::empty);
    g_host.answer = "not json";
    const auto bad = predict(host_request, host_result, dir_.string());
    EXPECT_EQ(bad.status, TableRecognitionStatus::invalid);
    // A failed recognition still hands back a table carrying the region's rectangle, so the caller
    // knows which area it was about.
    EXPECT_EQ(bad.table.rect, region_.rect);
    // The directory is empty after a refusal, a missing answer and a malformed one, so the image
    // is removed on these paths as well as on success.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(HostTableTest, HostIsNotAskedAboutAnImageThatWasNotWritten) {
    g_host.answer = "{}";
    // The directory does not exist, so the image cannot be written. The second call uses the
    // existing directory, which leaves the empty crop as its reason to fail.
    EXPECT_EQ(predict(host_request, host_result, (dir_ / "missing").string()).status, TableRecognitionStatus::failed);
    region_.rect = Rect(500, 500, 600, 600);  // outside the page raster: an empty crop
    EXPECT_EQ(predict(host_request, host_result, dir_.string()).status, TableRecognitionStatus::failed);
    EXPECT_EQ(g_host.requests, 0);
}

TEST_F(HostTableTest, WithoutCallbacksOrModelTheVisionRouteFails) {
    const auto result = predict(nullptr, nullptr, dir_.string());
    EXPECT_EQ(result.status, TableRecognitionStatus::failed);
    EXPECT_EQ(result.table.rect, region_.rect);
}

// ---- Structure checks ----

TableObject two_by_two() {
    // The base for the tests that break one property at a time: heights add up to 20, widths to
    // 40, and the cells run row by row, so indexes 2 and 3 are the bottom row.
    TableObject t;
    t.rect = Rect(0, 0, 40, 20);
    t.rows = t.cols = 2;
    t.row_heights = {10, 10};
    t.col_widths = {20, 20};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            t.cell_positions.push_back(
                {CellPosition{r + 1, r + 1, c + 1, c + 1}, Rect(c * 20.0f, r * 10.0f, c * 20.0f + 20, r * 10.0f + 10)});
        }
    }
    return t;
}

TextSpan glyph_span(Rect box, int32_t code = 'x') {
    TextSpan s;
    Char c;
    c.unicode = code;
    c.box = box;
    s.chars.push_back(c);
    // The box is set by hand and no cleanup or text rebuild follows, so such a span offers its
    // character and its position but no text string.
    s.bbox = box;
    return s;
}

TEST(StructureTest, GridMustAddUpCoverOnceAndHoldItsText) {
    EXPECT_TRUE(TableParser::is_table_structure_consistent(two_by_two(), {}));
    TableObject off = two_by_two();
    off.rect.bottom = 20 - 2.5f;  // heights sum 2.5 past the bottom; tolerance 2
    EXPECT_FALSE(TableParser::is_table_structure_consistent(off, {}));
    off.rect.bottom = 20 - 1.9f;
    // The bottom cells move with the table's edge, so the only mismatch left is the 1.9 between
    // the summed heights and the bottom, within the tolerance.
    off.cell_positions[2].second.bottom = off.rect.bottom;
    off.cell_positions[3].second.bottom = off.rect.bottom;
    EXPECT_TRUE(TableParser::is_table_structure_consistent(off, {}));
    TableObject twice = two_by_two();
    // This breaks two rules at once: row 1, column 1 is covered twice, and row 1, column 2 not at
    // all.
    twice.cell_positions[1] = twice.cell_positions[0];
    EXPECT_FALSE(TableParser::is_table_structure_consistent(twice, {}));
    TableObject gap = two_by_two();
    gap.cell_positions.pop_back();
    EXPECT_FALSE(TableParser::is_table_structure_consistent(gap, {}));
    TableObject outside = two_by_two();
    outside.cell_positions[3].first.end_col = 3;
    EXPECT_FALSE(TableParser::is_table_structure_consistent(outside, {}));
    // A huge claimed grid is refused before anything of its size is allocated.
    TableObject huge = two_by_two();
    // 2^20 each way would mean 2^40 slots, far too many to mark one by one.
    huge.rows = huge.cols = 1 << 20;
    EXPECT_FALSE(TableParser::is_table_structure_consistent(huge, {}));
}

TEST(StructureTest, SingleColumnWithARecurringGapMissedAColumn) {
    TableObject t;
    t.type = kUnstandardTable;
    t.rect = Rect(0, 0, 100, 40);
    t.rows = 2;
    t.cols = 1;
    t.row_heights = {20, 20};
    t.col_widths = {100};
    t.cell_positions = {{CellPosition{1, 1, 1, 1}, Rect(0, 0, 100, 20)},
                        {CellPosition{2, 2, 1, 1}, Rect(0, 20, 100, 40)}};
    // Row 1 has a gap from x = 15 to 60, but row 2 has a single glyph. A gap seen in one row only
    // is no evidence of a second column.
    std::vector<TextSpan> spans{glyph_span(Rect(5, 5, 15, 15)), glyph_span(Rect(60, 5, 70, 15)),
                                glyph_span(Rect(5, 25, 15, 35))};
    EXPECT_TRUE(TableParser::is_table_structure_consistent(t, spans));
    // Row 2 now has a gap from 15 to 62, so both rows are blank between 15 and 60. That repetition
    // contradicts a grid of one column.
    spans.push_back(glyph_span(Rect(62, 25, 72, 35)));
    EXPECT_FALSE(TableParser::is_table_structure_consistent(t, spans));
    // A rimless single row whose text forms two rows is inconsistent.
    TableObject rimless = two_by_two();
    rimless.rows = 1;
    // Replaced together with the row count, so the heights still add up to 20 and the table fails
    // only because of its text.
    rimless.row_heights = {20};
    rimless.type_name = "Table_RimLess";
    rimless.cell_positions = {{CellPosition{1, 1, 1, 1}, Rect(0, 0, 20, 20)},
                              {CellPosition{1, 1, 2, 2}, Rect(20, 0, 40, 20)}};
    // One glyph makes one line of text, which agrees with the single row. Adding a glyph at y = 12
    // to 18, clear of the first at 2 to 8, makes two lines.
    EXPECT_TRUE(TableParser::is_table_structure_consistent(rimless, {glyph_span(Rect(2, 2, 8, 8))}));
    EXPECT_FALSE(TableParser::is_table_structure_consistent(
        rimless, {glyph_span(Rect(2, 2, 8, 8)), glyph_span(Rect(2, 12, 8, 18))}));
}

TEST(StructureTest, InvalidCellsLeaveEveryListInStep) {
    TableObject t = two_by_two();
    // Rows count from 1, so 0 makes the first cell invalid; the third becomes invalid through its
    // empty rectangle. Texts and borders must lose the same two entries, as they are matched to
    // cells by index.
    t.cell_positions[0].first.start_row = 0;
    t.cell_positions[2].second = Rect();
    t.cell_texts.resize(4);
    t.cell_borders.resize(4);
    // Three entries for four cells cannot be matched by index, so removing any could drop the
    // wrong one.
    t.cell_backgrounds.resize(3);  // out of step: left alone
    EXPECT_EQ(QELAlgorithm::remove_invalid_table_cells(t), 2u);
    EXPECT_EQ(t.cell_positions.size(), 2u);
    EXPECT_EQ(t.cell_texts.size(), 2u);
    EXPECT_EQ(t.cell_borders.size(), 2u);
    EXPECT_EQ(t.cell_backgrounds.size(), 3u);
    EXPECT_EQ(QELAlgorithm::remove_invalid_table_cells(t), 0u);
}

TEST(StructureTest, RecognisedTablesGetThinSolidBorders) {
    TableObject t = two_by_two();
    // A fifth cell in a grid of four slots shows that borders are made per listed cell, not per
    // slot.
    t.cell_positions.push_back(t.cell_positions[0]);
    t.physical_cell_borders.resize(4);
    QELAlgorithm::restore_recognized_table_borders(t);
    ASSERT_EQ(t.cell_borders.size(), 5u);
    EXPECT_TRUE(t.physical_cell_borders.empty());
    for (const auto& b : t.cell_borders) {
        for (const auto* side : {&b.left, &b.right, &b.top, &b.bottom}) {
            EXPECT_FLOAT_EQ(side->width, 0.5f);
            EXPECT_EQ(side->style, kBorderSingle);
            EXPECT_EQ(side->color, (Color{0, 0, 0, 255}));
        }
        EXPECT_EQ(b.tl2br.style, kBorderNone);
    }
}

// ---- Numeric fragments and scan backgrounds ----

TextObject block(const std::wstring& text, Rect rect) {
    TextObject b;
    TextLine line;
    TextSpan span;
    for (wchar_t ch : text) {
        Char c;
        c.unicode = static_cast<int32_t>(ch);
        // Each character gets the box of the whole block, so these blocks suit checks on text and
        // block position, not on the place of single glyphs.
        c.box = rect;
        span.chars.push_back(c);
    }
    span.bbox = rect;
    line.spans.push_back(span);
    line.bbox = rect;
    b.lines.push_back(line);
    b.rect = rect;
    return b;
}

TEST(NumericFragmentTest, TailsJoinTheNumberAbove) {
    struct Case {
        std::wstring upper, lower;
        Rect lower_rect;
        std::size_t blocks_after;
    };
    const Rect upper_rect(10, 10, 80, 20);
    // "89" lies 2 below the number and ends at 77, 3 short of its right edge at 80, so it joins.
    // "Total 1234" is not purely numeric and takes no tail. In the last case the upper number has
    // no separators and the lower block ends at 60, 20 short of the edge; the two stay apart.
    const std::vector<Case> cases = {{L"1,234,567", L"89", Rect(60, 22, 77, 32), 1},
                                     {L"Total 1234", L"5", Rect(60, 22, 77, 32), 2},
                                     {L"123456", L"7", Rect(40, 22, 60, 32), 2}};
    for (const Case& c : cases) {
        std::vector<TextObject> blocks{block(c.upper, upper_rect), block(c.lower, c.lower_rect)};
        TableParser::merge_split_numeric_tail_fragments(&blocks);
        EXPECT_EQ(blocks.size(), c.blocks_after);
    }
    std::vector<TextObject> with_empty{block(L"12", upper_rect), TextObject()};
    TableParser::merge_split_numeric_tail_fragments(&with_empty);
    // The block without text is dropped instead of being kept or joined.
    EXPECT_EQ(with_empty.size(), 1u);
    // A null list is accepted and does nothing; reaching the next line is the check.
    TableParser::merge_split_numeric_tail_fragments(nullptr);
    // At least one digit is needed: currency and percent signs alone do not make a number, while
    // brackets, a euro sign and a decimal point around digits are allowed.
    EXPECT_FALSE(TableParser::is_numeric_cell_fragment(L""));
    EXPECT_FALSE(TableParser::is_numeric_cell_fragment(L"$ %"));
    EXPECT_TRUE(TableParser::is_numeric_cell_fragment(L"(\u20AC1.5)"));
}

TEST(NumericFragmentTest, PaperBackgrounds) {
    // Paper has to be both light and nearly neutral. Here the channels differ by 10 at most; the
    // second colour is light but its blue lies 55 below the rest, and the third is neutral but too
    // dark.
    EXPECT_TRUE(TableParser::scan_cell_background_is_paper(Color{250, 248, 240, 255}));
    EXPECT_FALSE(TableParser::scan_cell_background_is_paper(Color{255, 255, 200, 255}));
    EXPECT_FALSE(TableParser::scan_cell_background_is_paper(Color{200, 200, 200, 255}));
}

// ---- The parse driver on a written PDF ----

class TableParsePdfTest : public ::testing::Test {
protected:
    // PDFManager is used through static calls, so its state is shared by the tests. It is set up
    // once for the suite, and each test closes its page and document in TearDown.
    static void SetUpTestSuite() { quarnel::base::PDFManager::init(); }
    void TearDown() override {
        quarnel::base::PDFManager::close_page();
        quarnel::base::PDFManager::close_document();
        // load stores the path before writing the file, so a half-finished load is cleaned up too.
        // The path is empty only if load never ran.
        if (!path_.empty()) fs::remove(path_);
    }
    // Loads the first page of the merged-header table document as stage 1 would.
    bool load(Page& page) {
        path_ = (fs::temp_directory_path() / ("qel_merged_table_" + std::to_string(::getpid()) + ".pdf")).string();
        if (!qel_fixtures::write_merged_header_table_pdf(path_)) return false;
        // Success is 0 here, while load_page on the next line reports it as true, so the two
        // checks are written the opposite way round.
        if (quarnel::base::PDFManager::load_document(path_, "") != 0) return false;
        if (!quarnel::base::PDFManager::load_page(0, true)) return false;
        page.width = quarnel::base::PDFManager::get_page_width();
        page.height = quarnel::base::PDFManager::get_page_height();
        Document doc;
        quarnel::base::PDFManager::get_page_text(page, doc);
        quarnel::base::PdfPageContent::get_page_paths(page, nullptr, nullptr, false);
        // The rule picture is rendered without a page argument, so this belongs after page 0 has
        // been loaded and while it is still open.
        QelCVUtils::mat_to_image_object(QelCVUtils::render_table_path(), page.table_rule_image, Rect());
        return true;
    }
    // The region's spans leave the page's pool, as region analysis hands them over.
    static std::vector<TextSpan> take_region_spans(Page& page, const Rect& region) {
        std::vector<TextSpan> taken, rest;
        // The centre decides, so a span crossing the region's edge goes whole to one side and none
        // is lost or doubled. Both lists keep the page's order.
        for (TextSpan& s : page.spans) {
            (region.contains(s.bbox.center_x(), s.bbox.center_y()) ? taken : rest).push_back(std::move(s));
        }
        page.spans = std::move(rest);
        return taken;
    }
    std::string path_;
};

TEST_F(TableParsePdfTest, RuledTableWithMergedHeaderBecomesAFourByThreeTable) {
    Page page;
    ASSERT_TRUE(load(page));
    const std::size_t paths_before = page.paths.line_segments.size();
    ASSERT_GT(paths_before, 0u);
    const Rect box(qel_fixtures::kMergedTableBox[0], qel_fixtures::kMergedTableBox[1], qel_fixtures::kMergedTableBox[2],
                   qel_fixtures::kMergedTableBox[3]);
    Object region;
    region.type = kStandardTable;
    region.confidence = 1.0f;
    // One point of margin on each side keeps the table's outer rules inside the region.
    region.rect = Rect(box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);
    std::vector<TextSpan> spans = take_region_spans(page, region.rect);
    ASSERT_FALSE(spans.empty());
    const std::size_t free_before = page.spans.size();
    int consumed = 0;
    quarnel::base::TableParseOptions options;
    ASSERT_TRUE(TableParser::parse(region, options, page, spans, nullptr, nullptr, "", nullptr,
                                   [&consumed](const PathObject&, int) { ++consumed; }));
    ASSERT_EQ(page.objects.size(), 1u);
    const TableObject* table = page.objects[0].get_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(page.objects[0].type, kStandardTable);
    EXPECT_EQ(table->rows, 4);
    EXPECT_EQ(table->cols, 3);
    ASSERT_EQ(table->cell_positions.size(), 11u);
    EXPECT_EQ(table->cell_positions[1].first, (CellPosition{1, 1, 2, 3}));
    EXPECT_NEAR(table->rect.left, box.left, 2.0f);
    EXPECT_NEAR(table->rect.right, box.right, 2.0f);
    // Counted in slots, 4 x 3 = 12, where the merged header cell fills two. Texts and backgrounds
    // below go by cell instead, so they number 11.
    EXPECT_EQ(table->physical_cell_rects.size(), 12u);
    EXPECT_EQ(table->cell_texts.size(), table->cell_positions.size());
    EXPECT_EQ(table->cell_backgrounds.size(), table->cell_positions.size());
    // The rules became the table's borders and left the page's paths.
    EXPECT_GT(consumed, 0);
    EXPECT_LT(page.paths.line_segments.size(), paths_before);
    (void)free_before;
}

TEST_F(TableParsePdfTest, RegionWithoutRulesGivesItsTextBack) {
    Page page;
    ASSERT_TRUE(load(page));
    Object region;
    region.type = kStandardTable;
    region.confidence = 1.0f;
    // The caption line above the table: text without rules.
    region.rect = Rect(70, 95, 300, 118);
    std::vector<TextSpan> spans = take_region_spans(page, region.rect);
    ASSERT_FALSE(spans.empty());
    // Taken before the call, because parse is given the spans by reference and may empty the list
    // while returning them to the page.
    const std::size_t expected = page.spans.size() + spans.size();
    quarnel::base::TableParseOptions options;
    // Finding no table is not an error: the call still returns true, and the outcome shows in the
    // empty object list and the restored spans. The empty callback is accepted.
    ASSERT_TRUE(TableParser::parse(region, options, page, spans, nullptr, nullptr, "", nullptr, {}));
    EXPECT_TRUE(page.objects.empty());
    EXPECT_EQ(page.spans.size(), expected);
}

}  // namespace
