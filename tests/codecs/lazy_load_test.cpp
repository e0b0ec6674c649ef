// A host of the shared object that links no image codec library itself: the library must open
// OpenCV's codecs only when an image is read or written, so a host that merely loads it, counts
// pages never maps them (nor the format libraries they depend on).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "minimal_pdf.h"
#include "quarnel_conversion_sdk.h"

namespace {

namespace fs = std::filesystem;

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

CConvertOptions options_for_image(int type) {
    CConvertOptions o;
    std::memset(&o, 0, sizeof o);
    o.include_images = true;
    o.image_scale = 1.0f;
    o.image_type = type;  // 0 JPEG, 3 PNG
    std::snprintf(o.page_ranges, sizeof o.page_ranges, "1");
    return o;
}

// A JSON package holds PNG page images and pictures, which wait in PNG files until the save:
// all of it is PNG the library writes and reads back itself, so the codec library and its
// format libraries stay unopened through the whole conversion.
TEST(ImageCodecLoading, JsonPackageNeverOpensTheCodecs) {
    char dir_template[] = "/tmp/qel_codecs_json_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;
    const std::string pdf = (dir / "letter.pdf").string();
    ASSERT_EQ(qel_write_minimal_pdf(pdf.c_str(), 2, 612, 792), 0);

    QELPDF_Initialize(nullptr);
    QELPDF_SetLogger(false, false);
    CConvertOptions o;
    std::memset(&o, 0, sizeof o);
    o.include_images = true;
    CConvertCallback callback{};
    const std::string json = (dir / "letter.json").string();
    ASSERT_EQ(QELPDF_StartPDFToJson(pdf.c_str(), "", json.c_str(), o, &callback), 0);
    const fs::path package = dir / "letter.zip";
    ASSERT_TRUE(fs::exists(package));
    EXPECT_GT(fs::file_size(package), 0u);
    EXPECT_FALSE(mapped("libopencv_imgcodecs"));
    EXPECT_FALSE(mapped("libgdal"));

    QELPDF_Release();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(ImageCodecLoading, CodecsAreOpenedByTheFirstImageWriteOnly) {
    char dir_template[] = "/tmp/qel_codecs_lazy_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;
    const std::string pdf = (dir / "letter.pdf").string();
    ASSERT_EQ(qel_write_minimal_pdf(pdf.c_str(), 1, 612, 792), 0);

    QELPDF_Initialize(nullptr);
    QELPDF_SetLogger(false, false);
    ASSERT_GT(QELPDF_GetPageCount(pdf.c_str(), ""), 0);
    EXPECT_FALSE(mapped("libopencv_imgcodecs")) << "opened before any image was read or written";
    EXPECT_FALSE(mapped("libgdal"));

    const auto signature_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        char signature[8] = {};
        in.read(signature, sizeof signature);
        return std::string(signature, 8);
    };
    // PNG pages are written on libpng: still nothing of the codec library.
    CConvertCallback callback{};
    const std::string png = (dir / "page.png").string();
    ASSERT_EQ(QELPDF_StartPDFToImage(pdf.c_str(), "", png.c_str(), options_for_image(3), &callback), 0);
    EXPECT_EQ(signature_of(png), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_FALSE(mapped("libopencv_imgcodecs"));
    // A JPEG page is the first write that needs it.
    const std::string jpg = (dir / "page.jpg").string();
    ASSERT_EQ(QELPDF_StartPDFToImage(pdf.c_str(), "", jpg.c_str(), options_for_image(0), &callback), 0);
    EXPECT_EQ(signature_of(jpg).substr(0, 3), std::string("\xff\xd8\xff", 3));
    EXPECT_TRUE(mapped("libopencv_imgcodecs"));

    QELPDF_Release();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
