// Word: labels standing on one row under pictures join into one paragraph whose pieces keep
// their places by tab stops; the join itself, with its tab stops and its failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composition/word_image_labels.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;

std::string joined_text(const PageObject& block) {
    std::string out;
    for (const TextSpan& s : block.get_text()->lines.front().spans) {
        out += std::string(static_cast<std::size_t>(s.tab_count), '\t') + s.text;
    }
    return out;
}

// "Item" at 72 and "Price" 40 points right of it (glyphs 5 points wide); "Gnat" right against
// "Price" (a 2-point gap, under a glyph's width).
TEST(SameLineTextMerge, PiecesApartGetATabStopAndTouchingPiecesNone) {
    std::vector<PageObject> objects;
    objects.push_back(text_block({{"head", 50.0f}}, 72.0f));
    objects.push_back(text_block({{"Item ", 300.0f}}, 72.0f));
    objects.push_back(text_block({{"Price", 300.0f}}, 132.0f));  // "Item" ends at 92
    objects.push_back(text_block({{"tail", 500.0f}}, 72.0f));
    ASSERT_TRUE(quarnel::core::merge_docx_same_line_text_objects(&objects, {1, 2}, 60.0f, true));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].get_text()->get_text(), "head");
    EXPECT_EQ(objects[2].get_text()->get_text(), "tail");
    const TextObject& merged = *objects[1].get_text();
    // The blank after "Item" is trimmed; "Price" follows after a tab, at a stop at its left edge
    // less the origin.
    EXPECT_EQ(joined_text(objects[1]), "Item\tPrice");
    EXPECT_EQ(merged.tab_stops, (std::set<float>{72.0f}));
    EXPECT_EQ(merged.horizontal_alignment, kAlignLeft);
    EXPECT_FLOAT_EQ(objects[1].rect.left, 72.0f);
    EXPECT_FLOAT_EQ(objects[1].rect.right, 157.0f);

    // Indices in any order: the joined block stands at the smallest, the rest keep their order.
    std::vector<PageObject> apart;
    apart.push_back(text_block({{"left", 300.0f}}, 72.0f));
    apart.push_back(text_block({{"other", 400.0f}}, 72.0f));
    apart.push_back(text_block({{"right", 300.0f}}, 200.0f));
    ASSERT_TRUE(quarnel::core::merge_docx_same_line_text_objects(&apart, {2, 0}, 0.0f, true));
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[1].get_text()->get_text(), "other");
    EXPECT_NE(apart[0].get_text()->get_text().find("left"), std::string::npos);

    std::vector<PageObject> row;
    row.push_back(text_block({{"Item", 300.0f}}, 72.0f));
    row.push_back(text_block({{"Price", 300.0f}}, 132.0f));
    row.push_back(text_block({{"Gnat", 300.0f}}, 159.0f));  // "Price" ends at 157
    ASSERT_TRUE(quarnel::core::merge_docx_same_line_text_objects(&row, {0, 1, 2}, 72.0f, true));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(joined_text(row[0]), "Item\tPriceGnat");
    EXPECT_EQ(row[0].get_text()->tab_stops, (std::set<float>{60.0f}));
}

TEST(SameLineTextMerge, RefusesWithoutChangingAnything) {
    std::vector<PageObject> objects;
    objects.push_back(text_block({{"one", 300.0f}}, 72.0f));
    objects.push_back(text_block({{"two", 300.0f}, {"lines", 312.0f}}, 150.0f));
    objects.push_back(image_block(Rect(300.0f, 290.0f, 340.0f, 310.0f), 1));
    for (const std::vector<std::size_t>& indices :
         std::vector<std::vector<std::size_t>>{{0}, {0, 1}, {0, 2}, {0, 7}, {0, 0}}) {
        EXPECT_FALSE(quarnel::core::merge_docx_same_line_text_objects(&objects, indices, 0.0f, true));
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0].get_text()->get_text(), "one");
    }
    EXPECT_FALSE(quarnel::core::merge_docx_same_line_text_objects(nullptr, {0, 1}, 0.0f, true));
}

// Two pictures side by side with a name under each: the names become one paragraph, the second
// set at a tab stop from the page's left margin (from the row's own left edge for labels in a
// floating frame, whose blocks are text boxes of their own). A label stays apart when content stands between it and its
// picture, when the picture has text centred in it, or when it is in a section.
TEST(ImageLabelMerge, LabelsUnderAPictureRowBecomeOneParagraph) {
    struct Case {
        const char* name;
        bool text_between;
        bool text_in_picture;
        bool labels_in_section;
        bool merged;
        bool labels_in_frame = false;
    };
    for (const Case& c : {Case{"labels under pictures", false, false, false, true},
                          Case{"text between picture and label", true, false, false, false},
                          Case{"pictures with text in them", false, true, false, false},
                          Case{"labels in a section", false, false, true, false},
                          Case{"labels in a frame", false, false, false, false, true}}) {
        SCOPED_TRACE(c.name);
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        page.margin_left = 72.0f;
        page.objects.push_back(text_block({{"The figures of this section.", 80.0f}}, 72.0f));
        page.objects.push_back(image_block(Rect(72.0f, 100.0f, 200.0f, 200.0f), 1));
        page.objects.push_back(image_block(Rect(300.0f, 100.0f, 428.0f, 200.0f), 2));
        std::vector<PageObject> labels;
        labels.push_back(text_block({{"Harbour", 210.0f}}, 100.0f));
        labels.push_back(text_block({{"Lighthouse", 210.0f}}, 330.0f));
        if (c.labels_in_section) {
            Section section;
            section.columns.emplace_back();
            for (auto& l : labels) section.columns.back().objects.push_back(std::move(l));
            page.sections.push_back(std::move(section));
        } else if (c.labels_in_frame) {
            FatObject frame;
            frame.outer_rect = Rect(60.0f, 205.0f, 500.0f, 225.0f);
            for (auto& l : labels) frame.objects.push_back(std::move(l));
            page.fat_objects.push_back(std::move(frame));
        } else {
            for (auto& l : labels) page.objects.push_back(std::move(l));
        }
        if (c.text_between) page.objects.push_back(text_block({{"note", 201.0f}}, 320.0f, kParagraph, 6.0f));
        if (c.text_in_picture) {
            page.objects.push_back(text_block({{"A", 145.0f}}, 133.0f));
            page.objects.push_back(text_block({{"B", 145.0f}}, 361.0f));
        }
        std::vector<PageObject>& holder = c.labels_in_frame ? page.fat_objects.front().objects : page.objects;
        const std::size_t before = holder.size();
        quarnel::core::merge_docx_same_line_image_labels_before_layout(page);
        if (!c.merged) {
            EXPECT_EQ(holder.size(), before);
            continue;
        }
        ASSERT_EQ(holder.size(), before - 1);
        const PageObject* joined = nullptr;
        for (const PageObject& b : holder) {
            if (b.get_text() != nullptr && b.get_text()->get_text().find("Harbour") != std::string::npos) joined = &b;
        }
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined_text(*joined), "Harbour\tLighthouse");
        EXPECT_EQ(joined->get_text()->tab_stops, (std::set<float>{258.0f}));
    }
}

}  // namespace
