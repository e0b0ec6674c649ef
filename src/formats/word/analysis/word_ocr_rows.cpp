// Word's reading of recognised rows: a piece of a row the recogniser read as a line of its own
// goes back to the end of its row's line, and a narrow column of side notes at a region's right
// edge is read apart from the body beside it.

#include "formats/word/analysis/word_ocr_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "pdf/pdf_text_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Object;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// The lower median of the values that are positive and finite; 0 when there is none.
float median_positive_extent(std::vector<float> values) {
    // NaN has to go before the sort, whose comparison needs a consistent order.
    std::erase_if(values, [](float v) { return !(std::isfinite(v) && v > 0.0f); });
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    // With an even count this takes the lower middle value: 10, 12, 14, 40 gives index 1, so 12,
    // and a single oversized span does not shift the result.
    return values[(values.size() - 1) / 2];
}

// A result of 0 means the height is unknown; `fragment_place_score` then skips its height
// comparison instead of refusing the line.
float resolve_ocr_line_span_height(const TextLine& line) {
    std::vector<float> heights;
    for (const TextSpan& span : line.spans) {
        if (span.bbox.is_valid()) heights.push_back(span.bbox.bottom - span.bbox.top);
    }
    return median_positive_extent(std::move(heights));
}

float resolve_ocr_line_font_size(const TextLine& line) {
    std::vector<float> sizes;
    for (const TextSpan& span : line.spans) sizes.push_back(span.style.font_size);
    return median_positive_extent(std::move(sizes));
}

// The first valid rect that holds the centre of the line's box (edges included).
std::optional<std::size_t> detected_region_owner(const TextLine& line, const std::vector<Rect>& rects) {
    // No owner is an answer too: the caller compares the two results, so two lines that both lie
    // outside every table count as being in the same place. Where rects overlap, the earliest in
    // the list wins.
    if (!line.bbox.is_valid()) return std::nullopt;
    const float x = 0.5f * (line.bbox.left + line.bbox.right), y = 0.5f * (line.bbox.top + line.bbox.bottom);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        if (r.is_valid() && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return i;
    }
    return std::nullopt;
}

// U+00A0 and U+3000 are not in this set, so a list marker made of one of them counts as text and
// keeps its list from being a fragment.
bool is_blank_or_control(std::int32_t cp) { return cp == 0 || cp == '\t' || cp == '\n' || cp == '\r' || cp == ' '; }

// A text without lines, spans or chars counts as blank as well.
bool only_blanks(const TextObject& text) {
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            for (const Char& c : span.chars) {
                if (!is_blank_or_control(c.unicode)) return false;
            }
        }
    }
    return true;
}

// The paragraph a block holds when it can be a fragment: a paragraph's text, or the one
// one-line body of a list whose own text, markers and further paragraphs are blank.
TextObject* resolve_detached_docx_ocr_text(PageObject& block) {
    // This can be null, and so can the list case; both callers test for it.
    if (block.type == olvan::common::kParagraph) return block.get_text();
    olvan::common::ListObject* list = block.get_list();
    if (list == nullptr || list->item_texts.size() != 1 || list->item_texts[0].lines.size() != 1) return nullptr;
    if (!only_blanks(list->list_text)) return nullptr;
    for (const TextObject& marker : list->marker_texts) {
        if (!only_blanks(marker)) return nullptr;
    }
    for (const auto& paragraphs : list->trailing_blocks) {
        for (const TextObject& p : paragraphs) {
            if (!only_blanks(p)) return nullptr;
        }
    }
    return &list->item_texts[0];
}

// The one source line all spans of the line share (every span recognised); 0 when they do not.
std::uint64_t shared_source_line(const TextLine& line) {
    // 0 doubles as "no id yet" in the loop and "no common line" in the result, which works because
    // spans with id 0 are turned away first. A line without spans gives 0 too.
    std::uint64_t id = 0;
    for (const TextSpan& span : line.spans) {
        if (span.ocr_line_id == 0 || span.ocr_source_line_id == 0) return 0;
        if (id != 0 && span.ocr_source_line_id != id) return 0;
        id = span.ocr_source_line_id;
    }
    return id;
}

