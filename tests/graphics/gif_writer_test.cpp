// The GIF writer: file layout, palette, nearest-colour search and the LZW stream, checked by
// reading the files back with the library's GIF decoder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "graphics/gif_writer.h"

namespace fs = std::filesystem;
using quarnel::utils::GifBegin;
using quarnel::utils::GifClose;
using quarnel::utils::GifGetClosestPaletteColor;
using quarnel::utils::GifMakePalette;
using quarnel::utils::GifPalette;
using quarnel::utils::GifWriteFrame;
using quarnel::utils::GifWriter;
using quarnel::utils::QelCVUtils;

namespace {

// Gives each test its own temporary directory, so file names cannot clash between tests or runs.
// Tests take file names from path(), write through write_gif() and inspect the result either as
// raw bytes or by decoding it.
class GifWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal. If it fails, the assertion leaves SetUp before dir_ is set and
        // googletest skips the test body.
        char pattern[] = "/tmp/qel_gif_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // vector, not an error.
    static std::vector<uint8_t> read_bytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Writes an R, G, B, A raster through the three writer calls.
    bool write_gif(const std::string& p, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
        GifWriter writer;
        if (!GifBegin(&writer, p.c_str(), w, h, 0)) return false;
        // The frame result is stored first so that GifClose runs even when the frame failed. The
        // argument 8 has to match the 8 the tests pass to GifMakePalette, or the palette they
        // rebuild would not be the one in the file.
        const bool frame = GifWriteFrame(&writer, rgba.data(), w, h, 0, 8, false);
        return GifClose(&writer) && frame;
    }

    fs::path dir_;
};

// The standard fixes the mt19937 sequence, so a seed gives the same raster on every platform.
// Alpha bytes are random too.
std::vector<uint8_t> random_rgba(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Palette entry the writer gives a pixel.
int mapped_entry(const GifPalette& palette, const uint8_t* p) {
    // The search updates best and distance by reference. The starting distance must exceed any
    // real one, and the largest possible sum over three channels is 3 * 255 = 765.
    int best = 1;
    int distance = 1000000;
    GifGetClosestPaletteColor(&palette, p[0], p[1], p[2], best, distance, 1);
    return best;
}

TEST_F(GifWriterTest, FileLayoutHeaderTablesAndTrailer) {
    // A width of 300 is 0x012C, so both bytes of the little-endian field are non-zero and a
    // swapped or dropped high byte shows up.
    const uint32_t w = 300, h = 7;
    const std::string p = path("layout.gif");
    ASSERT_TRUE(write_gif(p, random_rgba(w, h, 1), w, h));
    const std::vector<uint8_t> f = read_bytes(p);
    // Guards the fixed offsets read below, the highest of which is 805.
    ASSERT_GT(f.size(), 808u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
    EXPECT_EQ(f[6] | (f[7] << 8), 300);
    EXPECT_EQ(f[8] | (f[9] << 8), 7);
    // 0xF0 announces a global colour table with size bits 0, meaning 2 entries of 3 bytes. They
    // fill offsets 13 to 18, which puts the graphic control extension at 19.
    EXPECT_EQ(f[10], 0xF0);
    EXPECT_EQ(f[11], 0);
    EXPECT_EQ(f[12], 0);
    for (int i = 13; i < 19; ++i) EXPECT_EQ(f[i], 0) << i;
    const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[19 + i], gce[i]) << i;
    EXPECT_EQ(f[27], 0x2C);
    EXPECT_EQ(f[32] | (f[33] << 8), 300);
    EXPECT_EQ(f[34] | (f[35] << 8), 7);
    // 0x87 announces a local colour table with size bits 7, meaning 256 entries. Its 768 bytes run
    // from 37 to 804, so the LZW minimum code size stands at 805.
    EXPECT_EQ(f[36], 0x87);
    EXPECT_EQ(f[37], 0);  // entry 0 black
    EXPECT_EQ(f[38], 0);
    EXPECT_EQ(f[39], 0);
    EXPECT_EQ(f[805], 8);
    // The file ends with the empty sub-block that closes the image data, then the trailer byte.
    EXPECT_EQ(f[f.size() - 2], 0x00);
    EXPECT_EQ(f[f.size() - 1], 0x3B);
}

TEST_F(GifWriterTest, OneColourImageFillsEveryEntryAndMapsToTheLastLeaf) {
    const uint32_t w = 512, h = 512;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 40;
        rgba[i + 2] = 90;
        rgba[i + 3] = 255;
    }
    GifPalette palette;
    GifMakePalette(rgba.data(), w, h, 8, &palette);
    EXPECT_EQ(palette.r_values[0] | palette.g_values[0] | palette.b_values[0], 0);
    for (int e = 1; e < 256; ++e) {
        ASSERT_EQ(palette.r_values[e], 200) << e;
        ASSERT_EQ(palette.g_values[e], 40) << e;
        ASSERT_EQ(palette.b_values[e], 90) << e;
    }
    // Entries 1 to 255 all tie at distance 0 here, so this pins the tie-break: a plain first-match
    // scan would return 1.
    EXPECT_EQ(mapped_entry(palette, rgba.data()), 255);

    const std::string p = path("flat.gif");
    ASSERT_TRUE(write_gif(p, rgba, w, h));
    const std::vector<uint8_t> f = read_bytes(p);
    // Colour table entries 1..255 in the file.
    for (int e = 1; e < 256; ++e) {
        ASSERT_EQ(f[37 + e * 3], 200);
        ASSERT_EQ(f[37 + e * 3 + 1], 40);
        ASSERT_EQ(f[37 + e * 3 + 2], 90);
    }
}

