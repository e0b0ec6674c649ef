#pragma once
// The HTML format: stage 4 hands the analysed pages and the document's outline to the HTML
// writer (output/html/html_writer.h), which writes the output file and, beside it, the folder of
// pictures, page files and navigation that the HTML output mode asks for.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing written); 8 a file
// could not be written, in which case no file of this run is left behind.

#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/html/html_writer.h"

namespace quarnel::conversion::html {

class Html : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Html(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options);
    ~Html() override;

    int save_document() override;
    void set_outlines(std::vector<olvan::common::Outline>&& outlines) override;
    // The writer reads a page's glyphs only when it writes the page.
    bool packs_glyphs_until_save() const override { return get_options().split_pages; }
    // Into one file (without page files), each page is written as soon as it is laid out, up to
    // the first page that links to a selected page not read yet (a link to a page the output
    // lacks is written plain, and which pages it lacks is known only once every page is read);
    // from there the pages wait for the save, their glyphs packed.
    int take_laid_out_page(std::size_t index) override;

    bool has_navigation_page() const { return writer.has_navigation_page(); }
    bool splits_document() const { return writer.splits_document(); }
    bool is_free_layout() const { return writer.is_free_layout(); }

private:
    qelhtml::HtmlWriter writer;
};

}  // namespace quarnel::conversion::html
