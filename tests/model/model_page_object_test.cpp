/*
 * Checks the page model's objects: what content a PageObject makes for its type, how copies and
 * moves treat that content, and how scaling reaches the lengths nested in it. A PageObject owns
 * its content, and the typed getters return null when the content is of another class, so the
 * tests go through a getter to fill or read it. Further tests cover table cell rectangles, the
 * splitting of contents lines, paths, bookmark names and image data. The last ones follow a whole
 * page through its defaults, a move and the release of its content.
 */
#include <gtest/gtest.h>

#include "model_fixtures.h"

using namespace olvan::common;
using model_test::make_line;

// The type's number alone picks the content class: 1 makes an image, 2 and 3 a table, 4 a
// catalogue, 5 and 7 a list, and 19 no content at all. The other numbers up to 25 make text. A new
// type in this range must be added to the conditions here if its content is not text.
TEST(PageObjectTest, ContentClassFollowsType) {
    for (int v = 0; v <= 25; ++v) {
        const auto type = static_cast<ObjectType>(v);
        PageObject po(type, Rect(1, 2, 3, 4), 0.5f, 7);
        const bool text = !(v == 1 || v == 2 || v == 3 || v == 4 || v == 5 || v == 7 || v == 19);
        EXPECT_EQ(po.get_text() != nullptr, text) << v;
        EXPECT_EQ(po.get_image() != nullptr, v == 1) << v;
        EXPECT_EQ(po.get_table() != nullptr, v == 2 || v == 3) << v;
        EXPECT_EQ(po.get_catalogue() != nullptr, v == 4) << v;
        EXPECT_EQ(po.get_list() != nullptr, v == 5 || v == 7) << v;
        // The constructor hands its type, rectangle, confidence and number on to the content, so
        // both levels start out with the same values.
        if (po.content) {
            EXPECT_EQ(po.content->type, type) << v;
            EXPECT_EQ(po.content->number, 7);
            EXPECT_EQ(po.content->rect, Rect(1, 2, 3, 4));
            EXPECT_EQ(po.content->confidence, 0.5f);
        } else {
            EXPECT_EQ(v, 19);
        }
    }
}

TEST(PageObjectTest, CopiesAreDeepAndMovesTransfer) {
    PageObject a(kParagraph, Rect(0, 0, 10, 10), 1.0f, 0);
    a.get_text()->lines.push_back(make_line("abc", 0, 0));
    PageObject b = a;
    // Different addresses show that the copy has its own text object; clearing the copy's lines
    // must then leave the line in a.
    ASSERT_NE(b.get_text(), a.get_text());
    b.get_text()->lines.clear();
    EXPECT_EQ(a.get_text()->lines.size(), 1u);

    Object* before = a.content.get();
    // Assigning through a reference makes a self-assignment that is not obvious from the
    // expression. The content must stay the very same object, not be freed or cloned.
    PageObject& self = a;
    a = self;
    EXPECT_EQ(a.content.get(), before);

    // The target starts with a type whose content is an image, so the move has to replace both the
    // type and the content class.
    PageObject c(kFigure, Rect(), 0.0f, 1);
    c = std::move(a);
    // The move hands over the pointer instead of cloning: c holds the object a had, and a is left
    // without content.
    EXPECT_EQ(c.get_text(), before);
    EXPECT_EQ(a.get_text(), nullptr);
    EXPECT_EQ(c.type, kParagraph);
}

// The clone is made through a base pointer, yet must keep the dynamic class and its fields. A
// plain Object gives a plain clone, and null gives null.
TEST(PageObjectTest, CloneKeepsClassAndPlainObjects) {
    ListObject list;
    list.numbering_key = "k";
    auto clone = clone_page_object(&list);
    // Must stop the test on failure, because the static_cast below is valid only if the clone
    // really is a ListObject.
    ASSERT_NE(dynamic_cast<ListObject*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<ListObject*>(clone.get())->numbering_key, "k");
    Object plain(kFat, Rect(1, 1, 2, 2));
    auto plain_clone = clone_page_object(&plain);
    EXPECT_EQ(plain_clone->rect, Rect(1, 1, 2, 2));
    EXPECT_EQ(clone_page_object(nullptr), nullptr);
}

