#pragma once
// Font substitution and width fitting for source fonts.

#include <string>
#include <string_view>

#include "model/font_info.h"

namespace font {

class FontAdjuster {
public:
    // Lookup key of a font name: a subset prefix ("ABCDEF+") dropped, ASCII letters
    // lower-cased, bytes of 0x80 and above kept, everything else dropped.
    static std::string normalize_font_name(std::string_view name);

    // The family part of a normalised font name: one trailing style suffix, then a trailing
    // "mt", then a trailing "std" or "ps" removed.
    static std::string extract_font_family(const std::string& name);

    // The catalogue face whose physical id equals `physical_id`; null for an empty id or when
    // none matches. Cached per thread; a cached entry is checked again on every hit.
    static const olvan::common::FontInfo* find_resolved_font_face(std::string_view physical_id);
};

}  // namespace font
