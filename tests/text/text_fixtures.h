// Page models built by the text-output tests: text blocks of given lines, tables of given cells,
// lists, catalogues and pictures placed in one section of one column.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/page_model.h"

namespace text_fixtures {

using namespace olvan::common;

// A span of `text` whose chars carry the code points of the UTF-8 text.
inline TextSpan span(const std::string& text) {
    TextSpan s;
    s.text = text;
    Char c;
    c.unicode = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    s.chars.push_back(c);
    return s;
}

inline TextLine line(const std::string& text) {
    TextLine l;
    l.spans.push_back(span(text));
    return l;
}

inline TextObject block(const std::vector<std::string>& lines, ObjectType type = kParagraph,
                        Rect rect = Rect{10, 20, 200, 40}, float confidence = 0.9f) {
    TextObject t;
    t.type = type;
    t.rect = rect;
    t.confidence = confidence;
    for (const auto& l : lines) t.lines.push_back(line(l));
    return t;
}

inline PageObject text_block(const std::vector<std::string>& lines, ObjectType type = kParagraph,
                             Rect rect = Rect{10, 20, 200, 40}) {
    PageObject p(type, rect, 0.9f);
    *p.get_text() = block(lines, type, rect);
    return p;
}

// A table of `cols` columns; each cell (position, its paragraphs) in the order given.
inline PageObject table_block(int rows, int cols,
                              const std::vector<std::pair<CellPosition, std::vector<std::string>>>& cells,
                              Rect rect = Rect{10, 100, 310, 200}) {
    PageObject p(kStandardTable, rect, 0.8f);
    TableObject* t = p.get_table();
    t->rows = rows;
    t->cols = cols;
    for (const auto& [pos, texts] : cells) {
        const float w = (rect.right - rect.left) / static_cast<float>(cols);
        const float h = (rect.bottom - rect.top) / static_cast<float>(rows);
        const Rect box{rect.left + w * static_cast<float>(pos.start_col - 1),
                       rect.top + h * static_cast<float>(pos.start_row - 1),
                       rect.left + w * static_cast<float>(pos.end_col), rect.top + h * static_cast<float>(pos.end_row)};
        t->cell_positions.emplace_back(pos, box);
        std::vector<TextObject> blocks;
        for (const auto& s : texts) blocks.push_back(block({s}, kParagraph, box));
        t->cell_texts.push_back(std::move(blocks));
    }
    return p;
}

inline CellPosition cell(int row, int col, int end_row = -1, int end_col = -1) {
    return CellPosition{row, end_row < 0 ? row : end_row, col, end_col < 0 ? col : end_col};
}

// A picture of w x h pixels, grey, placed at `rect`.
inline ImageObject picture(Rect rect, int w = 8, int h = 6) {
    ImageObject img;
    img.rect = rect;
    img.pixel_width = w;
    img.pixel_height = h;
    img.channels = 3;
    img.pixel_layout = 1;
    img.pixels.assign(static_cast<std::size_t>(w * h * 3), 128);
    return img;
}

inline PageObject picture_block(Rect rect) {
    PageObject p(kFigure, rect, 1.0f);
    *p.get_image() = picture(rect);
    return p;
}

// A page of 612 x 792 points with one section of one column holding `objects`.
inline Page page_of(std::vector<PageObject> objects, int page_index = 1) {
    Page page;
    page.page_index = page_index;
    page.width = 612.0f;
    page.height = 792.0f;
    Section section;
    section.columns.emplace_back();
    section.columns.back().objects = std::move(objects);
    page.sections.push_back(std::move(section));
    return page;
}

}  // namespace text_fixtures
