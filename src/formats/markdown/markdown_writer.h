#pragma once
// The Markdown writer: walks every page's sections, columns and blocks in reading order and writes
// them as Markdown blocks: titles as "#" headings, paragraphs, numbered and bulleted lists, tables
// as HTML tables, pictures as HTML images whose files travel in the package under "images/",
// table-of-contents entries as links to the headings, headers, footers and captions as styled
// inline HTML, and after each page a centred page marker ("[page3]") and a rule.
//
// The output is always a zip package named like the Markdown path with ".zip" ("out/report.md"
// gives "out/report.zip" holding "report.md" and "images/...").
//
// Text from the document is escaped for Markdown (it never becomes markup) and cleaned of what
// XML cannot carry; link targets other than http, https, mailto and the document's own headings
// are written as plain text.
//
//   qelmarkdown::MarkdownWriter writer(image_folder);
//   const int rc = writer.WriteDocument(pages, "out/report.md");  // 0 written, 8 not written

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "composition/text_flow.h"
#include "formats/markdown/markdown_document.h"
#include "model/page_model.h"

namespace qelmarkdown {

class MarkdownWriter {
public:
    // Picture files wait in `image_directory` until a package takes them in.
    explicit MarkdownWriter(std::string image_directory);
    ~MarkdownWriter();

    // Writes `pages` into one package for the Markdown path `path`. `cancelled` (may be empty) is
    // asked before each page, while the package is written and before it is moved into place.
    // 0 written; 1 cancelled (nothing written); 8 the package or one of its pictures could not be
    // written (nothing is left at its place).
    // `open_page` (may be empty) is called with a page's position just before the page is
    // written (false: the output fails, nothing written) and `close_page` (may be empty) once it
    // is: the writer reads a page only between the two.
    int WriteDocument(const std::vector<olvan::common::Page>& pages, const std::string& path,
                      const std::function<bool()>& cancelled = {},
                      const std::function<bool(std::size_t)>& open_page = {},
                      const std::function<void(std::size_t)>& close_page = {});
    // The same document written page by page, each page as soon as it is ready (it may be let go
    // afterwards): `TakePage` for the first pages in order, then `WriteDocument` with the
    // position of the first page not taken, which writes the rest and the package. The headings
    // of the taken pages wait for their levels until every page is known.
    void TakePage(const olvan::common::Page& page);
    int WriteDocument(const std::vector<olvan::common::Page>& pages, std::size_t first_not_taken,
                      const std::string& path, const std::function<bool()>& cancelled,
                      const std::function<bool(std::size_t)>& open_page,
                      const std::function<void(std::size_t)>& close_page);
    // Writes one page into a package of its own at `package` (a ".zip" path), its Markdown file
    // named like the package: 0 written, 8 not written (nothing left at `package`). The pictures
    // keep numbering on from the earlier packages.
    int WritePagePackage(const olvan::common::Page& page, const std::string& package);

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

private:
    void WriteObjects(const std::vector<olvan::common::PageObject>& objects, const olvan::common::Page& page);

    std::string image_directory;
    // The document being filled (a fresh one per package).
    std::unique_ptr<Markdown> markdown_document;
    // Running number of the image files of this writer (never reset between packages).
    int32_t image_count = 0;
    // Heading levels of the document being written; none: every heading at level 1.
    std::unique_ptr<quarnel::conversion::text::HeadingLevels> heading_levels;
    // Pages taken one by one: the headings written so far, waiting for their levels.
    bool taking_pages = false;
    std::vector<std::pair<std::shared_ptr<Title>, quarnel::conversion::text::HeadingLevels::Mark>> held_headings;
    bool picture_failed = false;  // a picture's file could not be written
};

}  // namespace qelmarkdown
