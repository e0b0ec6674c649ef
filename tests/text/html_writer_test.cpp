// The HTML writer on page models built here: the element tree and its file form, the CSS texts,
// page layout (absolutely placed lines, tables, pictures beside the output) and free layout
// (flowing blocks), the four output layouts with their files and links, link and font-name
// safety, and writes that are cancelled (code 1) or cannot be completed (code 8), neither
// leaving a file behind.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "formats/html/html_document.h"
#include "formats/html/html_writer.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "text_fixtures.h"

namespace fs = std::filesystem;
using namespace text_fixtures;
using qelhtml::HtmlWriter;

namespace {

using qel_test::read_file;

// The first number picks the output layout, 0 to 3, and the second the page form: 0 for lines
// placed absolutely in a page frame, 1 for free-flowing blocks. Other fields keep the defaults of
// ConvertOptions.
quarnel::base::ConvertOptions options(int mode, int layout = 0) {
    quarnel::base::ConvertOptions o;
    o.html_output_mode = mode;
    o.page_layout_mode = layout;
    return o;
}

// Writes `pages` as `name` in `dir`.
int convert(const fs::path& dir, const std::vector<Page>& pages, int mode, int layout = 0,
            std::vector<Outline> outlines = {}, const std::string& name = "report.html") {
    // The folder for pictures and part files is named after the stem of this path, so a test that
    // passes another `name` also moves the folder. Outlines must be handed over before write(),
    // because modes 1 and 3 depend on them.
    HtmlWriter writer((dir / name).string(), options(mode, layout));
    writer.set_outlines(std::move(outlines));
    return writer.write(pages);
}

// Lists regular files with paths relative to `dir`, sorted because directory iteration has no
// fixed order. Folders do not appear in the result, so a test that cares about an empty folder has
// to check for it separately.
std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Parses a written page (it is well-formed XML) for structural checks.
struct Parsed {
    // The nodes returned by all() are handles into this document, so the Parsed object must
    // outlive them. attrs() copies its strings and may therefore be called on a temporary.
    pugi::xml_document doc;
    // A failed load is recorded with EXPECT, as a constructor cannot use the ASSERT macros, which
    // return from the function. The checks after it then run against whatever was loaded.
    explicit Parsed(const fs::path& path) {
        const pugi::xml_parse_result r = doc.load_file(path.c_str());
        EXPECT_TRUE(r) << path << ": " << r.description();
    }
    std::vector<pugi::xml_node> all(const char* xpath) const {
        std::vector<pugi::xml_node> out;
        for (const auto& n : doc.select_nodes(xpath)) out.push_back(n.node());
        return out;
    }
    // Gives one entry per matched node. A node without the attribute yields an empty string, so
    // positions stay aligned with all() for the same path; absent and empty attributes look alike
    // here.
    std::vector<std::string> attrs(const char* xpath, const char* name) const {
        std::vector<std::string> out;
        for (const auto& n : all(xpath)) out.emplace_back(n.attribute(name).value());
        return out;
    }
};

// Builds a page with one paragraph of three lines at left 72 and tops 100, 120 and 140, each 14
// high. `page_index` counts from 1, while the bookmarks in the output count from 0.
Page three_line_page(int page_index = 1) {
    PageObject text = text_block({"alpha", "beta", "gamma"});
    // `t` points into `text`, so every change through it has to come before the block is moved
    // into the page.
    TextObject* t = text.get_text();
    for (std::size_t i = 0; i < t->lines.size(); ++i) {
        const float top = 100.0f + 20.0f * static_cast<float>(i);
        t->lines[i].bbox = Rect{72.0f, top, 300.0f, top + 14.0f};
        t->lines[i].spans[0].style.font_size = 12.0f;
        t->lines[i].spans[0].style.font_name = "Liberation Serif";
    }
    // These two values show up in the free layout only, as the padding and line height of the
    // flowing paragraph. In page layout the line boxes above decide the positions.
    t->space_before = 6.0f;
    t->line_spacing = 14.4f;
    return page_of({std::move(text)}, page_index);
}

}  // namespace

