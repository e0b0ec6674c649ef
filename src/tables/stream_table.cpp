// Unruled ("stream") tables, the word side: word boxes of a region in several readings of its
// currency signs, how well a grid explains a set of boxes, and the clean-up of cell boxes.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "tables/stream_table_internal.h"
#include "tables/table_recognizers.h"

namespace qeltable {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;

namespace detail {

// Turns the text spans of a region into several alternative sets of word boxes, and rates how well
// a finished grid fits such a set. Spans are first cut into glyph-gap words and into tokens
// classed as text, number, percent or currency; a builder then pairs each currency sign with a
// number on its right or left and emits one named box set per way of pairing, dropping repeats.
// The pairing results are indexed by token, so the token list must keep its order until they have
// been applied. Scoring and cell clean-up work on their own inputs and share no state with the
// builder.
const CurrencyMatch* choose_currency_match(const std::vector<CurrencyMatch>& prefix_matches,
                                           const std::vector<CurrencyMatch>& suffix_matches, std::size_t index,
                                           AttachmentMode mode, bool& suffix_chosen) {
    suffix_chosen = false;
    if (index >= prefix_matches.size() || index >= suffix_matches.size()) return nullptr;
    // A fixed side returns its entry even when that entry found no number, so callers must test
    // token_index as well as the pointer.
    if (mode == AttachmentMode::prefix) return &prefix_matches[index];
    if (mode == AttachmentMode::suffix) {
        suffix_chosen = true;
        return &suffix_matches[index];
    }
    const CurrencyMatch& s = suffix_matches[index];
    const CurrencyMatch& p = prefix_matches[index];
    // With a match on one side only, that side wins without scoring. If neither side has one, the
    // prefix entry goes back with its negative index.
    if (s.token_index < 0) return &p;
    if (p.token_index < 0) {
        suffix_chosen = true;
        return &s;
    }
    // Closeness gives up to 1 and alignment up to 0.32 (four or more aligned numbers). A gap of 2
    // in a reach of 20 with three aligned numbers scores 0.9 + 0.24 = 1.14; a gap of 8 with one
    // scores 0.6 + 0.08 = 0.68.
    auto score = [](const CurrencyMatch& m) {
        return static_cast<float>(std::min(m.aligned_count, 4)) * 0.08f + (1.0f - m.gap / std::max(1.0f, m.reach));
    };
    const float ss = score(s);
    const float sp = score(p);
    // One side must lead by more than 0.12. In a closer contest the result is null and the sign
    // stays unattached, so a sign midway between two numbers is not forced onto either.
    if (ss > sp + 0.12f) {
        suffix_chosen = true;
        return &s;
    }
    if (sp > ss + 0.12f) return &p;
    return nullptr;
}

}  // namespace detail

namespace {

using detail::AttachmentMode;
using detail::CurrencyMatch;

enum TokenKind : int32_t { kText = 0, kNumeric = 1, kPercent = 2, kCurrency = 3 };

// kind is the class of the characters. has_currency is also set on a number that has absorbed a
// sign, which keeps its numeric kind; the merge step needs both to tell a free sign from a priced
// number.
struct StreamToken {
    Rect rect;
    int32_t kind = kText;
    bool has_currency = false;
};

// Negative codes are refused before the cast, since wint_t may be unsigned and would turn them
// into large character values.
bool is_space(int32_t u) { return u >= 0 && std::iswspace(static_cast<wint_t>(u)) != 0; }
bool is_currency(int32_t u) {
    return u == 0x00A3 || u == 0x00A4 || u == 0x00A5 || u == 0x24 || u == 0x20AC || u == 0xFFE5;
}
bool is_digit(int32_t u) { return u >= 0 && std::iswdigit(static_cast<wint_t>(u)) != 0; }
// These characters may accompany digits without making a token text: brackets, signs, separators
// and the Unicode minus U+2212.
bool is_numeric_punct(int32_t u) {
    return u == '(' || u == ')' || u == '+' || u == ',' || u == '-' || u == '.' || u == 0x2212;
}
bool is_percent(int32_t u) { return u == '%' || u == 0xFF05; }

// Upper median by selection on a copy (the element at n/2).
float upper_median(std::vector<float> v) {
    // Empty input gives 0, so a caller that divides by the result or uses it as a tolerance needs
    // its own floor. For 2, 4, 6, 8 the result is 6, the element at index 2.
    if (v.empty()) return 0.0f;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), olvan::common::float_key_less);
    return *mid;
}

