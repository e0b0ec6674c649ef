#pragma once
// Collection of a loaded page's content besides its text, in the order the conversion driver
// calls it after the page text: FreeText annotations as a floating frame of paragraphs, images and
// image-like content, annotation marks, links and pictures, and the vector paths.
//
// Every operation works on the calling thread's current page (PDFManager) and does nothing when
// no page is loaded.

#include "model/page_model.h"

namespace quarnel::base {

class PdfPageObjectIndex;
class PathSourceLineageLedger;

class PdfPageContent {
public:
    // Pages with more paths than this keep one whole-page rule image instead of their paths.
    static constexpr int kMaxPagePaths = 10000;
    // Pages with more images than this render their pictures in overlap groups only.
    static constexpr int kMaxSingleImages = 500;

    // One new floating frame holding a paragraph per FreeText annotation whose appearance is
    // plain text; nothing when there is none.
    static void get_page_freetext(olvan::common::Page& page, olvan::common::Document& doc);
    // Appends the page's images and image-like content (and sets the too-many-paths flag; such a
    // page gets its rules as one more whole-page image). `index` may be null.
    static void get_page_images(olvan::common::Page& page, olvan::common::Document& doc, bool collect_paths,
                                bool detect_transparency, const PdfPageObjectIndex* index);
    // The areas of the page's images and shadings, without drawing them, into `picture_areas`:
    // what lies under the text of a page whose pictures are not written.
    static void get_page_picture_areas(olvan::common::Page& page);
    // Appends annotation marks to `strokes` and `fills`, links to `hyperlinks` (internal
    // targets resolved through `doc` and noted in its link targets) and annotation pictures to the
    // images.
    static void get_page_annots(olvan::common::Page& page, olvan::common::Document& doc);
    // The page's vector paths: extracted (clipped), dotted runs recomposed, decomposed, rules merged
    // into `paths.line_segments` and the rest kept in `paths.shapes`. With an index the paths carry
    // their source ids and source paint-order ranges, and their fragments are numbered (with the
    // ledger: their lineage, and a drop record for every source that reached no path);
    // `drop_page_backdrops` removes the default white sheet the page starts with. `index` and
    // `ledger` may be null.
    static void get_page_paths(olvan::common::Page& page, const PdfPageObjectIndex* index,
                               PathSourceLineageLedger* ledger, bool drop_page_backdrops);
};

}  // namespace quarnel::base
