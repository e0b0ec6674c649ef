// Font directories, the font-file walk and the installed-font catalogue.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <tuple>

#include "font_test_support.h"
#include "fonts/font_file_enumerator.h"
#include "tex_face.h"

namespace {
namespace fs = std::filesystem;
using fonts_test::HomeOverride;
using fonts_test::TempDir;
using quarnel::base::FontFileEnumerator;
using quarnel::base::FontScanner;

TEST(FontFileEnumerator, RecognisesFontExtensionsByName) {
    // None of these paths needs to exist, as the name alone decides. Case is ignored, only the
    // last extension counts (".ttf.bak" fails), a name that is nothing but ".ttf" has no
    // extension, and an extension on a directory does not count for the file in it.
    const std::pair<const char*, bool> cases[] = {
        {"/x/A.TTF", true},  {"/x/b.WoFf2", true}, {"c.otc", true},         {"/x/d.ttc", true},
        {"/x/e.otf", true},  {"/x/f.woff", true},  {"/x/c.ttf.bak", false}, {"/x/.ttf", false},
        {"/x/d.pfb", false}, {"/x/noext", false},  {"/x/..", false},        {"/x.ttf/readme", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(FontFileEnumerator::is_font_file(path), expected) << path;
}

TEST(FontFileEnumerator, DirectoriesExistCanonicalAndUnique) {
    TempDir home;
    fs::create_directories(home / ".fonts");
    fs::create_directory_symlink(home / ".fonts", home / ".local");  // not a fonts dir: ".local/share/fonts" missing
    {
        // Each block has its own override, so the directories are worked out anew for each layout
        // of the home.
        HomeOverride override_home(home.path());
        const auto dirs = FontFileEnumerator::font_directories();
        ASSERT_FALSE(dirs.empty());
        EXPECT_EQ(dirs.front(), "/usr/share/fonts");
        // The user's folder comes after the system ones and is reported by its canonical path,
        // which matters when the temporary directory is itself reached through a link.
        EXPECT_EQ(dirs.back(), fs::canonical(home / ".fonts").string());
        EXPECT_EQ(std::count(dirs.begin(), dirs.end(), dirs.back()), 1);
    }
    {
        // .local/share/fonts as a link to .fonts gives one directory, not two.
        fs::remove(home / ".local");
        // The old link had to go first: with .local still pointing at .fonts, this call would
        // create "share" inside .fonts.
        fs::create_directories(home / ".local/share");
        fs::create_directory_symlink(home / ".fonts", home / ".local/share/fonts");
        HomeOverride override_home(home.path());
        const auto dirs = FontFileEnumerator::font_directories();
        EXPECT_EQ(std::count(dirs.begin(), dirs.end(), fs::canonical(home / ".fonts").string()), 1);
    }
    {
        // Without a home only system directories may appear. The loop accepts either of them being
        // absent, since machines differ.
        HomeOverride no_home(std::nullopt);
        for (const auto& dir : FontFileEnumerator::font_directories()) {
            EXPECT_TRUE(dir == "/usr/share/fonts" || dir == "/usr/local/share/fonts") << dir;
        }
    }
}

TEST(FontFileEnumerator, WalksLinksOnceSurvivesCyclesAndSortsByBytes) {
    TempDir home;
    const std::string fonts = home / ".fonts";
    fs::create_directories(fonts + "/sub/deeper");
    // One zero byte is no font, but the walk goes by name and never needs valid contents.
    fonts_test::write_file(fonts + "/Z.ttf", {0});
    fonts_test::write_file(fonts + "/a.ttf", {0});
    fonts_test::write_file(fonts + "/sub/deeper/c.OTF", {0});
    fonts_test::write_file(fonts + "/sub/notes.txt", {0});
    fs::create_symlink(fonts + "/a.ttf", fonts + "/sub/link-to-a.ttf.bak");  // not a font name
    fs::create_symlink(fonts + "/a.ttf", fonts + "/sub/alias.ttf");          // same file again
    fs::create_directory_symlink(fonts, fonts + "/sub/deeper/loop");         // a cycle
    fs::create_directory_symlink(fonts + "/sub", fonts + "/sub/deeper/loop2");

    std::vector<std::string> walked;
    // Runs on another thread so that a walk caught in the link cycle is reported after 20 seconds
    // by the wait below.
    auto done = std::async(std::launch::async, [&] { FontFileEnumerator::scan_directory(fonts, walked); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "walk does not end";
    // get() rethrows an exception from the walk; a ready future alone would not show one.
    done.get();
    EXPECT_EQ(walked.size(), 4u);  // Z, a, alias, c: each directory walked once

    HomeOverride override_home(home.path());
    // The walk keeps alias.ttf as an entry of its own, while enumerate() resolves links and drops
    // repeats, so the four paths above become three files.
    const auto files = FontFileEnumerator::enumerate();
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    const std::string canonical = fs::canonical(fonts).string();
    std::vector<std::string> mine;
    // enumerate() also returns the fonts of the machine, so only paths under the temporary folder
    // are compared. rfind with position 0 is a prefix test, and the added slash keeps out a
    // sibling such as ".fonts2".
    std::copy_if(files.begin(), files.end(), std::back_inserter(mine),
                 [&](const std::string& f) { return f.rfind(canonical + "/", 0) == 0; });
    // Byte order puts "Z" (0x5A) before "a" (0x61); an order that ignored case would swap them.
    EXPECT_EQ(mine,
              (std::vector<std::string>{canonical + "/Z.ttf", canonical + "/a.ttf", canonical + "/sub/deeper/c.OTF"}));
}

TEST(FontFileEnumerator, MissingDirectoryAddsNothing) {
    // The walk appends to the caller's list, so an entry already there must survive a directory
    // that cannot be opened.
    std::vector<std::string> files{"kept"};
    FontFileEnumerator::scan_directory("/nonexistent/fonts/dir", files);
    EXPECT_EQ(files, std::vector<std::string>{"kept"});
}

TEST(FontCatalogue, InstalledFamiliesCarryTheirStyles) {
    struct Expected {
        const char* postscript;
        const char* family;
        bool bold, italic, fixed;
        uint16_t weight, width;
    };
    // Weight and width are OS/2 classes: 400 is regular, 700 bold, and width 5 is normal. The
    // styles of a family share one family name and differ in the flags and the weight.
    const Expected cases[] = {
        {"LiberationSans", "Liberation Sans", false, false, false, 400, 5},
        {"LiberationSans-Bold", "Liberation Sans", true, false, false, 700, 5},
        {"LiberationSans-Italic", "Liberation Sans", false, true, false, 400, 5},
        {"LiberationSans-BoldItalic", "Liberation Sans", true, true, false, 700, 5},
        {"LiberationMono", "Liberation Mono", false, false, true, 400, 5},
        {"DejaVuSansMono-Bold", "DejaVu Sans Mono", true, false, true, 700, 5},
        {"DejaVuSerif", "DejaVu Serif", false, false, false, 400, 5},
        {"NotoSansCJKsc-Bold", "Noto Sans CJK SC", true, false, false, 700, 5},
        {"Laksaman-BoldItalic", "Laksaman", true, true, false, 700, 5},
    };
    for (const auto& c : cases) {
        const auto face = fonts_test::installed_face(c.postscript);
        // An ASSERT, so a missing font ends the test here instead of adding a row of misleading
        // style failures.
        ASSERT_EQ(face.postscript_name, c.postscript);
        EXPECT_EQ(face.family_name, c.family);
        // The expected value is normalised from the table's own family name, so a record whose two
        // name fields disagree fails.
        EXPECT_EQ(face.normalized_family_name, FontScanner::normalize_name(c.family));
        EXPECT_EQ(face.bold, c.bold) << c.postscript;
        EXPECT_EQ(face.italic, c.italic) << c.postscript;
        EXPECT_EQ(face.fixed_pitch, c.fixed) << c.postscript;
        EXPECT_EQ(face.weight_class, c.weight) << c.postscript;
        EXPECT_EQ(face.width_class, c.width) << c.postscript;
        // Ascent, descent and line gap are stored for this size, not in font units.
        EXPECT_EQ(face.font_size, 72.0f);
    }
}

TEST(FontCatalogue, CollectionsScriptsAndFormats) {
    const auto sc = fonts_test::installed_face("NotoSansCJKsc-Regular");
    EXPECT_EQ(sc.file_path, fonts_test::kNotoSansCjk);
    // One collection file holds all the region faces; the index picks the face within it.
    EXPECT_EQ(sc.face_index, 2);
    EXPECT_FALSE(sc.truetype);  // CFF outlines
    EXPECT_EQ(sc.language, olvan::common::kFontLanguageSimplifiedChinese);
    EXPECT_EQ(sc.units_per_em, 1000);
    // The region faces of a pan-CJK family declare several CJK code pages and the same ranges;
    // each is recorded for the language its region tag names (the Hong Kong and Taiwan faces
    // declare no Simplified Chinese code page, so the ranges alone would call them Japanese).
    const std::pair<const char*, olvan::common::FontLanguage> regions[] = {
        {"NotoSansCJKjp-Regular", olvan::common::kFontLanguageJapanese},
        {"NotoSansCJKkr-Regular", olvan::common::kFontLanguageKorean},
        {"NotoSansCJKtc-Regular", olvan::common::kFontLanguageTraditionalChinese},
        {"NotoSansCJKhk-Regular", olvan::common::kFontLanguageTraditionalChinese},
        {"NotoSerifCJKjp-Bold", olvan::common::kFontLanguageJapanese},
        {"NotoSansMonoCJKsc-Regular", olvan::common::kFontLanguageSimplifiedChinese},
    };
    for (const auto& [postscript, language] : regions) {
        EXPECT_EQ(fonts_test::installed_face(postscript).language, language) << postscript;
    }
    // A fallback face declaring every CJK code page and every range keeps the ranges' answer.
    EXPECT_EQ(fonts_test::face_of(fonts_test::kDroidFallback).language, olvan::common::kFontLanguageSimplifiedChinese);

    // Parsing a collection gives one record per face, in index order, and here all ten faces must
    // yield one.
    std::vector<olvan::common::FontInfo> faces;
    ASSERT_TRUE(FontScanner::parse_font_file(fonts_test::kNotoSansCjk, faces));
    std::vector<int32_t> indices;
    for (const auto& f : faces) indices.push_back(f.face_index);
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The contrast to the CFF face above: TrueType outlines, 2048 units per em and a Latin code
    // page.
    const auto sans = fonts_test::installed_face("LiberationSans");
    EXPECT_TRUE(sans.truetype);
    EXPECT_EQ(sans.language, olvan::common::kFontLanguageLatin);
    EXPECT_EQ(sans.units_per_em, 2048);
    EXPECT_EQ(fonts_test::installed_face("Laksaman").language, olvan::common::kFontLanguageThai);
}

TEST(FontCatalogue, LineMetricsAt72Points) {
    // Liberation Sans: win 1854/434, hhea 1854/-434 with line gap 67, 2048 units per em.
    const auto sans = fonts_test::installed_face("LiberationSans");
    // Gives about 65.18 for the ascent, 15.26 for the descent and 2.36 for the gap. The descent is
    // stored as a positive number although hhea holds -434. The win and hhea heights are equal in
    // this font, so these checks do not show which of the two was used.
    EXPECT_NEAR(sans.ascent, 1854.0 / 2048 * 72, 1e-3);
    EXPECT_NEAR(sans.descent, 434.0 / 2048 * 72, 1e-3);
    EXPECT_NEAR(sans.line_gap, 67.0 / 2048 * 72, 1e-3);
    // A CJK code page: line height 1.3 x hhea height; the gap fills it up.
    const auto sc = fonts_test::installed_face("NotoSansCJKsc-Regular");
    // With h as ascent plus descent, the gap has to be 0.3 h: a height of 100 gets a gap of 30,
    // for a line of 130.
    EXPECT_NEAR(sc.ascent + sc.descent + sc.line_gap, 1.3f * (sc.ascent + sc.descent), 0.05f);
}

TEST(FontCatalogue, SortedWithRegularFirstAndNoHiddenFamilies) {
    const auto& fonts = fonts_test::catalogue();
    // A nearly empty catalogue would pass the order check below without proving anything.
    ASSERT_GT(fonts.size(), 40u);
    // std::tie compares the fields from left to right without copying them. false sorts before
    // true, so within a family the regular face leads, and the later fields settle ties between
    // faces of equal name and style.
    auto key = [](const olvan::common::FontInfo& f) {
        return std::tie(f.normalized_family_name, f.bold, f.italic, f.family_name, f.postscript_name, f.face_index,
                        f.file_path);
    };
    EXPECT_TRUE(
        std::is_sorted(fonts.begin(), fonts.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); }));
    // Gathered in catalogue order and not sorted afterwards, because the order itself is under
    // test.
    std::vector<std::string> liberation;
    for (const auto& f : fonts) {
        EXPECT_FALSE(!f.family_name.empty() && f.family_name[0] == '.');
        // (fonts-liberation may hold a second Liberation Sans of its own)
        if (f.family_name == "Liberation Sans" &&
            fs::path(f.file_path).parent_path() == fs::path(fonts_test::kLiberationSans).parent_path()) {
            liberation.push_back(f.postscript_name);
        }
    }
    // Italic comes before Bold because the bold flag is compared first: (false, true) is less than
    // (true, false).
    EXPECT_EQ(liberation, (std::vector<std::string>{"LiberationSans", "LiberationSans-Italic", "LiberationSans-Bold",
                                                    "LiberationSans-BoldItalic"}));
}

TEST(FontCatalogue, UnreadableFilesAreRefused) {
    TempDir dir;
    // The first four bytes are a valid TrueType version and the file ends one byte later, so
    // looking at the signature alone would accept it.
    fonts_test::write_file(dir / "broken.ttf", {0x00, 0x01, 0x00, 0x00, 0x00});
    std::vector<olvan::common::FontInfo> faces;
    EXPECT_FALSE(FontScanner::parse_font_file(dir / "broken.ttf", faces));
    EXPECT_FALSE(FontScanner::parse_font_file(dir / "missing.ttf", faces));
    // A refused file must leave no partly filled record in the list.
    EXPECT_TRUE(faces.empty());
}

// The fields of a catalogue record that come from the font file, for comparisons.
auto file_fields(const olvan::common::FontInfo& f) {
    // font_size is not compared. A new field that is read from the font has to be added here, or
    // the two readers could differ in it unnoticed.
    return std::make_tuple(f.family_name, f.normalized_family_name, f.postscript_name, f.file_path, f.face_index,
                           f.bold, f.italic, f.symbolic, f.truetype, f.fixed_pitch, f.first_char, f.last_char, f.ascent,
                           f.descent, f.line_gap, f.language, f.weight_class, f.width_class, f.units_per_em, f.panose,
                           f.unicode_ranges, f.code_page_ranges);
}

// Drops the success flag: a refused file returns an empty list, so callers see a refusal as zero
// faces.
std::vector<olvan::common::FontInfo> parse(const std::string& path, FontScanner::FaceReading reading) {
    std::vector<olvan::common::FontInfo> faces;
    FontScanner::parse_font_file(path, faces, reading);
    return faces;
}

TEST(FontCatalogue, RecordsReadFromTablesAreFreeTypesRecords) {
    // Counts the faces that the table reader answered for, to be checked after the loop.
    size_t from_tables = 0;
    for (const std::string& path : FontFileEnumerator::enumerate()) {
        // FreeType's records are the reference. The same file is then read with the tables tried
        // first, and face by face through the table reader alone.
        const auto freetype = parse(path, FontScanner::FaceReading::kFreeType);
        const auto tables_first = parse(path, FontScanner::FaceReading::kTablesFirst);
        // Must stop on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(tables_first.size(), freetype.size()) << path;
        for (size_t i = 0; i < freetype.size(); ++i) {
            EXPECT_EQ(file_fields(tables_first[i]), file_fields(freetype[i])) << path << " face " << i;
            // Asks for the face by the index in its record, not by i, so the pair still matches if
            // some face of the file gave no record.
            const auto direct = FontScanner::read_face_from_tables(path, freetype[i].face_index);
            // No value means that the reader leaves this face to FreeType, which is allowed and
            // not a failure.
            if (!direct) continue;
            ++from_tables;
            EXPECT_EQ(file_fields(*direct), file_fields(freetype[i])) << path << " face " << i;
        }
    }
    // If every face were declined, the comparisons with `direct` would never run and the test
    // would pass empty.
    EXPECT_GT(from_tables, 0u);
    // The faces of the packages scripts/setup.sh installs are plain enough to be read so.
    const std::pair<const std::string*, int32_t> plain[] = {
        {&fonts_test::kLiberationSans, 1}, {&fonts_test::kLiberationSansBold, 1}, {&fonts_test::kDejaVuSans, 1},
        {&fonts_test::kNotoSansCjk, 10},   {&fonts_test::kLaksaman, 1},
    };
    // The number beside each path is its count of faces, so the collection is tried at indices 0
    // to 9.
    for (const auto& [path, faces] : plain) {
        for (int32_t index = 0; index < faces; ++index) {
            EXPECT_TRUE(FontScanner::read_face_from_tables(*path, index)) << *path << " face " << index;
        }
    }
    // None past the last face.
    EXPECT_FALSE(FontScanner::read_face_from_tables(fonts_test::kNotoSansCjk, 10));
    // A single font has face 0 only, so index 1 is already past the end.
    EXPECT_FALSE(FontScanner::read_face_from_tables(fonts_test::kLiberationSans, 1));
}

// Offset of table `tag` in the table directory of a single font, or 0.
size_t directory_entry(const std::vector<uint8_t>& font, const char* tag) {
    // The table count is the 16-bit number at byte 4, and 16-byte entries follow from byte 12, so
    // the third entry starts at 44. The result is the place of the entry, not of the table:
    // callers read the table's offset at +8 and its length at +12.
    const size_t count = (font[4] << 8) | font[5];
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 12 + 16 * i;
        if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(at))) return at;
    }
    // No entry can start at 0, as the first is at 12. The callers here take the table to be
    // present and do not test for this value.
    return 0;
}

uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int. Bytes 00 01 00 00 give 65536.
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void put_be(std::vector<uint8_t>& b, size_t at, uint32_t value, int bytes) {
    // Writes the low byte last and moves towards the front: 80 in four bytes is 00 00 00 50.
    // Higher bits that do not fit are dropped. The bytes are overwritten in place, so no table
    // moves.
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value);
}

TEST(FontCatalogue, UnusualTablesAreLeftToFreeType) {
    // A font the table reader accepts as it is, so a refusal below is due to the one change made
    // to the copy.
    const std::vector<uint8_t> original = fonts_test::read_file(fonts_test::kLiberationSans);
    ASSERT_GT(original.size(), 1000u);
    struct Case {
        const char* what;
        bool from_tables;  // whether the changed face is still read from its tables
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // The table reader must either agree with FreeType or decline. A length of 80 bytes holds the
    // 78 of OS/2 version 0 but not the 86 of version 1. Version 0 itself has no code page fields,
    // so their absence is in order and the face is still read.
    const Case cases[] = {
        {"unchanged", true, [](std::vector<uint8_t>&) {}},
        {"OS/2 shorter than its version", false,
         [](std::vector<uint8_t>& f) { put_be(f, directory_entry(f, "OS/2") + 12, 80, 4); }},
        {"OS/2 of version 0: no code pages", true,
         [](std::vector<uint8_t>& f) { put_be(f, be32_at(f, directory_entry(f, "OS/2") + 8), 0, 2); }},
        {"name table beyond the file", false,
         [](std::vector<uint8_t>& f) {
             // The table starts after byte 0, so a length equal to the file size always runs past
             // the end.
             put_be(f, directory_entry(f, "name") + 12, static_cast<uint32_t>(f.size()), 4);
         }},
        {"first name string outside the storage", true,
         [](std::vector<uint8_t>& f) {
             // The name table has a 6-byte header and then 12-byte records, with the string offset
             // at +10 in each. Only the first record is spoilt, so the names can still come from
             // the others.
             const size_t name = be32_at(f, directory_entry(f, "name") + 8);
             put_be(f, name + 6 + 10, 0xFFF0, 2);  // the first record's string offset
         }},
        {"every family record outside the storage", false,
         [](std::vector<uint8_t>& f) {
             const size_t name = be32_at(f, directory_entry(f, "name") + 8);
             const size_t count = (f[name + 2] << 8) | f[name + 3];
             for (size_t i = 0; i < count; ++i) {
                 const size_t record = name + 6 + 12 * i;
                 // The name id is at +6 in the record, and id 1 is the family. With every such
                 // record spoilt, the reader has no family name to give and declines.
                 if (((f[record + 6] << 8) | f[record + 7]) == 1) put_be(f, record + 10, 0xFFF0, 2);
             }
         }},
        {"no usable character range", false,
         [](std::vector<uint8_t>& f) {
             const size_t os2 = be32_at(f, directory_entry(f, "OS/2") + 8);
             // Offsets 64 and 66 of OS/2 hold the first and last character codes; zero in both
             // leaves an empty range.
             put_be(f, os2 + 64, 0, 2);
             put_be(f, os2 + 66, 0, 2);
         }},
        {"not a font", false, [](std::vector<uint8_t>& f) { put_be(f, 0, 0x12345678, 4); }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = original;
        c.change(bytes);
        // `c` refers to the array element itself, so the pointer difference is the case number,
        // and each case gets its own file.
        const std::string path = dir / (std::string("changed-") + std::to_string(&c - cases) + ".ttf");
        fonts_test::write_file(path, bytes);
        const auto direct = FontScanner::read_face_from_tables(path, 0);
        EXPECT_EQ(direct.has_value(), c.from_tables) << c.what;
        const auto freetype = parse(path, FontScanner::FaceReading::kFreeType);
        const auto tables_first = parse(path, FontScanner::FaceReading::kTablesFirst);
        // Holds for the file that is no font too: both readings then give zero faces and the loop
        // does not run.
        ASSERT_EQ(tables_first.size(), freetype.size()) << c.what;
        for (size_t i = 0; i < freetype.size(); ++i) {
            EXPECT_EQ(file_fields(tables_first[i]), file_fields(freetype[i])) << c.what;
        }
        // freetype[0] exists only if FreeType accepted the file.
        if (direct && !freetype.empty()) {
            EXPECT_EQ(file_fields(*direct), file_fields(freetype[0])) << c.what;
        }
    }
}

// A face's OS/2 weight and width classes are the record's, read from the tables or by FreeType.
TEST(FontCatalogue, WeightAndWidthClassesAreTheFacesOwn) {
    TempDir dir;
    std::vector<uint8_t> bytes = fonts_test::read_file(fonts_test::kDejaVuSans);
    ASSERT_GT(bytes.size(), 1000u);
    // The value at +8 of the directory entry is the table's offset in the file, from which the
    // fields below are counted.
    const size_t os2 = be32_at(bytes, directory_entry(bytes, "OS/2") + 8);
    // The weight class is at +4 and the width class at +6, two bytes each. Neither new value is
    // the usual 400 or 5, so a reader that fell back on defaults would fail.
    put_be(bytes, os2 + 4, 200, 2);  // extra-light
    put_be(bytes, os2 + 6, 4, 2);    // semi-condensed
    const std::string path = dir / "light.ttf";
    fonts_test::write_file(path, bytes);
    for (const auto reading : {FontScanner::FaceReading::kTablesFirst, FontScanner::FaceReading::kFreeType}) {
        const auto faces = parse(path, reading);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0].weight_class, 200);
        EXPECT_EQ(faces[0].width_class, 4);
        // The name table was not touched, so the family must stay the same whatever the weight
        // class says.
        EXPECT_EQ(faces[0].family_name, "DejaVu Sans");
    }
}

