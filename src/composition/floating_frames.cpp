/*
 * Blocks and pictures are moved out of a page's flow into frames, either all blocks into one frame
 * or one frame per picture that has blocks on it. In the picture case, candidates are collected
 * once with copied rects and then visited by paint order, and each round takes blocks from the
 * shared list, so an earlier picture gets first claim. A picture that has been taken stays in the
 * page's image list with a zeroed rect, which keeps the collected indices usable until the last
 * step erases such entries. The pass over path frames reads the finished frames, so it has to run
 * after they are built.
 */
#include "composition/floating_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "composition/pdf_layout.h"

namespace quarnel::core {

using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace floating_frames {
namespace {

// Margin around a capture region inside which a block still counts as lying on it.
constexpr float kRegionSlack = 2.5f;

float area_of(const Rect& r) { return (r.bottom - r.top) * (r.right - r.left); }

// Each edge of `inner` lies between the corresponding pair of edges of `outer`, inclusive.
bool lies_within(const Rect& inner, const Rect& outer) {
    return outer.left <= inner.left && inner.left <= outer.right && outer.left <= inner.right &&
           inner.right <= outer.right && outer.top <= inner.top && inner.top <= outer.bottom &&
           outer.top <= inner.bottom && inner.bottom <= outer.bottom;
}

// The largest size a span of the block is drawn at; 0 for blocks without text.
float largest_effective_span_size(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr) return 0.0f;
    float largest = 0.0f;
    for (const auto& line : text->lines) {
        for (const auto& span : line.spans) {
            // The source size wins when it is positive; the style's size is only the fallback.
            const float size = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
            if (size > largest) largest = size;
        }
    }
    return largest;
}

// The smallest figure detection that encloses the candidate, stays under the area limit and
// holds no larger candidate picture; the candidate's own rect when there is none.
Rect capture_region(const FloatLayoutCandidate& candidate, const std::vector<FloatLayoutCandidate>& candidates,
                    const std::vector<Rect>* figure_rects, float limit) {
    if (figure_rects == nullptr) return candidate.rect;
    const float own_area = area_of(candidate.rect);
    const Rect* best = nullptr;
    float best_area = std::numeric_limits<float>::infinity();
    for (const Rect& r : *figure_rects) {
        // A detection that cuts through the picture is passed over, since it has to enclose the
        // picture whole.
        if (!r.is_valid() || !lies_within(candidate.rect, r)) continue;
        const float a = area_of(r);
        if (a > limit) continue;
        bool larger_inside = false;
        for (const FloatLayoutCandidate& other : candidates) {
            // Identity is tested by address, so `candidate` must be an element of `candidates` and
            // not a copy of one.
            if (&other == &candidate) continue;
            // Only a strictly larger picture rules the detection out. The rects are those from
            // collection time, so a picture already taken into an earlier frame still counts here.
            if (lies_within(other.rect, r) && area_of(other.rect) > own_area) {
                larger_inside = true;
                break;
            }
        }
        if (larger_inside) continue;
        // With equal areas the detection listed first is kept.
        if (best == nullptr || a < best_area) {
            best = &r;
            best_area = a;
        }
    }
    return best != nullptr ? *best : candidate.rect;
}

bool joins_region(const PageObject& block, const Rect& region) {
    if (block.type == olvan::common::kStandardTable || block.type == olvan::common::kUnstandardTable) return false;
    // Text drawn larger than the region is high stays in the flow: a 40 point span does not join a
    // region 30 points high.
    if (largest_effective_span_size(block) > region.bottom - region.top) return false;
    // The left and top edges stop at zero, so a region with its top at 1 grows up to 0, not to
    // -1.5.
    const Rect grown(std::max(0.0f, region.left - kRegionSlack), std::max(0.0f, region.top - kRegionSlack),
                     region.right + kRegionSlack, region.bottom + kRegionSlack);
    return lies_within(block.rect, grown);
}

// Moves the blocks of `source` that `take` accepts into `members`; the rest keep their order.
template <typename Take>
void move_blocks_if(std::vector<PageObject>& source, std::vector<PageObject>& members, Take take) {
    std::vector<PageObject> kept;
    kept.reserve(source.size());
    for (PageObject& block : source) {
        // `take` has to see the block before it is moved, and it is asked once per block.
        if (take(block)) {
            members.push_back(std::move(block));
        } else {
            kept.push_back(std::move(block));
        }
    }
    source = std::move(kept);
}

FatObject whole_page_frame(std::vector<PageObject>& objects, bool word_page_layout) {
    FatObject frame;
    frame.is_single_column = !word_page_layout;
    frame.objects = std::move(objects);
    objects.clear();
    Rect outer;
    bool any_valid = false;
    for (const PageObject& block : frame.objects) {
        if (!block.rect.is_valid()) continue;
        if (!any_valid) {
            outer = block.rect;
            any_valid = true;
        } else {
            outer.union_rect(block.rect);
        }
    }
    // Without a valid rect to unite, the last block's rect stands in, whatever it holds.
    if (!any_valid && !frame.objects.empty()) outer = frame.objects.back().rect;
    frame.outer_rect = outer;
    frame.inner_rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    return frame;
}

void build_image_frames(Page& page, std::vector<PageObject>& objects, float max_area_ratio,
                        const std::vector<Rect>* figure_rects, std::vector<FatObject>& frames) {
    // The limit is a share of the page area: a ratio of 0.5 on a 600 by 800 page gives 240000, so
    // a 500 by 500 picture is skipped and a 400 by 500 one is kept.
    const float limit = max_area_ratio * page.width * page.height;
    const std::vector<FloatLayoutCandidate> candidates = collect_float_layout_candidates(page.images);
    for (const FloatLayoutCandidate& c : candidates) {
        if (c.index >= page.images.size()) continue;
        // This reference stays good through the round because the image list is not resized here,
        // only its elements are changed.
        ImageObject& own = page.images[c.index];
        // The live rect is read, not the candidate's copy, because an earlier round may have
        // zeroed it when it took this picture.
        if (!own.rect.is_valid() || own.has_transparency) continue;
        if (area_of(c.rect) > limit) continue;

        const Rect region = capture_region(c, candidates, figure_rects, limit);
        std::vector<PageObject> members;
        move_blocks_if(objects, members, [&](const PageObject& block) { return joins_region(block, region); });
        append_header_footer_in_rect(region, page.headers, members);
        append_header_footer_in_rect(region, page.footers, members);
        // Leaving here keeps the picture an ordinary page picture. The test comes before smaller
        // pictures are gathered, so these alone never make a frame.
        if (members.empty()) continue;

        // Smaller pictures are measured against the picture's own rect, while blocks were measured
        // against the possibly larger capture region.
        append_contained_float_images(c.rect, page.images, members, &own);
        own.wrap_type = olvan::common::kWrapBehindText;
        const Rect own_rect = own.rect;
        // The picture goes in as the last member, after the blocks, headers, footers and smaller
        // pictures.
        members.push_back(make_figure_block(std::move(own)));
        members.back().rect = own_rect;
        // Zeroing marks the picture as taken, so the clean-up in `process_fat_object` drops it
        // from the page.
        page.images[c.index].rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);

        FatObject frame;
        frame.is_single_column = true;
        Rect outer(0.0f, 0.0f, 0.0f, 0.0f);
        for (const PageObject& block : members) outer.union_rect(block.rect, false);
        frame.outer_rect = outer;
        frame.inner_rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
        frame.objects = std::move(members);
        frames.push_back(std::move(frame));
    }
}

}  // namespace

