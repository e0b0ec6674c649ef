/*
 * Fits recognised text to the width its source lines had. A line is cut into segments at seam
 * blanks and tab runs, each is measured in the face its runs will be set in, and a resolver turns
 * the measures into a scale and whole-twip spacing. `fit_docx_ocr_segments` drives this: natural
 * metrics first, then the segments, the line-end guards, and last the frozen font plans and the
 * side spaces. The order matters, because each later width is predicted from the scale and spacing
 * already stored in the runs. `BlockState` carries the predicted widths and the right space at
 * entry between the steps.
 */
#include "formats/word/fitting/docx_ocr_segments.h"
#include "formats/word/fitting/word_compensation_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/span_font_resolution.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/analysis/word_line_joins.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "formats/word/flow/word_page_layout.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// NUL, tab, line feed and carriage return take no spacing slot: the segment measure and the glyph
// cache both pass over them.
bool is_control(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }

// Not a glyph that shows: controls, blanks and the byte-order mark.
bool is_whitespace(int32_t cp) { return quarnel::utils::is_blank_code_point(cp); }

// Narrower than `is_whitespace`: only these two blanks end the word in `first_word_width`; a blank
// of another kind is measured as part of it.
bool is_gap(int32_t cp) { return cp == 0x20 || cp == 0xA0; }

// Empty and inverted boxes fail, and so do boxes with a NaN edge, since each comparison with NaN
// is false. The left and top edges may lie as low as -1.
bool valid_box(const Rect& r) {
    return r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f && r.top >= -1.0f;
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// A null pointer, a NaN or an infinity counts as no space; a negative space is returned as it is,
// so callers that need room clamp it themselves.
float space_or_zero(const float* space) { return space != nullptr && std::isfinite(*space) ? *space : 0.0f; }

// A one-char blank run kept without a box of its own.
bool is_seam(const TextSpan& span) { return is_docx_seam_space(span); }

// The face named in the run's own plan wins; a name that resolves to nothing falls back to
// `ocr_face`. The result is null only when that fallback is null too, so callers that may hold no
// face must check it.
const FontInfo* face_of(const TextSpan& span, const FontInfo* ocr_face) {
    if (!span.font_plan.face.empty()) {
        if (const FontInfo* own = FontAdjuster::find_resolved_font_face(span.font_plan.face)) return own;
    }
    return ocr_face;
}

float natural_run_width(const TextSpan& span, const FontInfo& face) {
    return predict_docx_word_compatible_run_width(span, face, all_glyphs, renderer_profile_for_docx_span(span, false));
}

// Going to whole twips and back keeps the widths in step with the spacing Word stores, which moves
// in steps of 0.05 pt.
float spacing_points_quantised(const TextSpan& span) {
    return FontCompensationPolicy::spacing_points(
        FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing));
}

// The Word width of a slice as the line sets it: its natural width at its scale and its spacing
// in whole twips on every counted char.
float slice_width(const TextSpan& slice, const FontInfo* ocr_face) {
    const FontInfo* face = face_of(slice, ocr_face);
    if (face == nullptr) return 0.0f;
    const float w = natural_run_width(slice, *face);
    // A width that cannot be measured counts as nothing, so one bad run does not spoil the sum for
    // the whole line.
    if (!std::isfinite(w) || w < 0.0f) return 0.0f;
    // A scale of zero or less means none was set and is read as 100 %.
    const int scale = slice.style.horizontal_scale > 0 ? slice.style.horizontal_scale : 100;
    const float spacing = spacing_points_quantised(slice);
    // The last glyph is not condensed when the run ends in a glyph: five letters at -0.1 pt lose
    // 0.4 pt, while at +0.1 pt they gain 0.5 pt.
    return w * effective_docx_horizontal_scale(slice, scale) +
           spacing * static_cast<float>(docx_spaced_glyph_count(slice, spacing));
}

// The non-breaking hyphen U+2011 is not among these, since a line may not break after it and the
// word goes on.
bool is_break_hyphen(int32_t cp) {
    return cp == '-' || cp == 0xAD || cp == 0x58A || cp == 0x2010 || cp == 0x2012 || cp == 0x2013 || cp == 0x2E17;
}

