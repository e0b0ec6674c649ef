// Page fonts: collection from generated PDFs, measuring, replacement faces and the font queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_data_base.h"
#include "model/page.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"
#include "pdf/pdf_text_facts.h"
#include "pdf/pdf_text_font_names.h"
#include "pdf/pdf_text_utils.h"

namespace eng = quarnel::engine;
using namespace quarnel::base;
using font::FontManager;
using font::RenderedCharAdvance;
using olvan::common::FontInfo;
using olvan::common::TextSpan;
namespace detail = font::page_font_detail;

namespace {

// Checks how the characters of a PDF page become font records and how each record gets an
// installed face. Facts flow one way: load_page_font groups chars into records under a key made of
// font object and name, update_pdf_fonts chooses faces, pdf_fonts_postprocess shares them inside a
// group, and the text spans then carry the result. The first tests drive these steps with
// hand-made facts, the ManagedPage ones with generated PDFs loaded through PDFManager. Two things
// are shared between tests and have to be put back: the installed-face list of FontDataBase and
// the open document of PDFManager.
const char* kSansPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kMonoPath = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

// A file that cannot be opened gives an empty vector and no error, so callers assert that the
// result is not empty before they rely on it.
std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps test processes that run at the same time from writing the same file; the
// tag separates the tests within one process.
std::filesystem::path temp_pdf(const std::string& tag) {
    return std::filesystem::temp_directory_path() / ("qel_fonts_" + std::to_string(::getpid()) + "_" + tag + ".pdf");
}

// A font whose widths and boxes the test chooses.
class FakeQueries final : public PdfFontQueries {
public:
    // Widths and boxes are in thousandths of an em, so 500 comes out as 36 points at the 72 point
    // size of the records. The box is 600 wide, unlike the width, which makes it visible in a
    // result which of the two was used.
    float width = 500.0f;
    PdfBox box{0, 0, 600, 700};
    float char_width(uint32_t) const override { return width; }
    PdfBox char_bbox(uint32_t) const override { return box; }
    // Only U+0020 has a code. The value of all ones means "no code", and load_pdf_nominal_metric
    // has to store nothing for it.
    uint32_t char_code_of_unicode(uint32_t u) const override { return u == 0x20 ? 0x20 : 0xFFFFFFFFu; }
    std::u32string unicode_of_char_code(uint32_t) const override { return {}; }
    int32_t glyph_of_char_code(uint32_t) const override { return 1; }
    std::vector<PdfGlyphSegment> glyph_outline(uint32_t, bool) const override { return {}; }
};

// A line of chars of one text object: each char 6 wide, origins 7 apart, on baseline 100.
struct FakePage {
    PdfTextPageFacts facts;
    // The chars point to object and object points to font, all inside this struct. A copy or move
    // would keep pointers into the first instance, so a FakePage is built in place and changed
    // there.
    PdfTextObjectFacts object, other;
    PdfFontFacts font;
    std::shared_ptr<FakeQueries> queries = std::make_shared<FakeQueries>();

    // Char i has its origin at 7i and its box from 7i to 7i + 6. The step between origins (7) and
    // the width of a box (6) differ, so an advance tells whether it was measured to the next char
    // or taken from the box.
    explicit FakePage(const std::u32string& text) {
        font.queries = queries;
        font.ascent = 800;
        font.descent = -200;
        object.font = &font;
        object.font_size = 10;
        object.matrix = {1, 0, 0, 1, 0, 0};
        // Copied after object is filled in, so the two differ in address alone; a char moved to it
        // changes text object without changing font, size or matrix.
        other = object;
        for (size_t i = 0; i < text.size(); ++i) {
            PdfCharInfo c;
            c.unicode = text[i];
            c.char_code = text[i];
            c.origin_x = 7.0f * static_cast<float>(i);
            c.origin_y = 100;
            c.char_box = {c.origin_x, 100, c.origin_x + 6, 110};
            c.matrix = {1, 0, 0, 1, c.origin_x, 100};
            c.font_size = 10;
            c.text_object = &object;
            facts.chars.push_back(c);
        }
    }
};

// Replaces the process-wide list of installed faces for the lifetime of the object and puts the
// old list back at the end, also when an ASSERT leaves the test early. Two that overlap must be
// destroyed in reverse order, or the wrong list is restored.
class FakeCatalogue {
public:
    explicit FakeCatalogue(std::vector<FontInfo> faces) {
        saved_ = olvan::font::FontDataBase::get_instance().font_infos;
        olvan::font::FontDataBase::get_instance().set_font_info(std::move(faces));
    }
    ~FakeCatalogue() { olvan::font::FontDataBase::get_instance().set_font_info(std::move(saved_)); }

private:
    std::vector<FontInfo> saved_;
};

// The key serves as both the family name and the normalized one, and the code point range claims
// U+0020 to U+FFFF whatever the file holds. Panose and fixed pitch keep their defaults; a test
// that needs them sets them on the result.
FontInfo face(const std::string& key, bool bold, bool italic, const std::string& path) {
    FontInfo f;
    f.first_char = 0x20;
    f.last_char = 0xFFFF;
    f.family_name = key;
    f.normalized_family_name = key;
    f.bold = bold;
    f.italic = italic;
    f.file_path = path;
    return f;
}

}  // namespace

TEST(PageFontMeasuring, RenderedAdvanceIsMeasuredOnlyBetweenNeighboursOfOneRun) {
    struct Case {
        const char* what;
        std::u32string text;
        // A plain function pointer: the lambdas in the table capture nothing and receive the page
        // they change as an argument.
        void (*tweak)(FakePage&);
        bool measured;
    };
    // The question is always about char 0, and each tweak changes one property of char 1, so a row
    // that fails names the condition that broke.
    const Case cases[] = {
        {"neighbour in the same object", U"ab", [](FakePage&) {}, true},
        {"next is a space", U"a ", [](FakePage&) {}, false},
        {"next is a no-break space", U"a\u00A0", [](FakePage&) {}, false},
        {"next is another text object", U"ab", [](FakePage& p) { p.facts.chars[1].text_object = &p.other; }, false},
        {"next is on another baseline", U"ab", [](FakePage& p) { p.facts.chars[1].origin_y = 90; }, false},
        {"next starts after a visible gap", U"ab",
         [](FakePage& p) {
             // Both edges move by 3, so the box stays 6 wide while the gap before it grows from 1
             // to 4. The origins are still 7 apart: the visible gap between the boxes is what ends
             // the measuring here, not the distance between origins.
             p.facts.chars[1].char_box.left += 3;
             p.facts.chars[1].char_box.right += 3;
         },
         false},
        {"last char of the page", U"a", [](FakePage&) {}, false},
    };
    for (const Case& c : cases) {
        FakePage page(c.text);
        c.tweak(page);
        const RenderedCharAdvance a = detail::resolve_rendered_char_advance(page.facts, 0);
        EXPECT_EQ(a.measured, c.measured) << c.what;
        // Measured is 7, origin to origin; not measured falls back to 6, the width of the char's
        // own box. The advance is therefore usable in both cases, and the flag says how far it can
        // be trusted.
        EXPECT_FLOAT_EQ(a.advance, c.measured ? 7.0f : 6.0f) << c.what;
    }
}

