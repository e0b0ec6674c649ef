/*
 * Gives neighbouring runs of a line that share font and style one common horizontal scale and
 * character spacing, found by comparing their width in the source with their width in Word, and
 * separately joins runs that are alike. Each line is cut into groups of run indices; a FlowRun
 * then walks one group, adding up source widths in the source face and natural widths in the
 * installed face. Closing it yields evidence, which is resolved into a scale and spacing and
 * written to every run of the group. Runs are changed only after the whole group has been
 * measured, so a group that fails keeps the fitting it had. Joining looks at the styles and font
 * plans the runs hold when it is called.
 */
#include "formats/word/fitting/docx_flow_runs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// Stands for "could not be measured". It survives multiplication by a scale and is refused by
// positive_finite, so a missing face ends in the same test as a zero or negative width.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool is_control(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }
bool is_gap(int32_t cp) { return cp == 0x20 || cp == 0xA0; }
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }
// NaN edges fail these comparisons and make the box invalid. An infinite right or bottom edge
// passes, which is why source_extent tests the right edge again before using it.
bool valid_box(const Rect& r) {
    return r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f && r.top >= -1.0f;
}
// A run of control chars without text: a placeholder that neither joins a flow group nor ends it.
bool is_control_only_without_text(const TextSpan& span) {
    if (!span.text.empty()) return false;
    // all_of is true for an empty list, so a run with neither text nor glyphs counts as a
    // placeholder too.
    return std::all_of(span.chars.begin(), span.chars.end(), [](const Char& c) { return is_control(c.unicode); });
}

bool begins_at_tab(const TextSpan& span) { return span.is_tab || span.tab_count > 0; }

// Accepts null, so the result of a face lookup can be passed straight in. The qualified call
// reaches the overload that takes a reference, which this one would otherwise hide.
bool has_glyph_metrics(const FontInfo* face) { return face != nullptr && font::has_glyph_metrics(*face); }

float word_width(const TextSpan& span, const FontInfo& face, GlyphWidthCharFilter filter) {
    return predict_docx_word_compatible_run_width(span, face, filter, renderer_profile_for_docx_span(span, false));
}

// Source widths of a run in its source face; NaN without a face.
float source_glyph_width(const TextSpan& span, const FontInfo* face) {
    return face != nullptr ? predict_pdf_source_glyph_width(span, *face) : kNaN;
}
float source_nominal_width(const TextSpan& span, const FontInfo* face) {
    return face != nullptr ? predict_pdf_source_nominal_glyph_width(span, *face) : kNaN;
}
float source_non_space_width(const TextSpan& span, const FontInfo* face) {
    if (face == nullptr) return kNaN;
    // The measured width is taken as it is; the nominal one used in its place is multiplied by the
    // run's source scale first.
    const float w = predict_pdf_source_non_space_glyph_width(span, *face);
    if (positive_finite(w)) return w;
    return predict_pdf_source_nominal_non_space_glyph_width(span, *face) * docx_span_source_scale(span);
}

// The decision for one run of a flow group.
struct FlowLineMetric {
    DocxFlowLineMetricEvidence evidence;
    DocxFlowLineMetricResult result;
};

// The run of a flow group being measured: its glyphs gathered into one span, and its sums.
class FlowRun {
public:
    // Keeps references only: the lines, the faces and the group must outlive this object, and the
    // spans must not be added to or removed while it is in use.
    FlowRun(const std::vector<TextLine>& lines, const DocxFlowFaces& faces, const std::vector<std::size_t>& group)
        : lines_(lines), faces_(faces), group_(group) {}

    bool open() const { return open_; }

    // The first run serves as the template: its style, source scale and identity stand for the
    // whole group, while glyphs, text and counts are emptied because add() and flush() fill them
    // again. The source face is looked up here once and used for every run added later.
    void start(std::size_t line, std::size_t index) {
        const TextSpan& span = lines_[line].spans[index];
        merged_ = span;
        merged_.chars.clear();
        merged_.text.clear();
        merged_.tab_count = 0;
        merged_.char_count = 0;
        face_ = faces_.source ? faces_.source(span) : nullptr;
        line_ = line;
        first_ = last_ = index;
        reset_sums();
        open_ = true;
    }

