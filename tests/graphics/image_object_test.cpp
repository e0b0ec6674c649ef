// Image objects: views, fills, spill files shared by copies, clearing, cropping and saving.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "graphics/cv_utils.h"

namespace fs = std::filesystem;
using olvan::common::ImageObject;
using olvan::common::Rect;
using quarnel::utils::QelCVUtils;

namespace {

// Spill files go to TMPDIR, which each test points at a folder of its own.
class ImageObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TMPDIR");
        // The value is copied because a later setenv may invalidate the pointer from getenv. It is
        // saved before the assertion below, as gtest runs TearDown even when SetUp fails.
        old_tmpdir_ = old ? old : "";
        had_tmpdir_ = old != nullptr;
        char pattern[] = "/tmp/qel_imgobj_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    // A variable that was unset is removed again and not set to an empty string, which other code
    // could tell apart.
    void TearDown() override {
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }

    // The search is recursive because spill files lie in a work folder below TMPDIR. rfind with
    // position 0 tests for the prefix, so pictures the tests save themselves are not counted. The
    // order of the result is unspecified.
    std::vector<fs::path> spill_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            if (e.path().filename().string().rfind("qelpdf_image_", 0) == 0) out.push_back(e.path());
        }
        return out;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

// A raster whose pixels all differ from their neighbours, so a lost or shifted byte shows.
cv::Mat patterned(int rows, int cols, int channels) {
    cv::Mat m(rows, cols, CV_8UC(channels));
    uint8_t* p = m.data;
    // A newly allocated matrix has no gaps between rows, so one flat loop reaches every byte.
    const size_t n = m.total() * m.elemSize();
    // The value depends on the index alone: bytes 0, 1, 2 and 7 are 0, 131, 6 and 150. Two calls
    // with the same arguments therefore give equal rasters, which the tests use to rebuild an
    // expected picture.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 131 + i / 7) & 0xFF);
    return m;
}

// Size and type are compared first because cv::norm throws when they differ. A largest difference
// of 0 means that every byte is equal.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A placement with a positive width and height, which an object needs before it can be saved. It
// need not match the pixel size.
const Rect kPlace{0.0f, 0.0f, 100.0f, 50.0f};

TEST_F(ImageObjectTest, SpillThresholdAndFactor) {
    struct Case {
        int rows, cols, channels;
        // Multiplies the raster's byte count before the comparison with the threshold: 4096 x 1024
        // x 4 is 16 MiB, and with factor 2 it reaches 32 MiB and spills.
        uint64_t factor;
        bool spilled;
    };
    const Case cases[] = {
        {4096, 2048, 4, 1, true},   // 33,554,432 bytes: exactly the threshold
        {4095, 2048, 4, 1, false},  // one row less
        {4096, 1024, 4, 2, true},   // 16 MiB used twice
        {4096, 1024, 4, 1, false}, {4096, 1024, 4, 0, false},
    };
    for (const Case& c : cases) {
        ImageObject image;
        const cv::Mat m(c.rows, c.cols, CV_8UC(c.channels), cv::Scalar::all(3));
        QelCVUtils::mat_to_image_object_in_memory(m, image, kPlace);
        EXPECT_EQ(QelCVUtils::spill_image_object_data(image, c.factor), c.spilled)
            << c.rows << "x" << c.cols << " factor " << c.factor;
        EXPECT_EQ(image.is_spilled, c.spilled);
        // The pixels are held in one place only: once they are in the file the buffer is empty,
        // while the sizes stay set.
        EXPECT_EQ(image.pixels.empty(), c.spilled);
        EXPECT_EQ(image.pixel_width, c.cols);
        QelCVUtils::clear_image_object_data(image);
    }
    // A fill spills at the threshold by itself.
    ImageObject big;
    QelCVUtils::mat_to_image_object(cv::Mat(4096, 2048, CV_8UC4, cv::Scalar::all(9)), big, kPlace);
    EXPECT_TRUE(big.is_spilled);
    ImageObject small;
    QelCVUtils::mat_to_image_object(cv::Mat(4095, 2048, CV_8UC4, cv::Scalar::all(9)), small, kPlace);
    EXPECT_FALSE(small.is_spilled);
}

