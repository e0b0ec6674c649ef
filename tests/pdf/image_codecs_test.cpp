// The lazily opened image codecs: the wrappers over OpenCV's codec library, and how they fail
// when the library or its functions cannot be found.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "document_test_support.h"
#include "pdf/image_codecs.h"
#include "pdf/image_codecs_config.h"
#include "pdf/jpeg_round_trip.h"
#include "pdf/png_codec.h"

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

std::vector<char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ImageCodecs, WrappersRoundTripThroughFilesAndMemory) {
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
    EXPECT_THROW(quarnel::utils::imwrite(dir.file("pattern.unknown-extension"), original), cv::Exception);
}

// PNG written and read on libpng gives the codec library's very bytes and pixels: grey, colour
// and alpha, sizes that do and do not fill the filter's and zlib's blocks, views whose rows are
// not packed, and each parameter set the library passes (none, a zlib strategy, a level).
TEST(ImageCodecs, PngMatchesTheCodecLibraryByteForByte) {
    ImageCodecLibrary library(QEL_IMGCODECS_SONAME);
    ASSERT_TRUE(library.available());
    cv::Mat page(203, 157, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(page, {10, 12}, {140, 30}, cv::Scalar(30, 30, 30), cv::FILLED);
    cv::circle(page, {80, 120}, 35, cv::Scalar(40, 90, 200), cv::FILLED);
    cv::putText(page, "Harbour", {12, 190}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0, 0, 0), 2);
    cv::Mat noise(64, 48, CV_8UC4);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::Mat> images{
        page, noise, grey, patterned(1, 1, 3), patterned(33, 517, 4), page(cv::Rect(7, 9, 101, 55))};
    const std::vector<std::vector<int>> settings{
        {},
        {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_DEFAULT},
        {cv::IMWRITE_PNG_COMPRESSION, 9},
        {cv::IMWRITE_PNG_COMPRESSION, 0, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED}};
    document_test::TempDir dir;
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t k = 0; k < settings.size(); ++k) {
            SCOPED_TRACE("image " + std::to_string(i) + ", settings " + std::to_string(k));
            std::vector<uchar> expected, ours;
            ASSERT_TRUE(library.imencode(".png", images[i], expected, settings[k]));
            ASSERT_EQ(quarnel::base::encode_png(images[i], settings[k], ours), quarnel::base::PngResult::kDone);
            EXPECT_EQ(ours, expected);
            cv::Mat decoded;
            ASSERT_EQ(quarnel::base::decode_png(ours.data(), ours.size(), decoded), quarnel::base::PngResult::kDone);
            EXPECT_TRUE(same_pixels(decoded, images[i]));
            EXPECT_TRUE(same_pixels(decoded, library.imdecode(expected, cv::IMREAD_UNCHANGED)));
        }
        // The wrappers take the same path, through memory and through a file.
        std::vector<uchar> wrapped;
        ASSERT_TRUE(quarnel::utils::imencode(".png", images[i], wrapped));
        const std::string path = dir.file("image" + std::to_string(i) + ".png");
        ASSERT_TRUE(library.imwrite(path, images[i], {}));
        EXPECT_TRUE(same_pixels(quarnel::utils::imread(path, cv::IMREAD_UNCHANGED), images[i]));
        EXPECT_TRUE(same_pixels(quarnel::utils::imdecode(wrapped, cv::IMREAD_UNCHANGED), images[i]));
        const std::string ours_path = dir.file("ours" + std::to_string(i) + ".PNG");
        ASSERT_TRUE(quarnel::utils::imwrite(ours_path, images[i], settings[1]));
        ASSERT_TRUE(library.imwrite(path, images[i], settings[1]));
        EXPECT_EQ(read_bytes(ours_path), read_bytes(path));
    }
    // A file that cannot be written fails and leaves nothing.
    EXPECT_FALSE(quarnel::utils::imwrite(dir.file("missing/folder.png"), page));
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// What libpng here does not handle goes to the codec library, which reads and writes it as
// before: 16-bit images, palette and transparency chunks, other parameters, no PNG at all.
// A PNG read in colour (as a picture to convert is read) comes out as the codec library reads
// it, grey, BGR or with alpha; one carrying EXIF data is still read by the codec library.
TEST(ImageCodecs, PngReadInColourMatchesTheCodecLibrary) {
    ImageCodecLibrary library(QEL_IMGCODECS_SONAME);
    ASSERT_TRUE(library.available());
    cv::Mat page(41, 37, CV_8UC3, cv::Scalar(250, 250, 250));
    cv::circle(page, {18, 20}, 12, cv::Scalar(40, 90, 200), cv::FILLED);
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::Mat> images{page, grey, patterned(19, 23, 4), patterned(1, 1, 1)};
    document_test::TempDir dir;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const std::string path = dir.file("colour" + std::to_string(i) + ".png");
        ASSERT_TRUE(library.imwrite(path, images[i], {}));
        const cv::Mat ours = quarnel::utils::imread(path, cv::IMREAD_COLOR);
        EXPECT_EQ(ours.type(), CV_8UC3);
        EXPECT_TRUE(same_pixels(ours, library.imread(path, cv::IMREAD_COLOR)));
    }
    // The same grey picture with an eXIf chunk (orientation: turned 90 degrees) after its header.
    std::vector<uchar> png;
    ASSERT_TRUE(library.imencode(".png", grey, png, {}));
    const unsigned char exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    std::vector<uchar> chunk{0, 0, 0, static_cast<uchar>(sizeof exif), 'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), std::begin(exif), std::end(exif));
    std::uint32_t crc = 0xFFFFFFFFu;  // the chunk's CRC-32 over its type and data
    for (std::size_t k = 4; k < chunk.size(); ++k) {
        crc ^= chunk[k];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uchar>(crc >> shift));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    const std::string tagged = dir.file("tagged.png");
    std::ofstream(tagged, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    EXPECT_TRUE(
        same_pixels(quarnel::utils::imread(tagged, cv::IMREAD_COLOR), library.imread(tagged, cv::IMREAD_COLOR)));
}

TEST(ImageCodecs, PngTheCodecLibraryStillHandles) {
    ImageCodecLibrary library(QEL_IMGCODECS_SONAME);
    ASSERT_TRUE(library.available());
    std::vector<uchar> out;
    const cv::Mat deep(5, 6, CV_16UC3, cv::Scalar(1000, 20000, 65535));
    EXPECT_EQ(quarnel::base::encode_png(deep, {}, out), quarnel::base::PngResult::kNotHandled);
    EXPECT_EQ(quarnel::base::encode_png(patterned(4, 4, 2), {}, out), quarnel::base::PngResult::kNotHandled);
    EXPECT_EQ(quarnel::base::encode_png(cv::Mat(), {}, out), quarnel::base::PngResult::kNotHandled);
    EXPECT_EQ(quarnel::base::encode_png(patterned(4, 4, 3), {cv::IMWRITE_PNG_BILEVEL, 1}, out),
              quarnel::base::PngResult::kNotHandled);
    EXPECT_TRUE(out.empty());

    std::vector<uchar> deep_png;
    ASSERT_TRUE(quarnel::utils::imencode(".png", deep, deep_png));
    cv::Mat decoded;
    EXPECT_EQ(quarnel::base::decode_png(deep_png.data(), deep_png.size(), decoded),
              quarnel::base::PngResult::kNotHandled);
    EXPECT_TRUE(same_pixels(quarnel::utils::imdecode(deep_png, cv::IMREAD_UNCHANGED), deep));

    const std::vector<uchar> junk{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(quarnel::base::decode_png(junk.data(), junk.size(), decoded), quarnel::base::PngResult::kNotHandled);
    // A PNG cut short fails in libpng without a crash.
    std::vector<uchar> whole;
    ASSERT_TRUE(quarnel::utils::imencode(".png", patterned(40, 40, 3), whole));
    const std::vector<uchar> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    EXPECT_EQ(quarnel::base::decode_png(cut.data(), cut.size(), decoded), quarnel::base::PngResult::kFailed);
    EXPECT_EQ(quarnel::base::read_png_file("/nonexistent/image.png", decoded), quarnel::base::PngResult::kNotHandled);
}

// JPEG made in memory on libjpeg gives the codec library's very bytes: grey, colour and alpha,
// odd sizes, views, the default quality and the ones asked for.
TEST(ImageCodecs, JpegMatchesTheCodecLibraryByteForByte) {
    ImageCodecLibrary library(QEL_IMGCODECS_SONAME);
    ASSERT_TRUE(library.available());
    cv::Mat page(203, 157, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::circle(page, {80, 120}, 35, cv::Scalar(40, 90, 200), cv::FILLED);
    cv::putText(page, "Harbour", {12, 190}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0, 0, 0), 2);
    cv::Mat noise(64, 48, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const std::vector<cv::Mat> images{
        page, noise, patterned(1, 1, 3), patterned(33, 517, 4), patterned(20, 30, 1), page(cv::Rect(7, 9, 101, 55))};
    const std::vector<std::vector<int>> settings{
        {}, {cv::IMWRITE_JPEG_QUALITY, 85}, {cv::IMWRITE_JPEG_QUALITY, 100}, {cv::IMWRITE_JPEG_QUALITY, 0}};
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t k = 0; k < settings.size(); ++k) {
            SCOPED_TRACE("image " + std::to_string(i) + ", settings " + std::to_string(k));
            std::vector<uchar> expected, ours;
            ASSERT_TRUE(library.imencode(".jpg", images[i], expected, settings[k]));
            ASSERT_TRUE(quarnel::utils::imencode(k % 2 == 0 ? ".jpg" : ".JPEG", images[i], ours, settings[k]));
            EXPECT_EQ(ours, expected);
        }
    }
    std::vector<uchar> out;
    EXPECT_FALSE(quarnel::base::encode_jpeg(cv::Mat(), 95, out));
    EXPECT_FALSE(quarnel::base::encode_jpeg(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(7)), 95, out));
    EXPECT_TRUE(out.empty());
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
            EXPECT_TRUE(library.imdecode(std::vector<uchar>{0x89, 'P', 'N', 'G'}, cv::IMREAD_COLOR).empty());
        }
        EXPECT_FALSE(fs::exists(dir.file("out.png")));
        const auto lines = log.matching("Image codec library");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.soname), std::string::npos) << lines[0];
    }
}

