/*
 * Hands the pages of the document to one HTML writer, which gets the output path and options at
 * construction and the outlines through a setter.
 */
#include "conversion/formats/html.h"

namespace quarnel::conversion::html {

Html::Html(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertHtml, options), writer(output_path, options) {}

Html::~Html() = default;

void Html::set_outlines(std::vector<olvan::common::Outline>&& entries) { writer.set_outlines(std::move(entries)); }

int Html::save_document() {
    if (!running || cancelled) return base::kCancelled;
    // The writer calls back through this object, so a cancellation is noticed during the write.
    writer.set_cancel_check([this] { return poll_cancel(); });
    return writer.write(document.pages);
}

}  // namespace quarnel::conversion::html
