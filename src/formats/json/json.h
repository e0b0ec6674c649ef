#pragma once
// The JSON format: stage 4 writes the analysed pages as one JSON document (".json"), or with
// images as a zip package (".zip": the page images, the pictures and the JSON text last); with
// one file per page, "<input stem>.json" (or ".zip"), "<input stem>(1).json", ... in the output
// folder, each a complete document of its own page.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing written); 8 an output
// could not be written, in which case no file of this run is left behind. The package is
// complete when stage 4 returns, before the conversion reports its end.

#include <memory>
#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/json/json_maker.h"

namespace quarnel::conversion {

class Json : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Json(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options);
    ~Json() override;
    int save_document() override;
    // The writer reads the text and boxes of the runs and the first and last glyph of each
    // (output/text/text_flow.h).
    SaveGlyphs glyphs_read_at_save() const override { return SaveGlyphs::kRunEdges; }
    // Into one output, each page goes into the package and the document's text as soon as it is
    // laid out.
    int take_laid_out_page(std::size_t index) override;

private:
    std::unique_ptr<JsonMaker> maker;
};

}  // namespace quarnel::conversion
