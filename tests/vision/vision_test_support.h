#pragma once
// Model directories and pictures for the vision tests: a folder with the stand-in library's
// manifest (optionally with scripted answers), and encoded pictures in memory.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "vision/vistrel_model.h"

namespace vision_test {

// A private folder in the temporary folder, removed with its contents when the holder goes (for
// the shared root below: when the test program exits).
class TempRoot {
public:
    TempRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_vision_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~TempRoot() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path temp_root() {
    static const TempRoot root;
    return root.path();
}

// A model folder named `name` whose manifest provides `provides` (a JSON array text) and holds
// `scripted` (a JSON array text) as its scripted answers.
inline std::string model_dir(
    const std::string& name, const std::string& scripted = "[]",
    const std::string& provides = R"(["ocr","layout","table","orientation","dewarp","magic_color","seal"])") {
    const std::filesystem::path dir = temp_root() / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "vistrel_manifest.json")
        << R"({"format":"vistrel-standin","version":1,"provides":)" << provides << R"(,"scripted":)" << scripted << "}";
    return dir.string();
}

inline std::vector<uint8_t> png_of(const cv::Mat& mat) {
    std::vector<uint8_t> bytes;
    cv::imencode(".png", mat, bytes);
    return bytes;
}

// Back to the state of a process that never set a model.
inline void reset_no_model() {
    auto& model = quarnel::model::VistrelModel::get_instance();
    model.release_model();
    model.set_model_count(1, 1);
    (void)model.set_model_path("", -1);
}

}  // namespace vision_test