TEST(PageFontMeasuring, SamplesKeepTheFirstUnmeasuredAndTheLastMeasuredAdvance) {
    FakePage page(U"a");
    const PdfCharInfo& a = page.facts.chars[0];
    FontInfo r;
    detail::update_font_unicode_sample(r, a, {5.0f, false}, 10.0f, 100);
    EXPECT_FLOAT_EQ(r.normalized_advances.at('a'), 36.0f);  // 5 at 10 pt is 36 at 72 pt
    // This 6 would become 43.2 at 72 points. It is dropped because an unmeasured sample only fills
    // an empty slot.
    detail::update_font_unicode_sample(r, a, {6.0f, false}, 10.0f, 100);
    EXPECT_FLOAT_EQ(r.normalized_advances.at('a'), 36.0f) << "an unmeasured advance never overwrites";
    // A measured sample replaces the stored one. Its 4 units at 10 points become 4 * 72 / 10 =
    // 28.8, and the horizontal scale of 200 % is then divided out, which leaves 14.4.
    detail::update_font_unicode_sample(r, a, {4.0f, true}, 10.0f, 200);
    EXPECT_FLOAT_EQ(r.normalized_advances.at('a'), 14.4f) << "measured: 72 pt and 100 % scale";
    EXPECT_FLOAT_EQ(r.rendered_advances.at('a'), 28.8f) << "rendered advances keep the scale";
    // The count rises with every sample, including the second one, whose advance was not kept.
    EXPECT_FLOAT_EQ(r.codepoint_counts.at('a'), 3.0f);
    EXPECT_EQ(r.first_char, static_cast<uint32_t>('a'));
    EXPECT_EQ(r.last_char, static_cast<uint32_t>('a'));

    // A size of zero cannot be divided by and a negative scale has no meaning as a stretch, so
    // both are replaced by neutral values and the advance comes through unchanged.
    FontInfo z;
    detail::update_font_unicode_sample(z, a, {4.0f, true}, 0.0f, -5);
    EXPECT_FLOAT_EQ(z.normalized_advances.at('a'), 4.0f) << "size <= 0: factor 1; scale <= 0: 100 %";
}

TEST(PageFontMeasuring, PdfWidthsGiveMetricsAndFallBackToTheGlyphBox) {
    FakePage page(U"a");
    FontInfo r;
    // Arguments are the font, the char code, the code point and the record. The width 500 gives
    // 500 / 1000 * 72 = 36, and the line height is ascent minus descent: (800 + 200) / 1000 * 72 =
    // 72.
    detail::load_pdf_nominal_metric(&page.font, 'a', 'a', r);
    ASSERT_EQ(r.char_metrics.count('a'), 1u);
    EXPECT_FLOAT_EQ(r.char_metrics['a'].advance, 36.0f);
    EXPECT_FLOAT_EQ(r.char_metrics['a'].line_height, 72.0f);
    EXPECT_FALSE(r.char_metrics['a'].full_width);

    // The second call for the same code point overwrites the entry made above: the 600 wide box
    // gives 600 / 1000 * 72 = 43.2.
    page.queries->width = 0;  // no width: the glyph box decides, and replaces the old metric
    detail::load_pdf_nominal_metric(&page.font, 'a', 'a', r);
    EXPECT_FLOAT_EQ(r.char_metrics['a'].advance, 43.2f);
    // A width of 1000 is one whole em, which marks the character as full width.
    page.queries->width = 1000;
    detail::load_pdf_nominal_metric(&page.font, 'b', 'b', r);
    EXPECT_TRUE(r.char_metrics['b'].full_width);

    // Each call below lacks something a metric needs: a char code, a font, a code point, and last
    // both the width and the box. None may leave an entry, not even one of zero, since later code
    // can tell "unknown" only by the absence of the key.
    FontInfo none;
    detail::load_pdf_nominal_metric(&page.font, 0xFFFFFFFFu, 'a', none);
    detail::load_pdf_nominal_metric(nullptr, 'a', 'a', none);
    detail::load_pdf_nominal_metric(&page.font, 'a', 0, none);
    page.queries->width = 0;
    page.queries->box = {};
    detail::load_pdf_nominal_metric(&page.font, 'c', 'c', none);
    EXPECT_TRUE(none.char_metrics.empty());
}

TEST(PageFontMeasuring, FontProgramFaceData) {
    const auto sans = read_file(kSansPath);
    const auto mono = read_file(kMonoPath);
    // scripts/setup.sh installs the Liberation fonts.
    ASSERT_FALSE(sans.empty()) << kSansPath;
    ASSERT_FALSE(mono.empty()) << kMonoPath;
    FontInfo s;
    s.char_metrics['A'].advance = 1.0f;  // a metric that is already there stays
    ASSERT_TRUE(FontManager::parse_font_data(sans.data(), static_cast<unsigned>(sans.size()), s));
    EXPECT_EQ(s.weight_class, 400);
    EXPECT_FALSE(s.bold);
    EXPECT_FALSE(s.fixed_pitch);
    EXPECT_EQ(s.panose[0], 2);
    EXPECT_FLOAT_EQ(s.char_metrics['A'].advance, 1.0f);
    // 1479 / 2048 * 72 is 51.996, so the program's own units per em are scaled to the same 72
    // point size as the PDF's widths.
    EXPECT_NEAR(s.char_metrics['H'].advance, 52.0f, 0.1f);  // 1479/2048 em
    EXPECT_EQ(s.char_metrics.count(0xA0), 1u);

    FontInfo m;
    ASSERT_TRUE(FontManager::parse_font_data(mono.data(), static_cast<unsigned>(mono.size()), m));
    EXPECT_TRUE(m.fixed_pitch);
    // Equal advances for the narrowest and the widest letters confirm the fixed-pitch flag from
    // the measured side.
    EXPECT_NEAR(m.char_metrics['i'].advance, m.char_metrics['W'].advance, 0.01f);

    // Refused input, unreadable bytes as well as a null pointer with size zero, leaves the record
    // as it was constructed: no metrics, and the weight still at its default of 400.
    FontInfo bad;
    const unsigned char junk[] = "not a font program";
    EXPECT_FALSE(FontManager::parse_font_data(junk, sizeof junk, bad));
    EXPECT_FALSE(FontManager::parse_font_data(nullptr, 0, bad));
    EXPECT_TRUE(bad.char_metrics.empty());
    EXPECT_EQ(bad.weight_class, 400);
}

TEST(PageFontQueries, RecordLookupPrefersPageFontsThenInstalledFaces) {
    // These paths name no real files. The lookups below work on the catalogue entries alone, so a
    // path is only a mark that shows which entry was found.
    FakeCatalogue catalogue({face("arial", false, false, "/a.ttf"), face("boldonly", true, false, "/b.ttf")});
    FontManager m;
    FontInfo plain;
    plain.source_font_identity = "pdf-font-object:7|name:x";
    plain.family_name = "Plain";
    FontInfo italic = plain;
    italic.italic = true;
    italic.family_name = "Italic";
    // One key holds one record per style, so a lookup needs both the key and the style. Page
    // records are tried first, then the installed faces by name, then default_font.
    m.page_fonts["pdf-font-object:7|name:x"] = {plain, italic};
    m.default_font.family_name = "Default";

    FontInfo want;
    want.italic = true;
    EXPECT_EQ(m.get_font_info(want, "pdf-font-object:7|name:x").family_name, "Italic");
    want.bold = true;  // no bold italic record: the first record of the key, not a catalogue face
    EXPECT_EQ(m.get_font_info(want, "pdf-font-object:7|name:x").family_name, "Plain");
    want = FontInfo{};
    EXPECT_EQ(m.get_font_info(want, "boldonly").file_path, "/b.ttf");
    EXPECT_EQ(m.get_font_info(want, "unknown").family_name, "Default");
    // A family named as Word names it, in any case, finds the installed face written under it.
    EXPECT_EQ(m.get_font_info(want, "Arial").file_path, "/a.ttf");
    EXPECT_EQ(m.get_font_info(want, "BOLDONLY").file_path, "/b.ttf");

    int index = -1;
    // The outputs start at values the calls have to overwrite: both flags true and the index
    // negative, so an output left untouched would show.
    bool bold = true, it = true;
    // Bold is asked for but the catalogue has only a regular face under that name. The path is
    // still returned, and the flags report the style of the face found, not the one requested.
    EXPECT_EQ(FontManager::get_system_font_path("arial", true, false, index, &bold, &it), "/a.ttf");
    EXPECT_FALSE(bold);
    EXPECT_FALSE(it);
    EXPECT_EQ(FontManager::get_system_font_path("boldonly", false, true, index, &bold, &it), "/b.ttf");
    EXPECT_TRUE(bold);
    // An unknown name yields an empty path, and the index reads 0 rather than its starting value.
    EXPECT_EQ(FontManager::get_system_font_path("none", index), "");
    EXPECT_EQ(index, 0);
}

