#pragma once
// Choosing the installed face that stands in for a source font: which code points of a source
// count, the structure class of faces and sources, the candidate tests, the exact-match rank and
// the curated cascade of candidate stages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/font_info.h"

namespace font {

using CodePointWeights = std::map<uint32_t, float>;

// Structure classes of a face or a source font.
enum StructureClass : int32_t {
    kStructureUnclassified = 0,
    kStructureSans = 1,
    kStructureSerif = 2,
    kStructureScript = 3,
    kStructureSymbol = 4,
    kStructureFixedPitch = 5,
};

// How well one installed face matches one source font; smaller is better, field by field in
// declaration order (see `better_than`).
struct ExactFontMatchRank {
    bool family_mismatch = true;
    bool symbol_mismatch = false;
    bool missing_cjk_code_page = false;
    bool structure_mismatch = false;
    int32_t style_mismatches = 0;
    int32_t panose_distance = 0;
    int32_t weight_distance = 0;
    int32_t width_distance = 0;
    double advance_residual;
    double log_scale_distance;
    double line_height_difference;
    // How well the face is drawn for a CJK source's language, deciding between faces that tie
    // on everything measured: 0 a face of that language, 1 a pan-CJK fallback face of that
    // language (it declares every CJK code page), 2 any other face; 0 for other sources.
    int32_t language_fit = 0;
    std::string tie_key;

    ExactFontMatchRank();
    // Strictly better: the tuple (family, symbol, CJK code page, structure, style, weight, log
    // scale, advance residual, line height, PANOSE, width, language fit, tie key) is
    // lexicographically smaller.
    bool better_than(const ExactFontMatchRank& other) const;
};

// The face a cascade stage chose, with its rank and the stage's reason tag (empty when none).
struct CandidateSelection {
    int32_t index = -1;
    ExactFontMatchRank rank;
    std::string reason;
};

// The code points a source shows: its code-point counts, else its sampled advances (the
// source's own table).
const CodePointWeights& source_code_points(const olvan::common::FontInfo& source);
// The source's advance of a code point at 72 pt (soft hyphen read as hyphen): its own metrics,
// else the sampled advance, else 0.
float pdf_source_nominal_advance_72(uint32_t code_point, const olvan::common::FontInfo& source);
int32_t face_structure_class(const olvan::common::FontInfo& face);
int32_t source_structure_class(const olvan::common::FontInfo& source);
// A source record of TeX's maths italic whose text holds a letter: the letters are a serif
// italic (the record's leader dots and signs alone are not).
bool shows_math_italic_letters(const olvan::common::FontInfo& source);
// The Word family the curated policy maps the source's family to, if any.
std::optional<std::string> mapped_source_family(const olvan::common::FontInfo& source);
// A CJK source needs a face that declares its code page (or, declaring none, is designed for it).
bool passes_cjk_code_page_gate(const olvan::common::FontInfo& candidate, const olvan::common::FontInfo& source);
// Non-East-Asian text keeps away from CJK faces unless `mapped` or the source itself is CJK.
bool candidate_allowed_by_script_context(const olvan::common::FontInfo& candidate,
                                         const olvan::common::FontInfo& source, bool mapped);
// The same for a source whose code points (source_code_points) the caller has at hand.
bool candidate_allowed_by_script_context(const olvan::common::FontInfo& candidate,
                                         const olvan::common::FontInfo& source, bool mapped,
                                         const CodePointWeights& source_points);
bool candidate_matches_curated_source_mapping(const olvan::common::FontInfo& candidate,
                                              const olvan::common::FontInfo& source);
// The face has a glyph for every code point that needs one (neutral characters count only when
// the text has nothing else).
bool has_exact_glyph_coverage(const olvan::common::FontInfo& candidate, const CodePointWeights& code_points);

// The installed face (index into `candidates`) that should stand in for `source`, never the face
// whose physical id is `excluded_physical_id` and always one that covers the source's text;
// `context` is the face the text continues from, or null.
CandidateSelection select_curated_candidate(const std::vector<olvan::common::FontInfo>& candidates,
                                            const olvan::common::FontInfo& source,
                                            std::string_view excluded_physical_id,
                                            const olvan::common::FontInfo* context);

}  // namespace font
