// The image format through the conversion entry: file names and pixel sizes, colour modes,
// every image type, progress, a rerun into the same folder, failures and what they leave behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "../pdf/document_test_support.h"
#include "file_text.h"
#include "fixtures.h"
#include "formats/image/image.h"
#include "formats/quarnel_conversion.h"
#include "graphics/cv_utils.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::base::PDFManager;
using quarnel::conversion::QELPDFConversion;
using quarnel::utils::QelCVUtils;

namespace {

struct Progress {
    static inline std::vector<std::pair<int, int>> calls;
    static void on_progress(int done, int total) { calls.emplace_back(done, total); }
};

// Page sizes of the test document, in points.
const std::vector<std::pair<double, double>> kPages = {{200, 100}, {150, 120}, {90, 300}};

class ImageFormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PDFManager::init(); }

    void SetUp() override {
        char pattern[] = "/tmp/qel_image_format_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        pdf_ = (dir_ / "doc.pdf").string();
        ASSERT_TRUE(write_pdf(pdf_, kPages));
        Progress::calls.clear();
        callback_ = CConvertCallback{};
        callback_.progress = &Progress::on_progress;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each page: a grey band (grey 100), a black bar and a one-point rule on white.
    static bool write_pdf(const std::string& path, const std::vector<std::pair<double, double>>& pages) {
        eng::PdfBuilder b;
        for (const auto& [w, h] : pages) {
            eng::PdfBuilder::PageSpec p;
            p.width = w;
            p.height = h;
            p.content = "0.392 g 0 0 " + std::to_string(w / 2) + " 10 re f 0 g 10 20 40 10 re f " +
                        "0 G 1 w 60.5 5 m 60.5 " + std::to_string(h - 5) + " l S";
            b.add_page(p);
        }
        return b.write(path);
    }

    static ConvertOptions options(const char* ranges, int type, float scale, int colour_mode = 0) {
        ConvertOptions o;
        std::strncpy(o.page_ranges, ranges, sizeof o.page_ranges - 1);
        o.image_type = type;
        o.image_scale = scale;
        o.image_color_mode = colour_mode;
        return o;
    }

    int convert(const std::string& input, const std::string& output, const ConvertOptions& o) {
        return QELPDFConversion::StartPDFToImage(input.c_str(), "", output.c_str(), o, &callback_);
    }

    std::set<std::string> names_in(const fs::path& folder) const {
        std::set<std::string> out;
        if (!fs::is_directory(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path dir_;
    std::string pdf_;
    CConvertCallback callback_{};
};

// Pixel size of a written image file of any type.
cv::Size file_size_px(const std::string& path) {
    if (fs::path(path).extension() == ".tga") {
        std::ifstream in(path, std::ios::binary);
        unsigned char h[18] = {};
        in.read(reinterpret_cast<char*>(h), 18);
        return {h[12] | (h[13] << 8), h[14] | (h[15] << 8)};
    }
    return QelCVUtils::load_image(path).size();
}

TEST_F(ImageFormatTest, ThreePagesAtScaleTwoGiveThreeFilesOfTheExactSize) {
    const fs::path out = dir_ / "pages";
    ASSERT_EQ(convert(pdf_, out.string(), options("1-3", 3, 2.0f)), 0);
    EXPECT_EQ(names_in(out), (std::set<std::string>{"image_1.png", "image_2.png", "image_3.png"}));
    for (int i = 0; i < 3; ++i) {
        const cv::Mat m =
            cv::imread((out / ("image_" + std::to_string(i + 1) + ".png")).string(), cv::IMREAD_UNCHANGED);
        // An opaque colour page is written without an alpha channel.
        ASSERT_EQ(m.type(), CV_8UC3) << i;
        EXPECT_EQ(m.cols, static_cast<int>(kPages[i].first * 2)) << i;
        EXPECT_EQ(m.rows, static_cast<int>(kPages[i].second * 2)) << i;
    }
    EXPECT_EQ(Progress::calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // The same run again numbers the new files after the existing ones.
    ASSERT_EQ(convert(pdf_, out.string(), options("1-3", 3, 2.0f)), 0);
    EXPECT_EQ(names_in(out), (std::set<std::string>{"image_1.png", "image_2.png", "image_3.png", "image_1(1).png",
                                                    "image_2(1).png", "image_3(1).png"}));
}

TEST_F(ImageFormatTest, FilesAreNumberedByTheirPlaceInTheSelection) {
    const fs::path out = dir_ / "picked";
    ASSERT_EQ(convert(pdf_, out.string(), options("3,1", 3, 1.0f)), 0);
    EXPECT_EQ(names_in(out), (std::set<std::string>{"image_1.png", "image_2.png"}));
    EXPECT_EQ(file_size_px((out / "image_1.png").string()), cv::Size(90, 300));  // page 3 first
    EXPECT_EQ(file_size_px((out / "image_2.png").string()), cv::Size(200, 100));
}

TEST_F(ImageFormatTest, GreyAndBlackAndWhiteModes) {
    for (int mode : {1, 2}) {
        const std::string out = (dir_ / ("mode" + std::to_string(mode) + ".png")).string();
        ASSERT_EQ(convert(pdf_, out, options("1", 3, 2.0f, mode)), 0) << mode;
        const cv::Mat m = cv::imread(out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(m.type(), CV_8UC1) << mode;
        ASSERT_EQ(m.size(), cv::Size(400, 200));
        std::set<int> values;
        for (int y = 0; y < m.rows; ++y) {
            for (int x = 0; x < m.cols; ++x) values.insert(m.at<uint8_t>(y, x));
        }
        EXPECT_TRUE(values.count(0));
        EXPECT_TRUE(values.count(255));
        if (mode == 2) {
            EXPECT_EQ(values, (std::set<int>{0, 255}));
        } else {
            EXPECT_GT(values.size(), 2u);  // the grey band keeps its grey
        }
    }
}

TEST_F(ImageFormatTest, EveryImageTypeWritesOneFileAtTheOutputPath) {
    const std::pair<int, const char*> types[] = {{0, ".jpg"},  {1, ".jpeg"}, {2, ".jp2"}, {3, ".png"},
                                                 {4, ".bmp"},  {5, ".tiff"}, {6, ".tga"}, {7, ".gif"},
                                                 {8, ".webp"}, {9, ".jpg"},  {-4, ".jpg"}};
    for (const auto& [type, suffix] : types) {
        SCOPED_TRACE(suffix);
        const std::string out = (dir_ / ("single_" + std::to_string(type + 10) + suffix)).string();
        ASSERT_EQ(convert(pdf_, out, options("2", type, 2.0f)), 0);
        ASSERT_TRUE(fs::is_regular_file(out));
        EXPECT_EQ(file_size_px(out), cv::Size(300, 240));
    }
}

TEST_F(ImageFormatTest, UnusableScalesFallBackOrAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float scale : {nan, inf, -inf, -3.0f, 0.0f}) {
        const std::string out = (dir_ / "scale.png").string();
        ASSERT_EQ(convert(pdf_, out, options("1", 3, scale)), 0) << scale;
        EXPECT_EQ(file_size_px(out), cv::Size(200, 100)) << scale;
        fs::remove(out);
    }
    // A huge scale is clamped before it reaches a pixel size.
    const std::string small = (dir_ / "small.pdf").string();
    ASSERT_TRUE(write_pdf(small, {{10, 5}}));
    const std::string out = (dir_ / "huge.png").string();
    ASSERT_EQ(convert(small, out, options("", 3, 1e30f)), 0);
    EXPECT_EQ(file_size_px(out), cv::Size(1000, 500));
}

TEST_F(ImageFormatTest, ImageInputsAreNotConverted) {
    const std::string scan = (dir_ / "input_scan.png").string();
    const std::string photo = (dir_ / "input_photo.jpg").string();
    ASSERT_TRUE(qel_fixtures::write_scan_png(scan));
    ASSERT_TRUE(qel_fixtures::write_photo_jpg(photo));
    for (const std::string& input : {scan, photo}) {
        const fs::path out = dir_ / "from_picture";
        EXPECT_EQ(convert(input, out.string(), options("", 3, 1.0f)), 2) << input;
        EXPECT_FALSE(fs::exists(out)) << input;  // not even an empty folder
    }
    const std::string upper = (dir_ / "PAGE.PNG").string();
    fs::copy_file(scan, upper);
    EXPECT_EQ(convert(upper, (dir_ / "x").string(), options("", 3, 1.0f)), 2);
}

// A page that cannot be loaded is left out (code 12, output written); the readable pages are
// drawn, and what was in the folder stays. When no selected page can be read, nothing is kept.
TEST_F(ImageFormatTest, APageThatCannotBeReadIsLeftOut) {
    const std::string broken = (dir_ / "broken.pdf").string();
    // The tree holds three pages, but the third cannot be loaded.
    ASSERT_TRUE(qel_fixtures::write_lost_page_pdf(broken));

    const fs::path mine = dir_ / "existing";
    fs::create_directory(mine);
    std::ofstream(mine / "keep.txt") << "user data";
    std::ofstream(mine / "image_9.png") << "not ours";
    EXPECT_EQ(convert(broken, mine.string(), options("1-3", 3, 1.0f)), 12);
    EXPECT_EQ(names_in(mine), (std::set<std::string>{"image_1.png", "image_2.png", "keep.txt", "image_9.png"}));
    EXPECT_EQ(qel_test::read_file(mine / "image_9.png"), "not ours");

    const fs::path fresh = dir_ / "fresh";
    EXPECT_EQ(convert(broken, fresh.string(), options("3", 3, 1.0f)), 4);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ImageFormatTest, AnUnwritableOutputIsAFailureNeverSuccess) {
    // The JPEG 2000 encoder cannot write a picture under 32 pixels a side: the second page
    // fails, and the first page's file goes with the folder made for the run.
    const std::string tiny = (dir_ / "tiny_page.pdf").string();
    ASSERT_TRUE(write_pdf(tiny, {{200, 100}, {10, 10}}));
    const fs::path out = dir_ / "tiny";
    EXPECT_EQ(convert(tiny, out.string(), options("1-2", 2, 1.0f)), 8);
    EXPECT_FALSE(fs::exists(out));

    const fs::path blocked = dir_ / "blocker";
    std::ofstream(blocked) << "a file where a folder is needed";
    // An output under a file cannot be written: code 8, never the unexpected-failure code.
    EXPECT_EQ(convert(pdf_, (blocked / "out").string(), options("1-3", 3, 1.0f)), 8);
    EXPECT_TRUE(fs::is_regular_file(blocked));
    if (fs::exists("/dev/full")) {
        // A page is never written through a name that is taken, not even by a link to a device:
        // it goes beside it under the input's name, and the link stays.
        const std::string link = (dir_ / "full.gif").string();
        fs::create_symlink("/dev/full", link);
        EXPECT_EQ(convert(pdf_, link, options("1", 7, 1.0f)), 0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(file_size_px((dir_ / "doc.gif").string()), cv::Size(200, 100));
    }
}

TEST_F(ImageFormatTest, TextDocumentAtScaleTwo) {
    const std::string input = (dir_ / "headings.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(input));
    const std::string out = (dir_ / "headings.png").string();
    ASSERT_EQ(convert(input, out, options("1", 3, 2.0f)), 0);
    EXPECT_EQ(file_size_px(out), cv::Size(2 * qel_fixtures::kHeadingsPageWidth, 2 * qel_fixtures::kHeadingsPageHeight));
}

// Driven directly, stage 1 resolves the selection itself: one it refuses writes nothing and leaves
// no folder behind.
TEST_F(ImageFormatTest, StageOneRefusesASelectionPastTheEnd) {
    const fs::path out = dir_ / "none";
    quarnel::base::InternalConvertOptions o(options("40-50", 3, 1.0f));
    // The format's own state, which no output shows.
    struct ImageProbe : quarnel::conversion::image::Image {
        using Image::Image;
        using Image::image_count;
        using Image::running;
    };
    ImageProbe image(pdf_, "", out.string(), o);
    EXPECT_EQ(image.parse_document_original_data(), 80);
    EXPECT_EQ(image.image_count, 0u);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(image.running);
}

// The routine resolves the selection before the output is named: an open range that reaches one
// page is a file, a refused selection creates nothing; the document is opened and the selection
// parsed once.
TEST_F(ImageFormatTest, OutputIsNamedOnceFromTheResolvedSelection) {
    document_test::LogCapture log;
    const fs::path last = dir_ / "last.png";
    ASSERT_EQ(convert(pdf_, last.string(), options("3-", 3, 1.0f)), 0);
    EXPECT_EQ(file_size_px(last.string()), cv::Size(90, 300));
    EXPECT_EQ(log.matching("Page selection parsed.").size(), 1u);
    EXPECT_EQ(log.matching("Open PDF succeeded.").size(), 1u);

    const fs::path tail = dir_ / "tail";
    ASSERT_EQ(convert(pdf_, tail.string(), options("2-", 3, 1.0f)), 0);
    EXPECT_EQ(names_in(tail), (std::set<std::string>{"image_1.png", "image_2.png"}));
    EXPECT_EQ(file_size_px((tail / "image_1.png").string()), cv::Size(150, 120));

    for (const char* refused : {"3-1", "x", "0", "4"}) {
        const fs::path out = dir_ / "refused";
        EXPECT_EQ(convert(pdf_, out.string(), options(refused, 3, 1.0f)), 80) << refused;
        EXPECT_FALSE(fs::exists(out)) << refused;
    }
}

TEST_F(ImageFormatTest, ConversionsOnTwoThreadsBothComplete) {
    int rc[2] = {-1, -1};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            const std::string out = (dir_ / ("thread" + std::to_string(t))).string();
            rc[t] = QELPDFConversion::StartPDFToImage(pdf_.c_str(), "", out.c_str(), options("1-3", 3, 1.5f), nullptr);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(rc[t], 0) << t;
        const fs::path out = dir_ / ("thread" + std::to_string(t));
        EXPECT_EQ(names_in(out), (std::set<std::string>{"image_1.png", "image_2.png", "image_3.png"}));
        EXPECT_EQ(file_size_px((out / "image_3.png").string()), cv::Size(135, 450));
    }
}

// A cancel between pages ends the run with 1 and takes back every file it wrote.
TEST_F(ImageFormatTest, CancelBetweenPagesLeavesNoPartialSet) {
    struct Cancel {
        static bool after_first_page() { return !Progress::calls.empty(); }
    };
    callback_.cancel = &Cancel::after_first_page;
    const fs::path fresh = dir_ / "cancelled";
    EXPECT_EQ(convert(pdf_, fresh.string(), options("1-3", 3, 1.0f)), 1);
    EXPECT_EQ(Progress::calls, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_FALSE(fs::exists(fresh));

    Progress::calls.clear();
    const fs::path mine = dir_ / "mine";
    fs::create_directory(mine);
    std::ofstream(mine / "keep.txt") << "user data";
    EXPECT_EQ(convert(pdf_, mine.string(), options("1-3", 3, 1.0f)), 1);
    EXPECT_EQ(names_in(mine), (std::set<std::string>{"keep.txt"}));
}

// A page whose pattern repeats without end is given up at the work budget (the document's only
// page: nothing to write, code 4) and takes no longer than a moment, so an image conversion on
// another thread, waiting for the image lock, goes on.
TEST_F(ImageFormatTest, AnEndlessPatternFailsThePageAndHoldsUpNoOtherConversion) {
    const std::string hostile = std::string(QEL_TEST_DATA_DIR) + "/self_painting_pattern.pdf";
    int rc[2] = {-1, -1};
    std::thread first([&] {
        rc[0] = QELPDFConversion::StartPDFToImage(hostile.c_str(), "", (dir_ / "a.png").string().c_str(),
                                                  options("", 3, 2.0f), nullptr);
    });
    std::thread second([&] {
        rc[1] = QELPDFConversion::StartPDFToImage(pdf_.c_str(), "", (dir_ / "b").string().c_str(),
                                                  options("1-3", 3, 1.0f), nullptr);
    });
    first.join();
    second.join();
    EXPECT_EQ(rc[0], 4);
    EXPECT_FALSE(fs::exists(dir_ / "a.png"));
    EXPECT_EQ(rc[1], 0);
    EXPECT_EQ(names_in(dir_ / "b").size(), 3u);
}

struct CancelAlways {
    static inline std::atomic<int> asked{0};
    static bool answer() {
        ++asked;
        return true;
    }
};

// A conversion that waits for another image conversion still answers its cancel function.
TEST_F(ImageFormatTest, ACancelReachesAConversionWaitingForTheLock) {
    callback_.cancel = &CancelAlways::answer;
    std::unique_lock<std::mutex> held(quarnel::common::Converter::mutex_);
    int rc = -1;
    std::thread waiting([&] { rc = convert(pdf_, (dir_ / "w").string(), options("1-3", 3, 1.0f)); });
    waiting.join();  // returns although the lock is still held here
    EXPECT_EQ(rc, 1);
    EXPECT_GT(CancelAlways::asked.load(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "w"));
}

// A page larger than the engine's raster limit at the asked scale is drawn at the largest size
// within the limit, with a Warning, never as an empty image (the limit is lowered here so the
// test needs no gigabyte raster: a 200-inch page at 144 dpi meets the real one the same way).
TEST_F(ImageFormatTest, APageBeyondTheRasterLimitIsScaledDownWithAWarning) {
    const std::string huge = (dir_ / "huge.pdf").string();
    ASSERT_TRUE(write_pdf(huge, {{14400, 14400}}));
    eng::testing::set_max_raster_pixels(1000000);
    document_test::LogCapture log;
    const std::string out = (dir_ / "huge.png").string();
    const int rc = convert(huge, out, options("", 3, 2.0f));
    eng::testing::set_max_raster_pixels(0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(file_size_px(out), cv::Size(1000, 1000));
    const auto lines = log.matching("scaled down to fit the raster limit");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[warning]"), std::string::npos) << lines[0];
}

}  // namespace
