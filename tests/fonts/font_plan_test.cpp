// Word font plans frozen on runs, the run metric setters, source and Word width predictions, and
// the fitting of runs into their source widths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "font_test_support.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/page_line_fitting.h"
#include "model/list.h"
#include "model/page.h"
#include "model/table.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/word_target_profile.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The catalogue record of Liberation Sans (the face Word's "Arial" stands on here).
const FontInfo& liberation_sans() {
    fonts_test::catalogue();
    font::WordTargetProfileRegistry::initialize(fonts_test::catalogue());
    for (const auto& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.postscript_name == "LiberationSans") return face;
    }
    static const FontInfo none;
    return none;
}

// A run of `text` (ASCII) at `size` points laid out with `advance` points per glyph from x 10.
TextSpan run(const std::string& text, float size, float advance, const std::string& family = "Arial") {
    TextSpan span;
    span.style.font_size = size;
    span.style.font_name = family;
    span.style.line_height = size;
    float x = 10.0f;
    int index = 0;
    for (char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + advance, 22.0f};
        c.source_index = index++;
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{10.0f, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

// A face whose metrics are given directly (72-point advances).
FontInfo metric_face(std::initializer_list<std::pair<uint32_t, float>> advances) {
    FontInfo face;
    for (const auto& [cp, a] : advances) face.char_metrics[cp].advance = a;
    return face;
}

}  // namespace

TEST(RunMetrics, ScalesAndSpacingsStayWithinWordLimits) {
    // The width-fitting formulas: no measurable natural width keeps the current scale.
    EXPECT_EQ(font::compute_font_scale(150.0f, 100.0f, 90), 150);
    EXPECT_EQ(font::compute_font_scale(1.0f, 1000.0f, 90), 0);
    EXPECT_EQ(font::compute_font_scale(100.0f, 0.0f, 90), 90);
    EXPECT_EQ(font::compute_font_scale(kNaN, 100.0f, 90), 90);
    EXPECT_EQ(font::compute_font_scale(kInf, 100.0f, 90), 90);
    EXPECT_FLOAT_EQ(font::compute_char_space(110.0f, 100.0f, 100, 0), 0.0f);
    EXPECT_FLOAT_EQ(font::compute_char_space(110.0f, 100.0f, 100, 5), 2.0f);

    struct Case {
        int scale;
        float spacing;
        int want_scale;
        float want_spacing;
    };
    for (const Case& c : {Case{0, 1.0f, 1, 1.0f}, Case{1000, 0.5f, 600, 0.5f}, Case{-5, kNaN, 1, 0.0f},
                          Case{250, kInf, 250, 0.0f}}) {
        TextSpan span = run("Ab", 10.0f, 5.0f);
        span.font_plan.frozen = true;
        span.font_plan.finalized = true;
        span.font_plan.face = "face";
        font::apply_docx_horizontal_metrics(span, c.scale, c.spacing, true);
        EXPECT_EQ(span.style.horizontal_scale, c.want_scale) << c.scale;
        EXPECT_FLOAT_EQ(span.style.char_spacing, c.want_spacing) << c.scale;
        EXPECT_TRUE(span.style.spacing_fixed);
        // The measured part of the plan is gone; the bound face stays.
        EXPECT_FALSE(span.font_plan.finalized);
        EXPECT_TRUE(span.font_plan.frozen);
        EXPECT_EQ(span.font_plan.face, "face");
    }
    TextSpan negative = run("Ab", 10.0f, 5.0f);
    negative.style.horizontal_scale = -5;
    font::apply_docx_character_spacing(negative, 0.25f, false);
    EXPECT_EQ(negative.style.horizontal_scale, 100);
    EXPECT_FLOAT_EQ(negative.style.char_spacing, 0.25f);

    for (const auto& [size, want] : std::vector<std::pair<float, float>>{
             {0.0f, 0.5f}, {-3.0f, 0.5f}, {0.2f, 0.5f}, {10.3f, 10.5f}, {10.2f, 10.0f}, {kNaN, 0.5f}}) {
        EXPECT_FLOAT_EQ(font::quantized_docx_font_size(size), want) << size;
    }
}

// Fitting a run whose target cannot be measured (or is absurd) never leaves a scale outside
// 1-600 percent or a spacing that is not finite; a run without a usable ratio keeps its own scale.
TEST(RunMetrics, FittingKeepsFiniteScalesForBadTargets) {
    const FontInfo face = metric_face({{'A', 36.0f}, {'b', 36.0f}, {' ', 18.0f}});
    struct Case {
        float target;
        int own_scale;
        int want_scale;  // -1: any value within 1-600
    };
    for (const Case& c : {Case{kNaN, 80, 80}, Case{kInf, 80, 80}, Case{-20.0f, 80, 80}, Case{0.0f, 0, 100},
                          Case{1.0e9f, 100, 600}, Case{0.0001f, 100, 1}, Case{15.0f, 100, 150}}) {
        TextSpan span = run("Ab", 10.0f, 5.0f);
        span.style.horizontal_scale = c.own_scale;
        font::adjust_span_metrics(span, face, c.target, c.target, 0.0f, font::renderer_natural);
        EXPECT_EQ(span.style.horizontal_scale, c.want_scale) << c.target;
        EXPECT_TRUE(std::isfinite(span.style.char_spacing)) << c.target;
    }
    // Only blanks: no natural width, the scale stays and no spacing is added.
    TextSpan blanks = run("  ", 10.0f, 5.0f);
    blanks.style.horizontal_scale = 90;
    font::adjust_span_metrics(blanks, face, 40.0f, 40.0f, 0.0f, font::renderer_natural);
    EXPECT_EQ(blanks.style.horizontal_scale, 90);
    EXPECT_FLOAT_EQ(blanks.style.char_spacing, 0.0f);
    // Recognised text stays at the natural scale; its spacing makes up the difference.
    TextSpan ocr = run("Ab", 10.0f, 5.0f);
    ocr.is_ocr = true;
    font::adjust_span_metrics(ocr, face, 14.0f, 14.0f, 0.0f, font::renderer_natural);
    EXPECT_EQ(ocr.style.horizontal_scale, 100);
    EXPECT_NEAR(ocr.style.char_spacing, 2.0f, 1e-4);
}

TEST(WidthPrediction, SourceAndWordWidths) {
    const FontInfo face = metric_face({{'A', 36.0f}, {'b', 54.0f}, {'-', 24.0f}, {' ', 18.0f}});
    // Nominal widths: trailing blanks cut, a glyph drawn twice counts once, one unknown code
    // point makes the whole width unknown.
    TextSpan span = run("Ab  ", 12.0f, 7.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_glyph_width(span, face), (36.0f + 54.0f) * 12.0f / 72.0f);
    span.chars[1].source_index = span.chars[0].source_index;
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_glyph_width(span, face), 36.0f * 12.0f / 72.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_glyph_width(run("Az", 12.0f, 7.0f), face), 0.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_glyph_width(run("   ", 12.0f, 7.0f), face), 0.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_glyph_advance(0xAD, 12.0f, face), 4.0f);
    // Measured source width: pen distances, and the face advance where the next glyph does not move.
    TextSpan placed = run("Ab", 12.0f, 7.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_glyph_width(placed, face), 7.0f + 54.0f * 12.0f / 72.0f);
    placed.chars[1].origin.x = placed.chars[0].origin.x;
    EXPECT_FLOAT_EQ(font::predict_pdf_source_glyph_width(placed, face), 36.0f * 12.0f / 72.0f + 9.0f);

    // Rendered width: no chars gives the box width; scales outside Word's range are clamped.
    TextSpan empty;
    empty.bbox = Rect{0.0f, 0.0f, 40.0f, 10.0f};
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(empty, face), 40.0f);
    TextSpan a = run("A", 72.0f, 36.0f);
    a.style.horizontal_scale = 0;
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(a, face), 36.0f);
    a.style.horizontal_scale = 800;
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(a, face), 216.0f);
    // Word gap tracking without a gap adds nothing.
    a.style.horizontal_scale = 100;
    a.style.char_spacing = 1.0f;
    a.style.spacing_fixed = true;
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(a, face), 36.0f);

    // Word slots: a hint wins; ideographs go to the East-Asian slot.
    TextSpan latin = run("Ab", 10.0f, 5.0f);
    EXPECT_EQ(font::renderer_profile_for_docx_span(latin, false), font::renderer_default_slot);
    latin.style.font_hint = "eastAsia";
    EXPECT_EQ(font::renderer_profile_for_docx_span(latin, false), font::renderer_east_asia_slot);
    TextSpan han = run("A", 10.0f, 5.0f);
    han.chars[0].unicode = 0x5B8B;
    EXPECT_EQ(font::renderer_profile_for_docx_span(han, false), font::renderer_east_asia_slot);
    // Renderer advances: hinting at 12 pt (16 ppem), half an em for ASCII in a Latin face's
    // East-Asian slot.
    olvan::common::CharMetrics m;
    m.advance = 40.0f;
    m.delta_ranges.push_back({10, 20, 0.5f});
    EXPECT_NEAR(font::advance_72_for_renderer('A', m, 12.0f, font::renderer_default_slot, false, false), 37.75f, 1e-4);
    EXPECT_FLOAT_EQ(font::advance_72_for_renderer('A', m, 12.0f, font::renderer_east_asia_slot, false, false), 36.0f);
    EXPECT_FLOAT_EQ(font::fallback_advance_72_for_renderer('A', font::renderer_east_asia_slot), 36.0f);
    EXPECT_FLOAT_EQ(font::fallback_advance_72_for_renderer(0x5B8B, font::renderer_east_asia_slot), 72.0f);
}

