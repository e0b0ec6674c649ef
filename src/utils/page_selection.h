// The page selection of one conversion: the text of the options' page_ranges field, resolved
// against the page count of the document.
//
// Grammar: items separated by commas, each a page `N`, a range `A-B` or an open range `A-` that
// runs to the last page; blanks may stand around numbers, dashes and commas. Pages count from 1.
// An empty (or blank) text selects every page.
//
// The pages come out in the order of the text, a page named twice is converted twice. A range
// whose end lies past the last page stops at the last page; anything else that names a page the
// document does not have is refused, and so is an empty item, anything but digits in a number,
// page 0 and a range that runs backwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel::utils {

struct PageSelection {
    std::vector<int> pages;  // 0-based page indices; empty when the text was refused
    std::string error;       // why the text was refused; empty when it was accepted
    bool ok() const { return error.empty(); }
};

// Resolves `text` against a document of `page_count` pages (a document without pages refuses
// every text). Writes one Debug line per call.
PageSelection parse_page_selection(std::string_view text, int page_count);

}  // namespace quarnel::utils
