// The cells of one line of a ruled row as Word writes its table.

#include "formats/word/flow/word_lattice_cells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/text_span.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;

namespace {

bool invisible_code_point(int32_t u) { return utils::is_blank_code_point(u); }

struct VisibleGlyph {
    // Points into the caller's line, so it is usable only while that line's spans stay unchanged.
    const Char* ch = nullptr;
    float font_size = 0.0f;
};

float pen_left(const Char& c) { return std::isfinite(c.origin.x) ? c.origin.x : c.box.left; }
float right_edge(const Char& c) { return std::isfinite(c.loose_right) ? c.loose_right : c.box.right; }
// Runs from pen position to advance edge rather than around the ink; the max keeps the width from
// going negative when the right edge lies left of the pen.
Rect glyph_rect(const Char& c) {
    const float left = pen_left(c);
    return Rect(left, c.box.top, std::max(right_edge(c), left), c.box.bottom);
}
// Whole twentieths of a point, halves away from zero.
double twentieths(double v) { return std::round(v * 20.0); }

}  // namespace

std::vector<Rect> get_docx_lattice_cell_rects(const TextLine& line) {
    std::vector<VisibleGlyph> glyphs;
    for (const auto& span : line.spans) {
        const float size = span.style.font_size;
        // An unusable size becomes 0, which later makes the gap test fall back on box heights.
        const float font_size = (std::isfinite(size) && size > 0.0f) ? size : 0.0f;
        for (const Char& c : span.chars) {
            if (invisible_code_point(c.unicode) || !c.box.is_valid()) continue;
            glyphs.push_back({&c, font_size});
        }
    }
    std::vector<Rect> result;
    if (glyphs.empty()) return result;
    // Gaps are taken between neighbours, so glyphs from all spans must first be in pen order;
    // equal pens keep their span order.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const VisibleGlyph& a, const VisibleGlyph& b) { return pen_left(*a.ch) < pen_left(*b.ch); });

    Rect cell = glyph_rect(*glyphs[0].ch);
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
        const Char& w = *glyphs[i - 1].ch;
        const Char& t = *glyphs[i].ch;
        float f = std::max(glyphs[i - 1].font_size, glyphs[i].font_size);
        // Neither glyph has a usable size, so the lower of the two boxes stands in for it.
        if (!(f > 0.0f)) f = std::min(w.box.height(), t.box.height());
        const double gap = static_cast<double>(pen_left(t)) - static_cast<double>(right_edge(w));
        const bool both_valid = w.box.is_valid() && t.box.is_valid();
        const bool overlap_y = both_valid ? (t.box.top < w.box.bottom && w.box.top < t.box.bottom)
                                          : (t.box.top <= w.box.bottom && w.box.top <= t.box.bottom);
        // Rounding both sides absorbs tiny differences: at size 12 the threshold is 240, so a gap
        // of 11.98 (239.6, rounded to 240) cuts and 11.97 (239) does not.
        if (f > 0.0f && twentieths(gap) >= twentieths(f) && overlap_y) {
            result.push_back(cell);
            cell = glyph_rect(t);
        } else {
            // Glyphs without vertical overlap also land here, however wide their gap.
            cell.union_rect(glyph_rect(t));
        }
    }
    result.push_back(cell);
    return result;
}

}  // namespace quarnel::core
