/*
 * Measures recognised lines and pulls their font sizes back to the few sizes that dominate a
 * document. The record is reduced to at most two plan sizes, each line proposes a size from the
 * record or from its own runs, and the nearest plan size is applied if the record or the measured
 * ink supports it. Zero serves throughout as the answer for a size that could not be determined.
 */
#include "fonts/fitting/ocr_body_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"

namespace font {

using olvan::common::FontInfo;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using quarnel::base::FontScanner;

namespace {

bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

// Gathers the code points of the whole line first, so that the face is loaded with one call, and
// with none when the line has no positive code point.
void load_ocr_line_metrics(const TextLine& line, const FontInfo& face) {
    FontScanner::CodePointSet wanted;
    for (const TextSpan& span : line.spans) {
        for (const auto& c : span.chars) {
            if (c.unicode > 0) wanted.emplace(static_cast<uint32_t>(c.unicode == 0xAD ? 0x2D : c.unicode), 1.0f);
        }
    }
    if (!wanted.empty()) FontScanner::load_font_metrics(face, wanted);
}

// 10.3 doubles to 20.6, rounds to 21 and gives 10.5; 0.1 would round to zero and is raised to 0.5,
// so zero keeps its meaning of no size.
float half_point(float x) {
    if (!usable(x)) return 0.0f;
    return std::max(std::round(2.0f * x) / 2.0f, 0.5f);
}

// One source line that runs the other way, or has a zero or non-finite axis, fails the whole line;
// a line with no known axis passes. An axis of equal parts counts as horizontal.
bool source_axes_match_textline(const TextLine& line, const OcrLineAxisMap& axes) {
    std::unordered_set<uint64_t> seen;
    for (const TextSpan& span : line.spans) {
        if (span.ocr_line_id == 0 || !seen.insert(span.ocr_line_id).second) continue;
        const auto it = axes.find(span.ocr_line_id);
        if (it == axes.end()) continue;
        const float ax = it->second.x;
        const float ay = it->second.y;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !(std::hypot(ax, ay) > 0.0f)) return false;
        const bool along = line.is_horizon ? std::fabs(ax) >= std::fabs(ay) : std::fabs(ax) < std::fabs(ay);
        if (!along) return false;
    }
    return true;
}

std::vector<float> OcrDocumentSizeRecord::plan_sizes() const {
    int64_t total = 0;
    for (const auto& entry : sizes) total += entry.second;
    std::vector<std::pair<float, int32_t>> heaviest = sizes;
    // `sizes` is ascending and the sort is stable, so of two equally heavy sizes the smaller comes
    // first.
    std::stable_sort(heaviest.begin(), heaviest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<float> plan;
    for (const auto& [size, weight] : heaviest) {
        // Weights fall from here on, so the first one under a tenth ends the search. Weights of
        // 900, 100 and 50 total 1050, and 100 × 10 is less, so one size remains. Eleven equal
        // weights leave the plan empty.
        if (plan.size() == 2 || int64_t{weight} * 10 < total) break;
        plan.push_back(size);
    }
    std::sort(plan.begin(), plan.end());
    return plan;
}

float OcrDocumentSizeRecord::recorded_size(const TextLine& line) const {
    // Characters per recorded size among the line's recognised runs.
    std::vector<std::pair<float, int32_t>> found;
    for (const TextSpan& span : line.spans) {
        if (span.ocr_line_id == 0 || !span.is_recognised_text()) continue;
        const auto it = line_sizes.find(span.ocr_line_id);
        if (it == line_sizes.end()) continue;
        // A run without characters still counts as one, so its recorded size can be found.
        const int32_t n = std::max<int32_t>(static_cast<int32_t>(span.chars.size()), 1);
        auto at = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == it->second; });
        if (at == found.end()) {
            found.emplace_back(it->second, n);
        } else {
            at->second += n;
        }
    }
    if (found.empty()) return 0.0f;
    // On a tie the size met first in the line wins.
    return std::max_element(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The glyph height is taken at size 72, so the ratio scales it to the ink: ink of 8 against a
// glyph height of 48 gives 12.
float ocr_line_ink_size(const TextLine& line, const FontInfo& face, const OcrLineGeometry& geometry) {
    const float ink = source_textline_representative_ink_extent(line, geometry);
    const float glyph = target_textline_ink_metrics_72(line, face).median_glyph_height;
    if (!usable(ink) || !usable(glyph)) return 0.0f;
    const float size = 72.0f * ink / glyph;
    return usable(size) ? size : 0.0f;
}

bool snap_ocr_lines_to_document_sizes(std::vector<TextLine>& lines, const OcrDocumentSizeRecord& record,
                                      const OcrLineGeometry& geometry) {
    const std::vector<float> plan = record.plan_sizes();
    if (plan.empty()) return false;
    bool changed = false;
    for (TextLine& line : lines) {
        std::vector<float> own;
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text() && usable(span.style.font_size)) own.push_back(span.style.font_size);
        }
        if (own.empty()) continue;
        const float recorded = record.recorded_size(line);
        const float proposed = recorded > 0.0f ? recorded : median_positive(own);
        // The plan is ascending and the first minimum wins, so a proposal halfway between two
        // sizes takes the smaller.
        const float g = *std::min_element(plan.begin(), plan.end(), [&](float a, float b) {
            return std::fabs(a - proposed) < std::fabs(b - proposed);
        });
        const FontInfo* face = ocr_metrics_font(line);
        const float ink = face != nullptr ? ocr_line_ink_size(line, *face, geometry) : 0.0f;
        // The document pass gave the line's source lines this very size: its banding by height has
        // already told the body from headings, and a short line's ink measure (a few tall or
        // descending letters against the median glyph) is no better evidence.
        const bool sized_so = recorded > 0.0f && std::fabs(recorded - g) <= 0.01f;
        // For a plan size of 11 the ink may differ by 1.32, so 12.2 fits and 12.5 does not; for 6
        // the floor of 1 applies. The small extra in the last test keeps rounding from rejecting a
        // difference of exactly 1.
        const bool fits = sized_so || (ink > 0.0f ? std::fabs(ink - g) <= std::max(1.0f, 0.12f * g)
                                                  : std::fabs(proposed - g) <= 1.0f + 1e-4f);
        if (!fits) continue;
        for (TextSpan& span : line.spans) {
            // Runs already at the plan size are passed over, so a second call on the same lines
            // reports no change on their account.
            if (!span.is_recognised_text() || std::fabs(span.style.font_size - g) <= 0.01f) continue;
            // The spacing filled the box at the smaller size; the larger size needs none.
            if (g > span.style.font_size) span.style.char_spacing = 0.0f;
            // The spacing test above compares with the old size, so it must come before this
            // assignment.
            span.style.font_size = g;
            span.style.line_height = std::max(g, span.style.line_height);
            invalidate_resolved_font_plan_metrics(span);
            changed = true;
        }
    }
    return changed;
}

}  // namespace font
