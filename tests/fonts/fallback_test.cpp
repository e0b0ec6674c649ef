// Fallback font resolution: the decision over a scripted platform, and fontconfig itself.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <fontconfig/fontconfig.h>

#include "font_test_support.h"
#include "fonts/font_fallback_linux.h"
#include "tex_face.h"

namespace {
using namespace fontfallback;
using namespace fontfallback::detail;

// A platform whose fonts are named records with a fixed coverage and style.
struct FakeFont {
    std::string family;
    std::set<uint32_t> covers;
    GenericFamily generic = GenericFamily::SansSerif;
};

class FakePlatform : public FontFallbackBase {
public:
    FontHandle base;
    std::vector<FontHandle> candidates;
    FontHandle last_resort;
    std::vector<uint32_t> coverage_questions;
    int candidate_requests = 0;

    static FontHandle make(FakeFont font) { return std::make_shared<FakeFont>(std::move(font)); }
    static const FakeFont& of(const FontHandle& h) { return *static_cast<const FakeFont*>(h.get()); }

    FontHandle GetBaseFont(const FontQuery&) override { return base; }
    bool CheckCodepointCoverage(const FontHandle& h, uint32_t cp) override {
        if (h == base) coverage_questions.push_back(cp);
        return h && of(h).covers.count(cp) != 0;
    }
    std::vector<FontHandle> GetFallbackCandidates(const FontHandle&, const std::vector<Language>&) override {
        ++candidate_requests;
        return candidates;
    }
    FontHandle GetLastResortFont(const FontHandle&, uint32_t) override { return last_resort; }
    TraitProfile ExtractTraitProfile(const FontHandle& h) override {
        TraitProfile p;
        if (h) p.generic_family = of(h).generic;
        return p;
    }
    FontResult ExtractResult(const FontHandle& h, bool) override {
        FontResult r;
        if (h) r.family = of(h).family;
        return r;
    }
};

TEST(FallbackResolve, CodePointListIsDeduplicatedAndBounded) {
    FakePlatform p;
    for (uint32_t cp = 1; cp <= 40; ++cp) p.candidates.push_back(FakePlatform::make({"C", {cp}}));
    FontQuery q;
    for (uint32_t cp = 1; cp <= 20; ++cp) q.codepoints.insert(q.codepoints.end(), {0, cp, cp});
    p.base = FakePlatform::make({"Base", [] {
                                     std::set<uint32_t> s;
                                     for (uint32_t c = 1; c <= 40; ++c) s.insert(c);
                                     return s;
                                 }()});
    ASSERT_EQ(p.Resolve(q)->family, "Base");
    EXPECT_EQ(p.coverage_questions.size(), 16u);  // 20 distinct, only the first 16 looked at
    EXPECT_EQ(p.coverage_questions.back(), 16u);
    EXPECT_EQ(p.candidate_requests, 0);  // the base covers all: no candidate examined

    // Only zeros: the single code point is not consulted, the base font answers.
    FakePlatform zeros;
    zeros.base = FakePlatform::make({"Base", {}});
    FontQuery zq;
    zq.codepoints = {0, 0};
    zq.codepoint = 0x4E00;
    EXPECT_EQ(zeros.Resolve(zq)->family, "Base");
    EXPECT_EQ(zeros.candidate_requests, 0);
}

TEST(FallbackResolve, CoverageFirstThenSimilarityThenLastResort) {
    FakePlatform p;
    p.base = FakePlatform::make({"Base", {'a'}, GenericFamily::SansSerif});
    p.candidates = {FakePlatform::make({"OneMono", {'x'}, GenericFamily::Monospace}),
                    FakePlatform::make({"OneSans", {'y'}, GenericFamily::SansSerif}),
                    FakePlatform::make({"TwoSerif", {'x', 'y'}, GenericFamily::Serif})};
    FontQuery q;
    q.codepoints = {'a', 'x', 'y'};
    EXPECT_EQ(p.Resolve(q)->family, "TwoSerif");  // covers two of three, whatever its score

    p.candidates.pop_back();
    q.codepoints = {'x', 'y'};
    EXPECT_EQ(p.Resolve(q)->family, "OneSans");  // equal coverage: sans beats monospace for a sans base

    p.candidates.clear();
    p.last_resort = FakePlatform::make({"LastResort", {'z'}});
    q.codepoints = {'z'};
    EXPECT_EQ(p.Resolve(q)->family, "LastResort");
    p.last_resort = nullptr;
    EXPECT_EQ(p.Resolve(q)->family, "Base");

    FakePlatform none;
    EXPECT_FALSE(none.Resolve(q).has_value());  // no base font
    none.base = FakePlatform::make({"", {}});
    EXPECT_FALSE(none.Resolve(q).has_value());  // neither family nor bytes
}

TEST(FallbackScore, SimilarityTerms) {
    TraitProfile sans, mono, serif, bold;
    sans.generic_family = GenericFamily::SansSerif;
    mono.generic_family = GenericFamily::Monospace;
    serif.generic_family = GenericFamily::Serif;
    bold = sans;
    bold.weight = 1.0f;
    bold.slant = 1.0f;
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, sans, std::nullopt, 0), 11.0f);
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, mono, std::nullopt, 0), -4.0f);
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, serif, std::nullopt, 0), 6.0f);
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, bold, std::nullopt, 0), 11.0f - 4.0f - 1.5f);
    TraitProfile with_panose = sans, other = sans;
    with_panose.panose = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
    other.panose = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(with_panose, other, std::nullopt, 0), 19.0f);
    std::array<uint8_t, 10> wanted{2, 2, 6, 4, 2, 2, 2, 2, 2, 4};  // serif style 2 against 11
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, other, wanted, 0), 19.0f - 0.25f * 5 * 9);
    other.reference_metric = 100.0f;
    EXPECT_FLOAT_EQ(FontFallbackBase::ScoreSimilarity(sans, other, std::nullopt, 150.0f), 11.0f + 6.0f - 1.0f);
}

