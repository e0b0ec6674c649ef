// Engine start and stop, the thread's document, page loading and the analysis image.

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "document_test_support.h"
#include "fonts/font_data_base.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
using quarnel::base::ScopedPdfDocument;
using namespace document_test;

// Starting the engine here does nothing when it already runs, and no test using this fixture stops
// it. What is undone after each test is the thread's document. TearDown runs before the fixture's
// members are destroyed, so the document is closed while dir still exists.
class PdfManagerTest : public ::testing::Test {
protected:
    void SetUp() override { PDFManager::init(); }
    void TearDown() override { PDFManager::close_document(); }
    TempDir dir;
};

// Uses no fixture, because the test drives the start and stop itself. In the checks below,
// engine_state() reads 0 when stopped or after a failed start, and 2 when running. The order
// matters: a stopped engine, then a failed start, then a real one, then the font catalogue, then
// concurrent starts.
TEST(PdfEngineLifecycle, StartStopAndRecoveryFromFailedStart) {
    // An earlier test may have left the engine running, so it is stopped first; the second release
    // then meets an engine that is already stopped.
    PDFManager::release();
    EXPECT_EQ(PDFManager::engine_state(), 0);
    PDFManager::release();  // without a start: nothing happens
    EXPECT_EQ(PDFManager::engine_state(), 0);

    // Other tests may have started the engine layer directly; stop it so the next start is real.
    quarnel::engine::release();
    // The engine layer keeps a state of its own besides the manager's. If it were still running,
    // the failure requested next would not be met by a real start, so the test ends here in that
    // case.
    ASSERT_EQ(quarnel::engine::state(), quarnel::engine::EngineState::NotStarted);

    // A start that fails must not leave the state busy: the next caller starts the engine.
    quarnel::engine::testing::fail_next_start();
    // This start uses up the requested failure and puts the state back to 0. The next init()
    // therefore makes a fresh attempt and reaches 2.
    PDFManager::init();
    EXPECT_EQ(PDFManager::engine_state(), 0);
    PDFManager::init();
    EXPECT_EQ(PDFManager::engine_state(), 2);
    PDFManager::init();  // already started
    EXPECT_EQ(PDFManager::engine_state(), 2);

    // The catalogue of installed fonts lives as long as the engine runs, and is scanned anew by
    // the next start.
    const std::size_t fonts = olvan::font::FontDataBase::get_instance().font_infos.size();
    PDFManager::release();
    EXPECT_EQ(PDFManager::engine_state(), 0);
    // A catalogue with a holder survives a release, as a later test shows, so the emptiness
    // checked next can be expected only when nobody holds it.
    ASSERT_EQ(quarnel::base::FontCatalogueUse::holders(), 0);
    EXPECT_TRUE(olvan::font::FontDataBase::get_instance().font_infos.empty());
    PDFManager::init();
    // Compares the number of fonts found by two scans, so the set of installed fonts must stay the
    // same while the test runs.
    EXPECT_EQ(olvan::font::FontDataBase::get_instance().font_infos.size(), fonts);
    PDFManager::release();
    // Concurrent starts start the engine once and all return with it running.
    std::vector<std::thread> threads;
    // Atomic because four threads add to it. A thread counts itself when the state is 2 on return
    // from init(), so a call that returned while another thread was still starting the engine
    // would leave the total below 4.
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            PDFManager::init();
            if (PDFManager::engine_state() == 2) ++started;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(started.load(), 4);
}

// The two threads take turns through stage: 1 means the other thread has its document open, 2
// means this thread has released the engine. The page is therefore loaded and drawn strictly after
// the release.
TEST(PdfEngineLifecycle, ReleaseLeavesOtherThreadsDocumentsUsable) {
    PDFManager::init();
    TempDir dir;
    const std::string path = dir.file("two.pdf");
    ASSERT_TRUE(write_pages(path, 2));

    // The stage counter is atomic because both threads poll it. The two plain results below need
    // no such care: the other thread writes them and this one reads them after join().
    std::atomic<int> stage{0};
    bool page_ok = false;
    int rendered_cols = 0;
    std::thread other([&] {
        ASSERT_EQ(PDFManager::load_document(path, ""), 0);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        // The engine was released meanwhile; this thread's document must still work.
        page_ok = PDFManager::load_page(1, false) != nullptr;
        // Width comes first, so asking for 50 by 60 gives an image of 50 columns.
        rendered_cols = PDFManager::render_page_image(50, 60, false).cols;
        PDFManager::close_document();
    });
    while (stage.load() != 1) std::this_thread::yield();
    PDFManager::release();
    // The state drops to 0 at once even though another thread still has a document open. A state
    // of 0 therefore does not mean that open documents have stopped working.
    EXPECT_EQ(PDFManager::engine_state(), 0);
    stage = 2;
    other.join();
    EXPECT_TRUE(page_ok);
    EXPECT_EQ(rendered_cols, 50);
    // Leaves the engine running again for whatever test comes next.
    PDFManager::init();
}

