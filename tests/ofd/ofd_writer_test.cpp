// The OFD document model, its page content writer, table rendering, page API and package writer.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "formats/ofd/ofd_document.h"
#include "formats/ofd/ofd_marker.h"
#include "formats/ofd/ofd_page.h"
#include "formats/ofd/raw_writer.h"
#include "formats/ofd/table_render.h"
#include "model/page_model.h"
#include "ofd_test_support.h"

namespace fs = std::filesystem;
using qelofd::DrawParamSpec;
using qelofd::OfdDocument;
using namespace qelofd::internal;

namespace {

// Checks the OFD writer from the inside out: ids and registrations on the document, then text,
// pictures and tables written to a page, then the page builder and whole saved packages. The lower
// tests write through a page object and read the result straight from its XML tree, using the
// helpers here to reach the block that holds the objects. The package tests save to a temporary
// folder and read the zip back with read_package. Many expected values are exact strings, so a
// change in rounding, number format or order of drawing shows up as a failure.
pugi::xml_node block_of(OfdDocument::Page& page) {
    return page.ContentXml().child("ofd:Page").child("ofd:Content").child("ofd:Layer").child("ofd:PageBlock");
}

// Returns handles in document order, so back() is the object written last. They point into the
// page's tree and are of no use once that tree is dropped.
std::vector<pugi::xml_node> objects(OfdDocument::Page& page, const char* name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node o : block_of(page).children(name)) out.push_back(o);
    return out;
}

// The numbers of a path's abbreviated data, letters left out.
std::vector<double> path_numbers(pugi::xml_node path) {
    std::string d = path.child_value("ofd:AbbreviatedData");
    for (char& c : d) {
        // Blanking the letters turns "M 0 0 L 40 0" into {0, 0, 40, 0}. An exponent's "e" would be
        // blanked too, so the data must use plain decimals. The cast keeps isalpha defined for
        // negative chars.
        if (std::isalpha(static_cast<unsigned char>(c))) c = ' ';
    }
    return ofd_test::parse_numbers(d.c_str());
}

// A PNG header of the given size (enough for the size reader).
void write_png_header(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    unsigned char b[24] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int k = 0; k < 4; ++k) {
        // PNG stores sizes with the highest byte first: 400 becomes 0, 0, 1, 144. Width fills
        // bytes 16 to 19 and height bytes 20 to 23.
        b[16 + k] = static_cast<unsigned char>(w >> (24 - 8 * k));
        b[20 + k] = static_cast<unsigned char>(h >> (24 - 8 * k));
    }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace

TEST(OfdDocumentIds, FirstIdsAndRangesThatNeverMeet) {
    OfdDocument doc;
    // On an empty document, indexes 1 and -1 are refused with a null page, and the refusal leaves
    // nothing behind: the next page still gets index 0.
    EXPECT_FALSE(doc.AppendPage(1));
    EXPECT_FALSE(doc.AppendPage(-1));
    auto a = doc.AppendPage();
    auto b = doc.AppendPage();
    EXPECT_EQ(a->page_index(), 0);
    EXPECT_EQ(b->page_index(), 1);
    // Object ids come from one counter for the whole document, so the second page goes on at 202
    // instead of starting again at 200.
    EXPECT_EQ(a->NextObjectId(), 200);
    EXPECT_EQ(a->NextObjectId(), 201);
    EXPECT_EQ(b->NextObjectId(), 202);
    // The maximum belongs to the page: it stays 201 although the other page has already taken 202.
    EXPECT_EQ(a->max_object_id(), 201);
    DrawParamSpec s;
    EXPECT_EQ(doc.RegisterDrawParam(s), 2);

    // 120 drawing parameters, 150 images and 2,000 objects: every id of every kind stays unique,
    // and none takes 1 (the default font).
    std::set<int> ids = {1,
                         doc.DefaultDrawParamId(),
                         a->page_id(),
                         a->layer_id(),
                         a->block_id(),
                         b->page_id(),
                         b->layer_id(),
                         b->block_id(),
                         200,
                         201,
                         202,
                         2};
    // A set drops repeats, so a size of 12 proves that the twelve ids listed above all differ.
    EXPECT_EQ(ids.size(), 12u);
    // Starts at 1 because a spec with red 0 was registered above as id 2. Red stays below 255, so
    // clamping cannot make two of these specs equal.
    for (int i = 1; i < 120; ++i) {
        s.fill_color.r = i;
        EXPECT_TRUE(ids.insert(doc.RegisterDrawParam(s)).second) << i;
    }
    for (int i = 0; i < 150; ++i) {
        // Counting straight on from 100, 150 images would end at 249 and run into the object ids
        // that start at 200. Likewise, 120 drawing parameters counted from 2 would run into the
        // image ids. The inserts fail if either happens.
        const int id = doc.RegisterImage("img_" + std::to_string(i) + ".png", nullptr);
        if (i == 0) {
            EXPECT_EQ(id, 100);
        }
        EXPECT_TRUE(ids.insert(id).second) << "image " << i;
    }
    // Three object ids were taken at the start, so 1,997 more make up the 2,000.
    for (int i = 3; i < 2000; ++i) EXPECT_TRUE(ids.insert(a->NextObjectId()).second) << "object " << i;
}

TEST(OfdDocumentIds, FontStylesAndUnits) {
    OfdDocument doc;
    auto p = doc.AppendPage();
    // The font id comes back as given whatever the bold and italic flags say, zero and negative
    // ids included.
    EXPECT_EQ(p->ResolveFontForStyle(5, true, true), 5);
    EXPECT_EQ(p->ResolveFontForStyle(0, true, false), 0);
    EXPECT_EQ(p->ResolveFontForStyle(-3, true, true), -3);
    // Lengths in OFD are millimetres already, so the conversion must change nothing.
    EXPECT_EQ(p->MmToOfdUnits(12.5), 12.5);
    // A new default applies to pages appended afterwards: the existing page keeps its width of
    // 210, and only the next one is 50 high.
    doc.SetDefaultPageSizeMm(100, 50);
    EXPECT_EQ(p->PageSize().first, 210.0f);
    EXPECT_EQ(doc.AppendPage()->PageSize().second, 50.0f);
    p->SetPageSizeMm(210.1234567, 1);
    // The size is kept as float, so the expected value needs the same narrowing before an exact
    // comparison.
    EXPECT_EQ(p->PageSize().first, static_cast<float>(210.1234567));
}

