#include "formats/html/html.h"

namespace quarnel::conversion::html {

common::FormatTraits Html::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".html");
    traits.adjust_options = [](base::ConvertOptions& o) { o.preferred_font_name[0] = '\0'; };
    traits.layout.figures_in_flow = true;
    // The navigation pane shows the document's outline.
    traits.reads_outlines = true;
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Html::Html(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), writer(output_path, options) {}

Html::~Html() = default;

void Html::set_outlines(std::vector<olvan::common::Outline>&& entries) { writer.set_outlines(std::move(entries)); }

int Html::take_laid_out_page(std::size_t index) {
    if (options.split_pages || index >= document.pages.size()) return base::kSuccess;
    auto& page = document.pages[index];
    if (!writes_laid_out_page_now(index) || links_to_a_page_not_read(page) || !writer.take_page(page, document.pages)) {
        pack_glyphs_until_save(page, index);
        return base::kSuccess;
    }
    laid_out_page_written(index);
    return base::kSuccess;
}

int Html::save_document() {
    if (!running || cancelled) return base::kCancelled;
    writer.set_cancel_check([this] { return poll_cancel(); });
    // Each page's glyphs come back just before the page is written, and the page lets go of
    // everything once it is.
    const int rc = writer.write(
        document.pages, pages_written_early, [this](std::size_t i) { return restore_packed_glyphs(i); },
        [this](std::size_t i) { olvan::common::release_page_content(document.pages[i]); });
    if (rc == base::kSuccess && !writer.get_written_output_path().empty()) {
        output_path = writer.get_written_output_path();
        written_files.push_back(output_path);
    }
    return rc;
}

}  // namespace quarnel::conversion::html
