#pragma once
// Curated font choices for Word output.

#include <optional>
#include <string_view>

namespace font {

class CuratedFontPolicy {
public:
    // The family Word shows for which `family` (an installed family) is a metric-compatible
    // substitute, e.g. "Liberation Sans" -> "Arial"; empty when it is no such substitute. The
    // family is reduced to its ASCII letters and digits, lower-cased, and looked up among exact
    // names first, then prefixes.
    static std::optional<std::string_view> metric_surrogate_target_for_family(std::string_view family);
    // The Word family a metric-clone key stands for ("liberationsans" -> "Arial", keys beginning
    // "nimbusrom" -> "Times New Roman"); none for a safe family, which needs no stand-in.
    static std::optional<std::string_view> metric_surrogate_target(std::string_view key);

    // The families Word output may name safely. Keys are family names reduced to lower-case
    // ASCII letters ("timesnewroman"); lookups compare bytes exactly.
    static bool is_word_safe_family(std::string_view key);
    // The Word family of a safe key, else of the first alias whose key begins `key`.
    static std::optional<std::string_view> mapped_family(std::string_view key);
    static bool is_cjk_ui_family(std::string_view key);
    static bool is_large_coverage_fallback(std::string_view key);
    static bool is_fixed_pitch_family(std::string_view key);
    // Whether a font name ("ABCDEF+CMTT10", "DejaVuSansMono-Bold", "Courier New") names a
    // typewriter face: a fixed-pitch safe family, or a family whose name says so (mono, courier,
    // typewriter, consol, menlo, source code, TeX's cmtt and lmtt), subset tag aside. Told by the name only.
    static bool is_typewriter_face_name(std::string_view name);
    // TeX's maths italic fonts ("CMMI10", "ABCDEF+CMMIB7": names whose family begins "cmmi",
    // subset tag aside), whose letters are italic however the font describes itself: Word sets
    // them in the italic face of their substitute.
    static bool is_math_italic_font_name(std::string_view name);
    // The native name of a safe family (the Chinese name of SimSun for "simsun"); empty when
    // it has none.
    static std::optional<std::string_view> localized_alt_name(std::string_view key);
    // The key of the safe family whose native name is `name` (UTF-8), if any.
    static std::optional<std::string_view> family_key_for_localized_name(std::string_view name);
};

}  // namespace font
