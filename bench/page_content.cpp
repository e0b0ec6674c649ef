// Stage 1 of a Word conversion, page by page: what each page carries after the content collection
// (content images, annotation pictures, highlight fills, mark strokes, links, FreeText frames,
// shapes and line segments), and the time stage 1 took.
//   bench_page_content file.pdf...   (QEL_PAGE_CONTENT_DETAIL=1 lists every image too)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "format_traits_of.h"

namespace {

using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;

// Runs only the first conversion stage on each PDF named on the command line and prints, page by
// page, how much of each kind of content it left behind. The small converter subclass stubs out
// saving, so main can build one per file with images and annotations switched on, time the parse
// call alone and then read the pages back through get_document. A failing file does not end the
// run: its code is printed and the exit status becomes 1.
class CollectOnly : public quarnel::common::Converter {
public:
    CollectOnly(const std::string& input, const ConvertOptions& o)
        : Converter(input, "", "/tmp/qel_bench_page_content_unused", qel_test::traits_of(olvan::common::kConvertDocx),
                    InternalConvertOptions(o)) {}
    int save_document() override { return 0; }
    bool needs_pdf_source_object_index() const override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        ConvertOptions o;
        o.include_images = true;
        o.include_annotations = true;
        CollectOnly c(argv[i], o);
        const auto start = std::chrono::steady_clock::now();
        // The clock starts after the converter is built, so construction is not part of the
        // printed time.
        const int rc = c.parse_document_original_data();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: result %d, %zu pages, stage 1 %.1f ms\n", argv[i], rc, c.get_document().pages.size(), ms);
        // The status never goes back to 0, so one failed file marks the whole run even when later
        // files succeed. The table below is still printed for the failed file.
        if (rc != 0) status = 1;
        std::printf("page images annot_images fills strokes links freetext shapes segments many_paths\n");
        for (const olvan::common::Page& p : c.get_document().pages) {
            int annotation_images = 0;
            for (const auto& image : p.images) annotation_images += image.is_annotation ? 1 : 0;
            // The image list holds both kinds, so annotation pictures are subtracted: 5 images
            // with 2 from annotations print as 3 and 2.
            std::printf("%4d %6zu %12d %5zu %7zu %5zu %8zu %6zu %8zu %10d\n", p.page_index,
                        p.images.size() - annotation_images, annotation_images, p.fills.size(), p.strokes.size(),
                        p.hyperlinks.size(), p.fat_objects.size(), p.paths.shapes.size(), p.paths.line_segments.size(),
                        p.too_many_paths ? 1 : 0);
            // Only the presence of the variable counts, so setting it to 0 also turns the image
            // list on.
            if (std::getenv("QEL_PAGE_CONTENT_DETAIL") == nullptr) continue;
            for (const auto& image : p.images) {
                std::printf("     image [%.1f %.1f %.1f %.1f] %dx%dx%d kinds=%d order=%d%s%s%s\n", image.rect.left,
                            image.rect.top, image.rect.right, image.rect.bottom, image.pixel_width, image.pixel_height,
                            image.channels, image.source_kind_bits, image.source_paint_order,
                            image.from_vector_source ? " path" : "", image.has_transparency ? " transparent" : "",
                            image.is_annotation ? " annotation" : "");
            }
        }
    }
    return status;
}
