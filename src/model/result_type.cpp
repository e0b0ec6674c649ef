/*
 * Translates block types to names and back, and Wingdings letters to symbols, through the header's
 * constant tables; a failed lookup yields a fallback.
 */
#include "model/result_type.h"

namespace olvan::common {

const std::string& object_type_name(ObjectType type) {
    auto it = object_map.find(type);
    if (it != object_map.end()) return it->second;
    return object_map.at(kUnknow);
}

ObjectType object_type_from_label(std::string_view label) {
    for (const auto& [type, name] : object_map) {
        if (name == label) return type;
    }
    return kParagraph;
}

std::string map_wingdings_letters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Keys are ASCII letters, so digits, spaces and the bytes of multi-byte UTF-8 characters
        // pass through unchanged.
        auto it = kWingdingsAlphaMapping.find(ch);
        if (it != kWingdingsAlphaMapping.end()) {
            out += it->second;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace olvan::common
