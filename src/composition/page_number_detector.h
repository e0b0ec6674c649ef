#pragma once
// Page numbers printed in headers and footers: a matcher that reads one short text as a page
// number ("7", "- iv -", "Page 3 of 12", "3 / 10", "第 3 页 共 10 页", "第3页／共10页") and the
// detection of series of such numbers over the pages of a document.
//
// The matcher is written by hand over the UTF-8 text (no regular-expression engine): multi-byte
// characters such as the full-width slash are single characters, and a hostile text costs time
// linear in its length (texts over 60 bytes are not page numbers anyway).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "composition/page_number_types.h"
#include "model/page_model.h"

namespace quarnel::core {

namespace detail {

// Plain ASCII digits to a value above 0; -1 otherwise (also on overflow and for 0).
int parse_arabic(const std::string& text);
// Digits that OCR read as look-alike letters (I, l and | for 1, O and o for 0); a value only
// when some letter was repaired and the result is above 0.
std::optional<int> parse_ambiguous_ocr_arabic(const std::string& text);
// Spaces and tabs off both ends.
std::string trim(const std::string& text);
// The upper-case Roman numeral of 1..3999; empty otherwise.
std::string int_to_roman(int value);
// A canonical one-case Roman numeral to its value; -1 otherwise.
int parse_roman(const std::string& text);
// Lower-case letters only: LowerRoman; upper-case only: UpperRoman; else none.
std::optional<PageNumValueFormat> detect_roman_format(const std::string& text);
// En dash, em dash and full-width hyphen-minus become ASCII hyphen-minus.
std::string normalize_dashes(const std::string& text);
// The texts of all spans, line after line, joined with nothing between them.
std::string get_text_object_text(const olvan::common::TextObject& object);
// Reads `text` as a page-number text; kind None when it is not one.
PageNumMatch match_page_number_text(const std::string& text);

}  // namespace detail

// The Roman numeral of 1..3999 (empty otherwise), upper or lower case.
std::string format_roman_numeral(int value, bool upper);

// Running margins read by OCR: true when the text (two words or more, split at ASCII white
// space) begins or ends with a page number, also one whose digits OCR read as look-alike letters
// ("Chapter 3 12", "iv Preface", "Report lO"); a number with its page total does not count.
bool has_running_margin_edge_page_number_token(const std::string& text);

// A header or footer line read by OCR on several pages with different word gaps ("Annual Report"
// on three pages, "AnnualReport" on a fourth) gets the gaps most of its repetitions show: the
// one-line OCR header (then footer) texts are grouped by their characters without white space,
// and when one gap pattern is shared by two or more of a group and by more than any other, the
// others are rewritten with single spaces at those places (their boxes, texts and font plans
// renewed). Headers and footers are never compared with each other.
void normalize_ocr_running_margin_text(std::vector<olvan::common::Page>& pages);

// Finds the page-number series of the document's headers and footers (documents of two pages
// or more). Members that the layout left in the body are moved into the header (upper half of
// the page) or footer objects of their page unless later body content would cover them there.
// `page_access` (may be empty) is called with (i, true) before the body of page `i` is read or
// changed and with (i, false) after it, for pages whose body glyphs wait elsewhere meanwhile.
// `stand_in` (may be empty) gives what takes the place of a member moved out of a section
// column (a flow that stacks its blocks keeps the room the member took); none: it is removed.
using BodyStandIn = std::function<std::optional<olvan::common::PageObject>(const olvan::common::Column&,
                                                                           const olvan::common::PageObject&)>;
std::vector<PageNumSeries> detect_header_footer_page_numbers(
    std::vector<olvan::common::Page>& pages, const std::function<void(std::size_t, bool)>& page_access = {},
    const BodyStandIn& stand_in = {});

// The series of per-page candidate lists: same wording, band and style, numbers rising with the
// pages (at least 1, at most the page distance plus 1), one member per page, two members or more.
std::vector<PageNumSeries> validate_page_number_series(
    const std::vector<std::vector<FooterPageNumCandidate>>& candidates_by_page);

}  // namespace quarnel::core
