#pragma once
// Word: recognised text has no source font and no source glyph widths, only the boxes of its
// glyphs and lines. Each of its lines is written in the document's recognition face and cut
// into segments at its tab positions; every segment keeps scale 100 and takes the whole twips of
// character spacing that make it as wide as the ink it stands for, never so condensed that two
// inked glyphs overlap. Then the line ends are guarded (a line leaves no room for the next
// line's first word, and none is wider than its room), the plans are frozen, and the
// paragraph's left and right spaces are fitted to the lines.

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "model/font_info.h"
#include "model/text_object.h"

namespace font {

// The run stands at a tab: it begins at one, counts tabs, or holds a TAB char or a char that
// stands for a tab.
bool span_has_tab_marker(const olvan::common::TextSpan& span);
bool line_has_tab_marker(const olvan::common::TextLine& line);

// The runs of one segment of a recognised line: [begin, end) in the line's runs.
struct DocxOcrSegment {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The segments of a line: each starts at its first run that is not a seam space and ends before
// the next run that stands at a tab or is a seam space, or at the line's end.
std::vector<DocxOcrSegment> docx_ocr_line_segments(const olvan::common::TextLine& line);

// The measures of one segment handed to the segment policy, in the policy's evidence record.
// `available_width` and `right_space`, `left_space` are the paragraph's (points; spaces may be
// negative); `context` tells a table cell.
DocxOcrSegmentMetricEvidence measure_docx_ocr_segment(const olvan::common::TextLine& line,
                                                      const DocxOcrSegment& segment, const ParagraphContext& context,
                                                      const olvan::common::FontInfo& ocr_face,
                                                      const OcrLineRectMap* ink_rects, float left_space,
                                                      float right_space);

// Geometry of single glyphs as Word sets them, cached per glyph key for one block.
class DocxOcrGlyphGeometryCache {
public:
    // Appends the geometry of every glyph of `span` (but controls) to `out`; with `stop_at_visible`
    // only that of its first visible glyph, and true when there was one.
    bool collect(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face, bool stop_at_visible,
                 std::vector<DocxOcrGlyphGeometry>& out);

private:
    using Key = std::tuple<int32_t, int32_t, bool, int32_t, long, const olvan::common::FontInfo*>;
    std::map<Key, DocxOcrGlyphGeometry> cache_;
};

// Word width of a recognised line: each run that is not a seam space at its scale, with its
// spacing in whole twips on every counted char, in its own plan's face or else `ocr_face`.
float predicted_ocr_line_width(const olvan::common::TextLine& line, const olvan::common::FontInfo* ocr_face);

// Fits a Word block of recognised lines whose sizes are set. `left_space` and `right_space`
// (either may be null) are lowered or raised to fit the lines.
void fit_docx_ocr_segments(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                           const ParagraphContext& context, const DocxOcrSegmentInputs& inputs, float* left_space,
                           float* right_space);

}  // namespace font
