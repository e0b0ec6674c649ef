// Replacement faces for source fonts: name keys and tables, the curated policy, the candidate
// tests and rank, and the cascade that picks an installed face (with the reason of each pick).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "font_test_support.h"
#include "fonts/fitting/curated_candidate.h"
#include "fonts/fitting/curated_font_policy.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/word_target_profile.h"

namespace {

using font::CuratedFontPolicy;
using font::FontAdjuster;
using olvan::common::FontInfo;

// The key the PDF reader gives a font's name: standard names to their system face, native CJK
// names to their Windows family, then the general key.
std::string reader_key(const std::string& base_name) {
    return FontAdjuster::normalize_font_name(
        FontAdjuster::map_cjk_font_name(FontAdjuster::map_base14_font_name(base_name)));
}

// A PDF font without an embedded program, as the page-font collector records it.
FontInfo pdf_font(const std::string& base_name, const std::u32string& text) {
    FontInfo f;
    f.source_font_identity = "pdf-font-object:12|name:" + reader_key(base_name);
    f.source_font_name = reader_key(base_name);
    for (char32_t c : text) f.codepoint_counts[static_cast<uint32_t>(c)] += 1.0f;
    return f;
}

bool has_face(const std::string& family_prefix) {
    for (const auto& face : fonts_test::catalogue()) {
        if (face.family_name.rfind(family_prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST(FontNames, KeysTablesAndIdentities) {
    const std::pair<const char*, const char*> keys[] = {
        {"ABCDEF+SimSun", "simsun"},
        {"ABCDE+SimSun", "abcdesimsun"},
        {"ABCDEF+X", "x"},
        {"ABCDEF+Arial,Bold", "arialbold"},
        {"\xE5\xAE\x8B\xE4\xBD\x93-Bold",
         "\xE5\xAE\x8B\xE4\xBD\x93"
         "bold"},
        {"123", ""},
    };
    for (const auto& [in, out] : keys) EXPECT_EQ(FontAdjuster::normalize_font_name(in), out) << in;

    const std::pair<const char*, const char*> families[] = {
        {"bold", "bold"},
        {"arialmt", "arial"},
        {"abcps", "abcps"},
        {"abcdps", "abcd"},
        {"abcstd", "abcstd"},
        {"abcdstd", "abcd"},
        {"arialbolditalic", "arial"},
        {"fooextrabolditalic", "fooextra"},
        {"notosanscjkjpboldvkana", "notosanscjkjpbold"},
        {"vkana", "vkana"},
    };
    for (const auto& [in, out] : families) EXPECT_EQ(FontAdjuster::extract_font_family(in), out) << in;
    // Each name twice, the others between: a key worked out before is given again unchanged.
    const std::pair<const char*, const char*> family_keys[] = {
        {"TimesNewRomanPS-BoldItalicMT", "timesnewroman"},
        {"123", ""},
        // The vertical-kana variant of a CJK face is the family of the face without it.
        {"EAAAAA+NotoSansCJKjp-Regular-VKana", "notosanscjkjp"},
        {"TimesNewRomanPS", "timesnewroman"},
        {"Arial-BoldMT", "arial"},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [in, out] : family_keys) EXPECT_EQ(FontAdjuster::canonical_family_key(in), out) << in;
    }

    const std::pair<const char*, const char*> base14[] = {
        {"XYZ+Helvetica-BoldOblique", "Arial Bold Italic"},
        {"ABCDEF+Helvetica-Bold", "Arial Bold"},
        {"Q+Helvetica-Bold", "Arial Bold"},
        {"Times-Bold", "Times New Roman Bold"},
        {"ZapfDingbats", "Zapf Dingbats"},
        {"OpenSans-Italic", "Arial Italic"},
        {"helvetica", "helvetica"},
        {"Helvetica,Bold", "Helvetica,Bold"},
        {"", ""},
    };
    for (const auto& [in, out] : base14) EXPECT_EQ(FontAdjuster::map_base14_font_name(in), out) << in;

    const std::pair<const char*, const char*> cjk[] = {
        {"ABCDEF+\xE5\xAE\x8B\xE4\xBD\x93", "SimSun"},
        {"\xE5\xAE\x8B\xE4\xBD\x93_GB2312", "SimSun"},
        {"\xE9\xBB\x91\xE4\xBD\x93_GB2312-80", "SimHei"},
        {"FZLTZHK--GBK1-0", "SimHei"},
        {"FZZDXK", "Microsoft YaHei"},
        {"abcdef+\xE5\xAE\x8B\xE4\xBD\x93", "abcdef+\xE5\xAE\x8B\xE4\xBD\x93"},
        {"ABCDEF+Unlisted", "Unlisted"},
        {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "Malgun Gothic"},
    };
    for (const auto& [in, out] : cjk) EXPECT_EQ(FontAdjuster::map_cjk_font_name(in), out) << in;

    EXPECT_EQ(FontAdjuster::source_family_name("pdf-font-object:7f00|name:Foo|name:Bar"), "Bar");
    EXPECT_EQ(FontAdjuster::source_family_name("pdf-font-object:7f00"), "");
    EXPECT_EQ(FontAdjuster::source_family_name("Arial"), "Arial");
    for (const char* name : {"Wingdings 3", "Wingdings-Regular", "Symbol MT", "ZapfDingbats", "Symbol,Bold"}) {
        EXPECT_TRUE(FontAdjuster::is_symbol_charset_family(name)) << name;
    }
    EXPECT_FALSE(FontAdjuster::is_symbol_charset_family("Arial"));

    FontInfo face;
    face.family_name = "Calibri Light";
    EXPECT_EQ(font::candidate_policy_key(face), "calibri");
    face.family_name = "Arial Narrow";
    EXPECT_EQ(font::candidate_policy_key(face), "arialnarrow");
    face.family_name = "Liberation Serif";
    EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), "Times New Roman");
    face.family_name = "DejaVu Sans";
    EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), "DejaVu Sans");
    // A clone is written under the Word family whose widths it has: a narrow clone under the
    // narrow family, or Word would set its runs about a fifth wider than they were measured.
    const std::pair<const char*, const char*> clones[] = {
        {"Nimbus Sans Narrow", "Arial Narrow"},
        {"Nimbus Sans", "Arial"},
        {"Nimbus Sans L", "Arial"},
        {"Liberation Sans", "Arial"},
    };
    for (const auto& [family, written] : clones) {
        face.family_name = family;
        EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), written) << family;
    }
    face.code_page_ranges[0] = 0x00040000u;
    EXPECT_TRUE(FontAdjuster::is_cjk_designed_face(face));
    face.code_page_ranges[0] = 0;
    face.language = olvan::common::kFontLanguageThai;
    EXPECT_FALSE(FontAdjuster::is_cjk_designed_face(face));

    EXPECT_EQ(FontAdjuster::find_resolved_font_face(""), nullptr);
    EXPECT_EQ(FontAdjuster::find_resolved_font_face("9:/no/face|0"), nullptr);
}

