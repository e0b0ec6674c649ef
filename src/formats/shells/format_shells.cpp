/*
 * Sets up the spreadsheet and PDF converters, whose save step writes nothing. Each static
 * format_traits hands the base constructor a naming rule, an option-adjusting function and layout
 * switches; being static, it can run before the object exists. The layout overrides read their
 * settings through get_options(), and both save steps end in the same helper, which logs the
 * format and returns kNotWritten.
 */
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
common::FormatTraits Xlsx::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::of(utils::OutputNaming::Rule::kWorkbook);
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.layout_flag_3 = false;
        // Mode 0 drops excel_flag_6 even when the caller set it; other modes keep the caller's
        // value.
        if (o.excel_mode == 0) o.excel_flag_6 = false;
    };
    traits.layout.sheet_cells = true;
    traits.layout.figures_in_flow = true;
    traits.drops_page_backdrops = true;
    return traits;
}

// Needs excel_flag_6 set, excel_flag_7 clear and mode 1 or 2: mode 2 with both flags set gives
// false, and so does mode 3 whatever the flags.
bool Xlsx::lays_out_pages_as_cells() const {
    const base::ConvertOptions& o = get_options();
    return o.excel_flag_6 && !o.excel_flag_7 && (o.excel_mode == 1 || o.excel_mode == 2);
}

Xlsx::Xlsx(const std::string& input, const std::string& password, const std::string& output,
           const InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options) {
    // Runs once the base is built, since get_options() reads from it. Mode 0 and unlisted values
    // fall to "Table".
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
common::FormatTraits Pdf::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".pdf");
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.enable_ai_layout = false;
        o.enable_ai_table = false;
    };
    traits.layout.text_over_page_picture = true;
    traits.layout.text_layer_only = true;
    return traits;
}

// A page drawn anew (not kept as the source's picture) gets its recognised lines on their ink.
bool Pdf::aligns_text_to_page_ink() const { return !get_options().keep_source_pages; }

Pdf::Pdf(const std::string& input, const std::string& password, const std::string& output,
         const InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options) {}
int Pdf::save_document() { return report_format_unavailable("searchable-pdf"); }
}  // namespace pdf

}  // namespace quarnel::conversion