// Fixes the exact text of the element tree, including where line ends fall: one follows each
// closing tag except `head` being directly followed by its own line end, and attributes and text
// are escaped.
TEST(HtmlDom, FileFormOfTheSkeletonAndElements) {
    qel_test::TempFolder dir("qel_html_dom_");
    qelhtml::HtmlDocument plain(false);
    EXPECT_EQ(plain.ToString(), "<html>\n<head></head>\n<body></body>\n</html>\n");

    // With true the document gets a frameset in place of the body: a 200pt column on the left and
    // the rest of the width for the second frame.
    qelhtml::HtmlDocument frames(true);
    EXPECT_EQ(frames.ToString(), "<html>\n<head></head>\n<frameset cols=\"200pt,*\" rows=\"*\"></frameset>\n</html>\n");

    qelhtml::HtmlDocument doc(false);
    // Elements act as handles: the const objects here still add children and text to the tree
    // owned by `doc`.
    const qelhtml::HtmlElement div = doc.AppendBodyElement(qelhtml::DIV);
    const qelhtml::HtmlElement p = div.AppendChild(qelhtml::P);
    // Text set before a child is appended stays in front of it, which is why the expected file has
    // the escaped words before the span.
    p.SetText("a < b & c");
    p.AppendChild(qelhtml::SPAN).SetText("x");
    // An empty text still leaves a written paragraph, with an opening and a closing tag, unlike
    // the line break below, which is written in the self-closing form.
    div.AppendChild(qelhtml::P).SetText("");
    div.AppendChild(qelhtml::BR);
    qelhtml::HtmlElement img = div.AppendChild(qelhtml::IMG);
    // The quote inside the value would end the attribute early if it were written raw; it has to
    // come out as an entity.
    img.SetCommonAttribute("src", "a\"b.png");
    img.SetStyle("left: 1pt;");
    EXPECT_EQ(doc.ToString(),
              "<html>\n<head></head>\n<body><div><p>a &lt; b &amp; c<span>x</span>\n</p>\n<p></p>\n"
              "<br />\n<img src=\"a&quot;b.png\" style=\"left: 1pt;\"></img>\n</div>\n</body>\n</html>\n");

    // Work through a missing parent is dropped.
    const qelhtml::HtmlElement none;
    EXPECT_TRUE(none.AppendChild(qelhtml::P).empty());
    none.SetText("lost");

    // The read on the next line needs the file, so a failed save stops the test here.
    ASSERT_TRUE(doc.SaveToFile((dir.path / "d.html").string()));
    EXPECT_EQ(read_file(dir.path / "d.html"), doc.ToString());
    // A folder that does not exist: false, nothing written.
    EXPECT_FALSE(doc.SaveToFile((dir.path / "missing" / "d.html").string()));
    // Saving must not create the parent folder on its own as a side effect.
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(HtmlCss, RunStylePositionAndSafeFontNames) {
    Style s;
    s.font_size = 12.0f;
    s.bold = true;
    s.font_name = "Arial";
    s.text_color = Color{0, 0, 0, 255};
    EXPECT_EQ(HtmlWriter::text_style_to_css(s),
              "font-size: 12pt;font-weight: bold;font-family: 'Arial'; color: rgba(0, 0, 0, 255);");
    s = Style{};
    // A size of zero leaves the font-size declaration out entirely, whereas the font name, empty
    // in a fresh Style, is still written as an empty CSS string.
    s.font_size = 0.0f;
    s.italic = true;
    s.has_background = true;
    s.background_color = Color{255, 0, 0, 255};
    // Channels outside 0..255 are clamped: 300 becomes 255 and -4 becomes 0. Alpha is written on
    // the same 0..255 scale as the colours, so 128 stays 128.
    s.text_color = Color{300, -4, 7, 128};
    EXPECT_EQ(HtmlWriter::text_style_to_css(s),
              "font-style: italic;background-color: rgba(255, 0, 0, 255);font-family: ''; "
              "color: rgba(255, 0, 7, 128);");

    // The flag asks for the height, taken as bottom minus top: 120 - 100.5 = 19.5. The width is
    // not part of this text; pictures get theirs added separately.
    EXPECT_EQ(HtmlWriter::object_location_to_css(Rect{72.0f, 100.5f, 90.0f, 120.0f}, true),
              "position: absolute; left: 72pt; top: 100.5pt;height: 19.5pt;margin: 0px; border: 0px; "
              "padding: 0px;");
    // Without the flag there is no height, so the zero right and bottom edges do not matter.
    // Numbers carry six significant digits, hence 1234567 turns into 1.23457e+06.
    EXPECT_EQ(HtmlWriter::object_location_to_css(Rect{1234567.0f, 10.5f, 0, 0}, false),
              "position: absolute; left: 1.23457e+06pt; top: 10.5pt;margin: 0px; border: 0px; "
              "padding: 0px;");

    // A font name can never end its CSS string or the declaration.
    struct Case {
        std::string name, css;
    };
    // Each special character becomes a backslash, its hex code and a blank. The blank ends the
    // escape: in `A\B"C` the letter B after the backslash is itself a hex digit, so `\5cB` without
    // the blank would be read as one longer code. A byte that is not UTF-8 becomes the replacement
    // character U+FFFD.
    for (const Case& c :
         {Case{"Times New Roman", "Times New Roman"}, Case{"Evil'; color: red; x:'", "Evil\\27 ; color: red; x:\\27 "},
          Case{"A\\B\"C", "A\\5c B\\22 C"}, Case{"Line\nBreak", "Line\\a Break"}, Case{"</style>", "\\3c /style\\3e "},
          Case{"\xff", "\xEF\xBF\xBD"}}) {
        EXPECT_EQ(HtmlWriter::css_string(c.name), c.css) << c.name;
    }
    // The slash between folder and file stays, while the blank and `#` are encoded; a raw `#`
    // would cut the address off and start a fragment.
    EXPECT_EQ(HtmlWriter::url_path("my report #1/2_1.png"), "my%20report%20%231/2_1.png");
    // A raw colon could make the start of a relative address read as a scheme, `?` would start a
    // query, and `%` has to be encoded itself or it would be taken for the start of an escape.
    EXPECT_EQ(HtmlWriter::url_path("a:b?c%d"), "a%3Ab%3Fc%25d");
    // Bytes that form valid UTF-8 pass through unchanged. The same word in a one-byte encoding is
    // not valid UTF-8, so in the next check each such byte is written as a percent escape, `%E9`.
    EXPECT_EQ(HtmlWriter::url_path("r\xC3\xA9sum\xC3\xA9/x.png"), "r\xC3\xA9sum\xC3\xA9/x.png");
    EXPECT_EQ(HtmlWriter::url_path("r\xE9sum\xE9/x.png"), "r%E9sum%E9/x.png");
}

TEST(HtmlPageLayout, LinesArePlacedAbsolutelyInAFrameOfThePageSize) {
    qel_test::TempFolder dir("qel_html_page_");
    Page page = three_line_page();
    // A fractional size, to show that the frame takes the page's own measures in points without
    // rounding them to whole numbers.
    page.width = 595.276f;
    page.height = 841.89f;
    // A header line and a list of two items with a marker each.
    page.headers.push_back(text_block({"Running head"}));
    // The header line lies above the body at top 30. In the output it comes first, ahead of the
    // three text lines.
    page.headers.back().get_text()->lines[0].bbox = Rect{72, 30, 200, 42};
    PageObject list(kOrderedList, Rect{72, 200, 400, 260});
    ListObject* l = list.get_list();
    // Items are 30 apart. Item 0 has its marker and first line at top 200 and its second line at
    // 214; item 1 has them at 230 and 244. Markers start at left 72 and item text at 90.
    for (int i = 0; i < 2; ++i) {
        l->marker_texts.push_back(block({std::to_string(i + 1) + "."}));
        l->marker_texts.back().lines[0].bbox = Rect{72, 200.0f + 30 * i, 80, 212.0f + 30 * i};
        l->item_texts.push_back(block({"item", "more"}));
        l->item_texts.back().lines[0].bbox = Rect{90, 200.0f + 30 * i, 300, 212.0f + 30 * i};
        l->item_texts.back().lines[1].bbox = Rect{90, 214.0f + 30 * i, 300, 226.0f + 30 * i};
    }
    page.sections[0].columns[0].objects.push_back(std::move(list));
    PageObject toc(kCatalogue, Rect{72, 300, 400, 320});
    // A contents entry carries a text block of its own, and that block's line box, not the box of
    // the whole object, gives the place checked further down.
    toc.get_catalogue()->entries.emplace_back();
    toc.get_catalogue()->entries.back().text = block({"Contents entry .... 3"});
    toc.get_catalogue()->entries.back().text.lines[0].bbox = Rect{72, 300, 400, 312};
    page.sections[0].columns[0].objects.push_back(std::move(toc));

    ASSERT_EQ(convert(dir.path, {page}, 0), 0);
    const std::string text = read_file(dir.path / "report.html");
    // rfind with start 0 matches only at the very beginning, so this is a prefix test: the charset
    // declaration must be the first thing in the head.
    EXPECT_EQ(text.rfind("<html>\n<head><meta charset=\"utf-8\"></meta>\n</head>\n<body><div", 0), 0u);
    Parsed html(dir.path / "report.html");
    // `position: relative` makes this frame the origin for the absolutely placed lines inside it,
    // so their left and top values are page coordinates. `overflow: hidden` cuts off what reaches
    // past the page edge.
    EXPECT_EQ(html.attrs("/html/body/div", "style"),
              std::vector<std::string>{"border-style: solid; border-width: 1px; width: 595.276pt; "
                                       "height: 841.89pt; position: relative; overflow: hidden; contain: strict;"});
    // Page index 1 gets bookmark 0. Links within the document and from the outline aim at this
    // zero-based name.
    EXPECT_EQ(html.attrs("/html/body/div/a", "name"), std::vector<std::string>{"bookmark0"});
    // The path takes direct children of the frame only, so paragraphs inside list items are not
    // counted here.
    const auto lines = html.all("/html/body/div/p");
    // Header line, three text lines and the contents entry; the list's lines sit in its items.
    ASSERT_EQ(lines.size(), 1u + 3u + 1u);
    EXPECT_STREQ(lines[4].child("span").text().get(), "Contents entry .... 3");
    // A contents line has no `font-size: 0`, unlike the paragraph lines checked below.
    EXPECT_STREQ(lines[4].attribute("style").value(),
                 "position: absolute; left: 72pt; top: 300pt;margin: 0px; border: 0px; padding: 0px;z-index: 1;");
    EXPECT_STREQ(lines[0].child("span").text().get(), "Running head");
    EXPECT_STREQ(lines[1].attribute("style").value(),
                 "position: absolute; left: 72pt; top: 100pt;margin: 0px; border: 0px; "
                 "padding: 0px;z-index: 1;font-size: 0;");
    EXPECT_STREQ(lines[2].child("span").text().get(), "beta");
    // The paragraph around the run has font size 0, so the run has to state its own size and line
    // height for the text to be visible at the right size.
    EXPECT_STREQ(lines[2].child("span").attribute("style").value(),
                 "font-size: 12pt;font-family: 'Liberation Serif'; color: rgba(0, 0, 0, 255);"
                 "line-height: 1;");
    // The third line's top follows from the page builder: 100 + 20 * 2 = 140.
    EXPECT_STREQ(lines[3].attribute("style").value(),
                 "position: absolute; left: 72pt; top: 140pt;margin: 0px; border: 0px; "
                 "padding: 0px;z-index: 1;font-size: 0;");
    // A numbered list: one item per entry, each holding its marker and its lines at their places;
    // the browser adds no marker of its own.
    EXPECT_EQ(html.attrs("/html/body/div/ol", "style"),
              std::vector<std::string>{"list-style-type: none; margin: 0px; padding: 0px;"});
    ASSERT_EQ(html.all("/html/body/div/ol/li").size(), 2u);
    const auto items = html.all("/html/body/div/ol/li/p");
    // Two items with one marker and two lines each make six paragraphs. Indices 0 and 3 are the
    // markers, and index 4 is the first line of the second item, at left 90 and top 200 + 30 =
    // 230.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_STREQ(items[0].child("span").text().get(), "1.");
    EXPECT_STREQ(items[3].child("span").text().get(), "2.");
    EXPECT_STREQ(items[4].attribute("style").value(),
                 "position: absolute; left: 90pt; top: 230pt;margin: 0px; border: 0px; padding: 0px;z-index: 1;");
    // Nothing but the page file and its (empty) folder.
    EXPECT_EQ(files_under(dir.path), std::vector<std::string>{"report.html"});
    // The folder is there even though the page has no pictures. files_under() skips folders, so it
    // takes a check of its own.
    EXPECT_TRUE(fs::is_directory(dir.path / "report"));
}

// Page layout stacks by paint order: a picture at its own, text at that of its last glyph (so text
// painted over a picture is above it and text the picture covers stays below), and text without a
// paint order above every picture of the page.
TEST(HtmlPageLayout, TextStacksAbovePicturesPaintedBeforeIt) {
    qel_test::TempFolder dir("qel_html_stack_");
    // Each case is one line of text over the same bar picture. `above` tells whether its layer
    // must be higher than the bar's.
    struct Case {
        const char* text;
        int32_t last_glyph;  // -1: no paint order
        bool above;
    };
    // The bar is painted at 7. A last glyph at 9 comes after it and must lie above, one at 3 comes
    // before it and must lie below, and text without an order goes to the top.
    const Case cases[] = {{"over the bar", 9, true}, {"under the bar", 3, false}, {"recognised", -1, true}};
    Page page = page_of({picture_block(Rect{0, 0, 363, 30})});
    page.sections[0].columns[0].objects[0].source_paint_order = 7;
    // A picture painted later, elsewhere: the top layer lies above it too.
    page.sections[0].columns[0].objects.push_back(picture_block(Rect{300, 200, 340, 240}));
    // Order 12 is later than every glyph in the cases, so being above the bar alone does not prove
    // that text without an order is on the top layer; it has to beat this picture too.
    page.sections[0].columns[0].objects.back().source_paint_order = 12;
    for (const Case& c : cases) {
        PageObject text = text_block({c.text}, kParagraph, Rect{10, 8, 200, 22});
        text.get_text()->lines[0].bbox = Rect{10, 8, 200, 22};
        // Both ordered cases start at glyph 1, before the bar, so only the last glyph tells them
        // apart: 1 to 9 must end up above picture 7 and 1 to 3 below it. A case of -1 switches the
        // paint order off.
        text.get_text()->has_paint_order = c.last_glyph >= 0;
        text.get_text()->min_paint_order = c.last_glyph >= 0 ? 1 : -1;
        text.get_text()->max_paint_order = c.last_glyph;
        page.sections[0].columns[0].objects.push_back(std::move(text));
    }
    ASSERT_EQ(convert(dir.path, {page}, 0), 0);
    Parsed html(dir.path / "report.html");
    // Reads the number after `z-index: `, which is nine characters long; stoi stops at the
    // semicolon. A style without a layer gives -1000, below any layer used here, so it cannot pass
    // for text on top.
    const auto layer = [](const pugi::xml_node& node) {
        const std::string style = node.attribute("style").value();
        const std::size_t at = style.find("z-index: ");
        return at == std::string::npos ? -1000 : std::stoi(style.substr(at + 9));
    };
    const auto pictures = html.all("//img");
    ASSERT_EQ(pictures.size(), 2u);
    // Pictures come out in the order they were added to the column, so the bar is first and the
    // later picture second.
    const int bar = layer(pictures[0]);
    const int later = layer(pictures[1]);
    const auto lines = html.all("/html/body/div/p");
    // One output line per case, in the same order; the loop below pairs them by index and would
    // read past the end if the counts differed.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_STREQ(lines[i].child("span").text().get(), cases[i].text);
        // Compares the layers only with each other. The exact numbers may change as long as the
        // order holds.
        EXPECT_EQ(layer(lines[i]) > bar, cases[i].above) << layer(lines[i]) << " against " << bar;
        if (cases[i].last_glyph < 0) {
            EXPECT_GT(layer(lines[i]), later);
        }
    }
}

