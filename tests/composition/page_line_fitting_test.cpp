// The per-page walk of line fitting: which texts it reaches and in which boxes, the paragraph
// context it hands the line fitting, and the steps of the text layers it runs around the
// fitting (for Word only where Word asks for them): tab stops, column right spaces, cell font
// sizes, seam spaces, symbol bullets, recognised blocks, frame widths and list marker tabs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/page_layout_steps.h"
#include "composition/page_line_fitting.h"
#include "model/list.h"
#include "model/page.h"
#include "model/table.h"

namespace {

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::core::fit_page_text_lines;
using quarnel::core::PageFittingOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const FontInfo* no_face(const TextSpan&) { return nullptr; }

// A line of runs (text, x), 10-point glyphs 5 points apart, top at y 10.
TextLine line_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextLine line;
    for (const auto& [text, x] : runs) {
        line.spans.push_back(line_test::span(text, x, 10.0f));
        line.bbox.union_rect(line.spans.back().bbox);
    }
    return line;
}

TextObject text_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextObject text;
    text.lines.push_back(line_of(runs));
    text.rect = text.lines[0].bbox;
    return text;
}

PageObject block_of(TextObject text) {
    PageObject block;
    block.content = std::make_unique<TextObject>(std::move(text));
    return block;
}

// A page of one section with one column 50..550.
Page column_page() {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    page.sections[0].columns[0].rect = Rect{50.0f, 50.0f, 550.0f, 750.0f};
    return page;
}

std::vector<PageObject>& column_objects(Page& page) { return page.sections[0].columns[0].objects; }

}  // namespace

// The walk reaches every text of a page once, and reads list markers and table cells only where
// they exist: a list with fewer markers than bodies, and a table with fewer recorded cell
// positions than cell texts, are fitted as far as both go.
TEST(PageLineFitting, WalkReachesEveryTextAndNoMissingEntry) {
    Page page = column_page();
    auto list = std::make_unique<ListObject>();
    list->item_texts = {text_of({{"first", 60.0f}}), text_of({{"second", 60.0f}})};
    list->marker_texts = {text_of({{"m1", 52.0f}})};  // the second marker is missing
    PageObject list_block;
    list_block.content = std::move(list);
    column_objects(page).push_back(std::move(list_block));

    auto table = std::make_unique<TableObject>();
    table->cell_texts = {{text_of({{"cell1", 60.0f}})}, {text_of({{"cell2", 60.0f}})}};
    table->cell_positions.push_back({CellPosition{}, Rect{60.0f, 60.0f, 160.0f, 80.0f}});
    PageObject table_block;
    table_block.content = std::move(table);
    column_objects(page).push_back(std::move(table_block));

    page.headers.push_back(block_of(text_of({{"body", 60.0f}})));

    std::vector<std::string> seen;
    fit_page_text_lines(page, PageFittingOptions{}, [&](const TextSpan& span) -> const FontInfo* {
        seen.push_back(span.text);
        return nullptr;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "m1", "second", "cell1", "body"}));
}