TEST(CuratedPolicy, MappingsSurrogatesAndFlags) {
    EXPECT_FALSE(CuratedFontPolicy::is_word_safe_family(""));
    EXPECT_FALSE(CuratedFontPolicy::mapped_family("").has_value());
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target("").has_value());
    const std::pair<const char*, const char*> mapped[] = {
        {"arialnarrow", "Arial Narrow"},
        {"arialblack", "Arial"},
        {"helvetica", "Arial"},
        {"helveticaltstdcondbold", "Arial Narrow"},
        {"timesnewromanpsmt", "Times New Roman"},
        {"cmr", "Times New Roman"},
    };
    for (const auto& [key, family] : mapped) EXPECT_EQ(CuratedFontPolicy::mapped_family(key), family) << key;
    // TeX's families by the names their PDFs carry: without their own entries they fell to the
    // sans default (a document set in Lucida Bright or Latin Modern came out in Arial).
    const std::pair<const char*, const char*> tex_names[] = {
        {"NWLSOC+LucidaBrightOT", "Times New Roman"},
        {"GVCUEF+LucidaBrightOT-DemiItalic", "Times New Roman"},
        {"ABCDEF+LMRoman10-Regular", "Times New Roman"},
        {"LMSans10-Bold", "Arial"},
        {"LMMono10-Regular", "Courier New"},
        {"SFRM1095", "Times New Roman"},
        {"SFBX1200", "Times New Roman"},
        {"SFTT1000", "Courier New"},
        {"ECSS1000", "Arial"},
        {"XXSEAT+CMSSBX10", "Arial"},  // the sans of the Computer Modern fonts, bold and plain
        {"CMSS9", "Arial"},
        {"CMSL10", "Times New Roman"},
        {"TeXGyreTermes-Regular", "Times New Roman"},
    };
    for (const auto& [name, family] : tex_names) {
        const std::string key = FontAdjuster::normalize_font_name(FontAdjuster::source_family_name(name));
        EXPECT_EQ(CuratedFontPolicy::mapped_family(key), family) << name << " as " << key;
    }
    EXPECT_EQ(CuratedFontPolicy::metric_surrogate_target("helvetica"), "Arial");
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target("helveticaneue").has_value());
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target("arial").has_value());
    EXPECT_EQ(CuratedFontPolicy::metric_surrogate_target("urwpalladiol"), "Book Antiqua");
    EXPECT_EQ(CuratedFontPolicy::metric_surrogate_target_for_family("Liberation Serif"), "Times New Roman");
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target_for_family("Courier New").has_value());
    EXPECT_FALSE(CuratedFontPolicy::localized_alt_name("microsoftyaheilight").has_value());
    EXPECT_EQ(CuratedFontPolicy::localized_alt_name("simsun"), "\xE5\xAE\x8B\xE4\xBD\x93");
    EXPECT_EQ(CuratedFontPolicy::family_key_for_localized_name("\xE5\xAE\x8B\xE4\xBD\x93"), "simsun");
    EXPECT_FALSE(CuratedFontPolicy::family_key_for_localized_name("").has_value());
    EXPECT_TRUE(CuratedFontPolicy::is_fixed_pitch_family("consolas"));
    EXPECT_FALSE(CuratedFontPolicy::is_fixed_pitch_family("arial"));
    EXPECT_TRUE(CuratedFontPolicy::is_large_coverage_fallback("cambriamath"));
    EXPECT_TRUE(CuratedFontPolicy::is_cjk_ui_family("batang"));
    EXPECT_FALSE(CuratedFontPolicy::is_cjk_ui_family("leelawadeeui"));
}

