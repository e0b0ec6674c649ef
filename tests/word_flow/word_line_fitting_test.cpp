// The line fitting of a page with the Word steps: right spaces against the column, line
// spacing and frame boxes once the fonts are frozen.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "../layout/line_fixtures.h"
#include "composition/page_line_fitting.h"
#include "fonts/word_target_profile.h"
#include "formats/word/flow/word_frame_widths.h"
#include "formats/word/flow/word_page_layout.h"
#include "model/list.h"
#include "model/page.h"
#include "model/table.h"

namespace {

const quarnel::core::WordPageLayoutSteps kWordSteps;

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

// The other steps the walk runs for Word and only for Word: a left-aligned flow text of a column
// gets its right space against the column (its line's end plus one em of room); a one-row cell
// of recognised text taller than its row is set smaller, while text read from the PDF keeps its
// size; a line that flows on gets a seam space at its end; a
// bullet of a symbol font becomes its Unicode bullet. A block of recognised lines is left to the
// fitting of recognised text for every format: its runs are never fitted as others are.
TEST(PageLineFitting, WordStepsAroundTheFitting) {
    Page page = column_page();
    TextObject flow = text_of({{"Flow", 60.0f}});  // ends at 80
    flow.horizontal_alignment = olvan::common::kAlignLeft;
    column_objects(page).push_back(block_of(flow));

    auto table = std::make_unique<TableObject>();
    table->cell_positions.push_back({CellPosition{}, Rect{60.0f, 200.0f, 160.0f, 208.0f}});
    table->cell_positions.push_back({CellPosition{}, Rect{60.0f, 210.0f, 160.0f, 218.0f}});
    TextObject recognised_cell = text_of({{"scan", 62.0f}});
    recognised_cell.lines[0].spans[0].is_ocr = true;
    table->cell_texts = {{text_of({{"cell", 62.0f}})}, {recognised_cell}};
    PageObject table_block;
    table_block.content = std::move(table);
    column_objects(page).push_back(std::move(table_block));

    TextObject two_lines = text_of({{"flows", 60.0f}});
    two_lines.lines.push_back(line_of({{"on", 60.0f}}));
    column_objects(page).push_back(block_of(two_lines));

    TextObject bullets = text_of({{"x", 60.0f}, {"x", 90.0f}});
    TextSpan& wingdings = bullets.lines[0].spans[0];
    wingdings.style.font_name = "Wingdings";
    wingdings.chars[0].unicode = 0xF06C;  // the black circle's private-use code
    wingdings.rebuild_text();
    TextSpan& arial = bullets.lines[0].spans[1];
    arial.style.font_name = "Arial";
    arial.chars[0].unicode = 0xF06C;
    arial.rebuild_text();
    column_objects(page).push_back(block_of(bullets));

    TextObject recognised = text_of({{"read", 60.0f}});
    recognised.lines[0].spans[0].is_ocr = true;
    column_objects(page).push_back(block_of(recognised));
    column_objects(page).push_back(block_of(text_of({{"plain", 60.0f}})));

    for (const bool word : {true, false}) {
        Page copy = page;
        PageFittingOptions options;
        options.word = word;
        options.layout_steps = word ? &kWordSteps : nullptr;
        std::vector<std::string> asked;
        fit_page_text_lines(copy, options, [&](const TextSpan& span) -> const FontInfo* {
            asked.push_back(span.text);
            return nullptr;
        });
        const auto& objects = column_objects(copy);
        EXPECT_FLOAT_EQ(objects[0].get_text()->right_indent, word ? 550.0f - 90.0f : 0.0f) << word;
        EXPECT_FLOAT_EQ(objects[1].get_table()->cell_texts[0][0].lines[0].spans[0].style.font_size, 10.0f) << word;
        EXPECT_FLOAT_EQ(objects[1].get_table()->cell_texts[1][0].lines[0].spans[0].style.font_size, word ? 8.0f : 10.0f)
            << word;
        const TextLine& flowing = objects[2].get_text()->lines[0];
        ASSERT_EQ(flowing.spans.size(), word ? 2u : 1u) << word;
        if (word) {
            EXPECT_EQ(flowing.spans[1].text, " ");
        }
        const TextLine& bullet_line = objects[3].get_text()->lines[0];
        EXPECT_EQ(bullet_line.spans[0].chars[0].unicode, word ? 0x25CF : 0xF06C) << word;
        EXPECT_EQ(bullet_line.spans[1].chars[0].unicode, 0xF06C) << word;
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "read"), 0) << word;
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "plain"), 1) << word;
    }
}

