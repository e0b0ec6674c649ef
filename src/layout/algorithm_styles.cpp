// Path-derived text styles: strike-out and underline strokes from vector lines, bullet markers
// from small filled shapes, and span styles from fills, strokes and links.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Fill;
using olvan::common::Hyperlink;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::Stroke;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// Paths that overlap another path (boxes within the tolerance): parts of a compound drawing.
std::vector<bool> grouped_paths(const std::vector<PathObject>& paths, float tolerance) {
    // One flag per path, parallel to the input, so callers can test a path by its index.
    std::vector<bool> grouped(paths.size(), false);
    for (const auto& [root, members] : olvan::common::union_find_path_object_for_overlap(paths, tolerance)) {
        // A group with a single member is a path that overlaps no other, so it stays unflagged and
        // can still become a text stroke.
        if (members.size() < 2) continue;
        for (const int i : members) grouped[static_cast<std::size_t>(i)] = true;
    }
    return grouped;
}

// Horizontal overlap test of a candidate stroke with a band.
bool covers_enough(const Rect& band, const Rect& path, float small_factor) {
    // Negative when the two lie apart, which then fails the test below for a stroke of positive
    // width.
    const float overlap = std::min(band.right, path.right) - std::max(band.left, path.left);
    const float w = path.width();
    // Short strokes may stick out further, since a small overhang is a large share of their width.
    // With a small factor of 0.75, a stroke 10 wide needs an overlap of 7.5, while one 100 wide
    // needs 95.
    const float factor = (w < 20.0f && overlap < 20.0f) ? small_factor : 0.95f;
    return !(factor * w > overlap);
}

bool is_blank_piece(const TextSpan& s) {
    // all_of is true for an empty list, so a piece without glyphs is ruled out first and does not
    // count as blank.
    return !s.chars.empty() && std::all_of(s.chars.begin(), s.chars.end(), [](const Char& c) {
        return c.unicode == 0x09 || c.unicode == 0x20 || c.unicode == 0xA0 || c.unicode == 0x3000;
    });
}

// Splits the paths by flag: unflagged ones stay in their old order, flagged ones are handed to the
// consumer with the reason and then dropped. The flags must be parallel to the paths.
void remove_consumed(std::vector<PathObject>& paths, const std::vector<bool>& consumed, int reason,
                     const QELAlgorithm::PathConsumer& on_consumed) {
    std::vector<PathObject> kept;
    kept.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!consumed[i]) {
            kept.push_back(std::move(paths[i]));
            continue;
        }
        // At this point the kept paths before this one have already been moved out of the list, so
        // a consumer should rely only on the path it is given.
        if (on_consumed) on_consumed(paths[i], reason);
    }
    paths = std::move(kept);
}

}  // namespace

template <typename Shape>
void parse_shape_to_text_line(TextLine& line, const std::vector<Shape>& shapes,
                              const std::function<void(TextSpan&, const Shape&)>& apply) {
    // Shapes are applied one after another to the spans as the earlier shapes left them, so where
    // two shapes set the same style field of a span, the later one wins.
    for (const Shape& shape : shapes) {
        if (!shape.rect.intersect(line.bbox, 0.0f)) continue;
        std::size_t i = 0;
        while (i < line.spans.size()) {
            TextSpan& span = line.spans[i];
            const float overlap = span.bbox.intersect(shape.rect, 0.0f) ? std::min(shape.rect.right, span.bbox.right) -
                                                                              std::max(shape.rect.left, span.bbox.left)
                                                                        : 0.0f;
            // Contact of up to 3 units is ignored, so a shape from 148 to 200 leaves a span from
            // 100 to 150 alone. A span that misses the shape has overlap 0 and is skipped here
            // too.
            if (overlap <= 3.0f) {
                ++i;
                continue;
            }
            std::vector<TextSpan> pieces = span.split(shape.rect);
            if (pieces.size() >= 2) {
                // Blank pieces at the shape's edges join a neighbour.
                for (std::size_t k = 0; k < pieces.size() && pieces.size() > 1;) {
                    if (!is_blank_piece(pieces[k])) {
                        ++k;
                        continue;
                    }
                    // A blank first piece goes to the front of the next one, any other blank to
                    // the end of the previous one, which keeps the glyphs in reading order.
                    TextSpan& into = k > 0 ? pieces[k - 1] : pieces[k + 1];
                    const std::vector<Char> moved = pieces[k].chars;
                    into.chars.insert(k > 0 ? into.chars.end() : into.chars.begin(), moved.begin(), moved.end());
                    into.cleanup(true);
                    into.rebuild_text();
                    // The following piece slides into this index, so k is not advanced. The loop
                    // stops at one piece, which leaves a neighbour for each merge.
                    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
                }
            }
            if (pieces.size() >= 2) {
                for (auto& p : pieces) {
                    p.cleanup(false);
                    p.rebuild_text();
                }
                TextSpan last = std::move(pieces.back());
                pieces.pop_back();
                // The other pieces go to the end of the line, where the outer loop reaches them
                // later because it reads the size anew each time. Span order is therefore lost
                // here. Appending may also reallocate the vector and leave the span reference
                // dangling, so the code below indexes line.spans again.
                for (auto& p : pieces) line.spans.push_back(std::move(p));
                line.spans[i] = std::move(last);
                continue;  // look at the piece now at this place
            }
            // The style goes on only if the uncovered width is less than the font size. At size
            // 10, a span 50 wide with an overlap of 42 passes (8 left over), and one with 35 does
            // not (15). A single piece may also be the result of merged blanks; the span in the
            // line is then styled whole and the merged piece is discarded.
            if (pieces.size() == 1 && line.spans[i].style.font_size > std::fabs(line.spans[i].bbox.width() - overlap)) {
                apply(line.spans[i], shape);
            }
            ++i;
        }
    }
}

