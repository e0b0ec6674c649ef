// Word-only steps of the page layout driver. The ones still to be built answer "no change":
// they move, split, retype or measure nothing.

#include "composition/oversize_span_splitter.h"
#include "composition/page_layout.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

void PageLayout::relocate_docx_page_numbers(Page&) {}

void PageLayout::trim_ocr_margin_text_boundaries(std::vector<PageObject>&) {}

void PageLayout::split_oversize_spans_to_frames(Page& page) { OversizeSpanSplitter::split_to_fat(page); }

void PageLayout::expand_docx_native_text_flow_rects(Page&, const std::function<float(const TextLine&)>&) {}

std::optional<std::pair<float, float>> PageLayout::docx_object_pen_extent(const PageObject&) { return std::nullopt; }

bool PageLayout::split_docx_flow_text_objects(std::vector<PageObject>&, const quarnel::utils::OcrLineInkMap*) {
    return false;
}

void PageLayout::cut_and_remove_object(std::vector<PageObject>&, const Column&, Page*) {}

bool PageLayout::is_docx_section_column_evidence(const PageObject&, const std::vector<PageObject>&) { return true; }

}  // namespace quarnel::core
