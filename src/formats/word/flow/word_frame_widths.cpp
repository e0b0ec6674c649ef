// Word's frame widths once the fonts are fitted: the width a frame's text needs as Word sets its
// lines, a single-column frame widened to what its texts need, and a list in a box of its own
// widened to its bodies.

#include "formats/word/flow/word_frame_widths.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "model/list.h"
#include "model/page_object.h"

namespace quarnel::core {

using font::usable_box;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

float text_frame_required_width(const TextObject& text, const std::function<float(const TextSpan&)>& measure) {
    if (!measure || !text.rect.is_valid()) return 0.0f;
    // A run Word cannot measure keeps its source box width.
    auto measured = [&measure](const TextSpan& span) {
        const float w = measure(span);
        if (w == 0.0f || positive_finite(w)) return w;
        return usable_box(span.bbox) ? span.bbox.right - span.bbox.left : 0.0f;
    };
    // A tab-led run starts at the tab stop it stands on (within half a point), with a twentieth
    // of a point to spare.
    auto tab_start = [&text](float e) {
        const auto next = text.tab_stops.lower_bound(e);
        float stop = 0.0f;
        bool found = false;
        if (next != text.tab_stops.end()) {
            stop = *next;
            found = true;
        }
        if (next != text.tab_stops.begin()) {
            const float before = *std::prev(next);
            if (!found || e - before < stop - e) stop = before;
            found = true;
        }
        return found && std::fabs(stop - e) <= 0.501f ? stop + 0.05f : e;
    };
    // Word sets a tab-led run at the first stop past the end of what stands before it, however
    // far the fitting left the run's own box from that stop; without a stop past it the run
    // keeps its own start.
    auto next_stop = [&text](float pen, float own_start) {
        const auto next = text.tab_stops.upper_bound(pen + 0.001f);
        return next != text.tab_stops.end() ? *next : std::max(pen, own_start);
    };
    float required = 0.0f;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const TextLine& line = text.lines[i];
        const float indent = std::max(i == 0 ? text.first_line_indent : text.hanging_indent, 0.0f);
        float width = 0.0f;
        float right = 0.0f;
        float pen = 0.0f;
        bool pen_started = false;
        for (const TextSpan& span : line.spans) {
            const float w = measured(span);
            if (positive_finite(w)) width += w;
            if (!usable_box(span.bbox) || !positive_finite(w)) continue;
            const float own = std::max(0.0f, span.bbox.left - text.rect.left);
            float e = own;
            const bool tab_led = span.is_tab || span.tab_count > 0;
            if (tab_led && !text.tab_stops.empty()) e = tab_start(e);
            right = std::max(right, e + w);
            if (!pen_started) {
                pen = tab_led ? indent : own;
                pen_started = true;
            }
            if (tab_led && !text.tab_stops.empty()) {
                for (int32_t t = 0; t < std::max(span.tab_count, 1); ++t) pen = next_stop(pen, own);
            }
            pen += w;
            if (std::isfinite(pen)) right = std::max(right, pen);
        }
        float line_width = std::max(indent + width, right);
        if (usable_box(line.bbox)) line_width = std::max(line_width, line.bbox.right - text.rect.left);
        if (std::isfinite(line_width)) required = std::max(required, line_width);
    }
    return required;
}

void widen_single_column_text_frame(FatObject& frame, float width) {
    if (!frame.is_single_column || !positive_finite(width) || !frame.outer_rect.is_valid()) return;
    // The writer sets the frame in its inner box when it has one.
    Rect& box = frame.inner_rect.is_valid() ? frame.inner_rect : frame.outer_rect;
    const float twips = std::ceil(width * 20.0f - 1e-3f);
    const float wanted = twips / 20.0f;
    if (!std::isfinite(wanted) || wanted <= box.right - box.left) return;
    box.right = box.left + wanted;
}

namespace {

// The room a frame holding lone lines takes on the right of its text (as the writer gives a frame
// of one left-aligned line).
constexpr float kLoneLineSlack = 10.0f;

}  // namespace

float source_span_layout_width(const TextSpan& span, const FontInfo* face) {
    if (font::is_docx_seam_space(span)) return 0.0f;
    static const FontInfo kNoFace;
    const FontInfo& f = face != nullptr ? *face : kNoFace;
    const float whole = font::predict_pdf_source_glyph_width(span, f);
    const float ink = font::predict_pdf_source_non_space_glyph_width(span, f);
    float value = positive_finite(ink) ? std::max(ink, whole) : whole;
    if (!positive_finite(value)) {
        int scale = span.source_horizontal_scale > 0 ? span.source_horizontal_scale : span.style.horizontal_scale;
        if (scale < 2) scale = 1;
        value = font::predict_pdf_source_nominal_glyph_width(span, f) * static_cast<float>(scale) / 100.0f;
    }
    return positive_finite(value) ? value : 0.0f;
}

