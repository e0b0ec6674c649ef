// Path-group rasters and which groups stay vector.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "graphics/cv_utils.h"
#include "graphics/pdf_path_render.h"
#include "path_test_support.h"

namespace {

using namespace path_test;
using quarnel::base::PDFPathRender;
namespace oc = olvan::common;

// Builds small path groups by hand, renders them through PDFPathRender and checks the pixels, size
// and place of the pictures, or whether a group may stay vector. group_of wraps paths from the
// support header into a group, and the tests hand it to the renderer or to the vector check.
// Sample points are page coordinates times the scale, so at 4 pixels per point the point (10, 20)
// is column 40, row 80. No document is opened: the fixture initialises the manager and the groups
// carry the rest.
class PathRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PDFManager::init(); }
};

// Bounds are taken as given and not worked out from the paths, so a caller has to leave room for
// the stroke width: a rule at y 45 of width 2 reaches y 46.
oc::PathGroup group_of(std::vector<PathObject> paths, oc::Rect bounds, int32_t order = 3) {
    oc::PathGroup g;
    g.paths = std::move(paths);
    g.bounds = bounds;
    g.paint_order = order;
    return g;
}

// cv::Mat::at takes the row first, so x and y swap places here. The matrix must hold four 8-bit
// channels, since at does not convert the element type.
int alpha_at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec4b>(y, x)[3]; }

TEST(PathSvgTest, WhichGroupsStayVector) {
    const oc::Rect box{0, 0, 100, 100};
    // Starts from a fresh, acceptable path on every call and applies one change to it, so a
    // refusal can be put down to that change alone.
    auto with = [&](auto change) {
        PathObject p = stroked({move(0, 0), line(100, 100)}, 1.0f);
        change(p);
        return PDFPathRender::can_preserve_path_group_semantics(group_of({p}, box));
    };
    EXPECT_TRUE(with([](PathObject&) {}));
    // A nearly transparent fill and the even-odd rule are both accepted, while a stroke alpha of
    // 200 is refused below: fill and stroke opacity are judged differently.
    EXPECT_TRUE(with([](PathObject& p) {
        p.is_filled = true;
        p.fill_color.a = 10;
        p.even_odd = true;
    }));
    EXPECT_FALSE(with([](PathObject& p) { p.dash_array = {2, 2}; }));
    EXPECT_FALSE(with([](PathObject& p) { p.stroke_color.a = 200; }));
    EXPECT_FALSE(with([](PathObject& p) { p.clip_paths.resize(1); }));
    EXPECT_FALSE(with([](PathObject& p) { p.aux_state = 1; }));
    EXPECT_FALSE(with([](PathObject& p) { p.blend_mode = "Multiply"; }));
    // This check is stricter than blend_mode_is_normal in the image tests, which counts
    // "Compatible" as normal.
    EXPECT_FALSE(with([](PathObject& p) { p.blend_mode = "Compatible"; }));
    // A cubic segment needs three points, two controls and an end. With two points the command is
    // malformed and the group is refused.
    EXPECT_FALSE(with([](PathObject& p) { p.commands.push_back(PathCommand{oc::kPathCubicTo, {{1, 1}, {2, 2}}}); }));
    EXPECT_FALSE(PDFPathRender::can_preserve_path_group_semantics(group_of({}, box)));
}

