// Word: the lines of a code listing are paragraphs of their own.
//
// Region detection reads a listing set in a fixed-pitch face like prose: its lines are glued into
// paragraphs (the indent of a nested line then becomes the paragraph's hanging indent or is lost),
// level numbers such as "01" or "05" are taken for list markers, two lines of different indents
// join on one row, and the prose paragraph after the listing is read into its last line. A
// listing's lines keep their own breaks, indents and sizes only when each is a paragraph: every
// such line leaves its block here, before the blocks are split into paragraphs and laid out.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/fitting/curated_font_policy.h"
#include "formats/word/flow/word_page_layout.h"
#include "model/safe_sort.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_blank_unit(int32_t u) { return u == 0 || u == 0x09 || u == 0x20 || u == 0xA0 || u == 0x3000 || u == 0xFEFF; }

bool span_is_blank(const TextSpan& span) {
    if (!span.chars.empty()) {
        return std::all_of(span.chars.begin(), span.chars.end(),
                           [](const auto& c) { return is_blank_unit(c.unicode); });
    }
    return std::all_of(span.text.begin(), span.text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The non-blank text of a span.
std::string visible_text(const TextSpan& span) {
    std::string out;
    for (char c : span.text) {
        if (c != ' ' && c != '\t') out.push_back(c);
    }
    return out;
}

// A line number set before a code line: one to five digits.
bool is_line_number_span(const TextSpan& span) {
    const std::string t = visible_text(span);
    return !t.empty() && t.size() <= 5 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_fixed_pitch_span(const TextSpan& span) {
    return font::CuratedFontPolicy::is_typewriter_face_name(span.style.font_name) ||
           font::CuratedFontPolicy::is_typewriter_face_name(span.style.source_font_name);
}

}  // namespace

// A line of a code listing: unturned, and every visible run is set in a fixed-pitch face, a
// leading line number set in the text face aside. The face is told by its name only: glyphs that
// merely stand on one pitch (figures, a face whose widths are all equal) are no code.
bool WordPageLayout::is_docx_code_line(const TextLine& line) {
    if (std::fabs(line.angle) > 0.001f || !line.is_horizon || line.spans.empty()) return false;
    std::size_t first = 0;
    while (first < line.spans.size() && span_is_blank(line.spans[first])) ++first;
    if (first == line.spans.size()) return false;
    std::size_t from = first;
    if (is_line_number_span(line.spans[first]) && !is_fixed_pitch_span(line.spans[first])) {
        from = first + 1;
        while (from < line.spans.size() && span_is_blank(line.spans[from])) ++from;
        if (from == line.spans.size()) return false;
    }
    for (std::size_t j = from; j < line.spans.size(); ++j) {
        const TextSpan& span = line.spans[j];
        if (span.is_recognised_text()) return false;
        if (!span_is_blank(span) && !is_fixed_pitch_span(span)) return false;
    }
    return true;
}

namespace {

float line_em(const TextLine& line) {
    float em = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (std::isfinite(span.style.font_size)) em = std::max(em, span.style.font_size);
    }
    return em;
}

float line_extent_height(const TextLine& line) {
    float h = line.bbox.is_valid() ? std::max(0.0f, line.bbox.bottom - line.bbox.top) : 0.0f;
    for (const TextSpan& span : line.spans) {
        if (std::isfinite(span.style.font_size)) h = std::max(h, span.style.font_size);
        if (std::isfinite(span.style.line_height) && span.style.line_height > h) h = span.style.line_height;
    }
    return h;
}

// The lines of a list in reading order, each item marker put back in front of its item's first
// line when both stand on one row.
std::vector<TextLine> list_lines(const ListObject& list) {
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        std::vector<TextLine> body = list.item_texts[i].lines;
        const TextObject* marker = i < list.marker_texts.size() ? &list.marker_texts[i] : nullptr;
        if (marker != nullptr && !marker->lines.empty()) {
            const TextLine& m = marker->lines.front();
            if (!body.empty() && olvan::common::is_same_line(m.bbox, body.front().bbox, true)) {
                TextLine& first = body.front();
                first.spans.insert(first.spans.begin(), m.spans.begin(), m.spans.end());
                first.cleanup(false);
            } else {
                body.insert(body.begin(), marker->lines.begin(), marker->lines.end());
            }
        }
        lines.insert(lines.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
        if (i < list.trailing_blocks.size()) {
            for (const TextObject& block : list.trailing_blocks[i]) {
                lines.insert(lines.end(), block.lines.begin(), block.lines.end());
            }
        }
    }
    return lines;
}

// The blanks that stand for the gap between two cells of one listing row: as many as the
// gap holds glyphs of the left cell's pitch (at least one), appended to its last span.
void pad_cell_gap(TextSpan& left, float right_edge_of_gap) {
    if (left.chars.empty() || !left.bbox.is_valid()) return;
    const float pitch = (left.bbox.right - left.bbox.left) / static_cast<float>(left.chars.size());
    if (!(pitch > 0.0f)) return;
    const float gap = right_edge_of_gap - left.bbox.right;
    const int count = std::max(1, static_cast<int>(std::lround(gap / pitch)));
    const olvan::common::Char last = left.chars.back();
    float x = left.bbox.right;
    for (int k = 0; k < count; ++k) {
        olvan::common::Char blank = last;
        blank.unicode = 0x20;
        blank.char_code = 0x20;
        blank.is_generated_space = true;
        blank.box = Rect(x, last.box.top, x + pitch, last.box.bottom);
        blank.origin.x = x;
        blank.loose_right = std::numeric_limits<float>::quiet_NaN();
        blank.source_index = -1;
        left.chars.push_back(blank);
        left.text.push_back(' ');
        x += pitch;
    }
    left.char_count = static_cast<int32_t>(left.chars.size());
    left.bbox.right = std::max(left.bbox.right, std::min(x, right_edge_of_gap));
}

// The rows of an unruled table whose cells hold the lines of a listing (a listing's columns of
// names and pictures read as cells): the lines of one row joined left to right. Empty when the
// table is drawn, holds pictures, or has fewer than two rows.
std::vector<TextLine> table_rows(const olvan::common::TableObject& table) {
    if (!table.strokes.empty() || !table.images.empty() || !table.fills.empty()) return {};
    std::vector<TextLine> lines;
    for (const std::vector<TextObject>& cell : table.cell_texts) {
        for (const TextObject& text : cell) {
            if (!text.inline_images.empty() || std::fabs(text.text_angle) > 0.001f) return {};
            for (const TextLine& line : text.lines) {
                if (line.bbox.is_valid() && !line.spans.empty()) lines.push_back(line);
            }
        }
    }
    olvan::common::safe_stable_sort(lines.begin(), lines.end(),
                                    [](const TextLine& a, const TextLine& b) { return a.bbox.top < b.bbox.top; });
    std::vector<TextLine> rows;
    for (TextLine& line : lines) {
        if (!rows.empty() && olvan::common::is_same_line(rows.back().bbox, line.bbox, true)) {
            rows.back().spans.insert(rows.back().spans.end(), std::make_move_iterator(line.spans.begin()),
                                     std::make_move_iterator(line.spans.end()));
            rows.back().bbox.union_rect(line.bbox, false);
        } else {
            rows.push_back(std::move(line));
        }
    }
    for (TextLine& row : rows) {
        olvan::common::safe_stable_sort(row.spans.begin(), row.spans.end(),
                                        [](const TextSpan& a, const TextSpan& b) { return a.bbox.left < b.bbox.left; });
        for (std::size_t j = 1; j < row.spans.size(); ++j) {
            TextSpan& left = row.spans[j - 1];
            const TextSpan& right = row.spans[j];
            // Only between two fixed-pitch runs: a line number's gap stays for a tab.
            if (is_fixed_pitch_span(left) && is_fixed_pitch_span(right) && !left.chars.empty() &&
                !is_blank_unit(left.chars.back().unicode) && !right.chars.empty() &&
                !is_blank_unit(right.chars.front().unicode) && right.bbox.left > left.bbox.right) {
                pad_cell_gap(left, right.bbox.left);
            }
        }
    }
    if (rows.size() < 2) return {};
    return rows;
}

struct Candidate {
    std::vector<TextLine> lines;
    std::vector<char> code;
    const TextObject* model = nullptr;  // the text whose settings the pieces take
    bool whole_list = false;            // the block is a list: every item takes part
};

bool take_candidate(const PageObject& block, Candidate& out) {
    if (const TextObject* text = block.get_text()) {
        if (!text->inline_images.empty() || std::fabs(text->text_angle) > 0.001f || text->lines.empty()) return false;
        out.lines = text->lines;
        out.model = text;
    } else if (const ListObject* list = block.get_list()) {
        if (!list->inline_images.empty() || !list->list_text.inline_images.empty() || list->item_texts.empty()) {
            return false;
        }
        for (const TextObject& item : list->item_texts) {
            if (!item.inline_images.empty() || std::fabs(item.text_angle) > 0.001f) return false;
        }
        out.lines = list_lines(*list);
        out.model = &list->item_texts.front();
        out.whole_list = true;
        if (out.lines.empty()) return false;
    } else if (const olvan::common::TableObject* table = block.get_table()) {
        out.lines = table_rows(*table);
        if (out.lines.empty()) return false;
        out.whole_list = true;
        for (const std::vector<TextObject>& cell : table->cell_texts) {
            if (!cell.empty()) {
                out.model = &cell.front();
                break;
            }
        }
        if (out.model == nullptr) return false;
    } else {
        return false;
    }
    out.code.clear();
    for (const TextLine& line : out.lines) out.code.push_back(WordPageLayout::is_docx_code_line(line) ? 1 : 0);
    return true;
}

// The blanks of a code line as the source sets them: the text layer gives a run of blanks
// between two words as one (and may cut the line into runs there), while a listing aligns its
// columns with such runs. Between two glyphs of the line's fixed-pitch runs, as many blanks as
// the cells between them hold are put back, at the end of the blank run.
void restore_code_blanks(TextLine& line) {
    struct At {
        std::size_t span = 0, index = 0;
    };
    std::vector<At> glyphs;  // the visible glyphs of fixed-pitch runs, in line order
    for (std::size_t j = 0; j < line.spans.size(); ++j) {
        const TextSpan& span = line.spans[j];
        if (!is_fixed_pitch_span(span)) {
            glyphs.push_back(At{j, std::string::npos});  // a run of another face breaks the count
            continue;
        }
        for (std::size_t k = 0; k < span.chars.size(); ++k) {
            if (!is_blank_unit(span.chars[k].unicode)) glyphs.push_back(At{j, k});
        }
    }
    auto origin = [&](const At& at) { return line.spans[at.span].chars[at.index].origin.x; };
    std::vector<float> steps;
    for (std::size_t g = 1; g < glyphs.size(); ++g) {
        const At& a = glyphs[g - 1];
        const At& b = glyphs[g];
        if (a.index == std::string::npos || b.index == std::string::npos) continue;
        const bool adjacent = a.span == b.span && b.index == a.index + 1;
        const float d = origin(b) - origin(a);
        if (adjacent && std::isfinite(d) && d > 0.0f) steps.push_back(d);
    }
    if (steps.size() < 2) return;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const float pitch = steps[steps.size() / 2];
    if (!(pitch > 0.5f)) return;
    // Blanks to add after glyph `a` (before the next visible glyph), by span and index.
    struct Insert {
        std::size_t span = 0, after = 0, count = 0;
    };
    std::vector<Insert> inserts;
    for (std::size_t g = 1; g < glyphs.size(); ++g) {
        const At& a = glyphs[g - 1];
        const At& b = glyphs[g];
        if (a.index == std::string::npos || b.index == std::string::npos) continue;
        std::size_t blanks = 0;
        std::size_t last_blank_span = a.span, last_blank_index = a.index;
        for (std::size_t j = a.span; j <= b.span; ++j) {
            const auto& chars = line.spans[j].chars;
            const std::size_t from = j == a.span ? a.index + 1 : 0;
            const std::size_t to = j == b.span ? b.index : chars.size();
            for (std::size_t k = from; k < to; ++k) {
                ++blanks;
                last_blank_span = j;
                last_blank_index = k;
            }
        }
        if (blanks == 0) continue;
        const float d = origin(b) - origin(a);
        if (!std::isfinite(d)) continue;
        const long cells = std::lround(d / pitch);
        if (cells - 1 > static_cast<long>(blanks)) {
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(cells - 1) - blanks, 64);
            inserts.push_back(Insert{last_blank_span, last_blank_index, count});
        }
    }
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
        TextSpan& span = line.spans[it->span];
        const olvan::common::Char model = span.chars[it->after];
        olvan::common::Char blank = model;
        blank.is_generated_space = true;
        blank.source_index = -1;
        span.chars.insert(span.chars.begin() + static_cast<std::ptrdiff_t>(it->after + 1), it->count, blank);
    }
    std::vector<char> touched(line.spans.size(), 0);
    for (const Insert& in : inserts) touched[in.span] = 1;
    for (std::size_t j = 0; j < line.spans.size(); ++j) {
        if (!touched[j]) continue;
        TextSpan& span = line.spans[j];
        span.char_count = static_cast<int32_t>(span.chars.size());
        std::string text;
        for (const auto& c : span.chars) utils::StringUtils::append_utf8(text, static_cast<char32_t>(c.unicode));
        span.text = std::move(text);
    }
}