TEST(HtmlFreeLayout, BlocksFlowWithoutPositions) {
    qel_test::TempFolder dir("qel_html_free_");
    Page page = three_line_page();
    page.sections[0].columns[0].objects.push_back(picture_block(Rect{72, 300, 272, 400}));
    // A figure that was given no raster. It must take neither an image element nor a number in the
    // file names.
    PageObject no_pixels(kFigure, Rect{72, 420, 272, 500});
    page.sections[0].columns[0].objects.push_back(std::move(no_pixels));
    // The header picture and the page image exist to show that free layout leaves both out,
    // although page layout does write page images.
    page.headers.push_back(picture_block(Rect{0, 0, 50, 20}));
    page.images.push_back(picture(Rect{0, 0, 612, 792}));
    PageObject list(kOrderedList, Rect{72, 200, 400, 260});
    list.get_list()->marker_texts.push_back(block({"1."}));
    list.get_list()->item_texts.push_back(block({"first", "wrapped"}));
    page.sections[0].columns[0].objects.push_back(std::move(list));
    // Mode 0 with layout 1: a single file with flowing blocks.
    ASSERT_EQ(convert(dir.path, {page}, 0, 1), 0);
    const std::string text = read_file(dir.path / "report.html");
    // Searches the whole file rather than single elements, so no block of any kind may bring a
    // position back in.
    EXPECT_EQ(text.find("position: absolute"), std::string::npos);
    Parsed html(dir.path / "report.html");
    // There is no page frame in this layout; blocks are direct children of the body, which is also
    // why the paths below have no `div`.
    EXPECT_TRUE(html.all("/html/body/div").empty());
    const auto paragraphs = html.all("/html/body/p | /html/body/ol/li/p");
    // The three lines of the text block flow together into one paragraph, while the list item
    // gives one paragraph for each of its two lines: 1 + 2 = 3.
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(html.all("/html/body/ol/li").size(), 1u);
    // A list item's marker opens its first line; each line is a paragraph without style.
    const auto words = [](const pugi::xml_node& p) {
        // Joins the text of all runs directly inside a paragraph, so the checks do not depend on
        // how marker and words are split into runs.
        std::string out;
        for (const auto& s : p.children("span")) out += s.text().get();
        return out;
    };
    EXPECT_EQ(words(paragraphs[1]), "1. first");
    EXPECT_EQ(words(paragraphs[2]), "wrapped");
    EXPECT_TRUE(paragraphs[1].attribute("style").empty());
    // Padding comes from the block's space before, 6, and line height from its line spacing, 14.4.
    // Both are printed with six decimals, unlike the positions in page layout.
    EXPECT_STREQ(paragraphs[0].attribute("style").value(),
                 "padding-top: 6.000000pt;line-height:14.400000pt;font-size: 0;");
    std::vector<std::string> runs;
    for (const auto& s : paragraphs[0].children("span")) runs.emplace_back(s.text().get());
    // Former line ends between words become blanks.
    EXPECT_EQ(runs, (std::vector<std::string>{"alpha ", "beta ", "gamma"}));
    // Only the section picture with pixels is written; header and page images are not.
    EXPECT_EQ(html.attrs("/html/body/img", "src"), std::vector<std::string>{"report/2_1.png"});
    // The width is that of the picture's box, 272 - 72 = 200. The limit of 100% lets the picture
    // shrink in a window narrower than that.
    EXPECT_EQ(html.attrs("/html/body/img", "style"), std::vector<std::string>{"width: 200pt; max-width: 100%;"});
    EXPECT_EQ(files_under(dir.path), (std::vector<std::string>{"report.html", "report/2_1.png"}));
}

