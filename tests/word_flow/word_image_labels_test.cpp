// Word: labels standing on one row under pictures join into one paragraph whose pieces keep
// their places by tab stops; the join itself, with its tab stops and its failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/flow/word_image_labels.h"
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

// Labels under a picture whose boxes are not in reading order on the page (the right one a
// little higher) join from left to right; a label whose line leaps over the other (a gap holding
// it) cannot be joined in reading order and both stay apart.
TEST(ImageLabelMerge, LabelsJoinLeftToRightAndInterleavedLabelsStayApart) {
    for (bool leaping : {false, true}) {
        SCOPED_TRACE(leaping ? "a label leaping over the other" : "the right label higher");
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        page.margin_left = 72.0f;
        page.objects.push_back(image_block(Rect(72.0f, 100.0f, 428.0f, 200.0f), 1));
        page.objects.push_back(text_block({{"Lighthouse", 209.5f}}, 300.0f));
        if (leaping) {
            PageObject label = text_block({{"HarbourPier", 210.0f}}, 100.0f);
            TextSpan& span = label.get_text()->lines[0].spans[0];
            for (std::size_t i = 7; i < span.chars.size(); ++i) {  // "Pier" past "Lighthouse"
                span.chars[i].box.left += 300.0f;
                span.chars[i].box.right += 300.0f;
                span.chars[i].origin.x += 300.0f;
            }
            span.bbox = line_test::union_char_boxes(span.chars);
            label.get_text()->lines[0].bbox = span.bbox;
            label.get_text()->rect = span.bbox;
            label.rect = span.bbox;
            page.objects.push_back(std::move(label));
        } else {
            page.objects.push_back(text_block({{"Harbour", 210.0f}}, 100.0f));
        }
        quarnel::core::merge_docx_same_line_image_labels_before_layout(page);
        if (leaping) {
            EXPECT_EQ(page.objects.size(), 3u);
            continue;
        }
        ASSERT_EQ(page.objects.size(), 2u);
        EXPECT_EQ(joined_text(page.objects[1]), "Harbour\tLighthouse");
        EXPECT_EQ(page.objects[1].get_text()->tab_stops, (std::set<float>{228.0f}));
    }
}

}  // namespace

namespace {

// Two one-line blocks on a row at `top`: "Name" at 72 and "Value" at `value_left`.
void add_pair_row(std::vector<PageObject>& objects, float top, float value_left) {
    objects.push_back(text_block({{"Name", top}}, 72.0f));
    objects.push_back(text_block({{"Value", top}}, value_left));
}

// One block whose run "KeyVal" leaves a wide gap before "Val" (moved to `val_left`).
PageObject gapped_block(float top, float val_left) {
    PageObject block = text_block({{"KeyVal", top}}, 72.0f);
    TextObject& text = *block.get_text();
    TextSpan& span = text.lines[0].spans[0];
    const float shift = val_left - span.chars[3].box.left;
    for (std::size_t i = 3; i < span.chars.size(); ++i) {
        span.chars[i].box.left += shift;
        span.chars[i].box.right += shift;
        span.chars[i].origin.x += shift;
    }
    span.bbox = line_test::union_char_boxes(span.chars);
    text.lines[0].bbox = span.bbox;
    text.rect = span.bbox;
    block.rect = span.bbox;
    return block;
}

Page lattice_page(std::vector<PageObject> objects) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.margin_left = 72.0f;
    page.objects = std::move(objects);
    return page;
}

}  // namespace