TEST_F(PathRenderTest, GroupIsRasterisedWithItsClip) {
    // A blue square of which the clip keeps the left half, and a dashed red rule below it.
    PathObject square = filled_rect(0, 0, 40, 40, {0, 0, 255, 255});
    square.clip_paths = {
        oc::ClipPath{{move(0, 0), line(20, 0), line(20, 40), line(0, 40), close()}, oc::kClipFillWinding}};
    square.clip_state = oc::kClipKept;
    PathObject dashed = stroked({move(0, 45), line(40, 45)}, 2.0f);
    dashed.stroke_color = {255, 0, 0, 255};
    // Five points on and five off become 20 pixels each at 4 pixels per point. Column 10 therefore
    // falls in the first dash and column 30 in the first gap, and row 180 is the rule's y of 45.
    dashed.dash_array = {5, 5};
    const auto g = group_of({square, dashed}, {0, 0, 40, 47}, 7);
    const oc::ImageObject image = PDFPathRender::render_path_group_to_image_object(g);
    ASSERT_TRUE(quarnel::utils::QelCVUtils::has_image_data(image));
    EXPECT_TRUE(image.from_vector_source);
    // The rectangle stays the group's 40 points although the raster covers 41, so pixel width
    // divided by rectangle width is not exactly the scale.
    EXPECT_EQ(image.rect, g.bounds);
    EXPECT_EQ(image.source_paint_order, 7);
    EXPECT_EQ(image.pixel_width, 164);  // 4 pixels per point, 41 points
    EXPECT_EQ(image.channels, 4);
    const cv::Mat m = quarnel::utils::QelCVUtils::image_object_to_mat(image);
    const cv::Vec4b inside = m.at<cv::Vec4b>(80, 40);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(inside[0], 255);  // blue, in B, G, R, A order
    EXPECT_EQ(inside[2], 0);
    // Column 120 is x 30: inside the 40-point square but past the clip edge at x 20, so a missing
    // clip would show here as alpha 255.
    EXPECT_EQ(alpha_at(m, 120, 80), 0);    // clipped away
    EXPECT_EQ(alpha_at(m, 10, 180), 255);  // a dash
    EXPECT_EQ(alpha_at(m, 30, 180), 0);    // a gap
    EXPECT_EQ(m.at<cv::Vec4b>(180, 10)[2], 255);

    // Half-transparent strokes stay half-transparent.
    PathObject faint = stroked({move(0, 5), line(40, 5)}, 4.0f);
    faint.stroke_color = {0, 0, 0, 128};
    const cv::Mat f = PDFPathRender::render_path_objects_to_mat(group_of({faint}, {0, 0, 40, 10}), 4.0f);
    ASSERT_FALSE(f.empty());
    // Row 20 is y 5, the middle of a stroke that runs from y 3 to 7, so edge smoothing does not
    // touch the sample.
    EXPECT_NEAR(alpha_at(f, 80, 20), 128, 2);
}

TEST_F(PathRenderTest, NothingPaintedAndBudget) {
    PathObject invisible = stroked({move(0, 0), line(10, 10)});
    // Cleared after stroked() has set it, which leaves a path that is neither filled nor stroked.
    invisible.is_stroked = false;
    const auto none = PDFPathRender::render_path_group_to_image_object(group_of({invisible}, {0, 0, 10, 10}));
    EXPECT_FALSE(quarnel::utils::QelCVUtils::has_image_data(none));

    // 101 x 101 points at 4 pixels would take 652,864 bytes; a quarter of that halves the scale.
    const auto g = group_of({filled_rect(0, 0, 100, 100)}, {0, 0, 100, 100});
    // The budget is exactly 202 x 202 x 4 = 163,216 bytes, so a scale of 2 just fits and the limit
    // itself is allowed.
    const auto small = PDFPathRender::render_path_group_to_image_object(g, 163216, 1.0f);
    EXPECT_EQ(small.pixel_width, 202);
    // A budget of 0 means no limit, so the full 404 pixels come back.
    const auto unbounded = PDFPathRender::render_path_group_to_image_object(g, 0, 1.0f);
    EXPECT_EQ(unbounded.pixel_width, 404);
}

TEST_F(PathRenderTest, GroupPicturesAreClippedToThePageAndBounded) {
    // A rule running far past a Letter page: the picture covers only the page part of it.
    PathObject rule = stroked({move(-50000, 100), line(50000, 100)}, 4.0f);
    const auto g = group_of({rule}, {-50002, 98, 50002, 102});
    const oc::Rect page(0, 0, 612, 792);
    const auto image = PDFPathRender::render_clipped_path_group_to_image_object(g, page);
    ASSERT_TRUE(quarnel::utils::QelCVUtils::has_image_data(image));
    EXPECT_EQ(image.rect, oc::Rect(0, 98, 612, 102));
    EXPECT_EQ(image.pixel_width, 4 * 613);

    // A page-sized group within a small budget drops below one pixel per point rather than
    // exceeding it, and a group off the page gives no picture.
    const auto full = group_of({filled_rect(0, 0, 612, 792)}, {0, 0, 612, 792});
    const auto coarse = PDFPathRender::render_clipped_path_group_to_image_object(full, page, 40000);
    ASSERT_TRUE(quarnel::utils::QelCVUtils::has_image_data(coarse));
    // At one pixel per point the page would take about 613 x 793 x 4 = 1.9 million bytes, so
    // 40,000 forces a scale far below 1.
    EXPECT_LE(static_cast<long>(coarse.pixel_width) * coarse.pixel_height * 4, 40000);
    const auto off = group_of({filled_rect(700, 0, 800, 100)}, {700, 0, 800, 100});
    EXPECT_FALSE(quarnel::utils::QelCVUtils::has_image_data(
        PDFPathRender::render_clipped_path_group_to_image_object(off, page)));
}