// A face laid out in a TeX encoding under a Unicode char map (TeX's fonts as TrueType: the code of
// "." draws a triangle) is not listed, read either way; the same glyphs under another name, or
// under the TeX name where Unicode puts them, are.
TEST(FontCatalogue, TexEncodedFacesAreNotListed) {
    TempDir home;
    const std::string fonts = home / ".fonts";
    fs::create_directories(fonts);
    // The same glyphs in two layouts, the second derived from the first, so the cases differ in
    // name and character codes and not in the drawings.
    const auto tex = fonts_test::maths_italic_slots();
    const auto unicode = fonts_test::unicode_slots(tex);
    struct Case {
        const char* family;
        // Points at the local lists above, which have to outlive the cases.
        const std::vector<fonts_test::SlotGlyph>* slots;
        bool listed;
    };
    // Name and layout are varied separately, and only a TeX name together with the TeX layout
    // hides a face. "CMSY10" shows that case does not matter, and "Monotype10" that a name ending
    // in 10 is not enough.
    const Case cases[] = {
        {"cmmi10", &tex, false},    {"CMSY10", &tex, false},
        {"msam10", &tex, false},    {"eufm10", &tex, false},
        {"cmmi10", &unicode, true}, {"Quarnel Slots", &tex, true},
        {"Monotype10", &tex, true}, {"Quarnel Unicode", &unicode, true},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const auto bytes = fonts_test::remapped_face(c.family, *c.slots);
        ASSERT_FALSE(bytes.empty()) << c.family;
        const std::string path = fonts + "/face-" + std::to_string(&c - cases) + ".ttf";
        fonts_test::write_file(path, bytes);
        for (const auto reading : {FontScanner::FaceReading::kTablesFirst, FontScanner::FaceReading::kFreeType}) {
            const auto faces = parse(path, reading);
            // A hidden face yields no record at all, in either reading, rather than a record with
            // a mark on it.
            ASSERT_EQ(faces.size(), c.listed ? 1u : 0u) << c.family;
            if (c.listed) {
                EXPECT_EQ(faces[0].family_name, c.family);
            }
        }
        // The catalogue reports canonical paths, so the expected ones are resolved before the
        // comparison.
        if (c.listed) expected.push_back(fs::canonical(path).string());
    }
    // The catalogue of a machine with these faces in the user's font folder.
    const HomeOverride override_home(home.path());
    std::vector<std::string> listed;
    // The scan covers the fonts of the machine as well, so only faces from the temporary folder
    // are kept.
    for (const auto& face : FontScanner::scan_system_fonts()) {
        if (face.file_path.rfind(fs::canonical(fonts).string() + "/", 0) == 0) listed.push_back(face.file_path);
    }
    // The catalogue is ordered by family and the expected list by case number, so both are put in
    // path order first.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(FontCatalogue, NameHelpers) {
    EXPECT_EQ(FontScanner::normalize_name("Noto Sans CJK SC"), "notosanscjksc");
    // Spaces, hyphens, digits and letters outside ASCII are dropped, not replaced, and the rest is
    // lowercased. Names that differ only in a digit therefore normalise to the same text.
    EXPECT_EQ(FontScanner::normalize_name("Ärial-2 Bold"), "rialbold");
    // The index is part of the key because the faces of one collection share a path.
    EXPECT_EQ(FontScanner::header_cache_key("/fonts/a.ttc", 2), "/fonts/a.ttc:2");
}

TEST(FontDataBase, HoldsAndClearsTheCatalogue) {
    // One instance serves the whole process, so what this test stores is seen by later tests until
    // it is replaced.
    auto& db = olvan::font::FontDataBase::get_instance();
    EXPECT_EQ(&db, &olvan::font::FontDataBase::get_instance());
    std::vector<olvan::common::FontInfo> list(2);
    // Only the second record is named, so the check below also shows that the order is kept.
    list[1].family_name = "Second";
    db.set_font_info(std::move(list));
    ASSERT_EQ(olvan::font::FontDataBase::get_font_info().size(), 2u);
    EXPECT_EQ(olvan::font::FontDataBase::get_font_info()[1].family_name, "Second");
    db.clear();
    EXPECT_TRUE(olvan::font::FontDataBase::get_font_info().empty());
    fonts_test::catalogue();  // put the installed list back for later tests
}

}  // namespace
