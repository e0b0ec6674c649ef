#pragma once
// Word flow measures of one block of a column: whether it flows, its space before, the top and
// bottom of its lines and of their source ink, its Word height, the Word line metrics frozen from
// the font plans of a line's runs, and the Word line box of a line compared with its em box, its
// ink and its source box (the leadings the flow spacers work with).
//
// The OCR line ink map is keyed by a run's `ocr_line_id`; a run is recognised text when it is
// `is_ocr` or carries an `ocr_line_id` or `ocr_block_id`.

#include <cstdint>

#include "layout/algorithm.h"
#include "model/page_model.h"

namespace quarnel::core {

// ---- block measures ----

// Some char of the run is visible (no blank: NUL, TAB, LF, CR, space, no-break space, zero-width
// space, ideographic space).
bool has_docx_visible_glyphs(const olvan::common::TextSpan& span);
// The space before of a block as Word gets it: a list's first item body with lines, a contents
// block's first entry with lines, else the block's own.
float get_docx_flow_before_space(const olvan::common::PageObject& block);
// Writes the block's own space before and the one the getter reads; returns `value`.
float set_docx_flow_before_space(olvan::common::PageObject& block, float value);
void clear_docx_flow_before_space(olvan::common::PageObject& block);
// Top and bottom of the block's text lines (a paragraph without a valid line box counts the
// block's rect); other blocks their rect.
float get_docx_flow_top(const olvan::common::PageObject& block);
float get_docx_flow_bottom(const olvan::common::PageObject& block);
// The source ink of a line: the measured ink of its recognised line when the map covers every
// run of it, the em boxes of its glyphs for an upright native line (`from_glyphs` then true),
// else its box.
olvan::common::Rect get_text_line_source_ink_rect(const olvan::common::TextLine& line,
                                                  const quarnel::utils::OcrLineInkMap& ink,
                                                  bool* from_glyphs = nullptr);
float get_docx_flow_source_ink_top(const olvan::common::PageObject& block, const quarnel::utils::OcrLineInkMap& ink);
// The Word line height of a paragraph in points (0 for null).
float resolve_docx_flow_line_height(const olvan::common::TextObject* text);
// How much taller than their line boxes the inline pictures make a paragraph (twips).
std::int64_t resolve_docx_inline_drawing_extra_height_twips(const olvan::common::TextObject& text);
// Adds to `drift` how much lower the paragraph's last baseline lands in Word (lines at
// `line_height`) than in the source; false when it cannot be measured.
bool append_docx_internal_baseline_drift(const olvan::common::TextObject& text, float line_height, std::int64_t& drift,
                                         bool& any);
// The summed drift of a list's bodies and item paragraphs; true when some paragraph drifted.
bool resolve_docx_list_internal_baseline_drift_twips(const olvan::common::ListObject& list, std::int64_t& drift);

// ---- Word line boxes ----

// Word line metrics of one source line over its runs, twips. Initialise with
// `DocxFrozenLineMetrics::start()`.
struct DocxFrozenLineMetrics {
    std::int64_t box_ascent = 0;
    std::int64_t box_descent = 0;
    std::int64_t face_box_ascent = 0;
    std::int64_t face_box_descent = 0;
    std::int64_t em_ascent = 0;
    std::int64_t em_descent = 0;
    std::int64_t ink_ascent = 0;
    std::int64_t ink_descent = 0;
    bool has_metrics = false;
    bool has_ink = false;
    static DocxFrozenLineMetrics start();
};
// False when some run with text has no frozen plan or unusable metrics, or no run has text.
bool resolve_docx_frozen_line_metrics(const olvan::common::TextLine& line, DocxFrozenLineMetrics& metrics);

// The Word line box of a line split at its baseline, and its room to the em box and the ink.
struct DocxLineBoxLeading {
    std::int64_t box = 0;
    std::int64_t above = 0;
    std::int64_t below = 0;
    std::int64_t above_em = 0;
    std::int64_t below_em = 0;
    std::int64_t above_ink = 0;
    std::int64_t below_ink = 0;
    bool valid = false;
};
// `companion` (may be null) shares the line's first Word line: a list item's marker.
DocxLineBoxLeading resolve_docx_line_box_leading(const olvan::common::TextObject* text,
                                                 const olvan::common::TextLine* line,
                                                 const olvan::common::TextObject* companion);
// How much room the Word line box adds above and below the line's source box (twips).
bool resolve_docx_source_baseline_line_leading(const olvan::common::TextLine* line, const DocxLineBoxLeading& leading,
                                               std::int64_t& top, std::int64_t& bottom);
// The height a line shows in the source: its box, else the union of its run boxes (points).
float resolve_docx_flow_visual_height(const olvan::common::TextLine& line);

}  // namespace quarnel::core
