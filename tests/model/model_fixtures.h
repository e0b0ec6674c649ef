#pragma once
// Small builders for page-model test fixtures.

#include <string>

#include "model/page_model.h"

namespace model_test {

using namespace olvan::common;

inline Char make_char(int32_t cp, float l, float t, float r, float b) {
    Char c;
    c.unicode = cp;
    c.char_code = cp;
    c.box = Rect(l, t, r, b);
    c.origin = Point{l, b};
    return c;
}

// A horizontal span of ASCII text, one 6-point-wide glyph per byte starting at x.
inline TextSpan make_span(const std::string& text, float x, float top, float height = 10.0f, float advance = 6.0f) {
    TextSpan s;
    for (char ch : text) {
        s.chars.push_back(make_char(static_cast<unsigned char>(ch), x, top, x + advance, top + height));
        x += advance;
    }
    s.text = text;
    s.cleanup();
    return s;
}

inline TextLine make_line(const std::string& text, float x, float top, float height = 10.0f) {
    TextLine l;
    l.spans.push_back(make_span(text, x, top, height));
    l.cleanup();
    return l;
}

}  // namespace model_test
