#include "formats/json/json.h"

namespace quarnel::conversion {

common::FormatTraits Json::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::of(utils::OutputNaming::Rule::kJson);
    traits.adjust_options = [](base::ConvertOptions& o) {
        o.preferred_font_name[0] = '\0';
        o.layout_flag_3 = false;
    };
    traits.packs_read_glyphs = true;
    traits.writes_page_rasters = true;
    traits.keeps_analysis_raster = true;
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Json::Json(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), maker(std::make_unique<JsonMaker>(options)) {
    maker->set_output_path(output_path);
}

Json::~Json() = default;

int Json::take_laid_out_page(std::size_t index) {
    if (!writes_laid_out_page_now(index)) return base::kSuccess;
    maker->make_page(document.pages[index]);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Json::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (options.split_pages) {
        const std::string extension = options.include_images ? ".zip" : ".json";
        return save_page_files(
            {extension, "JSON output"},
            [this](std::size_t i, std::string& path) {
                JsonMaker one(options);
                one.set_output_path(path);
                one.make_page(document.pages[i]);
                if (!one.save()) return base::kNotWritten;
                path = one.get_output_path();
                return base::kSuccess;
            },
            written_files);
    }
    // The host's cancel holds until the file is in place: between pages, while the package is
    // written and just before it is moved onto the output path.
    const std::size_t count = document.pages.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (save_step_cancelled(i, count)) return base::kCancelled;
        if (i < pages_written_early) continue;
        maker->make_page(document.pages[i]);
        // The page is in the package and the document's text now: nothing reads it again.
        olvan::common::release_page_content(document.pages[i]);
    }
    if (save_step_cancelled(count, count)) return base::kCancelled;
    const bool ok = maker->save([this] { return cancelled || poll_cancel(); });
    const std::string written = utils::PublishNotes::final_path(maker->get_output_path());
    maker.reset();
    if (cancelled) return base::kCancelled;
    if (!ok) return base::kNotWritten;
    written_files.push_back(written);
    return base::kSuccess;
}

}  // namespace quarnel::conversion