TEST_F(ImageObjectTest, SpillFilesArePrivateNumberedAndWrittenOnce) {
    ImageObject a, b;
    QelCVUtils::mat_to_image_object_in_memory(patterned(512, 512, 4), a, kPlace);
    QelCVUtils::mat_to_image_object_in_memory(patterned(512, 512, 4), b, kPlace);
    // 512 x 512 x 4 is 1,048,576 bytes; times 1000 that is far above the threshold, so a small
    // raster is enough to force a spill.
    ASSERT_TRUE(QelCVUtils::spill_image_object_data(a, 1000));
    ASSERT_TRUE(QelCVUtils::spill_image_object_data(b, 1000));
    ASSERT_EQ(spill_files().size(), 2u);
    // A repeated call reports success but must not write a second file.
    EXPECT_TRUE(QelCVUtils::spill_image_object_data(a, 1000));  // already spilled
    EXPECT_EQ(spill_files().size(), 2u);

    const std::regex name(R"(qelpdf_image_(\d+)_(\d+)\.png)");
    std::smatch ma, mb;
    const std::string fa = fs::path(a.spill_path).filename().string();
    const std::string fb = fs::path(b.spill_path).filename().string();
    ASSERT_TRUE(std::regex_match(fa, ma, name)) << fa;
    ASSERT_TRUE(std::regex_match(fb, mb, name)) << fb;
    // The second number in the name is a counter, so two spills in a row differ by exactly one.
    // This holds only if nothing else spills between them.
    EXPECT_EQ(std::stoull(mb[2].str()), std::stoull(ma[2].str()) + 1);
    // In the process's work folder in TMPDIR.
    EXPECT_EQ(fs::path(a.spill_path).parent_path().parent_path(), dir_);
    EXPECT_EQ(fs::path(a.spill_path).parent_path().filename().string().rfind("qelpdf-work-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(a.spill_path.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Copies name the same spill file; clearing one copy must not take the pixels of the others.
TEST_F(ImageObjectTest, CopiesSharingASpillFileKeepTheirPixels) {
    const cv::Mat original = patterned(300, 200, 3);
    ImageObject a;
    QelCVUtils::mat_to_image_object_in_memory(original, a, kPlace);
    ASSERT_TRUE(QelCVUtils::spill_image_object_data(a, 1000));
    // Copying duplicates the reference and not the file, so from here four objects share one spill
    // file.
    ImageObject b = a;
    std::vector<ImageObject> more(2, a);
    ASSERT_EQ(spill_files().size(), 1u);

    QelCVUtils::clear_image_object_data(a);
    EXPECT_FALSE(QelCVUtils::has_image_data(a));
    // For a spilled object the view is read back from the file, so this fails if clearing the
    // first copy deleted it.
    EXPECT_TRUE(same_pixels(QelCVUtils::image_object_to_mat_view(b), original));
    EXPECT_TRUE(QelCVUtils::can_save_image_by_object(b));

    // Refilling a copy lets go of the file as well, and so does destroying one.
    QelCVUtils::mat_to_image_object_in_memory(patterned(2, 2, 1), more[0], kPlace);
    // Destroys both remaining elements, the refilled one and the one still holding the file, which
    // leaves b as the last holder.
    more.clear();
    EXPECT_TRUE(same_pixels(QelCVUtils::image_object_to_mat(b), original));
    ASSERT_EQ(spill_files().size(), 1u);

    QelCVUtils::clear_image_object_data(b);  // the last copy
    EXPECT_TRUE(spill_files().empty());
}

TEST_F(ImageObjectTest, SpilledRastersReadBackWithTheirChannels) {
    for (int channels : {1, 3, 4}) {
        // The width is rounded up so that each raster reaches the threshold: three channels give
        // 2731 columns and 4096 x 2731 x 3 = 33,558,528 bytes, while one and four channels land
        // exactly on 33,554,432.
        const cv::Mat original = patterned(4096, (8192 + channels - 1) / channels, channels);
        ImageObject image;
        QelCVUtils::mat_to_image_object(original, image, kPlace);
        ASSERT_TRUE(image.is_spilled) << channels;
        EXPECT_EQ(image.channels, channels);
        EXPECT_TRUE(same_pixels(QelCVUtils::image_object_to_mat_view(image), original)) << channels;
        // A spilled image saved as .png is the spill file itself; as .PNG it is written anew.
        ASSERT_TRUE(QelCVUtils::save_image_by_object(image, path("copy.png")));
        std::ifstream s(image.spill_path, std::ios::binary), c(path("copy.png"), std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(s), {}, std::istreambuf_iterator<char>(c)));
        ASSERT_TRUE(QelCVUtils::save_image_by_object(image, path("copy.PNG")));
        // IMREAD_UNCHANGED keeps one and four channels as stored; the default flag would turn them
        // into BGR and the comparison would fail on the type.
        EXPECT_TRUE(same_pixels(cv::imread(path("copy.PNG"), cv::IMREAD_UNCHANGED), original));
        QelCVUtils::clear_image_object_data(image);
    }
}

// A writer that lets pictures wait in spill files until it writes them must write the same file
// as had they stayed in memory: a PNG is then encoded again from the pixels read back.
TEST_F(ImageObjectTest, ASpilledPictureWrittenWithoutItsSpillFileHasTheBytesOfOneNeverSpilled) {
    const auto bytes_of = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const int channels : {1, 3, 4}) {
        for (const std::string ext : {".png", ".jpg"}) {
            const std::string label = std::to_string(channels) + ext;
            ImageObject kept;
            // At most 48 x 64 x 4 = 12,288 bytes, so this fill stays in memory.
            QelCVUtils::mat_to_image_object(patterned(48, 64, channels), kept, kPlace);
            ASSERT_FALSE(kept.is_spilled) << label;
            ImageObject spilled = kept;
            // With the threshold itself as the factor, a raster of even one byte reaches it, so
            // the spill is forced at any size.
            ASSERT_TRUE(QelCVUtils::spill_image_object_data(spilled, QelCVUtils::kSpillThreshold)) << label;
            ASSERT_TRUE(spilled.pixels.empty()) << label;
            ASSERT_TRUE(QelCVUtils::save_image_by_object(kept, path("kept" + ext))) << label;
            // The last argument keeps the spill file from serving as the output, so the PNG too is
            // encoded again from the pixels read back.
            ASSERT_TRUE(QelCVUtils::save_image_by_object(spilled, path("spilled" + ext), false)) << label;
            const std::string expected = bytes_of(path("kept" + ext));
            // bytes_of returns an empty string for a file it cannot open; without this check two
            // missing files would count as equal.
            ASSERT_FALSE(expected.empty()) << label;
            EXPECT_EQ(bytes_of(path("spilled" + ext)), expected) << label;
            QelCVUtils::clear_image_object_data(spilled);
        }
    }
}

TEST_F(ImageObjectTest, FillTakesOnlyValidRectsAndSetsTheLayout) {
    ImageObject image;
    image.rect = Rect{1, 2, 3, 4};
    // The left and right edges coincide, so the rect is refused and the old one stays, yet the
    // pixels and their layout are still taken.
    QelCVUtils::mat_to_image_object(patterned(3, 4, 3), image, Rect{5, 5, 5, 9});
    EXPECT_EQ(image.rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(image.pixel_layout, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QelCVUtils::mat_to_image_object(patterned(3, 4, 3), image, Rect{nan, 0, 5, 9});
    EXPECT_EQ(image.rect, (Rect{1, 2, 3, 4}));
    // A slightly negative edge is valid for a placement; only an empty or NaN rect is turned down.
    QelCVUtils::mat_to_image_object(patterned(3, 4, 1), image, Rect{-0.5f, 0, 5, 9});
    EXPECT_EQ(image.rect, (Rect{-0.5f, 0, 5, 9}));
    EXPECT_EQ(image.pixel_layout, 0);
    // 3 x 4 pixels of one byte: the 36 bytes of the previous fill are replaced, not added to.
    EXPECT_EQ(image.pixels.size(), 12u);

    // A view shares the bytes; a copy owns them.
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
    // Since the view points into the object's buffer, it must not be used after the object is
    // refilled, cleared or destroyed.
    EXPECT_EQ(view.data, image.pixels.data());
    EXPECT_NE(QelCVUtils::image_object_to_mat(image).data, image.pixels.data());

    // A non-continuous region is packed row by row.
    const cv::Mat big = patterned(10, 10, 3);
    // The region is 4 pixels (12 bytes) wide inside rows of 30 bytes. Copying its 60 bytes in one
    // block would pick up neighbouring pixels.
    const cv::Mat roi = big(cv::Rect(2, 3, 4, 5));
    QelCVUtils::mat_to_image_object(roi, image, kPlace);
    EXPECT_TRUE(same_pixels(QelCVUtils::image_object_to_mat_view(image), roi));

    // Two channels are stored but have no view.
    QelCVUtils::mat_to_image_object(cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2)), image, kPlace);
    // Having data does not mean that it can be shown or saved: this object passes the first check
    // and fails the two below.
    EXPECT_TRUE(QelCVUtils::has_image_data(image));
    EXPECT_TRUE(QelCVUtils::image_object_to_mat_view(image).empty());
    EXPECT_FALSE(QelCVUtils::save_image_by_object(image, path("two.png")));
}

TEST_F(ImageObjectTest, ClearLeavesFilesItDidNotSpill) {
    const std::string foreign = path("foreign.png");
    ASSERT_TRUE(cv::imwrite(foreign, patterned(8, 8, 3)));
    ImageObject image;
    // The fields are set by hand, so the object names a spill file that did not come from
    // spill_image_object_data.
    image.pixel_width = image.pixel_height = 8;
    image.channels = 3;
    image.is_spilled = true;
    image.spill_path = foreign;
    image.rect = kPlace;
    EXPECT_TRUE(QelCVUtils::can_save_image_by_object(image));
    QelCVUtils::clear_image_object_data(image);
    // Clearing resets the object completely but deletes only files that the spill code created.
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(image.rect, (Rect{0, 0, 0, 0}));
    EXPECT_EQ(image.pixel_width, 0);
    EXPECT_TRUE(image.spill_path.empty());
    EXPECT_FALSE(image.is_spilled);

    // A spill file that vanished: no view, nothing to save, though the object still names it.
    image.pixel_width = image.pixel_height = 8;
    image.channels = 3;
    image.is_spilled = true;
    image.spill_path = path("gone.png");
    image.rect = kPlace;
    EXPECT_TRUE(QelCVUtils::has_image_data(image));
    EXPECT_TRUE(QelCVUtils::image_object_to_mat_view(image).empty());
    // Unlike has_image_data, this check notices that the file is gone, so it is the one to ask
    // before a write.
    EXPECT_FALSE(QelCVUtils::can_save_image_by_object(image));
}

TEST_F(ImageObjectTest, CanSaveNeedsAPlaceASizeAndEnoughBytes) {
    ImageObject image;
    QelCVUtils::mat_to_image_object(patterned(5, 6, 4), image, kPlace);
    EXPECT_TRUE(QelCVUtils::can_save_image_by_object(image));
    ImageObject flat = image;
    flat.rect.right = flat.rect.left;
    EXPECT_FALSE(QelCVUtils::can_save_image_by_object(flat));
    ImageObject short_buffer = image;
    // The raster needs 5 x 6 x 4 = 120 bytes; with 119 a writer would read past the end of the
    // buffer.
    short_buffer.pixels.resize(short_buffer.pixels.size() - 1);
    EXPECT_FALSE(QelCVUtils::can_save_image_by_object(short_buffer));
    ImageObject no_size = image;
    no_size.pixel_height = 0;
    EXPECT_FALSE(QelCVUtils::can_save_image_by_object(no_size));

    std::vector<uint8_t> png;
    ASSERT_TRUE(QelCVUtils::encode_image_by_object(image, "png", png));
    EXPECT_TRUE(same_pixels(cv::imdecode(png, cv::IMREAD_UNCHANGED), patterned(5, 6, 4)));
    EXPECT_FALSE(QelCVUtils::encode_image_by_object(image, "", png));
    // The vector held the PNG encoded above, so a refused format has to empty it.
    EXPECT_TRUE(png.empty());
    ASSERT_TRUE(QelCVUtils::save_image_by_object(image, path("saved.bmp")));
}

TEST_F(ImageObjectTest, CropClampsToTheMatrixAndRefusesBadRects) {
    const cv::Mat m = patterned(100, 100, 3);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Rect rect;
        int rows, cols, x0, y0;
    };
    // Edges are cut to whole pixels: 10.9 to 20.1 becomes 10 to 20, ten columns, and 0.2 to 0.9
    // becomes 0 to 0, nothing. Right and bottom edges, even infinite ones, are clamped to 100, but
    // a negative or NaN edge refuses the whole crop.
    const Case cases[] = {
        {{10.9f, 5.2f, 20.1f, 8.0f}, 3, 10, 10, 5},
        {{10, -0.5f, 20, 8}, 0, 0, 0, 0},
        {{90, 95, 150, 300}, 5, 10, 90, 95},
        {{150, 150, 200, 200}, 0, 0, 0, 0},
        {{10, 10, 10, 20}, 0, 0, 0, 0},
        {{10, 10, inf, inf}, 90, 90, 10, 10},
        {{nan, 10, 20, 20}, 0, 0, 0, 0},
        {{0.2f, 0.2f, 0.9f, 0.9f}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const cv::Mat crop = QelCVUtils::image_crop(m, c.rect);
        EXPECT_EQ(crop.rows, c.rows) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(crop.cols, c.cols);
        if (!crop.empty()) {
            EXPECT_TRUE(same_pixels(crop, m(cv::Rect(c.x0, c.y0, c.cols, c.rows))));
            // The crop is a copy, so it stays valid after the source matrix goes.
            EXPECT_NE(crop.data, m.data);
        }
    }
    ImageObject image;
    QelCVUtils::mat_to_image_object(m, image, kPlace);
    // cv::Size takes the width first: columns 10 to 20 and rows 10 to 30 give 10 x 20.
    EXPECT_EQ(QelCVUtils::image_crop(image, Rect{10, 10, 20, 30}).size(), cv::Size(10, 20));
    EXPECT_TRUE(QelCVUtils::image_crop(ImageObject{}, Rect{10, 10, 20, 30}).empty());
}

}  // namespace
