#pragma once
// A handle on one element of an HTML page being written (see HtmlDocument). Elements are only
// ever appended: nothing is removed, reordered or read back. A default handle refers to no
// element; every operation on it does nothing and appending to it gives the empty handle again.
//
// Every element but `br` is created with one empty text child, so that it is always written
// with a start and an end tag, and text set later comes before any child element appended
// afterwards.

#include <pugixml.hpp>

#include <string>

namespace qelhtml {

enum HtmlElementType : int {
    A = 0,
    BR = 1,
    BODY = 2,
    DIV = 3,
    HEAD = 4,
    HTML = 5,
    FRAME = 6,
    FRAMESET = 7,
    IFRAME = 8,
    IMG = 9,
    META = 10,
    P = 11,
    SPAN = 12,
    STYLE = 13,
    TABLE = 14,
    TITLE = 15,
    TD = 16,
    TR = 17,
    H1 = 18,
    H2 = 19,
    H3 = 20,
    H4 = 21,
    H5 = 22,
    H6 = 23,
    UL = 24,
    OL = 25,
    LI = 26,
};

inline constexpr int kHtmlElementKinds = 27;

// Tag of each element kind, indexed by HtmlElementType.
extern const char* const HtmlElementName[kHtmlElementKinds];

class HtmlElement {
public:
    HtmlElement() = default;
    // Appends an element of `type` as the last child of `parent`.
    HtmlElement(pugi::xml_node parent, HtmlElementType type);

    HtmlElement AppendChild(HtmlElementType type) const;
    // Sets the element's text (its first text child). The text is escaped when written.
    void SetText(const std::string& text) const;
    // Appends a "style" attribute (never replaces one).
    void SetStyle(const std::string& style) const;
    // Appends an attribute (never replaces one).
    void SetCommonAttribute(const std::string& name, const std::string& value) const;

    bool empty() const { return node_.empty(); }
    pugi::xml_node node() const { return node_; }

private:
    explicit HtmlElement(pugi::xml_node node) : node_(node) {}
    static pugi::xml_node create(pugi::xml_node parent, HtmlElementType type);

    pugi::xml_node node_;
};

}  // namespace qelhtml
