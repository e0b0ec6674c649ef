// Options translation at the C boundary and the small shared helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "model/convert_options.h"
#include "model/text_span.h"
#include "quarnel_conversion_sdk.h"
#include "utils/file_manager.h"

using quarnel::base::ConvertOptions;
using quarnel::base::from_c_options;
using quarnel::base::sanitize_image_scale;
using quarnel::utils::QELAlgorithm;

namespace {

// Leaves null pointers, zero counts and empty texts, so each test sets just the fields it is
// about.
CConvertOptions zeroed() {
    CConvertOptions c;
    std::memset(&c, 0, sizeof c);
    return c;
}

}  // namespace

TEST(COptions, EveryFieldArrivesByName) {
    CConvertOptions c = zeroed();
    // Set every second flag so that a shifted copy shows.
    c.enable_ai_layout = true;
    c.include_images = true;
    c.table_detail_flag = true;
    c.excel_flag_6 = true;
    c.enable_ocr = true;
    c.txt_table_flag = true;
    c.formula_as_image = true;
    c.split_pages = true;
    c.image_scale = 1.5f;
    // Six different values, so two mode fields swapped in the copy would show.
    c.page_layout_mode = 1;
    c.excel_mode = 2;
    c.html_output_mode = 3;
    c.ocr_mode = 4;
    c.image_color_mode = 5;
    c.image_type = 6;
    std::strcpy(c.preferred_font_name, "Liberation Serif");
    std::strcpy(c.page_ranges, "2-3");
    // The C struct only points at this array, so it has to live until from_c_options has run.
    const int32_t languages[] = {5, 1};
    c.ocr_languages = languages;
    c.ocr_language_count = 2;
    c.dewarp = true;

    const ConvertOptions o = from_c_options(c);
    // Listed so that the flags set above fall on even places and the untouched ones on odd places.
    // A copy shifted by one field would turn the expected pattern round.
    const bool flags[] = {o.enable_ai_layout,  o.enable_ai_table,     o.include_images, o.layout_flag_3,
                          o.table_detail_flag, o.include_annotations, o.excel_flag_6,   o.excel_flag_7,
                          o.enable_ocr,        o.keep_source_pages,   o.txt_table_flag, o.thicken_lines,
                          o.formula_as_image,  o.excel_flag_13,       o.split_pages};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(flags[i], i % 2 == 0) << "flag " << i;
    EXPECT_FLOAT_EQ(o.image_scale, 1.5f);
    EXPECT_EQ(o.page_layout_mode, 1);
    EXPECT_EQ(o.excel_mode, 2);
    EXPECT_EQ(o.html_output_mode, 3);
    EXPECT_EQ(o.ocr_mode, 4);
    EXPECT_EQ(o.image_color_mode, 5);
    EXPECT_EQ(o.image_type, 6);
    EXPECT_STREQ(o.preferred_font_name, "Liberation Serif");
    EXPECT_STREQ(o.page_ranges, "2-3");
    EXPECT_EQ(o.ocr_language_count, 2);
    EXPECT_EQ(o.ocr_languages[0], 5);
    EXPECT_EQ(o.ocr_languages[1], 1);
    // The place after the last copied language is zero.
    EXPECT_EQ(o.ocr_languages[2], 0);
    // One of these two is set and the other not, so exchanging them would show.
    EXPECT_FALSE(o.auto_orientation);
    EXPECT_TRUE(o.dewarp);
}

TEST(COptions, TextsAreCutTo255Bytes) {
    CConvertOptions c = zeroed();
    // With every byte filled, the copy can't rely on finding an end in the source; it has to stop
    // and terminate by itself.
    std::memset(c.page_ranges, '1', sizeof c.page_ranges);  // no NUL at all
    std::memset(c.preferred_font_name, 'A', sizeof c.preferred_font_name);
    const ConvertOptions o = from_c_options(c);
    // A length of 255 means that the terminator sits at index 255.
    EXPECT_EQ(std::strlen(o.page_ranges), 255u);
    EXPECT_EQ(std::strlen(o.preferred_font_name), 255u);
}