// TeX's maths italic by its name, with or without a subset tag, in any size and in bold; not
// TeX's upright text, symbol or extension fonts.
TEST(CuratedPolicy, TexMathItalicNames) {
    const std::pair<const char*, bool> names[] = {
        {"CMMI10", true}, {"MYPIBW+CMMI10", true}, {"RCUACJ+CMMI7", true}, {"CMMIB10", true},     {"cmmi12", true},
        {"CMR10", false}, {"CMSY10", false},       {"CMEX10", false},      {"ABC+CMTI10", false}, {"", false},
        {"Arial", false},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(CuratedFontPolicy::is_math_italic_font_name(name), expected) << name;
}

// Typewriter faces by their name, subset tag aside: the fixed-pitch Word families and names that
// say so; not text faces whose names merely hold the letters of a mark elsewhere.
TEST(CuratedPolicy, TypewriterFaceNames) {
    const std::pair<const char*, bool> names[] = {
        {"ABCDEF+CMTT10", true},
        {"LMMono10-Regular", true},
        {"DejaVuSansMono-Bold", true},
        {"Courier New", true},
        {"Consolas", true},
        {"SourceCodePro-Regular", true},
        {"QWERTY+NimbusRomNo9L-Regu", false},
        {"CMR10", false},
        {"Times New Roman", false},
        {"DejaVuSans", false},
        {"Arial", false},
        {"", false},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(CuratedFontPolicy::is_typewriter_face_name(name), expected) << name;
}

TEST(CompensationPolicy, ScalesStayFiniteWithinWordLimits) {
    using font::FontCompensationPolicy;
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> scales[] = {{99.5, 100},  {0.2, 1},   {-40.0, 1}, {1e9, 600},
                                             {600.4, 600}, {NAN, 100}, {inf, 100}, {-inf, 100}};
    for (const auto& [in, out] : scales) {
        const int projected = FontCompensationPolicy::project_serialized_scale(in);
        EXPECT_EQ(projected, out) << in;
        EXPECT_TRUE(FontCompensationPolicy::is_serializable_scale(projected)) << in;
    }
    EXPECT_FALSE(FontCompensationPolicy::is_serializable_scale(0));
    EXPECT_FALSE(FontCompensationPolicy::is_serializable_scale(601));
    EXPECT_EQ(FontCompensationPolicy::exact_spacing(NAN), 0.0f);
    EXPECT_EQ(FontCompensationPolicy::exact_spacing(-0.5f), -0.5f);
}

TEST(CandidateRank, OrderFiltersAndStructure) {
    font::ExactFontMatchRank a, b;
    EXPECT_FALSE(a.better_than(b)) << "equal ranks are no improvement, infinities compare equal";
    b.family_mismatch = false;
    EXPECT_TRUE(b.better_than(a));
    a.family_mismatch = false;
    a.tie_key = "a";
    b.tie_key = "ab";
    EXPECT_TRUE(a.better_than(b)) << "a proper prefix sorts first";
    b.log_scale_distance = 0.1;
    EXPECT_TRUE(b.better_than(a)) << "a finite scale distance beats an unmeasured one";

    // Equal advances over two glyphs prove a fixed-pitch source; a CJK code page does not.
    FontInfo source;
    source.source_font_identity = "pdf-font-object:3";
    source.normalized_advances = {{'a', 36.0f}, {'b', 36.0f}, {' ', 20.0f}};
    EXPECT_EQ(font::source_structure_class(source), font::kStructureFixedPitch);
    source.source_code_page_ranges[0] = 0x00040000u;
    source.source_serif = true;
    EXPECT_EQ(font::source_structure_class(source), font::kStructureSerif);
    source.normalized_advances[0x2D] = 12.0f;
    EXPECT_FLOAT_EQ(font::pdf_source_nominal_advance_72(0xAD, source), 12.0f) << "soft hyphen reads the hyphen";

    // The code-page gate and the script test.
    FontInfo japanese_face;
    japanese_face.language = olvan::common::kFontLanguageJapanese;
    FontInfo request;
    request.language = olvan::common::kFontLanguageJapanese;
    EXPECT_TRUE(font::passes_cjk_code_page_gate(japanese_face, request));
    request.language = olvan::common::kFontLanguageSimplifiedChinese;
    EXPECT_FALSE(font::passes_cjk_code_page_gate(japanese_face, request));
    request.codepoint_counts = {{'1', 1.0f}, {'.', 1.0f}};
    EXPECT_TRUE(font::candidate_allowed_by_script_context(japanese_face, request, false)) << "neutral text";
    request.codepoint_counts[0xE9] = 1.0f;
    EXPECT_FALSE(font::candidate_allowed_by_script_context(japanese_face, request, false)) << "Latin-1 letter";
    EXPECT_TRUE(font::candidate_allowed_by_script_context(japanese_face, request, true));
    EXPECT_TRUE(font::has_exact_glyph_coverage(japanese_face, {})) << "no text needs no glyph";
}

// A source font's class follows its name, then its PANOSE; the descriptor's flags decide only
// where both say nothing (a beamer deck's Fira Sans declares itself serif).
TEST(CandidateRank, NameAndPanoseOutweighTheDescriptorFlags) {
    struct Case {
        const char* name;
        bool serif, nonsymbolic, script;
        std::array<uint8_t, 10> panose;
        int32_t expected;
    };
    const std::array<uint8_t, 10> none{}, sans_panose{2, 11, 6, 4}, serif_panose{2, 2, 6, 3}, script_panose{3, 1};
    const Case cases[] = {
        {"firasansregular", true, false, false, none, font::kStructureSans},
        {"firasansbook", true, true, false, serif_panose, font::kStructureSans},
        {"notosansserif", true, false, false, none, font::kStructureSans},
        {"sourceserifpro", false, true, false, sans_panose, font::kStructureSerif},
        {"dejavusansmono", true, false, false, none, font::kStructureFixedPitch},
        {"monotypecorsiva", false, false, true, none, font::kStructureScript},
        {"sanskrittext", true, false, false, none, font::kStructureSerif},
        {"quarnelbook", true, false, false, sans_panose, font::kStructureSans},
        {"quarnelbook", false, true, false, serif_panose, font::kStructureSerif},
        {"quarnelbook", false, true, false, script_panose, font::kStructureScript},
        {"quarnelbook", true, false, false, none, font::kStructureSerif},
        {"quarnelbook", false, true, false, none, font::kStructureSans},
        {"quarnelbook", false, false, false, none, font::kStructureUnclassified},
    };
    for (const Case& c : cases) {
        FontInfo source = pdf_font(c.name, U"Hello");
        source.source_serif = c.serif;
        source.source_nonsymbolic = c.nonsymbolic;
        source.source_script = c.script;
        source.source_panose = c.panose;
        EXPECT_EQ(font::source_structure_class(source), c.expected) << c.name << " serif " << c.serif;
    }
}

// Fira Sans is not installed: a text set in it whose descriptor says serif gets the sans face of
// a Word family, as a sans text does, not the serif one.
TEST(ReplacementSelection, ASansFontThatCallsItselfSerifGetsASansFace) {
    const auto& fonts = fonts_test::catalogue();
    if (!has_face("Liberation Sans") || has_face("Fira Sans")) GTEST_SKIP() << "needs Liberation Sans, not Fira Sans";
    for (const char* name : {"ABCDEF+FiraSans-Regular", "FiraSans-Light"}) {
        FontInfo source = pdf_font(name, U"Results of the quarter");
        source.source_serif = true;
        source.source_nonsymbolic = true;
        const font::CandidateSelection chosen = font::select_curated_candidate(fonts, source, {}, nullptr);
        ASSERT_GE(chosen.index, 0) << name;
        const FontInfo& face = fonts[static_cast<size_t>(chosen.index)];
        EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), "Arial") << name << " -> " << face.family_name;
    }
}

