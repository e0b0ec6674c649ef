// Stage 1 collects each page's vector paths and hands the format the page's lineage ledger.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "format_traits_of.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::base::PathSourceLineageLedger;

namespace {

// Runs stage 1 alone on a one-page PDF of drawn paths and compares what a Word run and an HTML run
// keep of it. StageOne writes no document; its constructor takes the output type and whether a
// source-object index is wanted, and its path hook stores what stage 1 passes in. The test thus
// reads two results per run: the page's segments and shapes, and the recorded ledger.
class StageOne : public quarnel::common::Converter {
public:
    StageOne(const std::string& input, const ConvertOptions& o, olvan::common::ConvertType type, bool index)
        : Converter(input, "", "/tmp/qel_intake_paths_unused", qel_test::traits_of(type), InternalConvertOptions(o)),
          index_(index) {}
    int save_document() override { return 0; }
    bool needs_pdf_source_object_index() const override { return index_; }
    // Takes ownership of the ledger so that the checks can read it after the stage. A null ledger
    // is stored too, so ledgers[i] belongs to positions[i] and either size counts the calls.
    void capture_page_paths_for_format(olvan::common::Page&, int position,
                                       const std::vector<quarnel::base::PathSourceConsumptionEvent>&,
                                       std::unique_ptr<PathSourceLineageLedger> ledger) override {
        positions.push_back(position);
        ledgers.push_back(std::move(ledger));
    }
    std::vector<int> positions;
    std::vector<std::unique_ptr<PathSourceLineageLedger>> ledgers;

private:
    bool index_;
};

class IntakePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_intake_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all("/tmp/qel_intake_paths_unused");
    }
    fs::path dir;
};

TEST_F(IntakePathsTest, PagesCarryTheirRulesAndShapes) {
    // A white sheet, a 2 x 2 ruled grid and a filled box.
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    // The source ids expected below follow the painting order: the sheet's f is 1, the whole grid
    // under a single S is 2, the box's f is 3. The grid's lines at y 700, 650, 600 and x 100, 200,
    // 300 give the six segments. A path inserted earlier would shift the ids.
    p.content =
        "1 g 0 0 612 792 re f 0 G 1 w 100 700 m 300 700 l 100 650 m 300 650 l 100 600 m 300 600 l "
        "100 700 m 100 600 l 200 700 m 200 600 l 300 700 m 300 600 l S 0 0 1 rg 400 100 50 50 re f";
    p.resources = "<< >>";
    b.add_page(p);
    const std::string pdf = (dir / "rules.pdf").string();
    ASSERT_TRUE(b.write(pdf));

    ConvertOptions o;
    o.include_images = true;
    StageOne word(pdf, o, olvan::common::kConvertDocx, true);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    const auto& page = word.get_document().pages.at(0);
    EXPECT_EQ(page.paths.line_segments.size(), 6u);
    ASSERT_EQ(page.paths.shapes.size(), 1u);  // the sheet is dropped for Word
    EXPECT_EQ(page.paths.shapes[0].source_id, 3u);
    ASSERT_EQ(word.ledgers.size(), 1u);
    ASSERT_NE(word.ledgers[0], nullptr);
    ASSERT_EQ(word.ledgers[0]->drop_events().size(), 1u);
    EXPECT_EQ(word.ledgers[0]->drop_events()[0].source_id, 1u);
    EXPECT_EQ(word.positions, std::vector<int>{0});

    // HTML keeps the sheet and tracks no lineage.
    StageOne html(pdf, o, olvan::common::kConvertHtml, false);
    ASSERT_EQ(html.parse_document_original_data(), 0);
    EXPECT_EQ(html.get_document().pages.at(0).paths.shapes.size(), 2u);
    // The hook is called without lineage as well, so there is one entry and it is null.
    ASSERT_EQ(html.ledgers.size(), 1u);
    EXPECT_EQ(html.ledgers[0], nullptr);
}

}  // namespace
