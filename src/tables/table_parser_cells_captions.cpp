// The table's top edge against its first ruling line, and caption text taken out of the table.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cwctype>
#include <limits>
#include <vector>

#include "graphics/pdf_path.h"
#include "tables/table_parser.h"
#include "tables/table_parser_cells_internal.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Object;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::base::PDFPath;

namespace table_cells {

// Writes the three outputs only when it returns true; y is the mean of the two end heights, and
// the x values are sorted whichever way the line was drawn.
bool get_horizontal_line_range(const PathObject& path, float* y, float* x_min, float* x_max) {
    if (path.shape_type != olvan::common::kShapeLine && path.shape_type != olvan::common::kShapeDottedLine) {
        return false;
    }
    const std::vector<olvan::common::Point> ends = PDFPath::get_endpoints_for_line_segment(path);
    if (ends.size() < 2) return false;
    const float width = PDFPath::get_line_width_for_line_segment(path);
    // The allowed tilt grows with the pen: a 0.4 wide line may differ by 1 between its ends, a 3
    // wide line by 6. The negated comparison also rejects NaN coordinates.
    if (!(std::fabs(ends[0].y - ends[1].y) <= std::max(2.0f * width, 1.0f))) return false;
    *y = (ends[0].y + ends[1].y) * 0.5f;
    *x_min = std::min(ends[0].x, ends[1].x);
    *x_max = std::max(ends[0].x, ends[1].x);
    return true;
}

// Rows count from 1 and y grows downward. Taking the smallest bottom keeps a cell that spans
// several rows from stretching the first row; with no row 1 cells the table's own bottom is
// returned.
float first_row_bottom(const TableObject& table) {
    float h = table.rect.bottom;
    for (const auto& [pos, rect] : table.cell_positions) {
        if (pos.start_row == 1) h = std::min(h, rect.bottom);
    }
    return h;
}

// Moves the table's top edge down to y, never up, and keeps the first row height and the row 1
// cells in step. Callers pass a y above first_row_bottom.
void apply_table_top(TableObject& table, float y) {
    const float d = y - table.rect.top;
    // Shifts of 1 or less are ignored, and the negated test makes a NaN y a no-op too.
    if (!(d > 1.0f)) return;
    table.rect.top = y;
    if (!table.row_heights.empty()) {
        // The height loses the rounded shift and stays at least 1: a row height of 30 with a shift
        // of 4.6 becomes 25.
        const float shrunk = static_cast<float>(table.row_heights[0]) - std::round(d);
        table.row_heights[0] = std::max(1, static_cast<int32_t>(shrunk));
    }
    for (auto& [pos, rect] : table.cell_positions) {
        // Cells whose top already lies below y keep it.
        if (pos.start_row == 1) rect.top = std::max(rect.top, y);
    }
}

bool is_white_space(int32_t code_point) {
    // Negative code points are refused before the cast, which would otherwise turn them into large
    // unsigned values if wint_t is unsigned.
    return code_point >= 0 && std::iswspace(static_cast<wint_t>(code_point)) != 0;
}

}  // namespace table_cells

using namespace table_cells;

