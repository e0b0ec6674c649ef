// Page content collection: FreeText frames, images and annotations of the current page.
#include "graphics/pdf_page_content.h"

#include <utility>

#include "graphics/cv_utils.h"
#include "graphics/pdf_image.h"
#include "graphics/pdf_path_utils.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::ImageObject;
using olvan::common::Rect;
using quarnel::utils::PDFUtils;
using quarnel::utils::QelCVUtils;

// Collects the page's FreeText into one single-column frame whose outer rectangle grows to cover
// the texts. With no current page or no texts the page is left unchanged, so no empty frame is
// added.
void PdfPageContent::get_page_freetext(olvan::common::Page& page, olvan::common::Document&) {
    const eng::Page* current = PDFManager::get_page();
    if (current == nullptr) return;
    std::vector<olvan::common::TextObject> texts;
    PDFUtils::process_freetext(*current, texts);
    if (texts.empty()) return;
    olvan::common::FatObject frame;
    frame.is_single_column = true;
    frame.inner_rect = Rect();
    for (olvan::common::TextObject& text : texts) {
        olvan::common::PageObject object(olvan::common::kParagraph, text.rect, 1.0f, -1);
        // The rectangle is read here and on the line above before the text is moved into its
        // paragraph.
        frame.outer_rect.union_rect(text.rect);
        if (olvan::common::TextObject* content = object.get_text()) *content = std::move(text);
        frame.objects.push_back(std::move(object));
    }
    page.fat_objects.push_back(std::move(frame));
}

// Gathers image-like items, chooses how to render them by the number of images, and appends the
// results to the page. A page over the path limit gets a single full-page picture of its rules at
// the end.
void PdfPageContent::get_page_images(olvan::common::Page& page, olvan::common::Document&, bool collect_paths,
                                     bool detect_transparency, const PdfPageObjectIndex* index) {
    const eng::Page* current = PDFManager::get_page();
    if (current == nullptr) return;
    // Set before the items are collected, because the call below uses it to decide about paths and
    // the last step uses it to add the rules picture.
    page.too_many_paths = PDFPathUtils::get_path_count_for_pdf_page(current) > kMaxPagePaths;

    std::vector<ImageLike> items;
    unsigned long counter = 0;
    const Rect page_rect(0.0f, 0.0f, PDFManager::get_page_width(), PDFManager::get_page_height());
    PDFImage::get_image_objects(*current, counter, page_rect, page.too_many_paths || !collect_paths, index, items,
                                detect_transparency);
    const int image_count = PDFImage::get_image_count_for_pdf_page(current);

    // Isolation is needed if one item asks for it or if the page has shading; the page-wide check
    // runs just when no item has settled the question.
    auto needs_isolation = [&](const std::vector<ImageLike>& list) {
        for (const ImageLike& item : list) {
            if (item.isolate) return true;
        }
        return PDFImage::is_exist_shading(current);
    };
    auto render_plain_or_isolated = [&](std::vector<ImageLike>& list) {
        if (needs_isolation(list)) return PDFImage::render_images(*current, list, false);
        // The cast to const picks the overload that draws items one by one through the cache; the
        // other overload removes items from `list`.
        return PDFImage::render_images(*current, static_cast<const std::vector<ImageLike>&>(list));
    };

    std::vector<ImageObject> images;
    if (image_count > kMaxSingleImages) {
        // With this many images, items are cut by overlap group. Passing false rules out separate
        // group renders, so one page render serves them all.
        images = PDFImage::render_images_grouped(*current, items, false);
    } else {
        std::vector<ImageLike> paths, others;
        // Paths are split off so they can be grouped among themselves; their pictures follow the
        // others in the result.
        for (ImageLike& item : items) (item.kind == kImageLikePath ? paths : others).push_back(std::move(item));
        if (!others.empty()) images = render_plain_or_isolated(others);
        if (!paths.empty()) {
            for (ImageObject& image : PDFImage::render_images_grouped(*current, paths, true)) {
                images.push_back(std::move(image));
            }
        }
    }
    for (ImageObject& image : images) page.images.push_back(std::move(image));

    if (page.too_many_paths) {
        ImageObject rules;
        QelCVUtils::mat_to_image_object(QelCVUtils::render_table_path(), rules,
                                        Rect(0.0f, 0.0f, page.width, page.height));
        rules.rect = Rect(0.0f, 0.0f, page.width, page.height);
        // Added just when the rules raster has pixels, so a page without any does not get an empty
        // full-page image.
        if (QelCVUtils::has_image_data(rules)) page.images.push_back(std::move(rules));
    }
}

// Records where pictures lie without rendering them, so transparency detection is turned off.
// Paths and items with invalid bounds are skipped.
void PdfPageContent::get_page_picture_areas(olvan::common::Page& page) {
    const eng::Page* current = PDFManager::get_page();
    if (current == nullptr) return;
    std::vector<ImageLike> items;
    unsigned long counter = 0;
    const Rect page_rect(0.0f, 0.0f, PDFManager::get_page_width(), PDFManager::get_page_height());
    PDFImage::get_image_objects(*current, counter, page_rect, true, nullptr, items, false);
    for (const ImageLike& item : items) {
        if (item.kind != kImageLikePath && item.bounds.is_valid()) page.picture_areas.push_back(item.bounds);
    }
}

void PdfPageContent::get_page_annots(olvan::common::Page& page, olvan::common::Document& doc) {
    const eng::Page* current = PDFManager::get_page();
    if (current == nullptr) return;
    std::vector<int> annots;
    // Fills the page's strokes, fills and hyperlinks directly and collects in `annots` the
    // annotations to be drawn as pictures, so it has to run before render_annots.
    PDFImage::get_shapes_from_annots(*current, page.strokes, page.fills, page.hyperlinks, annots, doc);
    for (ImageObject& image : PDFImage::render_annots(*current, annots)) page.images.push_back(std::move(image));
}

}  // namespace quarnel::base
