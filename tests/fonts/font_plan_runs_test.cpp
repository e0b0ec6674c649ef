// Word font plans frozen on runs, the run metric setters, source and Word width predictions, and
// the fitting of runs into their boxes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "font_test_support.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/line_fitting.h"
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

TEST(RunMetrics, WordSizesAreWholeHalfPoints) {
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
    // Spacing changed within one twip keeps the plan; a new scale breaks it, and once its measures
    // are dropped it is frozen again.
    span.style.char_spacing = 0.01f;
    EXPECT_TRUE(font::resolved_font_plan_matches_span(span));
    span.style.horizontal_scale = 120;
    EXPECT_FALSE(font::resolved_font_plan_matches_span(span));
    font::invalidate_resolved_font_plan_metrics(span);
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

TEST(ResolvedFontPlan, ARunFrozenAgainFollowsEveryChangeOfItsTextFaceSizeAndSpacing) {
    const FontInfo& sans = liberation_sans();
    const FontInfo* serif = nullptr;
    for (const auto& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.postscript_name == "LiberationSerif") serif = &face;
    }
    if (sans.file_path.empty() || serif == nullptr) GTEST_SKIP() << "Liberation Sans and Serif are not installed";

    const TextSpan base = run("Heading", 14.0f, 7.0f, "Arial");
    TextSpan first = base;
    ASSERT_TRUE(font::finalize_resolved_font_plan(first, sans, font::renderer_default_slot));
    const auto& before = first.font_plan;
    // Each row freezes a copy of the same run with one thing changed, on the thread that froze
    // the run before; the plan must be that of the changed run.
    struct Row {
        const char* what;
        void (*change)(TextSpan&);
        bool serif_face;
        bool wider;  // its Windows width is larger than the run's
    };
    const Row rows[] = {
        {"longer text", [](TextSpan& s) { s = run("Headings", 14.0f, 7.0f, "Arial"); }, false, true},
        {"larger size", [](TextSpan& s) { s.style.font_size = 20.0f; }, false, true},
        {"a scale", [](TextSpan& s) { s.style.horizontal_scale = 120; }, false, false},
        {"a spacing", [](TextSpan& s) { s.style.char_spacing = 1.0f; }, false, false},
        {"a line height", [](TextSpan& s) { s.style.line_height = 20.0f; }, false, false},
        {"another face", [](TextSpan&) {}, true, false},
    };
    for (const Row& row : rows) {
        TextSpan again = base;
        row.change(again);
        const FontInfo& face = row.serif_face ? *serif : sans;
        const bool matches = font::finalize_resolved_font_plan(again, face, font::renderer_default_slot);
        const auto& after = again.font_plan;
        if (row.serif_face) {
            // Arial is not the serif face's family: the plan is measured but not frozen.
            EXPECT_FALSE(matches) << row.what;
            EXPECT_FALSE(after.face_matches) << row.what;
            EXPECT_NE(after.measure_a, before.measure_a) << row.what;
            continue;
        }
        EXPECT_TRUE(matches) << row.what;
        EXPECT_NE(after.hash, before.hash) << row.what;
        if (row.wider) {
            EXPECT_GT(after.measure_a, before.measure_a) << row.what;
        }
    }
    // The run itself again: the same plan.
    TextSpan same = base;
    ASSERT_TRUE(font::finalize_resolved_font_plan(same, sans, font::renderer_default_slot));
    EXPECT_EQ(same.font_plan.hash, before.hash);
    EXPECT_EQ(same.font_plan.codepoint_hash, before.codepoint_hash);
    EXPECT_FLOAT_EQ(same.font_plan.measure_a, before.measure_a);
}

