#pragma once
// Helpers of the OCR result conversion: line and word geometry along a line's axis, and the
// text and chars of a span made from recognised words.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/page_model.h"
#include "quarnel_conversion_sdk.h"

namespace quarnel::utils {

struct AxisRange {
    double min = 0.0;
    double max = 0.0;
};

// UTF-8 to code points; malformed bytes become U+FFFD (recognised text is never trusted).
std::wstring lenient_utf8_to_wide(const std::string& text);

// The direction in which the centres of the valid rects advance with their order (unit vector);
// false for fewer than two valid rects or no measurable direction.
bool resolve_ordered_ocr_rect_axis(const std::vector<olvan::common::Rect>& rects, olvan::common::Point& axis);
// Extent of a valid rect along a finite, non-zero axis; empty otherwise.
std::optional<AxisRange> project_ocr_rect_to_axis(const olvan::common::Rect& rect, const olvan::common::Point& axis);
// `count` equal pieces of a valid rect along the dominant component of the axis, listed in the
// axis direction; the last piece ends exactly at the rect's edge.
std::vector<olvan::common::Rect> split_ocr_rect_along_axis(const olvan::common::Rect& rect, size_t count,
                                                           const olvan::common::Point& axis);
// One span from words [first_word, end_word) of a recognised line.
olvan::common::TextSpan build_ocr_span_from_words(const vt_ocr_rec& rec, const olvan::common::Rect& line_rect,
                                                  int first_word, int end_word, size_t line_id, int orientation,
                                                  bool have_axes, const olvan::common::Point* axis);
// `piece`, one of the spans a recognised line was cut into, ends with the blank that stood
// before `next` (the line's following piece): a thin space at the end of its last glyph.
// Nothing changes when either is empty or turned, or a blank is there already.
void end_ocr_piece_with_blank(olvan::common::TextSpan& piece, const olvan::common::TextSpan& next);
// Rebuilds the chars in text order when the glyphs match the text's non-blank code points
// (blanks get boxes between their neighbours), else spreads the text over the rect.
void align_ocr_chars_to_line_text(const std::wstring& text, const olvan::common::Rect& rect,
                                  std::vector<olvan::common::Char>& chars);

}  // namespace quarnel::utils
