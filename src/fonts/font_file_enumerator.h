#pragma once
// Finds the font files installed on the machine.

#include <string>
#include <vector>

namespace quarnel::base {

class FontFileEnumerator {
public:
    // Existing font directories ("/usr/share/fonts", "/usr/local/share/fonts", and under HOME
    // ".local/share/fonts" and ".fonts"), canonical, without duplicates, in search order.
    static std::vector<std::string> font_directories();

    // True when the file name's extension (lower-cased) is a font extension.
    static bool is_font_file(const std::string& path);

    // Appends the font files found under `directory` (recursively, following symbolic links to
    // directories, each directory walked once) to `files`.
    static void scan_directory(const std::string& directory, std::vector<std::string>& files);

    // Every font file of every font directory, canonical, without duplicates, sorted by bytes.
    static std::vector<std::string> enumerate();

    // Weakly canonical form of `path`; the input unchanged when that fails.
    static std::string canonical_path_with_retry(const std::string& path);
};

}  // namespace quarnel::base
