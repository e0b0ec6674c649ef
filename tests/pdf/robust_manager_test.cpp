// The thread's page reader on pages whose declared size no pixel count can hold.

#include <string>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
using namespace document_test;

// A side beyond any int (a /MediaBox of four billion points) cannot frame a page: the page is
// given a sound box (here Letter, which holds its content) and gets its analysis image; no size
// is converted out of range on the way.
TEST(RobustPdfManager, OversizedPagesAreGivenASoundBox) {
    PDFManager::init();
    TempDir dir;
    const struct {
        const char* name;
        std::string box;
    } cases[] = {
        {"wide", "/MediaBox [-2147483648 0 2147483647 10]"},
        {"tall", "/MediaBox [0 -2147483648 10 2147483647]"},
        {"both", "/MediaBox [-2147483648 -2147483648 2147483647 2147483647]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarnel::engine::PdfBuilder b;
        quarnel::engine::PdfBuilder::PageSpec page;
        page.content = "0 0 1 rg 0 0 5 5 re f";
        page.raw_media_box = c.box.substr(std::string("/MediaBox ").size());
        b.add_page(page);
        const std::string path = dir.file("big.pdf");
        ASSERT_TRUE(b.write(path));
        ASSERT_EQ(PDFManager::load_document(path, ""), 0);
        ASSERT_NE(PDFManager::load_page(0, true), nullptr);
        EXPECT_FLOAT_EQ(PDFManager::get_page_width(), 612.0f);
        EXPECT_FLOAT_EQ(PDFManager::get_page_height(), 792.0f);
        EXPECT_FALSE(PDFManager::get_page_hd_image().empty());
        PDFManager::close_document();
    }
}

}  // namespace
