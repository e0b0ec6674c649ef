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

inline Page letter_page() {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    return page;
}

// A one-glyph block holding a middle dot at (x, top), 3 x 3 points unless told.
inline PageObject dot_block(float x, float top, float size = 3.0f) {
    auto text = std::make_unique<TextObject>();
    TextLine line;
    TextSpan span;
    Char c;
    c.unicode = 0xB7;
    c.source_index = next_glyph_id();
    c.box = Rect(x, top, x + size, top + 3.0f);
    span.chars.push_back(c);
    span.text = "\xC2\xB7";
    span.bbox = c.box;
    line.spans.push_back(span);
    line.bbox = c.box;
    text->lines.push_back(line);
    text->rect = c.box;
    PageObject block(kParagraph, c.box, 0.9f);
    block.content = std::move(text);
    return block;
}

// Pages of several shapes; each is laid out for Word and for HTML.
inline std::vector<std::pair<std::string, Page>> layout_fixtures() {
    std::vector<std::pair<std::string, Page>> pages;
    pages.emplace_back("empty", letter_page());
    {
        Page page = letter_page();
        float top = 80.0f;
        for (int i = 0; i < 5; ++i) {
            page.objects.push_back(text_block(
                {{"Body text line one of the paragraph", top}, {"and the second line of that paragraph", top + 12}},
                72));
            top += 40.0f;
        }
        pages.emplace_back("body text", std::move(page));
    }
    {
        Page page = letter_page();
        page.objects.push_back(text_block({{"A title across the page", 60}}, 200, kTitle, 18));
        for (int i = 0; i < 4; ++i) {
            const float top = 120.0f + 40.0f * i;
            page.objects.push_back(text_block({{"Left column text", top}, {"continues here", top + 12}}, 72));
            page.objects.push_back(text_block({{"Right column text", top}, {"continues here", top + 12}}, 330));
        }
        pages.emplace_back("title over two columns", std::move(page));
    }
    {
        Page page = letter_page();
        page.objects.push_back(text_block({{"Running header", 20}}, 250, kHeader));
        page.objects.push_back(image_block(Rect(72, 15, 120, 40), 5));  // logo in the header band
        page.objects.push_back(text_block({{"Body", 200}, {"more body", 212}}, 72));
        page.objects.push_back(text_block({{"Footer line", 750}}, 250, kFooter));
        page.objects.push_back(text_block({{"7", 770}}, 300, kPageNumber));
        page.objects.push_back(dot_block(296.0f, 773.0f));
        pages.emplace_back("header, footer and page number", std::move(page));
    }
    {
        Page page = letter_page();
        page.objects.push_back(text_block({{"Body paragraph of the page", 100}}, 100));
        page.objects.push_back(text_block({{"Margin note", 300}}, 2, kParagraph, 6));
        page.objects.push_back(image_block(Rect(400, 400, 500, 492), 1, kWrapTopAndBottom));
        page.objects.push_back(text_block({{"Figure 1: a caption", 490}}, 400));
        page.objects.push_back(image_block(Rect(620, 10, 700, 40), 2));  // off the page
        page.objects.push_back(image_block(Rect(0, 0, 612, 792), 3));    // page background
        FatObject frame;
        frame.outer_rect = Rect(100, 600, 300, 660);
        frame.objects.push_back(text_block({{"Framed text", 600}, {"in two lines", 612}}, 100));
        page.fat_objects.push_back(std::move(frame));
        pages.emplace_back("margins, pictures and frames", std::move(page));
    }
    {
        Page page;
        page.width = 1584.0f;
        page.height = 2000.0f;
        page.objects.push_back(text_block({{"Poster text", 300}}, 300, kParagraph, 40));
        page.objects.push_back(image_block(Rect(1700, 100, 1800, 200), 4));  // beside the page
        pages.emplace_back("oversize page", std::move(page));
    }
    return pages;
}

}  // namespace page_layout_test
