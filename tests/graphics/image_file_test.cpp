// Image files: decoding to 8-bit BGR/BGRA, writing by extension (TGA and GIF by the library's own
// writers), encoding to memory and the JPEG round trip.

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fixtures.h"
#include "graphics/cv_utils.h"

namespace fs = std::filesystem;
using quarnel::utils::QelCVUtils;

namespace {

// gtest builds a fresh fixture object for each test, so every test works in a temporary folder of
// its own and file names may repeat between tests.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qel_imgfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes a symbolic link itself and does not follow it, so links such as those to
    // /dev/full go without touching their target.
    void TearDown() override { fs::remove_all(dir_); }
    // The name must be relative: joining an absolute path would replace dir_ and lead out of the
    // test folder.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// A file that cannot be opened gives an empty vector, not an error, so callers have to check the
// size themselves.
std::vector<uint8_t> read_bytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates an existing file, and an empty vector leaves a file of zero bytes, which the
// zero.gif case needs.
void write_bytes(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends the most significant byte first, the order PNG uses for lengths, sizes and checksums:
// 0x01020304 becomes 01 02 03 04.
void put_u32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// The length field counts the data alone, while the checksum covers type and data; hence the
// separate body. With empty data, as for IEND, the length is 0 and the checksum runs over the four
// type bytes.
void put_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put_u32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_u32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of any colour type and bit depth from raw sample rows (big-endian 16-bit samples).
std::vector<uint8_t> make_png(uint32_t w, uint32_t h, uint8_t depth, uint8_t color_type,
                              const std::vector<uint8_t>& rows_without_filter) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_u32(ihdr, w);
    put_u32(ihdr, h);
    // After width and height come depth, colour type, and zeros for deflate compression, the
    // standard filter method and no interlacing, 13 bytes in all.
    ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    // Bytes per row come from the sample count, not from the width, so h must not be 0 and the
    // samples must divide evenly: four bytes of grey16 over two rows make two per row.
    const size_t row = rows_without_filter.size() / h;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each PNG scanline starts with a filter byte; 0 means the samples follow unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), rows_without_filter.begin() + static_cast<long>(y * row),
                   rows_without_filter.begin() + static_cast<long>((y + 1) * row));
    }
    // compressBound is the worst case. compress then sets size to the bytes really written, and
    // without the resize below the unused tail would end up in the IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

