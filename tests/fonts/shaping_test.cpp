// Text shaping with HarfBuzz's own OpenType functions.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "font_test_support.h"
#include "fonts/font_shaping.h"

namespace {
using namespace olvan::font;

// Unhinted advance of a code point in font units, read independently with FreeType.
float design_advance(const std::string& path, uint32_t cp, float* units_per_em) {
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    FT_New_Face(lib, path.c_str(), 0, &face);
    // FT_LOAD_NO_SCALE reports metrics in font units, so no character size has to be set on the
    // face first.
    FT_Load_Char(face, cp, FT_LOAD_NO_SCALE);
    const float advance = static_cast<float>(face->glyph->metrics.horiAdvance);
    *units_per_em = face->units_per_EM;
    // The advance and the em size are copied out before this, since the glyph slot goes away with
    // its face. The face is released before the library, which would otherwise destroy it itself.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return advance;
}

struct ScriptRun {
    const char* name;
    std::string path;
    unsigned face;
    const char* text;
    const char* script;
    const char* language;
    TextDirection direction;
    // Counted after shaping, so it can differ from the number of code points: the four Arabic
    // letters give 3.
    size_t glyphs;
    float total;  // at 12 pt
};

TEST(FontShaping, ShapesLatinCjkArabicAndThaiRuns) {
    const ScriptRun runs[] = {
        // Liberation Sans "Hello": 1479 + 1139 + 455 + 455 + 1139 units of 2048.
        {"latin", fonts_test::kLiberationSans, 0, "Hello", "Latn", "en", LTR, 5, 4667.0f / 2048 * 12},
        // Three ideographs, one em each.
        {"cjk", fonts_test::kNotoSansCjk, 2, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "Hani", "zh-cn", LTR, 3, 36.0f},
        // Arabic "salam": lam and alef join into one required ligature.
        {"arabic", fonts_test::kDejaVuSans, 0, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "Arab", "ar", RTL, 3, 24.65625f},
        // Thai "sawatdi": two marks without advance.
        {"thai", fonts_test::kLaksaman, 0, "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
         "Thai", "th", LTR, 6, 26.84375f},
    };
    for (const auto& run : runs) {
        // A new shaper for each row, so no script, language or direction carries over from the row
        // before.
        FontShaping shaper;
        ASSERT_TRUE(shaper.LoadFontFromFile(run.path, run.face)) << run.name;
        shaper.SetFontSize(12.0f);
        shaper.SetScript(run.script);
        shaper.SetLanguage(run.language);
        shaper.SetDirection(run.direction);
        const ShapingResult result = shaper.ShapeText(run.text);
        ASSERT_TRUE(result.success) << run.name;
        EXPECT_EQ(result.glyphs.size(), run.glyphs) << run.name;
        // Each glyph position is rounded to 1/64 of the size unit.
        EXPECT_NEAR(result.total_x_advance, run.total, run.glyphs / 64.0f) << run.name;
        // Glyph 0 is the font's missing-glyph shape; a run could have the right count and still
        // show none of its text.
        for (const auto& g : result.glyphs) EXPECT_NE(g.glyph_id, 0u) << run.name;
    }
}

TEST(FontShaping, AdvancesAreDesignUnitsScaledToTheSize) {
    float upem = 0;
    const float units = design_advance(fonts_test::kLiberationSans, 'W', &upem);
    FontShaping shaper;
    ASSERT_TRUE(shaper.LoadFontFromFile(fonts_test::kLiberationSans, 0));
    // The size changes on a loaded font, without loading it again. All three sizes are whole
    // multiples of 1/64 (768, 608 and 4608 of them), so the truncation below loses nothing here;
    // 9.51 would drop from 608.64 to 608.
    for (float size : {12.0f, 9.5f, 72.0f}) {
        shaper.SetFontSize(size);
        const auto result = shaper.ShapeText("W");
        ASSERT_EQ(result.glyphs.size(), 1u);
        // The scale is size x 64 truncated, so compare at that precision.
        const float scale = std::trunc(size * 64.0f) / 64.0f;
        EXPECT_NEAR(result.glyphs[0].x_advance, units * scale / upem, 1.0f / 64) << size;
        EXPECT_TRUE(result.glyphs[0].has_bounds);
        EXPECT_GE(result.glyphs[0].bounds.top, result.glyphs[0].bounds.bottom);
    }
    // Still at 72, the last size of the loop. A space has no outline, hence no bounds, but it must
    // still move the pen.
    const auto space = shaper.ShapeText(" ");
    ASSERT_EQ(space.glyphs.size(), 1u);
    EXPECT_FALSE(space.glyphs[0].has_bounds);
    EXPECT_GT(space.glyphs[0].x_advance, 0.0f);
}

TEST(FontShaping, RightToLeftGivesVisualOrderAndUnknownDirectionIsLtr) {
    FontShaping shaper;
    ASSERT_TRUE(shaper.LoadFontFromFile(fonts_test::kLiberationSans, 0));
    shaper.SetDirection(RTL);
    auto rtl = shaper.ShapeText("abc");
    ASSERT_EQ(rtl.glyphs.size(), 3u);
    // Glyphs come left to right as drawn, so the first is "c", whose cluster is its offset 2 in
    // the text.
    EXPECT_EQ(rtl.glyphs[0].cluster, 2u);
    EXPECT_EQ(rtl.glyphs[2].cluster, 0u);
    // The shaper is still set to RTL here, so cluster 0 in front shows that an unknown value
    // selects LTR and does not keep the earlier direction.
    shaper.SetDirection(static_cast<TextDirection>(7));
    auto ltr = shaper.ShapeText("abc");
    EXPECT_EQ(ltr.glyphs[0].cluster, 0u);
}

TEST(FontShaping, FeaturesNulEmptyTextAndBadFeatures) {
    FontShaping shaper;
    ASSERT_TRUE(shaper.LoadFontFromFile(fonts_test::kDejaVuSans, 0));
    EXPECT_EQ(shaper.ShapeText("ffi").glyphs.size(), 1u);  // ligature by default
    EXPECT_EQ(shaper.ShapeText("ffi", {"liga=0"}).glyphs.size(), 3u);
    // A feature string that cannot be parsed is skipped, and those after it still apply.
    EXPECT_EQ(shaper.ShapeText("ffi", {"not a feature!!", "liga=0"}).glyphs.size(), 3u);
    // The explicit length 5 keeps the NUL inside the string; shaping stops there, leaving "a" and
    // "b".
    EXPECT_EQ(shaper.ShapeText(std::string("ab\0cd", 5)).glyphs.size(), 2u);
    // Empty text is a success with no glyphs, unlike shaping without a font, which fails.
    const auto empty = shaper.ShapeText("");
    EXPECT_TRUE(empty.success);
    EXPECT_TRUE(empty.glyphs.empty());
}

TEST(FontShaping, LoadingRules) {
    FontShaping fresh;
    EXPECT_FALSE(fresh.ShapeText("A").success);

    FontShaping shaper;
    // A zero size set before loading becomes 12 at load; set after loading, as further down, it
    // stays zero and every advance collapses to 0.
    shaper.SetFontSize(0.0f);
    ASSERT_TRUE(shaper.LoadFontFromFile(fonts_test::kLiberationSans, 0));
    EXPECT_EQ(shaper.get_font_size(), 12.0f);
    const float at12 = shaper.ShapeText("A").total_x_advance;
    EXPECT_NEAR(at12, 1366.0f / 2048 * 12, 1.0f / 64);
    shaper.SetFontSize(0.0f);
    EXPECT_EQ(shaper.ShapeText("A").total_x_advance, 0.0f);

    // A failed load also drops the font that was loaded before, so the shaper cannot go on with
    // the old one.
    EXPECT_FALSE(shaper.LoadFontFromFile("/nonexistent/font.ttf", 0));
    EXPECT_FALSE(shaper.is_loaded());
    EXPECT_FALSE(shaper.ShapeText("A").success);
    EXPECT_FALSE(shaper.LoadFontFromMemory(nullptr, 10, 0));

    // A program from memory; the caller's bytes may go away after loading.
    auto bytes = std::make_unique<std::vector<uint8_t>>(fonts_test::read_file(fonts_test::kLiberationSans));
    ASSERT_TRUE(shaper.LoadFontFromMemory(bytes->data(), static_cast<unsigned>(bytes->size()), 0));
    // Frees the buffer before any shaping, so the next result depends on what the shaper itself
    // holds.
    bytes.reset();
    // The size was last set to 0; it must be 12 again for the comparison with at12.
    shaper.SetFontSize(12.0f);
    EXPECT_NEAR(shaper.ShapeText("A").total_x_advance, at12, 1e-4);
    // A second program replaces the first.
    auto mono = fonts_test::read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
    ASSERT_TRUE(shaper.LoadFontFromMemory(mono.data(), static_cast<unsigned>(mono.size()), 0));
    // Equal widths for "i" and "W" hold only in the fixed-pitch font; Liberation Sans, if still in
    // use, would give two different advances.
    EXPECT_NEAR(shaper.ShapeText("i").total_x_advance, shaper.ShapeText("W").total_x_advance, 1e-4);
}

}  // namespace
