// The Markdown writer on page models built here: what each kind of block becomes, the page
// marker and rule after each page, tables (spans, colours, each cell with its own texts, grids the
// model gets wrong), pictures into the package, lists, table-of-contents links, escaping of
// document text and link targets; and the Markdown format's packages: one per page, and results
// on cancel and on failure.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/markdown/markdown.h"
#include "formats/markdown/markdown_writer.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "text_fixtures.h"
#include "utils/work_folder.h"

namespace fs = std::filesystem;
using namespace text_fixtures;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using MarkdownConverter = quarnel::conversion::markdown::Markdown;
using qelmarkdown::MarkdownWriter;

namespace {

// The converter with pages put in by the test instead of stage 1.
class MarkdownUnderTest : public MarkdownConverter {
public:
    MarkdownUnderTest(const fs::path& output, const ConvertOptions& o)
        : MarkdownConverter("/nonexistent/report.pdf", "", output.string(), InternalConvertOptions(o)) {}
    void add_page(Page page) { document.pages.push_back(std::move(page)); }
    void stop() { running = false; }
};

const char* const kPageEnd1 =
    "<div style=\"text-align:center;\">\n"
    "<p style=\"margin-right: -4px;display: inline;\">[page1]</p>\n"
    "</div>\n  \n\n___  \n";

// The Markdown text of a page written into a package of its own.
std::string page_text(const Page& page) {
    qel_test::TempFolder dir("qel_md_conv_");
    MarkdownWriter md(dir.path.string());
    const fs::path package = dir.path / "page.zip";
    if (md.WritePagePackage(page, package.string()) != 0) return "(not written)";
    const auto entries = qel_test::read_zip_entries(package);
    return entries.empty() ? "(empty package)" : entries[0].data;
}

// The Markdown text the writer gives one page of `objects`.
std::string render(std::vector<PageObject> objects) { return page_text(page_of(std::move(objects))); }

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

PageObject list_block(const std::vector<std::string>& items, const std::string& bullet_font) {
    PageObject p(kOrderedList, Rect{10, 20, 200, 80}, 0.9f);
    ListObject* list = p.get_list();
    list->marker_font_name = bullet_font;
    for (const auto& item : items) list->item_texts.push_back(block({item}));
    return p;
}

}  // namespace

// Words broken at a line end read as plain text reads them: joined where the document spells
// the word whole elsewhere, kept with their hyphen otherwise.
TEST(MarkdownWriter, WordsBrokenAtALineEndReadAsInPlainText) {
    const std::string md =
        render({text_block({"The information desk gives infor-", "mation on the well-", "known routes."})});
    EXPECT_NE(md.find("gives information on the well-known routes."), std::string::npos) << md;
    EXPECT_EQ(md.find("\xEF\xB7\x90"), std::string::npos) << md;
    EXPECT_EQ(md.find('\x1F'), std::string::npos) << md;
}