// One pair of spans with different ids is enough; the lines may still have other ids in common.
bool read_as_other_line(const TextLine& a, const TextLine& b) {
    for (const TextSpan& x : a.spans) {
        for (const TextSpan& y : b.spans) {
            if (x.ocr_line_id != y.ocr_line_id) return true;
        }
    }
    return false;
}

// Where fragment line `f` fits at the end of line `l`: its score, or nothing.
std::optional<float> fragment_place_score(const TextLine& l, const TextLine& f, const std::vector<Rect>& tables) {
    if (detected_region_owner(l, tables) != detected_region_owner(f, tables)) return std::nullopt;
    if (!l.is_horizon || !f.is_horizon || !l.bbox.is_valid() || !f.bbox.is_valid()) return std::nullopt;
    if (l.spans.empty() || f.spans.empty()) return std::nullopt;
    const std::uint64_t source = shared_source_line(l);
    // The pair must come from one source line and yet have been read as different lines. That is
    // the sign of a row the recogniser broke up; mere closeness on the page is not enough.
    if (source == 0 || shared_source_line(f) != source || !read_as_other_line(l, f)) return std::nullopt;
    if (!olvan::common::is_same_line(l.bbox, f.bbox, true)) return std::nullopt;
    const float hl = resolve_ocr_line_span_height(l), hf = resolve_ocr_line_span_height(f);
    // Heights may differ by up to half the smaller one: 10 and 14 pass, 10 and 16 do not. The font
    // sizes below follow the same rule.
    if (hl > 0.0f && hf > 0.0f && std::fabs(hl - hf) > 0.5f * std::min(hl, hf)) return std::nullopt;
    const float sl = resolve_ocr_line_font_size(l), sf = resolve_ocr_line_font_size(f);
    if (sl > 0.0f && sf > 0.0f && std::fabs(sl - sf) > 0.5f * std::min(sl, sf)) return std::nullopt;
    float gap = 0.0f;
    if (f.bbox.left >= l.bbox.right) {
        gap = f.bbox.left - l.bbox.right;
    } else if (l.bbox.left >= f.bbox.right) {
        gap = l.bbox.left - f.bbox.right;
    } else {
        return std::nullopt;  // the boxes overlap horizontally
    }
    // The widest gap allowed is four times the larger height, but at least 36: a height of 12
    // allows 48, while 8 or an unknown height allows 36.
    if (gap > std::max(4.0f * std::max(hl, hf), 36.0f)) return std::nullopt;
    const float overlap = std::max(0.0f, std::min(l.bbox.bottom, f.bbox.bottom) - std::max(l.bbox.top, f.bbox.top));
    const float smaller = std::min(l.bbox.bottom - l.bbox.top, f.bbox.bottom - f.bbox.top);
    const float centres = std::fabs(0.5f * (l.bbox.top + l.bbox.bottom) - 0.5f * (f.bbox.top + f.bbox.bottom));
    // Vertical overlap dominates, and the distances mostly settle near ties. A line from 100 to
    // 112 and a fragment from 101 to 111, 20 apart, score 10/10 - 0 - 0.02 = 0.98. The floor of 1
    // keeps a flat box from dividing by zero.
    return overlap / std::max(smaller, 1.0f) - 0.01f * centres - 0.001f * gap;
}

// `target` and `line` are indices into the object list and the paragraph's lines, so they hold
// only until the blocks are compacted.
struct FragmentMatch {
    std::size_t target = 0;
    std::size_t line = 0;
    float score = 0.0f;
};

}  // namespace