// Width and ink of a run as the Word target lays it out, at the run's own scale; the scale
// helpers keep every value Word can store.
TEST(WidthPrediction, TargetGeometryAndScaleHelpers) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    TextSpan span = run("Heading", 12.0f, 6.0f);
    const float natural =
        font::predict_docx_target_run_widths(span, face, font::all_glyphs, font::renderer_default_slot).word_width;
    ASSERT_GT(natural, 10.0f);
    auto geometry = font::predict_docx_target_run_geometry(span, face, font::all_glyphs, font::renderer_default_slot);
    EXPECT_NEAR(geometry.width, natural, 0.01f);
    EXPECT_EQ(geometry.glyph_count, 7);
    ASSERT_TRUE(geometry.has_ink_extent);
    EXPECT_LT(geometry.ink_left, geometry.ink_right);
    EXPECT_LE(geometry.ink_right, geometry.width + 1.0f);
    EXPECT_GE(geometry.last_ink_index, 0);
    EXPECT_LE(geometry.last_ink_index, 6);

    struct Case {
        int scale;
        bool superscript;
        float factor;  // of the natural width
    };
    for (const Case& c : {Case{200, false, 2.0f}, Case{0, false, 1.0f}, Case{-40, false, 1.0f}, Case{900, false, 6.0f},
                          Case{100, true, 2.0f / 3.0f}}) {
        TextSpan scaled = span;
        scaled.style.horizontal_scale = c.scale;
        scaled.style.superscript = c.superscript;
        const auto g =
            font::predict_docx_target_run_geometry(scaled, face, font::all_glyphs, font::renderer_default_slot);
        EXPECT_NEAR(g.width, natural * c.factor, 0.02f * c.factor) << c.scale;
        EXPECT_NEAR(g.ink_right - g.ink_left, (geometry.ink_right - geometry.ink_left) * c.factor, 0.02f * c.factor);
    }
    // Nothing counted: all zero.
    for (const std::string& text : {std::string(""), std::string("   ")}) {
        const auto g = font::predict_docx_target_run_geometry(run(text, 12.0f, 6.0f), face, font::non_space_glyphs,
                                                              font::renderer_default_slot);
        EXPECT_FLOAT_EQ(g.width, 0.0f);
        EXPECT_FALSE(g.has_ink_extent);
        EXPECT_EQ(g.glyph_count, 0);
    }
    // No installed face to shape with: all zero.
    EXPECT_EQ(font::predict_docx_target_run_geometry(span, metric_face({{'H', 40.0f}}), font::all_glyphs,
                                                     font::renderer_default_slot)
                  .glyph_count,
              0);
}

// A one-line block loses the placeholders that open its runs and the blanks at the line's end;
// a blank that ends an inner run is a word gap and stays; recognised runs keep their blanks.
TEST(LineFitting, SingleLineCleanUp) {
    struct Case {
        std::vector<std::string> spans;
        bool recognised;
        std::vector<std::string> want;
    };
    for (const Case& c :
         {Case{{"Hello ", "world  "}, false, {"Hello ", "world"}}, Case{{"Hello ", "   "}, false, {"Hello"}},
          Case{{"ab ", "  "}, true, {"ab ", "  "}}, Case{{"   ", " "}, false, {}}}) {
        std::vector<TextLine> lines(1);
        float x = 10.0f;
        for (const std::string& text : c.spans) {
            TextSpan span = run(text, 10.0f, 5.0f);
            for (Char& ch : span.chars) {
                ch.box.left += x - 10.0f;
                ch.box.right += x - 10.0f;
            }
            span.bbox = Rect{x - 3.0f, 5.0f, x + 200.0f, 30.0f};  // stale box
            span.is_ocr = c.recognised;
            x += 5.0f * static_cast<float>(text.size());
            lines[0].spans.push_back(span);
        }
        const Rect old_line{1.0f, 2.0f, 3.0f, 4.0f};
        lines[0].bbox = old_line;
        font::clean_single_line_block(lines);
        std::vector<std::string> got;
        for (const TextSpan& span : lines[0].spans) got.push_back(span.text);
        EXPECT_EQ(got, c.want) << c.spans.front();
        if (c.want.empty()) {
            // Every run lost its chars: the line keeps no run and its box.
            EXPECT_EQ(lines[0].bbox.right, old_line.right);
            continue;
        }
        // Boxes follow the glyphs that are left.
        const TextSpan& first = lines[0].spans.front();
        EXPECT_FLOAT_EQ(first.bbox.left, 10.0f);
        EXPECT_FLOAT_EQ(first.bbox.top, 10.0f);
        EXPECT_FLOAT_EQ(lines[0].bbox.left, 10.0f);
        EXPECT_FLOAT_EQ(lines[0].bbox.right, lines[0].spans.back().bbox.right);
    }
    // Placeholders at a run's start go; a run of text without chars stays; two lines are left.
    std::vector<TextLine> lines(1);
    TextSpan span = run("xAb", 10.0f, 5.0f);
    span.chars[0].char_code = -1;
    span.chars[0].unicode = 0;
    lines[0].spans.push_back(span);
    TextSpan text_only;
    text_only.text = "note";
    lines[0].spans.push_back(text_only);
    std::vector<TextLine> two = {lines[0], lines[0]};
    font::clean_single_line_block(lines);
    ASSERT_EQ(lines[0].spans.size(), 2u);
    EXPECT_EQ(lines[0].spans[0].text, "Ab");
    EXPECT_FLOAT_EQ(lines[0].spans[0].bbox.left, 15.0f);
    EXPECT_EQ(lines[0].spans[1].text, "note");
    font::clean_single_line_block(two);
    EXPECT_EQ(two[0].spans[0].chars.size(), 3u);
}