TEST(MarkdownWriter, EachKindOfTextBlockAndThePageEnd) {
    EXPECT_EQ(render({text_block({"Hello"})}), std::string("Hello  \n  \n") + kPageEnd1);
    EXPECT_EQ(render({}), kPageEnd1);

    struct Case {
        ObjectType type;
        std::vector<std::string> lines;
        std::string expected;  // what comes before the page end
    };
    const Case cases[] = {
        {kTitle, {"Annual", "results"}, "# Annual results  \n"},
        {kParagraph, {"The harbour", "report"}, "The harbour report  \n  \n"},  // no glued words
        {kPageNumber, {"7"}, "7  \n  \n"},
        {kCode, {"x = 1"}, "x = 1  \n  \n"},
        // Blocks of other kinds keep their words as paragraphs, as plain text keeps them.
        {kReference, {"[1] A. Author"}, "\\[1\\] A. Author  \n  \n"},
        {kUnknow, {"noise"}, "noise  \n  \n"},
        {kFooter,
         {"Confidential"},
         "<div style=\"text-align:left;\">\n<p style=\"margin-right: -4px;display: "
         "inline;\">Confidential</p>\n</div>\n  \n"},
        {kFigureCaption,
         {""},
         "<div style=\"text-align:left;\">\n<p style=\"margin-right: -4px;display: inline;\"></p>\n</div>\n  \n"},
        {kTableTitle,
         {"Table <1>"},
         "<div style=\"text-align:left;\">\n<p style=\"margin-right: -4px;display: inline;\">Table "
         "&lt;1&gt;</p>\n</div>\n  \n"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(render({text_block(k.lines, k.type)}), k.expected + kPageEnd1) << k.type;
    }

    // A footer whose span texts are empty but whose chars carry text is written from the chars;
    // a header with no text at all adds nothing (no empty, self-closing "div").
    PageObject footer = text_block({""}, kFooter);
    TextSpan& s = footer.get_text()->lines[0].spans[0];
    s.chars.assign(2, Char{});
    s.chars[0].unicode = 'O';
    s.chars[1].unicode = 'K';
    EXPECT_NE(render({std::move(footer)}).find(">OK</p>"), std::string::npos);
    PageObject header = text_block({""}, kHeader);
    header.get_text()->lines[0].spans[0].chars.clear();
    EXPECT_EQ(render({std::move(header)}), kPageEnd1);
}

TEST(MarkdownWriter, DocumentTextIsEscapedAndLinksKeepSafeTargetsOnly) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"Price *net* of_tax [see] <b>x</b> & #1", "Price \\*net\\* of\\_tax \\[see\\] \\<b\\>x\\</b\\> \\& \\#1"},
        {"# Not a heading", "\\# Not a heading"},
        {"- not a bullet", "\\- not a bullet"},
        {"+ not a bullet", "\\+ not a bullet"},
        {"1. not a list", "1\\. not a list"},
        {"12) not a list", "12\\) not a list"},
        {"(a) not a list", "\\(a\\) not a list"},
        {"iv. not a list", "iv\\. not a list"},
        {"winter. Term", "winter. Term"},
        {"1.1 Scope", "1.1 Scope"},
        {"> not a quote", "\\> not a quote"},
        {": not a definition", "\\: not a definition"},
        {"costs $5 and $6 ~approx^2 @cite", "costs \\$5 and \\$6 \\~approx\\^2 \\@cite"},
        {"a | b `c` \\d {e}", "a \\| b \\`c\\` \\\\d \\{e\\}"},
        {"  tab\there\nline  ", "tab here line"},
        {"ctl\x01\x02 bad\xC3", "ctl bad\xEF\xBF\xBD"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(MarkdownWriter::EscapeText(k.text), k.expected) << k.text;
    }

    // Runs that link to a web or mail address become links; other schemes stay plain text.
    struct LinkCase {
        std::string target, expected;
    };
    const LinkCase links[] = {
        {"https://example.com/a b(c)", "See [the site](https://example.com/a%20b%28c%29) now"},
        {"mailto:desk@example.com", "See [the site](mailto:desk@example.com) now"},
        {"javascript:alert(1)", "See the site now"},
        {"file:///etc/passwd", "See the site now"},
        {"", "See the site now"},
    };
    for (const LinkCase& k : links) {
        TextObject t = block({"See "});
        TextLine& line = t.lines[0];
        line.spans.push_back(span("the site"));
        line.spans.back().style.hyperlink = true;
        line.spans.back().style.hyperlink_uri = k.target;
        line.spans.push_back(span(" now"));
        EXPECT_EQ(MarkdownWriter::ParagraphMarkdown(t), k.expected) << k.target;
    }

    {  // Touching runs stay touching; a link on the next line is joined like running text.
        TextObject t = block({"(", "More at"});
        t.lines[0].spans.push_back(span("https://cran.r-project.org"));
        t.lines[0].spans.back().style.hyperlink = true;
        t.lines[0].spans.back().style.hyperlink_uri = "https://cran.r-project.org/";
        t.lines[0].spans.push_back(span(")"));
        t.lines[1].spans.push_back(span("x_y"));
        t.lines[1].spans.back().style.hyperlink = true;
        t.lines[1].spans.back().style.hyperlink_uri = "https://x.org/?a=1&b=2";
        t.lines[1].spans.back().bbox = Rect{100, 0, 120, 10};
        t.lines[1].spans.front().bbox = Rect{0, 0, 40, 10};
        EXPECT_EQ(
            MarkdownWriter::ParagraphMarkdown(t),
            "([https://cran.r-project.org](https://cran.r-project.org/)) More at [x\\_y](https://x.org/?a=1&b=2)");
    }

    // Titles and table-of-contents entries: the entry links to the heading's anchor.
    EXPECT_EQ(MarkdownWriter::AnchorName("1.2 Data Sources & Use"), "12-data-sources-use");
    EXPECT_EQ(MarkdownWriter::AnchorName("  "), "");
    EXPECT_EQ(MarkdownWriter::AnchorName("\xE7\xAC\xAC\xE4\xB8\x80 Part"), "%E7%AC%AC%E4%B8%80-part");
    PageObject toc(kCatalogue, Rect{10, 20, 300, 60}, 0.9f);
    CatalogueObject* c = toc.get_catalogue();
    c->entries.resize(3);
    c->entries[0].text = block({"Introduction ..... 5"});
    c->entries[0].title = L"Introduction";
    c->entries[1].text = block({"Data [raw] ..... 9"});
    c->entries[1].title = std::wstring(L"Data ") + static_cast<wchar_t>(0xD800) + L" raw";  // a lone surrogate
    c->entries[2].text = block({"Untitled ..... 12"});
    EXPECT_EQ(render({std::move(toc)}), std::string("[Introduction ..... 5](#introduction)  \n"
                                                    "[Data \\[raw\\] ..... 9](#data-%EF%BF%BD-raw)  \n"
                                                    "Untitled ..... 12  \n  \n") +
                                            kPageEnd1);
    EXPECT_EQ(MarkdownWriter::UnicodeToUTF8(std::wstring(L"a") + static_cast<wchar_t>(0x110000) + L"\u00e9"),
              "a\xEF\xBF\xBD\xC3\xA9");
}

