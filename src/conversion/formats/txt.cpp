/*
 * Gathers the pages' text in one maker and saves it as a single file or as one file per page. For
 * a single file, pages can be taken as they are laid out, and saving adds the rest.
 */
#include "conversion/formats/txt.h"

namespace quarnel::conversion {

Txt::Txt(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertTxt, options), maker(options) {}

int Txt::take_laid_out_page(std::size_t index) {
    // Pages are taken strictly in order. One that comes out of turn is left alone, still with
    // success, and save_document picks it up, since it starts at pages_taken.
    if (options.split_pages || index != pages_taken || index >= document.pages.size()) return base::kSuccess;
    maker.make_page(document.pages[index]);
    olvan::common::release_page_content(document.pages[index]);
    ++pages_taken;
    return base::kSuccess;
}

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
    for (std::size_t i = pages_taken; i < document.pages.size(); ++i) maker.make_page(document.pages[i]);
    if (!maker.save(output_path)) return base::kNotWritten;
    output_path = utils::PublishNotes::final_path(output_path);
    written_files.push_back(output_path);
    return base::kSuccess;
}

}  // namespace quarnel::conversion