// A document counts as a user of the font catalogue both while it is the thread's current one and
// after it has been taken out. Stages: 1 opened, -1 failed to open, 2 first release done, 3
// document taken, 4 second start and release done, 5 document gone.
TEST(PdfEngineLifecycle, ReleaseKeepsTheFontCatalogueWhileAnotherThreadConverts) {
    PDFManager::init();
    // Held by reference so that each later size() reads the live catalogue; a copy would keep its
    // fonts whatever a release did.
    const auto& catalogue = olvan::font::FontDataBase::get_instance().font_infos;
    const std::size_t fonts = catalogue.size();
    // With no fonts at all, a cleared catalogue and a kept one would look the same, and the
    // comparisons below would prove nothing.
    ASSERT_GT(fonts, 0u);
    TempDir dir;
    const std::string path = dir.file("two.pdf");
    ASSERT_TRUE(write_pages(path, 2));

    // The other thread opens its document, then keeps it past the intake as a conversion does.
    std::atomic<int> stage{0};
    std::size_t fonts_seen_after_release = 0;
    std::thread other([&] {
        // A failed open is reported as -1 instead of being left silent, since the main thread is
        // waiting for the stage to change and would otherwise wait forever.
        if (PDFManager::load_document(path, "") != 0) {
            stage = -1;
            return;
        }
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        fonts_seen_after_release = catalogue.size();
        {
            // The braces set the lifetime: the taken document is closed at the end of this block,
            // before the thread ends. That is what lets the main thread expect no holders after
            // join().
            quarnel::base::ScopedPdfDocument kept = PDFManager::take_document();
            stage = 3;
            while (stage.load() != 4) std::this_thread::yield();
            // Keeps the smaller of the two readings, so a catalogue emptied at either point shows
            // up in the single comparison made after join().
            fonts_seen_after_release = std::min(fonts_seen_after_release, catalogue.size());
        }
        stage = 5;
    });
    while (stage.load() < 1 && stage.load() != -1) std::this_thread::yield();
    ASSERT_EQ(stage.load(), 1);
    PDFManager::release();
    EXPECT_EQ(catalogue.size(), fonts);  // left for the open document
    stage = 2;
    while (stage.load() != 3) std::this_thread::yield();
    // A start while the kept document lives does not rebuild the catalogue, a release keeps it.
    PDFManager::init();
    PDFManager::release();
    EXPECT_EQ(catalogue.size(), fonts);
    stage = 4;
    other.join();
    EXPECT_EQ(fonts_seen_after_release, fonts);
    // With no document left, a start scans the catalogue again and a release clears it.
    EXPECT_EQ(quarnel::base::FontCatalogueUse::holders(), 0);
    PDFManager::init();
    EXPECT_EQ(catalogue.size(), fonts);
    PDFManager::release();
    EXPECT_TRUE(catalogue.empty());
    PDFManager::init();
}

