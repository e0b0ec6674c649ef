#pragma once
// The per-page walk of line fitting: every text-bearing block of a laid-out page (flow columns,
// floating frames, page-level blocks, headers and footers; paragraphs, list markers and bodies,
// table-of-contents entries, table cells) is fitted into its box.

#include <string>

#include "fonts/fitting/line_fitting.h"

namespace olvan::common {
struct Page;
}

namespace font {

struct PageFittingOptions {
    bool word = false;
    // A family every run is written in (the conversion's preferred font), with its look-up key;
    // empty: each run keeps its own.
    std::string preferred_family;
    std::string preferred_key;
};

// Fits the lines of every text of the page. A list with fewer markers than bodies fits the
// markers it has; a table fits only the cells that have both texts and a recorded position.
void fit_page_text_lines(olvan::common::Page& page, const PageFittingOptions& options,
                         const SpanFaceResolver& resolve_face);

}  // namespace font
