/*
 * Puts the glyph runs of a page into reading order and keeps the boxes, angles and paint-order
 * range of lines and blocks in step with them. Control runs downwards: a block's clean-up sorts
 * and joins its lines, each joined line is cleaned in turn, and that cleans its spans before
 * ordering them. Upright text is ordered by boxes and glyph origins, turned text by its glyph
 * origins projected onto the baseline. Orientation is settled before any ordering, since it picks
 * the axis the sorts and the same-line test work on. Merging and removing glyphs do not sort the
 * lines, so a block changed that way gets its reading order from its next cleanup().
 */
#include "model/text_object.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "model/safe_sort.h"

namespace olvan::common {

namespace {

// Angles are in radians. A NaN or infinite angle counts as upright, so it never reaches the
// cos/sin projections.
bool is_rotated(float angle) { return std::isfinite(angle) && std::fabs(angle) > kAngleTolerance; }

bool has_positive_size(const Rect& r) { return r.is_valid() && r.width() > 0.0f && r.height() > 0.0f; }

// Glyphs decide, not text: a span whose text is set but which has no chars is dropped as well.
bool unusable_span(const TextSpan& s) { return !s.bbox.is_valid() || s.chars.empty(); }

// Removes the spans `drop` tells, and their entries in `known` when given (one per span).
template <typename Drop>
void erase_spans(std::vector<TextSpan>& spans, std::vector<SpanCleanState>* known, Drop drop) {
    if (known == nullptr) {
        std::erase_if(spans, drop);
        return;
    }
    // Compacts both lists in one walk so that entry i of `known` keeps describing span i. `known`
    // must be as long as `spans` on entry. The kept != i test avoids moving a span onto itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (drop(spans[i])) continue;
        if (kept != i) {
            spans[kept] = std::move(spans[i]);
            (*known)[kept] = (*known)[i];
        }
        ++kept;
    }
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(kept), spans.end());
    known->resize(kept);
}

bool unusable_line(const TextLine& l) { return !l.bbox.is_valid() || l.spans.empty(); }

// Ordering keys of one span inside its line.
struct SpanKeys {
    bool rotated = false;
    float rotated_key = 0.0f;
    std::optional<float> horizontal_key;
    float left = 0.0f;
    float top = 0.0f;
};

SpanKeys span_keys(const TextSpan& s) {
    SpanKeys k;
    k.rotated = is_rotated(s.angle);
    k.left = s.bbox.left;
    k.top = s.bbox.top;
    {
        // The rotated key is worked out for upright spans too, because a pair with just one turned
        // span is compared by the rotated keys of both. At angle 0 it comes down to the smallest
        // origin x.
        const double cs = std::cos(static_cast<double>(s.angle));
        const double sn = std::sin(static_cast<double>(s.angle));
        double best = std::numeric_limits<double>::infinity();
        // The span's start is its smallest projection x*cos + y*sin. A NaN projection loses the
        // comparison inside std::min and so is skipped; if nothing finite is left, the box centre
        // is projected instead.
        for (const Char& c : s.chars) best = std::min(best, c.origin.x * cs + c.origin.y * sn);
        if (s.chars.empty() || !std::isfinite(best)) {
            best = s.bbox.center_x() * cs + s.bbox.center_y() * sn;
        }
        k.rotated_key = static_cast<float>(best);
    }
    for (const Char& c : s.chars) {
        // A space counts from its box's left, as in advance_key, since its origin is often placed
        // loosely. The key stays empty when no glyph gives a finite value, and sort_spans then
        // compares the box lefts.
        const float v = c.unicode == 0x20 ? c.box.left : c.origin.x;
        if (!std::isfinite(v)) continue;
        if (!k.horizontal_key || v < *k.horizontal_key) k.horizontal_key = v;
    }
    return k;
}