// Two boxes share a row within `t` (closed when either is invalid).
bool share_row(const Rect& a, const Rect& b, float t) {
    // The tolerance widens the overlap test, so boxes that do not touch can still share a row:
    // with t = 3, a bottom of 100 and a top of 102 match because 100 > 99.
    if (a.is_valid() && b.is_valid()) return a.bottom > b.top - t && a.top < b.bottom + t;
    return a.bottom >= b.top - t && a.top <= b.bottom + t;
}

// Horizontal counterpart of share_row: true when the boxes overlap or lie less than x apart,
// whichever of them is on the left.
bool near_x(const Rect& a, const Rect& b, float x) {
    if (a.is_valid() && b.is_valid()) return a.right > b.left - x && a.left < b.right + x;
    return a.right >= b.left - x && a.left <= b.right + x;
}

void sort_reading_order(std::vector<Rect>& boxes) {
    detail::sort_rows_then_left(
        boxes, [](const Rect& r) -> const Rect& { return r; },
        [](const Rect& a, const Rect& b) { return share_row(a, b, 3.0f); });
}

// Each box is compared only with the last one written, so the sort has to come first. The last box
// grows as it absorbs neighbours, and the next test uses the grown box. With a gap of 1.5, a right
// edge at 50 joins a left edge at 51 but not one at 52.
std::vector<Rect> merge_row_boxes(std::vector<Rect> boxes, float gap) {
    sort_reading_order(boxes);
    std::vector<Rect> out;
    for (const Rect& box : boxes) {
        if (!out.empty() && share_row(out.back(), box, 3.0f) && near_x(out.back(), box, gap)) {
            out.back().union_rect(box);
        } else {
            out.push_back(box);
        }
    }
    return out;
}

// Exact and position by position: the same boxes in another order count as different. This serves
// for finding repeated candidates because each list has gone through a row-then-left sort before
// it is compared.
bool same_boxes(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].left == b[i].left && a[i].top == b[i].top && a[i].right == b[i].right &&
              a[i].bottom == b[i].bottom)) {
            return false;
        }
    }
    return true;
}

// Words by glyph gaps and the tokens of one span.
void span_words_and_tokens(const TextSpan& span, std::vector<Rect>& words, std::vector<StreamToken>& tokens) {
    std::vector<const Char*> glyphs;
    std::vector<float> widths;
    std::vector<float> heights;
    for (const Char& c : span.chars) {
        // Spaces are left out, so a gap is measured between the visible glyphs on either side and
        // a space character alone does not end a word.
        if (is_space(c.unicode) || !c.box.is_valid()) continue;
        glyphs.push_back(&c);
        widths.push_back(c.box.width());
        heights.push_back(c.box.height());
    }
    if (!glyphs.empty()) {
        const float w = std::max(upper_median(widths), 0.5f);
        const float h = std::max(upper_median(heights), 1.0f);
        // Thresholds follow the span's own glyph size. With a median height of 10 and width of 5,
        // a word splits at gaps above max(6.5, 7.5, 3) = 7.5, while an opening bracket may stand
        // up to 10 away.
        const float split = std::max({0.65f * h, 1.5f * w, 3.0f});
        const float paren = std::max(h, split);
        const float row_tol = std::max(0.35f * h, 2.0f);
        Rect word = glyphs[0]->box;
        bool has_slash = glyphs[0]->unicode == '/' || glyphs[0]->unicode == 0x2044;
        for (std::size_t i = 1; i < glyphs.size(); ++i) {
            const Char& c = *glyphs[i];
            const Char& p = *glyphs[i - 1];
            const float gap = c.box.left - p.box.right;
            // Overlapping glyphs have a negative gap and join. The wider bracket allowance applies
            // only once the word holds a slash, so at the sizes above a bracket 9 away stays with
            // "km/h" but starts a new word after "km".
            const bool joins =
                share_row(c.box, p.box, row_tol) && (gap <= split || (c.unicode == '(' && gap <= paren && has_slash));
            if (joins) {
                word.union_rect(c.box);
            } else {
                if (word.is_valid()) words.push_back(word);
                word = c.box;
                has_slash = false;
            }
            // Updated after the join test, so has_slash describes the word before the current
            // glyph, and a slash that opens a new word is still recorded after the reset.
            if (c.unicode == '/' || c.unicode == 0x2044) has_slash = true;
        }
        if (word.is_valid()) words.push_back(word);
    }

    // A span without characters still takes part as one text token with the span's box, but adds
    // no word.
    if (span.chars.empty()) {
        tokens.push_back({span.bbox, kText, false});
        return;
    }
    bool any_currency = false;
    for (const Char& c : span.chars) any_currency = any_currency || is_currency(c.unicode);
    // Without a currency sign the span stays whole as one token. "1,234.5" is numeric and "12%"
    // percent; "Q3" is text because of the letter, and a lone "-" is text because it has no digit.
    if (!any_currency) {
        bool digit = false, other = false, percent = false;
        for (const Char& c : span.chars) {
            if (is_space(c.unicode) || is_numeric_punct(c.unicode)) continue;
            if (is_digit(c.unicode)) {
                digit = true;
            } else if (is_percent(c.unicode)) {
                percent = true;
            } else {
                other = true;
            }
        }
        int32_t kind = kText;
        if (digit && !other && !percent) kind = kNumeric;
        if (digit && percent && !other) kind = kPercent;
        tokens.push_back({span.bbox, kind, false});
        return;
    }
    // With a sign present the span is cut into runs, so that a sign can later be paired with a
    // number from the same span. "$5 €7" gives four tokens: sign, number, sign, number.
    StreamToken open;
    bool has_open = false;
    auto close = [&]() {
        if (has_open && open.rect.is_valid()) tokens.push_back(open);
        has_open = false;
    };
    for (const Char& c : span.chars) {
        // A space does not close the open run, so the digits of "$1 200" end up in one numeric
        // token.
        if (is_space(c.unicode)) continue;
        if (is_currency(c.unicode)) {
            close();
            tokens.push_back({c.box, kCurrency, true});
            continue;
        }
        const int32_t cls = (is_digit(c.unicode) || is_numeric_punct(c.unicode)) ? kNumeric
                            : is_percent(c.unicode)                              ? kPercent
                                                                                 : kText;
        // A percent sign extends whatever run is open and turns it into a percent token. A digit
        // after it no longer matches the kind and opens a new run.
        if (has_open && (cls == open.kind || cls == kPercent)) {
            open.rect.union_rect(c.box);
            if (cls == kPercent) open.kind = kPercent;
            continue;
        }
        close();
        open = StreamToken{c.box, cls, false};
        has_open = true;
    }
    close();
}

