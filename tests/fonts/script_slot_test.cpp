// Cutting spans into metric runs by script slot and face coverage.

#include <gtest/gtest.h>

#include "font_test_support.h"
#include "fonts/script_slot_resolver.h"
#include "fonts/word_target_profile.h"

namespace {
using font::ScriptSlotResolver;
using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextSpan;

// A span of the given code points, one 9-point-wide box per char with 1-point gaps.
TextSpan make_span(const std::vector<uint32_t>& cps, const std::string& font_name, bool ocr = false) {
    // The catalogue is set up before the span is built, so that a split later finds the installed
    // faces. The span's text stays unset, so the strings the tests compare are built by the
    // splitter from the chars.
    fonts_test::catalogue();
    TextSpan span;
    span.style.font_name = font_name;
    span.style.language = olvan::common::kFontLanguageSimplifiedChinese;
    span.is_ocr = ocr;
    for (size_t i = 0; i < cps.size(); ++i) {
        Char c;
        c.unicode = static_cast<int32_t>(cps[i]);
        // Source indices start at 100, so they cannot be confused with positions in chars: the
        // third char has index 102.
        c.source_index = static_cast<int32_t>(100 + i);
        // Char i covers 10i to 10i + 9, so "AB" ends at 19 and the next char starts at 20. The
        // splitter has to close that gap.
        c.box = Rect(10.0f * i, 0.0f, 10.0f * i + 9.0f, 10.0f);
        span.chars.push_back(c);
    }
    span.char_count = static_cast<int32_t>(cps.size());
    // The span's box is wider than its chars. With 5 chars they cover 0 to 49 while the box runs
    // from -0.5 to 53, so a test can tell whether an outer edge came from the span or from a char.
    span.bbox = Rect(-0.5f, 0.0f, 10.0f * cps.size() + 3.0f, 10.0f);
    return span;
}

std::vector<std::string> texts(const std::vector<TextSpan>& runs) {
    std::vector<std::string> out;
    for (const auto& p : runs) out.push_back(p.text);
    return out;
}

TEST(ScriptSlots, SplitsByScriptAndKeepsNeutralsWhereTheyBelong) {
    struct Case {
        const char* name;
        std::vector<uint32_t> cps;
        std::string font;
        std::vector<std::string> runs;
    };
    // The expected texts are UTF-8 bytes: E4 B8 AD is U+4E2D, E6 96 87 is U+6587 and E2 91 A0 is
    // U+2460. The last two cases differ only in the font name, so the different cut comes from
    // what is known of the face's coverage.
    const Case cases[] = {
        {"latin then han", {'A', 'B', 0x4E2D, 0x6587}, "Liberation Sans", {"AB", "\xE4\xB8\xAD\xE6\x96\x87"}},
        {"ascii comma stays out of han",
         {0x4E2D, ',', ' ', 0x6587},
         "Noto Sans CJK SC",
         {"\xE4\xB8\xAD", ", ", "\xE6\x96\x87"}},
        {"ideographic comma joins han",
         {0x4E2D, 0x3001, 0x6587},
         "Noto Sans CJK SC",
         {"\xE4\xB8\xAD\xE3\x80\x81\xE6\x96\x87"}},
        {"trailing punctuation joins latin", {'e', 'n', 'd', '.', ')'}, "Liberation Sans", {"end.)"}},
        {"digits alone stay one run", {'2', '0', '2', '4'}, "Liberation Sans", {"2024"}},
        {"uncovered symbol is not absorbed", {'a', 'b', 0x2460}, "Liberation Sans", {"ab", "\xE2\x91\xA0"}},
        {"undecided coverage is absorbed", {'a', 'b', 0x2460}, "No Such Font", {"ab\xE2\x91\xA0"}},
    };
    for (const auto& c : cases) {
        const auto runs = ScriptSlotResolver::split_metric_runs(make_span(c.cps, c.font));
        EXPECT_EQ(texts(runs), c.runs) << c.name;
    }
}

TEST(ScriptSlots, RunsGetLanguageSourceIndexAndGaplessBoxes) {
    TextSpan span = make_span({'A', 'B', 0x4E2D, 0x3042, 0xAC00}, "Liberation Sans");
    // Tab data and overlays belong to the span as a whole. Only the first of its runs may carry
    // them, or the same tab would count once for each run.
    span.is_tab = true;
    span.tab_count = 2;
    span.overlays.resize(1);
    const auto runs = ScriptSlotResolver::split_metric_runs(span);
    // The run count is asserted, not just expected, because the lines below index up to runs[3].
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].style.language, olvan::common::kFontLanguageLatin);
    EXPECT_EQ(runs[1].style.language, olvan::common::kFontLanguageSimplifiedChinese);  // unchanged
    EXPECT_EQ(runs[2].style.language, olvan::common::kFontLanguageJapanese);
    EXPECT_EQ(runs[3].style.language, olvan::common::kFontLanguageKorean);
    EXPECT_EQ(runs[1].first_source_index, 102);
    EXPECT_EQ(runs[0].char_count, 2);
    EXPECT_TRUE(runs[0].is_tab);
    EXPECT_EQ(runs[0].tab_count, 2);
    EXPECT_EQ(runs[0].overlays.size(), 1u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_FALSE(runs[i].is_tab);
        EXPECT_EQ(runs[i].tab_count, 0);
        EXPECT_TRUE(runs[i].overlays.empty());
        EXPECT_FLOAT_EQ(runs[i - 1].bbox.right, runs[i].bbox.left);  // no gap between runs
    }
    EXPECT_FLOAT_EQ(runs.front().bbox.left, span.bbox.left);
    EXPECT_FLOAT_EQ(runs.back().bbox.right, span.bbox.right);
}

