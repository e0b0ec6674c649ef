#pragma once
// The RTF generator: writes one RTF file from format records that the caller fills (section,
// paragraph, table row, table cell), with positioned shapes for text boxes, tables and PNG
// pictures. Lengths are twips, font sizes half-points; fonts and colours are table indices.
//
// Every generator is its own object (no process-wide state), so documents written on different
// threads do not meet. The file is written under a temporary name beside the target and renamed
// onto it only by a successful `close`; a failed write, `discard` or the destruction of a
// generator whose file was not closed leaves nothing at the target.
//
// Status values: 4096 success; 1 the file was not created; 2 the file could not be completed;
// 3 the header was not written; 4 the document format was not written; 6 a paragraph was not
// written; 8 a table part or picture was not written; 0 the shape header of a boxed table was
// not written; -1 no file is open, a missing text, or the closing text of a boxed table was not
// written.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/geometry.h"

namespace quarnel::utils {
class AtomicFile;
}

namespace librtf {

inline constexpr int kStatusOk = 4096;
inline constexpr int kStatusNotCreated = 1;
inline constexpr int kStatusNotClosed = 2;
inline constexpr int kStatusNoHeader = 3;
inline constexpr int kStatusNoDocumentFormat = 4;
inline constexpr int kStatusNoParagraph = 6;
inline constexpr int kStatusShortWrite = 8;
inline constexpr int kStatusNoShapeHeader = 0;
inline constexpr int kStatusNoFile = -1;

struct RTF_DOCUMENT_FORMAT {
    int32_t view_kind = 1;
    int32_t view_scale = 100;
    int32_t paper_width = 12240;
    int32_t paper_height = 15840;
    int32_t margin_left = 1800;
    int32_t margin_right = 1800;
    int32_t margin_top = 1440;
    int32_t margin_bottom = 1440;
    int32_t facing_pages = 0;  // 1 = on
    int32_t gutter = 0;
    int32_t protect_annotations = 0;  // 1 = on
};

struct RTF_SECTION_FORMAT {
    int32_t break_kind = 0;  // 0 none, 1 column, 2 page, 3 even page, 4 odd page
    bool new_section = false;
    bool default_section = true;
    int32_t page_width = 12240;
    int32_t page_height = 15840;
    int32_t margin_left = 1800;
    int32_t margin_right = 1800;
    int32_t margin_top = 1440;
    int32_t margin_bottom = 1440;
    int32_t gutter = 0;
    int32_t header_y = 720;
    int32_t footer_y = 720;
    bool page_number_position = false;
    int32_t page_number_x = 720;
    int32_t page_number_y = 720;
    bool columns_on = false;
    int32_t column_count = 1;
    int32_t column_spacing = 720;
    bool line_between_columns = false;
};

struct RTF_PARAGRAPH_FORMAT {
    int32_t break_kind = 0;  // 1 page, 2 column, 3 line
    bool new_paragraph = false;
    bool default_paragraph = true;
    int32_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justified
    int32_t first_line_indent = 0;
    int32_t left_indent = 0;
    int32_t right_indent = 0;
    int32_t space_before = 0;
    int32_t space_after = 0;
    int32_t line_spacing = 0;
    // Multiple of single lines: line_spacing is then 240 per line ("\slmult1").
    bool line_spacing_multiple = false;
    bool has_text = false;
    std::string text;  // already in RTF form
    bool tab_only = false;
    bool in_table = false;
    bool tab_on = false;
    int32_t tab_position = 0;
    int32_t tab_kind = 0;
    int32_t tab_leader = 0;
    bool numbering_on = false;
    int32_t numbering_level = 11;
    int32_t numbering_spacing = 360;
    unsigned char numbering_char = 149;
    bool border_on = false;
    int32_t border_side = 0;
    int32_t border_kind = 0;
    int32_t border_width = 0;
    int32_t border_color = 0;
    int32_t border_space = 0;
    bool shading_on = false;
    int32_t shading_percent = 0;
    int32_t shading_pattern = 0;
    int32_t pattern_foreground = 0;
    int32_t pattern_background = 0;
    int32_t animation = 0;
    bool bold = false;
    bool caps = false;
    int32_t font_color = 0;
    int32_t char_scale = 100;
    bool emboss = false;
    int32_t expand = 0;
    int32_t font_number = 0;
    int32_t font_size = 24;  // half-points
    bool italic = false;
    bool engrave = false;
    int32_t kerning = 0;
    bool outline = false;
    bool small_caps = false;
    bool shadow = false;
    bool strike = false;
    bool double_strike = false;
    bool subscript = false;
    bool superscript = false;
    int32_t underline_kind = 0;
};

struct RTF_TABLEROW_FORMAT {
    int32_t alignment = 0;  // 0 left, 1 centre, 2 right
    int32_t row_height = 0;
    int32_t padding_right = 0;
    int32_t padding_top = 0;
    int32_t padding_bottom = 0;
    int32_t padding_left = 0;
    int32_t left = 0;
};

struct RTF_BORDER_FORMAT {
    bool on = false;
    int32_t kind = 0;
    int32_t width = 5;
    int32_t color = 0;
    int32_t space = 0;
};

struct RTF_TABLECELL_FORMAT {
    int32_t vertical_alignment = 1;  // 0 top, 1 centre, 2 bottom
    int32_t text_direction = 0;
    bool shading_on = false;
    int32_t shading_percent = 0;
    int32_t shading_pattern = 0;
    int32_t pattern_foreground = 0;
    int32_t pattern_background = 0;
    RTF_BORDER_FORMAT border_left;
    RTF_BORDER_FORMAT border_right;
    RTF_BORDER_FORMAT border_top;
    RTF_BORDER_FORMAT border_bottom;
};

// How one grid position of a table is written. A cell spanning columns is written once, at its
// first column, with `col_span` columns; the positions it covers to the right are `covered`. A
// cell spanning rows is written in every row it covers: first with `vertical_merge` 1, then 2.
struct TableCellLayout {
    int32_t col_span = 1;
    int32_t vertical_merge = 0;  // 0 none, 1 first row of a merge, 2 merged into the row above
    bool covered = false;
    int32_t font_size = 0;  // half-points of the cell's text; 0 the reader's default
    // The cell's own borders instead of those of the cell format.
    bool own_borders = false;
    RTF_BORDER_FORMAT border_left;
    RTF_BORDER_FORMAT border_right;
    RTF_BORDER_FORMAT border_top;
    RTF_BORDER_FORMAT border_bottom;
};

// One entry of the font table: the family name and its character set (0 ANSI, 128 Japanese,
// 129 Korean, 134 simplified Chinese, 136 traditional Chinese, 2 symbol).
struct FontEntry {
    std::string name;
    int32_t charset = 0;
};

// Names of border kinds and shading patterns ("" for kinds without a name).
const char* get_bordername(int kind);
const char* get_shadingname(int pattern, bool cell);

// Copies text for RTF: a line feed becomes "\par ", a tab "\tab ", a backslash and braces are
// escaped; other control bytes are dropped. Bytes of multi-byte UTF-8 sequences pass unchanged.
std::string escape_rtf(std::string_view text);
// UTF-8 to RTF: bytes below 128 are copied, every other UTF-16 unit (both halves of a
// surrogate pair alone) becomes "\u" + its unsigned value + "?". Malformed UTF-8 becomes
// U+FFFD; never fails.
std::string to_rtf_unicode(std::string_view text);
// Every byte as two uppercase hexadecimal digits.
std::string bin_to_hex(const std::vector<unsigned char>& bytes);
// Points to twips truncated toward zero, the rule of the shape boxes, row heights and cell
// edges this generator writes (lengths elsewhere are rounded to the nearest twip, utils/units.h);
// non-finite values give 0 and the result is
// kept within +-2^30.
int32_t truncated_twips(double points);

class Generator {
public:
    Generator();
    ~Generator();
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // Creates the file (under a temporary name) and writes the header and document format.
    int open(const std::string& path, const char* fonts, const char* colors, const RTF_DOCUMENT_FORMAT* format);
    // The same with the font table given entry by entry (font n is `fonts[n]`); an empty list
    // keeps the default table.
    int open(const std::string& path, const std::vector<FontEntry>& fonts, const char* colors,
             const RTF_DOCUMENT_FORMAT* format);
    // The same with the header held back, so that the font table can grow while the pages are
    // written: the text goes to `body_path` (a new file in the conversion's work folder) until
    // `close`, which creates the file at `path` with the header in the font table set by then,
    // copies the body after it and removes the body file. 1 when the body file cannot be made.
    int open_held(const std::string& path, const std::string& body_path, const char* colors,
                  const RTF_DOCUMENT_FORMAT* format);
    // Writes the closing text and moves the complete file onto its path: 4096, or 2 when any
    // write of this document failed or the file could not be completed (nothing at the path).
    // 4096 when no file is open.
    int close();
    // Drops the unfinished file.
    void discard();
    bool is_open() const;
    // True once a write of this document has failed.
    bool failed() const { return failed_; }
    const std::string& last_error() const { return error_; }

