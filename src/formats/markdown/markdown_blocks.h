#pragma once
// The blocks a Markdown document is made of. Each block owns its content and renders itself to a
// piece of Markdown text when the document is saved. Plain paragraphs, titles and lists render as
// Markdown syntax; styled paragraphs, images and tables render as inline HTML fragments printed
// with one tab of indentation per level and no XML declaration. Every rendering ends with a hard
// line break: two blanks and a line feed.
//
// Blocks write their texts as given: escaping Markdown syntax in text that came from a document is
// the caller's business (the Markdown writer does it). Inside the HTML fragments the XML
// printer escapes markup, and characters XML cannot carry are dropped.
//
// The fragments inside a "div" (styled paragraphs, images) are printed without indentation:
// readers that take a div's content as Markdown (pandoc) would read an indented line as code.
//
// Blocks are held by shared pointers; a block that contains paragraphs shares them with the
// caller that received them, so the caller keeps filling the very object the block renders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qelmarkdown {

// The hard line break that ends every block's rendering.
inline constexpr const char* kLineEnd = "  \n";

// Prints an HTML fragment: one element per line, children indented by one tab per level (by
// `indent`), an element whose only child is text on one line, an empty element self-closing.
std::string PrintFragment(const pugi::xml_document& document, const char* indent = "\t");

class Basic {
public:
    virtual ~Basic() = default;
    virtual std::string GetString() = 0;
};

class Paragraph : public Basic {
public:
    Paragraph() = default;
    explicit Paragraph(std::string text) : text(std::move(text)) {}

    void SetText(std::string value) { text = std::move(value); }
    void AppendText(const std::string& value) { text += value; }
    const std::string& GetText() const { return text; }

    // The text, then the hard line break.
    std::string GetString() override;

private:
    std::string text;
};

// A heading of one to six "#".
class Title : public Basic {
public:
    // Levels outside 1..6 become 1.
    explicit Title(int32_t level);

    std::shared_ptr<Paragraph> GetTitleParagraph() const { return paragraph; }

    // A heading whose level is known only once the whole document is read: it waits out of the
    // sealed text (Markdown::SealBlocks) until `SetLevel` gives its level.
    void HoldLevel() { level_held = true; }
    bool LevelHeld() const { return level_held; }
    void SetLevel(int32_t value) {
        level = value >= 1 && value <= 6 ? value : 1;
        level_held = false;
    }

    std::string GetString() override;

private:
    int32_t level = 1;
    bool level_held = false;
    std::shared_ptr<Paragraph> paragraph;
};

// A paragraph with a style, as an HTML fragment: a "div" carrying the paragraph style holding one
// "p" per text node, each shown inline.
class Paragraph_html : public Basic {
public:
    Paragraph_html();

    // Sets (or replaces) the style attribute of the "div".
    void SetParagraphStyle(const std::string& style);
    // Appends a "p" holding `text` and makes it the current node; its style is `style` followed by
    // the inline display rules.
    void AppendTextNode(const std::string& text, const std::string& style);
    // The style of the current node: `style` (with a closing ";" when it lacks one) followed by
    // "margin-right: -4px;display: inline;".
    void SetCurrentNodeTextStyle(const std::string& style);

    std::string GetString() override;

private:
    pugi::xml_document document;
    pugi::xml_node paragraph_node;
    pugi::xml_node current_node;
};

}  // namespace qelmarkdown
