// The Markdown blocks and document: each block's rendering to the character (Markdown syntax, the
// printed HTML fragments), the image registry, and the zip package (its entries, images copied
// once, nothing left behind by a package that cannot be written).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/markdown/markdown_document.h"
#include "package_test_support.h"

namespace fs = std::filesystem;
using namespace qelmarkdown;

namespace {

// Binary mode keeps the bytes as given on every platform, and the stream closes on return, so the
// file is complete before the test goes on.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Keeps the order in which the entries are read, so comparing against a vector checks order and
// count as well as names.
std::vector<std::string> entry_names(const fs::path& zip) {
    std::vector<std::string> out;
    for (const auto& e : qel_test::read_zip_entries(zip)) out.push_back(e.name);
    return out;
}

}  // namespace

TEST(MarkdownBlocks, TextBlocksRenderAsMarkdownSyntaxEndingInAHardBreak) {
    Paragraph plain("a *b* #c _d_ <e>");
    EXPECT_EQ(plain.GetString(), "a *b* #c _d_ <e>  \n");  // blocks write their text as given

    struct TitleCase {
        int level;
        std::string expected;
    };
    // Levels outside 1 to 6 fall back to 1 instead of being clamped to the nearest end: 7 gives
    // one "#", not six.
    for (const TitleCase& k : {TitleCase{0, "# T  \n"}, TitleCase{7, "# T  \n"}, TitleCase{-3, "# T  \n"},
                               TitleCase{1, "# T  \n"}, TitleCase{6, "###### T  \n"}}) {
        Title title(k.level);
        title.GetTitleParagraph()->SetText("T");
        EXPECT_EQ(title.GetString(), k.expected) << k.level;
    }
}

TEST(MarkdownBlocks, StyledParagraphPrintsADivWithInlineTextNodes) {
    Paragraph_html p;
    // With no style and no text nodes the div closes itself and carries no style attribute at all.
    EXPECT_EQ(p.GetString(), "<div />\n  \n");
    p.SetParagraphStyle("text-align:left;");
    EXPECT_EQ(p.GetString(), "<div style=\"text-align:left;\" />\n  \n");
    p.AppendTextNode("Hello", "");
    EXPECT_EQ(p.GetString(),
              "<div style=\"text-align:left;\">\n"
              "<p style=\"margin-right: -4px;display: inline;\">Hello</p>\n"
              "</div>\n  \n");

    struct Case {
        std::string style, expected;
    };
    const Case cases[] = {
        {"", "margin-right: -4px;display: inline;"},
        {"color:red", "color:red;margin-right: -4px;display: inline;"},
        {"color:red;", "color:red;margin-right: -4px;display: inline;"},  // no second ";"
    };
    for (const Case& k : cases) {
        // Restyles the one text node appended above. The search string includes both quotes, so a
        // style piled on top of the previous case's would not match: after "color:red", the third
        // case must again give exactly one "color:red;" before the fixed part.
        p.SetCurrentNodeTextStyle(k.style);
        EXPECT_NE(p.GetString().find("style=\"" + k.expected + "\""), std::string::npos) << k.style;
    }

    Paragraph_html marked;
    marked.SetParagraphStyle("text-align:center;");
    marked.SetParagraphStyle("text-align:right;");   // replaced, not added
    marked.AppendTextNode("", "");                   // an empty text still makes its "p"
    marked.AppendTextNode("a < b & \"c\"\x01", "");  // escaped by the printer; XML-forbidden dropped
    EXPECT_EQ(marked.GetString(),
              "<div style=\"text-align:right;\">\n"
              "<p style=\"margin-right: -4px;display: inline;\"></p>\n"
              "<p style=\"margin-right: -4px;display: inline;\">a &lt; b &amp; \"c\"</p>\n"
              "</div>\n  \n");
}

