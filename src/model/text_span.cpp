#include "model/text_span.h"

#include "model/text_span_cleanup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "model/box_union.h"
#include "model/safe_sort.h"
#include "utils/bidi_order.h"
#include "utils/string_utils.h"

namespace olvan::common {

namespace {

bool is_blank(int32_t cp) { return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20; }

// The Thai vowel and tone marks written above or below a consonant (inline in the walks over a
// run's glyphs).
[[gnu::always_inline]] inline bool thai_mark(int32_t cp) {
    return cp == 0x0E31 || (cp >= 0x0E34 && cp <= 0x0E3A) || (cp >= 0x0E47 && cp <= 0x0E4E);
}

bool is_rotated(float angle) { return std::isfinite(angle) && std::fabs(angle) > kAngleTolerance; }

template <typename T>
void hash_combine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Chars "apart horizontally": one box's left at or beyond the other's right (strictly
// beyond when either box is invalid).
bool apart_horizontally(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.left >= b.right || b.left >= a.right;
    return a.left > b.right || b.left > a.right;
}

void order_thai(std::vector<Char>& chars) {
    std::vector<std::size_t> marks;
    std::vector<std::size_t> bases;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        (is_thai_mark(chars[i].unicode) ? marks : bases).push_back(i);
    }
    if (bases.empty() || marks.empty()) {
        safe_stable_sort(chars, [](const Char& a, const Char& b) {
            if (apart_horizontally(a.box, b.box)) return a.box.left < b.box.left;
            return a.box.top < b.box.top;
        });
        return;
    }
    safe_stable_sort(bases, [&](std::size_t ia, std::size_t ib) {
        const Rect& a = chars[ia].box;
        const Rect& b = chars[ib].box;
        if (std::fabs(a.left - b.left) < 0.5f) return a.center_x() < b.center_x();
        return a.left < b.left;
    });
    std::vector<std::vector<std::size_t>> attached(bases.size());
    for (std::size_t m : marks) {
        const Rect& mb = chars[m].box;
        float best_overlap = -1.0f;
        float best_distance = std::numeric_limits<float>::infinity();
        std::size_t best = 0;
        for (std::size_t k = 0; k < bases.size(); ++k) {
            const Rect& bb = chars[bases[k]].box;
            const float overlap = std::max(0.0f, std::min(bb.right, mb.right) - std::max(bb.left, mb.left));
            const float distance = std::fabs(bb.center_x() - mb.center_x());
            if (overlap > best_overlap + 0.01f ||
                (std::fabs(overlap - best_overlap) <= 0.01f && distance < best_distance)) {
                best = k;
                best_overlap = overlap;
                best_distance = distance;
            }
        }
        attached[best].push_back(m);
    }
    std::vector<Char> ordered;
    ordered.reserve(chars.size());
    std::vector<bool> placed(chars.size(), false);
    for (std::size_t k = 0; k < bases.size(); ++k) {
        auto& list = attached[k];
        safe_stable_sort(list, [&](std::size_t ia, std::size_t ib) {
            const Rect& a = chars[ia].box;
            const Rect& b = chars[ib].box;
            if (std::fabs(a.top - b.top) < 0.5f) return a.left < b.left;
            return a.top < b.top;
        });
        ordered.push_back(chars[bases[k]]);
        placed[bases[k]] = true;
        for (std::size_t m : list) {
            ordered.push_back(chars[m]);
            placed[m] = true;
        }
    }
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!placed[i]) ordered.push_back(chars[i]);
    }
    chars = std::move(ordered);
}

// Order of two chars by their keys; chars at one key (the letters of a ligature share its
// glyph's origin and box) keep the order they were painted in.
[[gnu::always_inline]] inline bool char_key_less(float ka, const Char& a, float kb, const Char& b) {
    // Keys that are numbers and apart, as nearly all are, decide alone.
    if (ka < kb) return true;
    if (ka > kb) return false;
    if (float_key_less(ka, kb)) return true;
    if (float_key_less(kb, ka)) return false;
    return a.source_index >= 0 && b.source_index >= 0 && a.source_index < b.source_index;
}

