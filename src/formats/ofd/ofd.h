#pragma once
// The OFD format: stage 4 writes the analysed pages as one OFD package, or with one file per page
// "<input stem>.ofd", "<input stem>(1).ofd", ... in the output folder. The conversion keeps the
// source pages as pictures and lays the text over them as an invisible, searchable layer.
//
// Results of stage 4: 0 written; 1 cancelled; 4 no page to write; 2, 8, 9 or 80 the package could
// not be written (see ofd_marker::Save). On any failure no file of this run is left behind.

#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/ofd/ofd_marker.h"

namespace quarnel::conversion::ofd {

class Ofd : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();
    bool aligns_text_to_page_ink() const override;

    Ofd(const std::string& input, const std::string& password, const std::string& output,
        const base::InternalConvertOptions& options);
    ~Ofd() override;
    int save_document() override;
    // Into one package, each page is staged as soon as it is laid out; one package per page
    // reads a page's glyphs only when it writes the page.
    int take_laid_out_page(std::size_t index) override;
    bool packs_glyphs_until_save() const override { return get_options().split_pages; }

private:
    ofd_marker make_marker(const std::string& path) const;

    ofd_marker marker;
    // The font file the package embeds (the OCR fallback face; empty without OCR).
    std::string font_path;
};

}  // namespace quarnel::conversion::ofd