TEST(PageObjectScale, FatBlockAndFrame) {
    PageObject fat(kFat, Rect(10, 10, 20, 20), 1.0f, 0);
    fat.scale(0.5f);
    EXPECT_EQ(fat.rect, Rect(5, 5, 10, 10));

    FatObject frame;
    // Only the outer rectangle is set, so the inner one must still equal a default Rect after
    // scaling.
    frame.outer_rect = Rect(10, 10, 30, 30);
    frame.objects.push_back(PageObject(kTitle, Rect(10, 10, 20, 20), 1.0f, 0));
    frame.scale(2.0f);
    EXPECT_EQ(frame.outer_rect, Rect(20, 20, 60, 60));
    EXPECT_EQ(frame.inner_rect, Rect());
    // Scaling goes down through the frame into each object's content, whose own rectangle has to
    // follow: 10 to 20 becomes 20 to 40.
    EXPECT_EQ(frame.objects[0].get_text()->rect, Rect(20, 20, 40, 40));
}

TEST(PageObjectScale, TextBlockLengths) {
    PageObject po(kParagraph, Rect(0, 0, 100, 20), 1.0f, 0);
    TextObject* t = po.get_text();
    t->lines.push_back(make_line("ab", 10, 0));
    t->lines[0].spans[0].style.font_size = 12.0f;
    // A negative visual size marks a value that is not there, so it must still be negative after
    // scaling.
    t->lines[0].spans[0].visual_size = -1.0f;
    t->tab_stops = {36.0f, 72.0f};
    t->line_spacing = 10.0f;
    // Under the exact rule the spacing is a length and scales with the page, from 10 to 20. Under
    // the multiple rule further down it is a ratio, so 1.5 stays 1.5.
    t->line_spacing_rule = kLineSpacingExact;
    t->first_line_indent = 4.0f;
    po.scale(2.0f);
    EXPECT_EQ(t->tab_stops, (std::set<float>{72.0f, 144.0f}));
    EXPECT_EQ(t->line_spacing, 20.0f);
    EXPECT_EQ(t->first_line_indent, 8.0f);
    const TextSpan& s = t->lines[0].spans[0];
    EXPECT_EQ(s.style.font_size, 24.0f);
    EXPECT_EQ(s.chars[0].origin.x, 20.0f);
    // The first glyph starts at x 10 and is 6 wide and 10 high, so its box of 10 to 16 by 0 to 10
    // doubles to 20 to 32 by 0 to 20.
    EXPECT_EQ(s.chars[0].box, Rect(20, 0, 32, 20));
    EXPECT_LT(s.visual_size, 0.0f);  // still "absent"

    TextObject multiple;
    multiple.line_spacing_rule = kLineSpacingMultiple;
    multiple.line_spacing = 1.5f;
    multiple.scale(0.5f);
    EXPECT_EQ(multiple.line_spacing, 1.5f);
}