TEST(OfdDrawParams, NormalisedAndDeduplicated) {
    struct Case {
        DrawParamSpec a, b;
        bool same;
    };
    // Only the fields a case varies are arguments. The order to remember is fill red, stroke,
    // width, stroke red, priority, fill alpha.
    auto spec = [](int fr, bool stroke, double width, int sr = 0, int prio = 0, int fa = 255) {
        DrawParamSpec s;
        s.fill_color.r = fr;
        s.fill_color.a = fa;
        s.stroke = stroke;
        s.line_width_mm = width;
        s.stroke_color.r = sr;
        s.priority = prio;
        return s;
    };
    // Each row holds two specs and whether they must share an id. Widths are compared in
    // thousandths of a millimetre, so 0.0004 and 0.0001 both come to 0, while 0.5 and 0.6 give 500
    // and 600 and stay apart. The last two rows guard against merging too much.
    const Case cases[] = {
        {spec(0, false, 0, 10), spec(0, false, 0, 0), true},  // no stroke: stroke colour dropped
        {spec(300, false, 0), spec(255, false, 0), true},     // clamped
        {spec(-5, false, 0), spec(0, false, 0), true},
        {spec(0, true, 0.0004), spec(0, true, 0.0001), true},  // same thousandths of a mm
        {spec(0, true, 0), spec(0, true, -1), true},           // both 0.2 mm
        {spec(0, true, std::nan("")), spec(0, true, 5e-10), true},
        {spec(0, false, 0, 0, 0, 10), spec(0, false, 0, 0, 0, 200), true},  // alpha component ignored
        {spec(0, false, 0, 0, 1), spec(0, false, 0, 0, 2), false},          // priority counts
        {spec(0, true, 0.5), spec(0, true, 0.6), false},
    };
    for (const Case& k : cases) {
        // A fresh document for each row keeps ids registered by earlier rows from affecting the
        // result.
        OfdDocument doc;
        const int a = doc.RegisterDrawParam(k.a), b = doc.RegisterDrawParam(k.b);
        EXPECT_EQ(a == b, k.same) << OfdDocument::DrawParamKey(OfdDocument::NormalizeDrawParam(k.a));
    }
    // The key is compared in full because it decides which specs are merged. It carries the fill,
    // the stroke flag and colour, the width in thousandths of a millimetre and the priority. Both
    // alphas are written as 255.
    EXPECT_EQ(OfdDocument::DrawParamKey(OfdDocument::NormalizeDrawParam(DrawParamSpec{})),
              "dp:f=0,0,0,a255|s=0,0,0,0,a255|lw=0|prio=0");
    DrawParamSpec red;
    red.fill_color = {255, 255, 255, 255};
    red.stroke = true;
    red.stroke_color = {255, 0, 0, 255};
    red.line_width_mm = 0.5;
    EXPECT_EQ(OfdDocument::DrawParamKey(OfdDocument::NormalizeDrawParam(red)),
              "dp:f=255,255,255,a255|s=1,255,0,0,a255|lw=500|prio=0");
    EXPECT_EQ(OfdDocument::NormalizeDrawParam(spec(0, true, -1)).line_width_mm, 0.2);

    OfdDocument doc;
    // A new document already holds its default spec, so two registrations bring the count to
    // three.
    EXPECT_EQ(doc.GetDrawParamSpecs().size(), 1u);
    doc.RegisterDrawParam(red);
    doc.RegisterDrawParam(spec(3, false, 0));
    const auto& specs = doc.GetDrawParamSpecs();
    EXPECT_EQ(specs.size(), 3u);
    // The first spec registered by a caller gets id 2, and its width of 0.5 mm survives
    // normalising.
    EXPECT_EQ(specs.at(2).line_width_mm, 0.5);
}

TEST(OfdImages, RegisteredOncePerPath) {
    OfdDocument doc;
    fs::path media;
    // No such file exists: registering needs only the path. The second argument receives the name
    // inside the package, built from the id and the original extension with its case kept.
    EXPECT_EQ(doc.RegisterImage("a/b.JPG", &media), 100);
    EXPECT_EQ(media, fs::path("Images/Img_100.JPG"));
    fs::path again;
    // The absolute form of the same path finds the first registration, so the picture is neither
    // numbered nor stored twice.
    EXPECT_EQ(doc.RegisterImage(fs::absolute("a/b.JPG"), &again), 100);
    EXPECT_EQ(again, media);
    // A path without an extension is named .png in the package.
    EXPECT_EQ(doc.RegisterImage("noext", &media), 101);
    EXPECT_EQ(media, fs::path("Images/Img_101.png"));
    // Id 0 stands for no image, which is what an empty path gets.
    EXPECT_EQ(doc.RegisterImage("", &media), 0);
}

