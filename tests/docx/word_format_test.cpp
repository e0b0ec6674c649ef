// The Word format through the conversion function: footers that print the page number become
// PAGE fields, a cancel is reported as one and leaves no file, an output that cannot be written
// gives code 8 and leaves no file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/builder/word_output_records.h"
#include "formats/word/format/docx.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Three Letter pages of body text, each with the footer "Page n of 3" centred at the foot.
bool write_footer_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    for (int i = 0; i < 3; ++i) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c;
        double y = 700;
        for (int line = 0; line < 12; ++line, y -= 16) {
            c += "BT /F1 11 Tf 72 " + std::to_string(y) +
                 " Td (The figures of this section are compared with those of last year.) Tj ET\n";
        }
        c += "BT /F1 9 Tf 280 36 Td (Page " + std::to_string(i + 1) + " of 3) Tj ET\n";
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    return b.write(path);
}

std::vector<fs::path> files_under(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
}

struct Host {
    static inline int polls = 0;
    static inline int cancel_from = -1;  // answer true from this poll on; -1 never
    static inline fs::path block;        // made a folder at the first progress report
    static bool cancel() { return cancel_from >= 0 && polls++ >= cancel_from; }
    static bool count() {
        ++polls;
        return false;
    }
    static void progress(int, int) {
        if (!block.empty()) fs::create_directories(block);
    }
};

class WordFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    void SetUp() override {
        source = dir.path / "source" / "footers.pdf";
        fs::create_directories(source.parent_path());
        ASSERT_TRUE(write_footer_pdf(source.string()));
        Host::polls = 0;
        Host::cancel_from = -1;
        Host::block.clear();
    }
    int convert(const fs::path& out, CConvertCallback* cb) {
        ConvertOptions o;
        o.include_images = true;
        return QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, cb);
    }
    docx_test::TempFolder dir;
    fs::path source;
};

}  // namespace

TEST_F(WordFormat, PageNumberFootersBecomePageFields) {
    const fs::path out = dir.path / "out" / "footers.docx";
    fs::create_directories(out.parent_path());
    ASSERT_EQ(convert(out, nullptr), 0);
    const auto zip = docx_test::read_zip(out);
    std::size_t fields = 0;
    for (const auto& [name, data] : zip) {
        if (name == "word/document.xml") {
            EXPECT_EQ(data.find("of 3"), std::string::npos) << "the page number stayed in the body";
        }
        if (name.rfind("word/footer", 0) == 0) {
            docx_test::Xml xml(data);
            fields += xml.count("//w:instrText[contains(., 'PAGE')]");
        }
    }
    EXPECT_GE(fields, 1u);
}

TEST_F(WordFormat, ACancelGivesCodeOneAndLeavesNoFile) {
    // Count the polls of a whole run, then cancel at the first poll and at the last polls, which
    // fall in the save (between pages and package entries).
    CConvertCallback counting{};
    counting.cancel = &Host::count;
    const fs::path first = dir.path / "count" / "footers.docx";
    fs::create_directories(first.parent_path());
    ASSERT_EQ(convert(first, &counting), 0);
    const int total = Host::polls;
    ASSERT_GT(total, 3);
    for (int from : {0, total - 3, total - 1}) {
        const fs::path folder = dir.path / ("cancel_" + std::to_string(from));
        fs::create_directories(folder);
        Host::polls = 0;
        Host::cancel_from = from;
        CConvertCallback cb{};
        cb.cancel = &Host::cancel;
        EXPECT_EQ(convert(folder / "footers.docx", &cb), 1) << "cancel from poll " << from;
        EXPECT_TRUE(files_under(folder).empty()) << "cancel from poll " << from;
    }
}

TEST_F(WordFormat, AnOutputThatCannotBeWrittenGivesCodeEightAndLeavesNoFile) {
    const fs::path folder = dir.path / "blocked";
    fs::create_directories(folder);
    const fs::path out = folder / "footers.docx";
    Host::block = out;  // the output's name is taken by a folder once the conversion runs
    CConvertCallback cb{};
    cb.progress = &Host::progress;
    EXPECT_EQ(convert(out, &cb), 8);
    EXPECT_TRUE(files_under(folder).empty());
}

TEST_F(WordFormat, SavingWithoutPreparationOrWithoutPagesIsNoSuccess) {
    const fs::path folder = dir.path / "empty";
    fs::create_directories(folder);
    const quarnel::base::InternalConvertOptions options{ConvertOptions{}};
    quarnel::conversion::docx::Docx unprepared((dir.path / "none.pdf").string(), "", (folder / "a.docx").string(),
                                               options);
    EXPECT_EQ(unprepared.save_document(), 60);
    quarnel::conversion::docx::Docx empty((dir.path / "none.pdf").string(), "", (folder / "b.docx").string(), options);
    EXPECT_EQ(empty.prepare_document_for_save(), 0);
    EXPECT_EQ(empty.save_document(), 4);  // nothing to write is not a written document
    EXPECT_TRUE(files_under(folder).empty());
}

