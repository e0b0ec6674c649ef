/*
 * Maps numbering formats to their WordprocessingML names, works out an item's nesting level, and
 * fills or rescales the measurements a list carries. The name table is indexed directly by the
 * enum value, so the two have to stay in step. Scaling runs down from the list's own box and
 * spacing through its level styles to the text objects it owns, each of which scales itself.
 */
#include "model/list.h"

#include <array>
#include <cmath>
#include <limits>

namespace olvan::common {

namespace {
// Entry i names the enumerator with value i, so a new format goes in at the same position in both.
// A missing trailing entry would still compile but leave a null pointer, which std::string cannot
// be built from.
constexpr std::array<const char*, kLevelNumFmtCount> kNumFmtNames = {
    "decimal",
    "upperRoman",
    "lowerRoman",
    "upperLetter",
    "lowerLetter",
    "ordinal",
    "cardinalText",
    "ordinalText",
    "hex",
    "chicago",
    "ideographDigital",
    "japaneseCounting",
    "aiueo",
    "iroha",
    "decimalFullWidth",
    "decimalHalfWidth",
    "japaneseLegal",
    "japaneseDigitalTenThousand",
    "decimalEnclosedCircle",
    "decimalFullWidth2",
    "aiueoFullWidth",
    "irohaFullWidth",
    "decimalZero",
    "bullet",
    "ganada",
    "chosung",
    "decimalEnclosedFullstop",
    "decimalEnclosedParen",
    "decimalEnclosedCircleChinese",
    "ideographEnclosedCircle",
    "ideographTraditional",
    "ideographZodiac",
    "ideographZodiacTraditional",
    "taiwaneseCounting",
    "ideographLegalTraditional",
    "taiwaneseCountingThousand",
    "taiwaneseDigital",
    "chineseCounting",
    "chineseCountingThousand",
    "koreanDigital",
    "koreanCounting",
    "koreanLegal",
    "koreanDigital2",
    "vietnameseCounting",
    "russianLower",
    "russianUpper",
    "none",
    "numberInDash",
    "hebrew1",
    "hebrew2",
    "arabicAlpha",
    "arabicAbjad",
    "hindiVowels",
    "hindiConsonants",
    "hindiNumbers",
    "hindiCounting",
    "thaiLetters",
    "thaiNumbers",
    "thaiCounting",
};

// Multiplies and rounds half away from zero, saturating at the int range.
int32_t scale_round(int32_t value, float factor) {
    const double v = static_cast<double>(value) * static_cast<double>(factor);
    // NaN has to be caught first: it fails both range comparisons below, and converting it to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    // The limits are compared in double, which holds every int32_t exactly. Infinite products are
    // caught here too, before the cast.
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::round(v));
}
}  // namespace

std::string ListLevelStyle::NumFmtToString(LevelNumFmt fmt) {
    const auto index = static_cast<std::size_t>(fmt);
    // An enum variable can hold any uint8_t, so a value such as 200 ends here instead of reading
    // past the table.
    if (index >= kNumFmtNames.size()) return "none";
    return kNumFmtNames[index];
}

int32_t ListItemInfo::effective_level() const {
    if (level >= 0) return level;
    // The size is cast to a signed type before the subtraction. With level -1 and values 2, 1, 3
    // the result is 2.
    if (!numbering_values.empty()) return static_cast<int32_t>(numbering_values.size()) - 1;
    return marker_kind == kNumFmtNone ? -1 : 0;
}

void ListLevelStyle::set_marker_style_from(const Style& style) {
    bold = style.bold;
    italic = style.italic;
    underline = style.underline;
    strike_out = style.strike_out;
    highlight = style.has_background;
    highlight_color = style.background_color;
    // Style sizes are doubled into half-points, so 10.5 becomes 21.
    font_size_half_points = style.font_size * 2.0f;
    text_color = style.text_color;
    font_ascii = style.font_name;
    font_h_ansi = style.font_name;
    font_cs = style.font_name;
    // Only the East Asian slot prefers the installed family; the other three slots keep the source
    // font name.
    font_east_asia = style.installed_family.empty() ? style.font_name : style.installed_family;
    marker_run_value = 0;
}

void ListObject::scale(float factor) {
    rect.scale(factor);
    // A frame box that is not valid is left as it is.
    if (frame_rect.is_valid()) frame_rect.scale(factor);
    left_indent *= factor;
    right_indent *= factor;
    space_before *= factor;
    space_after *= factor;
    for (auto& level : level_styles) {
        level.text_indent *= factor;
        level.marker_gap *= factor;
        level.tab_width *= factor;
        level.tab_position *= factor;
        level.marker_left_gap *= factor;
        level.marker_center_gap *= factor;
        level.marker_right_gap *= factor;
        level.style_length_a *= factor;
        level.style_length_b *= factor;
        level.font_size_half_points *= factor;
        // This field is an integer, so rounding does not undo itself: 3 scaled by 0.5 gives 2, and
        // scaling that by 2 gives 4.
        level.marker_run_value = scale_round(level.marker_run_value, factor);
    }
    list_text.scale(factor);
    for (auto& t : marker_texts) t.scale(factor);
    for (auto& t : item_texts) t.scale(factor);
    for (auto& blocks : trailing_blocks) {
        for (auto& t : blocks) t.scale(factor);
    }
    for (auto& offset : marker_offsets) offset *= factor;
}

}  // namespace olvan::common
