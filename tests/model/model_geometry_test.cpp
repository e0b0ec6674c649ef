#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "model_fixtures.h"

using namespace olvan::common;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(RectTest, ValidityRule) {
    struct Case {
        Rect r;
        bool valid;
    } cases[] = {
        {Rect(0, 0, 0, 0), false},       {Rect(5, 0, 5, 10), false},  // left == right
        {Rect(0, 10, 10, 10), false},                                 // bottom == top
        {Rect(0, 10, 10, 5), false},                                  // bottom above top
        {Rect(-1.5f, 0, 10, 10), false}, {Rect(0, -1.5f, 10, 10), false}, {Rect(kNaN, 0, 10, 10), false},
        {Rect(0, 0, 10, kNaN), false},   {Rect(-1, -1, 5, 5), true},      {Rect(10, 20, 30, 40), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.is_valid(), c.valid) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
    }
}

TEST(RectTest, UnionRect) {
    const Rect a(10, 10, 20, 20);
    const Rect invalid(50, 50, 40, 60);  // right < left, non-zero
    struct Case {
        Rect self, other;
        bool force;
        Rect expect;
    } cases[] = {
        {a, invalid, false, a},                    // invalid other ignored
        {a, invalid, true, Rect(10, 10, 40, 60)},  // forced: invalid edges take part
        {Rect(), a, false, a},                     // zero start takes other
        {Rect(), a, true, a},
        {invalid, a, false, a},  // invalid self replaced
        {a, Rect(0, 15, 15, 30), false, Rect(0, 10, 20, 30)},
    };
    for (const auto& c : cases) {
        Rect r = c.self;
        r.union_rect(c.other, c.force);
        EXPECT_EQ(r, c.expect);
    }
}

TEST(RectTest, IntersectToleranceAndTouching) {
    const Rect a(0, 0, 10, 10);
    const Rect sharing_edge(10, 0, 20, 10);
    EXPECT_FALSE(a.intersect(sharing_edge, 0.0f));
    EXPECT_TRUE(a.intersect(sharing_edge, 0.01f));
    // A zero-width rect on the shared edge touches, which counts for an invalid rect.
    const Rect line_on_edge(10, 2, 10, 8);
    EXPECT_TRUE(a.intersect(line_on_edge, 0.0f));
    EXPECT_TRUE(line_on_edge.intersect(a, 0.0f));
    EXPECT_FALSE(a.intersect(Rect(11, 2, 11, 8), 0.0f));
    EXPECT_TRUE(a.intersect(Rect(5, 5, 15, 15), 0.0f));
}

TEST(RectTest, ContainAndVerticalOverlap) {
    const Rect a(0, 0, 10, 10);
    EXPECT_TRUE(a.contain_rect(Rect(0, 0, 10, 10)));
    EXPECT_FALSE(a.contain_rect(Rect(0, 0, 10.5f, 10)));
    EXPECT_TRUE(a.is_overlap_on_y(Rect(100, 5, 110, 20)));
    EXPECT_FALSE(a.is_overlap_on_y(Rect(100, 10, 110, 20)));
}

TEST(AngleTest, NormalisedIntoOneTurn) {
    const float pi = std::numbers::pi_v<float>;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float radians;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {6.3f, 6.3f - 2.0f * pi},  // just past a turn wraps to a small angle, not to 359 degrees
        {-pi / 2.0f, 1.5f * pi},   // clockwise quarter turn
        {-0.25f, 2.0f * pi - 0.25f},
        {2.0f * pi, 0.0f},
        {4.0f * pi, 0.0f},
        {-6.0f * pi, 0.0f},
        {7.0f * pi, pi},
        {-1e-9f, 0.0f},  // too close to a full turn to tell from none
        {kNaN, 0.0f},
        {inf, 0.0f},
        {-inf, 0.0f},
    };
    for (const Case& c : cases) {
        const float r = normalize_angle_radians(c.radians);
        EXPECT_NEAR(r, c.expected, 1e-5f) << c.radians;
        EXPECT_GE(r, 0.0f) << c.radians;
        EXPECT_LT(r, 2.0f * pi) << c.radians;
    }
    struct DegreeCase {
        float degrees;
        float expected;
    };
    const DegreeCase degrees[] = {{370.0f, 10.0f}, {-90.0f, 270.0f}, {720.0f, 0.0f}, {359.5f, 359.5f}, {kNaN, 0.0f}};
    for (const DegreeCase& c : degrees) EXPECT_NEAR(normalize_angle_degrees(c.degrees), c.expected, 1e-4f) << c.degrees;
}

TEST(MatrixTest, RotateAndConcatenate) {
    Matrix m;
    m.Rotate(static_cast<float>(std::numbers::pi / 2));
    EXPECT_NEAR(m.a, 0.0f, 1e-6);
    EXPECT_NEAR(m.b, 1.0f, 1e-6);
    EXPECT_NEAR(m.c, -1.0f, 1e-6);
    EXPECT_NEAR(m.d, 0.0f, 1e-6);

    // Translate then scale: applying the product equals applying them in order.
    Matrix t(1, 0, 0, 1, 5, 7);
    const Matrix s(2, 0, 0, 3, 0, 0);
    t *= s;
    const Point p = t.transform(Point{1, 1});
    EXPECT_FLOAT_EQ(p.x, 12.0f);
    EXPECT_FLOAT_EQ(p.y, 24.0f);
}