// Every decoded file is 8-bit BGR, or BGRA when it carries alpha.
TEST_F(ImageFileTest, DecodedFilesBecomeEightBitBgrOrBgra) {
    struct Case {
        const char* name;
        uint8_t depth, color_type;
        std::vector<uint8_t> samples;  // one pixel, two rows of one pixel each
        int expected_type;
        cv::Vec4b first;  // B, G, R, (A) of the first pixel
    };
    // Samples are in file order (R, G, B, A) and the expected pixel in OpenCV's B, G, R, A, so 1,
    // 2, 3, 4 becomes 3, 2, 1, 4. The 16-bit samples repeat one byte, so 0x8080 gives 128 whether
    // it is shifted by 8 or divided by 257.
    const Case cases[] = {
        {"grey8", 8, 0, {10, 200}, CV_8UC3, {10, 10, 10, 0}},
        {"grey16", 16, 0, {0xFF, 0xFF, 0x80, 0x80}, CV_8UC3, {255, 255, 255, 0}},
        {"grey_alpha8", 8, 4, {60, 128, 90, 255}, CV_8UC4, {60, 60, 60, 128}},
        {"grey_alpha16", 16, 4, {0x40, 0x40, 0xFF, 0xFF, 0, 0, 0, 0}, CV_8UC4, {64, 64, 64, 255}},
        {"rgb16", 16, 2, {0xFF, 0xFF, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0}, CV_8UC3, {128, 0, 255, 0}},
        {"rgba8", 8, 6, {1, 2, 3, 4, 5, 6, 7, 8}, CV_8UC4, {3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> png = make_png(1, 2, c.depth, c.color_type, c.samples);
        const std::string p = path(std::string(c.name) + ".png");
        write_bytes(p, png);
        // The same bytes go through the file route and the memory route, and both must give the
        // same kind of matrix.
        for (const cv::Mat& m : {QelCVUtils::load_image(p), QelCVUtils::decode_encoded_image(png)}) {
            ASSERT_EQ(m.type(), c.expected_type);
            ASSERT_EQ(m.cols, 1);
            ASSERT_EQ(m.rows, 2);
            for (int k = 0; k < m.channels(); ++k) {
                // The loop ends at the matrix's own channel count, so the fourth expected value of
                // a BGR case is not compared. The second row only serves the check of the height.
                EXPECT_NEAR(m.ptr<uint8_t>(0)[k], c.first[k], 1) << "channel " << k;
            }
        }
    }
}

TEST_F(ImageFileTest, ScanAndPhotoLoadAsColour) {
    ASSERT_TRUE(qel_fixtures::write_scan_png(path("scan.png")));
    ASSERT_TRUE(qel_fixtures::write_photo_jpg(path("photo.jpg")));
    const cv::Mat scan = QelCVUtils::load_image(path("scan.png"));
    EXPECT_EQ(scan.type(), CV_8UC3);
    EXPECT_EQ(scan.size(), cv::Size(qel_fixtures::kScanWidth, qel_fixtures::kScanHeight));
    const cv::Mat photo = QelCVUtils::load_image(path("photo.jpg"));
    EXPECT_EQ(photo.type(), CV_8UC3);  // a one-component JPEG
    EXPECT_EQ(photo.size(), cv::Size(qel_fixtures::kPhotoWidth, qel_fixtures::kPhotoHeight));
    // A missing file gives an empty matrix and no exception.
    EXPECT_TRUE(QelCVUtils::load_image(path("absent.png")).empty());
}

TEST_F(ImageFileTest, GifRoutesByExtensionAndRefusesBadInput) {
    cv::Mat bgr(5, 7, CV_8UC3, cv::Scalar(10, 120, 240));
    // Upper-case .GIF targets go to OpenCV, which has no GIF writer here: false, nothing kept.
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(bgr, path("upper.GIF")));
    ASSERT_TRUE(QelCVUtils::save_image_by_mat(bgr, path("lower.gif")));
    // Reading lower-cases the extension: the file renamed to .GIF still decodes as GIF.
    fs::rename(path("lower.gif"), path("picture.GIF"));
    const cv::Mat back = QelCVUtils::load_image(path("picture.GIF"));
    // The picture was saved with three channels but a GIF comes back with four. The type has to be
    // right before at<cv::Vec4b> may read the pixel.
    ASSERT_EQ(back.type(), CV_8UC4);
    EXPECT_EQ(back.at<cv::Vec4b>(2, 3), cv::Vec4b(10, 120, 240, 255));
    // From memory the signature routes it.
    EXPECT_FALSE(QelCVUtils::decode_encoded_image(read_bytes(path("picture.GIF"))).empty());

    write_bytes(path("zero.gif"), {});
    EXPECT_TRUE(QelCVUtils::load_image(path("zero.gif")).empty());
    // Header of a 20000 x 6000 picture (120 million pixels): refused before decoding.
    write_bytes(path("huge.gif"), {'G', 'I', 'F', '8',  '9',  'a',  0x20, 0x4E, 0x70, 0x17, 0,    0,    0, 0x2C, 0,
                                   0,   0,   0,   0x20, 0x4E, 0x70, 0x17, 0,    0x02, 0x02, 0x44, 0x01, 0, 0x3B});
    // GIF stores sizes low byte first: 0x20, 0x4E is 0x4E20 = 20000 and 0x70, 0x17 is 0x1770 =
    // 6000.
    EXPECT_TRUE(QelCVUtils::load_image(path("huge.gif")).empty());
    // Five bytes are one short of the full GIF signature; such a stub must give an empty matrix,
    // as must no bytes at all.
    EXPECT_TRUE(QelCVUtils::decode_encoded_image({'G', 'I', 'F', '8', '9'}).empty());
    EXPECT_TRUE(QelCVUtils::decode_encoded_image({}).empty());
}

// Reads the TGA header: image type, width, height, bits per pixel.
struct TgaHeader {
    int type = 0, width = 0, height = 0, bpp = 0;
};
TgaHeader read_tga_header(const std::string& p) {
    const std::vector<uint8_t> f = read_bytes(p);
    TgaHeader h;
    // The header takes 18 bytes. A shorter or missing file returns all zeros, which then fail the
    // callers' comparisons.
    if (f.size() < 18) return h;
    h.type = f[2];
    // Sizes are stored low byte first: bytes 0x2C, 0x01 give 44 | 256 = 300.
    h.width = f[12] | (f[13] << 8);
    h.height = f[14] | (f[15] << 8);
    h.bpp = f[16];
    return h;
}

TEST_F(ImageFileTest, TgaAndGifRefuseChannelLayoutsTheyCannotCarry) {
    const cv::Mat two(4, 4, CV_8UC2, cv::Scalar(1, 2));
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(two, path("two.tga")));
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(two, path("two.gif")));
    // A refusal must not leave an empty or partial file behind either.
    EXPECT_FALSE(fs::exists(path("two.tga")));
    EXPECT_FALSE(fs::exists(path("two.gif")));
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(cv::Mat(), path("empty.gif")));
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(cv::Mat(), path("empty.png")));

    // Grey, BGR and BGRA input all end up as the same 24-bit layout, so grey is expanded and alpha
    // is lost.
    for (int channels : {1, 3, 4}) {
        const cv::Mat m(9, 13, CV_8UC(channels), cv::Scalar::all(77));
        const std::string p = path("c" + std::to_string(channels) + ".tga");
        ASSERT_TRUE(QelCVUtils::save_image_by_mat(m, p));
        const TgaHeader h = read_tga_header(p);
        EXPECT_EQ(h.type, 10);  // run-length encoded true colour
        EXPECT_EQ(h.width, 13);
        EXPECT_EQ(h.height, 9);
        EXPECT_EQ(h.bpp, 24);  // RGB, alpha dropped
    }
}