// Works out all tolerances and pairings once in the constructor; build then applies them in
// different modes. It hands its candidate list away, so an instance is good for one build.
class CandidateBuilder {
public:
    CandidateBuilder(const Rect& region, std::vector<StreamToken> tokens, std::vector<Rect> words)
        : tokens_(std::move(tokens)), visual_(merge_row_boxes(std::move(words), 1.5f)) {
        std::vector<float> heights;
        for (const auto& t : tokens_) {
            if (t.rect.is_valid()) heights.push_back(t.rect.height());
        }
        // Tolerances scale with the median token height and the region width. A height of 10 in a
        // region 500 wide gives row 3.5, column 5, base gap max(30, 40) = 40 and near gap
        // max(17.5, 30) = 30.
        const float a = heights.empty() ? 1.0f : std::max(1.0f, upper_median(heights));
        const float width = region.right - region.left;
        row_tol_ = std::max(0.35f * a, 2.0f);
        col_tol_ = std::max(0.5f * a, 2.0f);
        base_gap_ = std::max(0.06f * width, 4.0f * a);
        near_gap_ = std::max(0.035f * width, 3.0f * a);
        // Has to follow the tolerances it reads, and precede the matching below, which uses the
        // columns and their gap.
        find_currency_columns();
        for (const auto& t : tokens_) currency_count_ += t.kind == kCurrency ? 1 : 0;
        // Numbers right-aligned with each number (itself included), counted once.
        aligned_.assign(tokens_.size(), 0);
        if (currency_count_ > 0) {
            for (std::size_t o = 0; o < tokens_.size(); ++o) {
                if (tokens_[o].kind != kNumeric) continue;
                for (const auto& other : tokens_) {
                    if (other.kind == kNumeric && std::fabs(other.rect.right - tokens_[o].rect.right) <= col_tol_) {
                        ++aligned_[o];
                    }
                }
            }
        }
        // Both lists run parallel to tokens_. Entries of tokens that are not signs stay at their
        // defaults and are not read, because the users skip those tokens.
        prefix_.assign(tokens_.size(), CurrencyMatch{});
        suffix_.assign(tokens_.size(), CurrencyMatch{});
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].kind != kCurrency) continue;
            prefix_[i] = find_match(i, true);
            suffix_[i] = find_match(i, false);
        }
    }

    // The order matters twice: the first list entry becomes the word boxes returned to the caller,
    // and a later set with the same boxes does not get an entry of its own. Without currency signs
    // the four semantic calls yield identical boxes, leaving a single "semantic-prefix" entry with
    // score 1.
    std::vector<StreamTableRectCandidate> build() {
        add_semantic("semantic-prefix", AttachmentMode::prefix);
        add_semantic("semantic-independent", AttachmentMode::independent);
        add_semantic("semantic-suffix", AttachmentMode::suffix);
        add_semantic("semantic-mixed", AttachmentMode::mixed);
        add_visual("visual-currency-prefix", AttachmentMode::prefix);
        add_visual("visual-currency-suffix", AttachmentMode::suffix);
        add_visual("visual-currency-mixed", AttachmentMode::mixed);
        // The plain glyph-gap words are offered only when there is no sign to attach; with signs
        // present the add_visual variants take this role.
        if (currency_count_ == 0 && visual_.size() > 1 && !has_boxes(visual_)) {
            candidates_.push_back({"visual-gap", visual_, 1.0f});
        }
        return std::move(candidates_);
    }

