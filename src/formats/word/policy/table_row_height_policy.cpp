/*
 * Weighs the content of each table cell against its box to decide which Word rows keep their
 * source height exactly and which may grow, then uses those decisions to predict the table's full
 * height. The resolver checks the table's shape and grid first, since the later steps index by row
 * and column without further tests; a failure there gives all rows the same fallback. Cells are
 * then classified as upright or quarter-turned text, and a cell's verdict falls on every row it
 * spans. Rows left without content are judged by their ruling lines. The height estimate starts
 * from the resolver's result and lets a cell push up a row only where the rule is "at least".
 * Lengths are in points with y growing downwards, and cell positions count rows and columns from
 * 1.
 */
#include "formats/word/policy/table_row_height_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwctype>
#include <limits>
#include <numbers>

#include "layout/text_block_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// A non-zero `aux_code` takes precedence over `unicode`; a char with both at zero yields 0, which
// `is_blank` treats as blank.
int32_t code_of(const Char& c) { return c.aux_code != 0 ? c.aux_code : c.unicode; }

bool is_blank(const Char& c) {
    const int32_t cp = code_of(c);
    // The no-break space is listed by hand because `iswspace` depends on the locale and commonly
    // leaves it out. Negative codes fail the `cp > 0` test below, so they are not passed to
    // `iswspace` and count as visible.
    if (cp == 0 || cp == 9 || cp == 10 || cp == 13 || cp == 0xA0) return true;
    return cp > 0 && std::iswspace(static_cast<wint_t>(cp)) != 0;
}

// Unites the boxes of the run's visible glyphs into `G`; false when the run has no visible glyph
// or one of them has no box.
bool unite_glyph_boxes(const TextSpan& run, Rect& G) {
    bool any_glyph = false;
    for (const Char& c : run.chars) {
        if (is_blank(c)) continue;
        // One visible glyph without a box rejects the whole run, as the union would understate its
        // extent. `G` may already hold earlier glyphs by then, so callers must drop it on false,
        // as both classifiers do by stopping.
        if (!c.box.is_valid()) return false;
        G.union_rect(c.box);
        any_glyph = true;
    }
    return any_glyph;
}

bool has_visible_content(const TextSpan& span) {
    for (const Char& c : span.chars) {
        if (!is_blank(c)) return true;
    }
    // Text is looked at even when the chars are blank or absent. A byte from 0x80 up counts as
    // visible without being decoded, and the unsigned type keeps the argument of `isspace` in its
    // valid range. A run visible through its text alone has no glyph to unite, so the classifiers
    // end it with `missing_glyph_boxes`.
    for (unsigned char b : span.text) {
        if (b >= 0x80 || std::isspace(b) == 0) return true;
    }
    return false;
}

bool is_ocr_span(const TextSpan& span) { return span.is_recognised_text(); }

// Puts the whole table on the "at least" rule with one shared reason. Heights are read with a
// bounds check because a `row_heights` of the wrong length is itself one of the causes that lead
// here; rows beyond it get 0.
std::vector<DocxTableRowHeightDecision> fallback_decisions(const TableObject& table, DocxTableRowHeightReason reason) {
    std::vector<DocxTableRowHeightDecision> out;
    if (table.rows <= 0) return out;
    out.resize(static_cast<std::size_t>(table.rows));
    for (std::size_t r = 0; r < out.size(); ++r) {
        out[r].height = r < table.row_heights.size() ? table.row_heights[r] : 0;
        out[r].rule = 1;
        out[r].reason = reason;
    }
    return out;
}

// The frozen plan of a run still describes it as written.
bool resolved_plan_matches_serialized_span(const TextSpan& span) {
    const auto& plan = span.font_plan;
    const auto& style = span.style;
    if (!plan.frozen || !plan.finalized || plan.face.empty()) return false;
    if (plan.measured_family.empty() || plan.measured_family != style.font_name) return false;
    // The style is converted to the plan's integer units before comparing, so 10.5 pt must match
    // 21 half points.
    if (plan.size_half_points != static_cast<int32_t>(std::lroundf(style.font_size * 2.0f))) return false;
    if (plan.scale_percent != style.horizontal_scale) return false;
    // `floor` rounds negative spacing away from zero: -0.12 pt is -2.4 twips and becomes -3, where
    // a plain cast would give -2. The finite test below has to come before the cast, since
    // converting NaN or infinity to an integer is undefined.
    const double spacing = std::floor(static_cast<double>(style.char_spacing) * utils::kTwipsPerPoint);
    if (!std::isfinite(spacing) || plan.spacing_twips != static_cast<int32_t>(spacing)) return false;
    if (plan.line_height_milli != static_cast<int32_t>(std::lroundf(style.line_height * 1000.0f))) return false;
    return std::isfinite(plan.ink_high) && std::isfinite(plan.ink_low) && plan.ink_high > plan.ink_low;
}

