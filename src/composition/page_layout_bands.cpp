// Header and footer bands of a page: which body blocks form the running header and footer,
// moving them out of the body, and keeping in the body what Word would paint beneath earlier
// body content.

#include <algorithm>
#include <limits>

#include "composition/page_layout.h"
#include "graphics/pdf_path_render.h"
#include "layout/algorithm.h"

namespace quarnel::core {

using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using olvan::common::Rect;

namespace {

bool is_margin_type(const PageObject& o) {
    return o.type == olvan::common::kHeader || o.type == olvan::common::kFooter;
}

// Moves a text block into a header or footer list: a one-line block as a copy of its whole
// paragraph, otherwise one paragraph per line (the lines leave the block).
void move_text(PageObject& o, std::vector<PageObject>& to) {
    auto* text = o.get_text();
    if (text->lines.size() == 1) {
        PageObject p(olvan::common::kParagraph, o.rect, o.confidence, o.number);
        p.content = std::make_unique<olvan::common::TextObject>(*text);
        p.content->type = olvan::common::kParagraph;
        to.push_back(std::move(p));
        return;
    }
    for (auto& line : text->lines) {
        PageObject p(olvan::common::kParagraph, line.bbox, o.confidence, -1);
        auto* t = p.get_text();
        t->rect = line.bbox;
        t->lines.push_back(std::move(line));
        to.push_back(std::move(p));
    }
    text->lines.clear();
}

void move_image(const PageObject& o, std::vector<PageObject>& to) {
    PageObject p(olvan::common::kFigure, o.rect, o.confidence, o.number);
    p.content = std::make_unique<olvan::common::ImageObject>(*o.get_image());
    to.push_back(std::move(p));
}

// Moves `o` when its content is text or an image; true when it moved.
bool move_to(PageObject& o, std::vector<PageObject>& to) {
    if (o.get_text() != nullptr) {
        move_text(o, to);
    } else if (o.get_image() != nullptr) {
        move_image(o, to);
    } else {
        return false;
    }
    o.rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

}  // namespace

bool PageLayout::would_be_occluded_in_header_footer_story(const Page& page, const PageObject& block) {
    const utils::QELAlgorithm::PathPaintProbe paints = [](const PathObject& path, const Rect& box) {
        PathGroup group;
        group.bounds = box;
        group.paths.push_back(path);
        if (!base::PDFPathRender::can_preserve_path_group_semantics(group)) return true;
        const double area = static_cast<double>(box.right - box.left) * static_cast<double>(box.bottom - box.top);
        const float scale = area <= 250000.0 ? 2.0f : 1.0f;
        return !base::PDFPathRender::render_path_objects_to_mat(group, scale).empty();
    };
    return utils::QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, block, &paints);
}

void PageLayout::duplicate_header_footer(Page& page) {
    auto demote = [&](std::vector<PageObject>& blocks) {
        for (PageObject& o : blocks) {
            if (is_margin_type(o) && would_be_occluded_in_header_footer_story(page, o)) {
                o.type = olvan::common::kParagraph;
            }
        }
    };
    demote(page.objects);
    for (auto& frame : page.fat_objects) demote(frame.objects);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) demote(column.objects);
    }
}

void PageLayout::process_header_footer(Page& page) {
    float header_bottom = 0.0f;
    float footer_top = std::numeric_limits<float>::max();
    bool has_footer = false;
    for (const PageObject& o : page.objects) {
        if (o.type == olvan::common::kHeader) header_bottom = std::max(header_bottom, o.rect.bottom);
        if (o.type == olvan::common::kFooter) {
            footer_top = std::min(footer_top, o.rect.top);
            has_footer = true;
        }
    }
    const bool header_active = header_bottom > 0.0f && header_bottom < 0.25f * page.height;
    const bool footer_active = has_footer && footer_top > 0.75f * page.height;
    if (!header_active && !footer_active) return;

    for (PageObject& o : page.objects) {
        const bool to_header = header_active && (o.type == olvan::common::kHeader || o.rect.center_y() < header_bottom);
        const bool to_footer = footer_active && (o.type == olvan::common::kFooter || o.rect.center_y() > footer_top);
        // The occlusion test may rasterise paths: ask it only for blocks that would move.
        if (!(to_header || to_footer) || would_be_occluded_in_header_footer_story(page, o)) continue;
        // A block that went to the header does not go to the footer as well.
        const bool moved = to_header && move_to(o, page.headers);
        if (!moved && to_footer) move_to(o, page.footers);
    }
    page.objects.erase(
        std::remove_if(page.objects.begin(), page.objects.end(),
                       [](const PageObject& o) { return o.get_image() == nullptr && !o.rect.is_valid(); }),
        page.objects.end());
}

}  // namespace quarnel::core