TEST(PageFontQueries, LanguageOfThePageFontsAndOfARun) {
    using namespace olvan::common;
    FontManager m;
    // With no page fonts at all the answer is Latin, so callers get a usable language before any
    // page is collected.
    EXPECT_EQ(m.get_language(), kFontLanguageLatin);
    FontInfo cjk;
    cjk.source_font_identity = "pdf-font-object:1|name:simsun";
    cjk.language = kFontLanguageSimplifiedChinese;
    // Three ideographs against one Latin letter in the other record: the language of the document
    // follows the larger number of sampled code points.
    for (uint32_t cp = 0x4E00; cp < 0x4E03; ++cp) cjk.normalized_advances[cp] = 72.0f;
    FontInfo latin;
    latin.source_font_identity = "pdf-font-object:2|name:arial";
    latin.normalized_advances['a'] = 30.0f;
    m.page_fonts[cjk.source_font_identity] = {cjk};
    m.page_fonts[latin.source_font_identity] = {latin};
    EXPECT_EQ(m.get_language(), kFontLanguageSimplifiedChinese);

    // A run of digits and spaces keeps the record's language; Hangul text decides for itself.
    std::vector<Char> digits(3), hangul(2);
    digits[0].unicode = '1';
    digits[1].unicode = ' ';
    digits[2].unicode = '2';
    hangul[0].unicode = 0xD55C;
    hangul[1].unicode = 0xAE00;
    FontInfo style;
    // The code points counted come from the run: '1', the space and '2' make three entries,
    // although none of them decides a language.
    const FontInfo a = m.resolve_font_for_run(style, cjk.source_font_identity, digits, nullptr);
    EXPECT_EQ(a.language, kFontLanguageSimplifiedChinese);
    EXPECT_EQ(a.codepoint_counts.size(), 3u);
    const FontInfo b = m.resolve_font_for_run(style, cjk.source_font_identity, hangul, nullptr);
    EXPECT_EQ(b.language, kFontLanguageKorean);

    struct Case {
        std::vector<uint32_t> cps;
        FontLanguage expected;
    };
    // Each row lists distinct code points, and each counts once. Digits and punctuation are
    // neutral, so a text of those alone counts nothing and falls back to Latin.
    const Case cases[] = {
        {{}, kFontLanguageLatin},
        {{'a', 'b', 0x4E00}, kFontLanguageLatin},
        {{0x4E00, 0x4E01, 'a'}, kFontLanguageSimplifiedChinese},
        {{0x4E00, 0x4E01, 0x3042}, kFontLanguageJapanese},
        {{0x0E01, 0x0E02}, kFontLanguageThai},
        {{'1', '2', ','}, kFontLanguageLatin},
        // Two kana and two ideographs: the ideographs tie with the kana and win on the lower
        // value, but are fewer than five times the kana, so the text is Japanese.
        {{0x3042, 0x3044, 0x4E00, 0x4E01}, kFontLanguageJapanese},
        {{0x4E00, 0x4E01, 0x4E02, 0x4E03, 0x4E04, 0x3042}, kFontLanguageSimplifiedChinese},
        {{0x00E9, '1', '2'}, kFontLanguageLatin},  // all neutral: nothing counted
        {{'a', 0xAC00}, kFontLanguageLatin},       // a tie goes to the lower value
        {{'a', 0xAC00, 0xAC01}, kFontLanguageKorean},
        {{0x3400, 0x3401}, kFontLanguageSimplifiedChinese},  // extension A ideographs
        {{0x0416, 0x0417}, kFontLanguageLatin},              // scripts without a language of their own
    };
    for (const Case& c : cases) {
        std::unordered_map<uint32_t, float> h;
        // detect_language takes a histogram from code point to weight, in the same form as
        // codepoint_counts of a record.
        for (uint32_t cp : c.cps) h[cp] += 1.0f;
        EXPECT_EQ(font::FontAdjuster{}.detect_language(h), c.expected);
    }
    // A Big5 code page (and no GB one) turns Chinese into Traditional Chinese.
    FontInfo big5;
    big5.source_font_identity = "x";
    // Bit 20 of the first code page word of the font's OS/2 table stands for Traditional Chinese,
    // bit 18 (0x40000, added below) for Simplified. With both set the flag no longer decides, and
    // the result goes back to Simplified.
    big5.source_code_page_ranges[0] = 0x100000;
    EXPECT_EQ(font::FontAdjuster{}.detect_language({{0x4E00, 1.0f}}, big5), kFontLanguageTraditionalChinese);
    big5.source_code_page_ranges[0] |= 0x40000;
    EXPECT_EQ(font::FontAdjuster{}.detect_language({{0x4E00, 1.0f}}, big5), kFontLanguageSimplifiedChinese);
}

TEST(PageFontQueries, GroupsShareTheFaceOfTheirBestSampledRecord) {
    // Both keys fall into one group because "fooregular" is "foo" with its style word. Rich has
    // samples for two code points and Poor for one, so Rich's face is the one shared.
    FontManager m;
    FontInfo rich;
    rich.family_name = "Rich";
    rich.normalized_advances = {{'a', 1.0f}, {'b', 1.0f}};
    rich.char_metrics['a'].advance = 30.0f;
    FontInfo poor;
    poor.family_name = "Poor";
    poor.normalized_advances = {{'a', 1.0f}};
    poor.char_metrics['a'].advance = 20.0f;
    // Differs from Poor in the bold flag alone, which is enough to keep it out of the group and on
    // its own face.
    FontInfo other_style = poor;
    other_style.bold = true;
    m.page_fonts["k|name:foo"] = {rich};
    m.page_fonts["k|name:fooregular"] = {poor, other_style};
    m.pdf_fonts_postprocess();
    const auto& regular = m.page_fonts["k|name:fooregular"];
    EXPECT_EQ(regular[0].family_name, "Rich");
    EXPECT_FLOAT_EQ(regular[0].char_metrics['a'].advance, 20.0f) << "own metrics are kept";
    EXPECT_EQ(regular[1].family_name, "Poor") << "another style is another group";
}

TEST(PageFontQueries, TheSourceNameDecidesTheKindOfReplacementFace) {
    const std::string dir = "/usr/share/fonts/truetype/liberation2/";
    const std::string serif = dir + "LiberationSerif-Regular.ttf", sans = dir + "LiberationSans-Regular.ttf",
                      mono = dir + "LiberationMono-Regular.ttf";
    // The three faces get the panose digits and the fixed-pitch flag of a serif, a sans and a mono
    // design by hand, since face() does not read them from the file.
    FontInfo serif_face = face("liberationserif", false, false, serif);
    serif_face.panose = {2, 2, 6, 3, 5, 4, 5, 2, 3, 4};
    FontInfo sans_face = face("liberationsans", false, false, sans);
    sans_face.panose = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
    FontInfo mono_face = face("liberationmono", false, false, mono);
    mono_face.panose = {2, 7, 4, 9, 2, 2, 5, 2, 4, 4};
    mono_face.fixed_pitch = true;
    FakeCatalogue catalogue({serif_face, sans_face, mono_face});
    // A name the curated policy knows (TeX roman fonts, the standard and clone PostScript names)
    // goes to the metric clone of its Word family whatever the descriptor claims; other names
    // follow the descriptor's flags, and glyphs of one width make a fixed-pitch font.
    enum Flag { kNone, kSerif, kFixed, kSans, kEqualWidths };
    struct Row {
        const char* name;
        Flag flag;
        const std::string& path;
    } rows[] = {
        {"CMR10", kSans, serif},
        {"ABCDEF+CMTI12", kNone, serif},
        {"CMBX10", kNone, serif},
        {"CMSL10", kFixed, serif},
        {"Times-Roman", kSans, serif},
        {"NimbusRoman-Regular", kNone, serif},
        {"NimbusRomNo9L-Regu", kNone, serif},
        {"Helvetica", kSerif, sans},
        {"NimbusSans-Regular", kSerif, sans},
        {"Courier", kSerif, mono},
        {"CourierNewPSMT", kNone, mono},
        {"XYZQ", kSerif, serif},
        {"CMSS10", kSans, sans},
        {"XYZQ", kFixed, mono},
        {"CMTT10", kEqualWidths, mono},
    };
    for (const Row& row : rows) {
        FontInfo r;
        r.source_font_identity = "pdf-font-object:3";
        r.source_font_name = font::FontAdjuster::normalize_font_name(row.name);
        r.source_serif = row.flag == kSerif;
        // The flag is set both as the record's current state and as the source's claim. For
        // "CMSL10" it is set and still loses to the known name, which gives a serif face; for
        // "XYZQ" it decides.
        r.fixed_pitch = r.source_fixed_pitch = row.flag == kFixed;
        r.source_nonsymbolic = row.flag == kSans;
        // No flag is set in this case: three different glyphs with the same advance are the only
        // sign of fixed pitch.
        if (row.flag == kEqualWidths) r.normalized_advances = {{'a', 37.8f}, {'b', 37.8f}, {'=', 37.8f}};
        r.language = olvan::common::kFontLanguageLatin;
        // A new adjuster for each row, because an adjuster remembers the face it bound to a source
        // font. The two "XYZQ" rows share a name and an identity but expect different faces, so
        // with one adjuster the first row could decide the second.
        font::FontAdjuster{}.adjust_font(r, nullptr);
        EXPECT_EQ(r.file_path, row.path) << row.name;
    }
}