void reattach_docx_ocr_row_fragments(std::vector<PageObject>& objects, const std::vector<Rect>& table_rects) {
    // Matching looks at the blocks as they are; nothing moves before every fragment has its place.
    std::vector<std::optional<FragmentMatch>> matches(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TextObject* fragment = resolve_detached_docx_ocr_text(objects[i]);
        // Written as a negated `<=`, the angle test also turns away NaN.
        if (fragment == nullptr || fragment->lines.size() != 1 ||
            !(std::fabs(fragment->text_angle) <= olvan::common::kAngleTolerance))
            continue;
        const TextLine& f = fragment->lines.front();
        for (std::size_t j = 0; j < objects.size(); ++j) {
            if (j == i || objects[j].type != olvan::common::kParagraph) continue;
            const TextObject* x = objects[j].get_text();
            // A target paragraph has at least two lines and a fragment exactly one, so no block
            // can be both. Hence a target is never removed, fragments never chain, and the stored
            // line indices stay valid while spans are moved.
            if (x == nullptr || x->lines.size() < 2 || !(std::fabs(x->text_angle) <= olvan::common::kAngleTolerance))
                continue;
            for (std::size_t k = 0; k < x->lines.size(); ++k) {
                const std::optional<float> score = fragment_place_score(x->lines[k], f, table_rects);
                // The strict comparison keeps the earliest place when two score the same.
                if (score && (!matches[i] || *score > matches[i]->score)) matches[i] = FragmentMatch{j, k, *score};
            }
        }
    }
    std::vector<bool> moved(objects.size(), false);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!matches[i]) continue;
        const FragmentMatch& m = *matches[i];
        TextObject* x = objects[m.target].get_text();
        TextObject* fragment = resolve_detached_docx_ocr_text(objects[i]);
        if (x == nullptr || m.line >= x->lines.size() || fragment == nullptr || fragment->lines.empty()) continue;
        TextLine& line = x->lines[m.line];
        // Several fragments may go to the same line; they are appended in the order of their
        // blocks.
        for (TextSpan& span : fragment->lines.front().spans) line.spans.push_back(std::move(span));
        fragment->lines.front().spans.clear();
        line.cleanup();
        // The added spans can widen the line, so the box is built anew from all lines and stored
        // both in the text and in its object, which must agree.
        Rect box;
        for (const TextLine& l : x->lines) box.union_rect(l.bbox, false);
        x->rect = box;
        objects[m.target].rect = box;
        moved[i] = true;
    }
    // The remaining blocks close up in place and keep their order; the index test avoids moving an
    // object onto itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (moved[i]) continue;
        if (kept != i) objects[kept] = std::move(objects[i]);
        ++kept;
    }
    objects.resize(kept);
}

namespace {

// The spans of one recognised line of a region, by their union box.
struct OcrSourceFragmentBounds {
    // Holds the spans' `ocr_line_id`, not their `ocr_source_line_id`.
    uint64_t source_line = 0;
    Rect bounds;
};

// The left edge of a narrow column of at least three rows near the region's right edge, with body
// text to its left; nothing when the region shows no such column.
std::optional<float> find_docx_ocr_side_note_boundary(const Rect& region,
                                                      const std::vector<OcrSourceFragmentBounds>& fragments) {
    const float w = region.right - region.left;
    const float h = region.bottom - region.top;
    std::vector<const OcrSourceFragmentBounds*> candidates;
    for (const auto& f : fragments) {
        // In a region from 0 to 600 a candidate starts at 432 or later and is at most 210 wide.
        if (f.bounds.left >= region.left + 0.72f * w && f.bounds.right - f.bounds.left <= 0.35f * w) {
            candidates.push_back(&f);
        }
    }
    if (candidates.size() < 3) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto* a, const auto* b) { return a->bounds.left < b->bounds.left; });
    // Left edges may spread by a quarter of the region's height, with a floor of 12: a height of
    // 40 allows 12, one of 200 allows 50.
    const float tolerance = std::max(0.25f * h, 12.0f);
    std::size_t best_begin = 0, best_length = 0;
    // Since the candidates are sorted by left edge, those that line up are neighbours, and the
    // longest run from each start is found by walking on. For 440, 445, 450 and 500 with a
    // tolerance of 12, the run from 440 has three members. On a tie the leftmost run stays.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        std::size_t end = c + 1;
        while (end < candidates.size() && candidates[end]->bounds.left - candidates[c]->bounds.left <= tolerance) ++end;
        if (end - c > best_length) {
            best_begin = c;
            best_length = end - c;
        }
    }
    if (best_length < 3) return std::nullopt;
    float boundary = candidates[best_begin]->bounds.left;
    std::vector<float> rows;
    for (std::size_t k = best_begin; k < best_begin + best_length; ++k) {
        const Rect& b = candidates[k]->bounds;
        boundary = std::min(boundary, b.left);
        const float centre = (b.top + b.bottom) / 2.0f;
        // Fragments side by side in one row must not count as several rows. With heights of 12,
        // centres 100, 103 and 120 make two rows, as 103 lies within 6 of 100, so that column is
        // refused.
        const bool known = std::any_of(rows.begin(), rows.end(),
                                       [&](float row) { return std::fabs(row - centre) <= (b.bottom - b.top) / 2.0f; });
        if (!known) rows.push_back(centre);
    }
    if (rows.size() < 3) return std::nullopt;
    // A fragment is body text by its centre, so a long line that reaches past the boundary still
    // counts. Fragments are counted here, not rows.
    const auto body = std::count_if(fragments.begin(), fragments.end(), [&](const OcrSourceFragmentBounds& f) {
        return (f.bounds.left + f.bounds.right) / 2.0f < boundary;
    });
    if (body < 3) return std::nullopt;
    return boundary;
}

}  // namespace