// What a sort of chars did: nothing (they were in order: no char goes before the one ahead of
// it), moved the last one in among the others (which leaves them so too), or sorted them all.
enum class SortResult { kInOrder, kLastMoved, kSorted };

// How many of the chars lead the run in order (no char going before the one ahead of it), and
// whether a Thai mark is among them.
template <typename KeyFn>
std::size_t ordered_prefix(const std::vector<Char>& chars, KeyFn key, bool* has_thai) {
    const std::size_t n = chars.size();
    *has_thai = false;
    if (n == 0) return 0;
    bool thai = thai_mark(chars[0].unicode);
    float previous = key(chars[0]);
    std::size_t ordered = 1;
    for (; ordered < n; ++ordered) {
        const Char& c = chars[ordered];
        const float k = key(c);
        if (char_key_less(k, c, previous, chars[ordered - 1])) break;
        thai |= thai_mark(c.unicode);
        previous = k;
    }
    *has_thai = thai;
    return ordered;
}

// Sorts the chars whose first `ordered` lead the run in order. The chars are usually in order
// already, or in order but for one just appended: those cases need no full sort (the result is
// the same as the stable sort's).
template <typename KeyFn>
SortResult sort_chars_after(std::vector<Char>& chars, KeyFn key, std::size_t ordered) {
    const std::size_t n = chars.size();
    if (ordered >= n) return SortResult::kInOrder;
    if (ordered == n - 1) {
        // The last char goes before the one ahead of it, so at least one place back; it stops
        // behind a char it does not go before, and the char after it does not go before it.
        const float k = key(chars[n - 1]);
        std::size_t at = n - 1;
        while (at > 0 && char_key_less(k, chars[n - 1], key(chars[at - 1]), chars[at - 1])) --at;
        // The chars it passes move one place on, as plain bytes.
        static_assert(std::is_trivially_copyable_v<Char>);
        const Char last = chars[n - 1];
        std::move_backward(chars.begin() + static_cast<std::ptrdiff_t>(at), chars.end() - 1, chars.end());
        chars[at] = last;
        return SortResult::kLastMoved;
    }
    std::vector<std::pair<float, Char>> keyed;
    keyed.reserve(chars.size());
    for (auto& c : chars) keyed.emplace_back(key(c), std::move(c));
    safe_stable_sort(keyed,
                     [](const auto& a, const auto& b) { return char_key_less(a.first, a.second, b.first, b.second); });
    for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = std::move(keyed[i].second);
    return SortResult::kSorted;
}

// The keys of an upright run's reading order: its glyphs' tops down a vertical run, else where
// each glyph's advance starts (a blank's box left, since blanks are often placed loosely).
// (Each a type of its own, so that the walks over the glyphs take it inline.)
constexpr auto top_key = [](const Char& c) { return c.box.top; };
constexpr auto advance_key = [](const Char& c) { return c.unicode == 0x20 ? c.box.left : c.origin.x; };

// The key an upright run is ordered by: down the page for a top-down run or one whose box is
// tall and narrow, else along the line.
SpanCharOrder upright_order(const TextSpan& span) {
    bool vertical = span.direction == 2;
    if (!vertical && span.direction == 0 && span.bbox.is_valid()) {
        const float w = span.bbox.width();
        const float h = span.bbox.height();
        vertical = w > 0.0f && h > 0.0f && w / h <= 0.625f;
    }
    return vertical ? SpanCharOrder::kByTop : SpanCharOrder::kByAdvance;
}

// The order a sort by `order` leaves known: none after a full sort, whose comparison of equal
// keys is not transitive.
SpanCharOrder order_left(SortResult r, SpanCharOrder order) {
    return r == SortResult::kSorted ? SpanCharOrder::kUnknown : order;
}