// Width the run takes in Word: the wider face measure, scaled, plus the spacing of its glyphs.
double target_span_width(const TextSpan& span) {
    const auto& plan = span.font_plan;
    const double w = std::max(plan.measure_a, plan.measure_b);
    // An unusable measure is handed back unchanged, so callers must test the result with
    // `positive_finite`. Upright text then falls back on the run's box, while turned text gives
    // up.
    if (!positive_finite(w)) return w;
    std::size_t glyphs = 0;
    {
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            const int32_t cp = span.chars[i].unicode;
            if (cp == 9 || cp == 10 || cp == 13) continue;
            // Neighbouring chars that share a non-negative `source_index` count as one glyph, so
            // the spacing is added once for them: indices 4, 4, 5 make two glyphs. Chars with a
            // negative index count one by one.
            if (i == 0 || span.chars[i].source_index < 0 ||
                span.chars[i].source_index != span.chars[i - 1].source_index) {
                ++glyphs;
            }
        }
    }
    // A 40 pt measure at 90 percent with 10 glyphs and 5 twips of spacing gives 36 + 50/20 = 38.5
    // pt. The scale is held at 1 percent or more, so a zero scale cannot wipe out the width.
    return w * std::max(plan.scale_percent, 1) / 100.0 +
           utils::twips_to_points(plan.spacing_twips * static_cast<double>(glyphs));
}

// Allows half a point of overhang on each side, which absorbs rounding between glyph boxes and
// cell edges. An invalid inner rect is not inside anything.
bool source_rect_inside(const Rect& inner, const Rect& outer) {
    return inner.is_valid() && inner.left >= outer.left - 0.5f && inner.top >= outer.top - 0.5f &&
           inner.right <= outer.right + 0.5f && inner.bottom <= outer.bottom + 0.5f;
}

// Unites the grid slots a logical cell spans. The result is all or nothing: one slot that is out
// of range or invalid gives an empty rect, so callers don't measure against part of a merged cell.
Rect physical_grid_rect_for_logical_cell(const TableObject& table, std::size_t i) {
    Rect out;
    if (i >= table.cell_positions.size()) return Rect();
    const auto& p = table.cell_positions[i].first;
    if (p.start_row > p.end_row || table.cols <= 0) return Rect();
    for (int r = p.start_row; r <= p.end_row; ++r) {
        for (int c = p.start_col; c <= p.end_col; ++c) {
            // Slots are stored row by row. In a table of 4 columns, a cell at row 2, columns 2 to
            // 3, reads indices 5 and 6. The wide type keeps the product from overflowing `int`
            // before the range test.
            const long long index = static_cast<long long>(r - 1) * table.cols + (c - 1);
            if (r < 1 || c < 1 || c > table.cols || index < 0 ||
                index >= static_cast<long long>(table.physical_cell_rects.size())) {
                return Rect();
            }
            const Rect& slot = table.physical_cell_rects[static_cast<std::size_t>(index)];
            if (!slot.is_valid()) return Rect();
            out.union_rect(slot);
        }
    }
    return out;
}

// A paragraph angle of exactly 0 is taken as unset and defers to the angle of the first line.
float paragraph_angle(const TextObject& text) {
    if (text.text_angle != 0.0f) return text.text_angle;
    return text.lines.empty() ? 0.0f : text.lines.front().angle;
}

// Verdict on one cell. A `reason` other than `measured_fit` turns the rows the cell spans to "at
// least"; `content` keeps those rows out of the later test for empty rows, even when the cell
// fits.
struct CellClass {
    int32_t reason = measured_fit;
    bool content = false;
};

// Baseline of a run: median origin y of its visible glyphs.
bool run_baseline(const TextSpan& span, float& baseline) {
    std::vector<float> ys;
    for (const Char& c : span.chars) {
        if (is_blank(c)) continue;
        // Glyphs whose ascent and descent are both zero carry no metrics and are left out; if none
        // remain, the caller reports `unresolved_metrics`.
        if (std::isfinite(c.origin.y) && (c.ascent != 0.0f || c.descent != 0.0f)) ys.push_back(c.origin.y);
    }
    if (ys.empty()) return false;
    std::sort(ys.begin(), ys.end());
    // The median keeps a few glyphs set off the line from moving the baseline. With an even count
    // the upper middle value is taken: 10 and 12 give 12.
    baseline = ys[ys.size() / 2];
    return true;
}

