#pragma once
// List blocks: items, markers and numbering levels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/object.h"
#include "model/text_object.h"

namespace olvan::common {

// WordprocessingML number formats in the standard's order, without the simplified-Chinese
// legal format.
enum LevelNumFmt : uint8_t {
    kNumFmtDecimal = 0,
    kNumFmtUpperRoman = 1,
    kNumFmtLowerRoman = 2,
    kNumFmtUpperLetter = 3,
    kNumFmtLowerLetter = 4,
    kNumFmtOrdinal = 5,
    kNumFmtCardinalText = 6,
    kNumFmtOrdinalText = 7,
    kNumFmtHex = 8,
    kNumFmtChicago = 9,
    kNumFmtIdeographDigital = 10,
    kNumFmtJapaneseCounting = 11,
    kNumFmtAiueo = 12,
    kNumFmtIroha = 13,
    kNumFmtDecimalFullWidth = 14,
    kNumFmtDecimalHalfWidth = 15,
    kNumFmtJapaneseLegal = 16,
    kNumFmtJapaneseDigitalTenThousand = 17,
    kNumFmtDecimalEnclosedCircle = 18,
    kNumFmtDecimalFullWidth2 = 19,
    kNumFmtAiueoFullWidth = 20,
    kNumFmtIrohaFullWidth = 21,
    kNumFmtDecimalZero = 22,
    kNumFmtBullet = 23,
    kNumFmtGanada = 24,
    kNumFmtChosung = 25,
    kNumFmtDecimalEnclosedFullstop = 26,
    kNumFmtDecimalEnclosedParen = 27,
    kNumFmtDecimalEnclosedCircleChinese = 28,
    kNumFmtIdeographEnclosedCircle = 29,
    kNumFmtIdeographTraditional = 30,
    kNumFmtIdeographZodiac = 31,
    kNumFmtIdeographZodiacTraditional = 32,
    kNumFmtTaiwaneseCounting = 33,
    kNumFmtIdeographLegalTraditional = 34,
    kNumFmtTaiwaneseCountingThousand = 35,
    kNumFmtTaiwaneseDigital = 36,
    kNumFmtChineseCounting = 37,
    kNumFmtChineseCountingThousand = 38,
    kNumFmtKoreanDigital = 39,
    kNumFmtKoreanCounting = 40,
    kNumFmtKoreanLegal = 41,
    kNumFmtKoreanDigital2 = 42,
    kNumFmtVietnameseCounting = 43,
    kNumFmtRussianLower = 44,
    kNumFmtRussianUpper = 45,
    kNumFmtNone = 46,
    kNumFmtNumberInDash = 47,
    kNumFmtHebrew1 = 48,
    kNumFmtHebrew2 = 49,
    kNumFmtArabicAlpha = 50,
    kNumFmtArabicAbjad = 51,
    kNumFmtHindiVowels = 52,
    kNumFmtHindiConsonants = 53,
    kNumFmtHindiNumbers = 54,
    kNumFmtHindiCounting = 55,
    kNumFmtThaiLetters = 56,
    kNumFmtThaiNumbers = 57,
    kNumFmtThaiCounting = 58,
};

inline constexpr int kLevelNumFmtCount = 59;

struct ListItemInfo {
    int32_t level = -1;    // negative: follows from the marker (see effective_level)
    int32_t number = 0;    // carried
    int32_t sequence = 0;  // carried
    LevelNumFmt marker_kind = kNumFmtNone;
    std::vector<int32_t> numbering_values;  // outermost first: "2.1.3" gives 2, 1, 3

    // The level, or the one the marker gives: values - 1; without values 0, except that a
    // marker of kind "none" then has no level (-1).
    int32_t effective_level() const;
};

struct ListLevelStyle {
    int32_t start_value = 1;
    LevelNumFmt num_fmt = kNumFmtNone;
    std::string level_text;  // for a bullet level the bullet in UTF-8
    AlignmentType marker_alignment = kAlignNone;
    float text_indent = 0.0f;  // body start from the column's left edge
    float marker_gap = 0.0f;   // aligned marker edge to body start
    float tab_width = 0.0f;    // hanging part
    float tab_position = 0.0f;
    bool layout_applied = false;
    float marker_left_gap = 0.0f;
    float marker_center_gap = 0.0f;
    float marker_right_gap = 0.0f;
    float level_aux_value = 0.0f;
    int32_t level_aux_index = -1;
    std::string style_name;
    float style_length_a = 0.0f;  // carried; scaled with the list
    float style_length_b = 0.0f;  // carried; scaled with the list
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    bool highlight = false;
    Color highlight_color;
    int32_t marker_run_value = 0;  // 0 when the marker style is taken from a span
    int32_t marker_scale = 0;      // carried
    float font_size_half_points = 12.0f;
    std::string font_hint = "default";
    std::string font_ascii = "Times New Roman";
    std::string font_east_asia;
    std::string font_h_ansi = "Times New Roman";
    std::string font_cs = "Times New Roman";
    Color text_color;
    bool marker_colors_vary = false;  // carried
    bool has_marker_style = false;    // carried: the marker fields are filled

    // Name of a number format; "none" for any value above the table.
    static std::string NumFmtToString(LevelNumFmt fmt);

    // Takes the marker run style from a source span's style.
    void set_marker_style_from(const Style& style);
};

class ListObject : public Object {
public:
    int32_t list_mode = 0;
    int32_t list_param = 14;  // part of the cross-page chaining key
    bool in_frame = false;
    int32_t numbering_id = -1;
    std::string numbering_key;
    std::vector<ListLevelStyle> level_styles;
    std::vector<ListItemInfo> item_infos;
    int32_t bullet_code_point = 0;
    Color marker_color;
    std::string marker_font_name;
    TextObject list_text;
    std::vector<float> marker_offsets;
    std::vector<TextObject> marker_texts;
    std::vector<TextObject> item_texts;
    std::vector<std::vector<TextObject>> trailing_blocks;
    Rect frame_rect;
    std::vector<ListLevelStyle> item_marker_styles;
    int32_t chain_id = -1;

    // Carried: images attached to the list's items.
    std::vector<ImageObject> inline_images;

    ListObject() { type = kOrderedList; }
    ListObject(const ListObject&) = default;
    ListObject(ListObject&&) noexcept = default;
    ListObject& operator=(const ListObject&) = default;
    ListObject& operator=(ListObject&&) noexcept = default;
    ~ListObject() override = default;

    void scale(float factor);
};

}  // namespace olvan::common