    // Adds run `index` of the open run's line; false when it cannot be measured.
    bool add(std::size_t index, const FontInfo& measure) {
        const TextLine& line = lines_[line_];
        const TextSpan& span = line.spans[index];
        if (valid_box(span.bbox))
            merged_.bbox = valid_box(merged_.bbox) ? union_of(merged_.bbox, span.bbox) : span.bbox;
        first_ = std::min(first_, index);
        last_ = std::max(last_, index);

        // Two copies are measured: the source side reads the run itself with the source face, the
        // Word side reads this derived copy with the installed face. Their glyph counts need not
        // agree.
        const TextSpan m = make_docx_flow_metric_measure_span_from_text(span);
        const float factor = docx_span_source_scale(span);
        add_if(source_glyph_, source_glyph_width(span, face_), source_glyph_valid_);
        // The nominal width comes without the source scale, so the factor is applied here; the
        // glyph width above is summed as it is returned.
        add_if(nominal_, source_nominal_width(span, face_) * factor, nominal_valid_);
        add_if(non_space_source_, source_non_space_width(span, face_), non_space_valid_);

        const TextSpan s1 = make_docx_design_scale_span(span);
        // A run that leaves nothing in its design-scale copy is passed over without spoiling the
        // design sums of the others.
        if (!s1.chars.empty()) {
            const TextSpan s2 = make_docx_design_scale_span(m);
            const float src =
                face_ != nullptr ? factor * predict_pdf_source_nominal_non_space_glyph_width(s1, *face_) : kNaN;
            const float nat = predict_docx_word_compatible_run_width(s2, measure, non_space_glyphs,
                                                                     renderer_profile_for_docx_span(m, false));
            // The two design sums grow only as a pair, so they always cover the same runs. With 40
            // and 42 from one run and a NaN from the next, the pair is marked invalid and flush()
            // reports 0 for both.
            if (positive_finite(src) && positive_finite(nat)) {
                design_source_ += src;
                design_natural_ += nat;
            } else {
                design_valid_ = false;
            }
        }

        // The blanks that end the line's last visible run take no room of their own in Word.
        std::size_t trailing = 0;
        if (is_last_visible(line, index)) {
            for (std::size_t i = m.chars.size(); i-- > 0;) {
                const int32_t cp = m.chars[i].unicode;
                if (cp != 0x09 && cp != 0x20 && cp != 0xA0 && cp != 0x3000) break;
                ++trailing;
            }
        }
        // Overwritten by each run, so at the close it describes the last run added, the only one
        // whose blanks can stand at the end of the gathered glyphs.
        trailing_ = trailing;
        const float natural = word_width(m, measure, trailing > 0 ? trim_trailing_space : all_glyphs);
        // The caller must give up the group on false: some source sums already include this run
        // while the natural width does not.
        if (!positive_finite(natural)) return false;
        natural_ += natural;
        const float non_space = word_width(m, measure, non_space_glyphs);
        if (positive_finite(non_space)) non_space_natural_ += non_space;
        // Line-end blanks are left out of the counts as they are out of the width. "ab" with two
        // blanks closing the line gives 2 glyphs and 0 spaces; "ab" with one blank before further
        // text gives 3 glyphs and 1 space. Tabs count as neither.
        const std::size_t counted = m.chars.size() - trailing;
        for (std::size_t i = 0; i < counted; ++i) {
            const int32_t cp = m.chars[i].unicode;
            if (cp == 0x09) continue;
            ++glyphs_;
            if (is_gap(cp)) ++spaces_;
        }
        merged_.chars.insert(merged_.chars.end(), span.chars.begin(), span.chars.end());
        return true;
    }

