#include "formats/markdown/markdown.h"

#include "utils/logger.h"

namespace quarnel::conversion::markdown {

common::FormatTraits Markdown::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::of(utils::OutputNaming::Rule::kMarkdown);
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.preferred_font_name[0] = '\0';
        o.layout_flag_3 = false;
    };
    traits.layout.figures_in_flow = true;
    // The writer reads each picture's pixels once, when it writes it: until then they wait in a
    // temporary file, so that a long document does not hold every page's pictures at once.
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Markdown::Markdown(const std::string& input, const std::string& password, const std::string& output,
                   const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), writer(file_manager.get_image_directory()) {}

Markdown::~Markdown() = default;

int Markdown::take_laid_out_page(std::size_t index) {
    if (!writes_laid_out_page_now(index)) return base::kSuccess;
    writer.TakePage(document.pages[index]);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Markdown::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (!options.split_pages) {
        // Each page's glyphs come back just before the page is written, and the page lets go of
        // everything once it is: its text is in the document, its pictures in the work folder.
        int rc = writer.WriteDocument(
            document.pages, pages_written_early, output_path, [this] { return cancelled || poll_cancel(); },
            [this](std::size_t i) { return restore_packed_glyphs(i); },
            [this](std::size_t i) { olvan::common::release_page_content(document.pages[i]); });
        if (cancelled) rc = base::kCancelled;
        if (rc == base::kSuccess) {
            written_files.push_back(utils::PublishNotes::final_path(qelmarkdown::Markdown::PackagePath(output_path)));
        }
        return rc;
    }
    if (document.pages.empty()) {
        log_error("Markdown output: no pages to write, one package per page asked for.");
        return base::kNothingToConvert;
    }
    // Numbered against the packages, so each Markdown file keeps the name of its ".zip".
    const base::PageFileSave save{".zip", "Markdown output", "package(s)"};
    return save_page_files(
        save,
        [this](std::size_t i, std::string& package) -> int {
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            return writer.WritePagePackage(document.pages[i], package);
        },
        written_files);
}

}  // namespace quarnel::conversion::markdown
