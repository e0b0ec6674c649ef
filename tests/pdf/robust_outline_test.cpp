// The dictionary outline walk on outlines whose items name their destinations.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
using namespace document_test;
namespace eng = quarnel::engine;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Many items naming destinations in a name tree (split over kids, one kid listed twice, a name
// given twice): the tree is read once for the whole walk, the first entry of a name wins and
// every item finds its page.
TEST(RobustOutline, NamedDestinationsReadOnceForTheWalk) {
    PDFManager::init();
    TempDir dir;
    eng::PdfBuilder b;
    std::vector<int> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(b.add_page({}));
    constexpr int kItems = 300;
    // Leaves of 10 names each: "d<i>" goes to page i % 3.
    std::vector<int> leaves;
    for (int leaf = 0; leaf < kItems / 10; ++leaf) {
        std::string names;
        for (int i = leaf * 10; i < leaf * 10 + 10; ++i) {
            names += "(d" + std::to_string(i) + ") [" + ref(pages[i % 3]) + " /Fit] ";
        }
        leaves.push_back(b.add_object("<< /Names [" + names + "] >>"));
    }
    // A later entry of an existing name points elsewhere and is ignored.
    leaves.push_back(b.add_object("<< /Names [(d0) [" + ref(pages[2]) + " /Fit]] >>"));
    std::string kids;
    for (int leaf : leaves) kids += ref(leaf) + " ";
    kids += ref(leaves.front());  // listed twice
    const int tree = b.add_object("<< /Kids [" + kids + "] >>");

    const int root = b.reserve();
    std::vector<int> items;
    for (int i = 0; i < kItems; ++i) items.push_back(b.reserve());
    for (int i = 0; i < kItems; ++i) {
        std::string body =
            "<< /Title (Item " + std::to_string(i) + ") /Parent " + ref(root) + " /Dest (d" + std::to_string(i) + ")";
        if (i + 1 < kItems) body += " /Next " + ref(items[i + 1]);
        if (i > 0) body += " /Prev " + ref(items[i - 1]);
        b.set_object(items[i], body + " >>");
    }
    b.set_object(root, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " /Count " +
                           std::to_string(kItems) + " >>");
    b.set_catalog_extra("/Outlines " + ref(root) + " /Names << /Dests " + ref(tree) + " >>");
    const std::string path = dir.file("named.pdf");
    ASSERT_TRUE(b.write(path));

    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    const eng::Document* doc = PDFManager::get_document();
    std::vector<olvan::common::Outline> out;
    quarnel::base::BookmarkTraversalContext ctx;
    quarnel::base::get_outline(out, doc->catalog().get("Outlines"), *doc, ctx, 0);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(out[i].page_index, i % 3) << i;
    EXPECT_TRUE(ctx.named_dests_read);
    EXPECT_EQ(ctx.named_dests.size(), static_cast<std::size_t>(kItems));
    PDFManager::close_document();
}

}  // namespace
