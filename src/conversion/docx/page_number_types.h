#pragma once
// Page numbers printed in headers and footers: what one text says (`PageNumMatch`), where it
// was found (`FooterPageNumCandidate`) and the series a run of pages forms (`PageNumSeries`).
// The detector (page_number_detector.h) fills them; the Word builder turns the candidates of a
// page into PAGE fields.

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::conversion::docx {

enum PageNumValueFormat : int32_t {
    kPageNumArabic = 0,
    kPageNumLowerRoman = 1,
    kPageNumUpperRoman = 2,
};

// One page-number text. `match_kind` 1: the number alone ("- 3 -": prefix "- ", middle " -");
// 2: the number and the page total ("Page 3 of 12": prefix "Page ", middle " of ", suffix "").
struct PageNumMatch {
    int32_t match_kind = 0;
    std::string prefix;
    std::string middle;
    std::string suffix;
    PageNumValueFormat value_format = kPageNumArabic;
    int32_t page_value = 0;
    int32_t total_value = 0;
};

struct FooterPageNumCandidate {
    int32_t page = 0;          // position of the page in the document
    int32_t object_index = -1; // index into the page's header or footer objects
    bool in_header = false;
    bool in_footer = false;
    PageNumMatch match;
    float source_width = 0.0f; // width of the number's text on its page, points
};

struct PageNumSeries {
    std::vector<FooterPageNumCandidate> candidates;  // the first lies on the series' first page
    int32_t match_kind = 0;
    std::string prefix;
    std::string middle;
    std::string suffix;
    int32_t value_format = 0;
    int32_t total_value = 0;
    float font_size = 0.0f;  // points; 0 or less when unknown
    int32_t count = 0;       // number of candidates
};

}  // namespace quarnel::conversion::docx