private:
    // x is the running mean of the left edges of the signs gathered so far, n their number. Signs
    // at 100 and 102 give x = 101, n = 2.
    struct Column {
        float x = 0.0f;
        int n = 0;
    };

    void find_currency_columns() {
        std::vector<Column> columns;
        for (const auto& t : tokens_) {
            if (t.kind != kCurrency) continue;
            bool placed = false;
            // The sign goes to the first column within tolerance, not the nearest, so grouping
            // depends on token order.
            for (auto& c : columns) {
                if (std::fabs(c.x - t.rect.left) <= col_tol_) {
                    c.x = (static_cast<float>(c.n) * c.x + t.rect.left) / static_cast<float>(c.n + 1);
                    ++c.n;
                    placed = true;
                    break;
                }
            }
            if (!placed) columns.push_back({t.rect.left, 1});
        }
        for (const auto& c : columns) {
            // A sign with no other aligned to it is no evidence of a column and gets no extended
            // reach.
            if (c.n >= 2) columns_.push_back(c.x);
        }
        olvan::common::safe_stable_sort(columns_.begin(), columns_.end(), olvan::common::float_key_less);
        column_gap_ = base_gap_;
        if (columns_.size() >= 2) {
            std::vector<float> diffs;
            for (std::size_t i = 1; i < columns_.size(); ++i) diffs.push_back(columns_[i] - columns_[i - 1]);
            // The columns must be sorted for these differences. Columns at 100, 220 and 340 give a
            // median spacing of 120 and a reach of 78, short of the next column; the base gap is
            // the lower limit.
            column_gap_ = std::max(0.65f * upper_median(diffs), base_gap_);
        }
    }

    // Finds the nearest acceptable number on one side of the sign: to its right for a prefix sign,
    // to its left for a suffix sign. If none qualifies, the result keeps its default index.
    CurrencyMatch find_match(std::size_t i, bool right) const {
        const Rect& sign = tokens_[i].rect;
        const bool in_column = std::any_of(columns_.begin(), columns_.end(),
                                           [&](float x) { return std::fabs(sign.left - x) <= col_tol_; });
        const float limit = in_column ? column_gap_ : base_gap_;
        CurrencyMatch best;
        // The limit is stored with the match so that choose_currency_match can rate the gap
        // relative to the distance that was allowed.
        best.reach = limit;
        for (std::size_t o = 0; o < tokens_.size(); ++o) {
            const StreamToken& num = tokens_[o];
            if (num.kind != kNumeric || !share_row(num.rect, sign, row_tol_)) continue;
            float gap = 0.0f;
            if (right) {
                if (num.rect.left < sign.right - 1.0f) continue;
                gap = num.rect.left - sign.right;
            } else {
                if (num.rect.right > sign.left + 1.0f) continue;
                gap = sign.left - num.rect.right;
            }
            if (gap < 0.0f || gap > limit || gap >= best.gap) continue;
            const int32_t aligned = aligned_[o];
            // A number beyond the near gap needs support: another number right-aligned with it, or
            // a sign standing in a column. With near 30 and base 40, an unsupported number 35 away
            // is passed over. It does not update best, so it cannot block a supported number
            // farther off.
            if (aligned >= 2 || in_column || gap <= near_gap_) {
                best.token_index = static_cast<int32_t>(o);
                best.gap = gap;
                best.aligned_count = aligned;
            }
        }
        return best;
    }

    bool has_boxes(const std::vector<Rect>& boxes) const {
        return std::any_of(candidates_.begin(), candidates_.end(),
                           [&](const StreamTableRectCandidate& c) { return same_boxes(c.rects, boxes); });
    }

    void add_semantic(const char* name, AttachmentMode mode) {
        // Works on a copy, since every mode starts again from the unattached tokens. The copy
        // keeps the order of tokens_, which lets the stored match indices address it directly.
        std::vector<StreamToken> work = tokens_;
        std::vector<bool> consumed(work.size(), false);
        int attached = 0;
        if (mode != AttachmentMode::independent) {
            for (std::size_t j = 0; j < work.size(); ++j) {
                if (tokens_[j].kind != kCurrency) continue;
                bool suffix_chosen = false;
                const CurrencyMatch* m = detail::choose_currency_match(prefix_, suffix_, j, mode, suffix_chosen);
                if (!m || m->token_index < 0) continue;
                const auto k = static_cast<std::size_t>(m->token_index);
                // The number grows to cover the sign and the sign is dropped from the output. Two
                // signs matched to the same number are both absorbed and both counted.
                work[k].rect.union_rect(work[j].rect);
                work[k].has_currency = true;
                consumed[j] = true;
                ++attached;
            }
        }
        std::vector<StreamToken> kept;
        for (std::size_t j = 0; j < work.size(); ++j) {
            if (!consumed[j] && work[j].rect.is_valid()) kept.push_back(work[j]);
        }
        detail::sort_rows_then_left(
            kept, [](const StreamToken& t) -> const Rect& { return t.rect; },
            [](const Rect& a, const Rect& b) { return share_row(a, b, 3.0f); });
        std::vector<StreamToken> merged;
        for (const auto& t : kept) {
            if (!merged.empty()) {
                StreamToken& last = merged.back();
                // Neighbours less than 7 apart become one box, unless either is a free sign or
                // both already carry a currency. So "$5" and "$7" set close together remain two
                // values, while "$5" and a following "million" join.
                if (last.kind != kCurrency && t.kind != kCurrency && !(last.has_currency && t.has_currency) &&
                    share_row(last.rect, t.rect, 3.0f) && near_x(last.rect, t.rect, 7.0f)) {
                    last.rect.union_rect(t.rect);
                    last.has_currency = last.has_currency || t.has_currency;
                    continue;
                }
            }
            merged.push_back(t);
        }
        // Share of the signs that found a number: 3 of 4 gives 0.75. The independent reading
        // attaches nothing by design and gets 1.
        const float score = (mode != AttachmentMode::independent && currency_count_ > 0)
                                ? static_cast<float>(attached) / static_cast<float>(currency_count_)
                                : 1.0f;
        // A single box cannot describe a table, so it makes no candidate.
        if (merged.size() <= 1) return;
        std::vector<Rect> boxes;
        boxes.reserve(merged.size());
        for (const auto& t : merged) boxes.push_back(t.rect);
        for (auto& c : candidates_) {
            if (same_boxes(c.rects, boxes)) {
                // The existing entry keeps its place and takes the better label. If the prefix
                // reading attached nothing, its score of 0 is overtaken by the independent reading
                // with the same boxes, and the entry is renamed.
                if (score > c.score) {
                    c.name = name;
                    c.score = score;
                }
                return;
            }
        }
        candidates_.push_back({name, std::move(boxes), score});
    }

    // Index of the smallest unconsumed word holding the point (first of equal areas); -1 none.
    static int smallest_word_at(const std::vector<Rect>& words, const std::vector<bool>& consumed, float x, float y) {
        int best = -1;
        double best_area = 0.0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Words can overlap, especially once some have grown, so the tightest one is taken.
            // Absorbed words are skipped; their points are still found inside the word that
            // absorbed them.
            if (consumed[i] || !words[i].contains(x, y)) continue;
            const double area = static_cast<double>(words[i].height()) * static_cast<double>(words[i].width());
            if (best < 0 || area < best_area) {
                best = static_cast<int>(i);
                best_area = area;
            }
        }
        return best;
    }

    // Same pairing as add_semantic, but the boxes joined are glyph-gap words. Tokens only say
    // which sign belongs to which number; their centres lead to the words.
    void add_visual(const char* name, AttachmentMode mode) {
        if (currency_count_ == 0 || visual_.size() <= 1) return;
        std::vector<Rect> words = visual_;
        std::vector<bool> consumed(words.size(), false);
        int joins = 0;
        for (std::size_t j = 0; j < tokens_.size(); ++j) {
            if (tokens_[j].kind != kCurrency) continue;
            bool suffix_chosen = false;
            const CurrencyMatch* m = detail::choose_currency_match(prefix_, suffix_, j, mode, suffix_chosen);
            if (!m || m->token_index < 0) continue;
            const Rect& sign = tokens_[j].rect;
            const Rect& num = tokens_[static_cast<std::size_t>(m->token_index)].rect;
            const int ws = smallest_word_at(words, consumed, sign.center_x(), sign.center_y());
            const int wn = smallest_word_at(words, consumed, num.center_x(), num.center_y());
            // A sign printed tight against its number already lies in the same word, so there is
            // nothing to join and it does not count.
            if (ws < 0 || wn < 0 || ws == wn) continue;
            words[static_cast<std::size_t>(wn)].union_rect(words[static_cast<std::size_t>(ws)]);
            consumed[static_cast<std::size_t>(ws)] = true;
            ++joins;
        }
        std::vector<Rect> left;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!consumed[i] && words[i].is_valid()) left.push_back(words[i]);
        }
        // A word that took in a distant sign may now touch its neighbours, so the row merge is run
        // again.
        std::vector<Rect> boxes = merge_row_boxes(std::move(left), 1.5f);
        // At least two joins are required, so one attached sign does not create a further reading.
        if (joins < 2 || boxes.size() <= 1 || has_boxes(boxes)) return;
        candidates_.push_back(
            {name, std::move(boxes), static_cast<float>(joins) / static_cast<float>(currency_count_)});
    }

    std::vector<StreamToken> tokens_;
    std::vector<Rect> visual_;
    std::vector<float> columns_;
    std::vector<int32_t> aligned_;
    std::vector<CurrencyMatch> prefix_;
    std::vector<CurrencyMatch> suffix_;
    std::vector<StreamTableRectCandidate> candidates_;
    // The constructor replaces these values, and its formulas keep near_gap_ <= base_gap_ <=
    // column_gap_. find_match relies on that order: its near test lies within either limit.
    float row_tol_ = 2.0f, col_tol_ = 2.0f, base_gap_ = 4.0f, near_gap_ = 3.0f, column_gap_ = 4.0f;
    int currency_count_ = 0;
};

