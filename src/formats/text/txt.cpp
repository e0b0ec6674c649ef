#include "formats/text/txt.h"

namespace quarnel::conversion {

Txt::Txt(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertTxt, options), maker(options) {}

int Txt::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (options.split_pages) {
        return save_page_files(
            {".txt", "Plain-text output"},
            [this](std::size_t i, std::string& path) {
                maker.make_page(document.pages[i]);
                return maker.save(path) ? base::kSuccess : base::kNotWritten;
            },
            written_files);
    }
    for (const auto& page : document.pages) maker.make_page(page);
    if (!maker.save(output_path)) return base::kNotWritten;
    output_path = utils::PublishNotes::final_path(output_path);
    written_files.push_back(output_path);
    return base::kSuccess;
}

}  // namespace quarnel::conversion
