// A page with a text layer told to the layout model in its own terms: the words of its spans
// (with their sizes, weights and texts), its rules and its picture areas, in pixels of the page
// picture the model would otherwise have read. Reading these costs a fraction of drawing and
// segmenting the picture, and the words' boxes are exact where ink only suggests them.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "utils/logger.h"
#include "utils/string_utils.h"
#include "vision/vistrel_library.h"
#include "vision/vistrel_model.h"

namespace quarnel::model {

using olvan::common::Char;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// Letters that reach above the x-height and below the baseline.
bool tall_letter(int32_t c) {
    if (c >= 'a' && c <= 'z') return std::string_view("bdfhiklt").find(static_cast<char>(c)) != std::string_view::npos;
    if (c == '.' || c == ',' || c == '-' || c == '_' || c == ':' || c == ';' || c == '~' || c == '=' || c == '+')
        return false;
    return c > ' ';
}

bool descending_letter(int32_t c) {
    return c == 'g' || c == 'j' || c == 'p' || c == 'q' || c == 'y' || c == ',' || c == ';' || c == '(' || c == ')' ||
           c == '[' || c == ']' || c == '{' || c == '}' || c == '|' || c == '/';
}

bool blank(int32_t c) { return c == ' ' || c == '\t' || c == 0xa0 || c == 0x3000 || c == 0x2002 || c == 0x2003; }

struct WordBuilder {
    float left = 0, right = 0, advance = 0, baseline = 0, em = 0;
    float top = 0, bottom = 0;  // of the glyph boxes; bottom <= top when they give none
    bool tall = false, descends = false, bold = false;
    std::string text;
    bool open = false;
};

// The font size a span's glyphs are drawn at: the style's size unless the glyph boxes tell
// a quite different one (text scaled by the page's matrix).
float drawn_size(const TextSpan& span) {
    float size = span.style.font_size;
    if (!(size > 0.0f) || !std::isfinite(size)) size = span.visual_size;
    const float box = span.bbox.bottom - span.bbox.top;
    if (box > 0.0f && std::isfinite(box) && (!(size > 0.0f) || box > 2.0f * size || box < 0.5f * size)) {
        size = box / 1.15f;
    }
    return size > 0.0f && std::isfinite(size) ? size : 0.0f;
}

}  // namespace

bool page_has_text_layer(const Page& page) {
    return std::any_of(page.spans.begin(), page.spans.end(), [](const TextSpan& s) {
        return s.direction == 1 && std::abs(s.angle) <= 0.01f && !s.chars.empty() && !s.is_recognised_text();
    });
}

