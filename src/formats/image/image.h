#pragma once
// The image format: renders each selected page of a PDF to one image file.
//
// There is no layout analysis: stage 1 takes the document the conversion routine opened (or opens
// it), renders every selected page with the options' scale, colour mode and line thickening, and
// writes the files (one file at the output path when the resolved selection holds one page, else
// "image_1", "image_2", ... in the output folder, numbered by their place in the selection).
// Stage 2 does nothing; stage 4 only cleans up after a stopped run.
//
// Results of stage 1: 0 every page written; 1 the host's cancel function answered true before a
// page; 2 the input is an image file, or a page could not be rendered or written; 4 nothing to
// convert (the document does not open or has no pages, or a page cannot be loaded); 80 a page
// selection that a converter driven directly resolves itself is refused. On a
// failure or a cancel everything this run wrote is removed again, and the output folder too when
// this run created it; files that were there before are never touched.

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/converter.h"

namespace quarnel::conversion::image {

class Image : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Image(const std::string& input, const std::string& password, const std::string& output,
          const base::InternalConvertOptions& options);

    int parse_document_original_data() override;
    int process_pages() override;
    int save_document() override;

protected:
    // Page images written so far in this run; numbers the files and feeds the progress.
    std::uint64_t image_count = 0;

private:
    // Removes the files of this run and the output folder when this run created it and it is
    // empty.
    void remove_outputs();

    // The output path is the file of the one selected page (else a folder of image_N files).
    bool single_file = false;
    bool created_output_folder = false;
};

}  // namespace quarnel::conversion::image
