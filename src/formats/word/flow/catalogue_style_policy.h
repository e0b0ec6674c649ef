#pragma once
// Word styles of a table of contents: every entry gets a level from its left indent, and every
// level one paragraph and run style chosen by weighted votes of its entries (indent, space after,
// line spacing, fonts, size, colour, bold, italic, underline). The Word writer turns the result
// into the "TOC1".."TOC9" paragraph styles.

#include "model/catalogue.h"

namespace quarnel::core {

// Sets the `entry_level` of every entry that has a page reference (number or label) and replaces
// `level_styles_docx` with one enabled style per level found, levels ascending. Entries without a
// page reference keep their level; a table of contents without such entries gets no styles.
void finalize_docx_catalogue_style_contract(olvan::common::CatalogueObject& catalogue);

}  // namespace quarnel::core
