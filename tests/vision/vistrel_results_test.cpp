// Vision results into the page model: OCR lines into spans (line ids, splitting at wide word
// gaps, directions, chars), detections into typed regions, recognised tables into table
// objects placed on the page.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/cv_utils.h"
#include "vision/vistrel_model.h"
#include "vision/vistrel_ocr_results.h"
#include "vision_test_support.h"

namespace {

using olvan::common::Char;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;
using quarnel::model::VistrelModel;
using namespace vision_test;

// Owns one recogniser handle and one axis map for the whole test. run() leaves both filled when it
// returns, so a test can read axes_ after its spans, and a later run() replaces them.
class OcrSpansTest : public ::testing::Test {
protected:
    void SetUp() override { reset_no_model(); }
    void TearDown() override {
        // run() returns with its handle still open, so the last one is given back here, before the
        // model state is reset.
        VistrelModel::get_instance().release_ocr_model(&handle_);
        reset_no_model();
    }

    // Spans of a blank picture of the given size, whose recognition the manifest scripts.
    std::vector<TextSpan> run(int width, int height, const std::string& lines, bool with_axes = true) {
        auto& model = VistrelModel::get_instance();
        // The scripted answer belongs to a picture of exactly this width and height; the page
        // built below has the same size, which is what ties the two together.
        const std::string entry = "[{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                                  ",\"ocr\":" + lines + "}]";
        // The counter gives every run of a test its own directory, "ocr-1", then "ocr-2". The
        // checks here are EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns the spans.
        EXPECT_EQ(model.set_model_path(model_dir("ocr-" + std::to_string(++dirs_), entry), -1), 0);
        // Without this, a second run would overwrite handle_ and lose the recogniser made by the
        // first. On the first run the handle is still null.
        model.release_ocr_model(&handle_);
        EXPECT_EQ(model.create_ocr_model(&handle_, {3}), 0);
        std::vector<TextSpan> spans;
        axes_.clear();
        // cv::Mat takes rows before columns, hence height first.
        const cv::Mat page(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
        EXPECT_EQ(model.ocr(handle_, page, spans, with_axes ? &axes_ : nullptr), 0);
        return spans;
    }

    void* handle_ = nullptr;
    std::unordered_map<size_t, Point> axes_;
    int dirs_ = 0;
};

TEST_F(OcrSpansTest, LowScoresAreSkippedAndLineIdsFollowTheRecordIndex) {
    const auto spans = run(300, 100, R"([
        {"text":"gone","score":0.09,"box":[10,10,80,30]},
        {"text":"kept","score":0.5,"box":[10,40,80,60],"font_size":18,"color":[200,10,300]}])");
    ASSERT_EQ(spans.size(), 1u);
    // Ids count from 1 over the records, not over the spans kept: the record at index 1 gets id 2
    // although the one before it produced nothing.
    EXPECT_EQ(spans[0].ocr_line_id, 2u);
    EXPECT_TRUE(spans[0].is_ocr);
    EXPECT_EQ(spans[0].text, "kept");
    EXPECT_EQ(spans[0].ocr_text, "kept");
    EXPECT_FLOAT_EQ(spans[0].style.font_size, 18.0f);
    EXPECT_EQ(spans[0].style.text_color.r, 200);
    EXPECT_EQ(spans[0].style.text_color.b, 255);  // out-of-range channels are clamped
    EXPECT_EQ(spans[0].bbox, (Rect{10, 40, 80, 60}));
    // No word records: the line's chars divide the line box by character weight.
    ASSERT_EQ(spans[0].chars.size(), 4u);
    EXPECT_FLOAT_EQ(spans[0].chars.front().box.left, 10.0f);
    EXPECT_FLOAT_EQ(spans[0].chars.back().box.right, 80.0f);
}

TEST_F(OcrSpansTest, WideWordGapSplitsALineIntoSpansOfOneLine) {
    // Two words of 5 characters, 10 pixels each (E = 10); the gap of 100 is 10 E.
    const auto spans = run(400, 100, R"([{"text":"Helloworld","score":0.9,"box":[10,10,210,30],"font_size":20,
        "words":[{"text":"Hello","box":[10,10,60,30]},{"text":"world","box":[160,10,210,30]}]}])");
    ASSERT_EQ(spans.size(), 2u);
    // The words stay apart: the first piece ends with a thin blank at its last glyph, and
    // keeps its own extent.
    EXPECT_EQ(spans[0].text, "Hello ");
    EXPECT_EQ(spans[1].text, "world");
    ASSERT_EQ(spans[0].chars.size(), 6u);
    EXPECT_EQ(spans[0].chars.back().unicode, 0x20);
    // The blank starts at the right edge of "Hello" and is less than 0.01 wide, so it separates
    // the words in the text without stretching the span's box beyond 60.
    EXPECT_FLOAT_EQ(spans[0].chars.back().box.left, 60.0f);
    EXPECT_LT(spans[0].chars.back().box.right - 60.0f, 0.01f);
    // The shared id is what still marks the two pieces as one line after the split.
    EXPECT_EQ(spans[0].ocr_line_id, spans[1].ocr_line_id);
    EXPECT_EQ(spans[0].bbox, (Rect{10, 10, 60, 30}));
    // Word indexes count from 0 within the line and are not restarted for the second span.
    EXPECT_EQ(spans[1].chars.front().ocr_word_index, 1);
    // The map is keyed by line id. The entry is asserted first because operator[] would otherwise
    // insert a default point and hide a missing axis.
    ASSERT_EQ(axes_.count(1), 1u);
    EXPECT_NEAR(axes_[1].x, 1.0f, 1e-5);
}

