#pragma once
// Page layout of one analysed page: header and footer bands, sections of columns, reading order
// within each column, per-block layout by the element parsers, frames, margins and scaling.
// `PageLayout` is a class of static functions without state; the per-paragraph steps it shares
// with the paragraph parser are inherited from `ParagraphLayoutSteps`.

#include <cstdint>
#include <utility>
#include <vector>

#include "model/page_model.h"
#include "paragraphs/page_layout.h"

// Driver, frames and Word steps.
#include <functional>
#include <optional>

#include "layout/qel_algorithm.h"

namespace quarnel::core {

class PageLayout : public ParagraphLayoutSteps {
public:
    // ---- Sections, columns, header and footer bands, margins, x-area helpers ----

    // ---- Page layout driver, column filling, figure frames, frame layout and scaling ----

    // ---- Word, PowerPoint and OCR-only steps called by the driver ----
    // Until the Word layout passes land, each of these answers "no change": the passes that
    // report a change report none, the tests answer the neutral value, and the blocks, lines and
    // frames they are given are left as they are.

    // Word: page numbers leave the body for the header or footer list of their half.
    static void relocate_docx_page_numbers(olvan::common::Page& page);
    // OCR margin text of a header or footer list trimmed to its ink.
    static void trim_ocr_margin_text_boundaries(std::vector<olvan::common::PageObject>& blocks);
    // Word: lists that are really margin line numbers become paragraphs.
    static void downgrade_docx_line_number_lists(std::vector<olvan::common::PageObject>& blocks);
    // Word clause-list rebuilds; each reports whether it changed the blocks.
    static bool try_rebuild_docx_dotted_clause_group(std::vector<olvan::common::PageObject>& blocks,
                                                     const olvan::common::Rect& flow_rect);
    static bool try_promote_docx_confirmed_dotted_clause(std::vector<olvan::common::PageObject>& blocks,
                                                         const olvan::common::Rect& flow_rect);
    static bool try_rebuild_docx_decimal_parent(std::vector<olvan::common::PageObject>& blocks,
                                                const olvan::common::Rect& flow_rect);
    static bool reclassify_docx_numbered_titles(std::vector<olvan::common::PageObject>& blocks,
                                                const olvan::common::Rect& flow_rect);
    // Word: oversize spans (drop capitals) leave their paragraphs for frames of their own.
    static void split_oversize_spans_to_frames(olvan::common::Page& page);
    // Word: native lines keep the right edge their text reaches in the Word fonts.
    static void expand_docx_native_text_flow_rects(olvan::common::Page& page,
                                                   const std::function<float(const olvan::common::TextLine&)>& measure);
    // Word: the horizontal extent of a block's ink (left, right), when it differs from its rect.
    static std::optional<std::pair<float, float>> docx_object_pen_extent(const olvan::common::PageObject& block);
    // Word: flow text blocks that hold several paragraphs are split; true when a block was split.
    static bool split_docx_flow_text_objects(std::vector<olvan::common::PageObject>& blocks,
                                             const quarnel::utils::OcrLineInkMap* ink);
    // Word: blocks that reach below a section band are cut at its bottom.
    static void cut_and_remove_object(std::vector<olvan::common::PageObject>& blocks, const olvan::common::Column& band,
                                      olvan::common::Page* page);
    // Word: whether a block counts when the columns of a section are detected (a margin line
    // number beside text does not).
    static bool is_docx_section_column_evidence(const olvan::common::PageObject& block,
                                                const std::vector<olvan::common::PageObject>& blocks);
    // Word: the alignment and right space of a text block in its column.
    static olvan::common::AlignmentType resolve_docx_column_text_alignment(const olvan::common::TextObject& text,
                                                                           const olvan::common::Rect& column);
    static float resolve_docx_column_text_right_space(const olvan::common::TextObject& text, float column_right);
};

}  // namespace quarnel::core
