#pragma once
// The PowerPoint format: stage 4 writes the analysed pages as one .pptx with one slide per
// page, or with one file per page "<input stem>.pptx", "<input stem>(1).pptx", ... in the
// output folder.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled; 8 a package could not be
// written. In both failure cases no file of this run is left behind.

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
    // The writer reads a page's glyphs only when it writes the page.
    bool packs_glyphs_until_save() const override { return true; }

private:
    pptx_marker marker;
};

}  // namespace quarnel::conversion::ppt
