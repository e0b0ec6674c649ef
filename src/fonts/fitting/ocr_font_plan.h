#pragma once
// Fonts of recognised text: the one installed face a document's OCR text is written in (its
// document font plan, chosen from the OCR language and the recognised characters), the size of
// each recognised line from the ink measured in the page image, and one size per block.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/font_info.h"
#include "model/page_model.h"

namespace font {

// Per recognised source line (keyed by its OCR line id), measured in stage 1 in page points.
using OcrLineRectMap = std::unordered_map<uint64_t, olvan::common::Rect>;
using OcrLineExtentMap = std::unordered_map<uint64_t, float>;
using OcrLineAxisMap = std::unordered_map<uint64_t, olvan::common::Point>;

// The geometry the fitting of recognised lines reads; absent maps count as empty.
struct OcrLineGeometry {
    const OcrLineRectMap* ink_rects = nullptr;
    const OcrLineExtentMap* ink_normal_extents = nullptr;
    const OcrLineAxisMap* axes = nullptr;
    const OcrLineExtentMap* normal_extents = nullptr;
};

// Code point -> weight (how often it was recognised).
using CodepointHistogram = std::unordered_map<uint32_t, float>;
using CompatibilitySubstitutions = std::unordered_map<uint32_t, std::vector<uint32_t>>;

struct OcrDocumentFontPlan {
    int32_t language = 0;           // the OCR language asked for (16: detect)
    int32_t detected_language = 0;  // the language the plan was made for
    std::string configured_family;  // the family configured for that language
    std::string family;             // the chosen face's family
    std::string font_key;           // its normalised family name
    std::string font_path;
    std::string physical_id;
    int32_t face_index = 0;
    // Empty, "configured_font_partial_coverage", "configured_font_missing" or
    // "no_document_font_face".
    std::string reason;
    CodepointHistogram required_codepoints;  // as the face must draw them
    float coverage = 0.0f;                   // share of them the face covers
    bool resolved = false;                   // a face was chosen
};

// OCR language of a code-point histogram (for language 16): scripts weighed, ideographs going
// to Japanese or Korean when kana or Hangul are present, ties to the earlier of the priority
// order; 0 without any weight.
int32_t auto_ocr_language(const CodepointHistogram& histogram);

// The family configured for an OCR language ("Arial" for Latin and Cyrillic scripts, ...).
std::string configured_ocr_family(int32_t language);

// The document's OCR face: the configured family of the language when it is installed, else
// what fontconfig proposes for it; unresolved when neither gives an installed face.
OcrDocumentFontPlan resolve_ocr_document_font_plan(int32_t language, const CodepointHistogram& histogram);

// The histogram as `face` must draw it: a character the face lacks whose compatibility
// decomposition it covers is replaced by its parts (recorded in `substitutions`).
CodepointHistogram ocr_font_requirements_for_face(const olvan::common::FontInfo* face,
                                                  const CodepointHistogram& histogram,
                                                  CompatibilitySubstitutions* substitutions);
CompatibilitySubstitutions resolve_ocr_compatibility_substitutions(std::string_view physical_id,
                                                                   const CodepointHistogram& histogram);

// The regular face of a family in the catalogue (not bold, not italic, smallest path, lowest
// face index first); null when the family is not installed.
const olvan::common::FontInfo* catalog_font_for_family(std::string_view family);
// Catalogue index of the face at `path` (the same file under another name counts), -1 if none.
int find_font_in_catalog(const std::string& path, int face_index);

std::string ocr_latin_default_family();
const olvan::common::FontInfo* ocr_latin_default_face();
bool is_latin_only_ocr_span(const olvan::common::TextSpan& span);
bool is_latin_only_ocr_text_line(const olvan::common::TextLine& line);

// ---- line sizes ----

// Median of the finite positive values (mean of the middle two for an even count); 0 if none.
float median_positive(std::vector<float> values);
// Weighted median of the (value, weight) pairs with a positive value and weight: the first
// value whose running weight reaches (total + 1) / 2; 0 if none.
float weighted_median_positive(std::vector<std::pair<float, int>> samples);
// The same over every finite value (zero and negative values included) when `positive_only` is
// false.
float weighted_median_of(std::vector<std::pair<float, int>> samples, bool positive_only);

// The smallest positive normal extent of the line's source lines whose axis agrees with the
// line's direction; without one the line box's height (width for a vertical line).
float source_line_normal_extent(const olvan::common::TextLine& line, const OcrLineGeometry& geometry);
// Median ink extent across the line of its source lines; 0 without measures.
float source_textline_representative_ink_extent(const olvan::common::TextLine& line, const OcrLineGeometry& geometry);

struct TargetInkMetrics72 {
    float median_glyph_height = 0.0f;
    float ink_extent = 0.0f;  // lowest ink bottom to highest ink top
    float ink_top = 0.0f;
};
// Ink of the line's characters in `face` at 72 pt (its source line's text first, when the
// line shows one whole source line).
TargetInkMetrics72 target_textline_ink_metrics_72(const olvan::common::TextLine& line,
                                                  const olvan::common::FontInfo& face);

// Output type of the fitting of recognised text.
enum class OcrOutputKind { word, searchable_pdf, other };

// What an output asks of each recognised line beyond its face and size (the defaults ask nothing).
struct RecognisedLineRules {
    bool keep_line_median = false;        // the runs keep their median size
    bool keep_frozen_latin_runs = false;  // a Latin-only run whose plan is frozen keeps its names
    bool line_heights = false;            // each sized run takes the line height of its size
};

// One recognised line: the plan's face (a Latin-only line the Latin default face when
// installed) written on its runs and bound to them, and the size whose glyph ink matches the
// ink measured for its source lines; `rules` may keep the runs' median size instead, leave
// frozen Latin runs their names and give each run its line height.
// The searchable PDF sizes the line to its box width and spaces each run to its box.
void adjust_ocr_textline(olvan::common::TextLine& line, OcrOutputKind kind, const OcrDocumentFontPlan& plan,
                         const OcrLineGeometry& geometry, const RecognisedLineRules& rules);

// The recognised text of the one source line the line shows, when all its inked runs carry the
// same source line and no two different non-empty texts; empty otherwise.
std::string common_ocr_source_text(const olvan::common::TextLine& line);
// The code points of UTF-8 text without tabs, line breaks and spaces of any width.
std::u32string compact_ocr_text(std::string_view text);
// The line shows its source line's recognised text whole (spaces aside).
bool contains_complete_ocr_source_text(const olvan::common::TextLine& line);

// A container a block of recognised lines must fit in (a value <= 0: no limit on that side).
struct OcrBlockContainerBounds {
    float width = 0.0f;
    float height = 0.0f;
};

class LineFittingPhases;

// One size for all lines of a block of recognised lines: the smaller of the weighted median of
// the lines' sizes and of the sizes at which each line's natural width fills its box (capped by
// `bounds`, written as the format's `phases` write it), each line spaced to fill its remaining
// width (over the slots the phases give; null phases: the gaps between its chars). The
// searchable PDF snaps the sizes within `size_tolerance` of the median to it instead.
void unify_ocr_block_fontsize(std::vector<olvan::common::TextLine>& lines, OcrOutputKind kind,
                              const OcrLineGeometry& geometry, float size_tolerance,
                              const OcrBlockContainerBounds* bounds, const LineFittingPhases* phases = nullptr);

// The face a recognised line is measured in: its first run's bound face, else the catalogue
// face of its first run's font key; null when none.
const olvan::common::FontInfo* ocr_metrics_font(const olvan::common::TextLine& line);

}  // namespace font
