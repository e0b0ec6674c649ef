// The blanks of the text: every blank code point, and the blanks of running text among them.

#include <gtest/gtest.h>

#include <cstdint>

#include "utils/string_utils.h"

namespace {

TEST(BlankCodePoints, RunningTextBlanksLeaveOutNulAndTheByteOrderMark) {
    struct Case {
        std::int32_t cp;
        bool blank;
        bool text_blank;
    };
    const Case cases[] = {
        {0x0000, true, false}, {0xFEFF, true, false}, {0x0009, true, true},   {0x000A, true, true},
        {0x000D, true, true},  {0x0020, true, true},  {0x00A0, true, true},   {0x200B, true, true},
        {0x3000, true, true},  {'a', false, false},   {0x2028, false, false}, {0x00AD, false, false},
        {-1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(quarnel::utils::is_blank_code_point(c.cp), c.blank);
        EXPECT_EQ(quarnel::utils::is_text_blank_code_point(c.cp), c.text_blank);
    }
}

}  // namespace
