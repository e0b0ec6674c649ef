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
            if (!(h > 0.0f) || !std::isfinite(h)) continue;
            running_max = std::max(running_max, h);
            double weight = span.char_count > 0 ? span.char_count : static_cast<double>(span.chars.size());
            if (weight == 0.0) {
                if (span.text.empty()) continue;
                weight = 1.0;
            }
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

float resolve_docx_ocr_exact_line_height(const std::vector<TextLine>& lines, float fallback) {
    float result = 0.0f;
    bool any = false;
    for (const TextLine& line : lines) {
        float v = 0.0f;
        bool counted = false;
        bool all_measured = true;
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
                up = std::max(up, top + shift);
                down = std::min(down, bottom + shift);
            } else {
                all_measured = false;
            }
        }
        if (!counted) continue;
        if (all_measured && std::isfinite(up) && std::isfinite(down) && down < up) {
            v = static_cast<float>(std::ceil(static_cast<double>(up - down) * 20.0) / 20.0);
        }
        result = any ? std::max(result, v) : v;
        any = true;
    }
    if (fallback > 0.0f && std::isfinite(fallback)) return std::max(result, fallback);
    return result;
}

}  // namespace quarnel::utils