// `known`, when given, holds one entry per span and is put in the spans' new order.
void sort_spans(std::vector<TextSpan>& spans, bool horizontal, std::vector<SpanCleanState>* known) {
    if (spans.size() < 2) return;
    // The positions are ordered by the spans' keys; the spans move only when the order changes
    // (a line's spans mostly stand in order already).
    const std::size_t n = spans.size();
    std::vector<SpanKeys> keys;
    keys.reserve(n);
    for (const auto& s : spans) keys.push_back(span_keys(s));
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // Which key is compared depends on both spans of a pair, so the relation need not be
    // transitive, which std::stable_sort would require. Equal keys keep the spans' present order.
    safe_stable_sort(order, [horizontal, &keys](std::size_t ia, std::size_t ib) {
        const SpanKeys& a = keys[ia];
        const SpanKeys& b = keys[ib];
        if (a.rotated || b.rotated) return float_key_less(a.rotated_key, b.rotated_key);
        if (horizontal) {
            if (a.horizontal_key && b.horizontal_key && *a.horizontal_key != *b.horizontal_key) {
                return *a.horizontal_key < *b.horizontal_key;
            }
            return float_key_less(a.left, b.left);
        }
        return float_key_less(a.top, b.top);
    });
    bool moved = false;
    for (std::size_t i = 0; i < n && !moved; ++i) moved = order[i] != i;
    if (!moved) return;
    std::vector<TextSpan> sorted;
    sorted.reserve(n);
    for (const std::size_t i : order) sorted.push_back(std::move(spans[i]));
    spans = std::move(sorted);
    if (known != nullptr) {
        // A copy is needed because writing the permutation in place would overwrite states still
        // to be read. With order {2, 0, 1}, the new first entry is the old third one.
        const std::vector<SpanCleanState> before = *known;
        for (std::size_t k = 0; k < n; ++k) (*known)[k] = before[order[k]];
    }
}

void sort_lines(std::vector<TextLine>& lines, bool horizontal_block) {
    // Lines turned by one angle read in the order of their baselines across the turned frame,
    // then along it: their boxes overlap on the page, and by the boxes a paragraph turned
    // clockwise would read from its last line up.
    std::vector<std::pair<std::optional<TurnedPlace>, TextLine>> keyed;
    keyed.reserve(lines.size());
    for (auto& l : lines) {
        // The place is taken before the line is moved away, and once per line instead of in every
        // comparison.
        std::optional<TurnedPlace> place = turned_place(l);
        keyed.emplace_back(place, std::move(l));
    }
    safe_stable_sort(keyed, [horizontal_block](const auto& pa, const auto& pb) {
        const TextLine& a = pa.second;
        const TextLine& b = pb.second;
        // An empty result means that the turned rule does not apply to this pair (an upright line,
        // or two different angles), and the boxes decide.
        if (const std::optional<bool> turned = turned_read_before(pa.first, pb.first)) return *turned;
        if (horizontal_block) {
            if (is_same_line(a.bbox, b.bbox, true)) return a.bbox.left < b.bbox.left;
            return a.bbox.top < b.bbox.top;
        }
        if (is_same_line(a.bbox, b.bbox, false)) return a.bbox.top < b.bbox.top;
        return a.bbox.left > b.bbox.left;  // columns read right to left
    });
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(keyed[i].second);
}

Rect union_line_boxes(const std::vector<TextLine>& lines) {
    Rect r;
    for (const auto& l : lines) r.union_rect(l.bbox, false);
    return r;
}

// Blanks that may lack a source object without making the block's paint order incomplete; used by
// recompute_source_paint_order.
bool is_paint_order_blank(int32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000;
}

// Lengths only: horizontal_scale is a ratio and stays as it is. Serves both span styles and
// overlay styles.
void scale_style_lengths(Style& s, float f) {
    s.font_size *= f;
    s.char_spacing *= f;
    s.baseline_shift *= f;
    s.line_height *= f;
}

}  // namespace

// Rotates each glyph origin into the baseline's frame and keeps the one with the smallest `along`;
// on a tie the first one met stays. It relies on line.angle, which cleanup copies from the first
// span.
std::optional<TurnedPlace> turned_place(const TextLine& line) {
    if (line.spans.empty() || !is_rotated(line.angle)) return std::nullopt;
    const double cs = std::cos(static_cast<double>(line.angle));
    const double sn = std::sin(static_cast<double>(line.angle));
    std::optional<TurnedPlace> place;
    for (const TextSpan& s : line.spans) {
        // Written as a negated <= so that a NaN span angle also rejects the line.
        if (!(std::fabs(s.angle - line.angle) <= kAngleTolerance)) return std::nullopt;
        for (const Char& c : s.chars) {
            if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y)) continue;
            const auto along = static_cast<float>(c.origin.x * cs + c.origin.y * sn);
            if (place && along >= place->along) continue;
            // For a quarter turn (cos 0, sin 1) `along` is y and `across` is -x. Lines at x = 100
            // and x = 80 get -100 and -80, so the right one is read first.
            place = TurnedPlace{line.angle, along, static_cast<float>(-c.origin.x * sn + c.origin.y * cs),
                                s.style.font_size};
        }
    }
    return place;
}

