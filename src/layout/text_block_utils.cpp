/*
 * Measures a block or a line of text from its spans and chars, leaving them as they are: whether
 * the text came from recognition, which line height carries the most characters, and whether the
 * glyphs stand on a fixed grid. The three functions keep no state and do not call one another. The
 * list parser uses the grid test to keep code lines from becoming items.
 */
#include "layout/text_block_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quarnel::utils {

using olvan::common::TextLine;
using olvan::common::TextSpan;

bool is_ocr_source_block(const std::vector<TextLine>& lines) {
    if (lines.empty()) return false;
    for (const TextLine& line : lines) {
        bool has_ocr = false;
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text()) {
                has_ocr = true;
                continue;
            }
            for (const auto& c : span.chars) {
                switch (c.unicode) {
                    case 0x00:
                    case 0x09:
                    case 0x0A:
                    case 0x0D:
                    case 0x20:
                    case 0xA0:
                    case 0x200B:
                    case 0x3000:
                        break;
                    default:
                        return false;
                }
            }
        }
        if (!has_ocr) return false;
    }
    return true;
}

float resolve_dominant_metric_single_line_height(const olvan::common::TextObject& text) {
    std::map<float, double> votes;
    float running_max = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            const float h = span.style.line_height;
            // Written as a negation so that NaN is turned away too: as a map key it would break
            // the ordering.
            if (!(h > 0.0f) || !std::isfinite(h)) continue;
            running_max = std::max(running_max, h);
            double weight = span.char_count > 0 ? span.char_count : static_cast<double>(span.chars.size());
            if (weight == 0.0) {
                if (span.text.empty()) continue;
                weight = 1.0;
            }
            // Keys are exact floats, so 12.0 and 12.01 collect separately. One run of 40 chars at
            // 12.0 beats two of 15 at 14.0, 40 against 30.
            votes[h] += weight;
        }
    }
    if (votes.empty()) return running_max;
    float best = 0.0f;
    double best_weight = -1.0;
    for (const auto& [height, weight] : votes) {  // ascending, so ">=" lets a tie go to the larger
        if (weight >= best_weight) {
            best = height;
            best_weight = weight;
        }
    }
    return best;
}

bool is_fixed_pitch_line(const olvan::common::TextLine& line) {
    constexpr std::size_t kMinSteps = 6;
    std::vector<float> xs;
    for (const olvan::common::TextSpan& s : line.spans) {
        if (std::fabs(s.angle) > olvan::common::kAngleTolerance || s.direction == 2) return false;
        for (const olvan::common::Char& c : s.chars) {
            // Blanks are left out: the spaces made for gaps start where the ink before them ends.
            const int32_t code = c.unicode != 0 ? c.unicode : c.char_code;
            const bool blank = code == 0 || code == 0x09 || code == 0x20 || code == 0xA0 || code == 0x3000;
            if (blank || !c.box.is_valid() || !std::isfinite(c.origin.x)) continue;
            xs.push_back(c.origin.x);
        }
    }
    if (xs.size() <= kMinSteps) return false;
    std::sort(xs.begin(), xs.end());
    std::vector<float> steps;
    steps.reserve(xs.size() - 1);
    for (std::size_t i = 1; i < xs.size(); ++i) steps.push_back(xs[i] - xs[i - 1]);
    std::vector<float> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    // The median step stands for the pitch, so a few wide steps across blanks do not shift it.
    const float pitch = sorted[sorted.size() / 2];
    if (!(pitch > 1.0f)) return false;
    const float tolerance = std::max(0.15f, 0.05f * pitch);
    for (const float step : steps) {
        const float multiple = std::round(step / pitch);
        // With a pitch of 6.0 the tolerance is 0.30: a step of 12.2 passes as two pitches, while
        // 9.0 is 3.0 off and fails. A step under half a pitch rounds to 0, so two glyphs on one
        // origin rule the line out.
        if (multiple < 1.0f || std::fabs(step - multiple * pitch) > tolerance) return false;
    }
    return true;
}

}  // namespace quarnel::utils
