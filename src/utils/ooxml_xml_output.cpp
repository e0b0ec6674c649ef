#include "utils/ooxml_xml_output.h"

#include "utils/ooxml_schema_order.h"

#include "utils/string_utils.h"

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

}  // namespace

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