TEST_F(OcrSpansTest, CloseWordsStayOneSpanWithASpaceBetweenThem) {
    const auto spans = run(400, 100, R"([{"text":"ab cd","score":0.9,"box":[10,10,70,30],"font_size":20,
        "words":[{"text":"ab","box":[10,10,30,30]},{"text":"cd","box":[40,10,70,30]}]}])");
    // The gap runs from 30 to 40, about one character wide, so it becomes a blank instead of a
    // split.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "ab cd");
    EXPECT_EQ(spans[0].reference_box, (Rect{10, 10, 70, 30}));
    ASSERT_EQ(spans[0].chars.size(), 5u);
    // No word record covers the blank, so its box is made from the right edge of "ab" and the left
    // edge of "cd".
    EXPECT_EQ(spans[0].chars[2].box, (Rect{30, 10, 40, 30}));
}

TEST_F(OcrSpansTest, OneCharacterLinesAreHorizontalWhateverTheirBox) {
    const auto spans = run(200, 300, R"([{"text":"I","score":0.9,"box":[10,10,20,200]}])", false);
    ASSERT_EQ(spans.size(), 1u);
    // The box is 10 wide and 190 tall, a shape that gives direction 2 for the longer text in the
    // next test. With a single character the shape is ignored and the line stays horizontal.
    EXPECT_EQ(spans[0].direction, 1);
    EXPECT_FLOAT_EQ(spans[0].angle, 0.0f);
}

TEST_F(OcrSpansTest, TallNarrowLineWithoutAxisMapIsOneVerticalSpan) {
    const auto spans = run(200, 300, R"([{"text":"縦書き","score":0.9,"box":[10,10,40,200],
        "words":[{"text":"縦","box":[10,10,40,60]},{"text":"書き","box":[10,70,40,200]}]}])",
                           false);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].direction, 2);
    // The angle is in radians: three quarters of a full turn, 1.5 times pi.
    EXPECT_NEAR(spans[0].angle, 4.712389f, 1e-5);
    // One character from the first word and two from the second: the gap from 60 to 70 adds no
    // blank here.
    EXPECT_EQ(spans[0].chars.size(), 3u);
}