TEST(MarkdownBlocks, ImagesReferToWebAddressesMissingFilesOrLocalNamesInCreationOrder) {
    qel_test::TempFolder dir("qel_md_img_");
    write_bytes(dir.path / "b.png", "PNG");
    write_bytes(dir.path / "a.jpg", "JPG");
    write_bytes(dir.path / "noext", "RAW");
    // One registry shared by all images of this test. It holds the running number for local names
    // and the map from source path to local name, so a separate registry per image would start
    // each one at image0.
    auto info = std::make_shared<ImageInfo>();

    // The size arguments are height, then width. Zero leaves its attribute out, so 0 and 250 print
    // just width="250".
    Image web(info, "https://example.com/x.png", "logo", 0, 250, "left");
    EXPECT_EQ(web.GetString(),
              "<div style=\"text-align: left; display: block;\">\n"
              "<img src=\"https://example.com/x.png\" width=\"250\" alt=\"logo\" />\n"
              "</div>\n  \n");
    const std::string missing = (dir.path / "gone.png").string();
    // A path that does not exist is kept as the src, and it takes no number: the count is still 0
    // afterwards, and the next local image becomes image0.
    Image absent(info, missing, "", 10, 0, "center");
    EXPECT_NE(absent.GetString().find("src=\"" + missing + "\" height=\"10\" alt=\"\" />"), std::string::npos);
    EXPECT_EQ(info->image_count, 0);

    Image first(info, (dir.path / "b.png").string(), "", 3, 4, "left");
    Image second(info, (dir.path / "a.jpg").string(), "", 3, 4, "left");
    // With no extension to carry over, the local name is the bare "image2", without a trailing
    // dot.
    Image third(info, (dir.path / "noext").string(), "", 3, 4, "left");
    EXPECT_NE(first.GetString().find("src=\"images/image0.png\" height=\"3\" width=\"4\" alt=\"\""), std::string::npos);
    EXPECT_NE(second.GetString().find("src=\"images/image1.jpg\""), std::string::npos);
    EXPECT_NE(third.GetString().find("src=\"images/image2\""), std::string::npos);
    EXPECT_EQ(info->image_count, 3);
    EXPECT_EQ(info->local_names.size(), 3u);
    // The key is the full source path and the value is the bare file name; the "images/" folder
    // appears in the rendered src but not here.
    EXPECT_EQ(info->local_names[(dir.path / "a.jpg").string()], "image1.jpg");
}

TEST(MarkdownBlocks, TablesPrintCellsWithSpansStylesAndEscapedParagraphs) {
    Table table(2, 3);
    // The caller marks both sides of a merge: the spanning cell gets 2 and the cell it covers gets
    // 0.
    table.GetCell(0, 0)->GetCellInfo()->colspan = 2;
    table.GetCell(0, 1)->GetCellInfo()->colspan = 0;  // covered
    table.GetCell(0, 0)->AppendText("Fish & chips");
    table.GetCell(0, 0)->SetTableCellStyle("background-color: #0080ff;");
    table.GetCell(0, 2)->AppendText("a");
    // A second AppendText adds another paragraph to the cell; it does not extend the first.
    table.GetCell(0, 2)->AppendText("b");
    table.GetCell(1, 0)->GetCellInfo()->rowspan = 0;
    table.GetCell(1, 1)->GetCellInfo()->rowspan = 0;
    // A span of zero or below, in either direction, leaves the cell out. Here all three cells of
    // the second row are left out by different means, yet the row itself stays as an empty "<tr
    // />", so the row count is kept.
    table.GetCell(1, 2)->GetCellInfo()->colspan = -1;
    const std::string expected =
        "<table>\n"
        "\t<tr>\n"
        "\t\t<td colspan=\"2\" rowspan=\"1\" style=\"background-color: #0080ff;\">\n"
        "\t\t\t<p style=\"\">Fish &amp; chips</p>\n"
        "\t\t</td>\n"
        "\t\t<td colspan=\"1\" rowspan=\"1\" style=\"\">\n"
        "\t\t\t<p style=\"\">a</p>\n"
        "\t\t\t<p style=\"\">b</p>\n"
        "\t\t</td>\n"
        "\t</tr>\n"
        "\t<tr />\n"
        "</table>\n  \n";
    EXPECT_EQ(table.GetString(), expected);
    EXPECT_EQ(table.GetString(), expected);  // rebuilt, not appended to

    Table empty_cell(1, 1);
    EXPECT_EQ(empty_cell.GetString(),
              "<table>\n\t<tr>\n\t\t<td colspan=\"1\" rowspan=\"1\" style=\"\" />\n\t</tr>\n</table>\n  \n");
    Table none(0, 4);
    EXPECT_EQ(none.GetString(), "<table />\n  \n");
    Table negative(-2, 3);
    EXPECT_EQ(negative.GetString(), "<table />\n  \n");
    // Valid indices run from 0, so in this 2 by 3 table row 2 and column 3 are the first ones past
    // the end.
    EXPECT_THROW(table.GetCell(2, 0), std::out_of_range);
    EXPECT_THROW(table.GetCell(0, 3), std::out_of_range);
    // Create starts over: cell (0, 0) held "Fish & chips" and has no texts afterwards.
    table.Create(1, 1);
    EXPECT_EQ(table.GetCell(0, 0)->GetTexts().size(), 0u);
}

