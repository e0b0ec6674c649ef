// Page backdrop tests over the vector paths of a page (the opaque sheet some producers paint
// under everything else) and the paint-order test that keeps header and footer content in the
// body when Word would paint it beneath earlier body content.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "layout/algorithm.h"

namespace quarnel::utils {

using olvan::common::Color;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::PathComponents;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

// Area of `r` clipped to the page rect; 0 when they do not overlap.
double clipped_area(const Rect& r, const Rect& page_rect) {
    // A box that runs off the page counts only by its visible part: on a page 600 wide, a box from
    // -10 to 300 has a width of 300 here.
    if (!r.intersect(page_rect, 0.0f)) return 0.0;
    const double w = std::min(r.right, page_rect.right) - std::max(r.left, page_rect.left);
    const double h = std::min(r.bottom, page_rect.bottom) - std::max(r.top, page_rect.top);
    // The negated comparisons turn a NaN extent into 0 as well, so callers can compare the result
    // without a check of their own.
    if (!(w > 0.0) || !(h > 0.0)) return 0.0;
    return w * h;
}

// There is no overlap test here, so a rect beside the page comes back inverted: 700 to 800 on a
// page 600 wide gives left 700 and right 600. Callers must test is_valid() on the result.
Rect clip_to(const Rect& r, const Rect& page_rect) {
    return Rect(std::max(r.left, page_rect.left), std::max(r.top, page_rect.top), std::min(r.right, page_rect.right),
                std::min(r.bottom, page_rect.bottom));
}

// Paint range of a block's content: (lo, hi, usable).
struct PaintRange {
    // Both orders mean something only while `usable` is true.
    std::int64_t lo = -1;
    std::int64_t hi = -1;
    bool usable = false;
};

// These blanks may lack a paint order without spoiling the range of their block; a glyph outside
// this list that lacks one makes the whole range unusable.
bool is_allowed_unordered_blank(std::int32_t u) {
    return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20 || u == 0xA0 || u == 0x200B || u == 0x3000;
}

// An image brings its stored range; text gets the smallest and largest order over its glyphs. A
// block that is neither returns an unusable range, which the occlusion test treats as painted
// after everything.
PaintRange paint_range_of(const PageObject& block) {
    PaintRange out;
    if (const ImageObject* image = block.get_image()) {
        out.lo = image->min_paint_order;
        out.hi = image->max_paint_order;
        out.usable = image->has_paint_order;
        return out;
    }
    const TextObject* text = block.get_text();
    if (text == nullptr) return out;
    bool any = false;
    bool broken = false;
    // The limits start inverted so that the first ordered glyph sets both of them.
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    for (const auto& line : text->lines) {
        for (const auto& span : line.spans) {
            // Text without glyph records has no orders to read, so the range would miss part of
            // the block.
            if (span.chars.empty() && !span.text.empty()) broken = true;
            for (const auto& ch : span.chars) {
                if (ch.unicode == 0) continue;
                if (ch.has_source_paint_order()) {
                    lo = std::min<std::int64_t>(lo, ch.source_paint_order);
                    hi = std::max<std::int64_t>(hi, ch.source_paint_order);
                    any = true;
                } else if (!is_allowed_unordered_blank(ch.unicode)) {
                    broken = true;
                }
            }
        }
    }
    // Glyphs at 12 and 15 with an unordered space between them give (12, 15). If a letter had no
    // order instead of the space, the range would stay unusable, since that letter might lie
    // outside it.
    if (any && !broken) {
        out.lo = lo;
        out.hi = hi;
        out.usable = true;
    }
    return out;
}

// Paint orders compare as unsigned 32-bit values (-1 is the largest).
bool paint_before(std::int64_t order, std::int64_t hi) {
    // The comparison is strict, so equal orders are not "before". With hi = -1 the bound becomes
    // 4294967295, and an order of 5 lies before it; the reverse is false.
    return static_cast<std::uint32_t>(order) < static_cast<std::uint32_t>(hi);
}

// An opaque pixel of `image` lies in the part `overlap` of its box `r`.
bool image_is_opaque_within(const ImageObject& image, const Rect& r, const Rect& overlap) {
    // Pixels that are produced on demand are drawn into a copy, which leaves the caller's image as
    // it was.
    if (!image.has_pixels_in_memory() && image.draw_pixels) {
        ImageObject drawn = image;
        // Without its callback the copy cannot enter this branch again, so the recursion is one
        // level deep even when drawing yields no pixels.
        drawn.draw_pixels.reset();
        (*image.draw_pixels)(drawn);
        return image_is_opaque_within(drawn, r, overlap);
    }
    const int cols = image.pixel_width;
    const int rows = image.pixel_height;
    const float rw = r.right - r.left;
    const float rh = r.bottom - r.top;
    // Where alpha cannot be read (no pixels, an empty box, or a layout other than four channels in
    // four bytes), the image counts as opaque over its whole box.
    if (!image.has_pixels_in_memory() || !(rw > 0.0f) || !(rh > 0.0f) || image.bytes_per_pixel() != 4 ||
        image.channels != 4) {
        return true;
    }
    auto clampi = [](double v, int hi) {
        // Casting a non-finite value to int is undefined, so positive infinity becomes the upper
        // limit, and NaN or negative infinity becomes 0.
        if (!std::isfinite(v)) return v > 0 ? hi : 0;
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi)));
    };
    // Starts round down and ends round up, so a partly covered pixel is examined too. For 100
    // columns over a box 50 wide, an overlap from 10.3 to 20.1 gives 20.6 and 40.2, hence columns
    // 20 up to but not including 41.
    const int x0 = clampi(std::floor(cols * (overlap.left - r.left) / rw), cols);
    const int y0 = clampi(std::floor(rows * (overlap.top - r.top) / rh), rows);
    const int x1 = clampi(std::ceil(cols * (overlap.right - r.left) / rw), cols);
    const int y1 = clampi(std::ceil(rows * (overlap.bottom - r.top) / rh), rows);
    if (x0 >= x1 || y0 >= y1) return false;
    for (int y = y0; y < y1; ++y) {
        // Rows are read as tightly packed, four bytes per pixel with alpha in the last one.
        const std::uint8_t* row =
            image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) * 4;
        for (int x = x0; x < x1; ++x) {
            // Any alpha above 0 is enough; a faint pixel counts like a solid one.
            if (row[static_cast<std::size_t>(x) * 4 + 3] != 0) return true;
        }
    }
    return false;
}

