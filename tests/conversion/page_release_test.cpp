// A long document keeps every page's blocks until the save: the text formats let go of picture
// rasters they do not need in memory once a page is processed. Plain text drops them (it never
// reads pixels); JSON parks them in temporary files and reads the same pixels back at the save.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "../api/minimal_pdf.h"
#include "conversion/conversion_routine.h"
#include "conversion/library_manager.h"
#include "graphics/qel_cv_utils.h"
#include "output/text/json.h"
#include "output/text/txt.h"

namespace fs = std::filesystem;
using namespace olvan::common;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::utils::QelCVUtils;

namespace {

void for_each_picture(std::vector<Page>& pages, const std::function<void(ImageObject&)>& fn) {
    auto blocks = [&](std::vector<PageObject>& list) {
        for (PageObject& b : list) {
            if (ImageObject* image = b.get_image()) fn(*image);
        }
    };
    for (Page& page : pages) {
        for (auto& section : page.sections) {
            for (auto& column : section.columns) blocks(column.objects);
            blocks(section.flow_objects);
        }
        blocks(page.headers);
        blocks(page.footers);
        for (auto& frame : page.fat_objects) blocks(frame.objects);
        for (ImageObject& image : page.images) fn(image);
    }
}

// Runs the real format and looks at the pictures between the page processing and the save.
template <class Format>
struct Inspected : Format {
    using Format::Format;
    int pictures = 0;
    int in_memory = 0;
    int spilled_readable = 0;
    int process_pages() override {
        const int rc = Format::process_pages();
        for_each_picture(this->document.pages, [&](ImageObject& image) {
            ++pictures;
            if (image.has_pixels_in_memory()) ++in_memory;
            if (image.is_spilled && !QelCVUtils::image_object_to_mat_view(image).empty()) {
                ++spilled_readable;
            }
        });
        return rc;
    }
};

class PageRelease : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_release_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Three pages, each with filled boxes that become drawn pictures.
        pdf = (dir / "boxes.pdf").string();
        ASSERT_EQ(qel_write_pdf_with_content(pdf.c_str(), 3, 612, 792,
                                             "1 0 0 rg 50 600 80 60 re f 0 0 1 rg 450 200 80 60 re f"),
                  0);
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        options.include_images = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string pdf;
    ConvertOptions options;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(PageRelease, PlainTextDropsPictureRastersAndWritesWhatItWroteBefore) {
    const std::string out = (dir / "inspected.txt").string();
    Inspected<quarnel::conversion::Txt> c(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ASSERT_EQ(c.process_pages(), 0);
    ASSERT_EQ(c.save_document(), 0);
    EXPECT_GE(c.pictures, 3);  // the drawings of every page were kept as pictures...
    EXPECT_EQ(c.in_memory, 0);  // ...without their pixels
    // Whatever the pictures held, the text is the same as a plain conversion with pictures off.
    ConvertOptions no_images = options;
    no_images.include_images = false;
    const std::string plain = (dir / "plain.txt").string();
    ASSERT_EQ(quarnel::conversion::Convert<quarnel::conversion::Txt>(pdf.c_str(), "", plain.c_str(),
                                                                    no_images, nullptr),
              0);
    const std::string text = read_file(out);
    EXPECT_EQ(text, read_file(plain));
    for (const char* line : {"Page 1 of the test file", "Page 3 of the test file"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(PageRelease, JsonParksPictureRastersInFilesThatReadBackAtTheSave) {
    const std::string out = (dir / "inspected.zip").string();
    Inspected<quarnel::conversion::Json> c(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ASSERT_EQ(c.process_pages(), 0);
    EXPECT_GE(c.pictures, 3);
    EXPECT_EQ(c.in_memory, 0);
    EXPECT_EQ(c.spilled_readable, c.pictures);
    ASSERT_EQ(c.save_document(), 0);
    // The save read the parked pictures: the package was written.
    EXPECT_GT(fs::file_size(out), 0u);
}
