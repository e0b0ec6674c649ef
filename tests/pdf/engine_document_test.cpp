// Engine start/stop and documents: opening, bad input, passwords, page geometry, page tree,
// outlines, labels, digest.
#include <cmath>
#include <thread>

#include "engine_test_support.h"

namespace engine_test {
namespace {

TEST_F(EngineTest, FailedStartReturnsToNotStartedAndALaterStartWorks) {
    // A start on a running engine returns true without doing anything, so the engine must be
    // stopped first for the forced failure to be reached.
    eng::release();
    ASSERT_EQ(eng::state(), eng::EngineState::NotStarted);
    // Affects one start only: the next call fails and the one after it succeeds.
    eng::testing::fail_next_start();
    EXPECT_FALSE(eng::start());
    EXPECT_EQ(eng::state(), eng::EngineState::NotStarted);
    EXPECT_TRUE(eng::start());
    EXPECT_EQ(eng::state(), eng::EngineState::Started);
    EXPECT_TRUE(eng::start());  // a second start changes nothing
}

TEST_F(EngineTest, ReleaseKeepsDocumentsOfOtherThreadsWorking) {
    std::string path = one_page("a.pdf", "BT /F1 12 Tf 72 700 Td (Kept) Tj ET");
    eng::Document doc = open(path);
    ASSERT_TRUE(doc);
    // The check at the end compares with this count rather than with a fixed number, so other open
    // documents do not disturb it.
    int before = eng::open_document_count();
    // Released from another thread, while this one holds the document. The join makes sure the
    // release is complete before the state is read.
    std::thread([] { eng::release(); }).join();
    EXPECT_EQ(eng::state(), eng::EngineState::NotStarted);
    // the open document still reads and renders after the engine was released
    {
        // The block ends the page's life before doc.close() below.
        eng::Page page = doc.load_page(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(ascii_text(page.text_page()), "Kept");
        eng::RenderOptions ro;
        ro.width = 61;
        ro.height = 79;
        EXPECT_FALSE(page.render(ro).empty());
    }
    // no new document opens while stopped
    eng::OpenResult r;
    EXPECT_FALSE(eng::Document::open(path, "", &r));
    EXPECT_EQ(r.status, eng::OpenStatus::EngineNotStarted);
    doc.close();
    // Closing still updates the count while the engine is stopped.
    EXPECT_EQ(eng::open_document_count(), before - 1);
    // Leaves the engine running for whatever follows in this process.
    EXPECT_TRUE(eng::start());
}

TEST_F(EngineTest, BadInputGivesAClearFailure) {
    std::string not_pdf = file("not.pdf");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened as a PDF.
    std::ofstream(not_pdf) << "hello, this is not a PDF at all";
    std::string empty = file("empty.pdf");
    std::ofstream(empty) << "";
    // A directory is reported as FileNotFound although the path exists. An empty file does exist
    // as a file, so it fails later, as NotAPdf.
    struct Case {
        std::string path;
        eng::OpenStatus status;
    } cases[] = {
        {"", eng::OpenStatus::EmptyPath},      {file("missing.pdf"), eng::OpenStatus::FileNotFound},
        {dir_, eng::OpenStatus::FileNotFound}, {not_pdf, eng::OpenStatus::NotAPdf},
        {empty, eng::OpenStatus::NotAPdf},
    };
    for (const auto& c : cases) {
        eng::OpenResult r;
        eng::Document d = eng::Document::open(c.path, "", &r);
        EXPECT_FALSE(d) << c.path;
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.message;
    }
}

TEST_F(EngineTest, TruncatedFileOpensRepairedWithoutPages) {
    // Cut in the middle of its page contents: repair finds objects but nothing that names a page.
    const std::string path = file("truncated.pdf");
    ASSERT_TRUE(qel_fixtures::write_truncated_pdf(path));
    eng::OpenResult r;
    eng::Document d = eng::Document::open(path, "", &r);
    // Ok only means that a document could be built. It can still have no pages, so callers must
    // check page_count() before loading one.
    ASSERT_TRUE(d) << r.message;
    EXPECT_EQ(r.status, eng::OpenStatus::Ok);
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(d.page_count(), 0);
    std::string err;
    // With no pages even index 0 is out of range. The failure is an empty page plus a message in
    // err.
    EXPECT_FALSE(d.load_page(0, &err));
    EXPECT_FALSE(err.empty());
}

TEST_F(EngineTest, BrokenCrossReferenceIsRepaired) {
    eng::PdfBuilder b;
    int font = b.add_standard_font("Helvetica");
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /F1 12 Tf 72 700 Td (Repaired) Tj ET";
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    // Two equal pages, so that reading index 1 below shows the page tree was recovered beyond its
    // first entry.
    b.add_page(p);
    std::string bytes = b.bytes();
    // wreck every offset of the table
    auto pos = bytes.find("xref\n");
    // A table entry in use is a ten-digit offset, a space, then "00000 n", so the offset starts
    // ten bytes before the match. The new value is also ten digits long: nothing in the file
    // moves, and only the offsets become wrong. Free entries end in "f" and are not matched.
    for (std::size_t i = bytes.find(" 00000 n", pos); i != std::string::npos; i = bytes.find(" 00000 n", i + 1))
        bytes.replace(i - 10, 10, "0000000001");
    std::string path = file("broken.pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    eng::OpenResult r;
    eng::Document d = eng::Document::open(path, "", &r);
    ASSERT_TRUE(d) << r.message;
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(d.page_count(), 2);
    eng::Page page = d.load_page(1);
    EXPECT_EQ(ascii_text(page.text_page()), "Repaired");
}

TEST_F(EngineTest, PasswordsAreChecked) {
    // The headings document with user password "user" and owner password "owner", and a blank
    // page locked with other passwords.
    const std::string headings = file("headings-locked.pdf");
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(headings, qel_fixtures::kUserPassword));
    std::string mine = file("locked.pdf");
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    b.add_page(p);
    // The second argument is the user password and the third the owner password.
    ASSERT_TRUE(b.write(mine, "secret", "owner"));
    // Either password opens the file. "Secret" against "secret" shows that the comparison is
    // case-sensitive.
    struct Case {
        std::string path, password;
        bool opens;
    } cases[] = {
        {headings, "", false}, {headings, "wrong", false}, {headings, "user", true}, {headings, "owner", true},
        {mine, "", false},     {mine, "Secret", false},    {mine, "secret", true},   {mine, "owner", true},
    };
    for (const auto& c : cases) {
        eng::OpenResult r;
        eng::Document d = eng::Document::open(c.path, c.password, &r);
        EXPECT_EQ(bool(d), c.opens) << c.path << " / " << c.password;
        if (c.opens) {
            EXPECT_GE(d.page_count(), 1);
        } else {
            // A missing password and a wrong one give the same status, so a caller cannot tell
            // them apart by it.
            EXPECT_EQ(r.status, eng::OpenStatus::PasswordNeeded);
        }
    }
}

TEST_F(EngineTest, PageGeometryOfRotatedAndCroppedPages) {
    eng::PdfBuilder b;
    // w and h are the expected page size after cropping and rotation. The crop box 100..400 by
    // 200..600 is 300 by 400, and turned by 90 degrees it becomes 400 by 300.
    struct Spec {
        int rotate;
        std::optional<eng::Rect> crop;
        double w, h;
    } specs[] = {
        {0, std::nullopt, 612, 792},
        {90, std::nullopt, 792, 612},
        {270, std::nullopt, 792, 612},
        {0, eng::Rect{100, 200, 400, 600}, 300, 400},
        {90, eng::Rect{100, 200, 400, 600}, 400, 300},
    };
    for (const auto& s : specs) {
        eng::PdfBuilder::PageSpec p;
        p.rotate = s.rotate;
        p.crop_box = s.crop;
        b.add_page(p);
    }
    std::string path = file("geom.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    ASSERT_EQ(d.page_count(), 5);
    for (int i = 0; i < 5; ++i) {
        eng::Page page = d.load_page(i);
        ASSERT_TRUE(page);
        const auto& g = page.geometry();
        EXPECT_NEAR(g.width, specs[i].w, 0.01) << i;
        EXPECT_NEAR(g.height, specs[i].h, 0.01) << i;
        EXPECT_EQ(g.rotation, specs[i].rotate);
        EXPECT_EQ(g.has_crop_box, specs[i].crop.has_value());
        // the crop box maps onto the page area (0,0)-(w,h) in page space
        eng::Rect mapped = g.user_to_page.apply(g.crop_box);
        // The crop box starts at (100, 200) in user space, so this holds only if its origin is
        // removed as well as the rotation applied.
        EXPECT_NEAR(mapped.x0, 0, 0.01);
        EXPECT_NEAR(mapped.y0, 0, 0.01);
        EXPECT_NEAR(mapped.x1, g.width, 0.01);
        EXPECT_NEAR(mapped.y1, g.height, 0.01);
        // display space is page space flipped
        eng::Point c{g.crop_box.x0 + 10, g.crop_box.y0 + 20};
        // Display y runs up and page y runs down, so for the same point the two add up to the page
        // height.
        EXPECT_NEAR(g.user_to_display.apply(c).y, g.height - g.user_to_page.apply(c).y, 1e-6);
    }
    // an unrotated page: user (72, 700) is 92 points below the top
    eng::Page p0 = d.load_page(0);
    // 792 - 700 = 92.
    EXPECT_NEAR(p0.geometry().user_to_page.apply(eng::Point{72, 700}).y, 92, 1e-6);
    // out of range
    std::string err;
    // Valid indices are 0 to 4, so this is one past the end. A negative index is refused in the
    // same way.
    EXPECT_FALSE(d.load_page(5, &err));
    EXPECT_FALSE(d.load_page(-1, &err));
}

TEST_F(EngineTest, PageTreeThatContainsItselfIsWalkedOnce) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    int p1 = b.add_page(p);
    int p2 = b.add_page(p);
    // Puts the page tree node, object 2, among its own children, between the two pages. A walk
    // that follows it blindly would never end, and one that stops there would lose the second
    // page.
    b.set_pages_kids_override("[ " + std::to_string(p1) + " 0 R 2 0 R " + std::to_string(p2) + " 0 R ]");
    std::string path = file("cycle.pdf");
    ASSERT_TRUE(b.write(path));
    eng::OpenResult r;
    eng::Document d = eng::Document::open(path, "", &r);
    ASSERT_TRUE(d) << r.message;
    auto nums = d.page_object_numbers();
    // Each page appears once and in order: the repeated node is skipped and the walk goes on to
    // p2.
    EXPECT_EQ(nums, (std::vector<int>{p1, p2}));
    EXPECT_EQ(d.page_index_of_object(p2), 1);
    // A number that is not a page of the tree gives -1.
    EXPECT_EQ(d.page_index_of_object(9999), -1);
}

TEST_F(EngineTest, OutlinesAreBoundedAndCycleSafe) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    int page1 = b.add_page(p);
    int page2 = b.add_page(p);
    // All numbers are reserved before any object is set, because the items refer to each other in
    // both directions.
    int root = b.reserve();
    int a = b.reserve(), a1 = b.reserve(), a2 = b.reserve(), c = b.reserve();
    auto r = [](int n) { return std::to_string(n) + " 0 R"; };
    b.set_object(root, "<< /Type /Outlines /First " + r(a) + " /Last " + r(c) + " /Count 2 >>");
    b.set_object(a, "<< /Title (Chapter A) /Parent " + r(root) + " /Next " + r(c) + " /First " + r(a1) + " /Last " +
                        r(a2) + " /Count 2 /Dest [" + r(page1) + " /XYZ 72 700 0] >>");
    b.set_object(a1, "<< /Title (A.1) /Parent " + r(a) + " /Next " + r(a2) + " /Dest [" + r(page2) + " /Fit] >>");
    // A.2 points back to A.1 as its next sibling: a cycle
    b.set_object(a2, "<< /Title (A.2) /Parent " + r(a) + " /Next " + r(a1) + " /Dest [99 0 R /Fit] >>");
    // The top level has a cycle too: C names Chapter A as its next item. The expected two
    // top-level items show that the walk stops on coming back to it.
    b.set_object(
        c, "<< /Title (C) /Parent " + r(root) + " /Next " + r(a) + " /A << /S /URI /URI (https://example.com/) >> >>");
    b.set_catalog_extra("/Outlines " + r(root));
    std::string path = file("outline.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    auto items = d.outlines();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Chapter A");
    EXPECT_EQ(items[0].page, 0);
    ASSERT_TRUE(items[0].has_point);
    // The destination gives y 700 from the bottom of a 792-point page, so 92 from the top.
    EXPECT_NEAR(items[0].point.y, 92, 0.5);  // page space, y down
    ASSERT_EQ(items[0].children.size(), 2u);
    EXPECT_EQ(items[0].children[0].page, 1);
    // An item whose target does not exist is kept, with -1 as its page.
    EXPECT_EQ(items[0].children[1].page, -1);  // unknown target
    EXPECT_EQ(items[1].uri, "https://example.com/");
    // limits
    eng::OutlineLimits depth1{1, 1000};
    // The first limit is the depth. At 1 the two top-level items remain and their children are
    // dropped.
    auto flat = d.outlines(depth1);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_TRUE(flat[0].children.empty());
    // The second limit is the number of items over all levels together, which is why the check
    // below counts children as well.
    eng::OutlineLimits few{64, 2};
    auto two = d.outlines(few);
    int total = 0;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(const std::vector<eng::OutlineItem>&)> count = [&](const auto& v) {
        for (const auto& i : v) {
            ++total;
            count(i.children);
        }
    };
    count(two);
    EXPECT_EQ(total, 2);
    // node-wise access
    auto n = d.outline_first();
    EXPECT_EQ(d.outline_title(n), "Chapter A");
    EXPECT_EQ(d.outline_title(d.outline_first_child(n)), "A.1");
    // A.1 points to the second page, which has index 1.
    EXPECT_EQ(d.outline_page(d.outline_first_child(n)), 1);
}

TEST_F(EngineTest, PageLabelsAndDigest) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    for (int i = 0; i < 5; ++i) b.add_page(p);
    // Each range runs until the next one starts. Pages 0 and 1 use lower-case roman numerals. From
    // page 2 on, labels are decimal with the prefix "A-" and start at 8, so page 4 is 8 + (4 - 2)
    // = 10, "A-10".
    b.set_catalog_extra("/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 8 >> ] >>");
    std::string path = file("labels.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    std::vector<std::string> want = {"i", "ii", "A-8", "A-9", "A-10"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.page_label(i), want[static_cast<std::size_t>(i)]);
    auto digest = d.sha256();
    // The document's digest is that of the file as stored on disk.
    EXPECT_EQ(digest, *eng::sha256_file(path));
    // "abc" is the well-known test message for SHA-256, which checks the hash itself apart from
    // any file.
    EXPECT_EQ(eng::to_hex(eng::sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read gives no value rather than the digest of empty input.
    EXPECT_FALSE(eng::sha256_file(file("none")).has_value());
}

}  // namespace
}  // namespace engine_test