TEST(WordOutputRecords, OverlayOrderAndEmittedBodyContracts) {
    using namespace quarnel::conversion::docx;
    EXPECT_EQ(word_overlay_z_order(0, 0), 0x0F000000);
    EXPECT_EQ(word_overlay_z_order(-5, -5), 0x0F000000);
    EXPECT_EQ(word_overlay_z_order(1, 5000), 0x0F000000 + 1024 + 1023);
    EXPECT_EQ(word_overlay_z_order(0x1C4000 - 1, 1023), 0x7FFFFFFF);
    EXPECT_EQ(word_overlay_z_order(0x1C4000, 0), 0x7FFFFFFF);
    EXPECT_FALSE(checked_word_overlay_z_order(7, 1024).has_value());
    EXPECT_EQ(checked_word_overlay_z_order(7, 3), 0x0F000000 + 7 * 1024 + 3);
    EXPECT_FALSE(is_word_overlay_z_order_value(0x0EFFFFFF));
    EXPECT_FALSE(is_word_overlay_z_order_value(-1));

    // Two text frames without their own stacking value take the running counter, 1024 apart; a
    // page number of 0 is an invalid range.
    qeldocx::model::BlockList blocks;
    auto& p = qeldocx::model::append_block<qeldocx::model::Paragraph>(blocks);
    p.appendTextFrame({0, 0, 12700, 12700}, false, "", "", false);
    p.appendTextFrame({0, 0, 25400, 25400}, false, "", "", false);
    int32_t counter = 0;
    const auto none = [](const qeldocx::model::InlineNode*) -> uint64_t { return 0; };
    const auto no_container = [](const qeldocx::model::InlineNode*) -> std::optional<SourceOutputContainer> {
        return std::nullopt;
    };
    const auto no_rect = [](const qeldocx::model::Table*) -> std::optional<SourceOutputRect> { return std::nullopt; };
    const auto c = inspect_word_body_emission_contract(blocks, 0, 1, 1, counter, none, no_container, no_rect);
    EXPECT_TRUE(c.exact);
    ASSERT_EQ(c.anchors.size(), 2u);
    EXPECT_EQ(c.anchors[1].layer.z - c.anchors[0].layer.z, 1024);
    EXPECT_EQ(counter, 2048);
    int32_t again = 0;
    auto reversed = inspect_word_body_emission_contract(blocks, 0, 1, 1, again, none, no_container, no_rect);
    std::swap(reversed.anchors[0], reversed.anchors[1]);
    EXPECT_TRUE(word_body_emission_contract_matches(c, reversed));
    const auto bad = inspect_word_body_emission_contract(blocks, 0, 1, 0, again, none, no_container, no_rect);
    EXPECT_FALSE(bad.exact);
    EXPECT_FALSE(word_body_emission_contract_matches(c, bad));
}

TEST_F(WordFormat, OneFilePerPageKeepsEachPagesNumberAsAField) {
    const fs::path folder = dir.path / "split";
    fs::create_directories(folder);
    ConvertOptions o;
    o.include_images = true;
    o.split_pages = true;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", (folder / "footers.docx").c_str(), o, nullptr), 0);
    for (const char* name : {"footers.docx", "footers(1).docx", "footers(2).docx"}) {
        const auto zip = docx_test::read_zip(folder / name);
        ASSERT_FALSE(zip.empty()) << name;
        std::size_t fields = 0;
        for (const auto& [entry, data] : zip) {
            if (entry == "word/document.xml") {
                docx_test::Xml xml(data);
                // One page: its start break and the final section, no closing break.
                EXPECT_EQ(xml.count("//w:sectPr"), 2u) << name;
            }
            if (entry.rfind("word/footer", 0) == 0) fields += docx_test::Xml(data).count("//w:instrText");
        }
        EXPECT_GE(fields, 1u) << name;
    }
    EXPECT_EQ(files_under(folder).size(), 3u);
}