// Judges upright text by two independent measures: `H`, the height of the paragraphs stacked with
// their spacing, and `ink_top` to `ink_bottom`, the ink the frozen font plans predict. `G` gathers
// the source glyph boxes as the reference for the second. The first obstacle met ends the scan, so
// the order of the checks decides which reason is reported.
CellClass classify_horizontal(const TableObject& table, std::size_t i, const Rect& B,
                              const std::vector<TextObject>& T) {
    CellClass out;
    double H = 0.0;
    double A = 0.0;
    bool stacked = false;
    Rect G;
    float ink_top = std::numeric_limits<float>::max();
    float ink_bottom = -std::numeric_limits<float>::max();
    bool measured = false;
    bool shifted = false;
    float F = 0.0f;
    auto stop = [&](int32_t reason) {
        out.reason = reason;
        return out;
    };
    for (const TextObject& P : T) {
        // Tested before paragraphs without lines are skipped, so one that holds nothing but
        // pictures still marks the cell as having content.
        if (!P.inline_images.empty()) {
            out.content = true;
            return stop(unmeasurable_content);
        }
        if (P.lines.empty()) continue;
        float Fp = 0.0f;
        bool visible = false;
        for (const TextLine& line : P.lines) {
            for (const TextSpan& run : line.spans) {
                // Tabs and overlays are not covered by the width and ink measures below, so even a
                // run without visible text stops the scan here.
                if (run.tab_count > 0 || !run.overlays.empty()) {
                    out.content = true;
                    return stop(unmeasurable_content);
                }
                if (has_visible_content(run)) {
                    out.content = true;
                    visible = true;
                    Fp = std::max(Fp, run.style.font_size);
                }
            }
        }
        if (!visible) continue;
        // Under rule 0 `line_spacing` is itself the line height in points, which the sum in `H`
        // depends on. Under other rules the height would hang on font metrics.
        if (P.line_spacing_rule != 0 || !positive_finite(P.line_spacing)) return stop(inexact_line_spacing);
        for (const TextLine& L : P.lines) {
            double width = 0.0;
            bool any = false;
            for (const TextSpan& run : L.spans) {
                if (run.text.empty() && run.chars.empty()) continue;
                const double w = target_span_width(run);
                // The planned width is preferred, with the run's source box as a substitute. With
                // neither, the line can't be shown to fit and the cell gives up.
                if (positive_finite(w)) {
                    width += w;
                } else if (run.bbox.is_valid()) {
                    width += run.bbox.width();
                } else {
                    return stop(unmeasurable_content);
                }
                any = true;
            }
            if (!any) return stop(unmeasurable_content);
            double room = B.right - B.left;
            const int align = static_cast<int>(P.horizontal_alignment);
            // For alignments 0 and 6 the room runs from the line's own left edge to the right side
            // of the cell, so an indent reduces it; alignment 2 mirrors this from the right. Other
            // alignments, and lines without a box, get the full cell width.
            if (L.bbox.is_valid() && (align == 0 || align == 6)) {
                room = B.right - L.bbox.left;
            } else if (L.bbox.is_valid() && align == 2) {
                room = L.bbox.right - B.left;
            }
            // A line wider than its room could wrap in Word and add lines that `H` doesn't count.
            // With 100 pt of room, a width of 101.5 passes and 101.6 stops.
            if (!std::isfinite(width) || !positive_finite(room) || width > room + 1.5) {
                return stop(unmeasurable_content);
            }
            for (const TextSpan& run : L.spans) {
                if (!has_visible_content(run)) continue;
                if (is_ocr_span(run)) return stop(ocr_text);
                if (!unite_glyph_boxes(run, G)) return stop(missing_glyph_boxes);
                if (!resolved_plan_matches_serialized_span(run)) return stop(unresolved_metrics);
                float baseline = 0.0f;
                if (!run_baseline(run, baseline)) return stop(unresolved_metrics);
                const float s = run.style.baseline_shift;
                // y grows downwards, so ink above the baseline and a positive shift are both
                // subtracted. A baseline of 100 with `ink_high` 8 and `ink_low` -2 spans 92 to
                // 102; a shift of 3 moves that to 89 to 99.
                const float top = baseline - run.font_plan.ink_high - s;
                const float bottom = baseline - run.font_plan.ink_low - s;
                if (!std::isfinite(top) || !std::isfinite(bottom) || !(top < bottom)) return stop(unresolved_metrics);
                measured = true;
                if (run.style.superscript || std::fabs(s) > 0.01f) shifted = true;
                ink_top = std::min(ink_top, top);
                ink_bottom = std::max(ink_bottom, bottom);
                F = std::max(F, run.style.font_size);
            }
        }
        double before = std::isfinite(P.space_before) ? std::round(std::max(0.0f, P.space_before)) : 0.0;
        // The gap between two paragraphs is the larger of the earlier one's space after and the
        // later one's space before, not their sum: 6 after and 4 before leave 6. The last space
        // after is added once the loop ends.
        if (stacked) before = std::max(before, A);
        // A line counts at least as high as the paragraph's largest visible font: two lines spaced
        // 12 with a 14 pt font take 28.
        H += before + std::max(Fp, P.line_spacing) * std::max<std::size_t>(1, P.lines.size());
        A = std::isfinite(P.space_after) ? std::round(std::max(0.0f, P.space_after)) : 0.0;
        stacked = true;
    }
    // Spare height of 8 percent of the largest font, held between 0.75 and 1.5 pt: 8 pt text gets
    // 0.75, 10 pt gets 0.8 and 24 pt gets 1.5.
    const double allowance = std::clamp(0.08 * F, 0.75, 1.5);
    if (stacked) H += A;
    // With `content` still false this does not settle the row, which may yet be judged as an empty
    // one.
    if (!out.content) return stop(measured_fit);
    if (!G.is_valid()) return stop(missing_glyph_boxes);
    const Rect Q = physical_grid_rect_for_logical_cell(table, i);
    // The grid rect covers all the slots the cell spans; the cell's own box stands in when the
    // grid has no complete answer.
    const Rect band = Q.is_valid() ? Q : B;
    // The glyphs must lie in the cell (or its grid rect) and be measured before the fit test.
    if (source_rect_inside(G, B)) {
        if (!measured) return stop(unresolved_metrics);
    } else if (!source_rect_inside(G, Q) || !measured) {
        return stop(source_rect_inside(G, Q) ? unresolved_metrics : glyphs_outside_cell);
    }
    const double band_height = band.bottom - band.top;
    const double ink_height = static_cast<double>(ink_bottom) - ink_top;
    // `agrees` asks whether the predicted ink stays within the source glyphs, `fits` whether it
    // has room in the band. Either one is enough to pass the mismatch test, since source ink that
    // already filled the cell may leave no spare height.
    const bool agrees = ink_top >= G.top - 0.5f && ink_bottom <= G.bottom + 0.5f && ink_height <= G.height() + 0.5;
    bool fits = ink_height + allowance <= band_height + 0.5;
    // Height alone says nothing about position: a raised or lowered run can be short enough and
    // still cross one edge. Shifted text must therefore also clear both edges, with half the
    // allowance on each side.
    if (fits && shifted) {
        fits = band.top - 0.5 <= ink_top - allowance / 2 && ink_bottom + allowance / 2 <= band.bottom + 0.5;
    }
    if (!agrees && !fits) return stop(ink_mismatch);
    // The stacked lines must fit as well. Two 12 pt lines with 2 pt after and an allowance of 0.8
    // need 26.8, which a band of 25.5 still admits through the 1.5 pt tolerance.
    return stop(allowance + H > band_height + 1.5 ? unmeasurable_content : measured_fit);
}

