#pragma once
// The per-page walk of line fitting: every text-bearing block of a laid-out page (flow columns,
// floating frames, page-level blocks, headers and footers; paragraphs, list markers and bodies,
// table-of-contents entries, table cells) is fitted into its box, with the paragraph context of
// where it stands; for Word the layout steps that depend on the fitted fonts follow, and each
// list marker's geometry is recorded for the list marker pass.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "model/list.h"
#include "model/page.h"


namespace font {

// One list marker as the source shows it: a copy of its first visible run holding all its
// visible chars, the ink box of those chars, and where the item's text starts (the fitting
// box's left edge plus the level's text indent).
struct ListMarkerGeometryEvidence {
    olvan::common::TextSpan marker_span;
    olvan::common::Rect marker_ink_box;
    float text_left = 0.0f;
};
// Per list, per level, the markers recorded in page order.
using ListMarkerEvidenceMap =
    std::map<const olvan::common::ListObject*, std::vector<std::vector<ListMarkerGeometryEvidence>>>;

// The layout steps of the text layers above the fonts that the walk runs; an empty hook is a
// step that does nothing. Only the Word conversion sets the Word hooks.
struct PageFittingHooks {
    // Word: the tab-stop analysis of a text again, measured with the fitted fonts (`first_walk`
    // false: the re-run for recognised text after the whole page was fitted).
    std::function<void(const olvan::common::Rect& box, olvan::common::TextObject& text, bool header_or_footer,
                       bool first_walk)>
        tab_stops;
    // Word: the right spaces of a column's flow texts against the column, before they are fitted.
    std::function<void(const olvan::common::Rect& column, std::vector<olvan::common::PageObject>& objects)>
        refresh_flow_right_space;
    // Word: line spacing and terminal tab room of a fitted text (`in_text_frame`: the text stands
    // in a floating frame of the given required width; `paragraph`: false for table cells).
    std::function<void(olvan::common::TextObject& text, const olvan::common::Rect& box, bool in_text_frame,
                       float frame_width, bool paragraph)>
        follow_up;
    // Word: the width Word renders a run at (-1 when it cannot be measured).
    std::function<float(const olvan::common::TextSpan&)> measure_rendered_width;
    // The source font of a run, for its source width (null: unknown).
    std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)> resolve_source_face;
    // The Word face a list marker run is measured in (null: none).
    std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)> resolve_marker_face;
    // x of the first visible char of a text; false when there is none.
    std::function<bool(const olvan::common::TextObject&, float* x)> first_visible_origin_x;
    // Word list steps.
    std::function<float(const olvan::common::ListObject&, std::size_t item, const olvan::common::ListLevelStyle&)>
        list_item_body_tab_stop;
    std::function<void(olvan::common::ListObject&)> list_line_spacing;
    // Word: the marker run style of a level from the marker's visible run.
    std::function<void(olvan::common::Style& marker, olvan::common::ListLevelStyle& level, bool mixed_fonts,
                       const olvan::common::Style* east_asian)>
        list_marker_run_style;
    // Word table cells: font sizes that fit the cell, then the cell's line heights.
    std::function<void(const olvan::common::Rect& cell, std::vector<olvan::common::TextObject>& texts)>
        fit_cell_font_sizes;
    std::function<void(const olvan::common::Rect& cell, olvan::common::TextObject& text)> fit_cell_font_size;
    std::function<void(const olvan::common::Rect& cell, std::vector<olvan::common::TextObject>& texts)>
        normalize_cell_layouts;
    std::function<void(const olvan::common::Rect& cell, olvan::common::TextObject& text)> normalize_cell_layout;
    // Word, last: recognised captions set upright in a vertical column.
    std::function<void(olvan::common::Page&)> normalize_upright_vertical_captions;
};

struct PageFittingOptions {
    bool word = false;
    bool searchable_pdf = false;
    // A family every run is written in (the conversion's preferred font), with its look-up key;
    // empty: each run keeps its own.
    std::string preferred_family;
    std::string preferred_key;
    LineFittingHooks line_hooks;
    PageFittingHooks hooks;
    // Word: where list marker geometry is recorded (null: not recorded).
    ListMarkerEvidenceMap* marker_evidence = nullptr;
};

// Fits the lines of every text of the page. A list with fewer markers than bodies fits the
// markers it has; a table fits only the cells that have both texts and a recorded position.
void fit_page_text_lines(olvan::common::Page& page, const PageFittingOptions& options,
                         const SpanFaceResolver& resolve_face);

// The indents of a paragraph as the fitting sees them, from its left space L, first-line indent
// F and hanging indent H: the other lines start at max(x, 0) with x = L - F when F < 0, else
// L + H when H > 0, else L; the first line at max(max(F, 0) + x - max(H, 0), 0).
void paragraph_fitting_indents(float left, float first_line, float hanging, ParagraphContext& context);

// Source width of a run as the source sets it in `face` (null: no face): 0 for a seam space;
// the measured width, the wider of all glyphs and of the non-blank glyphs; else the face's
// nominal width at the source scale; 0 when none is positive.
float source_span_layout_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo* face);

// Width a text in a floating frame needs after fitting: per line its indent (first line: the
// first-line indent, others: the hanging indent, neither below 0) plus the widths `measure`
// gives its runs (unmeasurable runs count 0). 0 without a measure or without a valid text box.
float text_frame_required_width(const olvan::common::TextObject& text,
                                const std::function<float(const olvan::common::TextSpan&)>& measure);

// Widens a single-column floating frame to `width`, rounded up to whole twips; a narrower or
// unusable width leaves it.
void widen_single_column_text_frame(olvan::common::FatObject& frame, float width);

// The run that stands for a list marker: a copy of its first visible run without its source
// measures and plan, holding every visible char of the marker. False when the marker has no
// visible char.
bool make_list_marker_evidence_span(const olvan::common::TextObject& marker, olvan::common::TextSpan& out,
                                    olvan::common::Rect& ink_box);

}  // namespace font