    // Closes the open run into a decision; false when the run cannot be decided.
    bool flush(std::vector<FlowLineMetric>& out) {
        if (!open_ || merged_.chars.empty()) return false;
        open_ = false;
        const TextLine& line = lines_[line_];
        // add() only appends glyphs, so count and text are brought in line here, before the
        // fallbacks below measure the merged run as a whole.
        merged_.char_count = static_cast<int32_t>(merged_.chars.size());
        merged_.rebuild_text();

        // Seam spaces inside and right after the run are set by Word at their own width.
        const std::size_t end = std::min(last_ + 1, line.spans.size() - 1);
        for (std::size_t k = first_; k <= end; ++k) {
            const TextSpan& s = line.spans[k];
            if (!is_docx_seam_space(s)) continue;
            const FontInfo* face = faces_.measure ? faces_.measure(s) : nullptr;
            if (!has_glyph_metrics(face)) continue;
            const float w = word_width(s, *face, all_glyphs);
            if (positive_finite(w)) natural_ += w;
        }

        // The target is sought from the most direct evidence down: glyph origins, then the line's
        // box if this group holds all of its visible runs, then the sum of the runs' glyph widths,
        // and last the merged run measured in one go. The negated comparison also catches NaN.
        float target = source_extent();
        if (!(target > 0.0f)) {
            if (valid_box(line.bbox) && covers_line()) {
                target = line.bbox.right - line.bbox.left;
            } else if (source_glyph_valid_) {
                target = source_glyph_;
            }
            if (!positive_finite(target)) target = source_glyph_width(merged_, face_);
        }
        // Without a positive width on both sides and at least one counted glyph there is nothing
        // to spread a difference over, as in a run of tabs or line-end blanks alone.
        if (!(target > 0.0f) || !(natural_ > 0.0f) || glyphs_ <= 0) return false;
        if (!nominal_valid_ || !positive_finite(nominal_)) {
            nominal_ = source_nominal_width(merged_, face_);
            if (!positive_finite(target)) target = nominal_;
        }
        // Source and natural width are replaced together: a width without spaces on one side
        // against one with spaces on the other would show a difference that the font does not
        // have.
        if (!non_space_valid_ || !positive_finite(non_space_source_) || !positive_finite(non_space_natural_)) {
            non_space_source_ = nominal_;
            non_space_natural_ = natural_;
        }

        FlowLineMetric metric;
        DocxFlowLineMetricEvidence& e = metric.evidence;
        e.target_width = target;
        e.natural_width = natural_;
        e.non_space_target_width = non_space_source_;
        e.non_space_natural_width = non_space_natural_;
        const bool design = design_valid_ && positive_finite(design_source_) && positive_finite(design_natural_);
        e.design_source_width = design ? design_source_ : 0.0f;
        e.design_natural_width = design ? design_natural_ : 0.0f;
        e.glyph_count = glyphs_;
        e.space_count = spaces_;
        // The run's own source scale wins, then the style's, then 100 percent: with 0 in the run
        // and 90 in the style the result is 90.
        e.source_scale = merged_.source_horizontal_scale > 0  ? merged_.source_horizontal_scale
                         : merged_.style.horizontal_scale > 0 ? merged_.style.horizontal_scale
                                                              : 100;
        e.single_glyph = is_single_glyph_metric_span(merged_);
        out.push_back(metric);
        return true;
    }

private:
    void reset_sums() {
        source_glyph_ = nominal_ = non_space_source_ = 0.0f;
        design_source_ = design_natural_ = natural_ = non_space_natural_ = 0.0f;
        glyphs_ = spaces_ = 0;
        trailing_ = 0;
        source_glyph_valid_ = nominal_valid_ = non_space_valid_ = design_valid_ = true;
    }

    // One unusable value spoils the sum for good, until the next start(): a sum that lacks a run
    // would be too small, so flush() falls back to another measure instead.
    static void add_if(float& sum, float value, bool& valid) {
        if (positive_finite(value)) {
            sum += value;
        } else {
            valid = false;
        }
    }