// Rows whose cells line up in two columns over three rows: each row becomes one paragraph whose
// second cell follows a tab at the column's median left edge (200, from the margin at 72: 128),
// a ragged start included; a cell starting inside a run cuts the run there. A header on the
// same line takes no part.
TEST(LatticeRowMerge, AlignedRowsBecomeParagraphsWithOneStopPerColumn) {
    std::vector<PageObject> objects;
    add_pair_row(objects, 100.0f, 200.0f);
    objects.push_back(text_block({{"Header", 100.0f}}, 400.0f, kHeader));
    add_pair_row(objects, 120.0f, 203.0f);
    objects.push_back(gapped_block(140.0f, 200.0f));
    add_pair_row(objects, 160.0f, 200.0f);
    Page page = lattice_page(std::move(objects));
    quarnel::core::merge_docx_lattice_rows_before_layout(page);

    ASSERT_EQ(page.objects.size(), 5u);
    EXPECT_EQ(joined_text(page.objects[0]), "Name\tValue");
    EXPECT_EQ(page.objects[1].get_text()->get_text(), "Header");
    EXPECT_EQ(joined_text(page.objects[2]), "Name\tValue");
    EXPECT_EQ(joined_text(page.objects[3]), "Key\tVal");
    EXPECT_EQ(joined_text(page.objects[4]), "Name\tValue");
    for (std::size_t i : {0u, 2u, 3u, 4u}) {
        const TextObject& text = *page.objects[i].get_text();
        EXPECT_EQ(text.tab_stops.count(128.0f), 1u) << i;
        EXPECT_EQ(text.horizontal_alignment, kAlignLeft) << i;
        EXPECT_FLOAT_EQ(text.left_indent, 0.0f) << i;
    }
    // The cut run: each piece keeps its own glyphs and box.
    const TextLine& cut = page.objects[3].get_text()->lines[0];
    ASSERT_EQ(cut.spans.size(), 2u);
    EXPECT_FLOAT_EQ(cut.spans[0].bbox.right, 87.0f);
    EXPECT_FLOAT_EQ(cut.spans[1].bbox.left, 200.0f);
    EXPECT_EQ(cut.spans[1].char_count, 3);
    EXPECT_TRUE(cut.spans[1].is_tab);
}

