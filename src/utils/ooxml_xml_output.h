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

// Appends `value` (up to its first NUL, as a pugixml value holds it) as append_clean_raw_xml
// writes a text (`attribute` false) or an attribute value: cleaned, then escaped.
void append_clean_escaped(std::string& out, const char* value, bool attribute);

// A node standing for XML that is already clean, escaped and in the schema's order (written with
// append_clean_escaped): append_clean_raw_xml and save_raw_xml_with_declaration write its text as
// it is. Only trees written by those two may hold one; order_schema_children ranks it as an
// element the container's table does not name. Builders of large parts use it for their most
// frequent small elements instead of a node per element and attribute.
pugi::xml_node append_raw_xml(pugi::xml_node parent, const char* xml);
bool is_raw_xml(pugi::xml_node node);

// save_xml_with_declaration's text, with raw XML nodes written as they are.
std::string save_raw_xml_with_declaration(pugi::xml_document& document);

// One line: pugixml's version-only declaration (unless the document has its own declaration
// node) directly followed by the root element, no indentation or line breaks.
std::string save_xml_with_declaration(pugi::xml_document& document);

// The declaration on its own line, elements indented by two blanks per level.
std::string save_xml_pretty_with_declaration(pugi::xml_document& document);

}  // namespace quarnel::utils::ooxml