// Judges a single quarter-turned line, so text length is held against the cell's height and ink
// thickness against its width. `P` must have a line, as `front()` is taken unchecked;
// `classify_cell` ensures there is exactly one.
CellClass classify_vertical(const TableObject& table, std::size_t i, const Rect& B, const TextObject& P) {
    CellClass out;
    Rect G;
    double length = 0.0;
    double thickness = 0.0;
    float F = 0.0f;
    bool visible = false;
    auto stop = [&](int32_t reason) {
        out.reason = reason;
        return out;
    };
    for (const TextSpan& run : P.lines.front().spans) {
        if (run.tab_count > 0 || !run.overlays.empty()) {
            out.content = true;
            return stop(unmeasurable_content);
        }
        if (!has_visible_content(run)) continue;
        visible = true;
        out.content = true;
        if (is_ocr_span(run)) return stop(ocr_text);
        if (!unite_glyph_boxes(run, G)) return stop(missing_glyph_boxes);
        if (!resolved_plan_matches_serialized_span(run)) return stop(unresolved_metrics);
        const double w = target_span_width(run);
        if (!positive_finite(w)) return stop(unresolved_metrics);
        const double thick = static_cast<double>(run.font_plan.ink_high) - run.font_plan.ink_low;
        if (!positive_finite(thick)) return stop(unresolved_metrics);
        // Runs follow one another along the line, so their widths add up, while the thickest run
        // alone sets the extent across it.
        length += w;
        thickness = std::max(thickness, thick);
        F = std::max(F, run.style.font_size);
    }
    const double allowance = std::clamp(0.08 * F, 0.75, 1.5);
    if (!visible) return stop(measured_fit);
    if (!G.is_valid()) return stop(missing_glyph_boxes);
    const Rect Q = physical_grid_rect_for_logical_cell(table, i);
    if (!source_rect_inside(G, B) && !source_rect_inside(G, Q)) return stop(glyphs_outside_cell);
    // The larger of the grid rect and the cell box is used in each direction, matching the test
    // above that accepts glyphs lying in either.
    const double across = std::max(Q.is_valid() ? Q.width() : 0.0f, B.width());
    const double along = std::max(Q.is_valid() ? Q.height() : 0.0f, B.height());
    // The two overflows report different reasons: text too long for the cell is
    // `unmeasurable_content`, ink too thick for it is `ink_mismatch`.
    if (!(std::isfinite(length) && length + allowance <= along + 1.5)) return stop(unmeasurable_content);
    if (!(std::isfinite(thickness) && thickness + allowance <= across + 1.5)) return stop(ink_mismatch);
    return stop(measured_fit);
}

