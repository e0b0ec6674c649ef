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
        quarnel::core::WordPageLayoutSteps steps;
        steps.record_list_markers_in(&evidence);
        PageFittingOptions options;
        options.word = true;
        options.layout_steps = &steps;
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
// a list item's body as much as a paragraph, an indented paragraph by its indent, and takes a
// lone line's slack (10). A text that is centred, set to the right or wraps keeps its measure
// through a right indent of that slack; a frame holding more than texts (a picture) takes no
// slack. Each case is fitted twice, the second time beside a picture, and the two compared.
TEST(PageLineFitting, WordFramesTakeTheWidthOfTheirListsAndIndentedTexts) {
    // 10 points a glyph, twice the source's 5.
    const auto measure = [](const TextSpan& span) { return 10.0f * static_cast<float>(span.chars.size()); };
    enum class Kind { list, paragraph, wrapping };
    struct Case {
        const char* name;
        Kind kind;
        float start;  // where the text starts; the frame's box starts at 300
        olvan::common::AlignmentType alignment;
        float need;  // the width the text needs from the frame's left
        bool holds_measure;
    };
    const Case cases[] = {
        {"a list item's body 20 points in", Kind::list, 320.0f, olvan::common::kAlignLeft, 20.0f + 60.0f, false},
        {"a paragraph 20 points in", Kind::paragraph, 320.0f, olvan::common::kAlignLeft, 20.0f + 60.0f, false},
        {"a paragraph at the frame's edge", Kind::paragraph, 300.0f, olvan::common::kAlignLeft, 60.0f, false},
        {"a centred paragraph", Kind::paragraph, 300.0f, olvan::common::kAlignCenter, 60.0f, true},
        {"a paragraph set to the right", Kind::paragraph, 300.0f, olvan::common::kAlignRight, 60.0f, true},
        // Its second line is the wider: nine glyphs.
        {"a justified paragraph that wraps", Kind::wrapping, 300.0f, olvan::common::kAlignJustify, 90.0f, true},
    };
    const auto fit = [&measure](const Case& c, bool with_picture) {
        Page page;
        page.width = 600.0f;
        page.height = 800.0f;
        FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = Rect{300.0f, 300.0f, 340.0f, 330.0f};
        if (c.kind == Kind::list) {
            auto list = std::make_unique<ListObject>();
            list->item_texts = {text_of({{"framed", c.start}})};  // six glyphs of 5 points
            list->marker_texts = {text_of({{"-", 300.0f}})};
            PageObject block;
            block.content = std::move(list);
            frame.objects.push_back(std::move(block));
        } else {
            TextObject text = text_of({{"framed", c.start}});
            if (c.kind == Kind::wrapping) {
                text.lines.push_back(line_of({{"framework", c.start}}));
                text.rect.union_rect(text.lines[1].bbox, false);
            }
            text.horizontal_alignment = c.alignment;
            frame.objects.push_back(block_of(std::move(text)));
        }
        if (with_picture) {
            PageObject picture;
            picture.type = olvan::common::kFigure;
            picture.rect = Rect{300.0f, 312.0f, 320.0f, 328.0f};
            frame.objects.push_back(std::move(picture));
        }
        page.fat_objects.push_back(std::move(frame));
        PageFittingOptions options;
        options.word = true;
        options.layout_steps = &kWordSteps;
        options.measure_rendered_width = measure;
        fit_page_text_lines(page, options, no_face);
        const FatObject& fitted = page.fat_objects[0];
        const TextObject* text =
            c.kind == Kind::list ? &fitted.objects[0].get_list()->item_texts[0] : fitted.objects[0].get_text();
        return std::pair<float, float>{fitted.outer_rect.right, text != nullptr ? text->right_indent : kNaN};
    };
    for (const Case& c : cases) {
        const auto [right, indent] = fit(c, false);
        const auto [plain_right, plain_indent] = fit(c, true);
        EXPECT_FLOAT_EQ(right, 300.0f + c.need + 10.0f) << c.name;
        EXPECT_FLOAT_EQ(plain_right, 300.0f + c.need) << c.name << ": beside a picture";
        // A text that holds its measure ends where it ends without the slack; the others gain it.
        EXPECT_FLOAT_EQ(indent - plain_indent, c.holds_measure ? 10.0f : 0.0f) << c.name;
    }
}