TEST(MarkdownWriter, TablesGiveEachCellItsOwnEntryWithSpansAndColours) {
    // Entries out of row-major order: each cell keeps its own texts and colour.
    PageObject t =
        table_block(2, 3, {{cell(2, 3), {"last"}}, {cell(1, 1, 1, 2), {"wide", "two"}}, {cell(2, 1), {"x&y"}}});
    TableObject* table = t.get_table();
    table->cell_backgrounds = {Color{255, 0, 16, 255}, Color{0, 128, 255, 255}, Color{9, 9, 9, 0}};
    const std::string text = render({std::move(t)});
    const std::string expected =
        "<table>\n"
        "\t<tr>\n"
        "\t\t<td colspan=\"2\" rowspan=\"1\" style=\"background-color: #0080ff;\">\n"
        "\t\t\t<p style=\"\">wide</p>\n"
        "\t\t\t<p style=\"\">two</p>\n"
        "\t\t</td>\n"
        "\t\t<td colspan=\"1\" rowspan=\"1\" style=\"\" />\n"  // no cell starts or covers it
        "\t</tr>\n"
        "\t<tr>\n"
        "\t\t<td colspan=\"1\" rowspan=\"1\" style=\"\">\n"  // a transparent colour is no colour
        "\t\t\t<p style=\"\">x&amp;y</p>\n"
        "\t\t</td>\n"
        "\t\t<td colspan=\"1\" rowspan=\"1\" style=\"\" />\n"
        "\t\t<td colspan=\"1\" rowspan=\"1\" style=\"background-color: #ff0010;\">\n"
        "\t\t\t<p style=\"\">last</p>\n"
        "\t\t</td>\n"
        "\t</tr>\n"
        "</table>\n  \n  \n";
    EXPECT_EQ(text, expected + kPageEnd1);
    EXPECT_EQ(MarkdownWriter::RGBToHex({0, 128, 255}), "#0080ff");
    EXPECT_EQ(MarkdownWriter::RGBToHex({256, 0, 1}), "#1000001");

    // Cells reaching past the grid are cut at its edge; cells starting outside it, and texts or
    // colours missing for a cell, leave nothing out of bounds.
    PageObject odd = table_block(2, 2, {{cell(1, 2, 3, 5), {"tall"}}, {cell(0, 1), {"zero"}}, {cell(3, 3), {"out"}}});
    odd.get_table()->cell_texts.resize(1);
    const std::string odd_text = render({std::move(odd)});
    EXPECT_NE(odd_text.find("<td colspan=\"1\" rowspan=\"2\" style=\"\">\n\t\t\t<p style=\"\">tall</p>"),
              std::string::npos)
        << odd_text;
    EXPECT_EQ(odd_text.find("zero"), std::string::npos);
    EXPECT_EQ(odd_text.find("out"), std::string::npos);

    // Grids that cannot be made are left out.
    for (const auto& [rows, cols] : {std::pair{-1, 3}, std::pair{0, 0}, std::pair{100000, 100000}}) {
        PageObject bad = table_block(1, 1, {{cell(1, 1), {"v"}}});
        bad.get_table()->rows = rows;
        bad.get_table()->cols = cols;
        EXPECT_EQ(render({std::move(bad)}), kPageEnd1) << rows;
    }
}