bool is_valid_with_floor(const Rect& rect, float floor) {
    return rect.left < rect.right && rect.top < rect.bottom && rect.left >= floor && rect.top >= floor;
}

std::vector<FloatLayoutCandidate> collect_float_layout_candidates(const std::vector<ImageObject>& images) {
    std::vector<FloatLayoutCandidate> candidates;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ImageObject& image = images[i];
        if (!image.rect.is_valid() || image.is_annotation) continue;
        candidates.push_back({i, image.rect, image.source_paint_order});
    }
    // Pictures of equal paint order keep their order in the image list, which settles who claims
    // shared blocks first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FloatLayoutCandidate& a, const FloatLayoutCandidate& b) { return a.layer < b.layer; });
    return candidates;
}

void append_header_footer_in_rect(const Rect& region, std::vector<PageObject>& source,
                                  std::vector<PageObject>& members) {
    move_blocks_if(source, members, [&](const PageObject& block) {
        // The centre decides, so a header that sticks out of the region still joins, unlike body
        // blocks, which must lie within it almost entirely.
        return region.contains(block.rect.center_x(), block.rect.center_y());
    });
}

void append_contained_float_images(const Rect& rect, std::vector<ImageObject>& images, std::vector<PageObject>& members,
                                   ImageObject* own_image) {
    for (ImageObject& image : images) {
        if (&image == own_image) continue;
        // Pictures already taken in an earlier round were left with a zeroed rect and must not be
        // taken twice.
        if (!image.rect.is_valid() || image.is_annotation || image.rect == rect) continue;
        if (lies_within(image.rect, rect)) {
            const Rect image_rect = image.rect;
            members.push_back(make_figure_block(std::move(image)));
            members.back().rect = image_rect;
            image.rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
        } else if (image.rect.intersect(rect, 0.0f)) {
            image.wrap_type = olvan::common::kWrapBehindText;
            if (own_image != nullptr) own_image->wrap_type = olvan::common::kWrapBehindText;
        }
    }
}