// The page raster's JPEG round trip on libjpeg gives the very pixels of the codec library's
// JPEG of the same quality, for page-like content (flat paper, dark strokes, colour fills) and for
// noise, at sizes that are and are not multiples of the 16-pixel blocks.
TEST(ImageCodecs, JpegRoundTripMatchesTheCodecLibrary) {
    cv::Mat page(203, 157, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(page, {10, 12}, {140, 30}, cv::Scalar(30, 30, 30), cv::FILLED);
    cv::line(page, {5, 60}, {150, 62}, cv::Scalar(0, 0, 0), 1);
    cv::circle(page, {80, 120}, 35, cv::Scalar(40, 90, 200), cv::FILLED);
    cv::putText(page, "Harbour", {12, 190}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0, 0, 0), 2);
    cv::Mat noise(64, 48, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const cv::Mat& image : {page, noise, patterned(33, 17, 3)}) {
        for (int quality : {85, 50}) {
            std::vector<uchar> encoded;
            ASSERT_TRUE(quarnel::utils::imencode(".jpg", image, encoded, {cv::IMWRITE_JPEG_QUALITY, quality}));
            const cv::Mat expected = quarnel::utils::imdecode(encoded, cv::IMREAD_COLOR);
            const cv::Mat ours = quarnel::base::jpeg_round_trip(image, quality);
            EXPECT_TRUE(same_pixels(ours, expected)) << image.size() << " quality " << quality;
            EXPECT_FALSE(same_pixels(ours, image));  // it did go through the lossy encoding
        }
    }
    // Alpha is dropped as the codec library drops it; grey stays grey.
    const cv::Mat bgra = patterned(20, 30, 4);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    EXPECT_TRUE(same_pixels(quarnel::base::jpeg_round_trip(bgra, 85), quarnel::base::jpeg_round_trip(bgr, 85)));
    const cv::Mat grey = quarnel::base::jpeg_round_trip(patterned(20, 30, 1), 85);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(grey.size(), cv::Size(30, 20));
    // A view into a larger image (rows not packed) reads only its own pixels.
    const cv::Mat view = page(cv::Rect(7, 9, 101, 55));
    EXPECT_TRUE(
        same_pixels(quarnel::base::jpeg_round_trip(view, 85), quarnel::base::jpeg_round_trip(view.clone(), 85)));
}

