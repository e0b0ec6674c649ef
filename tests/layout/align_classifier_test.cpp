// Paragraph alignment classifier: the decision cascade on hand-built paragraphs, its robust
// statistics, the side decision and the one-line three-zone rules.

#include <gtest/gtest.h>

#include <limits>

#include "layout/align_utils.h"
#include "paragraph_fixtures.h"

namespace {

using namespace paragraph_test;
using quarnel::utils::AlignSettings;
using quarnel::utils::QelAlignUtils;

const Rect kColumn(100.0f, 50.0f, 500.0f, 800.0f);  // 400 points wide

AlignmentType classify(const TextObject& text, const AlignSettings& settings = AlignSettings{}) {
    return quarnel::utils::parse_alignment_optimized(kColumn, text, settings, false).alignment;
}

struct BlockCase {
    const char* name;
    std::vector<std::pair<float, float>> edges;
    AlignmentType expected;
};

TEST(AlignClassifier, BlocksOfThreeOrMoreLines) {
    const std::vector<BlockCase> cases = {
        {"justified, short last line", {{100, 500}, {100, 500}, {100, 500}, {100, 500}, {100, 250}}, kAlignJustify},
        {"justified, first-line indent", {{120, 500}, {100, 500}, {100, 499}, {100, 500}, {100, 300}}, kAlignJustify},
        {"centred title", {{150, 450}, {200, 400}, {240, 360}}, kAlignCenter},
        {"centred, two short centred tail lines",
         {{110, 490}, {112, 488}, {110, 490}, {200, 400}, {250, 350}},
         kAlignCenter},
        {"right-aligned dates", {{380, 500}, {350, 500}, {400, 500}, {330, 500}}, kAlignRight},
        {"left, ragged right", {{100, 480}, {100, 420}, {100, 460}, {100, 390}, {100, 300}}, kAlignLeft},
        {"justified body, short last line flush left, narrower body than the column",
         {{100, 440}, {100, 440}, {100, 441}, {100, 200}},
         kAlignJustify},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(block_lr(c.edges)), c.expected) << c.name;
    }
}

TEST(AlignClassifier, OneSidedOutlierInAStraightBlockIsJustified) {
    // Ten straight lines in a 400-point column, one of them starting 20 points in.
    std::vector<std::pair<float, float>> edges(10, {100.0f, 500.0f});
    edges[4] = {120.0f, 500.0f};
    edges.back() = {100.0f, 380.0f};
    EXPECT_EQ(classify(block_lr(edges)), kAlignJustify);
}

TEST(AlignClassifier, TwoLineRule) {
    const std::vector<BlockCase> cases = {
        {"both flush left, first line full", {{100, 500}, {100, 300}}, kAlignJustify},
        {"both flush left, first line short", {{100, 400}, {100, 300}}, kAlignLeft},
        {"flush right only", {{300, 500}, {350, 500}}, kAlignRight},
        {"two short centred lines", {{250, 350}, {260, 340}}, kAlignCenter},
        {"indented first line, full width", {{130, 500}, {100, 420}}, kAlignJustify},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(block_lr(c.edges)), c.expected) << c.name;
}