// The decisions the converter makes for common PDF fonts on this system, with the stage that
// made each. Families the system lacks skip their cases.
TEST(ReplacementSelection, CommonSourceFontsAndTheirReasons) {
    const auto& fonts = fonts_test::catalogue();
    if (!has_face("Liberation Sans") || !has_face("Liberation Serif") || !has_face("Liberation Mono")) {
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    }
    struct Case {
        const char* name;
        std::u32string text;
        bool bold;
        const char* family;      // installed family chosen
        const char* serialized;  // family written to Word
        const char* reason;
    };
    const Case cases[] = {
        {"Helvetica", U"Hello", false, "Liberation Sans", "Arial", "curated_mapping_surrogate"},
        {"ArialMT", U"Hello", false, "Liberation Sans", "Arial", "curated_mapping_surrogate"},
        {"ABCDEF+Arial-BoldMT", U"Hello", true, "Liberation Sans", "Arial", "curated_mapping_surrogate"},
        {"Times-Roman", U"Hello", false, "Liberation Serif", "Times New Roman", "curated_mapping_surrogate"},
        {"TimesNewRomanPS-BoldItalicMT", U"Hi", true, "Liberation Serif", "Times New Roman",
         "curated_mapping_surrogate"},
        {"Courier", U"Hello", false, "Liberation Mono", "Courier New", "curated_mapping_surrogate"},
        {"CourierNewPSMT", U"x = 1;", false, "Liberation Mono", "Courier New", "curated_mapping_surrogate"},
        {"NimbusSanL-Regu", U"Hello", false, "Liberation Sans", "Arial", "curated_mapping_surrogate"},
        {"LiberationSerif", U"Hello", false, "Liberation Serif", "Times New Roman", "curated_mapping_surrogate"},
    };
    for (const Case& c : cases) {
        FontInfo source = pdf_font(c.name, c.text);
        source.source_bold = c.bold;
        const font::CandidateSelection chosen = font::select_curated_candidate(fonts, source, {}, nullptr);
        ASSERT_GE(chosen.index, 0) << c.name;
        const FontInfo& face = fonts[static_cast<size_t>(chosen.index)];
        EXPECT_EQ(face.family_name, c.family) << c.name;
        EXPECT_EQ(face.bold, c.bold) << c.name;
        EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), c.serialized) << c.name;
        EXPECT_EQ(chosen.reason, c.reason) << c.name;
        EXPECT_FALSE(chosen.rank.family_mismatch && std::string(c.reason) == "curated_installed_source_family");
    }

    // A bare "Times" is no standard name and maps to no Word family; its serif flag and its
    // widths (those of Times) pick the serif clone of a Word family.
    FontInfo times = pdf_font("Times", U"Hello");
    times.source_serif = true;
    for (const auto& [cp, width] :
         std::vector<std::pair<uint32_t, float>>{{'H', 722}, {'e', 444}, {'l', 278}, {'o', 500}}) {
        times.normalized_advances[cp] = width * 72.0f / 1000.0f;
    }
    const font::CandidateSelection by_widths = font::select_curated_candidate(fonts, times, {}, nullptr);
    ASSERT_GE(by_widths.index, 0);
    EXPECT_EQ(fonts[static_cast<size_t>(by_widths.index)].family_name, "Liberation Serif");
    EXPECT_EQ(FontAdjuster::serialized_family_for_face(fonts[static_cast<size_t>(by_widths.index)]), "Times New Roman");
    EXPECT_EQ(by_widths.reason, "curated_safe_class");
    EXPECT_NEAR(by_widths.rank.log_scale_distance, 0.0, 1e-3);

    // Latin text of a font known by no name and no flag: without the Word families installed,
    // their clones stand in for them (which clone depends on the faces installed), never a face
    // drawn for another script whose Latin widths happen to match.
    for (const char* name : {"ABCDEF+BerenisADFPro-Regular", "AntPoltSemiExpd-Regular", "XYZQ"}) {
        FontInfo unknown = pdf_font(name, U"Normal: abcdefghijkl");
        for (char32_t c : std::u32string(U"Normalbcdefghijk")) unknown.normalized_advances[c] = 30.0f + (c % 7);
        const font::CandidateSelection safe = font::select_curated_candidate(fonts, unknown, {}, nullptr);
        ASSERT_GE(safe.index, 0) << name;
        const FontInfo& face = fonts[static_cast<size_t>(safe.index)];
        EXPECT_EQ(safe.reason, "curated_safe_list") << name;
        EXPECT_TRUE(CuratedFontPolicy::is_word_safe_family(
            FontAdjuster::normalize_font_name(FontAdjuster::serialized_family_for_face(face))))
            << name;
    }

    // The alternate choice never returns the excluded face, and what it returns shows the text.
    FontInfo request = pdf_font("Helvetica", U"Hello");
    const font::CandidateSelection first = font::select_curated_candidate(fonts, request, {}, nullptr);
    ASSERT_GE(first.index, 0);
    const std::string excluded = font::make_resolved_face_id(fonts[static_cast<size_t>(first.index)]).physical_id();
    FontAdjuster adjuster;
    ASSERT_TRUE(adjuster.select_alternate_replacement(request, excluded));
    EXPECT_NE(font::make_resolved_face_id(request).physical_id(), excluded);
    EXPECT_TRUE(font::has_exact_glyph_coverage(request, font::source_code_points(request)));
}

