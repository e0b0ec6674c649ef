// Limits against hostile files: endless patterns stop at the work budget, a cancel poll stops a
// long page, ordinary patterns still draw; a page tree's claimed count never exceeds its pages.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

class ContentLimitsTest : public EngineTest {
protected:
    // One page filled with the tiling pattern /P1 (object made from `pattern_dict` and `cell`).
    std::string pattern_page(const std::string& name, const std::string& pattern_dict, const std::string& cell,
                             double w = 612, double h = 792) {
        eng::PdfBuilder b;
        const int pattern = b.add_stream(pattern_dict, cell);
        eng::PdfBuilder::PageSpec p;
        p.width = w;
        p.height = h;
        p.content = "/Pattern cs /P1 scn 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f";
        p.resources = "<< /Pattern << /P1 " + std::to_string(pattern) + " 0 R >> >>";
        b.add_page(p);
        const std::string path = file(name);
        EXPECT_TRUE(b.write(path));
        return path;
    }

    // One page of `count` one-point squares.
    std::string many_squares(const std::string& name, int count) {
        std::string content;
        content.reserve(static_cast<std::size_t>(count) * 20);
        for (int i = 0; i < count; ++i) {
            content += std::to_string(i % 600) + " " + std::to_string((i / 600) % 780) + " 1 1 re f\n";
        }
        return one_page(name, content);
    }

    static eng::RenderOptions size(int w, int h) {
        eng::RenderOptions r;
        r.width = w;
        r.height = h;
        return r;
    }
};

// A pattern cell repeated every thousandth of a point, and one that also paints itself inside its
// own cell (kept as a file under tests/data), would keep the renderer busy for hours. The render
// stops at the work budget with no raster and says why; later runs of the page stop at once; the
// scan behind the text page ends too.
TEST_F(ContentLimitsTest, EndlessPatternsStopAtTheWorkBudget) {
    const std::string tiny_step =
        pattern_page("tiny_step.pdf",
                     "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                     "/XStep 0.001 /YStep 0.001 /Resources << >>",
                     "0 0 1 rg 0 0 1 1 re f");
    const std::string self_painting = std::string(QEL_TEST_DATA_DIR) + "/self_painting_pattern.pdf";
    for (const std::string& path : {tiny_step, self_painting}) {
        SCOPED_TRACE(path);
        eng::Document doc = open(path);
        eng::Page page = doc.load_page(0);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page.render(size(1224, 1584)).empty());  // 144 dpi
        EXPECT_EQ(page.content_stop(), eng::ContentStop::WorkBudget);
        EXPECT_TRUE(page.render(size(612, 792)).empty());
        EXPECT_EQ(page.content_stop(), eng::ContentStop::WorkBudget);
        (void)page.text_page();
        EXPECT_TRUE(page.is_scanned());
    }
}

// Under the same guard a pattern with a sensible step draws as before.
TEST_F(ContentLimitsTest, AnOrdinaryPatternStillDraws) {
    const std::string path = pattern_page("dots.pdf",
                                          "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                          "/XStep 10 /YStep 10 /Resources << >>",
                                          "0 0 1 rg 0 0 5 5 re f", 100, 100);
    eng::Document doc = open(path);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    const eng::Raster r = page.render(size(100, 100));
    ASSERT_EQ(r.width, 100);
    EXPECT_EQ(page.content_stop(), eng::ContentStop::None);
    // The cell's square sits at its bottom-left: rows 95..99 of the raster (y down), blue in BGR.
    const std::uint8_t* blue = &r.pixels[r.stride * 97 + 2 * 3];
    EXPECT_GT(blue[0], 200);
    EXPECT_LT(blue[2], 60);
    const std::uint8_t* white = &r.pixels[r.stride * 92 + 7 * 3];
    EXPECT_GT(white[2], 200);
}

// The cancel poll is asked while a page runs: true at once stops before any drawing, true later
// stops a long page part-way; the budget of the limits counts painting calls.
TEST_F(ContentLimitsTest, CancelPollAndBudgetStopALongPage) {
    const std::string path = many_squares("squares.pdf", 20000);
    eng::Document doc = open(path);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);

    doc.set_content_limits({[] { return true; }, 0});
    EXPECT_TRUE(page.render(size(600, 780)).empty());
    EXPECT_EQ(page.content_stop(), eng::ContentStop::Cancelled);

    // The first answer (before the run) comes late, so the poll is due again a few hundred calls in.
    int calls = 0;
    doc.set_content_limits({[&calls] {
                                if (++calls > 1) return true;
                                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                return false;
                            },
                            0});
    EXPECT_TRUE(page.render(size(600, 780)).empty());
    EXPECT_EQ(page.content_stop(), eng::ContentStop::Cancelled);
    EXPECT_GE(calls, 2);

    doc.set_content_limits({[] { return false; }, 0});
    EXPECT_EQ(page.render(size(600, 780)).width, 600);
    EXPECT_EQ(page.content_stop(), eng::ContentStop::None);

    // A page past a small budget is stopped, and its scan keeps what it recorded.
    eng::Page again = doc.load_page(0);
    doc.set_content_limits({{}, 1000});
    EXPECT_FALSE(again.objects().complete);
    EXPECT_EQ(again.content_stop(), eng::ContentStop::WorkBudget);
    EXPECT_GT(again.objects().objects.size(), 500u);
    EXPECT_LT(again.objects().objects.size(), 1500u);
    EXPECT_TRUE(again.render(size(600, 780)).empty());
}

// A PDF from numbered object bodies (1..n), the catalogue being object 1.
std::string raw_pdf(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The page count is the tree's /Count only as far as the tree really holds pages.
TEST_F(ContentLimitsTest, ThePageCountIsBoundedByThePagesTheTreeHolds) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    struct Case {
        const char* what;
        std::string tree;
        int pages;  // page objects 3.. after the tree
        int expected;
        bool last_loads;  // a tree that lists itself is not searched for its page
    };
    const std::vector<Case> cases = {
        {"a huge claim over one page", "<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>", 1, 1, true},
        {"three claimed, two listed", "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>", 2, 2, true},
        {"a tree that lists itself", "<< /Type /Pages /Count 9 /Kids [2 0 R 3 0 R 2 0 R] >>", 1, 1, false},
        {"an honest tree", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", c.tree};
        for (int i = 0; i < c.pages; ++i) objects.push_back(page);
        const std::string path = file("count.pdf");
        std::ofstream(path, std::ios::binary) << raw_pdf(objects);
        eng::Document doc = open(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc.page_count(), c.expected);
        EXPECT_EQ(static_cast<bool>(doc.load_page(c.expected - 1)), c.last_loads);
        EXPECT_FALSE(doc.load_page(c.expected));
    }
}

}  // namespace