// Description entries: a term set in the margin starts the first line (or the first two, when a
// second term is stacked under it) left of the body, whose lines share one left edge. Such a
// paragraph is left-aligned or justified with a hanging first line, never centred or right-aligned,
// whatever the number of lines.
TEST(AlignClassifier, HangingFirstLinesStayOnTheLeft) {
    const std::vector<BlockCase> cases = {
        {"justified body, term 30 pt left",
         {{100, 500}, {130, 500}, {130, 500}, {130, 500}, {130, 300}},
         kAlignJustify},
        {"ragged body, term 30 pt left", {{100, 470}, {130, 480}, {130, 455}, {130, 490}, {130, 300}}, kAlignLeft},
        {"justified body, two stacked terms",
         {{100, 500}, {108, 500}, {145, 500}, {145, 500}, {145, 500}, {145, 320}},
         kAlignJustify},
        {"justified body, term column of 60 pt", {{100, 500}, {160, 500}, {160, 500}, {160, 400}}, kAlignJustify},
        {"justified body, term column of 100 pt", {{100, 500}, {200, 500}, {200, 500}, {200, 400}}, kAlignJustify},
        {"justified body of three lines, term 14 pt left", {{100, 500}, {114, 500}, {114, 420}}, kAlignJustify},
        {"two lines, both flush right, first line hanging", {{100, 500}, {108, 500}}, kAlignJustify},
        {"two lines, ragged, first line hanging", {{100, 470}, {130, 400}}, kAlignLeft},
        {"two lines after a run-in heading: first line flush right, last flush left",
         {{210, 500}, {100, 346}},
         kAlignJustify},
        {"two lines after a run-in heading, ragged", {{210, 470}, {100, 346}}, kAlignLeft},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(block_lr(c.edges)), c.expected) << c.name;

    // Still right-aligned and centred: ragged left edges with no shared body edge.
    const std::vector<BlockCase> others = {
        {"right-aligned, longer second line", {{350, 500}, {300, 500}}, kAlignRight},
        {"right-aligned address", {{330, 500}, {380, 500}, {300, 500}, {360, 500}}, kAlignRight},
        {"centred, long first line", {{120, 480}, {200, 400}, {220, 380}}, kAlignCenter},
    };
    for (const auto& c : others) EXPECT_EQ(classify(block_lr(c.edges)), c.expected) << c.name;

    // A command entry whose column is a narrow band inside it (found between the command names in
    // the margin and their descriptions): judged in the band the entry fills, not clamped into
    // the column, where every line would look flush on both edges.
    const Rect band(168.0f, 50.0f, 193.0f, 800.0f);
    const TextObject entry = block_lr({{93, 219}, {147, 293}, {145, 498}, {145, 498}, {145, 495}});
    const AlignmentType a = quarnel::utils::parse_alignment_optimized(band, entry, AlignSettings{}, false).alignment;
    EXPECT_TRUE(a == kAlignLeft || a == kAlignJustify) << a;
}

TEST(AlignClassifier, OrderedListPairIsJudgedFromItsOwnLeftEdge) {
    // A numbered item indented 40 points: both lines start at the band's left edge.
    const TextObject item = block_lr({{140, 500}, {140, 360}}, kOrderedList);
    EXPECT_EQ(classify(item), kAlignJustify);
    const TextObject paragraph = block_lr({{140, 500}, {140, 360}});
    EXPECT_EQ(classify(paragraph), kAlignJustify);  // right flush, indent <= 15 %: own band too
}

TEST(AlignClassifier, OneLineParagraphs) {
    const TextObject centred = block_lr({{200, 400}});
    EXPECT_EQ(classify(centred), kAlignLeft);  // one line is left unless asked to analyse it

    AlignSettings analyse;
    analyse.classify_single_lines = true;
    EXPECT_EQ(classify(centred, analyse), kAlignCenter);
    EXPECT_EQ(classify(block_lr({{100, 300}}), analyse), kAlignLeft);
    EXPECT_EQ(classify(block_lr({{100, 500}}), analyse), kAlignJustify);
    EXPECT_EQ(classify(block_lr({{300, 500}}), analyse), kAlignRight);
}

TEST(AlignClassifier, EmptyParagraphReportsNoneWithTheSpacesOfItsRect) {
    TextObject empty;
    empty.rect = Rect(130.0f, 60.0f, 450.0f, 80.0f);
    const auto d = quarnel::utils::parse_alignment_optimized(kColumn, empty, AlignSettings{}, false);
    EXPECT_EQ(d.alignment, kAlignNone);
    EXPECT_FLOAT_EQ(d.left_space, 30.0f);
    EXPECT_FLOAT_EQ(d.right_space, 50.0f);
    EXPECT_FALSE(d.fills_width);
}

TEST(AlignClassifier, SpacesComeFromVisibleGlyphsNotTrailingBlanks) {
    // A trailing run of spaces must not widen the line.
    TextObject text = block_of(
        {line_of({span_at("abc def", 150, 100), span_at("    ", 185, 100)}), line_of({span_at("ghi", 150, 114)})});
    const auto d = quarnel::utils::parse_alignment_optimized(kColumn, text, AlignSettings{}, false);
    EXPECT_FLOAT_EQ(d.left_space, 50.0f);
    EXPECT_FLOAT_EQ(d.right_space, 500.0f - 185.0f);
}

TEST(AlignClassifier, MedianAndMad) {
    EXPECT_FLOAT_EQ(*QelAlignUtils::median_local({4, 1, 3, 2}), 2.5f);
    EXPECT_FLOAT_EQ(*QelAlignUtils::median_local({5, 1, 3}), 3.0f);
    EXPECT_FALSE(QelAlignUtils::median_local({}).has_value());
    EXPECT_FLOAT_EQ(QelAlignUtils::mad_local({1, 2, 3, 4}, 2.5f), 1.0f);
    EXPECT_FLOAT_EQ(QelAlignUtils::mad_local({}, 2.0f), 0.0f);
}

