#include "formats/shells/format_shells.h"

#include "model/convert_options.h"
#include "utils/logger.h"

namespace quarnel::conversion {

using olvan::common::ConvertType;

int report_format_unavailable(const char* format) {
    log_error("Output format not available in this build; nothing written. format={}", format);
    return base::kNotWritten;
}

namespace xlsx {
Xlsx::Xlsx(const std::string& input, const std::string& password, const std::string& output,
           const InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertXlsx, options) {
    switch (get_options().excel_mode) {
        case 1:
            sheet_name_prefix = "Page";
            break;
        case 2:
            sheet_name_prefix = "Sheet";
            break;
        default:
            sheet_name_prefix = "Table";
            break;
    }
}
int Xlsx::save_document() { return report_format_unavailable("excel"); }
}  // namespace xlsx

namespace pdf {
Pdf::Pdf(const std::string& input, const std::string& password, const std::string& output,
         const InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertPdf, options) {}
int Pdf::save_document() { return report_format_unavailable("searchable-pdf"); }
}  // namespace pdf

}  // namespace quarnel::conversion