CellClass classify_cell(const TableObject& table, std::size_t i) {
    CellClass out;
    const Rect& B = table.cell_positions[i].second;
    const bool has_text = i < table.cell_texts.size();
    // An invalid box matters only if the cell would write something. An empty cell with such a box
    // returns the default verdict and leaves its rows alone.
    if (!B.is_valid()) {
        if (has_text) {
            for (const TextObject& t : table.cell_texts[i]) {
                if (text_object_has_output_content(t)) {
                    out.reason = invalid_cell;
                    out.content = true;
                    return out;
                }
            }
        }
        return out;
    }
    if (!has_text || table.cell_texts[i].empty()) return out;
    const auto& T = table.cell_texts[i];
    for (const TextObject& P : T) {
        const float a = paragraph_angle(P);
        // Paragraphs that write nothing, or lie within 0.001 radians of upright, are passed over.
        // A non-finite angle fails this test on purpose and is turned down just below.
        if (!text_object_has_output_content(P) || (std::isfinite(a) && std::fabs(a) <= 0.001f)) continue;
        out.content = true;
        // Turned text is measured only when it is the cell's sole paragraph; mixed or stacked
        // directions have no height model here.
        if (T.size() > 1 || !std::isfinite(a)) {
            out.reason = unmeasurable_content;
            return out;
        }
        // `fmod` keeps the sign, so negative angles are lifted by a full turn: -π/2 becomes 3π/2
        // and counts as a quarter turn. A half turn matches neither target and ends as
        // unmeasurable.
        double r = std::fmod(static_cast<double>(a), 2.0 * std::numbers::pi);
        if (r < 0.0) r += 2.0 * std::numbers::pi;
        const bool quarter =
            std::fabs(r - std::numbers::pi / 2) <= 0.001 || std::fabs(r - 3 * std::numbers::pi / 2) <= 0.001;
        if (!quarter || !P.inline_images.empty() || P.lines.size() != 1) {
            out.reason = unmeasurable_content;
            return out;
        }
        if (P.line_spacing_rule != 0 || !positive_finite(P.line_spacing)) {
            out.reason = inexact_line_spacing;
            return out;
        }
        return classify_vertical(table, i, B, P);
    }
    return classify_horizontal(table, i, B, T);
}

float border_width(const olvan::common::BorderInfo& b) {
    if (!b.is_drawn()) return 0.0f;
    return std::max(0.5f, std::round(b.width * 4.0f) * 0.25f);
}

}  // namespace

bool text_object_has_output_content(const TextObject& text) {
    if (!text.inline_images.empty()) return true;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& run : line.spans) {
            if (has_visible_content(run) || run.tab_count > 0 || !run.overlays.empty()) return true;
        }
    }
    return false;
}

