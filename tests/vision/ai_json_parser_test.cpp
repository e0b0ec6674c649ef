/*
 * Feeds layout JSON to the parser as text and checks which array elements become entries in the
 * caller's vector. The first test follows one mixed array element by element; the second runs a
 * table of malformed inputs and compares the return value with the number of entries kept. The two
 * results are independent: true with nothing kept is a normal outcome.
 */
#include "vision/ai_json_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace olvan::common;
using quarnel::utils::AIJsonParser;

TEST(AIJsonParserTest, LayoutElementsAreKeptByTypeAndConfidence) {
    const char* json = R"({"objects": [
        {"type": "table", "confidence": 0.9, "rect": {"left": 1, "top": 2, "right": 30, "bottom": 40}, "num": 7},
        {"type": "Table", "confidence": 0.9},
        {"type": "header", "confidence": 0.45},
        {"type": "footer", "confidence": 0.44},
        {"type": "unknow", "confidence": 0.9},
        {"type": "catalogue", "confidence": 1, "rect": "nope"},
        42,
        {"type": "title", "confidence": 0.8, "num": 1.5}
    ]})";
    // Starting with one default entry shows that the parser appends, so parsed elements begin at
    // out[1].
    std::vector<Object> out(1);  // earlier contents stay
    ASSERT_TRUE(AIJsonParser::parse_layout_result(json, out));
    // One earlier entry plus array indices 0, 2, 5 and 7. Index 1 differs from index 0's type only
    // by its capital and is dropped, while the header shows that a missing rect alone drops
    // nothing; confidence 0.45 passes and 0.44 does not.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1].type, kStandardTable);
    EXPECT_EQ(out[1].number, 7);
    EXPECT_FLOAT_EQ(out[1].confidence, 0.9f);
    EXPECT_EQ(out[1].rect.left, 1);
    EXPECT_EQ(out[1].rect.bottom, 40);
    EXPECT_EQ(out[2].type, kHeader);
    // Skipped elements still count towards the index: the header is the second one kept but the
    // third in the array.
    EXPECT_EQ(out[2].number, 2);  // its index in the array
    EXPECT_EQ(out[3].type, kCatalogue);
    EXPECT_TRUE(out[3].rect.is_zero());  // a rect that is no object counts as absent
    EXPECT_EQ(out[4].type, kTitle);
    EXPECT_EQ(out[4].number, 7);  // a number that is no integer: the index
}

// False means the text, its root or its "objects" array is unusable. An unusable element is only
// skipped and the result stays true. A rect with a bad edge drops its element, unlike a rect that
// is no object at all.
TEST(AIJsonParserTest, HostileOrBrokenTextIsRefusedWithoutHarm) {
    struct Case {
        const char* name;
        std::string json;
        bool result;
        size_t kept;
    } cases[] = {
        {"not json", "{objects: [", false, 0},
        {"root is an array", "[1, 2]", false, 0},
        {"no objects", R"({"text_spans": []})", false, 0},
        {"objects not an array", R"({"objects": {}})", false, 0},
        {"empty", R"({"objects": []})", true, 0},
        {"string confidence", R"({"objects": [{"type": "title", "confidence": "0.9"}]})", true, 0},
        {"numeric type", R"({"objects": [{"type": 6, "confidence": 0.9}]})", true, 0},
        {"huge coordinate", R"({"objects": [{"type": "title", "confidence": 0.9, "rect": {"left": 1e300}}]})", true, 0},
        {"string coordinate", R"({"objects": [{"type": "title", "confidence": 0.9, "rect": {"left": "1"}}]})", true, 0},
        {"missing edges count as 0", R"({"objects": [{"type": "title", "confidence": 0.9, "rect": {"right": 5}}]})",
         true, 1},
        {"deep nesting", R"({"objects": [)" + std::string(100000, '[') + std::string(100000, ']') + "]}", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vector for each case, since results are appended and would otherwise add up across
        // cases.
        std::vector<Object> out;
        EXPECT_EQ(AIJsonParser::parse_layout_result(c.json.c_str(), out), c.result);
        EXPECT_EQ(out.size(), c.kept);
    }
    std::vector<Object> out;
    // Null is checked apart from the table because a std::string cannot hold it.
    EXPECT_FALSE(AIJsonParser::parse_layout_result(nullptr, out));
}
