/*
 * Gives recognised text lines of similar height one common font size across all pages. Collection
 * walks the text, list and table blocks of each page and stores, for each fitting line, a size
 * estimate, a height cap and a glyph weight. The resolver then gathers those lines into bands and
 * groups and settles one half-point size per group, which is written back to the recognised spans
 * and, if asked for, to a record. The collected entries point into the pages, so no block or line
 * may be moved between collecting and writing back.
 */
#include "formats/word/fitting/ocr_body_font_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"

namespace font {

using olvan::common::FontInfo;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Also turns away NaN and infinity, so a failed division does not become a size.
bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

// Left and top may lie up to one unit below zero: -0.5 passes, -2 does not. A box without width or
// height fails.
bool valid_box(const Rect& r) {
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// Rounds down to a half point, never below 0.5: 10.74 gives floor(21.48) / 2 = 10.5, and 0.3 gives
// 0.5.
float hp_down(float x) { return std::max(std::floor(2.0f * x) / 2.0f, 0.5f); }

// Line pitch of a block: the caller's measure for two or more lines, else the height of its one
// line's box, else of the block's box.
float block_line_height(const OcrBodyLineContext& context, const TextObject& block) {
    if (block.lines.size() >= 2 && context.line_advance) return context.line_advance(block);
    if (block.lines.size() == 1 && valid_box(block.lines[0].bbox))
        return block.lines[0].bbox.bottom - block.lines[0].bbox.top;
    if (valid_box(block.rect)) return block.rect.bottom - block.rect.top;
    // Zero tells the caller to fall back on the line's own extent.
    return 0.0f;
}

// Walks the text blocks of one object as the body pass reads them.
void collect_object(OcrBodyLineContext& context, PageObject& object, int32_t page_index) {
    if (TextObject* text = object.get_text()) {
        collect_ocr_body_line_refs(context, *text, page_index);
    } else if (auto* list = object.get_list()) {
        collect_ocr_body_line_refs(context, list->list_text, page_index);
        for (TextObject& marker : list->marker_texts) collect_ocr_body_line_refs(context, marker, page_index);
        for (TextObject& item : list->item_texts) collect_ocr_body_line_refs(context, item, page_index);
    } else if (auto* table = object.get_table()) {
        collect_ocr_body_line_refs(context, table->region_text, page_index);
        for (auto& row : table->cell_texts) {
            for (TextObject& cell : row) collect_ocr_body_line_refs(context, cell, page_index);
        }
    }
}

}  // namespace

// The sum of the predicted run widths at the given size; with an unusable size each span is
// measured at its own. One failed prediction makes the whole result -1, so callers must test for a
// positive width.
double docx_ocr_line_natural_width(const TextLine& line, const FontInfo& face, float size) {
    double sum = 0.0;
    for (const TextSpan& span : line.spans) {
        float width = 0.0f;
        if (usable(size) && size != span.style.font_size) {
            TextSpan copy = span;
            copy.style.font_size = size;
            width = predict_docx_word_compatible_run_width(copy, face, all_glyphs,
                                                           renderer_profile_for_docx_span(copy, false));
        } else {
            width = predict_docx_word_compatible_run_width(span, face, all_glyphs,
                                                           renderer_profile_for_docx_span(span, false));
        }
        if (!std::isfinite(width) || width < 0.0f) return -1.0;
        sum += width;
    }
    return sum;
}

void collect_ocr_body_line_refs(OcrBodyLineContext& context, TextObject& block, int32_t page_index) {
    // Each block is read once, by address, even if it is reached by more than one path; otherwise
    // its lines would weigh double in the medians.
    if (!context.visited.insert(&block).second) return;
    const float block_height = block_line_height(context, block);
    for (TextLine& line : block.lines) {
        if (!line.is_horizon || !valid_box(line.bbox) || line.spans.empty()) continue;
        bool any_ocr = false;
        bool plain = true;
        int32_t weight = 0;
        std::vector<std::pair<float, int32_t>> pairs;
        std::vector<float> extents;
        for (const TextSpan& span : line.spans) {
            // Spans that are not recognised text have no say in the estimate, but a single bold or
            // italic recognised span rules out the whole line.
            if (!span.is_recognised_text()) continue;
            any_ocr = true;
            if (span.style.bold || span.style.italic) plain = false;
            int32_t c = 0;
            for (const auto& ch : span.chars) c += ch.unicode != 0 ? 1 : 0;
            if (c > 0 && span.style.font_size > 0.0f) {
                pairs.emplace_back(span.style.font_size, c);
                weight += c;
            }
            // A line put together from several recognised lines collects an extent for each of its
            // spans, which is why a median is taken below.
            if (span.ocr_line_id != 0 && context.normal_extents != nullptr) {
                const auto it = context.normal_extents->find(span.ocr_line_id);
                if (it != context.normal_extents->end() && it->second > 0.0f) extents.push_back(it->second);
            }
        }
        if (!any_ocr || !plain || extents.empty() || pairs.empty()) continue;
        std::sort(extents.begin(), extents.end());
        BodyLineRef ref;
        ref.line = &line;
        // The lower median: of 10, 12, 14 and 20 it takes index 1, which is 12.
        ref.normal_extent = extents[(extents.size() - 1) / 2];
        // Median run size: the first pair at which twice the running count reaches the total.
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // With 3 glyphs at 10 and 5 at 12 the total is 8. At 10, twice 3 is 6 and falls short; at
        // 12, twice 8 is enough, so the median is 12.
        int32_t total = 0;
        for (const auto& p : pairs) total += p.second;
        float median = 0.0f;
        int32_t running = 0;
        for (const auto& p : pairs) {
            running += p.second;
            if (2 * running >= total) {
                median = p.first;
                break;
            }
        }
        const float fm = half_point(median);
        if (context.axes != nullptr && !source_axes_match_textline(line, *context.axes)) continue;
        const FontInfo* face = ocr_metrics_font(line);
        if (face != nullptr) {
            load_ocr_line_metrics(line, *face);
            const double w = fm > 0.0f ? docx_ocr_line_natural_width(line, *face, fm) : 0.0;
            const float box_width = line.bbox.right - line.bbox.left;
            // Width grows in proportion to size, so this yields the size at which the text just
            // fills its box. A natural width of 200 at 10 points in a box 220 wide gives 20 per
            // point and a size of 11.
            if (w > 0.0 && fm > 0.0f) {
                ref.natural_width_per_point = static_cast<float>(w / fm);
                const float ws = static_cast<float>(box_width * fm / w);
                if (box_width > 0.0f && usable(ws)) ref.width_size = ws;
            }
            const TargetInkMetrics72 m = target_textline_ink_metrics_72(line, *face);
            const float h = block_height > 0.0f ? block_height : ref.normal_extent;
            // The ink is measured at 72 points and scaled to the line height, which gives the
            // largest size the height allows. A height of 14 with an ink top of 56 gives 0.8 * 14
            // * 72 / 56 = 14.4. The full ink extent serves only when there is no ink top.
            if (h > 0.0f) {
                float cap = 0.0f;
                if (m.ink_top > 0.0f)
                    cap = 0.8f * h * 72.0f / m.ink_top;
                else if (m.ink_extent > 0.0f)
                    cap = h * 72.0f / m.ink_extent;
                if (usable(cap)) ref.height_cap = cap;
            }
        }
        // The width estimate may not exceed the height cap. Where that leaves nothing positive,
        // the median run size is used.
        const float s = usable(ref.height_cap) ? std::min(ref.height_cap, ref.width_size) : ref.width_size;
        ref.font_size = s > 0.0f ? s : fm;
        ref.glyph_weight = weight;
        const float w = line.bbox.right - line.bbox.left;
        const float h = line.bbox.bottom - line.bbox.top;
        if (usable(w) && usable(h) && weight > 0 && usable(ref.font_size)) {
            // A box far narrower than its glyphs need is not a body line (a rotated or broken read).
            if (h / static_cast<float>(weight) > 0.0f && w * static_cast<float>(weight) / h < h / ref.font_size)
                continue;
        }
        if (!(ref.font_size > 0.0f)) continue;
        ref.page_index = page_index;
        context.lines.push_back(ref);
    }
}

// Works in two stages: lines join bands by height and size, then bands join groups by median size.
// The result runs parallel to the input, with 0 for a line that got no size. Bands and groups keep
// the measure of their first entry, so the order of the lines can affect the outcome.
std::vector<float> resolve_ocr_body_group_sizes(const std::vector<BodyLineRef>& lines) {
    struct Band {
        float height = 0.0f;
        std::vector<std::pair<float, int>> entries;
    };
    struct Group {
        float representative = 0.0f;
        std::vector<std::pair<float, int>> entries;
        std::vector<size_t> members;
    };
    const auto weight_of = [](const BodyLineRef& r) { return r.glyph_weight >= 2 ? r.glyph_weight : 1; };
    std::vector<Band> bands;
    std::vector<int> band_of(lines.size(), -1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const BodyLineRef& r = lines[i];
        if (!(r.normal_extent > 0.0f) || !(r.font_size > 0.0f)) continue;
        // The tolerance is the change in height that half a point makes: an extent of 12 at size
        // 10 allows 0.6. It shrinks to the distance of each band accepted, so the nearest band
        // wins, and the later one on a tie.
        float t = 0.5f * r.normal_extent / r.font_size;
        int chosen = -1;
        for (size_t b = 0; b < bands.size(); ++b) {
            const float d = std::fabs(bands[b].height - r.normal_extent);
            if (d > t) continue;
            // Height alone is not enough: a band whose median size is more than half a point away
            // is passed over.
            const float median = weighted_median_positive(bands[b].entries);
            if (median != 0.0f && std::fabs(median - r.font_size) > 0.5f) continue;
            chosen = static_cast<int>(b);
            t = d;
        }
        if (chosen < 0) {
            bands.push_back(Band{r.normal_extent, {}});
            chosen = static_cast<int>(bands.size()) - 1;
        }
        bands[chosen].entries.emplace_back(r.font_size, weight_of(r));
        band_of[i] = chosen;
    }
    std::vector<Group> groups;
    std::vector<int> group_of_band(bands.size(), -1);
    for (size_t b = 0; b < bands.size(); ++b) {
        const float n = weighted_median_positive(bands[b].entries);
        if (!(n > 0.0f)) continue;
        int chosen = -1;
        float best = std::numeric_limits<float>::infinity();
        for (size_t g = 0; g < groups.size(); ++g) {
            const float d = std::fabs(groups[g].representative - n);
            // The nearest group within half a point takes the band, and the later one if two are
            // equally near.
            if (d <= 0.5f && d <= best) {
                best = d;
                chosen = static_cast<int>(g);
            }
        }
        if (chosen < 0) {
            groups.push_back(Group{n, {}, {}});
            chosen = static_cast<int>(groups.size()) - 1;
        }
        auto& entries = groups[chosen].entries;
        entries.insert(entries.end(), bands[b].entries.begin(), bands[b].entries.end());
        group_of_band[b] = chosen;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (band_of[i] >= 0 && group_of_band[band_of[i]] >= 0) groups[group_of_band[band_of[i]]].members.push_back(i);
    }
    std::vector<float> group_size(groups.size(), 0.0f);
    for (size_t g = 0; g < groups.size(); ++g) {
        const float u = weighted_median_positive(groups[g].entries);
        if (!(u > 0.0f)) continue;
        std::vector<std::pair<float, int>> caps;
        // Only lines with a height cap vote here; if none has one, the median is expected to give
        // no positive value and the widths decide below.
        for (const size_t i : groups[g].members) {
            if (lines[i].height_cap > 0.0f) caps.emplace_back(lines[i].height_cap, weight_of(lines[i]));
        }
        const float v = weighted_median_positive(caps);
        const float m = hp_down(u);
        // With a median size of 10.7, m is 10.5. A cap of 9.9 lowers the group to 9.5, a cap of
        // 10.6 leaves it at 10.5, and from 11 upwards there is room for the next half point.
        if (v > 0.0f && v < m) {
            group_size[g] = hp_down(v);
        } else if (v >= m && v < m + 0.5f) {
            group_size[g] = m;
        } else {
            // Adds up how far the lines would miss their box widths at size x, weighted by glyphs.
            // A line whose width asks for 10.8 is 0.3 off at 10.5 and 0.2 off at 11, so 11 wins. A
            // tie, or no width data, keeps m.
            const auto distance = [&](float x) {
                double d = 0.0;
                for (const size_t i : groups[g].members) {
                    const BodyLineRef& r = lines[i];
                    if (r.width_size > 0.0f && r.natural_width_per_point > 0.0f)
                        d += std::fabs(r.width_size - x) * r.natural_width_per_point * weight_of(r);
                }
                return d;
            };
            group_size[g] = distance(m + 0.5f) < distance(m) ? m + 0.5f : m;
        }
    }
    std::vector<float> sizes(lines.size(), 0.0f);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (band_of[i] >= 0 && group_of_band[band_of[i]] >= 0) sizes[i] = group_size[group_of_band[band_of[i]]];
    }
    return sizes;
}

