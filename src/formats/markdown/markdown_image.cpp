/*
 * Builds the HTML fragment of an image and decides what its source attribute points to. All the
 * work happens in the constructor, which also enters a local file in the registry shared with the
 * document; rendering later only prints the finished tree. The file itself is not read here, so it
 * must still exist when the package is saved.
 */
#include "formats/markdown/markdown_image.h"

#include <filesystem>

#include "utils/string_utils.h"

namespace qelmarkdown {

using quarnel::utils::StringUtils;

namespace {

bool is_web_address(const std::string& path) { return path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0; }

// The extension of the file name of `path`, dot included: from the name's last "." when that is
// not its first character; empty otherwise.
std::string file_extension(const std::string& path) {
    // The folder part is cut off first, so a dot in a folder name is not taken for an extension:
    // "a.b/pic" gives none, "a/scan.v2.jpg" gives ".jpg" and "a/.png" gives none.
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot);
}

}  // namespace

Image::Image(std::shared_ptr<ImageInfo> registry, const std::string& path, const std::string& alt, int32_t height,
             int32_t width, const std::string& align)
    : info(std::move(registry)) {
    pugi::xml_node div = document.append_child("div");
    div.append_attribute("style").set_value(
        StringUtils::clean_xml_text("text-align: " + align + "; display: block;").c_str());
    img_node = div.append_child("img");
    // Resolving the name has a side effect: for an existing local file it takes the next image
    // number.
    img_node.append_attribute("src").set_value(StringUtils::clean_xml_text(GetImageLocalName(path)).c_str());
    if (height != 0) img_node.append_attribute("height").set_value(std::to_string(height).c_str());
    if (width != 0) img_node.append_attribute("width").set_value(std::to_string(width).c_str());
    img_node.append_attribute("alt").set_value(StringUtils::clean_xml_text(alt).c_str());
}

std::string Image::GetImageLocalName(const std::string& path) {
    if (path.empty()) return {};
    // Tested before the file system is asked, so a web address is never looked up as a file.
    if (is_web_address(path)) return path;
    // A status query that fails for another reason than absence throws a filesystem error.
    if (!std::filesystem::exists(StringUtils::u8str_to_path(path))) return path;
    if (!info) info = std::make_shared<ImageInfo>();
    const std::string local = "image" + std::to_string(info->image_count) + file_extension(path);
    ++info->image_count;
    info->local_names[path] = local;
    return "images/" + local;
}

std::string Image::GetString() {
    if (!img_node) return {};
    return PrintFragment(document, "") + kLineEnd;
}

}  // namespace qelmarkdown