// Every refused open has the same outcome: code 2, no pages, no document and a single log line
// naming the reason. The cases differ in that reason alone.
TEST_F(PdfManagerTest, BadInputGivesFailureAndOneLogLine) {
    const std::string not_pdf = dir.file("plain.pdf");
    { std::ofstream(not_pdf) << "this is not a PDF at all\n"; }
    const std::string locked = dir.file("locked.pdf");
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(locked, qel_fixtures::kUserPassword));
    struct Case {
        std::string name, path, password, message;
    };
    const std::vector<Case> cases = {
        {"missing file", dir.file("missing.pdf"), "", "reason=file not found"},
        {"not a pdf", not_pdf, "", "reason=damaged or not a PDF"},
        {"wrong password", locked, "wrong", "reason=encrypted, wrong password"},
        {"empty password", locked, "", "reason=encrypted, a password is needed"},
        {"empty path", "", "", "Open PDF skipped. reason=empty_path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that the counts below belong to one open and not to the cases
        // before it.
        LogCapture log;
        EXPECT_EQ(PDFManager::load_document(c.path, c.password), 2);
        EXPECT_EQ(PDFManager::get_page_count(), 0);
        EXPECT_EQ(PDFManager::get_document(), nullptr);
        EXPECT_EQ(log.matching(c.message).size(), 1u);
        // The check above finds the right reason once; this one counts every line about opening a
        // PDF, so an extra message with another text would fail here.
        EXPECT_EQ(log.matching("Open PDF").size(), 1u);
    }
    // The same file opens with the right password, which shows that the refusals above came from
    // the password and not from a damaged file.
    EXPECT_EQ(PDFManager::load_document(locked, "user"), 0);
    EXPECT_EQ(PDFManager::get_page_count(), qel_fixtures::kHeadingsPages);
}

TEST_F(PdfManagerTest, TruncatedFileHasNoPageToLoad) {
    // Repair opens what is left, which names no page: the first page is refused with a warning.
    const std::string path = dir.file("truncated.pdf");
    ASSERT_TRUE(qel_fixtures::write_truncated_pdf(path));
    LogCapture log;
    // The 0 returned here means success and is not a page count: the open succeeds and the
    // document still has no pages. Callers have to check both before loading a page.
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    EXPECT_EQ(PDFManager::get_page_count(), 0);
    EXPECT_EQ(PDFManager::load_page(0, true), nullptr);
    EXPECT_EQ(log.matching("Load page skipped. requested_page=1, page_count=0").size(), 1u);
    PDFManager::close_document();
}

// Pages are loaded by a zero-based index, while get_current_page_index() and the log messages
// count from 1: loading index 0 reports page 1, and asking for index -1 is logged as page 0.
TEST_F(PdfManagerTest, PageLoadingRangeSizeAndBox) {
    const std::string path = dir.file("boxes.pdf");
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec plain;
    plain.width = 300;
    plain.height = 400;
    b.add_page(plain);
    quarnel::engine::PdfBuilder::PageSpec cropped;
    // These are corners, not a position and a size: the visible width is 210 - 10 = 200 and the
    // height 320 - 20 = 300.
    cropped.crop_box = quarnel::engine::Rect{10, 20, 210, 320};
    b.add_page(cropped);
    ASSERT_TRUE(b.write(path));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    ASSERT_EQ(PDFManager::get_page_count(), 2);

    LogCapture log;
    // The nearest bad indices on both sides: one before the first page, and one past the last,
    // since two pages have indices 0 and 1.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(PDFManager::load_page(bad, false), nullptr);
    }
    const auto skipped = log.matching("Load page skipped.", 2);
    ASSERT_EQ(skipped.size(), 2u) << ::testing::PrintToString(log.all());
    // Page numbers in messages are 1-based.
    EXPECT_EQ(log.matching("Load page skipped. requested_page=0, page_count=2").size(), 1u)
        << ::testing::PrintToString(skipped);
    EXPECT_EQ(log.matching("Load page skipped. requested_page=3, page_count=2").size(), 1u);

    ASSERT_NE(PDFManager::load_page(0, true), nullptr);
    EXPECT_FLOAT_EQ(PDFManager::get_page_width(), 300.0f);
    EXPECT_FLOAT_EQ(PDFManager::get_page_height(), 400.0f);
    EXPECT_EQ(PDFManager::get_current_page_index(), 1);
    EXPECT_EQ(PDFManager::get_page_rect(), (std::array<float, 4>{0, 0, 300, 400}));
    // Closing the page clears its size, pointer and image but keeps the document, so the second
    // page can be loaded below without opening the file again.
    PDFManager::close_page();
    EXPECT_EQ(PDFManager::get_page_width(), 0.0f);
    EXPECT_EQ(PDFManager::get_page(), nullptr);
    EXPECT_TRUE(PDFManager::get_page_hd_image().empty());

    ASSERT_NE(PDFManager::load_page(1, true), nullptr);
    // The rectangle keeps the crop box's own corners and is not moved to start at zero, so code
    // that places things on the page must take the 10 and 20 into account.
    EXPECT_EQ(PDFManager::get_page_rect(), (std::array<float, 4>{10, 20, 210, 320}));
    EXPECT_FLOAT_EQ(PDFManager::get_page_width(), 200.0f);
    EXPECT_EQ(PDFManager::get_current_page_index(), 2);

    // Without a document no page loads.
    PDFManager::close_document();
    EXPECT_EQ(PDFManager::load_page(0, false), nullptr);
}