// Zero and negative sizes are ignored. With none left the result is 1, so limits derived from it
// stay above zero.
float positive_median(const std::vector<int32_t>& values) {
    std::vector<float> positive;
    for (int32_t v : values) {
        if (v > 0) positive.push_back(static_cast<float>(v));
    }
    if (positive.empty()) return 1.0f;
    return upper_median(std::move(positive));
}

double box_area(const Rect& r) { return static_cast<double>(r.width()) * static_cast<double>(r.height()); }

bool inside_inclusive(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

}  // namespace

std::vector<Rect> QELTable::get_stream_table_word_rects(const Rect& region, const std::vector<TextSpan>& spans,
                                                        std::vector<Rect>* text_boxes,
                                                        std::vector<StreamTableRectCandidate>* candidates) {
    std::vector<Rect> span_boxes;
    std::vector<Rect> words;
    std::vector<StreamToken> tokens;
    for (const TextSpan& span : spans) {
        // A span that meets the region counts in full; its boxes are not clipped to the region.
        if (!region.intersect(span.bbox, 0.0f)) continue;
        span_boxes.push_back(span.bbox);
        span_words_and_tokens(span, words, tokens);
    }
    if (tokens.empty()) return {};
    CandidateBuilder builder(region, std::move(tokens), std::move(words));
    std::vector<StreamTableRectCandidate> list = builder.build();
    // Both empty returns come before any output is written, so text_boxes and candidates keep
    // their previous contents when there is no reading.
    if (list.empty()) return {};
    if (text_boxes) *text_boxes = merge_row_boxes(std::move(span_boxes), 7.0f);
    // Copied before the list is moved into the output. This is the first reading built, not the
    // one with the highest score; choosing among them is left to the caller.
    std::vector<Rect> first = list.front().rects;
    if (candidates) *candidates = std::move(list);
    return first;
}

