// Word: displayed formulas in text frames, cut into pieces that each stand at their source
// place.

#include "formats/word/flow/word_formula_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_upright(float angle) { return std::fabs(angle) < 0.001f; }

// The size a glyph of the span is drawn at: its source size, else its style's.
float glyph_size(const TextSpan& span) {
    const float s = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
    return std::isfinite(s) && s > 0.0f ? s : 0.0f;
}

bool is_ink(const Char& c) { return !quarnel::utils::is_blank_code_point(c.unicode) && c.box.is_valid(); }

// The baseline a glyph stands on; a glyph hanging from an origin in the top quarter of its box
// (the pieces of a tall brace or bracket) stands on its box's bottom, where a text face draws it.
float baseline_of(const Char& c) {
    if (!std::isfinite(c.origin.y) || c.origin.y <= 0.0f) return c.box.bottom;
    return c.origin.y < c.box.top + 0.25f * c.box.height() ? c.box.bottom : c.origin.y;
}

// A block the pass may cut: upright native text lines, nothing but glyphs in them (a run that
// starts at a tab stop is cut like any other: its piece stands at the run's own place).
bool is_plain_native_block(const TextObject& text) {
    if (text.lines.empty() || text.is_flow_spacer || !text.inline_images.empty() || !is_upright(text.text_angle))
        return false;
    for (const TextLine& line : text.lines) {
        if (!line.is_horizon || !is_upright(line.angle)) return false;
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text() || !span.overlays.empty() || !is_upright(span.angle)) return false;
        }
    }
    return true;
}

struct Glyph {
    const Char* c = nullptr;
    float size = 0.0f;
    float baseline = 0.0f;
};

std::vector<Glyph> ink_glyphs(const TextLine& line) {
    std::vector<Glyph> out;
    for (const TextSpan& span : line.spans) {
        const float size = glyph_size(span);
        if (size <= 0.0f) continue;
        for (const Char& c : span.chars) {
            if (is_ink(c)) out.push_back({&c, size, baseline_of(c)});
        }
    }
    return out;
}

// The baseline of a line's body: the one most of its glyphs of the largest size stand on.
std::pair<float, float> main_baseline(const std::vector<Glyph>& glyphs) {
    float largest = 0.0f;
    for (const Glyph& g : glyphs) largest = std::max(largest, g.size);
    const auto body = [largest](const Glyph& g) { return g.size >= largest - 0.5f; };
    std::size_t best = 0, best_count = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (!body(glyphs[i])) continue;
        std::size_t n = 0;
        for (const Glyph& g : glyphs) {
            if (body(g) && std::fabs(g.baseline - glyphs[i].baseline) <= 0.5f) ++n;
        }
        if (n > best_count) {
            best = i;
            best_count = n;
        }
    }
    return {glyphs[best].baseline, glyphs[best].size};
}

bool line_cannot_flow(const std::vector<Glyph>& glyphs) {
    if (glyphs.size() < 2) return false;
    const auto [base, size] = main_baseline(glyphs);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& a = glyphs[i];
        // A delimiter or a piece of a fraction far off the line's baseline.
        if (std::fabs(a.baseline - base) > 0.6f * size) return true;
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
            const Glyph& b = glyphs[j];
            const float overlap = std::min(a.c->box.right, b.c->box.right) - std::max(a.c->box.left, b.c->box.left);
            const float narrower = std::min(a.c->box.width(), b.c->box.width());
            // One glyph over the other: a numerator over its denominator, a superscript over a
            // subscript.
            if (narrower > 0.0f && overlap > 0.5f * narrower &&
                std::fabs(a.baseline - b.baseline) > 0.3f * std::max(a.size, b.size))
                return true;
        }
    }
    return false;
}

bool bands_shared(const TextLine& a, const TextLine& b) {
    if (!a.bbox.is_valid() || !b.bbox.is_valid()) return false;
    const float overlap = std::min(a.bbox.bottom, b.bbox.bottom) - std::max(a.bbox.top, b.bbox.top);
    return overlap > 0.5f * std::min(a.bbox.height(), b.bbox.height());
}