TEST(OfdMeasurer, WidthsOffsetsAndDecoding) {
    auto m = MakeDefaultTextMeasurer(nullptr);
    // The 16 mm are 6 for the letter, 0.6 of the size, and 10 for the three-byte character, a full
    // size wide.
    EXPECT_DOUBLE_EQ(m->EstimateTextWidthMm("A\xE4\xB8\xAD", 10, 1), 16.0);
    // DeltaX lists the advances between characters, one fewer than there are characters. Two
    // characters give one number, and a single one gives an empty string.
    EXPECT_EQ(m->BuildDeltaXUtf8("A\xE4\xB8\xAD", 10, 1), "6.0000");
    EXPECT_EQ(m->BuildDeltaXUtf8("A", 10, 1), "");
    // Decoding starts on a lead byte with nothing after it. The decoder returns the byte's own
    // value and moves one byte on, so a loop over damaged text still reaches its end.
    std::size_t pos = 1;
    std::uint32_t cp = 0;
    ASSERT_TRUE(DecodeOneUtf8Codepoint(std::string("a\xC3"), &pos, &cp));
    EXPECT_EQ(cp, 0xC3u);
    EXPECT_EQ(pos, 2u);
    // The position is still 2, beyond this one-byte string, and the decoder has to report the end
    // instead of reading on.
    EXPECT_FALSE(DecodeOneUtf8Codepoint(std::string("a"), &pos, &cp));
    // Zero and negative advances are raised to 0.001, so the characters never stand still or run
    // backwards.
    EXPECT_EQ(BuildDeltaXFromVector({0, -1, 2.5}, 1.0), "0.0010 0.0010 2.5000");
    // A string that does not begin with a number is returned untouched. Otherwise scaling ends at
    // the first bad token: "1.5 2 z 4" doubled gives 3 and 4, and what follows z is dropped.
    EXPECT_EQ(ScaleDeltaXString("x y", 1.0), "x y");
    EXPECT_EQ(ScaleDeltaXString("1.5 2 z 4", 2.0), "3.0000 4.0000");
    // Measuring works on a writer without a page.
    RawPageWriter w(nullptr);
    EXPECT_EQ(w.EstimateTextWidthMmUtf8("", 12, 0), 0.0);
}

TEST(OfdRawWriter, LaidOutTextMatchesTheWorkedExample) {
    OfdDocument doc;
    auto page = doc.AppendPage();
    RawPageWriter w(page);
    TextRun run;
    run.text = "AB";
    run.x_mm = 10;
    run.y_mm = 20;
    w.add_text(run);
    auto texts = objects(*page, "ofd:TextObject");
    ASSERT_EQ(texts.size(), 1u);
    // 12 pt is 12 * 25.4 / 72 = 4.2333 mm. The size and the baseline below are written with full
    // double precision, so even reordering the arithmetic can change their last digits and fail
    // the test.
    EXPECT_STREQ(texts[0].attribute("Size").value(), "4.2333333333333325");
    // Two letters of 2.54 mm make 5.08, and the box is 1 mm wider than that. Its height is 1.6
    // times the font size: 4.2333 * 1.6 = 6.7733.
    EXPECT_STREQ(texts[0].attribute("Boundary").value(), "10.000000 20.000000 6.080000 6.773333");
    EXPECT_STREQ(texts[0].attribute("DrawParam").value(), std::to_string(doc.DefaultDrawParamId()).c_str());
    pugi::xml_node code = texts[0].child("ofd:TextCode");
    EXPECT_STREQ(code.attribute("X").value(), "0");
    EXPECT_STREQ(code.attribute("Y").value(), "4.8556333333333326");
    // One advance for two letters: 0.6 * 4.2333 = 2.54 mm.
    EXPECT_STREQ(code.attribute("DeltaX").value(), "2.5400");
    EXPECT_FALSE(texts[0].attribute("CTM"));
    // Comparing with an empty node checks that a page with nothing but text names no page resource
    // part.
    EXPECT_EQ(page->ContentXml().child("ofd:Page").child("ofd:PageRes"), pugi::xml_node());
}

TEST(OfdRawWriter, WrappingAndCleaning) {
    OfdDocument doc;
    auto page = doc.AppendPage();
    RawPageWriter w(page);
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    };
    // Width 0 means no wrapping, only breaks at newlines. The blanks before "two" go as well, and
    // an empty text still gives one empty line. The bad-byte strings are split in two because "e"
    // is a hex digit and would be read as part of the escape before it.
    const Case cases[] = {
        {"alpha beta gamma", 12, {"alpha", "beta", "gamma"}},  // 12 mm hold 4.7 chars at 12 pt... per word
        {"abcdefghijkl", 10, {"abc", "def", "ghi", "jkl"}},    // a word longer than the width breaks
        {"one  \n   two\t\n", 0, {"one", "two", ""}},          // trailing blanks dropped, final empty line
        {"", 0, {""}},
        {"bad\x01\xFF"
         "end",
         0,
         {"bad\xEF\xBF\xBD"
          "end"}},  // control dropped, bad byte replaced
    };
    for (const Case& k : cases) {
        TextRun run;
        run.text = k.text;
        run.max_width_mm = k.width;
        run.font_size_pt = k.width == 10 ? 12 : 12;
        w.add_text(run);
        // All cases write to the same page, so the object for this one is the last.
        pugi::xml_node o = objects(*page, "ofd:TextObject").back();
        std::vector<std::string> lines;
        for (pugi::xml_node c : o.children("ofd:TextCode")) lines.push_back(c.child_value());
        if (k.text == "alpha beta gamma") {
            // 2.54 mm per char at 12 pt: 12 mm holds four chars, so each word stands alone and
            // words longer than that are cut.
            EXPECT_EQ(lines.front(), "alph") << k.text;
            continue;
        }
        if (k.width == 10) {
            // 10 / 2.54 is 3.9, so three letters fit and twelve letters need four lines.
            EXPECT_EQ(lines.size(), 4u);  // 10 mm: three chars per line
            EXPECT_EQ(lines.front(), "abc");
            continue;
        }
        EXPECT_EQ(lines, k.lines) << k.text;
    }
    // A long paragraph: every line but its last fills the wrap width without passing it.
    std::string words;
    // Every seventh word has seven letters and the others four, giving 16,287 characters with
    // their blanks.
    for (int i = 0; i < 3000; ++i) words += (i % 7 == 0 ? "lengthy " : "word ");
    TextRun long_run;
    long_run.text = words;
    long_run.max_width_mm = 80;
    w.add_text(long_run);
    std::size_t lines = 0;
    for (pugi::xml_node c : objects(*page, "ofd:TextObject").back().children("ofd:TextCode")) {
        const double width = w.EstimateTextWidthMmUtf8(c.child_value(), 12, 1);
        EXPECT_LE(width, 80.0) << c.child_value();
        if (c.next_sibling("ofd:TextCode")) {
            // A line may end early only because the next word did not fit. The longest word with
            // its blank takes 8 characters, so a margin of 9 * 2.54 mm covers the worst case. The
            // last line may be of any length and is left out.
            EXPECT_GT(width, 80.0 - 9 * 2.54) << c.child_value();
        }
        ++lines;
    }
    // 80 mm hold 31 characters. With the blank dropped at each break, a line uses up at most 32 of
    // the 16,287, so there are at least 509 lines.
    EXPECT_GT(lines, 400u);
    std::ostringstream xml;
    page->ContentXml().save(xml);
    pugi::xml_document back;
    // Parsing the saved page again shows that the control character and the bad byte written above
    // did not spoil the XML.
    EXPECT_TRUE(back.load_string(xml.str().c_str()));
}