// Chinese fonts without an embedded program. No Word family is installed, so the faces' shapes
// decide: the Song and Kai families (serif flag in their descriptors) get a Noto Serif CJK face
// that declares the Simplified Chinese code page; a Hei family (sans) gets a sans CJK face.
TEST(ReplacementSelection, ChineseNamesGetAnInstalledCjkFace) {
    const auto& fonts = fonts_test::catalogue();
    if (!has_face("Noto Serif CJK")) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    struct Case {
        const char* name;
        bool serif;
        const char* family_prefix;
    };
    const Case cases[] = {
        {"SimSun", true, "Noto Serif CJK"},
        {"\xE5\xAE\x8B\xE4\xBD\x93", true, "Noto Serif CJK"},
        {"\xE5\xAE\x8B\xE4\xBD\x93_GB2312", true, "Noto Serif CJK"},
        {"ABCDEF+\xE6\xA5\xB7\xE4\xBD\x93_GB2312", true, "Noto Serif CJK"},
        {"\xE4\xBB\xBF\xE5\xAE\x8B_GB2312", true, "Noto Serif CJK"},
        {"ABCDEF+\xE9\xBB\x91\xE4\xBD\x93_GB2312", false, ""},
    };
    for (const Case& c : cases) {
        FontInfo source = pdf_font(c.name, U"\u4E2D\u6587\u5B57\u4F53");
        source.language = olvan::common::kFontLanguageSimplifiedChinese;
        source.source_serif = c.serif;
        source.source_nonsymbolic = !c.serif;
        const font::CandidateSelection chosen = font::select_curated_candidate(fonts, source, {}, nullptr);
        ASSERT_GE(chosen.index, 0) << c.name;
        const FontInfo& face = fonts[static_cast<size_t>(chosen.index)];
        EXPECT_EQ(face.family_name.rfind(c.family_prefix, 0), 0u) << c.name << " -> " << face.family_name;
        EXPECT_TRUE(FontAdjuster::is_cjk_designed_face(face)) << c.name << " -> " << face.family_name;
        EXPECT_TRUE(face.code_page_ranges[0] & 0x00040000u) << c.name << " -> " << face.family_name;
        EXPECT_FALSE(chosen.rank.structure_mismatch) << c.name;
        EXPECT_EQ(chosen.reason, "exact_coverage_local_fallback") << c.name;
        EXPECT_EQ(FontAdjuster::serialized_family_for_face(face), face.family_name) << "no Word family stands for it";
    }
}