PageObject make_piece(const PageObject& block, const TextObject& model, std::vector<TextLine> lines,
                      olvan::common::ObjectType type) {
    TextObject piece = model;
    piece.type = type;
    piece.number = block.number;
    piece.space_before = piece.space_after = 0.0f;
    piece.first_line_indent = piece.hanging_indent = piece.line_spacing = 0.0f;
    piece.tab_stops.clear();
    piece.inline_images.clear();
    piece.lines = std::move(lines);
    Rect united;
    for (const TextLine& line : piece.lines) united.union_rect(line.bbox, false);
    piece.rect = united;
    if (type == olvan::common::kCode) {
        for (TextLine& line : piece.lines) restore_code_blanks(line);
    }
    if (type == olvan::common::kCode && piece.lines.size() == 1) {
        // A code line keeps the height of its own row: a lone line in a larger leading would
        // otherwise be set larger than its neighbours.
        const float h = line_extent_height(piece.lines.front());
        if (h > 0.0f) {
            piece.line_spacing_rule = olvan::common::kLineSpacingExact;
            piece.line_spacing = h;
            for (TextSpan& span : piece.lines.front().spans) {
                span.visual_size = -1.0f;
                span.style.line_height = h;
            }
        }
    }
    piece.recompute_source_paint_order();
    PageObject object(type, united, block.confidence, block.number);
    object.source_paint_order = block.source_paint_order;
    object.content = std::make_unique<TextObject>(std::move(piece));
    return object;
}

}  // namespace