TEST(HtmlPictures, WrittenBesideTheOutputAndReferenced) {
    qel_test::TempFolder dir("qel_html_pictures_");
    // File names are made of the page index plus one and a running number within the page: the
    // pictures of page index 1 are 2_1, 2_2 and so on, and those of page index 2 start again at
    // 3_1.
    Page first = page_of({picture_block(Rect{100, 100, 200, 150})}, 1);
    first.sections[0].columns[0].objects[0].source_paint_order = 4;
    // A picture of the page itself. It is written ahead of the pictures in the columns and so
    // takes number 1, although it is added to the model after them.
    first.images.push_back(picture(Rect{0, 0, 10, 10}));
    FatObject frame;
    // The pictures inside the frame have boxes of their own, but the output places them by this
    // outer rectangle.
    frame.outer_rect = Rect{300, 300, 400, 400};
    frame.objects.push_back(picture_block(Rect{310, 310, 330, 330}));
    frame.objects.push_back(picture_block(Rect{340, 340, 360, 360}));
    frame.objects.push_back(PageObject(kFigure, Rect{1, 1, 2, 2}));  // no pixels: skipped
    first.fat_objects.push_back(std::move(frame));
    Page second = page_of({picture_block(Rect{100, 100, 200, 150})}, 2);
    ASSERT_EQ(convert(dir.path, {first, second}, 0), 0);
    // Five files for six figure objects and page images: the figure without pixels uses up no
    // number, so 2_3 and 2_4 follow one another without a gap.
    EXPECT_EQ(files_under(dir.path), (std::vector<std::string>{"report.html", "report/2_1.png", "report/2_2.png",
                                                               "report/2_3.png", "report/2_4.png", "report/3_1.png"}));
    Parsed html(dir.path / "report.html");
    EXPECT_EQ(html.attrs("//img", "src"),
              (std::vector<std::string>{"report/2_1.png", "report/2_2.png", "report/2_3.png", "report/2_4.png",
                                        "report/3_1.png"}));
    const auto styles = html.attrs("//img", "style");
    // Height and width: the 8 x 6 pixel rasters keep the boxes' own proportions.
    EXPECT_EQ(styles[0],
              "position: absolute; left: 0pt; top: 0pt;height: 10pt;margin: 0px; "
              "border: 0px; padding: 0px;width: 10pt;");
    // Box 100..200 by 100..150 gives width 100 and height 50. The layer is the paint order 4 set
    // above; the page image before it has none and carries no `z-index`.
    EXPECT_EQ(styles[1],
              "position: absolute; left: 100pt; top: 100pt;height: 50pt;margin: 0px; "
              "border: 0px; padding: 0px;width: 100pt;z-index: 4;");
    // Both frame pictures sit on the frame's outer rectangle.
    EXPECT_EQ(styles[2].substr(0, 48), "position: absolute; left: 300pt; top: 300pt;heig");
    EXPECT_EQ(styles[3].substr(0, 48), "position: absolute; left: 300pt; top: 300pt;heig");
    // The files are PNG pictures.
    EXPECT_EQ(read_file(dir.path / "report" / "2_1.png").substr(1, 3), "PNG");
    // A stem that is not a plain word is encoded in the addresses.
    qel_test::TempFolder other("qel_html_pictures_");
    // On disk the folder keeps the plain stem `my #1`, whereas the address in the page has it
    // encoded. Encoding the folder name as well would leave the browser looking for a folder that
    // does not exist.
    ASSERT_EQ(convert(other.path, {page_of({picture_block(Rect{1, 1, 50, 50})})}, 0, 0, {}, "my #1.html"), 0);
    EXPECT_TRUE(fs::exists(other.path / "my #1" / "2_1.png"));
    EXPECT_EQ(Parsed(other.path / "my #1.html").attrs("//img", "src"), std::vector<std::string>{"my%20%231/2_1.png"});
    // A name that is not UTF-8 names the page and its folder with the same bytes.
    qel_test::TempFolder latin("qel_html_pictures_");
    // The file system must accept names with arbitrary bytes for this part. The address escapes
    // the single bytes, which lead back to the same folder name.
    ASSERT_EQ(convert(latin.path, {page_of({picture_block(Rect{1, 1, 50, 50})})}, 0, 0, {}, "r\xE9sum\xE9.html"), 0);
    EXPECT_TRUE(fs::exists(latin.path / "r\xE9sum\xE9.html"));
    EXPECT_TRUE(fs::exists(latin.path / "r\xE9sum\xE9" / "2_1.png"));
    EXPECT_EQ(Parsed(latin.path / "r\xE9sum\xE9.html").attrs("//img", "src"),
              std::vector<std::string>{"r%E9sum%E9/2_1.png"});
}

