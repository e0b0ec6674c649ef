#pragma once
// The body sizes a document's recognised text was given, and the fitting of a block's
// recognised lines back to them; the measuring helpers of recognised lines that the size passes
// share.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/fitting/ocr_font_plan.h"
#include "model/page_model.h"

namespace font {

// Loads the metrics of the line's characters in `face` (a soft hyphen as a hyphen).
void load_ocr_line_metrics(const olvan::common::TextLine& line, const olvan::common::FontInfo& face);

// Half-point size of `x` (nearest multiple of 0.5, at least 0.5); 0 for a value that is not
// finite and positive.
float half_point(float x);

// A line runs along the axes of its recognised source lines (a horizontal line needs a mostly
// horizontal axis); ids without an axis are passed over.
bool source_axes_match_textline(const olvan::common::TextLine& line, const OcrLineAxisMap& axes);

// The sizes the document-wide pass chose: the size of each recognised source line it sized,
// and each chosen size with the characters written in it. The fitting of a block holds its
// lines to these sizes, so that a document keeps the few sizes its body was given.
struct OcrDocumentSizeRecord {
    std::unordered_map<uint64_t, float> line_sizes;  // OCR source line id -> size
    std::vector<std::pair<float, int32_t>> sizes;    // ascending by size, no repeats

    bool empty() const { return sizes.empty(); }
    // The document's sizes: the one or two chosen sizes that carry the most characters, each at
    // least a tenth of them, ascending.
    std::vector<float> plan_sizes() const;
    // The size given to the line's source lines (the one carrying most characters when they
    // differ); 0 when none was.
    float recorded_size(const olvan::common::TextLine& line) const;
};

// Word: the recognised lines of a fitted block take the document's plan sizes. A line takes the
// plan size nearest the size it proposes (the size recorded for its source lines, else its own)
// when the document pass gave its source lines that very size, or when the ink measured for it
// says it was printed at that size: its ink size (the measured ink
// against the ink of its characters in its face) within 12 % (at least 1 pt) of the plan size,
// or, without an ink measure, its proposed size within 1 pt of it. So a short line whose box is
// narrower than its words in the document face keeps the body size, while a heading or a small
// label keeps its own. A line grown to a plan size loses the character spacing that filled its
// box at the smaller size. True when a run changed.
bool snap_ocr_lines_to_document_sizes(std::vector<olvan::common::TextLine>& lines, const OcrDocumentSizeRecord& record,
                                      const OcrLineGeometry& geometry);

// The size at which the line's characters in `face` show the ink measured for its source
// lines; 0 without a measure.
float ocr_line_ink_size(const olvan::common::TextLine& line, const olvan::common::FontInfo& face,
                        const OcrLineGeometry& geometry);

}  // namespace font
