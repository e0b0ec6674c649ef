// Paragraph layout of 2,000 paragraphs of 8 lines (80 glyphs a line): alignment, indents, tab
// stops, line breaks and line spacing, for Word and for the other formats.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "formats/word/analysis/word_analysis_steps.h"
#include "paragraphs/text_parser.h"

using namespace olvan::common;

namespace {

// A line of words from `left` to `right`, 10-point glyphs with origins and boxes.
TextLine make_line(float left, float right, float top) {
    TextLine line;
    TextSpan span;
    span.style.font_size = 10.0f;
    span.style.line_height = 11.5f;
    const int count = 80;
    // The glyph count is fixed, so the width of the line sets the advance: 72 to 540 gives 468 /
    // 80 = 5.85 points, and a last line of 150 points gives 1.875.
    const float advance = (right - left) / count;
    for (int i = 0; i < count; ++i) {
        Char c;
        // Every seventh glyph is a space (i = 6, 13, 20 and so on), which makes words of six
        // letters.
        c.unicode = (i % 7 == 6) ? ' ' : 'a' + i % 26;
        c.box = Rect(left + i * advance, top, left + (i + 1) * advance, top + 10.0f);
        c.origin = Point{c.box.left, top + 8.0f};
        span.chars.push_back(c);
    }
    span.char_count = count;
    for (const Char& c : span.chars) span.bbox.union_rect(c.box);
    span.text.assign(count, 'a');
    line.spans.push_back(span);
    line.bbox = span.bbox;
    return line;
}

// The four shapes take turns by p % 4, so 2,000 paragraphs hold 500 of each; shape 0 keeps the
// full width from 72 to 540.
std::vector<TextObject> make_paragraphs(int count) {
    std::vector<TextObject> out;
    for (int p = 0; p < count; ++p) {
        TextObject t;
        const int shape = p % 4;
        for (int i = 0; i < 8; ++i) {
            float left = 72.0f, right = 540.0f;
            // Both edges move in by the same 0, 20 or 40 points, so the middle of the line stays
            // at 306.
            if (shape == 1) left = 72.0f + 20.0f * (i % 3), right = 540.0f - 20.0f * (i % 3);  // centred
            // The right edge steps through 540, 503, 466 and 429, then repeats.
            if (shape == 2) right = 540.0f - 37.0f * ((i * 5) % 4);                            // ragged
            if (shape == 3 && i == 0) left = 96.0f;                                            // indented
            // Must follow the shape cases, because it replaces their right edge and measures from
            // their left one.
            if (i == 7) right = left + 150.0f;
            t.lines.push_back(make_line(left, right, 100.0f + 14.0f * i));
        }
        for (const TextLine& l : t.lines) t.rect.union_rect(l.bbox);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

int main() {
    const std::vector<TextObject> source = make_paragraphs(2000);
    const Rect column(72.0f, 72.0f, 540.0f, 720.0f);
    using clock = std::chrono::steady_clock;
    olvan::common::LayoutNeeds word_flow;
    word_flow.word_flow = true;
    word_flow.steps = &quarnel::core::word_analysis_steps();
    for (const olvan::common::LayoutNeeds& needs : {word_flow, olvan::common::LayoutNeeds{}}) {
        double best = 1e9;
        int aligned[7] = {0};
        for (int round = 0; round < 3; ++round) {
            // Layout writes its result into the paragraphs, so each round starts from a fresh
            // copy, made before the clock starts.
            std::vector<TextObject> work = source;
            const auto t0 = clock::now();
            for (TextObject& t : work) quarnel::core::TextParser::process_layout(column, 0.0f, needs, &t, false);
            best = std::min(best, std::chrono::duration<double, std::milli>(clock::now() - t0).count());
            // Cleared in each round, so the printed counts cover one pass over the paragraphs and
            // not three.
            std::fill(std::begin(aligned), std::end(aligned), 0);
            for (const TextObject& t : work) ++aligned[t.horizontal_alignment];
        }
        std::printf("%s: 2000 paragraphs of 8 lines laid out in %.1f ms (left %d, centre %d, right %d, justify %d)\n",
                    needs.word_flow ? "Word" : "HTML", best, aligned[0], aligned[1], aligned[2], aligned[3]);
    }
    return 0;
}