TEST(MarkdownWriter, ListsAreBulletedByTheirBulletFontAndEndTheirBlock) {
    EXPECT_EQ(render({list_block({"apples", "pears"}, "Symbol"), text_block({"After"})}),
              std::string("- apples  \n- pears  \n  \nAfter  \n  \n") + kPageEnd1);
    EXPECT_EQ(render({list_block({"first", "*second*"}, "")}),
              std::string("1. first  \n2. \\*second\\*  \n  \n") + kPageEnd1);
    // A list without items leaves no dangling marker.
    EXPECT_EQ(render({list_block({}, "Symbol")}), std::string("  \n") + kPageEnd1);
    // The further paragraphs of an item stay in the item.
    PageObject more = list_block({"one"}, "");
    more.get_list()->trailing_blocks = {{block({"detail"})}};
    EXPECT_EQ(render({std::move(more)}), std::string("1. one  \n   detail  \n  \n") + kPageEnd1);
    // Items one level down stand under their parent's text; each level counts on its own, and a
    // printed bullet makes a bullet item whatever the list's font.
    PageObject nested = list_block({"one", "one a", "one b", "two"}, "");
    ListObject& list = *nested.get_list();
    list.item_infos.resize(4);
    list.item_infos[1].level = 1;
    list.item_infos[2].level = 1;
    list.marker_texts = {block({"1."}), block({"\u2013"}), block({"\u2013"}), block({"2."})};
    EXPECT_EQ(render({std::move(nested)}),
              std::string("1. one  \n   - one a  \n   - one b  \n2. two  \n  \n") + kPageEnd1);
}

TEST(MarkdownWriter, OrderedItemsKeepTheSourceMarkers) {
    // A source number is kept as the item's number; a marker a Markdown list cannot count in
    // (letters, roman numerals, compound numbers) leads a bullet item as text, and the items under
    // it stand at its text, not four columns further (which would make them code).
    PageObject p = list_block({"open", "attach", "sign", "send", "detail", "close"}, "");
    ListObject& list = *p.get_list();
    list.item_infos.resize(6);
    list.item_infos[1].level = 1;
    list.item_infos[2].level = 1;
    list.item_infos[4].level = 1;
    list.item_infos[5].level = 2;
    list.marker_texts = {block({"4."}), block({"a)"}), block({"iv."}), block({"5)"}), block({"(2)"}), block({"3.1"})};
    EXPECT_EQ(render({std::move(p)}), std::string("4. open  \n"
                                                  "   - a\\) attach  \n"
                                                  "   - iv\\. sign  \n"
                                                  "5. send  \n"
                                                  "   - \\(2\\) detail  \n"
                                                  "     - 3.1 close  \n"
                                                  "  \n") +
                                          kPageEnd1);
}

