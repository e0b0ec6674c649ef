// Word's fitting of a list chain's level to the recorded markers: the level's scale reaches every
// block that has it, and each block the indent that puts Word's marker where the source drew it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "../layout/line_fixtures.h"
#include "formats/word/fitting/word_list_markers.h"
#include "model/list.h"

namespace {

using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Rect;
using olvan::common::TextSpan;

// A recorded marker "1." whose ink starts at `left`, its item's text at `text_left`.
quarnel::core::ListMarkerGeometryEvidence marker_at(float left, float text_left) {
    quarnel::core::ListMarkerGeometryEvidence e;
    e.marker_span = line_test::span("1.", left, 10.0f);
    e.marker_ink_box = e.marker_span.bbox;
    e.text_left = text_left;
    return e;
}

ListLevelStyle chain_level_style(olvan::common::AlignmentType alignment) {
    ListLevelStyle level;
    level.num_fmt = olvan::common::kNumFmtDecimal;
    level.marker_alignment = alignment;
    level.text_indent = 36.0f;
    level.font_ascii = "Arial";
    level.font_size_half_points = 20.0f;
    return level;
}

// Each block of a chain level takes the hanging indent of the median gap between its markers'
// places and its text (the markers measured in the level's face, so the offsets between blocks
// are those of their source markers); a block whose text starts left of its markers gets a
// first-line indent instead, and a marker that reaches the tab stop drops it.
TEST(WordListMarkerChain, IndentsFollowTheRecordedMarkers) {
    const FontInfo* face = &fonts_test::liberation_sans_with_metrics();
    if (face->file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const auto resolve = [&](const TextSpan&) { return face; };

    ListObject a, b, c, no_level;
    for (ListObject* list : {&a, &b, &c}) list->level_styles = {chain_level_style(olvan::common::kAlignLeft)};
    a.level_styles[0].tab_position = 15.0f;  // the marker ends about 20 points in: the tab goes
    b.level_styles[0].tab_position = 30.0f;  // and here it stays
    quarnel::core::ListMarkerEvidenceMap evidence;
    evidence[&a] = {{marker_at(60.0f, 86.0f), marker_at(62.0f, 86.0f), marker_at(70.0f, 86.0f)}};
    evidence[&b] = {{marker_at(64.0f, 86.0f), marker_at(66.0f, 86.0f)}};
    evidence[&c] = {{marker_at(90.0f, 86.0f)}};  // the text starts 4 points left of the marker's ink
    evidence[&no_level] = {{marker_at(61.0f, 86.0f)}};
    ListLevelStyle chain = chain_level_style(olvan::common::kAlignLeft);
    quarnel::core::fit_docx_list_marker_chain_level({&a, &b, &c, &no_level, nullptr}, 0, chain, evidence, resolve);

    const ListLevelStyle& la = a.level_styles[0];
    const ListLevelStyle& lb = b.level_styles[0];
    const ListLevelStyle& lc = c.level_styles[0];
    // Medians: 62 for a (three gaps), 65 for b (the mean of two); Word sets the glyph's side
    // bearing before its ink, the same in every block.
    EXPECT_NEAR(la.marker_gap - lb.marker_gap, 3.0f, 1e-3f);
    EXPECT_GT(la.marker_gap, 86.0f - 62.0f);
    EXPECT_LT(la.marker_gap, 86.0f - 62.0f + 2.0f);
    EXPECT_FLOAT_EQ(la.tab_width, 0.0f);
    EXPECT_FLOAT_EQ(la.tab_position, 0.0f);
    EXPECT_FLOAT_EQ(lb.tab_position, 30.0f);
    EXPECT_FLOAT_EQ(lc.marker_gap, 0.0f);
    EXPECT_GT(lc.tab_width, 2.0f);
    EXPECT_LT(lc.tab_width, 4.0f);
    for (const ListLevelStyle* l : {&la, &lb, &lc}) EXPECT_EQ(l->marker_scale, 100);  // unset: natural width
    EXPECT_EQ(chain.marker_scale, 100);
    EXPECT_TRUE(no_level.level_styles.empty());
}

// The scale and spacing of a chain level reach every block that has the level, also without a
// marker alignment (then no indent changes); without a usable marker nothing changes at all.
TEST(WordListMarkerChain, WithoutUsableMarkersOrAlignment) {
    const FontInfo* face = &fonts_test::liberation_sans_with_metrics();
    if (face->file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo no_metrics;
    struct Case {
        const char* name;
        olvan::common::AlignmentType alignment;
        bool usable_box;
        bool metrics;
        bool want_scale;  // the blocks take the chain's scale
    };
    for (const Case& k : {Case{"alignment not set", olvan::common::kAlignNone, true, true, true},
                          Case{"invalid ink box", olvan::common::kAlignLeft, false, true, false},
                          Case{"face without metrics", olvan::common::kAlignLeft, true, false, false}}) {
        SCOPED_TRACE(k.name);
        ListObject a, other;
        for (ListObject* list : {&a, &other}) {
            list->level_styles = {chain_level_style(olvan::common::kAlignRight)};
            list->level_styles[0].marker_gap = 7.0f;
            list->level_styles[0].marker_scale = 0;
        }
        quarnel::core::ListMarkerEvidenceMap evidence;
        evidence[&a] = {{marker_at(60.0f, 86.0f)}};
        if (!k.usable_box) evidence[&a][0][0].marker_ink_box = Rect{60.0f, 10.0f, 60.0f, 20.0f};
        ListLevelStyle chain = chain_level_style(k.alignment);
        chain.marker_scale = 85;
        chain.marker_run_value = -10;
        quarnel::core::fit_docx_list_marker_chain_level(
            {&a, &other}, 0, chain, evidence, [&](const TextSpan&) { return k.metrics ? face : &no_metrics; });
        for (const ListObject* list : {&a, &other}) {
            const ListLevelStyle& l = list->level_styles[0];
            EXPECT_EQ(l.marker_scale, k.want_scale ? 85 : 0);
            EXPECT_EQ(l.marker_run_value, k.want_scale ? -10 : 0);
            EXPECT_EQ(l.marker_alignment, k.want_scale ? k.alignment : olvan::common::kAlignRight);
            EXPECT_FLOAT_EQ(l.marker_gap, 7.0f);  // no indent without an alignment or a sample
        }
    }
}

// Bullets in Wingdings are measured as the private-use codes Word draws them with; only the
// Wingdings family itself is recoded.
TEST(WordListMarkers, WingdingsMarkersAreMeasuredInTheirOwnCodes) {
    struct Case {
        const char* font;
        uint32_t code;
        uint32_t want;
    };
    for (const Case& c :
         {Case{"Wingdings", 0x25A0, 0xF06E}, Case{"wingdings", 0x25CF, 0xF06C}, Case{"Wingdings", 0x26AA, 0xF06D},
          Case{"Wingdings", 0x2022, 0x2022}, Case{"Wingdings3", 0x25A0, 0x25A0}, Case{"Arial", 0x25A0, 0x25A0}}) {
        TextSpan span = line_test::span("ab", 10.0f, 10.0f);
        span.style.font_name = c.font;
        span.chars[0].unicode = static_cast<int32_t>(c.code);
        span.rebuild_text();
        const std::string before = span.text;
        quarnel::core::encode_wingdings_marker_metric(span);
        const std::string what = std::string(c.font) + " " + std::to_string(c.code);
        EXPECT_EQ(static_cast<uint32_t>(span.chars[0].unicode), c.want) << what;
        EXPECT_EQ(span.chars[1].unicode, 'b') << what;
        // The text follows the codes.
        TextSpan rebuilt = span;
        rebuilt.rebuild_text();
        EXPECT_EQ(span.text, rebuilt.text) << what;
        EXPECT_EQ(span.text == before, c.want == c.code) << what;
    }
}

}  // namespace