// The reading order of cleanup; `moved` false when the chars were in that order already.
SpanCharOrder order_span_chars(TextSpan& span, bool* moved) {
    std::vector<Char>& chars = span.chars;
    const auto has_thai_mark = [&](std::size_t from) {
        return std::any_of(chars.begin() + static_cast<std::ptrdiff_t>(from), chars.end(),
                           [](const Char& c) { return thai_mark(c.unicode); });
    };
    const auto thai_order = [&] {
        if (chars.size() >= 2) order_thai(chars);
        *moved = chars.size() >= 2;
        return SpanCharOrder::kUnknown;
    };
    if (is_rotated(span.angle)) {
        if (has_thai_mark(0)) return thai_order();
        const double cs = std::cos(static_cast<double>(span.angle));
        const double sn = std::sin(static_cast<double>(span.angle));
        const auto along = [&](const Char& c) { return static_cast<float>(c.origin.x * cs + c.origin.y * sn); };
        bool ignored = false;
        *moved = sort_chars_after(chars, along, ordered_prefix(chars, along, &ignored)) != SortResult::kInOrder;
        return SpanCharOrder::kUnknown;
    }
    // The Thai marks are looked for in the walk that finds how far the run is in order, and after
    // it in the rest; the run is left as it is until it is known to hold none.
    const SpanCharOrder order = upright_order(span);
    const auto sort_by = [&](auto key) -> std::optional<SortResult> {
        bool thai = false;
        const std::size_t ordered = ordered_prefix(chars, key, &thai);
        if (thai || has_thai_mark(ordered)) return std::nullopt;
        return sort_chars_after(chars, key, ordered);
    };
    const std::optional<SortResult> r = order == SpanCharOrder::kByTop ? sort_by(top_key) : sort_by(advance_key);
    if (!r) return thai_order();
    *moved = *r != SortResult::kInOrder;
    return order_left(*r, order);
}

}  // namespace

std::size_t StyleHash::operator()(const Style& s) const noexcept {
    std::size_t seed = 0;
    hash_combine(seed, s.font_name);
    hash_combine(seed, s.font_size);
    hash_combine(seed, s.horizontal_scale);
    hash_combine(seed, s.bold);
    hash_combine(seed, s.italic);
    hash_combine(seed, s.text_color.r);
    hash_combine(seed, s.text_color.g);
    hash_combine(seed, s.text_color.b);
    hash_combine(seed, s.text_color.a);
    hash_combine(seed, s.hyperlink_uri);
    hash_combine(seed, s.link_anchor);
    return seed;
}

Rect union_char_boxes(const std::vector<Char>& chars) {
    // While the union is invalid it is the next glyph's box; once valid it stays valid and only
    // valid boxes widen it. With no valid box at all it ends as the last glyph's box.
    const Rect valid = union_valid_char_boxes(chars);
    if (!valid.is_valid() && !chars.empty()) return chars.back().box;
    return valid;
}

Rect union_valid_char_boxes(const std::vector<Char>& chars) {
    ValidBoxUnion united;
    for (const Char& c : chars) united.add(c.box);
    return united.box();
}

bool is_thai_mark(int32_t cp) { return thai_mark(cp); }

namespace {

// A glyph the cleanup drops: empty, or of an unusable box.
[[gnu::always_inline]] inline bool dropped_in_cleanup(const Char& c, bool valid_box) {
    if (c.keep) return false;
    if (c.char_code == 0 && c.unicode == 0 && c.aux_code == 0) return true;
    return !valid_box && !is_blank(c.unicode) && (c.box.right - c.box.left) < 0.1f;
}

[[gnu::always_inline]] inline bool dropped_in_cleanup(const Char& c) { return dropped_in_cleanup(c, c.box.is_valid()); }

}  // namespace

bool TextSpan::order_chars() {
    bool moved = false;
    order_span_chars(*this, &moved);
    return moved;
}

void TextSpan::cleanup(bool /*unused*/) { cleanup_span(*this); }

