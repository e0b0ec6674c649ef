/*
 * Gives catalogue entries a level from their left indents and derives one Word style per level
 * from a weighted vote. Levels are assigned first, because the votes are grouped by them. Each
 * entry with a page reference and at least one line then votes with its paragraph values and the
 * runs of its first line, longer text weighing more. Measurements are rounded to coarse integer
 * units before voting, and the winners are converted to Word's units when the level styles are
 * rebuilt.
 */
#include "formats/word/flow/catalogue_style_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Total weight per value; ties go to the value seen first.
template <class T>
class WeightedMode {
public:
    // An empty string casts no vote, so runs without a font name can't outvote named ones, and a
    // tally fed only empty names stays empty and yields the fallback.
    void add(const T& value, double weight) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (value.empty()) return;
        }
        auto it = totals_.find(value);
        if (it != totals_.end()) {
            it->second += weight;
            return;
        }
        totals_.emplace(value, weight);
        order_.push_back(value);
    }
    bool empty() const { return order_.empty(); }
    // Walks the values in first-seen order, not the hash map's order, so the result is the same on
    // every run. The fallback is returned when nothing was added.
    T mode(const T& fallback) const {
        T best = fallback;
        double best_total = -1.0;
        for (const T& v : order_) {
            const double t = totals_.at(v);
            if (t > best_total) {
                best = v;
                best_total = t;
            }
        }
        return best;
    }

private:
    std::vector<T> order_;
    std::unordered_map<T, double> totals_;
};

// A tie or no votes at all decides for false.
struct Votes {
    double yes = 0.0;
    double no = 0.0;
    void add(bool v, double w) { (v ? yes : no) += w; }
    bool decided() const { return yes > no; }
};

// The votes of one level. Integer units let nearly equal measurements share a key: indents of
// 21.26 and 21.3 points both count as 85 quarter points.
struct CatalogueStyleStats {
    WeightedMode<int> left_indent;         // quarter points
    WeightedMode<int> space_after;         // quarter points
    WeightedMode<int> line_rule;           // 0 exact, 2 multiple
    WeightedMode<int> exact_line_spacing;  // quarter points
    WeightedMode<int> line_multiple;       // hundredths
    WeightedMode<std::string> font_name;
    WeightedMode<std::string> latin_font_name;
    WeightedMode<std::string> east_asian_font_name;
    WeightedMode<int> font_size;  // half points
    WeightedMode<int> color_r, color_g, color_b, color_a;
    Votes bold, italic, underline;
};

