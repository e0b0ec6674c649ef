#pragma once
// Hand-built paragraphs for the paragraph layout tests: spans of glyphs with origins and boxes,
// lines and blocks with their rects, as the line builder leaves them.

#include <string>
#include <vector>

#include "model/page_model.h"

namespace paragraph_test {

using namespace olvan::common;

// A span of `text` from x, each glyph `advance` wide, boxes from top to top + size, origins on
// the baseline at top + 0.8 size, a line height of 1.2 size.
inline TextSpan span_at(const std::string& text, float x, float top, float advance = 5.0f, float size = 10.0f) {
    TextSpan s;
    s.style.font_size = size;
    s.style.line_height = 1.2f * size;
    for (unsigned char ch : text) {
        Char c;
        c.unicode = ch;
        c.char_code = ch;
        c.box = Rect(x, top, x + advance, top + size);
        c.origin = Point{x, top + 0.8f * size};
        c.ascent = 0.8f * size;
        c.descent = -0.2f * size;
        s.chars.push_back(c);
        x += advance;
    }
    s.text = text;
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.bbox = union_char_boxes(s.chars);
    return s;
}

// A line of "xxxx xxxx ..." glyphs filling [left, right] exactly.
inline TextSpan filled_span(float left, float right, float top, float size = 10.0f) {
    const int count = std::max(1, static_cast<int>((right - left) / 5.0f + 0.5f));
    std::string text;
    for (int i = 0; i < count; ++i) text += (i % 6 == 5 && i + 1 < count) ? ' ' : 'x';
    return span_at(text, left, top, (right - left) / static_cast<float>(count), size);
}

inline TextLine line_of(std::vector<TextSpan> spans) {
    TextLine l;
    l.spans = std::move(spans);
    Rect r;
    for (const auto& s : l.spans) r.union_rect(s.bbox);
    l.bbox = r;
    return l;
}

inline TextLine line_lr(float left, float right, float top, float size = 10.0f) {
    return line_of({filled_span(left, right, top, size)});
}

inline TextObject block_of(std::vector<TextLine> lines, ObjectType type = kParagraph) {
    TextObject t;
    t.type = type;
    Rect r;
    for (const auto& l : lines) r.union_rect(l.bbox);
    t.rect = r;
    t.lines = std::move(lines);
    return t;
}

// Lines with the given (left, right) edges, 14 points apart from top 100.
inline TextObject block_lr(const std::vector<std::pair<float, float>>& edges, ObjectType type = kParagraph) {
    std::vector<TextLine> lines;
    float top = 100.0f;
    for (const auto& [l, r] : edges) {
        lines.push_back(line_lr(l, r, top));
        top += 14.0f;
    }
    return block_of(std::move(lines), type);
}

// "Name" and "Value" in 10 pt text; Value's glyphs start `box_gap` after Name's last box and its
// first origin `origin_gap` after Name's last origin.
inline TextLine name_value(float box_gap, float origin_gap, float top = 100.0f) {
    TextSpan name = span_at("Name", 100.0f, top);  // last glyph box 115..120, origin 115
    TextSpan value = span_at("Value", 120.0f + box_gap, top);
    const float shift = 115.0f + origin_gap - value.chars[0].origin.x;
    for (auto& c : value.chars) c.origin.x += shift;
    return line_of({name, value});
}

}  // namespace paragraph_test