// The template body lives in this source file, so each shape type used from other files needs an
// explicit instantiation here.
template void parse_shape_to_text_line<Fill>(TextLine&, const std::vector<Fill>&,
                                             const std::function<void(TextSpan&, const Fill&)>&);
template void parse_shape_to_text_line<Stroke>(TextLine&, const std::vector<Stroke>&,
                                               const std::function<void(TextSpan&, const Stroke&)>&);
template void parse_shape_to_text_line<Hyperlink>(TextLine&, const std::vector<Hyperlink>&,
                                                  const std::function<void(TextSpan&, const Hyperlink&)>&);

void QELAlgorithm::match_path_stroke_new(const std::vector<TextLine>& lines, std::vector<Stroke>& strokes,
                                         std::vector<PathObject>& paths, float underline_reach,
                                         const PathConsumer& on_consumed) {
    const std::vector<bool> grouped = grouped_paths(paths, 1.0f);
    std::vector<bool> consumed(paths.size(), false);
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const PathObject& path = paths[p];
        // Only a lone horizontal line qualifies; one that overlaps other paths is left in the list
        // as part of a drawing.
        if (grouped[p] || path.shape_type != olvan::common::kShapeLine ||
            path.line_segment_type() != olvan::common::kSegmentHorizontal) {
            continue;
        }
        // There is no break after a match, so one path can yield a stroke for several lines whose
        // bands it meets.
        for (const TextLine& line : lines) {
            const Rect& b = line.bbox;
            const float h = b.height();
            // The middle 40 percent of the line's height, with y growing downward: a line from 100
            // to 120 gives a band from 106 to 114.
            const Rect strike(b.left, b.top + 0.3f * h, b.right, b.bottom - 0.3f * h);
            int type = 0;
            if (path.bounds.intersect(strike, 0.0f)) {
                // A path that meets this band but fails the width or thickness test is not tried
                // as an underline. With a band 8 high, a line thicker than 6.4 is refused.
                if (covers_enough(strike, path.bounds, 0.75f) &&
                    !(path.line_segment_width() > 0.8f * strike.height())) {
                    type = olvan::common::kShapeStrikeOut;
                }
            } else {
                // Starts in the lowest fifth of the line and reaches below it by the given
                // distance: for a line from 100 to 120 and a reach of 3, from 116 to 123.
                const Rect under(b.left, b.top + 0.8f * h, b.right, b.bottom + underline_reach);
                if (path.bounds.intersect(under, 0.0f) && covers_enough(under, path.bounds, 0.6f)) {
                    type = olvan::common::kShapeUnderline;
                }
            }
            if (type == 0) continue;
            std::vector<Point> ends = path.line_segment_endpoints();
            if (ends.size() < 2) continue;
            if (ends[0].x > ends[1].x) std::swap(ends[0], ends[1]);
            Stroke stroke;
            // The rectangle takes the full height of the text line rather than the thin path's, so
            // that it overlaps the span boxes when styles are applied later.
            stroke.rect = Rect(path.bounds.left, b.top, path.bounds.right, b.bottom);
            stroke.shape_type = static_cast<olvan::common::ShapeType>(type);
            stroke.color = path.line_segment_color();
            stroke.width = path.line_segment_width();
            stroke.start = ends[0];
            stroke.end = ends[1];
            strokes.push_back(stroke);
            consumed[p] = true;
        }
    }
    remove_consumed(paths, consumed, kConsumedAsTextStroke, on_consumed);
}

