#pragma once
// The installed face of every text run of a Word document, chosen for the whole document at
// once: runs of one source font, style and script share one face; fonts of one family share the
// face that shows all of their text; runs without script letters (digits, punctuation) take the
// face of the run beside them; on the final pass every run's Word font plan is frozen for its
// face, with an alternate face or a plan from the run's own metrics when that fails.

#include <functional>
#include <string>
#include <vector>

#include "fonts/fitting/span_font_resolution.h"

namespace olvan::common {
struct Page;
}  // namespace olvan::common

namespace font {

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

// Names the installed face of every run of `pages` and, on the final pass, freezes its Word font
// plan. Span lists are replaced by their script runs. True on the preliminary pass; on the final
// pass false when some run could be given no usable plan (neither a face nor a family name).
bool resolve_document_span_fonts(std::vector<olvan::common::Page>& pages, SpanFontSource& source,
                                 const SpanFontResolutionOptions& options);

}  // namespace font