    void init();
    void set_fonttable(const char* fonts);
    void set_fonttable(const std::vector<FontEntry>& fonts);
    void set_colortable(const char* colors);
    bool write_header();
    bool write_documentformat();
    void set_defaultformat();

    RTF_SECTION_FORMAT* get_sectionformat() { return &sec_format_; }
    RTF_PARAGRAPH_FORMAT* get_paragraphformat() { return &par_format_; }
    RTF_TABLEROW_FORMAT* get_tablerowformat() { return &row_format_; }
    RTF_TABLECELL_FORMAT* get_tablecellformat() { return &cell_format_; }
    const std::string& font_table() const { return font_table_; }

    bool write_sectionformat();
    // Writes `text` (RTF form; null: nothing written, -1) as a paragraph, or as a text box at
    // `rect` (points) when `boxed`.
    int start_paragraph(const char* text, bool new_paragraph, bool boxed, olvan::common::Rect rect);
    bool write_paragraphformat();
    bool write_paragraphformat_box(olvan::common::Rect rect);

    int start_tablerow();
    int end_tablerow();
    // A table of `cells` (UTF-8 text per grid position, rows of equal or shorter length) in a
    // shape at `rect`; widths and heights in points. A row or column without its own entry takes
    // the last one. `layout` (optional, parallel to `cells`) gives merged cells.
    int write_rtf_table_box(const std::vector<int>& col_widths, const std::vector<int>& row_heights,
                            const std::vector<std::vector<std::string>>& cells, olvan::common::Rect rect,
                            const std::vector<std::vector<TableCellLayout>>* layout = nullptr);