TEST(PageObjectScale, TableAndListRounding) {
    PageObject table(kStandardTable, Rect(0, 0, 100, 30), 1.0f, 0);
    // Halving gives 7.5 and -7.5, and the integers lose their fraction toward zero: 7 and -7.
    // Rounding down would give -8 for the second.
    table.get_table()->row_heights = {15, -15};
    table.get_table()->cell_positions.push_back({CellPosition{1, 1, 1, 1}, Rect(0, 0, 10, 10)});
    table.scale(0.5f);
    EXPECT_EQ(table.get_table()->row_heights, (std::vector<int32_t>{7, -7}));
    EXPECT_EQ(table.get_table()->cell_positions[0].second, Rect(0, 0, 5, 5));
    // Growing a huge row height saturates instead of overflowing.
    TableObject big;
    // Twice the largest int32_t does not fit the type, so the result is held at the maximum.
    big.row_heights = {std::numeric_limits<int32_t>::max()};
    big.scale(2.0f);
    EXPECT_EQ(big.row_heights[0], std::numeric_limits<int32_t>::max());

    PageObject list(kUnorderedList, Rect(0, 0, 100, 30), 1.0f, 0);
    ListLevelStyle level;
    level.marker_run_value = 15;
    level.text_indent = 10.0f;
    list.get_list()->level_styles.push_back(level);
    list.get_list()->marker_offsets = {4.0f};
    list.scale(0.5f);
    // Here 15 halves to 7.5 and becomes 8, unlike the row height above, which becomes 7. The two
    // roundings differ and cannot share one helper as they stand.
    EXPECT_EQ(list.get_list()->level_styles[0].marker_run_value, 8);
    EXPECT_EQ(list.get_list()->level_styles[0].text_indent, 5.0f);
    EXPECT_EQ(list.get_list()->marker_offsets[0], 2.0f);
    // The frame rectangle was never set, and scaling must not give it a value.
    EXPECT_EQ(list.get_list()->frame_rect, Rect());
}

// Cells are stored row by row, so index 4 in a grid of 3 columns is the second cell of the second
// row. Its left edge is 100 + 30 = 130 and its top is 200 + 10 = 210.
TEST(TableObjectTest, PhysicalCellsEndAtTableEdges) {
    TableObject t;
    t.rect = Rect(100, 200, 220, 230);
    t.rows = 2;
    t.cols = 3;
    t.row_heights = {10, 20};
    t.col_widths = {30, 40, 50};
    ASSERT_TRUE(t.build_physical_cells());
    ASSERT_EQ(t.physical_cell_rects.size(), 6u);
    EXPECT_EQ(t.physical_cell_rects[0], Rect(100, 200, 130, 210));
    EXPECT_EQ(t.physical_cell_rects[4], Rect(130, 210, 170, 230));
    EXPECT_EQ(t.physical_cell_rects[5], Rect(170, 210, 220, 230));  // not 220 by the sums
    // The build also makes one border entry for each cell, starting with no border style.
    EXPECT_EQ(t.physical_cell_borders.size(), 6u);
    EXPECT_EQ(t.physical_cell_borders[0].left.style, kBorderNone);

    // A grid with fewer column widths than columns fails and leaves no stale cells from an earlier
    // build.
    TableObject short_vectors = t;
    // The table is a copy of one already built, so it begins with six cells; the failed build has
    // to clear both vectors.
    short_vectors.col_widths = {30, 40};
    EXPECT_FALSE(short_vectors.build_physical_cells());
    EXPECT_TRUE(short_vectors.physical_cell_rects.empty());
    EXPECT_TRUE(short_vectors.physical_cell_borders.empty());

    TableObject huge = t;
    // 2^20 rows by 2^20 columns make 2^40 cells, more than a 32-bit count can hold. The build must
    // refuse the grid and drop the cells copied from t.
    huge.rows = 1 << 20;
    huge.cols = 1 << 20;
    EXPECT_FALSE(huge.build_physical_cells());
    EXPECT_TRUE(huge.physical_cell_rects.empty());
}

TEST(TableObjectTest, CopyIsIndependent) {
    TableObject t;
    // Fills the per-cell vectors in step, one entry in each for each cell; the positions count
    // columns from 1.
    for (int i = 0; i < 2; ++i) {
        t.cell_positions.push_back({CellPosition{1, 1, i + 1, i + 1}, Rect()});
        t.cell_backgrounds.push_back(Color{i, 0, 0, 255});
        t.cell_inner_rects.push_back(Rect());
        t.cell_texts.push_back({TextObject{}});
        t.cell_borders.push_back(CellBorderInfo{});
    }
    TableObject copy = t;
    // The line goes into a text object two vectors deep, which a copy sharing its cells would also
    // show in t.
    copy.cell_texts[0][0].lines.push_back(make_line("x", 0, 0));
    EXPECT_TRUE(t.cell_texts[0][0].lines.empty());
    BorderInfo b;
    // A border's distance defaults to the largest float, so any finite distance measured later is
    // no greater than it.
    EXPECT_EQ(b.distance, std::numeric_limits<float>::max());
}

