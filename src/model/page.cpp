/*
 * Frees a finished page's heavy content while keeping its basic facts, and wipes the document's
 * password on destruction.
 */
#include "model/page.h"

namespace olvan::common {

void release_page_content(Page& page) {
    // Fields not copied here fall back to their defaults. Moving a fresh page in also releases the
    // vectors' storage, which clear() would keep.
    Page kept;
    kept.needs_ocr = page.needs_ocr;
    kept.full_height_flag = page.full_height_flag;
    kept.is_horizontal_text = page.is_horizontal_text;
    kept.too_many_paths = page.too_many_paths;
    kept.page_index = page.page_index;
    kept.width = page.width;
    kept.height = page.height;
    kept.image_scale = page.image_scale;
    kept.margin_left = page.margin_left;
    kept.margin_top = page.margin_top;
    kept.margin_right = page.margin_right;
    kept.margin_bottom = page.margin_bottom;
    kept.header_distance = page.header_distance;
    kept.footer_distance = page.footer_distance;
    kept.export_content_ready = page.export_content_ready;
    kept.content_rect = page.content_rect;
    page = std::move(kept);
}

Document::~Document() {
    // The password is a secret of the host; do not leave it in freed memory.
    volatile char* p = password.data();
    // Plain writes to a string about to die could be optimised away; volatile ones are kept.
    for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

}  // namespace olvan::common
