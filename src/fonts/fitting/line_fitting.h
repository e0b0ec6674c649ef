#pragma once
// Fitting the text lines of one block into its box: every run gets the horizontal scale and
// character spacing that give it its source width in the face it will be written in.

#include <cstdint>
#include <functional>
#include <vector>

#include "model/font_info.h"
#include "model/geometry.h"
#include "model/text_object.h"

namespace font {

// Where a block's lines are fitted. Filled by the page walk, read by the fitting.
struct ParagraphContext {
    float available_width = 0.0f;      // points
    float source_cell_width = 0.0f;    // table cells: width of the cell's own rectangle
    float first_line_indent = 0.0f;    // from the box's left edge
    float continuation_indent = 0.0f;
    bool in_table_cell = false;
    bool in_catalogue = false;
    bool in_text_frame = false;
    bool is_list_marker = false;
    bool is_list_body = false;
    bool in_header_footer = false;
    int32_t column_count = 1;
    int32_t alignment = 6;             // none
    int32_t object_type = 20;          // unknown
};

// The face a run is written in; null (or a face without glyph metrics) leaves the run as it is.
using SpanFaceResolver = std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>;

struct LineFittingOptions {
    bool word = false;  // Word output: runs measured for Word's font slots, plans frozen again
};

// Fits every run of `lines`. Runs without a face with metrics, or without text, are left alone.
// With `word`, every fitted run's font plan is frozen again for its face (legacy plan when the
// face cannot be measured), and an indent (`left_space`, `right_space` from the edges of `box`;
// either may be null) that leaves a line less room than its source extent plus a little slack is
// reduced, so that neither a narrow indent nor rounding in Word's own layout pushes a word onto
// the next line. Nothing is reported; bad measures leave a run's scale as it was.
void fit_block_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                     const ParagraphContext& context, const LineFittingOptions& options,
                     const SpanFaceResolver& resolve_face, float* left_space = nullptr,
                     float* right_space = nullptr);

// Room a Word block's lines get beyond their source width, in points: a third of the largest
// run size (never enough for the shortest next word and its space) when the block has several
// lines, twice that for one line (no next word to pull up); at most 6 points; 0 without text.
float docx_line_slack(const std::vector<olvan::common::TextLine>& lines);

// Width to which a run is fitted: its glyph boxes from the first to the last that is not a
// trailing blank; 0 when there is none.
float span_fit_width(const olvan::common::TextSpan& span);

// Ink width of a line: from the leftmost to the rightmost valid char box, over spans that are
// not seam spaces; 0 when not positive.
float docx_source_line_layout_width(const olvan::common::TextLine& line);

}  // namespace font
