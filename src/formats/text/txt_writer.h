#pragma once
// The plain-text writer: collects UTF-8 text (paragraphs, line breaks, tables) in memory and
// saves it as one file. The plain-text format never writes a byte-order mark; the CSV output of
// the Excel format asks for one.

#include <string>

#include "model/page_model.h"

namespace qeltxt {

class QELTxt {
public:
    explicit QELTxt(bool with_bom = false) : with_bom(with_bom) {}

    // Appends the text, then "\n" when `new_line` is set.
    void AppendParagraph(const std::string& text, bool new_line);
    // Appends the text and "\n".
    void AppendLineBreak(const std::string& text);
    // Appends the cells of a table, walked in the order of `cell_texts`. With `table_flag` the
    // cells of a row stand on one line, two blanks apart, and a cell that reaches the last
    // column ends the line; without it every cell with text is a line of its own. The blocks of
    // one cell are joined by one blank. A null table or one without cell texts adds nothing.
    void AppendTable(const olvan::common::TableObject* table, bool table_flag);

    // Writes the collected text to `path` (UTF-8; line feeds as single "\n" bytes, malformed
    // UTF-8 repaired to U+FFFD) under a temporary name that only a complete write moves into
    // place. True when the file was written; the buffer is then emptied. On failure the Error
    // line "Failed to write file: {}" is logged, nothing is left at `path` and the buffer is
    // kept.
    bool Save(const std::string& path);

    void Clear() { text.clear(); }
    // The collected text as it is saved: a word broken by a hyphen at a former line end is
    // joined again where the rest of the text shows the hyphen was only a break.
    std::string GetText() const;

private:
    bool with_bom = false;
    std::string text;
};

}  // namespace qeltxt