TEST_F(PdfManagerTest, AnalysisImageSizeRule) {
    struct Case {
        double w, h;
        int cols, rows;
    };
    // The shorter side is cut down, not rounded: 612 * 1536 / 792 is about 1186.9 and gives 1186.
    // Turning the page swaps the two numbers.
    const std::vector<Case> cases = {
        {612, 792, 1186, 1536},  // the longer side becomes 1536 pixels
        {792, 612, 1536, 1186},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Both cases write to the same path, so the document is closed at the end of each pass,
        // before the file is replaced.
        const std::string path = dir.file("size.pdf");
        ASSERT_TRUE(write_single_page(path, "0 1 0 rg 0 0 50 50 re f", "", c.w, c.h));
        ASSERT_EQ(PDFManager::load_document(path, ""), 0);
        ASSERT_NE(PDFManager::load_page(0, true), nullptr);
        const cv::Mat& image = PDFManager::get_page_hd_image();
        EXPECT_EQ(image.cols, c.cols);
        EXPECT_EQ(image.rows, c.rows);
        if (!image.empty()) {
            EXPECT_EQ(image.type(), CV_8UC3);
            EXPECT_EQ(image.data, PDFManager::get_page_hd_image().data);  // cached
            // The factor is pixels per page point, not relative to the cached image: 792 points
            // times 2048 / 792 is 2048. Floating-point error can land just under that and be cut
            // to 2047, so both are accepted.
            const cv::Mat scaled = PDFManager::get_page_hd_image(2048.0f / 792.0f);
            const int longer = std::max(scaled.cols, scaled.rows);
            EXPECT_TRUE(longer == 2047 || longer == 2048) << longer;
        }
        // A width of zero gives an empty image, so callers can test for empty() here.
        EXPECT_TRUE(PDFManager::render_page_image(0, 10, false).empty());
        PDFManager::close_document();
    }
}

