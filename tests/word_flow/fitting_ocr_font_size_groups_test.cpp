// Font-size groups of recognised lines: clustering by the sizes the lines admit, the dominant
// line height of a block, and the split by source size with related groups merged.

#include <gtest/gtest.h>

#include <vector>

#include "formats/word/fitting/ocr_font_size_groups.h"

namespace {

using quarnel::utils::OcrFontSizeEvidence;
using quarnel::utils::OcrFontSizeGroup;
using quarnel::utils::resolve_docx_ocr_dominant_line_box_group;
using quarnel::utils::resolve_docx_ocr_font_size_groups_impl;
using quarnel::utils::resolve_docx_ocr_source_style_groups;
using Members = std::vector<size_t>;

OcrFontSizeEvidence sized(float low, float high, float estimate, int weight) {
    OcrFontSizeEvidence e;
    e.size_min = low;
    e.size_max = high;
    e.has_size_interval = true;
    e.size_estimate = estimate;
    e.glyph_weight = weight;
    return e;
}

OcrFontSizeEvidence with_ink(OcrFontSizeEvidence e, float low, float high) {
    e.ink_extent_min = low;
    e.ink_extent_max = high;
    e.has_ink_extent = true;
    return e;
}

OcrFontSizeEvidence in_block(OcrFontSizeEvidence e, uint64_t block) {
    e.block_id = block;
    e.has_block_id = true;
    return e;
}

OcrFontSizeEvidence with_source(OcrFontSizeEvidence e, float size) {
    e.source_font_size = size;
    return e;
}

OcrFontSizeEvidence line_box(OcrFontSizeEvidence e, float low, float high) {
    e.line_extent_min = low;
    e.line_extent_max = high;
    e.has_line_extent = true;
    e.size_from_ink = true;
    return e;
}

// Without blocks or source sizes the sizes are clustered: the size most glyphs admit wins, then
// the size more lines admit, then the one nearer the lines' estimates; within 0.0001 the smaller.
TEST(OcrFontSizeGroups, ClusteringBySize) {
    struct Case {
        const char* what;
        std::vector<OcrFontSizeEvidence> lines;
        std::vector<std::pair<float, Members>> groups;
    };
    const Case cases[] = {
        {"two sizes",
         {sized(10, 11, 10.8f, 10), sized(10.5f, 11.5f, 11.0f, 10), sized(14, 15, 14.4f, 5)},
         {{11.0f, {0, 1}}, {14.5f, {2}}}},
        {"more glyphs win over more lines",
         {sized(9, 9, 9, 30), sized(12, 12, 12, 10), sized(12, 12, 12, 10)},
         {{9.0f, {0}}, {12.0f, {1, 2}}}},
        {"equal weight and lines: nearer the estimates",
         {sized(10, 10.5f, 10.4f, 4), sized(10, 10.5f, 10.5f, 4)},
         {{10.5f, {0, 1}}}},
        {"a full tie: the smaller size", {sized(10, 10.5f, 10.25f, 4)}, {{10.0f, {0}}}},
        // A line without glyphs never supplies a size, and only joins through its source size.
        {"no glyphs", {sized(10, 10, 10, 5), sized(20, 20, 20, 0)}, {{10.0f, {0}}}},
    };
    for (const Case& c : cases) {
        const std::vector<OcrFontSizeGroup> groups = resolve_docx_ocr_font_size_groups_impl(c.lines, true, true);
        ASSERT_EQ(groups.size(), c.groups.size()) << c.what;
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_FLOAT_EQ(groups[g].font_size, c.groups[g].first) << c.what;
            EXPECT_EQ(groups[g].members, c.groups[g].second) << c.what;
            EXPECT_FALSE(groups[g].from_dominant_line_box) << c.what;
        }
    }
}