void widen_docx_boxed_list(ListObject& list, const std::function<float(const TextObject&)>& text_width) {
    Rect box = list.frame_rect.is_valid() ? list.frame_rect : list.rect;
    if (!box.is_valid()) return;
    float required = 0.0f;
    bool free_right = true;
    for (const TextObject& item : list.item_texts) {
        const float from = item.rect.is_valid() ? std::max(0.0f, item.rect.left - box.left) : 0.0f;
        const float width = from + text_width(item);
        if (std::isfinite(width)) required = std::max(required, width);
        const auto a = item.horizontal_alignment;
        if (a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight) free_right = false;
    }
    if (!(required > 0.0f)) return;
    const float needed = std::max(box.right - box.left, required);
    const float wanted = std::ceil((free_right ? required + kLoneLineSlack : required) * 20.0f - 1e-3f) / 20.0f;
    if (!std::isfinite(wanted) || wanted <= box.right - box.left) return;
    const float slack = wanted - needed;
    if (slack > 0.0f) {
        for (TextObject& item : list.item_texts) {
            const bool wraps = !item.lines.empty() && std::any_of(item.lines.begin(), item.lines.end() - 1,
                                                                  [](const TextLine& l) { return !l.is_line_break; });
            if (wraps) item.right_indent += slack;
        }
    }
    box.right = box.left + wanted;
    list.frame_rect = box;
}

float docx_single_column_frame_source_width(const FatObject& frame,
                                            const std::function<const FontInfo*(const TextSpan&)>& source_face) {
    float required = 0.0f;
    for (const PageObject& block : frame.objects) {
        const TextObject* text = block.get_text();
        if (text == nullptr) continue;
        for (std::size_t i = 0; i < text->lines.size(); ++i) {
            const TextLine& line = text->lines[i];
            const float indent = std::max(i == 0 ? text->first_line_indent : text->hanging_indent, 0.0f);
            float width = font::docx_source_line_layout_width(line);
            if (!positive_finite(width)) {
                width = 0.0f;
                for (const TextSpan& span : line.spans) {
                    const FontInfo* face = source_face ? source_face(span) : nullptr;
                    width += source_span_layout_width(span, face);
                }
            }
            if (std::isfinite(indent + width)) required = std::max(required, indent + width);
        }
    }
    return required;
}

float docx_single_column_frame_required_width(FatObject& frame, float source_width,
                                              const std::function<float(const TextObject&)>& text_width) {
    float required = source_width;
    // Each text needs its width from where it starts in the frame: the list items of the frame as
    // much as its paragraphs.
    const Rect& box = frame.inner_rect.is_valid() ? frame.inner_rect : frame.outer_rect;
    auto need = [&](const TextObject& text) {
        const float from = text.rect.is_valid() ? std::max(0.0f, text.rect.left - box.left) : 0.0f;
        const float width = from + text_width(text);
        if (std::isfinite(width)) required = std::max(required, width);
    };
    // A line fitted to its source width wraps in the reader once it comes out a hair wider than
    // its frame, so a frame of texts takes the slack a lone line's frame takes. Room on the right
    // moves no text whose lines all end in forced breaks and that is not centred, set to the right
    // or justified over several lines; every other text keeps its measure through a right indent
    // of that slack, so that none of its lines takes in a word of the next. A frame holding more
    // than texts and lists keeps its width.
    auto holds_measure = [](const TextObject& text) {
        const auto a = text.horizontal_alignment;
        const bool wraps = !text.lines.empty() && std::any_of(text.lines.begin(), text.lines.end() - 1,
                                                              [](const TextLine& l) { return !l.is_line_break; });
        return wraps || a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight ||
               (a == olvan::common::kAlignJustify && text.lines.size() > 1);
    };
    bool texts_only = true;
    std::vector<TextObject*> held;
    for (PageObject& block : frame.objects) {
        if (TextObject* text = block.get_text()) {
            need(*text);
            if (holds_measure(*text)) held.push_back(text);
        }
        if (ListObject* list = block.get_list()) {
            for (TextObject& item : list->item_texts) {
                need(item);
                if (holds_measure(item)) held.push_back(&item);
            }
        }
        if (!block.get_text() && !block.get_list()) texts_only = false;
    }
    if (texts_only && required > 0.0f) {
        const float needed = std::max(box.right - box.left, std::ceil(required * 20.0f - 1e-3f) / 20.0f);
        const float wanted = std::ceil((required + kLoneLineSlack) * 20.0f - 1e-3f) / 20.0f;
        const float slack = wanted - needed;
        if (std::isfinite(slack) && slack > 0.0f) {
            for (TextObject* text : held) text->right_indent += slack;
            required = wanted;
        }
    }
    return required;
}

}  // namespace quarnel::core
