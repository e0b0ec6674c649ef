// The JSON writer on page models built here: the root members and their order, page objects with
// their items, ids, positions and types, the catalogue and detail lists, table fragments (escaped
// cell text, every row closed, spanning cells), numbers, repaired text, and the zip package with
// page images and pictures and the JSON text last.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "formats/json/json_writer.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "text_fixtures.h"

namespace fs = std::filesystem;
using namespace text_fixtures;
using qeljson::QELJson;

namespace {

using qel_test::read_file;

std::vector<std::string> keys(const rapidjson::Value& object) {
    std::vector<std::string> out;
    for (const auto& m : object.GetObject()) out.emplace_back(m.name.GetString());
    return out;
}

quarnel::base::ConvertOptions options(bool images, bool table_detail = false) {
    quarnel::base::ConvertOptions o;
    o.include_images = images;
    o.table_detail_flag = table_detail;
    return o;
}

// Writes the pages with a new writer and returns the JSON text (the ".json" file, or the last
// entry of the package).
std::string write(const std::vector<Page>& pages, const quarnel::base::ConvertOptions& o, const fs::path& path) {
    QELJson writer(o);
    writer.SetOutputPath(path.string());
    for (const Page& p : pages) writer.AppendPage(p);
    EXPECT_TRUE(writer.Save());
    if (!o.include_images) return read_file(path);
    const auto entries = qel_test::read_zip_entries(writer.GetOutputPath());
    return entries.empty() ? std::string() : entries.back().data;
}

rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    EXPECT_FALSE(d.HasParseError()) << text.substr(0, 200);
    return d;
}

}  // namespace

TEST(JsonSchema, RootPagesItemsCatalogueAndDetail) {
    qel_test::TempFolder dir("qel_json_");
    Page page = page_of({text_block({"Harbour", "Review"}, kTitle), text_block({"Body text"})}, 3);
    page.headers.push_back(text_block({"Running head"}, kParagraph));
    page.footers.push_back(text_block({"Page 3"}, kParagraph));
    Page vertical = page_of({}, 4);
    vertical.is_horizontal_text = false;
    const std::string text = write({page, vertical}, options(false), dir.path / "out.json");
    const rapidjson::Document d = parse(text);

    EXPECT_EQ(keys(d), (std::vector<std::string>{"success_count", "total_count", "version", "pages", "catalog",
                                                 "metrics", "detail"}));
    EXPECT_EQ(d["success_count"].GetInt(), 2);
    EXPECT_EQ(d["total_count"].GetInt(), 2);
    EXPECT_STREQ(d["version"].GetString(), "1.2.0");

    const auto& p = d["pages"][0];
    EXPECT_EQ(keys(p), (std::vector<std::string>{"angle", "page_id", "image_id", "height", "width", "content"}));
    EXPECT_EQ(p["page_id"].GetInt(), 3);
    EXPECT_STREQ(p["image_id"].GetString(), "page/page_3.png");
    EXPECT_EQ(d["pages"][1]["angle"].GetInt(), 90);
    EXPECT_NE(text.find("\"height\":792.0,\"width\":612.0"), std::string::npos);

    const auto& content = p["content"];
    ASSERT_EQ(content.Size(), 4u);
    EXPECT_EQ(keys(content[0]), (std::vector<std::string>{"id", "position", "score", "text", "type"}));
    const char* types[] = {"header", "title", "paragraph", "footer"};
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        EXPECT_EQ(content[i]["id"].GetInt(), static_cast<int>(i));
        EXPECT_STREQ(content[i]["type"].GetString(), types[i]);
    }
    EXPECT_STREQ(content[1]["text"].GetString(), "Harbour Review");
    const auto& pos = content[1]["position"];
    ASSERT_EQ(pos.Size(), 8u);
    const double corners[] = {10, 20, 200, 20, 200, 40, 10, 40};
    for (rapidjson::SizeType i = 0; i < 8; ++i) EXPECT_EQ(pos[i].GetDouble(), corners[i]);
    EXPECT_NEAR(content[1]["score"].GetDouble(), 0.9, 1e-6);

    // The title is a heading of the catalogue and a detail entry with the same paragraph id.
    const auto& toc = d["catalog"]["toc"];
    ASSERT_EQ(toc.Size(), 1u);
    EXPECT_EQ(keys(toc[0]), (std::vector<std::string>{"pos", "paragraph_id", "page_id", "content", "type"}));
    EXPECT_STREQ(toc[0]["content"].GetString(), "Harbour Review");
    EXPECT_EQ(toc[0]["page_id"].GetInt(), 3);
    const auto& detail = d["detail"];
    ASSERT_EQ(detail.Size(), 4u);
    EXPECT_EQ(keys(detail[0]),
              (std::vector<std::string>{"position", "paragraph_id", "page_id", "text", "tags", "type"}));
    EXPECT_EQ(detail[1]["paragraph_id"].GetInt(), toc[0]["paragraph_id"].GetInt());
    for (rapidjson::SizeType i = 0; i < 4; ++i) EXPECT_EQ(detail[i]["paragraph_id"].GetInt(), static_cast<int>(i) + 1);

    const auto& metrics = d["metrics"];
    ASSERT_EQ(metrics.Size(), 2u);
    EXPECT_EQ(keys(metrics[0]),
              (std::vector<std::string>{"angle", "page_id", "image_id", "page_image_width", "page_image_height"}));
}

