/*
 * Turns an integer into a Roman numeral by greedy subtraction over a table of descending values.
 */
#include "conversion/docx/page_number_detector.h"

#include "model/page.h"

namespace quarnel::conversion::docx {

std::string format_roman_numeral(int value, bool upper) {
    if (value < 1 || value > 3999) return {};
    // The subtractive pairs are entries of their own, so one pass suffices: 1994 gives M, CM, XC,
    // IV. The three arrays run in parallel, and the loop bound below must match their length.
    static const int kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static const char* const kUpper[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
    static const char* const kLower[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
    std::string out;
    for (int i = 0; i < 13; ++i) {
        while (value >= kValues[i]) {
            value -= kValues[i];
            out += upper ? kUpper[i] : kLower[i];
        }
    }
    return out;
}

std::optional<PageNumMatch> match_page_number_text(const std::string&) { return std::nullopt; }

std::vector<PageNumSeries> detect_header_footer_page_numbers(std::vector<olvan::common::Page>&) { return {}; }

}  // namespace quarnel::conversion::docx