// A contents line splits into title, leader and page label, given as begin and end offsets into
// the line. Blanks around the parts belong to none of them, so "iv" comes back without its
// trailing spaces. A line with no leader, such as "Title 12", is no entry. A run of "?" does split
// the line, but its leader type is kLeaderNone.
TEST(CatalogueTest, EntryLineSplit) {
    struct Case {
        const wchar_t* line;
        bool ok;
        const wchar_t* title;
        CatalogueTabType leader;
        const wchar_t* label;
    } cases[] = {
        {L"Introduction ........ 12", true, L"Introduction", kLeaderDot, L"12"},
        {L"Scope ------ iv  ", true, L"Scope", kLeaderHyphen, L"iv"},
        {L"Annex ??? A3", true, L"Annex", kLeaderNone, L"A3"},
        {L"Notes \u00B7\u00B7\u00B7 7", true, L"Notes", kLeaderMiddleDot, L"7"},
        {L"Part\u2026\u202612", true, L"Part", kLeaderDot, L"12"},
        {L"Under___5", true, L"Under", kLeaderUnderscore, L"5"},
        {L"No page reference here", false, L"", kLeaderNone, L""},
        {L"Title 12", false, L"", kLeaderNone, L""},
    };
    for (const auto& c : cases) {
        const std::wstring_view line = c.line;
        const auto m = CatalogueObject::match_entry_line(line);
        ASSERT_EQ(m.has_value(), c.ok);
        // A line that is no entry has no offsets to compare.
        if (!m) continue;
        EXPECT_EQ(line.substr(m->title_begin, m->title_end - m->title_begin), c.title);
        EXPECT_EQ(CatalogueObject::leader_from_chars(line.substr(m->leader_begin, m->leader_end - m->leader_begin)),
                  c.leader);
        EXPECT_EQ(line.substr(m->label_begin, m->label_end - m->label_begin), c.label);
    }
    // An index entry's list of pages is one page reference when lists are asked for.
    const struct {
        const wchar_t* line;
        const wchar_t* plain;  // the reference without lists, "" for no entry
        const wchar_t* listed;
    } lists[] = {
        {L"close ........ 22, 26", L"", L"22, 26"},
        {L"read.csv ...... 10,32, 104", L"", L"10,32, 104"},
        {L"Results, 1990 ...... 7", L"7", L"7"},
    };
    for (const auto& c : lists) {
        // Each line is matched in both modes. Without lists "22, 26" makes the line no entry; with
        // them it is one label, inner blanks and commas included. The comma in "Results, 1990"
        // stands before the leader, so it changes nothing in either mode.
        for (const bool listed : {false, true}) {
            const std::wstring_view line = c.line;
            const std::wstring_view want = listed ? c.listed : c.plain;
            const auto m = CatalogueObject::match_entry_line(line, listed);
            ASSERT_EQ(m.has_value(), !want.empty()) << listed;
            if (m) {
                EXPECT_EQ(line.substr(m->label_begin, m->label_end - m->label_begin), want);
            }
        }
    }
    // A list must begin with a page reference, so a comma right after the leader makes the line no
    // entry even when lists are allowed.
    EXPECT_FALSE(CatalogueObject::match_entry_line(L"Trailing comma . . . , 9", true).has_value());
    // A very long line is handled in linear time without recursion.
    std::wstring long_line(200000, L'.');
    // The line is 200000 dots and one digit. The dots all go to the leader and the title is empty,
    // which is still an entry.
    long_line += L"9";
    const auto long_match = CatalogueObject::match_entry_line(long_line);
    ASSERT_TRUE(long_match.has_value());
    EXPECT_EQ(long_match->title_end, long_match->title_begin);
}

