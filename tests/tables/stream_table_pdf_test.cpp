// Unruled tables on a page written by the test: a statement with dollar and euro columns, a
// stacked header and wrapped row labels becomes one table; the prose under it stays text.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_page_content.h"
#include "pdf/pdf_manager.h"
#include "tables/table_parser.h"

namespace {

namespace fs = std::filesystem;
using namespace olvan::common;
using qel_fixtures::StreamStatementPage;
using quarnel::core::TableParser;
using quarnel::utils::QelCVUtils;

// Writes a statement page to a temporary PDF, loads it through PDFManager and runs
// TableParser::parse on one hand-made region of it. Each test goes the same way: load fills the
// page, take_region_spans moves the region's text out of it, and parse then either adds a table
// object to the page or gives the spans back. PDFManager is used through static calls, so the open
// document and page are shared state that TearDown must close before the next test loads its own.
class StreamTablePdfTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::base::PDFManager::init(); }
    void TearDown() override {
        // The page goes before the document it came from, and the file is deleted only once
        // nothing has it open. This also runs after a failed load, with whatever part of the work
        // was done.
        quarnel::base::PDFManager::close_page();
        quarnel::base::PDFManager::close_document();
        if (!path_.empty()) fs::remove(path_);
    }
    // The statement page as stage 1 leaves it: spans, paths and the table-rule raster.
    bool load(Page& page) {
        // The process id keeps test processes running side by side from writing the same file. The
        // path is stored before the write, so TearDown also removes a file that was only partly
        // written.
        path_ = (fs::temp_directory_path() / ("qel_stream_table_" + std::to_string(::getpid()) + ".pdf")).string();
        if (!qel_fixtures::write_stream_statement_pdf(path_)) return false;
        if (quarnel::base::PDFManager::load_document(path_, "") != 0) return false;
        // Size, text and paths below are all read from the current page, so this has to succeed
        // first.
        if (!quarnel::base::PDFManager::load_page(0, true)) return false;
        page.width = quarnel::base::PDFManager::get_page_width();
        page.height = quarnel::base::PDFManager::get_page_height();
        Document doc;
        quarnel::base::PDFManager::get_page_text(page, doc);
        quarnel::base::PdfPageContent::get_page_paths(page, nullptr, nullptr, false);
        QelCVUtils::mat_to_image_object(QelCVUtils::render_table_path(), page.table_rule_image, Rect());
        return true;
    }
    // Splits the page's spans by their centre point, so a span that straddles the region's edge
    // goes to one side only. Both lists keep the page's order. The taken spans are moved, not
    // copied: until the parser hands them on, the page no longer has them.
    static std::vector<TextSpan> take_region_spans(Page& page, const Rect& region) {
        std::vector<TextSpan> taken, rest;
        for (TextSpan& s : page.spans) {
            (region.contains(s.bbox.center_x(), s.bbox.center_y()) ? taken : rest).push_back(std::move(s));
        }
        page.spans = std::move(rest);
        return taken;
    }
    // The box is read as left, top, right, bottom.
    static Object region_of(const float box[4]) {
        Object region;
        region.type = kStandardTable;
        region.confidence = 0.9f;  // a layout model's region; table recognition by rule
        region.rect = Rect(box[0], box[1], box[2], box[3]);
        return region;
    }
    // Text of a cell's blocks, lines joined by one blank.
    static std::string cell_text(const std::vector<TextObject>& blocks) {
        std::string out;
        for (const TextObject& block : blocks) {
            for (const TextLine& line : block.lines) {
                std::string text;
                // Spans of one line are joined with nothing between them, so blanks between words
                // must come from the spans themselves.
                for (const TextSpan& span : line.spans) text += span.text;
                while (!text.empty() && text.back() == ' ') text.pop_back();
                while (!text.empty() && text.front() == ' ') text.erase(text.begin());
                // A line of blanks adds neither text nor a joining blank, so a wrapped label reads
                // as one phrase.
                if (text.empty()) continue;
                if (!out.empty()) out += ' ';
                out += text;
            }
        }
        return out;
    }
    std::string path_;
};