TEST(WordOutputRecords, ExpectedContractsCarryEveryDoubtAsAReason) {
    using namespace quarnel::conversion::docx;
    const auto table_record = [](int32_t page, double left, double right) {
        WordDocumentContentBarrierRecord d;
        d.page_number = page;
        d.layer.scope = 1;
        d.layer.container = kContainerFlowTable;
        d.layer.z_domain = 3;
        d.layer.plane = 2;
        d.layer.scope_known = d.layer.container_known = d.layer.z_domain_known = d.layer.plane_known = true;
        d.rect = {left, 100, right, 200};
        d.rect_known = true;
        d.rect_valid = right > left;
        return d;
    };
    WordBodyEmissionInventory complete;
    complete.complete = true;
    WordAnchorBarrierPredictionRecord frame;
    frame.page_number = 1;
    frame.kind = kAnchorTextFrame;
    frame.layer.scope = 1;
    frame.rect_known = true;
    frame.order_exact = true;
    frame.reasons = {"text-frame-geometry-requires-docx-layout"};

    struct Case {
        const char* name;
        SourcePageOutputOwnershipState state;
        std::vector<std::string> reasons;
        std::size_t anchors, content;
    };
    auto state = [](int32_t page, const WordBodyEmissionInventory& inventory,
                    std::vector<WordAnchorBarrierPredictionRecord> anchors,
                    std::vector<WordDocumentContentBarrierRecord> content) {
        SourcePageOutputOwnershipState s;
        s.page_number = page;
        s.body_inventory = inventory;
        s.anchor_predictions = std::move(anchors);
        s.document_content = std::move(content);
        return s;
    };
    const std::vector<Case> cases = {
        {"nothing stored", state(0, {}, {}, {}), {"body-emission-inventory-incomplete"}, 0, 0},
        {"one body table", state(1, complete, {}, {table_record(1, 72, 500)}), {}, 0, 1},
        {"a table of no width",
         state(1, complete, {}, {table_record(1, 72, 72)}),
         {"document-content-emission-inexact"},
         0,
         1},
        {"another page's table", state(1, complete, {}, {table_record(2, 72, 500)}), {}, 0, 0},
        {"a frame laid out by Word",
         state(1, complete, {frame}, {}),
         {"body-anchor-emission-inexact", "text-frame-geometry-requires-docx-layout"},
         1,
         0},
    };
    for (const Case& c : cases) {
        const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(c.state);
        EXPECT_EQ(contract.reasons, c.reasons) << c.name;
        EXPECT_EQ(contract.exact, c.reasons.empty()) << c.name;
        EXPECT_EQ(contract.anchors.size(), c.anchors) << c.name;
        EXPECT_EQ(contract.document_content.size(), c.content) << c.name;
    }

    // Body tables with rows and columns are the page's document content, named by their place.
    olvan::common::Page page;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    auto& objects = page.sections[0].columns[0].objects;
    objects.emplace_back(olvan::common::kParagraph, olvan::common::Rect(72, 72, 500, 90));
    objects.emplace_back(olvan::common::kStandardTable, olvan::common::Rect(72, 100, 500, 200));
    objects.back().get_table()->rows = 2;
    objects.back().get_table()->cols = 3;
    objects.emplace_back(olvan::common::kStandardTable, olvan::common::Rect(72, 220, 500, 300));
    const auto barriers = make_predicted_word_document_content_barriers(page, 4);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].id, "section-0/column-0/object-1");
    EXPECT_EQ(barriers[0].page_number, 4);
    EXPECT_TRUE(barriers[0].rect_valid);
}

// A page whose emitted body breaks its expected contract is refused by the builder, and the
// format writes the document once more without the check, whole or one file per page.
TEST_F(WordFormat, ABrokenEmissionContractIsWrittenAgainWithoutGrouping) {
    using namespace quarnel::conversion::docx;
    for (const bool split : {false, true}) {
        const fs::path folder = dir.path / (split ? "retry-split" : "retry");
        fs::create_directories(folder);
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = 1;
        o.split_pages = split;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", (folder / "r.docx").string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        // Page 2 had outputs replaced and expects a body table it does not have.
        auto& states = word.get_source_page_states();
        states.resize(3);
        for (int i = 0; i < 3; ++i) states[static_cast<std::size_t>(i)].page_number = i + 1;
        SourcePageOutputOwnershipState& second = states[1];
        // Only the expectation below: what was predicted for the page is set aside.
        second.anchor_predictions.clear();
        second.document_content.clear();
        second.body_inventory = {};
        SourceOutputReplacementTransaction group;
        group.id = "group-1";
        group.replacement_token = 7;
        group.replaced_tokens = {3, 4};
        second.replacements.push_back(group);
        second.body_inventory.complete = true;
        WordDocumentContentBarrierRecord table;
        table.page_number = 2;
        table.layer.scope = 1;
        table.layer.z_domain = 3;
        table.layer.plane = 2;
        table.layer.scope_known = table.layer.container_known = table.layer.z_domain_known = table.layer.plane_known =
            true;
        table.rect = {72, 100, 500, 200};
        table.rect_known = table.rect_valid = true;
        second.document_content.push_back(table);
        const auto contracts = word.make_word_body_emission_contracts();
        ASSERT_EQ(contracts.size(), 1u);
        EXPECT_TRUE(contracts[0].exact);
        EXPECT_EQ(contracts[0].page_number, 2);
        if (!split) {
            // The builder alone refuses the page and writes nothing.
            std::vector<olvan::common::Page> one(1);
            one[0].page_index = 2;
            one[0].width = 612;
            one[0].height = 792;
            DocxMaker maker;
            maker.set_pages(one);
            maker.set_word_body_emission_contracts(contracts);
            EXPECT_FALSE(maker.save((folder / "refused.docx").string(), "en-US"));
            EXPECT_TRUE(maker.is_contract_violated());
            EXPECT_FALSE(fs::exists(folder / "refused.docx"));
        }
        EXPECT_EQ(word.save_document(), 0) << split;
        EXPECT_EQ(word.get_written_files().size(), split ? 3u : 1u);
        for (const auto& f : word.get_written_files()) EXPECT_TRUE(fs::exists(f)) << f;
    }
}

namespace {

// The Word format with its pages in reach of the test.
class LanguageDocx : public quarnel::conversion::docx::Docx {
public:
    using Converter::document;
    using Docx::Docx;
};

olvan::common::Page page_with_text(const std::string& text) {
    olvan::common::Page page;
    page.page_index = 1;
    olvan::common::PageObject block(olvan::common::kParagraph, olvan::common::Rect(72, 72, 500, 90));
    olvan::common::TextLine line;
    olvan::common::TextSpan span;
    span.text = text;
    line.spans.push_back(span);
    block.get_text()->lines.push_back(line);
    page.objects.push_back(std::move(block));
    return page;
}

}  // namespace

