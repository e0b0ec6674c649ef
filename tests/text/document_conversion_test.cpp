// Whole documents through the conversion functions: a word processor's PDF to plain text keeps
// the truth file's paragraphs in order without gluing words at former line ends, Chinese and
// Japanese paragraphs run on without inserted blanks, one file per page gets the input's name
// numbered, and the JSON document lists every page with its typed, placed items and headings.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "fixtures.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "truth_reader.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

const std::string kHeadings = std::string(QEL_TEST_DATA_DIR) + "/t01_headings.pdf";
const std::string kCjk = std::string(QEL_TEST_DATA_DIR) + "/writer-cjk-latin.pdf";

using qel_test::read_file;
using qel_test::read_truth;
using qel_test::TruthBlock;

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class DocumentConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    qel_test::TempFolder dir{"qel_doc_conv_"};
};

}  // namespace

TEST_F(DocumentConversion, HeadingsDocumentKeepsItsWordsInOrderWithHeadingsOnLinesOfTheirOwn) {
    const fs::path out = dir.path / "t01.txt";
    ConvertOptions o;
    o.include_images = true;
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(kHeadings.c_str(), "", out.c_str(), o, nullptr), 0);
    const std::string text = read_file(out);
    std::string expected;
    for (const TruthBlock& b : read_truth("t01_headings")) expected += b.text + "\n";
    // Every word of the truth file, in order, and nothing else: no words glued at former line
    // ends, no header or footer text, nothing left out.
    EXPECT_EQ(words_of(text), words_of(expected));
    const std::vector<std::string> lines = lines_of(text);
    for (const TruthBlock& b : read_truth("t01_headings")) {
        if (b.kind != "heading") continue;
        EXPECT_NE(std::find(lines.begin(), lines.end(), b.text), lines.end()) << b.text;
    }
    // Each page ends with an empty line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 2);
}

TEST_F(DocumentConversion, TwoColumnPageReadsTheLeftColumnBeforeTheRight) {
    // Paragraphs and items of the two columns begin and end at many heights, under a running
    // head with a page number beside the right column: the page is cut into many bands, which
    // must come together again as one section of two columns.
    const fs::path pdf = dir.path / "columns.pdf";
    ASSERT_TRUE(qel_fixtures::write_column_paragraphs_pdf(pdf.string()));
    const fs::path out = dir.path / "columns.txt";
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
    std::vector<std::string> heads;
    for (const std::string& w : words_of(read_file(out))) {
        if (w.size() == 3 && (w[0] == 'L' || w[0] == 'R') && std::isdigit(static_cast<unsigned char>(w[1])) != 0) {
            heads.push_back(w);
        }
    }
    std::vector<std::string> expected;
    for (const char column : {'L', 'R'}) {
        for (int i = 0; i < qel_fixtures::column_page_line_count(column); ++i) {
            expected.push_back(column + std::string(i < 10 ? "0" : "") + std::to_string(i));
        }
    }
    EXPECT_EQ(heads, expected);
}

TEST_F(DocumentConversion, ChineseAndJapaneseParagraphsRunOnWithoutBlanks) {
    const fs::path out = dir.path / "cjk.txt";
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(kCjk.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
    const std::vector<std::string> lines = lines_of(read_file(out));
    const std::string chinese =
        "本报告介绍了文档转换质量的测量方法。我们将每个页面的文字、段落、标题和表格与原始文件进行比较，"
        "并记录转换所需的时间和内存。测试语料包括中文、日文和英文文本，以便检查字体替换和换行是否正确。";
    const std::string japanese =
        "この文書は、変換品質を測定するためのテスト用サンプルです。見出し、段落、表、箇条書きが正しく"
        "再現されるかを確認します。ひらがな、カタカナ、漢字が混在する文章を含みます。";
    EXPECT_NE(std::find(lines.begin(), lines.end(), chinese), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), japanese), lines.end());
}

// Every block of the multilingual sample is one line of the plain text: the Chinese and Japanese
// paragraphs without inserted blanks, and the line that changes script (and font) five times,
// "Mixed text: 北京 Beijing, ...", as one line rather than a paragraph per piece.
TEST_F(DocumentConversion, EveryBlockOfTheMultilingualSampleIsOneLine) {
    const std::string input = std::string(QEL_TEST_DATA_DIR) + "/t10_cjk.pdf";
    const fs::path out = dir.path / "t10.txt";
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(input.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
    const std::vector<std::string> lines = lines_of(read_file(out));
    const std::vector<TruthBlock> truth = read_truth("t10_cjk");
    ASSERT_FALSE(truth.empty());
    for (const TruthBlock& b : truth) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), b.text), lines.end()) << b.text;
    }
}

