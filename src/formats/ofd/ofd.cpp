#include "formats/ofd/ofd.h"

#include "utils/logger.h"

namespace quarnel::conversion::ofd {

common::FormatTraits Ofd::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".ofd");
    // The page is kept as a picture, the text laid over it.
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.keep_source_pages = true;
        o.include_images = true;
        o.layout_flag_3 = true;
    };
    traits.layout.text_over_page_picture = true;
    traits.keeps_analysis_raster = true;
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Ofd::Ofd(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options) {
    font_path = get_ocr_fallback_font_file();
    marker = make_marker(output_path);
}

Ofd::~Ofd() = default;

// The page is the source's own picture: the recognised lines go onto the ink they read.
bool Ofd::aligns_text_to_page_ink() const { return get_options().keep_source_pages; }

ofd_marker Ofd::make_marker(const std::string& path) const {
    ofd_marker m(path, options);
    m.set_image_temp_path(file_manager.get_image_directory());
    m.set_font_path(font_path);
    return m;
}

int Ofd::take_laid_out_page(std::size_t index) {
    if (!writes_laid_out_page_now(index)) return base::kSuccess;
    const auto& page = document.pages[index];
    if (index == 0) marker.SetPageSize(static_cast<int32_t>(page.width), static_cast<int32_t>(page.height));
    marker.AppendPage(&page);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Ofd::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (document.pages.empty()) {
        log_error("OFD output has no page to write; nothing written. path={}", output_path);
        return base::kNothingToConvert;
    }
    if (!options.split_pages) {
        const auto& first = document.pages.front();
        if (pages_written_early == 0) {
            marker.SetPageSize(static_cast<int32_t>(first.width), static_cast<int32_t>(first.height));
        }
        const std::size_t count = document.pages.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (save_step_cancelled(i, count)) return base::kCancelled;
            if (i < pages_written_early) continue;
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            marker.AppendPage(&document.pages[i]);
            // The page's tree and pictures are in the staging folder: nothing reads it again.
            olvan::common::release_page_content(document.pages[i]);
        }
        if (save_step_cancelled(count, count)) return base::kCancelled;
        // The cancel holds while the package is staged and zipped, up to its move into place.
        const int rc = marker.Save([this] { return cancelled || poll_cancel(); });
        if (cancelled) {
            log_info("OFD output cancelled; nothing written. path={}", output_path);
            return base::kCancelled;
        }
        if (rc != 0) {
            log_error("OFD package not written. path={}, code={}, reason={}", output_path, rc, marker.last_message());
            return rc;
        }
        output_path = utils::PublishNotes::final_path(output_path);
        written_files.push_back(output_path);
        return base::kSuccess;
    }
    return save_page_files(
        {".ofd", "OFD output"},
        [this](std::size_t i, std::string& path) -> int {
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            const auto& page = document.pages[i];
            ofd_marker page_marker = make_marker(path);
            page_marker.SetPageSize(static_cast<int32_t>(page.width), static_cast<int32_t>(page.height));
            page_marker.AppendPage(&page);
            const int rc = page_marker.Save();
            if (rc != 0) {
                log_error("OFD page package not written. path={}, code={}, reason={}", path, rc,
                          page_marker.last_message());
            }
            return rc;
        },
        written_files);
}

}  // namespace quarnel::conversion::ofd