// The document language: the OCR language names it until the text itself decides.
TEST_F(WordFormat, TheDocumentLanguageFollowsTheTextOverTheOcrLanguage) {
    struct Case {
        int ocr_language;  // 0: no OCR
        const char* text;  // empty: no pages
        const char* tag;
    };
    const std::vector<Case> cases = {
        {13, "", "th-TH"},
        {7, "", "hi-IN"},
        {7, "The figures of this section are compared", "en-US"},
        {1, "The figures of this section are compared", "en-US"},
        {0, "\xE6\x9C\xAC\xE5\xB9\xB4\xE5\xBA\xA6\xE6\x8A\xA5\xE5\x91\x8A and one word", "zh-CN"},
    };
    for (const Case& c : cases) {
        ConvertOptions o;
        if (c.ocr_language != 0) {
            o.enable_ocr = true;
            o.ocr_language_count = 1;
            o.ocr_languages[0] = c.ocr_language;
        }
        const quarnel::base::InternalConvertOptions options{o};
        LanguageDocx word(source.string(), "", (dir.path / "lang.docx").string(), options);
        if (*c.text != '\0') word.document.pages.push_back(page_with_text(c.text));
        EXPECT_EQ(word.resolve_document_language_tag(), c.tag) << c.ocr_language << " " << c.text;
    }
}

namespace {

// Two Letter pages: a numbered list of three items at the foot of the first page, continued by
// items 4 and 5 at the head of the second.
bool write_broken_list_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const char* const items[2][3] = {{"1. Prepare the budget for the coming year", "2. Review the supplier contracts",
                                      "3. Collect the signed agreements"},
                                     {"4. Publish the final report", "5. Archive the working papers", nullptr}};
    for (int page = 0; page < 2; ++page) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c;
        double y = 700;
        for (int line = 0; line < 6; ++line, y -= 16) {
            c += "BT /F1 11 Tf 72 " + std::to_string(y) +
                 " Td (The figures of this section are compared with those of last year.) Tj ET\n";
        }
        y -= 12;
        for (int i = 0; i < 3 && items[page][i] != nullptr; ++i, y -= 18) {
            c += "BT /F1 11 Tf 90 " + std::to_string(y) + " Td (" + items[page][i] + ") Tj ET\n";
        }
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    return b.write(path);
}

}  // namespace

// A numbered list broken by a page end counts on in Word: both parts use one numbering.
TEST_F(WordFormat, AListContinuedOnTheNextPageKeepsCounting) {
    const fs::path pdf = dir.path / "source" / "broken_list.pdf";
    ASSERT_TRUE(write_broken_list_pdf(pdf.string()));
    const fs::path out = dir.path / "broken_list.docx";
    ConvertOptions o;
    o.include_images = true;
    o.page_layout_mode = 1;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), o, nullptr), 0);
    const std::string document = docx_test::zip_part(out, "word/document.xml");
    docx_test::Xml xml(document);
    std::vector<std::string> ids;
    for (const auto& n : xml.doc.select_nodes("//w:body//w:p/w:pPr/w:numPr/w:numId")) {
        ids.push_back(n.node().attribute("w:val").value());
    }
    ASSERT_EQ(ids.size(), 5u) << document;
    for (const auto& id : ids) EXPECT_EQ(id, ids.front());
}

namespace {

// One Letter page with a ruled table of four rows 12 points high, each cell holding 11-point
// Helvetica: text barely fitting its row, as tight statements set it.
bool write_tight_rows_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const char* const cells[4][3] = {
        {"Item", "Count", "Price"}, {"Paper", "500", "4.20"}, {"Toner", "2", "61.00"}, {"Stapler", "1", "12.50"}};
    const double left = 72, top = 700, col = 150, row = 12;
    std::string c;
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            c += "BT /F1 11 Tf " + std::to_string(left + k * col + 4) + " " +
                 std::to_string(top - (r + 1) * row + 2.5) + " Td (" + cells[r][k] + ") Tj ET\n";
        }
    }
    c += "0 0 0 RG 0.5 w\n";
    for (int r = 0; r <= 4; ++r) {
        c += std::to_string(left) + " " + std::to_string(top - r * row) + " m " + std::to_string(left + 3 * col) + " " +
             std::to_string(top - r * row) + " l S\n";
    }
    for (int k = 0; k <= 3; ++k) {
        c += std::to_string(left + k * col) + " " + std::to_string(top) + " m " + std::to_string(left + k * col) + " " +
             std::to_string(top - 4 * row) + " l S\n";
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// Text read from the PDF keeps its size in a table cell even when its row is drawn barely higher
// than the text: only recognised text is shrunk to fit a cell.
TEST_F(WordFormat, PdfTextInATightRuledRowKeepsItsSize) {
    const fs::path pdf = dir.path / "source" / "tight_rows.pdf";
    ASSERT_TRUE(write_tight_rows_pdf(pdf.string()));
    for (const int layout : {1, 0}) {
        const fs::path out = dir.path / ("tight_rows_" + std::to_string(layout) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout;
        ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), o, nullptr), 0);
        const std::string document = docx_test::zip_part(out, "word/document.xml");
        docx_test::Xml xml(document);
        const auto sizes = xml.doc.select_nodes("//w:tbl//w:r[w:t]/w:rPr/w:sz");
        ASSERT_GE(sizes.size(), 12u) << "layout " << layout << ": the table and its twelve cells\n" << document;
        for (const auto& n : sizes) EXPECT_STREQ(n.node().attribute("w:val").value(), "22") << "layout " << layout;
    }
}

