// Serialising the XML parts of an Office Open XML package (Word, PowerPoint).
//
// Every text and attribute value is cleaned on the way out (malformed UTF-8 becomes U+FFFD,
// characters XML 1.0 forbids are dropped), so text from a PDF can never make a part unreadable.
#pragma once

#include <pugixml.hpp>

#include <string>

namespace quarnel::utils::ooxml {

// Cleans every text and attribute value below `node` (the node included).
void clean_xml_tree(pugi::xml_node node);

// Appends `node` (its whole subtree) to `out` exactly as pugixml's raw print writes it after
// clean_xml_tree, in one walk and without changing the tree: elements and text are written
// here, any other node (comment, CDATA, processing instruction) by pugixml after its value is
// cleaned.
void append_clean_raw_xml(std::string& out, pugi::xml_node node);

// One line: pugixml's version-only declaration (unless the document has its own declaration
// node) directly followed by the root element, no indentation or line breaks.
std::string save_xml_with_declaration(pugi::xml_document& document);

// The declaration on its own line, elements indented by two blanks per level.
std::string save_xml_pretty_with_declaration(pugi::xml_document& document);

}  // namespace quarnel::utils::ooxml