// Word: a paragraph standing in a box of its own in a floating frame gets a frame box across its
// source box, widened to the width its text needs in the Word fonts (the writer adds its own
// slack), and the exact spacing of a frame; a flow paragraph
// gets no frame box, and other formats none at all. A list item body in such a frame keeps the
// spacing of its source line pitch.
TEST(PageLineFitting, WordFrameParagraphsGetAFrameBoxForTheirFittedText) {
    Page page = column_page();
    column_objects(page).push_back(block_of(text_of({{"flow", 60.0f}})));
    FatObject frame;
    frame.outer_rect = Rect{300.0f, 300.0f, 400.0f, 320.0f};
    frame.objects.push_back(block_of(text_of({{"framed", 300.0f}})));  // six glyphs of 5 points
    frame.objects[0].rect = frame.objects[0].get_text()->rect;
    frame.is_single_column = false;  // the text stands in a box of its own
    auto list = std::make_unique<ListObject>();
    TextObject body = text_of({{"item", 320.0f}});
    body.lines.push_back(line_of({{"more", 320.0f}}));
    for (TextSpan& span : body.lines[1].spans) {
        for (Char& c : span.chars) {
            c.box.top += 14.4f;
            c.box.bottom += 14.4f;
            c.origin.y += 14.4f;
        }
        span.bbox.top += 14.4f;
        span.bbox.bottom += 14.4f;
    }
    body.lines[1].bbox = body.lines[1].spans[0].bbox;
    body.rect.bottom = body.lines[1].bbox.bottom;
    body.line_spacing_rule = olvan::common::kLineSpacingMultiple;
    list->item_texts = {body};
    list->marker_texts = {text_of({{"-", 312.0f}})};
    PageObject list_block;
    list_block.content = std::move(list);
    list_block.rect = Rect{310.0f, 340.0f, 400.0f, 370.0f};
    frame.objects.push_back(std::move(list_block));
    page.fat_objects.push_back(std::move(frame));
    for (const bool word : {true, false}) {
        Page copy = page;
        PageFittingOptions options;
        options.word = word;
        options.layout_steps = word ? &kWordSteps : nullptr;
        options.measure_rendered_width = [](const TextSpan& span) {
            return 10.0f * static_cast<float>(span.chars.size());
        };
        fit_page_text_lines(copy, options, no_face);
        const TextObject& framed = *copy.fat_objects[0].objects[0].get_text();
        EXPECT_FALSE(column_objects(copy)[0].get_text()->text_frame_rect.is_valid()) << word;
        if (!word) {
            EXPECT_FALSE(framed.text_frame_rect.is_valid());
            continue;
        }
        ASSERT_TRUE(framed.text_frame_rect.is_valid());
        EXPECT_FLOAT_EQ(framed.text_frame_rect.left, 300.0f);
        EXPECT_FLOAT_EQ(framed.text_frame_rect.right, 360.0f);  // six glyphs of 10 points in the Word face
        EXPECT_EQ(framed.line_spacing_rule, olvan::common::kLineSpacingExact);
        EXPECT_GT(framed.line_spacing, 0.0f);
        const TextObject& item = copy.fat_objects[0].objects[1].get_list()->item_texts[0];
        EXPECT_EQ(item.line_spacing_rule, olvan::common::kLineSpacingExact);
        EXPECT_NEAR(item.line_spacing, 14.4f, 0.026f);
    }
}

