// The page's vector paths as stage 1 collects them: flags, clipping drops, backdrops, fragments
// and lineage.

#include <string>
#include <vector>

#include "graphics/pdf_page_content.h"
#include "path_test_support.h"

namespace {

using namespace path_test;
using quarnel::base::PathSourceLineageLedger;
using quarnel::base::PdfPageContent;
using quarnel::base::PDFPath;
namespace oc = olvan::common;

// Collects paths from the page that open_page last opened: get_page_paths is handed only the model
// page, so each test has to open its PDF first.
class PathCollectTest : public PathPageTest {
protected:
    // Takes the size from the parsed page, because collection works in page space. It dereferences
    // p at once, so callers assert non-null before calling. Each call returns a fresh page with no
    // paths left from an earlier collection.
    oc::Page page_for(const eng::Page* p) {
        oc::Page page;
        page.page_index = 1;
        page.width = static_cast<float>(p->geometry().width);
        page.height = static_cast<float>(p->geometry().height);
        return page;
    }
};

// Pins the limit from both sides: 10000 paths stay below the flag and 10001 raise it.
TEST_F(PathCollectTest, PageOfMoreThanTenThousandPathsIsFlagged) {
    for (int count : {10000, 10001}) {
        std::string content = "0.2 w ";
        content.reserve(static_cast<size_t>(count) * 24);
        for (int i = 0; i < count; ++i) {
            // Lays the rules out 100 to a row, 3 long on a pitch of 5, so that none touch. The
            // last one, i = 10000, starts at x = 10, y = 710.
            const int x = 10 + (i % 100) * 5, y = 10 + (i / 100) * 7;
            content += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 3) + " " +
                       std::to_string(y) + " l S\n";
        }
        const eng::Page* p = open_page(content);
        ASSERT_NE(p, nullptr);
        oc::Page page = page_for(p);
        oc::Document doc;
        // Must run first, since the flag read below is set here; only an unflagged page goes on to
        // get_page_paths.
        PdfPageContent::get_page_images(page, doc, true, true, nullptr);
        EXPECT_EQ(page.too_many_paths, count > 10000) << count;
        // A flagged page carries its rules as one whole-page image instead.
        EXPECT_EQ(page.images.size(), count > 10000 ? 1u : 0u) << count;
        if (!page.too_many_paths) {
            PdfPageContent::get_page_paths(page, nullptr, nullptr, false);
            EXPECT_FALSE(page.paths.line_segments.empty());
        }
        // Closes the document of this count before the next round opens another one.
        PDFManager::close_document();
    }
}

// Follows one source from paint order to its fragments. The blue fill is source 1 and the stroked
// rectangle source 2, while paint order counts from 0, so the rectangle has order 1.
TEST_F(PathCollectTest, StrokedRectangleReachesThePageAsFourFragmentsOfItsSource) {
    const eng::Page* p = open_page("0 0 1 rg 20 20 40 40 re f 2 w 100 100 200 50 re S");
    ASSERT_NE(p, nullptr);
    auto index = PDFManager::create_page_object_index({});
    ASSERT_NE(index, nullptr);
    oc::Page page = page_for(p);
    PathSourceLineageLedger ledger;
    PdfPageContent::get_page_paths(page, index.get(), &ledger, true);
    ASSERT_EQ(page.paths.shapes.size(), 1u);
    EXPECT_EQ(page.paths.shapes[0].shape_type, oc::kShapeRectangle);
    EXPECT_EQ(page.paths.shapes[0].fragment_count, 1u);
    EXPECT_EQ(page.paths.shapes[0].has_paint_order, 1);
    ASSERT_EQ(page.paths.line_segments.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const PathObject& l = page.paths.line_segments[i];
        EXPECT_EQ(l.source_id, 2u);
        EXPECT_EQ(l.fragment_index, i);
        EXPECT_EQ(l.fragment_count, 4u);
        EXPECT_EQ(l.has_paint_order, 1);
        EXPECT_EQ(l.min_paint_order, 1);
    }
    EXPECT_TRUE(ledger.drop_events().empty());
    // The summary is keyed by source id. Source 2 is complete here with fragments 0 to 3 of 4
    // present and no drop recorded against it.
    const auto summary = quarnel::base::PDFPathUtils::summarize_source_fragments(page.paths, ledger);
    EXPECT_TRUE(summary.at(2).complete);
}

