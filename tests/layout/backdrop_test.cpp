// The page backdrop (an opaque sheet painted under everything) and the paint-order test that
// keeps header and footer content in the body when Word would paint it beneath earlier body
// content.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;

// Builds a filled path whose paint steps run from lo to hi. Both ends matter: a fill counts as
// painted before some text only relative to the order given to that text, so callers choose these
// numbers against the 5 used for the page text.
PathObject fill(Rect r, Color c, int32_t lo, int32_t hi) {
    PathObject p;
    p.bounds = r;
    p.is_filled = true;
    p.fill_color = c;
    p.has_paint_order = true;
    p.min_paint_order = lo;
    p.max_paint_order = hi;
    return p;
}

// Every glyph gets the same source object and paint order, so the page has one clear moment at
// which its text starts. The 600 by 800 size is the sheet that the fills and images in the tests
// are measured against.
Page page_with_text_at(int32_t order) {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    TextSpan s = span("Body", 50, 100);
    for (auto& c : s.chars) {
        c.source_object_id = 1;
        c.source_paint_order = order;
    }
    page.spans.push_back(s);
    return page;
}

// Pins the limits from both sides: a red value of 252 still counts as paper white and 251 does
// not, and pure white with alpha 200 is refused because it is not opaque.
TEST(PageBackdrop, PaperWhiteAndOpaqueFills) {
    EXPECT_TRUE(QELAlgorithm::is_paper_white_page_color(Color{252, 252, 255, 255}));
    EXPECT_FALSE(QELAlgorithm::is_paper_white_page_color(Color{251, 255, 255, 255}));
    EXPECT_FALSE(QELAlgorithm::is_paper_white_page_color(Color{255, 255, 255, 200}));
    // This fill and the next differ from the accepted one at the end in a single property each, so
    // a refusal can only come from the stroke or from the blend mode.
    PathObject stroked = fill(Rect(0, 0, 10, 10), Color{255, 255, 255, 255}, 0, 0);
    stroked.is_stroked = true;
    PathObject multiply = fill(Rect(0, 0, 10, 10), Color{255, 255, 255, 255}, 0, 0);
    multiply.blend_mode = "Multiply";
    EXPECT_FALSE(QELAlgorithm::is_opaque_backdrop_fill(stroked));
    EXPECT_FALSE(QELAlgorithm::is_opaque_backdrop_fill(multiply));
    EXPECT_TRUE(QELAlgorithm::is_opaque_backdrop_fill(fill(Rect(0, 0, 10, 10), Color{255, 255, 255, 255}, 0, 0)));
}

TEST(PageBackdrop, LeadingBackdropCoversTheSheet) {
    const Color blue{200, 220, 255, 255};
    struct Case {
        const char* name;
        std::vector<PathObject> shapes;
        bool found;
    };
    // 752 points, which must be refused, while the 760-point fill (95 percent) is accepted; the
    // coverage limit lies between the two.
    const float h94 = 800.0f * 0.94f;
    // The text sits at order 5, so fills ending at 1 or 2 come before it and one at 6 comes too
    // late. In the "sticks out" case the sheet ends at y = 780, tall enough by itself, but the
    // earlier fill reaches 795 and would stay visible beside it. The part of a fill left of x = 0
    // is off the page and does not count.
    const Case cases[] = {
        {"full page fill before the text", {fill(Rect(0, 0, 600, 800), blue, 0, 1)}, true},
        {"95 percent", {fill(Rect(0, 0, 600, 760), blue, 0, 1)}, true},
        {"94 percent", {fill(Rect(0, 0, 600, h94), blue, 0, 1)}, false},
        {"painted after the first text", {fill(Rect(0, 0, 600, 800), blue, 6, 6)}, false},
        {"an earlier fill sticks out",
         {fill(Rect(10, 785, 50, 795), blue, 0, 0), fill(Rect(0, 0, 600, 780), blue, 1, 2)},
         false},
        {"sticking out of the page only",
         {fill(Rect(-20, 10, 50, 20), blue, 0, 0), fill(Rect(0, 0, 600, 800), blue, 1, 2)},
         true},
        {"an earlier fill inside",
         {fill(Rect(10, 10, 50, 20), blue, 0, 0), fill(Rect(0, 0, 600, 800), blue, 1, 2)},
         true},
    };
    for (const auto& c : cases) {
        Page page = page_with_text_at(5);
        PathComponents paths;
        paths.shapes = c.shapes;
        const auto found = QELAlgorithm::leading_page_backdrop(page, paths);
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->color.b, 255) << c.name;
        }
    }
    // The fill is the one accepted in the first case; only the zero page width makes the result
    // empty.
    Page no_size = page_with_text_at(5);
    no_size.width = 0.0f;
    PathComponents paths;
    paths.shapes = {fill(Rect(0, 0, 600, 800), blue, 0, 1)};
    EXPECT_FALSE(QELAlgorithm::leading_page_backdrop(no_size, paths).has_value());
}