// List markers: the level loses its tab when the marker reaches the tab its body starts
// at (the level's stop, or further where the body stands further from its marker), and
// numbered markers that were restyled from their bodies are recorded with their ink and the
// level's text start.
TEST(PageLineFitting, WordListMarkerTabAndEvidence) {
    fonts_test::catalogue();
    font::WordTargetProfileRegistry::initialize(fonts_test::catalogue());
    const FontInfo* face = nullptr;
    for (const auto& f : olvan::font::FontDataBase::get_font_info()) {
        if (f.postscript_name == "LiberationSans") face = &f;
    }
    if (face == nullptr || face->file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(*face);
    // "12." at 10 points in Liberation Sans is 13.9 points wide; it starts at the text indent
    // (36) less the marker gap (18), so it ends at 31.9.
    struct Case {
        float body_x;  // the marker starts at 68
        float tab;
        olvan::common::LevelNumFmt format;
        bool want_tab_kept;
        bool want_evidence;
    };
    for (const Case& c : {Case{86.0f, 20.0f, olvan::common::kNumFmtDecimal, true, true},   // body's tab: 36
                          Case{76.0f, 30.0f, olvan::common::kNumFmtDecimal, false, true},  // body's tab: 26
                          Case{86.0f, 60.0f, olvan::common::kNumFmtDecimal, true, true},
                          Case{76.0f, 30.0f, olvan::common::kNumFmtBullet, false, false}}) {
        Page page = column_page();
        auto list = std::make_unique<ListObject>();
        ListLevelStyle level;
        level.num_fmt = c.format;
        level.text_indent = 36.0f;
        level.marker_gap = 18.0f;
        level.tab_position = c.tab;
        list->level_styles = {level};
        list->item_texts = {text_of({{"Body", c.body_x}}), text_of({{"More", c.body_x}})};
        list->marker_texts = {text_of({{"12.", 68.0f}})};  // the second marker is missing
        list->marker_texts[0].lines[0].spans[0].is_ocr = true;
        const ListObject* key = list.get();
        PageObject block;
        block.content = std::move(list);
        column_objects(page).push_back(std::move(block));

        quarnel::core::ListMarkerEvidenceMap evidence;
        PageFittingOptions options;
        options.word = true;
        options.layout_steps = &kWordSteps;
        options.marker_evidence = &evidence;
        options.resolve_marker_face = [&](const TextSpan&) { return face; };
        fit_page_text_lines(page, options, no_face);
        const ListObject& fitted = *column_objects(page)[0].get_list();
        EXPECT_EQ(fitted.level_styles[0].tab_position > 0.0f, c.want_tab_kept) << c.body_x << " " << c.tab;
        ASSERT_EQ(fitted.item_marker_styles.size(), 1u);
        EXPECT_EQ(evidence.count(key) == 1, c.want_evidence);
        if (!c.want_evidence) continue;
        ASSERT_EQ(evidence[key].size(), 1u);
        ASSERT_EQ(evidence[key][0].size(), 1u);
        const quarnel::core::ListMarkerGeometryEvidence& e = evidence[key][0][0];
        EXPECT_EQ(e.marker_span.text, "12.");
        EXPECT_EQ(e.marker_span.source_horizontal_scale, 100);
        EXPECT_TRUE(e.marker_span.source_font_identity.empty());
        EXPECT_FLOAT_EQ(e.marker_ink_box.left, 68.0f);
        EXPECT_FLOAT_EQ(e.marker_ink_box.right, 83.0f);
        EXPECT_FLOAT_EQ(e.text_left, 50.0f + 36.0f);
    }
}

// Word widens a single-column frame to the width its fitted text is rendered at, or without a
// measure to its source lines' width, the first line's indent (4) counted with either, and its
// one left-aligned line takes a lone line's slack (10); a frame of several columns keeps its
// width, and other formats leave every frame as it is.
TEST(PageLineFitting, WordFramesTakeTheirTextsWidth) {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    FatObject frame;
    frame.outer_rect = Rect{300.0f, 300.0f, 310.0f, 320.0f};
    frame.objects.push_back(block_of(text_of({{"framed", 300.0f}})));  // six glyphs of 5 points
    page.fat_objects.push_back(std::move(frame));

    struct Case {
        bool word;
        bool measured;
        bool single;
        float want_right;
    };
    for (const Case& c : {Case{true, true, true, 374.0f}, Case{true, false, true, 344.0f},
                          Case{true, false, false, 310.0f}, Case{false, true, true, 310.0f}}) {
        Page copy = page;
        copy.fat_objects[0].is_single_column = c.single;
        copy.fat_objects[0].objects[0].get_text()->first_line_indent = 4.0f;
        PageFittingOptions options;
        options.word = c.word;
        options.layout_steps = c.word ? &kWordSteps : nullptr;
        if (c.measured) {
            // 10 points a glyph, wider than the source's 5.
            options.measure_rendered_width = [](const TextSpan& span) {
                return 10.0f * static_cast<float>(span.chars.size());
            };
        }
        fit_page_text_lines(copy, options, no_face);
        EXPECT_FLOAT_EQ(copy.fat_objects[0].outer_rect.right, c.want_right)
            << c.word << " " << c.measured << " " << c.single;
    }
}

// A single-column frame is widened for every text it holds from where that text starts in it:
// a list item's body as much as a paragraph, an indented paragraph by its indent; with a lone
// line's slack (10) unless some text is centred (or set to the right, or wraps).
TEST(PageLineFitting, WordFramesTakeTheWidthOfTheirListsAndIndentedTexts) {
    // 10 points a glyph, twice the source's 5.
    const auto measure = [](const TextSpan& span) { return 10.0f * static_cast<float>(span.chars.size()); };
    struct Case {
        const char* name;
        bool list;
        float start;  // where the text starts; the frame's box starts at 300
        olvan::common::AlignmentType alignment;
        float want_right;
    };
    const Case cases[] = {
        {"a list item's body 20 points in", true, 320.0f, olvan::common::kAlignLeft, 300.0f + 20.0f + 60.0f + 10.0f},
        {"a paragraph 20 points in", false, 320.0f, olvan::common::kAlignLeft, 300.0f + 20.0f + 60.0f + 10.0f},
        {"a paragraph at the frame's edge", false, 300.0f, olvan::common::kAlignLeft, 300.0f + 60.0f + 10.0f},
        {"a centred paragraph", false, 300.0f, olvan::common::kAlignCenter, 300.0f + 60.0f},
    };
    for (const Case& c : cases) {
        Page page;
        page.width = 600.0f;
        page.height = 800.0f;
        FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = Rect{300.0f, 300.0f, 340.0f, 330.0f};
        if (c.list) {
            auto list = std::make_unique<ListObject>();
            list->item_texts = {text_of({{"framed", c.start}})};  // six glyphs of 5 points
            list->marker_texts = {text_of({{"-", 300.0f}})};
            PageObject block;
            block.content = std::move(list);
            frame.objects.push_back(std::move(block));
        } else {
            TextObject text = text_of({{"framed", c.start}});
            text.horizontal_alignment = c.alignment;
            frame.objects.push_back(block_of(std::move(text)));
        }
        page.fat_objects.push_back(std::move(frame));
        PageFittingOptions options;
        options.word = true;
        options.layout_steps = &kWordSteps;
        options.measure_rendered_width = measure;
        fit_page_text_lines(page, options, no_face);
        EXPECT_FLOAT_EQ(page.fat_objects[0].outer_rect.right, c.want_right) << c.name;
    }
}

// The width a frame paragraph needs: the widest of its runs' measured widths after the indent,
// of a tab-led run set on the tab stop it stands within half a point of, of the line as Word
// sets it (a tab-led run from the first stop past the run before it, wherever the fitting left
// its box), and of its source extent; a run that cannot be measured keeps its box width.
TEST(PageLineFitting, WordFrameTextRequiredWidth) {
    struct Case {
        const char* name;
        float start;  // where the second run starts, from the text's left edge (0)
        bool tab_led;
        float measured;  // what the measure gives the second run (three glyphs, box 15 wide)
        float want;
    };
    const Case cases[] = {
        {"running width", 20.0f, false, 30.0f, 30.0f + 30.0f},
        {"tab stop near", 71.6f, true, 30.0f, 72.0f + 30.0f + 0.05f},
        {"tab stop far", 72.6f, true, 30.0f, 72.6f + 30.0f},
        // The fitting left the run 22 points before its stop: Word still sets it there.
        {"run fitted short of its stop", 50.0f, true, 30.0f, 72.0f + 30.0f},
        {"run fitted short of its stop, not tab-led", 50.0f, false, 30.0f, 50.0f + 30.0f},
        {"unmeasurable", 71.4f, false, -1.0f, 71.4f + 15.0f},
        {"source extent", 200.0f, false, 1.0f, 215.0f},
    };
    for (const Case& c : cases) {
        TextObject text = text_of({{"abc", 0.0f}, {"def", c.start}});
        text.tab_stops = {72.0f};
        text.lines[0].spans[1].is_tab = c.tab_led;
        const auto measure = [&c](const TextSpan& span) { return span.text == "abc" ? 30.0f : c.measured; };
        EXPECT_NEAR(quarnel::core::text_frame_required_width(text, measure), c.want, 1e-3f) << c.name;
    }
    {
        // Two tabs before a run fitted at 50 take it past both stops.
        TextObject text = text_of({{"abc", 0.0f}, {"def", 50.0f}});
        text.tab_stops = {72.0f, 144.0f};
        text.lines[0].spans[1].tab_count = 2;
        EXPECT_NEAR(quarnel::core::text_frame_required_width(text, [](const TextSpan&) { return 30.0f; }),
                    144.0f + 30.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(quarnel::core::text_frame_required_width(text_of({{"abc", 0.0f}}), {}), 0.0f);
}