TEST(StyleTest, DefaultsAndEquality) {
    Style a;
    Style b;
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(a.font_size, 12.0f);
    EXPECT_EQ(a.horizontal_scale, 100);
    EXPECT_FLOAT_EQ(a.line_height, 1.0f);
    EXPECT_EQ(a.text_color, (Color{0, 0, 0, 255}));
    EXPECT_EQ(a.language, kFontLanguageLatin);

    b.extra_texts_tail[9] = "x";  // the last string slot takes part
    EXPECT_NE(a, b);
    b = a;
    b.aux_flag_3 = true;
    EXPECT_NE(a, b);
    b = a;
    b.font_size = std::numeric_limits<float>::quiet_NaN();
    Style c = b;
    EXPECT_NE(b, c);  // NaN never equal

    // The Word fitting's mark beside the spacing is no part of the style's value; the spacing
    // itself is.
    b = a;
    b.spacing_fixed = true;
    EXPECT_EQ(a, b);
    b.char_spacing = 0.5f;
    EXPECT_NE(a, b);
    b = a;
    b.baseline_shift = 1.0f;  // the field after the mark still takes part
    EXPECT_NE(a, b);

    // Equal styles hash alike, so sets of styles de-duplicate.
    Document doc;
    doc.styles.insert(a);
    doc.styles.insert(Style{});
    EXPECT_EQ(doc.styles.size(), 1u);
}

// Every flag, number, colour, language and named text of a style takes part in its equality, and
// texts of one length differ by their characters.
TEST(StyleTest, EveryFieldTakesPartInEquality) {
    const std::vector<void (*)(Style&)> changes = {
        [](Style& s) { s.aux_flag_0 = true; },
        [](Style& s) { s.aux_flag_1 = true; },
        [](Style& s) { s.aux_flag_2 = true; },
        [](Style& s) { s.underline = true; },
        [](Style& s) { s.strike_out = true; },
        [](Style& s) { s.wavy_underline = true; },
        [](Style& s) { s.has_background = true; },
        [](Style& s) { s.bold = true; },
        [](Style& s) { s.italic = true; },
        [](Style& s) { s.hyperlink = true; },
        [](Style& s) { s.internal_link = true; },
        [](Style& s) { s.superscript = true; },
        [](Style& s) { s.subscript = true; },
        [](Style& s) { s.is_line_end_hyphen = true; },
        [](Style& s) { s.right_to_left = true; },
        [](Style& s) { s.aux_flag_3 = true; },
        [](Style& s) { s.horizontal_scale = 90; },
        [](Style& s) { s.font_size = 11.0f; },
        [](Style& s) { s.line_height = 2.0f; },
        [](Style& s) { s.text_color.r = 1; },
        [](Style& s) { s.text_color.a = 0; },
        [](Style& s) { s.background_color.g = 1; },
        [](Style& s) { s.underline_color.b = 1; },
        [](Style& s) { s.extra_color.a = 1; },
        [](Style& s) { s.wavy_underline_color.r = -1; },
        [](Style& s) { s.language = static_cast<FontLanguage>(s.language + 1); },
        [](Style& s) { s.hyperlink_uri = "http://b"; },
        [](Style& s) { s.link_anchor = "_bookmark_2_0_0"; },
        [](Style& s) { s.font_name = "Serif-Roman"; },
        [](Style& s) { s.font_name = "Serif-Book"; },  // one length, another text
        [](Style& s) { s.installed_family = "Sans"; },
        [](Style& s) { s.source_font_name = "ABCDEF+Serif"; },
        [](Style& s) { s.east_asian_font = "Mincho"; },
        [](Style& s) { s.complex_script_font = "Naskh"; },
        [](Style& s) { s.font_hint = "eastAsia"; },
    };
    Style base;
    base.font_name = "Serif-Bold";
    base.hyperlink_uri = "http://a";
    base.link_anchor = "_bookmark_1_0_0";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Style other = base;
        EXPECT_EQ(base, other) << i;
        changes[i](other);
        EXPECT_NE(base, other) << i;
        EXPECT_NE(other, base) << i;
    }
}

// The rarely set carried texts are shared between copies of a style: a change through one copy
// is not seen through another, unset equals empty, and every slot takes part in equality.
TEST(StyleTest, CarriedTextsAreCopiedOnWrite) {
    Style a;
    EXPECT_TRUE(a.extra_texts.empty());
    EXPECT_EQ(static_cast<const Style&>(a).extra_texts_tail[3], "");
    EXPECT_TRUE(a.extra_texts_tail.empty());  // reading through a const style sets nothing

    a.extra_texts[0] = "first";
    a.extra_texts_tail.set(9, "last");
    Style b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.extra_texts.get(0), "first");
    EXPECT_EQ(b.extra_texts_tail.get(9), "last");

    b.extra_texts[0] = "changed";
    EXPECT_EQ(a.extra_texts.get(0), "first");
    EXPECT_EQ(b.extra_texts.get(0), "changed");
    EXPECT_NE(a, b);

    b.extra_texts[0] = "first";
    EXPECT_EQ(a, b);  // equal by value, not by sharing

    // A slot set to the empty text equals one never set.
    Style c;
    Style d;
    d.extra_texts[10] = "";
    EXPECT_EQ(c, d);
    for (std::size_t i = 0; i < c.extra_texts.size(); ++i) {
        Style e;
        e.extra_texts[i] = "x";
        EXPECT_NE(c, e) << i;
    }
    for (std::size_t i = 0; i < c.extra_texts_tail.size(); ++i) {
        Style e;
        e.extra_texts_tail[i] = "x";
        EXPECT_NE(c, e) << i;
    }

    // A moved-from and reassigned style keeps working.
    Style f = std::move(b);
    b = f;
    b.extra_texts_tail[9] = "other";
    EXPECT_EQ(f.extra_texts_tail.get(9), "last");
}