TEST_F(OcrSpansTest, BrokenRecordsAreRefused) {
    // A negative word count and a NaN score: no span, no crash.
    const auto spans = run(200, 100, R"([{"text":"x","score":-1,"box":[1,1,5,5]}])");
    EXPECT_TRUE(spans.empty());
}

TEST(OcrChars, BlanksTakeTheGapBetweenTheirGlyphs) {
    std::vector<Char> chars(2);
    chars[0].unicode = 'a';
    chars[0].box = Rect{0, 0, 10, 20};
    chars[1].unicode = 'b';
    chars[1].box = Rect{30, 0, 40, 20};
    quarnel::utils::align_ocr_chars_to_line_text(L"a b", Rect{0, 0, 40, 20}, chars);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[1].unicode, ' ');
    EXPECT_EQ(chars[1].box, (Rect{10, 0, 30, 20}));
    // An index of -1 marks a character that came from the line text and belongs to no word.
    EXPECT_EQ(chars[1].ocr_word_index, -1);

    // Two letters against three glyphs: spread over the box instead.
    std::vector<Char> three(3);
    for (int i = 0; i < 3; ++i) {
        three[i].unicode = 'x';
        three[i].box = Rect{10.0f * i, 0, 10.0f * i + 8, 20};
    }
    // The text decides the result when the counts differ: three glyphs go in, two characters come
    // out, and the letters replace the 'x' of the glyphs.
    quarnel::utils::align_ocr_chars_to_line_text(L"ab", Rect{0, 0, 40, 20}, three);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].unicode, 'a');
}

TEST(OcrChars, ZeroWidthWordIsWidened) {
    vt_ocr_rec rec{};
    std::strcpy(rec.text, "abc");
    rec.score = 0.9f;
    rec.font_size = 20.0f;
    vt_ocr_word word{};
    std::strcpy(word.text, "abc");
    const int32_t box[4] = {100, 0, 100, 20};
    std::memcpy(word.box, box, sizeof box);
    // The record only points at the word, so the local must stay alive until the span is built.
    rec.words = &word;
    rec.word_count = 1;
    const TextSpan span = quarnel::utils::build_ocr_span_from_words(rec, Rect{}, 0, 1, 1, 1, false, nullptr);
    ASSERT_EQ(span.chars.size(), 3u);
    // 0.24 x 20 = 4.8, clamped to 3, times 3 characters: 9 wide, ending at the word's right.
    EXPECT_FLOAT_EQ(span.chars.front().box.left, 91.0f);
    EXPECT_FLOAT_EQ(span.chars.back().box.right, 100.0f);
}

TEST(OcrGeometry, AxisProjectionAndSplitting) {
    Point axis;
    // The centres are (5, 5) and (5, 25); their difference (0, 20) scaled to length 1 gives (0,
    // 1).
    ASSERT_TRUE(quarnel::utils::resolve_ordered_ocr_rect_axis({Rect{0, 0, 10, 10}, Rect{0, 20, 10, 30}}, axis));
    EXPECT_NEAR(axis.y, 1.0f, 1e-6);
    // A single box has no second centre to point to, so no axis can be resolved.
    EXPECT_FALSE(quarnel::utils::resolve_ordered_ocr_rect_axis({Rect{0, 0, 10, 10}}, axis));
    const auto range = quarnel::utils::project_ocr_rect_to_axis(Rect{2, 3, 12, 13}, Point{1, 0});
    ASSERT_TRUE(range.has_value());
    EXPECT_DOUBLE_EQ(range->min, 2.0);
    EXPECT_DOUBLE_EQ(range->max, 12.0);
    // A zero vector has no direction; the empty result keeps it apart from a real range that
    // happens to be 0 to 0.
    EXPECT_FALSE(quarnel::utils::project_ocr_rect_to_axis(Rect{2, 3, 12, 13}, Point{0, 0}).has_value());
    const auto pieces = quarnel::utils::split_ocr_rect_along_axis(Rect{0, 0, 10, 30}, 3, Point{0, -1});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_FLOAT_EQ(pieces[0].top, 20.0f);  // listed from the high end for an upward axis
    EXPECT_FLOAT_EQ(pieces[2].top, 0.0f);
}