namespace detail {

StreamCandidateEvaluation evaluate_stream_candidate(const TableObject& table, const std::vector<Rect>& word_boxes) {
    StreamCandidateEvaluation e;
    if (table.rows <= 0 || table.cols <= 0 || table.cell_positions.empty() || word_boxes.empty()) return e;
    const auto words = static_cast<float>(word_boxes.size());
    std::vector<bool> occupied(table.cell_positions.size(), false);
    int centred = 0, contained = 0;
    // Cells by horizontal bands of the table: a word centre is looked for only among the cells
    // of its band, in cell order, so the first cell holding it is the same as in a full scan.
    const std::size_t cell_count = table.cell_positions.size();
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    // Any infinite edge turns banding off, because no band height could be computed. Everything
    // then falls into one band, which amounts to a full scan.
    bool banded = cell_count <= 65536;
    for (const auto& cell : table.cell_positions) {
        if (std::isnan(cell.second.top) || std::isnan(cell.second.bottom)) continue;
        if (!std::isfinite(cell.second.top) || !std::isfinite(cell.second.bottom)) banded = false;
        lo = std::min(lo, cell.second.top);
        hi = std::max(hi, cell.second.bottom);
    }
    const float extent = hi - lo;
    if (!(extent > 0.0f) || !std::isfinite(extent)) banded = false;
    // About four cells per band, at most 256 bands: 40 cells give 10 bands.
    const std::size_t band_count = banded ? std::clamp<std::size_t>(cell_count / 4, 1, 256) : 1;
    const float band_height = banded ? extent / static_cast<float>(band_count) : 1.0f;
    auto band_of = [&](float y) -> std::size_t {
        if (band_count == 1) return 0;
        const float b = std::floor((y - lo) / band_height);
        // The negated test also catches NaN. Over a height of 200 from 0 in 10 bands, y = 45 falls
        // in band 2, and y = 200 is brought back from 10 to the last band, 9.
        if (!(b > 0.0f)) return 0;
        return b >= static_cast<float>(band_count - 1) ? band_count - 1 : static_cast<std::size_t>(b);
    };
    std::vector<std::vector<std::size_t>> bands(band_count);
    for (std::size_t i = 0; i < cell_count; ++i) {
        const Rect& cell = table.cell_positions[i].second;
        if (!(cell.top <= cell.bottom)) continue;  // holds no point (NaN edges included)
        // A cell is entered in every band it crosses; one from 15 to 45 with bands of 20 goes into
        // 0, 1 and 2. Otherwise a word centre in its lower part would miss it.
        for (std::size_t b = band_of(cell.top); b <= band_of(cell.bottom); ++b) bands[b].push_back(i);
    }
    for (const Rect& w : word_boxes) {
        const float cx = (w.left + w.right) / 2.0f;
        const float cy = (w.top + w.bottom) / 2.0f;
        if (std::isnan(cy) || (banded && (cy < lo || cy > hi))) continue;
        for (const std::size_t i : bands[band_of(cy)]) {
            const Rect& cell = table.cell_positions[i].second;
            if (!cell.contains(cx, cy)) continue;
            occupied[i] = true;
            ++centred;
            if (w.left >= cell.left - 2.0f && w.right <= cell.right + 2.0f && w.top >= cell.top - 2.0f &&
                w.bottom <= cell.bottom + 2.0f) {
                ++contained;
            }
            // Each word counts for one cell only, even where cells overlap; this keeps the shares
            // at or below 1.
            break;
        }
    }
    const auto occupied_cells = static_cast<float>(std::count(occupied.begin(), occupied.end(), true));
    e.centred_share = static_cast<float>(centred) / words;
    e.contained_share = static_cast<float>(contained) / words;
    e.occupied_per_word = occupied_cells / words;
    // Spanning cells lower this value: a 3 by 4 grid with 12 cells gives 1, with 10 cells 0.83.
    e.grid_fill = static_cast<float>(table.cell_positions.size()) /
                  (static_cast<float>(table.rows) * static_cast<float>(table.cols));

    // Widths of 100, 100, 10 and 100 have a median of 100 and a limit of 18, so one column in four
    // is narrow and the share is 0.25.
    const float narrow = std::max(0.18f * positive_median(table.col_widths), 2.0f);
    int narrow_count = 0;
    for (int32_t c : table.col_widths) narrow_count += (c > 0 && static_cast<float>(c) < narrow) ? 1 : 0;
    e.narrow_column_share = static_cast<float>(narrow_count) / static_cast<float>(table.cols);

    std::vector<int64_t> column_cover(static_cast<std::size_t>(table.cols), 0);
    std::vector<int64_t> row_fill(static_cast<std::size_t>(table.rows), 0);
    for (const auto& [p, box] : table.cell_positions) {
        // Cell positions count from 1. Clamping to the table keeps the indices below inside the
        // vectors when a span reaches past the grid.
        for (int32_t c = std::max(p.start_col, 1); c <= std::min(p.end_col, table.cols); ++c) {
            ++column_cover[static_cast<std::size_t>(c - 1)];
        }
        // A row is credited with the full column span of each cell in it, so a heading across all
        // columns does not make its row look sparse. Columns are credited once per cell, whatever
        // its row span.
        const int64_t span = std::max<int64_t>(1, static_cast<int64_t>(p.end_col) - p.start_col + 1);
        for (int32_t r = std::max(p.start_row, 1); r <= std::min(p.end_row, table.rows); ++r) {
            row_fill[static_cast<std::size_t>(r - 1)] += span;
        }
    }
    // For 10 rows the limit is ceil(1.5) = 2, so a column with two cells or fewer is sparse. The
    // minimum of 1 keeps the test meaningful in short tables.
    const auto sparse_col_limit =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(0.15 * static_cast<double>(table.rows))));
    int sparse_cols = 0;
    for (int64_t c : column_cover) sparse_cols += c <= sparse_col_limit ? 1 : 0;
    e.sparse_column_share = static_cast<float>(sparse_cols) / static_cast<float>(table.cols);

    const float m = positive_median(table.row_heights);
    int irregular = 0;
    for (int32_t h : table.row_heights) {
        const auto hf = static_cast<float>(h);
        // With a median height of 12, rows below 5.4 or above 33 count as irregular; rows without
        // a positive height do not.
        irregular += (h > 0 && (hf < 0.45f * m || hf > 2.75f * m)) ? 1 : 0;
    }
    e.irregular_row_share = static_cast<float>(irregular) / static_cast<float>(table.rows);

    const auto sparse_row_limit =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(0.2 * static_cast<double>(table.cols))));
    int sparse_rows = 0;
    for (int64_t f : row_fill) sparse_rows += f <= sparse_row_limit ? 1 : 0;
    // Two sparse rows are free of charge. Five sparse rows out of 20 leave an excess of 3 / 20 =
    // 0.15.
    e.sparse_row_excess = static_cast<float>(std::max(0, sparse_rows - 2)) / static_cast<float>(table.rows);

    // A regular grid of 10 rows and 3 columns with one word well inside each cell gets 3 + 1 + 1.5
    // + 1 = 6.5 and no deductions. The sum is not clamped, so a poor grid can go below zero.
    e.score = 3.0f * e.centred_share + e.contained_share + 1.5f * e.occupied_per_word + e.grid_fill -
              1.5f * e.narrow_column_share - 1.25f * e.sparse_column_share - 1.25f * e.irregular_row_share -
              e.sparse_row_excess;
    return e;
}

}  // namespace detail

