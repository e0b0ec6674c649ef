// Word's steps of the line fitting around a block's runs: symbol bullets written as the bullets
// they stand for, runs set below the baseline kept lowered, and a table cell's texts fitted in the
// width of its grid columns.

#include "formats/word/fitting/word_fitted_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "lists/list_utils.h"
#include "model/page_model.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// The median of `v` (the upper one of an even count); `v` is reordered.
float upper_median_in_place(std::vector<float>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

// A run the page sets smaller than its line and below the line's baseline (an index set in
// a size of its own) keeps its drop as a lowered position: without one Word prints it on the
// baseline. It keeps its size too: a subscript mark would shrink it a second time.
void lower_docx_dropped_index_runs(std::vector<TextLine>& lines) {
    auto visible = [](const Char& c) {
        return !utils::is_blank_code_point(c.unicode) && std::isfinite(c.origin.y) && c.box.is_valid();
    };
    for (TextLine& line : lines) {
        if (!line.is_horizon || line.spans.size() < 2) continue;
        float host = 0.0f;
        for (const TextSpan& s : line.spans) {
            if (s.style.superscript || s.style.subscript || !positive_finite(s.style.font_size)) continue;
            if (std::any_of(s.chars.begin(), s.chars.end(), visible)) host = std::max(host, s.style.font_size);
        }
        if (!(host > 0.0f)) continue;
        std::vector<float> base;
        for (const TextSpan& s : line.spans) {
            if (s.style.font_size < 0.9f * host) continue;
            for (const Char& c : s.chars) {
                if (visible(c)) base.push_back(c.origin.y);
            }
        }
        if (base.empty()) continue;
        const float baseline = upper_median_in_place(base);
        for (TextSpan& s : line.spans) {
            const float size = s.style.font_size;
            if (s.is_recognised_text() || s.style.superscript || s.style.subscript || s.direction == 2 ||
                std::fabs(s.angle) > olvan::common::kAngleTolerance || !(std::fabs(s.style.baseline_shift) <= 0.01f) ||
                !(size >= 0.4f * host && size <= 0.85f * host)) {
                continue;
            }
            std::vector<float> own;
            for (const Char& c : s.chars) {
                if (visible(c)) own.push_back(c.origin.y);
            }
            if (own.empty()) continue;
            const float drop = upper_median_in_place(own) - baseline;
            if (drop > std::max(0.08f * size, 0.5f) && drop < 0.6f * host) s.style.baseline_shift = -drop;
        }
    }
}

// Bullets written in a symbol font are written as the Unicode bullets they stand for; a
// bullet text whose code points do not match the run's chars one to one is left alone.
void normalize_docx_symbol_list_bullets(std::vector<TextLine>& lines) {
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            if (span.text.empty() || !utils::IsSymbolFontForList(span.style.font_name)) continue;
            const std::string normalized = utils::NormalizeListBulletText(span.text, span.style.font_name);
            if (normalized == span.text) continue;
            if (span.chars.empty()) {
                span.text = normalized;
                continue;
            }
            const std::wstring wide = utils::StringUtils::utf8_to_wide(normalized);
            if (wide.size() != span.chars.size()) continue;
            for (std::size_t i = 0; i < wide.size(); ++i) {
                Char& c = span.chars[i];
                c.unicode = static_cast<int32_t>(wide[i]);
                if (c.aux_code != 0) c.aux_code = c.unicode;
                c.keep = true;
            }
            span.rebuild_text();
        }
    }
}

Rect docx_cell_fitting_box(const TableObject& table, const CellPosition& position, const Rect& cell) {
    Rect box = cell;
    const auto columns = static_cast<int64_t>(table.col_widths.size());
    if (table.rect.is_valid() && position.start_col > 0 && position.start_col <= position.end_col &&
        position.end_col <= columns) {
        float x = table.rect.left;
        for (int32_t c = 0; c + 1 < position.start_col; ++c) x += static_cast<float>(table.col_widths[c]);
        float w = 0.0f;
        for (int32_t c = position.start_col - 1; c < position.end_col; ++c) {
            w += static_cast<float>(table.col_widths[c]);
        }
        if (w > 0.0f) {
            box.left = x;
            box.right = x + w;
        }
    }
    return box;
}

}  // namespace quarnel::core