TEST(JsonSchema, ListsCataloguesAndTablesWithoutDetail) {
    qel_test::TempFolder dir("qel_json_");
    PageObject list(kUnorderedList, Rect{10, 100, 300, 140}, 0.7f);
    list.get_list()->item_texts = {block({"alpha"}), block({"beta"})};
    PageObject toc(kCatalogue, Rect{10, 150, 300, 190}, 0.6f);
    CatalogueObject::CatalogueBody entry;
    entry.text = block({"Scope 3"});
    toc.get_catalogue()->entries = {entry};
    std::vector<PageObject> objects;
    objects.push_back(std::move(list));
    objects.push_back(std::move(toc));
    objects.push_back(
        table_block(2, 2, {{cell(1, 1), {"a"}}, {cell(1, 2), {"b"}}, {cell(2, 1), {"c"}}, {cell(2, 2), {"d"}}}));
    const rapidjson::Document d = parse(write({page_of(std::move(objects))}, options(false), dir.path / "o.json"));
    const auto& content = d["pages"][0]["content"];
    ASSERT_EQ(content.Size(), 7u);  // two items, one entry, four cell paragraphs
    EXPECT_STREQ(content[0]["type"].GetString(), "unordered_list");
    EXPECT_NEAR(content[0]["score"].GetDouble(), 0.7, 1e-6);
    EXPECT_STREQ(content[2]["type"].GetString(), "catalogue");
    EXPECT_STREQ(content[6]["text"].GetString(), "d");
    EXPECT_EQ(d["catalog"]["toc"].Size(), 1u);  // lists record no heading
    EXPECT_EQ(d["detail"].Size(), 7u);          // no "table" entry without table detail
}

TEST(JsonSchema, AListReadFromThePageIsTypedByEachItemsMarker) {
    qel_test::TempFolder dir("qel_json_");
    // Lists parsed from the page are typed ordered whatever their markers.
    PageObject list(kOrderedList, Rect{10, 100, 300, 160}, 0.7f);
    ListObject* l = list.get_list();
    l->marker_texts = {block({"\xE2\x80\xA2"}), block({"2."}), block({"b)"}), block({"-"})};
    l->item_texts = {block({"dot"}), block({"two"}), block({"letter"}), block({"dash"})};
    std::vector<PageObject> objects;
    objects.push_back(std::move(list));
    const rapidjson::Document d = parse(write({page_of(std::move(objects))}, options(false), dir.path / "o.json"));
    const auto& content = d["pages"][0]["content"];
    ASSERT_EQ(content.Size(), 4u);
    const std::vector<std::string> want{"unordered_list", "ordered_list", "ordered_list", "unordered_list"};
    for (rapidjson::SizeType i = 0; i < 4; ++i) EXPECT_EQ(content[i]["type"].GetString(), want[i]) << i;
    EXPECT_EQ(d["detail"][0]["type"].GetString(), std::string("unordered_list"));
}

