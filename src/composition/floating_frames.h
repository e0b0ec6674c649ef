#pragma once
// Floating frames of a page: blocks that leave the text flow and are placed at their own
// position. For PowerPoint (and Word in page layout mode) the whole page body becomes one
// frame; for Word in free layout every page picture with blocks lying on it becomes a frame
// holding the picture, those blocks and the smaller pictures inside it.
//
// The frame builder itself is `PDFLayout::process_fat_object` (pdf_layout.h); the steps it is
// made of are declared here so that they can be tested one by one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// One page picture that may become a frame: its position in the page's image list, its rect
// when collected and its paint order.
struct FloatLayoutCandidate {
    std::size_t index = 0;
    olvan::common::Rect rect;
    int32_t layer = -1;
};

namespace floating_frames {

// The rect is non-empty and its left and top edges are not below `floor` (NaN fails).
bool is_valid_with_floor(const olvan::common::Rect& rect, float floor);

// Every page picture with a valid rect that is not an annotation, stably ordered by paint
// order (pictures painted further back first).
std::vector<FloatLayoutCandidate> collect_float_layout_candidates(
    const std::vector<olvan::common::ImageObject>& images);

// Moves from `source` into `members`, in order, every block whose rect centre lies inside
// `region` (edges included); the blocks left in `source` keep their order.
void append_header_footer_in_rect(const olvan::common::Rect& region, std::vector<olvan::common::PageObject>& source,
                                  std::vector<olvan::common::PageObject>& members);

// Takes into `members` (as figure blocks) the page pictures lying within `rect`, other than
// `own_image` and pictures of exactly that rect; a picture that only overlaps `rect` and the
// candidate's own picture both lose their wrap. Taken pictures are left in `images` with an
// all-zero rect for the final clean-up.
void append_contained_float_images(const olvan::common::Rect& rect, std::vector<olvan::common::ImageObject>& images,
                                   std::vector<olvan::common::PageObject>& members,
                                   olvan::common::ImageObject* own_image);

// A figure block (confidence 1, number -1) whose content is `image`, moved.
olvan::common::PageObject make_figure_block(olvan::common::ImageObject&& image);

}  // namespace floating_frames
}  // namespace quarnel::core
