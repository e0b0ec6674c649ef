// Helpers of the tests of package writers: a private temporary folder and an archive read back
// with libzip's own reader.
#pragma once

#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qel_test {

// A new private folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& prefix = "qel_test_") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct ZipEntry {
    std::string name;
    std::string data;
    zip_uint16_t method = 0;
};

// The entries of an archive in archive order: names, bytes and compression method; empty when the
// archive cannot be opened or fails libzip's consistency check.
inline std::vector<ZipEntry> read_zip_entries(const std::filesystem::path& path) {
    std::vector<ZipEntry> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (za == nullptr) return out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method};
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            if (st.size > 0) zip_fread(f, e.data.data(), st.size);
            zip_fclose(f);
        }
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

}  // namespace qel_test
