#pragma once
// Results a host computes itself and returns as JSON text through its callbacks, read into the
// page model. Host text is outside input: sizes, counts and values are bounded and type-checked
// before use, and text that fails is refused with a Debug log line, never trusted.
//
// Each parser appends to its output (earlier contents stay) and returns false for a null text,
// text that does not parse to a JSON object, or an object without its required array.

#include <cstddef>
#include <vector>

#include "model/page_model.h"

namespace quarnel::utils {

class AIJsonParser {
public:
    // Largest host JSON text read, in bytes; longer text is refused.
    static constexpr std::size_t kMaxJsonBytes = 64u * 1024u * 1024u;
    // Most layout regions taken from one result; further elements are ignored.
    static constexpr std::size_t kMaxLayoutObjects = 100000;
    // Detections scoring below this are dropped.
    static constexpr float kMinLayoutConfidence = 0.45f;
    // Largest coordinate magnitude accepted in a host rect (pixels or points).
    static constexpr float kMaxCoordinate = 1.0e7f;

    // Layout regions: "objects", an array of objects with a number "confidence" (elements below
    // 0.45 skipped), a string "type" ("table" is a standard table; any other name must be an
    // object-type name other than "unknow"), an optional object "rect" ("left", "top", "right",
    // "bottom" numbers; absent: a zero rect) and an optional integer "num" (absent: the
    // element's index in the array). Elements with a value of the wrong type or a coordinate
    // that is not a finite number within bounds are skipped.
    static bool parse_layout_result(const char* json, std::vector<olvan::common::Object>& objects);

    // Recognised text: "text_spans", an array of objects, one per text line: "text" (string),
    // "confidence" (elements below 0.1 skipped), "rotation" (radians), "rect" ("left", "top",
    // "right", "bottom"), "style" ("font_size", "font_color" with integer "r", "g", "b") and
    // "words" (objects with a string "text" and a "rect": one char box per code point). Keys of
    // another type count as absent; a number that is not finite or out of bounds refuses the
    // element. Spans come in the pixels of the request image, with the element's 1-based
    // position as their line id.
    static bool parse_ocr_result(const char* json, std::vector<olvan::common::TextSpan>& spans);

    // Table: the table's "type", its "position" (eight integers, the corners in order),
    // "rows", "cols" and "angle" (taken only together), "height_of_rows", "width_of_cols" and
    // "table_cells" (spans, "position" and background colour per cell), all relative to the
    // image the host was given, read into `table` (a freshly made table); the whole text is kept
    // as the table's recogniser text. A cell without a usable position is left out whole; a cell
    // that names no colour gets no background (transparent). True whenever the text is a JSON
    // object.
    static bool parse_table_result(const char* json, olvan::common::TableObject& table);
};

}  // namespace quarnel::utils
