#pragma once
// Page numbers printed in headers and footers: what one text says (`PageNumMatch`), where it
// was found (`FooterPageNumCandidate`) and the series a run of pages forms (`PageNumSeries`).
// The detector (page_number_detector.h) fills them; the Word builder turns the members of a
// page into PAGE fields with the literal text around them.

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::core {

enum class PageNumValueFormat : int32_t {
    Arabic = 0,
    LowerRoman = 1,
    UpperRoman = 2,
};

enum class PageNumMatchKind : int32_t {
    None = 0,
    Number = 1,           // the number alone: "- 3 -"
    NumberWithTotal = 2,  // the number and the page total: "Page 3 of 12"
};

// One page-number text split into its pieces: before_number + number + after_number
// (+ total + after_total) rebuild the trimmed text with its long dashes made ASCII hyphens.
struct PageNumMatch {
    PageNumMatchKind kind = PageNumMatchKind::None;
    std::string before_number;
    std::string after_number;
    std::string after_total;
    PageNumValueFormat format = PageNumValueFormat::Arabic;
    int32_t value = -1;
    int32_t total = -1;
};

// One page number found in one text object of one page.
struct FooterPageNumCandidate {
    int32_t page_index = 0;     // position of the page in the document
    int32_t object_index = -1;  // in the header, footer, column or frame list it lies in
    bool in_header = false;
    bool in_footer = false;
    int32_t section_index = -1;
    int32_t column_index = -1;
    int32_t body_object_index = -1;
    int32_t fat_index = -1;
    int32_t fat_object_index = -1;
    PageNumMatch match;
    float center_y = 0.0f;
    float center_x = 0.0f;
    float width = 0.0f;  // width of the text object, points
    float font_size = 0.0f;
    std::string font_name;
    int32_t horizontal_band = 1;  // 0 left third, 1 middle, 2 right third of the page
    bool has_ocr_span = false;
    bool ambiguous_ocr = false;
};

// A run of pages whose numbers share wording, style and place and advance with the pages.
struct PageNumSeries {
    PageNumMatchKind kind = PageNumMatchKind::None;
    std::string before_number;
    std::string after_number;
    std::string after_total;
    PageNumValueFormat format = PageNumValueFormat::Arabic;
    int32_t total = -1;
    int32_t count = 0;
    float font_size = 0.0f;
    std::string font_name;
    std::vector<FooterPageNumCandidate> candidates;  // ascending page_index, one per page
};

}  // namespace quarnel::core