PageObject make_figure_block(ImageObject&& image) {
    PageObject block(olvan::common::kFigure, image.rect, 1.0f, -1);
    // Rect and paint order are copied to the block before the image is moved into its content.
    block.source_paint_order = image.source_paint_order;
    block.content = std::make_unique<ImageObject>(std::move(image));
    return block;
}

}  // namespace floating_frames

void PDFLayout::process_fat_object(Page* page, std::vector<PageObject>* objects, bool whole_page, float max_area_ratio,
                                   const std::vector<Rect>* figure_rects, bool word_page_layout) {
    if (page == nullptr || objects == nullptr) return;
    std::vector<FatObject> frames;
    if (whole_page) {
        frames.push_back(floating_frames::whole_page_frame(*objects, word_page_layout));
    } else {
        floating_frames::build_image_frames(*page, *objects, max_area_ratio, figure_rects, frames);
    }
    // New frames are added after those the page already holds.
    for (FatObject& frame : frames) page->fat_objects.push_back(std::move(frame));

    // Pictures may hang off the left or top by up to one page width: at width 600, a left edge of
    // -500 stays and -700 is erased. Zeroed pictures go too, having no extent.
    const float floor = -page->width;
    std::erase_if(page->images, [floor](const ImageObject& image) {
        return !floating_frames::is_valid_with_floor(image.rect, floor);
    });
}

void PDFLayout::adjust_fat_object_rects_with_path_frames(olvan::common::Page* page) {
    if (page == nullptr) return;
    for (olvan::common::FatObject& frame : page->fat_objects) {
        const olvan::common::Rect& outer = frame.outer_rect;
        if (!outer.is_valid() || frame.objects.empty()) continue;
        bool text = false, drawing = false;
        for (const olvan::common::PageObject& block : frame.objects) {
            if (block.get_text() != nullptr || block.get_list() != nullptr || block.get_catalogue() != nullptr) {
                text = true;
            }
            const olvan::common::ImageObject* image = block.get_image();
            // All four edges must match within half a point: with the outer left at 100, a drawing
            // at 100.4 counts and one at 100.6 does not.
            if (image != nullptr && image->from_vector_source && std::fabs(image->rect.left - outer.left) <= 0.5f &&
                std::fabs(image->rect.right - outer.right) <= 0.5f && std::fabs(image->rect.top - outer.top) <= 0.5f &&
                std::fabs(image->rect.bottom - outer.bottom) <= 0.5f) {
                drawing = true;
            }
        }
        // Text and a matching drawing may come from different blocks in either order, so the
        // decision waits until the whole frame is read. Other frames keep their inner rect.
        if (text && drawing) frame.inner_rect = outer;
    }
}

}  // namespace quarnel::core
