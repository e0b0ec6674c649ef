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
// carriage return; in attribute values `&`, `<`, `"` and every control. Bytes that may need
// cleaning (controls XML forbids, everything beyond ASCII) send the value to the slow path.
enum ByteClass : unsigned char { kPlain = 0, kInText = 1, kInAttribute = 2, kToClean = 4 };

constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 1; c < 32; ++c) table[c] = kToClean;
    for (int c = 0x80; c < 256; ++c) table[c] = kToClean;
    for (int c : {'\t', '\n', '\r'}) table[c] = kInAttribute;
    table['&'] = table['<'] = kInText | kInAttribute;
    table['>'] = kInText;
    table['"'] = kInAttribute;
    return table;
}();

void append_entity(std::string& out, unsigned char c) {
    switch (c) {
        case '&':
            out.append("&amp;", 5);
            break;
        case '<':
            out.append("&lt;", 4);
            break;
        case '>':
            out.append("&gt;", 4);
            break;
        case '"':
            out.append("&quot;", 6);
            break;
        default: {
            const char digits[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
            out.append(digits, sizeof(digits));
        }
    }
}

bool escaped_in(unsigned char c, unsigned char context) {
    if (c == '&' || c == '<') return true;
    if (c == '>') return context == kInText;
    if (c == '"') return context == kInAttribute;
    if (c >= 1 && c < 32) return context == kInAttribute || (c != '\t' && c != '\n' && c != '\r');
    return false;
}

// Appends cleaned text escaped for its place (bytes beyond ASCII as they are).
void append_escaped(std::string& out, std::string_view text, unsigned char context) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escaped_in(c, context)) continue;
        out.append(text.data() + from, i - from);
        append_entity(out, c);
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

// A value as clean_xml_tree leaves it, escaped for its place. Printable ASCII is escaped as it
// is read; from the first other byte on, the rest is cleaned first (an ASCII prefix ends on a
// character boundary, so cleaning the rest alone cleans the same characters).
void append_clean_value(std::string& out, const char* value, unsigned char context) {
    const char* run = value;
    const char* p = value;
    for (;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 0) break;
        const unsigned char k = kClasses[c];
        if (k == kPlain) continue;
        if (k & kToClean) {
            out.append(run, static_cast<std::size_t>(p - run));
            const std::string_view rest(p);
            if (StringUtils::is_clean_xml_text(rest)) {
                append_escaped(out, rest, context);
            } else {
                append_escaped(out, StringUtils::clean_xml_text(rest), context);
            }
            return;
        }
        if (k & context) {
            out.append(run, static_cast<std::size_t>(p - run));
            append_entity(out, c);
            run = p + 1;
        }
    }
    out.append(run, static_cast<std::size_t>(p - run));
}

// The name of raw XML nodes (processing instructions never written as such).
constexpr const char* kRawXmlName = "qel-raw-xml";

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
            out.append("<", 1);
            out.append(current.name());
            for (pugi::xml_attribute a = current.first_attribute(); a; a = a.next_attribute()) {
                out.append(" ", 1);
                out.append(a.name());
                out.append("=\"", 2);
                append_clean_value(out, a.value(), kInAttribute);
                out.append("\"", 1);
            }
            if (current.first_child()) {
                out.append(">", 1);
                descend = true;
            } else {
                out.append("/>", 2);
            }
        } else if (type == pugi::node_pcdata) {
            append_clean_value(out, current.value(), kInText);
        } else if (is_raw_xml(current)) {
            out.append(current.value());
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
            out.append("</", 2);
            out.append(current.name());
            out.append(">", 1);
        }
        if (current == node) break;
        current = current.next_sibling();
    }
}

void append_clean_escaped(std::string& out, const char* value, bool attribute) {
    append_clean_value(out, value, attribute ? kInAttribute : kInText);
}

pugi::xml_node append_raw_xml(pugi::xml_node parent, const char* xml) {
    pugi::xml_node node = parent.append_child(pugi::node_pi);
    node.set_name(kRawXmlName);
    node.set_value(xml);
    return node;
}

bool is_raw_xml(pugi::xml_node node) {
    return node.type() == pugi::node_pi && std::string_view(node.name()) == kRawXmlName;
}

std::string save_raw_xml_with_declaration(pugi::xml_document& document) {
    order_schema_children(document);
    std::string out;
    // pugixml writes its own declaration unless one comes before the first element.
    bool declared = false;
    for (pugi::xml_node child = document.first_child(); child && child.type() != pugi::node_element;
         child = child.next_sibling()) {
        declared = declared || child.type() == pugi::node_declaration;
    }
    if (!declared) out = "<?xml version=\"1.0\"?>";
    append_clean_raw_xml(out, document);
    return out;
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