TEST(PageFontQueries, ASourceFontStaysOnItsBoundFaceUntilAFaceCoveringAllItsTextTakesOver) {
    const auto real = [](const std::string& key, const std::string& path) {
        FontInfo f = face(key, false, false, path);
        f.first_char = 0x20;
        f.last_char = 0xFFFF;
        return f;
    };
    // The fixed-pitch candidate is listed as "liberationmono" but its file is DejaVu Sans Mono,
    // which has the U+2318 needed further down. The sans candidate lacks that character, so the
    // third record cannot stay on it.
    FakeCatalogue catalogue({real("liberationsans", kSansPath),
                             real("liberationmono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")});
    // Three font dictionaries with one name and no embedded program share one binding.
    const auto source = [](int object, bool fixed, uint32_t cp) {
        FontInfo r;
        r.source_font_identity = "pdf-font-object:" + std::to_string(object) + "|name:xyzq";
        r.source_font_name = "xyzq";
        r.fixed_pitch = r.source_fixed_pitch = fixed;
        r.codepoint_counts[cp] = 1.0f;
        r.char_metrics[cp].advance = 40.0f;
        return r;
    };
    // Looks the record up by the key that source() writes. A missing key makes at() throw and
    // fails the test, where operator[] would quietly add an empty entry.
    const auto path_of = [](const FontManager& m, int object) {
        return m.page_fonts.at("pdf-font-object:" + std::to_string(object) + "|name:xyzq").front().file_path;
    };
    // One manager serves the whole test, because its adjuster holds the binding that the later
    // records have to meet. The records are added one at a time, with an update after each, since
    // the order decides which face is bound first.
    FontManager m;
    m.page_fonts["pdf-font-object:5|name:xyzq"] = {source(5, false, 'a')};
    m.update_pdf_fonts();
    EXPECT_EQ(path_of(m, 5), kSansPath);
    // Flagged fixed-pitch, but the bound face shows its text: it stays on that face.
    m.page_fonts["pdf-font-object:6|name:xyzq"] = {source(6, true, 'b')};
    m.update_pdf_fonts();
    EXPECT_EQ(path_of(m, 6), kSansPath);
    // U+2318 is not in the bound face; the face chosen instead shows every code point of the
    // binding, so the binding moves and every record of the font follows it.
    m.page_fonts["pdf-font-object:7|name:xyzq"] = {source(7, true, 0x2318)};
    m.update_pdf_fonts();
    // Objects 5 and 6 were settled by earlier updates and got no new text; they move too, because
    // the binding belongs to the font name and not to one dictionary.
    for (int object : {5, 6, 7}) {
        EXPECT_EQ(path_of(m, object), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf") << object;
        const FontInfo& r = m.page_fonts.at("pdf-font-object:" + std::to_string(object) + "|name:xyzq").front();
        EXPECT_FLOAT_EQ(r.char_metrics.begin()->second.advance, 40.0f) << "the source's own metrics stay";
    }
    // Taking the flag also resets it, so finding it false here means that update_pdf_fonts has
    // already acted on the moved binding.
    EXPECT_FALSE(m.adjuster.take_bindings_revised()) << "the collector has read the flag";
}

TEST(PageFontQueries, ARecordChosenForAgainKeepsItsFaceOnlyWhileTheFactsOfTheChoiceStay) {
    const std::string mono_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    FakeCatalogue catalogue(
        {face("liberationsans", false, false, kSansPath), face("dejavusansmono", false, false, mono_path)});
    // Each row changes one fact of a record bound to Liberation Sans (chosen twice, as on two
    // pages) before it is chosen for once more.
    struct Row {
        const char* what;
        void (*change)(FontInfo&);
        std::string path;
        bool substitute;
    };
    // The last row keeps its path but becomes a substitute: the catalogue has no bold Liberation
    // Sans, so the regular file stays in use and the flag records that the style is not its own.
    const Row rows[] = {
        {"nothing changes", [](FontInfo&) {}, kSansPath, false},
        {"the counts grow, the code points stay", [](FontInfo& r) { r.codepoint_counts['a'] += 5.0f; }, kSansPath,
         false},
        {"a letter the bound face lacks", [](FontInfo& r) { r.codepoint_counts[0x0561] = 1.0f; }, mono_path, true},
        {"drawn bold over the regular face", [](FontInfo& r) { r.bold = true; }, kSansPath, true},
    };
    for (const Row& row : rows) {
        // Each row gets its own manager, so a binding moved by one row cannot reach the next.
        FontManager m;
        FontInfo r;
        r.source_font_identity = "pdf-font-object:5|name:liberationsans";
        r.source_font_name = "liberationsans";
        r.codepoint_counts['a'] = 1.0f;
        m.page_fonts[r.source_font_identity] = {r};
        m.update_pdf_fonts();
        m.update_pdf_fonts();
        FontInfo& record = m.page_fonts.at(r.source_font_identity).front();
        // Guards the starting point. If the record were not on Liberation Sans as its own face
        // here, a matching result after the change would prove nothing.
        ASSERT_EQ(record.file_path, kSansPath) << row.what;
        ASSERT_FALSE(record.substitute) << row.what;
        row.change(record);
        m.update_pdf_fonts();
        // Read again from the map after the update, which may have replaced the record or the
        // vector that holds it.
        const FontInfo& chosen = m.page_fonts.at(r.source_font_identity).front();
        EXPECT_EQ(chosen.file_path, row.path) << row.what;
        EXPECT_EQ(chosen.substitute, row.substitute) << row.what;
    }
}

TEST(PageFontQueries, BoldAndRegularRecordsOfOneSourceFontKeepTheirOwnStyle) {
    const std::string bold_path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
    FakeCatalogue catalogue(
        {face("liberationsans", false, false, kSansPath), face("liberationsans", true, false, bold_path)});
    FontManager m;
    FontInfo regular;
    regular.source_font_identity = "pdf-font-object:9|name:arial";
    regular.source_font_name = "arial";
    regular.codepoint_counts['a'] = 1.0f;
    FontInfo bold = regular;  // the same font filled and stroked
    // Sets the style in use and the style claimed by the source together, as for a run that is
    // drawn bold.
    bold.bold = bold.source_bold = true;
    m.page_fonts[regular.source_font_identity] = {regular, bold};
    m.update_pdf_fonts();
    // The second update starts from records that already have a face. It must not let the binding
    // of one style pull the other style's record onto its file.
    m.update_pdf_fonts();
    const auto& records = m.page_fonts.at(regular.source_font_identity);
    EXPECT_EQ(records[0].file_path, kSansPath);
    EXPECT_EQ(records[1].file_path, bold_path);
    // The Word family the clone is written as finds it, in the style asked for.
    EXPECT_EQ(m.get_font_info(bold, "arial").file_path, bold_path);
    EXPECT_EQ(m.get_font_info(FontInfo{}, "Arial").file_path, kSansPath);
}

TEST(PageFontCollectionEdges, ProgramFaceDataFollowsTheProgramNotItsAddress) {
    // The face data of an embedded program is remembered across pages. A program that replaces
    // a freed one at the same address and size (another document) must be read afresh, while
    // the same program on a later page keeps its data.
    const std::vector<unsigned char> sans = read_file(kSansPath), mono = read_file(kMonoPath);
    ASSERT_FALSE(sans.empty());
    ASSERT_FALSE(mono.empty());
    // Sized for the larger program and never resized, so both programs are seen at one address
    // with one size. Those two values alone cannot tell them apart.
    std::vector<unsigned char> bytes(std::max(sans.size(), mono.size()), 0);
    FakePage page(U"x");
    page.font.program = bytes.data();
    page.font.program_size = bytes.size();
    // A non-null program is copied into the shared buffer under a new owner; null leaves buffer
    // and owner alone, which stands for a later page of the same document.
    const auto collect = [&](const std::vector<unsigned char>* program) {
        if (program) {
            // Cleared first, because the shorter program would otherwise keep the tail of the
            // longer one behind it.
            std::fill(bytes.begin(), bytes.end(), 0);
            std::copy(program->begin(), program->end(), bytes.begin());
            page.font.program_owner = std::make_shared<int>(0);  // the old program is gone
        }
        // A new manager each time, so whatever is remembered between two calls lives outside the
        // manager.
        FontManager m;
        m.load_page_font(page.facts);
        EXPECT_EQ(m.page_fonts.size(), 1u);
        // The guard is needed because the EXPECT above does not stop the lambda, and begin() of an
        // empty map must not be dereferenced.
        return m.page_fonts.empty() ? FontInfo{} : m.page_fonts.begin()->second.front();
    };
    const FontInfo a = collect(&sans);
    EXPECT_FALSE(a.fixed_pitch);
    EXPECT_NE(a.char_metrics.at('i').advance, a.char_metrics.at('W').advance);
    // If the remembered data were found by address and size, this call would return the sans face
    // data and fixed_pitch would be false.
    const FontInfo b = collect(&mono);
    EXPECT_TRUE(b.fixed_pitch);
    EXPECT_NEAR(b.char_metrics.at('i').advance, b.char_metrics.at('W').advance, 0.01f);
    const FontInfo again = collect(nullptr);  // the same program, still alive
    EXPECT_TRUE(again.fixed_pitch);
    EXPECT_EQ(again.panose, b.panose);
}

TEST(PageFontQueries, EmbeddedFaceMapFollowsTheProgramNotItsAddress) {
    // A char without Unicode in an embedded CID font reads its code point from the program's
    // Unicode map, which is kept per thread. When a document closes and another program lands at
    // the same address with the same size, the map must be rebuilt from the new program.
    const std::vector<unsigned char> sans = read_file(kSansPath),
                                     other = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    ASSERT_FALSE(other.empty());
    std::vector<unsigned char> bytes(std::max(sans.size(), other.size()), 0);
    PdfFontFacts font;
    font.is_cid = true;
    font.program = bytes.data();
    font.program_size = bytes.size();
    PdfTextObjectFacts object;
    object.font = &font;
    PdfCharInfo info;
    // Marks the char as one without Unicode, which sends normalized_text_unicode to the map of the
    // embedded program.
    info.type = kPdfCharNotUnicode;
    info.text_object = &object;
    const auto read_as = [&](const std::vector<unsigned char>& program, int glyph) {
        std::fill(bytes.begin(), bytes.end(), 0);
        std::copy(program.begin(), program.end(), bytes.begin());
        font.program_owner = std::make_shared<int>(0);  // a new owner: the old program is gone
        info.glyph = glyph;
        return quarnel::utils::PDFUtils::normalized_text_unicode(info);
    };
    int glyph = -1;
    // Looks for a glyph that both programs map, but to different characters. A map that was not
    // rebuilt would make a and b equal for every glyph, so the search would end with glyph at -1
    // and the assertion after it would fail. The step of 7 keeps this to at most 286 glyphs, each
    // with two program swaps.
    for (int g = 3; g < 2000 && glyph < 0; g += 7) {
        const wchar_t a = read_as(sans, g), b = read_as(other, g);
        if (a != 0 && b != 0 && a != b) glyph = g;
    }
    ASSERT_GE(glyph, 0) << "the two programs map some glyph differently";
    const wchar_t in_sans = read_as(sans, glyph);
    const wchar_t in_other = read_as(other, glyph);
    EXPECT_NE(in_sans, in_other);
    // Back to the first program under yet another owner: the answer has to return with it.
    EXPECT_EQ(read_as(sans, glyph), in_sans);
}

// ---- Through the engine ----

class ManagedPage : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture; the tests share the initialised manager
    // and each opens a document of its own.
    static void SetUpTestSuite() {
        PDFManager::init();
        ASSERT_EQ(PDFManager::engine_state(), 2);
    }

    // Writes the page and loads it as the thread's current page (which collects its fonts).
    void load(eng::PdfBuilder& b, const std::string& content, const std::string& resources) {
        eng::PdfBuilder::PageSpec spec;
        spec.content = content;
        spec.resources = resources;
        // The page is appended, but page 0 is the one loaded below. A test that added pages before
        // calling this gets its own first page as the current one.
        b.add_page(spec);
        // The name of the running test becomes part of the file name, so tests of this fixture do
        // not overwrite each other's documents.
        path_ = temp_pdf(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(b.write(path_.string()));
        ASSERT_EQ(PDFManager::load_document(path_.string(), ""), 0);
        ASSERT_NE(PDFManager::load_page(0), nullptr);
    }
    void TearDown() override {
        // The document is closed before its file is removed, since an open file cannot be deleted
        // on some platforms.
        PDFManager::close_document();
        std::filesystem::remove(path_);
    }
    std::filesystem::path path_;
};

TEST_F(ManagedPage, OneKeyPerFontDictionaryAndOneRecordPerStyle) {
    eng::PdfBuilder b;
    const int f1 = b.add_standard_font("Helvetica");
    const int f2 = b.add_standard_font("Helvetica");  // same name, another dictionary
    // Text render mode 2 fills and strokes the glyphs, which is collected as bold. The mode
    // persists from one text object to the next, so the third run has to set it back to 0.
    load(b,
         "BT /F1 12 Tf 72 700 Td (Hallo) Tj ET "
         "BT /F1 12 Tf 72 650 Td 2 Tr (Hallo) Tj ET "
         "BT /F2 10 Tf 72 600 Td 0 Tr (HH) Tj ET",
         "<< /Font << /F1 " + std::to_string(f1) + " 0 R /F2 " + std::to_string(f2) + " 0 R >> >>");
    const auto& fonts = PDFManager::get_font_manager_ref().page_fonts;
    ASSERT_EQ(fonts.size(), 2u);
    const std::string key1 = "pdf-font-object:" + std::to_string(f1) + "|name:arial";
    ASSERT_EQ(fonts.count(key1), 1u);
    const auto& records = fonts.at(key1);
    // The two runs in F1 differ only in render mode, and that is enough for a second record under
    // the same key.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].source_bold, records[1].source_bold);
    for (const auto& r : records) {
        EXPECT_EQ(r.source_font_name, "arial");
        // Each "Hallo" has two l, so a count of 2 in both records shows that the runs were not
        // added together.
        EXPECT_FLOAT_EQ(r.codepoint_counts.at('l'), 2.0f);
        // The PDF's widths survive the replacement face: Helvetica H is 722/1000 em.
        EXPECT_NEAR(r.char_metrics.at('H').advance, 51.98f, 0.01f);
        // H and the next glyph leave a visible gap, so the sample is the glyph box width.
        EXPECT_GT(r.normalized_advances.at('H'), 30.0f);
        // The full advance is 51.98, so a value above 30 and below 52 leaves room for the ink box
        // alone.
        EXPECT_LT(r.normalized_advances.at('H'), 52.0f);
        EXPECT_EQ(r.language, olvan::common::kFontLanguageLatin);
        EXPECT_FALSE(r.family_name.empty()) << "a replacement face is chosen";
    }

    // The spans carry their page font's identity, family and language.
    olvan::common::Page page;
    olvan::common::Document doc;
    PDFManager::get_page_text(page, doc);
    ASSERT_EQ(page.spans.size(), 3u);
    for (const auto& s : page.spans) {
        ASSERT_EQ(fonts.count(s.source_font_identity), 1u) << s.source_font_identity;
        EXPECT_EQ(s.style.source_font_name, "arial");
        EXPECT_FALSE(s.style.installed_family.empty());
        EXPECT_EQ(s.style.font_name, s.style.installed_family);
    }
    // The first span is the filled run, which also created the first record.
    EXPECT_EQ(page.spans[0].style.installed_family, records[0].family_name);
}

// Each record of a font counts every glyph of its style that the pages show, also when the runs
// of its two styles alternate, the second style's record is made after the first one's glyphs
// were counted, and a page adds to what earlier pages counted; a code point of the text beyond
// the Latin letters (the em dash) is counted with them.
TEST_F(ManagedPage, EveryGlyphOfEachStyleIsCountedAcrossRunsRecordsAndPages) {
    eng::PdfBuilder b;
    const int f1 = b.add_standard_font("Helvetica");
    const std::string resources = "<< /Font << /F1 " + std::to_string(f1) + " 0 R >> >>";
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (aab\\227) Tj ET "
        "BT /F1 12 Tf 72 680 Td 2 Tr (ab) Tj ET "
        "BT /F1 12 Tf 72 660 Td 0 Tr (a) Tj ET "
        "BT /F1 12 Tf 72 640 Td 2 Tr (bbb\\227) Tj ET";
    eng::PdfBuilder::PageSpec spec;
    spec.content = content;
    spec.resources = resources;
    // The page is added here and once more by load(), so the document has two identical pages.
    // load() opens the first and the call after it the second.
    b.add_page(spec);
    load(b, content, resources);  // the second page is the first one again
    ASSERT_NE(PDFManager::load_page(1), nullptr);
    const auto& fonts = PDFManager::get_font_manager_ref().page_fonts;
    const std::string key = "pdf-font-object:" + std::to_string(f1) + "|name:arial";
    ASSERT_EQ(fonts.count(key), 1u);
    const auto& records = fonts.at(key);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        SCOPED_TRACE(r.source_bold ? "bold" : "regular");
        // Per page, the regular runs "aab" and "a" give three a and one b, the bold runs "ab" and
        // "bbb" one a and four b. The checks double these for the two pages. The dash, code 227
        // octal, appears once per style and page.
        const float a = r.source_bold ? 1.0f : 3.0f, bb = r.source_bold ? 4.0f : 1.0f;
        EXPECT_FLOAT_EQ(r.codepoint_counts.at('a'), 2 * a);
        EXPECT_FLOAT_EQ(r.codepoint_counts.at('b'), 2 * bb);
        EXPECT_FLOAT_EQ(r.codepoint_counts.at(0x2014), 2.0f);
        // Exactly a, b and the dash: nothing else, such as a space generated between the runs, may
        // enter the counts.
        EXPECT_EQ(r.codepoint_counts.size(), 3u);
        for (uint32_t cp : {uint32_t('a'), uint32_t('b'), uint32_t(0x2014)}) {
            EXPECT_EQ(r.normalized_advances.count(cp), 1u) << cp;
        }
    }
}