namespace {

// The clean-up of an upright run that drops nothing and is in order by `key` already, as most
// runs are, in one walk over the glyphs; false (and the run unchanged) for any other run.
template <typename KeyFn>
bool clean_in_one_walk(TextSpan& span, KeyFn key) {
    const std::vector<Char>& chars = span.chars;
    // The union of the valid boxes as union_valid_char_boxes makes it.
    ValidBoxUnion united;
    float previous = 0.0f;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        const Rect& b = c.box;
        const bool valid = b.is_valid();
        // (The Thai marks all lie in the Thai block.)
        if (dropped_in_cleanup(c, valid) || ((c.unicode >> 7) == (0x0E00 >> 7) && thai_mark(c.unicode))) {
            return false;
        }
        const float k = key(c);
        if (i > 0 && char_key_less(k, c, previous, chars[i - 1])) return false;
        previous = k;
        if (valid) united.add_valid(b);
    }
    span.char_count = static_cast<int32_t>(chars.size());
    // Without a valid box the union is the last glyph's box, as union_char_boxes makes it.
    span.bbox = united.any() || chars.empty() ? united.box() : chars.back().box;
    return true;
}

}  // namespace

SpanCharOrder cleanup_span(TextSpan& span) {
    std::vector<Char>& chars = span.chars;
    if (!is_rotated(span.angle)) {
        const SpanCharOrder order = upright_order(span);
        if (order == SpanCharOrder::kByTop ? clean_in_one_walk(span, top_key) : clean_in_one_walk(span, advance_key)) {
            return order;
        }
    }
    // 1. Drop empty glyphs and unusable boxes.
    std::erase_if(chars, [](const Char& c) { return dropped_in_cleanup(c); });
    // 2. Reading order.
    bool moved = false;
    const SpanCharOrder order = order_span_chars(span, &moved);
    // 3 and 4.
    span.char_count = static_cast<int32_t>(chars.size());
    span.bbox = union_char_boxes(chars);
    return order;
}

SpanCharOrder cleanup_span_after_insert(TextSpan& span, std::size_t count, bool at_front, SpanCharOrder known) {
    std::vector<Char>& chars = span.chars;
    Rect& bbox = span.bbox;
    const std::size_t n = chars.size();
    if (known == SpanCharOrder::kUnknown || count == 0 || count >= n || is_rotated(span.angle) || !bbox.is_valid()) {
        return cleanup_span(span);
    }
    const std::size_t first = at_front ? 0 : n - count;
    const auto block = chars.begin() + static_cast<std::ptrdiff_t>(first);
    // A Thai mark orders the whole run another way; the key may change with the box.
    if (std::any_of(block, block + static_cast<std::ptrdiff_t>(count),
                    [](const Char& c) { return is_thai_mark(c.unicode); }) ||
        upright_order(span) != known) {
        return cleanup_span(span);
    }
    // 1. Only inserted glyphs can be dropped: the others passed the last cleanup.
    const auto kept_end = std::remove_if(block, block + static_cast<std::ptrdiff_t>(count),
                                         [](const Char& c) { return dropped_in_cleanup(c); });
    const std::size_t kept = static_cast<std::size_t>(kept_end - block);
    chars.erase(kept_end, block + static_cast<std::ptrdiff_t>(count));
    // 2. The others keep their order: the run is in order when the inserted glyphs are, among
    // themselves and where they meet the others.
    const std::size_t lo = at_front ? 0 : (first > 0 ? first - 1 : 0);
    const std::size_t hi = at_front ? std::min(kept + 1, chars.size()) : chars.size();
    const auto out_of_order = [&](auto key) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            if (char_key_less(key(chars[i]), chars[i], key(chars[i - 1]), chars[i - 1])) return true;
        }
        return false;
    };
    if (known == SpanCharOrder::kByTop ? out_of_order(top_key) : out_of_order(advance_key)) return cleanup_span(span);
    // 3 and 4. The union of the valid boxes over the run in its order: the inserted glyphs'
    // boxes widened by the box the others had, or that box widened by theirs (a box edge keeps
    // the first of equal values, a zero its sign).
    span.char_count = static_cast<int32_t>(chars.size());
    ValidBoxUnion united;
    if (at_front) {
        for (std::size_t i = 0; i < kept; ++i) united.add(chars[i].box);
        united.add_valid(bbox);
    } else {
        united.add_valid(bbox);
        for (std::size_t i = first; i < chars.size(); ++i) united.add(chars[i].box);
    }
    bbox = united.box();
    return known;
}

