#pragma once
// The installed face of every text run of a Word document, chosen for the whole document at
// once: runs of one source font, style and script share one face; fonts of one family share the
// face that shows all of their text; runs without script letters (digits, punctuation) take the
// face of the run beside them; on the final pass every run's Word font plan is frozen for its
// face, with an alternate face or a plan from the run's own metrics when that fails.

#include <functional>
#include <string>
#include <vector>

#include "model/font_info.h"
#include "model/text_style.h"

namespace olvan::common {
struct Page;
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

struct SpanFontResolutionOptions {
    // Freeze every run's Word font plan; false for the preliminary pass, which only names faces.
    bool final_pass = false;
    // Physical id of the installed face recognised text is set in; empty when there is none.
    std::string ocr_face_id;
    // Called with true before the pass reads a page's runs and with false once it is done with
    // them, one page at a time: a caller that keeps glyphs packed away between its passes puts
    // them back for the visit (the runs may be rebuilt in between). Unset: the runs are always there.
    std::function<void(olvan::common::Page&, bool)> page_access;
};

// What a face is asked for by a run: its weight, slant and size.
olvan::common::FontInfo span_font_request(const olvan::common::TextSpan& span);

// Names the installed face of every run of `pages` and, on the final pass, freezes its Word font
// plan. Span lists are replaced by their script runs. True on the preliminary pass; on the final
// pass false when some run could be given no usable plan (neither a face nor a family name).
bool resolve_document_span_fonts(std::vector<olvan::common::Page>& pages, SpanFontSource& source,
                                 const SpanFontResolutionOptions& options);

// Loads the Word renderer metrics of the run's code points, at its size, into `face`.
void load_renderer_metrics_for_span(const olvan::common::FontInfo& face, const olvan::common::TextSpan& span);

}  // namespace font