namespace {

// One Letter page of `lines` lines of 11-point text at x 72, 24 points apart, each with its line
// number (9 points, right-aligned on x 52) in the left margin, as line-numbered drafts print them.
bool write_line_numbered_pdf(const std::string& path, int lines) {
    const char* const words[] = {"The", "committee", "reviewed", "the",  "proposal", "and",  "agreed",
                                 "to",  "keep",      "the",      "work", "going",    "next", "season"};
    std::string c;
    double y = 740;
    for (int i = 1; i <= lines; ++i, y -= 24) {
        const std::string number = std::to_string(i);
        std::string text = "Line " + number;
        for (int w = 0; w < 5; ++w) text += std::string(" ") + words[(i * 3 + w) % 14];
        c += "BT /F1 9 Tf " + std::to_string(52 - 5 * static_cast<int>(number.size())) + " " + std::to_string(y) +
             " Td (" + number + ") Tj ET\n";
        c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// A page numbered line by line in its margin, in free layout: each number stands in front of its
// line with one tab between, every line once: a column of sixteen or more numbers is read as the
// page's line numbers from the start, a shorter one (fifteen) when its narrow column of numbers
// beside the text is written out.
TEST_F(WordFormat, MarginLineNumbersStandInFrontOfTheirLines) {
    if (!docx_test::have_python_docx()) GTEST_SKIP() << "python-docx is not installed";
    for (const int count : {28, 15}) {
        const fs::path pdf = dir.path / "source" / ("numbered_" + std::to_string(count) + ".pdf");
        ASSERT_TRUE(write_line_numbered_pdf(pdf.string(), count));
        const fs::path out = dir.path / ("numbered_" + std::to_string(count) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = 1;  // free layout: the lines flow as paragraphs
        ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), o, nullptr), 0);
        const std::string dump = docx_test::python_docx_dump(out);
        std::vector<int> seen(static_cast<std::size_t>(count) + 1, 0);
        int tabbed = 0;
        std::size_t start = 0;
        while (start < dump.size()) {
            std::size_t end = dump.find('\n', start);
            if (end == std::string::npos) end = dump.size();
            std::string line = dump.substr(start, end - start);
            start = end + 1;
            if (line.rfind("P|", 0) == 0) line = line.substr(2);
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            ++tabbed;
            const int n = std::atoi(line.substr(0, tab).c_str());
            ASSERT_TRUE(n >= 1 && n <= count) << line;
            EXPECT_EQ(line.substr(tab + 1, 6 + std::to_string(n).size()), "Line " + std::to_string(n) + " ") << line;
            ++seen[static_cast<std::size_t>(n)];
        }
        EXPECT_EQ(tabbed, count) << dump;
        for (int n = 1; n <= count; ++n) EXPECT_EQ(seen[static_cast<std::size_t>(n)], 1) << n << "\n" << dump;
    }
}

namespace {

// One Letter page of 45 ragged lines of 10.5-point text at x 72, 14 points apart (two to nine
// words each, as verse or minutes run), numbered in the left margin (8 points, right-aligned on
// x 54) every `step` lines.
bool write_ragged_numbered_pdf(const std::string& path, int step) {
    static const char* const lines[45] = {
        "tonnage every",
        "proposal is quays proposal",
        "harbour agreed",
        "month members by proposal",
        "with board those proposal from",
        "proposal reviewed work",
        "month is with by",
        "season from those",
        "quays by and proposal harbour is tonnage",
        "from quays members season",
        "members with was landed year",
        "that keep month landed of reviewed and by",
        "tonnage at of a agreed an",
        "and on with year in",
        "at a next keep proposal",
        "figures members every",
        "of next every for of by month",
        "in going season board",
        "board of from asked the month quays",
        "with work it proposal by every",
        "every an every",
        "while harbour next landed",
        "proposal the going to",
        "this and harbour in those at quays",
        "keep of an on going landed asked next",
        "committee was going",
        "is was agreed asked quays at board is",
        "it those this while members every",
        "board was at",
        "committee for asked that year at",
        "agreed to an landed an this the at agreed",
        "keep while season those agreed every every agreed",
        "next work going a going that",
        "at by work the to work while",
        "harbour asked figures members from asked month",
        "work at from was it is was committee year season the",
        "going going this keep proposal was by to",
        "proposal while reviewed to year committee",
        "and tonnage it it for it an members",
        "was by year month every",
        "tonnage members and on keep going",
        "quays asked a to of board of every",
        "month at agreed",
        "quays landed a committee landed",
        "this it keep board agreed",
    };
    std::string c;
    double y = 740;
    for (int i = 1; i <= 45; ++i, y -= 14) {
        if (i % step == 0) {
            const std::string number = std::to_string(i);
            c += "BT /F1 8 Tf " + std::to_string(54 - 4.5 * static_cast<double>(number.size())) + " " +
                 std::to_string(y) + " Td (" + number + ") Tj ET\n";
        }
        c += "BT /F1 10.5 Tf 72 " + std::to_string(y) + " Td (" + lines[i - 1] + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// Ragged lines numbered in the margin every fifth line, or every line: each source line stays a
// line of its own where the source has it, its number in front of it, in both layouts (no line
// runs into the next, no numbers read as list items). A reader prints nearly every word in place.
TEST_F(WordFormat, RaggedLinesNumberedInTheMarginKeepTheirPlaces) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    std::vector<fs::path> outs;
    std::vector<fs::path> sources;
    for (const int step : {5, 1}) {
        const fs::path pdf = dir.path / "source" / ("ragged_" + std::to_string(step) + ".pdf");
        ASSERT_TRUE(write_ragged_numbered_pdf(pdf.string(), step));
        // Read by the page's rules and by the layout model, whose regions cut the lines anywhere.
        for (const bool model : {false, true}) {
            for (const int mode : {0, 1}) {
                const fs::path out = dir.path / "out" /
                                     ("ragged_" + std::to_string(step) + (model ? "_model" : "") +
                                      (mode == 0 ? "_page.docx" : "_free.docx"));
                fs::create_directories(out.parent_path());
                if (model) {
                    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, out, dir.path, mode), 0);
                } else {
                    ConvertOptions o;
                    o.page_layout_mode = mode;
                    ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), o, nullptr), 0);
                }
                outs.push_back(out);
                sources.push_back(pdf);
            }
        }
    }
    qel_test::libreoffice_to_pdf(outs, dir.path, 240, dir.path / "printed");
    for (std::size_t f = 0; f < outs.size(); ++f) {
        SCOPED_TRACE(outs[f].stem().string());
        const fs::path printed = dir.path / "printed" / (outs[f].stem().string() + ".pdf");
        ASSERT_EQ(qel_test::page_count(printed), 1);
        const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(sources[f], 1, 1);
        const std::vector<qel_test::PlacedWord> got = qel_test::placed_words(printed, 1, 1);
        ASSERT_GT(want.size(), 200u);
        const std::vector<qel_test::PlacedWord> lost = qel_test::words_out_of_place(want, got);
        std::string missed;
        for (const qel_test::PlacedWord& w : lost)
            missed += " " + w.text + "@" + std::to_string(static_cast<int>(w.cy));
        EXPECT_LE(static_cast<double>(lost.size()), 0.03 * static_cast<double>(want.size())) << "missed:" << missed;
        // A flowing page writes each numbered line as its number, a tab and the line's text, at
        // the start of a paragraph or after a line break.
        const std::string stem = outs[f].stem().string();
        if (stem.ends_with("_free") && docx_test::have_python_docx()) {
            const std::string dump = "\n" + docx_test::python_docx_dump(outs[f]);
            const int step = stem.starts_with("ragged_5") ? 5 : 1;
            for (int n = step; n <= 45; n += step) {
                std::size_t count = 0;
                for (const char* head : {"\nP|", "\n"}) {
                    const std::string row = std::string(head) + std::to_string(n) + "\t";
                    for (std::size_t at = dump.find(row); at != std::string::npos; at = dump.find(row, at + 1)) ++count;
                }
                EXPECT_EQ(count, 1u) << n << "\n" << dump;
            }
        }
    }
}