std::vector<DocxTableRowHeightDecision> resolve_docx_table_row_height_decisions(const TableObject& table) {
    if (table.rows <= 0) return {};
    const std::size_t rows = static_cast<std::size_t>(table.rows);
    const std::size_t cols = table.cols > 0 ? static_cast<std::size_t>(table.cols) : 0;
    // The length tests come before the edge sums below, which index both arrays up to the row and
    // column counts.
    if (table.cols < 1 || !table.rect.is_valid() || table.row_heights.size() != rows ||
        table.col_widths.size() != cols ||
        std::any_of(table.row_heights.begin(), table.row_heights.end(), [](int32_t v) { return v < 1; }) ||
        std::any_of(table.col_widths.begin(), table.col_widths.end(), [](int32_t v) { return v < 1; })) {
        return fallback_decisions(table, invalid_table);
    }
    // Expected grid edges, summed from the whole-point sizes. The last edge is pinned to the table
    // rect, so rounding drift lands in the last row or column: top 100, heights 20 and 20, bottom
    // 141 give 100, 120, 141.
    std::vector<double> ys(rows + 1), xs(cols + 1);
    ys[0] = table.rect.top;
    for (std::size_t r = 0; r + 1 < rows; ++r) ys[r + 1] = ys[r] + table.row_heights[r];
    ys[rows] = table.rect.bottom;
    xs[0] = table.rect.left;
    for (std::size_t c = 0; c + 1 < cols; ++c) xs[c + 1] = xs[c] + table.col_widths[c];
    xs[cols] = table.rect.right;
    if (table.physical_cell_rects.size() != rows * cols) return fallback_decisions(table, grid_mismatch);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const Rect& s = table.physical_cell_rects[r * cols + c];
            // A single slot more than 1.5 pt off on any side discards the whole grid, because the
            // cell checks rely on these rects as the true row bands.
            if (!s.is_valid() || !std::isfinite(xs[c]) || !std::isfinite(ys[r]) || !std::isfinite(xs[c + 1]) ||
                !std::isfinite(ys[r + 1]) || std::fabs(s.left - xs[c]) > 1.5 || std::fabs(s.top - ys[r]) > 1.5 ||
                std::fabs(s.right - xs[c + 1]) > 1.5 || std::fabs(s.bottom - ys[r + 1]) > 1.5) {
                return fallback_decisions(table, grid_mismatch);
            }
        }
    }
    // Must run before the classification loop, which uses these positions as row indices without a
    // bounds check.
    for (const auto& [p, box] : table.cell_positions) {
        if (!(1 <= p.start_row && p.start_row <= p.end_row && p.end_row <= table.rows && 1 <= p.start_col &&
              p.start_col <= p.end_col && p.end_col <= table.cols)) {
            return fallback_decisions(table, invalid_cell);
        }
    }
    std::vector<DocxTableRowHeightDecision> out(rows);
    std::vector<bool> content(rows, false);
    for (std::size_t r = 0; r < rows; ++r) out[r].height = table.row_heights[r];
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const CellClass cls = classify_cell(table, i);
        const auto& p = table.cell_positions[i].first;
        // A merged cell affects each row it spans, so a row covered only by the lower part of such
        // a cell isn't mistaken for an empty one.
        for (int r = p.start_row - 1; r <= p.end_row - 1; ++r) {
            const std::size_t k = static_cast<std::size_t>(r);
            if (cls.content) content[k] = true;
            // The first failing cell in `cell_positions` order fixes the row's reason; later ones
            // don't replace it.
            if (cls.reason != 0 && out[k].rule == 0) {
                out[k].rule = 1;
                out[k].reason = cls.reason;
            }
        }
    }
    const double width = table.rect.right - table.rect.left;
    const bool grid_records = table.physical_cell_borders.size() == rows * cols &&
                              table.physical_cell_rects.size() == rows * cols && width > 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        // What remains are exact rows without any content, whose source height is trusted only if
        // ruling lines back it up.
        if (out[r].rule != 0 || content[r]) continue;
        if (!grid_records) {
            out[r].rule = 1;
            out[r].reason = unruled_empty_row;
            continue;
        }
        double top = 0.0, bottom = 0.0;
        for (std::size_t c = 0; c < cols; ++c) {
            const Rect& s = table.physical_cell_rects[r * cols + c];
            const auto& b = table.physical_cell_borders[r * cols + c];
            if (b.top.is_drawn()) top += s.width();
            if (b.bottom.is_drawn()) bottom += s.width();
        }
        // Top and bottom are weighed separately: in a table 500 wide, 400 of drawn top edge keeps
        // the row exact, while 250 on each edge does not.
        if (std::max(top, bottom) / width < 0.8) {
            out[r].rule = 1;
            out[r].reason = unruled_empty_row;
        } else {
            // The rule stays exact although the reason is not zero, so readers must test `rule`,
            // not `reason`, to learn whether a row may grow.
            out[r].reason = ruled_empty_row;
        }
    }
    return out;
}