// Returns true only if a span's size was changed; filling the record alone does not count.
bool unify_docx_ocr_body_fontsize_by_height(std::vector<Page>& pages, const OcrLineAxisMap& axes,
                                            const OcrLineExtentMap& normal_extents,
                                            const BlockLineAdvance& line_advance, OcrDocumentSizeRecord* record) {
    OcrBodyLineContext context;
    context.axes = &axes;
    context.normal_extents = &normal_extents;
    context.line_advance = line_advance;
    for (Page& page : pages) {
        for (PageObject& object : page.objects) collect_object(context, object, page.page_index);
        for (auto& frame : page.fat_objects) {
            for (PageObject& object : frame.objects) collect_object(context, object, page.page_index);
        }
        for (auto& section : page.sections) {
            for (auto& column : section.columns) {
                for (PageObject& object : column.objects) collect_object(context, object, page.page_index);
            }
        }
    }
    const std::vector<float> sizes = resolve_ocr_body_group_sizes(context.lines);
    bool changed = false;
    for (size_t i = 0; i < context.lines.size(); ++i) {
        const float g = sizes[i];
        if (!(g > 0.0f)) continue;
        // The record is filled even for lines that already have the right size, since it describes
        // the document rather than the changes.
        if (record != nullptr) {
            for (const TextSpan& span : context.lines[i].line->spans) {
                if (span.ocr_line_id != 0 && span.is_recognised_text()) record->line_sizes[span.ocr_line_id] = g;
            }
            // The list stays sorted by size with one entry for each, which the binary search
            // relies on; the glyph weights add up in that entry.
            auto at = std::lower_bound(record->sizes.begin(), record->sizes.end(), g,
                                       [](const auto& entry, float v) { return entry.first < v; });
            if (at == record->sizes.end() || at->first != g) at = record->sizes.insert(at, {g, 0});
            at->second += std::max(context.lines[i].glyph_weight, 1);
        }
        for (TextSpan& span : context.lines[i].line->spans) {
            // Spans within 0.01 of the target are left alone, so they keep their spacing and their
            // resolved plan.
            if (!span.is_recognised_text() || std::fabs(span.style.font_size - g) <= 0.01f) continue;
            span.style.font_size = g;
            // The spacing went with the old size and is dropped. The line height is only ever
            // raised to the new size, so a taller one survives.
            span.style.char_spacing = 0.0f;
            span.style.line_height = std::max(g, span.style.line_height);
            invalidate_resolved_font_plan_metrics(span);
            changed = true;
        }
    }
    return changed;
}

}  // namespace font