// Width of the first word of a line: from its first char that is not a gap up to the next gap,
// or through its first hyphen; a full-width East Asian first char alone.
float first_word_width(const TextLine& line, const FontInfo* ocr_face) {
    float sum = 0.0f;
    bool started = false;
    for (const TextSpan& span : line.spans) {
        if (is_seam(span)) continue;
        const int n = static_cast<int>(span.chars.size());
        // Start of the word's part inside this run; -1 while the word has not reached the run.
        int a = -1;
        for (int k = 0; k < n; ++k) {
            const int32_t cp = span.chars[static_cast<std::size_t>(k)].unicode;
            if (!started) {
                // Leading gaps and NULs are skipped across run borders, because `started` outlives
                // the run.
                if (is_gap(cp) || cp == 0) continue;
                started = true;
                a = k;
                if (cp > 0 && quarnel::utils::is_east_asia_fullwidth_codepoint(static_cast<uint32_t>(cp)))
                    return slice_width(make_span_slice(span, k, k + 1), ocr_face);
            }
            // A word carried over from the run before goes on at this run's first char. With the
            // runs "a" and "b-cd", the sum holds "a", the part starts at 0, and the hyphen at 1
            // closes it as "b-".
            if (a < 0) a = k;
            // The gap itself stays out of the width, whereas a hyphen is counted below, since it
            // would move up to the line before together with its word.
            if (is_gap(cp)) return sum + slice_width(make_span_slice(span, a, k), ocr_face);
            if (is_break_hyphen(cp)) return sum + slice_width(make_span_slice(span, a, k + 1), ocr_face);
        }
        if (a >= 0) sum += slice_width(a == 0 ? span : make_span_slice(span, a, n), ocr_face);
    }
    return sum;
}

// A near-black grey text colour is written black: the recogniser reads black print as dark grey.
void blacken_near_black(TextSpan& span) {
    olvan::common::Color& c = span.style.text_color;
    const int hi = std::max({static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)});
    const int lo = std::min({static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)});
    // The spread test keeps real colours: (60, 64, 58) spreads over 6 and turns black, (20, 20,
    // 40) spreads over 20 and stays. A brightest channel above 175 is too light, and pure black
    // needs no change.
    if (hi >= 1 && hi <= 175 && hi - lo < 13) {
        c.r = 0;
        c.g = 0;
        c.b = 0;
    }
}

// Working data of one `fit_docx_ocr_segments` call; both vectors have one entry per line, and the
// entries stay 0 when there is no face to measure with.
struct BlockState {
    // Filled by the segment pass, then replaced by a fresh measure once the line-end guards have
    // run; the right-space step reads whichever is current.
    std::vector<float> predicted;  // per line, points
    std::vector<float> tails;      // per line: the largest size of its runs
    // Set when some line before the last ends without a forced break, so Word is free to wrap
    // there.
    bool reflow_candidate = false;
    // Taken from wrapping horizontal lines with a valid box only; a last line or one before a
    // forced break says nothing about where the paragraph wraps.
    float max_line_right = -1.0f;  // negative: not found
    // The caller's right space from before this fitting changed it; it is the room a wrapping line
    // must leave free.
    float entry_right_space = 0.0f;
};

// Every line's room: the paragraph's width (or the box's) less its indent and spaces.
float line_room(std::size_t i, const Rect& box, const ParagraphContext& context, const float* left_space,
                const float* right_space) {
    // Without a known paragraph width the block's box gives it.
    const float width = context.available_width > 0.0f ? context.available_width : box.right - box.left;
    const float indent = i == 0 ? context.first_line_indent : context.continuation_indent;
    // Indent and left space overlap rather than add up, so the larger one counts: a width of 400
    // with indent 20, left space 30 and right space 10 leaves 360. Negative values take no room
    // and give none.
    const float room = width - std::max(indent, std::max(space_or_zero(left_space), 0.0f)) -
                       std::max(space_or_zero(right_space), 0.0f);
    // Overfull or non-finite room becomes 0, which the line-end guards take as a reason to leave
    // the line's spacing alone.
    return std::isfinite(room) ? std::max(room, 0.0f) : 0.0f;
}