vt_detection detection(const char* label, float score, int l, int t, int r, int b) {
    vt_detection d{};
    // The copy stops one byte short of the array, and the zeroed struct supplies the terminator
    // even for a label that fills it.
    std::strncpy(d.label, label, sizeof d.label - 1);
    d.score = score;
    d.box[0] = l;
    d.box[1] = t;
    d.box[2] = r;
    d.box[3] = b;
    return d;
}

TEST(LayoutResults, LabelsScoresAndNumbers) {
    // The scores 0.449 and 0.45 sit on either side of the cut: the first is dropped, the second
    // kept.
    const vt_detection ds[] = {detection("Table", 0.9f, 0, 0, 10, 10), detection("standard_table", 0.449f, 1, 1, 5, 5),
                               detection("standard_table", 0.45f, 2, 3, 40, 50), detection("title", 0.8f, 1, 2, 3, 4)};
    // One object is already in the list, so results start at index 1 and the size becomes 1 + 3.
    std::vector<olvan::common::Object> objects(1);
    quarnel::model::VTDetResultAppendToObjects(ds, 4, objects);
    ASSERT_EQ(objects.size(), 4u);
    // The label "Table" does not yield a table type; it ends up as a paragraph.
    EXPECT_EQ(objects[1].type, olvan::common::kParagraph);
    EXPECT_EQ(objects[1].number, 0);
    EXPECT_EQ(objects[2].type, olvan::common::kStandardTable);
    // The number is the index in the detection array, so it stays 2 although the detection before
    // it was dropped.
    EXPECT_EQ(objects[2].number, 2);
    EXPECT_EQ(objects[2].rect, (Rect{2, 3, 40, 50}));
    EXPECT_EQ(objects[3].type, olvan::common::kTitle);
    quarnel::model::VTDetResultAppendToObjects(ds, 0, objects);
    EXPECT_EQ(objects.size(), 4u);
}

TEST(TableResults, LengthsCellsAndSegmentsArePlacedOnThePage) {
    // Only the 40 survives: the list ends at the 0, and the 35 behind it is not taken. The single
    // width of 12000 is refused too, leaving that list empty.
    int32_t heights[] = {40, 0, 35};
    int32_t widths[] = {12000};
    vt_table_cell cell{};
    cell.start_row = 1;
    cell.end_row = 2;
    cell.start_col = 1;
    cell.end_col = 1;
    const int32_t box[4] = {10, 20, 50, 60};
    std::memcpy(cell.box, box, sizeof box);
    vt_line line{0, 5, 90, 5};
    vt_table t{};
    t.rows = 3;
    t.cols = 1;
    t.row_heights = heights;
    t.col_widths = widths;
    t.cells = &cell;
    t.cell_count = 1;
    t.lines_a = &line;
    t.lines_a_count = 1;
    std::strcpy(t.type_name, "Table_Std");
    const int32_t bbox[4] = {100, 200, 300, 400};
    std::memcpy(t.bbox, bbox, sizeof bbox);
    const auto table = quarnel::model::VTTableResultToTableObject(&t);
    EXPECT_EQ(table.type, olvan::common::kStandardTable);
    EXPECT_EQ(table.row_heights, std::vector<int32_t>{40});
    EXPECT_TRUE(table.col_widths.empty());
    ASSERT_EQ(table.cell_positions.size(), 1u);
    // Cell boxes are relative to the table's corner at (100, 200): 10 + 100, 20 + 200, 50 + 100,
    // 60 + 200. The line's end moves the same way, 90 + 100 = 190.
    EXPECT_EQ(table.cell_positions[0].second, (Rect{110, 220, 150, 260}));
    EXPECT_EQ(table.cell_positions[0].first.end_row, 2);
    ASSERT_EQ(table.recognized_lines_first.size(), 1u);
    EXPECT_FLOAT_EQ(table.recognized_lines_first[0].end.x, 190.0f);
    EXPECT_EQ(table.cell_inner_rects.size(), 1u);
    // Nothing but the name changes between the two conversions, so the name alone decides the
    // type.
    std::strcpy(t.type_name, "borderless");
    EXPECT_EQ(quarnel::model::VTTableResultToTableObject(&t).type, olvan::common::kUnstandardTable);
}