TEST_F(GifWriterTest, SearchFindsTheNearestEntryAndNeverTheTransparentOne) {
    const uint32_t w = 97, h = 61;
    const std::vector<uint8_t> rgba = random_rgba(w, h, 7);
    GifPalette palette;
    GifMakePalette(rgba.data(), w, h, 8, &palette);
    std::mt19937 rng(11);
    for (int k = 0; k < 3000; ++k) {
        const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
                  b = static_cast<int>(rng() % 256);
        int best = 1;
        int distance = 1000000;
        GifGetClosestPaletteColor(&palette, r, g, b, best, distance, 1);
        int brute = 1000000;
        // The reference scan starts at 1 because entry 0 is reserved for transparency. Distance is
        // the sum of absolute channel differences: (10, 20, 30) against (12, 17, 30) gives 2 + 3 +
        // 0 = 5. Only distances are compared, since several entries may be equally near.
        for (int e = 1; e < 256; ++e) {
            brute = std::min(brute, std::abs(r - palette.r_values[e]) + std::abs(g - palette.g_values[e]) +
                                        std::abs(b - palette.b_values[e]));
        }
        ASSERT_NE(best, 0);
        ASSERT_EQ(distance, brute) << r << "," << g << "," << b;
    }
}

// A varied image runs the code table to 4095 several times; the decoder must read back the
// colour of every pixel's palette entry, and fully transparent input must come out opaque.
TEST_F(GifWriterTest, LzwStreamDecodesBackThroughDictionaryResets) {
    struct Case {
        uint32_t w, h;
        unsigned seed;
        bool transparent;
    };
    // 307200 noisy pixels to refill the code table, a single pixel as the smallest image, and an
    // odd-sized raster whose alpha is cleared below.
    const Case cases[] = {{640, 480, 3, false}, {1, 1, 5, false}, {257, 3, 9, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = random_rgba(c.w, c.h, c.seed);
        if (c.transparent) {
            for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
        }
        const std::string p = path("varied_" + std::to_string(c.seed) + ".gif");
        ASSERT_TRUE(write_gif(p, rgba, c.w, c.h));

        GifPalette palette;
        // Rebuilds the palette from the same pixels, which works only while GifMakePalette is
        // deterministic for equal input.
        GifMakePalette(rgba.data(), c.w, c.h, 8, &palette);
        const cv::Mat decoded = QelCVUtils::load_image(p);
        ASSERT_EQ(decoded.type(), CV_8UC4);
        ASSERT_EQ(decoded.cols, static_cast<int>(c.w));
        ASSERT_EQ(decoded.rows, static_cast<int>(c.h));
        for (uint32_t y = 0; y < c.h; ++y) {
            for (uint32_t x = 0; x < c.w; ++x) {
                const uint8_t* src = &rgba[(static_cast<size_t>(y) * c.w + x) * 4];
                const int e = mapped_entry(palette, src);
                const cv::Vec4b got = decoded.at<cv::Vec4b>(static_cast<int>(y), static_cast<int>(x));
                // The decoded image is in B, G, R, A order, so index 2 holds red.
                ASSERT_EQ(got[2], palette.r_values[e]) << x << "," << y;
                ASSERT_EQ(got[1], palette.g_values[e]);
                ASSERT_EQ(got[0], palette.b_values[e]);
                ASSERT_EQ(got[3], 255);
            }
        }
    }
}

TEST_F(GifWriterTest, BeginRefusesWhatItCannotWrite) {
    GifWriter writer;
    EXPECT_FALSE(GifBegin(&writer, path("missing/dir/x.gif").c_str(), 4, 4, 0));
    EXPECT_EQ(writer.file, nullptr);
    // GIF stores dimensions in 16 bits, so 70000 exceeds the limit of 65535.
    EXPECT_FALSE(GifBegin(&writer, path("wide.gif").c_str(), 70000, 2, 0));
    EXPECT_FALSE(GifBegin(&writer, path("empty.gif").c_str(), 0, 2, 0));
    // The size must be rejected before the file is created, leaving nothing on disk.
    EXPECT_FALSE(fs::exists(path("wide.gif")));
    const std::vector<uint8_t> px(16, 0);
    // After a failed begin the writer must refuse frames too.
    EXPECT_FALSE(GifWriteFrame(&writer, px.data(), 2, 2, 0, 8, false));
}

TEST_F(GifWriterTest, CloseReportsAStreamThatCouldNotBeWritten) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    GifWriter writer;
    // /dev/full opens normally but fails writes with a no-space error. Buffered output may hide
    // that until a flush, so the frame's result is ignored and only GifClose has to report it.
    ASSERT_TRUE(GifBegin(&writer, "/dev/full", 64, 64, 0));
    const std::vector<uint8_t> rgba = random_rgba(64, 64, 2);
    GifWriteFrame(&writer, rgba.data(), 64, 64, 0, 8, false);
    EXPECT_FALSE(GifClose(&writer));
}

}  // namespace