// Page by page, only the fonts a page measures are chosen again; the records must be those a
// choice over every font of the document gives after each page. Page 2 leaves Times out and
// brings a glyph the first replacement face of the fixed-pitch font does not show, which moves
// that font's binding.
TEST_F(ManagedPage, FacesChosenPageByPageAreThoseOfAChoiceOverEveryFont) {
    eng::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int times = b.add_standard_font("Times-Roman");
    // An unknown name with fixed-pitch flag and equal widths, so flags and metrics have to choose
    // the face. Code 65 is renamed to uni2318: the "AA" on the second page is text in U+2318, not
    // in the letter A.
    const int odd =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /XYZQ /FirstChar 32 /LastChar 255 /Widths [" +
                     [] {
                         std::string w;
                         for (int i = 32; i <= 255; ++i) w += "600 ";
                         return w;
                     }() +
                     "] /FontDescriptor << /Type /FontDescriptor /FontName /XYZQ /Flags 1 /ItalicAngle 0 /Ascent 800 "
                     "/Descent -200 /CapHeight 700 /StemV 80 /FontBBox [0 -200 600 800] >> "
                     "/Encoding << /Type /Encoding /Differences [65 /uni2318] >> >>");
    const std::string resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) +
                                  " 0 R /F3 " + std::to_string(odd) + " 0 R >> >>";
    // The first page uses all three fonts, the second leaves out F2 and the third uses F2 alone,
    // so each page after the first leaves some records untouched.
    const std::vector<std::string> pages = {
        "BT /F1 12 Tf 72 700 Td (Hallo) Tj ET BT /F2 12 Tf 72 650 Td (Plain words) Tj ET "
        "BT /F3 12 Tf 72 600 Td (abc) Tj ET",
        "BT /F1 12 Tf 72 700 Td (More words, 0123) Tj ET BT /F3 12 Tf 72 600 Td (AAbd) Tj ET",
        "BT /F2 12 Tf 72 700 Td (Times again) Tj ET",
    };
    for (const std::string& content : pages) {
        eng::PdfBuilder::PageSpec spec;
        spec.content = content;
        spec.resources = resources;
        b.add_page(spec);
    }
    path_ = temp_pdf("page_by_page");
    ASSERT_TRUE(b.write(path_.string()));
    ASSERT_EQ(PDFManager::load_document(path_.string(), ""), 0);
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(PDFManager::load_page(i), nullptr);
        const FontManager& collected = PDFManager::get_font_manager_ref();
        FontManager every;
        // The adjuster is copied along with the records because it holds the bindings. Without it
        // the full choice would bind from scratch and could settle on other faces for reasons that
        // have nothing to do with the page.
        every.adjuster = collected.adjuster;
        every.page_fonts = collected.page_fonts;
        // Chooses for all records where the collector chose only for the page's fonts, then shares
        // faces in the same order as the collector is expected to. Any difference means that a
        // font off the page should have been chosen again.
        every.update_pdf_fonts();
        every.pdf_fonts_postprocess();
        ASSERT_EQ(every.page_fonts.size(), collected.page_fonts.size());
        for (const auto& [key, records] : collected.page_fonts) {
            const auto& expected = every.page_fonts.at(key);
            ASSERT_EQ(records.size(), expected.size()) << key;
            // Compared by index, so the order of a font's records has to survive the second choice
            // as well.
            for (std::size_t k = 0; k < records.size(); ++k) {
                EXPECT_EQ(records[k].family_name, expected[k].family_name) << key;
                EXPECT_EQ(records[k].file_path, expected[k].file_path) << key;
                EXPECT_EQ(records[k].language, expected[k].language) << key;
                EXPECT_EQ(records[k].bold, expected[k].bold) << key;
                EXPECT_EQ(records[k].italic, expected[k].italic) << key;
            }
        }
        PDFManager::close_page();
    }
}