void cleanup_span_again(TextSpan& span, SpanCleanState& state) {
    // The glyphs left passed the last clean-up and stand in its order (each pair of neighbours
    // is one that stood side by side then): none is dropped and none moves while the run is
    // read by the same key.
    if (state.order == SpanCharOrder::kUnknown || is_rotated(span.angle) || upright_order(span) != state.order) {
        state.order = cleanup_span(span);
    } else {
        span.char_count = static_cast<int32_t>(span.chars.size());
        span.bbox = span.chars.size() == state.count ? state.box : union_char_boxes(span.chars);
    }
    state.count = span.chars.size();
    state.box = span.bbox;
}

void TextSpan::cleanup_after_append() {
    if (chars.empty()) {
        cleanup(true);
        return;
    }
    // The glyphs before the last one passed the last cleanup and are unchanged: only the
    // appended one can be dropped, and their box is the one that cleanup made.
    const Rect before = bbox;
    const bool dropped = dropped_in_cleanup(chars.back());
    if (dropped) chars.pop_back();
    const Rect added = dropped ? Rect{} : chars.back().box;
    const bool moved = order_chars();
    char_count = static_cast<int32_t>(chars.size());
    if (moved) {
        // Valid boxes unite the same in any order: a glyph moved into the line adds its box to
        // the one the others had. Without a valid box the union is the last glyph's box, which
        // the new order decides.
        if (before.is_valid()) {
            Rect acc = before;
            acc.union_rect(added, false);
            bbox = acc;
        } else {
            bbox = union_char_boxes(chars);
        }
    } else if (dropped) {
        bbox = before;
    } else if (chars.size() == 1) {
        bbox = chars.front().box;
    } else {
        // The boxes are united in the glyphs' order: the appended glyph's comes last.
        const Rect& added = chars.back().box;
        Rect acc = before;
        if (!acc.is_valid()) {
            acc = added;
        } else if (added.is_valid()) {
            acc.union_rect(added, false);
        }
        bbox = acc;
    }
}

void cleanup_span_chars(std::vector<Char>& chars, bool first_span_of_line, bool last_span_of_text, bool ocr) {
    std::size_t first = 0;
    while (first < chars.size() && chars[first].char_code == -1 && chars[first].unicode == 0) ++first;
    if (!ocr && first_span_of_line) {
        while (first < chars.size() && (chars[first].unicode == 0x20 || chars[first].unicode == 0x3000)) ++first;
    }
    chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(first));
    if (!ocr && last_span_of_text) {
        while (!chars.empty()) {
            const int32_t u = chars.back().unicode;
            if (u != 0x0A && u != 0x0D && u != 0x20 && u != 0x3000) break;
            chars.pop_back();
        }
    }
}

void TextSpan::rebuild_text() {
    // Nearly every run is ASCII: its bytes go straight into the text's own buffer, up to the
    // first glyph beyond ASCII; from there on the rest is encoded glyph by glyph.
    const std::size_t n = chars.size();
    text.resize(n);
    char* bytes = text.data();
    std::size_t length = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const int32_t u = chars[i].unicode;
        if (u >= 0x80) break;
        if (u > 0) bytes[length++] = static_cast<char>(u);
    }
    text.resize(length);
    if (i == n) return;
    // No script before U+0590 reads right to left (and none of the glyphs before `i` is beyond
    // ASCII).
    const bool right_to_left =
        std::any_of(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.end(), [](const Char& c) {
            return c.unicode >= 0x0590 && quarnel::utils::is_right_to_left(static_cast<char32_t>(c.unicode));
        });
    if (right_to_left) {
        // The glyphs stand in page order, left to right; the text reads in reading order.
        std::vector<char32_t> cps;
        cps.reserve(n);
        for (const Char& c : chars) {
            if (c.unicode > 0) cps.push_back(static_cast<char32_t>(c.unicode));
        }
        std::string out;
        out.reserve(n);
        for (char32_t cp : quarnel::utils::visual_to_logical(cps)) quarnel::utils::StringUtils::append_utf8(out, cp);
        text = std::move(out);
        return;
    }
    for (; i < n; ++i) {
        const int32_t u = chars[i].unicode;
        if (u <= 0) continue;
        if (u < 0x80) {
            text.push_back(static_cast<char>(u));
        } else {
            quarnel::utils::StringUtils::append_utf8(text, static_cast<char32_t>(u));
        }
    }
}