// The right space lowered so that the widest line, as Word sets it, fits: a line that may wrap
// keeps the room the block's right space had when it came in (so Word still breaks it where the
// source did), a last line or one before a forced break gets its largest size as room for its
// end.
void expand_right_space_for_ocr_lines(const std::vector<TextLine>& lines, const ParagraphContext& context,
                                      const BlockState& state, const float* left_space, float* right_space) {
    // Nothing is done without a right space to change or a known width, nor in text frames,
    // headers and footers.
    if (right_space == nullptr || !(context.available_width > 0.0f) || context.in_text_frame ||
        context.in_header_footer) {
        return;
    }
    const float base = std::max(space_or_zero(left_space), 0.0f);
    // For these alignments only the source box counts, and the predicted width is not looked at.
    const bool aligned = context.alignment == 1 || context.alignment == 2 || context.alignment == 3;
    float extent = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (!valid_box(line.bbox)) continue;
        // Where the line starts: the continuation indent when it reaches past the left space. The
        // first line starts at the left space here, whatever its own indent.
        const float t = i > 0 && context.continuation_indent > base ? context.continuation_indent : base;
        float w = line.bbox.right - line.bbox.left;
        const float predicted = i < state.predicted.size() ? state.predicted[i] : 0.0f;
        if (!aligned && positive_finite(predicted)) {
            float u = predicted;
            float v = 0.0f;
            const bool last = i + 1 == lines.size() || line.is_line_break;
            if (!last) {
                // Only a line Word may wrap holds room back; spending that room would let the next
                // line's first word move up.
                v = state.reflow_candidate ? std::max(state.entry_right_space, 0.0f) : 0.0f;
            } else if (i < state.tails.size() && std::isfinite(state.tails[i])) {
                u += state.tails[i];
            }
            const float a = std::max(context.available_width - t - v, 0.0f);
            // The prediction can widen the line only up to the room left. With 400 available, a
            // start at 20 and 50 held back, 330 remain: a line predicted at 345 with a box of 320
            // counts as 330 and reaches to 350. When no room remains the prediction counts in
            // full.
            w = a > 0.0f ? std::max(w, std::min(a, u)) : std::max(w, u);
        }
        extent = std::max(extent, t + w);
    }
    // In a table cell the text cannot claim more than the cell's width, however far the prediction
    // reaches.
    const float source = context.in_table_cell ? std::min(context.available_width, extent) : extent;
    quarnel::core::WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(right_space,
                                                                                       context.available_width, source);
}

// Prints one line per segment to stderr, and only when the environment variable is set. The text
// is cut to ten chars with NULs left out, and -1 stands for a space that was not passed.
void trace_segment(const TextLine& line, const DocxOcrSegment& segment, const ParagraphContext& context,
                   const float* left_space, const float* right_space, const DocxOcrSegmentMetricEvidence& e) {
    if (std::getenv("C4_DBG") == nullptr) return;
    std::wstring text;
    for (std::size_t k = segment.begin; k < segment.end && text.size() < 10; ++k) {
        for (const Char& c : line.spans[k].chars) {
            if (c.unicode == 0) continue;
            text.push_back(static_cast<wchar_t>(c.unicode));
            if (text.size() >= 10) break;
        }
    }
    const std::string utf8 = quarnel::utils::StringUtils::wide_to_utf8(text);
    std::fprintf(stderr, "[C4] cell=%d avail=%.1f indL=%.1f indR=%.1f nat=%.1f flow=%.1f ink=%.1f slots=%d | %s\n",
                 context.in_table_cell ? 1 : 0, static_cast<double>(context.available_width),
                 left_space != nullptr ? static_cast<double>(*left_space) : -1.0,
                 right_space != nullptr ? static_cast<double>(*right_space) : -1.0, e.natural_width, e.flow_width,
                 e.ink_width, e.slot_count, utf8.c_str());
}

}  // namespace

// A tab may be marked on the run, by its flag or its count, or on one of its chars; one such mark
// is enough, since the segments are cut by this test.
bool span_has_tab_marker(const TextSpan& span) {
    if (span.is_tab || span.tab_count > 0) return true;
    return std::any_of(span.chars.begin(), span.chars.end(),
                       [](const Char& c) { return c.unicode == 0x09 || c.aux_tail_flag; });
}

bool line_has_tab_marker(const TextLine& line) {
    return std::any_of(line.spans.begin(), line.spans.end(), [](const TextSpan& s) { return span_has_tab_marker(s); });
}

