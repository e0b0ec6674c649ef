// Packages built here are opened by real readers: python-docx must find the paragraphs, tables
// and headers, and LibreOffice must lay them out into the expected number of pages.
#include <gtest/gtest.h>

#include <sstream>

#include "docx_test_support.h"
#include "formats/word/package/serializer.h"
#include "model/list.h"

namespace {

using namespace qeldocx::model;
using namespace docx_test;

// Used for the inline, the floating and the grouped picture alike. The group is only accepted when
// its picture has bytes.
const std::vector<uint8_t> kRedPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x47, 0x0C, 0xC4, 0x71, 0x00, 0xAE, 0x93, 0x0F, 0xF1,
    0xD0, 0x5F, 0x23, 0x9E, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// An inch is 914400 EMU or 72 points, and 914400 / 72 = 12700.
constexpr int64_t kEmuPerPt = 12700;

// The text indent and the tab stop share one position, so the text behind the marker starts where
// the following lines do. The marker text stays empty, which leaves the pattern to the numbering
// domain.
olvan::common::ListLevelStyle list_level(olvan::common::LevelNumFmt fmt, float indent) {
    olvan::common::ListLevelStyle l;
    l.num_fmt = fmt;
    l.text_indent = indent;
    l.marker_gap = 18;
    l.tab_position = indent;
    l.font_ascii = "Liberation Serif";
    l.font_h_ansi = "Liberation Serif";
    l.font_cs = "Liberation Serif";
    return l;
}

// A document with two sections (own headers and footers), lists, a merged table, pictures, a
// hyperlink, a table of contents, a text frame and a drawing group; three pages.
void fill_rich_document(Doc& doc, Header& header2, Footer& footer2) {
    doc.setDefaultLanguage("en-US");
    // Paragraphs refer to these styles further down by the ids "TOC1" and "Heading1".
    doc.ensureTocStyle(1);
    doc.ensureHeadingStyle(1);

    TableOfContentSDT& toc = doc.appendTableOfContentSDT();
    // The heading below sets a bookmark of exactly this name; the entry finds its target through
    // it, so both strings must change together.
    MenuParagraph& entry = toc.appendMenuParagraph("_bookmark_0_72_100");
    entry.titleRuns[0]->text = "Chapter One";
    // Sets the page number of the entry; its title went into titleRuns[0] above.
    entry.appendRun("1");
    entry.style.styleId = "TOC1";
    entry.tabLeader = olvan::common::kLeaderDot;

    Paragraph& title = doc.appendParagraph();
    title.style.styleId = "Heading1";
    // Start and end are tied together by the id 1, not by the name, so another bookmark in this
    // document needs another id.
    title.appendBookmarkStart("_bookmark_0_72_100", 1);
    Text& titleRun = title.appendRun("Chapter One");
    titleRun.style.bold = true;
    titleRun.style.sizePt = 16;
    titleRun.style.asciiFont = "Liberation Sans";
    title.appendBookmarkEnd(1);

    Paragraph& intro = doc.appendParagraph();
    intro.appendRun("Read more at ");
    Hyperlink& link = intro.emplaceInline<Hyperlink>(Hyperlink::External, "https://example.com/docs");
    // The link text is a child of the hyperlink, not of the paragraph, which is why it is missing
    // from the paragraph text expected further down.
    link.emplaceChild<Text>("the site").style.underline = true;
    intro.appendRun(".");

    olvan::common::ListObject numbered;
    numbered.level_styles = {list_level(olvan::common::kNumFmtDecimal, 36),
                             list_level(olvan::common::kNumFmtLowerLetter, 72)};
    // The id must exist before a paragraph can refer to it, so the list is registered ahead of its
    // items.
    const int numberedId =
        doc.numberingDomain.appendCustomNumbering(numbered.numbering_id, numbered.numbering_key, numbered.level_styles);
    for (const char* item : {"First step", "Second step"}) {
        Paragraph& p = doc.appendParagraph();
        p.numbering = NumberingRef{numberedId, 0};
        p.appendRun(item);
    }
    Paragraph& sub = doc.appendParagraph();
    // Levels count from 0, so 1 picks the lower-letter level with its indent of 72. The list id is
    // the same as above, which keeps the detail inside the numbered list.
    sub.numbering = NumberingRef{numberedId, 1};
    sub.appendRun("A detail");

    olvan::common::ListObject bullets;
    bullets.level_styles = {list_level(olvan::common::kNumFmtBullet, 36)};
    // A registration of its own gives the bullets another id, so they do not continue the numbered
    // list.
    const int bulletId =
        doc.numberingDomain.appendCustomNumbering(bullets.numbering_id, bullets.numbering_key, bullets.level_styles);
    for (const char* item : {"Apples", "Pears"}) {
        Paragraph& p = doc.appendParagraph();
        p.numbering = NumberingRef{bulletId, 0};
        p.appendRun(item);
    }

    Table& table = doc.appendTable(3, 3);
    table.setTableColumnWidthsPt({120, 120, 120});
    const char* cells[3][3] = {{"H1", "H2", "H3"}, {"a", "b", "c"}, {"d", "e", "f"}};
    for (int r = 0; r < 3; ++r) {
        // All nine cells are filled before the merges, so the merges have contents to drop: H2 and
        // f do not show up in the text read back.
        for (int c = 0; c < 3; ++c) table.row(r).cell(c).appendParagraph().appendRun(cells[r][c]);
    }
    // The first merge joins two cells of the top row, the second joins the last column over rows 1
    // and 2. They share no cell.
    table.mergeCells(0, 0, 0, 1);
    table.mergeCells(1, 2, 2, 2);
    table.row(1).cell(0).setFillColor("#DDEEFF");

    Paragraph& last = doc.appendParagraph();
    last.appendRun("End of section one");
    SectionBreak& firstSection = last.insertSectionBreak(doc, Continuous);
    // Registering without a header and footer gives the section a pair owned by the document,
    // filled in place through the returned pointers.
    auto pair1 = doc.headerFooterRegistry.registerSectionForHeaderFooter(firstSection);
    pair1.first->appendParagraph().appendRun("Header one");
    Paragraph& f1 = pair1.second->appendParagraph();
    f1.appendRun("Page ");
    f1.emplaceInline<PageNumber>(std::nullopt, "", std::nullopt);

    Paragraph& pictures = doc.appendParagraph();
    pictures.appendRun("Pictures: ");
    pictures.emplaceInline<Image>(kRedPng, "png", 36 * kEmuPerPt, 36 * kEmuPerPt);
    Image& floating = pictures.emplaceInline<Image>(kRedPng, "png", 50 * kEmuPerPt, 20 * kEmuPerPt);
    floating.placement = DrawingPlacement::Anchored;
    // The two offsets below belong to this flag, which a new inline image leaves unset.
    floating.hasOffset = true;
    floating.offsetX = 300 * kEmuPerPt;
    floating.offsetY = 200 * kEmuPerPt;
    floating.wrap = ImageWrap::Square;

    Paragraph& anchor = doc.appendParagraph();
    // The rectangle is left, top, right, bottom: 90 to 300 and 300 to 360 points make a frame of
    // 210 by 60.
    TextFrame& frame = anchor.appendTextFrame({90 * kEmuPerPt, 300 * kEmuPerPt, 300 * kEmuPerPt, 360 * kEmuPerPt},
                                              false, "#FFF2CC", "#333333", false);
    frame.appendParagraph().appendRun("Text in a frame");

    DrawingGroupProperties group;
    // The children are placed in the same page coordinates as the group, not relative to its
    // corner. The picture spans 90 to 140 points across, the shape 150 to 250 and the box 260 to
    // 390, all inside the group's 90 to 390.
    group.rect = {90 * kEmuPerPt, 400 * kEmuPerPt, 390 * kEmuPerPt, 500 * kEmuPerPt};
    DrawingGroupPicture pic;
    pic.rect = {90 * kEmuPerPt, 400 * kEmuPerPt, 140 * kEmuPerPt, 450 * kEmuPerPt};
    pic.bytes = kRedPng;
    group.children.emplace_back(pic);
    DrawingPathShapeProperties shape;
    shape.rect = {150 * kEmuPerPt, 400 * kEmuPerPt, 250 * kEmuPerPt, 500 * kEmuPerPt};
    shape.stroked = true;
    shape.filled = true;
    shape.fillColor = "#3366CC";
    DrawingPathGeometry geom;
    // Path points, unlike the rectangles, count from the shape's own corner. The shape is 100 by
    // 100 points, and the commands draw a triangle from the top left to the bottom right, then to
    // the bottom left and back.
    geom.width = shape.rect.width();
    geom.height = shape.rect.height();
    geom.commands = {{DrawingPathCommand::MoveTo, {{0, 0}}},
                     {DrawingPathCommand::LineTo, {{geom.width, geom.height}}},
                     {DrawingPathCommand::LineTo, {{0, geom.height}}},
                     {DrawingPathCommand::Close, {}}};
    shape.paths.push_back(geom);
    group.children.emplace_back(shape);
    DrawingGroupTextBox box;
    box.rect = {260 * kEmuPerPt, 400 * kEmuPerPt, 390 * kEmuPerPt, 440 * kEmuPerPt};
    box.blocks.push_back(std::make_unique<Paragraph>());
    static_cast<Paragraph&>(*box.blocks.back()).appendRun("Boxed");
    group.children.emplace_back(std::move(box));
    // A failed ASSERT returns from this function only, and the caller goes on with a half-filled
    // document. It also requires the function to return void.
    ASSERT_TRUE(drawing_group_is_serializable(group));
    // The group holds a text box with owned paragraphs, so it can only be moved. It is empty
    // afterwards, which is why the check stands before this line.
    anchor.appendDrawingGroup(std::move(group));
    anchor.appendMathFraction("1", "2", "(", ")", {});

    doc.appendParagraph().appendRun("Second page of section two");
    // Section one fills page 1, the closing section opens page 2, and this break opens page 3; the
    // page count expected from LibreOffice rests on that.
    doc.appendParagraph().emplaceInline<Break>(Break::Page);
    doc.appendParagraph().appendRun("Third page");

    // The closing section starts on a new page and has its own pair.
    doc.finalSectionSetup = SectionPageSetup{};
    doc.finalSectionSetup->sectionType = NextPage;
    header2.appendParagraph().appendRun("Header two");
    footer2.appendParagraph().appendRun("Footer two");
    // The last section has no SectionBreak block to register, so its entry is made by hand and
    // marked as the closing section. It holds only the addresses of the header and footer, which
    // must outlive every use of the document.
    SectionHFReg closing;
    closing.target = SectionHFReg::ClosingSection;
    closing.header = &header2;
    closing.footer = &footer2;
    doc.headerFooterRegistry.entries.push_back(std::move(closing));
}

// Returns the rest of each line that begins with the prefix: "P|Pears" with "P|" gives "Pears". A
// line that is nothing but the prefix gives an empty string and still counts, so empty paragraphs
// can be seen.
std::vector<std::string> lines_with(const std::string& dump, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

TEST(DocxReaders, PythonDocxAndLibreOfficeReadTheWrittenPackages) {
    TempFolder dir;
    Doc empty;
    Doc rich;
    // Declared here because the document keeps pointers to them until its package is built.
    Header header2;
    Footer footer2;
    fill_rich_document(rich, header2, footer2);
    const fs::path emptyPath = dir.path / "empty.docx";
    const fs::path richPath = dir.path / "rich.docx";
    std::string error;
    ASSERT_TRUE(qeldocx::opc::writeToDocx(qeldocx::serialize::buildPackage(empty), emptyPath.string(), 6, {}, &error))
        << error;
    ASSERT_TRUE(qeldocx::opc::writeToDocx(qeldocx::serialize::buildPackage(rich), richPath.string(), 6, {}, &error))
        << error;

    // A missing reader fails the test instead of skipping it, but the other reader is still tried.
    if (!have_python_docx()) {
        ADD_FAILURE() << "python3-docx is not installed (scripts/setup.sh installs it)";
    } else {
        const std::string e = python_docx_dump(emptyPath);
        // A document without blocks is still written with one empty paragraph.
        EXPECT_EQ(lines_with(e, "P|"), std::vector<std::string>{""});
        EXPECT_TRUE(lines_with(e, "T|").empty());

        const std::string r = python_docx_dump(richPath);
        const auto paragraphs = lines_with(r, "P|");
        std::vector<std::string> texts;
        for (const auto& p : paragraphs) {
            // Paragraphs that hold only drawings, a formula or a break read back as empty text and
            // would clutter the list.
            if (!p.empty()) texts.push_back(p);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{
                             // python-docx leaves the runs inside a hyperlink out of a paragraph text.
                             "Chapter One", "Read more at .", "First step", "Second step", "A detail", "Apples",
                             "Pears", "End of section one", "Pictures: ", "Second page of section two", "Third page"}))
            << r;
        // Three rows and three columns, then the cells row by row. python-docx gives a merged cell
        // once for each grid position it covers, so H1 appears twice in the first row and c
        // returns in place of f in the last.
        EXPECT_EQ(lines_with(r, "T|"), std::vector<std::string>{"3|3|H1;H1;H3;a;b;c;d;e;c"}) << r;
        EXPECT_EQ(lines_with(r, "S|"), (std::vector<std::string>{"Header one|Page 1", "Header two|Footer two"})) << r;
    }

    if (!have_libreoffice()) {
        ADD_FAILURE() << "LibreOffice or pdfinfo is not installed (scripts/setup.sh installs them)";
    } else {
        // The counts are looked up by file name without its extension.
        const auto pages = libreoffice_page_counts({emptyPath, richPath}, dir.path);
        EXPECT_EQ(pages.at("empty"), 1);
        EXPECT_EQ(pages.at("rich"), 3);
    }
}

// Every page is laid out already: a heading on the last line of a page stays there, even though
// its paragraph comes on the next page. A reader's own heading style must not keep it with that
// paragraph (LibreOffice's does), or the heading moves on and, where it ends a column section,
// takes everything after it onto a page of its own.
TEST(DocxReaders, AHeadingOnTheLastLineOfAPageStaysOnThatPage) {
    TempFolder dir;
    Doc doc;
    doc.ensureHeadingStyle(3);
    // These 45 lines and the heading make 46, which take 13800 of the 13840 twips. The paragraph
    // after them would reach 14100, so it must go to page 2.
    for (int i = 0; i < 45; ++i) {
        Paragraph& p = doc.appendParagraph();
        p.setLineSpacingExactly(300);
        p.appendRun("line" + std::to_string(i));
    }
    Paragraph& heading = doc.appendParagraph();
    heading.style.styleId = "Heading3";
    heading.setLineSpacingExactly(300);
    // Only 40 twips are free on the page. Any larger space taken over from the heading style would
    // push the heading to the next page.
    heading.style.spacingBefore = 0;  // as every written paragraph states its spaces
    heading.style.spacingAfter = 0;
    heading.appendRun("Lastheading").style.bold = true;
    Paragraph& next = doc.appendParagraph();
    next.setLineSpacingExactly(300);
    next.appendRun("Nextpage");
    SectionPageSetup setup;
    setup.pageWidth = 12240;
    setup.pageHeight = 15840;
    setup.marginTop = setup.marginBottom = 1000;  // 13840 twips: 46 lines of 300
    setup.marginLeft = setup.marginRight = 1440;
    doc.finalSectionSetup = setup;
    const fs::path path = dir.path / "keep.docx";
    std::string error;
    ASSERT_TRUE(qeldocx::opc::writeToDocx(qeldocx::serialize::buildPackage(doc), path.string(), 6, {}, &error))
        << error;
    // The package is built a second time from the same document, this time to read its styles. The
    // setting must be written out as 0, since leaving it out would not switch it off in a reader.
    Xml styles(part_text(qeldocx::serialize::buildPackage(doc), "word/styles.xml"));
    EXPECT_EQ(styles.attr("//w:style[@w:styleId='Heading3']/w:pPr/w:keepNext/@w:val"), "0");
    if (!have_libreoffice()) {
        ADD_FAILURE() << "LibreOffice or pdfinfo is not installed (scripts/setup.sh installs them)";
        return;
    }
    // Fatal on failure, because the checks below read pages 1 and 2 of the PDF that this
    // conversion leaves in the pdf folder.
    ASSERT_EQ(libreoffice_page_counts({path}, dir.path).at("keep"), 2);
    const fs::path pdf = dir.path / "pdf" / "keep.pdf";
    // The page count alone proves little: it would also be 2 if the heading had moved along with
    // its paragraph.
    EXPECT_EQ(qel_test::word_bag(pdf, 1, 1).count("Lastheading"), 1u);
    EXPECT_EQ(qel_test::word_bag(pdf, 2, 2).count("Nextpage"), 1u);
}

}  // namespace
