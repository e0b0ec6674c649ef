// The Word target profile, face identities and resolved font plans.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "font_test_support.h"
#include "fonts/base_font_sfnt.h"
#include "fonts/fitting/curated_font_policy.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/word_target_profile.h"
#include "utils/hash_utils.h"

namespace {
using olvan::common::FontInfo;
using namespace font;

// Builds a record by hand, with a path made from the PostScript name and no character metrics. The
// path need not exist, because the tests that use it look only at names, ids and metrics they fill
// in themselves. An empty PostScript name still gives a path, "/fonts/.ttf".
FontInfo face(const std::string& family, const std::string& ps, int index = 0, bool bold = false, bool italic = false) {
    FontInfo f;
    f.family_name = family;
    f.postscript_name = ps;
    f.face_index = index;
    f.bold = bold;
    f.italic = italic;
    f.file_path = "/fonts/" + ps + ".ttf";
    return f;
}

// Copies a font file and renames every family and PostScript name in its naming table by
// replacing `from` with `to` (same length), giving a face no installed font has.
void write_renamed_font(const std::string& source, const std::string& target, const std::string& from,
                        const std::string& to) {
    // The whole file is patched in memory, and the bytes must stay where they are: the table
    // offset found by the reader is used to index this same buffer.
    auto bytes = fonts_test::read_file(source);
    olvan::font::SFNTReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const auto& name = reader.tables.at("name");
    // Looks only inside the naming table, so equal bytes in glyph data are left alone. Both
    // strings must have the same length: the copy writes b.size() bytes over a match of a.size(),
    // and the lengths and offsets recorded in the table are not adjusted. The loop bound keeps the
    // comparison from reading past the table's end.
    auto replace = [&](const std::string& a, const std::string& b) {
        uint8_t* begin = bytes.data() + name.offset;
        uint8_t* end = begin + name.length;
        for (uint8_t* p = begin; p + a.size() <= end; ++p) {
            if (std::memcmp(p, a.data(), a.size()) == 0) std::memcpy(p, b.data(), b.size());
        }
    };
    // Puts a zero byte before each character, the big-endian UTF-16 form of ASCII text: "Li"
    // becomes 00 4C 00 69. Characters beyond ASCII would not come out right.
    auto utf16 = [](const std::string& s) {
        std::string out;
        // The braces build a two-character string that includes the zero; a string literal
        // starting with a zero would be cut off at it.
        for (char c : s) out += std::string{'\0', c};
        return out;
    };
    // A naming table can hold the same name in one-byte and in two-byte form, so both are
    // replaced; otherwise the old name could still be read from the other one.
    replace(from, to);
    replace(utf16(from), utf16(to));
    fonts_test::write_file(target, bytes);
}

TEST(WordTargetProfile, FingerprintIgnoresOrderAndRepeats) {
    const std::vector<FontInfo> a{face("A", "A-R"), face("B", "B-B", 0, true), face("C", "", 1, false, true)};
    // The same three faces in another order, with the first one repeated at the end.
    const std::vector<FontInfo> b{a[2], a[0], a[1], a[0]};
    const auto pa = make_native_word_target_profile(a, windows_word, "", "");
    EXPECT_EQ(pa.font_fingerprint, make_native_word_target_profile(b, windows_word, "", "").font_fingerprint);
    // Lines "A|A-R|0|0|0", "B|B-B|0|1|0", "C||1|0|1", each followed by a line feed.
    EXPECT_EQ(pa.font_fingerprint, quarnel::utils::HashUtils::fnv1a_64("A|A-R|0|0|0\nB|B-B|0|1|0\nC||1|0|1\n"));
    // With no faces there is no text to hash, and the result is the start value of 64-bit FNV-1a.
    EXPECT_EQ(make_native_word_target_profile({}, windows_word, "", "").font_fingerprint, "cbf29ce484222325");
    // An empty locale is written as "und" and an empty host as "native". The fingerprint is not
    // part of the id.
    EXPECT_EQ(pa.id(), "windows_word/native-fonts-v2/und/96/native");
    EXPECT_EQ(make_native_word_target_profile(a, mac_word, "host", "de-DE").id(),
              "mac_word/native-fonts-v2/de-DE/96/host");
    // A value outside the enumeration is named like windows_word.
    EXPECT_EQ(word_target_kind_name(static_cast<WordTargetKind>(5)), "windows_word");
}

// Runs real scans with HOME set to an empty directory, then adds fonts there. The registry is
// shared by the whole process, so the steps depend on their order, and the last one must put the
// installed faces back.
TEST(WordTargetProfile, StableAcrossScansAndChangesWithANewFontFile) {
    const auto& installed = fonts_test::catalogue();  // scanned before HOME is pointed away
    fonts_test::TempDir home;
    std::filesystem::create_directories(home / ".fonts");
    fonts_test::HomeOverride override_home(home.path());

    const auto first = quarnel::base::FontScanner::scan_system_fonts();
    WordTargetProfileRegistry::initialize(first);
    const WordTargetProfile before = WordTargetProfileRegistry::current();
    WordTargetProfileRegistry::initialize(quarnel::base::FontScanner::scan_system_fonts());
    EXPECT_EQ(WordTargetProfileRegistry::current().font_fingerprint, before.font_fingerprint);

    // The same face once more (a second copy) changes nothing; a new face changes the fingerprint.
    std::filesystem::copy_file(fonts_test::kLiberationSans, home / ".fonts/copy.ttf");
    WordTargetProfileRegistry::initialize(quarnel::base::FontScanner::scan_system_fonts());
    EXPECT_EQ(WordTargetProfileRegistry::current().font_fingerprint, before.font_fingerprint);
    // "Liberation" and "Qiberation" both have ten letters, as the in-place renaming requires.
    write_renamed_font(fonts_test::kLiberationSans, home / ".fonts/renamed.ttf", "Liberation", "Qiberation");
    const auto after_scan = quarnel::base::FontScanner::scan_system_fonts();
    // The scan lists both added files, the plain copy too. It is the fingerprint that folds
    // repeats, not the scan.
    EXPECT_EQ(after_scan.size(), first.size() + 2);
    WordTargetProfileRegistry::initialize(after_scan);
    const WordTargetProfile after = WordTargetProfileRegistry::current();
    EXPECT_NE(after.font_fingerprint, before.font_fingerprint);
    // Two profiles can share an id while their font sets differ; a change of fonts shows only in
    // the fingerprint.
    EXPECT_EQ(after.id(), before.id());
    EXPECT_EQ(WordTargetProfileRegistry::current_id(), after.id());
    EXPECT_EQ(WordTargetProfileRegistry::current_kind(), after.kind);

    // Without this, later tests would see a profile built from fonts in a directory that is about
    // to go away.
    WordTargetProfileRegistry::initialize(installed);
}

TEST(ResolvedFaceId, TextForms) {
    const auto id = make_resolved_face_id(face("Liberation Sans", "LiberationSans", 0));
    EXPECT_TRUE(id.valid());
    EXPECT_EQ(id.id(), "Liberation Sans|LiberationSans|0");
    // The number in front is the length of the path: 7 for "/fonts/", 14 for the name and 4 for
    // ".ttf" make 25.
    EXPECT_EQ(id.physical_id(), "25:/fonts/LiberationSans.ttf|0");
    FontInfo pipes = face("X", "", 3);
    pipes.file_path = "/a|b.ttf";
    // The length tells where the path ends, so a path containing the separator stays unambiguous:
    // 8 characters, then the bar and the face index.
    EXPECT_EQ(make_resolved_face_id(pipes).physical_id(), "8:/a|b.ttf|3");
    // A face needs a family name and an index that is not negative. An invalid one has no physical
    // id, but its text id is still filled, so a non-empty id() does not prove that a face is
    // valid.
    for (FontInfo bad : {face("", "P"), face("F", "P", -1)}) {
        EXPECT_FALSE(make_resolved_face_id(bad).valid());
        EXPECT_TRUE(make_resolved_face_id(bad).physical_id().empty());
        EXPECT_FALSE(make_resolved_face_id(bad).id().empty());
    }
    FontInfo no_path = face("F", "P");
    no_path.file_path.clear();
    // The names alone would make a usable face, but a physical id also needs a file path.
    EXPECT_TRUE(make_resolved_face_id(no_path).physical_id().empty());
    // The direct function and the way through the resolved id must give the same text, including
    // the empty result for faces that have none.
    for (const FontInfo& f :
         {face("Liberation Sans", "LiberationSans", 0), pipes, face("", "P"), face("F", "P", -1), no_path}) {
        EXPECT_EQ(physical_face_id(f), make_resolved_face_id(f).physical_id()) << f.file_path;
    }
    // The id read back part by part: each part off by one character fails.
    const FontInfo sans = face("Liberation Sans", "LiberationSans", 2);
    // A match must cover the whole text. "|20" starts with the right index and the last entry has
    // only a trailing space, yet both must fail.
    const std::pair<std::string, bool> ids[] = {
        {"25:/fonts/LiberationSans.ttf|2", true},
        {"25:/fonts/LiberationSans.ttf|20", false},
        {"25:/fonts/LiberationSans.ttf|", false},
        {"25:/fonts/LiberationSans.ttf2", false},
        {"26:/fonts/LiberationSans.ttf|2", false},
        {"25:/fonts/LiberationSans.tt|2", false},
        {"25;/fonts/LiberationSans.ttf|2", false},
        {"2", false},
        {"", false},
        {"25:/fonts/LiberationSans.ttf|2 ", false},
    };
    for (const auto& [id, expected] : ids) EXPECT_EQ(has_physical_face_id(sans, id), expected) << id;
    EXPECT_TRUE(has_physical_face_id(pipes, "8:/a|b.ttf|3"));
    // The text fits the path, 12 characters, and the index. The match is refused only because the
    // family name is empty.
    EXPECT_FALSE(has_physical_face_id(face("", "P"), "12:/fonts/P.ttf|0"));  // not a valid face
    // "0:|0" is what joining an empty path and index 0 would give; it must not count as the id of
    // a face without a path.
    EXPECT_FALSE(has_physical_face_id(no_path, "0:|0"));
}

TEST(ResolvedFontPlan, HashCoversEveryInputButTheMeanAndFingerprint) {
    FontInfo f = face("Liberation Sans", "LiberationSans");
    f.char_metrics['-'].advance = 24.0f;
    f.char_metrics['A'].advance = 48.0f;
    const auto profile = make_native_word_target_profile({f}, windows_word, "", "");
    // The size is in half points, so 24 means 12 pt. The code points arrive unsorted and with a
    // repeat, as a caller may pass them.
    const auto plan = make_resolved_font_plan(f, {'B', 'A', 'A'}, profile, "Arial", 24, 100, 0, 13.8004f);
    // The line height is kept in whole thousandths: 13.8004 becomes 13800, so tiny float
    // differences do not change the hash.
    EXPECT_EQ(plan.line_height_milli, 13800);
    EXPECT_EQ(plan.codepoint_hash, required_codepoints_hash({'A', 'B'}));
    EXPECT_NEAR(plan.mean_natural_advance, 12.0f * 48.0f / 72.0f, 1e-5);  // B has no metrics

    // The two fields changed in this copy must stay out of the hash; adding either would give
    // equal plans different hashes.
    auto same = plan;
    same.mean_natural_advance = 99.0f;
    same.profile.font_fingerprint = "0000000000000000";
    EXPECT_EQ(same.normalized_hash(), plan.normalized_hash());
    // Six copies of the plan, each with one field altered. A new field that belongs in the hash
    // needs its own copy here, and the vector size raised with it.
    std::vector<ResolvedFontPlan> changed(6, plan);
    changed[0].size_half_points = 25;
    changed[1].serialized_family = "Arial Narrow";
    changed[2].spacing_twips = -1;
    changed[3].face.face_index = 1;
    // The locale reaches the hash through the profile id, which contains it.
    changed[4].profile.locale = "en";
    changed[5].language = olvan::common::kFontLanguageThai;
    for (const auto& c : changed) EXPECT_NE(c.normalized_hash(), plan.normalized_hash());
    // This form takes a profile id that is already built and must give the same hash as the one
    // that builds it itself.
    EXPECT_EQ(plan.normalized_hash(profile.id()), plan.normalized_hash());
    // Every field in its place: the hash is that of the plan's text.
    EXPECT_EQ(plan.normalized_hash(),
              quarnel::utils::HashUtils::fnv1a_64("|2|" + plan.codepoint_hash +
                                                  "|Liberation Sans|LiberationSans|0|"
                                                  "windows_word/native-fonts-v2/und/96/native|Arial|24|100|0|13800"));

    // A soft hyphen is measured as a hyphen-minus; no size or no metrics give 0.
    EXPECT_NEAR(make_resolved_font_plan(f, {0xAD}, profile, "x", 24, 100, 0, 0).mean_natural_advance, 4.0f, 1e-5);
    // 'Z' has no metrics, so no code point is left to average; the mean is 0 instead of a division
    // by zero.
    EXPECT_EQ(make_resolved_font_plan(f, {'Z'}, profile, "x", 24, 100, 0, 0).mean_natural_advance, 0.0f);
    EXPECT_EQ(make_resolved_font_plan(f, {'A'}, profile, "x", 0, 100, 0, 0).mean_natural_advance, 0.0f);
    // The mean of 48 and 24 is 36 at the 72-unit size, which at 6 pt is 36 x 6 / 72 = 3.
    EXPECT_NEAR(mean_natural_advance_pt(f, {'A', '-'}, 6.0f), 3.0f, 1e-5);
}

TEST(ResolvedFontPlan, MeasuredFaceAgainstSerializedFamily) {
    ResolvedFontPlan plan;
    // Two empty names are equal as strings but do not count as a match, so a plan not yet filled
    // in is not taken for a measured one.
    EXPECT_FALSE(plan.measured_face_matches_serialized_face());  // both empty
    plan.face.names[0] = "Liberation Sans";
    plan.serialized_family = "Liberation Sans";
    EXPECT_TRUE(plan.measured_face_matches_serialized_face());
    plan.serialized_family = "Arial";
    EXPECT_TRUE(plan.measured_face_matches_serialized_face());  // a metric twin
    plan.serialized_family = "Times New Roman";
    EXPECT_FALSE(plan.measured_face_matches_serialized_face());
}

TEST(WordNumbers, CodePointHashAndAdvanceSanitising) {
    EXPECT_EQ(required_codepoints_hash({66, 65, 65}), required_codepoints_hash({65, 66}));
    // The hashed text holds each code point once, in rising order, as a decimal number followed by
    // a comma, the last one included.
    EXPECT_EQ(required_codepoints_hash({65, 66}), quarnel::utils::HashUtils::fnv1a_64("65,66,"));
    EXPECT_EQ(required_codepoints_hash({}), "cbf29ce484222325");
    const float inf = std::numeric_limits<float>::infinity();
    // Each entry is advance, size, expected. An advance that is negative or not finite becomes 0,
    // and so does any advance at a size that is zero, negative or infinite. Negative zero passes,
    // but its sign is not tested, since -0 equals 0 in the comparison.
    const std::tuple<float, float, float> cases[] = {
        {5.0f, 12.0f, 5.0f}, {-0.0f, 12.0f, -0.0f}, {NAN, 12.0f, 0.0f}, {-1.0f, 12.0f, 0.0f},
        {5.0f, 0.0f, 0.0f},  {5.0f, -3.0f, 0.0f},   {5.0f, inf, 0.0f},  {inf, 12.0f, 0.0f},
    };
    for (const auto& [advance, size, expected] : cases) {
        EXPECT_EQ(normalize_word_layout_advance(advance, size), expected) << advance << " " << size;
    }
}

TEST(FittingHelpers, NamesSurrogatesAndSpacing) {
    // Six capitals and a plus sign are dropped as a subset prefix, but only when a name follows:
    // "ABCDEF+" keeps its letters. In lower case they are not a prefix and only the plus goes.
    // Hyphens, spaces and the digit drop out, while bytes beyond ASCII pass unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"ABCDEF+Times New Roman", "timesnewroman"},
        {"ABCDEF+", "abcdef"},
        {"abcdef+Arial", "abcdefarial"},
        {"Arial-Bold 2", "arialbold"},
        {"", ""},
        {"\xE5\xAE\x8B\xE4\xBD\x93", "\xE5\xAE\x8B\xE4\xBD\x93"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(FontAdjuster::normalize_font_name(in), out) << in;
    const std::pair<const char*, const char*> families[] = {
        {"arialbolditalic", "arial"},
        {"arialmt", "arial"},
        {"timesnewromanpsmt", "timesnewroman"},
        {"bold", "bold"},
        {"mt", "mt"},
        {"courierstd", "courier"},
    };
    for (const auto& [in, out] : families) {
        std::string key = in;
        // Repeating the call tests the final form, however many style endings one call removes. A
        // name that is itself an ending, such as "bold" or "mt", must survive and not shrink to
        // nothing.
        for (int i = 0; i < 5; ++i) key = FontAdjuster::extract_font_family(key);
        EXPECT_EQ(key, out) << in;
    }
    // The narrow family must not be matched by its "Liberation Sans" beginning, since its widths
    // differ from those of the regular one.
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target_for_family("Liberation Sans Narrow").has_value());
    EXPECT_EQ(CuratedFontPolicy::metric_surrogate_target_for_family("Nimbus Roman No9 L"), "Times New Roman");
    EXPECT_EQ(CuratedFontPolicy::metric_surrogate_target_for_family("LIBERATION-SERIF"), "Times New Roman");
    EXPECT_FALSE(CuratedFontPolicy::metric_surrogate_target_for_family("DejaVu Sans").has_value());
    // Points are multiplied by 20 and rounded down: 0.26 gives 5.2 and then 5, while -0.01 gives
    // -0.2 and then -1, not 0.
    EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(0.26f), 5);
    EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(-0.01f), -1);
    EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(NAN), 0);
    // The value is capped before the conversion would overflow; casting a float that does not fit
    // the integer type is undefined in C++.
    EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(1e30f), std::numeric_limits<int64_t>::max());
}

TEST(FittingHelpers, FindsCatalogueFacesByPhysicalId) {
    fonts_test::catalogue();
    const FontInfo sans = fonts_test::installed_face("LiberationSans-Bold");
    // The id holds the path where the font is installed, which differs between machines, so it is
    // built from the record and not written out.
    const std::string id = make_resolved_face_id(sans).physical_id();
    const FontInfo* found = FontAdjuster::find_resolved_font_face(id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->postscript_name, "LiberationSans-Bold");
    // Compares addresses, not contents: a repeated lookup must return the same catalogue entry.
    EXPECT_EQ(FontAdjuster::find_resolved_font_face(id), found);  // cached hit checked again
    EXPECT_EQ(FontAdjuster::find_resolved_font_face(""), nullptr);
    // This id is well formed, with a path of 9 characters, so the null comes from finding no such
    // face and not from bad text.
    EXPECT_EQ(FontAdjuster::find_resolved_font_face("9:/none.ttf|0"), nullptr);
}

}  // namespace
