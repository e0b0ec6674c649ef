#pragma once
// The RTF document writer: every analysed page becomes one section of the file whose paper
// size and margins are the page's own, holding its blocks as absolutely positioned shapes: a
// text box per text block, list marker, list item and table-of-contents entry, a table inside a
// shape per table, a PNG picture shape per image. Floating frames, header and footer blocks are
// placed the same way; a page's pictures follow its other shapes in the file. Pictures lie behind the text, tables
// behind it above the pictures, text boxes in front.
//
// A writer is complete only after `Close` returns 0; until then the target path holds nothing
// new (see rtf_generator.h).

#include <cstdint>
#include <string>
#include <vector>

#include "formats/rtf/rtf_generator.h"
#include "model/convert_options.h"
#include "model/page_model.h"

namespace qelrtf {

class RTF {
public:
    // Opens the file at `path` and writes its header and document format. The font table holds
    // "Times New Roman" and "Arial", then the families the runs of `pages` are set in (see
    // `font_table`); runs of a family the table lacks are written in "Times New Roman".
    RTF(const std::string& path, const quarnel::base::InternalConvertOptions& options,
        const std::vector<const olvan::common::Page*>& pages = {});
    // A writer that takes the pages one by one as they come: the font table grows with them, the
    // text waits in `body_path` (a new file of the conversion's work folder) and the file is
    // made at `path` by `Close`. The same file as the writer given every page at once.
    RTF(const std::string& path, const quarnel::base::InternalConvertOptions& options, const std::string& body_path);
    ~RTF() = default;
    RTF(const RTF&) = delete;
    RTF& operator=(const RTF&) = delete;

    // False when the file could not be created.
    bool is_open() const { return generator.is_open(); }

    // One page as one section; the first page of the file opens without a section break.
    void AppendPage(const olvan::common::Page& page);
    // The flow of a page: every block of every column of every section, in order.
    void AppendSecitons(const olvan::common::Page& page, const std::vector<olvan::common::Section>& sections);
    // One text block as a text box at its rectangle (the flag has no effect on text boxes). Runs
    // that link to a web or mail address (http, https, mailto) become hyperlinks; other targets
    // stay plain text.
    void AppendParagraph(const olvan::common::TextObject* text, bool flag);
    // One image as a picture shape at its rectangle; nothing for an image without pixels.
    void AppendImage(const olvan::common::ImageObject* image);
    // The image as PNG bytes; empty when its rectangle is not valid or it has no pixels.
    std::vector<uint8_t> BuildImage(const olvan::common::ImageObject& image) const;
    // One table as a table inside a shape at its rectangle, merged cells kept.
    void ApppendTable(const olvan::common::TableObject* table);

    // The RTF form of UTF-8 text (see librtf::to_rtf_unicode).
    static std::string to_rtf_unicode(const std::string& text);

    // Completes the file: 0 written; 8 (nothing at the path) when any part of it could not be
    // written. A writer that is destroyed without Close leaves nothing at the path.
    int Close();
    // Drops the unfinished file.
    void Discard() { generator.discard(); }
    const std::string& last_error() const { return generator.last_error(); }

    // The grid of a table as the generator takes it, read through the table's cell
    // positions: each cell's text at its first grid position, merged cells as spans; widths
    // and heights missing from the table's vectors are derived from its rectangle. False when
    // the table has no usable grid.
    struct TableGrid {
        std::vector<int> col_widths;
        std::vector<int> row_heights;
        std::vector<std::vector<std::string>> cells;
        std::vector<std::vector<librtf::TableCellLayout>> layout;
    };
    // The font table for `pages`: "Times New Roman", "Arial", then every other family a run is
    // set in (its own, and its East Asian one for runs with CJK text), in order of first use,
    // with the character set of the run's script.
    static std::vector<librtf::FontEntry> font_table(const std::vector<const olvan::common::Page*>& pages);
    static bool build_table_grid(const olvan::common::TableObject& table, TableGrid& grid);

private:
    void append_objects(const std::vector<olvan::common::PageObject>& objects);
    void append_list(const olvan::common::ListObject& list);
    // A text box at the block's rectangle in the block's style holding `rtf` (RTF form).
    void append_text_box(const olvan::common::TextObject& text, const std::string& rtf);

    // The RTF text of a block: each run in its own family, size, scale and spacing.
    std::string block_rtf_text(const olvan::common::TextObject& block) const;
    int32_t font_number(const std::string& family) const;
    std::string path;
    bool include_images = true;
    std::vector<std::string> font_names;  // font n of the table
    // Taking the pages one by one: the font table so far.
    bool held = false;
    std::vector<librtf::FontEntry> fonts;
    int32_t pages_written = 0;
    // Pictures of the page being written, placed after its other shapes.
    std::vector<const olvan::common::ImageObject*> pending_images;
    librtf::Generator generator;
};

}  // namespace qelrtf
