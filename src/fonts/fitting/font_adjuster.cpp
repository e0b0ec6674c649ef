#include "fonts/fitting/font_adjuster.h"

#include <unordered_map>

#include "fonts/font_data_base.h"
#include "fonts/word_target_profile.h"

namespace font {
namespace {

bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string FontAdjuster::normalize_font_name(std::string_view name) {
    if (name.size() > 7 && name[6] == '+') {
        bool prefix = true;
        for (size_t i = 0; i < 6; ++i) prefix = prefix && name[i] >= 'A' && name[i] <= 'Z';
        if (prefix) name.remove_prefix(7);
    }
    std::string key;
    key.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || c >= 0x80) {
            key.push_back(static_cast<char>(c));
        }
    }
    return key;
}

std::string FontAdjuster::extract_font_family(const std::string& name) {
    static constexpr std::string_view kStyleSuffixes[14] = {
        "semibolditalic", "bolditalic", "boldoblique", "semibold", "demibold", "extrabold", "bold",
        "italic",         "oblique",    "regular",     "normal",   "medium",   "light",     "black",
    };
    std::string family = name;
    for (std::string_view suffix : kStyleSuffixes) {
        if (suffix.size() < family.size() && ends_with(family, suffix)) {
            family.resize(family.size() - suffix.size());
            break;
        }
    }
    if (family.size() > 2 && ends_with(family, "mt")) family.resize(family.size() - 2);
    if (family.size() > 6 && ends_with(family, "std")) {
        family.resize(family.size() - 3);
    } else if (family.size() >= 6 && ends_with(family, "ps")) {
        family.resize(family.size() - 2);
    }
    return family;
}

const olvan::common::FontInfo* FontAdjuster::find_resolved_font_face(std::string_view physical_id) {
    if (physical_id.empty()) return nullptr;
    const auto& fonts = olvan::font::FontDataBase::get_font_info();
    thread_local std::unordered_map<std::string, size_t> cache;
    const std::string key(physical_id);
    auto it = cache.find(key);
    if (it != cache.end() && it->second < fonts.size() &&
        make_resolved_face_id(fonts[it->second]).physical_id() == key) {
        return &fonts[it->second];
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (make_resolved_face_id(fonts[i]).physical_id() == key) {
            cache[key] = i;
            return &fonts[i];
        }
    }
    return nullptr;
}

}  // namespace font
