// The vision model wrapper and the exported vision functions: answers without a model, model
// set-up from a directory, language lists, pools and single models, status mapping, and the
// files the colour and dewarp functions save.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "conversion/library_manager.h"
#include "graphics/cv_utils.h"
#include "vision/vision_facade.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

using quarnel::common::LibraryManager;
using quarnel::model::code_to_error_code;
using quarnel::model::VistrelModel;
using quarnel::vistrel::QELPDFVistrel;
using namespace vision_test;

// VistrelModel is a single instance for the process, so its path, pools and counts would carry
// over between tests. Resetting before and after keeps each test independent of the order in which
// they run.
class VistrelModelTest : public ::testing::Test {
protected:
    void SetUp() override { reset_no_model(); }
    void TearDown() override { reset_no_model(); }
};

TEST(VistrelStatus, LibraryStatusesMapToResultCodes) {
    // The last three pairs cover the fallback: -1, -999 and even the positive 5 all give 100, so a
    // status without a code of its own is never reported as success.
    const std::pair<int, int> cases[] = {{0, 0},     {-2, 80},  {-3, 81},    {-4, 2},   {-20, 93},
                                         {-21, 82},  {-40, 86}, {-43, 89},   {-61, 26}, {-100, 20},
                                         {-200, 94}, {-1, 100}, {-999, 100}, {5, 100}};
    for (const auto& [status, code] : cases) EXPECT_EQ(code_to_error_code(status), code) << status;
}