TEST(ResolvedFontPlan, FreezeCompareAndLegacyFallback) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";

    TextSpan span = run("Heading", 14.0f, 7.0f, font::FontAdjuster::serialized_family_for_face(face));
    ASSERT_EQ(span.style.font_name, "Arial");
    ASSERT_TRUE(font::finalize_resolved_font_plan(span, face, font::renderer_default_slot)) << span.font_plan.reason;
    EXPECT_TRUE(span.font_plan.frozen);
    EXPECT_TRUE(span.font_plan.face_matches);
    EXPECT_EQ(span.font_plan.size_half_points, 28);
    EXPECT_GT(span.font_plan.measure_a, 0.0f);
    EXPECT_GT(span.font_plan.ink_high, 0.0f);
    EXPECT_TRUE(font::resolved_font_plan_matches_span(span));
    // Spacing changed within one twip keeps the plan; any setter drops it until it is frozen again.
    span.style.char_spacing = 0.01f;
    EXPECT_TRUE(font::resolved_font_plan_matches_span(span));
    font::apply_docx_horizontal_metrics(span, 120, 0.0f, false);
    EXPECT_FALSE(font::resolved_font_plan_matches_span(span));
    ASSERT_TRUE(font::finalize_resolved_font_plan(span, face, font::renderer_default_slot));
    EXPECT_EQ(span.font_plan.scale_percent, 120);
    // A second East-Asian name that differs from the family breaks the match.
    TextSpan other = span;
    other.style.east_asian_font = "SimSun";
    EXPECT_FALSE(font::resolved_font_plan_matches_span(other));
    // Empty text and Wingdings always match.
    TextSpan wingdings;
    wingdings.style.font_name = "Wingdings";
    wingdings.text = "x";
    EXPECT_TRUE(font::resolved_font_plan_matches_span(wingdings));

    // Legacy plans.
    TextSpan odd = run("Ab", kNaN, 5.0f, "Arial");
    odd.style.line_height = kNaN;
    ASSERT_TRUE(font::use_legacy_metric_fallback(odd, nullptr, "exact_coverage_unresolved"));
    EXPECT_FLOAT_EQ(odd.style.font_size, 1.0f);
    EXPECT_FLOAT_EQ(odd.style.line_height, 1.0f);
    EXPECT_EQ(odd.font_plan.size_half_points, 2);
    EXPECT_TRUE(font::is_legacy_metric_fallback(odd));
    odd.font_plan.reason = "legacy_metric_fallback";
    EXPECT_FALSE(font::is_legacy_metric_fallback(odd));

    TextSpan nameless = run("Ab", 10.0f, 5.0f, "");
    EXPECT_FALSE(font::use_legacy_metric_fallback(nameless, nullptr, "exact_coverage_unresolved"));
    EXPECT_FALSE(nameless.font_plan.frozen);
    nameless.source_font_identity = "pdf-font-object:7|name:Foo";
    ASSERT_TRUE(font::use_legacy_metric_fallback(nameless, nullptr, "exact_coverage_unresolved"));
    EXPECT_EQ(nameless.style.font_name, "Foo");
    TextSpan unscaled = run("Ab", 10.0f, 5.0f);
    unscaled.style.horizontal_scale = 0;
    EXPECT_FALSE(font::use_legacy_metric_fallback(unscaled, &face, "cause"));
    TextSpan wide = run("Ab", 10.0f, 5.0f);
    wide.style.horizontal_scale = 700;
    EXPECT_FALSE(font::use_legacy_metric_fallback(wide, &face, "cause"));  // written, but not serialisable
    EXPECT_EQ(wide.font_plan.scale_percent, 700);
}