TEST(ScriptSlots, EmptyAndPlaceholderSpansComeBackUnchanged) {
    TextSpan empty;
    // With no chars to rebuild it from, this text survives only if the span is handed back as it
    // came.
    empty.text = "kept";
    const auto one = ScriptSlotResolver::split_metric_runs(empty);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, "kept");

    TextSpan placeholder;
    placeholder.first_source_index = 0;
    Char c;
    // This char has its keep flag set and no code point assigned. The run must still hold it, with
    // no text made up for it.
    c.keep = true;
    placeholder.chars.push_back(c);
    const auto same = ScriptSlotResolver::split_metric_runs(placeholder);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].chars.size(), 1u);
    EXPECT_TRUE(same[0].text.empty());
}

TEST(ScriptSlots, CodePointsBeyondUnicodeAreSkippedNotThrown) {
    // 0x110000 is one past the last code point, 0x10FFFF, and 0xD800 is a lone surrogate, so
    // neither has a valid UTF-8 form.
    const TextSpan span = make_span({'A', 0x110000, 'B', 0xD800}, "Liberation Sans");
    std::vector<TextSpan> runs;
    ASSERT_NO_THROW(runs = ScriptSlotResolver::split_metric_runs(span));
    // Text and chars are summed over the runs, so the test does not depend on where the cuts fall.
    std::string all;
    size_t chars = 0;
    for (const auto& p : runs) {
        all += p.text;
        chars += p.chars.size();
    }
    EXPECT_EQ(all, "AB");
    EXPECT_EQ(chars, 4u);  // the chars themselves are kept
}

TEST(ScriptSlots, OcrSpansSplitWhereTheFaceLacksAGlyph) {
    // Droid Sans Fallback has no glyph for U+20000 (beyond its character range); the zero-width
    // joiner after it goes with it.
    const TextSpan span = make_span({0x4E2D, 0x20000, 0x200D, 0x6587}, "Droid Sans Fallback", true);
    // The runs are U+4E2D, then U+20000 with its joiner, then U+6587.
    const auto runs = ScriptSlotResolver::split_metric_runs(span);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].chars.size(), 2u);
    // The same chars without the OCR flag stay in one run, so that flag alone causes the cuts
    // above.
    TextSpan not_ocr = span;
    not_ocr.is_ocr = false;
    EXPECT_EQ(ScriptSlotResolver::split_metric_runs(not_ocr).size(), 1u);
}

// The faces of a family are looked up again once the catalogue is replaced: a family that is no
// longer installed leaves coverage undecided (the symbol is absorbed), and faces installed again
// answer again.
TEST(ScriptSlots, CoverageFollowsAReplacedCatalogue) {
    fonts_test::catalogue();
    auto& base = olvan::font::FontDataBase::get_instance();
    // Coverage is asked once before the catalogue changes, so anything remembered about the family
    // is already in place. Each later split uses another symbol, so an answer kept for an earlier
    // code point cannot satisfy it.
    EXPECT_EQ(ScriptSlotResolver::split_metric_runs(make_span({'a', 0x2461}, "Liberation Sans")).size(), 2u);
    const TextSpan fresh = make_span({'a', 0x2462}, "Liberation Sans");  // (sets the catalogue up)
    // This copy is what puts the faces back after the catalogue has been emptied.
    std::vector<olvan::common::FontInfo> saved = base.font_infos;
    base.set_font_info({});
    const auto without = ScriptSlotResolver::split_metric_runs(fresh);
    // The faces go back before the results are checked, and the last split needs them to find the
    // family again.
    base.set_font_info(std::move(saved));
    EXPECT_EQ(texts(without), std::vector<std::string>{"a\xE2\x91\xA2"});
    EXPECT_EQ(ScriptSlotResolver::split_metric_runs(make_span({'a', 0x2463}, "Liberation Sans")).size(), 2u);
}

TEST(ScriptSlots, FrozenPlanAsksThePhysicalFace) {
    // By its name alone this span would stay one run, as the family is unknown and coverage
    // undecided. The second run can only come from the face in the frozen plan.
    TextSpan span = make_span({'a', 0x2460}, "No Such Font");
    const auto face = fonts_test::installed_face("LiberationSans");
    span.font_plan.frozen = true;
    span.font_plan.face = font::make_resolved_face_id(face).physical_id();
    EXPECT_EQ(ScriptSlotResolver::split_metric_runs(span).size(), 2u);  // Liberation lacks U+2460
}

TEST(ScriptSlots, EastAsianFontInheritance) {
    // True is expected only where the span has no script letter and the face is known to lack a
    // symbol. One letter, as in 'a' with U+2460, is enough to turn it to false.
    const std::pair<std::vector<uint32_t>, bool> cases[] = {
        {{0x2460}, true},        // a symbol the face lacks
        {{',', ' '}, false},     // covered punctuation
        {{'a', 0x2460}, false},  // a script letter
        {{}, false},
    };
    for (const auto& [cps, expected] : cases) {
        EXPECT_EQ(ScriptSlotResolver::should_inherit_line_east_asia_font(make_span(cps, "Liberation Sans"), "x"),
                  expected);
    }
    // The same symbol that gave true above gives false here: an unknown family leaves coverage
    // undecided, and that does not count as a missing glyph.
    EXPECT_FALSE(ScriptSlotResolver::should_inherit_line_east_asia_font(make_span({0x2460}, "No Such Font"), "x"));
}

}  // namespace