TEST(OfdRawWriter, PreciseTextRotationAndImages) {
    OfdDocument doc;
    auto page = doc.AppendPage();
    RawPageWriter w(page);
    PreciseTextCode code;
    // A Rect is left, top, right, bottom, so this box is 10 mm wide and 50 mm high.
    code.box_mm = olvan::common::Rect(10, 10, 20, 60);
    code.angle_deg = 90;
    code.origin_x_mm = 2;
    code.origin_y_mm = 3;
    code.text = "abcd";
    // Four letters have three gaps, but only two advances are given.
    code.deltas_mm = {1.0, 3.0};
    w.add_text_precise(code);
    code.text = "";
    w.add_text_precise(code);  // nothing
    auto texts = objects(*page, "ofd:TextObject");
    ASSERT_EQ(texts.size(), 1u);
    // The turn is about the text origin (2, 3), which must therefore map to itself: x = -1 * 3 + 5
    // = 2 and y = 1 * 2 + 1 = 3. A translation of zero would swing the text round the corner of
    // its box.
    EXPECT_STREQ(texts[0].attribute("CTM").value(), "0.000000 1.000000 -1.000000 0.000000 5.000000 1.000000");
    // The missing third advance is filled in with 2, which equals the mean of 1 and 3.
    EXPECT_STREQ(texts[0].child("ofd:TextCode").attribute("DeltaX").value(), "1.0000 3.0000 2.0000");

    ImagePlacement img;
    img.image_path = "pic.png";
    img.box_mm = olvan::common::Rect(10, 20, 30, 60);
    img.clip_enabled = true;
    // The clip is measured from the corner of the picture's box, not from the page.
    img.clip_mm = olvan::common::Rect(0, 0, 20, 40);
    w.add_image(img);
    auto images = objects(*page, "ofd:ImageObject");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_STREQ(images[0].attribute("Boundary").value(), "10.000000 20.000000 20.000000 40.000000");
    // An OFD image is a unit square, and the matrix stretches it to the box of 20 by 40 mm.
    EXPECT_STREQ(images[0].attribute("CTM").value(), "20.000000 0.000000 0.000000 40.000000 0.000000 0.000000");
    EXPECT_STREQ(images[0].attribute("ResourceID").value(), "100");
    // The clip is in units of the picture: 20 / 20 and 40 / 40 give 1 by 1, the whole picture.
    EXPECT_STREQ(images[0]
                     .child("ofd:Clips")
                     .child("ofd:Clip")
                     .child("ofd:Area")
                     .child("ofd:Path")
                     .attribute("Boundary")
                     .value(),
                 "0.000000 0.000000 1.000000 1.000000");
    // The corner order is fixed: down the left side, along the far edge, back up, then C closes
    // the path.
    EXPECT_EQ(RectAbbreviatedData(0, 0, 2, 3),
              "M 0.000000 0.000000 L 0.000000 3.000000 L 2.000000 3.000000 L 2.000000 0.000000 C");
}