int64_t estimate_docx_table_height_twips(const TableObject& table) {
    if (table.rows <= 0) return 0;
    const auto decisions = resolve_docx_table_row_height_decisions(table);
    const std::size_t rows = static_cast<std::size_t>(table.rows);
    const std::size_t cols = table.cols > 0 ? static_cast<std::size_t>(table.cols) : 0;
    if (decisions.size() != rows) return 0;
    std::vector<double> h(rows);
    // Fallback decisions can carry negative source heights, which are raised to zero here.
    for (std::size_t r = 0; r < rows; ++r) h[r] = std::max(decisions[r].height, 0);
    // Widest bottom border of each row, taken from the grid records when they are complete and
    // otherwise from the cells ending in that row. It is added to a cell's need later, not to the
    // row height directly.
    std::vector<double> b(rows, 0.0);
    const bool grid = cols > 0 && table.physical_cell_borders.size() == rows * cols;
    if (grid) {
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c)
                b[r] = std::max<double>(b[r], border_width(table.physical_cell_borders[r * cols + c].bottom));
        }
    } else {
        bool qualified = false;
        for (std::size_t i = 0; i < table.cell_positions.size() && i < table.cell_borders.size(); ++i) {
            const int r = table.cell_positions[i].first.end_row - 1;
            // Tables that failed the resolver's checks are estimated too, so positions can still
            // be out of range at this point.
            if (r < 0 || r >= table.rows) continue;
            b[static_cast<std::size_t>(r)] =
                std::max<double>(b[static_cast<std::size_t>(r)], border_width(table.cell_borders[i].bottom));
            qualified = true;
        }
        // When no cell supplied a border record, rows other than the last are assumed to have a
        // half-point line below them.
        if (!qualified && rows > 1) {
            for (std::size_t r = 0; r + 1 < rows; ++r) b[r] = 0.5;
        }
    }
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& p = table.cell_positions[i].first;
        const int r0 = p.start_row - 1;
        const int r1 = p.end_row - 1;
        if (!(0 <= r0 && r0 <= r1 && r1 < table.rows)) continue;
        double S = 0.0;
        int growth = -1;
        for (int r = r0; r <= r1; ++r) {
            S += h[static_cast<std::size_t>(r)];
            // Ends up as the last row of the span that may grow. A cell whose rows are all exact
            // can't raise the estimate and is skipped.
            if (decisions[static_cast<std::size_t>(r)].rule == 1) growth = r;
        }
        if (growth < 0 || i >= table.cell_texts.size() || table.cell_texts[i].empty()) continue;
        double N = 0.0;
        double after = 0.0;
        bool stacked = false;
        for (const TextObject& P : table.cell_texts[i]) {
            double lh = 0.0;
            if (P.line_spacing_rule == 0 && positive_finite(P.line_spacing)) {
                lh = P.line_spacing;
                // Recognised text may need more than its stated spacing; the helper returns at
                // least the fallback passed to it.
                if (!P.lines.empty() && quarnel::utils::is_ocr_source_block(P.lines)) {
                    lh = resolve_docx_ocr_exact_line_height(P.lines, P.line_spacing);
                }
            } else {
                // Without an exact spacing the height comes from font metrics, then from the first
                // line's box. Rules 1 and 2 use `line_spacing` as a factor: 13 pt at 1.5 gives
                // 19.5.
                float s = quarnel::utils::resolve_dominant_metric_single_line_height(P);
                if (!positive_finite(s) && !P.lines.empty() && P.lines.front().bbox.is_valid()) {
                    s = P.lines.front().bbox.height();
                }
                lh = positive_finite(s) ? s : 0.0;
                if ((P.line_spacing_rule == 1 || P.line_spacing_rule == 2) && positive_finite(P.line_spacing)) {
                    lh *= P.line_spacing;
                }
            }
            double block = lh * std::max<std::size_t>(1, P.lines.size());
            if (!P.inline_images.empty() && P.rect.is_valid()) block = std::max<double>(block, P.rect.height());
            // A paragraph without a usable height is left out along with its spacing, and the
            // previous space after carries over to the next one.
            if (!positive_finite(block)) continue;
            double before = std::isfinite(P.space_before) ? std::round(std::max(0.0f, P.space_before)) : 0.0;
            // Spacing collapses as in `classify_horizontal`, so the fit test and the estimate
            // agree on the gaps.
            if (stacked) before = std::max(before, after);
            N += before + block;
            after = std::isfinite(P.space_after) ? std::round(std::max(0.0f, P.space_after)) : 0.0;
            stacked = true;
        }
        if (stacked) N += after;
        if (N > 0.0) {
            N += b[static_cast<std::size_t>(r1)];
            // `S` includes growth from cells handled earlier, so only the shortfall is added. Rows
            // of 20 and 20 under a need of 50 plus a 0.5 border grow by 10.5, all of it in the
            // chosen row.
            if (N > S) h[static_cast<std::size_t>(growth)] += N - S;
        }
    }
    double top = 0.0;
    if (grid) {
        for (std::size_t c = 0; c < cols; ++c)
            top = std::max<double>(top, border_width(table.physical_cell_borders[c].top));
    } else {
        for (std::size_t i = 0; i < table.cell_positions.size() && i < table.cell_borders.size(); ++i) {
            if (table.cell_positions[i].first.start_row == 1)
                top = std::max<double>(top, border_width(table.cell_borders[i].top));
        }
    }
    double total = top;
    for (double v : h) total += v;
    // Rounded up so that the estimate doesn't fall below the computed height: 100.01 pt is 2000.2
    // twips and gives 2001.
    return positive_finite(total) ? static_cast<int64_t>(std::ceil(total * utils::kTwipsPerPoint)) : 0;
}