bool VistrelModel::layout_analysis(const Page& page, float side, std::vector<Object>& objects) {
    const float longer = std::max(page.width, page.height);
    if (layout_pool.empty() || !(longer > 0.0f) || !(side > 0.0f) || !page_has_text_layer(page)) return false;
    const float f = side / longer;
    const auto px = [f](float v) { return static_cast<int>(std::lround(v * f)); };

    std::vector<std::string> texts;
    std::vector<vt_layout_word> words;
    const auto close = [&](WordBuilder& w) {
        if (!w.open) return;
        w.open = false;
        if (w.text.empty() || !(w.right > w.left) || !(w.em > 0.0f)) return;
        vt_layout_word out{};
        const float em = w.em * f;
        const float base = w.baseline * f;
        // Boxes grow to whole pixels, so that a region made of them holds every glyph.
        out.box[0] = static_cast<int>(std::floor(w.left * f));
        out.box[2] = std::max(out.box[0] + 1, static_cast<int>(std::ceil(w.right * f)));
        if (w.bottom > w.top) {
            out.box[1] = static_cast<int>(std::floor(w.top * f));
            out.box[3] = std::max(out.box[1] + 1, static_cast<int>(std::ceil(w.bottom * f)));
        } else {
            out.box[1] = static_cast<int>(std::floor(base - (w.tall ? 0.72f : 0.52f) * em));
            out.box[3] = std::max(out.box[1] + 1, static_cast<int>(std::ceil(base + (w.descends ? 0.21f * em : 1.0f))));
        }
        out.baseline = static_cast<int>(std::lround(base));
        out.em = em;
        out.bold = w.bold ? 1 : 0;
        texts.push_back(std::move(w.text));
        words.push_back(out);
        w.text.clear();
    };
    WordBuilder w;
    for (const TextSpan& span : page.spans) {
        if (span.direction != 1 || std::abs(span.angle) > 0.01f || span.is_recognised_text()) continue;
        const float size = drawn_size(span);
        if (!(size > 0.0f)) continue;
        const bool bold = span.style.bold;
        // A span starts a word of its own unless it goes on right where the last one ended.
        for (const Char& c : span.chars) {
            if (c.is_generated_space || blank(c.unicode) || c.unicode == 0) {
                close(w);
                continue;
            }
            const float left = c.box.left, right = c.box.right;
            const float base =
                std::isfinite(c.origin.y) && c.origin.y != 0.0f ? c.origin.y : c.box.bottom - 0.2f * size;
            // Glyph boxes are ink boxes: a narrow figure and the stop after it stand apart by
            // more than their letters do, a word space by more still.
            if (w.open && (left - w.advance > 0.3f * size || w.right - left > 0.5f * size ||
                           std::abs(base - w.baseline) > 0.3f * size)) {
                close(w);
            }
            if (!w.open) {
                w = WordBuilder{};
                w.open = true;
                w.left = left;
                w.right = right;
                w.baseline = base;
                w.em = size;
                w.bold = bold;
            }
            w.left = std::min(w.left, left);
            w.right = std::max(w.right, right);
            w.advance = std::max(w.right, std::isfinite(c.loose_right) ? c.loose_right : right);
            w.em = std::max(w.em, size);
            w.bold = w.bold && bold;
            if (c.box.bottom > c.box.top && std::isfinite(c.box.top) && std::isfinite(c.box.bottom)) {
                w.top = w.bottom > w.top ? std::min(w.top, c.box.top) : c.box.top;
                w.bottom = std::max(w.bottom, c.box.bottom);
            }
            w.tall = w.tall || tall_letter(c.unicode);
            w.descends = w.descends || descending_letter(c.unicode);
            utils::StringUtils::append_utf8(w.text, static_cast<char32_t>(c.unicode));
        }
        close(w);
    }
    if (words.empty()) return false;
    for (size_t i = 0; i < words.size(); ++i) words[i].text = texts[i].c_str();

    std::vector<int> rules;
    for (const auto& path : page.paths.line_segments) {
        const Rect& b = path.bounds;
        if (!b.is_valid() && !(b.right >= b.left && b.bottom >= b.top)) continue;
        const int l = px(b.left), t = px(b.top);
        rules.insert(rules.end(), {l, t, std::max(l + 1, px(b.right)), std::max(t + 1, px(b.bottom))});
    }
    std::vector<int> pictures;
    for (const auto& image : page.images) {
        const Rect& b = image.rect;
        if (!b.is_valid()) continue;
        // A picture under the whole page (the source page kept behind its text, a background)
        // is no figure of it: the text on it is the page's own.
        if (b.width() * b.height() >= 0.9f * page.width * page.height) continue;
        pictures.insert(pictures.end(), {px(b.left), px(b.top), px(b.right), px(b.bottom)});
    }
    vt_layout_page evidence{};
    evidence.width = std::max(1, px(page.width));
    evidence.height = std::max(1, px(page.height));
    evidence.words = words.data();
    evidence.word_count = static_cast<int>(words.size());
    evidence.rules = rules.empty() ? nullptr : rules.data();
    evidence.rule_count = static_cast<int>(rules.size() / 4);
    evidence.pictures = pictures.empty() ? nullptr : pictures.data();
    evidence.picture_count = static_cast<int>(pictures.size() / 4);

    vt_detection* detections = nullptr;
    int count = 0;
    int status;
    {
        PoolSlot slot(layout_pool);
        if (slot.model().handle == nullptr) return false;
        status = vistrel().sdk_detection_layout_analysis_infer_page(&slot.model().handle, nullptr, &evidence,
                                                                    &detections, &count);
    }
    if (status != 0) {
        log_error("Layout detection inference failed. error_code={}", status);
        vistrel().sdk_detection_layout_analysis_v2_release_result(detections);
        return true;
    }
    VTDetResultAppendToObjects(detections, count, objects);
    vistrel().sdk_detection_layout_analysis_v2_release_result(detections);
    return true;
}

}  // namespace quarnel::model