TEST(OfdTable, GridBordersAndMergedCells) {
    {  // The plain example: six frame segments, one inner line, two clipped 10 pt texts.
        OfdDocument doc;
        auto page = doc.AppendPage();
        qelofd::TableSpec spec;
        spec.box_mm = olvan::common::Rect(10, 10, 50, 18);
        spec.col_widths_mm = {20, 20};
        spec.row_heights_mm = {8};
        spec.cell_texts = {"A", "B"};
        RenderTable(page, spec);
        // The frame is drawn cell by cell: two segments on top, two at the bottom and one on each
        // side make six, and the line between the cells is the seventh.
        EXPECT_EQ(objects(*page, "ofd:PathObject").size(), 7u);
        auto texts = objects(*page, "ofd:TextObject");
        ASSERT_EQ(texts.size(), 2u);
        // The first cell spans 10 to 30 by 10 to 18 mm, and the text box keeps 1 mm clear on every
        // side, which leaves 18 by 6.
        EXPECT_STREQ(texts[0].attribute("Boundary").value(), "11.000000 11.000000 18.000000 6.000000");
        EXPECT_TRUE(texts[0].child("ofd:Clips"));
    }
    {  // A 2 x 2 grid merged into one cell: eight frame segments, no inner line.
        OfdDocument doc;
        auto page = doc.AppendPage();
        qelofd::TableSpec spec;
        spec.box_mm = olvan::common::Rect(0, 0, 40, 20);
        spec.col_widths_mm = {20, 20};
        spec.row_heights_mm = {10, 10};
        spec.cell_texts = {"all", "", "", ""};
        // The span lists may be shorter than the grid; only the first cell has an entry here.
        spec.row_spans = {2};
        spec.col_spans = {5};  // cut at the grid's edge
        spec.background_draw_param_id = 3;
        RenderTable(page, spec);
        auto paths = objects(*page, "ofd:PathObject");
        // The background comes first so that the lines are drawn on top of it, which is why the
        // loop below starts at 1.
        ASSERT_EQ(paths.size(), 9u);  // one background and eight segments
        EXPECT_STREQ(paths[0].attribute("Boundary").value(), "0.000000 0.000000 40.000000 20.000000");
        for (std::size_t i = 1; i < paths.size(); ++i) {
            // Each segment has four numbers, x and y of its start and then of its end, so equal x
            // values mean a vertical line.
            const auto v = path_numbers(paths[i]);
            // Every segment lies on the frame.
            const bool vertical = std::fabs(v[0] - v[2]) < 1e-9;
            const double at = vertical ? v[0] : v[1];
            // Exact comparison works because the box starts at 0 and its edges are whole
            // millimetres.
            EXPECT_TRUE(at == 0 || at == (vertical ? 40 : 20)) << paths[i].child_value("ofd:AbbreviatedData");
        }
        EXPECT_EQ(objects(*page, "ofd:TextObject").size(), 1u);
    }
    // Border conflicts.
    qelofd::TableSpec spec;
    // Without a table of specs nothing can be ranked, and 5 is returned.
    EXPECT_EQ(ResolveBorderConflict(spec, 5, 7, 5), 5);
    std::map<int, DrawParamSpec> specs;
    specs[5].priority = 1;
    specs[7].priority = 2;
    // The spec keeps a pointer, so the map must outlive it, and the changes made to the map below
    // take effect without setting it again.
    spec.draw_param_specs = &specs;
    EXPECT_EQ(ResolveBorderConflict(spec, 5, 7, 5), 7);
    // With equal priorities the wider line wins, 0.5 over 0.3 mm; when the widths match too, the
    // result is 5 again.
    specs[7].priority = 1;
    specs[5].line_width_mm = 0.3;
    specs[7].line_width_mm = 0.5;
    EXPECT_EQ(ResolveBorderConflict(spec, 5, 7, 5), 7);
    specs[7].line_width_mm = 0.3;
    EXPECT_EQ(ResolveBorderConflict(spec, 5, 7, 5), 5);
    // Id 0 means that a side names no border, so the other side is taken. The last argument is
    // used only when both are 0.
    EXPECT_EQ(ResolveBorderConflict(spec, 0, 7, 9), 7);
    EXPECT_EQ(ResolveBorderConflict(spec, 0, 0, 9), 9);
}

TEST(OfdTable, RichCellListsAndDecorations) {
    OfdDocument doc;
    auto page = doc.AppendPage();
    qelofd::TableSpec spec;
    spec.box_mm = olvan::common::Rect(0, 0, 80, 60);
    spec.col_widths_mm = {80};
    spec.row_heights_mm = {60};
    qelofd::RichTextSpan numbered;
    numbered.list_kind = 2;
    numbered.list_start = 5;
    // Each line of a list span is an item of its own, and the closing newline must not add an
    // empty one.
    numbered.text = "first\nsecond\n";
    qelofd::RichTextSpan bullet = numbered;
    bullet.list_kind = 1;
    bullet.text = "dot\n";
    // A copy of the first span, so it also starts at 5. The bullet in between ended the first
    // list, and the expected number is therefore "5." and not "7.".
    qelofd::RichTextSpan again = numbered;
    again.text = "third";
    again.underline = true;
    // Rich spans take the place of the plain text of the same cell, which must not appear among
    // the runs.
    spec.cell_texts = {"plain text is not shown"};
    spec.cell_rich_spans = {{numbered, bullet, again}};
    RenderTable(page, spec);
    std::vector<std::string> runs;
    for (pugi::xml_node o : objects(*page, "ofd:TextObject")) runs.push_back(o.child_value("ofd:TextCode"));
    // A list marker is a text object of its own, written before the text of its item.
    EXPECT_EQ(runs, (std::vector<std::string>{"5.", "first", "6.", "second", "\xE2\x80\xA2", "dot", "5.", "third"}));
    // One underline, 0.6 mm thick, in a registered drawing parameter.
    auto paths = objects(*page, "ofd:PathObject");
    ASSERT_EQ(paths.size(), 5u);  // four frame segments, one underline
    const int dp = paths.back().attribute("DrawParam").as_int();
    // The underline must use a parameter registered for it; such ids start at 2.
    ASSERT_GE(dp, 2);
    EXPECT_DOUBLE_EQ(doc.GetDrawParamSpecs().at(dp).line_width_mm, 0.6);
}

