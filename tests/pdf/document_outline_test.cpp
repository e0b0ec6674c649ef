// Outlines: both walks, their limits and malformed outline trees.

#include <functional>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"

namespace {

namespace eng = quarnel::engine;
using olvan::common::Outline;
using quarnel::base::PDFManager;
using namespace document_test;

// An indirect reference with generation 0: ref(5) gives "5 0 R".
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Builds an outline on a document of `pages` pages. `fill` receives the builder, the page
// object numbers and the outline root number, and writes the items.
struct OutlineDoc {
    eng::PdfBuilder builder;
    std::vector<int> pages;
    int root = 0;
    // Further catalog entries that a test can set inside its fill function; they are written after
    // /Outlines.
    std::string catalog_extra;
};

// Pages and root get their numbers before fill runs, so items can refer to them. The root is only
// reserved, and fill has to write it, usually through set_root.
bool write_outline(const std::string& path, int page_count, const std::function<void(OutlineDoc&)>& fill) {
    OutlineDoc d;
    for (int i = 0; i < page_count; ++i) d.pages.push_back(d.builder.add_page({}));
    d.root = d.builder.reserve();
    fill(d);
    // Has to follow fill, because fill may still change catalog_extra.
    d.builder.set_catalog_extra("/Outlines " + ref(d.root) + " " + d.catalog_extra);
    return d.builder.write(path);
}

// A sibling chain of `count` items under `parent` (each item to page i % pages); returns the numbers.
std::vector<int> chain(OutlineDoc& d, int parent, int count, const std::string& prefix) {
    std::vector<int> items;
    // All numbers are reserved first, since an item names its successor in /Next before that
    // successor is written.
    for (int i = 0; i < count; ++i) items.push_back(d.builder.reserve());
    for (int i = 0; i < count; ++i) {
        // The prefix goes into a PDF string as it is, so it must not contain a backslash or an
        // unbalanced parenthesis.
        std::string body = "<< /Title (" + prefix + std::to_string(i) + ") /Parent " + ref(parent) + " /Dest [" +
                           ref(d.pages[i % d.pages.size()]) + " /XYZ 0 0 0]";
        if (i + 1 < count) body += " /Next " + ref(items[i + 1]);
        if (i > 0) body += " /Prev " + ref(items[i - 1]);
        d.builder.set_object(items[i], body + " >>");
    }
    return items;
}

// The list must not be empty, because its first and last elements are read. Only these two and the
// size reach the file; the items between them are found through /Next.
void set_root(OutlineDoc& d, const std::vector<int>& top) {
    d.builder.set_object(d.root, "<< /Type /Outlines /First " + ref(top.front()) + " /Last " + ref(top.back()) +
                                     " /Count " + std::to_string(top.size()) + " >>");
}

// Goes down through the first item of each level, so it measures the first branch and not the
// deepest one. An empty list has depth 0.
std::size_t depth_of(const std::vector<Outline>& list) {
    std::size_t depth = 0;
    const std::vector<Outline>* level = &list;
    while (!level->empty()) {
        ++depth;
        level = &level->front().children;
    }
    return depth;
}

// PDFManager is static and shared by the tests. TearDown closes the document even when an ASSERT
// has left the test early, so the next one starts without it.
class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override { PDFManager::init(); }
    void TearDown() override { PDFManager::close_document(); }

    // Both walks over the open document: the engine's and the dictionary one.
    static std::vector<Outline> dictionary_walk() {
        std::vector<Outline> out;
        quarnel::base::BookmarkTraversalContext ctx;
        // Both walks need a loaded document, as the pointer is used without a check.
        const eng::Document* doc = PDFManager::get_document();
        quarnel::base::get_outline(out, doc->catalog().get("Outlines"), *doc, ctx, 0);
        return out;
    }
    static std::vector<Outline> engine_walk() {
        std::vector<Outline> out;
        // A new context for each walk. It carries the node count and the visited items, so a
        // reused one would take the items of a second walk for duplicates.
        quarnel::base::BookmarkTraversalContext ctx;
        quarnel::base::get_bookmarks(*PDFManager::get_document(), 0, out, ctx, 0);
        return out;
    }

    TempDir dir;
};