// The ranges are half-open and in line order. Seam blanks belong to no segment, and a tab run
// opens a new one and stays in it: runs A, seam, B, tab, C give [0,1), [2,3) and [3,5).
std::vector<DocxOcrSegment> docx_ocr_line_segments(const TextLine& line) {
    std::vector<DocxOcrSegment> segments;
    const std::size_t n = line.spans.size();
    std::size_t k = 0;
    while (k < n) {
        while (k < n && is_seam(line.spans[k])) ++k;
        if (k >= n) break;
        // The first run is taken without a test, so a tab run can open its segment and the loop
        // moves on each time.
        DocxOcrSegment s{k, k + 1};
        while (s.end < n && !span_has_tab_marker(line.spans[s.end]) && !is_seam(line.spans[s.end])) ++s.end;
        segments.push_back(s);
        k = s.end;
    }
    return segments;
}

// Walks the segment's runs from left to right, adding up their natural widths while it gathers the
// inked extent, both as predicted in the face and as seen in the source boxes. The line box and
// the recogniser's ink rectangle then decide how wide the segment was in the source. Runs are
// read, not changed.
DocxOcrSegmentMetricEvidence measure_docx_ocr_segment(const TextLine& line, const DocxOcrSegment& segment,
                                                      const ParagraphContext& context, const FontInfo& ocr_face,
                                                      const OcrLineRectMap* ink_rects, float left_space,
                                                      float right_space) {
    DocxOcrSegmentMetricEvidence e;
    double natural = 0.0;
    // Minus infinity marks that no run has told its ink yet, so the first one that does always
    // wins the maximum.
    double ink_right = -std::numeric_limits<double>::infinity();
    bool unknown_ink = false;
    Rect ink{};
    bool any_ink = false;
    const Char* last_boxed = nullptr;
    for (std::size_t k = segment.begin; k < segment.end; ++k) {
        const TextSpan& span = line.spans[k];
        const FontInfo* face = face_of(span, &ocr_face);
        const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
        const float w = face != nullptr ? natural_run_width(span, *face) : 0.0f;
        const DocxTargetRunGeometry g = face != nullptr
                                            ? predict_docx_target_run_geometry(span, *face, all_glyphs, profile)
                                            : DocxTargetRunGeometry{};
        const bool visible =
            std::any_of(span.chars.begin(), span.chars.end(), [](const Char& c) { return !is_whitespace(c.unicode); });
        if (g.has_ink_extent) {
            // The ink edge is relative to its run, so the widths of the runs before it are added;
            // this has to come before the run's own width joins `natural`. After a run of 30, an
            // ink edge at 18 lies at 48.
            ink_right = std::max(ink_right, natural + static_cast<double>(g.ink_right));
        } else if (visible) {
            // One visible run without a known ink extent makes the segment's last ink edge
            // uncertain, and the trailing advance is then reported as unknown.
            unknown_ink = true;
        }
        if (std::isfinite(w)) natural += w;
        for (const Char& c : span.chars) {
            if (is_control(c.unicode)) continue;
            // Blanks and chars without a valid box count as well, because they take spacing like
            // the others.
            ++e.slot_count;
            if (!valid_box(c.box)) continue;
            ink = any_ink ? Rect{std::min(ink.left, c.box.left), std::min(ink.top, c.box.top),
                                 std::max(ink.right, c.box.right), std::max(ink.bottom, c.box.bottom)}
                          : c.box;
            any_ink = true;
            last_boxed = &c;
            if (!is_whitespace(c.unicode)) {
                // What is stored is the left edge of each visible glyph's box, in char order;
                // blanks are left out here although their boxes widen `ink`.
                e.source_advances.push_back(c.box.left);
                e.ink_extents.push_back({c.box.left, c.box.right});
            }
        }
    }
    e.natural_width = natural;
    // The blank strip after the last ink: a natural width of 50 with ink up to 48 gives 2. Unknown
    // ink gives -1, which stays distinct from a true 0.
    e.natural_trailing_advance = std::isfinite(ink_right) && !unknown_ink ? std::max(natural - ink_right, 0.0) : -1.0;
    e.ink_width = any_ink ? static_cast<double>(ink.right - ink.left) : 0.0;
    e.boundary_punctuation =
        last_boxed != nullptr && last_boxed->unicode > 0 &&
        quarnel::utils::classify_codepoint(static_cast<uint32_t>(last_boxed->unicode)) == utils::Script::Punctuation;

    // The line box can stand for the segment only when everything else on the line is a seam
    // blank; otherwise the ink width is used, as the box also spans the neighbours.
    bool covers = true;
    for (std::size_t k = 0; k < line.spans.size() && covers; ++k) {
        if ((k < segment.begin || k >= segment.end) && !is_seam(line.spans[k])) covers = false;
    }
    const float lspace = std::max(left_space, 0.0f);
    const float rspace = std::max(right_space, 0.0f);
    if (!covers) {
        e.flow_width = e.ink_width;
    } else {
        const double line_width = valid_box(line.bbox) ? static_cast<double>(line.bbox.right - line.bbox.left) : 0.0;
        e.flow_width = line_width;
        // A recognised line whose box is narrower than its words in the face may reach as far as
        // its ink does (a glyph the line box clipped), by at most two sizes.
        uint64_t id = 0;
        // Runs with different recogniser ids have no single ink rectangle to compare with; runs
        // with id 0 are ignored.
        bool one_id = true;
        float size = 0.0f;
        for (std::size_t k = segment.begin; k < segment.end; ++k) {
            const TextSpan& span = line.spans[k];
            if (span.ocr_line_id != 0) {
                if (id != 0 && span.ocr_line_id != id) one_id = false;
                id = span.ocr_line_id;
            }
            if (!(size > 0.0f) && std::isfinite(span.style.font_size) && span.style.font_size > 0.0f)
                size = span.style.font_size;
        }
        // The wider reach is considered only for a horizontal line with one known id and a known
        // size, and only when its box is narrower than its words.
        if (line.is_horizon && one_id && id != 0 && size > 0.0f && line_width < natural && ink_rects != nullptr) {
            const auto it = ink_rects->find(id);
            if (it != ink_rects->end()) {
                const double r = static_cast<double>(it->second.right) -
                                 static_cast<double>(std::max(it->second.left, line.bbox.left));
                // The reach is capped by the natural width and, where known, by the room between
                // the side spaces, so it never stretches the text.
                double limit = std::min(r, natural);
                if (context.available_width > 0.0f)
                    limit = std::min(limit, static_cast<double>(context.available_width - lspace - rspace));
                // With a box of 200, size 10, ink reaching 215 and a natural width of 212, the
                // limit is 212 and the gap of 12 is within 20, so 212 is taken. A gap of 25 would
                // leave the box width in force.
                if (line_width < limit && limit - line_width <= 2.0 * size) {
                    e.flow_width = limit;
                    e.ink_width = std::max(e.ink_width, limit);
                }
            }
        }
    }
    if (context.in_table_cell && covers && context.available_width > 0.0f) {
        // The cell's width in the source is preferred to the paragraph's. A segment that shares
        // its line with others gets no room here, since the cell's width is not its alone.
        const float cell = context.source_cell_width > 0.0f ? context.source_cell_width : context.available_width;
        const double room = static_cast<double>(cell) - lspace - rspace;
        if (positive_finite(room)) e.available_width = room;
    }
    return e;
}