template <typename Pred>
bool any_body_page_object(const std::vector<PageObject>& blocks, Pred pred) {
    for (const PageObject& b : blocks) {
        if (pred(b)) return true;
    }
    return false;
}

}  // namespace

// (252, 253, 255) at full alpha passes, while (251, 255, 255) fails on its lowest channel.
bool QELAlgorithm::is_paper_white_page_color(const Color& c) {
    const int lo = std::min({c.r, c.g, c.b});
    const int hi = std::max({c.r, c.g, c.b});
    return c.a == 255 && lo >= 252 && hi - lo <= 3;
}

// A stroke, partial alpha or a blend mode other than normal rules a path out, because what lies
// beneath could show through or the painted area would differ from the fill. Colour is left to the
// caller, so a tinted sheet passes.
bool QELAlgorithm::is_opaque_backdrop_fill(const PathObject& p) {
    return p.is_filled && !p.is_stroked && p.aux_state == 0 && p.fill_color.a == 255 &&
           (p.blend_mode.empty() || p.blend_mode == "normal" || p.blend_mode == "Normal") && p.bounds.is_valid();
}

// Size is not tested, so a small white patch passes too and can extend the run built in
// leading_page_backdrop_paint_end.
bool QELAlgorithm::is_default_white_page_backdrop(const PathObject& p, const Page&) {
    return is_paper_white_page_color(p.fill_color) && is_opaque_backdrop_fill(p);
}

