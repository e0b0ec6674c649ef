// The order WordprocessingML requires of the children of its property containers.
//
// The schema defines run, paragraph, section, table, row and cell properties (and the style,
// numbering, font and settings elements) as fixed sequences. Word refuses a file whose
// property children are out of sequence, so every part is put in order once, just before it
// is written, by one table of ranks per container.
#pragma once

#include <pugixml.hpp>

namespace quarnel::utils::ooxml {

// Reorders, below `root` (the node included), the children of every container whose child
// sequence is fixed. Children keep their relative order within one rank; children the table
// does not know (extensions) go after the known ones, in their order.
void order_schema_children(pugi::xml_node root);

}  // namespace quarnel::utils::ooxml