TEST_F(ImageFileTest, FailedWritesReportFalseAndLeaveNoFile) {
    const cv::Mat m(32, 32, CV_8UC3, cv::Scalar(1, 2, 3));
    for (const char* ext : {".tga", ".gif", ".png", ".jpg"}) {
        EXPECT_FALSE(QelCVUtils::save_image_by_mat(m, path(std::string("no/such/dir/x") + ext))) << ext;
    }
    // An extension without a writer has to come back as false; an exception would fail the test.
    EXPECT_FALSE(QelCVUtils::save_image_by_mat(m, path("unknown.xyz")));
    // /dev/full opens normally but refuses every write for lack of space, so this reaches the
    // errors that appear only after a successful open. The link gives the device the extension
    // that picks the writer.
    if (fs::exists("/dev/full")) {
        for (const char* ext : {".tga", ".gif"}) {
            const std::string link = path(std::string("full") + ext);
            fs::create_symlink("/dev/full", link);
            EXPECT_FALSE(QelCVUtils::save_image_by_mat(m, link)) << ext;
        }
    }
}

TEST_F(ImageFileTest, EveryOutputTypeWritesAReadableFile) {
    // JPEG 2000 needs at least 32 pixels a side for its default resolution levels.
    cv::Mat bgra(41, 74, CV_8UC4, cv::Scalar(30, 60, 90, 255));
    cv::rectangle(bgra, cv::Rect(5, 5, 10, 8), cv::Scalar(0, 0, 0, 255), cv::FILLED);
    for (const char* ext : {".jpeg", ".jp2", ".png", ".bmp", ".tiff", ".tga", ".gif", ".webp", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string p = path(std::string("out") + ext);
        ASSERT_TRUE(QelCVUtils::save_image_by_mat(bgra, p));
        ASSERT_GT(fs::file_size(p), 0u);
        if (std::string(ext) == ".tga") {
            EXPECT_EQ(read_tga_header(p).width, 74);
            continue;
        }
        const cv::Mat back = QelCVUtils::load_image(p);
        ASSERT_FALSE(back.empty());
        // Only the size is compared, since JPEG is lossy and does not store alpha.
        EXPECT_EQ(back.size(), bgra.size());
    }
}

TEST_F(ImageFileTest, EncodingAndJpegRoundTrip) {
    const cv::Mat bgr(6, 9, CV_8UC3, cv::Scalar(5, 50, 150));
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(QelCVUtils::encode_image_by_mat(bgr, "png", a));
    // The leading dot is optional, and both spellings must give identical bytes.
    ASSERT_TRUE(QelCVUtils::encode_image_by_mat(bgr, ".png", b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(QelCVUtils::encode_image_by_mat(bgr, ".xyz", a));
    // The vector still held the PNG from above, so this shows that a failed encode empties its
    // output instead of leaving old bytes.
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(QelCVUtils::encode_image_by_mat(bgr, "", b));
    EXPECT_TRUE(b.empty());

    const cv::Mat bgra(10, 12, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    const cv::Mat jpeg = QelCVUtils::jpeg_round_trip(bgra);
    // JPEG has no alpha here: BGRA goes in and BGR of the same size comes out.
    EXPECT_EQ(jpeg.type(), CV_8UC3);
    EXPECT_EQ(jpeg.size(), bgra.size());
    EXPECT_TRUE(QelCVUtils::jpeg_round_trip(cv::Mat()).empty());
}

}  // namespace