TEST(MarkdownDocument, SavesAZipPackageWithTheTextAndTheLocalImagesOnce) {
    qel_test::TempFolder dir("qel_md_doc_");
    {  // No blocks: one empty entry named like the path.
        Markdown md;
        ASSERT_TRUE(md.Save((dir.path / "a.md").string()));
        const auto entries = qel_test::read_zip_entries(dir.path / "a.zip");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "a.md");
        EXPECT_EQ(entries[0].data, "");
        EXPECT_FALSE(fs::exists(dir.path / "a.md"));
    }
    write_bytes(dir.path / "z.png", "ZZ");
    write_bytes(dir.path / "m.jpg", "MM");
    // Must exist when it is appended below, otherwise the image would keep its full path and get
    // no local name.
    write_bytes(dir.path / "gone.png", "GG");
    Markdown md;
    md.AppendTitle(2)->GetTitleParagraph()->SetText("Report");
    md.AppendParagraph("Body");
    md.AppendLineBreak();
    // Appended as z, m, gone, so they become image0, image1 and image2. This differs from the
    // sorted path order, which lets the entry checks tell the two orders apart.
    md.AppendImage((dir.path / "z.png").string(), "", 0, 0, "left");
    md.AppendImage((dir.path / "m.jpg").string(), "", 0, 0, "left");
    md.AppendImage((dir.path / "gone.png").string(), "", 0, 0, "left");
    md.AppendImage("http://example.com/w.png", "", 0, 0, "left");
    md.AppendSplitLine();
    md.AppendRawString("[x](#y)");
    fs::remove(dir.path / "gone.png");  // deleted before saving: no entry, the reference stays

    const fs::path md_path = dir.path / "report.md";
    ASSERT_TRUE(md.Save(md_path.string()));
    const auto entries = qel_test::read_zip_entries(dir.path / "report.zip");
    // The text plus two pictures: the web image is linked but not packed, and the deleted one is
    // skipped without failing the save.
    ASSERT_EQ(entries.size(), 3u);
    // Images in the byte order of their source paths: m.jpg before z.png.
    EXPECT_EQ(entries[0].name, "report.md");
    EXPECT_EQ(entries[1].name, "images/image1.jpg");
    EXPECT_EQ(entries[1].data, "MM");
    EXPECT_EQ(entries[2].name, "images/image0.png");
    const std::string& text = entries[0].data;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // check. The lone "  \n" after the body is the line break block.
    EXPECT_EQ(text.rfind("## Report  \nBody  \n  \n<div", 0), 0u) << text;
    EXPECT_NE(text.find("src=\"images/image2.png\""), std::string::npos);
    EXPECT_NE(text.find("src=\"http://example.com/w.png\""), std::string::npos);
    EXPECT_NE(text.find("\n___  \n[x](#y)  \n"), std::string::npos);
    EXPECT_EQ(text, md.Render());

    // Saved again: the text again, the images not.
    ASSERT_TRUE(md.Save((dir.path / "again.md").string()));
    // Both picture files are still on disk, so it is the document's own state after the first save
    // that keeps them out.
    EXPECT_EQ(entry_names(dir.path / "again.zip"), (std::vector<std::string>{"again.md"}));
    // A bare file name gets "./" in front, and just the last extension is replaced, so "x.y.md"
    // keeps its ".y".
    EXPECT_EQ(Markdown::PackagePath("b.md"), "./b.zip");
    EXPECT_EQ(Markdown::PackagePath("out/x.y.md"), "out/x.y.zip");
}

TEST(MarkdownDocument, APackageThatCannotBeWrittenReportsFailureAndLeavesNothing) {
    qel_test::TempFolder dir("qel_md_fail_");
    Markdown md;
    md.AppendParagraph("text");
    EXPECT_FALSE(md.Save((dir.path / "missing" / "a.md").string()));
    EXPECT_FALSE(md.Save(""));
    fs::create_directory(dir.path / "taken.zip");  // a folder where the package would go
    EXPECT_FALSE(md.Save((dir.path / "taken.md").string()));
    // The folder is empty, and std::filesystem::remove deletes empty folders, so cleaning up by
    // removing the package path unconditionally would make this fail.
    EXPECT_TRUE(fs::is_directory(dir.path / "taken.zip"));
    // Saving does not create the parent folder, not even on the way to failing.
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// Blocks sealed as they go (the writer seals each page's) give the text they would give rendered
// at the end, with the later blocks after them, and are let go.
TEST(MarkdownDocument, SealedBlocksRenderAsTheyWouldAtTheEnd) {
    // Builds the same blocks either way; sealing happens after the first page and again after the
    // second, so text sealed later must follow text sealed earlier.
    const auto fill = [](Markdown& md, bool seal) {
        md.AppendTitle(1)->GetTitleParagraph()->SetText("One");
        md.AppendParagraph("First page");
        md.AppendSplitLine();
        if (seal) {
            md.SealBlocks();
            // The count covers blocks still held, so it drops to zero although their text will
            // still be rendered.
            EXPECT_EQ(md.BlockCount(), 0u);
        }
        md.AppendParagraph_html()->AppendTextNode("[page2]", "");
        md.AppendRawString("Second page");
        if (seal) md.SealBlocks();
        // Left unsealed on purpose, so that Render has to join sealed text with a block still
        // held.
        md.AppendLineBreak();
    };
    Markdown whole;
    fill(whole, false);
    Markdown sealed;
    fill(sealed, true);
    // Without this, two empty renderings would pass the comparison below.
    EXPECT_NE(whole.Render().find("First page"), std::string::npos);
    EXPECT_EQ(sealed.Render(), whole.Render());
    // The closing line break is the one block added after the last seal.
    EXPECT_EQ(sealed.BlockCount(), 1u);
}
