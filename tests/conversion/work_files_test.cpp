// Temporary work of whole conversions: it lives in TMPDIR, none of it stays behind, and a page
// image that cannot wait in a temporary file is kept rather than dropped.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "fixtures.h"
#include "formats/quarnel_conversion.h"
#include "utils/work_folder.h"

namespace {

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

using StartFn = int (*)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*);

int full_disk(const std::string&) { return ENOSPC; }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) names.push_back(e.path().lexically_relative(dir));
    return names;
}

// A scratch folder with TMPDIR pointed into it for the test, and the file layer's writes failing
// as on a full disk while `fail_writes` is set.
class WorkFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        char pattern[] = "/tmp/qel_work_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "tmp");
        fs::create_directories(dir_ / "out");
        const char* old = getenv("TMPDIR");
        if (old != nullptr) old_tmpdir_ = old;
        had_tmpdir_ = old != nullptr;
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        ASSERT_TRUE(qel_fixtures::write_long_pdf((dir_ / "long.pdf").string(), 3));
    }
    void TearDown() override {
        quarnel::utils::set_write_failure_hook(nullptr);
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }
    int convert(StartFn start, const std::string& input, const std::string& output, const ConvertOptions& o,
                bool fail_writes) {
        quarnel::utils::set_write_failure_hook(fail_writes ? full_disk : nullptr);
        const int rc = start(input.c_str(), "", output.c_str(), o, nullptr);
        quarnel::utils::set_write_failure_hook(nullptr);
        return rc;
    }

    fs::path dir_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

// JSON with page images on a full temporary folder: the images that cannot wait in temporary
// files wait in memory, and the package still holds every page image.
TEST_F(WorkFilesTest, JsonKeepsItsPageImagesWhenTheTemporaryFolderIsFull) {
    ConvertOptions o;
    o.include_images = true;
    const fs::path out = dir_ / "out" / "long.zip";
    ASSERT_EQ(convert(QELPDFConversion::StartPDFToJson, (dir_ / "long.pdf").string(), out.string(), o, true), 0);
    EXPECT_EQ(names_in(dir_ / "tmp"), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"long.zip"});
    int err = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(archive, nullptr);
    for (int page = 1; page <= 3; ++page) {
        const std::string name = "page/page_" + std::to_string(page) + ".png";
        zip_stat_t st;
        ASSERT_EQ(zip_stat(archive, name.c_str(), 0, &st), 0) << name;
        EXPECT_GT(st.size, 1000u) << name;
    }
    zip_close(archive);
}

}  // namespace
