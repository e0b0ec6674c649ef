#include "utils/ooxml_xml_output.h"

#include "utils/ooxml_schema_order.h"

#include "utils/string_utils.h"

#include <array>
#include <string_view>

namespace quarnel::utils::ooxml {
namespace {

using quarnel::utils::StringUtils;

void clean_value(pugi::xml_node node) {
    const char* value = node.value();
    if (value != nullptr && *value != '\0' && !StringUtils::is_clean_xml_text(value)) {
        node.set_value(StringUtils::clean_xml_text(value).c_str());
    }
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string save(pugi::xml_document& document, const char* indent, unsigned flags) {
    order_schema_children(document);
    clean_xml_tree(document);
    StringWriter writer;
    document.save(writer, indent, flags, pugi::encoding_auto);
    return std::move(writer.out);
}

// What pugixml's raw print escapes: in text `&`, `<`, `>` and the controls but tab, line feed and
// carriage return; in attribute values `&`, `<`, `"` and every control.
enum Escape : unsigned char { kPlain = 0, kInText = 1, kInAttribute = 2 };

constexpr std::array<unsigned char, 256> kEscapes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 1; c < 32; ++c) table[c] = kInText | kInAttribute;
    for (int c : {'\t', '\n', '\r'}) table[c] = kInAttribute;
    table['&'] = table['<'] = kInText | kInAttribute;
    table['>'] = kInText;
    table['"'] = kInAttribute;
    return table;
}();

void append_escaped(std::string& out, std::string_view text, unsigned char context) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((kEscapes[c] & context) == 0) continue;
        out.append(text.data() + from, i - from);
        from = i + 1;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default: {
                const char digits[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
                out.append(digits, sizeof(digits));
            }
        }
    }
    out.append(text.data() + from, text.size() - from);
}

// A value as clean_xml_tree leaves it, escaped for its place.
void append_clean_value(std::string& out, const char* value, unsigned char context) {
    const std::string_view text(value);
    if (text.empty()) return;
    if (StringUtils::is_clean_xml_text(text)) {
        append_escaped(out, text, context);
    } else {
        append_escaped(out, StringUtils::clean_xml_text(text), context);
    }
}

// Such nodes are rare: a cleaned copy is printed, the tree stays as it is.
void append_other_node(std::string& out, pugi::xml_node node) {
    pugi::xml_document copy;
    pugi::xml_node cleaned = copy.append_copy(node);
    clean_xml_tree(cleaned);
    StringWriter writer;
    cleaned.print(writer, "", pugi::format_raw, pugi::encoding_auto);
    out += writer.out;
}

}  // namespace

void append_clean_raw_xml(std::string& out, pugi::xml_node node) {
    if (!node) return;
    if (node.type() == pugi::node_document) {  // its children, as pugixml prints a document node
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            append_clean_raw_xml(out, child);
        }
        return;
    }
    // An explicit walk (no recursion): documents can be deep. An element is closed when the walk
    // leaves it.
    pugi::xml_node current = node;
    while (true) {
        bool descend = false;
        const pugi::xml_node_type type = current.type();
        if (type == pugi::node_element && *current.name() != '\0') {
            const char* name = current.name();
            out += '<';
            out += name;
            for (pugi::xml_attribute a = current.first_attribute(); a; a = a.next_attribute()) {
                out += ' ';
                out += a.name();
                out += "=\"";
                append_clean_value(out, a.value(), kInAttribute);
                out += '"';
            }
            if (current.first_child()) {
                out += '>';
                descend = true;
            } else {
                out += "/>";
            }
        } else if (type == pugi::node_pcdata) {
            append_clean_value(out, current.value(), kInText);
        } else {
            append_other_node(out, current);
        }
        if (descend) {
            current = current.first_child();
            continue;
        }
        // Close every element the walk leaves on its way to the next sibling.
        while (current != node && !current.next_sibling()) {
            current = current.parent();
            out += "</";
            out += current.name();
            out += '>';
        }
        if (current == node) break;
        current = current.next_sibling();
    }
}

void clean_xml_tree(pugi::xml_node node) {
    // An explicit walk (no recursion): documents can be deep.
    pugi::xml_node current = node;
    while (current) {
        for (pugi::xml_attribute a = current.first_attribute(); a; a = a.next_attribute()) {
            const char* value = a.value();
            if (*value != '\0' && !StringUtils::is_clean_xml_text(value)) {
                a.set_value(StringUtils::clean_xml_text(value).c_str());
            }
        }
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata ||
            current.type() == pugi::node_comment) {
            clean_value(current);
        }
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current && current != node && !current.next_sibling()) current = current.parent();
        if (!current || current == node) break;
        current = current.next_sibling();
    }
}

std::string save_xml_with_declaration(pugi::xml_document& document) { return save(document, "", pugi::format_raw); }

std::string save_xml_pretty_with_declaration(pugi::xml_document& document) {
    return save(document, "  ", pugi::format_indent);
}

}  // namespace quarnel::utils::ooxml