float resolve_docx_ocr_exact_line_height(const std::vector<TextLine>& lines, float fallback) {
    float result = 0.0f;
    bool any = false;
    for (const TextLine& line : lines) {
        float v = 0.0f;
        bool counted = false;
        bool all_measured = true;
        // Starting at opposite infinities lets the first measured run set both limits; if no run
        // is measured they stay infinite and the finite test below keeps the font size.
        float up = -std::numeric_limits<float>::infinity();
        float down = std::numeric_limits<float>::infinity();
        for (const TextSpan& span : line.spans) {
            bool counts = false;
            if (span.chars.empty()) {
                counts = !span.text.empty();
            } else {
                for (const auto& c : span.chars) {
                    switch (c.unicode) {
                        case 0:
                        case 9:
                        case 10:
                        case 13:
                        case 32:
                        case 0xA0:
                        case 0x200B:
                        case 0x3000:
                            break;
                        default:
                            counts = true;
                    }
                    // The `break` statements in the switch leave only the switch, so this test is
                    // what ends the scan at the first counting char.
                    if (counts) break;
                }
            }
            if (!counts) continue;
            counted = true;
            const float size = span.style.font_size;
            if (size > 0.0f && std::isfinite(size)) v = std::max(v, size);
            const auto& plan = span.font_plan;
            const float top = plan.ink_high;
            const float bottom = plan.ink_low;
            const float shift = span.style.baseline_shift;
            if (plan.finalized && plan.frozen && std::isfinite(top) && std::isfinite(bottom) && top > bottom &&
                std::isfinite(shift)) {
                // Offsets here are relative to the baseline and grow upwards, so the shift is
                // added, unlike in `classify_horizontal`, which works in page coordinates.
                up = std::max(up, top + shift);
                down = std::min(down, bottom + shift);
            } else {
                // One unmeasured run spoils the line's ink extent, as its ink could reach beyond
                // the others; the line then keeps its largest font size.
                all_measured = false;
            }
        }
        if (!counted) continue;
        if (all_measured && std::isfinite(up) && std::isfinite(down) && down < up) {
            // Rounding up to whole twips avoids cutting ink: an extent of 10.03 pt is 200.6 twips,
            // becomes 201 and returns as 10.05.
            v = static_cast<float>(std::ceil(static_cast<double>(up - down) * utils::kTwipsPerPoint) /
                                   utils::kTwipsPerPoint);
        }
        result = any ? std::max(result, v) : v;
        any = true;
    }
    if (fallback > 0.0f && std::isfinite(fallback)) return std::max(result, fallback);
    return result;
}

}  // namespace quarnel::conversion::docx