// Nearest integer, halves away from zero; saturates instead of overflowing.
int nearest(double x) {
    if (!std::isfinite(x)) return 0;
    const double r = std::round(x);
    // Converting a double outside the int range is undefined behaviour, so the limits are tested
    // before the cast.
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// Page number 0 counts; an entry with a negative number needs a label. Other entries keep their
// level and cast no vote.
bool counts(const CatalogueObject::CatalogueBody& entry) { return entry.page_number >= 0 || !entry.page_label.empty(); }

bool is_east_asian(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3040 && cp <= 0x30FF) ||
           (cp >= 0x31A0 && cp <= 0x31BF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
           (cp >= 0x2A700 && cp <= 0x2EBEF) || (cp >= 0x30000 && cp <= 0x3134F);
}

// Code points of a UTF-8 text; a lead byte whose sequence does not fit counts as one code 0.
std::vector<uint32_t> utf8_code_points(const std::string& text) {
    std::vector<uint32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // A stray continuation byte is taken as a one-byte code. Its value stays below 0x100, so
        // it can't pass for an East Asian char.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        if (i + n > text.size()) {
            out.push_back(0);
            ++i;
            continue;
        }
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// The text is decoded only when the run has no chars; a char without a unicode value is judged by
// its aux code.
std::size_t east_asian_count(const TextSpan& span) {
    std::size_t k = 0;
    if (!span.chars.empty()) {
        for (const Char& c : span.chars) {
            const int32_t cp = c.unicode != 0 ? c.unicode : c.aux_code;
            if (cp > 0 && is_east_asian(static_cast<uint32_t>(cp))) ++k;
        }
        return k;
    }
    for (uint32_t cp : utf8_code_points(span.text)) {
        if (is_east_asian(cp)) ++k;
    }
    return k;
}

// Runs without chars weigh by their bytes of text, and an empty run still weighs 1, so its style
// can win where nothing else votes.
double span_weight(const TextSpan& span) {
    if (!span.chars.empty()) return static_cast<double>(span.chars.size());
    if (!span.text.empty()) return static_cast<double>(span.text.size());
    return 1.0;
}

// Levels from the entries' left indents: clusters of indents become levels 1, 2, ...
void assign_levels(CatalogueObject& catalogue) {
    std::vector<float> indents;
    for (const auto& entry : catalogue.entries) {
        if (counts(entry)) indents.push_back(entry.text.left_indent);
    }
    if (indents.empty()) return;
    std::sort(indents.begin(), indents.end());
    std::vector<float> kept;
    for (float v : indents) {
        // The list is sorted, so comparing with the last kept value is enough to drop near
        // duplicates.
        if (kept.empty() || std::fabs(kept.back() - v) > 0.5f) kept.push_back(v);
    }
    float g = 0.0f;
    if (kept.size() >= 2) {
        std::vector<float> gaps;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            const float d = kept[i] - kept[i - 1];
            if (d > 1.0f) gaps.push_back(d);
        }
        if (!gaps.empty()) {
            std::sort(gaps.begin(), gaps.end());
            // The median gap (the upper one for an even count) stands for the usual indent step,
            // so one unusually wide gap doesn't set the tolerance.
            g = gaps[gaps.size() / 2];
        }
    }
    // For indents 0, 0.3, 20, 21 and 40, the kept values are 0, 20, 21 and 40, the gaps above 1
    // are 19 and 20, and the step is 20. The tolerance is 7, the anchors are 0, 20 and 40, and the
    // entry at 21 gets level 2.
    const float tol = g > 0.0f ? std::max(0.35f * g, 2.0f) : 2.0f;
    std::vector<float> anchors;
    for (float v : kept) {
        // Distance is measured from the cluster's first value, not its latest, so a slow drift of
        // indents can't stretch one cluster without limit.
        if (anchors.empty() || std::fabs(v - anchors.back()) > tol) anchors.push_back(v);
    }
    for (auto& entry : catalogue.entries) {
        if (!counts(entry)) continue;
        if (anchors.size() < 2) {
            entry.entry_level = 1;
            continue;
        }
        std::size_t best = 0;
        float best_d = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const float d = std::fabs(anchors[i] - entry.text.left_indent);
            // An indent midway between two anchors goes to the shallower level.
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        // The ninth anchor and any deeper ones share level 9.
        entry.entry_level = static_cast<int32_t>(std::min<std::size_t>(best + 1, 9));
    }
}

}  // namespace