TEST_F(DocumentConversion, OneFilePerPageIsNamedAfterTheInput) {
    ConvertOptions o;
    o.split_pages = true;
    using Entry = int (*)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*);
    const Entry txt = &QELPDFConversion::StartPDFToTxt;
    const Entry json = &QELPDFConversion::StartPDFToJson;
    for (const Entry entry : {txt, json}) {
        const std::string ext = entry == txt ? ".txt" : ".json";
        const fs::path folder = dir.path / ext.substr(1);
        fs::create_directory(folder);
        ASSERT_EQ(entry(kHeadings.c_str(), "", folder.c_str(), o, nullptr), 0);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"t01_headings(1)" + ext, "t01_headings" + ext}));
        if (ext == ".txt") {
            EXPECT_EQ(lines_of(read_file(folder / "t01_headings.txt")).front(), "Harbour Operations Review");
        } else {
            rapidjson::Document d;
            const std::string text = read_file(folder / "t01_headings(1).json");
            d.Parse(text.c_str());
            ASSERT_FALSE(d.HasParseError());
            EXPECT_EQ(d["success_count"].GetInt(), 1);
            EXPECT_EQ(d["pages"][0]["page_id"].GetInt(), 2);
            EXPECT_EQ(d["pages"][0]["content"][0]["id"].GetInt(), 0);
        }
    }
}

TEST_F(DocumentConversion, JsonListsPagesWithPlacedTypedItemsAndTheHeadings) {
    const fs::path out = dir.path / "t01.json";
    ConvertOptions o;  // no images: a bare JSON file
    ASSERT_EQ(QELPDFConversion::StartPDFToJson(kHeadings.c_str(), "", out.c_str(), o, nullptr), 0);
    rapidjson::Document d;
    const std::string text = read_file(out);
    d.Parse(text.c_str());
    ASSERT_FALSE(d.HasParseError());
    ASSERT_EQ(d["pages"].Size(), 2u);
    std::vector<std::string> item_texts;
    for (const auto& page : d["pages"].GetArray()) {
        EXPECT_DOUBLE_EQ(page["width"].GetDouble(), 612.0);
        for (const auto& item : page["content"].GetArray()) {
            const auto& pos = item["position"];
            ASSERT_EQ(pos.Size(), 8u);
            EXPECT_LT(pos[0].GetDouble(), pos[2].GetDouble());  // left < right
            EXPECT_LT(pos[1].GetDouble(), pos[5].GetDouble());  // top < bottom
            EXPECT_TRUE(item["type"].IsString());
            item_texts.emplace_back(item["text"].GetString());
        }
    }
    std::string all;
    for (const auto& t : item_texts) all += t + "\n";
    std::string expected;
    for (const TruthBlock& b : read_truth("t01_headings")) expected += b.text + "\n";
    EXPECT_EQ(words_of(all), words_of(expected));
    // The headings the layout typed as titles reach the catalogue.
    std::vector<std::string> toc;
    for (const auto& entry : d["catalog"]["toc"].GetArray()) toc.emplace_back(entry["content"].GetString());
    for (const auto& t : toc) {
        EXPECT_NE(std::find(item_texts.begin(), item_texts.end(), t), item_texts.end()) << t;
    }
}

namespace {

std::string collapse_blanks(const std::string& text) {
    std::string out;
    for (const std::string& w : words_of(text)) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

TEST_F(DocumentConversion, RuledTablesReachTheJsonDetailWithTheirCellTextsAndMergedCells) {
    const std::string input = std::string(QEL_TEST_DATA_DIR) + "/t03_table_ruled.pdf";
    const fs::path out = dir.path / "t03.json";
    ConvertOptions o;
    o.table_detail_flag = true;
    ASSERT_EQ(QELPDFConversion::StartPDFToJson(input.c_str(), "", out.c_str(), o, nullptr), 0);
    rapidjson::Document d;
    const std::string text = read_file(out);
    d.Parse(text.c_str());
    ASSERT_FALSE(d.HasParseError());

    // With the detail on, tables add nothing to the page content and one "table" entry each to
    // the detail, whose cells carry their grid place, spans and text.
    for (const auto& item : d["pages"][0]["content"].GetArray()) {
        EXPECT_STRNE(item["type"].GetString(), "table");
    }
    // Each detail table in the truth file's terms: cell texts by row, merged cells counted from 0.
    std::vector<TruthBlock> found;
    for (const auto& entry : d["detail"].GetArray()) {
        if (std::string(entry["type"].GetString()) != "table") continue;
        TruthBlock t;
        for (const auto& cell : entry["cells"].GetArray()) {
            const int row = cell["row"].GetInt() - 1;
            const int col = cell["col"].GetInt() - 1;
            const int row_span = cell["row_span"].GetInt();
            const int col_span = cell["col_span"].GetInt();
            ASSERT_GE(row, 0);
            ASSERT_GE(col, 0);
            if (t.rows.size() < static_cast<std::size_t>(row + row_span)) t.rows.resize(row + row_span);
            for (int r = row; r < row + row_span; ++r) {
                if (t.rows[r].size() < static_cast<std::size_t>(col + col_span)) t.rows[r].resize(col + col_span);
            }
            t.rows[row][col] = collapse_blanks(cell["text"].GetString());
            if (row_span > 1 || col_span > 1) t.merged.push_back({row, col, row_span, col_span});
        }
        found.push_back(t);
    }
    const std::vector<TruthBlock> truth = qel_test::truth_of_kind(read_truth("t03_table_ruled"), "table");
    ASSERT_FALSE(truth.empty());
    ASSERT_EQ(found.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE("table " + std::to_string(i + 1));
        EXPECT_EQ(found[i].rows, truth[i].rows);
        EXPECT_EQ(found[i].merged, truth[i].merged);
    }
}