TEST(ReplacementSelection, AlternateChoiceAndSelectionKeys) {
    fonts_test::catalogue();
    FontAdjuster adjuster;
    FontInfo request = pdf_font("Helvetica", U"Hello");
    ASSERT_TRUE(adjuster.select_alternate_replacement(request, ""));
    EXPECT_EQ(request.family_name, "Liberation Sans");
    EXPECT_EQ(request.source_font_name, "arial") << "the source part stays";
    EXPECT_EQ(request.codepoint_counts.size(), 4u);

    // A code point no installed face shows: no alternate, the record keeps its own face part.
    FontInfo orphan = pdf_font("Helvetica", U"\U0010FFFD");
    EXPECT_FALSE(adjuster.select_alternate_replacement(orphan, ""));
    EXPECT_TRUE(orphan.file_path.empty());

    // The selection key holds every fact the choice reads, and nothing else.
    const FontInfo a = pdf_font("Helvetica", U"Hello");
    FontInfo b = a;
    EXPECT_EQ(FontAdjuster::make_selection_cache_key(a, nullptr), FontAdjuster::make_selection_cache_key(b, nullptr));
    b.source_bold = true;
    EXPECT_NE(FontAdjuster::make_selection_cache_key(a, nullptr), FontAdjuster::make_selection_cache_key(b, nullptr));
    const std::string key = FontAdjuster::make_selection_cache_key(a, nullptr);
    EXPECT_EQ(key.rfind("curated-v2|", 0), 0u);
    EXPECT_NE(key.find("0x1.2p+6"), std::string::npos) << "the size as a hexadecimal float";
    EXPECT_EQ(key.substr(key.size() - 10), "no-context");
    EXPECT_NE(FontAdjuster::make_selection_cache_key(a, &request), key);
}

// A CJK font known by no name: every installed CJK face shows the text at one em a glyph, so the
// faces tie on everything measured. The face drawn for the text's language wins the tie, and a
// pan-CJK fallback face only after the region faces of that language.
TEST(ReplacementSelection, CjkTiesGoToAFaceOfTheTextsLanguage) {
    const auto& fonts = fonts_test::catalogue();
    if (!has_face("Noto Sans CJK") || !has_face("Noto Serif CJK") || !has_face("Droid Sans Fallback"))
        GTEST_SKIP() << "CJK fonts are not installed";
    struct Case {
        std::u32string text;
        olvan::common::FontLanguage language;
    };
    const Case cases[] = {
        {U"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", olvan::common::kFontLanguageJapanese},
        {U"\u4E2D\u6587\u5B57\u4F53", olvan::common::kFontLanguageSimplifiedChinese},
        {U"\u7E41\u9AD4\u4E2D\u6587", olvan::common::kFontLanguageTraditionalChinese},
        {U"\uD55C\uAD6D\uC5B4", olvan::common::kFontLanguageKorean},
    };
    for (const Case& c : cases) {
        FontInfo source = pdf_font("ABCDEF+Unlisted-Regular", c.text);
        source.language = c.language;
        for (char32_t ch : c.text) source.normalized_advances[static_cast<uint32_t>(ch)] = 72.0f;
        const font::CandidateSelection chosen = font::select_curated_candidate(fonts, source, {}, nullptr);
        ASSERT_GE(chosen.index, 0) << int(c.language);
        const FontInfo& face = fonts[static_cast<size_t>(chosen.index)];
        EXPECT_NE(face.family_name.find(" CJK "), std::string::npos) << int(c.language) << " -> " << face.family_name;
        EXPECT_EQ(face.language, c.language) << face.family_name;
        EXPECT_EQ(chosen.rank.language_fit, 0) << face.family_name;
    }
}

// A source named like a list symbol font: its installed namesake is taken by the symbol stage
// even when it lacks the text's glyphs (the text is in the font's own character set), but a
// replacement asked for instead of that face is another face, and one that shows the text.
TEST(ReplacementSelection, SymbolSourceFamilyAndTheAlternateChoice) {
    const auto& fonts = fonts_test::catalogue();
    if (!has_face("OpenSymbol")) GTEST_SKIP() << "OpenSymbol is not installed";
    FontInfo source = pdf_font("ABCDEF+OpenSymbol", U"\u2713\u00D7");
    const font::CandidateSelection chosen = font::select_curated_candidate(fonts, source, {}, nullptr);
    ASSERT_GE(chosen.index, 0);
    const FontInfo& symbol = fonts[static_cast<size_t>(chosen.index)];
    EXPECT_EQ(symbol.family_name, "OpenSymbol");
    const bool covers = font::has_exact_glyph_coverage(symbol, font::source_code_points(source));
    EXPECT_EQ(chosen.reason, covers ? "curated_installed_source_family" : "curated_symbol_source_family");

    const std::string excluded = font::make_resolved_face_id(symbol).physical_id();
    const font::CandidateSelection other = font::select_curated_candidate(fonts, source, excluded, nullptr);
    ASSERT_GE(other.index, 0);
    EXPECT_NE(fonts[static_cast<size_t>(other.index)].family_name, "OpenSymbol") << other.reason;
    EXPECT_TRUE(
        font::has_exact_glyph_coverage(fonts[static_cast<size_t>(other.index)], font::source_code_points(source)));
    FontAdjuster adjuster;
    ASSERT_TRUE(adjuster.select_alternate_replacement(source, excluded));
    EXPECT_NE(font::make_resolved_face_id(source).physical_id(), excluded);
}