// An image opened directly acts as the current page, with a size and page number 1, yet the page
// count stays 0. A count of 0 therefore does not prove that nothing is loaded.
TEST_F(PdfManagerTest, ImageSourceAndScaledCopies) {
    const std::string path = dir.file("photo.png");
    // OpenCV takes rows before columns, so this picture is 60 wide and 40 high. The sizes compared
    // further down use cv::Size, which puts the width first.
    cv::Mat pixels(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(cv::imwrite(path, pixels));
    ASSERT_EQ(PDFManager::load_document(path), 0);
    EXPECT_EQ(PDFManager::get_page_count(), 0);
    EXPECT_EQ(PDFManager::get_page_width(), 60.0f);
    EXPECT_EQ(PDFManager::get_page_height(), 40.0f);
    EXPECT_EQ(PDFManager::get_page_rect(), (std::array<float, 4>{0, 0, 60, 40}));
    EXPECT_EQ(PDFManager::get_current_page_index(), 1);

    // At scale 1 the result shares its pixels with the stored image, so writing into it would
    // change the stored one too.
    const cv::Mat same = PDFManager::get_page_hd_image(1.0f);
    EXPECT_EQ(same.data, PDFManager::get_page_hd_image().data);
    EXPECT_EQ(PDFManager::get_page_hd_image(0.5f).size(), cv::Size(30, 20));
    EXPECT_EQ(PDFManager::get_page_hd_image(2.0f).size(), cv::Size(120, 80));

    LogCapture log;
    // A failed open also drops the image that was loaded before it, as the empty image below
    // shows.
    EXPECT_EQ(PDFManager::load_document(dir.file("missing.png")), 2);
    EXPECT_EQ(log.matching("Open image failed.").size(), 1u);
    EXPECT_TRUE(PDFManager::get_page_hd_image().empty());
}

TEST_F(PdfManagerTest, PageThatFailsToLoad) {
    // The page tree names a second page that does not exist.
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec blank;
    const int p1 = b.add_page(blank);
    // This page object exists, but its contents and resources point at object numbers the test
    // never adds. The 8888 in the list below has no object behind it at all.
    const int broken = b.add_object("<< /Type /Page /Parent " + std::to_string(b.pages_root()) +
                                    " 0 R /MediaBox [0 0 10 10] /Contents 9999 0 R /Resources 424242 0 R >>");
    b.set_pages_kids_override("[" + std::to_string(p1) + " 0 R " + std::to_string(broken) + " 0 R 8888 0 R]");
    const std::string path = dir.file("broken-page.pdf");
    ASSERT_TRUE(b.write(path));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    LogCapture log;
    int failures = 0;
    // Runs one index past the end on purpose: whatever number of pages the engine counts in this
    // damaged tree, the last request is out of range, so at least one load fails.
    for (int i = 0; i < PDFManager::get_page_count() + 1; ++i) {
        const auto* page = PDFManager::load_page(i, true);
        if (page == nullptr) {
            ++failures;
            continue;
        }
        PDFManager::get_page_hd_image();
        PDFManager::close_page();
    }
    EXPECT_GE(failures, 1);
    log.matching("Load page", static_cast<std::size_t>(failures) + 1);
    // A page can be refused as out of range or fail while loading. The two messages are added up
    // because the test does not fix which one a broken page gets, just that every failure is
    // logged once.
    EXPECT_EQ(
        static_cast<int>(log.matching("Load page failed.", 0).size() + log.matching("Load page skipped.", 0).size()),
        failures);
}

TEST_F(PdfManagerTest, OpeningAnotherDocumentClosesTheFirst) {
    const std::string one = dir.file("one.pdf"), three = dir.file("three.pdf");
    ASSERT_TRUE(write_pages(one, 1));
    ASSERT_TRUE(write_pages(three, 3));
    ASSERT_EQ(PDFManager::load_document(three, ""), 0);
    // Loads the third page, an index the one-page file does not have. If the page outlived its
    // document, get_page() below would still return it.
    ASSERT_NE(PDFManager::load_page(2, true), nullptr);
    ASSERT_EQ(PDFManager::load_document(one, ""), 0);
    EXPECT_EQ(PDFManager::get_page_count(), 1);
    EXPECT_EQ(PDFManager::get_page(), nullptr);
    // A failed open leaves no document either.
    EXPECT_EQ(PDFManager::load_document(dir.file("none.pdf"), ""), 2);
    EXPECT_EQ(PDFManager::get_document(), nullptr);
    EXPECT_EQ(PDFManager::get_page_count(), 0);
}

TEST_F(PdfManagerTest, TakeDocumentAndScopedOwnership) {
    {
        // With nothing open the result is an empty holder that tests as false, so callers check it
        // before using get().
        ScopedPdfDocument none = PDFManager::take_document();
        EXPECT_FALSE(none);
    }
    const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf");
    ASSERT_TRUE(write_pages(a, 1));
    ASSERT_TRUE(write_pages(b, 2));
    ASSERT_EQ(PDFManager::load_document(a, ""), 0);
    ASSERT_NE(PDFManager::load_page(0, true), nullptr);
    PDFManager::get_page_hd_image();
    // Ownership moves out of the manager. The holder keeps the document usable, while the manager
    // is left without page count, page or image, just as after a close.
    ScopedPdfDocument held = PDFManager::take_document();
    ASSERT_TRUE(held);
    EXPECT_EQ(held.get().page_count(), 1);
    EXPECT_EQ(PDFManager::get_page_count(), 0);
    EXPECT_EQ(PDFManager::get_page(), nullptr);
    EXPECT_TRUE(PDFManager::get_page_hd_image().empty());

    ASSERT_EQ(PDFManager::load_document(b, ""), 0);
    ScopedPdfDocument other = PDFManager::take_document();
    // Taken while both documents are open, and compared as a difference, so documents held
    // elsewhere do not matter. The assignment closes one of the two and the count falls by 1.
    const int open_before = quarnel::engine::open_document_count();
    held = std::move(other);  // closes A, holds B
    EXPECT_EQ(quarnel::engine::open_document_count(), open_before - 1);
    EXPECT_TRUE(held);
    EXPECT_FALSE(other);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(held.get().page_count(), 2);
    // An assignment that closed its old document before taking over the new one would destroy its
    // own document here.
    held = std::move(held);  // self-assignment keeps the document
    EXPECT_TRUE(held);
}

TEST_F(PdfManagerTest, FontManagerClearKeepsDefaultFont) {
    font::FontManager manager;
    manager.default_font.family_name = "Fallback";
    manager.page_fonts["pdf-font-object:3"].push_back(olvan::common::FontInfo{});
    manager.clear();
    EXPECT_TRUE(manager.page_fonts.empty());
    EXPECT_EQ(manager.default_font.family_name, "Fallback");
    // Closing the document clears the thread's manager as well.
    PDFManager::get_font_manager_ref().page_fonts["pdf-font-object:4"].push_back(olvan::common::FontInfo{});
    PDFManager::close_document();
    EXPECT_TRUE(PDFManager::get_font_manager_ref().page_fonts.empty());
}

TEST_F(PdfManagerTest, FontManagerMovesOut) {
    auto& manager = PDFManager::get_font_manager_ref();
    manager.page_fonts["pdf-font-object:7"].push_back(olvan::common::FontInfo{});
    // Despite its plain getter name, this call empties the thread's manager: the collected fonts
    // go to the caller. Use the reference version just to look at them.
    font::FontManager moved = PDFManager::get_font_manager();
    EXPECT_EQ(moved.page_fonts.size(), 1u);
    EXPECT_TRUE(PDFManager::get_font_manager_ref().page_fonts.empty());
    EXPECT_NE(PDFManager::get_ft_library(), nullptr);
    // Repeated calls return the same library handle, not a new one each time.
    EXPECT_EQ(PDFManager::get_ft_library(), PDFManager::get_ft_library());
}

TEST_F(PdfManagerTest, ObjectToPageMapSurvivesCyclicPageTree) {
    // Pages: root -> [node -> [p1, p2], p3], and node's Kids also point back at node and root.
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec blank;
    const int p1 = b.add_page(blank), p2 = b.add_page(blank), p3 = b.add_page(blank);
    // An object number is reserved before the object is written, because the node's own list of
    // kids has to name it.
    const int node = b.reserve();
    const int root = b.pages_root();
    b.set_object(node, "<< /Type /Pages /Parent " + std::to_string(root) + " 0 R /Kids [" + std::to_string(p1) +
                           " 0 R " + std::to_string(node) + " 0 R " + std::to_string(p2) + " 0 R " +
                           std::to_string(root) + " 0 R] /Count 2 >>");
    b.set_pages_kids_override("[" + std::to_string(node) + " 0 R " + std::to_string(p3) + " 0 R " +
                              std::to_string(node) + " 0 R]");
    const std::string path = dir.file("cyclic.pdf");
    ASSERT_TRUE(b.write(path));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);

    olvan::common::Document doc;
    PDFManager::get_obj_page_map_for_document(doc);
    // The walk goes into node and gives p1 index 0 and p2 index 1, passing over the links back to
    // node and root. Then p3 gets 2, and the second mention of node adds nothing.
    ASSERT_EQ(doc.page_index_by_object.size(), 3u);
    EXPECT_EQ(doc.page_index_by_object.at(p1), 0);
    EXPECT_EQ(doc.page_index_by_object.at(p2), 1);
    EXPECT_EQ(doc.page_index_by_object.at(p3), 2);
}

