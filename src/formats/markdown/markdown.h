#pragma once
// The Markdown format: stage 4 hands the analysed pages to the Markdown writer
// (output/markdown/markdown_writer.h). The output is always a zip package named like the Markdown
// path with ".zip" ("out/report.md" gives "out/report.zip" holding "report.md" and "images/...");
// with one file per page, one package per page named after the input: "name.zip", "name(1).zip",
// ...
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing written); 4 one package
// per page was asked for and there are no pages; 8 a package could not be written, in which case
// no package of this run is left behind.

#include <string>
#include <vector>

#include "conversion/converter.h"
#include "formats/markdown/markdown_writer.h"

namespace quarnel::conversion::markdown {

class Markdown : public common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    Markdown(const std::string& input, const std::string& password, const std::string& output,
             const base::InternalConvertOptions& options);
    ~Markdown() override;
    int save_document() override;
    // Into one package, each page is written as soon as it is laid out (its headings take their
    // levels at the save); one package per page reads a page's glyphs only when it writes it.
    int take_laid_out_page(std::size_t index) override;
    bool packs_glyphs_until_save() const override { return get_options().split_pages; }

private:
    qelmarkdown::MarkdownWriter writer;
};

}  // namespace quarnel::conversion::markdown
