// Each format names its output by the rule its traits carry: a free name with the format's
// extension is taken as given, any other falls back to the input's stem with that extension.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "format_traits_of.h"
#include "utils/file_manager.h"

namespace {

namespace fs = std::filesystem;
using olvan::common::ConvertType;
using quarnel::utils::FileManager;
using quarnel::utils::OutputNamingOptions;

// Runs two naming calls per format against a fresh folder: one with the format's own extension,
// one with a foreign one.
TEST(FormatNamingTest, EachFormatNamesItsOutputFile) {
    std::string templ = (fs::temp_directory_path() / "format_naming_XXXXXX").string();
    // mkdtemp replaces the trailing X's inside templ itself, so dir must be built from templ only
    // after this call.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;
    const struct {
        ConvertType type;
        const char* ext;
    } cases[] = {
        {olvan::common::kConvertDocx, ".docx"},   {olvan::common::kConvertXlsx, ".xlsx"},
        {olvan::common::kConvertPptx, ".pptx"},   {olvan::common::kConvertHtml, ".html"},
        {olvan::common::kConvertMarkdown, ".md"}, {olvan::common::kConvertRtf, ".rtf"},
        {olvan::common::kConvertTxt, ".txt"},     {olvan::common::kConvertJson, ".json"},
        {olvan::common::kConvertPdf, ".pdf"},     {olvan::common::kConvertOfd, ".ofd"},
        {olvan::common::kConvertImage, ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        OutputNamingOptions options;
        // With one page selected the image format names a single file rather than a folder, and
        // type 3 is what makes .png its expected extension.
        options.selected_page_count = 1;
        options.image_type = 3;  // png
        const auto naming = qel_test::traits_of(c.type).output_naming;
        FileManager fm;
        fm.set_input_file("/in/a.pdf");
        // The test puts no file in the new folder, so this name is free and must come back
        // unchanged.
        const std::string given = (dir / (std::string("report") + c.ext)).string();
        EXPECT_EQ(fm.set_output_directory(options, naming, given), given);
        // No format in the table owns .bin, so for .docx the expected result is a.docx in the same
        // folder, with the stem taken from /in/a.pdf.
        const std::string other = (dir / "report.bin").string();
        EXPECT_EQ(fm.set_output_directory(options, naming, other), (dir / (std::string("a") + c.ext)).string());
    }
    // Passing an error_code keeps a failed cleanup from throwing out of the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
