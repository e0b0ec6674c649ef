#pragma once
// Page numbers printed in headers and footers: a matcher that reads one text as a page number
// ("3", "- iv -", "Page 3 of 12", "第3页／共10页") and the detection of series of such numbers
// over the pages of a document.

#include <optional>
#include <string>
#include <vector>

#include "conversion/docx/page_number_types.h"

namespace olvan::common {
struct Page;
}

namespace quarnel::conversion::docx {

// Reads `text` (UTF-8) as a page-number text; none when it is not one. The text is read code
// point by code point (full-width digits, CJK and Latin words alike); the input's length is
// bounded, so hostile text costs linear time.
std::optional<PageNumMatch> match_page_number_text(const std::string& text);

// The Roman numeral of 1..3999 (empty otherwise), upper or lower case.
std::string format_roman_numeral(int value, bool upper);

// Finds the page-number series of the document's headers and footers. Page-number texts found
// in the body near the top or bottom edge join the header or footer of their page.
std::vector<PageNumSeries> detect_header_footer_page_numbers(std::vector<olvan::common::Page>& pages);

}  // namespace quarnel::conversion::docx