TEST(MarkdownFormat, PicturesGoIntoThePackageAndUseUpTheirNumberEvenWithoutPixels) {
    qel_test::TempFolder dir("qel_md_pic_");
    MarkdownUnderTest md(dir.path / "out.md", ConvertOptions{});
    PageObject empty(kFigure, Rect{10, 10, 50, 50}, 1.0f);  // no pixels
    PageObject grey = picture_block(Rect{10.9f, 100, 110.7f, 150.5f});
    PageObject rgba = picture_block(Rect{0, 0, 20, 10});
    ImageObject* alpha = rgba.get_image();
    alpha->channels = 4;
    alpha->pixels.assign(static_cast<std::size_t>(alpha->pixel_width * alpha->pixel_height * 4), 200);
    PageObject unsaveable = picture_block(Rect{0, 0, 20, 10});
    unsaveable.get_image()->rect = Rect{5, 5, 5, 5};  // pixels, but no box: cannot be written
    std::vector<PageObject> objects;
    objects.push_back(std::move(empty));
    objects.push_back(std::move(grey));
    objects.push_back(std::move(unsaveable));
    objects.push_back(std::move(rgba));
    md.add_page(page_of(std::move(objects), 3));
    ASSERT_EQ(md.save_document(), 0);

    const auto entries = qel_test::read_zip_entries(dir.path / "out.zip");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "out.md");
    const std::string& text = entries[0].data;
    // The second picture of the run is image_3_1.jpg, the fourth image_3_3.png; in the package
    // they are the document's image0 and image1. The one that could not be written is left out:
    // the text never refers to a file outside the package.
    EXPECT_NE(text.find("<img src=\"images/image0.jpg\" height=\"50\" width=\"99\" alt=\"\" />"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<img src=\"images/image1.png\" height=\"10\" width=\"20\" alt=\"\" />"), std::string::npos);
    EXPECT_NE(text.find("[page3]"), std::string::npos);
    EXPECT_EQ(count_of(text, "<img "), 2u);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"out.md", "images/image0.jpg", "images/image1.png"}));
    EXPECT_EQ(entries[1].data.substr(0, 2), "\xFF\xD8");  // a JPEG
    EXPECT_EQ(entries[2].data.substr(1, 3), "PNG");
    EXPECT_EQ(md.get_written_files(), (std::vector<std::string>{(dir.path / "out.zip").string()}));
}

// A picture whose file cannot be written (a full disk) fails the output with 8 rather than leave
// the picture out, whole document or one package per page; nothing is left at the output.
TEST(MarkdownFormat, PictureThatCannotBeWrittenFailsTheOutput) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split);
        qel_test::TempFolder dir("qel_md_full_");
        ConvertOptions o;
        o.split_pages = split;
        MarkdownUnderTest md(dir.path / "out.md", o);
        std::vector<PageObject> objects;
        objects.push_back(text_block({"Before the picture"}));
        objects.push_back(picture_block(Rect{0, 0, 30, 30}));
        md.add_page(page_of(std::move(objects), 1));
        quarnel::utils::set_write_failure_hook([](const std::string&) { return ENOSPC; });
        const int rc = md.save_document();
        quarnel::utils::set_write_failure_hook(nullptr);
        EXPECT_EQ(rc, 8);
        EXPECT_TRUE(dir.names().empty());
    }
}