TEST(HtmlTables, CellsRowsWidthsSpansAndPictures) {
    // Rows, cells and pictures must be the same in both layouts; only the style of the table
    // element differs, as checked at the end of the loop.
    for (const int layout : {0, 1}) {
        qel_test::TempFolder dir("qel_html_table_");
        // A cell is given by its first row and column, then optionally its last ones: (1,1,2,1)
        // covers rows 1 and 2 of column 1, and (1,2,1,3) covers columns 2 and 3 of row 1. That
        // makes seven cells, in the order all later index checks use.
        PageObject object = table_block(3, 3,
                                        {{cell(1, 1, 2, 1), {"A"}},
                                         {cell(1, 2, 1, 3), {"B"}},
                                         {cell(2, 2), {"C < D"}},
                                         {cell(2, 3), {}},
                                         {cell(3, 1), {"E"}},
                                         {cell(3, 2), {"F"}},
                                         {cell(3, 3), {"G"}}},
                                        Rect{100, 200, 400, 500});
        // `t` is good only until the object is moved into the page below; later checks reach the
        // table through the page.
        TableObject* t = object.get_table();
        // Heights for two rows and widths for two columns only: the third are never read.
        t->row_heights = {90, 100};
        t->col_widths = {80, 110};
        t->cell_backgrounds.assign(t->cell_positions.size(), Color{255, 255, 255, 255});
        // A fully transparent background is still written out, with alpha 0, rather than being
        // left away.
        t->cell_backgrounds[1] = Color{0, 0, 0, 0};
        // Cell (2,3) spans x 300..400, y 300..400. A picture inside it, one too thin, one overlapping
        // cell F's text, one inside cell (2,3) too: the first goes to (2,3) once.
        t->images.push_back(picture(Rect{310, 320, 350, 360}));
        // Only 8 high, against 40 for the picture before it, while lying in the same cell; it must
        // not appear in the output.
        t->images.push_back(picture(Rect{310, 320, 350, 328}));
        // Lies within x 200..300 and y 400..500, the area of cell (3,2), which holds text; a
        // picture there is left out as well.
        t->images.push_back(picture(Rect{210, 410, 250, 450}));
        // A copy taken before the table is moved away, to compare the picture boxes with after the
        // run.
        const auto before = t->images;
        Page page = page_of({std::move(object)});
        ASSERT_EQ(convert(dir.path, {page}, 0, layout), 0);
        Parsed html(dir.path / "report.html");
        const auto rows = html.all("//table/tr");
        ASSERT_EQ(rows.size(), 3u);
        // The third row has no height in the model and therefore no style at all.
        EXPECT_EQ(html.attrs("//table/tr", "style"), (std::vector<std::string>{"height: 90pt;", "height: 100pt;", ""}));
        // Cells that cover one row or column carry no span attribute; attrs() shows that as an
        // empty string.
        EXPECT_EQ(html.attrs("//td", "rowspan"), (std::vector<std::string>{"2", "", "", "", "", "", ""}));
        EXPECT_EQ(html.attrs("//td", "colspan"), (std::vector<std::string>{"", "2", "", "", "", "", ""}));
        const auto cells = html.attrs("//td", "style");
        const std::string base = "position: relative; border: 1px solid black; padding: 0px;";
        // Column 1 has the width 80 and column 2 the width 110. A cell over several columns, like
        // B, gets no width, and neither does column 3, for which the model has none.
        EXPECT_EQ(cells[0], base + "width: 80pt;background-color: rgba(255, 255, 255, 255);");
        EXPECT_EQ(cells[1], base + "background-color: rgba(0, 0, 0, 0);");
        EXPECT_EQ(cells[2], base + "width: 110pt;background-color: rgba(255, 255, 255, 255);");
        EXPECT_EQ(cells[3], base + "background-color: rgba(255, 255, 255, 255);");
        std::vector<std::string> texts;
        for (const auto& td : html.all("//td")) {
            std::string s;
            // Takes spans at any depth, since the runs sit in paragraphs inside the cell rather
            // than directly below it.
            for (const auto& sp : td.select_nodes(".//span")) s += sp.node().text().get();
            texts.push_back(s);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "C < D", "", "E", "F", "G"}));
        const auto imgs = html.all("//td/img");
        ASSERT_EQ(imgs.size(), 1u);
        // Index 3 is the empty cell (2,3) in the order given to table_block().
        EXPECT_EQ(imgs[0].parent(), html.all("//td")[3]);
        // Positions count from the cell's corner, as the cell is `position: relative`: 310 - 300 =
        // 10 and 320 - 300 = 20. In page coordinates the picture would be shifted a second time.
        EXPECT_STREQ(imgs[0].attribute("style").value(),
                     "position: absolute; left: 10pt; top: 20pt;height: 40pt;margin: 0px; "
                     "border: 0px; padding: 0px;width: 40pt;");
        EXPECT_STREQ(imgs[0].attribute("src").value(), "report/2_1.png");
        // The model's pictures keep their places.
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(page.sections[0].columns[0].objects[0].get_table()->images[k].rect, before[k].rect);
        }
        const std::string table_style = html.attrs("//table", "style")[0];
        if (layout == 0) {
            // Only page layout places the table: corner 100, 200 and height 500 - 200 = 300. In
            // free layout the collapsed border is all that remains of this style.
            EXPECT_EQ(table_style,
                      "position: absolute; left: 100pt; top: 200pt;height: 300pt;margin: "
                      "0px; border: 0px; padding: 0px;z-index: 1;border-collapse: collapse;");
        } else {
            EXPECT_EQ(table_style, "border-collapse: collapse;");
        }
    }
}

TEST(HtmlLinks, WebAndPageLinksKeptOtherTargetsWrittenPlain) {
    qel_test::TempFolder dir("qel_html_links_");
    PageObject text = text_block({"x"});
    // A reference into `text`, as used by the helper below; all runs have to be added before the
    // block is moved into its page.
    TextLine& line = text.get_text()->lines[0];
    line.spans.clear();
    // Adds one run with a link. An internal link stores its target as an anchor name and a web
    // link as an address, in separate fields of the style.
    const auto linked = [&](const std::string& label, const std::string& uri, bool internal) {
        TextSpan s = span(label);
        if (internal) {
            s.style.internal_link = true;
            s.style.link_anchor = uri;
        } else {
            s.style.hyperlink = true;
            s.style.hyperlink_uri = uri;
        }
        line.spans.push_back(s);
    };
    linked("web", "https://example.org/a?b=1&c=2", false);
    linked("mail", "mailto:someone@example.org", false);
    // Addresses with this scheme and the file scheme below must not become links; their label
    // stays as ordinary text.
    linked("script", "javascript:alert(1)", false);
    linked("file", "file:///etc/passwd", false);
    // The first number in the anchor is the page counted from 0, so 1 means the second page and
    // becomes `#bookmark1`. The other two numbers do not reach the output.
    linked("page two", "_bookmark_1_10_20", true);
    linked("page nine", "_bookmark_8_0_0", true);  // not converted
    // The control character is dropped, which leaves the two blanks around it side by side. The
    // last byte starts a UTF-8 sequence that never ends and becomes U+FFFD.
    line.spans.push_back(span("bad \x01 text \xC3"));
    // The second page is empty but has to be there, since a link is kept only if its target page
    // is among those written. The target of `page nine` is not, so that label ends up among the
    // plain runs.
    ASSERT_EQ(convert(dir.path, {page_of({std::move(text)}, 1), page_of({}, 2)}, 0), 0);
    Parsed html(dir.path / "report.html");
    // The parser has already decoded the entities, so the address is compared with a bare `&`.
    EXPECT_EQ(html.attrs("//p/a", "href"),
              (std::vector<std::string>{"https://example.org/a?b=1&c=2", "mailto:someone@example.org", "#bookmark1"}));
    EXPECT_EQ(html.attrs("//p/a", "style")[0], "text-decoration: none;");
    std::vector<std::string> plain;
    for (const auto& s : html.all("//p/span")) plain.emplace_back(s.text().get());
    EXPECT_EQ(plain, (std::vector<std::string>{"script", "file", "page nine", "bad  text \xEF\xBF\xBD"}));
}

namespace {

// An outline entry holds a page counted from 0, a title and its children. Read parent first, the
// pages are 0, 1, 2 and 2 at depths 0, 1, 2 and 0. The first title has characters that need
// escaping.
std::vector<Outline> outline_tree() {
    Outline a{0, "Intro & <scope>", {Outline{1, "Detail", {Outline{2, "Deeper", {}}}}}};
    Outline b{2, "End", {}};
    return {a, b};
}

// Pictures are on the first two pages only, so a run writes 2_1.png and 3_1.png and nothing for
// the third page. The page indices count from 1.
std::vector<Page> three_pages() {
    return {page_of({text_block({"one"}), picture_block(Rect{10, 10, 60, 60})}, 1),
            page_of({text_block({"two"}), picture_block(Rect{10, 10, 60, 60})}, 2),
            page_of({text_block({"three"})}, 3)};
}

struct Link {
    std::string href, text;
    bool operator==(const Link&) const = default;
};

// Lets the test framework print readable links when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Link& l) { return os << l.href << "|" << l.text; }

// Collects the row of page links: previous, first and next, in that order. Only direct children of
// the body count, which keeps out the bookmark anchors inside the page frames. A link that does
// not apply is still present as an element without address or text, so the positions are fixed.
std::vector<Link> panel(const fs::path& file) {
    Parsed html(file);
    std::vector<Link> out;
    for (const auto& a : html.all("/html/body/a")) out.push_back({a.attribute("href").value(), a.text().get()});
    return out;
}

}  // namespace

