#pragma once
// The Markdown format: stage 4 walks every page's sections, columns and blocks in reading order
// and writes them as Markdown blocks: titles as "#" headings, paragraphs, numbered and bulleted
// lists, tables as HTML tables, pictures as HTML images whose files travel in the package under
// "images/", table-of-contents entries as links to the headings, headers, footers and captions as
// styled inline HTML, and after each page a centred page marker ("[page3]") and a rule.
//
// The output is always a zip package named like the Markdown path with ".zip" ("out/report.md"
// gives "out/report.zip" holding "report.md" and "images/..."); with one file per page, one package
// per page named after the input: "name.zip", "name(1).zip", ...
//
// Text from the document is escaped for Markdown (it never becomes markup) and cleaned of what
// XML cannot carry; link targets other than http, https, mailto and the document's own headings
// are written as plain text.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing written); 4 one package
// per page was asked for and there are no pages; 8 a package could not be written, in which case
// no package of this run is left behind.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/converter.h"
#include "output/markdown/markdown_document.h"

namespace quarnel::conversion::markdown {

class Markdown : public common::Converter {
public:
    Markdown(const std::string& input, const std::string& password, const std::string& output,
             const base::InternalConvertOptions& options);
    ~Markdown() override;
    int save_document() override;

    // The blocks of one page (its header band, sections, floating frames and footer band), then
    // the page end.
    void WritePage(const olvan::common::Page& page);
    void WriteTextObjectToMd(const olvan::common::TextObject& text);
    void WriteImageObjectToMd(const olvan::common::ImageObject& image, const olvan::common::Page& page);
    void WriteTableObjectToMd(const olvan::common::TableObject& table);
    void WriteListObjectToMd(const olvan::common::ListObject& list);
    void WriteCatalogueObjectToTxt(const olvan::common::CatalogueObject& catalogue);
    // The centred page marker "[page<n>]" and a horizontal rule.
    void WritePageEnd(int32_t page_index);

    // "#" and the three values in lower-case hexadecimal, at least two digits each.
    static std::string RGBToHex(const std::array<int32_t, 3>& rgb);
    // UTF-8 of a wide text; a value that is no Unicode scalar value becomes U+FFFD.
    static std::string UnicodeToUTF8(const std::wstring& text);
    static std::string ConvertWideCharToUTF8(wchar_t ch);

    // Text that Markdown shows as it stands: characters with a meaning in Markdown (and in the
    // common extensions: tables, math, footnotes, citations) are backslash-escaped, a leading list
    // or heading marker is escaped, line ends and tabs become blanks, characters XML cannot carry
    // are dropped and malformed UTF-8 becomes U+FFFD; leading and trailing blanks are removed.
    static std::string EscapeText(std::string_view text);
    // The anchor a heading of this text gets in the usual Markdown renderers: lower case, blanks
    // become "-", punctuation other than "-" and "_" is dropped.
    static std::string AnchorName(std::string_view title);
    // A link destination for a target that may be made clickable (http, https, mailto); empty for
    // every other target, which is then written as plain text.
    static std::string LinkDestination(std::string_view target);
    // The Markdown text of a paragraph: its lines joined as running text, escaped, with the runs
    // that link to a web or mail address written as links.
    static std::string ParagraphMarkdown(const olvan::common::TextObject& text);

    const qelmarkdown::Markdown& get_markdown() const { return *markdown_document; }
    // The packages this run has written, in order.
    const std::vector<std::string>& get_written_files() const { return written_files; }
    int32_t get_image_count() const { return image_count; }

private:
    void WriteObjects(const std::vector<olvan::common::PageObject>& objects,
                      const olvan::common::Page& page);

    // The document being filled (a fresh one per package).
    std::unique_ptr<qelmarkdown::Markdown> markdown_document;
    // Running number of the image files of this conversion (never reset between packages).
    int32_t image_count = 0;
    std::vector<std::string> written_files;
};

}  // namespace quarnel::conversion::markdown