// Follows the white fills from paint order 0 for as long as their ranges join up, and returns the
// last order reached. Ranges 0-0, 1-3 and 5-5 give 3, because 5 lies beyond 3 + 1. A glyph or
// image with an order inside that run cancels the result.
std::optional<std::uint32_t> QELAlgorithm::leading_page_backdrop_paint_end(const Page& page,
                                                                           const PathComponents& paths) {
    std::vector<const PathObject*> backdrops;
    for (const auto* list : {&paths.shapes, &paths.line_segments}) {
        for (const PathObject& p : *list) {
            if (p.has_paint_order != 0 && is_default_white_page_backdrop(p, page)) backdrops.push_back(&p);
        }
    }
    if (backdrops.empty()) return std::nullopt;
    auto lo = [](const PathObject* p) { return static_cast<std::uint32_t>(p->min_paint_order); };
    auto hi = [](const PathObject* p) { return static_cast<std::uint32_t>(p->max_paint_order); };
    std::stable_sort(backdrops.begin(), backdrops.end(),
                     [&](const PathObject* a, const PathObject* b) { return lo(a) < lo(b); });
    if (lo(backdrops.front()) != 0) return std::nullopt;
    // Held in 64 bits so that `end + 1` cannot wrap when a range ends at the largest 32-bit order.
    std::uint64_t end = hi(backdrops.front());
    for (const PathObject* p : backdrops) {
        if (lo(p) > end + 1) break;
        // A later range may lie inside an earlier one, so the end must never move back.
        end = std::max<std::uint64_t>(end, hi(p));
    }
    for (const auto* spans : {&page.spans, &page.other_spans}) {
        for (const auto& span : *spans) {
            for (const auto& ch : span.chars) {
                // The -1 test has to precede the cast in meaning: an unordered glyph says nothing
                // about the run and must not cancel it.
                if (ch.source_paint_order != -1 && static_cast<std::uint32_t>(ch.source_paint_order) <= end) {
                    return std::nullopt;
                }
            }
        }
    }
    for (const auto& image : page.images) {
        if (image.has_paint_order && image.min_paint_order >= 0 &&
            static_cast<std::uint64_t>(image.min_paint_order) <= end) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(end);
}

// Chooses the opaque fill that covers nearly the whole page, starts before the first text and ends
// last, then rejects it if anything painted up to its end shows outside it. A caller can therefore
// treat all content up to that order as hidden beneath one colour.
std::optional<QELAlgorithm::LeadingPageBackdrop> QELAlgorithm::leading_page_backdrop(
    const Page& page, const PathComponents& paths, std::uint32_t first_text_paint_order) {
    std::uint32_t first_text = first_text_paint_order;
    for (const auto* spans : {&page.spans, &page.other_spans}) {
        for (const auto& span : *spans) {
            for (const auto& ch : span.chars) {
                // An unordered glyph holds -1, which casts to the largest value and so never
                // lowers the minimum.
                first_text = std::min(first_text, static_cast<std::uint32_t>(ch.source_paint_order));
            }
        }
    }
    const Rect page_rect(0.0f, 0.0f, page.width, page.height);
    const double area = static_cast<double>(page.width) * static_cast<double>(page.height);
    const PathObject* best = nullptr;
    if (area > 0.0 && std::isfinite(area)) {
        for (const auto* list : {&paths.shapes, &paths.line_segments}) {
            for (const PathObject& p : *list) {
                if (!p.has_paint_order || static_cast<std::uint32_t>(p.min_paint_order) >= first_text ||
                    !is_opaque_backdrop_fill(p)) {
                    continue;
                }
                // On a 600 by 800 page the area is 480000, so a sheet must cover at least 456000
                // of it.
                if (clipped_area(p.bounds, page_rect) < 0.95 * area) continue;
                // Among several sheets the last one painted is the one left visible; on a tie the
                // first found stays.
                if (best == nullptr ||
                    static_cast<std::uint32_t>(p.max_paint_order) > static_cast<std::uint32_t>(best->max_paint_order)) {
                    best = &p;
                }
            }
        }
    }
    if (best == nullptr) return std::nullopt;
    const std::uint32_t end = static_cast<std::uint32_t>(best->max_paint_order);
    const Rect cover = clip_to(best->bounds, page_rect);
    // Only the part on the page matters: a box wholly off the page clips to an invalid rect and
    // counts as inside.
    auto inside = [&](const Rect& r) {
        const Rect c = clip_to(r, page_rect);
        return !c.is_valid() || cover.contain_rect(c);
    };
    for (const auto* list : {&paths.shapes, &paths.line_segments}) {
        for (const PathObject& p : *list) {
            if (p.has_paint_order && static_cast<std::uint32_t>(p.max_paint_order) <= end && !inside(p.bounds)) {
                return std::nullopt;
            }
        }
    }
    for (const ImageObject& image : page.images) {
        if (image.has_paint_order && static_cast<std::uint32_t>(image.max_paint_order) <= end && !inside(image.rect)) {
            return std::nullopt;
        }
    }
    return LeadingPageBackdrop{end, best->fill_color};
}

// The edges are compared exactly, so a raster that misses a page edge by any fraction is treated
// as an ordinary image.
bool QELAlgorithm::is_page_background_image(const PageObject& block, const Page& page) {
    const ImageObject* image = block.get_image();
    if (image == nullptr || !block.rect.is_valid()) return false;
    return image->is_page_raster && image->wrap_type == olvan::common::kWrapBehindText && block.rect.left == 0.0f &&
           block.rect.top == 0.0f && block.rect.right == page.width && block.rect.bottom == page.height;
}

// Looks for a painted path or non-inline image that overlaps the block and starts before the
// block's last paint order. Blocks spread over several orders count as covering anything begun
// before their end: for a range of 40 to 60, a path at 50 is earlier.
bool QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(const Page& page, const PageObject& block,
                                                                        const PathPaintProbe* paints) {
    const Rect& x = block.rect;
    if (!x.is_valid()) return false;
    const PaintRange range = paint_range_of(block);

    for (const auto& group : page.paths.groups) {
        for (const PathObject& q : group.paths) {
            if (!q.bounds.is_valid() || !q.bounds.intersect(x, 0.0f) || !(q.is_filled || q.is_stroked)) continue;
            // A missing order on either side counts as earlier, so doubt leads to "occluded".
            const bool earlier = !q.has_paint_order || !range.usable || paint_before(q.min_paint_order, range.hi);
            if (!earlier) continue;
            // Without a usable probe, overlap of the bounding boxes alone decides.
            const bool painted = paints == nullptr || !*paints || (*paints)(q, x);
            if (painted) return true;
        }
    }

    auto image_under = [&](const PageObject& p) {
        // The block is recognised by address, so it must be the page's own element; a copy would
        // be tested against its original.
        if (&p == &block) return false;
        const ImageObject* image = p.get_image();
        if (image == nullptr || is_page_background_image(p, page) || image->wrap_type == olvan::common::kWrapInline) {
            return false;
        }
        const bool earlier = !image->has_paint_order || !range.usable || paint_before(image->min_paint_order, range.hi);
        // An image without a valid rect is assumed to lie over the whole block.
        const Rect r = image->rect.is_valid() ? image->rect : x;
        if (!r.is_valid() || !r.intersect(x, 0.0f)) return false;
        const Rect overlap(std::max(r.left, x.left), std::max(r.top, x.top), std::min(r.right, x.right),
                           std::min(r.bottom, x.bottom));
        // The order is checked first, which spares the pixel scan, and possibly a drawing, for
        // images painted later.
        return earlier && image_is_opaque_within(*image, r, overlap);
    };
    if (any_body_page_object(page.objects, image_under)) return true;
    for (const auto& frame : page.fat_objects) {
        if (any_body_page_object(frame.objects, image_under)) return true;
    }
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            if (any_body_page_object(column.objects, image_under)) return true;
        }
    }
    return false;
}

