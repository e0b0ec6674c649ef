#pragma once
// Text lines as PDF reading gives them, written by hand: spans of chars with boxes, origins and
// fonts, for the list parser tests.

#include <string>
#include <vector>

#include "model/page_model.h"

namespace list_fixture {

struct SpanSpec {
    std::u32string text;
    std::string font = "Times New Roman";
    float x = 72.0f;       // left edge of the first char
    float advance = 5.0f;  // width of every char
    std::string source_identity;
    bool superscript = false;

    SpanSpec(std::u32string t, std::string f = "Times New Roman", float left = 72.0f, float adv = 5.0f,
             std::string identity = "", bool super = false)
        : text(std::move(t)),
          font(std::move(f)),
          x(left),
          advance(adv),
          source_identity(std::move(identity)),
          superscript(super) {}
};

inline olvan::common::TextLine make_line(const std::vector<SpanSpec>& specs, float y, float size = 10.0f) {
    using namespace olvan::common;
    TextLine line;
    for (const SpanSpec& sp : specs) {
        TextSpan span;
        span.style.font_name = sp.font;
        span.style.font_size = size;
        span.style.superscript = sp.superscript;
        span.source_font_identity = sp.source_identity;
        float cx = sp.x;
        for (char32_t c : sp.text) {
            Char ch;
            ch.unicode = static_cast<int32_t>(c);
            ch.box = Rect{cx, y, cx + sp.advance, y + size};
            ch.origin = Point{cx, y + size * 0.8f};
            span.chars.push_back(ch);
            cx += sp.advance;
        }
        span.cleanup(true);
        span.rebuild_text();
        line.spans.push_back(span);
    }
    line.cleanup(false);
    return line;
}

// One span of ASCII or UTF-32 text at x.
inline olvan::common::TextLine text_line(const std::u32string& text, float x, float y,
                                         const std::string& font = "Times New Roman") {
    return make_line({SpanSpec{text, font, x}}, y);
}

}  // namespace list_fixture
