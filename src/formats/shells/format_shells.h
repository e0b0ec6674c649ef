#pragma once
// Converter classes of the output formats whose writers are not part of this build yet. Each is
// constructed as it will be (the base with its ConvertType, the per-format option adjustments,
// the output path decided, its own first values), runs stages 1 to 3 of the base, and ends its
// save stage with a clear log line and code 8 instead of writing anything. A format's own
// header replaces its entry here when its writer lands.

#include <cstdint>
#include <string>

#include "conversion/converter.h"

namespace quarnel::conversion {

using base::InternalConvertOptions;

// Logs that the format cannot be written by this build and returns code 8.
int report_format_unavailable(const char* format);

namespace xlsx {
class Xlsx : public common::Converter {
public:
    static common::FormatTraits format_traits();
    Xlsx(const std::string& input, const std::string& password, const std::string& output,
         const InternalConvertOptions& options);
    int save_document() override;
    // "Page" (excel_mode 1), "Sheet" (2) or "Table".
    const std::string& worksheet_prefix() const { return sheet_name_prefix; }
    bool lays_out_pages_as_cells() const override;

private:
    int32_t row = 0;
    int32_t column = 0;
    int32_t column_start = 0;
    int32_t max_column = 0;
    int32_t sheet_number = 1;
    int32_t table_number = 1;
    float extra_column_width = 6.0f;
    std::string sheet_name_prefix;
};
}  // namespace xlsx

namespace pdf {
class Pdf : public common::Converter {
public:
    static common::FormatTraits format_traits();
    bool aligns_text_to_page_ink() const override;
    Pdf(const std::string& input, const std::string& password, const std::string& output,
        const InternalConvertOptions& options);
    int save_document() override;
};
}  // namespace pdf

}  // namespace quarnel::conversion