namespace {

olvan::common::Rect clip_to_sheet(const olvan::common::Rect& r, const olvan::common::Rect& sheet) {
    return olvan::common::Rect(std::max(r.left, sheet.left), std::max(r.top, sheet.top), std::min(r.right, sheet.right),
                               std::min(r.bottom, sheet.bottom));
}

}  // namespace

// A box with nothing on the sheet counts as buried even when there is no valid cover.
bool QELAlgorithm::buried_under_backdrop(const olvan::common::Rect& box, const olvan::common::Rect& sheet,
                                         const olvan::common::Rect& cover) {
    const olvan::common::Rect c = clip_to_sheet(box, sheet);
    return !c.is_valid() || (cover.is_valid() && cover.contain_rect(c));
}

// `paint_order_bound` must be the last order of the backdrop itself, since the sheet is found by
// equality with it. With no match the cover stays empty and only paths off the sheet are dropped.
int QELAlgorithm::drop_paths_buried_under_backdrop(olvan::common::PathComponents& paths,
                                                   const olvan::common::Rect& sheet, std::uint32_t paint_order_bound,
                                                   olvan::common::Rect* cover) {
    olvan::common::Rect paper;
    for (const auto* list : {&paths.shapes, &paths.line_segments}) {
        for (const auto& p : *list) {
            if (p.has_paint_order && static_cast<std::uint32_t>(p.max_paint_order) == paint_order_bound &&
                is_opaque_backdrop_fill(p)) {
                paper = clip_to_sheet(p.bounds, sheet);
            }
        }
    }
    if (cover != nullptr) *cover = paper;
    int removed = 0;
    // The cover was copied out beforehand because erasing moves the paths, and the backdrop's own
    // path is a candidate for removal too.
    for (auto* list : {&paths.shapes, &paths.line_segments}) {
        removed += static_cast<int>(std::erase_if(*list, [&](const auto& p) {
            return p.has_paint_order && static_cast<std::uint32_t>(p.max_paint_order) <= paint_order_bound &&
                   buried_under_backdrop(p.bounds, sheet, paper);
        }));
    }
    return removed;
}

}  // namespace quarnel::utils