bool on_one_turned_baseline(const TurnedPlace& a, const TurnedPlace& b) {
    const float size = std::min(a.size, b.size);
    // Sizes 10 and 12 give a tolerance of 5: baselines at 100 and 104 are one, at 100 and 106 two.
    // Without a usable size the tolerance is 1.
    const float tolerance = std::isfinite(size) && size > 0.0f ? 0.5f * size : 1.0f;
    return std::fabs(a.across - b.across) <= tolerance;
}

std::optional<bool> turned_read_before(const std::optional<TurnedPlace>& a, const std::optional<TurnedPlace>& b) {
    if (!a || !b || !(std::fabs(a->angle - b->angle) <= 0.01f)) return std::nullopt;
    if (!on_one_turned_baseline(*a, *b)) return a->across < b->across;
    return a->along < b->along;
}

// ---- TextLine ----

std::string TextLine::get_text() const {
    std::string out;
    for (const auto& s : spans) out += s.text;
    return out;
}

// Built from the glyphs in the order they stand, not from span.text, so right-to-left runs come
// out in page order here.
std::wstring TextLine::get_wtext() const {
    std::wstring out;
    for (const auto& s : spans) {
        for (const auto& c : s.chars) out.push_back(static_cast<wchar_t>(c.unicode));
    }
    return out;
}

bool TextLine::empty() const { return spans.empty() || spans.front().chars.empty(); }

// Each stage decides only when the ones before it did not. Turned lines count as horizontal, since
// their glyphs advance along a baseline.
bool TextLine::resolve_is_horizon() const {
    if (is_rotated(angle)) return true;
    std::size_t rotated = 0;
    for (const auto& s : spans) {
        if (is_rotated(s.angle)) ++rotated;
    }
    // Half is enough: one turned span of two decides, one of three does not.
    if (rotated > 0 && 2 * rotated >= spans.size()) return true;
    int horizontal_votes = 0;
    int vertical_votes = 0;
    for (const auto& s : spans) {
        if (s.direction == 1) {
            ++horizontal_votes;
        } else if (s.direction == 2) {
            ++vertical_votes;
        } else if (s.direction == 0 && has_positive_size(s.bbox)) {
            const float ratio = s.bbox.width() / s.bbox.height();
            // The limits are reciprocal: a 16 x 10 box votes horizontal, a 10 x 16 box vertical,
            // and a 12 x 10 box not at all, as a nearly square box says nothing about direction.
            if (ratio >= 1.6f) {
                ++horizontal_votes;
            } else if (ratio <= 0.625f) {
                ++vertical_votes;
            }
        }
    }
    if (horizontal_votes != vertical_votes) return horizontal_votes > vertical_votes;
    if (has_positive_size(bbox)) {
        const float ratio = bbox.width() / bbox.height();
        if (ratio >= 1.6f) return true;
        if (ratio <= 0.625f) return false;
    }
    // Nothing decided, so the line keeps the orientation it had.
    return is_horizon;
}

namespace {

// TextLine::cleanup; `known`, when given, holds one entry per span as cleanup_line_keeping_order
// takes it.
void cleanup_line(TextLine& line, std::vector<SpanCleanState>* known) {
    std::vector<TextSpan>& spans = line.spans;
    // Unusable spans go first so that they have no vote on the orientation.
    erase_spans(spans, known, unusable_span);
    line.is_horizon = line.resolve_is_horizon();
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TextSpan& s = spans[i];
        // Must come before the span's own clean-up, which reads the direction to choose its sort
        // key. Left at 0, a tall narrow run in a horizontal line would be sorted by its glyphs'
        // tops.
        if (s.direction == 0) s.direction = line.is_horizon ? 1 : 2;
        if (known != nullptr) {
            cleanup_span_again(s, (*known)[i]);
        } else {
            s.cleanup(true);
        }
    }
    // A span can lose all its glyphs in its own cleanup; keep the line's invariant.
    erase_spans(spans, known, unusable_span);
    sort_spans(spans, line.is_horizon, known);
    if (spans.empty()) {
        line.bbox = Rect();
    } else {
        // Taken after sorting, so it is the angle of the span read first. The orientation above
        // was still resolved with the angle the line had on entry.
        line.angle = spans.front().angle;
        Rect r;
        for (const auto& s : spans) r.union_rect(s.bbox, false);
        line.bbox = r;
    }
    line.aux_value = 0;
    line.native_right = 0.0f;
}

}  // namespace

void TextLine::cleanup(bool /*unused*/) { cleanup_line(*this, nullptr); }

