// The RTF generator and document writer on their own: escapes and the code page, the header,
// records that are never cut, malformed text, tables read through their cell positions,
// pictures, and failures that leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "file_text.h"
#include "formats/rtf/rtf_document.h"
#include "formats/rtf/rtf_generator.h"
#include "graphics/cv_utils.h"
#include "model/convert_options.h"
#include "model/page_model.h"
#include "package_test_support.h"

namespace fs = std::filesystem;
using namespace olvan::common;

namespace {

using qel_test::read_file;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TextObject text_block(const std::string& text, Rect rect, float size = 12.0f, bool bold = false) {
    TextObject block;
    block.rect = rect;
    TextLine line;
    line.bbox = rect;
    TextSpan span;
    span.text = text;
    span.bbox = rect;
    span.style.font_size = size;
    span.style.bold = bold;
    Char c;
    c.unicode = 'x';
    span.chars.push_back(c);
    line.spans.push_back(span);
    block.lines.push_back(line);
    return block;
}

PageObject page_object(std::unique_ptr<Object> content, ObjectType type) {
    PageObject object;
    object.type = type;
    object.rect = content->rect;
    object.content = std::move(content);
    return object;
}

Page one_page(float width, float height, std::vector<PageObject> objects) {
    Page page;
    page.page_index = 1;
    page.width = width;
    page.height = height;
    Section section;
    Column column;
    column.objects = std::move(objects);
    section.columns.push_back(std::move(column));
    page.sections.push_back(std::move(section));
    return page;
}

// Writes `pages` through the document writer and returns the file's text ("" when not written).
std::string write_document(const fs::path& path, const std::vector<Page>& pages, bool images = true) {
    quarnel::base::InternalConvertOptions options;
    options.include_images = images;
    std::vector<const Page*> all;
    for (const Page& page : pages) all.push_back(&page);
    qelrtf::RTF writer(path.string(), options, all);
    EXPECT_TRUE(writer.is_open());
    for (const Page& page : pages) writer.AppendPage(page);
    EXPECT_EQ(writer.Close(), 0);
    return read_file(path);
}

}  // namespace