TEST(AlignClassifier, TrimStatisticsClampAndTrim) {
    const QelAlignUtils classifier{AlignSettings{}};
    QelAlignUtils::RunContext ctx;
    ctx.column_rect = &kColumn;
    ctx.line_count = 10;
    ctx.column_width = 400.0f;
    // One left edge outside the column (clamped) and one far inside (trimmed away).
    ctx.lefts = {90, 100, 100, 101, 100, 100, 100, 100, 100, 160};
    ctx.rights = {500, 500, 500, 500, 500, 500, 500, 500, 500, 500};
    ctx.centers = ctx.lefts;
    classifier.compute_trim_stats(ctx);
    EXPECT_FLOAT_EQ(ctx.median_left, 100.0f);
    EXPECT_FLOAT_EQ(ctx.range_left, 1.0f);
    EXPECT_TRUE(ctx.left_stable);
    EXPECT_FLOAT_EQ(ctx.lefts[0], 90.0f);  // the raw list keeps its value

    // Four values are never trimmed.
    ctx.line_count = 4;
    ctx.lefts = {100, 100, 100, 130};
    ctx.rights = {500, 500, 500, 500};
    ctx.centers = ctx.lefts;
    classifier.compute_trim_stats(ctx);
    EXPECT_FLOAT_EQ(ctx.range_left, 30.0f);
    EXPECT_FALSE(ctx.left_stable);  // four lines need both the MAD and the range test
}

TEST(AlignClassifier, FirstLineIndentDetection) {
    const QelAlignUtils classifier{AlignSettings{}};
    auto detect = [&](float first_left) {
        QelAlignUtils::RunContext ctx;
        ctx.column_rect = &kColumn;
        ctx.line_count = 2;
        ctx.column_width = 400.0f;
        ctx.lefts = {first_left, 100.0f};
        ctx.rights = {480.0f, 480.0f};
        classifier.detect_first_line_indent(ctx);
        return ctx.has_first_line_indent;
    };
    EXPECT_TRUE(detect(120.0f));   // 5 % of the column
    EXPECT_FALSE(detect(180.0f));  // 20 %: two lines cannot prove it
    EXPECT_FALSE(detect(102.0f));  // below 1 %
}

struct SideCase {
    const char* name;
    bool left_stable, right_stable, center_stable, tab_gap;
    float range_left, mad_left, range_right, mad_right;
    float median_left, median_right;
    bool allow_none;
    AlignmentType expected;
};

TEST(AlignClassifier, FinalSideDecision) {
    const std::vector<SideCase> cases = {
        {"left only", true, false, false, false, 2, 1, 30, 9, 100, 450, true, kAlignLeft},
        {"right only", false, true, false, false, 30, 9, 2, 1, 150, 500, true, kAlignRight},
        {"centres only", false, false, true, false, 30, 9, 30, 9, 150, 450, true, kAlignCenter},
        {"nothing, tab gap", false, false, false, true, 30, 9, 30, 9, 150, 450, true, kAlignLeft},
        {"nothing", false, false, false, false, 30, 9, 30, 9, 150, 450, true, kAlignNone},
        {"both, right clearly steadier", true, true, false, false, 8, 2.5f, 0, 0, 110, 500, true, kAlignRight},
        {"both, equal, symmetric gaps", true, true, false, false, 2, 1, 2, 1, 150, 450, true, kAlignNone},
        {"both, equal, symmetric, none not allowed", true, true, false, false, 2, 1, 2, 1, 150, 450, false, kAlignLeft},
        {"both, equal, larger left gap", true, true, false, false, 2, 1, 2, 1, 180, 450, true, kAlignRight},
    };
    for (const auto& c : cases) {
        AlignSettings s;
        s.none_on_symmetric_flush = c.allow_none;
        const QelAlignUtils classifier(s);
        QelAlignUtils::RunContext ctx;
        ctx.column_rect = &kColumn;
        ctx.column_width = 400.0f;
        ctx.left_stable = c.left_stable;
        ctx.right_stable = c.right_stable;
        ctx.center_stable = c.center_stable;
        ctx.has_tab_gap = c.tab_gap;
        ctx.range_left = c.range_left;
        ctx.mad_left = c.mad_left;
        ctx.range_right = c.range_right;
        ctx.mad_right = c.mad_right;
        ctx.median_left = c.median_left;
        ctx.median_right = c.median_right;
        EXPECT_EQ(classifier.final_side_decision(ctx), c.expected) << c.name;
    }
}