// A line laid out wider than the face sets it is fitted by scale (spacing only takes the
// rounding remainder), and its plan is frozen with those values for Word.
TEST(LineFitting, RunsTakeTheirSourceWidthInTheirWordFace) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";

    TextSpan probe = run("Chapter", 12.0f, 1.0f);
    const float natural =
        font::predict_docx_target_run_widths(probe, face, font::trim_trailing_space, font::renderer_default_slot)
            .word_width;
    ASSERT_GT(natural, 10.0f);

    TextLine line;
    line.spans.push_back(run("Chapter ", 12.0f, natural * 1.25f / 7.0f));
    line.spans.back().chars.back().box.right = line.spans.back().chars.back().box.left + 2.0f;
    line.bbox = line.spans.back().bbox;
    TextSpan unmeasured = run("xyz", 12.0f, 5.0f, "Nothing");
    unmeasured.style.horizontal_scale = 77;
    line.spans.push_back(unmeasured);
    std::vector<TextLine> lines{line};

    // The resolver hands out faces whose metrics are loaded, as the converter's does.
    quarnel::base::FontScanner::load_font_metrics(face);
    font::LineFittingOptions options;
    options.word = true;
    const FontInfo empty;
    font::fit_block_lines(lines, line.bbox, font::ParagraphContext{}, options,
                          [&](const TextSpan& s) { return s.style.font_name == "Arial" ? &face : &empty; });
    const TextSpan& fitted = lines[0].spans[0];
    EXPECT_NEAR(fitted.style.horizontal_scale, 125, 1);
    EXPECT_LT(std::fabs(fitted.style.char_spacing), 0.2f);
    EXPECT_TRUE(fitted.font_plan.finalized);
    EXPECT_TRUE(font::resolved_font_plan_matches_span(fitted));
    EXPECT_EQ(fitted.font_plan.scale_percent, fitted.style.horizontal_scale);
    const float rendered = font::predict_docx_rendered_width(fitted, face);
    EXPECT_GT(rendered, natural * 1.2f);
    // A run without a face that has metrics is left alone.
    EXPECT_EQ(lines[0].spans[1].style.horizontal_scale, 77);
    EXPECT_FALSE(lines[0].spans[1].font_plan.finalized);

    // A line's ink width leaves out seam spaces (a kept blank without width).
    TextLine ink;
    ink.spans.push_back(run("ab", 12.0f, 5.0f));
    TextSpan seam = run(" ", 12.0f, 0.0f);
    seam.chars[0].keep = true;
    seam.chars[0].box = Rect{100.0f, 10.0f, 100.0f, 22.0f};
    ink.spans.push_back(seam);
    EXPECT_FLOAT_EQ(font::docx_source_line_layout_width(ink), 10.0f);
}

