#pragma once
// Width compensation rules for Word runs: the scales and spacings of flow-line runs, whole lines
// and word gaps, of recognised segments, and the whole twips a line's tracking is written in.
// Every decision takes measured evidence and answers a neutral value (the run's own scale,
// spacing 0) when the evidence is not usable; nothing here logs, throws or keeps state.

#include <cstdint>
#include <vector>

namespace font {

// One run of a Word flow line.
struct DocxFlowLineMetricEvidence {
    float target_width = 0.0f;             // source width the run must occupy
    float natural_width = 0.0f;            // Word width at scale 100 and no spacing
    float non_space_target_width = 0.0f;   // source width of the non-blank glyphs
    float non_space_natural_width = 0.0f;  // Word width of the same glyphs
    float design_source_width = 0.0f;      // source side of a design scale (0: none)
    float design_natural_width = 0.0f;     // Word side of the same design scale (0: none)
    int32_t glyph_count = 0;               // glyphs that take spacing
    int32_t space_count = 0;               // spaces among them
    int32_t source_scale = 100;            // the run's scale before fitting, percent
    bool single_glyph = false;             // a one-glyph metric span: a scale, never spacing
};

struct DocxFlowLineMetricResult {
    int32_t horizontal_scale = 100;
    float character_spacing = 0.0f;  // points after every glyph
};

// The solved runs of one line, summed.
struct DocxFlowLineSpacingEvidence {
    float target_width = 0.0f;
    float natural_width = 0.0f;
    float fallback_spacing = 0.0f;  // answered when no decision is made
    int32_t glyph_count = 0;
};

struct DocxFlowLineSpacingResult {
    bool applied = false;
    float spacing = 0.0f;
    float width_ratio = 1.0f;  // target over natural
};

// One word gap of a line.
struct DocxWordGapSpacingEvidence {
    float target_gap_width = 0.0f;
    float natural_gap_width = 0.0f;
    float gap_slack = 0.0f;  // width the gap may give up; NaN when none
};

struct DocxWordGapSpacingResult {
    bool applied = false;
    float spacing = 0.0f;
    float width_ratio = 1.0f;
};

// Where a source run ends (page x, points).
struct SourceCursorExtentEvidence {
    float start = 0.0f;         // left-most glyph origin of the run
    float next_origin = 0.0f;   // origin of the next visible glyph of the line; NaN when none
    float last_origin = 0.0f;   // origin of the run's last glyph
    float last_advance = 0.0f;  // nominal advance of that glyph at the run's scale
    float ink_right = 0.0f;     // right-most edge of the run's glyph boxes
};

struct SourceCursorExtentResult {
    int32_t edge_kind = 0;  // 0 none, 1 next origin, 2 last origin plus advance, 3 ink right
    bool found = false;
    float edge = 0.0f;
    float extent = 0.0f;  // edge - start
};

struct DocxTrackingSerializationEvidence {
    int32_t horizontal_scale = 100;
    int32_t spacing_twips = 0;
    float font_size = 0.0f;
    float glyph_advance = 0.0f;  // one glyph's advance at scale 100, points
};

struct DocxTrackingSerializationResult {
    int32_t horizontal_scale = 100;
    int32_t spacing_twips = 0;
};

// Source ink of one glyph of an OCR segment (page x, points).
struct DocxOcrSourceInkExtent {
    float left = 0.0f;
    float right = 0.0f;
};

// One segment of an OCR line: consecutive spans fitted together by spacing alone.
struct DocxOcrSegmentMetricEvidence {
    double flow_width = 0.0;                 // width the segment must occupy
    double ink_width = 0.0;                  // width of its source ink
    double natural_width = 0.0;              // Word width at scale 100 and spacing 0
    double natural_trailing_advance = -1.0;  // natural width right of the last ink; < 0 unknown
    double available_width = 0.0;            // cell width after its side spaces; <= 0 none
    int32_t slot_count = 0;                  // advances that take spacing
    bool boundary_punctuation = false;       // the last visible character is punctuation or space
    bool expansion_needs_proof = false;      // expand only when the glyph positions prove it
    std::vector<float> source_advances;      // source left edges of the visible glyphs
    std::vector<DocxOcrSourceInkExtent> ink_extents;
};

struct DocxOcrSegmentMetricResult {
    int32_t horizontal_scale = 100;
    int64_t spacing_twips = 0;
};

// One glyph as Word lays it out (points, ink relative to the glyph origin).
struct DocxOcrGlyphGeometry {
    double advance = 0.0;
    double ink_left = 0.0;
    double ink_right = 0.0;
    bool ink_known = false;
    bool visible = false;
};

struct DocxTrackingCharacterEvidence {
    bool trackable = false;    // may carry spacing
    bool takes_share = false;  // trackable and not a space
    int32_t twips = 0;         // spacing it has now
};

struct DocxTrackingDistributionEvidence {
    int32_t total_twips = 0;
    std::vector<DocxTrackingCharacterEvidence> characters;
};

struct DocxTrackingDistributionResult {
    std::vector<int32_t> twips;
    std::vector<bool> received;
    bool distributed = false;
};

struct DocxWordGapCharacterEvidence {
    bool is_gap = false;  // U+0020 or U+00A0
    bool has_value = false;
    float gap_spacing = 0.0f;
};

struct DocxWordGapTrackingEvidence {
    float base_spacing = 0.0f;
    bool word_gaps_only = false;
    bool has_gap_values = false;
    std::vector<DocxWordGapCharacterEvidence> characters;
};

struct DocxWordGapTrackingResult {
    std::vector<int32_t> twips;
    bool split = false;
};

struct DocxTrackingSpanEvidence {
    float spacing = 0.0f;
    int32_t glyph_count = 0;
};

struct DocxUniformLineTrackingEvidence {
    int32_t line_width_twips = 0;
    int32_t available_width_twips = 0;
    float font_size = 0.0f;
    std::vector<float> source_advances;  // distances between consecutive visible glyph origins
    std::vector<DocxTrackingSpanEvidence> spans;
};

struct DocxUniformLineTrackingResult {
    float spacing = 0.0f;
    bool found = false;
};

// The scale and spacing of one run of a flow line (the run's own scale, spacing 0 when the
// widths are not usable); a design width pair sets the scale, spacing makes up the rest.
DocxFlowLineMetricResult resolve_docx_flow_line_metrics(const DocxFlowLineMetricEvidence& e);
// The spacing per glyph that gives a whole line its source width.
DocxFlowLineSpacingResult resolve_docx_flow_line_spacing(const DocxFlowLineSpacingEvidence& e);
// The spacing of one word gap's glyph (never wider than the slack allows).
DocxWordGapSpacingResult resolve_docx_word_gap_spacing(const DocxWordGapSpacingEvidence& e);
// How wide a source run is: to the next glyph's origin, else to its last glyph's advance end,
// else to its ink.
SourceCursorExtentResult resolve_source_cursor_extent(const SourceCursorExtentEvidence& e);
// A strongly condensed run is written with a narrower scale and what remains as spacing.
DocxTrackingSerializationResult resolve_docx_tracking_serialization(const DocxTrackingSerializationEvidence& e);

// OCR text keeps scale 100 and is fitted by whole-twip spacing.
inline DocxOcrSegmentMetricResult natural_docx_ocr_metrics() { return {}; }
// The spacing of one OCR segment: the width difference per slot, an expansion limited by the
// gaps between the source inks unless the glyph positions prove it, capped by the ink and the
// table cell.
DocxOcrSegmentMetricResult resolve_docx_ocr_segment_metrics(const DocxOcrSegmentMetricEvidence& e);
// The most condensed spacing (0 or less) at which no two visible glyphs' inks touch; 0 when
// a geometry is unusable or two inks already overlap.
int64_t resolve_docx_ocr_nonoverlap_spacing_floor_twips(const std::vector<DocxOcrGlyphGeometry>& glyphs);
inline int64_t resolve_docx_ocr_run_spacing_twips(int64_t spacing, int64_t floor, bool apply_floor) {
    return apply_floor && floor > spacing ? floor : spacing;
}
// floor((source - natural) * 20 / slots); 0 when the widths or the slot count are not usable.
int64_t resolve_ocr_source_line_spacing_twips(double source_width, double natural_width, int32_t slots);
// Every rise of the source positions (two at least) is wider than the natural pitch.
bool source_advances_prove_expanded_tracking(const std::vector<float>& positions, double natural_width, int32_t slots);
// At least two rising steps among the finite values.
bool has_stable_ocr_inline_advance_series(const std::vector<float>& values);
// A line's whole twips spread over its glyphs (none after the last one; the first takers get
// the remainder).
DocxTrackingDistributionResult resolve_docx_tracking_distribution(const DocxTrackingDistributionEvidence& e);
// Per-character twips of a span that carries word-gap spacing.
DocxWordGapTrackingResult resolve_docx_word_gap_tracking(const DocxWordGapTrackingEvidence& e);
// One common spacing for the differing expanded spans of a full line.
DocxUniformLineTrackingResult resolve_docx_uniform_line_tracking(const DocxUniformLineTrackingEvidence& e);

}  // namespace font