void cleanup_line_keeping_order(TextLine& line, std::vector<SpanCleanState>& known) {
    // A list of the wrong length cannot be matched to the spans, so it is replaced by default
    // states. With a matching list, a span whose glyph count is unchanged can get its stored box
    // back, so glyphs scaled or shifted since then need fresh states.
    if (known.size() != line.spans.size()) known.assign(line.spans.size(), SpanCleanState{});
    cleanup_line(line, &known);
}

// ---- TextObject ----

std::string TextObject::get_text(bool with_line_breaks) const {
    std::string out;
    for (const auto& l : lines) {
        out += l.get_text();
        if (with_line_breaks) out += '\n';
    }
    return out;
}

std::wstring TextObject::get_wtext(bool with_line_breaks) const {
    std::wstring out;
    for (const auto& l : lines) {
        out += l.get_wtext();
        if (with_line_breaks) out += L'\n';
    }
    return out;
}

void TextObject::cleanup(bool limit_join_gap) {
    std::erase_if(lines, unusable_line);
    std::size_t horizontal = 0;
    for (auto& l : lines) {
        l.is_horizon = l.resolve_is_horizon();
        if (l.is_horizon) ++horizontal;
    }
    const std::size_t vertical = lines.size() - horizontal;
    bool horizontal_block = true;
    // The majority of lines sets the block's direction. On a tie the box the block had before this
    // clean-up decides: 50 x 100 gives 0.5, a vertical block. Without a usable box it is
    // horizontal.
    if (horizontal != vertical) {
        horizontal_block = horizontal > vertical;
    } else if (has_positive_size(rect)) {
        horizontal_block = rect.width() / rect.height() > 0.625f;
    }
    sort_lines(lines, horizontal_block);

    // Needs the sorted order, as only neighbours are compared. The later line takes over the
    // earlier one's spans, so a chain folds forward: B takes A, then C takes both. Emptied lines
    // stay in place until after the loop, which keeps the indexes steady.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        TextLine& cur = lines[i];
        TextLine& prev = lines[i - 1];
        if (prev.spans.empty() || cur.is_horizon != prev.is_horizon) continue;
        // With prev ending at 140 and cur starting at 250 the gap is 110, and the two stay apart,
        // like cells of one table row.
        if (limit_join_gap && cur.is_horizon && cur.bbox.left - prev.bbox.right > 100.0f) continue;
        if (!is_same_line(cur.bbox, prev.bbox, cur.is_horizon)) continue;
        if (prev.spans.front().style.aux_flag_0) continue;
        // Turned lines on two baselines overlap on the page without being one line.
        const std::optional<TurnedPlace> turned_prev = turned_place(prev);
        const std::optional<TurnedPlace> turned_cur = turned_place(cur);
        // Only whether there is a result matters here, not its value: it proves that both places
        // exist and share an angle, which makes the dereferences valid.
        if (turned_read_before(turned_prev, turned_cur) && !on_one_turned_baseline(*turned_prev, *turned_cur)) continue;
        std::vector<TextSpan> joined = std::move(prev.spans);
        for (auto& s : cur.spans) joined.push_back(std::move(s));
        cur.spans = std::move(joined);
        // Reorders the joined spans and renews cur.bbox, which the next round compares against.
        // The joined line keeps cur's own is_line_break and metrics.
        cur.cleanup(true);
        prev.bbox = Rect();
        prev.spans.clear();
    }
    std::erase_if(lines, unusable_line);

    if (lines.empty()) {
        rect = Rect();
        return;
    }
    float max_line_height = 0.0f;
    for (const auto& l : lines) {
        for (const auto& s : l.spans) max_line_height = std::max(max_line_height, s.style.line_height);
    }
    // Spans without a positive line height leave line_spacing as it was.
    if (max_line_height > 0.0f) line_spacing = max_line_height;
    rect = union_line_boxes(lines);
}