    // No later run of the line holds text or a glyph (seam spaces and control runs do not count).
    static bool is_last_visible(const TextLine& line, std::size_t index) {
        for (std::size_t k = index + 1; k < line.spans.size(); ++k) {
            const TextSpan& s = line.spans[k];
            if (is_docx_seam_space(s) || is_control_only_without_text(s)) continue;
            if (!s.text.empty()) return false;
            for (const Char& c : s.chars) {
                if (!is_control(c.unicode)) return false;
            }
        }
        return true;
    }

    // Every run of the line that is not a seam space or a control run is part of this run's group.
    bool covers_line() const {
        // Needed before the line's box may serve as the target, since that box also spans the text
        // of other groups.
        const TextLine& line = lines_[line_];
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            const TextSpan& s = line.spans[k];
            if (is_docx_seam_space(s) || is_control_only_without_text(s)) continue;
            if (std::find(group_.begin(), group_.end(), k) == group_.end()) return false;
        }
        return true;
    }

    // Source width from the run's first origin: to the next text of the line, else to its last
    // glyph's advance end, else to its ink; 0 when the glyphs give no origin.
    float source_extent() const {
        const Char* last = nullptr;
        float start = std::numeric_limits<float>::infinity();
        float ink_right = -std::numeric_limits<float>::infinity();
        // The blanks that end the line count in neither width: the run ends with its last glyph.
        const std::size_t end = merged_.chars.size() - std::min(trailing_, merged_.chars.size());
        for (std::size_t i = 0; i < end; ++i) {
            const Char& c = merged_.chars[i];
            if (is_control(c.unicode)) continue;
            if (valid_box(c.box) && std::isfinite(c.box.right)) ink_right = std::max(ink_right, c.box.right);
            if (!std::isfinite(c.origin.x)) continue;
            start = std::min(start, c.origin.x);
            // Start and end go by position, not by order in the run, so glyphs stored out of
            // visual order still give the full extent.
            if (last == nullptr || c.origin.x > last->origin.x) last = &c;
        }
        if (last == nullptr) return 0.0f;
        SourceCursorExtentEvidence e;
        e.start = start;
        e.last_origin = last->origin.x;
        e.last_advance = kNaN;
        if (face_ != nullptr && last->unicode > 0) {
            // The nominal advance is unscaled: 5 at a factor of 0.8 adds 4 after the last origin.
            // Without a face or a usable code point the advance stays NaN.
            const float a = predict_pdf_source_nominal_glyph_advance(static_cast<uint32_t>(last->unicode),
                                                                     docx_span_source_size(merged_), *face_) *
                            docx_span_source_scale(merged_);
            if (positive_finite(a)) e.last_advance = a;
        }
        e.next_origin = kNaN;
        const TextLine& line = lines_[line_];
        for (std::size_t k = last_ + 1; k < line.spans.size(); ++k) {
            const TextSpan& s = line.spans[k];
            // Text behind a tab is placed by the tab, so its origin says nothing about where this
            // run ends.
            if (s.tab_count > 0) break;
            const auto it =
                std::find_if(s.chars.begin(), s.chars.end(), [](const Char& c) { return !is_control(c.unicode); });
            if (it == s.chars.end()) continue;
            // Only the first later run with a real glyph is asked. If it does not lie to the right
            // of the last origin, it is no end for this run and the value stays NaN.
            if (std::isfinite(it->origin.x) && it->origin.x > last->origin.x) e.next_origin = it->origin.x;
            break;
        }
        e.ink_right = std::isfinite(ink_right) ? ink_right : kNaN;
        return resolve_source_cursor_extent(e).extent;
    }

    const std::vector<TextLine>& lines_;
    const DocxFlowFaces& faces_;
    const std::vector<std::size_t>& group_;
    bool open_ = false;
    TextSpan merged_;
    const FontInfo* face_ = nullptr;
    std::size_t line_ = 0;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    float source_glyph_ = 0.0f;
    float nominal_ = 0.0f;
    float non_space_source_ = 0.0f;
    float design_source_ = 0.0f;
    float design_natural_ = 0.0f;
    float natural_ = 0.0f;
    float non_space_natural_ = 0.0f;
    int32_t glyphs_ = 0;
    int32_t spaces_ = 0;
    std::size_t trailing_ = 0;  // line-end blanks of the run's last span, measured by neither width
    bool source_glyph_valid_ = true;
    bool nominal_valid_ = true;
    bool non_space_valid_ = true;
    bool design_valid_ = true;
};

}  // namespace