void finalize_docx_catalogue_style_contract(CatalogueObject& catalogue) {
    assign_levels(catalogue);

    std::map<int32_t, CatalogueStyleStats> stats;  // ascending levels
    for (const auto& entry : catalogue.entries) {
        if (!counts(entry) || entry.text.lines.empty()) continue;
        const TextObject& body = entry.text;
        const TextLine& line = body.lines.front();
        double w_entry = 0.0;
        for (const TextSpan& s : line.spans) w_entry += span_weight(s);
        // A first line without runs still gives the entry's paragraph values a vote of weight 1.
        if (!(w_entry > 0.0)) w_entry = 1.0;
        CatalogueStyleStats& st = stats[entry.entry_level];
        st.left_indent.add(nearest(body.left_indent * 4.0), w_entry);
        st.space_after.add(nearest(body.space_after * 4.0), w_entry);
        if (body.line_spacing_rule == 1 || body.line_spacing_rule == 2) {
            st.line_rule.add(2, w_entry);
            const bool usable = std::isfinite(body.line_spacing) && body.line_spacing > 0.0f;
            st.line_multiple.add(usable ? nearest(body.line_spacing * 100.0) : 100, w_entry);
        } else {
            st.line_rule.add(0, w_entry);
            // Exact spacing is rounded to whole points first: 15.6 becomes 16 and is stored as 64
            // quarter points.
            st.exact_line_spacing.add(nearest(nearest(body.line_spacing) * 4.0), w_entry);
        }
        for (const TextSpan& span : line.spans) {
            const double w = span_weight(span);
            const Style& style = span.style;
            st.font_name.add(style.font_name, w);
            const std::size_t k = east_asian_count(span);
            // One East Asian char is enough to keep the run out of the Latin vote; its weight here
            // is the number of such chars, not the run's length.
            if (k > 0) {
                st.east_asian_font_name.add(style.east_asian_font.empty() ? style.font_name : style.east_asian_font,
                                            static_cast<double>(k));
            } else {
                st.latin_font_name.add(style.font_name, w);
            }
            st.font_size.add(std::max(1, nearest(style.font_size * 2.0)), w);
            st.color_r.add(style.text_color.r, w);
            st.color_g.add(style.text_color.g, w);
            st.color_b.add(style.text_color.b, w);
            st.color_a.add(style.text_color.a, w);
            st.bold.add(style.bold, w);
            st.italic.add(style.italic, w);
            st.underline.add(style.underline, w);
        }
    }

    // Earlier styles are dropped, so calling this again replaces them instead of appending.
    catalogue.level_styles_docx.clear();
    for (const auto& [level, st] : stats) {
        CatalogueObject::DocxLevelStyle out;
        out.level = std::clamp(level, 1, 9);
        out.space_before_twips = 0;
        out.alignment = 0;
        out.enabled = true;
        // A quarter point is 5 twips, so 85 quarter points become 425; negative results are raised
        // to 0.
        out.space_after_twips = std::max(0, nearest(st.space_after.mode(0) * 5.0));
        out.left_indent_twips = std::max(0, nearest(st.left_indent.mode(0) * 5.0));
        if (st.line_rule.mode(2) == 0) {
            out.line_rule_auto = 0;
            out.line_value = st.exact_line_spacing.empty() ? 240 : nearest(st.exact_line_spacing.mode(0) * 5.0);
        } else {
            out.line_rule_auto = 2;
            // Multiples are written in 240ths of a line: a spacing of 1.15 is voted as 115 and
            // comes out as 276.
            out.line_value = st.line_multiple.empty() ? 240 : nearest(st.line_multiple.mode(0) * 2.4);
        }
        out.line_value = std::max(0, out.line_value);
        Style style;
        style.font_size = st.font_size.empty() ? 11.0f : static_cast<float>(std::max(1, st.font_size.mode(0))) / 2.0f;
        style.text_color.r = st.color_r.mode(0);
        style.text_color.g = st.color_g.mode(0);
        style.text_color.b = st.color_b.mode(0);
        style.text_color.a = st.color_a.mode(255);
        style.bold = st.bold.decided();
        style.italic = st.italic.decided();
        style.underline = st.underline.decided();
        const std::string g = st.font_name.mode(std::string());
        const std::string l = st.latin_font_name.mode(std::string());
        const std::string e = st.east_asian_font_name.mode(std::string());
        // Where every run holds East Asian chars there is no Latin winner, and the overall font
        // name takes its place.
        style.font_name = !l.empty() ? l : !g.empty() ? g : e;
        style.east_asian_font = !e.empty() ? e : !g.empty() ? g : style.font_name;
        // Set after both names are settled, since these two fields copy the results of the
        // fallbacks above.
        style.installed_family = style.east_asian_font;
        style.complex_script_font = style.font_name;
        out.style = std::move(style);
        catalogue.level_styles_docx.push_back(std::move(out));
    }
}

}  // namespace quarnel::core