// Where no lattice forms, or the rows cannot each become one paragraph, the page stays as it is.
TEST(LatticeRowMerge, PagesWithoutALatticeStayAsTheyAre) {
    struct Case {
        const char* name;
        std::vector<PageObject> (*make)();
    };
    const Case cases[] = {
        {"two rows are not enough",
         [] {
             std::vector<PageObject> o;
             add_pair_row(o, 100.0f, 200.0f);
             add_pair_row(o, 120.0f, 200.0f);
             return o;
         }},
        {"second cells in no common column",
         [] {
             std::vector<PageObject> o;
             add_pair_row(o, 100.0f, 200.0f);
             add_pair_row(o, 120.0f, 300.0f);
             add_pair_row(o, 140.0f, 400.0f);
             return o;
         }},
        {"rows interleaving in the page's order",
         [] {
             std::vector<PageObject> o;
             add_pair_row(o, 100.0f, 200.0f);
             add_pair_row(o, 120.0f, 200.0f);
             add_pair_row(o, 140.0f, 200.0f);
             std::swap(o[1], o[2]);  // row 1: blocks 0 and 2, row 2: blocks 1 and 3
             return o;
         }},
        {"rows across two text columns of the page",
         [] {
             std::vector<PageObject> o;
             o.push_back(text_block({{"left column", 60.0f}, {"goes on", 72.0f}}, 72.0f));
             o.push_back(text_block({{"right column", 60.0f}, {"goes on", 72.0f}}, 200.0f));
             add_pair_row(o, 100.0f, 200.0f);
             add_pair_row(o, 120.0f, 200.0f);
             add_pair_row(o, 140.0f, 200.0f);
             return o;
         }},
        {"rows going on in a block of two lines",
         [] {
             std::vector<PageObject> o;
             add_pair_row(o, 100.0f, 200.0f);
             add_pair_row(o, 120.0f, 200.0f);
             add_pair_row(o, 140.0f, 200.0f);
             PageObject block = gapped_block(160.0f, 200.0f);
             TextObject& text = *block.get_text();
             text.lines.push_back(gapped_block(180.0f, 200.0f).get_text()->lines[0]);
             text.rect.union_rect(text.lines[1].bbox);
             block.rect = text.rect;
             o.push_back(std::move(block));
             return o;
         }},
        {"index entries with dot leaders side by side",
         [] {
             std::vector<PageObject> o;
             for (float top : {100.0f, 120.0f, 140.0f}) {
                 o.push_back(text_block({{"awk . . . . 3", top}}, 72.0f));
                 o.push_back(text_block({{"form . . . . 24", top}}, 200.0f));
             }
             return o;
         }},
        {"a block standing over the glyphs of another",
         [] {
             std::vector<PageObject> o;
             for (float top : {100.0f, 120.0f, 140.0f}) {
                 o.push_back(gapped_block(top, 200.0f));  // "Key" at 72 to 87, "Val" at 200
                 o.push_back(text_block({{"mid", top}}, 80.0f));
             }
             return o;
         }},
        {"rows whose runs are not stored from left to right",
         [] {
             std::vector<PageObject> o;
             for (float top : {100.0f, 120.0f, 140.0f}) {
                 PageObject block = gapped_block(top, 200.0f);
                 // "Val" stored before "Key": the glyphs step back to the left.
                 TextLine& line = block.get_text()->lines[0];
                 TextSpan val = line.spans[0];
                 val.chars.erase(val.chars.begin(), val.chars.begin() + 3);
                 TextSpan key = line.spans[0];
                 key.chars.resize(3);
                 for (TextSpan* piece : {&val, &key}) {
                     piece->bbox = line_test::union_char_boxes(piece->chars);
                     piece->char_count = static_cast<int32_t>(piece->chars.size());
                     piece->rebuild_text();
                 }
                 line.spans = {val, key};
                 o.push_back(std::move(block));
             }
             return o;
         }},
        {"lines numbered in the margin",
         [] {
             std::vector<PageObject> o;
             for (float top : {100.0f, 120.0f, 140.0f}) {
                 o.push_back(text_block({{std::to_string(static_cast<int>(top) / 20), top}}, 72.0f));
                 o.push_back(text_block({{"Line of the text", top}}, 200.0f));
             }
             return o;
         }},
        {"numbered headings with running text between them",
         [] {
             std::vector<PageObject> o;
             for (float top : {100.0f, 140.0f, 180.0f}) {
                 add_pair_row(o, top, 200.0f);
                 o.push_back(text_block({{"Running text of the section", top + 20.0f}}, 72.0f));
             }
             return o;
         }},
        {"a line of a longer block on the first row's line",
         [] {
             std::vector<PageObject> o;
             add_pair_row(o, 100.0f, 200.0f);
             o.push_back(text_block({{"note", 100.0f}, {"more", 112.0f}}, 130.0f));
             add_pair_row(o, 120.0f, 200.0f);
             add_pair_row(o, 140.0f, 200.0f);
             return o;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = lattice_page(c.make());
        std::vector<std::string> before;
        for (const PageObject& block : page.objects) before.push_back(joined_text(block));
        quarnel::core::merge_docx_lattice_rows_before_layout(page);
        ASSERT_EQ(page.objects.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(joined_text(page.objects[i]), before[i]);
            EXPECT_TRUE(page.objects[i].get_text()->tab_stops.empty());
        }
    }
}

// Running text of two lines or more beside the rows is no part of the table and does not hold
// the rows back.
TEST(LatticeRowMerge, RunningTextBesideTheRowsLeavesThemToMerge) {
    std::vector<PageObject> objects;
    add_pair_row(objects, 100.0f, 200.0f);
    add_pair_row(objects, 120.0f, 200.0f);
    add_pair_row(objects, 140.0f, 200.0f);
    objects.push_back(text_block({{"Running text of the page", 170.0f}, {"goes on below", 182.0f}}, 72.0f));
    Page page = lattice_page(std::move(objects));
    quarnel::core::merge_docx_lattice_rows_before_layout(page);

    ASSERT_EQ(page.objects.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(joined_text(page.objects[i]), "Name\tValue") << i;
    EXPECT_EQ(page.objects[3].get_text()->lines.size(), 2u);
}

// A row's block whose line leaps over a cell standing in its gap ("Key", then "Val" past "mid")
// is cut at the gap: each row reads "Key", "mid", "Val" from left to right, the two cells after
// the first at their columns' stops (120 and 200, from the margin at 72).
TEST(LatticeRowMerge, ABlockLeapingOverACellIsCutAtTheGap) {
    std::vector<PageObject> objects;
    for (float top : {100.0f, 120.0f, 140.0f}) {
        objects.push_back(gapped_block(top, 200.0f));
        objects.push_back(text_block({{"mid", top}}, 120.0f));
    }
    Page page = lattice_page(std::move(objects));
    quarnel::core::merge_docx_lattice_rows_before_layout(page);

    ASSERT_EQ(page.objects.size(), 3u);
    for (const PageObject& row : page.objects) {
        EXPECT_EQ(joined_text(row), "Key\tmid\tVal");
        EXPECT_EQ(row.get_text()->tab_stops, (std::set<float>{48.0f, 128.0f}));
        EXPECT_FLOAT_EQ(row.rect.left, 72.0f);
    }
}