TEST(COptions, LanguageListBounds) {
    // The value at index i is i + 1, so the last language copied from a list of n equals n: 32 for
    // a list cut to 32.
    std::vector<int32_t> forty(40);
    for (int i = 0; i < 40; ++i) forty[i] = i + 1;
    struct Case {
        int32_t count;
        const int32_t* list;
        int32_t expected_count;
        int32_t expected_last;  // value at index expected_count - 1, when positive
    };
    const Case cases[] = {
        {40, forty.data(), 32, 32},  // more than 32: the first 32
        {3, forty.data(), 3, 3},    {0, forty.data(), 0, 0},
        {-2, forty.data(), -2, 0},  // stored as given, nothing copied
        {5, nullptr, 0, 0},         // a count without a list copies nothing
    };
    for (const Case& k : cases) {
        CConvertOptions c = zeroed();
        c.ocr_language_count = k.count;
        c.ocr_languages = k.list;
        const ConvertOptions o = from_c_options(c);
        EXPECT_EQ(o.ocr_language_count, k.expected_count) << "count " << k.count;
        // A count of zero or below has no last element, and the index would be negative.
        if (k.expected_count > 0) {
            EXPECT_EQ(o.ocr_languages[k.expected_count - 1], k.expected_last);
        }
        // Checks that nothing was written past the copied part. The max turns a count of -2 into
        // index 0, and the condition keeps the index at 31 or below.
        if (k.expected_count < 32) {
            EXPECT_EQ(o.ocr_languages[std::max(k.expected_count, 0)], 0) << "count " << k.count;
        }
    }
}

TEST(ImageScale, NonFiniteAndOutOfRangeValuesAreTamed) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        float out;
    };
    // Two different rules meet here. NaN, the infinities, zero and negative values carry no usable
    // scale and become 1, while finite positive values are limited to 0.01 to 100. So 1e-7 becomes
    // 0.01, not 1.
    const Case cases[] = {{nan, 1.0f},  {inf, 1.0f},  {-inf, 1.0f},   {0.0f, 1.0f},   {-2.0f, 1.0f},
                          {0.5f, 0.5f}, {2.0f, 2.0f}, {1e-7f, 0.01f}, {1e30f, 100.0f}};
    for (const Case& k : cases) EXPECT_EQ(sanitize_image_scale(k.in), k.out) << k.in;
}

TEST(Colours, HexTextsAndTests) {
    using olvan::common::Color;
    // With both flags false the text has a leading # and no alpha; with both true it has no # and
    // ends in the alpha, here 16 as 10.
    EXPECT_EQ(QELAlgorithm::color_to_hex_string(Color{0, 0, 0, 255}, false, false), "#000000");
    EXPECT_EQ(QELAlgorithm::color_to_hex_string(Color{18, 52, 171, 16}, true, true), "1234ab10");
    // Components are padded to two digits but not cut to a byte: 300 is written as 12c, which
    // makes the text one digit longer than usual.
    EXPECT_EQ(QELAlgorithm::color_to_hex_string(300u, 0u, 1u, 0u, false, false), "#12c0001");
    // Red over white at alpha 128: red stays 255, and green and blue keep 255 * 127 / 255 = 127,
    // which is 7f.
    EXPECT_EQ(QELAlgorithm::blend_rgba_to_hex(255, 0, 0, 128, 255, 255, 255), "ff7f7f");
    EXPECT_EQ(QELAlgorithm::color_to_hex_string(Color{255, 0, 0, 128}, Color{255, 255, 255, 255}), "ff7f7f");
    // The tolerance is inclusive: 250 is exactly 5 below 255 and passes, while 240 is 15 below and
    // fails. The third colour is pure white but its alpha, 200 / 255 or about 0.78, is under 0.9.
    EXPECT_TRUE(QELAlgorithm::is_near_white(Color{250, 252, 255, 255}, 5, 0.9f));
    EXPECT_FALSE(QELAlgorithm::is_near_white(Color{240, 252, 255, 255}, 5, 0.9f));
    EXPECT_FALSE(QELAlgorithm::is_near_white(Color{255, 255, 255, 200}, 5, 0.9f));
    EXPECT_TRUE(QELAlgorithm::is_colors_similar(Color{100, 100, 100, 255}, Color{104, 98, 100, 255}, 5, 0.9f));
    // The last argument is a condition of its own: at 2.0 even two identical opaque colours do not
    // count as similar.
    EXPECT_FALSE(QELAlgorithm::is_colors_similar(Color{100, 100, 100, 255}, Color{100, 100, 100, 255}, 5, 2.0f));
}

TEST(SmallHelpers, TimeStampsAreDecimalAndDoNotGoBack) {
    const std::string first = QELAlgorithm::get_time_stamp();
    const std::string second = QELAlgorithm::get_time_stamp();
    for (const std::string& t : {first, second}) {
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos) << t;
    }
    // Compared as numbers, since texts of different length would sort wrongly. Equality is allowed
    // because both calls may fall within one tick.
    EXPECT_LE(std::stoll(first), std::stoll(second));
}

