// Opening the vision library on first use: a library that is missing, is no library or lacks a
// function gives a table whose every entry answers "model cannot be created" after one log line
// naming the path, and the adapter then answers as for an unusable model instead of crashing.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "conversion/library_manager.h"
#include "vision/vistrel_library.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

using quarnel::common::LibraryManager;
using quarnel::model::open_vistrel;
using quarnel::model::VistrelFunctions;
using quarnel::model::VistrelModel;
using namespace vision_test;

// The file of a shared library this program has loaded that holds none of the vision functions.
std::string unrelated_library() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(VistrelLibrary, UnusableLibrariesGiveTheMissingModelStatusAfterOneLogLine) {
    const std::filesystem::path folder = temp_root() / "unusable-library";
    std::filesystem::create_directories(folder / "text");
    std::ofstream(folder / "text" / "libVistrel.so") << "not a shared object\n";
    const std::string zlib = unrelated_library();
    ASSERT_FALSE(zlib.empty());
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"no file", (folder / "libVistrel.so").string()},
        {"not a library", (folder / "text" / "libVistrel.so").string()},
        {"lacks the functions", zlib},
    };
    const std::string model = model_dir("model-for-missing-library");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const VistrelFunctions table = open_vistrel(c.path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(table.loaded);
        EXPECT_EQ(occurrences(log, "Load Vistrel library failed. path=" + c.path + ", error="), 1u) << log;

        char info[4096] = {};
        EXPECT_EQ(table.sdk_model_info(model.c_str(), info), VISTREL_ERR_MODEL_CREATE);
        void* handle = nullptr;
        EXPECT_EQ(table.sdk_detection_layout_analysis_create(model.c_str(), &handle), VISTREL_ERR_MODEL_CREATE);
        EXPECT_EQ(handle, nullptr);
        const unsigned char bytes[4] = {1, 2, 3, 4};
        vt_image image{};
        EXPECT_EQ(table.sdk_image_decode(bytes, 4, &image), VISTREL_ERR_MODEL_CREATE);
        EXPECT_EQ(image.data, nullptr);
        // The adapter's own pixels are still freed (a leak would show under the sanitizers).
        vt_image own{static_cast<uint8_t*>(std::malloc(16)), 1, 4, 4};
        table.sdk_image_release(&own);
        EXPECT_EQ(own.data, nullptr);
    }
}

// The library this program links is found by its plain name and serves every function.
TEST(VistrelLibrary, TheLoadedLibraryIsFoundByItsName) {
    const VistrelFunctions table = open_vistrel("libVistrel.so");
    ASSERT_TRUE(table.loaded);
    char info[4096] = {};
    EXPECT_EQ(table.sdk_model_info(model_dir("model-by-name").c_str(), info), 0);
}

// The adapter in a process whose vision library is missing: every entry point answers as for a
// model that cannot be loaded, and the process carries on. Run in a fresh process, as the
// library is opened once per process.
TEST(VistrelLibraryDeathTest, AdapterWithoutTheLibraryAnswersTheModelCodes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::filesystem::path empty = temp_root() / "no-library-here";
            std::filesystem::create_directories(empty);
            quarnel::model::set_vistrel_library_path((empty / "libVistrel.so").string());
            const std::string model = model_dir("model-without-library");
            VistrelModel& vision = VistrelModel::get_instance();
            const int manager = LibraryManager::SetVistrelModel(model.c_str(), -1);
            const int set = vision.set_model_path(model, -1);
            void* handle = nullptr;
            const int create = vision.create_ocr_model(&handle, {3});
            std::vector<uint8_t> png = png_of(cv::Mat(20, 30, CV_8UC1, cv::Scalar(255)));
            vt_ocr_det* det = nullptr;
            vt_ocr_rec* rec = nullptr;
            vt_detection* found = nullptr;
            int count = 0;
            const int ocr = vision.ocr(png.data(), static_cast<int>(png.size()), {3}, &det, &rec, &count);
            const int layout = vision.layout_analysis(png.data(), static_cast<int>(png.size()), &found, &count);
            const int seal = vision.stamp_detection(png.data(), static_cast<int>(png.size()), &found, &count);
            vt_image colour{};
            const int magic = vision.magic_color(png.data(), static_cast<int>(png.size()), &colour);
            vision.release_model();
            std::fprintf(stderr, "codes manager=%d set=%d create=%d ocr=%d layout=%d seal=%d colour=%d\n", manager, set,
                         create, ocr, layout, seal, magic);
            std::exit(handle == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "Load Vistrel library failed. path=.*no-library-here/libVistrel.so, error=.*"
        "codes manager=29 set=82 create=82 ocr=82 layout=41 seal=41 colour=41");
}

}  // namespace