TEST_F(OutlineTest, TitlesPagesAndNesting) {
    const std::string path = dir.file("outline.pdf");
    ASSERT_TRUE(write_outline(path, 3, [](OutlineDoc& d) {
        auto top = chain(d, d.root, 3, "Chapter ");
        auto sub = chain(d, top[1], 2, "Section ");
        // chain wrote this item without children, so it is written again with /First and /Last.
        // /Prev and /Next have to be repeated, or the item would drop out of the chain and Chapter
        // 2 could not be reached.
        d.builder.set_object(top[1], "<< /Title (Chapter 1) /Parent " + ref(d.root) + " /Prev " + ref(top[0]) +
                                         " /Next " + ref(top[2]) + " /First " + ref(sub[0]) + " /Last " + ref(sub[1]) +
                                         " /Count 2 /Dest [" + ref(d.pages[1]) + " /XYZ 0 0 0] >>");
        set_root(d, top);
    }));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    // The manager's result and the dictionary walk have to agree on titles, nesting and pages.
    for (const auto& outline : {PDFManager::get_outlines(), dictionary_walk()}) {
        ASSERT_EQ(outline.size(), 3u);
        EXPECT_EQ(outline[0].title, "Chapter 0");
        EXPECT_EQ(outline[2].page_index, 2);
        ASSERT_EQ(outline[1].children.size(), 2u);
        EXPECT_EQ(outline[1].children[1].title, "Section 1");
        EXPECT_EQ(outline[1].children[1].page_index, 1);
    }
}

TEST_F(OutlineTest, DepthAndSiblingLimits) {
    const std::string deep = dir.file("deep.pdf");
    ASSERT_TRUE(write_outline(deep, 1, [](OutlineDoc& d) {
        // 70 levels, one item each.
        std::vector<int> items;
        for (int i = 0; i < 70; ++i) items.push_back(d.builder.reserve());
        for (int i = 0; i < 70; ++i) {
            // The first item hangs from the root and the others from the item one level up.
            std::string body = "<< /Title (L" + std::to_string(i) + ") /Parent " + ref(i == 0 ? d.root : items[i - 1]);
            if (i + 1 < 70) body += " /First " + ref(items[i + 1]) + " /Last " + ref(items[i + 1]) + " /Count 1";
            d.builder.set_object(items[i], body + " >>");
        }
        set_root(d, {items[0]});
    }));
    ASSERT_EQ(PDFManager::load_document(deep, ""), 0);
    {
        // The inner block ends the capture before the dictionary walk runs, so only the engine's
        // message is counted.
        LogCapture log;
        // Levels 0 to 63 are kept, and the items L64 to L69 are cut off.
        EXPECT_EQ(depth_of(engine_walk()), 64u);
        EXPECT_EQ(log.matching("reason=depth-limit").size(), 1u);  // the one node at level 63
    }
    EXPECT_EQ(depth_of(dictionary_walk()), 64u);

    const std::string wide = dir.file("wide.pdf");
    ASSERT_TRUE(write_outline(wide, 2, [](OutlineDoc& d) { set_root(d, chain(d, d.root, 600, "Item ")); }));
    ASSERT_EQ(PDFManager::load_document(wide, ""), 0);
    for (int walk = 0; walk < 2; ++walk) {
        // A new capture for each walk, so that the two single messages are not added together.
        LogCapture log;
        const auto outline = walk == 0 ? engine_walk() : dictionary_walk();
        // The first 500 of the 600 siblings are kept, in order, which makes "Item 499" the last
        // one.
        ASSERT_EQ(outline.size(), 500u) << walk;
        EXPECT_EQ(outline[499].title, "Item 499");
        EXPECT_EQ(log.matching("reason=sibling-limit").size(), 1u) << walk;
    }
}