// Appends the geometry of the run's glyphs to `out`, measuring each as a run of one char on first
// sight. With `stop_at_visible` it passes over blanks, appends the first visible glyph and returns
// true, so the caller can stop looking; in all other cases it returns false.
bool DocxOcrGlyphGeometryCache::collect(const TextSpan& span, const FontInfo& face, bool stop_at_visible,
                                        std::vector<DocxOcrGlyphGeometry>& out) {
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        const int32_t cp = span.chars[i].unicode;
        if (is_control(cp)) continue;
        // The key holds what tells two glyph measures apart here. Sizes are compared in hundredths
        // of a point, so 10.004 and 10 share an entry, and the face is compared by address, so the
        // faces must live as long as the cache.
        const Key key{cp,
                      (span.style.superscript ? 1 : 0) + 2 * (span.style.subscript ? 1 : 0),
                      span.style.right_to_left,
                      span.style.horizontal_scale,
                      std::lroundf(span.style.font_size * 100.0f),
                      &face};
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            const TextSpan one = make_span_slice(span, static_cast<int>(i), static_cast<int>(i) + 1);
            const DocxTargetRunGeometry g =
                predict_docx_target_run_geometry(one, face, all_glyphs, renderer_profile_for_docx_span(one, false));
            DocxOcrGlyphGeometry geometry;
            geometry.advance = g.width;
            geometry.ink_left = g.ink_left;
            geometry.ink_right = g.ink_right;
            geometry.ink_known = g.has_ink_extent;
            geometry.visible = !is_whitespace(cp);
            it = cache_.emplace(key, geometry).first;
        }
        if (!stop_at_visible) {
            out.push_back(it->second);
        } else if (it->second.visible) {
            out.push_back(it->second);
            return true;
        }
    }
    return false;
}