// The scratch folder of these tests goes with its holder (the shared one is a static, so at
// exit), contents and all.
TEST(VisionTestSupport, ScratchFolderIsRemovedWithItsHolder) {
    std::filesystem::path path;
    {
        // The inner block ends the holder's life before the final check. The path was copied to
        // the outer variable, because the reference that path() returns dies with the holder.
        const TempRoot root;
        path = root.path();
        // rfind with position 0 tests for a prefix. Being fatal, it also stops the test when no
        // folder could be made; the path would then be empty and the directories below would land
        // in the working directory.
        ASSERT_EQ(path.filename().string().rfind("qel_vision_", 0), 0u) << path;
        std::filesystem::create_directories(path / "model" / "deep");
        std::ofstream(path / "model" / "deep" / "manifest.json") << "{}";
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(VistrelModelTest, WithoutModelOcrAnswers82AndTheOthers41) {
    const cv::Mat page(40, 60, CV_8UC1, cv::Scalar(255));
    std::vector<uint8_t> png = png_of(page);
    vt_ocr_det* det = nullptr;
    vt_ocr_rec* rec = nullptr;
    // Starts at -1 so that the 0 expected below proves that the call wrote the count even though
    // it failed.
    int count = -1;
    EXPECT_EQ(QELPDFVistrel::Ocr(png.data(), static_cast<int>(png.size()), {}, &det, &rec, &count), 82);
    EXPECT_EQ(det, nullptr);
    EXPECT_EQ(count, 0);
    vt_detection* detections = nullptr;
    EXPECT_EQ(QELPDFVistrel::LayoutAnalysis(png.data(), static_cast<int>(png.size()), &detections, &count), 41);
    vt_table* tables = nullptr;
    EXPECT_EQ(QELPDFVistrel::TableRec(png.data(), static_cast<int>(png.size()), &tables, &count), 41);
    EXPECT_EQ(QELPDFVistrel::StampDetection(png.data(), static_cast<int>(png.size()), &detections, &count), 41);
    vt_image image{};
    EXPECT_EQ(QELPDFVistrel::MagicColor(png.data(), static_cast<int>(png.size()), &image), 41);
    vt_dewarp dewarp{};
    EXPECT_EQ(QELPDFVistrel::Dewarp(png.data(), static_cast<int>(png.size()), &dewarp, nullptr), 41);
    EXPECT_EQ(dewarp.image.data, nullptr);
}

TEST_F(VistrelModelTest, SetUpRefusesDirectoriesWithoutUsableModels) {
    // LibraryManager answers 29 for the unusable folders here, whereas
    // VistrelModel::set_model_path itself answers 82 for a missing one, as the next test shows.
    EXPECT_EQ(LibraryManager::SetVistrelModel((temp_root() / "missing").string().c_str(), -1), 29);
    EXPECT_EQ(LibraryManager::SetVistrelModel(static_cast<const char*>(nullptr), -1), 29);
    // A manifest whose models include neither layout analysis nor table recognition loads no
    // pool model: that is no usable set-up.
    EXPECT_EQ(LibraryManager::SetVistrelModel(model_dir("ocr-only", "[]", R"(["ocr"])").c_str(), -1), 29);
    // The manifest exists but its JSON is cut off, which is a different failure from a missing
    // folder and must give the same code.
    const std::filesystem::path broken = temp_root() / "broken";
    std::filesystem::create_directories(broken);
    std::ofstream(broken / "vistrel_manifest.json") << "{\"format\": 3";
    EXPECT_EQ(LibraryManager::SetVistrelModel(broken.string().c_str(), -1), 29);
    EXPECT_EQ(LibraryManager::SetVistrelModel(model_dir("full").c_str(), -1), 0);
    // One model, because reset_no_model() set both counts to 1 in SetUp.
    EXPECT_EQ(VistrelModel::get_instance().layout_pool_size(), 1u);
}

TEST_F(VistrelModelTest, MetadataFailureKeepsExistingPools) {
    auto& model = VistrelModel::get_instance();
    // The counts are set before the path, and the pools are then built with those sizes. Two
    // different numbers are used so that a mix-up of the layout and table counts would show.
    model.set_model_count(2, 3);
    ASSERT_EQ(model.set_model_path(model_dir("pools"), -1), 0);
    EXPECT_EQ(model.layout_pool_size(), 2u);
    EXPECT_EQ(model.table_pool_size(), 3u);
    // A failed change of path must leave the working pools in place, so the sizes are read again
    // and must still be 2 and 3.
    EXPECT_EQ(model.set_model_path((temp_root() / "nowhere").string(), -1), 82);
    EXPECT_EQ(model.layout_pool_size(), 2u);
    EXPECT_EQ(model.table_pool_size(), 3u);
}

TEST_F(VistrelModelTest, CountsBelowOneCountAsOne) {
    auto& model = VistrelModel::get_instance();
    // Zero and a negative number are both raised to 1; a pool of size zero would leave an analysis
    // with no model to use.
    model.set_model_count(0, -5);
    EXPECT_EQ(model.get_layout_model_count(), 1);
    EXPECT_EQ(model.get_table_model_count(), 1);
}

TEST_F(VistrelModelTest, ChangedPathRebuildsTheModels) {
    const cv::Mat page(50, 70, CV_8UC1, cv::Scalar(255));
    std::vector<uint8_t> png = png_of(page);
    // Both scripted entries carry the page's own size, 70 by 50, but different labels, so the
    // label in the answer tells which folder's model gave it.
    const std::string a =
        model_dir("path-a", R"([{"width":70,"height":50,"layout":[{"label":"title","box":[1,2,30,10],"score":0.9}]}])");
    const std::string b = model_dir(
        "path-b", R"([{"width":70,"height":50,"layout":[{"label":"figure","box":[5,5,60,40],"score":0.8}]}])");
    auto& model = VistrelModel::get_instance();
    // The second path is set without a reset in between. Seeing "figure" on the second pass
    // therefore proves that the models built for the first folder no longer answer.
    for (const auto& [dir, label] : {std::pair{a, "title"}, std::pair{b, "figure"}}) {
        ASSERT_EQ(model.set_model_path(dir, -1), 0);
        vt_detection* out = nullptr;
        int count = 0;
        ASSERT_EQ(model.layout_analysis(png.data(), static_cast<int>(png.size()), &out, &count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(out[0].label, label);
        VistrelModel::layout_analysis_result_release(out);
    }
}

TEST_F(VistrelModelTest, OcrLanguagesAreNormalisedAndTheModelReused) {
    const cv::Mat page(31, 41, CV_8UC1, cv::Scalar(255));
    std::vector<uint8_t> png = png_of(page);
    auto& model = VistrelModel::get_instance();
    ASSERT_EQ(model.set_model_path(model_dir("langs", R"([{"width":41,"height":31,"ocr":[]}])"), -1), 0);
    // Each pair gives the list passed in and the list expected in use: zeros are dropped, repeats
    // removed and the rest sorted, so {0, 5, 5, 2} becomes {2, 5}. When nothing is left, as with
    // an empty list or {0}, language 3 is used.
    const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> cases = {
        {{0, 5, 5, 2}, {2, 5}}, {{5, 2}, {2, 5}}, {{}, {3}}, {{0}, {3}}};
    for (const auto& [given, used] : cases) {
        vt_ocr_det* det = nullptr;
        vt_ocr_rec* rec = nullptr;
        int count = -1;
        EXPECT_EQ(QELPDFVistrel::Ocr(png.data(), static_cast<int>(png.size()), given, &det, &rec, &count), 0);
        EXPECT_EQ(count, 0);
        // The call went through QELPDFVistrel, yet the languages are read from this instance: both
        // work on the same process-wide model.
        EXPECT_EQ(model.get_ocr_languages(), used);
        QELPDFVistrel::OcrRelease(det, rec);
    }
}

TEST_F(VistrelModelTest, ConcurrentLayoutAnalysesShareAPoolOfOne) {
    const cv::Mat page(50, 70, CV_8UC1, cv::Scalar(255));
    std::vector<uint8_t> png = png_of(page);
    auto& model = VistrelModel::get_instance();
    model.set_model_count(1, 1);
    ASSERT_EQ(model.set_model_path(model_dir("pool-one", R"([{"width":70,"height":50,"layout":[]}])"), -1), 0);
    // The start value of -1 lets each thread enter its loop. It then goes on while the result is 0
    // and stops at the first positive code, which stays in place for the final check instead of
    // being overwritten by a later success.
    std::vector<int> results(4, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes while the threads run. Each
        // thread writes only its own element of results, so no lock is needed for them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20 && results[t] <= 0; ++i) {
                vt_detection* out = nullptr;
                int count = 0;
                results[t] = model.layout_analysis(png.data(), static_cast<int>(png.size()), &out, &count);
                VistrelModel::layout_analysis_result_release(out);
            }
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& th : threads) th.join();
    for (int r : results) EXPECT_EQ(r, 0);
}

TEST_F(VistrelModelTest, OrientationChecksItsArgumentsBeforeTheModel) {
    auto& model = VistrelModel::get_instance();
    olvan::common::ImageObject image;
    int angle = 0;
    float score = 0.0f;
    // Neither a model nor a filled image is present, so 80 for the null score shows that the
    // pointers are checked first. With both pointers given, the next call answers 86 for the empty
    // image, still ahead of the missing model.
    EXPECT_EQ(model.classify_document_orientation(image, &angle, nullptr), 80);
    EXPECT_EQ(model.classify_document_orientation(image, &angle, &score), 86);
    olvan::common::ImageObject out;
    EXPECT_EQ(model.dewarp_v2(image, out), 86);
}

TEST_F(VistrelModelTest, ScriptedOrientationReachesThePageForm) {
    auto& model = VistrelModel::get_instance();
    ASSERT_EQ(model.set_model_path(
                  model_dir("orient", R"([{"width":64,"height":48,"orientation":{"angle":270,"score":0.7}}])"), -1),
              0);
    olvan::common::ImageObject image;
    // cv::Mat takes rows before columns, so this image is 64 wide and 48 high, the size named in
    // the scripted answer.
    quarnel::utils::QelCVUtils::mat_to_image_object(cv::Mat(48, 64, CV_8UC3, cv::Scalar(255, 255, 255)), image,
                                                    olvan::common::Rect{0, 0, 64, 48});
    int angle = 0;
    float score = 0.0f;
    ASSERT_EQ(model.classify_document_orientation(image, &angle, &score), 0);
    EXPECT_EQ(angle, 270);
    EXPECT_FLOAT_EQ(score, 0.7f);
}

TEST_F(VistrelModelTest, UnreadableImagesAreReportedAndNothingIsSaved) {
    // A usable model is set first, since without one these calls would answer 41 and the check for
    // unreadable images would not be reached.
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("files"), -1), 0);
    const std::string missing = (temp_root() / "no-such-picture.png").string();
    const std::string garbage = (temp_root() / "garbage.png").string();
    std::ofstream(garbage) << "not a picture at all";
    for (const std::string& input : {missing, garbage}) {
        const std::string colour_out = (temp_root() / "colour-out.png").string();
        const std::string dewarp_out = (temp_root() / "dewarp-out.png").string();
        EXPECT_EQ(QELPDFVistrel::MagicColor(input.c_str(), colour_out.c_str()), 86) << input;
        EXPECT_FALSE(std::filesystem::exists(colour_out));
        vt_dewarp dewarp{};
        EXPECT_EQ(QELPDFVistrel::Dewarp(input.c_str(), &dewarp, dewarp_out.c_str()), 86) << input;
        EXPECT_FALSE(std::filesystem::exists(dewarp_out));
        // Releasing is also allowed after a failed call, when the result holds no picture.
        QELPDFVistrel::DewarpRelease(&dewarp);
    }
}

TEST_F(VistrelModelTest, DewarpRectifiesAPhotographedPageAndKeepsAFlatOne) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("dewarp"), -1), 0);
    // A light page photographed at an angle on a dark table.
    cv::Mat photo(600, 500, CV_8UC3, cv::Scalar(40, 40, 40));
    // Corners in clockwise order from the top left. The top side is about 341 long and the bottom
    // one 391, the left 461 and the right 450; the larger of each pair gives the size expected
    // below.
    const std::vector<cv::Point> page = {{90, 60}, {430, 90}, {450, 540}, {60, 520}};
    cv::fillConvexPoly(photo, page, cv::Scalar(235, 235, 235));
    const std::string path = (temp_root() / "photo.png").string();
    ASSERT_TRUE(cv::imwrite(path, photo));
    const std::string out_path = (temp_root() / "photo-dewarped.png").string();
    vt_dewarp dewarp{};
    ASSERT_EQ(QELPDFVistrel::Dewarp(path.c_str(), &dewarp, out_path.c_str()), 0);
    // reserved[0] tells whether the page was rectified: 1 here, and 0 for the flat page at the end
    // of the test.
    EXPECT_EQ(dewarp.reserved[0], 1);
    // The longer of each pair of opposite sides: 391 by 461 pixels.
    EXPECT_NEAR(dewarp.image.width, 391, 15);
    EXPECT_NEAR(dewarp.image.height, 461, 15);
    const cv::Mat saved = cv::imread(out_path);
    // The saved file must have the same width as the picture returned in memory.
    EXPECT_EQ(saved.cols, dewarp.image.width);
    // The rectified page is paper throughout: no table shows in it.
    EXPECT_GT(cv::mean(saved)[0], 200.0);
    QELPDFVistrel::DewarpRelease(&dewarp);
    EXPECT_EQ(dewarp.image.data, nullptr);

    // A page without an outline comes back as it was, and a null output path saves nothing.
    const cv::Mat flat(120, 90, CV_8UC3, cv::Scalar(250, 250, 250));
    std::vector<uint8_t> png = png_of(flat);
    vt_dewarp same{};
    ASSERT_EQ(QELPDFVistrel::Dewarp(png.data(), static_cast<int>(png.size()), &same, nullptr), 0);
    EXPECT_EQ(same.reserved[0], 0);
    EXPECT_EQ(same.image.width, 90);
    EXPECT_EQ(same.image.height, 120);
    QELPDFVistrel::DewarpRelease(&same);
}

