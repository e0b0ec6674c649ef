// The PowerPoint writer on hand-made blocks: table grids and merges from inconsistent table
// records, rotation, line spacing, link targets, list numbering, slide sizes PowerPoint refuses,
// and the package when it cannot be written.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "formats/pptx/ppt_document.h"
#include "formats/pptx/pptx_marker.h"
#include "formats/pptx/slide_builder.h"
#include "pptx_test_support.h"

namespace {

using namespace olvan::common;
using pptx_test::Package;
namespace fs = std::filesystem;

// Spans carry no position of their own. Any style field not set here keeps its default, so a test
// that needs a link sets those fields on the returned copy.
TextSpan span(const std::string& text, float size = 11.0f) {
    TextSpan s;
    s.text = text;
    s.style.font_size = size;
    s.style.font_name = "Liberation Serif";
    return s;
}

// Each string becomes a line holding a single span, and the rectangle is set on the block, not on
// its lines. An empty list gives a block without lines, to which the link test then adds a line of
// its own.
TextObject text_block(const std::vector<std::string>& lines, const Rect& rect, float size = 11.0f) {
    TextObject t;
    t.rect = rect;
    for (const auto& l : lines) {
        TextLine line;
        line.spans.push_back(span(l, size));
        t.lines.push_back(line);
    }
    return t;
}

// One slide and its writer without a document or a file around them, so tests read the XML
// straight from memory. The slide must be declared before the writer: members are initialised in
// order of declaration, and the writer is built from the slide pointer.
struct SlideFixture {
    std::shared_ptr<qelppt::PptDocument::Slide> slide = std::make_shared<qelppt::PptDocument::Slide>();
    qelppt::SlideWriter writer{slide};
    pugi::xml_node tree() const { return slide->slide_xml.child("p:sld").child("p:cSld").child("p:spTree"); }
};

// Counts a:tc elements, including the continuation slots of merged cells. A merge therefore must
// not change the count: a row of a four-column grid gives 4 whether or not its cells are joined.
std::vector<int> cells_per_row(pugi::xml_node tbl) {
    std::vector<int> out;
    for (pugi::xml_node tr : tbl.children("a:tr")) {
        int n = 0;
        for (pugi::xml_node tc : tr.children("a:tc")) {
            (void)tc;
            ++n;
        }
        out.push_back(n);
    }
    return out;
}

// The table is 400 by 150 points with 4 columns and 3 rows, and its records disagree with that on
// purpose. Cells 0 to 3 get a place in the grid; cells 4, 5 and 6 do not, and the checks below say
// what becomes of the slots and texts concerned.
TEST(PptxTables, GridFollowsTheTableNotItsRecords) {
    TableObject table;
    table.rect = Rect(50, 50, 450, 200);
    table.rows = 3;
    table.cols = 4;
    table.col_widths = {100, 100};  // two of four columns recorded
    table.row_heights = {50};       // one of three rows recorded
    // Rows and columns count from 1 and both ends are included. All cells get the same rectangle,
    // so their places in the grid cannot come from geometry, only from these numbers.
    const auto cell = [&](int r0, int r1, int c0, int c1) {
        CellPosition p;
        p.start_row = r0;
        p.end_row = r1;
        p.start_col = c0;
        p.end_col = c1;
        table.cell_positions.push_back({p, Rect(50, 50, 150, 100)});
    };
    cell(1, 1, 1, 3);  // 0: three columns
    cell(1, 3, 4, 4);  // 1: three rows in the last column
    // It asks for columns 1 to 9. The grid ends at 4, and column 4 of row 2 already belongs to
    // cell 1, which leaves columns 1 to 3 and a gridSpan of 3.
    cell(2, 2, 1, 9);  // 2: runs past the grid and into cell 1: cut to three columns
    cell(3, 3, 2, 2);  // 3
    cell(4, 4, 1, 1);  // 4: starts below the table
    cell(1, 1, 1, 1);  // 5: same start as cell 0
    cell(3, 2, 1, 1);  // 6: ends before it starts
    // Entry i holds the blocks of cell i. There are six entries for seven cells and the one for
    // cell 2 is empty, so the writer has to cope with both a missing entry and an empty one.
    table.cell_texts = {{text_block({"wide"}, Rect(50, 50, 150, 60))},
                        {text_block({"tall"}, Rect(50, 50, 150, 60))},
                        {},
                        {text_block({"three"}, Rect(50, 50, 150, 60))},
                        {text_block({"lost below"}, Rect(50, 50, 150, 60))},
                        {text_block({"same start"}, Rect(50, 50, 150, 60))}};  // none for cell 6
    CellBorderInfo ruled;
    ruled.left.style = kBorderSingle;
    ruled.left.width = 1.0f;
    ruled.top.style = kBorderDotDash;
    table.cell_borders = {ruled, ruled};  // only the first two cells have borders
    table.cell_backgrounds = {Color{255, 0, 0, 255}, Color{0, 0, 0, 0}};

    SlideFixture f;
    f.writer.add_table(&table, false);
    pugi::xml_node tbl = f.tree().select_node(".//a:tbl").node();
    // Stops here if no table was written. pugixml answers queries on a null node with empty
    // values, so the checks below would otherwise fail one by one without showing the cause.
    ASSERT_TRUE(tbl);
    std::vector<long long> widths;
    for (pugi::xml_node col : tbl.child("a:tblGrid").children("a:gridCol"))
        widths.push_back(col.attribute("w").as_llong());
    // The recorded columns keep their 100 points, and the other two share what is left of the 400:
    // 200 / 2 = 100 points, times 12700 EMU per point = 1270000.
    EXPECT_EQ(widths, (std::vector<long long>{1270000, 1270000, 1270000, 1270000}));  // 400 - 200 shared by two
    // Covered slots are still written as cells, so the merges in rows 1 and 2 leave the count at
    // four.
    EXPECT_EQ(cells_per_row(tbl), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(tbl.child("a:tr").attribute("h").as_llong(), 50 * 12700);
    EXPECT_EQ(tbl.child("a:tr").next_sibling("a:tr").attribute("h").as_llong(), 50 * 12700);  // 150 / 3

    const pugi::xml_node row0 = tbl.child("a:tr");
    const pugi::xml_node row1 = row0.next_sibling("a:tr");
    const pugi::xml_node row2 = row1.next_sibling("a:tr");
    // The index counts from 0 and equals the grid column, because continuation slots are cells
    // too. Past the end of a row it gives a null node, so a short row shows up as a failed check
    // and not as a crash.
    const auto tc = [](pugi::xml_node row, int c) {
        pugi::xml_node n = row.child("a:tc");
        for (int i = 0; i < c; ++i) n = n.next_sibling("a:tc");
        return n;
    };
    EXPECT_EQ(tc(row0, 0).attribute("gridSpan").as_int(), 3);
    EXPECT_EQ(tc(row0, 1).attribute("hMerge").as_int(), 1);
    EXPECT_EQ(tc(row0, 2).attribute("hMerge").as_int(), 1);
    EXPECT_FALSE(tc(row0, 1).child("a:tcPr").child("a:lnL"));  // horizontal continuations: no lines
    EXPECT_EQ(tc(row0, 3).attribute("rowSpan").as_int(), 3);
    EXPECT_EQ(tc(row1, 3).attribute("vMerge").as_int(), 1);
    EXPECT_TRUE(tc(row1, 3).child("a:tcPr").child("a:lnL"));   // vertical continuation: the anchor's lines
    EXPECT_EQ(tc(row1, 0).attribute("gridSpan").as_int(), 3);  // cut at the grid and at cell 1
    EXPECT_FALSE(tc(row1, 0).child("a:tcPr").child("a:lnL"));  // no border record for cell 2
    EXPECT_EQ(tc(row1, 1).attribute("hMerge").as_int(), 1);
    // Row 3: column 1 is covered by no cell (cells 4 and 6 are refused): a white empty slot.
    EXPECT_STREQ(tc(row2, 0).select_node(".//a:srgbClr").node().attribute("val").value(), "FFFFFF");
    // The slot must stand alone. A vMerge here would tie it to the cell above and hide it as part
    // of that merge.
    EXPECT_FALSE(tc(row2, 0).attribute("vMerge"));
    // Cell 3 starts at column 2, so it is found at index 1. The count of exactly one also catches
    // its text being written twice.
    EXPECT_EQ(tc(row2, 1).select_nodes(".//a:t[text()='three']").size(), 1u);
    // The first cell keeps its text and takes the text of the cell that starts at the same slot.
    EXPECT_TRUE(tc(row0, 0).select_node(".//a:t[text()='wide']"));
    EXPECT_TRUE(tc(row0, 0).select_node(".//a:t[text()='same start']"));
    // A cell the grid has no place for keeps its text beside the table.
    EXPECT_FALSE(tbl.select_node(".//a:t[text()='lost below']"));
    // The path asks for a p:sp directly under the shape tree, which is a separate text box and not
    // part of the table's frame.
    EXPECT_TRUE(f.tree().select_node("p:sp//a:t[text()='lost below']"));
    // The dot-dash style of the top border comes out as the preset "dash".
    EXPECT_STREQ(tc(row0, 0).child("a:tcPr").child("a:lnT").child("a:prstDash").attribute("val").value(), "dash");
    EXPECT_STREQ(tc(row0, 0).child("a:tcPr").child("a:solidFill").child("a:srgbClr").attribute("val").value(),
                 "FF0000");
    EXPECT_TRUE(tc(row0, 3).child("a:tcPr").child("a:noFill"));  // a transparent background is no fill
}

TEST(PptxText, RotationIsNormalisedAroundTheCircle) {
    struct Case {
        double angle;
        bool rotated;
        double degrees;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {0.5, true, 0.5 * 180 / pi},        {0.5 + 2 * pi, true, 0.5 * 180 / pi},
        {-0.5, true, 360 - 0.5 * 180 / pi}, {7.0, true, (7.0 - 2 * pi) * 180 / pi},
        {2 * pi - 0.0005, false, 0},        {-0.0005, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        SlideFixture f;
        TextObject t = text_block({"turned"}, Rect(100, 100, 160, 120), 5.0f);
        // The angle passes through a float. Near 6.78 rad the rounding is at most about 2.4e-7
        // rad, which is 0.8 of a rot unit, so the comparison below allows a difference of 2.
        t.text_angle = static_cast<float>(c.angle);
        f.writer.add_text(&t);
        pugi::xml_node xfrm = f.tree().select_node(".//a:xfrm[a:off]").node();
        pugi::xml_node sp_xfrm = f.tree().child("p:sp").child("p:spPr").child("a:xfrm");
        ASSERT_TRUE(sp_xfrm);
        (void)xfrm;
        // Upright text has no rot attribute at all, not one with the value 0.
        EXPECT_EQ(static_cast<bool>(sp_xfrm.attribute("rot")), c.rotated);
        if (!c.rotated) continue;
        EXPECT_NEAR(sp_xfrm.attribute("rot").as_llong(), std::llround(c.degrees * 60000.0), 2);
        EXPECT_STREQ(f.tree().select_node(".//a:bodyPr").node().attribute("anchor").value(), "ctr");
        // Reads the block, not the XML: add_text raises the size from 5 to 7 in the object it was
        // given. The caller's block is changed, which is why each case builds a new one.
        EXPECT_EQ(t.lines[0].spans[0].style.font_size, 7.0f);  // raised to the smallest size
    }
}

// Percentages are written in thousandths, so 1.5 lines is 150 percent and 150000. Point values are
// written in hundredths, so 14 points is 1400.
TEST(PptxText, LineSpacingMultiplesArePercentagesAndUnusablePitchesAreLeftOut) {
    struct Case {
        int32_t rule;
        float value;
        const char* expected;  // "pct:N", "pts:N" or "" for none
    };
    const Case cases[] = {
        {kLineSpacingMultiple, 1.5f, "pct:150000"},
        {kLineSpacingSingle, 1.0f, "pct:100000"},
        {kLineSpacingExact, 14.0f, "pts:1400"},
        {kLineSpacingExact, 0.0f, ""},
        {kLineSpacingExact, 1.0f, ""},  // far below the 11-point text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SlideFixture f;
        TextObject t = text_block({"one", "two"}, Rect(10, 10, 100, 40));
        t.line_spacing_rule = c.rule;
        t.line_spacing = c.value;
        f.writer.add_text(&t);
        pugi::xml_node ln = f.tree().select_node(".//a:lnSpc").node();
        // Stays empty when no a:lnSpc was written, because the null node has no children. That is
        // how the cases expecting "" are matched.
        std::string got;
        if (ln.child("a:spcPct")) got = "pct:" + std::string(ln.child("a:spcPct").attribute("val").value());
        if (ln.child("a:spcPts")) got = "pts:" + std::string(ln.child("a:spcPts").attribute("val").value());
        EXPECT_EQ(got, c.expected);
        // Lines of the page stay lines: one break between two lines, and the box does not wrap.
        EXPECT_EQ(f.tree().select_nodes(".//a:br").size(), 1u);
        EXPECT_STREQ(f.tree().select_node(".//a:bodyPr").node().attribute("wrap").value(), "none");
    }
}

TEST(PptxText, LinksKeepSafeTargetsAndJumpBetweenSlides) {
    SlideFixture f;
    // Maps page numbers to slide numbers. Page 7 has no entry, so the link to it below has no
    // slide to jump to.
    f.writer.set_page_slides({{1, 1}, {2, 2}});
    TextObject t = text_block({}, Rect(10, 10, 300, 30));
    TextLine line;
    const auto linked = [](const std::string& text, const std::string& uri) {
        TextSpan s = span(text);
        s.style.hyperlink = true;
        s.style.hyperlink_uri = uri;
        return s;
    };
    const auto internal = [](const std::string& text, const std::string& anchor) {
        TextSpan s = span(text);
        s.style.internal_link = true;
        s.style.link_anchor = anchor;
        return s;
    };
    // The first number in an anchor is the page: _bookmark_2_72_100 leads to page 2. Two spans
    // share one web address on purpose, to show that they share one relationship.
    line.spans = {linked("web", "https://example.org/a"),    linked("same", "https://example.org/a"),
                  linked("script", "javascript:alert(1)"),   linked("mail", "mailto:desk@example.org"),
                  linked("file", "file:///etc/passwd"),      internal("page two", "_bookmark_1_72_100"),
                  internal("no slide", "_bookmark_7_72_100")};
    t.lines.push_back(line);
    f.writer.add_text(&t);

    std::vector<std::string> external, slides;
    for (pugi::xml_node r : f.slide->rels_xml.child("Relationships").children("Relationship")) {
        const std::string type = r.attribute("Type").value();
        if (std::string(r.attribute("TargetMode").value()) == "External")
            external.push_back(r.attribute("Target").value());
        // The type must end in exactly "/slide". A plain search for the word would also count the
        // relationship to the slide layout.
        if (type.size() >= 6 && type.substr(type.size() - 6) == "/slide")
            slides.push_back(r.attribute("Target").value());
    }
    // Two spans point to the web address but it is listed once. The script and file targets leave
    // no relationship behind, so nothing in the slide refers to them.
    EXPECT_EQ(external, (std::vector<std::string>{"https://example.org/a", "mailto:desk@example.org"}));
    EXPECT_EQ(slides, (std::vector<std::string>{"slide2.xml"}));
    EXPECT_EQ(f.tree().select_nodes(".//a:hlinkClick").size(), 4u);  // web, same, mail, page two
    EXPECT_TRUE(f.tree().select_node(".//a:hlinkClick[@action='ppaction://hlinksldjump']"));
    // Every word is still there, the refused links as plain text.
    for (const char* word : {"script", "file", "no slide"}) {
        // The leading // searches from the document root, whatever node the query starts from.
        EXPECT_TRUE(f.tree().select_node(("//a:t[text()='" + std::string(word) + "']").c_str())) << word;
    }
}

// Automatic numbering is accepted when it would draw the same markers as the page. Decimal with
// "%1" would draw 1 and 2 where the page shows 1.1 and 1.2, so that list must become plain boxes
// with its markers as text.
TEST(PptxLists, NumberingOnlyWhereTheSlideDrawsThePageMarkers) {
    struct Case {
        LevelNumFmt fmt;
        const char* level_text;
        std::vector<std::string> markers;
        const char* expected;  // buAutoNum type, "char:<bullet>", or "text" for plain boxes
    };
    const Case cases[] = {
        {kNumFmtDecimal, "%1.", {"1.", "2."}, "arabicPeriod"},
        {kNumFmtLowerRoman, "(%1)", {"(i)", "(ii)"}, "romanLcParenBoth"},
        {kNumFmtLowerLetter, "%1)", {"a)", "b)"}, "alphaLcParenR"},
        {kNumFmtDecimal, "%1", {"1.1", "1.2"}, "text"},         // markers the numbering cannot draw
        {kNumFmtDecimal, "%1.%2", {"1.1", "1.2"}, "text"},      // a level text it cannot draw
        {kNumFmtOrdinal, "%1", {"1st", "2nd"}, "text"},         // a format without numbering
        {kNumFmtBullet, "l", {"l", "l"}, "char:\xE2\x97\x8F"},  // Wingdings letter l
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SlideFixture f;
        ListObject list;
        list.rect = Rect(72, 100, 400, 140);
        ListLevelStyle level;
        level.num_fmt = c.fmt;
        level.level_text = c.level_text;
        // The level text is just the letter l; the font name is what makes it a symbol. The
        // expected bytes are the UTF-8 form of U+25CF, a filled circle.
        if (c.fmt == kNumFmtBullet) level.font_ascii = "wingdings";
        list.level_styles.push_back(level);
        for (std::size_t i = 0; i < c.markers.size(); ++i) {
            // Marker i and item i belong together by index and stand on the same 20-point step,
            // the markers at 72 to 90 and the items from 100. Item 1, for instance, has its top at
            // 120.
            list.marker_texts.push_back(text_block({c.markers[i]}, Rect(72, 100 + 20 * i, 90, 112 + 20 * i)));
            list.item_texts.push_back(
                text_block({"item " + std::to_string(i)}, Rect(100, 100 + 20 * i, 300, 112 + 20 * i)));
        }
        f.writer.add_list(&list);
        std::string got;
        if (auto n = f.tree().select_node(".//a:buAutoNum")) got = n.node().attribute("type").value();
        if (auto n = f.tree().select_node(".//a:buChar"))
            got = std::string("char:") + n.node().attribute("char").value();
        if (got.empty()) got = "text";
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(f.tree().select_node("//a:t[text()='item 1']"));
        // As plain text the second marker must be visible in the slide, or the reader would lose
        // the number. With numbering or a bullet PowerPoint draws it, so no marker text is looked
        // for.
        if (got == "text") {
            EXPECT_TRUE(f.tree().select_node(("//a:t[text()='" + c.markers[1] + "']").c_str()));
        }
    }
}

// A point is 12700 EMU, and the limits are 914400 (1 inch) and 51206400 (56 inches). A width of
// 5000 points is 63500000, so the factor is 0.8064 and the height of 100 points becomes 1024128.
// At 6000 by 20 the factor 0.672 would leave the height at 170688, so it is lifted to 914400 and
// the proportions are not kept.
TEST(PptxPackage, SlideSizesOutsideWhatPowerPointAcceptsAreScaledWithTheirContent) {
    struct Case {
        double width, height;
        long long cx, cy;
        double factor;
    };
    const Case cases[] = {
        {612, 792, 7772400, 10058400, 1.0},
        {5000, 100, 51206400, 1024128, 51206400.0 / (5000 * 12700.0)},  // longer than 56 inches
        {20, 30, 914400, 1371600, 914400.0 / (20 * 12700.0)},           // shorter than 1 inch
        {6000, 20, 51206400, 914400, 51206400.0 / (6000 * 12700.0)},    // both: the long side wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        qel_test::TempFolder dir("qel_pptx_size_");
        const fs::path out = dir.path / "size.pptx";
        quarnel::conversion::ppt::pptx_marker marker(out.string(), quarnel::base::InternalConvertOptions{});
        marker.SetPageSize(c.width, c.height);
        Page page;
        page.page_index = 1;
        page.width = static_cast<float>(c.width);
        page.height = static_cast<float>(c.height);
        Section section;
        Column column;
        PageObject block(kParagraph, Rect(10, 10, 20, 15));
        *block.get_text() = text_block({"x"}, Rect(10, 10, 20, 15));
        // The block is moved into the column, the column into the section and the section into the
        // page, so none of these locals may be used afterwards. The page itself is passed by
        // address and outlives Save.
        column.objects.push_back(std::move(block));
        section.columns.push_back(std::move(column));
        page.sections.push_back(std::move(section));
        marker.AppendPage(&page);
        ASSERT_TRUE(marker.Save());
        const Package package(out);
        pugi::xml_document pres = package.xml("ppt/presentation.xml");
        EXPECT_EQ(pres.select_node("//p:sldSz").node().attribute("cx").as_llong(), c.cx);
        EXPECT_EQ(pres.select_node("//p:sldSz").node().attribute("cy").as_llong(), c.cy);
        pugi::xml_document slide = package.xml("ppt/slides/slide1.xml");
        // The content moves by the same factor as the slide, and the result is cut, not rounded:
        // at 0.8064 an offset of 10 points is 102412.8 EMU and is written as 102412.
        EXPECT_EQ(slide.select_node("//p:sp//a:off").node().attribute("x").as_llong(),
                  static_cast<long long>(std::trunc(10 * c.factor * 12700)));
        EXPECT_EQ(package.problems(), std::vector<std::string>{});
    }
}

TEST(PptxPackage, AnEmptyPackageIsCompleteAndAFailedOneLeavesNothing) {
    qel_test::TempFolder dir("qel_pptx_pkg_");
    {
        // No slide is appended, yet the package must have its full structure. The width checked
        // below is the default of 10 inches, or 720 points.
        qelppt::PptDocument doc((dir.path / "empty.pptx").string());
        ASSERT_TRUE(doc.Save());
        const Package package(dir.path / "empty.pptx");
        EXPECT_EQ(package.problems(), std::vector<std::string>{});
        EXPECT_STREQ(package.xml("docProps/app.xml").child("Properties").child_value("Slides"), "0");
        EXPECT_EQ(package.xml("ppt/presentation.xml").select_node("//p:sldSz").node().attribute("cx").as_llong(),
                  9144000);
        EXPECT_EQ(package.parts.at("ppt/theme/theme1.xml"), qelppt::ppt_theme_text());
    }
    {
        // The parent folder does not exist. Save must report the failure and must not create the
        // folder on the way.
        qelppt::PptDocument doc((dir.path / "missing" / "deck.pptx").string());
        doc.AppendSlide();
        EXPECT_FALSE(doc.Save());
        EXPECT_FALSE(doc.last_error().empty());
        EXPECT_FALSE(fs::exists(dir.path / "missing"));
    }
    {
        // Three slides: their parts, ids and relationships in order.
        qelppt::PptDocument doc((dir.path / "three.pptx").string());
        // Each writer lives for one turn of the loop, so it is gone before Save. The slides have
        // no content; the test is about their parts and numbers.
        for (int i = 0; i < 3; ++i) qelppt::SlideWriter writer(doc.AppendSlide());
        ASSERT_TRUE(doc.Save());
        const Package package(dir.path / "three.pptx");
        EXPECT_EQ(package.problems(), std::vector<std::string>{});
        pugi::xml_document pres = package.xml("ppt/presentation.xml");
        std::vector<std::string> ids;
        for (pugi::xpath_node n : pres.select_nodes("//p:sldId"))
            ids.push_back(std::string(n.node().attribute("id").value()) + "/" + n.node().attribute("r:id").value());
        // Slide ids start at 256, the smallest value the format allows, and the relationship ids
        // of the slides run on from rId6 in the same order.
        EXPECT_EQ(ids, (std::vector<std::string>{"256/rId6", "257/rId7", "258/rId8"}));
        EXPECT_STREQ(package.xml("docProps/app.xml").child("Properties").child_value("Slides"), "3");
    }
}

// Slides set aside in files as they are finished make the package they would make in memory;
// a slide whose files cannot be written stays in memory and is written all the same.
TEST(PptxPackage, SlidesSetAsideInFilesGiveTheSamePackage) {
    qel_test::TempFolder dir("qel_pptx_aside_");
    // Builds the same three slides each time; only the folder for the parts differs. An empty path
    // skips SetAside and keeps the slides in memory. The first picture differs from slide to slide
    // in length and content, while the second is the same seven bytes on each.
    const auto deck = [&](const std::string& name, const fs::path& parts) {
        qelppt::PptDocument doc((dir.path / name).string());
        for (int i = 0; i < 3; ++i) {
            auto slide = doc.AppendSlide();
            { qelppt::SlideWriter writer(slide); }
            (void)slide->AppendImageToSlide(std::vector<uint8_t>(100 + i, static_cast<uint8_t>(i + 1)));
            (void)slide->AppendImageToSlide(std::vector<uint8_t>(7, 0x55));
            if (!parts.empty()) {
                const bool aside = doc.SetAside(*slide, parts.string());
                // Setting aside succeeds exactly when the folder exists. On success the slide
                // gives up its pictures in memory; on failure it must keep them, or Save would
                // have nothing to write.
                EXPECT_EQ(aside, fs::is_directory(parts)) << i;
                EXPECT_EQ(slide->media_files.empty(), aside) << i;
            }
        }
        // EXPECT and not ASSERT, because a fatal check returns without a value and this lambda
        // returns the entries.
        EXPECT_TRUE(doc.Save());
        // Kept as a list in package order, so comparing two decks also compares the order of their
        // entries, not just names and bytes.
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto& e : qel_test::read_zip_entries(dir.path / name)) {
            // Only the stamps of the properties part differ from run to run.
            if (e.name != "docProps/core.xml") entries.emplace_back(e.name, e.data);
        }
        return entries;
    };
    fs::create_directories(dir.path / "parts");
    const auto held = deck("held.pptx", {});
    // Three slides with four entries each make 12, and the other 13 belong to the deck, not
    // counting the properties part left out above. Equal pictures on different slides are
    // therefore stored once per slide.
    ASSERT_EQ(held.size(), 25u);  // the deck's own parts, and 3 slides with their relationships and 2 pictures each
    EXPECT_EQ(deck("aside.pptx", dir.path / "parts"), held);
    // This folder is not created by the test, so SetAside fails for each slide and Save works from
    // what stayed in memory.
    EXPECT_EQ(deck("kept.pptx", dir.path / "no such folder"), held);
}

}  // namespace