// A negative order makes text without a paint order: its glyphs also get source object 0. Orders
// from 0 up give source object 1.
PageObject text_block(Rect r, int32_t order) {
    PageObject o(kHeader, r, 0.9f);
    TextLine line;
    line.spans.push_back(span("Running head", r.left, r.top));
    for (auto& c : line.spans[0].chars) {
        c.source_object_id = order >= 0 ? 1u : 0u;
        c.source_paint_order = order;
    }
    // The box has to be set before the line is pushed, because push_back stores a copy.
    line.bbox = line.spans[0].bbox;
    o.get_text()->lines.push_back(line);
    return o;
}

// Makes a 4 by 4 image painted in a single step. The alpha argument matters only with four
// channels, where it overwrites every fourth byte starting at index 3; with three channels it is
// ignored.
PageObject image_block(Rect r, int32_t order, int channels, uint8_t alpha) {
    PageObject o(kFigure, r, 0.9f);
    ImageObject* image = o.get_image();
    image->rect = r;
    image->has_paint_order = true;
    image->min_paint_order = order;
    image->max_paint_order = order;
    image->channels = channels;
    image->pixel_width = 4;
    image->pixel_height = 4;
    image->pixels.assign(4 * 4 * static_cast<std::size_t>(image->bytes_per_pixel()), 200);
    if (channels == 4) {
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = alpha;
    }
    return o;
}

// The header text is painted at order 5 and the picture covers its whole box. A picture at order 1
// was under the text, so moving the text beneath the body would hide it, unless the picture is
// transparent. A picture at order 9 already covered the text, so the move changes nothing.
TEST(HeaderFooterOcclusion, BodyImagesAndPathsPaintedEarlier) {
    const Rect head(50, 20, 300, 30);
    struct Case {
        const char* name;
        int channels;
        uint8_t alpha;
        int32_t image_order;
        bool occluded;
        bool drawn_when_asked = false;  // pixels drawn only when the test reads them
    };
    const Case cases[] = {
        {"transparent image painted earlier", 4, 0, 1, false},
        {"opaque image painted earlier", 4, 255, 1, true},
        {"three-channel image painted earlier", 3, 0, 1, true},
        {"opaque image painted later", 4, 255, 9, false},
        {"transparent image drawn when asked", 4, 0, 1, false, true},
        {"opaque image drawn when asked", 4, 255, 1, true, true},
    };
    for (const auto& c : cases) {
        Page page = page_with_text_at(5);
        PageObject header = text_block(head, 5);
        PageObject picture = image_block(Rect(0, 0, 600, 100), c.image_order, c.channels, c.alpha);
        if (c.drawn_when_asked) {
            ImageObject* image = picture.get_image();
            // The pixels move into shared storage that the callback keeps alive after this block
            // ends. The image itself is left empty, so its alpha can be learned only by running
            // the callback, which copies the pixels and can therefore run more than once.
            auto pixels = std::make_shared<std::vector<uint8_t>>(std::move(image->pixels));
            image->pixels.clear();
            image->draw_pixels = std::make_shared<const std::function<void(ImageObject&)>>(
                [pixels](ImageObject& target) { target.pixels = *pixels; });
        }
        page.objects.push_back(std::move(picture));
        page.objects.push_back(header);
        EXPECT_EQ(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, page.objects.back()),
                  c.occluded)
            << c.name;
    }

    // The page background image never occludes; the same image a little smaller does.
    Page page = page_with_text_at(5);
    // Opaque and painted before the header, so without the page raster exemption it would occlude.
    PageObject background = image_block(Rect(0, 0, 600, 800), 1, 4, 255);
    background.get_image()->is_page_raster = true;
    page.objects.push_back(background);
    page.objects.push_back(text_block(head, 5));
    EXPECT_FALSE(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, page.objects.back()));
    // Both the object's box and the image's own box shrink, on the copy stored in the page. The
    // raster flag stays set and the header is still fully covered, so half a point of missing
    // width is enough to end the exemption.
    page.objects[0].rect.right = 599.5f;
    page.objects[0].get_image()->rect.right = 599.5f;
    EXPECT_TRUE(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, page.objects.back()));

    // A block without any paint order counts as occluded by every overlapping painted path.
    Page paths = page_with_text_at(5);
    PathGroup group;
    group.bounds = Rect(0, 0, 600, 60);
    // Painted at order 50, far later than any text here, so it can occlude only a block whose own
    // order is unknown.
    group.paths.push_back(fill(Rect(0, 0, 600, 60), Color{0, 0, 0, 255}, 50, 50));
    paths.paths.groups.push_back(group);
    EXPECT_TRUE(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(paths, text_block(head, -1)));
    // With a known order of 5 the same path comes later than the text and no longer counts.
    EXPECT_FALSE(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(paths, text_block(head, 5)));
    // The probe can overrule the box overlap: when it reports that the path paints nothing in the
    // area, even text without a paint order is not occluded. It is passed by pointer, so it must
    // outlive the call.
    const QELAlgorithm::PathPaintProbe paints_nothing = [](const PathObject&, const Rect&) { return false; };
    EXPECT_FALSE(QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(paths, text_block(head, -1),
                                                                                    &paints_nothing));
}

}  // namespace
