// Word's tab stop between a list item's marker and its body, measured from where the source
// draws them.

#include <gtest/gtest.h>

#include <string>

#include "../layout/line_fixtures.h"
#include "formats/word/fitting/word_list_item_layout.h"
#include "model/list.h"

namespace {

using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::TextLine;
using olvan::common::TextObject;

TextObject one_line(const std::string& text, float x) {
    TextObject out;
    TextLine line;
    line.spans.push_back(line_test::span(text, x, 100.0f));
    line.bbox = line.spans.front().bbox;
    out.lines.push_back(line);
    return out;
}

ListObject item(const std::string& marker, float marker_x, const std::string& body, float body_x) {
    ListObject list;
    list.marker_texts.push_back(one_line(marker, marker_x));
    list.item_texts.push_back(one_line(body, body_x));
    return list;
}

// The stop is the source's marker-to-body distance plus the level's text indent, less the
// marker's hanging gap (or plus the first-line tab width when the level has no gap). Leading
// blanks do not count as where a text starts; a stop that would not lie right of the margin,
// and an item with no marker or no visible text, get none.
TEST(WordListItemBodyTab, DistanceFromMarkerToBodyAndLevelIndents) {
    struct Case {
        const char* what;
        ListObject list;
        std::size_t item;
        float text_indent, marker_gap, tab_width;
        float expected;
    };
    const Case cases[] = {
        {"hanging gap", item("1.", 72.0f, "Body", 90.0f), 0, 40.0f, 18.0f, 0.0f, 40.0f},
        {"first-line tab without a gap", item("1.", 72.0f, "Body", 90.0f), 0, 30.0f, 0.0f, 6.0f, 54.0f},
        {"blanks before the marker and body", item("  a)", 60.0f, " Text", 80.0f), 0, 20.0f, 10.0f, 0.0f, 25.0f},
        {"the stop would not lie right of the margin", item("1.", 72.0f, "Body", 90.0f), 0, 10.0f, 40.0f, 0.0f, 0.0f},
        {"no such item", item("1.", 72.0f, "Body", 90.0f), 1, 40.0f, 18.0f, 0.0f, 0.0f},
        {"a blank marker", item("  ", 72.0f, "Body", 90.0f), 0, 40.0f, 18.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ListLevelStyle style;
        style.text_indent = c.text_indent;
        style.marker_gap = c.marker_gap;
        style.tab_width = c.tab_width;
        EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_list_item_body_tab_stop(c.list, c.item, style), c.expected)
            << c.what;
    }
    ListObject no_marker = item("1.", 72.0f, "Body", 90.0f);
    no_marker.marker_texts.clear();
    ListLevelStyle style;
    style.text_indent = 40.0f;
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_list_item_body_tab_stop(no_marker, 0, style), 0.0f);
}

}  // namespace