// The glyphs of one piece as spans cut from the source spans.
struct PieceBuilder {
    std::vector<TextSpan> spans;
    float baseline = 0.0f;
    float size = 0.0f;
    Rect last_ink;
    bool has_ink = false;
    const TextSpan* from = nullptr;  // the source span of the last run

    void add(const TextSpan& source, const Char& c, bool ink) {
        if (spans.empty() || from != &source) {
            TextSpan s = source;
            s.chars.clear();
            s.overlays.clear();
            s.text.clear();
            s.is_tab = false;
            s.tab_count = 0;
            s.style = plain_style(source);
            spans.push_back(std::move(s));
            from = &source;
        }
        Char k = c;
        if (ink) k.origin.y = baseline_of(c);
        spans.back().chars.push_back(k);
        if (ink) {
            if (!has_ink) {
                baseline = baseline_of(c);
                size = glyph_size(source);
            }
            has_ink = true;
            last_ink = c.box;
        }
    }

    // The style of a run written on its own baseline: raised or lowered text as plain text of
    // its glyphs' size.
    static olvan::common::Style plain_style(const TextSpan& source) {
        olvan::common::Style st = source.style;
        if (st.superscript || st.subscript) {
            st.superscript = false;
            st.subscript = false;
            if (source.source_font_size > 0.0f && std::isfinite(source.source_font_size))
                st.font_size = source.source_font_size;
        }
        st.baseline_shift = 0.0f;
        return st;
    }
};

bool starts_new_piece(const PieceBuilder& piece, const Glyph& g) {
    if (!piece.has_ink) return false;
    if (std::fabs(g.baseline - piece.baseline) > std::max(0.75f, 0.15f * piece.size)) return true;
    if (std::fabs(g.size - piece.size) > 0.75f) return true;
    const Rect& box = g.c->box;
    const float narrower = std::min(box.width(), piece.last_ink.width());
    if (box.left < piece.last_ink.right - 0.5f * std::max(narrower, 0.0f)) return true;
    return box.left - piece.last_ink.right > 0.6f * std::max(g.size, piece.size);
}

PageObject make_piece(const PageObject& block, const TextObject& proto, PieceBuilder&& piece) {
    TextLine line;
    line.angle = 0.0f;
    line.is_horizon = true;
    for (TextSpan& s : piece.spans) {
        if (s.chars.empty()) continue;
        s.first_source_index = s.chars.front().source_index >= 0 ? s.chars.front().source_index : s.first_source_index;
        s.cleanup();
        s.rebuild_text();
        if (!s.chars.empty()) line.spans.push_back(std::move(s));
    }
    // Blanks at the piece's end would only push its box out; blanks between its runs stay.
    while (!line.spans.empty()) {
        TextSpan& last = line.spans.back();
        while (!last.chars.empty() && quarnel::utils::is_blank_code_point(last.chars.back().unicode))
            last.chars.pop_back();
        if (!last.chars.empty()) {
            last.cleanup();
            last.rebuild_text();
            break;
        }
        line.spans.pop_back();
    }
    Rect box;
    for (const TextSpan& s : line.spans) box.union_rect(s.bbox);
    line.bbox = box;

    auto text = std::make_unique<TextObject>(proto);
    text->type = olvan::common::kParagraph;
    text->rect = box;
    text->lines.push_back(std::move(line));
    text->horizontal_alignment = olvan::common::kAlignLeft;
    text->left_indent = 0.0f;
    text->right_indent = 0.0f;
    text->first_line_indent = 0.0f;
    text->hanging_indent = 0.0f;
    text->force_first_line_indent = false;
    text->force_hanging_indent = false;
    text->space_before = 0.0f;
    text->space_after = 0.0f;
    text->tab_stops.clear();
    text->text_frame_rect = Rect{};
    text->recompute_source_paint_order();

    PageObject out(olvan::common::kParagraph, box, block.confidence, block.number);
    out.source_paint_order = block.source_paint_order;
    out.content = std::move(text);
    return out;
}