void QELAlgorithm::adopt_path_bullet_markers(std::vector<TextLine>& lines, std::vector<PathObject>& paths,
                                             const PathConsumer& on_consumed) {
    if (lines.empty() || paths.empty()) return;
    std::vector<bool> adopted(paths.size(), false);
    for (TextLine& line : lines) {
        // The marker copies its style and glyph metrics from the first span and its first glyph,
        // so both must exist.
        if (!line.bbox.is_valid() || line.spans.empty() || line.spans[0].chars.empty()) continue;
        const TextSpan& first = line.spans[0];
        const float s = first.style.font_size;
        if (!(s > 0.0f)) continue;
        std::size_t winner = paths.size();
        for (std::size_t p = 0; p < paths.size(); ++p) {
            const PathObject& path = paths[p];
            const Rect& r = path.bounds;
            // A candidate must be filled, not yet taken by an earlier line, and smaller than the
            // font size in both directions.
            if (adopted[p] || !path.is_filled || !r.is_valid() || !(r.width() < s) || !(r.height() < s)) continue;
            if (!(line.bbox.top < r.bottom && r.top < line.bbox.bottom)) continue;
            // The shape must end at or before the line's left edge with a gap below one font size.
            // For a line starting at 100 in size 12, a right edge at 88.5 passes and one at 88
            // does not.
            if (!(r.right <= line.bbox.left) || !(line.bbox.left - r.right < s)) continue;
            // The shape nearest the text wins; on equal right edges the earlier one stays.
            if (winner == paths.size() || r.right > paths[winner].bounds.right) winner = p;
        }
        if (winner == paths.size()) continue;
        const PathObject& path = paths[winner];
        TextSpan marker;
        marker.style = first.style;
        marker.style.text_color = path.fill_color;
        marker.visual_size = first.visual_size;
        marker.bbox = path.bounds;
        Char c;
        // The marker is written as a small black square whatever the path's real outline; the
        // path's own bounds are kept as the glyph box.
        c.unicode = 0x25AA;
        c.keep = true;
        c.ascent = first.chars[0].ascent;
        c.descent = first.chars[0].descent;
        c.origin = Point{path.bounds.left, line.bbox.bottom};
        c.box = path.bounds;
        marker.chars.push_back(c);
        marker.char_count = 1;
        marker.rebuild_text();
        // Inserting invalidates the reference to the first span, so everything taken from it must
        // be copied before this.
        line.spans.insert(line.spans.begin(), std::move(marker));
        line.bbox.union_rect(path.bounds, false);
        adopted[winner] = true;
    }
    remove_consumed(paths, adopted, kConsumedAsBulletMarker, on_consumed);
}

void QELAlgorithm::parse_shapes_to_text_style(std::vector<TextLine>& lines, std::vector<Fill>& fills,
                                              std::vector<Stroke>& strokes, std::vector<Hyperlink>& links) {
    if (fills.empty() && strokes.empty() && links.empty()) return;
    const std::function<void(TextSpan&, const Fill&)> apply_fill = [](TextSpan& s, const Fill& f) {
        s.style.has_background = true;
        s.style.background_color = f.color;
    };
    const std::function<void(TextSpan&, const Stroke&)> apply_stroke = [](TextSpan& s, const Stroke& k) {
        // A span holding code 5 or 6 takes no stroke style of any kind.
        if (std::any_of(s.chars.begin(), s.chars.end(),
                        [](const Char& c) { return c.unicode == 5 || c.unicode == 6; })) {
            return;
        }
        switch (k.shape_type) {
            case olvan::common::kShapeUnderline:
                s.style.underline = true;
                s.style.underline_color = k.color;
                break;
            case olvan::common::kShapeStrikeOut:
                // The colour slot after the underline colour carries the strike-out colour.
                s.style.strike_out = true;
                s.style.extra_color = k.color;
                break;
            case olvan::common::kShapeSquiggly:
                s.style.wavy_underline = true;
                s.style.wavy_underline_color = k.color;
                break;
            default:
                break;
        }
    };
    const std::function<void(TextSpan&, const Hyperlink&)> apply_link = [](TextSpan& s, const Hyperlink& l) {
        // A link with a URI counts as external; without one, its destination page and position are
        // turned into an anchor name.
        if (!l.uri.empty()) {
            s.style.hyperlink = true;
            s.style.hyperlink_uri = l.uri;
        } else {
            s.style.internal_link = true;
            s.style.link_anchor = olvan::common::make_bookmark_name(l.dest_page, l.dest_x, l.dest_y);
        }
    };
    for (TextLine& line : lines) {
        parse_shape_to_text_line(line, fills, apply_fill);
        parse_shape_to_text_line(line, strokes, apply_stroke);
        parse_shape_to_text_line(line, links, apply_link);
        // The three passes append split pieces at the end of the line's spans, so the line is
        // cleaned up once after all of them.
        line.cleanup(false);
    }
}

}  // namespace quarnel::utils