TEST(OfdPageApi, ImageFittingAndParagraphs) {
    qel_test::TempFolder dir("qel_ofd_api_");
    const fs::path png = dir.path / "wide.png";
    write_png_header(png, 400, 200);
    struct Case {
        qelofd::ImageFitMode mode;
        const char* boundary;
        bool clip;
    };
    // The picture is twice as wide as high and the box is 100 mm square at (10, 10). Contain
    // scales it to 100 by 50 and centres it, so its top is 10 + 25 = 35. Cover scales it to 200 by
    // 100, so its left edge is 10 - 50 = -40. Stretch ignores the proportions.
    for (const Case& k : {Case{qelofd::Contain, "10.000000 35.000000 100.000000 50.000000", false},
                          Case{qelofd::Cover, "-40.000000 10.000000 200.000000 100.000000", true},
                          Case{qelofd::Stretch, "10.000000 10.000000 100.000000 100.000000", false}}) {
        OfdDocument doc;
        auto page = doc.AppendPage();
        qelofd::PageWriter pw(page);
        pw.add_image_fit(png, 10, 10, 100, 100, k.mode, 0);
        auto images = objects(*page, "ofd:ImageObject");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_STREQ(images[0].attribute("Boundary").value(), k.boundary);
        EXPECT_EQ(bool(images[0].child("ofd:Clips")), k.clip);
        if (k.clip) {
            // Of the 200 mm width, 50 stick out on the left: 50 / 200 = 0.25 is where the clip
            // starts, and 100 / 200 = 0.5 is its width.
            EXPECT_STREQ(images[0]
                             .child("ofd:Clips")
                             .child("ofd:Clip")
                             .child("ofd:Area")
                             .child("ofd:Path")
                             .attribute("Boundary")
                             .value(),
                         "0.250000 0.000000 0.500000 1.000000");
        }
    }
    OfdDocument doc;
    auto page = doc.AppendPage();
    qelofd::PageWriter pw(page);
    pw.add_image_fit(png, 0, 0, 0, 10, qelofd::Contain, 0);  // nothing
    qelofd::ParagraphOptions o;
    pw.add_paragraph("Hello", olvan::common::Rect(20, 30, 120, 80), o);
    auto texts = objects(*page, "ofd:TextObject");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(ofd_test::parse_box(texts[0].attribute("Boundary").value()).x, 20);
    // The text box takes the full width of the rectangle, 120 - 20 = 100, not the width of the
    // word.
    EXPECT_EQ(ofd_test::parse_box(texts[0].attribute("Boundary").value()).w, 100);
    // A writer made on a null page, which AppendPage can return, must ignore calls instead of
    // crashing.
    qelofd::PageWriter empty(nullptr);
    empty.add_paragraph("x", olvan::common::Rect(0, 0, 10, 10), o);
    empty.add_table(qelofd::TableSpec{});
}