TEST_F(VistrelModelTest, ColourEnhancementFlattensUnevenLight) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("colour"), -1), 0);
    cv::Mat page(200, 200, CV_8UC3);
    for (int r = 0; r < page.rows; ++r) {
        for (int c = 0; c < page.cols; ++c) {
            // The light falls evenly from 250 in the top left corner to 151 in the bottom right
            // one. At the two points compared later it is 248 and 153, so without correction they
            // would be 95 apart.
            const auto v = static_cast<uint8_t>(250 - (r + c) / 4);
            page.at<cv::Vec3b>(r, c) = cv::Vec3b(v, v, v);
        }
    }
    cv::putText(page, "ink", cv::Point(40, 120), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(30, 30, 30), 4);
    std::vector<uint8_t> png = png_of(page);
    vt_image out{};
    ASSERT_EQ(QELPDFVistrel::MagicColor(png.data(), static_cast<int>(png.size()), &out), 0);
    ASSERT_NE(out.data, nullptr);
    // This matrix only wraps out.data and copies nothing, so it must not be read after
    // MagicColorRelease.
    const cv::Mat result(out.height, out.width, CV_8UC(out.channels), out.data);
    // Corrected, paper in the dark corner reads as white as paper in the light one.
    EXPECT_NEAR(result.at<cv::Vec3b>(5, 5)[0], result.at<cv::Vec3b>(194, 194)[0], 12);
    // Adding 0 turns the byte into an int, so that a failure prints a number instead of a
    // character.
    EXPECT_LT(result.at<cv::Vec3b>(105, 60)[0] + 0, 255);
    QELPDFVistrel::MagicColorRelease(&out);
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(VistrelModelTest, TablesAndSealsAnswerNothingFound) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("nothing"), -1), 0);
    std::vector<uint8_t> png = png_of(cv::Mat(30, 30, CV_8UC3, cv::Scalar(255, 255, 255)));
    vt_table* tables = nullptr;
    // The start value of -1 shows that a successful call with no finds really sets the count to 0.
    int count = -1;
    EXPECT_EQ(QELPDFVistrel::TableRec(png.data(), static_cast<int>(png.size()), &tables, &count), 0);
    EXPECT_EQ(count, 0);
    // Takes the address of the pointer and clears it, so the caller is not left with a dangling
    // array.
    QELPDFVistrel::TableRecRelease(&tables, count);
    EXPECT_EQ(tables, nullptr);
    vt_detection* seals = nullptr;
    EXPECT_EQ(QELPDFVistrel::StampDetection(png.data(), static_cast<int>(png.size()), &seals, &count), 0);
    EXPECT_EQ(count, 0);
    // Either release function frees either kind of detection array.
    QELPDFVistrel::LayoutAnalysisRelease(seals);
}

}  // namespace