// Reads the spacing now stored in the runs, so calling it again after a spread shows what the
// spread achieved. Seam blanks and runs that cannot be measured add nothing.
float predicted_ocr_line_width(const TextLine& line, const FontInfo* ocr_face) {
    float sum = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (is_seam(span)) continue;
        const FontInfo* face = face_of(span, ocr_face);
        if (face == nullptr) continue;
        const float w = natural_run_width(span, *face);
        if (!std::isfinite(w) || w < 0.0f) continue;
        const float spacing = spacing_points_quantised(span);
        sum += w + spacing * static_cast<float>(docx_spaced_glyph_count(span, spacing));
    }
    return sum;
}

// Changes the runs and both spaces in place; either space pointer may be null, and then that space
// is neither read nor set. Without a face only the last right-space step has an effect, working
// from the line boxes.
void fit_docx_ocr_segments(std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                           const DocxOcrSegmentInputs& inputs, float* left_space, float* right_space) {
    if (lines.empty()) return;
    BlockState state;
    state.predicted.assign(lines.size(), 0.0f);
    state.tails.assign(lines.size(), 0.0f);
    state.entry_right_space = inputs.entry_right_space;
    // Lines Word may wrap again: some line before the last ends without a forced break.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].is_line_break) continue;
        state.reflow_candidate = true;
        if (valid_box(box) && lines[i].is_horizon && valid_box(lines[i].bbox))
            state.max_line_right = std::max(state.max_line_right, lines[i].bbox.right);
    }
    const FontInfo* ocr_face = inputs.face;
    if (ocr_face != nullptr) {
        const int a = context.alignment;
        // Blocks for which the line-end guards are skipped and spacing may grow without proof:
        // some alignments, single lines, list markers and table cells.
        const bool single_flow = a == 1 || a == 2 || a == 4 || a == 5 || a >= 7 || lines.size() < 2 ||
                                 context.is_list_marker || context.in_table_cell;
        const bool has_tab_line = std::any_of(lines.begin(), lines.end(), line_has_tab_marker);

        // The right space from the line ends: a paragraph Word may wrap ends where its widest
        // wrapping line ends.
        if (right_space != nullptr && state.reflow_candidate && valid_box(box) && state.max_line_right >= 0.0f) {
            quarnel::core::WordPageLayout::apply_docx_ocr_flow_right_space(right_space, box.right, state.max_line_right,
                                                                           true);
            float left = std::numeric_limits<float>::infinity();
            for (const TextLine& line : lines) {
                if (line.is_horizon && valid_box(line.bbox)) left = std::min(left, line.bbox.left);
            }
            if (left < state.max_line_right) {
                const float w = state.max_line_right - left;
                // The widest wrapping line must fit beside the left space: a right space past
                // that room is pulled back (one reaching past the edge already stays).
                const float room = (box.right - box.left) - std::max(space_or_zero(left_space), 0.0f) - w;
                // With a box 400 wide, a left space of 20 and lines reaching over 360, the right
                // space may be 20 at most.
                if (std::isfinite(room))
                    quarnel::core::WordPageLayout::constrain_docx_paragraph_boundary_spaces(nullptr, right_space, 0.0f,
                                                                                            room);
            }
        }

        // Natural metrics first; every line's tail allowance is its largest size.
        const DocxOcrSegmentMetricResult natural = natural_docx_ocr_metrics();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (TextSpan& span : lines[i].spans) {
                // Each run starts from the natural scale and spacing, so values left from earlier
                // do not enter the measures.
                apply_docx_horizontal_metrics(span, natural.horizontal_scale,
                                              FontCompensationPolicy::spacing_points(natural.spacing_twips), false);
                if (const FontInfo* face = face_of(span, ocr_face)) load_renderer_metrics_for_span(*face, span);
                blacken_near_black(span);
                if (std::isfinite(span.style.font_size))
                    state.tails[i] = std::max(state.tails[i], span.style.font_size);
            }
        }

        // Shared by all segments of the block, so a glyph that comes back on a later line is not
        // measured again.
        DocxOcrGlyphGeometryCache geometry;
        const bool needs_proof = !has_tab_line && !context.in_catalogue && !single_flow && !context.is_list_body &&
                                 !context.in_header_footer;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            TextLine& line = lines[i];
            for (const DocxOcrSegment& segment : docx_ocr_line_segments(line)) {
                // The right space has just been set from the line ends, and the room and reach
                // measured here depend on it.
                DocxOcrSegmentMetricEvidence e =
                    measure_docx_ocr_segment(line, segment, context, *ocr_face, inputs.ink_rects,
                                             space_or_zero(left_space), space_or_zero(right_space));
                trace_segment(line, segment, context, left_space, right_space, e);
                e.expansion_needs_proof = needs_proof;
                const DocxOcrSegmentMetricResult r = resolve_docx_ocr_segment_metrics(e);
                int64_t spacing = r.spacing_twips;
                if (spacing < 0) {
                    // Condensed, the segment's inked glyphs must not run into each other nor into
                    // the first glyph after it.
                    std::vector<DocxOcrGlyphGeometry> glyphs;
                    for (std::size_t k = segment.begin; k < segment.end; ++k) {
                        if (const FontInfo* face = face_of(line.spans[k], ocr_face))
                            geometry.collect(line.spans[k], *face, false, glyphs);
                    }
                    for (std::size_t k = segment.end; k < line.spans.size(); ++k) {
                        // The first visible glyph after the segment joins the same list as its
                        // right-hand neighbour; the search goes on through runs that hold only
                        // blanks.
                        const FontInfo* face = face_of(line.spans[k], ocr_face);
                        if (face != nullptr && geometry.collect(line.spans[k], *face, true, glyphs)) break;
                    }
                    const int64_t floor = resolve_docx_ocr_nonoverlap_spacing_floor_twips(glyphs);
                    // Two visible glyphs are the least that can run into each other; the neighbour
                    // after the segment counts as one of them.
                    const auto visible = std::count_if(glyphs.begin(), glyphs.end(),
                                                       [](const DocxOcrGlyphGeometry& g) { return g.visible; });
                    spacing = resolve_docx_ocr_run_spacing_twips(spacing, floor, visible >= 2);
                }
                const float points = static_cast<float>(static_cast<double>(spacing) / 20.0);
                // A first estimate with the spacing on every slot: 210 points and 40 slots at -3
                // twips give 210 - 0.15 * 40 = 204. Segments of one line add up.
                state.predicted[i] += static_cast<float>(e.natural_width) + points * static_cast<float>(e.slot_count);
                for (std::size_t k = segment.begin; k < segment.end; ++k)
                    apply_docx_horizontal_metrics(line.spans[k], r.horizontal_scale, points, false);
            }
        }

        // Has to come before the guards, because `line_room` takes the right space off each line's
        // room.
        expand_right_space_for_ocr_lines(lines, context, state, left_space, right_space);

        // Line ends: a line wider than its room is condensed to fit; then a line that would leave
        // room for the next line's first word (as that line is now set) gets just enough spacing
        // that the word stays off it.
        if (!context.in_catalogue && !context.in_header_footer && !single_flow &&
            (context.is_list_body || !has_tab_line)) {
            // The condensing cuts runs at word gaps only; each cut is a run end the renderer does
            // not condense after, so the line is measured again, as long as each pass brings it
            // closer.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const float avail = line_room(i, box, context, left_space, right_space);
                float previous = std::numeric_limits<float>::infinity();
                for (int pass = 0; pass < 8 && avail > 0.0f; ++pass) {
                    const float w = predicted_ocr_line_width(lines[i], ocr_face);
                    // Stops once the line fits or the last pass brought no gain; a NaN width fails
                    // the test and stops it too.
                    if (!(w > avail) || !(w < previous)) break;
                    previous = w;
                    // `floor` rounds a negative overflow away from zero, so the line ends up
                    // inside its room: 0.12 pt too wide is -2.4 twips and becomes -3.
                    if (!distribute_docx_non_space_twips(lines[i], static_cast<int>(std::floor((avail - w) * 20.0f)),
                                                         true))
                        break;
                }
            }
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i].is_line_break) continue;
                const float avail = line_room(i, box, context, left_space, right_space);
                const float w = predicted_ocr_line_width(lines[i], ocr_face);
                const float next = first_word_width(lines[i + 1], ocr_face);
                if (!positive_finite(avail) || !positive_finite(w) || !positive_finite(next)) continue;
                const auto free = static_cast<int64_t>(std::floor((static_cast<double>(avail) - w) * 20.0));
                // One twip more than the room left beside the next word, the least that pushes it
                // off. With 300 available, a line of 290 and a word of 8, 40 twips are left, so 41
                // are needed: 290 + 2.05 + 8 = 300.05.
                const auto need = static_cast<int64_t>(std::floor((static_cast<double>(avail) - w - next) * 20.0)) + 1;
                // The line has less free room than the word needs to be kept off, so spacing would
                // only overfill it.
                if (free < need) continue;
                // An overfull line is condensed by what it overflows; otherwise the needed twips
                // are added, or none when the word does not fit anyway.
                const int64_t t = free < 0 ? free : (need >= 1 ? need : 0);
                // A condensed line is done here; only a widened one goes on to be measured again.
                if (t == 0 || !distribute_docx_non_space_twips(lines[i], static_cast<int>(t)) || t < 0) continue;
                // The cut runs are measured again: while the word would still fit, a twip more.
                for (int pass = 0; pass < 3; ++pass) {
                    const float now = predicted_ocr_line_width(lines[i], ocr_face);
                    // The second test keeps at least one twip (0.05 pt) free, so the extra twip
                    // cannot push the line past its room.
                    if (!(static_cast<double>(now) + next <= avail) || !(now + 0.05f <= avail)) break;
                    if (!distribute_docx_non_space_twips(lines[i], 1)) break;
                }
            }
            // The right-space step at the end reads these widths, and the guards have made the
            // earlier estimates stale.
            for (std::size_t i = 0; i < lines.size(); ++i)
                state.predicted[i] = predicted_ocr_line_width(lines[i], ocr_face);
            quarnel::core::append_docx_ocr_seam_spaces(lines);
        }

        // Every run's plan frozen for its face at its final scale and spacing.
        for (TextLine& line : lines) {
            for (TextSpan& span : line.spans) {
                const FontInfo* face = face_of(span, ocr_face);
                // Runs without text or a face keep their plan as it is.
                if (face == nullptr || span.text.empty()) continue;
                const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
                // Metrics cached in the plan belong to the spacing before the guards, so they are
                // dropped before the plan is settled.
                invalidate_resolved_font_plan_metrics(span);
                if (!finalize_resolved_font_plan(span, *face, profile))
                    use_legacy_metric_fallback(span, face, "ocr_segment_metric_fallback");
            }
        }

        // A cell paragraph whose closing line, with half its size to spare, would not fit beside
        // its left space gets a smaller left space.
        if (context.in_table_cell && left_space != nullptr && context.available_width > 0.0f && *left_space > 0.0f) {
            // The largest float stands for no cap, so the left space is limited only if some line
            // asks for it.
            float cap = std::numeric_limits<float>::max();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const TextLine& line = lines[i];
                // Only the last line and lines before a forced break are checked; the others may
                // wrap.
                if ((i + 1 != lines.size() && !line.is_line_break) || line.spans.empty()) continue;
                float sum = 0.0f;
                float size = 0.0f;
                for (const TextSpan& span : line.spans) {
                    const float w = natural_run_width(span, *ocr_face);
                    if (std::isfinite(w) && w >= 0.0f) sum += w;
                    if (std::isfinite(span.style.font_size)) size = std::max(size, span.style.font_size);
                }
                // With 200 available, a line of 190, size 12 and a left space of 10, the need is 6
                // + 190 + 10 = 206, so the left space is capped at 4. The tightest line decides.
                if (sum > 0.0f && size / 2.0f + sum + *left_space > context.available_width)
                    cap = std::min(cap, context.available_width - sum - size / 2.0f);
            }
            quarnel::core::WordPageLayout::clamp_docx_paragraph_left_space(left_space, cap);
        }
    }
    // Run again because the guards may have changed the predicted widths and the cell step the
    // left space.
    expand_right_space_for_ocr_lines(lines, context, state, left_space, right_space);
}

}  // namespace font