TEST(PathObjectTest, ScalePropertiesAndSegments) {
    PathObject p;
    p.dash_array = {3, 2};
    p.dash_phase = 1;
    p.line_width = 0.5f;
    p.commands = {PathCommand{kPathMoveTo, {{10, 10}}}, PathCommand{kPathLineTo, {{110, 10}}}};
    p.shape_type = kShapeLine;
    p.scale(2.0f);
    EXPECT_EQ(p.dash_array, (std::vector<float>{6, 4}));
    EXPECT_EQ(p.dash_phase, 2.0f);
    EXPECT_EQ(p.line_width, 1.0f);
    // The miter limit is a ratio, not a length, so it keeps its default of 10 while the width and
    // the dashes double.
    EXPECT_EQ(p.miter_limit, 10.0f);
    EXPECT_EQ(p.commands[1].points[0].x, 220.0f);
    // Both points keep the same y after scaling, 20, which makes the line horizontal.
    EXPECT_EQ(p.line_segment_type(), kSegmentHorizontal);

    // The clone takes the paint properties but no commands, and is_same_properties must not look
    // at the commands: p has two and q none, yet they match. A changed blend mode is enough to
    // tell them apart.
    PathObject q = p.clone_with_same_properties();
    EXPECT_TRUE(q.commands.empty());
    EXPECT_TRUE(p.is_same_properties(q));
    q.blend_mode = "Multiply";
    EXPECT_FALSE(p.is_same_properties(q));
    PathObject d;
    EXPECT_EQ(d.shape_type, kShapeGenericPath);
    EXPECT_EQ(d.blend_mode, "normal");
    EXPECT_EQ(d.line_segment_type(), kSegmentNotALine);
}

// Coordinates are written with six significant digits and no trailing zeros. So 500.0625 is cut to
// 500.062, and 1000000 turns into 1e+06. Points that differ only beyond the sixth digit get the
// same name.
TEST(HyperlinkTest, BookmarkNames) {
    EXPECT_EQ(make_bookmark_name(2, 72.0f, 500.0f), "_bookmark_2_72_500");
    EXPECT_EQ(make_bookmark_name(2, 72.125f, 500.0625f), "_bookmark_2_72.125_500.062");
    EXPECT_EQ(make_bookmark_name(0, 1000000.0f, 72.25f), "_bookmark_0_1e+06_72.25");
}

TEST(ImageObjectTest, DefaultsBufferRuleAndStacking) {
    ImageObject img;
    EXPECT_EQ(img.type, kFigure);
    EXPECT_EQ(img.pixel_layout, 2);
    EXPECT_TRUE(img.own_paragraph);
    EXPECT_EQ(img.min_paint_order, -1);
    EXPECT_FALSE(img.has_image_data());

    img.pixel_width = 3;
    img.pixel_height = 2;
    img.channels = 4;
    // 3 by 2 pixels with 4 channels need 24 bytes. A buffer of 23 does not count as pixels in
    // memory, and one more byte makes it complete.
    img.pixels.assign(23, 0);
    EXPECT_FALSE(img.has_pixels_in_memory());
    img.pixels.push_back(0);
    EXPECT_TRUE(img.has_pixels_in_memory());
    // With the buffer empty, the spill flag and path are enough for the image to have data. The
    // test creates no file at that path.
    img.pixels.clear();
    img.is_spilled = true;
    img.spill_path = "/tmp/x.png";
    EXPECT_TRUE(img.has_image_data());
}