// Whether the face of an answer has glyphs for all of `code_points`.
bool answer_covers(const FontResult& answer, const std::vector<uint32_t>& code_points) {
    const auto face = fonts_test::face_of(answer.file_path, answer.face_index);
    quarnel::base::FontScanner::CodePointSet wanted;
    for (uint32_t cp : code_points) wanted[cp] = 1.0f;
    return !face.file_path.empty() && quarnel::base::FontScanner::has_full_glyph_coverage(face, wanted);
}

// Chinese text without a family gets a face that shows it (Noto Sans CJK of fonts-noto-cjk here,
// or another CJK face the machine prefers).
TEST(FontconfigFallback, ChineseCodePointsGetACjkFace) {
    FontQuery q;
    q.codepoints = {0x4E2D, 0x6587, 0x5B57};
    const auto answer = ResolveFontFallback(q);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer_covers(*answer, q.codepoints)) << answer->family;
    EXPECT_TRUE(answer->font_data.empty());

    FontQuery sc;
    sc.languages = {Language::ChineseSimplified};
    const auto base = ResolveFontFallback(sc);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->family, "Noto Sans CJK SC");
    EXPECT_EQ(base->face_index, 2);
}

TEST(FontconfigFallback, FamilyWeightAndFontBytes) {
    FontQuery q;
    q.family = "Liberation Serif";
    q.weight = 700;
    q.skip_font_data = false;
    const auto answer = ResolveFontFallback(q);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->family, "Liberation Serif");
    EXPECT_EQ(answer->weight, 700);
    EXPECT_EQ(answer->postscript_name, "LiberationSerif-Bold");
    EXPECT_EQ(answer->font_data, fonts_test::read_file(answer->file_path));

    FontQuery empty_family;
    empty_family.family = "";
    empty_family.languages = {Language::Thai};
    empty_family.codepoints = {0x0E01};
    const auto thai = ResolveFontFallback(empty_family);
    ASSERT_TRUE(thai.has_value());
    // Noto Sans Thai where it is installed, else a Thai face that covers it (Laksaman of setup).
    EXPECT_TRUE(answer_covers(*thai, empty_family.codepoints)) << thai->family;
}

// A face of TeX's fonts laid out in a TeX encoding is passed over as if it were not installed,
// also when the query names its family; a Unicode face of a TeX name is not.
TEST(FontconfigFallback, TexEncodedFacesArePassedOver) {
    FontQuery tex;
    tex.family = "cmmi10";
    tex.codepoints = {'x', '.'};
    FontQuery unicode;
    unicode.family = "cmbx10";
    unicode.codepoints = {'x', '.'};
    const auto before = ResolveFontFallback(tex);
    ASSERT_TRUE(before.has_value());
    ASSERT_NE(before->family, "cmmi10");

    fonts_test::TempDir dir;
    fonts_test::write_file(dir / "cmmi10.ttf", fonts_test::tex_encoded_face("cmmi10"));
    fonts_test::write_file(
        dir / "cmbx10.ttf",
        fonts_test::remapped_face("cmbx10", fonts_test::unicode_slots(fonts_test::maths_italic_slots())));
    ASSERT_TRUE(FcInit());
    ASSERT_TRUE(FcConfigAppFontAddDir(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(dir.path().c_str())));
    const auto after = ResolveFontFallback(tex);
    const auto named = ResolveFontFallback(unicode);
    FcConfigAppFontClear(FcConfigGetCurrent());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->file_path, before->file_path) << after->family;
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->family, "cmbx10") << "the folder is read";
}

TEST(FontconfigFallback, NoConfigurationGivesNoAnswer) {
    FontFallbackLinux resolver(nullptr);
    FontQuery q;
    EXPECT_FALSE(resolver.Resolve(q).has_value());
    EXPECT_STREQ(FontFallbackLinux::BaseFamily(Language::Korean, GenericFamily::Monospace), "Noto Sans Mono CJK KR");
    EXPECT_STREQ(FontFallbackLinux::BaseFamily(Language::Russian, GenericFamily::Serif), "serif");
    EXPECT_EQ(FontFallbackLinux::LanguageTag(Language::None), nullptr);
    EXPECT_EQ(FontFallbackLinux::LanguageTag(static_cast<Language>(12)), nullptr);
}

}  // namespace