TEST(JsonTableHtml, RowsSpansAndEscaping) {
    struct Case {
        int rows, cols;
        std::vector<std::pair<CellPosition, std::vector<std::string>>> cells;
        std::string expected;
    };
    const Case cases[] = {
        {2,
         2,
         {{cell(1, 1), {"a"}}, {cell(1, 2), {"b"}}, {cell(2, 1), {"c"}}, {cell(2, 2), {"d"}}},
         "<table border=\"1\"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"},
        {2,
         3,
         {{cell(1, 1, 2, 1), {"A"}}, {cell(1, 2, 1, 3), {"B"}}, {cell(2, 2), {"C"}}, {cell(2, 3), {"D"}}},
         "<table border=\"1\"><tr><td rowspan='2'>A</td><td colspan='2'>B</td></tr>"
         "<tr><td>C</td><td>D</td></tr></table>"},
        {2,
         4,
         {{cell(1, 1, 2, 2), {"A"}}, {cell(1, 3), {"B"}}, {cell(1, 4), {"C"}}, {cell(2, 4), {"D"}}},
         "<table border=\"1\"><tr><td colspan='2' rowspan='2'>A</td><td>B</td><td>C</td></tr>"
         "<tr><td></td><td>D</td></tr></table>"},
        {0, 0, {}, "<table border=\"1\"><tr></tr></table>"},
        // cell text is escaped for HTML
        {1,
         2,
         {{cell(1, 1), {"a<b & c"}}, {cell(1, 2), {"\"q\""}}},
         "<table border=\"1\"><tr><td>a&lt;b &amp; c</td><td>&quot;q&quot;</td></tr></table>"},
        // a row without cells of its own is still opened and closed: row 3's cell stays in row 3
        {3,
         1,
         {{cell(1, 1), {"one"}}, {cell(3, 1), {"three"}}},
         "<table border=\"1\"><tr><td>one</td></tr><tr></tr><tr><td>three</td></tr></table>"},
    };
    for (const Case& k : cases) {
        const PageObject table = table_block(std::max(k.rows, 1), std::max(k.cols, 1), k.cells);
        TableObject t = *table.get_table();
        t.rows = k.rows;
        t.cols = k.cols;
        EXPECT_EQ(QELJson::BuildTableHtml(t), k.expected);
    }
}

TEST(JsonValues, NumbersAndTextStayValidJson) {
    qel_test::TempFolder dir("qel_json_");
    PageObject odd = text_block({"bad \xFF byte", "tab\tquote\"nul"}, kParagraph);
    odd.get_text()->rect = Rect{0.1f, std::numeric_limits<float>::quiet_NaN(), 5, 9};
    odd.get_text()->confidence = std::numeric_limits<float>::infinity();
    odd.get_text()->lines.back().spans.back().text += std::string(1, '\0') + "after";
    const std::string text = write({page_of({odd})}, options(false), dir.path / "n.json");
    const rapidjson::Document d = parse(text);
    const auto& item = d["pages"][0]["content"][0];
    EXPECT_STREQ(item["text"].GetString(), "bad \xEF\xBF\xBD byte tab\tquote\"nulafter");
    EXPECT_EQ(item["position"][1].GetDouble(), 0.0);
    EXPECT_EQ(item["score"].GetDouble(), 0.0);
    // a float of the model is written as the double it widens to
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos);
}

