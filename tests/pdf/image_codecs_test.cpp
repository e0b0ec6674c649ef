// The lazily opened image codecs: the wrappers over OpenCV's codec library, and how they fail
// when the library or its functions cannot be found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pdf/image_codecs.h"
#include "document_test_support.h"

namespace {

namespace fs = std::filesystem;
using quarnel::utils::detail::ImageCodecLibrary;

cv::Mat patterned(int rows, int cols, int channels) {
    cv::Mat m(rows, cols, CV_8UC(channels));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                m.ptr<uchar>(y)[x * channels + c] = static_cast<uchar>((y * 31 + x * 7 + c * 53) % 256);
            }
        }
    }
    return m;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ImageCodecs, WrappersRoundTripThroughFilesAndMemory) {
    ASSERT_TRUE(quarnel::utils::image_codecs_available());
    document_test::TempDir dir;
    const cv::Mat original = patterned(7, 9, 4);

    const std::string path = dir.file("pattern.png");
    ASSERT_TRUE(quarnel::utils::imwrite(path, original));
    EXPECT_TRUE(same_pixels(quarnel::utils::imread(path, cv::IMREAD_UNCHANGED), original));
    // The default flags decode to three-channel colour, as OpenCV's own default does.
    EXPECT_EQ(quarnel::utils::imread(path).type(), CV_8UC3);

    std::vector<uchar> png;
    ASSERT_TRUE(quarnel::utils::imencode(".png", original, png));
    EXPECT_TRUE(same_pixels(quarnel::utils::imdecode(png, cv::IMREAD_UNCHANGED), original));

    // Encoder parameters reach the codec: a low JPEG quality gives a smaller file.
    const cv::Mat photo = patterned(64, 64, 3);
    std::vector<uchar> low, high;
    ASSERT_TRUE(quarnel::utils::imencode(".jpg", photo, low, {cv::IMWRITE_JPEG_QUALITY, 10}));
    ASSERT_TRUE(quarnel::utils::imencode(".jpg", photo, high, {cv::IMWRITE_JPEG_QUALITY, 95}));
    EXPECT_LT(low.size(), high.size());

    // Failures of the codecs themselves are reported as OpenCV reports them.
    EXPECT_TRUE(quarnel::utils::imdecode(std::vector<uchar>{1, 2, 3, 4}, cv::IMREAD_COLOR).empty());
    EXPECT_THROW(quarnel::utils::imwrite(dir.file("pattern.unknown-extension"), original),
                 cv::Exception);
}

// A library that cannot be opened, and one that opens but lacks OpenCV's functions: every
// operation fails cleanly, nothing is written, and the failure is logged once, not per call.
TEST(ImageCodecs, UnavailableLibraryFailsEveryOperationAndLogsOnce) {
    struct Case {
        const char* soname;
        const char* logged;
    };
    const Case cases[] = {
        {"libqel-no-such-image-codecs.so.0", "Image codec library could not be loaded"},
        {"libm.so.6", "missing=cv::imread cv::imwrite cv::imencode cv::imdecode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        document_test::LogCapture log;
        document_test::TempDir dir;
        ImageCodecLibrary library(c.soname);
        const cv::Mat image = patterned(4, 4, 3);
        for (int round = 0; round < 2; ++round) {
            EXPECT_FALSE(library.available());
            EXPECT_TRUE(library.imread(dir.file("any.png"), cv::IMREAD_UNCHANGED).empty());
            EXPECT_FALSE(library.imwrite(dir.file("out.png"), image, {}));
            std::vector<uchar> buffer;
            EXPECT_FALSE(library.imencode(".png", image, buffer, {}));
            EXPECT_TRUE(buffer.empty());
            EXPECT_TRUE(library.imdecode(std::vector<uchar>{0x89, 'P', 'N', 'G'}, cv::IMREAD_COLOR)
                            .empty());
        }
        EXPECT_FALSE(fs::exists(dir.file("out.png")));
        const auto lines = log.matching("Image codec library");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.soname), std::string::npos) << lines[0];
    }
}

}  // namespace
