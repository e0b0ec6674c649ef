/*
 * Turns laid-out pages into plain text through one shared maker, which gathers text until it is
 * saved. For a single file, take_laid_out_page can feed pages in early, and save_document adds the
 * rest before saving once. With split pages, each page is made and saved in turn.
 */
#include "formats/text/txt.h"

namespace quarnel::conversion {

common::FormatTraits Txt::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".txt");
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.preferred_font_name[0] = '\0';
        o.layout_flag_3 = false;
    };
    traits.layout.drop_capitals_in_text = true;
    traits.layout.paragraph_geometry = false;
    traits.layout.run_links = false;
    traits.packs_read_glyphs = true;
    traits.compact_glyphs = true;
    traits.reads_pictures = false;
    traits.fits_run_metrics = false;
    traits.picture_wait = common::FormatTraits::PictureWait::kDropped;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Txt::Txt(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), maker(options) {}

int Txt::take_laid_out_page(std::size_t index) {
    if (!writes_laid_out_page_now(index)) return base::kSuccess;
    maker.make_page(document.pages[index]);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Txt::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (options.split_pages) {
        return save_page_files(
            {".txt", "Plain-text output"},
            [this](std::size_t i, std::string& path) {
                // The save clears the maker's text even when it fails, so one page's text cannot
                // run into the next file.
                maker.make_page(document.pages[i]);
                return maker.save(path) ? base::kSuccess : base::kNotWritten;
            },
            written_files);
    }
    // Starts after the pages already collected, which would otherwise appear twice: with 5 pages
    // and pages_written_early at 3, only indexes 3 and 4 are added.
    for (std::size_t i = pages_written_early; i < document.pages.size(); ++i) maker.make_page(document.pages[i]);
    if (!maker.save(output_path)) return base::kNotWritten;
    // Done after the save, which needs the path as it stood.
    output_path = utils::PublishNotes::final_path(output_path);
    written_files.push_back(output_path);
    return base::kSuccess;
}

}  // namespace quarnel::conversion