float QELTable::score_table_candidate(const TableObject& table, const std::vector<Rect>& word_boxes) {
    return detail::evaluate_stream_candidate(table, word_boxes).score;
}

void QELTable::cleanup_cell_rects(const Rect& region, std::vector<Rect>& rects) {
    if (rects.size() < 2) return;
    const double region_area = box_area(region);
    rects.erase(std::remove_if(rects.begin(), rects.end(),
                               [&](const Rect& r) {
                                   // Removes slivers and boxes that nearly fill the region. In a
                                   // region of 400 by 200 the area limit is 68000.
                                   return std::min(r.width(), r.height()) <= 3.0f || box_area(r) > 0.85 * region_area;
                               }),
                rects.end());
    // Largest first, so in the pass below box i is never smaller than box j, and an overlap is
    // settled in favour of the larger one.
    olvan::common::safe_stable_sort(rects.begin(), rects.end(),
                                    [](const Rect& a, const Rect& b) { return box_area(a) > box_area(b); });
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size() && rects[i].is_valid(); ++j) {
            if (!rects[j].is_valid()) continue;
            if (!rects[i].intersect(rects[j], 0.0f) && !inside_inclusive(rects[i], rects[j])) continue;
            if (box_area(rects[i]) > box_area(rects[j])) {
                // Dropped boxes are blanked rather than erased, which keeps the loop indices
                // steady; the validity tests skip them and the erase after the loop removes them.
                rects[j] = Rect();
            } else {
                // Reached for equal areas: the earlier box goes, and the inner loop ends because
                // box i is no longer valid. Of several identical boxes the last one remains.
                rects[i] = Rect();
            }
        }
    }
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Rect& r) { return !r.is_valid(); }), rects.end());
    // The order by size served only the overlap pass; the remaining boxes are put back into rows,
    // left to right.
    detail::sort_rows_then_left(
        rects, [](const Rect& r) -> const Rect& { return r; },
        [](const Rect& a, const Rect& b) { return quarnel::utils::QELAlgorithm::is_same_line(a, b, true); });
}

}  // namespace qeltable
