#pragma once
// Per-line geometry of OCR text kept for the passes after stage 1: four process-wide registries
// (line axis, normal extent of the line's box, rectangle of its ink, normal extent of its ink),
// one map per running converter, keyed by OCR line key (the page number in the upper 32 bits, a
// running number below). And two operations on OCR span lists: normal extents per line, and the
// removal of spans recognised twice at the same place.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/page_model.h"

namespace quarnel::common {

class Converter;

using OcrLineAxisMap = std::unordered_map<uint64_t, olvan::common::Point>;
using OcrLineExtentMap = std::unordered_map<uint64_t, float>;
using OcrLineRectMap = std::unordered_map<uint64_t, olvan::common::Rect>;

// The converter's map in each registry, created empty on first use; never null. A map stays
// usable while a caller holds it, also after the converter is gone.
std::shared_ptr<OcrLineAxisMap> get_ocr_source_line_axes(const Converter* converter);
std::shared_ptr<OcrLineExtentMap> get_ocr_source_line_normal_extents(const Converter* converter);
std::shared_ptr<OcrLineRectMap> get_ocr_source_line_ink_rects(const Converter* converter);
std::shared_ptr<OcrLineExtentMap> get_ocr_source_line_ink_normal_extents(const Converter* converter);
// Removes the converter's entries from all four registries (its destructor calls it).
void release_ocr_source_line_registries(const Converter* converter);

// Extent across its axis of the united box of each OCR line (spans with a line key), in the
// units of the span boxes; lines without a valid box or with a non-positive extent are left out.
OcrLineExtentMap collect_ocr_source_line_normal_extents(const std::vector<olvan::common::TextSpan>& spans,
                                                        const OcrLineAxisMap& axes);

// Drops OCR spans whose visible text equals that of an earlier kept span whose box they overlap
// with positive area; other spans stay, in their order.
void remove_colocated_duplicate_ocr_spans(std::vector<olvan::common::TextSpan>& spans);

}  // namespace quarnel::common