namespace {

Rect widened(const Rect& r, float by) { return Rect(r.left - by, r.top - by, r.right + by, r.bottom + by); }

// Used with character centres, so a glyph that merely touches a caption's edge does not count as
// inside it.
bool center_in_any(float x, float y, const std::vector<Rect>& boxes, float by) {
    for (const Rect& b : boxes) {
        if (widened(b, by).contains(x, y)) return true;
    }
    return false;
}

// Looks for the horizontal rule nearest the current table top within the first row, and sets
// border_y only if one is found. Caption characters must still be in `captions` at this point, or
// their text would set text_top too high and rule out the real edge.
bool find_first_horizontal_border_y(const TableObject& table, const std::vector<PathObject>& paths,
                                    const std::vector<TextSpan>& spans, const std::vector<Rect>& captions,
                                    float* border_y, bool stroked_only) {
    const Rect& r = table.rect;
    if (border_y == nullptr || !r.is_valid() || !(r.width() > 0.0f) || table.cell_positions.empty()) return false;
    const float h = first_row_bottom(table);
    // The search may start slightly above the table top, by 30% of the first row's height kept
    // within 2 to 6: a 10 high row gives 3, a 40 high row gives 6.
    const float band = std::clamp(std::max(h - r.top, 1.0f) * 0.3f, 2.0f, 6.0f);

    // The first text of the table, captions aside: a rule below it cannot be the top edge.
    bool has_text_top = false;
    float text_top = std::numeric_limits<float>::max();
    for (const TextSpan& span : spans) {
        for (const Char& c : span.chars) {
            if (!c.box.is_valid() || is_white_space(c.unicode)) continue;
            const float cx = center_x(c), cy = center_y(c);
            if (center_in_any(cx, cy, captions, 1.0f)) continue;
            // Keeps characters whose centre lies in the first row, with 1 of slack at the sides
            // and the band above the top.
            if (cx < r.left - 1.0f || cx > r.right + 1.0f || !(cy < h) || cy < r.top - band) continue;
            has_text_top = true;
            text_top = std::min(text_top, c.box.top);
        }
    }

    bool found = false;
    float best = 0.0f;
    for (const PathObject& p : paths) {
        // With stroked_only set, filled paths are skipped even if they are stroked as well.
        if (stroked_only && !(p.is_stroked && !p.is_filled)) continue;
        float y = 0.0f, x0 = 0.0f, x1 = 0.0f;
        if (!get_horizontal_line_range(p, &y, &x0, &x1)) continue;
        if (!(y < h) || y < r.top - band) continue;
        // With text, a rule may lie at most 1 below the highest character top. Without text there
        // is no such limit, so the rule must instead be more than 1 below the present top to mean
        // a real move.
        if (has_text_top ? y > text_top + 1.0f : !(y > r.top + 1.0f)) continue;
        const float overlap = std::min(x1, r.right) - std::max(x0, r.left);
        // The rule has to cover three quarters of the table width, so underlines and rules of
        // single columns drop out.
        if (!(overlap >= 0.75f * r.width())) continue;
        const float distance = has_text_top ? std::fabs(y - r.top) : y - r.top;
        // The strict comparison keeps the earlier path when two are equally near.
        if (!found || distance < best) {
            found = true;
            best = distance;
            *border_y = y;
        }
    }
    return found;
}

// Ownership is measured against the table's top and row 1 cells, so this has to run after any move
// of the top edge.
void discard_first_row_owned_caption_rects(std::vector<Rect>* captions, const TableObject& table) {
    if (captions == nullptr) return;
    std::erase_if(*captions, [&](const Rect& c) { return TableParser::is_caption_owned_by_first_table_row(c, table); });
}

// A span belongs to a caption if its centre falls within 1 of one, or if a single caption covers
// more than half of its area; shares of several captions are not added up.
bool is_caption_span(const TextSpan& span, const std::vector<Rect>& captions) {
    const Rect& b = span.bbox;
    if (!b.is_valid()) return false;
    const float area = b.width() * b.height();
    for (const Rect& c : captions) {
        if (widened(c, 1.0f).contains(b.center_x(), b.center_y())) return true;
        if (c.intersect(b, 0.0f)) {
            const float w = std::min(c.right, b.right) - std::max(c.left, b.left);
            const float h = std::min(c.bottom, b.bottom) - std::max(c.top, b.top);
            if (w * h > 0.5f * area) return true;
        }
    }
    return false;
}

// Narrower than is_white_space: tab, space and the ideographic space only.
bool is_mask_space(int32_t u) { return u == 0x0009 || u == 0x0020 || u == 0x3000; }

// Returns one entry per character, 1 for caption and 0 for table. The first pass marks visible
// characters by position, and the second settles spaces from their marked neighbours, so the order
// of the passes matters.
std::vector<char> resolve_caption_char_mask(const std::vector<Char>& chars, const std::vector<Rect>& captions,
                                            float border_y, bool use_border) {
    std::vector<char> mask(chars.size(), 0);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        if (is_mask_space(c.unicode) || !c.box.is_valid()) continue;
        const float cx = center_x(c), cy = center_y(c);
        if (center_in_any(cx, cy, captions, 1.0f)) {
            // Above the border a character need not be inside a caption box, but it must still
            // fall within some caption's horizontal extent, so unrelated text beside the caption
            // stays put.
            mask[i] = 1;
        } else if (use_border && cy < border_y) {
            for (const Rect& cap : captions) {
                if (cx >= cap.left - 1.0f && cx <= cap.right + 1.0f) {
                    mask[i] = 1;
                    break;
                }
            }
        }
    }
    // Spaces between two caption words leave with them, unless a neighbour lies on another line.
    auto off_line = [](const Char& space, const Char& other) {
        // Without two usable boxes the line cannot be judged, and the space is treated as being on
        // the same line.
        if (!space.box.is_valid() || !other.box.is_valid()) return false;
        // For boxes 10 high, centres may differ by 7.5; the floor of 2 serves very small text.
        const float limit = std::max(2.0f, 0.75f * std::max(space.box.height(), other.box.height()));
        return std::fabs(center_y(space) - center_y(other)) > limit;
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!is_mask_space(chars[i].unicode) || mask[i]) continue;
        // Both scans step over the whole run of spaces, so each space in a run is compared with
        // the same two visible characters.
        std::ptrdiff_t prev = static_cast<std::ptrdiff_t>(i) - 1;
        while (prev >= 0 && is_mask_space(chars[static_cast<std::size_t>(prev)].unicode)) --prev;
        std::size_t next = i + 1;
        while (next < chars.size() && is_mask_space(chars[next].unicode)) ++next;
        // Leading and trailing spaces have no neighbour on one side and stay with the table.
        if (prev < 0 || next >= chars.size()) continue;
        const Char& before = chars[static_cast<std::size_t>(prev)];
        const Char& after = chars[next];
        if (!mask[static_cast<std::size_t>(prev)] || !mask[next]) continue;
        if (off_line(chars[i], before) || off_line(chars[i], after)) continue;
        mask[i] = 1;
    }
    return mask;
}

