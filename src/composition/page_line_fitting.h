#pragma once
// The per-page walk of line fitting: every text-bearing block of a laid-out page (flow columns,
// floating frames, page-level blocks, headers and footers; paragraphs, list markers and bodies,
// table-of-contents entries, table cells) is fitted into its box by the line fitting of the
// fonts, with the paragraph context of where it stands. Around that fitting the walk runs the
// steps of the text layers: recognised lines are parted into their visual rows, and for Word
// the tab stops, the symbol bullets, the right spaces of a column's flow texts, the font sizes
// and line heights of table cells, the tab stops of list levels and the room after a last tab
// that depend on the fitted fonts; each list marker's geometry is recorded for the list marker
// pass.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "model/list.h"
#include "model/page.h"

namespace quarnel::core {

class PageLayoutSteps;

struct PageFittingOptions {
    bool word = false;
    bool searchable_pdf = false;
    // The runs of a block are given the scale, spacing and line height that fill their boxes;
    // false leaves the run metrics as read (the block's lines are still prepared as usual).
    bool fit_run_metrics = true;
    // A family every run is written in (the conversion's preferred font), with its look-up key;
    // empty: each run keeps its own.
    std::string preferred_family;
    std::string preferred_key;
    // How the faces of runs are found, from the conversion's fonts; an empty one finds none.
    // Word: the face a drawn-in text (an inline overlay) is measured in; empty: the run's face.
    font::SpanFaceResolver resolve_measure_face;
    // The source font of a run, for its source width (null: unknown).
    font::SpanFaceResolver resolve_source_face;
    // Word: word gaps take their source widths (see font::LineFittingOptions).
    bool word_gap_spacing = false;
    // Word: line-end punctuation may hang past the text edge (see font::LineFittingOptions).
    bool punctuation_hangs = false;
    // Word: the font-pair scales of the document (null: none; see font::LineFittingOptions).
    const font::DocxFontPairScales* document_pair_scales = nullptr;
    // Word: every run no pair scale covers is its own sample (see font::LineFittingOptions).
    bool single_run_pair_scales_everywhere = false;
    // Word in page layout: the runs of a one-line block are their own samples too (see
    // font::LineFittingOptions).
    bool single_line_own_scales = false;
    // Word in page layout: a stacked fraction in a table cell stays as its runs, raised and
    // lowered in the cell's fixed-height line, instead of a math object the line clips.
    bool cell_fractions_as_runs = false;
    // Word in page layout: a run followed by another fills the room up to it (see
    // font::LineFittingOptions).
    bool runs_fill_room_to_next = false;
    // Word: the face a list marker run is measured in (null: none).
    font::SpanFaceResolver resolve_marker_face;
    // Word: the width Word renders a run at (-1 when it cannot be measured).
    std::function<float(const olvan::common::TextSpan&)> measure_rendered_width;
    // Recognised text: the document's OCR font plan (null: none) and the per-line geometry of
    // the page image.
    const font::OcrDocumentFontPlan* ocr_plan = nullptr;
    font::OcrLineGeometry ocr_geometry;
    const font::OcrDocumentSizeRecord* ocr_document_sizes = nullptr;
    // The format's steps once the fonts are frozen (null: none).
    const PageLayoutSteps* layout_steps = nullptr;
};

// Fits the lines of every text of the page, each run in the face `resolve_face` gives it. A
// list with fewer markers than bodies fits the markers it has; a table fits only the cells that
// have both texts and a recorded position.
void fit_page_text_lines(olvan::common::Page& page, const PageFittingOptions& options,
                         const font::SpanFaceResolver& resolve_face);

// The indents of a paragraph as the fitting sees them, from its left space L, first-line indent
// F and hanging indent H: the other lines start at max(x, 0) with x = L - F when F < 0, else
// L + H when H > 0, else L; the first line at max(max(F, 0) + x - max(H, 0), 0).
void paragraph_fitting_indents(float left, float first_line, float hanging, font::ParagraphContext& context);

// Word draws a list marker from its numbering level, so the level takes the look of the source
// marker: fonts, size, colour, flags and scale. A bullet in Symbol is written in Arial; bullets
// and `force_unit_scale` keep scale 100. `east_asia_style`, when given, names the East Asian font.
void apply_docx_list_marker_run_style(const olvan::common::Style& marker_style, olvan::common::LevelNumFmt num_fmt,
                                      olvan::common::ListLevelStyle& level, bool force_unit_scale,
                                      const olvan::common::Style* east_asia_style);

}  // namespace quarnel::core