namespace {

// A new piece of `span`: the run's style, sizes, OCR ids, source font and plan; no chars yet.
TextSpan make_split_piece(const TextSpan& span) {
    TextSpan piece;
    piece.style = span.style;
    piece.visual_size = span.visual_size;
    piece.tab_count = span.tab_count;
    piece.ocr_line_id = span.ocr_line_id;
    piece.ocr_source_line_id = span.ocr_source_line_id;
    piece.ocr_block_id = span.ocr_block_id;
    piece.ocr_text = span.ocr_text;
    piece.source_font_identity = span.source_font_identity;
    piece.source_horizontal_scale = span.source_horizontal_scale;
    piece.source_font_size = span.source_font_size;
    piece.font_plan = span.font_plan;
    // A piece is still part of the same run: it keeps the run's rotation, writing direction
    // and OCR origin, so that its own cleanup orders it the same way.
    piece.angle = span.angle;
    piece.direction = span.direction;
    piece.is_ocr = span.is_ocr;
    return piece;
}

// Gives each overlay of `span` to the piece `piece_of` names for its centre x; when that piece
// got no chars, to the nearest piece that did. Then moves the pieces with chars to the result,
// the leading tab on the first of them.
template <std::size_t N, typename PieceOf>
std::vector<TextSpan> finish_split_pieces(const TextSpan& span, TextSpan (&pieces)[N], PieceOf piece_of) {
    for (auto& piece : pieces) {
        if (!piece.chars.empty()) piece.bbox = union_char_boxes(piece.chars);
    }
    for (const TextInlineOverlay& overlay : span.overlays) {
        const float cx = overlay.overlay_rect.center_x();
        int target = piece_of(cx);
        if (pieces[target].chars.empty()) {
            target = -1;
            float best = std::numeric_limits<float>::infinity();
            for (int k = 0; k < static_cast<int>(N); ++k) {
                if (pieces[k].chars.empty()) continue;
                const Rect& b = pieces[k].bbox;
                const float distance = std::max({b.left - cx, cx - b.right, 0.0f});
                if (target < 0 || distance < best) {
                    target = k;
                    best = distance;
                }
            }
        }
        if (target >= 0) pieces[target].overlays.push_back(overlay);
    }
    std::vector<TextSpan> result;
    bool first = true;
    for (auto& piece : pieces) {
        if (piece.chars.empty()) continue;
        // The leading tab belongs in front of the first piece only.
        piece.is_tab = first && span.is_tab;
        first = false;
        result.push_back(std::move(piece));
    }
    return result;
}

// Where a glyph's advance starts along a horizontal line: its origin, else its box's left.
float advance_start(const Char& c) {
    if (std::isfinite(c.origin.x)) return c.origin.x;
    return c.box.left;
}

}  // namespace

std::vector<TextSpan> TextSpan::split(const Rect& rect) const {
    std::vector<TextSpan> result;
    const Rect base = bbox.intersect(rect, 0.0f) ? bbox : Rect();
    const Rect overlap(std::max(base.left, rect.left), std::max(base.top, rect.top), std::min(base.right, rect.right),
                       std::min(base.bottom, rect.bottom));
    if ((bbox.bottom - bbox.top) * 0.5f > overlap.bottom - overlap.top) return result;
    if (bbox.left >= rect.left && rect.right >= bbox.right) {
        result.push_back(*this);
        return result;
    }
    // Left piece for a centre left of the rect, middle up to 3 points past its right edge,
    // right piece beyond.
    auto piece_of = [&rect](float cx) -> int {
        if (cx < rect.left) return 0;
        if (cx <= rect.right + 3.0f) return 1;
        return 2;
    };
    TextSpan pieces[3] = {make_split_piece(*this), make_split_piece(*this), make_split_piece(*this)};
    for (const Char& c : chars) pieces[piece_of((c.box.left + c.box.right) / 2.0f)].chars.push_back(c);
    return finish_split_pieces(*this, pieces, piece_of);
}