TEST(AlignClassifier, CentreWindowScore) {
    // Five lines, four of them centred exactly on the column centre with equal side gaps.
    const QelAlignUtils classifier{AlignSettings{}};
    const std::vector<float> lefts = {200, 200, 200, 200, 100};
    const std::vector<float> rights = {400, 400, 400, 400, 480};
    const std::vector<float> centers = {300, 300, 300, 300, 290};
    const std::vector<float> widths = {200, 200, 200, 200, 380};
    const QelAlignUtils::CenterSubsetContext ctx{centers, lefts,  rights, widths,    &kColumn,
                                                 400.0f,  380.0f, 5,      classifier};
    const std::vector<float> offsets = {0, 0, 0, 0, -0.025f};
    const std::vector<int> order = {4, 0, 1, 2, 3};
    const auto window = QelAlignUtils::evaluate_center_window_local(1, 5, order, offsets, ctx);
    EXPECT_NEAR(window.score, 0.45f + 0.35f * 0.8f + 0.15f, 1e-5f);
    // A window of two lines never counts.
    EXPECT_LT(QelAlignUtils::evaluate_center_window_local(1, 3, order, offsets, ctx).score, 0.0f);
}

struct ZoneCase {
    const char* name;
    float cell_width;
    float left, right;
    AlignmentType expected;
    bool fills;
};

TEST(AlignClassifier, ThreeZoneCellRules) {
    AlignSettings excel;
    excel.zone_centre_band = 1.0f / 6.0f;
    excel.zone_single_line_by_cell = true;
    const std::vector<ZoneCase> cases = {
        {"centre at 55 %", 100, 30, 80, kAlignCenter, false},
        {"centre at 42 % of a wide cell", 100, 22, 62, kAlignLeft, false},
        {"centre at 42 % of a narrow cell", 20, 6.4f, 10.4f, kAlignCenter, false},
        {"fills the cell", 100, 2, 98, kAlignLeft, true},
        {"touches only the right side", 200, 105, 195, kAlignRight, false},
        {"touches only the right side, wide", 200, 30, 195, kAlignLeft, false},
    };
    for (const auto& c : cases) {
        const Rect cell(0.0f, 0.0f, c.cell_width, 30.0f);
        const float size = c.cell_width <= 20.0f ? 2.0f : 10.0f;
        TextObject text = block_of({line_of({filled_span(c.left, c.right, 5.0f, size)})});
        const auto d = quarnel::utils::parse_alignment_three_zone(cell, text, excel, false);
        EXPECT_EQ(d.alignment, c.expected) << c.name;
        EXPECT_EQ(d.fills_width, c.fills) << c.name;
    }
    // A value in a cell narrower than three font sizes with nearly equal gaps is centred.
    const Rect tiny(0.0f, 0.0f, 25.0f, 30.0f);
    TextObject value = block_of({line_of({filled_span(1.0f, 20.0f, 5.0f, 10.0f)})});
    EXPECT_EQ(quarnel::utils::parse_alignment_three_zone(tiny, value, excel, false).alignment, kAlignCenter);
}

TEST(AlignClassifier, ThreeZoneWithoutCellRules) {
    const AlignSettings defaults;
    const Rect column(0.0f, 0.0f, 400.0f, 300.0f);
    auto decide = [&](float left, float right) {
        TextObject text = block_of({line_of({filled_span(left, right, 5.0f)})});
        return quarnel::utils::parse_alignment_three_zone(column, text, defaults, false).alignment;
    };
    EXPECT_EQ(decide(140.0f, 340.0f), kAlignRight);   // centre at 60 %
    EXPECT_EQ(decide(104.0f, 304.0f), kAlignCenter);  // centre at 51 %
    EXPECT_EQ(decide(20.0f, 220.0f), kAlignLeft);
    EXPECT_EQ(decide(2.0f, 390.0f), kAlignLeft);  // wide, touching the left side
    // Two lines are classified like every other paragraph.
    TextObject two = block_of({line_lr(0, 400, 5), line_lr(0, 200, 19)});
    EXPECT_EQ(quarnel::utils::parse_alignment_three_zone(column, two, defaults, false).alignment,
              quarnel::utils::parse_alignment_optimized(column, two, defaults, false).alignment);
}

}  // namespace