TEST(JsonPackage, PageImagesPicturesAndTheJsonLast) {
    qel_test::TempFolder dir("qel_json_zip_");
    std::vector<PageObject> objects;
    objects.push_back(text_block({"Figure page"}));
    objects.push_back(picture_block(Rect{10, 50, 100, 90}));
    objects.push_back(picture_block(Rect{0, 0, 0, 0}));  // invalid box: not stored, number used up
    objects.push_back(picture_block(Rect{10, 300, 100, 390}));
    // a table with a picture inside its second cell (and one too small to count)
    PageObject table = table_block(1, 2, {{cell(1, 1), {"x<y"}}, {cell(1, 2), {"pic"}}});
    table.get_table()->images = {picture(Rect{170, 110, 200, 150}), picture(Rect{170, 110, 177, 150})};
    objects.push_back(std::move(table));
    Page first = page_of(std::move(objects), 3);
    first.image_scale = 2.0f;
    first.page_image = picture(Rect{0, 0, 612, 792}, 1224, 1584);
    Page second = page_of({text_block({"Second"})}, 5);
    second.page_image = picture(Rect{0, 0, 612, 792}, 61, 79);

    QELJson writer(options(true, true));
    writer.SetOutputPath((dir.path / "report.json").string());
    EXPECT_EQ(writer.GetOutputPath(), (dir.path / "report.zip").string());
    // The page's images already wait in files of a private work folder in TMPDIR, not in memory
    // and not beside the package.
    const fs::path tmp = dir.path / ".tmp";
    fs::create_directories(tmp);
    const char* old_tmpdir = getenv("TMPDIR");
    const std::string saved_tmpdir = old_tmpdir != nullptr ? old_tmpdir : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    writer.AppendPage(first);
    if (old_tmpdir != nullptr) {
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    const std::vector<std::string> during = dir.names();
    ASSERT_EQ(during.size(), 2u);  // the package under way and the temporary folder
    int folders = 0;
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("qelpdf-work-", 0) != 0) continue;
        ++folders;
        EXPECT_EQ(std::distance(fs::directory_iterator(e.path()), fs::directory_iterator()), 3)
            << "the page image and the two pictures";
    }
    EXPECT_EQ(folders, 1);
    writer.AppendPage(second);
    ASSERT_TRUE(writer.Save());
    EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary folder is gone";
    fs::remove(tmp);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"report.zip"});
    // A reader of our own libzip's making is not enough: unzip tests every entry's CRC.
    const std::string check = "unzip -tq '" + (dir.path / "report.zip").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);

    const auto entries = qel_test::read_zip_entries(dir.path / "report.zip");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // The cell picture is numbered on its own page (3), after the page's two flow pictures and
    // the one that could not be stored.
    EXPECT_EQ(names, (std::vector<std::string>{"page/page_3.png", "figures/image_3_0.png", "figures/image_3_2.png",
                                               "page/page_5.png", "figures/image_3_3.png", "report.json"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].data.substr(1, 3), "PNG");
    const rapidjson::Document d = parse(entries.back().data);
    EXPECT_EQ(d["metrics"][0]["page_image_width"].GetInt(), 612);  // one pixel per point
    EXPECT_EQ(d["metrics"][1]["page_image_width"].GetInt(), 61);
    const auto& detail = d["detail"];
    std::vector<std::string> types;
    for (const auto& e : detail.GetArray()) types.emplace_back(e["type"].GetString());
    EXPECT_EQ(types, (std::vector<std::string>{"paragraph", "image", "image", "table", "paragraph"}));
    EXPECT_STREQ(detail[1]["image_url"].GetString(), "figures/image_3_0.png");
    const auto& table_entry = detail[3];
    EXPECT_STREQ(table_entry["text"].GetString(), "<table border=\"1\"><tr><td>x&lt;y</td><td>pic</td></tr></table>");
    ASSERT_EQ(table_entry["cells"].Size(), 2u);
    const auto& pic_cell = table_entry["cells"][1];
    EXPECT_EQ(keys(pic_cell), (std::vector<std::string>{"row_span", "type", "text", "page_id", "col_span", "col", "row",
                                                        "position", "images"}));
    EXPECT_STREQ(pic_cell["text"].GetString(), "pic\n");
    ASSERT_EQ(pic_cell["images"].Size(), 1u);
    EXPECT_STREQ(pic_cell["images"][0]["path"].GetString(), "figures/image_3_3.png");
    EXPECT_EQ(keys(pic_cell["images"][0]), (std::vector<std::string>{"height", "width", "rect", "path"}));
}

TEST(JsonPackage, UnwritableOutputLeavesNothing) {
    qel_test::TempFolder dir("qel_json_bad_");
    for (const bool images : {false, true}) {
        QELJson writer(options(images));
        writer.SetOutputPath((dir.path / "missing" / "out.json").string());
        writer.AppendPage(page_of({text_block({"x"})}));
        EXPECT_FALSE(writer.Save()) << images;
    }
    EXPECT_TRUE(dir.names().empty());

    // The package's path is taken (here by a folder) while the pages are written: the package
    // goes to the next free name, the folder stays, and no temporary folder is left.
    QELJson writer(options(true));
    writer.SetOutputPath((dir.path / "out.json").string());
    Page page = page_of({text_block({"x"}), picture_block(Rect{10, 50, 100, 90})}, 1);
    page.page_image = picture(Rect{0, 0, 612, 792}, 61, 79);
    writer.AppendPage(page);
    EXPECT_EQ(dir.names().size(), 1u) << "the package is under way";
    fs::create_directories(dir.path / "out.zip" / "taken");
    EXPECT_TRUE(writer.Save());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out(1).zip", "out.zip"}));
    EXPECT_TRUE(fs::is_directory(dir.path / "out.zip" / "taken"));
}
