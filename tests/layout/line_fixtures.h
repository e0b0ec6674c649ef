#pragma once
// Spans as the PDF reader leaves them, for the line-building tests: glyphs with boxes, baseline
// origins and font metrics, the span box and text set.

#include <string>
#include <vector>

#include "model/page_model.h"

namespace line_test {

using namespace olvan::common;

struct SpanSpec {
    std::string text;
    float x = 0.0f;
    float top = 0.0f;
    float size = 10.0f;
    float advance = 0.0f;  // 0: half the size
    bool metrics = true;   // glyphs carry ascent and descent (so the span has a baseline)
};

// Glyph boxes from top to top + size, baseline at top + 0.8 size.
inline TextSpan make_span(const SpanSpec& spec) {
    TextSpan s;
    s.style.font_size = spec.size;
    const float adv = spec.advance > 0.0f ? spec.advance : spec.size * 0.5f;
    float x = spec.x;
    for (unsigned char ch : spec.text) {
        Char c;
        c.unicode = ch;
        c.char_code = ch;
        c.box = Rect(x, spec.top, x + adv, spec.top + spec.size);
        c.origin = Point{x, spec.top + 0.8f * spec.size};
        if (spec.metrics) {
            c.ascent = 0.8f * spec.size;
            c.descent = -0.2f * spec.size;
        }
        s.chars.push_back(c);
        x += adv;
    }
    s.text = spec.text;
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.bbox = union_char_boxes(s.chars);
    return s;
}

inline TextSpan span(const std::string& text, float x, float top, float size = 10.0f) {
    return make_span({text, x, top, size});
}

inline std::vector<std::string> line_texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        std::string t;
        for (const auto& s : l.spans) {
            if (!t.empty()) t += "|";
            t += s.text;
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace line_test
