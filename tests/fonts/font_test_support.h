#pragma once
// Shared fixtures of the font tests: the installed catalogue (scanned once), well-known font
// files from the Debian packages the project installs, temporary directories and a HOME override.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "model/font_info.h"

namespace fonts_test {

inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kLiberationSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
inline const std::string kLiberationSansItalic = "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
inline const std::string kLaksaman = "/usr/share/fonts/truetype/tlwg/Laksaman.ttf";

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The installed catalogue, scanned once per test program and also installed in FontDataBase.
inline const std::vector<olvan::common::FontInfo>& catalogue() {
    static const std::vector<olvan::common::FontInfo> fonts = [] {
        auto list = quarnel::base::FontScanner::scan_system_fonts();
        olvan::font::FontDataBase::get_instance().set_font_info(std::vector<olvan::common::FontInfo>(list));
        return list;
    }();
    if (olvan::font::FontDataBase::get_font_info().size() != fonts.size()) {
        olvan::font::FontDataBase::get_instance().set_font_info(std::vector<olvan::common::FontInfo>(fonts));
    }
    return fonts;
}

// The catalogue record of Liberation Sans (the face Word's "Arial" stands on here) with its metrics
// loaded and Word's target profiles set up; an empty record when it is not installed.
inline const olvan::common::FontInfo& liberation_sans_with_metrics() {
    catalogue();
    font::WordTargetProfileRegistry::initialize(catalogue());
    for (const auto& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.postscript_name == "LiberationSans") {
            quarnel::base::FontScanner::load_font_metrics(face);
            return face;
        }
    }
    static const olvan::common::FontInfo none;
    return none;
}

// The catalogue record of the installed face with this PostScript name (a copy).
inline olvan::common::FontInfo installed_face(const std::string& postscript_name) {
    for (const auto& face : catalogue()) {
        if (face.postscript_name == postscript_name) return face;
    }
    return {};
}

// A record naming one face of a font file, filled like the catalogue does.
inline olvan::common::FontInfo face_of(const std::string& path, int index = 0) {
    std::vector<olvan::common::FontInfo> faces;
    quarnel::base::FontScanner::parse_font_file(path, faces);
    for (auto& face : faces) {
        if (face.face_index == index) return face;
    }
    return {};
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_fonts_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points HOME elsewhere (or unsets it) for the life of the object.
class HomeOverride {
public:
    explicit HomeOverride(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value) {
            setenv("HOME", value->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    ~HomeOverride() {
        if (old_) {
            setenv("HOME", old_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace fonts_test