bool is_cuttable_type(olvan::common::ObjectType type) {
    return type == olvan::common::kParagraph || type == olvan::common::kTitle || type == olvan::common::kFormula ||
           type == olvan::common::kUnknow;
}

// The baseline most ink glyphs of a span stand on.
float span_baseline(const TextSpan& span, float fallback) {
    for (const Char& c : span.chars) {
        if (is_ink(c)) return baseline_of(c);
    }
    return fallback;
}

}  // namespace

namespace {

// Runs of a line off its row's baseline stand raised or lowered on it; true when one moved.
bool shift_runs_to_source_baselines(TextLine& line, float base) {
    bool moved = false;
    for (TextSpan& span : line.spans) {
        if (span.chars.empty() || span.style.superscript || span.style.subscript) continue;
        const float shift = base - span_baseline(span, base);
        if (std::fabs(shift) > std::max(0.75f, 0.15f * glyph_size(span))) {
            span.style.baseline_shift = shift;
            moved = true;
        }
    }
    return moved;
}

// True when a background or a rule of the table is drawn: such a table stays a table.
bool table_draws_anything(const olvan::common::TableObject& table) {
    if (!table.fills.empty() || !table.strokes.empty() || !table.images.empty()) return true;
    for (const olvan::common::CellBorderInfo& b : table.cell_borders) {
        if (b.top.is_drawn() || b.bottom.is_drawn() || b.left.is_drawn() || b.right.is_drawn()) return true;
    }
    for (const olvan::common::Color& c : table.cell_backgrounds) {
        if (c.a > 0 && (c.r < 255 || c.g < 255 || c.b < 255)) return true;
    }
    return false;
}

// A paragraph block of one text of a cell, at the text's own place.
PageObject cell_text_block(const PageObject& table_block, TextObject&& text) {
    Rect box;
    for (const TextLine& line : text.lines) box.union_rect(line.bbox);
    auto content = std::make_unique<TextObject>(std::move(text));
    content->type = olvan::common::kParagraph;
    content->rect = box;
    content->horizontal_alignment = olvan::common::kAlignLeft;
    content->left_indent = 0.0f;
    content->right_indent = 0.0f;
    content->first_line_indent = 0.0f;
    content->hanging_indent = 0.0f;
    content->force_first_line_indent = false;
    content->force_hanging_indent = false;
    content->space_before = 0.0f;
    content->space_after = 0.0f;
    content->tab_stops.clear();
    content->text_frame_rect = Rect{};
    content->recompute_source_paint_order();
    PageObject out(olvan::common::kParagraph, box, table_block.confidence, table_block.number);
    out.source_paint_order = table_block.source_paint_order;
    out.content = std::move(content);
    return out;
}

}  // namespace

