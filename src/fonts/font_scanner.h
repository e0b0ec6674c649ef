#pragma once
// Scans the installed fonts into catalogue records and answers metric and coverage questions
// about installed faces, opening them with FreeType only for what is not cached yet.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/font_info.h"

typedef struct FT_FaceRec_* FT_Face;

namespace font {

// Vertical metrics of a face at 72 pt as Word's single line height uses them.
struct WordLineFaceMetrics {
    float win_ascent = 0.0f;
    float win_descent = 0.0f;
    float hhea_ascent = 0.0f;
    float hhea_descent = 0.0f;
    float hhea_line_gap = 0.0f;
};

// Line height at 72 pt of a face from its header metrics and its two OS/2 code-page ranges.
float resolve_word_single_line_height_72(const WordLineFaceMetrics& metrics, const uint32_t code_page_ranges[2]);

}  // namespace font

namespace quarnel::base {

class FontScanner {
public:
    using CodePointSet = std::map<uint32_t, float>;  // only the keys are used

    // Guards every record's char_metrics (the loaders below and any reader of a shared record)
    // and the full-load marks.
    static inline std::mutex metrics_mutex_;

    // ---- catalogue scan ----
    // Every accepted face of every installed font file, sorted by
    // (normalized family, bold, italic, family, PostScript name, face index, path).
    static std::vector<olvan::common::FontInfo> scan_system_fonts();
    // Appends one record per accepted face of `path`; false when no FreeType library is
    // available or face 0 cannot be opened.
    static bool parse_font_file(const std::string& path, std::vector<olvan::common::FontInfo>& fonts);
    // How a file's faces are read: from their own tables wherever those give the record FreeType
    // gives, the face then opened only when a metric or coverage question reaches it (FreeType
    // checks every char map of a face it opens: about a millisecond for each face of a large CJK
    // collection), or with FreeType alone. parse_font_file above reads tables first.
    enum class FaceReading { kTablesFirst, kFreeType };
    static bool parse_font_file(const std::string& path, std::vector<olvan::common::FontInfo>& fonts,
                                FaceReading reading);
    // The record of face `index` of `path` as read from its own tables; none when the face is
    // left to FreeType, is not listed, or the file has no such face.
    static std::optional<olvan::common::FontInfo> read_face_from_tables(const std::string& path, int32_t index);

    // ---- metrics and coverage ----
    static bool load_font_metrics(const olvan::common::FontInfo& face);
    static bool load_font_metrics(const olvan::common::FontInfo& face, const CodePointSet& code_points);
    static bool load_font_metrics_for_renderer(const olvan::common::FontInfo& face, const CodePointSet& code_points,
                                               float size);
    // Share of `code_points` the face has glyphs for (0 for none given or none in its range).
    static float compute_glyph_coverage(const olvan::common::FontInfo& face, const CodePointSet& code_points);
    // compute_glyph_coverage(face, code_points) >= 1, deciding as soon as one code point is known
    // to have no glyph.
    static bool has_full_glyph_coverage(const olvan::common::FontInfo& face, const CodePointSet& code_points);
    static void reset_full_metrics_cache();
    // How many code points the coverage and metric look-ups of one face remember at most, per
    // kind (with a glyph or without; without metrics); a full record starts again empty.
    static constexpr size_t kGlyphPresenceCacheLimit = 16384;
    // Code points remembered now as having or lacking a glyph in the face; for tests.
    static size_t glyph_presence_cache_size(const olvan::common::FontInfo& face);

    // Whether face `index` of `path` is laid out in one of TeX's encodings under a Unicode char
    // map (the TrueType forms of TeX's cmmi10, cmsy10, msam10 and their like): its name is a TeX
    // font's and its char maps reach no further than 8 bits. The catalogue never lists such a face.
    static bool is_tex_encoded_face(const std::string& path, int32_t index);
    // Whether a family or PostScript name is a TeX font's: a stem of TeX's font families and a
    // design size ("cmmi10", "CMSY10", "msam10"); a face of any other name needs no opening.
    static bool is_tex_font_name(const std::string& name);

    // Path, ":" and the face index in decimal.
    static std::string header_cache_key(const std::string& path, int32_t face_index);
    // ASCII letters of `name`, lower-cased; everything else dropped.
    static std::string normalize_name(const std::string& name);

    // Header metrics at 72 pt (hhea_descent positive for ordinary fonts).
    struct HeaderMetrics {
        int32_t units_per_em = 1000;
        float hhea_ascent = 0.0f;
        float hhea_descent = 0.0f;
        float hhea_line_gap = 0.0f;
        float win_ascent = 0.0f;
        float win_descent = 0.0f;
    };

    // Glyph index of `code_point` in the selected map, with the MS Symbol map fallback for
    // code points below U+0100 or in U+F000-U+F0FF; 0 when none.
    static uint32_t get_glyph_index(FT_Face face, uint32_t code_point);
    // First non-empty name record of `name_id` (preferred language first), as UTF-8.
    static std::string get_sfnt_name(FT_Face face, uint32_t name_id);
    static HeaderMetrics get_or_cache_header_metrics(FT_Face face, const std::string& path, int32_t face_index);
};

}  // namespace quarnel::base
