#pragma once
// One HTML page being written: a pugixml document with the fixed skeleton html / head / body
// (or html / head / frameset for a frameset page) and handles through which elements are
// appended. Saved without declaration and without indentation: the file begins with the html
// start tag, a first child element follows its parent's start tag on the same line and later
// siblings start new lines.

#include <pugixml.hpp>

#include <string>

#include "formats/html/html_element.h"

namespace qelhtml {

class HtmlDocument {
public:
    explicit HtmlDocument(bool frameset);
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    void InitHtml(bool frameset);
    // The body element, or the frameset of a frameset page.
    HtmlElement GetBody() const { return body; }
    HtmlElement GetHead() const { return head; }
    HtmlElement AppendBodyElement(HtmlElementType type) const { return body.AppendChild(type); }

    // The page's text as SaveToFile writes it.
    std::string ToString() const;
    // Writes the page to `path` (UTF-8). The file is written completely or not at all, and never
    // over an existing file: a path taken when the file is published sends it to the next free
    // name ("page(1).htm"), which `written` (when given) receives. On failure (false) nothing
    // half-written remains; `error`, when given, receives the reason.
    bool SaveToFile(const std::string& path, std::string* error = nullptr, std::string* written = nullptr) const;

private:
    pugi::xml_document document;
    HtmlElement head;
    HtmlElement body;
};

}  // namespace qelhtml