TEST_F(PdfManagerTest, ObjectToPageMapNestedKidsDepthFirst) {
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec blank;
    // The pages are created in one order and listed in another, so an index taken from the object
    // number would be wrong: the tree is walked as p2, p1, p3.
    const int p1 = b.add_page(blank), p2 = b.add_page(blank), p3 = b.add_page(blank);
    // Both numbers are needed up front, since inner names outer as its parent and outer names
    // inner among its kids.
    const int inner = b.reserve(), outer = b.reserve();
    const int root = b.pages_root();
    // An intermediate node without /Type is still recognised by its Kids.
    b.set_object(inner,
                 "<< /Parent " + std::to_string(outer) + " 0 R /Kids [" + std::to_string(p2) + " 0 R] /Count 1 >>");
    b.set_object(outer, "<< /Type /Pages /Parent " + std::to_string(root) + " 0 R /Kids [" + std::to_string(inner) +
                            " 0 R " + std::to_string(p1) + " 0 R] /Count 2 >>");
    b.set_pages_kids_override("[" + std::to_string(outer) + " 0 R " + std::to_string(p3) + " 0 R]");
    const std::string path = dir.file("nested.pdf");
    ASSERT_TRUE(b.write(path));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    olvan::common::Document doc;
    doc.page_index_by_object[999] = 5;  // entries already present stay
    PDFManager::get_obj_page_map_for_document(doc);
    EXPECT_EQ(doc.page_index_by_object.at(999), 5);
    // The numbering goes on from the number of entries already in the map: with one present, the
    // pages get 1, 2 and 3. The stored value 5 plays no part. A caller who wants indices from 0
    // must pass an empty map.
    EXPECT_EQ(doc.page_index_by_object.at(p2), 1);
    EXPECT_EQ(doc.page_index_by_object.at(p1), 2);
    EXPECT_EQ(doc.page_index_by_object.at(p3), 3);
}

}  // namespace