// Rows handed to the encoder a band at a time give the pixels of the whole image's round trip,
// decoded into a matrix or into packed bytes; heights around the band size included.
TEST(ImageCodecs, JpegRoundTripOfRowsHandedOverInBands) {
    for (int channels : {3, 1}) {
        for (int rows : {1, 15, 16, 17, 50}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(rows) + " rows");
            const cv::Mat image = patterned(rows, 37, channels);
            const cv::Mat expected = quarnel::base::jpeg_round_trip(image, 85);
            std::vector<int> asked;
            const quarnel::base::JpegRowSource source = [&](int first, int count, std::uint8_t* out) {
                asked.push_back(first);
                for (int i = 0; i < count; ++i)
                    std::memcpy(out + static_cast<std::size_t>(i) * 37 * channels, image.ptr(first + i),
                                static_cast<std::size_t>(37 * channels));
            };
            EXPECT_TRUE(same_pixels(quarnel::base::jpeg_round_trip(37, rows, channels, source, 85), expected));
            // Each band is asked for once, in order.
            std::vector<int> bands;
            for (int first = 0; first < rows; first += 16) bands.push_back(first);
            EXPECT_EQ(asked, bands);
            std::vector<std::uint8_t> pixels{1, 2, 3};
            ASSERT_TRUE(quarnel::base::jpeg_round_trip(37, rows, channels, source, 85, pixels));
            EXPECT_TRUE(same_pixels(cv::Mat(rows, 37, expected.type(), pixels.data()), expected));
        }
    }
    // What JPEG cannot hold is refused, leaving no pixels.
    const quarnel::base::JpegRowSource none = [](int, int, std::uint8_t*) {};
    std::vector<std::uint8_t> pixels{1};
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(70000, 2, 3, none, 85, pixels));
    EXPECT_TRUE(pixels.empty());
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(8, 8, 4, none, 85, pixels));
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(8, 0, 3, none, 85, pixels));
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(8, 8, 3, quarnel::base::JpegRowSource(), 85, pixels));
    EXPECT_TRUE(quarnel::base::jpeg_round_trip(0, 8, 1, none, 85).empty());
}

// What JPEG cannot hold gives an empty image, never a crash.
TEST(ImageCodecs, JpegRoundTripRefusesWhatJpegCannotHold) {
    EXPECT_TRUE(quarnel::base::jpeg_round_trip(cv::Mat(), 85).empty());
    EXPECT_TRUE(quarnel::base::jpeg_round_trip(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1000)), 85).empty());
    EXPECT_TRUE(quarnel::base::jpeg_round_trip(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(9)), 85).empty());
    EXPECT_TRUE(quarnel::base::jpeg_round_trip(cv::Mat(1, 70000, CV_8UC1, cv::Scalar::all(9)), 85).empty());
    // Out-of-range qualities are clamped, not refused.
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(patterned(8, 8, 3), 0).empty());
    EXPECT_FALSE(quarnel::base::jpeg_round_trip(patterned(8, 8, 3), 400).empty());
}

}  // namespace