// Free room beside runs, and the room their edge glyphs claim: a gap is never claimed twice.
TEST(LineFitting, GapSlotsAndDeficitClaims) {
    TextLine line;
    line.spans.push_back(run("ab", 10.0f, 5.0f));  // 10..20
    TextSpan second = run("cd", 10.0f, 5.0f);
    for (Char& c : second.chars) {
        c.box.left += 12.0f;
        c.box.right += 12.0f;
    }
    second.bbox = Rect{22.0f, 10.0f, 32.0f, 22.0f};  // 2 pt after the first
    line.spans.push_back(second);
    const Rect box{4.0f, 0.0f, 40.0f, 30.0f};
    std::vector<float> slots = font::line_gap_slots(line, box);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_FLOAT_EQ(slots[0], 6.0f);
    EXPECT_FLOAT_EQ(slots[1], 2.0f);
    EXPECT_FLOAT_EQ(slots[2], 8.0f);
    EXPECT_FLOAT_EQ(font::claim_gap_room(slots, 0, {0.0f, 1.5f, 0.0f}), 1.5f);
    EXPECT_FLOAT_EQ(font::claim_gap_room(slots, 1, {1.5f, 0.0f, 0.0f}), 0.5f);
    EXPECT_FLOAT_EQ(slots[1], 0.0f);
    // A single glyph claims half from each side; bad deficits and indices claim nothing.
    EXPECT_FLOAT_EQ(font::claim_gap_room(slots, 1, {0.0f, 0.0f, 4.0f}), 2.0f);
    EXPECT_FLOAT_EQ(font::claim_gap_room(slots, 0, {kNaN, -3.0f, kInf}), 0.0f);
    EXPECT_FLOAT_EQ(slots[0], 6.0f);
    EXPECT_FLOAT_EQ(font::claim_gap_room(slots, 5, {1.0f, 1.0f, 1.0f}), 0.0f);
    // Without a valid box no edge room; a run without a valid box shares no gap.
    line.spans[1].bbox = Rect{};
    const std::vector<float> open = font::line_gap_slots(line, Rect{});
    EXPECT_EQ(open, (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // Tab room: gaps over a point before a TAB, after it for a TAB that opens the run.
    TextSpan tabbed = run("a\tb", 10.0f, 5.0f);
    tabbed.chars[1].box.left += 3.0f;  // 3 pt before the TAB
    EXPECT_FLOAT_EQ(font::tab_gap_sum(tabbed), 3.0f);
    TextSpan opening = run("\tb", 10.0f, 5.0f);
    opening.chars[1].box.left += 0.5f;  // half a point: not a tab gap
    EXPECT_FLOAT_EQ(font::tab_gap_sum(opening), 0.0f);
    opening.chars[1].box.left += 4.0f;
    EXPECT_FLOAT_EQ(font::tab_gap_sum(opening), 4.5f);
    EXPECT_FLOAT_EQ(font::tab_gap_sum(run("\t", 10.0f, 5.0f)), 0.0f);
}

// An edge glyph whose ink is much narrower than its advance lends the difference to the run;
// a glyph whose ink fills its advance, a letter inside a longer run, a blank or a glyph the face
// lacks lends nothing.
TEST(LineFitting, BoundaryGlyphDeficits) {
    // 72-point advances: a period of 18 (2.5 pt at 10 pt), a letter l and a digit 1 of 18 too.
    const FontInfo face = metric_face({{'.', 18.0f}, {'l', 18.0f}, {'1', 18.0f}, {' ', 20.0f}});
    struct Case {
        const char* what;
        char glyph;
        float ink;
        int visible;
        float expected;
    };
    const Case cases[] = {
        {"narrow period", '.', 0.8f, 3, 1.7f},
        {"period filling 0.7 of its advance", '.', 1.75f, 3, 0.0f},
        {"period short by less than 0.08 em", '.', 1.74f, 1, 0.0f},
        {"narrow letter alone", 'l', 0.8f, 1, 1.7f},
        {"letter whose ink fills its advance", 'l', 2.0f, 2, 0.0f},
        {"narrow letter in a longer run", 'l', 0.8f, 3, 0.0f},
        {"narrow digit in a longer run", '1', 0.8f, 5, 1.7f},
        {"blank", ' ', 0.1f, 1, 0.0f},
        {"glyph the face lacks", ',', 0.1f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        TextSpan span = run(std::string(1, c.glyph), 10.0f, c.ink);
        EXPECT_NEAR(font::compute_boundary_glyph_width_deficit(span.chars[0], span, face, c.visible), c.expected, 1e-4f)
            << c.what;
    }
    TextSpan span = run(".", 10.0f, 0.8f);
    span.chars[0].box = Rect{};
    EXPECT_FLOAT_EQ(font::compute_boundary_glyph_width_deficit(span.chars[0], span, face, 1), 0.0f);

    // Liberation Sans sets its period 569/2048 em wide: at 12 pt 3.334 pt, of which a 1 pt dot
    // leaves 2.334 pt.
    const FontInfo& sans = liberation_sans();
    if (sans.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(sans);
    span = run(".", 12.0f, 1.0f);
    EXPECT_NEAR(font::compute_boundary_glyph_width_deficit(span.chars[0], span, sans, 4),
                12.0f * 569.0f / 2048.0f - 1.0f, 0.01f);
}

// Runs of other formats take their box width; a run without a valid box keeps its scale.
TEST(LineFitting, OtherFormatsFitRunsToTheirBoxes) {
    const FontInfo face = metric_face({{'A', 36.0f}, {'b', 36.0f}});
    std::vector<TextLine> lines(2);
    lines[0].spans.push_back(run("Ab", 10.0f, 7.5f));  // 15 pt, natural 10 pt
    lines[1].spans.push_back(run("Ab", 10.0f, 7.5f));
    lines[1].spans[0].bbox = Rect{};
    lines[1].spans[0].style.horizontal_scale = 90;
    font::fit_block_lines(lines, Rect{0.0f, 0.0f, 200.0f, 50.0f}, font::ParagraphContext{}, font::LineFittingOptions{},
                          [&](const TextSpan&) { return &face; });
    EXPECT_EQ(lines[0].spans[0].style.horizontal_scale, 150);
    EXPECT_EQ(lines[1].spans[0].style.horizontal_scale, 90);
    EXPECT_FLOAT_EQ(lines[1].spans[0].style.char_spacing, 0.0f);
}

// The letters a ligature glyph was read as (one glyph code at one origin in one box) take the
// glyph's pen advance once.
TEST(SourceWidths, ALigatureIsMeasuredOnce) {
    const FontInfo face = metric_face({{'e', 36.0f}, {'f', 24.0f}});  // e 5 pt, f 3.33 pt at 10 pt
    TextSpan span = run("effe", 10.0f, 5.0f);
    for (std::size_t i : {1u, 2u}) {
        span.chars[i].char_code = 11;
        span.chars[i].origin.x = 15.0f;
        span.chars[i].box = Rect{15.0f, 10.0f, 21.0f, 22.0f};
    }
    span.chars[0].char_code = 101;
    span.chars[3].char_code = 101;
    span.chars[3].origin.x = 21.0f;
    span.chars[3].box = Rect{21.0f, 10.0f, 26.0f, 22.0f};
    // e to the ligature, the ligature to the last e, the last e's own advance.
    EXPECT_FLOAT_EQ(font::predict_pdf_source_non_space_glyph_width(span, face), 16.0f);
    EXPECT_FLOAT_EQ(font::predict_pdf_source_glyph_width(span, face), 16.0f);
    // The face has advances for letters only: a nominal width counts each letter.
    EXPECT_FLOAT_EQ(font::predict_pdf_source_nominal_non_space_glyph_width(span, face), (36.0f * 2 + 48.0f) / 7.2f);
    // Two f glyphs of their own, side by side, are two advances.
    span.chars[2].origin.x = 18.0f;
    span.chars[2].box = Rect{18.0f, 10.0f, 21.0f, 22.0f};
    EXPECT_FLOAT_EQ(font::predict_pdf_source_non_space_glyph_width(span, face), 16.0f);
    span.chars[2].char_code = 12;
    span.chars[2].origin.x = 15.0f;
    span.chars[2].box = Rect{15.0f, 10.0f, 21.0f, 22.0f};
    EXPECT_GT(font::predict_pdf_source_non_space_glyph_width(span, face), 16.0f) << "different glyph codes";
}