// A cancel that comes while the package is written leaves nothing and answers 1.
TEST(MarkdownFormat, CancelBeforeThePackageIsInPlaceLeavesNothing) {
    qel_test::TempFolder dir("qel_md_cancel_");
    qelmarkdown::MarkdownWriter writer((dir.path / "pictures").string());
    fs::create_directories(dir.path / "pictures");
    std::vector<PageObject> objects;
    objects.push_back(text_block({"Some text"}));
    objects.push_back(picture_block(Rect{0, 0, 30, 30}));
    std::vector<olvan::common::Page> pages;
    pages.push_back(page_of(std::move(objects), 1));
    int asked = 0;
    // Asked once per page first: the answer turns true after the pages, in the package's writing.
    const int rc = writer.WriteDocument(pages, (dir.path / "out.md").string(), [&] { return ++asked > 1; });
    EXPECT_EQ(rc, 1);
    EXPECT_GT(asked, 1);
    fs::remove_all(dir.path / "pictures");
    EXPECT_TRUE(dir.names().empty());
}

TEST(MarkdownFormat, OnePackagePerPageEachNumberingItsImagesFromZero) {
    qel_test::TempFolder dir("qel_md_split_");
    ConvertOptions o;
    o.split_pages = true;
    MarkdownUnderTest md(dir.path / "out.md", o);
    for (int p = 1; p <= 3; ++p) {
        std::vector<PageObject> objects;
        objects.push_back(text_block({"Page " + std::to_string(p)}));
        objects.push_back(picture_block(Rect{0, 0, 30, 30}));
        md.add_page(page_of(std::move(objects), p));
    }
    ASSERT_EQ(md.save_document(), 0);
    const std::vector<std::string> expected_names = {"report.zip", "report(1).zip", "report(2).zip"};
    ASSERT_EQ(md.get_written_files().size(), 3u);
    for (int p = 0; p < 3; ++p) {
        const fs::path package = dir.path / expected_names[static_cast<std::size_t>(p)];
        EXPECT_EQ(md.get_written_files()[static_cast<std::size_t>(p)], package.string());
        const auto entries = qel_test::read_zip_entries(package);
        ASSERT_EQ(entries.size(), 2u) << package;
        EXPECT_EQ(entries[0].name, package.stem().string() + ".md");
        EXPECT_EQ(entries[1].name, "images/image0.jpg");
        EXPECT_NE(entries[0].data.find("Page " + std::to_string(p + 1) + "  \n"), std::string::npos);
        EXPECT_NE(entries[0].data.find("[page" + std::to_string(p + 1) + "]"), std::string::npos);
    }
}

TEST(MarkdownFormat, CancelledOrUnwritableRunsReportItAndLeaveNothing) {
    qel_test::TempFolder dir("qel_md_res_");
    {
        MarkdownUnderTest md(dir.path / "out.md", ConvertOptions{});
        md.add_page(page_of({text_block({"x"})}));
        md.stop();
        EXPECT_EQ(md.save_document(), 1);
    }
    {  // A cancel between the pages the writer is given: code 1, no package.
        MarkdownWriter writer(dir.path.string());
        int asked = 0;
        EXPECT_EQ(writer.WriteDocument({page_of({text_block({"x"})}, 1), page_of({text_block({"y"})}, 2)},
                                       (dir.path / "out.md").string(), [&asked] { return ++asked > 1; }),
                  1);
        EXPECT_EQ(asked, 2);
    }
    EXPECT_TRUE(dir.names().empty());
    {  // The package's place is taken by a folder: the package goes to a free name beside it
       // and the folder stays.
        fs::create_directory(dir.path / "out.zip");
        MarkdownUnderTest md(dir.path / "out.md", ConvertOptions{});
        md.add_page(page_of({text_block({"x"})}));
        EXPECT_EQ(md.save_document(), 0);
        ASSERT_EQ(md.get_written_files().size(), 1u);
        EXPECT_NE(md.get_written_files()[0], (dir.path / "out.zip").string());
        EXPECT_TRUE(fs::is_regular_file(md.get_written_files()[0]));
        EXPECT_TRUE(fs::is_empty(dir.path / "out.zip"));
        fs::remove(md.get_written_files()[0]);
    }
    {  // One package per page and no pages: nothing to write is no success.
        ConvertOptions o;
        o.split_pages = true;
        MarkdownUnderTest md(dir.path / "out.md", o);
        EXPECT_EQ(md.save_document(), 4);
        EXPECT_TRUE(md.get_written_files().empty());
    }
}