TEST_F(PathCollectTest, ClippedAwayAndBackdropPathsAreDroppedWithTheirReasons) {
    // A white sheet painted first, a rule, a path its clip removes entirely, and a white box
    // painted after the text.
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    // Source ids follow painting: sheet 1, rule 2, clipped fill 3. The rectangle that only sets
    // the clip takes no id.
    const eng::Page* p = open_page(
        "1 1 1 rg 0 0 612 792 re f 0 g 1 w 50 700 m 300 700 l S "
        "q 0 0 10 10 re W n 0 0 1 rg 100 100 50 50 re f Q "
        "BT /F1 12 Tf 50 650 Td (Text) Tj ET 1 1 1 rg 300 300 100 100 re f",
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>", &b);
    ASSERT_NE(p, nullptr);
    auto index = PDFManager::create_page_object_index({});
    ASSERT_NE(index, nullptr);
    oc::Page page = page_for(p);
    oc::Document doc;
    PDFManager::get_page_text(page, doc);
    // The text has to be read and given its source order before the paths are collected, so that a
    // white box painted after it can be told from a sheet beneath it.
    PDFManager::attach_page_text_source_order(page, *index);
    PathSourceLineageLedger ledger;
    PdfPageContent::get_page_paths(page, index.get(), &ledger, true);
    ASSERT_EQ(page.paths.line_segments.size(), 1u);
    ASSERT_EQ(page.paths.shapes.size(), 1u);  // the late white box is kept
    EXPECT_EQ(page.paths.shapes[0].bounds.left, 300.0f);
    // Events come in the order of the steps that drop paths, not in paint order: the clipped
    // source 3 is recorded before the sheet, source 1.
    ASSERT_EQ(ledger.drop_events().size(), 2u);
    EXPECT_EQ(ledger.drop_events()[0].source_id, 3u);  // clipped away
    EXPECT_EQ(ledger.drop_events()[0].reason, quarnel::base::kDropExtraction);
    EXPECT_EQ(ledger.drop_events()[1].source_id, 1u);  // the sheet
    EXPECT_EQ(ledger.drop_events()[1].reason, quarnel::base::kDropNotKept);

    // Without backdrop dropping (and without an index) the sheet stays.
    oc::Page plain = page_for(p);
    PdfPageContent::get_page_paths(plain, nullptr, nullptr, false);
    // The sheet and the late box remain. The clipped fill is gone even here, so its removal does
    // not depend on the backdrop switch.
    EXPECT_EQ(plain.paths.shapes.size(), 2u);
    EXPECT_EQ(plain.paths.shapes[0].has_paint_order, 0);
}

// A rule of width 0 reaches neither list, yet leaves one drop event with a reason of its own, so
// it can be told from a path lost to clipping.
TEST_F(PathCollectTest, ZeroWidthRuleIsRecordedAsSuch) {
    const eng::Page* p = open_page("0 w 0 0 1 RG 50 500 m 300 500 l S");
    ASSERT_NE(p, nullptr);
    auto index = PDFManager::create_page_object_index({});
    oc::Page page = page_for(p);
    PathSourceLineageLedger ledger;
    PdfPageContent::get_page_paths(page, index.get(), &ledger, false);
    EXPECT_TRUE(page.paths.line_segments.empty());
    EXPECT_TRUE(page.paths.shapes.empty());
    ASSERT_EQ(ledger.drop_events().size(), 1u);
    EXPECT_EQ(ledger.drop_events()[0].reason, quarnel::base::kDropZeroWidthLine);
}

}  // namespace