TEST(PageTest, DefaultsAndMove) {
    Page page;
    EXPECT_TRUE(page.is_horizontal_text);
    EXPECT_FALSE(page.needs_ocr || page.too_many_paths || page.export_content_ready);
    EXPECT_EQ(page.image_scale, 1.0f);
    EXPECT_TRUE(page.sections.empty() && page.objects.empty());
    Section section;
    EXPECT_EQ(section.column_count, 1);
    EXPECT_TRUE(section.close_flag);
    Outline outline;
    // -1 stands for no page, since 0 is a valid page index.
    EXPECT_EQ(outline.page_index, -1);

    page.spans.push_back(model_test::make_span("a", 0, 0));
    page.objects.push_back(PageObject(kParagraph, Rect(), 0, 0));
    page.sections.push_back(section);
    Page moved = std::move(page);
    // What a moved-from page holds is unspecified; the new one has everything.
    EXPECT_EQ(moved.spans.size(), 1u);
    EXPECT_EQ(moved.objects.size(), 1u);
    EXPECT_EQ(moved.sections.size(), 1u);
}

// A page whose output is written keeps only what names and measures it; its content goes, and
// with it the memory of its pictures.
TEST(PageTest, ReleasedContentKeepsTheMeasuresAndDropsEveryThingElse) {
    Page page;
    page.page_index = 7;
    page.width = 595.0f;
    page.height = 842.0f;
    // The kept fields get values other than their defaults, such as false for is_horizontal_text
    // and true for needs_ocr. A release that simply reset the page would fail the checks below.
    page.image_scale = 0.5f;
    page.margin_left = 10.0f;
    page.margin_top = 20.0f;
    page.margin_right = 30.0f;
    page.margin_bottom = 40.0f;
    page.header_distance = 5.0f;
    page.footer_distance = 6.0f;
    page.is_horizontal_text = false;
    page.needs_ocr = true;
    page.content_rect = Rect(1, 2, 3, 4);
    // Gives the page image a real allocation, so that the capacity check has memory to see
    // released.
    page.page_image.pixels.assign(4096, 1);
    page.spans.push_back(model_test::make_span("a", 0, 0));
    page.other_spans.push_back(model_test::make_span("b", 0, 0));
    page.objects.push_back(PageObject(kParagraph, Rect(), 0, 0));
    page.headers.push_back(PageObject(kHeader, Rect(), 0, 0));
    page.footers.push_back(PageObject(kFooter, Rect(), 0, 0));
    page.fat_objects.resize(1);
    page.images.resize(2);
    page.sections.resize(1);
    page.bookmark_points.resize(1);
    page.hyperlinks.resize(1);

    release_page_content(page);

    EXPECT_EQ(page.page_index, 7);
    EXPECT_EQ(page.width, 595.0f);
    EXPECT_EQ(page.height, 842.0f);
    EXPECT_EQ(page.image_scale, 0.5f);
    EXPECT_EQ(page.margin_left, 10.0f);
    EXPECT_EQ(page.margin_top, 20.0f);
    EXPECT_EQ(page.margin_right, 30.0f);
    EXPECT_EQ(page.margin_bottom, 40.0f);
    EXPECT_EQ(page.header_distance, 5.0f);
    EXPECT_EQ(page.footer_distance, 6.0f);
    EXPECT_FALSE(page.is_horizontal_text);
    EXPECT_TRUE(page.needs_ocr);
    EXPECT_EQ(page.content_rect, Rect(1, 2, 3, 4));
    // Checks the capacity, not the size: clearing a vector empties it but keeps its memory, which
    // would not free the picture.
    EXPECT_EQ(page.page_image.pixels.capacity(), 0u);
    EXPECT_TRUE(page.spans.empty() && page.other_spans.empty() && page.objects.empty());
    EXPECT_TRUE(page.headers.empty() && page.footers.empty() && page.fat_objects.empty());
    EXPECT_TRUE(page.images.empty() && page.sections.empty());
    EXPECT_TRUE(page.bookmark_points.empty() && page.hyperlinks.empty());
}
