#include "formats/markdown/markdown.h"

#include "utils/logger.h"

namespace quarnel::conversion::markdown {

common::FormatTraits Markdown::format_traits() {
    common::FormatTraits traits;
    traits.output_kind = olvan::common::kConvertMarkdown;
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.preferred_font_name[0] = '\0';
        o.layout_flag_3 = false;
    };
    traits.layout.figures_in_flow = true;
    return traits;
}

Markdown::Markdown(const std::string& input, const std::string& password, const std::string& output,
                   const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), writer(file_manager.get_image_directory()) {}

Markdown::~Markdown() = default;

int Markdown::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (!options.split_pages) {
        int rc = writer.WriteDocument(document.pages, output_path, [this] { return cancelled || poll_cancel(); });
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
        [this](std::size_t i, std::string& package) { return writer.WritePagePackage(document.pages[i], package); },
        written_files);
}

}  // namespace quarnel::conversion::markdown