// A group takes the lines whose ink is as tall as its core's, and lines printed in the source
// size of its core, though their own size intervals miss its size.
TEST(OcrFontSizeGroups, InkAnchorAndSourceSizeRecruits) {
    const std::vector<OcrFontSizeEvidence> lines = {
        with_ink(sized(11, 11, 11, 20), 7.0f, 7.4f), with_ink(sized(11, 11.5f, 11.2f, 20), 7.1f, 7.5f),
        with_ink(sized(13, 13, 13, 3), 7.2f, 7.3f),  // its interval misses 11, its ink does not
        with_source(sized(16, 16, 16, 0), 11.0f),    // no glyphs: joins by the core's source size
    };
    std::vector<OcrFontSizeEvidence> sourced = lines;
    sourced[0] = with_source(sourced[0], 11.0f);
    sourced[3].has_ink_extent = true;  // needs the anchor's ink to join
    sourced[3].ink_extent_min = 7.2f;
    sourced[3].ink_extent_max = 7.3f;
    const auto groups = resolve_docx_ocr_font_size_groups_impl(sourced, false, false);
    ASSERT_FALSE(groups.empty());
    EXPECT_FLOAT_EQ(groups[0].font_size, 11.0f);
    EXPECT_EQ(groups[0].members, (Members{0, 1, 2, 3}));
}

TEST(OcrFontSizeGroups, DominantLineBoxOfABlock) {
    // Two lines whose line extents hold each other's centre: one group of both, at the half-point
    // weighted median of their estimates.
    {
        const std::vector<OcrFontSizeEvidence> lines = {line_box(sized(10, 11, 10.3f, 10), 12.0f, 14.0f),
                                                        line_box(sized(10, 11, 10.9f, 30), 12.5f, 14.5f)};
        const auto group = resolve_docx_ocr_dominant_line_box_group(lines);
        ASSERT_TRUE(group.has_value());
        EXPECT_TRUE(group->from_dominant_line_box);
        EXPECT_EQ(group->members, (Members{0, 1}));
        EXPECT_FLOAT_EQ(group->font_size, 11.0f);
    }
    // Three lines of pairwise disjoint extents: no height holds a majority.
    {
        const std::vector<OcrFontSizeEvidence> lines = {line_box(sized(10, 11, 10, 5), 10, 11),
                                                        line_box(sized(10, 11, 10, 5), 12, 13),
                                                        line_box(sized(10, 11, 10, 5), 14, 15)};
        EXPECT_FALSE(resolve_docx_ocr_dominant_line_box_group(lines).has_value());
    }
    // A member whose extent misses the dominant height stays in the group, its estimate out of
    // the median; the block's group comes first in the partition.
    {
        const std::vector<OcrFontSizeEvidence> lines = {
            in_block(line_box(sized(10, 11, 10.0f, 10), 12.0f, 14.0f), 4),
            in_block(line_box(sized(10, 11, 10.0f, 10), 12.5f, 14.5f), 4),
            in_block(line_box(sized(20, 21, 30.0f, 90), 30.0f, 31.0f), 4),
        };
        const auto group = resolve_docx_ocr_dominant_line_box_group(lines);
        ASSERT_TRUE(group.has_value());
        EXPECT_EQ(group->members, (Members{0, 1, 2}));
        EXPECT_FLOAT_EQ(group->font_size, 10.0f);
        const auto groups = resolve_docx_ocr_font_size_groups_impl(lines, true, true);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(groups[0].from_dominant_line_box);
    }
}

// Source sizes a point apart share a window; 10 and 11.5 in one block with overlapping ink are
// one style only when their ink heights agree within a quarter point; lines without a source size
// are a group of their own, never merged.
TEST(OcrFontSizeGroups, SourceStyleGroups) {
    struct Case {
        const char* what;
        std::vector<OcrFontSizeEvidence> lines;
        std::vector<Members> groups;
    };
    const auto line = [](float source, float ink_low, float ink_high) {
        return in_block(with_ink(with_source(sized(10, 12, 11, 5), source), ink_low, ink_high), 9);
    };
    const Case cases[] = {
        {"one window", {line(10, 7, 7.4f), line(11, 7, 7.4f)}, {{0, 1}}},
        {"far ink centres", {line(10, 7, 7.4f), line(11.5f, 7.3f, 8.0f)}, {{0}, {1}}},
        {"near ink centres", {line(10, 7, 7.4f), line(11.5f, 7.1f, 7.5f)}, {{0, 1}}},
        {"no source size", {line(10, 7, 7.4f), line(0, 7, 7.4f)}, {{0}, {1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_docx_ocr_source_style_groups(c.lines), c.groups) << c.what;
    EXPECT_TRUE(resolve_docx_ocr_source_style_groups({}).empty());
    EXPECT_TRUE(resolve_docx_ocr_font_size_groups_impl({}, true, true).empty());
}

}  // namespace