bool place_docx_cell_formula_runs(std::vector<TextObject>& texts) {
    if (texts.empty()) return false;
    std::vector<Glyph> all;
    Rect band;
    std::size_t inked = 0;
    for (const TextObject& text : texts) {
        if (!is_plain_native_block(text)) return false;
        bool has_ink = false;
        for (const TextLine& line : text.lines) {
            std::vector<Glyph> g = ink_glyphs(line);
            if (g.empty()) continue;
            has_ink = true;
            for (const Glyph& x : g) band.union_rect(x.c->box);
            all.insert(all.end(), g.begin(), g.end());
        }
        if (has_ink) ++inked;
    }
    if (all.size() < 2) return false;
    const auto [base, size] = main_baseline(all);
    if (size <= 0.0f) return false;
    // One row: the glyphs no taller than a row of the row's size with its scripts, and every
    // line's own baseline near the row's.
    if (band.height() > 1.6f * size) return false;
    for (const TextObject& text : texts) {
        for (const TextLine& line : text.lines) {
            std::vector<Glyph> g = ink_glyphs(line);
            if (!g.empty() && std::fabs(main_baseline(g).first - base) > 0.75f * size) return false;
        }
    }
    if (inked < 2) {
        // One text: only a line whose glyphs cannot flow on one baseline (a fraction) moves.
        for (TextObject& text : texts) {
            if (text.lines.size() != 1 || !line_cannot_flow(ink_glyphs(text.lines.front()))) continue;
            return shift_runs_to_source_baselines(text.lines.front(), base);
        }
        return false;
    }
    TextLine joined;
    joined.angle = 0.0f;
    joined.is_horizon = true;
    for (TextObject& text : texts) {
        for (TextLine& line : text.lines) {
            for (TextSpan& span : line.spans) {
                if (!span.chars.empty()) joined.spans.push_back(std::move(span));
            }
        }
    }
    shift_runs_to_source_baselines(joined, base);
    std::stable_sort(joined.spans.begin(), joined.spans.end(),
                     [](const TextSpan& a, const TextSpan& b) { return a.bbox.left < b.bbox.left; });
    Rect box;
    for (const TextSpan& s : joined.spans) box.union_rect(s.bbox);
    joined.bbox = box;
    TextObject first = std::move(texts.front());
    first.lines.clear();
    first.lines.push_back(std::move(joined));
    first.rect = box;
    first.recompute_source_paint_order();
    texts.clear();
    texts.push_back(std::move(first));
    return true;
}

bool is_docx_formula_text_block(const TextObject& text) {
    if (!is_plain_native_block(text)) return false;
    std::vector<std::vector<Glyph>> glyphs;
    glyphs.reserve(text.lines.size());
    for (const TextLine& line : text.lines) glyphs.push_back(ink_glyphs(line));
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        for (std::size_t j = i + 1; j < text.lines.size(); ++j) {
            if (bands_shared(text.lines[i], text.lines[j])) return true;
        }
        if (line_cannot_flow(glyphs[i])) return true;
        // A line that stands wholly beside the line above it (an equation number after its
        // row, a brace piece before it) is no next line of a paragraph.
        if (i > 0 && !glyphs[i].empty() && !glyphs[i - 1].empty()) {
            const Rect& above = text.lines[i - 1].bbox;
            const Rect& here = text.lines[i].bbox;
            if (here.left >= above.right || here.right <= above.left) return true;
        }
    }
    // Two lines closer than any line pitch of their type (the rows of cases beside an equation
    // number between them), or a glyph of another line that stands on a line's band: the
    // denominator under a numerator raised in the line above.
    // Each line's baseline is looked for once, not once for every other line.
    std::vector<std::pair<float, float>> baselines(text.lines.size());
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        if (!glyphs[i].empty()) baselines[i] = main_baseline(glyphs[i]);
    }
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        if (glyphs[i].empty()) continue;
        const auto [base, size] = baselines[i];
        const Rect& band = text.lines[i].bbox;
        for (std::size_t j = 0; j < text.lines.size(); ++j) {
            if (j == i || glyphs[j].empty()) continue;
            const auto [other, other_size] = baselines[j];
            if (std::fabs(other - base) < 0.75f * std::max(size, other_size)) return true;
            for (const Glyph& g : glyphs[j]) {
                const bool under = g.c->box.right > band.left && g.c->box.left < band.right;
                if (under && std::fabs(g.baseline - base) < 0.55f * size) return true;
            }
        }
    }
    return false;
}