TEST(HtmlLayouts, OneFileSplitNavigationAndBoth) {
    const Link none{"", ""};
    {  // 0: one file; mode 1 without an outline gives the same.
        // A navigation frame needs outline entries to show; with none, mode 1 falls back to the
        // single file.
        for (const int mode : {0, 1}) {
            qel_test::TempFolder dir("qel_html_mode_");
            ASSERT_EQ(convert(dir.path, three_pages(), mode), 0);
            EXPECT_EQ(files_under(dir.path),
                      (std::vector<std::string>{"report.html", "report/2_1.png", "report/3_1.png"}));
            Parsed html(dir.path / "report.html");
            EXPECT_EQ(html.attrs("/html/body/div/a", "name"),
                      (std::vector<std::string>{"bookmark0", "bookmark1", "bookmark2"}));
        }
    }
    {  // 2: first page in the output file, later pages as part files with page links.
        qel_test::TempFolder dir("qel_html_mode_");
        // The output file itself holds page 1, so the part files start at part2.htm and there is
        // no part1.htm.
        ASSERT_EQ(convert(dir.path, three_pages(), 2, 0, {}), 0);
        EXPECT_EQ(files_under(dir.path), (std::vector<std::string>{"report.html", "report/2_1.png", "report/3_1.png",
                                                                   "report/part2.htm", "report/part3.htm"}));
        EXPECT_EQ(panel(dir.path / "report.html"),
                  (std::vector<Link>{none, none, {"report/part2.htm", "the next page"}}));
        // Part files lie in the resource folder. From there the output file is one level up and
        // the other parts are siblings without a folder in their address.
        EXPECT_EQ(panel(dir.path / "report" / "part2.htm"), (std::vector<Link>{{"../report.html", "the previous page"},
                                                                               {"../report.html", "the first page"},
                                                                               {"part3.htm", "the next page"}}));
        EXPECT_EQ(panel(dir.path / "report" / "part3.htm"),
                  (std::vector<Link>{{"part2.htm", "the previous page"}, {"../report.html", "the first page"}, none}));
        // The same rule applies to pictures: a part file names the picture directly, whereas the
        // output file has to put the folder in front.
        EXPECT_EQ(Parsed(dir.path / "report" / "part2.htm").attrs("//img", "src"), std::vector<std::string>{"3_1.png"});
        EXPECT_EQ(Parsed(dir.path / "report.html").attrs("//img", "src"), std::vector<std::string>{"report/2_1.png"});
        // Mode 3 without an outline is the same layout.
        qel_test::TempFolder again("qel_html_mode_");
        // With no outline there is nothing to fill a navigation page, so page 1 goes back into the
        // output file. The comparison covers the file names, not their contents.
        ASSERT_EQ(convert(again.path, three_pages(), 3, 0, {}), 0);
        EXPECT_EQ(files_under(again.path), files_under(dir.path));
    }
    {  // 1: frameset, navigation page and content page.
        qel_test::TempFolder dir("qel_html_mode_");
        ASSERT_EQ(convert(dir.path, three_pages(), 1, 0, outline_tree()), 0);
        EXPECT_EQ(files_under(dir.path), (std::vector<std::string>{"report.html", "report/2_1.png", "report/3_1.png",
                                                                   "report/content.htm", "report/navigation.htm"}));
        Parsed frames(dir.path / "report.html");
        EXPECT_EQ(frames.attrs("/html/frameset/frame", "src"),
                  (std::vector<std::string>{"report/navigation.htm", "report/content.htm"}));
        // The name of the second frame is what the navigation links use as their `target`; if the
        // two differed, a click would not open in the content frame.
        EXPECT_EQ(frames.attrs("/html/frameset/frame", "name"), (std::vector<std::string>{"navigation", "content"}));
        Parsed nav(dir.path / "report" / "navigation.htm");
        // Entries are listed parent before child. Each leads to the bookmark of its page in the
        // content file, and the last two entries share page 2.
        EXPECT_EQ(nav.attrs("/html/body/a", "href"),
                  (std::vector<std::string>{"content.htm#bookmark0", "content.htm#bookmark1", "content.htm#bookmark2",
                                            "content.htm#bookmark2"}));
        EXPECT_EQ(nav.attrs("/html/body/a", "target"),
                  (std::vector<std::string>{"content", "content", "content", "content"}));
        // The tree is flattened to a list and its depth shown by indentation, 20pt per level: 0,
        // 20, 40 and back to 0 for the second top entry.
        EXPECT_EQ(nav.attrs("/html/body/a", "style"),
                  (std::vector<std::string>{"padding-left: 0pt;", "padding-left: 20pt;", "padding-left: 40pt;",
                                            "padding-left: 0pt;"}));
        EXPECT_STREQ(nav.all("/html/body/a")[0].text().get(), "Intro & <scope>");
        Parsed content(dir.path / "report" / "content.htm");
        EXPECT_EQ(content.attrs("/html/body/div/a", "name"),
                  (std::vector<std::string>{"bookmark0", "bookmark1", "bookmark2"}));
        EXPECT_EQ(content.attrs("//img", "src"), (std::vector<std::string>{"2_1.png", "3_1.png"}));
    }
    {  // 3: navigation in the output file, every page a part file.
        qel_test::TempFolder dir("qel_html_mode_");
        ASSERT_EQ(convert(dir.path, three_pages(), 3, 0, outline_tree()), 0);
        EXPECT_EQ(files_under(dir.path),
                  (std::vector<std::string>{"report.html", "report/2_1.png", "report/3_1.png", "report/part1.htm",
                                            "report/part2.htm", "report/part3.htm"}));
        Parsed nav(dir.path / "report.html");
        // Each page has a file of its own here, so the addresses need no bookmark. They do need
        // the folder, as the navigation is in the output file outside it.
        EXPECT_EQ(
            nav.attrs("/html/body/a", "href"),
            (std::vector<std::string>{"report/part1.htm", "report/part2.htm", "report/part3.htm", "report/part3.htm"}));
        // Unlike mode 2, page 1 is a part file as well. Its `first page` link still leads to the
        // output file, which in this mode holds the navigation.
        EXPECT_EQ(panel(dir.path / "report" / "part1.htm"),
                  (std::vector<Link>{none, {"../report.html", "the first page"}, {"part2.htm", "the next page"}}));
        EXPECT_EQ(panel(dir.path / "report" / "part2.htm"), (std::vector<Link>{{"part1.htm", "the previous page"},
                                                                               {"../report.html", "the first page"},
                                                                               {"part3.htm", "the next page"}}));
    }
}