// Paragraph indents as the fitting sees them.
TEST(PageLineFitting, ParagraphIndents) {
    struct Case {
        float left, first, hanging;
        float want_first, want_other;
    };
    for (const Case& c : {Case{10.0f, -5.0f, 0.0f, 15.0f, 15.0f}, Case{10.0f, 0.0f, 8.0f, 10.0f, 18.0f},
                          Case{10.0f, 6.0f, 0.0f, 16.0f, 10.0f}, Case{-5.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                          Case{kNaN, 0.0f, 0.0f, 0.0f, 0.0f}}) {
        font::ParagraphContext context;
        quarnel::core::paragraph_fitting_indents(c.left, c.first, c.hanging, context);
        EXPECT_FLOAT_EQ(context.first_line_indent, c.want_first) << c.left << " " << c.first << " " << c.hanging;
        EXPECT_FLOAT_EQ(context.continuation_indent, c.want_other) << c.left << " " << c.first << " " << c.hanging;
    }
}

// A format's tab rule that places one stop where a text's last run starts, from the box it is
// handed, and records each call's flags by the text's first run.
class StopAtLastRun final : public quarnel::core::PageLayoutSteps {
public:
    struct Call {
        float first_left;
        bool allow_ocr_tab_gaps, first_walk, table_cell;
    };
    void refresh_tab_stops(const Rect& box, TextObject& text, bool allow_ocr_tab_gaps, bool first_walk,
                           bool table_cell) const override {
        text.tab_stops = {text.lines[0].spans.back().bbox.left - box.left};
        calls.push_back({text.lines[0].spans[0].bbox.left, allow_ocr_tab_gaps, first_walk, table_cell});
    }
    mutable std::vector<Call> calls;
};

// The format's tab stops are found from the box the text stands in: a table cell in the box the
// format fits it in (its own rectangle unless the format says otherwise), a recognised cell text
// again in its own rectangle once the page is fitted (a second walk), a single-column frame in
// its outer box, a band in the union of its blocks (recognised runs may take tab gaps there).
// Without steps the walk sets no tab stops.
TEST(PageLineFitting, TabStopsTakeTheBoxOfWhereTheTextStands) {
    Page page = column_page();
    auto table = std::make_unique<TableObject>();
    table->rect = Rect{40.0f, 100.0f, 260.0f, 140.0f};
    table->col_widths = {100, 50, 70};
    CellPosition spanning;  // grid columns 2..3: 140..260
    spanning.start_col = 2;
    spanning.end_col = 3;
    CellPosition beyond;  // more columns than the grid has
    beyond.start_col = 3;
    beyond.end_col = 4;
    table->cell_positions.push_back({spanning, Rect{150.0f, 100.0f, 250.0f, 120.0f}});
    table->cell_positions.push_back({beyond, Rect{200.0f, 120.0f, 255.0f, 140.0f}});
    // Each text: a run, then a run past a tab gap; its stop is where that run starts.
    TextObject plain = text_of({{"Na", 152.0f}, {"V", 200.0f}});
    TextObject recognised = text_of({{"Na", 152.0f}, {"V", 200.0f}});
    recognised.lines[0].is_line_break = true;
    recognised.lines.push_back(line_of({{"ocr", 152.0f}}));
    recognised.lines[1].spans[0].ocr_line_id = 7;
    table->cell_texts = {{plain, recognised}, {text_of({{"Na", 202.0f}, {"V", 240.0f}})}};
    PageObject table_block;
    table_block.content = std::move(table);
    column_objects(page).push_back(std::move(table_block));

    FatObject frame;
    frame.outer_rect = Rect{300.0f, 300.0f, 400.0f, 320.0f};
    frame.objects.push_back(block_of(text_of({{"Na", 302.0f}, {"V", 340.0f}})));
    page.fat_objects.push_back(std::move(frame));

    PageObject header = block_of(text_of({{"Na", 22.0f}, {"V", 70.0f}}));
    header.type = olvan::common::kHeader;
    header.rect = Rect{20.0f, 5.0f, 580.0f, 30.0f};
    page.headers.push_back(std::move(header));

    for (const bool word : {true, false}) {
        Page copy = page;
        const StopAtLastRun steps;
        PageFittingOptions options;
        options.word = word;
        if (word) options.layout_steps = &steps;
        fit_page_text_lines(copy, options, no_face);
        const TableObject& fitted = *copy.sections[0].columns[0].objects[0].get_table();
        const auto stops = [&](const TextObject& text) { return text.tab_stops; };
        using Stops = std::set<float>;
        if (!word) {
            EXPECT_TRUE(stops(fitted.cell_texts[0][0]).empty());
            EXPECT_TRUE(stops(fitted.cell_texts[1][0]).empty());
            EXPECT_TRUE(stops(*copy.fat_objects[0].objects[0].get_text()).empty());
            EXPECT_TRUE(stops(*copy.headers[0].get_text()).empty());
            continue;
        }
        EXPECT_EQ(stops(fitted.cell_texts[0][0]), (Stops{50.0f}));  // from the cell's 150
        EXPECT_EQ(stops(fitted.cell_texts[0][1]), (Stops{50.0f}));  // again on the second walk
        EXPECT_EQ(stops(fitted.cell_texts[1][0]), (Stops{40.0f}));  // from its own 200
        EXPECT_EQ(stops(*copy.fat_objects[0].objects[0].get_text()), (Stops{40.0f}));
        EXPECT_EQ(stops(*copy.headers[0].get_text()), (Stops{50.0f}));
        // The recognised cell text is the only one found again, on the second walk.
        int second_walk = 0;
        for (const StopAtLastRun::Call& call : steps.calls) {
            const bool cell = call.first_left > 150.0f && call.first_left < 260.0f;
            EXPECT_EQ(call.table_cell, cell) << call.first_left;
            EXPECT_EQ(call.allow_ocr_tab_gaps, call.first_left < 30.0f) << call.first_left;  // the header
            if (!call.first_walk) ++second_walk;
        }
        EXPECT_EQ(second_walk, 1);
    }
}

// The walk hands each list in a box of its own (a frame of several boxes) to the format once
// fitted, and a single-column frame before and after its blocks are fitted, with the width the
// format asked for its source lines.
class RecordFrames final : public quarnel::core::PageLayoutSteps {
public:
    void after_boxed_list_fitted(ListObject& list,
                                 const std::function<float(const TextSpan&)>& measure) const override {
        boxed.push_back(list.item_texts[0].lines[0].spans[0].text);
        measured = measure != nullptr;
    }
    float single_column_frame_source_width(const FatObject& frame,
                                           const std::function<const FontInfo*(const TextSpan&)>&) const override {
        before.push_back(frame.outer_rect.left);
        return frame.outer_rect.left + 1.0f;
    }
    void after_single_column_frame_fitted(FatObject& frame, float source_width,
                                          const std::function<float(const TextSpan&)>&) const override {
        after.push_back(source_width - frame.outer_rect.left);
    }
    mutable std::vector<std::string> boxed;
    mutable std::vector<float> before, after;
    mutable bool measured = false;
};

TEST(PageLineFitting, FramesAndBoxedListsGoToTheFormat) {
    Page page = column_page();
    FatObject boxes;
    boxes.is_single_column = false;
    boxes.outer_rect = Rect{250.0f, 250.0f, 500.0f, 400.0f};
    auto list = std::make_unique<ListObject>();
    list->item_texts = {text_of({{"boxed", 320.0f}})};
    PageObject block;
    block.content = std::move(list);
    boxes.objects.push_back(std::move(block));
    boxes.objects.push_back(block_of(text_of({{"text", 320.0f}})));
    page.fat_objects.push_back(std::move(boxes));
    FatObject column;
    column.is_single_column = true;
    column.outer_rect = Rect{300.0f, 500.0f, 340.0f, 530.0f};
    column.objects.push_back(block_of(text_of({{"framed", 300.0f}})));
    page.fat_objects.push_back(std::move(column));
    const RecordFrames steps;
    PageFittingOptions options;
    options.layout_steps = &steps;
    options.measure_rendered_width = [](const TextSpan&) { return 1.0f; };
    fit_page_text_lines(page, options, no_face);
    EXPECT_EQ(steps.boxed, (std::vector<std::string>{"boxed"}));
    EXPECT_TRUE(steps.measured);
    EXPECT_EQ(steps.before, (std::vector<float>{300.0f}));
    EXPECT_EQ(steps.after, (std::vector<float>{1.0f}));  // the width asked for before the fitting
}

// The walk hands a fitted list marker to the format's steps where the item's level has a tab
// stop, and only there.
class RecordMarkerTabs final : public quarnel::core::PageLayoutSteps {
public:
    void fit_list_marker_tab(const ListObject& /*list*/, std::size_t item, const TextObject& marker,
                             ListLevelStyle& level,
                             const std::function<const FontInfo*(const TextSpan&)>& marker_face) const override {
        calls.push_back({item, marker.lines[0].spans[0].text, level.tab_position, marker_face != nullptr});
        level.tab_position = 0.0f;
    }
    struct Call {
        std::size_t item;
        std::string marker;
        float tab;
        bool face;
    };
    mutable std::vector<Call> calls;
};

TEST(PageLineFitting, ListMarkerTabsGoToTheFormatWhereTheLevelHasAStop) {
    for (const float tab : {20.0f, 0.0f}) {
        Page page = column_page();
        auto list = std::make_unique<ListObject>();
        ListLevelStyle level;
        level.num_fmt = olvan::common::kNumFmtDecimal;
        level.tab_position = tab;
        list->level_styles = {level};
        list->item_texts = {text_of({{"Body", 86.0f}}), text_of({{"More", 86.0f}})};
        list->marker_texts = {text_of({{"1.", 68.0f}}), text_of({{"2.", 68.0f}})};
        PageObject block;
        block.content = std::move(list);
        column_objects(page).push_back(std::move(block));
        const RecordMarkerTabs steps;
        PageFittingOptions options;
        options.layout_steps = &steps;
        options.resolve_marker_face = [](const TextSpan&) -> const FontInfo* { return nullptr; };
        fit_page_text_lines(page, options, no_face);
        if (tab == 0.0f) {
            EXPECT_TRUE(steps.calls.empty());
            continue;
        }
        // The first marker's level lost its tab: the second sees none.
        ASSERT_EQ(steps.calls.size(), 1u);
        EXPECT_EQ(steps.calls[0].item, 0u);
        EXPECT_EQ(steps.calls[0].marker, "1.");
        EXPECT_FLOAT_EQ(steps.calls[0].tab, 20.0f);
        EXPECT_TRUE(steps.calls[0].face);
    }
}

// A level takes the look of its source marker; bullets in Symbol are drawn in Arial, and scales
// Word cannot write, bullets and markers of mixed fonts keep 100.
TEST(PageLineFitting, ListLevelTakesItsMarkersRunStyle) {
    struct Case {
        const char* font;
        olvan::common::LevelNumFmt format;
        int32_t scale;
        bool mixed_fonts;
        const char* east_asian;  // the East Asian glyph's font, or null
        const char* want_font;
        const char* want_east_asian;
        int32_t want_scale;
    };
    const Case cases[] = {
        {"Symbol", olvan::common::kNumFmtBullet, 85, false, nullptr, "Arial", "Arial", 100},
        {"symbol", olvan::common::kNumFmtBullet, 100, false, nullptr, "symbol", "symbol", 100},
        {"Symbol", olvan::common::kNumFmtDecimal, 85, false, nullptr, "Symbol", "Symbol", 85},
        {"Courier New", olvan::common::kNumFmtDecimal, 0, false, nullptr, "Courier New", "Courier New", 100},
        {"Courier New", olvan::common::kNumFmtDecimal, 700, false, nullptr, "Courier New", "Courier New", 100},
        {"Courier New", olvan::common::kNumFmtDecimal, 85, true, nullptr, "Courier New", "Courier New", 100},
        {"Arial", olvan::common::kNumFmtDecimal, 90, false, "SimSun", "Arial", "SimSun", 90},
    };
    for (const Case& c : cases) {
        olvan::common::Style marker;
        marker.font_name = c.font;
        marker.font_size = 10.5f;
        marker.bold = true;
        marker.text_color = olvan::common::Color{200, 10, 20, 255};
        marker.horizontal_scale = c.scale;
        olvan::common::Style east;
        east.font_name = c.east_asian != nullptr ? c.east_asian : "";
        ListLevelStyle level;
        level.marker_run_value = 40;
        quarnel::core::apply_docx_list_marker_run_style(marker, c.format, level, c.mixed_fonts,
                                                        c.east_asian != nullptr ? &east : nullptr);
        const std::string what = std::string(c.font) + " " + std::to_string(c.scale);
        EXPECT_EQ(level.font_ascii, c.want_font) << what;
        EXPECT_EQ(level.font_h_ansi, c.want_font) << what;
        EXPECT_EQ(level.font_cs, c.want_font) << what;
        EXPECT_EQ(level.font_east_asia, c.want_east_asian) << what;
        EXPECT_EQ(level.marker_scale, c.want_scale) << what;
        EXPECT_FLOAT_EQ(level.font_size_half_points, 21.0f) << what;
        EXPECT_TRUE(level.bold) << what;
        EXPECT_EQ(level.text_color.r, 200) << what;
        EXPECT_EQ(level.text_color.b, 20) << what;
        EXPECT_EQ(level.marker_run_value, 0) << what;
        EXPECT_TRUE(level.has_marker_style) << what;
    }
}

// Through the page walk: the list's level and each item's marker style take the marker's first
// visible run, not the body's, while the body keeps its own.
TEST(PageLineFitting, ListMarkersGiveTheirLevelsTheirLook) {
    Page page = column_page();
    auto list = std::make_unique<ListObject>();
    ListLevelStyle level;
    level.num_fmt = olvan::common::kNumFmtDecimal;
    level.text_indent = 36.0f;
    list->level_styles = {level};
    list->item_texts = {text_of({{"Body", 86.0f}}), text_of({{"More", 86.0f}})};
    list->marker_texts = {text_of({{" ", 60.0f}, {"1.", 68.0f}}), text_of({{"2.", 68.0f}})};
    for (TextObject& marker : list->marker_texts) {
        for (TextSpan& span : marker.lines[0].spans) {
            span.style.font_name = "Courier New";
            span.style.font_size = 12.0f;
            span.style.text_color = olvan::common::Color{255, 0, 0, 255};
        }
    }
    list->marker_texts[0].lines[0].spans[0].style.font_name = "Blank Face";  // holds no visible glyph
    list->marker_texts[1].lines[0].spans[0].style.text_color = olvan::common::Color{0, 0, 255, 255};
    for (TextObject& body : list->item_texts) body.lines[0].spans[0].style.font_name = "Times New Roman";
    PageObject block;
    block.content = std::move(list);
    column_objects(page).push_back(std::move(block));

    PageFittingOptions options;
    options.word = true;
    fit_page_text_lines(page, options, no_face);
    const ListObject& fitted = *column_objects(page)[0].get_list();
    ASSERT_EQ(fitted.item_marker_styles.size(), 2u);
    const ListLevelStyle& l = fitted.level_styles[0];
    EXPECT_TRUE(l.has_marker_style);
    EXPECT_EQ(l.font_ascii, "Courier New");
    EXPECT_FLOAT_EQ(l.font_size_half_points, 24.0f);
    EXPECT_EQ(l.text_color.r, 255);                             // the first item's marker sets the level
    EXPECT_EQ(fitted.item_marker_styles[1].text_color.b, 255);  // each item keeps its own colour
    EXPECT_EQ(fitted.item_texts[0].lines[0].spans[0].style.font_name, "Times New Roman");
}

// A format that writes no run geometry has its lines prepared as usual (a one-line block loses
// the blanks that end it) but no run measured for its scale and spacing: no face is looked up
// and the run's style stays as read.
TEST(PageLineFitting, RunMetricsLeftAsReadWhereTheFormatWritesNone) {
    for (const bool fit : {true, false}) {
        SCOPED_TRACE(fit ? "run metrics fitted" : "run metrics left as read");
        Page page = column_page();
        column_objects(page).push_back(block_of(text_of({{"word  ", 60.0f}})));
        TextSpan& span = column_objects(page)[0].get_text()->lines[0].spans[0];
        span.style.horizontal_scale = 87;
        span.style.char_spacing = 0.25f;
        PageFittingOptions options;
        options.fit_run_metrics = fit;
        int asked = 0;
        fit_page_text_lines(page, options, [&](const TextSpan&) -> const FontInfo* {
            ++asked;
            return nullptr;
        });
        const TextSpan& after = column_objects(page)[0].get_text()->lines[0].spans[0];
        EXPECT_EQ(after.text, "word");
        EXPECT_EQ(asked > 0, fit);
        EXPECT_EQ(after.style.horizontal_scale, 87);
        EXPECT_FLOAT_EQ(after.style.char_spacing, 0.25f);
    }
}