TEST_F(OutlineTest, CyclicNextChainStopsAtTheRepeatedItem) {
    const std::string path = dir.file("cycle.pdf");
    ASSERT_TRUE(write_outline(path, 1, [](OutlineDoc& d) {
        auto top = chain(d, d.root, 3, "Item ");
        // The last item points back at the first.
        d.builder.set_object(top[2], "<< /Title (Item 2) /Parent " + ref(d.root) + " /Next " + ref(top[0]) + " >>");
        set_root(d, top);
    }));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    LogCapture log;
    const auto outline = PDFManager::get_outlines();
    // The walk takes items 0, 1 and 2, then meets item 0 again and stops. What it collected before
    // the repeat is kept.
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[2].title, "Item 2");
    EXPECT_GE(log.matching("reason=cycle-or-duplicate").size(), 1u);
    EXPECT_EQ(dictionary_walk().size(), 3u);
}

TEST_F(OutlineTest, NodeLimit) {
    quarnel::base::BookmarkTraversalContext ctx;
    // Starts one below the limit, so the first mark is still accepted and brings the count to
    // 10000.
    ctx.nodes = quarnel::base::kBookmarkMaxNodes - 1;
    EXPECT_TRUE(quarnel::base::mark_bookmark_visited(ctx, 1, 0));
    LogCapture log;
    EXPECT_FALSE(quarnel::base::mark_bookmark_visited(ctx, 2, 3));
    // Item 1 was visited before, yet the log gives node-limit as the reason here too: the limit is
    // tested ahead of the check for duplicates.
    EXPECT_FALSE(quarnel::base::mark_bookmark_visited(ctx, 1, 3));
    const auto lines = log.matching("reason=node-limit depth=3 nodes=10000", 2);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(OutlineTest, DictionaryWalkDestinationsAndRefusedItems) {
    const std::string path = dir.file("dests.pdf");
    ASSERT_TRUE(write_outline(path, 4, [](OutlineDoc& d) {
        const int a = d.builder.reserve(), b = d.builder.reserve(), c = d.builder.reserve(), e = d.builder.reserve();
        // The name tree gives pairs of name and destination, so (intro) leads to the third page.
        // It is found only through the /Names entry set in the catalog below.
        const int names = d.builder.add_object("<< /Names [(intro) [" + ref(d.pages[2]) + " /Fit]] >>");
        d.catalog_extra = "/Names << /Dests " + ref(names) + " >>";
        // An integer page number, a named destination, a go-to action and an empty title.
        d.builder.set_object(a,
                             "<< /Title (Direct) /Parent " + ref(d.root) + " /Next " + ref(b) + " /Dest [3 /Fit] >>");
        d.builder.set_object(b, "<< /Title (Named) /Parent " + ref(d.root) + " /Next " + ref(c) + " /Dest (intro) >>");
        d.builder.set_object(c, "<< /Title (Action) /Parent " + ref(d.root) + " /Next " + ref(e) +
                                    " /A << /S /GoTo /D [" + ref(d.pages[1]) + " /Fit] >> >>");
        d.builder.set_object(e, "<< /Title () /Parent " + ref(d.root) + " >>");
        // Only the two ends are given; the walk reaches b and c through the /Next links and
        // returns all four items.
        set_root(d, {a, e});
    }));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    const auto outline = dictionary_walk();
    ASSERT_EQ(outline.size(), 4u);
    // A plain number in a destination is a page index counted from 0, so 3 is the last of the four
    // pages.
    EXPECT_EQ(outline[0].page_index, 3);
    EXPECT_EQ(outline[1].page_index, 2);
    EXPECT_EQ(outline[2].page_index, 1);
    EXPECT_EQ(outline[3].title, "");
    // Without /Dest or /A there is no target and the page is -1, but the item is kept, empty title
    // included.
    EXPECT_EQ(outline[3].page_index, -1);
}

TEST_F(OutlineTest, ItemsWithoutParentGiveNothing) {
    const std::string path = dir.file("orphans.pdf");
    ASSERT_TRUE(write_outline(path, 1, [](OutlineDoc& d) {
        // The item has no /Parent, and the dictionary walk leaves it out although the root points
        // to it.
        const int a = d.builder.add_object("<< /Title (Orphan) >>");
        set_root(d, {a});
    }));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    EXPECT_TRUE(dictionary_walk().empty());
    // No document: nothing.
    PDFManager::close_document();
    // TearDown closes once more after this, so close_document has to accept that nothing is open.
    EXPECT_TRUE(PDFManager::get_outlines().empty());
}

}  // namespace