// A deferred group picture exists exactly when the drawn one has pixels, with its size, place and
// paint order, and draws the same pixels when asked.
TEST_F(PathRenderTest, DeferredGroupPictureMatchesTheDrawnOne) {
    const oc::Rect page(0, 0, 612, 792);
    PathObject invisible = filled_rect(10, 10, 50, 50, {0, 0, 255, 0});  // fully transparent fill
    PathObject clipped_away = filled_rect(10, 10, 50, 50);
    // The clip lies at 300 to 320 and the box at 10 to 50. They do not meet, so an opaque fill
    // still leaves no pixels.
    clipped_away.clip_paths = {
        oc::ClipPath{{move(300, 300), line(320, 300), line(320, 320), line(300, 320), close()}, oc::kClipFillWinding}};
    clipped_away.clip_state = oc::kClipKept;
    PathObject faint = stroked({move(0, 5), line(40, 5)}, 4.0f);
    faint.stroke_color = {0, 0, 0, 128};
    PathObject half = filled_rect(0, 0, 40, 40, {0, 0, 255, 255});
    half.clip_paths = {
        oc::ClipPath{{move(0, 0), line(20, 0), line(20, 40), line(0, 40), close()}, oc::kClipFillWinding}};
    half.clip_state = oc::kClipKept;
    struct Case {
        const char* name;
        oc::PathGroup group;
    };
    // Many cases sit near the edge between some pixels and none, such as alpha 1 of 255 or a box
    // 0.1 points high, because deferring must reach the same answer as drawing.
    const std::vector<Case> cases = {
        {"nothing painted", group_of({invisible, clipped_away}, {10, 10, 50, 50})},
        {"transparent first, then a faint rule", group_of({invisible, faint}, {0, 3, 50, 50}, 9)},
        {"clipped square", group_of({half}, {0, 0, 40, 40})},
        {"across the page edge", group_of({stroked({move(-500, 100), line(500, 100)}, 4.0f)}, {-502, 98, 502, 102})},
        {"off the page", group_of({filled_rect(700, 0, 800, 100)}, {700, 0, 800, 100})},
        {"a box of the faintest fill", group_of({filled_rect(100, 100, 300, 200, {0, 0, 0, 1})}, {100, 100, 300, 200})},
        {"a box thinner than a pixel", group_of({filled_rect(100, 100, 300, 100.1f)}, {100, 100, 300, 100.1f})},
        {"a faint rule", group_of({faint}, {0, 3, 40, 7})},
        {"a hairline rule", group_of({stroked({move(10, 50), line(200, 50)}, 0.05f)}, {10, 49, 200, 51})},
        {"a box clipped to a box beside it", group_of({clipped_away}, {10, 10, 50, 50})},
        {"a box clipped to a box over it", group_of({half}, {0, 0, 40, 40})},
        {"a box half off the page", group_of({filled_rect(-100, 100, 0.3f, 200)}, {-100, 100, 0.3f, 200})},
    };
    for (const Case& c : cases) {
        const oc::ImageObject drawn = PDFPathRender::render_clipped_path_group_to_image_object(c.group, page);
        const auto deferred = PDFPathRender::defer_clipped_path_group_to_image_object(c.group, page);
        ASSERT_EQ(deferred.has_value(), quarnel::utils::QelCVUtils::has_image_data(drawn)) << c.name;
        // Both sides agree that there is no picture, and an empty optional must not be
        // dereferenced below.
        if (!deferred) continue;
        EXPECT_TRUE(deferred->pixels.empty()) << c.name;
        EXPECT_TRUE(deferred->from_vector_source) << c.name;
        EXPECT_EQ(deferred->rect, drawn.rect) << c.name;
        EXPECT_EQ(deferred->source_paint_order, drawn.source_paint_order) << c.name;
        EXPECT_EQ(deferred->pixel_width, drawn.pixel_width) << c.name;
        EXPECT_EQ(deferred->pixel_height, drawn.pixel_height) << c.name;
        EXPECT_EQ(deferred->channels, drawn.channels) << c.name;
        ASSERT_TRUE(deferred->draw_pixels) << c.name;
        // Drawing goes into a copy, which carries the callable along and receives the pixels,
        // while the deferred picture itself stays undrawn.
        oc::ImageObject late = *deferred;
        (*deferred->draw_pixels)(late);
        EXPECT_TRUE(late.pixels == drawn.pixels) << c.name;
        // Letting go of a picture's data lets go of its drawing too.
        quarnel::utils::QelCVUtils::clear_image_object_data(late);
        EXPECT_FALSE(late.draw_pixels) << c.name;
    }
}

}  // namespace