TEST_F(ManagedPage, FontsWithoutProgramsKeepTheirOwnStyle) {
    // Neither font is embedded: the bold italic one must not lend its style to the other.
    eng::PdfBuilder b;
    const int f1 = b.add_standard_font("Helvetica-BoldOblique");
    const int f2 = b.add_standard_font("Times-Roman");
    load(b, "BT /F1 12 Tf 72 700 Td (Bold) Tj ET BT /F2 12 Tf 72 650 Td (Plain) Tj ET",
         "<< /Font << /F1 " + std::to_string(f1) + " 0 R /F2 " + std::to_string(f2) + " 0 R >> >>");
    const auto& fonts = PDFManager::get_font_manager_ref().page_fonts;
    ASSERT_EQ(fonts.size(), 2u);
    for (const auto& [key, records] : fonts) {
        ASSERT_EQ(records.size(), 1u);
        // The bar after the number is part of the match, so that object 1 is not taken for object
        // 10.
        const bool bold_font = key.find("pdf-font-object:" + std::to_string(f1) + "|") == 0;
        EXPECT_EQ(records[0].source_bold, bold_font) << key;
        EXPECT_EQ(records[0].source_italic, bold_font) << key;
    }
}

TEST_F(ManagedPage, ASubsetTagIsNoWeight) {
    // Subset tags are six random capitals; "HV" or "BD" among them once made regular text bold.
    eng::PdfBuilder b;
    // This tag contains HV and belongs to a regular font. The other one contains BD, but its font
    // is bold by its real name, so ignoring the tag must not lose that.
    const int regular = b.add_standard_font("OLMHVN+Times-Roman");
    const int tagged_bold = b.add_standard_font("QXBDAA+Times-Bold");
    load(b, "BT /F1 12 Tf 72 700 Td (Plain words) Tj ET BT /F2 12 Tf 72 650 Td (Bold words) Tj ET",
         "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(tagged_bold) + " 0 R >> >>");
    olvan::common::Page page;
    olvan::common::Document doc;
    PDFManager::get_page_text(page, doc);
    ASSERT_FALSE(page.spans.empty());
    // Without these two flags the test would pass on a page whose words were split or missing,
    // since no check in the loop would run.
    bool saw_plain = false, saw_bold = false;
    for (const auto& s : page.spans) {
        const std::string& t = s.text;
        if (t.find("Plain") != std::string::npos) {
            saw_plain = true;
            EXPECT_FALSE(s.style.bold) << "a regular font with HV in its subset tag";
        }
        if (t.find("Bold") != std::string::npos) {
            saw_bold = true;
            EXPECT_TRUE(s.style.bold);
        }
    }
    EXPECT_TRUE(saw_plain);
    EXPECT_TRUE(saw_bold);
}

TEST_F(ManagedPage, CjkFontGetsItsLanguageAndACjkFace) {
    eng::PdfBuilder b;
    // The font has no program and Identity-H carries no characters, so this map is the source of
    // the text: codes 1 and 2 become U+4E2D and U+6587.
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Q def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n2 beginbfchar\n<0001> <4E2D>\n<0002> <6587>\n"
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const int tu = b.add_stream("", cmap);
    const int desc = b.add_object(
        "<< /Type /FontDescriptor /FontName /SimSun /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 "
        "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
    const int cid = b.add_object(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (GB1) /Supplement 0 >> /FontDescriptor " +
        std::to_string(desc) + " 0 R /DW 1000 >>");
    const int f = b.add_object(
        "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-H "
        "/DescendantFonts [" +
        std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(tu) + " 0 R >>");
    load(b, "BT /F1 12 Tf 72 700 Td <00010002> Tj ET", "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    auto& m = PDFManager::get_font_manager_ref();
    ASSERT_EQ(m.page_fonts.size(), 1u);
    const FontInfo& r = m.page_fonts.begin()->second.front();
    EXPECT_EQ(r.language, olvan::common::kFontLanguageSimplifiedChinese);
    // The font lists no single widths, so its default of 1000 applies: a whole em, 72 points, and
    // therefore full width.
    EXPECT_NEAR(r.char_metrics.at(0x4E2D).advance, 72.0f, 0.01f);
    EXPECT_TRUE(r.char_metrics.at(0x4E2D).full_width);
    EXPECT_EQ(m.get_language(), olvan::common::kFontLanguageSimplifiedChinese);
    olvan::common::Page page;
    olvan::common::Document doc;
    PDFManager::get_page_text(page, doc);
    ASSERT_EQ(page.spans.size(), 1u);
    // The language found for the record has to reach the span as well, not just the manager.
    EXPECT_EQ(page.spans[0].style.language, olvan::common::kFontLanguageSimplifiedChinese);
}

TEST_F(ManagedPage, ALigatureGlyphIsNoMeasureOfItsFirstLetter) {
    // Code 1 is the "fi" ligature, 600/1000 em wide; the plain f (code 102) is 300 and i 250.
    // The ligature follows the plain letters, so a record that took the ligature's width for f
    // would end with 43.2 points instead of 21.6.
    eng::PdfBuilder b;
    const int tu = b.add_stream("",
                                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def "
                                "1 begincodespacerange <00> <FF> endcodespacerange\n3 beginbfchar\n<01> <00660069>\n"
                                "<66> <0066>\n<69> <0069>\nendbfchar endcmap CMapName currentdict /CMap "
                                "defineresource pop end end");
    std::string widths;
    // FirstChar is 1, so the entries have to start at code 1 without a gap. Codes other than the
    // three under test get 500, which would show as 36 points if a width were read from the wrong
    // place.
    for (int code = 1; code <= 105; ++code) {
        const int w = code == 1 ? 600 : code == 102 ? 300 : code == 105 ? 250 : 500;
        widths += std::to_string(w) + " ";
    }
    const int f = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 105 "
        "/Widths [" +
        widths + "] /ToUnicode " + std::to_string(tu) + " 0 R >>");
    load(b, "BT /F1 10 Tf 72 700 Td (if ) Tj (\001) Tj ET", "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    const auto& fonts = PDFManager::get_font_manager_ref().page_fonts;
    ASSERT_EQ(fonts.size(), 1u);
    const FontInfo& r = fonts.begin()->second.front();
    ASSERT_EQ(r.char_metrics.count('f'), 1u);
    // 300 / 1000 * 72 is 21.6; the i below, with 250, gives 18.
    EXPECT_NEAR(r.char_metrics.at('f').advance, 21.6f, 0.01f);
    ASSERT_EQ(r.char_metrics.count('i'), 1u);
    EXPECT_NEAR(r.char_metrics.at('i').advance, 18.0f, 0.01f);
}

TEST_F(ManagedPage, VerticalCjkColumnReadsTopDown) {
    // Five glyphs of a vertical CMap: a column five times as tall as it is wide.
    eng::PdfBuilder b;
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Q def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n5 beginbfchar\n<0001> <7AD6>\n<0002> <6392>\n"
        "<0003> <6587>\n<0004> <5B57>\n<0005> <6D4B>\nendbfchar endcmap CMapName currentdict /CMap defineresource "
        "pop end end";
    const int tu = b.add_stream("", cmap);
    const int desc = b.add_object(
        "<< /Type /FontDescriptor /FontName /SimSun /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 "
        "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
    const int cid = b.add_object(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        std::to_string(desc) + " 0 R /DW 1000 >>");
    const int f = b.add_object(
        "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-V "
        "/DescendantFonts [" +
        std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(tu) + " 0 R >>");
    // The vertical encoding moves the pen down after each glyph, so one string forms the column
    // although the content has no line moves.
    load(b, "BT /F1 12 Tf 300 700 Td <00010002000300040005> Tj ET",
         "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    olvan::common::Page page;
    olvan::common::Document doc;
    PDFManager::get_page_text(page, doc);
    ASSERT_EQ(page.spans.size(), 1u);
    std::vector<olvan::common::Object> regions;
    // The call does two things: it returns the orientation of the page, 2 for vertical, and writes
    // the direction into the spans, which is why the span is checked after it.
    EXPECT_EQ(PDFManager::cal_orietation(page.spans, regions), 2);
    EXPECT_EQ(page.spans[0].direction, 2);
}

TEST_F(ManagedPage, WithoutSpansTheTextFlowOfThePageDecides) {
    // A column written one glyph per text object runs down the page.
    eng::PdfBuilder b;
    const int f = b.add_standard_font("Helvetica");
    // Four one-letter text objects at the same x, each 14 points below the last, so only their
    // order on the page shows the direction.
    load(b,
         "BT /F1 12 Tf 300 700 Td (A) Tj ET BT /F1 12 Tf 300 686 Td (B) Tj ET "
         "BT /F1 12 Tf 300 672 Td (C) Tj ET BT /F1 12 Tf 300 658 Td (D) Tj ET",
         "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    // With an empty span list the answer has to come from the page that is still loaded in
    // PDFManager, so this depends on load() having run.
    std::vector<TextSpan> none;
    std::vector<olvan::common::Object> regions;
    EXPECT_EQ(PDFManager::cal_orietation(none, regions), 2);
    // A table region on the page keeps it horizontal.
    regions.emplace_back();
    regions.back().type = olvan::common::kStandardTable;
    EXPECT_EQ(PDFManager::cal_orietation(none, regions), 1);
}

TEST(PageFontCollectionEdges, AnUnloadedPageCollectsNothing) {
    FontManager m;
    PdfTextPageFacts none;
    none.has_page = false;
    m.load_page_font(none);
    EXPECT_TRUE(m.page_fonts.empty());
    PdfTextPageFacts empty;  // a page without chars still runs the passes, which find nothing
    m.load_page_font(empty);
    EXPECT_TRUE(m.page_fonts.empty());
}

TEST(PageFontCollectionEdges, DegenerateMatrixSaturatesTheScale) {
    FakePage page(U"ab");
    // The vertical scale is 1e-35 against a horizontal one of 1, so the ratio in percent is about
    // 1e37, far beyond int. The result is held at 1000000000, because converting such a value to
    // int is undefined.
    for (auto& c : page.facts.chars) c.matrix = {1, 0, 0, 1e-35f, c.origin_x, 100};
    olvan::common::Style style;
    update_text_style(page.facts, 0, style);
    EXPECT_EQ(style.horizontal_scale, 1000000000);
    // The collection keeps going, and its samples stay finite.
    FontManager m;
    m.load_page_font(page.facts);
    ASSERT_EQ(m.page_fonts.size(), 1u);
    // The scale divides the samples, so an infinite or NaN value here would mean that the extreme
    // ratio had leaked into the records.
    for (const auto& [cp, advance] : m.page_fonts.begin()->second.front().normalized_advances) {
        EXPECT_TRUE(std::isfinite(advance)) << cp;
    }
}

TEST(PageFontWriterFile, MixedLatinAndCjkPageGetsFamiliesAndLanguagesPerSpan) {
    PDFManager::init();
    // A word processor's export: Liberation and Noto CJK subsets, embedded.
    const std::string path = std::string(QEL_TEST_DATA_DIR) + "/writer-cjk-latin.pdf";
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    ASSERT_NE(PDFManager::load_page(0), nullptr);
    olvan::common::Page page;
    olvan::common::Document doc;
    PDFManager::get_page_text(page, doc);
    const auto& fonts = PDFManager::get_font_manager_ref();
    size_t cjk = 0, latin = 0;
    // Spans that neither contain a common Han ideograph nor use a Liberation font get the identity
    // and family checks only.
    for (const auto& s : page.spans) {
        ASSERT_EQ(fonts.page_fonts.count(s.source_font_identity), 1u) << s.text;
        EXPECT_FALSE(s.style.installed_family.empty()) << s.text;
        bool has_han = false;
        // One ideograph from U+4E00 to U+9FFF is enough to count a span as CJK, even if it also
        // holds Latin letters or digits.
        for (const auto& c : s.chars) has_han = has_han || (c.unicode >= 0x4E00 && c.unicode <= 0x9FFF);
        if (has_han) {
            ++cjk;
            EXPECT_NE(s.style.language, olvan::common::kFontLanguageLatin) << s.text;
            EXPECT_NE(s.style.installed_family.find("CJK"), std::string::npos) << s.style.installed_family;
        } else if (s.style.source_font_name.find("liberation") == 0) {
            ++latin;
            EXPECT_EQ(s.style.language, olvan::common::kFontLanguageLatin) << s.text;
            EXPECT_NE(s.style.installed_family.find("Liberation"), std::string::npos) << s.style.installed_family;
        }
    }
    // Both counters have to be above zero, or one branch of the loop was never checked.
    EXPECT_GT(cjk, 0u);
    EXPECT_GT(latin, 0u);
    PDFManager::close_document();
}

TEST(PageFontNames, SourceNamesAndIdentities) {
    PdfFontFacts f;
    f.object_number = 12;
    struct NameCase {
        const char* base;
        const char* name;
    };
    const NameCase names[] = {
        {"Helvetica-Oblique", "arialitalic"},         // the system face, not "helveticaoblique"
        {"ABCDEF+Helvetica-Oblique", "arialitalic"},  // a subset prefix changes nothing
        {"ZapfDingbats", "zapfdingbats"},
        {"ABCDEF+Garamond-Bold", "garamondbold"},
        {"\xE5\xAE\x8B\xE4\xBD\x93_GB2312", "simsun"},  // a native CJK name, the Windows family
        {"", ""},
    };
    for (const NameCase& c : names) {
        f.base_name = c.base;
        EXPECT_EQ(source_font_name(&f), c.name) << c.base;
    }
    // The object number keeps fonts with the same name apart and the name is added when there is
    // one. Without a font only the name is left, with no object part.
    EXPECT_EQ(FontManager::source_font_identity(&f, "arial"), "pdf-font-object:12|name:arial");
    EXPECT_EQ(FontManager::source_font_identity(&f, ""), "pdf-font-object:12");
    EXPECT_EQ(FontManager::source_font_identity(nullptr, "arial"), "arial");

    using quarnel::utils::LegacyTextEncoding;
    struct EncodingCase {
        const char* encoding;
        const char* ordering;
        std::optional<LegacyTextEncoding> expected;
    };
    // An encoding name that tells the script decides by itself. Identity-H says nothing about it,
    // so the ordering of the descendant font is used, and if that is Identity too there is no
    // answer.
    const EncodingCase encodings[] = {
        {"90ms-RKSJ-H", "", LegacyTextEncoding::SHIFT_JIS},
        {"KSC-EUC-H", "", LegacyTextEncoding::EUC_KR},
        {"UniKS-UCS2-H", "Korea1", LegacyTextEncoding::EUC_KR},
        {"Identity-H", "CNS1", LegacyTextEncoding::BIG5},
        {"Identity-H", "Japan1", LegacyTextEncoding::SHIFT_JIS},
        {"Identity-H", "GB1", LegacyTextEncoding::GB18030},
        {"Identity-H", "Identity", std::nullopt},
    };
    for (const EncodingCase& c : encodings) {
        PdfFontFacts cid;
        cid.encoding_name = c.encoding;
        cid.has_descendant = true;
        cid.descendant_ordering = c.ordering;
        EXPECT_EQ(font_name_encoding(cid), c.expected) << c.encoding << " " << c.ordering;
    }
    PdfFontFacts charset;
    // Windows charset 136 is Chinese Big5. With neither an encoding name nor an ordering, it is
    // the one hint this font gives.
    charset.descriptor_win_charset = 136;
    EXPECT_EQ(font_name_encoding(charset), LegacyTextEncoding::BIG5);
}

TEST(PageFontCollectionEdges, SpaceMetricsOnlyWhereTheFontHasACode) {
    FakePage page(U"ab");  // the fake font has a code for U+0020 but none for U+00A0
    FontManager m;
    m.load_page_font(page.facts);
    ASSERT_EQ(m.page_fonts.size(), 1u);
    const FontInfo& r = m.page_fonts.begin()->second.front();
    ASSERT_EQ(r.char_metrics.count(0x20), 1u);
    EXPECT_FLOAT_EQ(r.char_metrics.at(0x20).advance, 36.0f);
    // The missing code leaves U+00A0 without an entry; the replacement face's width is not put in
    // its place.
    EXPECT_EQ(r.char_metrics.count(0xA0), 0u);
    EXPECT_FLOAT_EQ(r.char_metrics.at('a').advance, 36.0f) << "the PDF's width, not the replacement face's";
    EXPECT_EQ(r.source_font_identity, "pdf-font-object:0");  // a direct dictionary without a name
}

TEST(PageFontCollectionEdges, CharWidthsFollowTheFontDictionaryOfTheOpenDocument) {
    // The pages of one document share the widths read from a font dictionary; another
    // dictionary, or a dictionary of another document under the same object number, has its own.
    struct Row {
        const char* what;
        uint32_t object;
        float width;
        bool new_document;
    };
    const Row rows[] = {
        {"first document", 7, 500.0f, true},
        {"another dictionary of that document", 8, 250.0f, false},
        {"another document, the same object number", 7, 250.0f, true},
    };
    // One manager for all rows: the widths it keeps for a font dictionary are what is being
    // tested.
    FontManager m;
    for (const Row& row : rows) {
        // Clearing marks the change of document. The third row uses object 7 again with a width of
        // 250; widths kept from the first document would give 36 points instead of 18.
        if (row.new_document) m.clear();
        FakePage page(U"ab");
        page.font.object_number = row.object;
        page.queries->width = row.width;
        m.load_page_font(page.facts);
        const FontInfo& r = m.page_fonts.at("pdf-font-object:" + std::to_string(row.object)).front();
        EXPECT_FLOAT_EQ(r.char_metrics.at('a').advance, row.width * 72.0f / 1000.0f) << row.what;
    }
}