namespace {

// A caller that only draws pages turns off the collection of page fonts: loading a page then
// builds neither its text page nor its fonts; by default both are built as before.
TEST_F(PdfManagerTest, PageFontsAreCollectedUnlessTurnedOff) {
    const std::string path = dir.file("text.pdf");
    ASSERT_TRUE(write_single_page(path, "BT /F1 12 Tf 72 700 Td (Hello) Tj ET",
                                  "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);

    PDFManager::set_collect_page_fonts(false);
    const quarnel::engine::Page* page = PDFManager::load_page(0, true);
    // Switched back before the page is checked, because a failing ASSERT leaves the test at once
    // and would keep font collection off for later tests.
    PDFManager::set_collect_page_fonts(true);
    ASSERT_NE(page, nullptr);
    // Being scanned means here that the page's contents have been run, not that the page is a
    // picture: the same text page reports true once its fonts are collected.
    EXPECT_FALSE(page->is_scanned());
    EXPECT_TRUE(PDFManager::get_font_manager_ref().page_fonts.empty());

    page = PDFManager::load_page(0, true);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->is_scanned());
}

}  // namespace

namespace {

// A page's contents are run once for everything read of its text and objects: the page fonts
// collected on loading run them, and the page's runs, its reading direction and its objects all
// come from that same run. Loading the page again runs them again, once.
TEST_F(PdfManagerTest, PageTextFontsAndObjectsComeFromOneRunOfTheContents) {
    const std::string path = dir.file("text.pdf");
    ASSERT_TRUE(write_single_page(path, "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (world) Tj ET 72 600 200 1 re f",
                                  "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    olvan::common::Document document;
    // The second round shows that loading again starts afresh: a page that kept its earlier run
    // would add 0 to the counter instead of 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The counter is compared with its value at the start of the round, because earlier tests
        // and the first round have already added to it.
        const std::uint64_t before = quarnel::engine::testing::page_scans();
        const quarnel::engine::Page* page = PDFManager::load_page(0, true);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(quarnel::engine::testing::page_scans() - before, 1u);  // for the page fonts
        olvan::common::Page model;
        PDFManager::get_page_text(model, document);
        ASSERT_FALSE(model.spans.empty());
        std::vector<olvan::common::Object> regions;
        EXPECT_EQ(PDFManager::cal_orietation(model.spans, regions), 1);
        EXPECT_FALSE(PDFManager::is_image_page());
        EXPECT_FALSE(page->objects().objects.empty());
        EXPECT_FALSE(page->text_page().chars.empty());
        // Still one run after the text, direction, image check, objects and characters have been
        // read. If any of them ran the contents again, the difference would be 2 or more.
        EXPECT_EQ(quarnel::engine::testing::page_scans() - before, 1u);
    }
}

}  // namespace
