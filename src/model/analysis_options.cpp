/*
 * Copies the few settings that page analysis needs out of the full conversion options, so that
 * later steps do not depend on that record.
 */
#include "model/analysis_options.h"

#include "model/convert_options.h"

namespace quarnel::base {

TableParseOptions table_parse_options(const ConvertOptions& options) {
    TableParseOptions t;
    t.enable_ai_table = options.enable_ai_table;
    t.enable_ocr = options.enable_ocr;
    // With the first flag set and the second clear, mode 2 gives true and mode 3 false.
    t.spreadsheet_rows =
        options.excel_flag_6 && !options.excel_flag_7 && (options.excel_mode == 1 || options.excel_mode == 2);
    return t;
}

RegionAnalysisOptions region_analysis_options(const ConvertOptions& options) {
    RegionAnalysisOptions r;
    r.include_images = options.include_images;
    r.layout_flag_3 = options.layout_flag_3;
    r.keep_source_pages = options.keep_source_pages;
    r.enable_ocr = options.enable_ocr;
    r.formula_as_image = options.formula_as_image;
    r.table = table_parse_options(options);
    return r;
}

}  // namespace quarnel::base
