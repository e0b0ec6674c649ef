/*
 * Turns plain text, headings and styled paragraphs into the strings a document is joined from.
 * Text and headings are built by joining strings, while a styled paragraph keeps a small pugixml
 * tree that is edited through node handles and printed only when its text is asked for. Rendering
 * leaves these blocks unchanged, so it can be repeated.
 */
#include "formats/markdown/markdown_blocks.h"

#include "utils/string_utils.h"

namespace qelmarkdown {

using quarnel::utils::StringUtils;

namespace {

// Collects pugixml's printed text.
class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    std::string out;
};

constexpr const char* kInlineTextStyle = "margin-right: -4px;display: inline;";

}  // namespace

std::string PrintFragment(const pugi::xml_document& document, const char* indent) {
    StringWriter writer;
    document.print(writer, indent, pugi::format_indent, pugi::encoding_utf8, 0);
    // The buffer is a member of a local object, so without the move it would be copied on return.
    return std::move(writer.out);
}

std::string Paragraph::GetString() { return text + kLineEnd; }

// A level out of range falls to 1, not to the nearest valid one: 7 gives "#".
Title::Title(int32_t value) : level(value >= 1 && value <= 6 ? value : 1), paragraph(std::make_shared<Paragraph>()) {}

std::string Title::GetString() {
    // The paragraph brings the closing line break, so level 3 with "Results" gives "### Results"
    // and one break.
    return std::string(static_cast<std::size_t>(level), '#') + " " + paragraph->GetString();
}

Paragraph_html::Paragraph_html() { paragraph_node = document.append_child("div"); }

void Paragraph_html::SetParagraphStyle(const std::string& style) {
    if (!paragraph_node) return;
    pugi::xml_attribute a = paragraph_node.attribute("style");
    if (!a) a = paragraph_node.append_attribute("style");
    a.set_value(StringUtils::clean_xml_text(style).c_str());
}

void Paragraph_html::AppendTextNode(const std::string& text, const std::string& style) {
    if (!paragraph_node) return;
    current_node = paragraph_node.append_child("p");
    current_node.text().set(StringUtils::clean_xml_text(text).c_str());
    SetCurrentNodeTextStyle(style);
}

void Paragraph_html::SetCurrentNodeTextStyle(const std::string& style) {
    if (!paragraph_node || !current_node) return;
    std::string value = StringUtils::clean_xml_text(style);
    // The closing ";" keeps the fixed rules apart from the caller's: "color:red" becomes
    // "color:red;margin-right: -4px;display: inline;". An empty style gets no leading ";".
    if (!value.empty() && value.back() != ';') value.push_back(';');
    value += kInlineTextStyle;
    pugi::xml_attribute a = current_node.attribute("style");
    if (!a) a = current_node.append_attribute("style");
    a.set_value(value.c_str());
}

std::string Paragraph_html::GetString() { return PrintFragment(document, "") + kLineEnd; }

}  // namespace qelmarkdown