TEST(FontNames, BoldAndExplicitlyNotBold) {
    // The two answers are not opposites: a name such as Courier says nothing about weight and
    // gives false for both.
    struct Case {
        const char* name;
        bool bold;
        bool explicit_regular;
    };
    // SimHei-HV shows that HV counts as bold. OLMHVN and QHVBDX contain the same letters in their
    // subset tags, so the part up to the plus sign must be left out of the search.
    const Case cases[] = {
        {"Arial-BoldMT", true, false},
        {"Helvetica-Light", false, true},
        {"Courier", false, false},
        {"SimHei-HV", true, false},
        {"ABCDEF+FooBd", true, false},
        {"Times-Roman", false, false},
        {"Book Antiqua", false, true},
        // A subset tag is no weight, however its six capitals fall.
        {"OLMHVN+NimbusRomNo9L-Regu", false, false},
        {"QHVBDX+Times-Roman", false, false},
        {"BLKDEM+Arial-Light", false, true},
        {"ABCDEF+Helvetica-Bold", true, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(QELAlgorithm::isBoldFont(k.name), k.bold) << k.name;
        EXPECT_EQ(QELAlgorithm::isExplicitNonBoldFont(k.name), k.explicit_regular) << k.name;
    }
}

TEST(SmallHelpers, LanguagesScalesAndSegments) {
    // The index is the language number. Several numbers share a result (3 and 6 both give 1), so
    // the mapping can't be reversed; 0 is also what the negative number below gets.
    const int expected[] = {0, 2, 3, 1, 5, 4, 1, 9, 11, 6, 10, 0, 0, 8, 0, 11, 0};
    for (int lang = 0; lang <= 16; ++lang) {
        EXPECT_EQ(QELAlgorithm::ocr_language_to_ff_language(lang), expected[lang]) << lang;
    }
    EXPECT_EQ(QELAlgorithm::ocr_language_to_ff_language(-1), 0);
    EXPECT_FLOAT_EQ(QELAlgorithm::get_docx_scale(612, 792), 1.0f);
    EXPECT_FLOAT_EQ(QELAlgorithm::get_docx_scale(1000, 2835), 0.5f);

    using olvan::common::Point;
    // The rate is relative to the second segment. 2 to 8 lies wholly inside the first, giving 1;
    // -5 to 15 is 20 long with 10 of it covered, giving 0.5. A perpendicular segment gives 0.
    EXPECT_DOUBLE_EQ(QELAlgorithm::coveredRate({0, 0}, {10, 0}, {2, 0}, {8, 0}, 0.01), 1.0);
    EXPECT_DOUBLE_EQ(QELAlgorithm::coveredRate({0, 0}, {10, 0}, {-5, 0}, {15, 0}, 0.01), 0.5);
    EXPECT_DOUBLE_EQ(QELAlgorithm::coveredRate({0, 0}, {10, 0}, {0, 0}, {0, 5}, 0.01), 0.0);
    // These share x 9 to 10 and lie 0.5 apart in y, within the tolerance of 1. In the next case
    // the gap from 10 to 12 exceeds it.
    EXPECT_TRUE(QELAlgorithm::isHorizontalOverlap({0, 5}, {10, 5}, {9, 5.5f}, {20, 5.5f}, 1.0));
    EXPECT_FALSE(QELAlgorithm::isHorizontalOverlap({0, 5}, {10, 5}, {12, 5}, {20, 5}, 1.0));
    EXPECT_TRUE(QELAlgorithm::isVerticalOverlap({5, 0}, {5, 10}, {5, 9}, {5, 20}, 1.0));
}

TEST(SmallHelpers, RecognisedTextOverALineBox) {
    std::vector<olvan::common::Char> chars;
    // The box is 15 wide and the weights are 0.5 for the Latin letter and 1 for the ideograph, so
    // the first gets 5 and the second the remaining 10.
    QELAlgorithm::wstring2chars(L"a\x4E2D", olvan::common::Rect{10, 0, 25, 8}, chars);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].unicode, 'a');
    EXPECT_FLOAT_EQ(chars[0].box.left, 10.0f);
    EXPECT_FLOAT_EQ(chars[0].box.right, 15.0f);  // weight 0.5 of 1.5
    EXPECT_FLOAT_EQ(chars[1].box.right, 25.0f);
    EXPECT_FLOAT_EQ(chars[1].box.bottom, 8.0f);
    EXPECT_EQ(chars[1].source_paint_order, -1);

    // There are only two characters to overwrite, so the z is dropped. A shorter text, as in the
    // second call, removes the surplus characters instead.
    QELAlgorithm::update_chars(L"xyz", chars);
    EXPECT_EQ(chars.size(), 2u);  // never grows
    EXPECT_EQ(chars[1].unicode, 'y');
    EXPECT_TRUE(chars[1].keep);
    QELAlgorithm::update_chars(L"q", chars);
    EXPECT_EQ(chars.size(), 1u);
}