// Without installed faces nothing is chosen: the record keeps its own face part.
TEST(ReplacementSelection, AnEmptyCatalogueChangesNothing) {
    fonts_test::catalogue();
    auto& base = olvan::font::FontDataBase::get_instance();
    std::vector<FontInfo> saved = base.font_infos;
    base.set_font_info({});
    FontInfo request = pdf_font("Helvetica", U"Hello");
    request.family_name = "Own";
    FontAdjuster adjuster;
    adjuster.select_replacement(request, nullptr);
    const bool alternate = adjuster.select_alternate_replacement(request, "");
    base.set_font_info(std::move(saved));
    EXPECT_EQ(request.family_name, "Own");
    EXPECT_TRUE(request.file_path.empty());
    EXPECT_FALSE(alternate);
}

// A copy of an adjuster starts with what the original had learnt; from then on each learns and
// forgets on its own (a font manager copies its adjuster whenever it moves).
TEST(ReplacementSelection, CopiesLearnAndForgetOnTheirOwn) {
    fonts_test::catalogue();
    FontAdjuster original;
    FontInfo first = pdf_font("Helvetica", U"Hello");
    original.select_replacement(first, nullptr);
    if (first.file_path.empty()) GTEST_SKIP() << "no installed face shows Latin text";
    ASSERT_EQ(original.replacement_cache_size(), 1u);

    FontAdjuster copy = original;
    EXPECT_EQ(copy.replacement_cache_size(), 1u);
    copy.clear_replacement_cache();
    EXPECT_EQ(copy.replacement_cache_size(), 0u);
    EXPECT_EQ(original.replacement_cache_size(), 1u);

    FontInfo second = pdf_font("Times-Roman", U"World");
    original.select_replacement(second, nullptr);
    EXPECT_EQ(original.replacement_cache_size(), 2u);
    EXPECT_EQ(copy.replacement_cache_size(), 0u);

    // The copy keeps the source font's binding to the face the original chose, which answers the
    // same request again without a cached choice.
    FontInfo again = pdf_font("Helvetica", U"Hello");
    copy.select_replacement(again, nullptr);
    EXPECT_EQ(again.file_path, first.file_path);
    EXPECT_EQ(copy.replacement_cache_size(), 0u);
    EXPECT_EQ(original.replacement_cache_size(), 2u);
}

// Choices made on several threads at once (each with its own open faces, all sharing what was
// learnt about the installed faces) are the ones one thread makes.
TEST(ReplacementSelection, ConcurrentChoicesMatchOneThread) {
    const auto& fonts = fonts_test::catalogue();
    std::vector<FontInfo> sources;
    for (const char* name : {"TimesNewRomanPSMT", "Arial-BoldMT", "ABCDEF+Unlisted-Regular", "SimSun", "Courier"}) {
        for (const std::u32string& text :
             {std::u32string(U"Quarterly report 2026"), std::u32string(U"\u4E2D\u6587\u5B57\u4F53\u6D4B\u8BD5"),
              std::u32string(U"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8"),
              std::u32string(U"\uD55C\uAD6D\uC5B4 \u0E44\u0E17\u0E22 \u2200x")}) {
            FontInfo source = pdf_font(name, text);
            for (char32_t ch : text)
                source.normalized_advances[static_cast<uint32_t>(ch)] = ch < 0x2000 ? 30.0f : 72.0f;
            const std::unordered_map<uint32_t, float> histogram(source.codepoint_counts.begin(),
                                                                source.codepoint_counts.end());
            source.language = FontAdjuster().detect_language(histogram);
            sources.push_back(std::move(source));
        }
    }
    const auto choose_all = [&](size_t start, std::vector<int32_t>& out) {
        out.assign(sources.size(), -2);
        for (size_t k = 0; k < sources.size(); ++k) {
            const size_t i = (start + k) % sources.size();
            out[i] = font::select_curated_candidate(fonts, sources[i], {}, nullptr).index;
        }
    };
    std::vector<std::vector<int32_t>> chosen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < chosen.size(); ++t) threads.emplace_back(choose_all, t * 5, std::ref(chosen[t]));
    for (auto& thread : threads) thread.join();
    std::vector<int32_t> alone;
    choose_all(0, alone);
    for (const auto& one : chosen) EXPECT_EQ(one, alone);
    // Every single-script text finds a face; the mixed one may find none.
    if (!fonts.empty() && has_face("Noto Sans CJK")) {
        for (size_t i = 0; i < alone.size(); ++i) EXPECT_TRUE(i % 4 == 3 || alone[i] >= 0) << i;
    }
}

