#pragma once
// What the region analysis reads of a conversion's options: the object union (regions to
// blocks) and the table parser it calls are handed these few fields, never the whole options
// record. Each field keeps the name of the option it is taken from, unless it is derived.

namespace quarnel::base {

struct ConvertOptions;

// What the table parser reads.
struct TableParseOptions {
    // Regions the layout model found (confidence below 1) are read by the table model.
    bool enable_ai_table = false;
    // OCR is on: a table the model read counts as recognised (no cell colours sampled from the
    // raster, borders restored as recognised).
    bool enable_ocr = false;
    // Derived: the spreadsheet block of the options is on (`excel_flag_6` set, `excel_flag_7`
    // clear, `excel_mode` 1 or 2). A table read by the rules then has the lines stacked in one
    // grid row split into rows of their own, and the grid of a scanned table mended.
    bool spreadsheet_rows = false;
};

// What the object union reads.
struct RegionAnalysisOptions {
    bool include_images = false;
    bool layout_flag_3 = false;  // page-picture mode
    bool keep_source_pages = false;
    bool enable_ocr = false;
    bool formula_as_image = false;
    TableParseOptions table;  // handed on to the table parser
};

TableParseOptions table_parse_options(const ConvertOptions& options);
RegionAnalysisOptions region_analysis_options(const ConvertOptions& options);

}  // namespace quarnel::base