// The page walk reaches every text of a page once, and reads list markers and table cells only
// where they exist: a list with fewer markers than bodies, and a table with fewer recorded cell
// positions than cell texts, are fitted as far as both go.
TEST(LineFitting, PageWalkReachesEveryTextAndNoMissingEntry) {
    using olvan::common::ListObject;
    using olvan::common::PageObject;
    using olvan::common::TableObject;
    using olvan::common::TextObject;
    auto text_of = [](const std::string& word) {
        TextObject text;
        TextLine line;
        line.spans.push_back(run(word, 10.0f, 5.0f));
        text.lines.push_back(line);
        return text;
    };
    olvan::common::Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    auto& column = page.sections[0].columns[0];
    column.rect = Rect{50.0f, 50.0f, 550.0f, 750.0f};

    PageObject list_block;
    auto list = std::make_unique<ListObject>();
    list->item_texts = {text_of("first"), text_of("second")};
    list->marker_texts = {text_of("m1")};  // the second marker is missing
    list_block.content = std::move(list);
    column.objects.push_back(std::move(list_block));

    PageObject table_block;
    auto table = std::make_unique<TableObject>();
    table->cell_texts = {{text_of("cell1")}, {text_of("cell2")}};
    table->cell_positions.push_back({olvan::common::CellPosition{}, Rect{60.0f, 60.0f, 160.0f, 80.0f}});
    table_block.content = std::move(table);
    column.objects.push_back(std::move(table_block));

    PageObject paragraph;
    paragraph.content = std::make_unique<TextObject>(text_of("body"));
    page.headers.push_back(std::move(paragraph));

    std::vector<std::string> seen;
    font::fit_page_text_lines(page, font::PageFittingOptions{}, [&](const TextSpan& span) -> const FontInfo* {
        seen.push_back(span.text);
        return nullptr;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"m1", "first", "second", "cell1", "body"}));
}
