// The text page: chars with boxes, types and text objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine_test_support.h"

namespace engine_test {
namespace {

using eng::CharType;

std::string types(const eng::TextPage& tp) {
    std::string s;
    for (const auto& c : tp.chars) s += char('0' + static_cast<int>(c.type));
    return s;
}

TEST_F(EngineTest, TwoTjGiveTwoTextObjectsWithBoxesInOrder) {
    std::string path = one_page("line.pdf", "BT /F1 20 Tf 72 700 Td (Hello) Tj 60 0 Td (World) Tj ET");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    // "Hello" and "World" are 60 - width("Hello") apart: a generated space between them
    EXPECT_EQ(tp.text(), U"Hello World");
    EXPECT_EQ(types(tp), "00000100000");
    ASSERT_EQ(tp.objects.size(), 2u);
    EXPECT_EQ(tp.objects[0].first_char, 0);
    EXPECT_EQ(tp.objects[0].char_count, 5);
    EXPECT_EQ(tp.objects[1].first_char, 6);
    const auto& H = tp.chars[0];
    EXPECT_EQ(H.text_object, 0);
    EXPECT_EQ(tp.chars[6].text_object, 1);
    EXPECT_EQ(tp.chars[5].char_code, eng::kNoCharCode);
    EXPECT_EQ(H.char_code, static_cast<std::uint32_t>('H'));
    EXPECT_FLOAT_EQ(H.font_size, 20);
    EXPECT_NEAR(H.origin.x, 72, 0.01);
    EXPECT_NEAR(H.origin.y, 700, 0.01);
    // tight box: the cap height of Helvetica above the baseline; loose box: ascender/descender
    EXPECT_NEAR(H.box.x0, 72 + 20 * 0.079, 0.5);
    EXPECT_NEAR(H.box.y0, 700, 0.5);
    EXPECT_NEAR(H.box.y1, 700 + 20 * 0.718, 0.6);
    EXPECT_LT(H.loose_box.y0, 700 - 2);
    EXPECT_GT(H.loose_box.y1, H.box.y1);
    EXPECT_NEAR(H.loose_box.x1 - H.loose_box.x0, 20 * 0.722, 0.05);
    EXPECT_NEAR(H.advance, 20 * 0.722, 0.05);
    EXPECT_NEAR(H.matrix.a, 1, 1e-4);
    EXPECT_NEAR(H.matrix.d, 1, 1e-4);
    EXPECT_TRUE(H.fill.valid);
    EXPECT_EQ(H.render_mode, 0);
    // chars of one line run left to right
    for (int i = 1; i < 5; ++i) EXPECT_GT(tp.chars[i].origin.x, tp.chars[i - 1].origin.x);
    // one selection rectangle per text object
    ASSERT_EQ(tp.rects.size(), 2u);
    EXPECT_NEAR(tp.rects[0].x0, H.box.x0, 1e-6);
    EXPECT_NEAR(tp.rects[1].x1, tp.chars[10].box.x1, 1e-6);
    ASSERT_EQ(tp.fonts.size(), 1u);
    EXPECT_EQ(tp.fonts[0].base_name, "Helvetica");
    EXPECT_NE(tp.fonts[0].object_number, 0);
}

// A text object's box is the union of its glyphs' boxes with a point more on each side, and
// for stroked glyphs also the reach the engine gives a stroke (its whole line width each way
// with round joins): filled, stroked, and filled then stroked, whose stroke widens the box of
// the fill.
TEST_F(EngineTest, TextObjectBoxHoldsEveryGlyphAndTheStrokeReach) {
    struct Case {
        const char* name;
        const char* state;
        double reach;
    } cases[] = {
        {"fill", "0 Tr", 1.0},
        {"stroke", "1 Tr 1 j 1 J 4 w", 5.0},
        {"fill then stroke", "2 Tr 1 j 1 J 4 w", 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // straight-edged letters: the glyph boxes are their outlines' own
        std::string path = one_page("bounds.pdf", std::string("BT /F1 30 Tf ") + c.state + " 72 700 Td (HILT) Tj ET");
        eng::Document d = open(path);
        eng::Page page = d.load_page(0);
        const eng::TextPage& tp = page.text_page();
        ASSERT_EQ(tp.objects.size(), 1u);
        ASSERT_EQ(tp.chars.size(), 4u);
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const auto& ch : tp.chars) {
            x0 = std::min(x0, double(ch.box.x0));
            y0 = std::min(y0, double(ch.box.y0));
            x1 = std::max(x1, double(ch.box.x1));
            y1 = std::max(y1, double(ch.box.y1));
        }
        const eng::PageObject* text = nullptr;
        for (const auto& o : page.objects().objects)
            if (o.kind == eng::ObjectKind::Text) text = &o;
        ASSERT_NE(text, nullptr);
        // the object's box is in page space (y down), the chars' in user space (y up)
        EXPECT_NEAR(text->box.x0, x0 - c.reach, 0.02);
        EXPECT_NEAR(text->box.x1, x1 + c.reach, 0.02);
        EXPECT_NEAR(text->box.y0, 792 - y1 - c.reach, 0.02);
        EXPECT_NEAR(text->box.y1, 792 - y0 + c.reach, 0.02);
    }
}

TEST_F(EngineTest, LinesGetGeneratedBreaksAndLineEndHyphens) {
    std::string path = one_page("lines.pdf",
                                "BT /F1 12 Tf 72 700 Td (First line con-) Tj 0 -14 Td (tinues here) Tj "
                                "0 -14 Td (Third) Tj ET");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    // the hyphen joins "con-" and "tinues" (no break); a break before "Third"
    EXPECT_EQ(tp.text(), U"First line con-tinues here\r\nThird");
    int hyphen = static_cast<int>(tp.text().find(U'-'));
    EXPECT_EQ(tp.chars[static_cast<std::size_t>(hyphen)].type, CharType::Hyphen);
    auto n = tp.text().size();
    EXPECT_EQ(tp.chars[n - 7].type, CharType::Generated);  // \r
    EXPECT_EQ(tp.chars[n - 6].type, CharType::Generated);  // \n
}

TEST_F(EngineTest, KerningGapInsideOneTJIsAGeneratedSpace) {
    std::string path = one_page("tj.pdf", "BT /F1 12 Tf 72 700 Td [(Word) -600 (Gap) -20 (Tight)] TJ ET");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    EXPECT_EQ(tp.text(), U"Word GapTight");
    EXPECT_EQ(tp.objects.size(), 1u);
    EXPECT_EQ(tp.chars[4].type, CharType::Generated);
    EXPECT_EQ(tp.chars[4].text_object, 0);
}

TEST_F(EngineTest, LigatureGlyphGivesPieceChars) {
    eng::PdfBuilder b;
    int font = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
        "/BaseEncoding /WinAnsiEncoding /Differences [200 /fi] >> >>");
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /F1 12 Tf 72 700 Td (\\310nd) Tj ET";
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    std::string path = file("lig.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    EXPECT_EQ(ascii_text(tp), "find");
    EXPECT_EQ(types(tp), "4400");
    EXPECT_EQ(tp.chars[0].char_code, 200u);
    EXPECT_EQ(tp.chars[1].char_code, 200u);
    EXPECT_DOUBLE_EQ(tp.chars[0].box.x0, tp.chars[1].box.x0);
    EXPECT_DOUBLE_EQ(tp.chars[0].box.x1, tp.chars[1].box.x1);
}

TEST_F(EngineTest, RenderModesThreeAndSevenAreInvisible) {
    std::string path = one_page("modes.pdf",
                                "BT /F1 12 Tf 72 700 Td 3 Tr (Hid) Tj ET "
                                "BT /F1 12 Tf 72 650 Td 7 Tr (Clip) Tj ET "
                                "BT /F1 12 Tf 72 600 Td 2 Tr (Both) Tj ET");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    ASSERT_EQ(tp.objects.size(), 3u);
    int want_mode[] = {3, 7, 2};
    bool want_visible[] = {false, false, true};
    for (int o = 0; o < 3; ++o) {
        const auto& obj = tp.objects[static_cast<std::size_t>(o)];
        EXPECT_EQ(obj.render_mode, want_mode[o]);
        ASSERT_GT(obj.char_count, 0) << o;
        const auto& c = tp.chars[static_cast<std::size_t>(obj.first_char)];
        EXPECT_EQ(c.render_mode, want_mode[o]);
        EXPECT_EQ(c.visible(), want_visible[o]);
        EXPECT_FALSE(c.box.is_empty());
    }
    // mode 2 has both colours
    const auto& both = tp.chars[static_cast<std::size_t>(tp.objects[2].first_char)];
    EXPECT_TRUE(both.fill.valid);
    EXPECT_TRUE(both.stroke.valid);
    // the clip-only text leaves a text clip on what follows in the same block? no: each object
    // is its own BT/ET here; the page objects carry the modes too
    const auto& objs = page.objects().objects;
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_EQ(objs[1].render_mode, 7);
}

TEST_F(EngineTest, RotatedTextAndNegativeSize) {
    std::string path = one_page("rot.pdf",
                                "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Up) Tj ET "
                                "BT /F1 -12 Tf 1 0 0 1 72 100 Tm (Neg) Tj ET");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    ASSERT_GE(tp.chars.size(), 5u);
    const auto& u = tp.chars[0];
    EXPECT_NEAR(u.matrix.a, 0, 1e-4);
    EXPECT_NEAR(u.matrix.b, 1, 1e-4);
    EXPECT_GT(tp.chars[1].origin.y, u.origin.y);  // the line runs upwards
    const auto& n = tp.chars[tp.chars.size() - 3];
    EXPECT_FLOAT_EQ(n.font_size, -12);
    EXPECT_NEAR(n.matrix.a, 1, 1e-4);  // sign carried by the size, not the matrix
}

TEST_F(EngineTest, TextMatchesTheCommandLineToolOnAHeadingsPage) {
    const std::string path = file("headings.pdf");
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    std::string ours;
    for (char32_t c : tp.text())
        if (c > 32 && c < 127) ours.push_back(static_cast<char>(c));
    std::string tool_raw = run("mutool draw -q -F txt -o - '" + path + "' 1 2>/dev/null");
    std::string tool;
    for (char c : tool_raw)
        if (c > 32 && c < 127) tool.push_back(c);
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ(ours, tool);
}

namespace engine_test {
namespace {

// A Type 3 font of two square glyphs: A (1000 units) and B (500 units).
int add_type3_font(eng::PdfBuilder& b) {
    int a = b.add_stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
    int bb = b.add_stream("", "500 0 0 0 500 500 d1 0 0 500 500 re f");
    return b.add_object(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
        "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /A " +
        std::to_string(a) + " 0 R /B " + std::to_string(bb) +
        " 0 R >> /Encoding << /Type /Encoding "
        "/Differences [65 /A /B] >> /FirstChar 65 /LastChar 66 /Widths [1000 500] "
        "/Resources << >> >>");
}

TEST_F(EngineTest, Type3TextHasCharsWithGlyphBoxes) {
    eng::PdfBuilder b;
    int t3 = add_type3_font(b);
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /T3 10 Tf 100 700 Td (AB) Tj ET";
    p.resources = "<< /Font << /T3 " + std::to_string(t3) + " 0 R >> >>";
    b.add_page(p);
    std::string path = file("t3.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    EXPECT_EQ(ascii_text(tp), "AB");
    ASSERT_EQ(tp.chars.size(), 2u);
    struct Want {
        std::uint32_t code;
        eng::Rect box;
        double advance;
    } want[] = {{65, {100, 700, 110, 710}, 10}, {66, {110, 700, 115, 705}, 5}};
    for (int i = 0; i < 2; ++i) {
        const auto& c = tp.chars[static_cast<std::size_t>(i)];
        const auto& w = want[i];
        EXPECT_EQ(c.type, CharType::Normal) << i;
        EXPECT_EQ(c.char_code, w.code) << i;
        EXPECT_NEAR(c.box.x0, w.box.x0, 0.1) << i;
        EXPECT_NEAR(c.box.y0, w.box.y0, 0.1) << i;
        EXPECT_NEAR(c.box.x1, w.box.x1, 0.1) << i;
        EXPECT_NEAR(c.box.y1, w.box.y1, 0.1) << i;
        EXPECT_NEAR(c.advance, w.advance, 0.01) << i;
    }
    // the glyph procedures paint no page objects of their own
    ASSERT_EQ(page.objects().objects.size(), 1u);
    EXPECT_EQ(page.objects().objects[0].kind, eng::ObjectKind::Text);
    ASSERT_EQ(page.fonts().size(), 1u);
    EXPECT_TRUE(page.fonts()[0].is_type3);
    EXPECT_EQ(tp.fonts[static_cast<std::size_t>(tp.chars[0].font)].object_number, t3);
}

TEST_F(EngineTest, ClipTextKeepsItsCharsAndClipsWhatFollowsTheBlock) {
    // mode 7 then ordinary text in one block: the clip takes effect at ET
    std::string path = one_page("cliptext.pdf",
                                "BT /F1 48 Tf 72 700 Td 7 Tr (Clip) Tj 0 Tr 0 -60 Td (After) Tj ET "
                                "0 0 1 rg 0 0 612 792 re f");
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    EXPECT_EQ(ascii_text(tp), "Clip\r\nAfter");
    ASSERT_EQ(tp.objects.size(), 2u);
    struct Want {
        int mode;
        bool visible;
    } want[] = {{7, false}, {0, true}};
    for (int o = 0; o < 2; ++o) {
        const auto& obj = tp.objects[static_cast<std::size_t>(o)];
        EXPECT_EQ(obj.render_mode, want[o].mode) << o;
        ASSERT_GT(obj.char_count, 0) << o;
        for (int i = obj.first_char; i < obj.first_char + obj.char_count; ++i) {
            const auto& c = tp.chars[static_cast<std::size_t>(i)];
            EXPECT_EQ(c.visible(), want[o].visible) << i;
            EXPECT_FALSE(c.box.is_empty()) << i;
        }
    }
    const auto& objs = page.objects().objects;
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_FALSE(objs[1].text_clip);  // the text of the same block is not clipped yet
    EXPECT_EQ(objs[2].kind, eng::ObjectKind::Path);
    EXPECT_TRUE(objs[2].has_clip);
    EXPECT_TRUE(objs[2].text_clip);
    // the blue fill shows through the glyphs of "Clip" only
    eng::RenderOptions ro;
    ro.width = 612;
    ro.height = 792;
    eng::Raster r = page.render(ro);
    auto red = [&](double x, double y) {
        return r.pixels[r.stride * static_cast<std::size_t>(792 - y) + static_cast<std::size_t>(x) * 3 + 2];
    };
    EXPECT_EQ(red(300, 300), 255);  // far from the text: white
    const auto& l = tp.chars[1];    // the stem of the "l"
    EXPECT_LT(red((l.box.x0 + l.box.x1) / 2, (l.box.y0 + l.box.y1) / 2), 60);
}

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// A copy of a line painted again over the first one later in the page (two versions of a page
// laid over each other) reads once, in the colour of the copy on top; a copy that cannot be seen
// leaves the first one as it is, and a copy that does not coincide glyph for glyph stays.
TEST_F(EngineTest, TextPaintedAgainOverItselfReadsOnce) {
    // Lines in between put the copy well after the first one in the content.
    std::string between;
    for (int i = 0; i < 6; ++i) {
        between += "BT /F1 10 Tf 72 " + std::to_string(500 - 20 * i) + " Td (Line " + std::to_string(i) + ") Tj ET ";
    }
    const std::string first = "BT /F1 12 Tf 72 700 Td (Tables are convenient) Tj ET ";
    struct Case {
        const char* name;
        std::string copy;
        std::size_t lines;  // times the line reads in the text page
        const char* tees;   // fills of its glyphs "T" kept, in order of their colours
    } cases[] = {
        // the copy set in other pieces, as another version of the document sets it
        {"split", "1 0 0 rg BT /F1 12 Tf 72 700 Td [(Tables are)] TJ ( convenient) Tj ET", 1, "red"},
        // the same size reached by another font size and text matrix
        {"scaled", "1 0 0 rg BT /F1 24 Tf 0.5 0 0 0.5 72 700 Tm (Tables are convenient) Tj ET", 1, "red"},
        {"own font object", "1 0 0 rg BT /F2 12 Tf 72 700 Td (Tables are convenient) Tj ET", 1, "red"},
        // another face draws other pictures for the codes (layers of a chart in symbol fonts)
        {"other face", "BT /F3 12 Tf 72 700 Td (Tables are convenient) Tj ET", 2, "black black"},
        // a copy that cannot be seen covers nothing (the text layer leaves it out later)
        {"invisible copy", "BT /F1 12 Tf 3 Tr 72 700 Td (Tables are convenient) Tj ET", 2, "black black"},
        {"clipped copy", "q 300 100 50 50 re W n 1 0 0 rg BT /F1 12 Tf 72 700 Td (Tables are convenient) Tj ET Q", 2,
         "black red"},
        // not the same place or not the same size: two lines a reader sees
        {"moved down", "BT /F1 12 Tf 72 600 Td (Tables are convenient) Tj ET", 2, "black black"},
        {"larger", "BT /F1 16 Tf 72 700 Td (Tables are convenient) Tj ET", 2, "black black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // F2 is a second Helvetica (another font object of the same face, as each version of a
        // page brings its own), F3 Courier.
        eng::PdfBuilder b;
        const int helvetica = b.add_standard_font("Helvetica");
        const int again = b.add_standard_font("Helvetica");
        const int courier = b.add_standard_font("Courier");
        eng::PdfBuilder::PageSpec spec;
        spec.content = first + between + c.copy;
        spec.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(again) +
                         " 0 R /F3 " + std::to_string(courier) + " 0 R >> >>";
        b.add_page(spec);
        const std::string path = file(std::string(c.name) + ".pdf");
        ASSERT_TRUE(b.write(path));
        eng::Document d = open(path);
        eng::Page page = d.load_page(0);
        const eng::TextPage& tp = page.text_page();
        EXPECT_EQ(count_of(ascii_text(tp), "convenient"), c.lines) << ascii_text(tp);
        EXPECT_EQ(count_of(ascii_text(tp), "Line "), 6u);
        std::vector<std::string> fills;
        for (const auto& ch : tp.chars) {
            if (ch.unicode == 'T' && ch.type == CharType::Normal) fills.push_back(ch.fill.r > 0.5f ? "red" : "black");
        }
        std::sort(fills.begin(), fills.end());
        std::string joined;
        for (const std::string& f : fills) joined += (joined.empty() ? "" : " ") + f;
        EXPECT_EQ(joined, c.tees);
    }
}

// A copy of a lone glyph counts as one when its origin lies within a twentieth of the size of the
// other's on both axes (0.6 pt at 12 pt), whichever way it is moved; farther, a reader sees two.
// (The copy shows one glyph more, and a line lies between them in the content, so that only the
// glyphs are alike, not their objects or their lines.)
TEST_F(EngineTest, ALoneGlyphPaintedAgainNearbyReadsOnceWithinItsReach) {
    struct Case {
        double dx, dy;
        std::size_t glyphs;  // glyphs "Q" kept
    } cases[] = {{0, 0, 1}, {0.5, 0, 1}, {-0.5, 0.5, 1}, {0, -0.55, 1}, {0.7, 0, 2}, {0, 0.7, 2}, {-0.4, 0.8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy));
        char copy[128];
        std::snprintf(copy, sizeof copy, "1 0 0 rg BT /F1 12 Tf %.3f %.3f Td (Q!) Tj ET", 200 + c.dx, 400 + c.dy);
        eng::Document d =
            open(one_page("lone.pdf", "BT /F1 12 Tf 200 400 Td (Q) Tj ET BT /F1 12 Tf 72 700 Td (Other text) Tj ET " +
                                          std::string(copy)));
        eng::Page page = d.load_page(0);
        std::vector<const eng::TextChar*> q;
        for (const auto& ch : page.text_page().chars)
            if (ch.unicode == 'Q' && ch.type == CharType::Normal) q.push_back(&ch);
        ASSERT_EQ(q.size(), c.glyphs);
        if (c.glyphs == 1) {
            EXPECT_GT(q[0]->fill.r, 0.5f);  // the copy on top stays
        }
    }
}

// A page whose text runs down a very long line (its glyphs far apart in height) still finds the
// copies of its other glyphs.
TEST_F(EngineTest, CopiesAreFoundBesideAVeryLongVerticalLine) {
    const std::string content = "BT /F1 12 Tf 0 -1 1 0 40 2950 Tm (" + std::string(400, 'v') + ") Tj ET " +
                                "BT /F1 12 Tf 200 400 Td (Q) Tj ET BT /F1 12 Tf 72 700 Td (Other text) Tj ET " +
                                "1 0 0 rg BT /F1 12 Tf 200.3 400 Td (Q!) Tj ET";
    eng::Document d = open(one_page("tall.pdf", content, "", 612, 3000));
    eng::Page page = d.load_page(0);
    std::size_t q = 0, x = 0;
    for (const auto& ch : page.text_page().chars) {
        q += ch.unicode == 'Q' && ch.type == CharType::Normal ? 1 : 0;
        x += ch.unicode == 'v' && ch.type == CharType::Normal ? 1 : 0;
    }
    EXPECT_EQ(q, 1u);
    EXPECT_EQ(x, 400u);
}

// Fonts without a name (Type 3 fonts often have none) are one face only when they are one font:
// two of them may draw other pictures for one code.
TEST_F(EngineTest, GlyphsOfUnnamedFontsCoverOnlyGlyphsOfTheirOwnFont) {
    struct Case {
        const char* name;
        const char* copy_font;
        std::size_t glyphs;  // glyphs "A" kept
    } cases[] = {{"same font", "T1", 1}, {"another unnamed font", "T2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::PdfBuilder b;
        const int first = add_type3_font(b);
        const int second = add_type3_font(b);
        eng::PdfBuilder::PageSpec p;
        std::string between;
        for (int i = 0; i < 6; ++i) between += "BT /T1 10 Tf 72 " + std::to_string(500 - 20 * i) + " Td (B) Tj ET ";
        p.content =
            "BT /T1 10 Tf 100 700 Td (AB) Tj ET " + between + "BT /" + c.copy_font + " 10 Tf 100 700 Td (AB) Tj ET";
        p.resources = "<< /Font << /T1 " + std::to_string(first) + " 0 R /T2 " + std::to_string(second) + " 0 R >> >>";
        b.add_page(p);
        const std::string path = file("unnamed.pdf");
        ASSERT_TRUE(b.write(path));
        eng::Document d = open(path);
        eng::Page page = d.load_page(0);
        const eng::TextPage& tp = page.text_page();
        std::size_t a = 0;
        for (const auto& ch : tp.chars) a += ch.unicode == 'A' && ch.type == CharType::Normal ? 1 : 0;
        EXPECT_EQ(a, c.glyphs) << ascii_text(tp);
    }
}

// Japan1 CIDs of three kanji, shown by a font that is not embedded.
std::string cid_font_objects(eng::PdfBuilder& b, const std::string& cmap, bool descriptor = true) {
    int desc = b.add_object(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MSMincho /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> " +
        std::string(descriptor ? "/FontDescriptor << /Type /FontDescriptor /FontName "
                                 "/MSMincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 "
                                 "/Descent -141 /CapHeight 700 /StemV 80 >> "
                               : "") +
        "/DW 1000 >>");
    return std::to_string(b.add_object("<< /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /" + cmap +
                                       " /DescendantFonts [" + std::to_string(desc) + " 0 R] >>"));
}

// The char code a two-byte font shows a code point with: the first code whose text is that code
// point alone, through the entries of every form of its ToUnicode map, or of the built-in map of
// its character collection when it has none.
TEST_F(EngineTest, TwoByteFontsFindTheFirstCodeOfACodePoint) {
    eng::PdfBuilder b;
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-UCS def /CMapType 2 def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        "7 beginbfchar <0003> <0020> <0020> <0041> <0030> <00A0> <0031> <00A0> <0040> <00660069> <0050> <FFFD> "
        "<0060> <0067> endbfchar "
        "3 beginbfrange <0010> <0015> <0041> <0100> <0102> [<0061> <0062> <0063>] <0200> <0201> <0067> endbfrange "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const int cmap = b.add_stream("", to_unicode);
    const auto type0 = [&](const std::string& ordering, bool with_map) {
        const int desc = b.add_object(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MSMincho /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (" +
            ordering + ") /Supplement 2 >> /DW 1000 >>");
        return b.add_object(
            "<< /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-H "
            "/DescendantFonts [" +
            std::to_string(desc) + " 0 R]" +
            (with_map ? " /ToUnicode " + std::to_string(cmap) + " 0 R" : std::string()) + " >>");
    };
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /A 12 Tf 72 700 Td <00030010> Tj /J 12 Tf 72 600 Td <00030010> Tj ET";
    p.resources = "<< /Font << /A " + std::to_string(type0("Identity", true)) + " 0 R /J " +
                  std::to_string(type0("Japan1", false)) + " 0 R >> >>";
    b.add_page(p);
    const std::string path = file("first_codes.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    std::shared_ptr<const eng::FontHandle> identity, japan;
    for (const auto& f : page.fonts()) (f.resource_name == "A" ? identity : japan) = f.handle;
    ASSERT_TRUE(identity && japan);
    const struct {
        std::uint32_t unicode;
        std::uint32_t code;
    } cases[] = {
        {0x20, 0x03},                // one code
        {'A', 0x10},                 // a range's first code before a later single code
        {'C', 0x12},                 // inside a range
        {0xA0, 0x30},                // the first of two codes
        {'f', eng::kNoCharCode},     // only as the first letter of "fi"
        {0xFFFD, eng::kNoCharCode},  // the replacement character is no text
        {'b', 0x101},                // a range of listed code points
        {'g', 0x60},                 // a single code before a range's
        {'h', 0x201},
        {'Z', eng::kNoCharCode},
    };
    for (const auto& c : cases) EXPECT_EQ(identity->code_for_unicode(c.unicode), c.code) << std::hex << c.unicode;
    // The Japan1 font reads its codes through the collection's built-in map: its first code is
    // the first in a walk over every code.
    for (const std::uint32_t u : {0x20u, 0x41u, 0x61u, 0x3042u, 0x4E00u, 0xA0u, 0x66u}) {
        std::uint32_t first = eng::kNoCharCode;
        for (std::uint32_t code = 0; code < 0x10000 && first == eng::kNoCharCode; ++code) {
            const std::u32string text = japan->unicode_for_code(code);
            if (text.size() == 1 && text[0] == u) first = code;
        }
        EXPECT_EQ(japan->code_for_unicode(u), first) << std::hex << u;
        EXPECT_EQ(japan->code_for_unicode(u), first) << std::hex << u;  // (a second question, answered once)
    }
}

// A glyph shown many times on a page is measured once, yet each showing has the boxes of its
// own size, turn and place, and a glyph of another font those of its own font.
TEST_F(EngineTest, AGlyphShownAgainHasTheBoxesOfEachShowing) {
    eng::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int times = b.add_standard_font("Times-Roman");
    eng::PdfBuilder::PageSpec p;
    p.content =
        "BT /F1 10 Tf 1 0 0 1 72 700 Tm (a) Tj /F1 20 Tf 1 0 0 1 72 650 Tm (a) Tj "
        "/F1 10 Tf 0 1 -1 0 300 400 Tm (a) Tj /F2 20 Tf 1 0 0 1 72 600 Tm (a) Tj "
        "/F1 10 Tf 1 0 0 1 172 700 Tm (a) Tj ET";
    p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) + " 0 R >> >>";
    b.add_page(p);
    const std::string path = file("again.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    std::vector<eng::TextChar> a;
    for (const auto& c : tp.chars)
        if (c.type != CharType::Generated) a.push_back(c);
    ASSERT_EQ(a.size(), 5u);
    const auto relative = [](const eng::TextChar& c, const eng::Rect& r) {
        return eng::Rect{r.x0 - c.origin.x, r.y0 - c.origin.y, r.x1 - c.origin.x, r.y1 - c.origin.y};
    };
    const eng::Rect small = relative(a[0], a[0].box), small_cell = relative(a[0], a[0].loose_box);
    ASSERT_GT(small.width(), 1);
    // Twice the size: every edge twice as far from the origin; the advance twice as long.
    const eng::Rect large = relative(a[1], a[1].box), large_cell = relative(a[1], a[1].loose_box);
    for (const auto& [one, two] : {std::pair{small, large}, std::pair{small_cell, large_cell}}) {
        EXPECT_NEAR(two.x0, 2 * one.x0, 1e-3);
        EXPECT_NEAR(two.y0, 2 * one.y0, 1e-3);
        EXPECT_NEAR(two.x1, 2 * one.x1, 1e-3);
        EXPECT_NEAR(two.y1, 2 * one.y1, 1e-3);
    }
    EXPECT_NEAR(a[1].advance, 2 * a[0].advance, 1e-4);
    // A quarter turn to the left: the box runs up the page from the origin.
    const eng::Rect turned = relative(a[2], a[2].box);
    EXPECT_NEAR(turned.height(), small.width(), 1e-3);
    EXPECT_NEAR(turned.width(), small.height(), 1e-3);
    EXPECT_NEAR(turned.y0, small.x0, 1e-3);
    EXPECT_NEAR(turned.x1, -small.y0, 1e-3);
    // Another face's "a" is narrower than Helvetica's at the same size.
    EXPECT_NEAR(a[1].advance, 20 * 0.556, 0.01);
    EXPECT_NEAR(a[3].advance, 20 * 0.444, 0.01);
    EXPECT_LT(a[3].box.width(), large.width() - 0.5);
    // The same showing elsewhere: the same boxes, moved.
    const eng::Rect moved = relative(a[4], a[4].box);
    EXPECT_NEAR(a[4].origin.x - a[0].origin.x, 100, 1e-3);
    EXPECT_NEAR(moved.x0, small.x0, 1e-3);
    EXPECT_NEAR(moved.y1, small.y1, 1e-3);
}

// A glyph mirrored, set upside down or turned half round keeps the box of its upright showing,
// mirrored alike, its edges in order; a slant too small to see leaves the box upright.
TEST_F(EngineTest, MirroredGlyphsHaveTheMirroredBoxOfTheUprightOne) {
    struct Row {
        const char* name;
        const char* matrix;  // Tm without the position
        float sx, sy;        // the mirror: -1 flips that axis
    };
    const Row rows[] = {
        {"mirrored left to right", "-1 0 0 1", -1, 1},
        {"upside down", "1 0 0 -1", 1, -1},
        {"half a turn", "-1 0 0 -1", -1, -1},
        {"a slant too small to see", "1 0.000000001 -0.000000001 1", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        eng::PdfBuilder b;
        const int helvetica = b.add_standard_font("Helvetica");
        eng::PdfBuilder::PageSpec p;
        p.content =
            std::string("BT /F1 10 Tf 1 0 0 1 72 700 Tm (g) Tj /F1 10 Tf ") + row.matrix + " 300 400 Tm (g) Tj ET";
        p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R >> >>";
        b.add_page(p);
        const std::string path = file("mirrored.pdf");
        ASSERT_TRUE(b.write(path));
        eng::Document d = open(path);
        eng::Page page = d.load_page(0);
        std::vector<eng::TextChar> g;
        for (const auto& c : page.text_page().chars)
            if (c.type != CharType::Generated) g.push_back(c);
        ASSERT_EQ(g.size(), 2u);
        for (const auto& [upright, shown] :
             {std::pair{g[0].box, g[1].box}, std::pair{g[0].loose_box, g[1].loose_box}}) {
            const double ux0 = upright.x0 - g[0].origin.x, ux1 = upright.x1 - g[0].origin.x;
            const double uy0 = upright.y0 - g[0].origin.y, uy1 = upright.y1 - g[0].origin.y;
            const double x0 = row.sx > 0 ? ux0 : -ux1, x1 = row.sx > 0 ? ux1 : -ux0;
            const double y0 = row.sy > 0 ? uy0 : -uy1, y1 = row.sy > 0 ? uy1 : -uy0;
            EXPECT_NEAR(shown.x0 - g[1].origin.x, x0, 1e-3);
            EXPECT_NEAR(shown.x1 - g[1].origin.x, x1, 1e-3);
            EXPECT_NEAR(shown.y0 - g[1].origin.y, y0, 1e-3);
            EXPECT_NEAR(shown.y1 - g[1].origin.y, y1, 1e-3);
            EXPECT_LT(shown.x0, shown.x1);
            EXPECT_LT(shown.y0, shown.y1);
        }
    }
}

// Pages of one document are scanned one after another: each holds its own objects and chars
// only, whichever page was scanned before it and however large that was.
TEST_F(EngineTest, EachPageHoldsOnlyItsOwnObjectsAndChars) {
    eng::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const std::string resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R >> >>";
    std::string busy = "BT /F1 10 Tf ";
    for (int i = 0; i < 40; ++i) busy += "1 0 0 1 72 " + std::to_string(700 - 12 * i) + " Tm (line of text) Tj ";
    busy += "ET 0 0 10 10 re f";
    const std::string small = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj ET";
    for (const std::string& content : {busy, small, busy}) {
        eng::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
    }
    const std::string path = file("pages.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    struct Expected {
        int page;
        std::size_t objects, text_objects, glyphs;
    };
    for (const Expected& e : {Expected{0, 41, 40, 40 * 12}, Expected{1, 1, 1, 2}, Expected{2, 41, 40, 40 * 12}}) {
        SCOPED_TRACE(e.page);
        eng::Page page = d.load_page(e.page);
        const eng::TextPage& tp = page.text_page();
        EXPECT_EQ(page.objects().objects.size(), e.objects);
        for (std::size_t i = 0; i < page.objects().objects.size(); ++i)
            EXPECT_EQ(page.objects().objects[i].source_id, i + 1);
        EXPECT_EQ(tp.objects.size(), e.text_objects);
        const auto glyphs = std::count_if(tp.chars.begin(), tp.chars.end(),
                                          [](const eng::TextChar& c) { return c.type != CharType::Generated; });
        EXPECT_EQ(static_cast<std::size_t>(glyphs), e.glyphs);
    }
    eng::Page small_page = d.load_page(1);
    EXPECT_EQ(small_page.text_page().text(0, -1), U"Hi");
}

// Chars are placed in user space: a page turned by /Rotate, whose display matrix turns, gives the
// same origins, boxes and matrices as the unturned page, for the glyphs of one TJ (which share a
// span) as for text turned or scaled by the CTM.
TEST_F(EngineTest, CharsOfATurnedPageAreThoseOfTheUprightPageInUserSpace) {
    const std::string content =
        "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(Wa) -300 (ve)] TJ ET "
        "q 0 1 -1 0 400 300 cm BT /F1 12 Tf 1 0 0 1 0 0 Tm (up) Tj ET Q "
        "q 2 0 0 0.5 100 200 cm BT /F1 8 Tf 1 0 0 1 0 0 Tm (wide) Tj ET Q";
    const auto chars_of = [&](int rotate) {
        eng::Document d = open(one_page("turned" + std::to_string(rotate) + ".pdf", content, "", 612, 792, rotate));
        eng::Page page = d.load_page(0);
        std::vector<eng::TextChar> out;
        for (const auto& c : page.text_page().chars)
            if (c.type != CharType::Generated) out.push_back(c);
        return out;
    };
    const std::vector<eng::TextChar> upright = chars_of(0);
    ASSERT_EQ(upright.size(), 10u);
    // The unturned page itself: the TJ's glyphs run right from its origin, the CTM's turn runs up.
    EXPECT_NEAR(upright[0].origin.x, 72, 1e-3);
    EXPECT_NEAR(upright[0].origin.y, 700, 1e-3);
    EXPECT_GT(upright[1].origin.x, upright[0].box.x1 - 1);
    EXPECT_NEAR(upright[4].origin.x, 400, 1e-3);
    EXPECT_GT(upright[5].origin.y, upright[4].origin.y);
    EXPECT_NEAR(upright[6].advance * 2, upright[7].origin.x - upright[6].origin.x, 1e-3);
    for (int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const std::vector<eng::TextChar> turned = chars_of(rotate);
        ASSERT_EQ(turned.size(), upright.size());
        for (std::size_t i = 0; i < upright.size(); ++i) {
            const eng::TextChar &u = upright[i], &t = turned[i];
            EXPECT_EQ(t.unicode, u.unicode);
            EXPECT_NEAR(t.origin.x, u.origin.x, 1e-3);
            EXPECT_NEAR(t.origin.y, u.origin.y, 1e-3);
            for (const auto& [a, b] : {std::pair{u.box, t.box}, std::pair{u.loose_box, t.loose_box}}) {
                EXPECT_NEAR(b.x0, a.x0, 1e-3);
                EXPECT_NEAR(b.y0, a.y0, 1e-3);
                EXPECT_NEAR(b.x1, a.x1, 1e-3);
                EXPECT_NEAR(b.y1, a.y1, 1e-3);
            }
            EXPECT_NEAR(t.matrix.a, u.matrix.a, 1e-5);
            EXPECT_NEAR(t.matrix.b, u.matrix.b, 1e-5);
            EXPECT_NEAR(t.matrix.c, u.matrix.c, 1e-5);
            EXPECT_NEAR(t.matrix.d, u.matrix.d, 1e-5);
            EXPECT_NEAR(t.matrix.e, u.matrix.e, 1e-3);
            EXPECT_NEAR(t.matrix.f, u.matrix.f, 1e-3);
        }
    }
}

TEST_F(EngineTest, VerticalWritingGivesGlyphSizedBoxesAndVerticalFlow) {
    eng::PdfBuilder b;
    std::string v = cid_font_objects(b, "Identity-V");
    std::string h = cid_font_objects(b, "Identity-H");
    // three columns, one Tj per char (as many producers write vertical text)
    std::string content = "BT /V 12 Tf ";
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 6; ++row)
            content += "1 0 0 1 " + std::to_string(300 - 20 * col) + " " + std::to_string(700 - 12 * row) + " Tm <04B" +
                       std::to_string(row % 3) + "> Tj ";
    content += "ET";
    eng::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /V " + v + " 0 R /H " + h + " 0 R >> >>";
    b.add_page(p);
    eng::PdfBuilder::PageSpec ph;
    ph.content = "BT /H 12 Tf 72 700 Td <04B004B104B2> Tj 0 -14 Td <04B004B1> Tj ET";
    ph.resources = p.resources;
    b.add_page(ph);
    std::string path = file("vertical.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    struct Case {
        int page;
        bool vertical;
        int flow;
    } cases[] = {{0, true, 2}, {1, false, 1}};
    for (const auto& c : cases) {
        eng::Page page = d.load_page(c.page);
        const eng::TextPage& tp = page.text_page();
        EXPECT_EQ(tp.flow, c.flow) << c.page;
        int glyphs = 0;
        for (const auto& ch : tp.chars) {
            if (ch.type == CharType::Generated) continue;
            ++glyphs;
            EXPECT_EQ(ch.vertical_writing, c.vertical) << c.page;
            // a glyph of a 12 pt em square, not the several-em box of the whole face
            EXPECT_LE(ch.box.width(), 12.5) << c.page;
            EXPECT_LE(ch.box.height(), 12.5) << c.page;
            EXPECT_GT(ch.box.width(), 0.5) << c.page;
            EXPECT_NEAR(ch.advance, 12, 0.01) << c.page;
            if (c.vertical) {
                EXPECT_NEAR(ch.loose_box.height(), 12, 0.01);  // the cell of the vertical advance
                EXPECT_NEAR(ch.loose_box.width(), 12, 0.01);
            }
        }
        EXPECT_EQ(glyphs, c.vertical ? 18 : 5) << c.page;
    }
}

TEST_F(EngineTest, CidFontWithoutDescriptorStillShowsItsText) {
    // the descendant font has no /FontDescriptor: a substitute face by its ordering reads the
    // two-byte codes (not a one-byte last-resort font)
    eng::PdfBuilder b;
    std::string f = cid_font_objects(b, "Identity-H", false);
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /F 12 Tf 72 700 Td <04B004B1> Tj ET";
    p.resources = "<< /Font << /F " + f + " 0 R >> >>";
    b.add_page(p);
    std::string path = file("nodesc.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const eng::TextPage& tp = page.text_page();
    EXPECT_EQ(tp.text(), std::u32string(U"\u4E00\u58F1"));
    ASSERT_EQ(tp.chars.size(), 2u);
    EXPECT_EQ(tp.chars[0].char_code, 0x04B0u);
    EXPECT_NEAR(tp.chars[1].origin.x, 84, 0.01);
}

// Fonts whose CMaps read every byte as a code of its own map the same codes to other CIDs: each
// glyph takes the width its own font gives its CID, whichever font showed the codes before.
TEST_F(EngineTest, OneByteCMapsGiveEachFontTheCidsOfItsOwnCodes) {
    eng::PdfBuilder b;
    const auto font = [&b](int first_cid, const std::string& widths) {
        const int cmap =
            b.add_stream("/Type /CMap /CMapName /OneByte" + std::to_string(first_cid) +
                             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>",
                         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /OneByte" +
                             std::to_string(first_cid) + " def 1 begincodespacerange <00> <FF> endcodespacerange " +
                             "1 begincidrange <41> <5A> " + std::to_string(first_cid) +
                             " endcidrange endcmap CMapName currentdict /CMap defineresource pop end end");
        const int cid_font = b.add_object(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MSMincho /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /MSMincho "
            "/Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 "
            "/StemV 80 >> /DW 1000 /W [" +
            std::to_string(first_cid) + " [" + widths + "]] >>");
        return b.add_object("<< /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding " + std::to_string(cmap) +
                            " 0 R /DescendantFonts [" + std::to_string(cid_font) + " 0 R] >>");
    };
    const int first = font(1, "500 600"), second = font(101, "900 800");
    eng::Document d = open(write_page(
        b, "onebyte.pdf", "BT /FA 10 Tf 72 700 Td (AB) Tj /FB 10 Tf (AB) Tj /FA 10 Tf (BA) Tj /FB 10 Tf (B) Tj ET",
        "<< /Font << /FA " + std::to_string(first) + " 0 R /FB " + std::to_string(second) + " 0 R >> >>"));
    eng::Page page = d.load_page(0);
    std::vector<float> advances;
    for (const auto& c : page.text_page().chars)
        if (c.type != CharType::Generated) advances.push_back(c.advance);
    const std::vector<float> expected = {5, 6, 9, 8, 6, 5, 8};
    ASSERT_EQ(advances.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(advances[i], expected[i], 1e-4) << i;
}

}  // namespace
}  // namespace engine_test

TEST_F(EngineTest, LineFlowOfAHugePageIsEstimatedFromTheTextAlone) {
    // The flow estimate measures the covered share of the page's width and height; on a page box
    // of a billion points it must neither allocate nor walk per point.
    struct Case {
        double side;
        int flow;
    } cases[] = {{1e9, 1}, {3e9, 1}};
    for (const auto& c : cases) {
        eng::PdfBuilder b;
        const int f = b.add_standard_font("Helvetica");
        eng::PdfBuilder::PageSpec p;
        p.width = p.height = c.side;
        // three lines near the origin and one far out on the page
        const std::string far = std::to_string(static_cast<long long>(c.side / 2));
        p.content =
            "BT /F1 12 Tf 72 700 Td (A long first line of text) Tj 0 -14 Td (and a second one) Tj "
            "0 -14 Td (and a third one) Tj ET BT /F1 12 Tf " +
            far + " " + far + " Td (far away) Tj ET";
        p.resources = "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>";
        b.add_page(p);
        std::string path = file("huge.pdf");
        ASSERT_TRUE(b.write(path));
        eng::Document d = open(path);
        eng::Page page = d.load_page(0);
        ASSERT_TRUE(page.is_loaded()) << c.side;
        EXPECT_EQ(page.text_page().flow, c.flow) << c.side << " " << page.geometry().width;
    }
}

TEST_F(EngineTest, PagesOfOneDocumentShareTheirEmbeddedFontProgram) {
    // The program is decoded once per document: every page's font carries the same bytes, which
    // per-program caches can key on, and they are the embedded file's bytes.
    const std::string ttf = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    eng::PdfBuilder b;
    const int font = b.add_truetype_font(ttf, "LiberationSans");
    for (const char* text : {"(One) Tj", "(Two) Tj"}) {
        eng::PdfBuilder::PageSpec p;
        p.content = std::string("BT /F1 12 Tf 72 700 Td ") + text + " ET";
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    const std::string path = file("shared-program.pdf");
    ASSERT_TRUE(b.write(path));
    std::ifstream in(ttf, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << ttf;
    eng::Document d = open(path);
    std::shared_ptr<const std::vector<std::uint8_t>> first;
    for (int i = 0; i < 2; ++i) {
        eng::Page page = d.load_page(i);
        ASSERT_EQ(page.fonts().size(), 1u);
        const auto& program = page.fonts()[0].program;
        ASSERT_TRUE(program);
        EXPECT_EQ(*program, bytes);
        if (i == 0)
            first = program;
        else
            EXPECT_EQ(program.get(), first.get());
    }
}

}  // namespace
}  // namespace engine_test
