// The text page: chars with boxes, types and text objects.
#include <cmath>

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
  EXPECT_EQ(tp.text_utf8(), "Hello World");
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

TEST_F(EngineTest, LinesGetGeneratedBreaksAndLineEndHyphens) {
  std::string path = one_page("lines.pdf",
                              "BT /F1 12 Tf 72 700 Td (First line con-) Tj 0 -14 Td (tinues here) Tj "
                              "0 -14 Td (Third) Tj ET");
  eng::Document d = open(path);
  eng::Page page = d.load_page(0);
  const eng::TextPage& tp = page.text_page();
  // the hyphen joins "con-" and "tinues" (no break); a break before "Third"
  EXPECT_EQ(tp.text_utf8(), "First line con-tinues here\r\nThird");
  int hyphen = static_cast<int>(tp.text_utf8().find('-'));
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
  EXPECT_EQ(tp.text_utf8(), "Word GapTight");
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
  EXPECT_EQ(tp.text_utf8(), "find");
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

TEST_F(EngineTest, TextMatchesTheCommandLineToolOnCorpusPage) {
  eng::Document d = open(corpus("t01_headings.pdf"));
  eng::Page page = d.load_page(0);
  const eng::TextPage& tp = page.text_page();
  std::string ours;
  for (char32_t c : tp.text())
    if (c > 32 && c < 127) ours.push_back(static_cast<char>(c));
  std::string tool_raw = run("mutool draw -q -F txt -o - '" + corpus("t01_headings.pdf") + "' 1 2>/dev/null");
  std::string tool;
  for (char c : tool_raw)
    if (c > 32 && c < 127) tool.push_back(c);
  ASSERT_FALSE(tool.empty());
  EXPECT_EQ(ours, tool);
}

}  // namespace
}  // namespace engine_test
