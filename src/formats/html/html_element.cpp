/*
 * Builds page elements as light handles over pugixml nodes: the public constructor and AppendChild
 * both go through create, and the setters change the document through a copy of the node handle,
 * which still refers to the same element.
 */
#include "formats/html/html_element.h"

namespace qelhtml {

// The order must follow HtmlElementType, because the enum value is the index: H1 is 18 and picks
// "h1".
const char* const HtmlElementName[kHtmlElementKinds] = {
    "a",   "br",   "body", "div",  "head",  "html",  "frame", "frameset", "iframe",
    "img", "meta", "p",    "span", "style", "table", "title", "td",       "tr",
    "h1",  "h2",   "h3",   "h4",   "h5",    "h6",    "ul",    "ol",       "li",
};

pugi::xml_node HtmlElement::create(pugi::xml_node parent, HtmlElementType type) {
    // The type indexes the tag table, so a value outside 0 to 26 gives the null node instead of a
    // read past the array.
    if (parent.empty() || static_cast<int>(type) < 0 || static_cast<int>(type) >= kHtmlElementKinds) {
        return pugi::xml_node();
    }
    pugi::xml_node node = parent.append_child(HtmlElementName[type]);
    if (type != BR) node.append_child(pugi::node_pcdata).set_value("");
    return node;
}

HtmlElement::HtmlElement(pugi::xml_node parent, HtmlElementType type) : node_(create(parent, type)) {}

HtmlElement HtmlElement::AppendChild(HtmlElementType type) const { return HtmlElement(create(node_, type)); }

void HtmlElement::SetText(const std::string& text) const {
    if (node_.empty()) return;
    pugi::xml_node node = node_;
    node.text().set(text.c_str());
}

void HtmlElement::SetStyle(const std::string& style) const { SetCommonAttribute("style", style); }

void HtmlElement::SetCommonAttribute(const std::string& name, const std::string& value) const {
    if (node_.empty()) return;
    pugi::xml_node node = node_;
    node.append_attribute(name.c_str()).set_value(value.c_str());
}

}  // namespace qelhtml
