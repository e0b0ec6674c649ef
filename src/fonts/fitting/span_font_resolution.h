#pragma once
// What choosing the installed faces of a document's text runs asks of the page-font manager, and
// the face request and renderer metrics of one run.

#include <string>
#include <vector>

#include "model/font_info.h"
#include "model/text_style.h"

namespace olvan::common {
struct TextSpan;
}  // namespace olvan::common

namespace font {

class FontAdjuster;

// What the document-wide face choice asks of the conversion's page-font manager.
class SpanFontSource {
public:
    virtual ~SpanFontSource() = default;
    // The record for `name` in the style of `request`: a page font, else an installed face of
    // that family; a record without `file_path` when there is none. The reference stays valid
    // for the whole choice.
    virtual const olvan::common::FontInfo& get_font_info(const olvan::common::FontInfo& request,
                                                         const std::string& name) const = 0;
    // A copy of the record of `name` with a replacement face chosen for `chars` (a page font),
    // or a plain copy of the record (an installed face or none).
    virtual olvan::common::FontInfo resolve_font_for_run(const olvan::common::FontInfo& request,
                                                         const std::string& name,
                                                         const std::vector<olvan::common::Char>& chars,
                                                         const olvan::common::FontInfo* context) = 0;
    // The replacement chooser whose cache the choice clears and refills.
    virtual FontAdjuster& font_adjuster() = 0;
};

// What a face is asked for by a run: its weight, slant and size.
olvan::common::FontInfo span_font_request(const olvan::common::TextSpan& span);

// Loads the Word renderer metrics of the run's code points, at its size, into `face`.
void load_renderer_metrics_for_span(const olvan::common::FontInfo& face, const olvan::common::TextSpan& span);

}  // namespace font