TEST(MarkdownWriter, HeaderAndFooterBandsAndFloatingFramesAreWrittenInPageOrder) {
    Page page = page_of({text_block({"Body"})});
    page.headers.push_back(text_block({"Running head"}, kHeader));
    page.footers.push_back(text_block({"Footnote band"}, kFooter));
    FatObject frame;
    frame.objects.push_back(text_block({"Framed"}));
    page.fat_objects.push_back(std::move(frame));
    const std::string text = page_text(page);
    const std::size_t head = text.find(">Running head</p>");
    const std::size_t body = text.find("Body  \n");
    const std::size_t framed = text.find("Framed  \n");
    const std::size_t foot = text.find(">Footnote band</p>");
    const std::size_t marker = text.find("[page1]");
    ASSERT_NE(head, std::string::npos) << text;
    EXPECT_LT(head, body);
    EXPECT_LT(body, framed);
    EXPECT_LT(framed, foot);
    EXPECT_LT(foot, marker);
    EXPECT_NE(foot, std::string::npos);
}

// Pages handed to the writer one by one as they are laid out (and let go) give the package of
// the whole document: a heading's level depends on the headings of every page, also of the pages
// after it, so the headings of the taken pages wait for their levels until the save.
TEST(MarkdownWriter, PagesTakenOneByOneGiveTheDocumentOfAllPages) {
    const auto heading = [](const std::string& words, float size) {
        PageObject p = text_block({words}, kTitle);
        for (TextLine& l : p.get_text()->lines) {
            for (TextSpan& s : l.spans) s.style.font_size = size;
        }
        return p;
    };
    const auto pages = [&] {
        return std::vector<Page>{
            page_of({heading("Intro", 14.0f), text_block({"First page body."})}, 1),
            page_of({heading("Results", 20.0f), text_block({"Second page body."})}, 2),
            page_of({heading("2.1.3 Detail", 20.0f), heading("Outlook", 14.0f)}, 3),
        };
    };
    const auto md_of = [](const fs::path& package) {
        const auto entries = qel_test::read_zip_entries(package);
        return entries.empty() ? std::string("(not written)") : entries[0].data;
    };
    qel_test::TempFolder dir("qel_md_taken_");
    const std::vector<Page> all = pages();
    MarkdownWriter whole((dir.path / "img0").string());
    ASSERT_EQ(whole.WriteDocument(all, (dir.path / "whole.md").string()), 0);
    const std::string expected = md_of(dir.path / "whole.zip");
    // The later, larger heading ranks first; a section number goes as deep as it reads.
    for (const char* h : {"## Intro  \n", "# Results  \n", "### 2.1.3 Detail  \n", "## Outlook  \n"}) {
        EXPECT_NE(expected.find(h), std::string::npos) << h << expected;
    }
    for (std::size_t taken = 1; taken <= all.size(); ++taken) {
        std::vector<Page> doc = pages();
        MarkdownWriter writer((dir.path / ("img" + std::to_string(taken))).string());
        for (std::size_t i = 0; i < taken; ++i) {
            writer.TakePage(doc[i]);
            doc[i] = page_of({}, static_cast<int>(i) + 1);  // the page lets go of its blocks
        }
        const fs::path md = dir.path / ("taken" + std::to_string(taken) + ".md");
        ASSERT_EQ(writer.WriteDocument(doc, taken, md.string(), {}, {}, {}), 0) << taken;
        EXPECT_EQ(md_of(fs::path(md).replace_extension(".zip")), expected) << taken;
    }
}
