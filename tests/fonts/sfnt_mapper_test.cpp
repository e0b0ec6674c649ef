// SFNT table reading, built-in font mapping and the embedded font programs.

#include <gtest/gtest.h>

#include <sstream>

#include "font_test_support.h"
#include "fonts/base_font_sfnt.h"
#include "fonts/base_name_table.h"
#include "fonts/base_os_2_table.h"
#include "fonts/base_post_table.h"
#include "fonts/embedded_fonts.h"
#include "fonts/font_mapper.h"

namespace {
using namespace olvan::font;
using Bytes = std::vector<uint8_t>;

// SFNT tables are big-endian, so the high byte goes first: 700 is written as 02 BC.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

std::stringstream stream_of(const Bytes& bytes) {
    std::stringstream s;
    // The bytes are written with an explicit length because font data is full of zeros, and a C
    // string would end at the first one.
    s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return s;
}

// The numeric fields are in the order a name record stores them. The text holds raw bytes in the
// record's own encoding, such as two bytes per letter for Windows.
struct NameRecordFixture {
    uint16_t platform, encoding, language, name_id;
    Bytes text;
};

// A naming table with the given records; the record `bad_record` claims a string that runs
// past the end of the table.
Bytes name_table(const std::vector<NameRecordFixture>& records, uint16_t bad_record = 0xFFFF) {
    Bytes b;
    put16(b, 0);
    put16(b, static_cast<uint16_t>(records.size()));
    // Strings start after the 6-byte header and 12 bytes for each record, so 4 records put them at
    // 54.
    put16(b, static_cast<uint16_t>(6 + 12 * records.size()));
    Bytes storage;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        put16(b, r.platform);
        put16(b, r.encoding);
        put16(b, r.language);
        put16(b, r.name_id);
        // Only the length is false; the offset and the stored bytes stay right. The default of
        // 0xFFFF matches no record in these small tables.
        put16(b, static_cast<uint16_t>(r.text.size() + (i == bad_record ? 200 : 0)));
        // The offset counts from the start of the string storage, so it has to be taken before
        // this record's own text is appended.
        put16(b, static_cast<uint16_t>(storage.size()));
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    b.insert(b.end(), storage.begin(), storage.end());
    return b;
}

TEST(SfntReader, FontKindFromSignature) {
    // Kind 0 is the answer both for fewer than four bytes and for signatures not told apart, such
    // as 'true'. The fifth byte in the second case shows that only the first four decide.
    const std::pair<Bytes, uint16_t> cases[] = {
        {{0, 1, 0}, 0},
        {{0, 1, 0, 0, 9}, 1},
        {{'O', 'T', 'T', 'O'}, 2},
        {{'t', 't', 'c', 'f'}, 3},
        {{'w', 'O', 'F', 'F'}, 4},
        {{'w', 'O', 'F', '2'}, 5},
        {{'t', 'r', 'u', 'e'}, 0},
        {{'t', 'y', 'p', '1'}, 0},
    };
    for (const auto& [bytes, kind] : cases) {
        EXPECT_EQ(SFNTReader::GetFontType(bytes.data(), static_cast<uint32_t>(bytes.size())), kind);
    }
}

TEST(SfntReader, DirectoryKeepsTagsRawAndLastDuplicate) {
    Bytes font;
    put32(font, 0x00010000);
    put16(font, 3);
    put16(font, 0);
    put16(font, 0);
    put16(font, 0);
    // A directory record has 16 bytes: tag, checksum, offset and length. The checksum is left at
    // 0, and the tables are still listed.
    const auto record = [&](const char* tag, uint32_t offset, uint32_t length) {
        font.insert(font.end(), tag, tag + 4);
        put32(font, 0);
        put32(font, offset);
        put32(font, length);
    };
    // The header takes 12 bytes and three records take 48, so table data starts at 60. The last
    // table covers 64 to 68, which is also the size of the program.
    record("name", 60, 2);
    record("cvt ", 62, 2);
    record("name", 64, 4);
    font.resize(68, 0xAB);
    SFNTReader reader(font.data(), static_cast<uint32_t>(font.size()));
    EXPECT_EQ(reader.position, 12u + 16 * 3);
    ASSERT_EQ(reader.tables.size(), 2u);
    EXPECT_EQ(reader.tables.at("name").offset, 64u);
    EXPECT_EQ(reader.tables.count("cvt "), 1u);
    EXPECT_EQ(reader.tables.count("cvt"), 0u);

    // Two loads follow each other in one stream; after emptying it, the next starts at 0.
    std::stringstream stream;
    reader.tables.at("cvt ").LoadData(font.data(), stream);
    reader.tables.at("name").LoadData(font.data(), stream);
    EXPECT_EQ(stream.str().size(), 6u);
    // Emptying the text does not reset the stream's state flags, so clear() follows to make it
    // usable even after a read has reached the end.
    stream.str(std::string());
    stream.clear();
    reader.tables.at("cvt ").LoadData(font.data(), stream);
    EXPECT_EQ(stream.str().size(), 2u);

    // A table that does not lie inside the program is left out; a cut directory stops early.
    SFNTReader truncated(font.data(), 66);
    // The last "name" would end at 68, beyond the 66 bytes given. The earlier one at 60 fits, yet
    // it does not take its place.
    EXPECT_EQ(truncated.tables.count("name"), 0u);
    // 20 bytes hold the header and only half of the first record, so no table is listed.
    SFNTReader empty(font.data(), 20);
    EXPECT_TRUE(empty.tables.empty());
    Bytes none;
    put32(none, 0x00010000);
    put16(none, 0);
    put16(none, 0);
    put16(none, 0);
    put16(none, 0);
    SFNTReader zero(none.data(), static_cast<uint32_t>(none.size()));
    EXPECT_TRUE(zero.tables.empty());
    EXPECT_EQ(zero.position, 12u);
}

TEST(NameTable, DecodesByPlatformAndSkipsBadRecords) {
    const std::pair<Bytes, std::string> utf16[] = {
        {{0x00, 0x41, 0x00, 0xE9}, "A\xC3\xA9"},
        {{0x4E, 0x2D}, "\xE4\xB8\xAD"},
        {{0x00, 0x41, 0x00, 0x42, 0x00}, "AB"},
        {{0xD8, 0x3D, 0xDE, 0x00}, "\xED\xA0\xBD\xED\xB8\x80"},
        {{}, ""},
    };
    for (const auto& [bytes, text] : utf16) EXPECT_EQ(NameTable::convertUnicodeToUTF8(bytes), text);

    NameTable table;
    // The last record has 2 bytes of text but claims 202, which takes it past the end of the
    // table.
    auto s = stream_of(name_table({{1, 0, 0, 1, {'C', 'a', 'f', 0x8E}},
                                   {3, 1, 0x409, 4, {0, 'X'}},
                                   {3, 1, 0x409, 1, {0, 'W', 0, 'i', 0, 'n'}},
                                   {3, 1, 0x409, 6, {0, 'P'}}},
                                  3));
    table.Parse(&s);
    ASSERT_EQ(table.records.size(), 3u);  // the last record runs past the end
    EXPECT_EQ(table.records[0].text, "Caf");
    EXPECT_EQ(table.getFontFamilyName(), "Win");  // Windows beats an earlier Macintosh record
    // No record has name id 2, the style name, and the answer is an empty string. getName instead
    // returns an empty optional, here because the record with id 6 was dropped.
    EXPECT_EQ(table.getFontStyleName(), "");
    EXPECT_FALSE(table.getName(6).has_value());

    // With neither a Windows nor a Macintosh record present, the one for platform 0 supplies the
    // name.
    NameTable unicode_only;
    auto u = stream_of(name_table({{0, 3, 0, 1, {0, 'U'}}}));
    unicode_only.Parse(&u);
    EXPECT_EQ(unicode_only.getFontFamilyName(), "U");
}

TEST(NameTable, ShortOrEmptyTablesLeaveNoRecords) {
    NameTable five;
    // This is one byte short of the 6-byte header. The count stays 0 although the bytes for a
    // count of 3 are there.
    auto s5 = stream_of({0, 0, 0, 3, 0});
    five.Parse(&s5);
    EXPECT_EQ(five.count, 0);
    NameTable zero;
    auto s0 = stream_of({0, 0, 0, 0, 0, 6});
    zero.Parse(&s0);
    EXPECT_EQ(zero.storageOffset, 6);
    EXPECT_TRUE(zero.records.empty());
    NameTable cut;
    // Three records need 6 + 36 = 42 bytes. Two would fit into these 30, but none is kept, while
    // the count still reports 3.
    Bytes b(30, 0);
    b[3] = 3;
    auto s30 = stream_of(b);
    cut.Parse(&s30);
    EXPECT_EQ(cut.count, 3);
    EXPECT_TRUE(cut.records.empty());
    cut.Parse(nullptr);
}

TEST(Os2AndPostTables, PartialTablesAndPruning) {
    Bytes os2(96, 0);
    os2[1] = 4;     // version 4
    os2[4] = 0x02;  // usWeightClass 700
    os2[5] = 0xBC;
    os2[77] = 9;  // usWinDescent
    OS_2Table full;
    auto s = stream_of(os2);
    full.Parse(&s);
    EXPECT_EQ(full.version, 4);
    EXPECT_EQ(full.usWeightClass, 700);
    EXPECT_EQ(full.usWinDescent, 9);
    EXPECT_EQ(full.table_data.size(), 96u);

    // The panose bytes sit at offsets 32 to 41, so a 40-byte table supplies the first eight.
    // Fields past the cut stay 0, and the raw bytes are kept whole.
    Bytes short_os2(40, 0x01);
    OS_2Table part;
    auto s40 = stream_of(short_os2);
    part.Parse(&s40);
    EXPECT_EQ(part.panose[7], 1);
    EXPECT_EQ(part.panose[8], 0);
    EXPECT_EQ(part.ulUnicodeRange1, 0u);
    EXPECT_EQ(part.table_data.size(), 40u);

    PostTable tiny;
    // The fixed part of the table takes 32 bytes. One byte less leaves the fields at 0, though the
    // raw bytes are still kept.
    Bytes p31(31, 0xFF);
    auto s31 = stream_of(p31);
    tiny.Parse(&s31);
    EXPECT_EQ(tiny.italicAngle, 0);
    EXPECT_EQ(tiny.table_data.size(), 31u);

    Bytes post(600, 0);
    post[1] = 0x02;  // version 2.0
    post[4] = 0xFF;
    post[5] = 0xF4;
    PostTable names;
    auto s600 = stream_of(post);
    names.Parse(&s600);
    // The angle is a 16.16 fixed-point number: FFF4 0000 is -12 degrees, and -12 * 65536 =
    // -786432.
    EXPECT_EQ(names.italicAngle, -786432);
    EXPECT_EQ(names.table_data.size(), 600u);
}

TEST(FontMapper, StandardFontsByName) {
    FontMapper mapper(nullptr);
    // A built-in font is answered with a single byte, its number, and not with a font program. An
    // unknown style after "Arial," gives the plain face, 4, whereas "Symbol,Bold" below goes to
    // the fallback font.
    const std::pair<const char*, int> cases[] = {
        {"Times New Roman", 8},     {"arial,bold", 5},       {"Arial,Black", 4},
        {"SymbolMT", 12},           {"symbol", 12},          {"ZapfDingbats", 13},
        {"Courier-BoldOblique", 2}, {"Arial,BoldItalic", 6}, {"TimesNewRomanPS-BoldItalicMT", 10},
        {"Helvetica", 4},
    };
    for (const auto& [name, expected] : cases) {
        const auto answer = mapper.FindSubset(name, 0, 0);
        ASSERT_EQ(answer.size(), 1u) << name;
        EXPECT_EQ(answer[0], expected) << name;
    }
    const size_t fallback = olvan::common::kDroidSansFallbackSize;
    for (const char* name : {"Symbol,Bold", "Times-BoldOblique", "Arial Narrow", "", "SimSun"}) {
        EXPECT_EQ(mapper.FindSubset(name, 400, 0).size(), fallback) << name;
    }
}

TEST(FontMapper, FallbackAnswersAreEqualIndependentCopies) {
    FontMapper mapper(nullptr);
    auto first = mapper.FindSubset("Unknown", 0, 0);
    auto second = mapper.FindSubset("Unknown", 0, 0);
    ASSERT_EQ(first, second);
    // Each answer has its own buffer, so a caller may change one without altering the next.
    EXPECT_NE(first.data(), second.data());
    EXPECT_EQ(first, fonts_test::read_file(fonts_test::kDroidFallback));
}

TEST(FontMapper, ProviderFontsByNameWeightAndItalic) {
    FontProvider provider;
    provider.fonts.push_back(fonts_test::read_file(fonts_test::kLiberationSansBold));    // 0: upright 700
    provider.fonts.push_back(fonts_test::read_file(fonts_test::kLiberationSansItalic));  // 1: italic 400
    provider.fonts.push_back(fonts_test::read_file(fonts_test::kNotoSansCjk));           // collection: skipped
    provider.fonts.push_back({});                                                        // empty: skipped
    FontMapper mapper(&provider);
    // The two skipped entries come last, so positions 0 and 1 mean the same font in the mapper's
    // list and in the provider's.
    ASSERT_EQ(mapper.font_infos_view().size(), 2u);
    EXPECT_EQ(mapper.font_infos_view()[1].family_name, "Liberation Sans");
    EXPECT_EQ(mapper.font_infos_view()[1].style_name, "Italic");
    EXPECT_NE(mapper.font_infos_view()[1].italic_angle, 0);
    EXPECT_EQ(mapper.font_infos_view()[0].weight_class, 700);

    // The request is for italic 700, which neither font meets: one is upright 700, the other
    // italic 400. The names with and without the space both find the family.
    EXPECT_EQ(mapper.FindSubset("LiberationSans", 700, 1), provider.fonts[1]);  // italic match wins
    EXPECT_EQ(mapper.FindSubset("Liberation Sans", 700, 0), provider.fonts[0]);
    EXPECT_EQ(mapper.GetExternalFont("", 400, 0).size(), provider.fonts[0].size());  // empty name matches all
    EXPECT_EQ(mapper.FindSubset("Arial", 400, 0), std::vector<uint8_t>{4});          // no provider match
    EXPECT_TRUE(FontMapper(nullptr).GetExternalFont("Liberation Sans", 400, 0).empty());
}

TEST(EmbeddedFonts, ProgramsMatchTheirSourceFiles) {
    const auto droid = fonts_test::read_file(fonts_test::kDroidFallback);
    // The sizes must agree before the bytes are compared, because std::equal reads as many bytes
    // from the array as the file has.
    ASSERT_EQ(olvan::common::kDroidSansFallbackSize, droid.size());
    EXPECT_TRUE(std::equal(droid.begin(), droid.end(), olvan::common::kDroidSansFallback));
    const auto thai = fonts_test::read_file(fonts_test::kLaksaman);
    ASSERT_EQ(olvan::common::kDefaultFontDataThaiSize, thai.size());
    EXPECT_TRUE(std::equal(thai.begin(), thai.end(), olvan::common::kDefaultFontDataThai));
    EXPECT_EQ(SFNTReader::GetFontType(olvan::common::kDefaultFontDataThai, 4), 1);
}

}  // namespace
