// Re-rendering chosen source objects of a page.

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_source_renderer.h"

namespace {

namespace eng = quarnel::engine;
using quarnel::base::PdfPageObjectIndex;
using quarnel::base::PdfSourceObjectBBox;
using quarnel::base::PdfSourceRenderRequest;
using quarnel::base::PdfSourceRenderSession;
using quarnel::base::PdfSourceRenderStatus;
using quarnel::base::PdfSourceSelectionPolicy;
using quarnel::base::PixelBounds;
using namespace document_test;

// Page objects in paint order: 1 red square, 2 text, 3 green square, 4 blue square,
// 5 invisible square (fill alpha 0), 6 form (7 path inside), 8 path with a soft-masked state.
std::string page_content() {
    // Each fill uses the colour set just before it. The q/Q pairs keep a graphics state to one
    // object: without the Q after object 5, its zero fill alpha would also hide the form and the
    // last square.
    return "1 0 0 rg 10 10 20 20 re f "
           "BT /F1 12 Tf 50 50 Td (Hi) Tj ET "
           "0 1 0 rg 100 10 20 20 re f "
           "0 0 1 rg 200 10 20 20 re f "
           "q /Clear gs 300 10 20 20 re f Q "
           "/Fm1 Do "
           "q /Masked gs 0 0 0 rg 400 10 20 20 re f Q";
}

// Each test gets its own folder, file, loaded page and index. The tests then open a
// PdfSourceRenderSession on the path, so the session reads the file itself and meets the index
// only in render().
class SourceRendererTest : public ::testing::Test {
protected:
    // The steps build on each other: the file must exist before it is opened, and the page must be
    // loaded before it is indexed. A fatal failure here makes gtest skip the test body, so the
    // tests use index_ without checking it.
    void SetUp() override {
        quarnel::base::PDFManager::init();
        path_ = dir_.file("objects.pdf");
        ASSERT_TRUE(write(path_, "0 0 0"));
        doc_ = eng::Document::open(path_, "");
        ASSERT_TRUE(doc_);
        page_ = doc_.load_page(0);
        ASSERT_TRUE(page_);
        // The fingerprint is taken from the file on disk, so it must follow write(). render()
        // refuses an index whose fingerprint does not match the session's file.
        index_ = std::make_unique<PdfPageObjectIndex>(page_, quarnel::base::make_pdf_source_file_fingerprint(path_));
        ASSERT_TRUE(index_->valid());
        // Seven objects lie on the page itself, and the path inside the form is the eighth. It is
        // numbered right after its form, which pushes the soft-masked path to id 8.
        ASSERT_EQ(index_->records().size(), 8u);
    }

