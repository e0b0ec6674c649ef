#pragma once
// Cuts spans into metric runs of one script slot (and, for OCR text, of one drawability by the
// span's own face), so that each run can be measured and fitted with one face.

#include <string>
#include <vector>

#include "model/text_span.h"

namespace font {

class ScriptSlotResolver {
public:
    // The metric runs of `span` as new spans, in the order of its chars; at least one span.
    static std::vector<olvan::common::TextSpan> split_metric_runs(const olvan::common::TextSpan& span);

    // For a span without East-Asian font of its own: true when it holds no script letter and its
    // face is known to lack a glyph it needs. `font_name` does not enter the decision.
    static bool should_inherit_line_east_asia_font(const olvan::common::TextSpan& span, const std::string& font_name);
};

}  // namespace font
