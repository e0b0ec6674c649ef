// Path-derived text styles: strokes from vector lines, bullet markers from small shapes, and
// span styles from fills, strokes and links.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;

// A line of 12-point text from y 100 to 112.
TextLine text_line(const std::string& text = "a word here", float x = 0) {
    TextLine l;
    l.spans = {make_span({text, x, 100, 12, 6})};
    l.cleanup(false);
    return l;
}

PathObject horizontal_rule(float left, float right, float y, float width = 1.0f) {
    PathObject p;
    p.shape_type = kShapeLine;
    p.is_stroked = true;
    p.line_width = width;
    p.stroke_color = Color{200, 0, 0, 255};
    p.commands = {PathCommand{kPathMoveTo, {{right, y}}}, PathCommand{kPathLineTo, {{left, y}}}};
    p.bounds = Rect(left, y - width / 2, right, y + width / 2);
    return p;
}

TEST(PathStrokes, StrikeOutUnderlineOrNothing) {
    struct Case {
        PathObject path;
        int type;  // 0: no stroke
        const char* what;
    };
    const Case cases[] = {
        {horizontal_rule(0, 24, 106), kShapeStrikeOut, "through the middle"},
        {horizontal_rule(0, 24, 111), kShapeUnderline, "at the foot"},
        {horizontal_rule(0, 24, 113.5f), kShapeUnderline, "up to 2 points below"},
        {horizontal_rule(0, 24, 130), 0, "well below"},
        {horizontal_rule(0, 24, 106, 4), 0, "thicker than 0.8 of the band"},
        {horizontal_rule(-3, 7, 106), 0, "7 of 10 points over the line"},
        {horizontal_rule(-2, 8, 106), kShapeStrikeOut, "8 of 10 points over the line"},
        {horizontal_rule(-3, 7, 111), kShapeUnderline, "7 of 10 suffice for an underline"},
    };
    for (const Case& c : cases) {
        std::vector<TextLine> lines{text_line()};
        std::vector<Stroke> strokes;
        std::vector<PathObject> paths{c.path};
        int reported = 0;
        QELAlgorithm::match_path_stroke_new(lines, strokes, paths, 2.0f, [&](const PathObject&, int reason) {
            EXPECT_EQ(reason, QELAlgorithm::kConsumedAsTextStroke);
            ++reported;
        });
        if (c.type == 0) {
            EXPECT_TRUE(strokes.empty()) << c.what;
            EXPECT_EQ(paths.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(strokes.size(), 1u) << c.what;
        EXPECT_EQ(strokes[0].shape_type, c.type) << c.what;
        EXPECT_EQ(strokes[0].rect.top, 100.0f) << c.what;
        EXPECT_EQ(strokes[0].rect.bottom, 112.0f) << c.what;
        EXPECT_LE(strokes[0].start.x, strokes[0].end.x) << c.what;
        EXPECT_EQ(strokes[0].color, (Color{200, 0, 0, 255})) << c.what;
        EXPECT_TRUE(paths.empty()) << c.what;
        EXPECT_EQ(reported, 1) << c.what;
    }
    // A rule touching another path is part of a drawing.
    std::vector<TextLine> lines{text_line()};
    std::vector<Stroke> strokes;
    PathObject box;
    box.bounds = Rect(23, 100, 40, 120);
    std::vector<PathObject> paths{horizontal_rule(0, 24, 106), box};
    QELAlgorithm::match_path_stroke_new(lines, strokes, paths, 2.0f, nullptr);
    EXPECT_TRUE(strokes.empty());
}

TEST(PathBullets, SmallFilledShapeBecomesMarker) {
    auto square = [](float left, float size) {
        PathObject p;
        p.is_filled = true;
        p.fill_color = Color{0, 0, 200, 255};
        p.bounds = Rect(left, 103, left + size, 103 + size);
        return p;
    };
    struct Case {
        PathObject path;
        bool adopted;
    };
    const Case cases[] = {{square(93, 4), true}, {square(86, 4), false}, {square(80, 10), false}};
    for (const Case& c : cases) {
        std::vector<TextLine> lines{text_line("item", 100)};
        lines[0].spans[0].style.font_size = 10;
        std::vector<PathObject> paths{c.path};
        QELAlgorithm::adopt_path_bullet_markers(lines, paths, nullptr);
        EXPECT_EQ(paths.empty(), c.adopted);
        if (!c.adopted) continue;
        ASSERT_EQ(lines[0].spans.size(), 2u);
        const TextSpan& marker = lines[0].spans[0];
        EXPECT_EQ(marker.text, "\xE2\x96\xAA");
        EXPECT_EQ(marker.style.text_color, (Color{0, 0, 200, 255}));
        EXPECT_TRUE(marker.chars[0].keep);
        EXPECT_FLOAT_EQ(lines[0].bbox.left, 93.0f);
    }
}

TEST(ShapeStyles, HighlightCutsTheMiddleWord) {
    std::vector<TextLine> lines{text_line("one two six")};  // glyphs of 6: "two" at [24, 42]
    lines[0].spans[0].angle = 0.0005f;                      // slightly rotated: pieces keep it
    lines[0].spans[0].is_tab = true;
    std::vector<Fill> fills{Fill{Rect(24, 98, 42, 114), kShapeHighlight, Color{255, 255, 0, 255}}};
    std::vector<Stroke> strokes;
    std::vector<Hyperlink> links;
    QELAlgorithm::parse_shapes_to_text_style(lines, fills, strokes, links);
    ASSERT_EQ(lines[0].spans.size(), 3u);
    int highlighted = 0;
    int tabs = 0;
    for (const auto& s : lines[0].spans) {
        EXPECT_FLOAT_EQ(s.angle, 0.0005f);
        tabs += s.is_tab;
        if (s.style.has_background) {
            ++highlighted;
            EXPECT_EQ(s.text, "two ");  // the span cut takes glyphs up to 3 points past the edge
        }
    }
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(tabs, 1);
    // Blank pieces at the edges joined their neighbours.
    EXPECT_EQ(lines[0].get_text().size(), std::string("one two six").size());
}

TEST(ShapeStyles, LinksStrokesAndNothingToDo) {
    std::vector<TextLine> lines{text_line("link")};
    std::vector<Fill> fills;
    std::vector<Stroke> strokes{Stroke{Rect(0, 100, 24, 112), kShapeUnderline, Color{0, 0, 255, 255}, 1, {}, {}}};
    Hyperlink internal;
    internal.rect = Rect(0, 100, 24, 112);
    internal.dest_page = 3;
    internal.dest_x = 72.25f;
    internal.dest_y = 700.125f;
    std::vector<Hyperlink> links{internal};
    QELAlgorithm::parse_shapes_to_text_style(lines, fills, strokes, links);
    ASSERT_EQ(lines[0].spans.size(), 1u);
    EXPECT_TRUE(lines[0].spans[0].style.underline);
    EXPECT_TRUE(lines[0].spans[0].style.internal_link);
    EXPECT_EQ(lines[0].spans[0].style.link_anchor, "_bookmark_3_72.25_700.125");

    // Without shapes the lines are not touched, not even cleaned up.
    std::vector<TextLine> untouched{text_line("x")};
    untouched[0].bbox = Rect(1, 2, 3, 4);
    strokes.clear();
    links.clear();
    QELAlgorithm::parse_shapes_to_text_style(untouched, fills, strokes, links);
    EXPECT_EQ(untouched[0].bbox, Rect(1, 2, 3, 4));
}

// Rules that touch another path (its box widened by a point) are parts of a drawing, whatever the
// order of the paths and however far apart their left edges lie; the others become strokes of their
// lines.
TEST(PathStrokes, RulesTouchingOtherPathsAgreeWithAScanOfEveryPair) {
    auto widened = [](const Rect& r, float t) { return Rect(r.left - t, r.top - t, r.right + t, r.bottom + t); };
    std::vector<TextLine> lines;
    std::vector<PathObject> paths;
    auto box = [](float l, float t, float r, float b) {
        PathObject p;
        p.bounds = Rect(l, t, r, b);
        return p;
    };
    for (int i = 0; i < 6; ++i) {
        const float top = 100.0f + 30.0f * i;
        TextLine l;
        l.spans = {make_span({"a word here", 0, top, 12, 6})};
        l.cleanup(false);
        lines.push_back(l);
        paths.push_back(horizontal_rule(2, 12, top + 6));
    }
    paths.push_back(box(12.8f, 136, 20, 140));      // within a point of the second rule
    paths.push_back(box(-500, 167.3f, 3, 168.3f));  // far to the left, reaches the third
    paths.push_back(box(13, 196, 13, 196));         // an empty box: widened, it only touches the fourth
    const float nan = std::numeric_limits<float>::quiet_NaN();
    paths.push_back(box(nan, 225, 14, 227));    // a box that is no number by the fifth
    paths.push_back(box(13.2f, 255, 20, 257));  // more than a point from the sixth
    for (int i = 0; i < 40; ++i) paths.push_back(box(300 + 5 * i, 400, 302 + 5 * i, 402));  // apart

    std::vector<bool> grouped(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = i + 1; j < paths.size(); ++j)
            if (paths[i].bounds.intersect(widened(paths[j].bounds, 1.0f), 0.0f)) grouped[i] = grouped[j] = true;
    std::vector<float> want;
    for (std::size_t i = 0; i < 6; ++i)
        if (!grouped[i]) want.push_back(paths[i].bounds.top);

    std::vector<Stroke> strokes;
    QELAlgorithm::match_path_stroke_new(lines, strokes, paths, 2.0f, nullptr);
    std::vector<float> got;
    for (const Stroke& s : strokes) got.push_back(s.rect.top + 5.5f);  // the rule lies 5.5 below its line's top
    EXPECT_EQ(got, want);
    EXPECT_EQ(want, (std::vector<float>{105.5f, 195.5f, 225.5f, 255.5f}));
}

}  // namespace