void TextObject::merge(TextObject* other, bool join_same_lines) {
    // Merging a block with itself would append to the very list being walked.
    if (other == nullptr || other == this) return;
    if (rect.is_valid() && !lines.empty()) {
        if (!join_same_lines) {
            for (auto& l : other->lines) lines.push_back(std::move(l));
        } else {
            for (auto& moved : other->lines) {
                // Refreshed before the comparison, because the orientation chooses the axis
                // is_same_line measures on.
                moved.is_horizon = moved.resolve_is_horizon();
                bool taken = false;
                // `lines` grows during the outer loop, so a line can also be joined to one that
                // came from `other` a moment earlier. The first match wins.
                for (auto& existing : lines) {
                    existing.is_horizon = existing.resolve_is_horizon();
                    if (existing.is_horizon != moved.is_horizon) continue;
                    if (!is_same_line(moved.bbox, existing.bbox, moved.is_horizon)) continue;
                    if (!(std::fabs(existing.angle - moved.angle) <= kAngleTolerance)) continue;
                    for (auto& s : moved.spans) existing.spans.push_back(std::move(s));
                    moved.spans.clear();
                    // Widens existing.bbox at once, so the following lines are tested against the
                    // joined box.
                    existing.cleanup(true);
                    taken = true;
                    break;
                }
                if (!taken) lines.push_back(std::move(moved));
            }
        }
    } else if (lines.empty()) {
        lines.swap(other->lines);
    } else {
        // Lines but no usable box yet (the block was not cleaned): keep them and append the
        // other's lines rather than dropping this block's text.
        for (auto& l : other->lines) lines.push_back(std::move(l));
    }
    rect = union_line_boxes(lines);
    recompute_source_paint_order();
    other->rect = Rect();
    other->lines.clear();
}

// Only spans are updated: line boxes and rect stay as they were, and a line left without spans
// remains until cleanup() drops it.
void TextObject::remove_chars_in_rect(const Rect& region) {
    if (!region.is_valid()) return;
    for (auto& line : lines) {
        for (auto it = line.spans.begin(); it != line.spans.end();) {
            TextSpan& span = *it;
            if (!span.bbox.intersect(region, 0.0f)) {
                ++it;
                continue;
            }
            std::erase_if(span.chars,
                          [&](const Char& c) { return region.contains(c.box.center_x(), c.box.center_y()); });
            // Renews the span's box and glyph count, and may itself drop further glyphs, hence the
            // emptiness test after it.
            span.cleanup(true);
            if (span.chars.empty()) {
                it = line.spans.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// All or nothing: a range is set only when every visible glyph can be traced to a source object.
// Orders 7 and 9 with an untraced space give 7 to 9; one untraced letter leaves -1, -1 and false.
void TextObject::recompute_source_paint_order() {
    min_paint_order = -1;
    max_paint_order = -1;
    has_paint_order = false;
    if (lines.empty()) return;
    bool found = false;
    bool complete = true;
    int32_t lo = std::numeric_limits<int32_t>::max();
    int32_t hi = std::numeric_limits<int32_t>::min();
    for (const auto& line : lines) {
        for (const auto& span : line.spans) {
            // Text without glyphs cannot be traced, so it makes the block incomplete.
            if (span.chars.empty() && !span.text.empty()) complete = false;
            for (const auto& c : span.chars) {
                if (c.unicode == 0) continue;
                // A blank that does have a source widens the range like any other glyph.
                if (c.source_object_id != 0 && c.source_paint_order != -1) {
                    lo = std::min(lo, c.source_paint_order);
                    hi = std::max(hi, c.source_paint_order);
                    found = true;
                } else if (!is_paint_order_blank(c.unicode)) {
                    complete = false;
                }
            }
        }
    }
    if (found && complete) {
        has_paint_order = true;
        min_paint_order = lo;
        max_paint_order = hi;
    }
}

// Angles, ratios and counts are left alone; only lengths are multiplied.
void TextObject::scale(float f) {
    rect.scale(f);
    first_line_indent *= f;
    hanging_indent *= f;
    left_indent *= f;
    right_indent *= f;
    space_before *= f;
    space_after *= f;
    // Under the other rules line_spacing is not a length in points, so scaling it would change the
    // spacing twice.
    if (line_spacing_rule == kLineSpacingExact) line_spacing *= f;
    if (text_frame_rect.is_valid()) text_frame_rect.scale(f);
    for (auto& line : lines) {
        line.bbox.scale(f);
        for (auto& m : line.metrics) m *= f;
        for (auto& span : line.spans) {
            span.bbox.scale(f);
            if (span.visual_size > 0.0f) span.visual_size *= f;  // -1 stays "absent"
            span.source_font_size *= f;
            scale_style_lengths(span.style, f);
            for (auto& overlay : span.overlays) {
                overlay.overlay_rect.scale(f);
                scale_style_lengths(overlay.overlay_style, f);
            }
            for (auto& c : span.chars) {
                c.origin.x *= f;
                c.origin.y *= f;
                c.box.scale(f);
                c.loose_right *= f;
            }
        }
    }
    // Set elements cannot be changed in place, so the stops are built anew; stops that become
    // equal by rounding collapse into one.
    std::set<float> scaled;
    for (float t : tab_stops) scaled.insert(t * f);
    tab_stops = std::move(scaled);
}

}  // namespace olvan::common