TEST(RtfGenerator, EscapesCodePageAndUnicode) {
    struct Case {
        std::string in;
        std::string escaped;  // escape_rtf then to_rtf_unicode
    };
    const Case cases[] = {
        {"a{b}c\\d", "a\\{b\\}c\\\\d"},
        {"x\ny", "x\\par y"},
        {"t\tu", "t\\tab u"},
        {"bell\a\rend", "bellend"},
        {"\xE4\xB8\xAD", "\\u20013?"},               // U+4E2D
        {"caf\xC3\xA9", "caf\\u233?"},               // U+00E9
        {"\xF0\x9F\x98\x80", "\\u55357?\\u56832?"},  // U+1F600 as a surrogate pair
        {"a\xFF"
         "b",
         "a\\u65533?b"},                                  // a stray byte
        {"\xE4\xB8", "\\u65533?\\u65533?"},               // a cut sequence
        {"\xED\xA0\x80", "\\u65533?\\u65533?\\u65533?"},  // an encoded surrogate
        {"{\xC3\xA9}", "\\{\\u233?\\}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(librtf::to_rtf_unicode(librtf::escape_rtf(c.in)), c.escaped) << c.in;
    }
    EXPECT_EQ(qelrtf::RTF::to_rtf_unicode("\xE4\xB8\xAD"), "\\u20013?");
    EXPECT_EQ(librtf::bin_to_hex({0x00, 0x0A, 0xFF}), "000AFF");
    EXPECT_STREQ(librtf::get_bordername(18), "");
    EXPECT_STREQ(librtf::get_bordername(3), "\\brdrdb");
    EXPECT_STREQ(librtf::get_shadingname(0, true), "");
    EXPECT_STREQ(librtf::get_shadingname(5, true), "\\clbgcross");
    EXPECT_STREQ(librtf::get_shadingname(5, false), "\\bgcross");
    EXPECT_EQ(librtf::truncated_twips(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(librtf::truncated_twips(1e30), 1 << 30);
    EXPECT_EQ(librtf::truncated_twips(-2.5), -50);
}

TEST(RtfGenerator, HeaderTablesCloseAndFailures) {
    qel_test::TempFolder folder("qel_rtf_");
    const fs::path path = folder.path / "h.rtf";
    {
        librtf::Generator g;
        librtf::RTF_DOCUMENT_FORMAT f;
        f.margin_left = f.margin_right = 180;
        f.margin_top = f.margin_bottom = 144;
        ASSERT_EQ(g.open(path.string(), "Times New Roman;Arial;", "0;0;0;255;0;0;192;192;192;255;255;255", &f),
                  librtf::kStatusOk);
        // Nothing is at the path until the file is complete.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(g.close(), librtf::kStatusOk);
    }
    EXPECT_EQ(read_file(path),
              "{\\rtf1\\ansi\\ansicpg65001\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1252 Times New "
              "Roman}{\\f1\\fnil\\fcharset0\\cpg1252 Arial}}{\\colortbl\\red0\\green0\\blue0;\\red255"
              "\\green0\\blue0;\\red192\\green192\\blue192;\\red255\\green255\\blue255;}{\\*\\generator "
              "librtf v1.2;}\\uc1\n{\\info{\\author none}{\\company none}}\\viewkind1\\viewscale100"
              "\\paperw12240\\paperh15840\\margl180\\margr180\\margt144\\margb144\\gutter0\n\\par}");

    // Without lists the seven default fonts and fifteen default colours; a long font name is
    // written whole.
    const std::string long_name(3000, 'F');
    {
        const qel_test::TempFolder elsewhere("qel_rtf_defaults_");
        const fs::path defaults = elsewhere.path / "defaults.rtf";
        librtf::Generator d;
        ASSERT_EQ(d.open(defaults.string(), nullptr, nullptr, nullptr), librtf::kStatusOk);
        ASSERT_EQ(d.close(), librtf::kStatusOk);
        const std::string text = read_file(defaults);
        const std::size_t colours = text.find("{\\colortbl");
        ASSERT_NE(colours, std::string::npos);
        EXPECT_EQ(count(text.substr(colours, text.find('}', colours) - colours), ";"), 15u);
    }
    {
        librtf::Generator g;
        ASSERT_EQ(g.open(path.string(), nullptr, nullptr, nullptr), librtf::kStatusOk);
        EXPECT_EQ(count(g.font_table(), "{\\f"), 7u);
        g.set_fonttable(("A;" + long_name + ";").c_str());
        EXPECT_NE(g.font_table().find("{\\f1\\fnil\\fcharset0\\cpg1252 " + long_name + "}"), std::string::npos);
        g.discard();
    }

    // No file: every write refuses; an unwritable path is reported and leaves nothing.
    librtf::Generator g;
    EXPECT_EQ(g.start_paragraph("x", true, true, Rect{0, 0, 10, 10}), librtf::kStatusNoParagraph);
    EXPECT_EQ(g.start_paragraph(nullptr, true, true, Rect{0, 0, 10, 10}), librtf::kStatusNoFile);
    EXPECT_EQ(g.start_tablerow(), librtf::kStatusNoFile);
    EXPECT_EQ(g.load_image({1, 2}, 1, 1, 0, 0, 1, 1), librtf::kStatusNoFile);
    EXPECT_EQ(g.open((folder.path / "missing" / "x.rtf").string(), nullptr, nullptr, nullptr),
              librtf::kStatusNotCreated);
    EXPECT_EQ(g.open(folder.path.string(), nullptr, nullptr, nullptr), librtf::kStatusNotCreated);
    // A file that is dropped unfinished leaves nothing behind.
    {
        librtf::Generator dropped;
        ASSERT_EQ(dropped.open((folder.path / "dropped.rtf").string(), nullptr, nullptr, nullptr), librtf::kStatusOk);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"h.rtf"});

    // A document writer that cannot create its file reports 8.
    qelrtf::RTF writer((folder.path / "missing" / "y.rtf").string(), {});
    EXPECT_FALSE(writer.is_open());
    writer.AppendPage(one_page(100, 100, {}));
    EXPECT_EQ(writer.Close(), quarnel::base::kNotWritten);
}

TEST(RtfWriter, SectionsTextBoxesAndLongOrMalformedText) {
    qel_test::TempFolder folder("qel_rtf_");
    // A paragraph of 10,000 characters, braces included, and one with malformed UTF-8.
    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += "word{" + std::to_string(i % 10) + "}abc";
    ASSERT_EQ(long_text.size(), 10000u);
    std::vector<PageObject> objects;
    objects.push_back(
        page_object(std::make_unique<TextObject>(text_block(long_text, Rect{72, 72, 540, 700})), kParagraph));
    objects.push_back(page_object(
        std::make_unique<TextObject>(text_block("bad\xC3(end", Rect{72, 710, 540, 730}, 10.0f, true)), kParagraph));
    Page first = one_page(595.3f, 841.9f, std::move(objects));
    first.margin_left = 36;
    first.margin_top = 36;
    first.margin_right = 36;
    first.margin_bottom = 36;
    Page second = one_page(842, 595, {});
    second.headers.push_back(
        page_object(std::make_unique<TextObject>(text_block("Running head", Rect{72, 20, 300, 32})), kHeader));
    second.footers.push_back(
        page_object(std::make_unique<TextObject>(text_block("Foot note", Rect{72, 560, 300, 580})), kFooter));

    const std::string rtf = write_document(folder.path / "doc.rtf", {first, second});
    // First section without a break word, the second with one; sizes rounded to twips.
    EXPECT_NE(rtf.find("\n\\sectd\\sbkpage\\pgwsxn11906\\pghsxn16838\\marglsxn720\\margrsxn720"
                       "\\margtsxn720\\margbsxn720\\guttersxn0\\headery720\\footery720"),
              std::string::npos);
    EXPECT_EQ(count(rtf, "\\sect\\sectd\\sbkpage\\pgwsxn16840\\pghsxn11900"), 1u);
    EXPECT_EQ(count(rtf, "\\sect"), 2u + 1u);  // "\sectd" twice, "\sect" once
    // The whole long paragraph, escaped, in one text box at its rectangle (bottom x 1.1; a one-line
    // block wider by 2 % and its line height), its run at its source size in the default font.
    std::string escaped;
    for (int i = 0; i < 1000; ++i) escaped += "word\\{" + std::to_string(i % 10) + "\\}abc";
    EXPECT_NE(rtf.find("\\fs24\\cf0\\b0\\caps0\\striked0\\i0\\outl0\\shad0\\scaps0\\strike0\\ulnone "
                       "{\\f0\\fs24\\charscalex100\\expndtw0\\b0\\i0 " +
                       escaped + "}}}}"),
              std::string::npos);
    EXPECT_NE(rtf.find("\\shpleft1440\\shptop1440\\shpright11007\\shpbottom15400\\shpbxpage\\shpbypage"
                       "\\shpwr3\\shpfblwtxt0\\shpz118"),
              std::string::npos);
    // Malformed text is repaired, bold 10 pt is written at 20 half-points.
    EXPECT_NE(rtf.find("\\fs20\\cf0\\b\\caps0"), std::string::npos);
    EXPECT_NE(rtf.find("{\\f0\\fs20\\charscalex100\\expndtw0\\b\\i0 bad\\u65533?(end}}}}"), std::string::npos);
    // Header and footer blocks reach the page too; a box never reaches past the page's bottom
    // for its extra room (580 x 20 x 1.1 = 12760 twips on a page of 11900).
    EXPECT_NE(rtf.find("Running head"), std::string::npos);
    EXPECT_NE(rtf.find("\\shpleft1440\\shptop11200\\shpright6111\\shpbottom11900\\shpbxpage"), std::string::npos);
    // One shape-text destination per box.
    EXPECT_EQ(count(rtf, "\\shptxt\\shptxt"), 0u);
    EXPECT_EQ(rtf.substr(rtf.size() - 6), "\n\\par}");
    // Only ASCII reaches the file.
    for (const char c : rtf) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
}

TEST(RtfWriter, ListsCataloguesAndPictures) {
    qel_test::TempFolder folder("qel_rtf_");
    auto list = std::make_unique<ListObject>();
    list->rect = Rect{72, 100, 400, 140};
    list->marker_texts.push_back(text_block("1.", Rect{72, 100, 84, 112}));
    list->item_texts.push_back(text_block("First item", Rect{90, 100, 400, 112}));
    list->marker_texts.push_back(text_block("b)", Rect{}));  // no place of its own
    list->item_texts.push_back(text_block("Second item", Rect{90, 120, 400, 132}));
    list->trailing_blocks.resize(2);
    list->trailing_blocks[1].push_back(text_block("More of the second", Rect{90, 134, 400, 146}));
    auto catalogue = std::make_unique<CatalogueObject>();
    catalogue->rect = Rect{72, 200, 400, 230};
    CatalogueObject::CatalogueBody entry;
    entry.text = text_block("Chapter one ..... 3", Rect{72, 200, 400, 212});
    catalogue->entries.push_back(entry);

    auto picture = std::make_unique<ImageObject>();
    cv::Mat pixels(48, 96, CV_8UC3, cv::Scalar(20, 120, 220));
    quarnel::utils::QelCVUtils::mat_to_image_object_in_memory(pixels, *picture, Rect{100, 300, 196, 348});
    ImageObject bad_rect = *picture;
    bad_rect.rect = Rect{};

    std::vector<PageObject> objects;
    objects.push_back(page_object(std::move(picture), kFigure));
    objects.push_back(page_object(std::move(list), kOrderedList));
    objects.push_back(page_object(std::move(catalogue), kCatalogue));
    Page page = one_page(612, 792, std::move(objects));
    page.images.push_back(bad_rect);

    const std::string rtf = write_document(folder.path / "l.rtf", {page});
    EXPECT_NE(rtf.find(" 1.}}}"), std::string::npos);  // marker in its own box
    EXPECT_NE(rtf.find(" First item}}}"), std::string::npos);
    // The marker leads the text.
    EXPECT_NE(rtf.find(" b) {\\f0\\fs24\\charscalex100\\expndtw0\\b0\\i0 Second item}}}"), std::string::npos);
    EXPECT_NE(rtf.find(" More of the second}}}"), std::string::npos);
    EXPECT_NE(rtf.find(" Chapter one ..... 3}}}"), std::string::npos);
    // One picture: a PNG blip (its signature in hexadecimal) at the rectangle, sizes from the
    // pixels; the picture without a place writes nothing.
    EXPECT_EQ(count(rtf, "\\pngblip"), 1u);
    // The picture comes first in the flow but after the page's other shapes in the file.
    EXPECT_GT(rtf.find("\\pngblip"), rtf.find("Chapter one"));
    EXPECT_NE(rtf.find("\\shpleft2000\\shptop6000\\shpright3920\\shpbottom6960\\shpbxpage\\shpbypage"
                       "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz0"),
              std::string::npos);
    EXPECT_NE(rtf.find("\\picw1920\\pich960\\picwgoal20\\pichgoal10\n89504E470D0A1A0A"), std::string::npos);
    // Pictures off: none written.
    const std::string without = write_document(folder.path / "n.rtf", {page}, false);
    EXPECT_EQ(count(without, "\\pngblip"), 0u);
}

TEST(RtfWriter, TablesAreReadThroughTheirCellPositions) {
    // A 3 x 3 grid: a header cell over columns 2-3, a cell over rows 2-3 of column 1, one cell
    // outside the grid, texts for fewer cells than positions, heights for one row only.
    TableObject table;
    table.rect = Rect{72, 100, 372, 160};
    table.rows = 3;
    table.cols = 3;
    table.col_widths = {100, 50};
    table.row_heights = {20};
    const auto add = [&](int r0, int r1, int c0, int c1, const char* text) {
        table.cell_positions.push_back({CellPosition{r0, r1, c0, c1}, Rect{}});
        if (text != nullptr) table.cell_texts.push_back({text_block(text, Rect{}, 10.0f)});
    };
    add(1, 1, 1, 1, "Name");
    add(1, 1, 2, 3, "Stock");
    add(2, 3, 1, 1, "Tall");
    add(2, 2, 2, 2, "a");
    add(9, 9, 9, 9, "outside");
    add(2, 2, 3, 3, nullptr);  // no text entry of its own

    qelrtf::RTF::TableGrid grid;
    ASSERT_TRUE(qelrtf::RTF::build_table_grid(table, grid));
    EXPECT_EQ(grid.col_widths, (std::vector<int>{100, 50, 150}));  // the rest of 300 points
    EXPECT_EQ(grid.row_heights, (std::vector<int>{20, 20, 20}));   // (60 - 20) / 2
    EXPECT_EQ(grid.cells[0], (std::vector<std::string>{"Name", "Stock", ""}));
    EXPECT_EQ(grid.cells[1][0], "Tall");
    EXPECT_EQ(grid.cells[1][1], "a");
    EXPECT_EQ(grid.layout[0][1].col_span, 2);
    EXPECT_TRUE(grid.layout[0][2].covered);
    EXPECT_EQ(grid.layout[1][0].vertical_merge, 1);
    EXPECT_EQ(grid.layout[2][0].vertical_merge, 2);
    EXPECT_EQ(grid.layout[0][0].font_size, 20);

    qel_test::TempFolder folder("qel_rtf_");
    std::vector<PageObject> objects;
    objects.push_back(page_object(std::make_unique<TableObject>(table), kStandardTable));
    const std::string rtf = write_document(folder.path / "t.rtf", {one_page(612, 792, std::move(objects))});
    EXPECT_NE(rtf.find("\\shpleft1440\\shptop2000\\shpright7440\\shpbottom3200\\shpbxpage\\shpbypage"
                       "\\shpwr3\\shpfblwtxt1\\shpz10"),
              std::string::npos);
    // Row 1: "Name" to 2000 twips, "Stock" over two columns to 6000; rows 2-3 merged vertically.
    EXPECT_NE(rtf.find("\\cellx2000\n\\clvertalc"), std::string::npos);
    EXPECT_EQ(count(rtf, "\\cellx6000"), 3u);
    EXPECT_EQ(count(rtf, "\\clvmgf"), 1u);
    EXPECT_EQ(count(rtf, "\\clvmrg"), 1u);
    EXPECT_EQ(count(rtf, "\\row"), 3u);
    EXPECT_EQ(count(rtf, "\\cell "), 2u + 3u + 3u);
    EXPECT_NE(rtf.find("\\intbl\\plain\\fs20 Stock\\cell "), std::string::npos);
    EXPECT_EQ(rtf.find("outside"), std::string::npos);

    // A table whose cells record their borders: only the drawn sides are written, in their
    // kind and width.
    TableObject ruled;
    ruled.rect = Rect{72, 200, 272, 220};
    ruled.type = kUnstandardTable;
    ruled.rows = 1;
    ruled.cols = 2;
    ruled.col_widths = {100, 100};
    ruled.row_heights = {20};
    for (int c = 1; c <= 2; ++c) {
        ruled.cell_positions.push_back({CellPosition{1, 1, c, c}, Rect{}});
        ruled.cell_texts.push_back({text_block("cell", Rect{}, 10.0f)});
        ruled.cell_borders.emplace_back();
    }
    ruled.cell_borders[0].bottom.style = kBorderDashed;
    ruled.cell_borders[0].bottom.width = 1.0f;
    std::vector<PageObject> ruled_objects;
    ruled_objects.push_back(page_object(std::make_unique<TableObject>(ruled), kUnstandardTable));
    const std::string ruled_rtf = write_document(folder.path / "r.rtf", {one_page(612, 792, std::move(ruled_objects))});
    EXPECT_EQ(count(ruled_rtf, "\\clbrdrb\\brdrdash\\brdrw20\\brsp0\\brdrcf0"), 1u);
    EXPECT_EQ(count(ruled_rtf, "\\clbrdr"), 1u);

    // A table without any usable grid still shows its text.
    TableObject empty;
    empty.rect = Rect{72, 300, 300, 320};
    empty.region_text = text_block("Loose table words", Rect{72, 300, 300, 320});
    std::vector<PageObject> more;
    more.push_back(page_object(std::make_unique<TableObject>(empty), kStandardTable));
    const std::string loose = write_document(folder.path / "e.rtf", {one_page(612, 792, std::move(more))});
    EXPECT_NE(loose.find("Loose table words"), std::string::npos);
}

TEST(RtfWriter, LinksKeepWebAndMailTargetsOnly) {
    // One line of five runs: plain text, a web link, a script link, a mail link whose address
    // holds a quote, and an internal link; the runs lie apart, so blanks join them.
    TextObject block;
    block.rect = Rect{72, 72, 540, 90};
    TextLine line;
    line.is_horizon = true;
    float x = 72.0f;
    const auto add = [&](const std::string& text, const std::string& uri, bool internal = false) {
        TextSpan span;
        span.text = text;
        span.bbox = Rect{x, 72, x + 40, 84};
        x += 50.0f;
        span.style.font_size = 10.0f;
        span.style.hyperlink = !uri.empty() || internal;
        span.style.hyperlink_uri = uri;
        span.style.internal_link = internal;
        if (internal) span.style.link_anchor = "_bookmark_1_0_0";
        Char c;
        c.unicode = 'x';
        span.chars.push_back(c);
        line.spans.push_back(span);
    };
    add("See", "");
    add("site", "https://example.org/a{b}");
    add("danger", "javascript:alert(1)");
    add("mail", "mailto:a\"b@example.org");
    add("back", "", true);
    block.lines.push_back(line);

    qel_test::TempFolder folder("qel_rtf_");
    std::vector<PageObject> objects;
    objects.push_back(page_object(std::make_unique<TextObject>(block), kParagraph));
    const std::string rtf = write_document(folder.path / "k.rtf", {one_page(612, 792, std::move(objects))});
    const std::string run = "\\f0\\fs20\\charscalex100\\expndtw0\\b0\\i0 ";
    EXPECT_NE(rtf.find(" {" + run +
                       "See }{\\field{\\*\\fldinst HYPERLINK \"https://example.org/a\\{b\\}\"}"
                       "{\\fldrslt {" +
                       run + "site}}}{" + run +
                       " danger }{\\field{\\*\\fldinst HYPERLINK "
                       "\"mailto:a%22b@example.org\"}{\\fldrslt {" +
                       run + "mail}}}{" + run + " back}}}}"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(rtf.find("javascript"), std::string::npos);
    EXPECT_EQ(count(rtf, "HYPERLINK"), 2u);

    // Without links the text is the block's joined text.
    TextObject plain = text_block("no links here", Rect{72, 72, 300, 90});
    std::vector<PageObject> more;
    more.push_back(page_object(std::make_unique<TextObject>(plain), kParagraph));
    const std::string plain_rtf = write_document(folder.path / "p.rtf", {one_page(612, 792, std::move(more))});
    EXPECT_NE(plain_rtf.find(" no links here}}}"), std::string::npos);
    EXPECT_EQ(plain_rtf.find("\\field"), std::string::npos);
}

TEST(RtfWriter, RunsKeepTheirFamilySizeScaleAndSpacing) {
    // One block per case, one run each: the font table names each family once, and each run's
    // group carries its family, source size, horizontal scale and character spacing; values that
    // are not usable fall back to 12 pt, 100 % and no spacing.
    struct Case {
        std::string text;
        std::string family;
        std::string east_asian;
        FontLanguage language;
        float size;
        int scale;
        float spacing;
        std::string group;  // expected start of the run's group
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Sans", "Liberation Sans", "", kFontLanguageLatin, 11.0f, 95, 0.5f,
         "{\\f1\\fs22\\charscalex95\\expndtw10\\b0\\i0 Sans}"},
        {"Serif", "Liberation Serif", "", kFontLanguageLatin, 10.5f, 100, -0.25f,
         "{\\f0\\fs21\\charscalex100\\expndtw-5\\b0\\i0 Serif}"},
        {"Mono", "DejaVu Sans Mono", "", kFontLanguageLatin, 9.0f, 0, nan,
         "{\\f2\\fs18\\charscalex100\\expndtw0\\b0\\i0 Mono}"},
        {"\xE4\xB8\xAD"
         "A",
         "Liberation Sans", "Noto Sans CJK SC", kFontLanguageSimplifiedChinese, nan, 900, 0.0f,
         "{\\dbch\\f3\\hich\\f1\\loch\\f1\\fs24\\charscalex600\\expndtw0\\b0\\i0 \\u20013?A}"},
        {"Odd", "Evil}{\\rtf", "", kFontLanguageLatin, 0.0f, -5, 1e30f,
         "{\\f4\\fs24\\charscalex100\\expndtw31680\\b0\\i0 Odd}"},
        {"Pi", "Symbol Neu", "", kFontLanguageSymbol, 14.0f, 100, 0.0f,
         "{\\f5\\fs28\\charscalex100\\expndtw0\\b0\\i0 Pi}"},
        {"None", "", "", kFontLanguageLatin, 12.0f, 100, 0.0f, "{\\f0\\fs24\\charscalex100\\expndtw0\\b0\\i0 None}"},
    };
    std::vector<PageObject> objects;
    float y = 72.0f;
    for (const Case& c : cases) {
        TextObject block = text_block(c.text, Rect{72, y, 300, y + 14});
        Style& style = block.lines[0].spans[0].style;
        style.font_name = c.family;
        style.east_asian_font = c.east_asian;
        style.language = c.language;
        style.font_size = c.size;
        style.horizontal_scale = c.scale;
        style.char_spacing = c.spacing;
        objects.push_back(page_object(std::make_unique<TextObject>(block), kParagraph));
        y += 20.0f;
    }
    qel_test::TempFolder folder("qel_rtf_");
    const std::string rtf = write_document(folder.path / "f.rtf", {one_page(612, 792, std::move(objects))});
    EXPECT_NE(
        rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1252 Times New Roman}{\\f1\\fnil\\fcharset0\\cpg1252 Arial}"
                 "{\\f2\\fnil\\fcharset0\\cpg1252 DejaVu Sans Mono}{\\f3\\fnil\\fcharset134\\cpg936 Noto Sans CJK SC}"
                 "{\\f4\\fnil\\fcharset0\\cpg1252 Evilrtf}{\\f5\\fnil\\fcharset2\\cpg1252 Symbol Neu}}"),
        std::string::npos)
        << rtf.substr(0, 600);
    for (const Case& c : cases) EXPECT_NE(rtf.find(c.group), std::string::npos) << c.text;
    // The box's own format (for text outside the run groups) names the first run's family.
    EXPECT_NE(rtf.find("\\charscalex95\\f1\\fs22\\cf0"), std::string::npos);
}

TEST(RtfWriter, CentredAndRightAlignedLinesAndForcedBreaksKeepTheirLineEnds) {
    // Three source lines per block: a right-aligned block (a table of contents set against the
    // right), a centred one, a left-aligned one that wraps by its box, and a left-aligned one
    // with a forced break after its first line.
    auto three_lines = [](AlignmentType alignment, float top) {
        TextObject block = text_block("one", Rect{72, top, 300, top + 14});
        block.lines.push_back(text_block("two", Rect{100, top + 14, 300, top + 28}).lines[0]);
        block.lines.push_back(text_block("three", Rect{120, top + 28, 300, top + 42}).lines[0]);
        block.rect = Rect{72, top, 300, top + 42};
        block.horizontal_alignment = alignment;
        return block;
    };
    struct Case {
        AlignmentType alignment;
        bool forced_break;
        std::string text;
    };
    const Case cases[] = {
        {kAlignRight, false, "one\\line two\\line three}"},
        {kAlignCenter, false, "one\\line two\\line three}"},
        {kAlignLeft, false, "one two three}"},
        {kAlignJustify, true, "one\\line two three}"},
    };
    std::vector<PageObject> objects;
    float top = 72.0f;
    for (const Case& c : cases) {
        TextObject block = three_lines(c.alignment, top);
        block.lines[0].is_line_break = c.forced_break;
        objects.push_back(page_object(std::make_unique<TextObject>(block), kParagraph));
        top += 60.0f;
    }
    // One line alone never gets a break.
    TextObject single = text_block("alone", Rect{72, 400, 300, 414});
    single.horizontal_alignment = kAlignRight;
    single.lines[0].is_line_break = true;
    objects.push_back(page_object(std::make_unique<TextObject>(single), kParagraph));
    qel_test::TempFolder folder("qel_rtf_");
    const std::string rtf = write_document(folder.path / "breaks.rtf", {one_page(612, 792, std::move(objects))});
    for (const Case& c : cases) {
        EXPECT_NE(rtf.find("\\b0\\i0 " + c.text), std::string::npos) << c.alignment << " " << c.text;
    }
    EXPECT_NE(rtf.find("\\b0\\i0 alone}"), std::string::npos);
    EXPECT_EQ(count(rtf, "\\line"), 5u);
}

// A writer that takes the pages one by one (the pipeline writes each page as soon as it is laid
// out) holds its text in the work folder and writes the header last: the file is the one written
// with every page at hand, font table included, even when a family is first used on a later
// page; the body file is gone afterwards, and a discarded writer leaves nothing.
TEST(RtfWriter, PagesTakenOneByOneGiveTheFileOfTheWholeDocument) {
    struct Run {
        std::string text;
        std::string family;
        std::string east_asian;
        FontLanguage language;
    };
    const std::vector<std::vector<Run>> page_runs = {
        {{"Sans", "Liberation Sans", "", kFontLanguageLatin}},
        {{"Mono", "DejaVu Sans Mono", "", kFontLanguageLatin},
         {"\xE4\xB8\xAD", "Liberation Sans", "Noto Sans CJK SC", kFontLanguageSimplifiedChinese}},
        {{"Again", "DejaVu Sans Mono", "", kFontLanguageLatin}, {"Pi", "Symbol Neu", "", kFontLanguageSymbol}},
    };
    std::vector<Page> pages;
    for (const auto& runs : page_runs) {
        std::vector<PageObject> objects;
        float y = 72.0f;
        for (const Run& r : runs) {
            TextObject block = text_block(r.text, Rect{72, y, 300, y + 14});
            Style& style = block.lines[0].spans[0].style;
            style.font_name = r.family;
            style.east_asian_font = r.east_asian;
            style.language = r.language;
            objects.push_back(page_object(std::make_unique<TextObject>(block), kParagraph));
            y += 20.0f;
        }
        pages.push_back(one_page(612, 792, std::move(objects)));
        pages.back().page_index = static_cast<int32_t>(pages.size());
    }
    qel_test::TempFolder folder("qel_rtf_");
    const std::string whole = write_document(folder.path / "whole.rtf", pages);

    quarnel::base::InternalConvertOptions options;
    options.include_images = true;
    const fs::path body = folder.path / "body.rtf";
    const fs::path out = folder.path / "held.rtf";
    {
        qelrtf::RTF writer(out.string(), options, body.string());
        ASSERT_TRUE(writer.is_open());
        for (const Page& page : pages) {
            writer.AppendPage(page);
            EXPECT_FALSE(fs::exists(out));  // nothing at the target before the close
        }
        EXPECT_EQ(writer.Close(), 0);
    }
    const std::string held = read_file(out);
    EXPECT_EQ(held, whole);
    EXPECT_NE(
        held.find("{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1252 Times New Roman}{\\f1\\fnil\\fcharset0\\cpg1252 Arial}"
                  "{\\f2\\fnil\\fcharset0\\cpg1252 DejaVu Sans Mono}{\\f3\\fnil\\fcharset134\\cpg936 Noto Sans "
                  "CJK SC}{\\f4\\fnil\\fcharset2\\cpg1252 Symbol Neu}}"),
        std::string::npos)
        << held.substr(0, 600);
    EXPECT_NE(held.find("{\\f2\\fs24\\charscalex100\\expndtw0\\b0\\i0 Again}"), std::string::npos);
    EXPECT_FALSE(fs::exists(body));

    // Discarded, or dropped without a close: neither the target nor the body file is left.
    const fs::path dropped = folder.path / "dropped.rtf";
    for (const bool discard : {true, false}) {
        qelrtf::RTF writer(dropped.string(), options, body.string());
        ASSERT_TRUE(writer.is_open());
        writer.AppendPage(pages[0]);
        if (discard) writer.Discard();
    }
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_FALSE(fs::exists(body));

    // A body file already there is never taken over; a body folder that does not exist is no file.
    std::ofstream(body.string()) << "someone else's";
    EXPECT_FALSE(qelrtf::RTF(dropped.string(), options, body.string()).is_open());
    EXPECT_EQ(read_file(body), "someone else's");
    EXPECT_FALSE(qelrtf::RTF(dropped.string(), options, (folder.path / "none" / "b.rtf").string()).is_open());
    EXPECT_FALSE(fs::exists(dropped));
}
