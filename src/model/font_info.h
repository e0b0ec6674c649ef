#pragma once
// Font records shared by the installed-font catalogue, the PDF reader and font substitution.
//
// Readers elsewhere sometimes call these fields by other names: `family` is `family_name`,
// `normalized_family` is `normalized_family_name`, `path` is `file_path`, `weight` is
// `weight_class`, `nominal_advances` is `normalized_advances`.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/font_language.h"
#include "model/shared_map.h"

namespace olvan::common {

// An inclusive run of pixel sizes over which the unhinted advance minus the hinted advance is
// the same.
struct CharMetricsDeltaRange {
    int32_t first_ppem = 0;
    int32_t last_ppem = 0;
    float delta = 0.0f;

    bool operator==(const CharMetricsDeltaRange&) const = default;
};

// Metrics of one code point in one face, all lengths at 72 pt.
struct CharMetrics {
    float advance = 0.0f;      // horizontal advance
    float line_height = 0.0f;  // line height of the face
    float top = 0.0f;          // glyph top (bearing Y)
    float bottom = 0.0f;       // glyph bottom (bearing Y minus glyph height)
    float height = 0.0f;       // max(0, top - bottom)
    bool full_width = false;   // advance is one em
    std::vector<CharMetricsDeltaRange> delta_ranges;
};

// One font face: an installed face of the catalogue, a font of a PDF page, or a replacement
// face copied into a page font. All metrics are for a 72-point size.
struct FontInfo {
    bool bold = false;
    bool italic = false;
    bool symbolic = false;
    bool truetype = false;
    bool fixed_pitch = false;
    // Set by the replacement choice: the installed face chosen is not the face the request named
    // (another family, or the family in another style).
    bool substitute = false;
    uint32_t first_char = 0;
    uint32_t last_char = 0;
    int32_t horizontal_scale = 100;
    float font_size = 72.0f;
    float ascent = 0.0f;
    float descent = 0.0f;  // positive below the baseline
    float line_gap = 0.0f;
    FontLanguage language = kFontLanguageLatin;

    // Snapshot of the PDF font's own description (empty/defaults for installed faces).
    std::string source_font_identity;
    std::string source_font_name;
    bool source_bold = false;
    bool source_italic = false;
    bool source_symbolic = false;
    bool source_serif = false;
    bool source_script = false;
    bool source_nonsymbolic = false;
    bool source_fixed_pitch = false;
    uint16_t source_weight_class = 400;
    uint16_t source_width_class = 5;
    std::array<uint8_t, 10> source_panose{};
    std::array<uint32_t, 4> source_unicode_ranges{};
    std::array<uint32_t, 2> source_code_page_ranges{};

    // Physical face.
    std::string family_name;
    std::string normalized_family_name;
    std::string postscript_name;
    std::string file_path;
    int32_t face_index = 0;
    uint16_t weight_class = 400;
    uint16_t width_class = 5;
    uint16_t units_per_em = 0;
    std::array<uint8_t, 10> panose{};
    std::array<uint32_t, 4> unicode_ranges{};
    std::array<uint32_t, 2> code_page_ranges{};

    // PDF side measurements. The per-code-point tables are shared by the copies of a record
    // until one of them writes.
    SharedMap<uint32_t, float> normalized_advances;
    SharedMap<uint32_t, float> codepoint_counts;
    SharedMap<uint32_t, float> rendered_advances;

    // Lazily filled per-code-point metrics; guarded by the font scanner's metrics mutex.
    mutable SharedMap<uint32_t, CharMetrics> char_metrics;

    // Copies the physical-face group (styles, range, line metrics, names, path, face index,
    // OS/2 classification and char metrics) from `other`. `substitute`, the source
    // snapshot, identity, size, scale, language and the PDF-side maps stay untouched.
    void attribute_copy(const FontInfo& other) {
        bold = other.bold;
        italic = other.italic;
        symbolic = other.symbolic;
        truetype = other.truetype;
        fixed_pitch = other.fixed_pitch;
        first_char = other.first_char;
        last_char = other.last_char;
        ascent = other.ascent;
        descent = other.descent;
        line_gap = other.line_gap;
        family_name = other.family_name;
        normalized_family_name = other.normalized_family_name;
        postscript_name = other.postscript_name;
        file_path = other.file_path;
        face_index = other.face_index;
        weight_class = other.weight_class;
        width_class = other.width_class;
        units_per_em = other.units_per_em;
        panose = other.panose;
        unicode_ranges = other.unicode_ranges;
        code_page_ranges = other.code_page_ranges;
        if (&other != this) char_metrics = other.char_metrics;
    }
};

}  // namespace olvan::common