// The recognised line a span was read on stands for the source line the recogniser delivered.
bool partition_docx_ocr_side_note_column(const Object& region, std::vector<TextSpan>& spans,
                                         std::vector<TextSpan>& main_spans, std::vector<TextSpan>& side_spans) {
    // Clearing comes first so that each early return leaves both outputs empty. `spans` must be a
    // separate vector from either output, or its contents would be lost here.
    main_spans.clear();
    side_spans.clear();
    // Three body fragments and three in the side column need at least six spans, so fewer can be
    // refused at once.
    if (region.type != olvan::common::kParagraph || !region.rect.is_valid() || !(region.rect.width() > 0.0f) ||
        spans.size() < 6) {
        return false;
    }
    std::vector<OcrSourceFragmentBounds> fragments;
    for (const TextSpan& span : spans) {
        // A single span that is not recognised text, or has no line id or no valid box, rules out
        // the whole region.
        if (!span.is_recognised_text() || span.ocr_line_id == 0 || !span.bbox.is_valid()) return false;
        auto it = std::find_if(fragments.begin(), fragments.end(),
                               [&](const OcrSourceFragmentBounds& f) { return f.source_line == span.ocr_line_id; });
        if (it == fragments.end()) {
            fragments.push_back({span.ocr_line_id, span.bbox});
        } else {
            it->bounds.union_rect(span.bbox, false);
        }
    }
    const std::optional<float> boundary = find_docx_ocr_side_note_boundary(region.rect, fragments);
    if (!boundary) return false;
    for (const TextSpan& span : spans) {
        // Both parts start as full copies to keep the span's style; the chars are then dealt out
        // between them, so a span that crosses the boundary ends up in both outputs.
        TextSpan body = span, side = span;
        body.chars.clear();
        side.chars.clear();
        for (const auto& c : span.chars) {
            // A char without a box goes by the centre of its whole span. With the boundary at 440,
            // a char from 436 to 442 has its centre at 439 and stays in the body; a centre of
            // exactly 440 goes to the side notes.
            const float centre = c.box.is_valid() ? c.box.center_x() : span.bbox.center_x();
            (centre < *boundary ? body : side).chars.push_back(c);
        }
        for (auto [part, out] : {std::pair{&body, &main_spans}, std::pair{&side, &side_spans}}) {
            if (part->chars.empty()) continue;
            part->is_tab = false;
            part->tab_count = 0;
            // The copy still holds the text and count of the whole span, so both are rebuilt from
            // the chars this part was given.
            part->text.clear();
            part->cleanup();
            quarnel::utils::PDFUtils::set_span_text(*part);
            part->char_count = static_cast<int32_t>(part->chars.size());
            out->push_back(std::move(*part));
        }
    }
    // Fragment boxes can show a column while the char boxes all fall on one side. The loop worked
    // on copies, so clearing the outputs is all it takes to back out.
    if (main_spans.empty() || side_spans.empty()) {
        main_spans.clear();
        side_spans.clear();
        return false;
    }
    spans.clear();
    return true;
}

}  // namespace quarnel::core