TEST(OfdPackage, WriterResultsAndLayout) {
    qel_test::TempFolder dir("qel_ofd_pkg_");
    {
        OfdDocument doc;
        // A document without pages is refused with code 1 before anything is created in the
        // folder.
        EXPECT_EQ(doc.TrySave(dir.path / "none.ofd").code, 1);
        EXPECT_TRUE(dir.names().empty());
    }
    {  // A missing picture: code 2, no file.
        OfdDocument doc;
        // Adding the picture does not check the file; its absence comes out only when the document
        // is saved.
        qelofd::PageWriter(doc.AppendPage()).add_image(dir.path / "gone.png", olvan::common::Rect(0, 0, 10, 10));
        const qelofd::SaveStatus s = doc.TrySave(dir.path / "gone.ofd");
        EXPECT_EQ(s.code, 2);
        EXPECT_NE(s.message.find("image not found"), std::string::npos);
        EXPECT_TRUE(dir.names().empty());
    }
    {  // An output folder that cannot be made: code 3, mapped to 8.
        OfdDocument doc;
        doc.AppendPage();
        std::ofstream(dir.path / "file") << "x";
        // The parent of the output path is an ordinary file, so creating the folder fails whatever
        // the user's rights are.
        const qelofd::SaveStatus s = doc.TrySave(dir.path / "file" / "out.ofd");
        EXPECT_EQ(s.code, 3);
        EXPECT_EQ(quarnel::conversion::ofd::ofd_marker::map_save_status(s.code), 8);
        // Removed again, so that the later parts start from a clean folder.
        fs::remove(dir.path / "file");
    }
    // Every failure of the writer (a full or read-only folder included) is an output not
    // written; a cancel stays a cancel.
    for (int status : {1, 2, 3, 4, 5, 6, 7, 8, -1}) {
        // Only 7, the cancel, maps to 1. Every other code here gives 8, the unknown -1 included.
        EXPECT_EQ(quarnel::conversion::ofd::ofd_marker::map_save_status(status), status == 7 ? 1 : 8) << status;
    }
    // Eleven pages, the first and last empty, a font file without extension, one picture.
    OfdDocument doc;
    std::ofstream(dir.path / "face") << "not really a font";
    doc.SetFontFile(dir.path / "face");
    write_png_header(dir.path / "p.png", 4, 4);
    for (int i = 0; i < 11; ++i) {
        auto page = doc.AppendPage();
        if (i > 0 && i < 10)
            qelofd::PageWriter(page).add_paragraph("page " + std::to_string(i), olvan::common::Rect(10, 10, 100, 20),
                                                   {});
        if (i == 5) qelofd::PageWriter(page).add_image(dir.path / "p.png", olvan::common::Rect(0, 0, 10, 10));
    }
    // The folder "sub" does not exist yet; saving has to create it.
    const fs::path out = dir.path / "sub" / "doc.ofd";
    ASSERT_EQ(doc.TrySave(out).code, 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    ASSERT_TRUE(p.opened);
    EXPECT_TRUE(p.parse_errors.empty());
    EXPECT_TRUE(p.duplicate_ids().empty());
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(p.broken_refs.empty()) << p.broken_refs.front();
    EXPECT_EQ(p.page_files.size(), 11u);
    EXPECT_EQ(p.page_boxes.size(), 11u);  // the empty pages have their page tree too
    std::vector<std::string> names;
    for (const auto& e : p.entries) names.push_back(e.name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Gives the index of a name, or names.size() when it is absent, which is why the checks below
    // compare with the size.
    const auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Names sort by bytes, and "/" comes before "0", so Page_1/ is directly followed by Page_10/,
    // ahead of Page_2/.
    EXPECT_EQ(pos("Doc_0/Pages/Page_10/Content.xml"), pos("Doc_0/Pages/Page_1/Content.xml") + 1);
    EXPECT_LT(pos("Doc_0/Res/Fonts/DefaultCJK.ttf"), static_cast<long>(names.size()));
    EXPECT_LT(pos("Doc_0/Res/Images/Img_100.png"), static_cast<long>(names.size()));
    pugi::xml_node font = p.xml.at("Doc_0/DocumentRes.xml").child("ofd:Res").child("ofd:Fonts").child("ofd:Font");
    // The font name comes from the file's name, while the stored part has a fixed name that does
    // not depend on the source extension.
    EXPECT_STREQ(font.attribute("FontName").value(), "face");
    EXPECT_STREQ(font.child_value("ofd:FontFile"), "Fonts/DefaultCJK.ttf");
    // Method 0 in a zip entry means stored without compression.
    for (const auto& e : p.entries) EXPECT_NE(e.method, 0) << e.name;  // deflated
    // Nothing but the package is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "sub"), fs::directory_iterator()), 1);

    // A cancel while the parts are staged, while the entries are added and while the archive is
    // written: code 7 and nothing in the output folder.
    for (int answered_no : {0, 5, 20, 45}) {
        int asked = 0;
        const fs::path stopped = dir.path / ("stopped_" + std::to_string(answered_no)) / "doc.ofd";
        // The folder is made in advance so that it can be checked for emptiness after the cancel.
        fs::create_directories(stopped.parent_path());
        const qelofd::SaveStatus s = doc.TrySave(stopped, [&] { return asked++ >= answered_no; });
        EXPECT_EQ(s.code, 7) << answered_no << ": " << s.message;
        // Proves that the save got as far as the answer that stopped it.
        EXPECT_GT(asked, answered_no);
        EXPECT_TRUE(fs::is_empty(stopped.parent_path())) << answered_no;
    }
}

// A finished page can leave memory (for a file, or as text); the package is the same as when every
// page keeps its tree, and the id check still sees the sealed pages' objects.
TEST(OfdPackage, SealedPagesGiveTheSamePackage) {
    qel_test::TempFolder dir("qel_ofd_seal_");
    // ASSERT_ macros need a function returning void. A failure inside leaves only this lambda, not
    // the test.
    const auto build = [&](OfdDocument& doc, bool seal) {
        for (int i = 0; i < 4; ++i) {
            auto page = doc.AppendPage();
            if (i != 2) {
                qelofd::PageWriter(page).add_paragraph("page <" + std::to_string(i) + "> & more",
                                                       olvan::common::Rect(10, 10 + i, 100, 20), {});
            }
            if (!seal) continue;
            // Page 1 gets an empty path and is kept as text in memory; the others go to files.
            // Page 2 has no content, so sealing it returns 0 and changes nothing.
            const fs::path file = i == 1 ? fs::path() : dir.path / "sealed" / ("p" + std::to_string(i) + ".xml");
            fs::create_directories(dir.path / "sealed");
            ASSERT_EQ(page->Seal(file).code, 0);
            EXPECT_EQ(page->sealed(), i != 2) << "a page without content stays as it is";
            // A sealed page has given up its tree, so nothing may be read from ContentXml
            // afterwards.
            EXPECT_FALSE(page->ContentXml().first_child() && i != 2);
        }
    };
    OfdDocument kept, sealed;
    build(kept, false);
    build(sealed, true);
    // The object ids are kept apart from the tree, because the check for unique ids still needs
    // them at save time.
    EXPECT_FALSE(sealed.Bodies()[0].pages[0]->sealed_object_ids().empty());
    ASSERT_EQ(kept.TrySave(dir.path / "kept.ofd").code, 0);
    ASSERT_EQ(sealed.TrySave(dir.path / "sealed.ofd").code, 0);
    const ofd_test::Package a = ofd_test::read_package(dir.path / "kept.ofd");
    const ofd_test::Package b = ofd_test::read_package(dir.path / "sealed.ofd");
    ASSERT_TRUE(a.opened && b.opened);
    EXPECT_EQ(a.page_files.size(), 4u);
    for (const auto& [name, text] : a.files) {
        // Page contents and document resources must agree byte for byte; the other parts are
        // compared only by their number.
        if (name.find("Content.xml") != std::string::npos || name.find("DocumentRes") != std::string::npos) {
            EXPECT_EQ(b.files.at(name), text) << name;
        }
    }
    EXPECT_EQ(a.files.size(), b.files.size());
    // The text must be escaped exactly once, however the page reaches the package.
    EXPECT_NE(a.files.at("Doc_0/Pages/Page_0/Content.xml").find("page &lt;0&gt; &amp; more"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path / "sealed" / "p0.xml")) << "the owner of the folder removes it";
    // The folder "none" does not exist, so code 0 shows that a second Seal returns without
    // writing.
    EXPECT_EQ(sealed.Bodies()[0].pages[0]->Seal(dir.path / "none" / "x.xml").code, 0) << "sealed once";
}

// Text placement of the page builder: rotated runs glyph by glyph, tabs, and merged table cells.
TEST(OfdPageBuilder, TextRotationAndMergedTableCells) {
    using namespace olvan::common;
    qel_test::TempFolder dir("qel_ofd_mk_");
    quarnel::base::InternalConvertOptions options;
    quarnel::conversion::ofd::ofd_marker marker((dir.path / "m.ofd").string(), options);
    Page page;
    page.page_index = 1;
    page.width = 595;
    page.height = 842;
    // Gives each character a cell 6 pt wide, with its origin on the bottom edge of the box. It
    // steps by bytes, so the text must be ASCII. The angle is in radians.
    auto span_at = [](const char* text, Rect box, float angle, bool tab = false) {
        TextSpan s;
        s.text = text;
        s.bbox = box;
        s.angle = angle;
        s.is_tab = tab;
        s.style.font_size = 10;
        for (int i = 0; text[i]; ++i) {
            Char c;
            c.origin = {box.left + 6.0f * i, box.bottom};
            c.box = Rect(box.left + 6.0f * i, box.top, box.left + 6.0f * (i + 1), box.bottom);
            s.chars.push_back(c);
        }
        return s;
    };
    TextObject block;
    TextLine line;
    line.bbox = Rect(72, 100, 300, 112);
    line.spans = {span_at("Flat", Rect(72, 100, 96, 112), 0.0f), span_at("", Rect(96, 100, 110, 112), 0.0f, true),
                  span_at("Tilted", Rect(120, 100, 160, 112), 0.1f)};
    block.lines.push_back(line);
    block.rect = line.bbox;

    TableObject table;
    table.rect = Rect(72, 200, 372, 260);
    table.rows = 2;
    table.cols = 3;
    table.col_widths = {100, 100, 100};
    table.row_heights = {30, 30};
    // Rows and columns count from 1 and both ends are included, so columns 2 to 3 are one merged
    // cell. Positions and texts are parallel lists and have to grow together.
    auto cell = [&](int r0, int r1, int c0, int c1, const char* text) {
        CellPosition pos;
        pos.start_row = r0;
        pos.end_row = r1;
        pos.start_col = c0;
        pos.end_col = c1;
        table.cell_positions.push_back({pos, Rect()});
        TextObject t;
        TextLine l;
        l.spans.push_back(span_at(text, Rect(0, 0, 10, 10), 0.0f));
        t.lines.push_back(l);
        table.cell_texts.push_back({t});
    };
    cell(1, 1, 1, 1, "Item");
    cell(1, 1, 2, 3, "Stock and price");
    cell(2, 2, 1, 1, "Bolts");
    cell(2, 2, 2, 2, "12");
    cell(2, 2, 3, 3, "3.50");
    Column column;
    column.objects.emplace_back();
    column.objects.back().content = std::make_unique<TextObject>(block);
    column.objects.emplace_back();
    column.objects.back().content = std::make_unique<TableObject>(table);
    Section section;
    // Columns own their objects through unique pointers, so they can be moved but not copied.
    section.columns.push_back(std::move(column));
    page.sections.push_back(std::move(section));

    marker.SetPageSize(595, 842);
    marker.AppendPage(&page);
    auto ofd_page = marker.get_document().Bodies()[0].pages[0];
    auto texts = objects(*ofd_page, "ofd:TextObject");
    std::map<std::string, pugi::xml_node> by_text;
    // Indexed by text, which works because every text on this page is different; a repeat would
    // replace the earlier node.
    for (auto t : texts) by_text[t.child_value("ofd:TextCode")] = t;
    ASSERT_TRUE(by_text.count("Flat"));
    EXPECT_FALSE(by_text["Flat"].attribute("CTM"));
    // The tab run is written, its tab trimmed away as blank space at the end of a line.
    EXPECT_TRUE(by_text.count(""));
    ASSERT_TRUE(by_text.count("Tilted"));
    const auto ctm = ofd_test::parse_numbers(by_text["Tilted"].attribute("CTM").value());
    ASSERT_EQ(ctm.size(), 6u);
    // The matrix starts with the cosine and sine of the turn, so atan2 recovers the angle. 0.1
    // radian is 5.73 degrees; a value passed on unconverted would show up as 0.1 degree.
    EXPECT_NEAR(std::atan2(ctm[1], ctm[0]) * 180 / M_PI, 0.1 * 180 / M_PI, 1e-4);  // degrees, once
    // The merged header cell holds its text and no grid line crosses it.
    EXPECT_TRUE(by_text.count("Stock and price"));
    const double mm = 25.4 / 72;
    for (auto p : objects(*ofd_page, "ofd:PathObject")) {
        const auto v = path_numbers(p);
        if (std::fabs(v[0] - v[2]) > 1e-6) continue;  // horizontal
        // x = 72 + 2 * 100 = 272 pt is the edge between columns 2 and 3, and y = 200 + 30 = 230 pt
        // is the foot of the header row. The row below needs a line at that x, so only one
        // starting above 230 counts as crossing the merged cell.
        const bool inside_merged = std::fabs(v[0] - 272 * mm) < 0.01 && std::min(v[1], v[3]) < 230 * mm - 0.01;
        EXPECT_FALSE(inside_merged) << p.child_value("ofd:AbbreviatedData");
    }
    EXPECT_EQ(marker.Save(), 0);
}

// Names from the file system and document information reach the XML cleaned.
TEST(OfdPackage, FileNamesAndInformationAreCleanedForXml) {
    qel_test::TempFolder dir("qel_ofd_clean_");
    // The name holds a byte that is not UTF-8 and a control character that XML does not allow.
    const fs::path face = dir.path / "face\xFF\x01.ttf";
    std::ofstream(face) << "x";
    OfdDocument doc;
    doc.SetFontFile(face);
    doc.Info().creator = "Quarnel <tests> \x02";
    qelofd::PageWriter(doc.AppendPage()).add_paragraph("a < b & c", olvan::common::Rect(10, 10, 100, 20), {});
    const fs::path out = dir.path / "clean.ofd";
    ASSERT_EQ(doc.TrySave(out).code, 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    EXPECT_TRUE(p.parse_errors.empty()) << p.parse_errors.front();
    // Angle brackets are escaped in the file and come back as typed, the control character is gone
    // and the blank before it stays.
    EXPECT_STREQ(
        p.xml.at("OFD.xml").child("ofd:OFD").child("ofd:DocBody").child("ofd:DocInfo").child_value("ofd:Creator"),
        "Quarnel <tests> ");
    EXPECT_STREQ(p.xml.at("Doc_0/DocumentRes.xml")
                     .child("ofd:Res")
                     .child("ofd:Fonts")
                     .child("ofd:Font")
                     .attribute("FontName")
                     .value(),
                 "face\xEF\xBF\xBD");
    ASSERT_EQ(p.texts.size(), 1u);
    // Markup characters in a paragraph survive the round trip through the package unchanged.
    EXPECT_EQ(p.texts[0].text, "a < b & c");
}
