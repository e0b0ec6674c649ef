/*
 * Checks how ConvertOptions are turned into the options of region analysis and table parsing. Each
 * test starts from default options, sets a few fields, converts them and reads the result. The
 * table options are reached in two ways, directly through table_parse_options and as the table
 * member of region_analysis_options, and spreadsheet_rows must agree in both.
 */
#include <gtest/gtest.h>

#include "model/analysis_options.h"
#include "model/convert_options.h"

using quarnel::base::ConvertOptions;
using quarnel::base::region_analysis_options;
using quarnel::base::RegionAnalysisOptions;
using quarnel::base::table_parse_options;

// Spreadsheet rows need three things at once: excel_flag_6 set, excel_flag_7 clear, and a mode of
// 1 or 2. Modes 0 and 3 are the nearest values outside that range, and -1 covers a negative mode.
TEST(AnalysisOptions, SpreadsheetRowsNeedTheSpreadsheetBlockOfTheOptions) {
    struct Case {
        bool flag_6, flag_7;
        int32_t mode;
        bool expected;
    };
    const Case cases[] = {
        {true, false, 1, true},   {true, false, 2, true},  {true, false, 0, false}, {true, false, 3, false},
        {true, false, -1, false}, {true, true, 1, false},  {true, true, 2, false},  {false, false, 1, false},
        {false, false, 2, false}, {false, true, 2, false},
    };
    for (const Case& c : cases) {
        ConvertOptions o;
        o.excel_flag_6 = c.flag_6;
        o.excel_flag_7 = c.flag_7;
        o.excel_mode = c.mode;
        SCOPED_TRACE(testing::Message() << c.flag_6 << c.flag_7 << " mode " << c.mode);
        EXPECT_EQ(table_parse_options(o).spreadsheet_rows, c.expected);
        EXPECT_EQ(region_analysis_options(o).table.spreadsheet_rows, c.expected);
    }
}

// Each option reaches its own field and no other.
TEST(AnalysisOptions, EachOptionReachesItsOwnField) {
    using Set = void (*)(ConvertOptions&);
    using Get = bool (*)(const RegionAnalysisOptions&);
    // Pairs the setter of one option with the getter of the field it must reach. The lambdas
    // capture nothing, so they convert to plain function pointers. The getter for enable_ocr wants
    // the flag in the region options and in the table options.
    struct Field {
        const char* name;
        Set set;
        Get get;
    };
    const Field fields[] = {
        {"include_images", [](ConvertOptions& o) { o.include_images = true; },
         [](const RegionAnalysisOptions& r) { return r.include_images; }},
        {"layout_flag_3", [](ConvertOptions& o) { o.layout_flag_3 = true; },
         [](const RegionAnalysisOptions& r) { return r.layout_flag_3; }},
        {"keep_source_pages", [](ConvertOptions& o) { o.keep_source_pages = true; },
         [](const RegionAnalysisOptions& r) { return r.keep_source_pages; }},
        {"enable_ocr", [](ConvertOptions& o) { o.enable_ocr = true; },
         [](const RegionAnalysisOptions& r) { return r.enable_ocr && r.table.enable_ocr; }},
        {"formula_as_image", [](ConvertOptions& o) { o.formula_as_image = true; },
         [](const RegionAnalysisOptions& r) { return r.formula_as_image; }},
        {"enable_ai_table", [](ConvertOptions& o) { o.enable_ai_table = true; },
         [](const RegionAnalysisOptions& r) { return r.table.enable_ai_table; }},
    };
    // With default options each getter must read false; otherwise a true value below would not
    // prove that the setter caused it.
    const RegionAnalysisOptions none = region_analysis_options(ConvertOptions{});
    for (const Field& f : fields) EXPECT_FALSE(f.get(none)) << f.name;
    for (const Field& set : fields) {
        ConvertOptions o;
        set.set(o);
        const RegionAnalysisOptions r = region_analysis_options(o);
        // Compares addresses within the one array, so a getter may read true only for the setter
        // of its own entry. Six entries give 36 checks.
        for (const Field& read : fields) EXPECT_EQ(read.get(r), &read == &set) << set.name << " read as " << read.name;
        EXPECT_FALSE(r.table.spreadsheet_rows) << set.name;
    }
}