std::vector<PageObject> cut_docx_formula_block_into_pieces(const PageObject& block) {
    std::vector<PageObject> out;
    const TextObject* text = block.get_text();
    if (text == nullptr) return out;
    TextObject proto(*text);
    proto.lines.clear();
    proto.inline_images.clear();
    for (const TextLine& line : text->lines) {
        PieceBuilder piece;
        for (const TextSpan& span : line.spans) {
            const float size = glyph_size(span);
            for (const Char& c : span.chars) {
                const bool ink = size > 0.0f && is_ink(c);
                if (ink && starts_new_piece(piece, Glyph{&c, size, baseline_of(c)})) {
                    out.push_back(make_piece(block, proto, std::move(piece)));
                    piece = PieceBuilder{};
                }
                // Blanks before the first glyph of a piece belong to no one.
                if (ink || piece.has_ink) piece.add(span, c, ink);
            }
        }
        if (piece.has_ink) out.push_back(make_piece(block, proto, std::move(piece)));
    }
    std::erase_if(out, [](const PageObject& p) {
        const TextObject* t = p.get_text();
        return t == nullptr || t->lines.empty() || t->lines.front().spans.empty();
    });
    return out;
}

bool is_docx_formula_table(const PageObject& block) {
    const olvan::common::TableObject* table = block.get_table();
    if (table == nullptr || block.type != olvan::common::kUnstandardTable || table_draws_anything(*table)) return false;
    for (const std::vector<TextObject>& cell : table->cell_texts) {
        if (cell.size() < 2) continue;
        TextObject joined;
        for (const TextObject& text : cell) {
            if (!is_plain_native_block(text)) return false;
            joined.lines.insert(joined.lines.end(), text.lines.begin(), text.lines.end());
        }
        if (is_docx_formula_text_block(joined)) return true;
    }
    return false;
}

std::vector<PageObject> docx_formula_table_blocks(const PageObject& block) {
    std::vector<PageObject> out;
    const olvan::common::TableObject* table = block.get_table();
    if (table == nullptr) return out;
    for (const std::vector<TextObject>& cell : table->cell_texts) {
        for (const TextObject& text : cell) {
            TextObject copy = text;
            std::erase_if(copy.lines, [](const TextLine& l) { return l.spans.empty() || !l.bbox.is_valid(); });
            if (copy.lines.empty()) continue;
            // Each run of the text on one baseline with no wide gap inside stands at its own
            // place: the quad before a case's condition is not stretched into the glyphs.
            PageObject whole = cell_text_block(block, std::move(copy));
            std::vector<PageObject> pieces = cut_docx_formula_block_into_pieces(whole);
            if (pieces.empty()) {
                out.push_back(std::move(whole));
                continue;
            }
            for (PageObject& p : pieces) out.push_back(std::move(p));
        }
    }
    return out;
}

int place_docx_formula_pieces_in_frames(Page& page) {
    int cut = 0;
    for (FatObject& frame : page.fat_objects) {
        if (frame.is_single_column) continue;
        std::vector<PageObject> objects;
        objects.reserve(frame.objects.size());
        // A borderless table holding a displayed formula: its texts stand as blocks of their own,
        // which the cut below takes like any other.
        std::vector<PageObject> blocks;
        blocks.reserve(frame.objects.size());
        for (PageObject& block : frame.objects) {
            if (!is_docx_formula_table(block)) {
                blocks.push_back(std::move(block));
                continue;
            }
            ++cut;
            for (PageObject& b : docx_formula_table_blocks(block)) blocks.push_back(std::move(b));
        }
        frame.objects = std::move(blocks);
        for (PageObject& block : frame.objects) {
            if (olvan::common::TableObject* table = block.get_table()) {
                for (std::vector<TextObject>& cell : table->cell_texts) {
                    if (place_docx_cell_formula_runs(cell)) ++cut;
                }
            }
            const TextObject* text = block.get_text();
            if (text == nullptr || !is_cuttable_type(block.type) || !is_docx_formula_text_block(*text)) {
                objects.push_back(std::move(block));
                continue;
            }
            std::vector<PageObject> pieces = cut_docx_formula_block_into_pieces(block);
            if (pieces.empty()) {
                objects.push_back(std::move(block));
                continue;
            }
            ++cut;
            for (PageObject& p : pieces) objects.push_back(std::move(p));
        }
        frame.objects = std::move(objects);
    }
    return cut;
}

}  // namespace quarnel::core
