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

// The body is fitted at the level's indent, or further when the source sets it further from its
// marker; no marker, a marker right of its body or one without visible text leave the indent.
TEST(WordListItemBodyIndent, TheBodyStartsNoNearerItsMarkerThanTheSourceShows) {
    struct Case {
        const char* what;
        ListObject list;
        bool with_marker;
        float indent;
        float expected;
    };
    const Case cases[] = {
        {"the source sets the body further out", item("1.", 72.0f, "Body", 100.0f), true, 18.0f, 28.0f},
        {"the level's indent is wider already", item("1.", 72.0f, "Body", 100.0f), true, 36.0f, 36.0f},
        {"blanks before the body do not count", item("1.", 72.0f, "  Body", 90.0f), true, 12.0f, 28.0f},
        {"a marker right of its body", item("1.", 120.0f, "Body", 100.0f), true, 18.0f, 18.0f},
        {"a blank marker", item("   ", 72.0f, "Body", 100.0f), true, 18.0f, 18.0f},
        {"no marker", item("1.", 72.0f, "Body", 100.0f), false, 18.0f, 18.0f},
    };
    for (const Case& c : cases) {
        const TextObject* marker = c.with_marker ? &c.list.marker_texts.front() : nullptr;
        EXPECT_FLOAT_EQ(quarnel::core::docx_list_body_fitting_indent(c.list.item_texts.front(), marker, c.indent),
                        c.expected)
            << c.what;
    }
}

// A marker is recorded per list and level in the order met, as its first visible run holding
// every visible char (no source measures kept) with the ink of those chars; a marker without a
// visible char is not recorded.
TEST(WordListMarkerEvidence, MarkersAreRecordedPerListAndLevel) {
    ListObject a = item(" 12.", 68.0f, "Body", 90.0f);
    ListObject b = item("a)", 70.0f, "Body", 90.0f);
    a.marker_texts.front().lines.front().spans.front().source_horizontal_scale = 80;
    a.marker_texts.front().lines.front().spans.front().source_font_identity = "F1";
    quarnel::core::ListMarkerEvidenceMap evidence;
    quarnel::core::record_docx_list_marker_evidence(a, 1, a.marker_texts.front(), 86.0f, evidence);
    quarnel::core::record_docx_list_marker_evidence(b, 0, b.marker_texts.front(), 90.0f, evidence);
    quarnel::core::record_docx_list_marker_evidence(a, 1, b.marker_texts.front(), 88.0f, evidence);
    const TextObject blank = one_line("  ", 60.0f);
    quarnel::core::record_docx_list_marker_evidence(a, 0, blank, 80.0f, evidence);

    ASSERT_EQ(evidence.size(), 2u);
    ASSERT_EQ(evidence[&a].size(), 2u);
    EXPECT_TRUE(evidence[&a][0].empty());
    ASSERT_EQ(evidence[&a][1].size(), 2u);
    const quarnel::core::ListMarkerGeometryEvidence& first = evidence[&a][1][0];
    EXPECT_EQ(first.marker_span.text, "12.");
    EXPECT_EQ(first.marker_span.source_horizontal_scale, 100);
    EXPECT_TRUE(first.marker_span.source_font_identity.empty());
    EXPECT_FLOAT_EQ(first.marker_ink_box.left, 73.0f);
    EXPECT_FLOAT_EQ(first.marker_ink_box.right, 88.0f);
    EXPECT_FLOAT_EQ(first.text_left, 86.0f);
    EXPECT_FLOAT_EQ(evidence[&a][1][1].text_left, 88.0f);
    ASSERT_EQ(evidence[&b].size(), 1u);
    EXPECT_EQ(evidence[&b][0].front().marker_span.text, "a)");
}

}  // namespace
