/*
 * Turns the text of a page selection into 0-based page indices or into the reason it is refused.
 * resolve cuts the text at its commas and hands each trimmed item to add_item, which reads numbers
 * with take_number and appends to the one page vector. The first refused item ends the walk and
 * empties that vector, so a result holds pages or an error, never both.
 */
#include "utils/page_selection.h"

#include <climits>

#include "utils/logger.h"

namespace quarnel::utils {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Takes the digits at the front of `s`. The value stops growing once it passes INT_MAX, which
// lies past any page count. False when `s` does not start with a digit.
bool take_number(std::string_view& s, long long& value) {
    size_t n = 0;
    value = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        // The check comes before the multiplication, so the value stays below about 2.2e10 and
        // cannot overflow a long long. Further digits are still consumed, or they would be left
        // over and refused as stray text.
        if (value <= INT_MAX) value = value * 10 + (s[n] - '0');
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

std::string quoted(std::string_view item) { return "\"" + std::string(item) + "\""; }

// Appends the pages of one item (blanks around it removed); the reason it is refused otherwise.
std::string add_item(std::string_view item, int page_count, std::vector<int>& pages) {
    if (item.empty()) return "an item is empty (a comma with nothing before or after it)";
    const std::string not_a_page = quoted(item) + " is not a page (N), a range (A-B) or an open range (A-)";
    std::string_view rest = item;
    long long first = 0;
    if (!take_number(rest, first)) return not_a_page;
    rest = trim(rest);
    // A single page is a range of one: "3" gives first = last = 3 and so index 2.
    long long last = first;
    bool open = false;
    if (!rest.empty() && rest.front() == '-') {
        rest = trim(rest.substr(1));
        open = rest.empty();
        if (!open && !take_number(rest, last)) return not_a_page;
    }
    // Leftovers such as the "-3" of "1-2-3" or the "x" of "4x" end here.
    if (!rest.empty()) return not_a_page;

    if (first == 0 || (!open && last == 0)) return quoted(item) + " names page 0: pages count from 1";
    if (!open && last < first) return quoted(item) + " runs backwards";
    if (first > page_count) {
        // Past INT_MAX the value is no longer the number that was typed, so the message does not
        // quote it.
        const std::string page = first > INT_MAX ? "a page" : "page " + std::to_string(first);
        return quoted(item) + " names " + page + ", but the document has " + std::to_string(page_count) +
               (page_count == 1 ? " page" : " pages");
    }
    // A range that runs past the end stops at the last page.
    if (open || last > page_count) last = page_count;
    // Here 1 <= first <= last <= page_count, so the cast fits. With 10 pages, "8-99" appends 7, 8
    // and 9.
    for (long long p = first; p <= last; ++p) pages.push_back(static_cast<int>(p - 1));
    return {};
}

PageSelection resolve(std::string_view text, int page_count) {
    PageSelection result;
    if (page_count < 1) {
        result.error = "the document has no pages";
        return result;
    }
    if (trim(text).empty()) {
        for (int i = 0; i < page_count; ++i) result.pages.push_back(i);
        return result;
    }
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        // After a trailing comma, start equals text.size(); substr then gives an empty view, which
        // add_item refuses.
        result.error = add_item(trim(text.substr(start, end - start)), page_count, result.pages);
        if (!result.ok()) {
            result.pages.clear();
            return result;
        }
        if (comma == std::string_view::npos) return result;
        start = comma + 1;
    }
}

}  // namespace

PageSelection parse_page_selection(std::string_view text, int page_count) {
    PageSelection result = resolve(text, page_count);
    log_debug("Page selection parsed. text=\"{}\", page_count={}, selected={}, refused={}", text, page_count,
              result.pages.size(), result.error);
    return result;
}

}  // namespace quarnel::utils