// A copy of `span` holding the chars whose mask value is `keep`, cleaned.
TextSpan span_part(const TextSpan& span, const std::vector<char>& mask, char keep) {
    // Copying the whole span first carries over its other attributes; the mask must have one entry
    // per character of `span`.
    TextSpan part = span;
    part.chars.clear();
    part.text.clear();
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        if (mask[i] == keep) part.chars.push_back(span.chars[i]);
    }
    part.cleanup(true);
    part.rebuild_text();
    return part;
}

// A coarse gate before the per-character mask. It tests the span's top, not its centre, so a span
// that straddles the border still gets split.
bool span_qualifies(const TextSpan& span, const TableParser::TableCaptionState& state) {
    if (!span.bbox.is_valid() || span.chars.empty()) return false;
    return is_caption_span(span, state.captions) || (state.border_found && span.bbox.top < state.caption_y);
}

}  // namespace

// Gathers detected titles and captions that lie close to the table's upper part; a null detection
// list gives an empty result.
std::vector<Rect> TableParser::collect_table_caption_rects(const TableObject& table, const Object& region,
                                                           const std::vector<Object>* detections) {
    std::vector<Rect> captions;
    if (!table.rect.is_valid() || detections == nullptr) return captions;
    const Rect& ref = region.rect.is_valid() ? region.rect : table.rect;
    const float frb = first_row_bottom(table);
    for (const Object& d : *detections) {
        if (d.type != olvan::common::kTableTitle && d.type != olvan::common::kTableCaption) continue;
        const Rect& r = d.rect;
        if (!r.is_valid()) continue;
        const float overlap = std::min(r.right, ref.right) - std::max(r.left, ref.left);
        // The shared width must reach 45% of the narrower box: a caption 100 wide above a region
        // 400 wide needs 45.
        if (!(overlap > 0.0f) || overlap < 0.45f * std::min(r.width(), ref.width())) continue;
        // The permitted gap above the region scales with the caption: one 10 high may end up to 12
        // above it, and a shallow one up to 8.
        if (r.bottom < ref.top - std::max(8.0f, 1.2f * r.height())) continue;
        // A box that starts below the first row, such as a caption under the table, is left out.
        if (r.top > frb) continue;
        captions.push_back(r);
    }
    return captions;
}

