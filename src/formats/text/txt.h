#pragma once
// The plain-text format: stage 4 writes the analysed pages as UTF-8 text, one file for the
// document or, with one file per page, "<input stem>.txt", "<input stem>(1).txt", ... in the
// output folder.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing written); 8 a file
// could not be written, in which case no file of this run is left behind.

#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/text/txt_maker.h"

namespace quarnel::conversion {

class Txt : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Txt(const std::string& input, const std::string& password, const std::string& output,
        const base::InternalConvertOptions& options);
    int save_document() override;
    // The writer reads the text and boxes of the runs and the first and last glyph of each
    // (output/text/text_flow.h).
    SaveGlyphs glyphs_read_at_save() const override { return SaveGlyphs::kRunEdges; }
    // Into one file, each page's text is collected as soon as the page is laid out, and the
    // page lets go of its blocks: a long document is never held whole.
    int take_laid_out_page(std::size_t index) override;

    bool table_flag() const { return get_options().txt_table_flag; }

private:
    TxtMaker maker;
};

}  // namespace quarnel::conversion