namespace {

// Three Letter pages of `lines` lines of body text from 92 points below the paper's top, 16
// points apart, under the running head "Harbour Board annual review" (9 points, baseline 40
// points below the paper's top) over the running foot "Prepared by the finance office" (baseline
// 36 points above the bottom).
bool write_running_band_pdf(const std::string& path, int lines = 20) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    for (int i = 0; i < 3; ++i) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c = "BT /F1 9 Tf 72 752 Td (Harbour Board annual review) Tj ET\n";
        double y = 700;
        for (int line = 0; line < lines; ++line, y -= 16) {
            c += "BT /F1 11 Tf 72 " + std::to_string(y) +
                 " Td (The tonnage landed at the quays rose in every month of the year.) Tj ET\n";
        }
        c += "BT /F1 9 Tf 72 36 Td (Prepared by the finance office) Tj ET\n";
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    return b.write(path);
}

}  // namespace

// A running head and foot read by the layout model: in both layouts every section's header and
// footer stand where the source's head and foot text does (within a point), the bottom margin
// leaves the footer LibreOffice's least room (1 mm) so the body's edge stays, and a reader prints
// head, foot and body where the source has them on as many pages. Read by the page's rules (no
// running head recognised) the head and foot still print in place.
TEST(WordRunningBands, SectionsCarryTheSourceHeaderAndFooterDistances) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "bands.pdf";
    // The body runs down to 15 points above the foot's text.
    ASSERT_TRUE(write_running_band_pdf(source.string(), 41));
    // Helvetica's ascender (718) and descender (-207) at 9 points, from the baselines.
    constexpr double kHeadTextTop = 40.0 - 0.718 * 9.0;
    constexpr double kFootTextBottom = 36.0 - 0.207 * 9.0;
    std::vector<fs::path> outs;
    for (const bool model : {true, false}) {
        for (const int mode : {0, 1}) {
            const std::string name = std::string(model ? "model" : "rules") + (mode == 0 ? "_page" : "_free");
            SCOPED_TRACE(name);
            const fs::path out = dir.path / (name + ".docx");
            if (model) {
                ASSERT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, mode), 0);
            } else {
                ConvertOptions o;
                o.page_layout_mode = mode;
                ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
            }
            outs.push_back(out);
            docx_test::Xml xml(docx_test::zip_part(out, "word/document.xml"));
            const pugi::xpath_node_set margins = xml.doc.select_nodes("//w:sectPr/w:pgMar");
            ASSERT_GE(margins.size(), 3u) << "a section per page";
            for (const pugi::xpath_node& n : margins) {
                const pugi::xml_node m = n.node();
                const int header = m.attribute("w:header").as_int();
                const int footer = m.attribute("w:footer").as_int();
                EXPECT_GT(header, 0);
                EXPECT_GT(footer, 0);
                if (!model) continue;
                EXPECT_NEAR(header, kHeadTextTop * 20.0, 20.0) << "the header at the head's text";
                EXPECT_NEAR(footer, kFootTextBottom * 20.0, 20.0) << "the footer at the foot's text";
                if (mode == 1) {
                    EXPECT_GE(m.attribute("w:top").as_int() - header, 56) << "the header's room above the body";
                    EXPECT_GE(m.attribute("w:bottom").as_int() - footer, 56) << "the footer's room below the body";
                }
            }
        }
    }

    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    qel_test::libreoffice_to_pdf(outs, dir.path, 240, dir.path / "printed");
    const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(source);
    for (const fs::path& out : outs) {
        SCOPED_TRACE(out.stem().string());
        const fs::path printed = dir.path / "printed" / (out.stem().string() + ".pdf");
        ASSERT_EQ(qel_test::page_count(printed), 3);
        const std::vector<qel_test::PlacedWord> lost =
            qel_test::words_out_of_place(want, qel_test::placed_words(printed));
        std::string missed;
        for (const qel_test::PlacedWord& w : lost)
            missed += " " + w.text + "@" + std::to_string(static_cast<int>(w.cy));
        EXPECT_TRUE(lost.empty()) << "missed:" << missed;
    }
}

