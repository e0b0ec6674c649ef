// Margin line numbers inside a region: a column of lines that each start with their own running
// number (5, 6, 7, ...), a clear gap and the line's text, or lines numbered every few lines in
// the margin (5, 10, 15, ...).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "composition/object_union.h"

namespace quarnel::core {

using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

constexpr int kMinLines = 4;
constexpr std::size_t kMaxDigits = 6;
constexpr float kMinGap = 6.0f;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_text(const std::vector<TextSpan>& spans) {
    for (const TextSpan& s : spans) {
        for (const char c : s.text) {
            if (!is_space(c)) return true;
        }
    }
    return false;
}

// One line split into its number and its body; false when the line does not qualify.
bool split_line(const TextLine& line, const long* previous, long& number, TextLine& number_line, TextLine& body_line) {
    if (line.spans.empty()) return false;
    const TextSpan& first = line.spans.front();
    const std::string& text = first.text;
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return false;
    const std::size_t digits_begin = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t digit_count = i - digits_begin;
    if (digit_count == 0 || digit_count > kMaxDigits) return false;
    if (i < text.size() && !is_space(text[i])) return false;
    const std::string digits = text.substr(digits_begin, digit_count);
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t body_begin = i;

    number = std::stol(digits);  // at most six digits
    if (previous != nullptr && number != *previous + 1) return false;

    TextSpan number_span = first;
    number_span.text = digits;
    number_span.tab_count = 0;
    std::vector<TextSpan> body;
    if (body_begin < text.size()) {
        const float width = first.bbox.width();
        const float count = (width > 0.0f && !first.chars.empty())
                                ? static_cast<float>(first.chars.size())
                                : static_cast<float>(std::max<std::size_t>(1, text.size()));
        const float per = width / count;
        number_span.bbox.right = first.bbox.left + static_cast<float>(digit_count) * per;
        TextSpan rest = first;
        rest.text = text.substr(body_begin);
        rest.bbox.left = first.bbox.left + static_cast<float>(body_begin) * per;
        rest.tab_count = 0;
        body.push_back(std::move(rest));
    } else if (line.spans.size() == 1) {
        return false;
    }
    for (std::size_t k = 1; k < line.spans.size(); ++k) body.push_back(line.spans[k]);
    if (!has_text(body)) return false;

    const Rect& nb = number_span.bbox;
    const Rect& bb = body.front().bbox;
    if (nb.is_valid() && bb.is_valid()) {
        const float gap = bb.left - nb.right;
        if (gap < std::max(kMinGap, 0.5f * nb.width())) return false;
    }

    number_line = TextLine{};
    number_line.is_line_break = false;
    number_line.angle = line.angle;
    number_line.is_horizon = line.is_horizon;
    number_line.bbox = number_span.bbox;
    number_line.spans.push_back(std::move(number_span));

    body_line = line;
    body_line.spans = std::move(body);
    Rect acc;
    for (const TextSpan& s : body_line.spans) acc.union_rect(s.bbox, false);
    body_line.bbox = acc;
    return true;
}

// Median of `values` (the upper one of an even count); `values` is reordered.
float median(std::vector<float>& values) {
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

}  // namespace

bool has_counted_margin_line_numbers(const std::vector<TextLine>& lines) {
    constexpr float kAlign = 4.0f;   // a numbered line's text starts where the other lines do
    constexpr float kMargin = 2.0f;  // a number ends left of the other lines' text
    struct Numbered {
        std::size_t index;
        long number;
        float number_right;
        float body_left;
    };
    std::vector<Numbered> numbered;
    std::vector<float> lefts;
    float leftmost = 0.0f;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const TextLine& line = lines[k];
        if (!line.bbox.is_valid()) return false;
        long number = 0;
        TextLine n, b;
        if (split_line(line, nullptr, number, n, b) && n.bbox.is_valid() && b.bbox.is_valid()) {
            numbered.push_back({k, number, n.bbox.right, b.bbox.left});
            continue;
        }
        leftmost = lefts.empty() ? line.bbox.left : std::min(leftmost, line.bbox.left);
        lefts.push_back(line.bbox.left);
    }
    if (numbered.size() < 2 || lefts.empty()) return false;
    // The numbers count the lines: numbered lines stand as many lines apart as their numbers
    // differ, every one the same step on, each a multiple of it (5, 10, 15 five lines apart).
    const long step = numbered[1].number - numbered[0].number;
    if (step < 2) return false;
    for (std::size_t j = 0; j < numbered.size(); ++j) {
        if (numbered[j].number % step != 0) return false;
        if (j == 0) continue;
        if (numbered[j].number - numbered[j - 1].number != step) return false;
        if (static_cast<long>(numbered[j].index - numbered[j - 1].index) != step) return false;
    }
    // The numbers stand in the margin, their lines' text on the others' left edge.
    const float body_left = median(lefts);
    for (const Numbered& n : numbered) {
        if (n.number_right > leftmost - kMargin) return false;
        if (std::fabs(n.body_left - body_left) > kAlign) return false;
    }
    return true;
}

bool try_split_margin_line_numbers(const std::vector<TextLine>& lines, std::vector<TextLine>* numbers,
                                   std::vector<TextLine>* bodies) {
    if (lines.size() < static_cast<std::size_t>(kMinLines)) return false;
    std::vector<TextLine> number_lines;
    std::vector<TextLine> body_lines;
    number_lines.reserve(lines.size());
    body_lines.reserve(lines.size());
    long previous = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        long number = 0;
        TextLine n, b;
        if (!split_line(lines[k], k == 0 ? nullptr : &previous, number, n, b)) return false;
        previous = number;
        number_lines.push_back(std::move(n));
        body_lines.push_back(std::move(b));
    }
    if (numbers != nullptr) *numbers = std::move(number_lines);
    if (bodies != nullptr) *bodies = std::move(body_lines);
    return true;
}

}  // namespace quarnel::core
