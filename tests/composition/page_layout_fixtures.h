#pragma once
// Blocks and pages for the page layout tests, and the check that every glyph and picture of a
// page ends in exactly one place of its laid-out structure.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../layout/line_fixtures.h"
#include "model/page_model.h"

namespace page_layout_test {

using namespace olvan::common;

// Every glyph made here gets its own source index, so that it can be followed through merges,
// moves and scaling.
inline int32_t next_glyph_id() {
    static int32_t id = 0;
    return ++id;
}

// A text block of one line per entry (text, top), all starting at `left`.
inline PageObject text_block(const std::vector<std::pair<std::string, float>>& lines, float left,
                             ObjectType type = kParagraph, float size = 10.0f) {
    auto text = std::make_unique<TextObject>();
    for (const auto& [s, top] : lines) {
        TextLine line;
        line.is_horizon = true;
        line.spans.push_back(line_test::span(s, left, top, size));
        for (auto& c : line.spans.back().chars) c.source_index = next_glyph_id();
        line.bbox = line.spans.back().bbox;
        text->rect.union_rect(line.bbox);
        text->lines.push_back(std::move(line));
    }
    PageObject block(type, text->rect, 0.9f);
    text->type = type;
    block.content = std::move(text);
    return block;
}

// An image block; `id` is kept in `pixel_width` to tell pictures apart.
inline PageObject image_block(const Rect& rect, int id, ImageWrapType wrap = kWrapBehindText) {
    PageObject block(kFigure, rect, 0.9f);
    ImageObject* image = block.get_image();
    image->rect = rect;
    image->wrap_type = wrap;
    image->pixel_width = id;
    return block;
}

// What a page holds: every glyph (code point and box) and every picture id, counted.
struct Inventory {
    std::map<std::pair<int32_t, int32_t>, int> glyphs;  // (source index, code point)
    std::map<int, int> pictures;
    bool operator==(const Inventory&) const = default;
};

inline void add_text(Inventory& inv, const TextObject& text) {
    for (const auto& line : text.lines)
        for (const auto& span : line.spans)
            for (const auto& c : span.chars)
                if (c.source_index >= 0) ++inv.glyphs[{c.source_index, c.unicode}];  // not generated spaces
}

inline void add_block(Inventory& inv, const PageObject& block) {
    if (const TextObject* text = block.get_text()) add_text(inv, *text);
    if (const ImageObject* image = block.get_image()) ++inv.pictures[image->pixel_width];
    if (const CatalogueObject* catalogue = block.get_catalogue())
        for (const auto& entry : catalogue->entries) add_text(inv, entry.text);
}

inline Inventory inventory_of_blocks(const Page& page) {
    Inventory inv;
    for (const auto& b : page.objects) add_block(inv, b);
    for (const auto& f : page.fat_objects)
        for (const auto& b : f.objects) add_block(inv, b);
    for (const auto& b : page.headers) add_block(inv, b);
    for (const auto& b : page.footers) add_block(inv, b);
    for (const auto& s : page.sections)
        for (const auto& c : s.columns)
            for (const auto& b : c.objects) add_block(inv, b);
    return inv;
}

// After the page layout: everything the page held before sits in exactly one section column,
// frame or band, and nothing with content is left in the body list.
inline void expect_every_block_placed_once(const Page& page, const Inventory& before) {
    for (const auto& b : page.objects) EXPECT_EQ(b.content, nullptr) << "a block was left out of the flow";
    const Inventory after = inventory_of_blocks(page);
    std::string diff;
    for (const auto& [key, n] : before.glyphs) {
        const auto it = after.glyphs.find(key);
        const int m = it == after.glyphs.end() ? 0 : it->second;
        if (m != n) diff += " glyph " + std::to_string(key.first) + " x" + std::to_string(m);
    }
    for (const auto& [key, m] : after.glyphs)
        if (!before.glyphs.count(key)) diff += " new glyph " + std::to_string(key.first);
    for (const auto& [id, n] : before.pictures) {
        const auto it = after.pictures.find(id);
        const int m = it == after.pictures.end() ? 0 : it->second;
        if (m != n) diff += " picture " + std::to_string(id) + " x" + std::to_string(m);
    }
    EXPECT_TRUE(diff.empty()) << "lost or doubled:" << diff;
    ASSERT_FALSE(page.sections.empty());
    for (const auto& s : page.sections) EXPECT_FALSE(s.columns.empty());
}

}  // namespace page_layout_test