TEST(HtmlLinks, PageLinksReachTheFileThatHoldsThePage) {
    qel_test::TempFolder dir("qel_html_links_");
    // Mind the two ways of counting: `page_index` starts at 1 and `target0` at 0, so linking(1, 2)
    // is the first page with a link to the third.
    const auto linking = [](int page_index, int target0) {
        PageObject text = text_block({"x"});
        TextSpan& s = text.get_text()->lines[0].spans[0];
        s.style.internal_link = true;
        s.style.link_anchor = "_bookmark_" + std::to_string(target0) + "_0_0";
        return page_of({std::move(text)}, page_index);
    };
    // The three links cover each direction between files: from the output file into the folder,
    // from a part file up to the output file, and from one part file to another.
    ASSERT_EQ(convert(dir.path, {linking(1, 2), linking(2, 0), linking(3, 1)}, 2), 0);
    EXPECT_EQ(Parsed(dir.path / "report.html").attrs("//p/a", "href"),
              std::vector<std::string>{"report/part3.htm#bookmark2"});
    EXPECT_EQ(Parsed(dir.path / "report" / "part2.htm").attrs("//p/a", "href"),
              std::vector<std::string>{"../report.html#bookmark0"});
    EXPECT_EQ(Parsed(dir.path / "report" / "part3.htm").attrs("//p/a", "href"),
              std::vector<std::string>{"part2.htm#bookmark1"});
}

TEST(HtmlFailures, CancelledRunLeavesNothingAndATakenFolderNameIsPassedBy) {
    {  // Cancelled after the first page: code 1; its picture, the folder made for it and the
       // output file are gone.
        qel_test::TempFolder dir("qel_html_fail_");
        HtmlWriter writer((dir.path / "report.html").string(), options(2));
        int asked = 0;
        // The first question is answered no and the second yes, so one page is done before the run
        // stops.
        writer.set_cancel_check([&asked] { return ++asked > 1; });
        EXPECT_EQ(writer.write(three_pages()), 1);
        // After the yes the check is not asked again, which also shows that it is asked once per
        // page up to that point.
        EXPECT_EQ(asked, 2);
        EXPECT_TRUE(files_under(dir.path).empty());
        EXPECT_FALSE(fs::exists(dir.path / "report"));
        // The writer's own list of files must not name anything that has been removed.
        EXPECT_TRUE(writer.get_written_files().empty());
    }
    {  // The resource folder's name is taken by a file: the folder takes the next free name and
       // the page points there; the file is left as it was.
        qel_test::TempFolder dir("qel_html_fail_");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the conversion starts.
        std::ofstream(dir.path / "report") << "x";
        EXPECT_EQ(convert(dir.path, three_pages(), 0), 0);
        // Parentheses sort before the full stop, which puts `report(1)` ahead of `report.html`.
        // The addresses checked below leave the parentheses unencoded.
        EXPECT_EQ(files_under(dir.path),
                  (std::vector<std::string>{"report", "report(1)/2_1.png", "report(1)/3_1.png", "report.html"}));
        EXPECT_EQ(read_file(dir.path / "report"), "x");
        EXPECT_EQ(Parsed(dir.path / "report.html").attrs("//img", "src"),
                  (std::vector<std::string>{"report(1)/2_1.png", "report(1)/3_1.png"}));
    }
}

// The folder beside the output may hold files of the user under the names the run would use:
// they are never replaced, and a run that is cancelled removes only its own files.
TEST(HtmlResourceFolder, FilesAlreadyThereAreNeverReplacedOrRemoved) {
    // These are names a mode 2 run of three_pages() would choose by itself. 3_1.png is left out on
    // purpose, to show that a free name is used unchanged.
    const std::vector<std::string> own{"2_1.png", "part2.htm", "part3.htm"};
    const auto prepare = [&](const fs::path& dir) {
        fs::create_directories(dir / "report");
        for (const auto& name : own) std::ofstream(dir / "report" / name) << "mine " << name;
    };
    // Compares contents and not mere presence, so a file that was overwritten under the same name
    // is noticed.
    const auto untouched = [&](const fs::path& dir) {
        for (const auto& name : own) EXPECT_EQ(read_file(dir / "report" / name), "mine " + name) << name;
    };
    {  // Split document: pictures and parts take free names, and every link leads to them.
        qel_test::TempFolder dir("qel_html_taken_");
        prepare(dir.path);
        ASSERT_EQ(convert(dir.path, three_pages(), 2), 0);
        untouched(dir.path);
        EXPECT_EQ(files_under(dir.path),
                  (std::vector<std::string>{"report.html", "report/2_1(1).png", "report/2_1.png", "report/3_1.png",
                                            "report/part2(1).htm", "report/part2.htm", "report/part3(1).htm",
                                            "report/part3.htm"}));
        EXPECT_EQ(Parsed(dir.path / "report.html").attrs("//img", "src"),
                  std::vector<std::string>{"report/2_1(1).png"});
        // Links have to follow the names really used. A page names the part after it, so that
        // part's final name must be settled by the time the page's links are complete.
        EXPECT_EQ(panel(dir.path / "report.html")[2].href, "report/part2(1).htm");
        EXPECT_EQ(Parsed(dir.path / "report" / "part2(1).htm").attrs("//img", "src"),
                  std::vector<std::string>{"3_1.png"});
        EXPECT_EQ(panel(dir.path / "report" / "part2(1).htm")[2].href, "part3(1).htm");
        // The link back also uses the changed name; the plain part2.htm would open the user's
        // file.
        EXPECT_EQ(panel(dir.path / "report" / "part3(1).htm")[0].href, "part2(1).htm");
    }
    {  // Cancelled after two pages: the run's own files go, the user's stay.
        qel_test::TempFolder dir("qel_html_taken_");
        prepare(dir.path);
        HtmlWriter writer((dir.path / "report.html").string(), options(2));
        int asked = 0;
        // Two pages go through and the third question stops the run, so a picture under a changed
        // name and a part file may already exist and have to be cleared away.
        writer.set_cancel_check([&asked] { return ++asked > 2; });
        EXPECT_EQ(writer.write(three_pages()), 1);
        untouched(dir.path);
        // The folder itself stays too, since it was there before the run and still holds the
        // user's files.
        EXPECT_EQ(files_under(dir.path),
                  (std::vector<std::string>{"report/2_1.png", "report/part2.htm", "report/part3.htm"}));
    }
}

// A title block of the given letter size.
PageObject title_of(const std::string& words, float size) {
    PageObject title = text_block({words}, kTitle);
    for (TextLine& line : title.get_text()->lines) {
        line.bbox = Rect{72, 60, 300, 60 + size};
        for (TextSpan& span : line.spans) span.style.font_size = size;
    }
    return title;
}

// A list whose items have the given depth and marker.
PageObject list_of(const std::vector<std::pair<int, std::string>>& items) {
    // The kind is the ordered one whatever the markers are, so a test that gets a bullet list out
    // of this shows that the marker text decides.
    PageObject list(kOrderedList, Rect{72, 200, 400, 300});
    ListObject* l = list.get_list();
    // Markers, texts and item infos are parallel lists: entry i of each belongs to item i, so all
    // three grow together.
    for (const auto& [level, marker] : items) {
        l->marker_texts.push_back(block({marker}));
        l->item_texts.push_back(block({"item"}));
        ListItemInfo info;
        info.level = level;
        l->item_infos.push_back(info);
    }
    return list;
}

