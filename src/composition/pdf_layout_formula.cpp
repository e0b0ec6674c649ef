// Formulas written as pictures: stage 1 keeps each formula's crop of the page raster with its
// block; stage 2 replaces the laid-out formula block by a paragraph holding only that picture.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "composition/pdf_layout.h"
#include "graphics/cv_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using utils::QelCVUtils;

namespace {

// The page's block lists: its objects, the objects of every column, then of every frame.
std::vector<std::vector<PageObject>*> flow_object_containers(Page& page) {
    // The pointers lead into the page itself, so they hold only while sections, columns and frames
    // are neither added nor removed. Callers may overwrite blocks through them.
    std::vector<std::vector<PageObject>*> lists{&page.objects};
    for (auto& section : page.sections) {
        for (auto& column : section.columns) lists.push_back(&column.objects);
    }
    for (auto& frame : page.fat_objects) lists.push_back(&frame.objects);
    return lists;
}

// The paragraph that stands for a formula's picture, at the formula's place and geometry.
PageObject make_picture_paragraph(PageObject& formula, TextObject& text) {
    // An inverted rect gives height 0 instead of a negative line height. A formula from top 100 to
    // bottom 130 gives 30, used below for the exact line spacing, the run height and the style's
    // line height, so the line is as tall as the picture.
    const Rect rect = formula.rect;
    const float height = std::max(rect.bottom - rect.top, 0.0f);

    PageObject block(olvan::common::kParagraph, rect, formula.confidence, formula.number);
    block.source_paint_order = formula.source_paint_order;
    TextObject* out = block.get_text();
    out->rect = rect;
    out->horizontal_alignment = text.horizontal_alignment;
    out->left_indent = text.left_indent;
    out->right_indent = text.right_indent;
    out->first_line_indent = text.first_line_indent;
    out->hanging_indent = text.hanging_indent;
    out->line_spacing_rule = olvan::common::kLineSpacingExact;
    out->line_spacing = height;

    TextLine line;
    line.angle = 0.0f;
    line.is_horizon = true;
    line.bbox = rect;

    TextSpan span;
    // The formula's first span is copied for its style, so the picture's run keeps the formula's
    // font settings. The fixed values serve only a formula that has no span to copy.
    if (!text.lines.empty() && !text.lines.front().spans.empty()) {
        span = text.lines.front().spans.front();
    } else {
        span.style.font_size = 12.0f;
        span.style.horizontal_scale = 100;
    }
    // What the copied span says about the formula's own text is reset from here on; otherwise that
    // text would stay in the paragraph beside the picture.
    span.bbox = rect;
    span.reference_box = Rect{};
    span.text.clear();
    span.chars.clear();
    span.overlays.clear();
    span.is_tab = false;
    span.is_ocr = false;
    span.tab_count = 0;
    span.run_height = height;
    span.style.line_height = height;
    span.style.baseline_shift = 0.0f;
    span.style.hyperlink = false;
    span.style.internal_link = false;
    span.first_source_index = 0;  // the picture is the paragraph's first inline image

    // One kept char covering the whole rect stands for the picture. Its origin is the bottom left
    // corner, which puts the baseline on the picture's lower edge, as y grows downwards.
    Char placeholder;
    placeholder.box = rect;
    placeholder.origin = {rect.left, rect.bottom};
    placeholder.keep = true;
    span.chars.push_back(placeholder);
    span.char_count = 1;

    // The caller must have checked that the formula has an inline image, since front() of an empty
    // list is undefined. The image is moved out, not copied, so the formula block is spent after
    // this call and has to be replaced.
    out->inline_images.push_back(std::move(text.inline_images.front()));
    text.inline_images.erase(text.inline_images.begin());
    line.spans.push_back(std::move(span));
    out->lines.push_back(std::move(line));
    return block;
}

}  // namespace

void PDFLayout::prepare_formula_images(Page& page) {
    const float scale = page.image_scale;
    // Written as a negated comparison so that NaN is refused along with zero and negative scales;
    // infinity needs the second test.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    // A first look over the blocks, so that the page raster is converted only when some formula
    // lacks a picture.
    bool any = false;
    for (const PageObject& block : page.objects) {
        const TextObject* text = block.get_text();
        if (block.type == olvan::common::kFormula && text != nullptr && text->inline_images.empty()) any = true;
    }
    if (!any) return;
    const cv::Mat raster = QelCVUtils::image_object_to_mat(page.page_image);
    if (raster.empty()) return;
    for (PageObject& block : page.objects) {
        TextObject* text = block.get_text();
        if (block.type != olvan::common::kFormula || text == nullptr || !text->inline_images.empty()) continue;
        // The scale is points per pixel, so dividing turns page points into raster pixels: at
        // scale 0.5 a left edge of 72 points falls on pixel 144.
        const Rect pixels{block.rect.left / scale, block.rect.top / scale, block.rect.right / scale,
                          block.rect.bottom / scale};
        // Crops are made in whole pixels: a box that is not finite, or lies beyond any raster,
        // is no crop.
        const float limit = static_cast<float>(std::numeric_limits<int>::max() / 2);
        if (!std::isfinite(pixels.left) || !std::isfinite(pixels.top) || !std::isfinite(pixels.right) ||
            !std::isfinite(pixels.bottom) || pixels.right > limit || pixels.bottom > limit) {
            continue;
        }
        const cv::Mat crop = QelCVUtils::image_crop(raster, pixels);
        // A block skipped here or above keeps an empty image list, and stage 2 then leaves it as a
        // formula.
        if (crop.empty()) continue;
        ImageObject image;
        // The fields below are set after the conversion so that their values stand, whatever it
        // filled in.
        QelCVUtils::mat_to_image_object_in_memory(crop, image, block.rect);
        image.type = olvan::common::kFigure;
        image.number = -1;
        image.source_paint_order = -1;
        image.confidence = 0.0f;
        image.rect = block.rect;
        image.wrap_type = olvan::common::kWrapInline;
        // The list is no longer empty, so a second run passes over this block.
        text->inline_images.push_back(std::move(image));
    }
}

// Works in two passes: all formulas are replaced first, then text is trimmed, because a formula in
// one list may lie over text in another. Assigning in place never resizes a list, which keeps the
// addresses in `replaced` good for the second pass.
void PDFLayout::process_formula_for_image(Page& page) {
    std::vector<Rect> formula_rects;
    std::vector<const PageObject*> replaced;
    for (std::vector<PageObject>* list : flow_object_containers(page)) {
        for (PageObject& block : *list) {
            TextObject* text = block.get_text();
            if (block.type != olvan::common::kFormula || text == nullptr || text->inline_images.empty()) continue;
            const Rect rect = block.rect;
            // The new paragraph is built completely before the assignment, because `text` points
            // into the block being overwritten and must not be used after it.
            PageObject picture = make_picture_paragraph(block, *text);
            block = std::move(picture);
            formula_rects.push_back(rect);
            replaced.push_back(&block);
        }
    }
    if (formula_rects.empty()) return;
    for (std::vector<PageObject>* list : flow_object_containers(page)) {
        for (PageObject& block : *list) {
            // Replaced blocks are told by address and left alone: their placeholder char fills the
            // formula rect and would be removed with the text. Formulas that had no picture are
            // trimmed like other blocks.
            if (std::find(replaced.begin(), replaced.end(), &block) != replaced.end()) continue;
            TextObject* text = block.get_text();
            if (text == nullptr) continue;
            for (const Rect& r : formula_rects) {
                if (block.rect.intersect(r, 0.0f)) text->remove_chars_in_rect(r);
            }
        }
    }
}

}  // namespace quarnel::core
