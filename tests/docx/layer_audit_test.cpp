// Layer arbitration weighs the text frames with the boxes the page's Word layout gives them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/word/format/docx.h"
#include "model/convert_options.h"
#include "utils/logger.h"

using namespace quarnel::conversion::docx;
namespace fs = std::filesystem;

namespace {

// One text frame's id and vertical extent. Both sides of the comparison use it: the boxes read
// from the log and those taken from the anchor predictions.
struct FrameBox {
    std::string id;
    double top = 0, bottom = 0;
};

}  // namespace

TEST(LayerArbitration, WeighsTextFramesWithTheirBoxesAfterTheWordLayout) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    // A page of numbered code listings: their frames come out lower in Word than at the source.
    const fs::path source = fs::path(QEL_TEST_DATA_DIR) / "tex-numbered-listing.pdf";

    // The observer captures this mutex and the vector by reference, so it must be unset before
    // they go out of scope.
    std::mutex m;
    std::vector<FrameBox> weighed;
    quarnel::detail::set_log_line_observer([&](const std::string& line) {
        const auto at = line.find("layer-audit-frame ");
        if (at == std::string::npos) return;
        char id[128] = {0};
        double left = 0, top = 0, right = 0, bottom = 0;
        int page = 0;
        // The width 127 leaves room in id for the terminating null. Only a line that yields all 6
        // fields counts; one cut short after top gives 4 and is dropped.
        if (std::sscanf(line.c_str() + at, "layer-audit-frame page=%d id=%127s left=%lf top=%lf right=%lf bottom=%lf",
                        &page, id, &left, &top, &right, &bottom) == 6) {
            std::lock_guard<std::mutex> lock(m);
            weighed.push_back({id, top, bottom});
        }
    });
    const quarnel::LogLevel level = quarnel::get_log_level();
    quarnel::shutdown_logger();
    quarnel::set_log_level(quarnel::LogLevel::Debug);
    setenv("QELPDF_DOCX_LAYER_AUDIT", "1", 1);

    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    Docx word(source.string(), "", (dir.path / "listing.docx").string(), options);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    ASSERT_EQ(word.process_pages(), 0);
    ASSERT_EQ(word.prepare_document_for_save(), 0);

    unsetenv("QELPDF_DOCX_LAYER_AUDIT");
    // Unhooking the observer comes before weighed is read below, where the lock is no longer
    // taken.
    quarnel::detail::set_log_line_observer({});
    quarnel::shutdown_logger();
    quarnel::set_log_level(level);

    // The frames the body is predicted to hold, measured after the page's Word layout.
    std::vector<FrameBox> final_frames;
    for (const WordAnchorBarrierPredictionRecord& p : word.get_source_page_states()[0].anchor_predictions) {
        if (p.kind == kAnchorTextFrame || p.kind == kAnchorVerticalTextFrame) {
            final_frames.push_back({p.id, p.rect.top, p.rect.bottom});
        }
    }
    // Without this check, two empty lists would agree and the loop would pass having compared
    // nothing.
    ASSERT_FALSE(final_frames.empty());
    // This has to be an ASSERT, since the loop indexes both lists with the same k.
    ASSERT_EQ(weighed.size(), final_frames.size());
    for (std::size_t k = 0; k < final_frames.size(); ++k) {
        // Frames are matched by position, so the log must name them in the order of the
        // predictions.
        EXPECT_EQ(weighed[k].id, final_frames[k].id);
        // The logged value has been through text, hence a tolerance: 100.004 matches 100, while
        // 100.02 fails.
        EXPECT_NEAR(weighed[k].top, final_frames[k].top, 0.01) << final_frames[k].id;
        EXPECT_NEAR(weighed[k].bottom, final_frames[k].bottom, 0.01) << final_frames[k].id;
    }
}