TEST(HtmlStructure, TitlesAreHeadingsRankedBySizeInBothLayouts) {
    for (const int layout : {0, 1}) {
        qel_test::TempFolder dir("qel_html_heads_");
        // Size 20 is the largest and gives `h1`; the two titles of size 14 share `h2`. The body
        // text in between does not interrupt the ranking.
        Page page = page_of(
            {title_of("Annual review", 20), text_block({"Body"}), title_of("Costs", 14), title_of("Staff", 14)});
        ASSERT_EQ(convert(dir.path, {page}, 0, layout), 0);
        Parsed html(dir.path / "report.html");
        const std::string root = layout == 0 ? "/html/body/div/" : "/html/body/";
        // In page layout each line of a heading has a span of its own around its runs, one level
        // more than in free layout.
        const std::string lines = layout == 0 ? "/span" : "";
        const auto texts = [&](const std::string& tag) {
            std::vector<std::string> out;
            for (const auto& h : html.all((root + tag).c_str())) {
                std::string words;
                for (const auto& s : h.select_nodes((("." + lines) + "/span").c_str())) words += s.node().text().get();
                out.push_back(words);
            }
            return out;
        };
        EXPECT_EQ(texts("h1"), std::vector<std::string>{"Annual review"}) << layout;
        EXPECT_EQ(texts("h2"), (std::vector<std::string>{"Costs", "Staff"})) << layout;
        // The body paragraph stays a paragraph; headings carry no margins of their own.
        EXPECT_EQ(html.all((root + "p").c_str()).size(), 1u) << layout;
        EXPECT_NE(std::string(html.all((root + "h1").c_str())[0].attribute("style").value()).find("margin: 0px;"),
                  std::string::npos);
    }
}

TEST(HtmlStructure, ListsNestByLevelAndKindInTheFlow) {
    qel_test::TempFolder dir("qel_html_lists_");
    // Two bullet items with a bullet item below the first, then a numbered list of its own kind.
    Page page =
        page_of({list_of({{0, "\xE2\x80\xA2"}, {1, "-"}, {0, "\xE2\x80\xA2"}}), list_of({{0, "1."}, {0, "2."}})});
    ASSERT_EQ(convert(dir.path, {page}, 0, 1), 0);
    Parsed html(dir.path / "report.html");
    EXPECT_EQ(html.all("/html/body/ul/li").size(), 2u);
    // The nested list is inside the item it belongs to and not beside it, which is why the outer
    // list has two items and not three.
    EXPECT_EQ(html.all("/html/body/ul/li[1]/ul/li").size(), 1u);
    EXPECT_EQ(html.all("/html/body/ul/li[2]/ul").size(), 0u);
    // The marker of the second block is a number, so it becomes a list of another kind and does
    // not continue the bullets before it.
    EXPECT_EQ(html.all("/html/body/ol/li").size(), 2u);
    // Each item keeps its own marker text; the browser adds none.
    const auto first = html.all("/html/body/ol/li[1]/p/span");
    // Stops the test before the first element is read from an empty result.
    ASSERT_FALSE(first.empty());
    // The marker run ends in a blank that separates it from the item's text, as both share one
    // paragraph.
    EXPECT_STREQ(first[0].text().get(), "1. ");
    EXPECT_EQ(html.attrs("/html/body/ul/li[1]/ul", "style"),
              std::vector<std::string>{"list-style-type: none; margin: 0px; padding: 0px;"});
}

// Pages taken one by one as they are laid out (and let go) give the file of the whole document,
// in both layouts and with the frameset of an outline: a heading's level depends on the headings
// of the pages after it too, and a link jumps to any page read so far. The modes with page files
// take no page; a writer dropped after taking pages leaves no file behind.
TEST(HtmlStructure, PagesTakenOneByOneGiveTheDocumentOfAllPages) {
    // Makes a fresh set on every call, because the loop below empties each page once it has been
    // taken.
    const auto pages = [] {
        PageObject link = text_block({"see page three"});
        for (TextSpan& s : link.get_text()->lines[0].spans) {
            s.style.internal_link = true;
            // Page 2 counted from 0 is the third page. In a run that takes pages one by one, this
            // link is written before its target.
            s.style.link_anchor = "_bookmark_2_72_700";
        }
        return std::vector<Page>{
            page_of({title_of("Intro", 14.0f), text_block({"First body."})}, 1),
            page_of({title_of("Results", 20.0f), std::move(link)}, 2),
            page_of({title_of("2.1.3 Detail", 20.0f), title_of("Outlook", 14.0f)}, 3),
        };
    };
    const std::vector<Outline> outline = {{0, "Intro", {}}, {2, "Detail", {}}};
    for (const int mode : {0, 1}) {
        for (const int layout : {0, 1}) {
            const std::string what = "mode " + std::to_string(mode) + " layout " + std::to_string(layout);
            qel_test::TempFolder whole_dir("qel_html_whole_");
            ASSERT_EQ(convert(whole_dir.path, pages(), mode, layout, outline), 0) << what;
            const std::string expected = read_file(whole_dir.path / "report.html");
            // In mode 1 report.html is only the frameset, so headings can be looked for in this
            // file in mode 0 only. `Intro` is `h2` because a larger title follows on the next
            // page, and `2.1.3 Detail` is `h3` despite its size of 20.
            if (mode == 0) {
                EXPECT_NE(expected.find("<h2"), std::string::npos) << what;  // "Intro", below "Results"
                EXPECT_NE(expected.find("<h3"), std::string::npos) << what;  // "2.1.3 Detail"
            }
            // Covers every split between pages taken early and pages left for write(): one, two or
            // all three.
            for (std::size_t taken = 1; taken <= 3; ++taken) {
                qel_test::TempFolder dir("qel_html_taken_");
                std::vector<Page> all = pages();
                HtmlWriter writer((dir.path / "report.html").string(), options(mode, layout));
                // A copy is handed over, since the same outline is needed again for the next run.
                writer.set_outlines(std::vector<Outline>(outline));
                // Read so far: every page (links to the third page resolve).
                for (std::size_t i = 0; i < taken; ++i) {
                    // The second argument holds the pages read so far, which settles whether a
                    // link has a page to lead to.
                    ASSERT_TRUE(writer.take_page(all[i], all)) << what;
                    // The content is let go but the index stays. If write() still needed anything
                    // from a taken page, the comparison below would fail.
                    all[i] = page_of({}, static_cast<int>(i) + 1);
                }
                // `taken` tells write() how many pages at the front it has received already and
                // must not write again.
                ASSERT_EQ(writer.write(all, taken, {}, {}), 0) << what << " taken " << taken;
                EXPECT_EQ(read_file(dir.path / "report.html"), expected) << what << " taken " << taken;
                ASSERT_EQ(files_under(dir.path), files_under(whole_dir.path)) << what << " taken " << taken;
                // In mode 1 the pages are in content.htm inside the folder, so comparing
                // report.html alone would not cover them.
                for (const std::string& file : files_under(dir.path)) {
                    EXPECT_EQ(read_file(dir.path / file), read_file(whole_dir.path / file)) << what << " " << file;
                }
            }
        }
    }
    {
        qel_test::TempFolder dir("qel_html_split_");
        HtmlWriter writer((dir.path / "report.html").string(), options(2));
        // With a file per page the writer declines, and the caller has to keep its pages for
        // write().
        EXPECT_FALSE(writer.take_page(pages()[0], pages()));
    }
    qel_test::TempFolder dir("qel_html_dropped_");
    {
        HtmlWriter writer((dir.path / "report.html").string(), options(0));
        // write() is never called here; leaving the block destroys the writer, and that has to
        // clear away what the taken page put on disk.
        ASSERT_TRUE(writer.take_page(pages()[0], pages()));
    }
    // is_empty also sees folders, so a resource folder left behind would fail the check where
    // files_under() would miss it.
    EXPECT_TRUE(fs::is_empty(dir.path));
}