bool solve_docx_flow_line_group(std::vector<TextLine>& lines, std::size_t line_index,
                                const std::vector<std::size_t>& group, const DocxFlowFaces& faces) {
    // All indices are checked before any run is read, and a false return at any later point leaves
    // the line untouched.
    if (line_index >= lines.size() || group.empty() || !faces.measure) return false;
    TextLine& line = lines[line_index];
    for (const std::size_t k : group) {
        if (k >= line.spans.size()) return false;
    }
    std::vector<FlowLineMetric> metrics;
    FlowRun run(lines, faces, group);
    for (const std::size_t k : group) {
        const TextSpan& span = line.spans[k];
        // A tab starts a new stretch, because the distance across it is no text width. The stretch
        // gathered so far is closed on its own, and this run then opens the next one.
        if (run.open() && begins_at_tab(span) && !run.flush(metrics)) return false;
        if (!run.open()) run.start(line_index, k);
        const FontInfo* measure = faces.measure(span);
        if (!has_glyph_metrics(measure) || !run.add(k, *measure)) return false;
    }
    if (!run.flush(metrics)) return false;
    for (FlowLineMetric& m : metrics) m.result = resolve_docx_flow_line_metrics(m.evidence);
    // The list cannot be empty here, as each successful flush() adds an entry. When tabs split the
    // group, the first stretch decides for all of its runs, so the group keeps one scale and
    // spacing.
    const DocxFlowLineMetricResult& chosen = metrics.front().result;
    for (const std::size_t k : group)
        apply_docx_horizontal_metrics(line.spans[k], chosen.horizontal_scale, chosen.character_spacing, false);
    return true;
}

namespace {

// Runs that Word measures as one: the same face and source font at the same scale, size and style.
bool same_flow_group(const TextSpan& a, const TextSpan& b) {
    // Sizes, shifts and angles are compared exactly, so 10 and 10.5 points never share a group;
    // only the source scale is compared by the policy's own rule.
    return a.font_plan.face == b.font_plan.face && a.source_font_identity == b.source_font_identity &&
           FontCompensationPolicy::same_source_horizontal_scale(a.source_horizontal_scale, b.source_horizontal_scale) &&
           a.font_plan.measured_family == b.font_plan.measured_family && a.style.font_name == b.style.font_name &&
           a.style.source_font_name == b.style.source_font_name && a.style.font_size == b.style.font_size &&
           a.style.bold == b.style.bold && a.style.italic == b.style.italic &&
           a.style.superscript == b.style.superscript && a.style.subscript == b.style.subscript &&
           a.style.baseline_shift == b.style.baseline_shift && a.style.right_to_left == b.style.right_to_left &&
           a.angle == b.angle;
}

}  // namespace

void apply_docx_flow_line_groups(std::vector<TextLine>& lines, const DocxFlowFaces& faces) {
    for (std::size_t li = 0; li < lines.size(); ++li) {
        // Han or kana text keeps the fitting of its runs (no spacing of a fraction of a twip to
        // be gathered and spread unevenly over it).
        if (docx_line_has_ideographic_text(lines[li])) continue;
        // A line with a tab after some of its text keeps its runs fitted whole.
        if (docx_line_has_tab_after_text(lines[li])) continue;
        std::vector<std::size_t> group;
        auto finish = [&] {
            // The result is not needed: a group that cannot be solved simply keeps its earlier
            // fitting, and the next group starts empty either way.
            if (!group.empty()) solve_docx_flow_line_group(lines, li, group, faces);
            group.clear();
        };
        for (std::size_t k = 0; k < lines[li].spans.size(); ++k) {
            const TextSpan& span = lines[li].spans[k];
            if (!is_docx_flow_metric_eligible_span(span)) {
                // Seam spaces and control placeholders are stepped over without joining the group,
                // so text on both sides of them can still be measured together. Any other run that
                // is not eligible closes it.
                if (!is_docx_seam_space(span) && !is_control_only_without_text(span)) finish();
                continue;
            }
            // Compared with the group's first run, whose style and source face FlowRun uses for
            // the whole group. Runs A, seam space, A, B give the groups {0, 2} and {3}.
            if (!group.empty() && !same_flow_group(lines[li].spans[group.front()], span)) finish();
            group.push_back(k);
        }
        finish();
    }
}