// In flowing layout the running head is written into the header as a text box in the VML form
// alone: a rectangle with no inset, which LibreOffice prints where the source has the head (the
// built-in text-box shape type in a header gets the reader's own padding and printed the head
// 4 points right of and below its place), read by the page's rules and by the layout model.
TEST(WordRunningBands, FlowingLayoutHeadTextBoxPrintsWhereTheSourceHead) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "bands.pdf";
    ASSERT_TRUE(write_running_band_pdf(source.string()));
    std::vector<fs::path> outs;
    for (const bool model : {false, true}) {
        SCOPED_TRACE(model ? "layout model" : "page rules");
        const fs::path out = dir.path / (model ? "model.docx" : "rules.docx");
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = 1;
        std::optional<docx_test::StandInLayoutModel> loaded;
        if (model) {
            loaded.emplace(dir.path / "vistrel-model");
            ASSERT_TRUE(loaded->loaded) << "the layout model did not load";
            o.enable_ai_layout = true;
        }
        ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        outs.push_back(out);
        const std::string header = docx_test::zip_part(out, "word/header1.xml");
        // The page's rules keep this head in the body; the layout model reads it as the header.
        if (!model && header.find("Harbour") == std::string::npos) continue;
        ASSERT_NE(header.find("Harbour"), std::string::npos) << "the head is not in the header";
        docx_test::Xml xml(header);
        EXPECT_EQ(xml.count("//v:shape[v:textbox]"), 0u) << header;
        ASSERT_EQ(xml.count("//v:rect/v:textbox"), 1u) << header;
        EXPECT_EQ(xml.attr("//v:rect/v:textbox/@inset"), "0,0,0,0");
    }

    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    qel_test::libreoffice_to_pdf(outs, dir.path, 240, dir.path / "printed");
    for (const fs::path& out : outs) {
        SCOPED_TRACE(out.filename().string());
        const fs::path printed = dir.path / "printed" / (out.stem().string() + ".pdf");
        ASSERT_EQ(qel_test::page_count(printed), 3);
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const auto src = qel_test::words_by_text(source, page);
            const auto got = qel_test::words_by_text(printed, page);
            for (const char* w : {"Harbour", "Board", "annual", "review"}) {
                const auto a = src.find(w);
                const auto b = got.find(w);
                ASSERT_NE(a, src.end()) << w;
                ASSERT_NE(b, got.end()) << w;
                EXPECT_NEAR(b->second.cx, a->second.cx, 2.0) << w;
                EXPECT_NEAR(b->second.cy, a->second.cy, 2.0) << w;
            }
        }
    }
}

namespace {

// Helvetica's advance widths of the lower-case letters and the space, in thousandths of an em.
double helvetica_width(const std::string& text, double size) {
    static const int kLower[26] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                   556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};
    double w = 0.0;
    for (char c : text) w += c == ' ' ? 278 : kLower[c - 'a'];
    return w * size / 1000.0;
}