TEST_F(StreamTablePdfTest, StatementBecomesOneTableWithItsRowsColumnsAndStackedHeader) {
    Page page;
    ASSERT_TRUE(load(page));
    const Object region = region_of(StreamStatementPage::kTableBox);
    std::vector<TextSpan> spans = take_region_spans(page, region.rect);
    ASSERT_FALSE(spans.empty());
    quarnel::base::TableParseOptions options;
    ASSERT_TRUE(TableParser::parse(region, options, page, spans, nullptr, nullptr, "", nullptr, {}));
    ASSERT_EQ(page.objects.size(), 1u);
    const TableObject* table = page.objects[0].get_table();
    ASSERT_NE(table, nullptr);
    // Two header rows and five body rows; the wrapped names stay in their rows.
    EXPECT_EQ(table->type, kUnstandardTable);
    EXPECT_EQ(table->rows, 7);
    EXPECT_EQ(table->cols, 5);
    // text_at uses one index for both lists, so they must be equally long before it is called.
    ASSERT_EQ(table->cell_texts.size(), table->cell_positions.size());
    auto text_at = [&](int row, int col) -> std::string {
        for (std::size_t i = 0; i < table->cell_positions.size(); ++i) {
            const CellPosition& p = table->cell_positions[i].first;
            if (p.start_row <= row && row <= p.end_row && p.start_col <= col && col <= p.end_col) {
                return cell_text(table->cell_texts[i]);
            }
        }
        return "<none>";
    };
    auto span_at = [&](int row, int col) -> CellPosition {
        for (const auto& [p, box] : table->cell_positions) {
            if (p.start_row <= row && row <= p.end_row && p.start_col <= col && col <= p.end_col) return p;
        }
        return {};
    };
    // The stacked header captions join into cells spanning both header rows.
    const char* const header[4] = {"Reference number", "Date of booking", "Amount in USD", "Amount in EUR"};
    // Column 1 is left out of the header check; column 2 maps to header[0].
    for (int c = 2; c <= 5; ++c) {
        EXPECT_EQ(span_at(1, c), (CellPosition{1, 2, c, c})) << "column " << c;
        EXPECT_EQ(text_at(1, c), header[c - 2]) << "column " << c;
    }
    for (int r = 0; r < StreamStatementPage::kBodyRows; ++r) {
        for (int c = 0; c < 5; ++c) {
            // Body row 0 is table row 3, after the two header rows, and body column 0 is table
            // column 1.
            EXPECT_EQ(text_at(r + 3, c + 1), StreamStatementPage::kBody[r][c])
                << "row " << r + 3 << " column " << c + 1;
            EXPECT_EQ(span_at(r + 3, c + 1), (CellPosition{r + 3, r + 3, c + 1, c + 1}));
        }
    }
    // The table lies on its text.
    EXPECT_NEAR(table->rect.left, 72.0f, 3.0f);
    EXPECT_NEAR(table->rect.right, 540.0f, 3.0f);
}

TEST_F(StreamTablePdfTest, ProseIsNotTakenForATable) {
    Page page;
    ASSERT_TRUE(load(page));
    const Object region = region_of(StreamStatementPage::kProseBox);
    std::vector<TextSpan> spans = take_region_spans(page, region.rect);
    ASSERT_EQ(spans.size(), 4u);
    // Counted before the parse, which may empty or change both lists.
    const std::size_t expected = page.spans.size() + spans.size();
    quarnel::base::TableParseOptions options;
    // Finding no table is still a successful parse: it returns true, adds no object and puts the
    // region's spans back on the page.
    ASSERT_TRUE(TableParser::parse(region, options, page, spans, nullptr, nullptr, "", nullptr, {}));
    EXPECT_TRUE(page.objects.empty());
    EXPECT_EQ(page.spans.size(), expected);
}

}  // namespace