bool WordPageLayout::split_docx_code_listing_objects(std::vector<PageObject>& blocks) {
    if (blocks.empty()) return false;
    std::vector<Candidate> candidates(blocks.size());
    std::vector<char> usable(blocks.size(), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) usable[b] = take_candidate(blocks[b], candidates[b]) ? 1 : 0;
    auto edge_is_code = [&](std::size_t b, bool first) {
        if (!usable[b] || candidates[b].code.empty()) return false;
        return (first ? candidates[b].code.front() : candidates[b].code.back()) != 0;
    };

    bool changed = false;
    std::vector<PageObject> out;
    out.reserve(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Candidate& c = candidates[b];
        const std::size_t n = c.lines.size();
        const std::size_t codes = usable[b] ? static_cast<std::size_t>(std::count(c.code.begin(), c.code.end(), 1)) : 0;
        if (codes == 0 || (blocks[b].get_table() != nullptr && codes != n)) {
            out.push_back(std::move(blocks[b]));
            continue;
        }
        const bool code_before = b > 0 && edge_is_code(b - 1, false);
        const bool code_after = b + 1 < blocks.size() && edge_is_code(b + 1, true);

        // The code lines that leave the block: all of them when the block is code alone (a
        // single line only when it stands in a listing: next to other code, or read as a list
        // item or heading); else the runs at its top and bottom, when they stand apart from the
        // prose (two lines or more, or a line set in from the prose, in another size, or next to
        // more code), and runs of two lines or more between prose lines.
        std::vector<char> take(n, 0);
        if (codes == n) {
            const bool listed =
                blocks[b].type == olvan::common::kOrderedList || blocks[b].type == olvan::common::kUnorderedList;
            if (n >= 2 || code_before || code_after || listed) std::fill(take.begin(), take.end(), 1);
        } else if (!c.whole_list || (blocks[b].get_list() != nullptr && blocks[b].get_list()->item_texts.size() == 1)) {
            float prose_left = std::numeric_limits<float>::max();
            float prose_em = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                if (c.code[i] || !c.lines[i].bbox.is_valid()) continue;
                prose_left = std::min(prose_left, c.lines[i].bbox.left);
                prose_em = std::max(prose_em, line_em(c.lines[i]));
            }
            auto apart = [&](std::size_t i, bool neighbour) {
                const TextLine& line = c.lines[i];
                const float em = std::max(line_em(line), 1.0f);
                if (neighbour) return true;
                if (line.bbox.is_valid() && prose_left < std::numeric_limits<float>::max() &&
                    line.bbox.left - prose_left >= 1.5f * em) {
                    return true;
                }
                return prose_em > 0.0f && std::fabs(line_em(line) - prose_em) >= 0.5f;
            };
            std::size_t top = 0;
            while (top < n && c.code[top]) ++top;
            std::size_t bottom = n;
            while (bottom > top && c.code[bottom - 1]) --bottom;
            // Two code lines or more in a row are a listing of their own: prose never runs on
            // over whole lines set in the fixed-pitch face.
            bool top_apart = top > 0;
            for (std::size_t i = 0; i < top && top_apart && top < 2; ++i) top_apart = apart(i, code_before);
            bool bottom_apart = bottom < n;
            for (std::size_t i = bottom; i < n && bottom_apart && n - bottom < 2; ++i)
                bottom_apart = apart(i, code_after);
            if (top_apart) std::fill(take.begin(), take.begin() + static_cast<std::ptrdiff_t>(top), 1);
            if (bottom_apart) std::fill(take.begin() + static_cast<std::ptrdiff_t>(bottom), take.end(), 1);
            // So are such runs between prose lines: the prose before and after stay apart.
            for (std::size_t i = top; i < bottom;) {
                std::size_t end = i;
                while (end < bottom && c.code[end]) ++end;
                if (end - i >= 2)
                    std::fill(take.begin() + static_cast<std::ptrdiff_t>(i),
                              take.begin() + static_cast<std::ptrdiff_t>(end), 1);
                i = end > i ? end : i + 1;
            }
        }
        if (std::find(take.begin(), take.end(), 1) == take.end()) {
            out.push_back(std::move(blocks[b]));
            continue;
        }
        changed = true;
        const TextObject model = *c.model;
        const PageObject& block = blocks[b];
        const olvan::common::ObjectType rest_type =
            c.whole_list || block.type == olvan::common::kCode ? olvan::common::kParagraph : block.type;
        std::vector<TextLine> rest;
        auto flush_rest = [&]() {
            if (rest.empty()) return;
            out.push_back(make_piece(block, model, std::move(rest), rest_type));
            rest.clear();
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (!take[i]) {
                rest.push_back(std::move(c.lines[i]));
                continue;
            }
            flush_rest();
            std::vector<TextLine> one;
            one.push_back(std::move(c.lines[i]));
            out.push_back(make_piece(block, model, std::move(one), olvan::common::kCode));
        }
        flush_rest();
    }
    blocks = std::move(out);
    return changed;
}

}  // namespace quarnel::core