constexpr double kColumnWidth = 216.0;

// One Letter page of two columns of Helvetica 10 prose at x 72 and x 320, each line filled with
// words up to the column width; `widest` receives each column's widest line.
bool write_two_column_pdf(const std::string& path, double widest[2]) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c;
    const char* words[] = {"the",   "harbour", "board", "reported", "that",    "tonnage", "landed", "at",
                           "every", "quay",    "rose",  "during",   "months",  "of",      "spring", "and",
                           "fell",  "again",   "when",  "winter",   "storms",  "closed",  "the",    "outer",
                           "basin", "for",     "weeks", "while",    "repairs", "went",    "on"};
    int k = 0;
    for (int col = 0; col < 2; ++col) {
        widest[col] = 0.0;
        double y = 720;
        for (int line = 0; line < 40; ++line, y -= 14) {
            std::string text;
            for (;;) {
                const std::string next = text.empty() ? words[k % 31] : text + " " + words[k % 31];
                if (helvetica_width(next, 10) > kColumnWidth) break;
                text = next;
                ++k;
            }
            widest[col] = std::max(widest[col], helvetica_width(text, 10));
            c += "BT /F1 10 Tf " + std::string(col == 0 ? "72" : "320") + " " + std::to_string(y) + " Td (" + text +
                 ") Tj ET\n";
        }
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// In flowing layout a page of two columns is one Word section of two columns with the source's
// widths and gap.
TEST(WordColumns, TwoColumnPageKeepsItsColumnWidthsAndGap) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "columns.pdf";
    double widest[2];
    ASSERT_TRUE(write_two_column_pdf(source.string(), widest));
    const fs::path out = dir.path / "columns.docx";
    ConvertOptions o;
    o.include_images = true;
    o.page_layout_mode = 1;  // flowing layout writes newspaper columns
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    docx_test::Xml xml(docx_test::zip_part(out, "word/document.xml"));
    const pugi::xml_node cols = xml.node("//w:sectPr/w:cols[count(w:col) = 2]");
    ASSERT_TRUE(cols) << "no two-column section";
    const pugi::xml_node first = cols.child("w:col");
    const pugi::xml_node second = first.next_sibling("w:col");
    EXPECT_NEAR(first.attribute("w:w").as_int(), widest[0] * 20, 20);
    EXPECT_NEAR(first.attribute("w:space").as_int(), (320 - 72 - widest[0]) * 20, 20);
    EXPECT_NEAR(second.attribute("w:w").as_int(), widest[1] * 20, 20);
}

// A page-number foot ("Page 1 of 3", Helvetica 9 on the baseline 36 points above the bottom edge;
// its descender of 0.207 em ends it 34.1 points above the edge) becomes the footer. In page layout
// each section's footer stands that far from the edge (a reader's own footer lines stand where the
// source's foot does, not 0.4 cm lower inside a bottom margin lowered to the foot); a flowing page
// keeps its footer the footer's least room inside the margin, which its body was spaced in. Both
// print the foot in place on as many pages as the source.
TEST_F(WordFormat, PageNumberFooterStandsAsFarFromTheEdgeAsTheSourceFoot) {
    std::vector<fs::path> outs;
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "page layout" : "free layout");
        const fs::path out = dir.path / "out" / (mode == 0 ? "foot_page.docx" : "foot_free.docx");
        fs::create_directories(out.parent_path());
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = mode;
        ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        docx_test::Xml xml(docx_test::zip_part(out, "word/document.xml"));
        const pugi::xpath_node_set margins = xml.doc.select_nodes("//w:sectPr/w:pgMar");
        ASSERT_FALSE(margins.empty());
        for (const pugi::xpath_node& n : margins) {
            const int footer = n.node().attribute("w:footer").as_int();
            const int bottom = n.node().attribute("w:bottom").as_int();
            EXPECT_LE(bottom, 35 * 20) << "the body may run down to the foot";
            if (mode == 0) {
                EXPECT_NEAR(footer, 34.14 * 20, 20) << "placed by position: at the foot";
            } else {
                EXPECT_GE(bottom - footer, 56) << "a flowing body keeps its edge: the footer 1 mm inside the margin";
                EXPECT_LE(footer, 34.14 * 20 + 20) << "no farther from the edge than the foot";
            }
        }
        outs.push_back(out);
    }
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    qel_test::libreoffice_to_pdf(outs, dir.path, 240, dir.path / "printed");
    for (const fs::path& out : outs) {
        SCOPED_TRACE(out.stem().string());
        const fs::path printed = dir.path / "printed" / (out.stem().string() + ".pdf");
        ASSERT_EQ(qel_test::page_count(printed), 3);
        auto foot_words = [](const fs::path& pdf) {
            std::vector<qel_test::PlacedWord> out;
            for (const auto& w : qel_test::placed_words(pdf)) {
                if (w.text == "Page") out.push_back(w);
            }
            return out;
        };
        const auto src = foot_words(source);
        const auto got = foot_words(printed);
        ASSERT_EQ(src.size(), 3u);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k].page, src[k].page);
            EXPECT_NEAR(got[k].cx, src[k].cx, 6.0) << k;
            EXPECT_NEAR(got[k].cy, src[k].cy, 6.0) << k;
        }
    }
}