    // Only the form's colour varies between calls, so two files can have the same objects and ids
    // but different bytes. SourceMismatchAndUnavailableDocument relies on this.
    static bool write(const std::string& path, const std::string& form_colour) {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        // The matrix moves the 20 by 20 box to x 500..520 and y 10..30, clear of the other
        // squares.
        const int form = b.add_form(form_colour + " rg 0 0 20 20 re f", {0, 0, 20, 20}, "", "/Matrix [1 0 0 1 500 10]");
        // The mask paints white over an area larger than the page, so its luminosity hides
        // nothing. Object 8 is therefore refused for having a soft mask, not for being invisible.
        const int mask_form =
            b.add_form("1 g 0 0 600 600 re f", {0, 0, 600, 600}, "", "/Group << /S /Transparency /CS /DeviceGray >>");
        const int clear = b.add_object("<< /Type /ExtGState /ca 0 >>");
        const int masked =
            b.add_object("<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(mask_form) + " 0 R >> >>");
        // The resource names here must match those used in page_content(): F1, Fm1, Clear and
        // Masked.
        eng::PdfBuilder::PageSpec page;
        page.width = 600;
        page.height = 100;
        page.content = page_content();
        page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Fm1 " +
                         std::to_string(form) + " 0 R >> /ExtGState << /Clear " + std::to_string(clear) +
                         " 0 R /Masked " + std::to_string(masked) + " 0 R >> >>";
        b.add_page(page);
        return b.write(path);
    }

    // A request that is valid for any drawable ids. Tests change single fields of it, so a refusal
    // can be traced to that one change.
    PdfSourceRenderRequest request(std::vector<std::uint32_t> ids,
                                   PdfSourceSelectionPolicy policy = PdfSourceSelectionPolicy::kAllowGaps) const {
        PdfSourceRenderRequest r;
        r.page_index = 0;
        r.source_ids = std::move(ids);
        r.scale = 2.0f;
        r.selection_policy = policy;
        return r;
    }

    // Members are destroyed in reverse order, so the index, page and document go before dir_
    // removes the folder. Keep dir_ first.
    TempDir dir_;
    std::string path_;
    eng::Document doc_;
    eng::Page page_;
    std::unique_ptr<PdfPageObjectIndex> index_;
};

TEST_F(SourceRendererTest, RendersOnlyTheSelection) {
    PdfSourceRenderSession session(path_, "");
    ASSERT_TRUE(session.is_open());
    // Ids given with a duplicate and out of order.
    auto result = session.render(request({4, 1, 4}), *index_);
    ASSERT_EQ(result.status, PdfSourceRenderStatus::kRendered) << result.failure;
    EXPECT_TRUE(result.failure.empty());
    // {4, 1, 4} names two different objects, so the duplicate is counted once.
    EXPECT_EQ(result.resolved_object_count, 2u);
    EXPECT_TRUE(result.page_matched);
    EXPECT_FALSE(result.page_cache_hit);
    ASSERT_EQ(result.bitmap.type(), CV_8UC4);
    EXPECT_EQ(result.bitmap_bytes, static_cast<std::uint64_t>(result.bitmap.total()) * 4);
    // The union of the red and blue squares (page space, y down), 2 pixels per point.
    EXPECT_NEAR(result.output_bbox.x0, 10, 0.6);
    EXPECT_NEAR(result.output_bbox.x1, 220, 0.6);
    // The union spans x 10..220, which is 210 points or 420 pixels at scale 2. The tolerance
    // leaves room for rounding outwards at the edges.
    EXPECT_NEAR(result.bitmap.cols, 420, 3);
    // The green square between them is not drawn: the middle of the bitmap stays transparent.
    const cv::Vec4b middle = result.bitmap.at<cv::Vec4b>(result.bitmap.rows / 2, (110 - 10) * 2);
    // Column 200 is page x 110, the centre of the green square at 100..120.
    EXPECT_EQ(middle[3], 0);
    // Column 10 is page x 15, well inside the red square at 10..30.
    const cv::Vec4b red = result.bitmap.at<cv::Vec4b>(result.bitmap.rows / 2, 10);
    EXPECT_EQ(red[3], 255);
    // Channels are in blue, green, red, alpha order, so index 2 is red and index 0 is blue.
    EXPECT_GT(red[2], 200);
    EXPECT_LT(red[0], 60);

    // A second render of the same page reuses it.
    auto again = session.render(request({3}), *index_);
    EXPECT_EQ(again.status, PdfSourceRenderStatus::kRendered) << again.failure;
    // The hit comes although the ids differ from the first call: reuse depends on the page, not on
    // the selection.
    EXPECT_TRUE(again.page_cache_hit);
}

TEST_F(SourceRendererTest, OutputBoxLargerThanSelectionShrinksToAlpha) {
    PdfSourceRenderSession session(path_, "");
    auto r = request({1});
    const auto& box = index_->find_record(1)->bbox;
    // The red square covers about x 10..30 and, with y down on the 100-point page, y 70..90. The
    // enlarged box is thus about 0..40 by 60..100 and still lies on the page.
    r.output_bbox = PdfSourceObjectBBox{box.x0 - 10, box.y0 - 10, box.x1 + 10, box.y1 + 10};
    auto result = session.render(r, *index_);
    ASSERT_EQ(result.status, PdfSourceRenderStatus::kRendered) << result.failure;
    EXPECT_NEAR(result.alpha_bbox.x0, box.x0, 1.0);
    EXPECT_NEAR(result.alpha_bbox.x1, box.x1, 1.0);
    // pixel_bbox keeps the requested margin, while alpha_bbox is tightened to what was painted.
    EXPECT_LT(result.pixel_bbox.x0, result.alpha_bbox.x0);
}

TEST_F(SourceRendererTest, RefusedRequests) {
    PdfSourceRenderSession session(path_, "");
    struct Case {
        const char* name;
        PdfSourceRenderRequest req;
        PdfSourceRenderStatus status;
        const char* failure;
    };
    // Builds a request from the ids and applies one change, so each row below departs from a valid
    // request in a single way.
    auto with = [&](std::vector<std::uint32_t> ids, auto change) {
        PdfSourceRenderRequest r = request(std::move(ids));
        change(r);
        return r;
    };
    auto same = [](PdfSourceRenderRequest&) {};
    const auto& red = index_->find_record(1)->bbox;
    // One unknown id refuses the whole selection. NaN has its own row because every ordered
    // comparison with it is false, so a plain "scale <= 0" test would not catch it. Ids 1 and 3
    // have paint orders 0 and 2, with the text between them. The gap and bad-policy rows share a
    // failure text and differ only in status.
    const std::vector<Case> cases = {
        {"zero scale", with({1}, [](auto& r) { r.scale = 0; }), PdfSourceRenderStatus::kInvalidRequest,
         "invalid-scale"},
        {"nan scale", with({1}, [](auto& r) { r.scale = NAN; }), PdfSourceRenderStatus::kInvalidRequest,
         "invalid-scale"},
        {"page index", with({1}, [](auto& r) { r.page_index = 1; }), PdfSourceRenderStatus::kInvalidRequest,
         "invalid-page-index"},
        {"no ids", with({}, same), PdfSourceRenderStatus::kInvalidRequest, "empty-selection"},
        {"unknown id", with({1, 99}, same), PdfSourceRenderStatus::kInvalidRequest, "unknown-source-id"},
        {"text", with({1, 2}, same), PdfSourceRenderStatus::kUnsupportedSelection, "text-source-selected"},
        {"form", with({6}, same), PdfSourceRenderStatus::kUnsupportedSelection, "form-source-selected"},
        {"soft mask", with({8}, same), PdfSourceRenderStatus::kUnsupportedSelection, "source-soft-mask"},
        {"gap", with({1, 3}, [](auto& r) { r.selection_policy = PdfSourceSelectionPolicy::kRequireContiguous; }),
         PdfSourceRenderStatus::kUnsupportedSelection, "non-contiguous-paint-order"},
        {"bad policy", with({1}, [](auto& r) { r.selection_policy = static_cast<PdfSourceSelectionPolicy>(7); }),
         PdfSourceRenderStatus::kInvalidRequest, "non-contiguous-paint-order"},
        {"clipping box",
         with({1},
              [&](auto& r) {
                  // Moving the left edge in by one point cuts into the red square.
                  r.output_bbox = PdfSourceObjectBBox{red.x0 + 1, red.y0, red.x1, red.y1};
              }),
         PdfSourceRenderStatus::kInvalidRequest, "output-bbox-clips-selection"},
        {"inverted box",
         with({1},
              [&](auto& r) {
                  r.output_bbox = PdfSourceObjectBBox{5, 5, 1, 1};
              }),
         PdfSourceRenderStatus::kInvalidRequest, "invalid-output-bbox"},
        {"invisible", with({5}, same), PdfSourceRenderStatus::kEmptyOutput, "empty-alpha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = session.render(c.req, *index_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_TRUE(result.bitmap.empty());
    }
    // The session is still usable after every refusal.
    EXPECT_EQ(session.render(request({7}), *index_).status, PdfSourceRenderStatus::kRendered);
}

TEST_F(SourceRendererTest, ContiguousSelectionInsideFormIsAccepted) {
    PdfSourceRenderSession session(path_, "");
    // Paint orders: 1->0, 2->1 (text), 3->2, 4->3: squares 3 and 4 are neighbours.
    const auto result = session.render(request({3, 4}, PdfSourceSelectionPolicy::kRequireContiguous), *index_);
    EXPECT_EQ(result.status, PdfSourceRenderStatus::kRendered) << result.failure;
}

TEST_F(SourceRendererTest, SourceMismatchAndUnavailableDocument) {
    const std::string changed = dir_.file("changed.pdf");
    ASSERT_TRUE(write(changed, "1 1 0"));
    PdfSourceRenderSession other(changed, "");
    // Id 1 is the same red square in both files, yet the request is refused because the
    // fingerprint covers more than the selected object.
    const auto mismatch = other.render(request({1}), *index_);
    EXPECT_EQ(mismatch.status, PdfSourceRenderStatus::kSourceMismatch);
    EXPECT_EQ(mismatch.failure, "source-file-fingerprint-mismatch");

    // Opening a missing file leaves a session that can still be called. render() then reports the
    // failure through its status.
    PdfSourceRenderSession missing(dir_.file("gone.pdf"), "");
    EXPECT_FALSE(missing.is_open());
    const auto unavailable = missing.render(request({1}), *index_);
    EXPECT_EQ(unavailable.status, PdfSourceRenderStatus::kDocumentUnavailable);
    EXPECT_FALSE(unavailable.failure.empty());

    // Same page, same file and a valid id: the empty fingerprint is the only thing left to cause
    // the refusal.
    PdfPageObjectIndex no_fingerprint(page_, {});
    PdfSourceRenderSession session(path_, "");
    const auto no_fp = session.render(request({1}), no_fingerprint);
    EXPECT_EQ(no_fp.status, PdfSourceRenderStatus::kIndexUnavailable);
    EXPECT_EQ(no_fp.failure, "source-file-fingerprint-unavailable");
}

TEST(SourceRendererPixels, PixelBoundsAndSizeLimit) {
    PixelBounds px;
    // Scaled by 2 the box is 0.4, 1.4, 20.2, 10. The near edges round down to 0 and 1 and the far
    // edges up to 21 and 10, giving 21 by 9 pixels.
    ASSERT_TRUE(PdfSourceRenderSession::calculate_pixel_bounds({0.2f, 0.7f, 10.1f, 5.0f}, 2.0f, px));
    EXPECT_EQ(px.x, 0);
    EXPECT_EQ(px.y, 1);
    EXPECT_EQ(px.width, 21);
    EXPECT_EQ(px.height, 9);
    // 8192.25 * 4 is exactly 32769. The calculation itself succeeds, as the side limit is applied
    // elsewhere.
    ASSERT_TRUE(PdfSourceRenderSession::calculate_pixel_bounds({0, 0, 8192.25f, 1}, 4.0f, px));
    EXPECT_EQ(px.width, 32769);  // one past the side limit: the renderer refuses it
    ASSERT_TRUE(PdfSourceRenderSession::calculate_pixel_bounds({0, 0, 8192.0f, 1}, 4.0f, px));
    EXPECT_EQ(px.width, 32768);
    // 4e30 pixels fits no integer type, so the calculation must fail rather than convert it.
    // Infinity fails for the same reason, even at scale 1.
    EXPECT_FALSE(PdfSourceRenderSession::calculate_pixel_bounds({0, 0, 1e30f, 1}, 4.0f, px));
    EXPECT_FALSE(PdfSourceRenderSession::calculate_pixel_bounds({0, 0, INFINITY, 1}, 1.0f, px));
}

}  // namespace