    // A picture shape at the rectangle (points) holding the PNG bytes; `width` and `height` are
    // the picture's pixels. 4096, -1 without a file, 8 when it was not written.
    int load_image(const std::vector<unsigned char>& png, int width, int height, double left, double top, double right,
                   double bottom);

private:
    // `fonts` null keeps the default font table.
    int open_with(const std::string& path, const std::vector<FontEntry>* fonts, const char* colors,
                  const RTF_DOCUMENT_FORMAT* format);
    bool write(std::string_view bytes);
    bool flush();
    // `close` of a document opened with `open_held`: false when any part could not be written.
    bool close_held();
    void drop_body() noexcept;
    void fail(const std::string& message);
    int write_table_rows(const std::vector<int>& col_widths, const std::vector<int>& row_heights,
                         const std::vector<std::vector<std::string>>& cells,
                         const std::vector<std::vector<TableCellLayout>>* layout);
    std::string cell_record(int right_edge, const TableCellLayout* layout) const;

    std::unique_ptr<quarnel::utils::AtomicFile> file_;
    // `open_held`: the target, and the body waiting in the work folder.
    std::string held_path_;
    std::string body_path_;
    std::FILE* body_ = nullptr;
    RTF_DOCUMENT_FORMAT held_format_;  // the writing of the pages resets the current one
    std::string buffer_;
    bool failed_ = false;
    std::string error_;
    std::string font_table_;
    std::string color_table_;
    RTF_DOCUMENT_FORMAT doc_format_;
    RTF_SECTION_FORMAT sec_format_;
    RTF_PARAGRAPH_FORMAT par_format_;
    RTF_TABLEROW_FORMAT row_format_;
    RTF_TABLECELL_FORMAT cell_format_;
    int32_t page_height_ = 0;  // of the section written last, twips
};

}  // namespace librtf