std::vector<TextSpan> TextSpan::split_at_glyph_boundary(float x, float* boundary) const {
    if (!std::isfinite(x) || chars.size() < 2 || direction == 2 || std::fabs(angle) > kAngleTolerance) return {};
    // Boundaries: where each glyph's advance starts, and where the last one ends.
    std::vector<float> starts;
    float end = -std::numeric_limits<float>::infinity();
    for (const Char& c : chars) {
        const float s = advance_start(c);
        if (!std::isfinite(s)) return {};
        starts.push_back(s);
        float e = c.box.right;
        if (std::isfinite(c.loose_right)) e = std::max(e, c.loose_right);
        if (std::isfinite(e)) end = std::max(end, e);
    }
    std::vector<float> bounds = starts;
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    if (end > bounds.back()) bounds.push_back(end);
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        if (std::fabs(bounds[i] - x) < std::fabs(bounds[nearest] - x)) nearest = i;
    }
    // Nearest to the run's start or end: nothing to cut.
    if (nearest == 0 || nearest + 1 >= bounds.size() || bounds.size() < 3) return {};
    const float cut = bounds[nearest];
    if (boundary != nullptr) *boundary = cut;
    auto piece_of = [cut](float cx) -> int { return cx < cut ? 0 : 1; };
    TextSpan pieces[2] = {make_split_piece(*this), make_split_piece(*this)};
    for (std::size_t i = 0; i < chars.size(); ++i) pieces[starts[i] < cut ? 0 : 1].chars.push_back(chars[i]);
    if (pieces[0].chars.empty() || pieces[1].chars.empty()) return {};
    return finish_split_pieces(*this, pieces, piece_of);
}

void TextSpan::merge(TextSpan& other) {
    if (&other == this) return;
    // 1. OCR line.
    if (ocr_line_id == 0) {
        ocr_line_id = other.ocr_line_id;
        ocr_text = other.ocr_text;
    } else if (other.ocr_line_id != 0 && other.ocr_line_id != ocr_line_id) {
        ocr_line_id = 0;
        ocr_text.clear();
    }
    if (ocr_source_line_id == 0) {
        ocr_source_line_id = other.ocr_source_line_id;
    } else if (other.ocr_source_line_id != 0 && other.ocr_source_line_id != ocr_source_line_id) {
        ocr_source_line_id = 0;
    }
    // 2. OCR block.
    if (ocr_block_id == 0) {
        ocr_block_id = other.ocr_block_id;
    } else if (other.ocr_block_id != 0 && other.ocr_block_id != ocr_block_id) {
        ocr_block_id = 0;
    }
    // 3. Font plan.
    if (!font_plan.frozen) {
        font_plan = other.font_plan;
    } else if (other.font_plan.frozen &&
               (font_plan.profile != other.font_plan.profile || font_plan.face != other.font_plan.face)) {
        font_plan = ResolvedFontPlanSnapshot{};
    }
    // 4. Overlays.
    for (auto& overlay : other.overlays) overlays.push_back(std::move(overlay));
    other.overlays.clear();
    // 5.
    if (other.chars.empty()) return;
    // 6.
    chars.insert(chars.end(), other.chars.begin(), other.chars.end());
    // 7. Source font identity.
    if (source_font_identity.empty()) {
        source_font_identity = other.source_font_identity;
    } else if (!other.source_font_identity.empty() && other.source_font_identity != source_font_identity) {
        source_font_identity.clear();
    }
    // 8. Source scale.
    if (source_horizontal_scale < 1) {
        source_horizontal_scale = other.source_horizontal_scale;
    } else if (other.source_horizontal_scale > 0 && other.source_horizontal_scale != source_horizontal_scale) {
        source_horizontal_scale = 0;
    }
    // 9. Source size.
    if (!(source_font_size > 0.0f)) {
        source_font_size = other.source_font_size;
    } else if (other.source_font_size > 0.0f && other.source_font_size != source_font_size) {
        source_font_size = 0.0f;
    }
    // 10.
    visual_size = std::max(visual_size, other.visual_size);
    // 11.
    cleanup(true);
    // 12.
    other.chars.clear();
    other.bbox = Rect();
}

}  // namespace olvan::common
