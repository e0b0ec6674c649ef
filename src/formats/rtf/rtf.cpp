#include "formats/rtf/rtf.h"

#include "formats/rtf/rtf_document.h"
#include "utils/logger.h"

namespace quarnel::conversion::rtf {

common::FormatTraits Rtf::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".rtf");
    traits.adjust_options = [](base::ConvertOptions& o) { o.preferred_font_name[0] = '\0'; };
    // The writer reads each picture's pixels once, when it writes it: until then they wait in a
    // temporary file, so that a long document does not hold every page's pictures at once.
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Rtf::Rtf(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options) {}

Rtf::~Rtf() = default;

int Rtf::take_laid_out_page(std::size_t index) {
    if (options.split_pages || index >= document.pages.size()) return base::kSuccess;
    if (index == 0 && writes_laid_out_page_now(index)) {
        writer = std::make_unique<qelrtf::RTF>(output_path, options, get_temp_directory() + "/document_body.rtf");
        if (!writer->is_open()) writer.reset();
    }
    // Without a body file the pages wait for the save, which writes them all at once.
    if (!writer || !writes_laid_out_page_now(index)) {
        pack_glyphs_until_save(document.pages[index], index);
        return base::kSuccess;
    }
    writer->AppendPage(document.pages[index]);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Rtf::save_document() {
    if (!running || cancelled) return base::kCancelled;
    return options.split_pages ? save_split_files() : save_single_file();
}

int Rtf::save_single_file() {
    if (!writer) {
        std::vector<const olvan::common::Page*> pages;
        for (const auto& page : document.pages) pages.push_back(&page);
        writer = std::make_unique<qelrtf::RTF>(output_path, options, pages);
    }
    if (!writer->is_open()) return base::kNotWritten;
    const std::size_t count = document.pages.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (save_step_cancelled(i, count)) {
            writer->Discard();
            log_info("RTF output cancelled; nothing written. path={}", output_path);
            return base::kCancelled;
        }
        if (i < pages_written_early) continue;
        if (!restore_packed_glyphs(i)) {
            writer->Discard();
            return base::kUnexpectedException;
        }
        writer->AppendPage(document.pages[i]);
        // The page is in the file now: nothing reads it again.
        olvan::common::release_page_content(document.pages[i]);
    }
    utils::report_work_status(utils::WorkPhase::kWritingPages, count, count);
    const int rc = writer->Close();
    writer.reset();
    if (rc == base::kSuccess) {
        output_path = utils::PublishNotes::final_path(output_path);
        written_files.push_back(output_path);
    }
    return rc;
}

int Rtf::save_split_files() {
    return save_page_files(
        {".rtf", "RTF output"},
        [this](std::size_t i, std::string& path) -> int {
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            qelrtf::RTF writer(path, options, {&document.pages[i]});
            if (!writer.is_open()) return base::kNotWritten;
            writer.AppendPage(document.pages[i]);
            // Any failure of a page file is reported as a file not written.
            return writer.Close() == base::kSuccess ? base::kSuccess : base::kNotWritten;
        },
        written_files);
}

}  // namespace quarnel::conversion::rtf