// A family named the way Word names it finds the installed face Word output writes under that
// name, whatever its case; the style asked for wins within the family.
TEST(FontNames, WordFamilyNamesFindTheirInstalledFace) {
    fonts_test::catalogue();
    if (!has_face("Liberation Sans") || !has_face("Liberation Serif"))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* name;
        bool bold;
        const char* family;  // empty: nothing found
    };
    const Case cases[] = {
        {"arial", false, "Liberation Sans"},
        {"Arial", true, "Liberation Sans"},
        {"ARIAL", false, "Liberation Sans"},
        {"timesnewroman", false, "Liberation Serif"},
        {"Times New Roman", true, "Liberation Serif"},
        {"couriernew", false, "Liberation Mono"},
        {"liberationsans", true, "Liberation Sans"},
        {"nosuchfamilyanywhere", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const FontInfo* face = FontAdjuster::find_installed_family_face(c.name, c.bold, false);
        if (c.family[0] == '\0') {
            EXPECT_EQ(face, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(face, nullptr) << c.name;
        EXPECT_EQ(face->family_name, c.family) << c.name;
        EXPECT_EQ(face->bold, c.bold) << c.name;
        EXPECT_FALSE(face->italic) << c.name;
    }
}

// The replacement marks a face that is not the one the font names (another family, or the
// family in another style) as a substitute, and the face the font names as none.
TEST(ReplacementSelection, TheSubstituteFlagSaysWhetherTheNamedFaceWasFound) {
    fonts_test::catalogue();
    if (!has_face("Liberation Sans")) GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* name;
        bool bold;
        bool substitute;
    };
    const Case cases[] = {
        {"Helvetica", false, true},  // Arial asked for, its clone found
        {"ABCDEF+Arial-BoldMT", true, true},
        {"LiberationSans", false, false},  // the face named
        {"ABCDEF+LiberationSans", true, false},
        {"ABCDEF+Unlisted-Regular", false, true},
    };
    for (const Case& c : cases) {
        FontInfo request = pdf_font(c.name, U"Hello");
        request.bold = request.source_bold = c.bold;
        request.substitute = !c.substitute;
        FontAdjuster adjuster;
        adjuster.select_replacement(request, nullptr);
        ASSERT_FALSE(request.file_path.empty()) << c.name;
        EXPECT_EQ(request.substitute, c.substitute) << c.name << " -> " << request.family_name;
        // The alternate choice sets it the same way.
        FontInfo other = pdf_font(c.name, U"Hello");
        other.bold = other.source_bold = c.bold;
        ASSERT_TRUE(adjuster.select_alternate_replacement(other, font::make_resolved_face_id(request).physical_id()));
        // Another face than the first: a substitute, unless it is a second copy of the named face
        // (fonts-liberation beside fonts-liberation2).
        const bool copy_of_named = !c.substitute && other.family_name == request.family_name &&
                                   other.bold == request.bold && other.italic == request.italic;
        EXPECT_EQ(other.substitute, !copy_of_named) << c.name << " -> " << other.family_name;
    }
}

// What the coverage look-ups remember about one face is bounded: text of more distinct code
// points than the bound still gets right answers, and the record never holds more.
TEST(GlyphCoverage, TheRecordOfOneFaceStaysBounded) {
    const auto& fonts = fonts_test::catalogue();
    const FontInfo* cjk = nullptr;
    for (const FontInfo& face : fonts) {
        if (face.first_char <= 0x4E00 && face.last_char >= 0x9FA5 &&
            quarnel::base::FontScanner::compute_glyph_coverage(face, {{0x4E00, 0.0f}, {0x9FA5, 0.0f}}) >= 1.0f) {
            cjk = &face;
            break;
        }
    }
    if (cjk == nullptr) GTEST_SKIP() << "no installed face shows the CJK ideographs";
    const size_t limit = quarnel::base::FontScanner::kGlyphPresenceCacheLimit;
    quarnel::base::FontScanner::CodePointSet ideographs;
    for (uint32_t cp = 0x4E00; cp <= 0x9FA5; ++cp) ideographs.emplace(cp, 0.0f);
    ASSERT_GT(ideographs.size(), limit);
    EXPECT_FLOAT_EQ(quarnel::base::FontScanner::compute_glyph_coverage(*cjk, ideographs), 1.0f);
    EXPECT_LE(quarnel::base::FontScanner::glyph_presence_cache_size(*cjk), limit);
    // Asked again in pieces, the answers stay right while the record is refilled.
    for (uint32_t first = 0x4E00; first + 4000 <= 0x9FA5; first += 4000) {
        quarnel::base::FontScanner::CodePointSet piece;
        for (uint32_t cp = first; cp < first + 4000; ++cp) piece.emplace(cp, 0.0f);
        piece.emplace(0x10FFFD, 0.0f);  // no face shows it
        EXPECT_NEAR(quarnel::base::FontScanner::compute_glyph_coverage(*cjk, piece), 4000.0f / 4001.0f, 1e-6) << first;
        EXPECT_LE(quarnel::base::FontScanner::glyph_presence_cache_size(*cjk), limit);
    }
}