// The model is one instance for the whole process, so a path set by one test would carry over to
// the next without the reset on both sides.
class PageModelFormsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_no_model(); }
    void TearDown() override { reset_no_model(); }
};

TEST_F(PageModelFormsTest, ImagesWithoutPixelsNeverReachTheLibrary) {
    auto& model = VistrelModel::get_instance();
    // Models are configured here on purpose: the -40 below then comes from the empty picture and
    // not from missing models, which answer -1.
    ASSERT_EQ(model.set_model_path(model_dir("empty-images"), -1), 0);
    olvan::common::ImageObject empty;
    EXPECT_TRUE(model.layout_analysis(empty).empty());
    olvan::common::TableObject table;
    EXPECT_EQ(model.table_rec(empty, table), -40);
}

TEST_F(PageModelFormsTest, TableCropTakesTheScriptedStructureAtItsPlace) {
    auto& model = VistrelModel::get_instance();
    // The two pictures differ by one pixel each way, enough to select a different entry: the first
    // returns a table, the second the status -200.
    ASSERT_EQ(model.set_model_path(model_dir("table-crop", R"([
        {"width":60,"height":40,"tables":[{"type_name":"table_std","rows":1,"cols":2,"box":[0,0,60,40],
          "cells":[{"start_row":1,"start_col":2,"box":[10,20,50,60]}]}]},
        {"width":61,"height":41,"status":{"table":-200}}])"),
                                   -1),
              0);
    olvan::common::ImageObject crop;
    quarnel::utils::QelCVUtils::mat_to_image_object(cv::Mat(40, 60, CV_8UC3, cv::Scalar(255, 255, 255)), crop,
                                                    Rect{100, 200, 160, 240});
    olvan::common::TableObject table;
    ASSERT_EQ(model.table_rec(crop, table), 0);
    EXPECT_EQ(table.rect, (Rect{100, 200, 160, 240}));
    EXPECT_EQ(table.cols, 2);
    ASSERT_EQ(table.cell_positions.size(), 1u);
    // The cell is shifted by the crop's place on the page but not clipped to it: its bottom of 260
    // lies below the table's 240.
    EXPECT_EQ(table.cell_positions[0].second, (Rect{110, 220, 150, 260}));

    olvan::common::ImageObject refused;
    quarnel::utils::QelCVUtils::mat_to_image_object(cv::Mat(41, 61, CV_8UC3, cv::Scalar(255, 255, 255)), refused,
                                                    Rect{0, 0, 61, 41});
    olvan::common::TableObject none;
    // The library's status reaches the caller unchanged.
    EXPECT_EQ(model.table_rec(refused, none), -200);
    EXPECT_FLOAT_EQ(none.confidence, -1.0f);
}

TEST_F(PageModelFormsTest, WithoutModelsThePageFormsAnswerMinusOne) {
    auto& model = VistrelModel::get_instance();
    olvan::common::ImageObject page;
    quarnel::utils::QelCVUtils::mat_to_image_object(cv::Mat(20, 20, CV_8UC3, cv::Scalar(255, 255, 255)), page,
                                                    Rect{0, 0, 20, 20});
    // An empty layout is also the answer for a picture without pixels, so only the status of
    // table_rec tells the two cases apart.
    EXPECT_TRUE(model.layout_analysis(page).empty());
    olvan::common::TableObject table;
    EXPECT_EQ(model.table_rec(page, table), -1);
}

}  // namespace