// Moves the top down to border_y only if a separate filled bar sits at the current top edge, and
// returns whether it did. The first matching bar decides.
bool TableParser::adjust_ai_table_top_for_independent_fill_rule(TableObject* table, float border_y,
                                                                const std::vector<PathObject>& paths) {
    if (table == nullptr || !table->rect.is_valid() || !(table->rect.width() > 0.0f)) return false;
    if (!std::isfinite(border_y) || !(border_y - table->rect.top > 1.0f) || table->row_heights.empty()) return false;
    const Rect& r = table->rect;
    for (const PathObject& p : paths) {
        const Rect& b = p.bounds;
        if (!p.is_filled || !b.is_valid() || p.is_advanced || p.aux_state != 0 || p.is_composite) continue;
        const float w = b.width(), h = b.height();
        // A bar must be at least 20 times as wide as it is high, which keeps shaded cell
        // backgrounds out: at a width of 400 the height may be 20 at most.
        if (!(w > 0.0f) || !(h > 0.0f) || h * 20.0f > w) continue;
        const float cover = std::max(std::min(b.right, r.right) - std::max(b.left, r.left), 0.0f) / r.width();
        if (cover < 0.75f) continue;
        const float reach = std::max(h, 1.0f);
        if (r.top < b.top - reach || r.top > b.bottom + reach) continue;
        // The border must lie clearly below the bar, by more than 0.5 for a bar 2 high; otherwise
        // both could be the same drawn rule.
        if (!(border_y - b.bottom > std::max(0.25f * h, 0.1f))) continue;
        apply_table_top(*table, border_y);
        return true;
    }
    return false;
}

// True when the caption's centre and at least 80% of its area lie in the first row, which marks it
// as cell content instead of text above the table.
bool TableParser::is_caption_owned_by_first_table_row(const Rect& caption, const TableObject& table) {
    if (!caption.is_valid() || !table.rect.is_valid()) return false;
    Rect cells;
    float bottom = std::numeric_limits<float>::max();
    bool any = false;
    for (const auto& [pos, rect] : table.cell_positions) {
        if (pos.start_row != 1 || !rect.is_valid()) continue;
        cells.union_rect(rect, false);
        bottom = std::min(bottom, rect.bottom);
        any = true;
    }
    if (!any) return false;
    // The band ends at the shortest row 1 cell and starts no higher than the table's top, so a
    // raised top edge narrows what the row can own.
    const Rect band(cells.left, std::max(table.rect.top, cells.top), cells.right, bottom);
    if (!band.is_valid()) return false;
    const float area = caption.width() * caption.height();
    if (!band.contains(caption.center_x(), caption.center_y()) || !(area > 0.0f)) return false;
    if (!caption.intersect(band, 0.0f)) return false;
    const float w = std::min(caption.right, band.right) - std::max(caption.left, band.left);
    const float h = std::min(caption.bottom, band.bottom) - std::max(caption.top, band.top);
    return w * h >= 0.8f * area;
}

// Expects state.captions to be filled beforehand; it prunes that list and sets border_found and
// caption_y, which the two take_captions_out functions rely on.
void TableParser::fix_table_top_and_captions(TableObject& table, const std::vector<PathObject>& segment_paths,
                                             const std::vector<TextSpan>& spans, bool model_route,
                                             TableCaptionState& state) {
    float border_y = 0.0f;
    if (model_route) {
        const bool found = find_first_horizontal_border_y(table, segment_paths, spans, state.captions, &border_y, true);
        const bool moved = found && adjust_ai_table_top_for_independent_fill_rule(&table, border_y, segment_paths);
        discard_first_row_owned_caption_rects(&state.captions, table);
        // On this route a border counts only if the top really moved, and caption_y is read after
        // the move, so it equals the new top.
        state.border_found = moved;
        state.caption_y = table.rect.top;
        return;
    }
    const bool found = find_first_horizontal_border_y(table, segment_paths, spans, state.captions, &border_y, false);
    if (found) apply_table_top(table, border_y);
    discard_first_row_owned_caption_rects(&state.captions, table);
    // Here the border counts even when it was within 1 of the top and apply_table_top left the
    // table unchanged.
    state.border_found = found;
    if (found) {
        state.caption_y = border_y;
        return;
    }
    if (state.captions.empty()) {
        state.caption_y = table.rect.top;
        return;
    }
    // No rule: the table starts with the first text below the captions.
    float floor = table.rect.top;
    for (const Rect& c : state.captions) floor = std::max(floor, c.bottom);
    state.caption_y = floor;
    if (table.row_heights.empty()) return;
    const float frb = first_row_bottom(table);
    float first_top = std::numeric_limits<float>::max();
    bool any = false;
    for (const TextSpan& s : spans) {
        if (!s.bbox.is_valid() || is_caption_span(s, state.captions)) continue;
        const float cy = s.bbox.center_y();
        // Only text centred between the lowest caption bottom and the end of the first row may set
        // the new top.
        if (!(cy > floor && cy < frb)) continue;
        first_top = std::min(first_top, s.bbox.top);
        any = true;
    }
    if (!any) first_top = floor + 1.0f;
    // Stopping 1 short of the row's bottom keeps the first row from collapsing. With captions
    // ending at 100 and the row at 120, text starting at 104 gives 104, and no text gives 101.
    apply_table_top(table, std::min(first_top, frb - 1.0f));
}

