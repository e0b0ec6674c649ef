#pragma once
// The RTF format: stage 4 writes the analysed pages as one RTF file (one section per page) or,
// with one file per page, "<input stem>.rtf", "<input stem>(1).rtf", ... in the output folder.
//
// Results of stage 4: 0 written; 1 the conversion was stopped or cancelled (nothing written);
// 8 a file could not be written, in which case no file of this run is left behind. Each
// conversion has its own writer, so RTF conversions on several threads run side by side.

#include <memory>
#include <string>
#include <vector>

#include "conversion/converter.h"

namespace qelrtf {
class RTF;
}

namespace quarnel::conversion::rtf {

class Rtf : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Rtf(const std::string& input, const std::string& password, const std::string& output,
        const base::InternalConvertOptions& options);
    ~Rtf() override;
    int save_document() override;
    // Into one file, each page is written as soon as it is laid out (the file's text waits in
    // the work folder for its font table); one file per page reads a page's glyphs only when it
    // writes the page.
    int take_laid_out_page(std::size_t index) override;
    bool packs_glyphs_until_save() const override { return get_options().split_pages; }

private:
    int save_single_file();
    int save_split_files();

    // The writer of the one file while the pages are written as they are laid out.
    std::unique_ptr<qelrtf::RTF> writer;
};

}  // namespace quarnel::conversion::rtf
