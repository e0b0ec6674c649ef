#pragma once
// The PowerPoint format: stage 4 writes the analysed pages as one .pptx with one slide per
// page, or with one file per page "<input stem>.pptx", "<input stem>(1).pptx", ... in the
// output folder.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled; 8 a package could not be
// written. In both failure cases no file of this run is left behind.

#include <map>
#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/pptx/pptx_marker.h"

namespace quarnel::conversion::ppt {

class Pptx : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Pptx(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options);
    ~Pptx() override;
    int save_document() override;
    // Into one package, each page becomes its slide as soon as it is laid out, up to the first
    // page that links to a selected page not read yet (whose slide number is not known before
    // every page is read): from there the pages wait for the save, their glyphs packed. One
    // package per page reads a page's glyphs only when it writes the page.
    int take_laid_out_page(std::size_t index) override;
    bool packs_glyphs_until_save() const override { return get_options().split_pages; }

private:
    pptx_marker marker;
    // The slides of the pages read so far, by source page (first appearance), while the pages
    // are written as they are laid out.
    std::map<int32_t, int32_t> slides_so_far;
    std::size_t pages_with_slides = 0;
};

}  // namespace quarnel::conversion::ppt