// Works in two stages: mixed spans are split first, then spans that are captions as a whole are
// moved. The order of the remaining spans is kept, and `free_spans` must be a different vector
// from `spans`.
void TableParser::take_captions_out_of_spans(std::vector<TextSpan>& spans, const TableCaptionState& state,
                                             std::vector<TextSpan>& free_spans) {
    if (state.captions.empty()) return;
    for (TextSpan& span : spans) {
        if (!span_qualifies(span, state)) continue;
        const std::vector<char> mask =
            resolve_caption_char_mask(span.chars, state.captions, state.caption_y, state.border_found);
        const auto marked = std::count(mask.begin(), mask.end(), 1);
        // Spans with no marked character or with all of them marked need no split and go on to the
        // whole-span test below.
        if (marked == 0 || marked == static_cast<std::ptrdiff_t>(mask.size())) continue;
        free_spans.push_back(span_part(span, mask, 1));
        // This must follow the caption part's extraction, since it overwrites the span both parts
        // are read from.
        span = span_part(span, mask, 0);
    }
    std::vector<TextSpan> kept;
    kept.reserve(spans.size());
    for (TextSpan& span : spans) {
        if (is_caption_span(span, state.captions)) {
            free_spans.push_back(std::move(span));
        } else {
            kept.push_back(std::move(span));
        }
    }
    spans = std::move(kept);
}

// Does the same for text already placed in cells, looking only at cells that start in row 1.
// Returns true if any character was moved out.
bool TableParser::take_captions_out_of_first_row(TableObject& table, const TableCaptionState& state,
                                                 std::vector<TextSpan>& free_spans) {
    // Texts and positions are matched by index, so lists of unequal length are refused before
    // anything changes.
    if (state.captions.empty() || table.cell_positions.empty() ||
        table.cell_texts.size() != table.cell_positions.size()) {
        return false;
    }
    bool moved_any = false;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        if (table.cell_positions[i].first.start_row != 1) continue;
        std::vector<TextObject>& blocks = table.cell_texts[i];
        for (TextObject& block : blocks) {
            for (TextLine& line : block.lines) {
                std::vector<TextSpan> rebuilt;
                rebuilt.reserve(line.spans.size());
                for (TextSpan& span : line.spans) {
                    if (!span_qualifies(span, state)) {
                        rebuilt.push_back(std::move(span));
                        continue;
                    }
                    const std::vector<char> mask =
                        resolve_caption_char_mask(span.chars, state.captions, state.caption_y, state.border_found);
                    const auto marked = std::count(mask.begin(), mask.end(), 1);
                    if (marked > 0) {
                        free_spans.push_back(span_part(span, mask, 1));
                        moved_any = true;
                    }
                    // A fully marked span disappears from the line, while a mixed or unmarked one
                    // stays with its remaining characters. span_qualifies rejects empty spans, so
                    // the mask has at least one entry here.
                    if (marked < static_cast<std::ptrdiff_t>(mask.size())) rebuilt.push_back(span_part(span, mask, 0));
                }
                line.spans = std::move(rebuilt);
                // Cleanup runs from line to block, so that the block check after the loop sees the
                // lines as they are without the captions.
                line.cleanup(false);
            }
            block.cleanup(false);
        }
        std::erase_if(blocks, [](const TextObject& b) { return !b.rect.is_valid() || b.lines.empty(); });
    }
    if (!moved_any) return false;
    // The top is lowered only for a found border that is still more than 1 below it; the physical
    // cells are rebuilt last so that they reflect the new edge and texts.
    if (state.border_found && state.caption_y - table.rect.top > 1.0f) apply_table_top(table, state.caption_y);
    table.build_physical_cells();
    return true;
}

}  // namespace quarnel::core