void merge_docx_equal_runs(std::vector<TextLine>& lines) {
    auto joinable = [](const TextSpan& a, const TextSpan& b) {
        // Both runs need text, so a placeholder without text is kept as it is and also keeps the
        // runs on its two sides apart. A run without a chosen face is never joined.
        return !a.text.empty() && !b.text.empty() && a.tab_count == 0 && b.tab_count == 0 &&
               !a.style.is_line_end_hyphen && !b.style.is_line_end_hyphen && a.overlays.empty() && b.overlays.empty() &&
               a.angle == b.angle && a.direction == b.direction && a.is_ocr == b.is_ocr &&
               a.has_unmapped_glyphs == b.has_unmapped_glyphs && styles_equal(a.style, b.style) &&
               !a.font_plan.face.empty() && a.font_plan.face == b.font_plan.face &&
               a.font_plan.measured_family == b.font_plan.measured_family;
    };
    for (TextLine& line : lines) {
        std::vector<TextSpan> kept;
        kept.reserve(line.spans.size());
        for (TextSpan& span : line.spans) {
            // The comparison is with the run already joined so far, so a chain of alike runs folds
            // into one. Runs are moved out of the line, whose list is replaced at the end.
            if (kept.empty() || !joinable(kept.back(), span)) {
                kept.push_back(std::move(span));
                continue;
            }
            TextSpan& into = kept.back();
            into.text += span.text;
            into.chars.insert(into.chars.end(), span.chars.begin(), span.chars.end());
            into.char_count = static_cast<int32_t>(into.chars.size());
            into.visual_size = std::max(into.visual_size, span.visual_size);
            into.bbox =
                valid_box(into.bbox) ? (valid_box(span.bbox) ? union_of(into.bbox, span.bbox) : into.bbox) : span.bbox;
            if (into.source_font_identity == span.source_font_identity) {
                // 0 marks a size that no longer holds for the whole run, and it stays: 10 joined
                // with 10.5 gives 0, and a further 10 does not bring it back. An unknown size on
                // the added run leaves the known one in place.
                if (into.source_font_size > 0.0f && span.source_font_size > 0.0f &&
                    into.source_font_size != span.source_font_size)
                    into.source_font_size = 0.0f;
            } else {
                into.source_font_identity.clear();
                into.source_horizontal_scale = 0;
                into.source_font_size = 0.0f;
            }
            // A joined run that spans two groups belongs to neither.
            if (into.run_group != span.run_group) into.run_group = -1;
            // The joined run is measured afresh; it keeps the family both plans named, so that
            // the next alike run joins it too.
            const std::string face = into.font_plan.face;
            std::string family = std::move(into.font_plan.measured_family);
            reset_resolved_font_plan(into);
            // The family is put back only once the face has been found and bound again, so it is
            // never attached to a plan without its face.
            if (const FontInfo* found = FontAdjuster::find_resolved_font_face(face)) {
                if (bind_resolved_font_plan_identity(into, *found)) into.font_plan.measured_family = std::move(family);
            }
        }
        // The line keeps its runs until the save: room left by the joined ones goes.
        if (kept.size() < kept.capacity()) kept.shrink_to_fit();
        line.spans = std::move(kept);
    }
}

}  // namespace font
