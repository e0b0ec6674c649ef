/*
 * Cuts OCR lines in a page's margins by matching two independent readings of the same line: the
 * word boundaries in its text and the gaps in its ink on the raster. Gap k is taken to be word
 * boundary k, so a line goes on only when both counts agree. The gaps wide enough to be structural
 * then become cuts, and each piece is moved onto the ink groups it covers. Any doubt on the way
 * returns the span whole, and since pieces are built as copies, nothing is left half done.
 */
#include "conversion/ocr_margin_split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "composition/page_number_detector.h"
#include "graphics/cv_utils.h"

namespace quarnel::common {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

bool is_white(int32_t cp) { return cp == 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0xA0 || cp == 0x3000; }

// Allows a box to start up to one pixel left of or above the raster; NaN and infinite edges are
// refused.
bool valid_box(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
           r.left < r.right && r.top < r.bottom && r.left >= -1.0f && r.top >= -1.0f;
}

// Ink clusters joined while the gap between them is below `threshold`; `gaps` receives the gaps
// left between the groups.
std::vector<Rect> group_clusters(const std::vector<Rect>& clusters, float threshold, std::vector<float>& gaps) {
    std::vector<Rect> groups;
    gaps.clear();
    for (const Rect& c : clusters) {
        if (groups.empty()) {
            groups.push_back(c);
            continue;
        }
        const float gap = c.left - groups.back().right;
        // Overlapping clusters give a negative gap and are joined. A gap equal to the threshold
        // stays open, which the second grouping in split_span relies on.
        if (threshold > gap) {
            groups.back().union_rect(c);
        } else {
            gaps.push_back(gap);
            groups.push_back(c);
        }
    }
    return groups;
}

// The pieces of one span, or nothing when it stays whole.
std::optional<std::vector<TextSpan>> split_span(const TextSpan& span, const cv::Mat& raster, const OcrLineAxisMap& axes,
                                                float page_height) {
    if (span.ocr_line_id == 0 || !span.is_ocr) return std::nullopt;
    const auto axis = axes.find(span.ocr_line_id);
    // Slope of at most 1 in 5, about 11 degrees. The negated comparison also turns away a NaN
    // axis.
    if (axis == axes.end() || !(std::fabs(axis->second.y) <= 0.2f * std::fabs(axis->second.x))) return std::nullopt;

    // The visible chars, and the word boundaries among them (a boundary k lies between visible
    // chars k - 1 and k).
    std::vector<size_t> visible;
    std::vector<size_t> boundaries;
    bool white_since = false;
    for (size_t i = 0; i < span.chars.size(); ++i) {
        if (is_white(span.chars[i].unicode)) {
            // White space before the first visible char sets nothing, and trailing white space is
            // never followed by a push, so neither makes a boundary. "Chapter 3  12" has ten
            // visible chars and boundaries 7 and 8.
            white_since = !visible.empty();
            continue;
        }
        if (white_since) boundaries.push_back(visible.size());
        white_since = false;
        visible.push_back(i);
    }
    if (visible.size() < 2 || boundaries.empty()) return std::nullopt;
    const Rect line = valid_box(span.reference_box) ? span.reference_box : span.bbox;
    if (!(page_height > 0.0f) || !(line.bottom <= 0.25f * page_height || line.top >= 0.75f * page_height)) {
        return std::nullopt;
    }
    if (!core::has_running_margin_edge_page_number_token(span.text)) return std::nullopt;
    std::vector<Rect> clusters;
    if (!utils::QelCVUtils::measure_ocr_line_ink_clusters(raster, line, clusters) || clusters.empty()) {
        return std::nullopt;
    }

    const size_t nb = boundaries.size();
    // The first cluster's height stands for the ink height of the whole line in the limits below.
    const float h = clusters.front().height();
    std::vector<float> gaps;
    std::vector<Rect> groups = group_clusters(clusters, std::max(0.12f * h, 2.0f), gaps);
    if (gaps.size() == nb + 1) {
        // One gap too many: a letter gap of its own that the word gaps clearly outgrow.
        std::vector<float> wide = gaps;
        std::sort(wide.begin(), wide.end(), std::greater<>());
        // With two boundaries and gaps 40, 12 and 5, 12 is at least 1.5 * 5, so regrouping at 12
        // closes only the gap of 5. Without such a clear step the counts stay unequal and the span
        // is kept whole.
        if (wide[nb - 1] >= 1.5f * wide[nb]) groups = group_clusters(clusters, wide[nb - 1], gaps);
    }
    if (gaps.size() != nb) return std::nullopt;

    float threshold = h;
    if (nb >= 3) {
        std::vector<float> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        // The lower median, so that wide gaps pull it up less: gaps 8, 9, 10 and 60 give 9 and a
        // threshold of 22.5, or h if that is larger.
        const float median = sorted[(sorted.size() - 1) / 2];
        if (!(median > 0.0f)) return std::nullopt;
        threshold = std::max(2.5f * median, h);
    }
    std::vector<size_t> structural;
    float other = 0.0f;
    float narrowest = 0.0f;
    for (size_t k = 0; k < gaps.size(); ++k) {
        if (gaps[k] >= threshold) {
            narrowest = structural.empty() ? gaps[k] : std::min(narrowest, gaps[k]);
            structural.push_back(k);
        } else {
            other = std::max(other, gaps[k]);
        }
    }
    if (structural.empty()) return std::nullopt;
    // Guards against evenly loose lines: a narrowest structural gap of 40 tolerates another gap of
    // 20, but not one of 21.
    if (other > 0.0f && 2.0f * other > narrowest) return std::nullopt;

    std::vector<TextSpan> pieces;
    for (size_t c = 0; c <= structural.size(); ++c) {
        // Gap k lies between groups k and k + 1. For "Chapter 3  12" cut at gap 1, the first piece
        // takes groups 0 to 1 and visible chars 0 to 7, the second takes group 2 and visible chars
        // 8 to 9.
        const size_t g0 = c == 0 ? 0 : structural[c - 1] + 1;
        const size_t g1 = c < structural.size() ? structural[c] : groups.size() - 1;
        const size_t v0 = c == 0 ? 0 : boundaries[structural[c - 1]];
        const size_t v1 = (c < structural.size() ? boundaries[structural[c]] : visible.size()) - 1;
        TextSpan piece = span;
        // Runs from first to last visible char: white space inside the piece stays, white space at
        // the cut is dropped and the tab takes its place.
        piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(visible[v0]),
                           span.chars.begin() + static_cast<std::ptrdiff_t>(visible[v1]) + 1);

        // Onto its own ink.
        float text_left = 0.0f, text_right = 0.0f;
        bool any = false;
        for (const Char& ch : piece.chars) {
            if (is_white(ch.unicode) || !valid_box(ch.box)) continue;
            text_left = any ? std::min(text_left, ch.box.left) : ch.box.left;
            text_right = any ? std::max(text_right, ch.box.right) : ch.box.right;
            any = true;
        }
        const float text_width = text_right - text_left;
        if (!any || !std::isfinite(text_width) || !(text_width > 0.0f)) return std::nullopt;
        const float ink_left = groups[g0].left;
        const float ink_width = groups[g1].right - ink_left;
        if (!std::isfinite(ink_width) || !(ink_width > 0.0f)) return std::nullopt;
        float factor = 1.0f;
        // Short pieces are only moved. With h = 30 the limit is 240, so ink 300 wide over text 250
        // wide is stretched by 1.2.
        if (ink_width > 8.0f * h) {
            factor = ink_width / text_width;
            if (!(factor >= 0.5f && factor <= 2.0f)) return std::nullopt;
        }
        const float shift = ink_left - text_left;
        if (!std::isfinite(shift) || std::fabs(shift) > 3.0f * h) return std::nullopt;
        for (Char& ch : piece.chars) {
            // White chars move along with the rest, and only x changes; text_left must stay the
            // value measured before this loop.
            ch.origin.x = ink_left + (ch.origin.x - text_left) * factor;
            ch.box.left = ink_left + (ch.box.left - text_left) * factor;
            ch.box.right = ink_left + (ch.box.right - text_left) * factor;
        }

        Rect box;
        for (const Char& ch : piece.chars) {
            if (valid_box(ch.box)) box.union_rect(ch.box);
        }
        piece.bbox = box;
        piece.reference_box = box;
        piece.char_count = static_cast<int32_t>(piece.chars.size());
        piece.overlays.clear();
        piece.is_tab = c != 0;
        piece.tab_count = c != 0 ? 1 : 0;
        // Must come after the chars are final, since the copied text is still that of the whole
        // span.
        piece.rebuild_text();
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace

void split_docx_ocr_spans_at_structural_ink_gaps(std::vector<TextSpan>& spans, const cv::Mat& raster,
                                                 const OcrLineAxisMap& axes, float page_height) {
    std::vector<TextSpan> out;
    out.reserve(spans.size());
    for (TextSpan& span : spans) {
        if (auto pieces = split_span(span, raster, axes, page_height)) {
            for (TextSpan& piece : *pieces) out.push_back(std::move(piece));
        } else {
            out.push_back(std::move(span));
        }
    }
    spans = std::move(out);
}

}  // namespace quarnel::common
