/*
 * Lifts the few characters set far larger than the rest of an upright paragraph out of it, so that
 * each such span ends up in a single-column frame of its own. One pass over the page's blocks
 * finds each paragraph's dominant size, tests whether its large spans are few enough, and moves
 * them to a pending list while the boxes of the remaining lines and block shrink. A second pass
 * turns the pending spans into frames in the order they were found.
 */
#include "composition/oversize_span_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace quarnel::core {

using olvan::common::FatObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// A span taken out of its line, with the line's angle, which must be saved because the line may be
// erased before the frame is built.
struct PendingFat {
    TextSpan span;
    float angle = 0.0f;
};

// Weighs a span for the dominant size and the share test; the minimum of 1 lets an empty span
// still count.
std::size_t span_weight(const TextSpan& span) {
    if (!span.chars.empty()) return span.chars.size();
    return std::max<std::size_t>(span.text.size(), 1);
}

std::size_t span_char_count(const TextSpan& span) {
    if (!span.chars.empty()) return span.chars.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < span.text.size();) {
        const auto lead = static_cast<unsigned char>(span.text[i]);
        // The lead byte gives the UTF-8 sequence length, so bytes E2 80 9C 41 step by 3, then 1,
        // and count as two characters. A stray continuation byte counts as one.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        ++count;
        i += length;  // a sequence cut off by the end of the text counts once
    }
    return std::max<std::size_t>(count, 1);
}

// The size carrying most characters, at half-point resolution; 0 without sized spans. Ties go to
// the smaller size.
float dominant_size(const TextObject& text) {
    std::map<long, std::size_t> tally;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (span.style.font_size > 0.0f) tally[std::lround(span.style.font_size * 2.0f)] += span_weight(span);
        }
    }
    long best = 0;
    std::size_t best_weight = 0;
    for (const auto& [key, weight] : tally) {
        // Keys ascend and the comparison is strict, so with one character each at 10 and 30 points
        // the result is 10 and the larger one can qualify as oversize.
        if (weight > best_weight) {
            best = key;
            best_weight = weight;
        }
    }
    return static_cast<float>(best) / 2.0f;
}

// Both bounds must hold: with the defaults, a dominant size of 8 needs 18 points (not 14.4), and
// one of 12 needs 21.6.
bool is_oversize(const TextSpan& span, float dominant, const OversizeSpanSplitter::Thresholds& t) {
    const float size = span.style.font_size;
    return size > 0.0f && size >= t.min_size && size >= t.size_ratio * dominant;
}

bool should_split(const TextObject& text, const OversizeSpanSplitter::Thresholds& t) {
    if (std::fabs(text.text_angle) > olvan::common::kAngleTolerance) return false;
    const float dominant = dominant_size(text);
    if (!(dominant > 0.0f)) return false;
    std::size_t total = 0, oversize = 0, spans = 0, chars = 0, largest = 0;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            // Unsized spans add to the total too, though they can never be oversize.
            total += span_weight(span);
            if (!is_oversize(span, dominant, t)) continue;
            oversize += span_weight(span);
            ++spans;
            chars += span_char_count(span);
            largest = std::max(largest, span_char_count(span));
        }
    }
    // A negative limit becomes 0, which rejects every split; cast directly, it would turn into a
    // huge bound.
    const auto limit = [](int32_t v) { return static_cast<std::size_t>(std::max(v, 0)); };
    return oversize > 0 && total > 0 && static_cast<float>(oversize) / static_cast<float>(total) <= t.max_char_share &&
           spans <= limit(t.max_spans) && chars <= limit(t.max_chars) && largest <= limit(t.max_chars_per_span);
}

}  // namespace

void OversizeSpanSplitter::split_to_fat(Page& page) { split_to_fat(page, Thresholds{}); }

void OversizeSpanSplitter::split_to_fat(Page& page, const Thresholds& thresholds) {
    std::vector<PendingFat> pending;
    for (std::size_t i = 0; i < page.objects.size();) {
        TextObject* text = page.objects[i].get_text();
        if (text == nullptr) {
            ++i;
            continue;
        }
        if (should_split(*text, thresholds)) {
            // Taken before any span moves, since removing spans would change the tally.
            const float dominant = dominant_size(*text);
            bool removed = false;
            for (TextLine& line : text->lines) {
                std::vector<TextSpan> kept;
                for (TextSpan& span : line.spans) {
                    if (is_oversize(span, dominant, thresholds)) {
                        pending.push_back({std::move(span), line.angle});
                        removed = true;
                    } else {
                        kept.push_back(std::move(span));
                    }
                }
                line.spans = std::move(kept);
                Rect box;
                for (const TextSpan& span : line.spans) box.union_rect(span.bbox, false);
                // A line left without spans yields no valid box and keeps its old one until it is
                // erased below.
                if (box.is_valid()) line.bbox = box;
            }
            std::erase_if(text->lines, [](const TextLine& line) { return line.spans.empty(); });
            if (removed) {
                if (text->lines.empty()) {
                    page.objects.erase(page.objects.begin() + static_cast<std::ptrdiff_t>(i));
                    // The next block has slid into index i, so i stays; `text` is gone with the
                    // erased block and must not be read again.
                    continue;
                }
                Rect box;
                for (const TextLine& line : text->lines) box.union_rect(line.bbox, false);
                if (box.is_valid()) text->rect = box;
            }
        }
        page.objects[i].rect = text->rect;
        ++i;
    }
    for (PendingFat& p : pending) {
        // Copied first, because the span is moved into the line below.
        const Rect box = p.span.bbox;
        TextLine line;
        line.angle = p.angle;
        line.is_horizon = p.span.direction == 1;
        line.bbox = box;
        line.spans.push_back(std::move(p.span));
        PageObject block(olvan::common::kParagraph, box, 1.0f);
        TextObject* paragraph = block.get_text();
        paragraph->number = 1;
        paragraph->confidence = 1.0f;
        paragraph->rect = box;
        paragraph->text_angle = p.angle;
        paragraph->lines.push_back(std::move(line));
        FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = box;
        frame.inner_rect = Rect();
        frame.objects.push_back(std::move(block));
        page.fat_objects.push_back(std::move(frame));
    }
}

}  // namespace quarnel::core
