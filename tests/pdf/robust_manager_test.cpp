// The thread's page reader on pages whose declared size no pixel count can hold.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
using namespace document_test;

// A side beyond any int (a /MediaBox of four billion points) gives an empty analysis image
// instead of a size converted out of range.
TEST(RobustPdfManager, OversizedPagesGiveNoAnalysisImage) {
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
        b.add_page(page);
        // The builder writes sizes as short decimals: put the exact box in its place.
        std::string bytes = b.bytes();
        const std::size_t at = bytes.find("/MediaBox [0 0 612 792]");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 23, c.box);
        const std::string path = dir.file("big.pdf");
        {
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        ASSERT_EQ(PDFManager::load_document(path, ""), 0);
        ASSERT_NE(PDFManager::load_page(0, true), nullptr);
        EXPECT_TRUE(PDFManager::get_page_hd_image().empty());
        EXPECT_TRUE(PDFManager::get_page_hd_image(2.0f).empty());
        PDFManager::close_document();
    }
}

}  // namespace