// A single-column frame holding a justified paragraph that wraps and a paragraph of lines that
// each end in a forced break: the frame takes the slack, the justified paragraph keeps its
// measure and the broken lines gain the room (the reader wrapped such a line once it came out a
// hair wider than its frame). Compared with the same frame beside a picture, which takes none.
TEST(PageLineFitting, WordFrameOfAJustifiedAndABrokenParagraphGivesTheBrokenLinesRoom) {
    const auto measure = [](const TextSpan& span) { return 10.0f * static_cast<float>(span.chars.size()); };
    const auto fit = [&measure](bool with_picture) {
        Page page;
        page.width = 600.0f;
        page.height = 800.0f;
        FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = Rect{300.0f, 300.0f, 340.0f, 360.0f};
        TextObject justified = text_of({{"framed", 300.0f}});
        justified.lines.push_back(line_of({{"frame", 300.0f}}));
        justified.horizontal_alignment = olvan::common::kAlignJustify;
        frame.objects.push_back(block_of(std::move(justified)));
        TextObject broken = text_of({{"frame", 300.0f}});
        broken.lines[0].is_line_break = true;
        broken.lines.push_back(line_of({{"framework", 300.0f}}));
        frame.objects.push_back(block_of(std::move(broken)));
        if (with_picture) {
            PageObject picture;
            picture.type = olvan::common::kFigure;
            picture.rect = Rect{300.0f, 340.0f, 320.0f, 356.0f};
            frame.objects.push_back(std::move(picture));
        }
        page.fat_objects.push_back(std::move(frame));
        PageFittingOptions options;
        options.word = true;
        options.layout_steps = &kWordSteps;
        options.measure_rendered_width = measure;
        fit_page_text_lines(page, options, no_face);
        return page;
    };
    const Page slack = fit(false);
    const Page plain = fit(true);
    const FatObject& a = slack.fat_objects[0];
    const FatObject& b = plain.fat_objects[0];
    EXPECT_FLOAT_EQ(a.outer_rect.right, 300.0f + 90.0f + 10.0f);
    EXPECT_FLOAT_EQ(b.outer_rect.right, 300.0f + 90.0f);
    const auto text_right = [](const FatObject& f, std::size_t i) {
        return f.outer_rect.right - f.objects[i].get_text()->right_indent;
    };
    EXPECT_FLOAT_EQ(text_right(a, 0), text_right(b, 0)) << "the justified paragraph keeps its measure";
    EXPECT_FLOAT_EQ(text_right(a, 1) - text_right(b, 1), 10.0f) << "the broken lines gain the slack";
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

// A list in a box of its own (a frame of several boxes) is widened to the width its bodies need
// in the Word fonts from where each starts in the box, with the slack of a lone line unless a
// body is centred; a body that wraps keeps its measure through a right indent of that slack.
TEST(PageLineFitting, WordBoxedListsTakeTheirBodiesWidth) {
    const auto measure = [](const TextSpan& span) { return 10.0f * static_cast<float>(span.chars.size()); };
    struct Case {
        const char* name;
        olvan::common::AlignmentType alignment;
        bool second_body_wraps;
        float want_right;  // the list's box starts at 300, its body at 320: 20 + 60
        float want_wrapping_right_indent;
    };
    const Case cases[] = {
        {"start-aligned bodies", olvan::common::kAlignLeft, false, 300.0f + 80.0f + 10.0f, 0.0f},
        {"a body that wraps keeps its measure", olvan::common::kAlignLeft, true, 300.0f + 80.0f + 10.0f, 10.0f},
        {"a centred body takes no slack", olvan::common::kAlignCenter, false, 300.0f + 80.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ListObject list;
        list.rect = Rect{300.0f, 300.0f, 340.0f, 330.0f};
        list.item_texts = {text_of({{"framed", 320.0f}}), text_of({{"ab", 320.0f}})};
        list.item_texts[0].horizontal_alignment = c.alignment;
        if (c.second_body_wraps) list.item_texts[1].lines.push_back(line_of({{"cd", 320.0f}}));
        quarnel::core::widen_docx_boxed_list(
            list, [&](const TextObject& text) { return quarnel::core::text_frame_required_width(text, measure); });
        EXPECT_FLOAT_EQ(list.frame_rect.left, 300.0f) << c.name;
        EXPECT_FLOAT_EQ(list.frame_rect.right, c.want_right) << c.name;
        EXPECT_FLOAT_EQ(list.item_texts[1].right_indent, c.want_wrapping_right_indent) << c.name;
        EXPECT_FLOAT_EQ(list.item_texts[0].right_indent, 0.0f) << c.name;
    }
}
