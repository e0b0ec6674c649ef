// The one-walk raw writer of Office XML parts against pugixml's own print of the cleaned tree.
#include <gtest/gtest.h>

#include <string>

#include "utils/ooxml_xml_output.h"

namespace {

using quarnel::utils::ooxml::append_clean_raw_xml;
using quarnel::utils::ooxml::clean_xml_tree;

struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// What the parts were written as before: clean a copy, then pugixml's raw print.
std::string reference(pugi::xml_node node) {
    pugi::xml_document copy;
    pugi::xml_node root = copy.append_copy(node);
    clean_xml_tree(root);
    Writer writer;
    root.print(writer, "", pugi::format_raw, pugi::encoding_auto);
    return writer.out;
}

std::string written(pugi::xml_node node) {
    std::string out = "kept|";  // appended to what the text already holds
    append_clean_raw_xml(out, node);
    EXPECT_EQ(out.substr(0, 5), "kept|");
    return out.substr(5);
}

TEST(OoxmlRawWriter, WritesWhatTheCleanedPrintWrites) {
    // Every byte value once in a text and once in an attribute, then values XML must not carry:
    // malformed UTF-8, forbidden code points, markup characters.
    std::string every;
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    const std::string values[] = {every,
                                  "plain",
                                  "",
                                  "a&b<c>d\"e'f",
                                  "tab\there\nline\rreturn",
                                  "bad \xC3 utf \xFF\xFE end",
                                  "\xEF\xBF\xBE noncharacter \xEF\xBF\xBF",
                                  "\xED\xA0\x80 surrogate",
                                  "\x01\x02 controls \x1F",
                                  "\xE2\x82\xAC euro \xF0\x9F\x98\x80 emoji"};
    for (const std::string& value : values) {
        pugi::xml_document doc;
        pugi::xml_node p = doc.append_child("w:p");
        pugi::xml_node r = p.append_child("w:r");
        r.append_attribute("w:val") = value.c_str();
        r.append_child("w:t").append_child(pugi::node_pcdata).set_value(value.c_str());
        EXPECT_EQ(written(p), reference(p)) << value;
    }
}

TEST(OoxmlRawWriter, ShapesOfTreesAndOtherNodes) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("w:body");
    root.append_attribute("a") = "1";
    root.append_attribute("b") = "";
    root.append_child("w:empty");  // no children: a closed tag
    pugi::xml_node with_empty_text = root.append_child("w:t");
    with_empty_text.append_child(pugi::node_pcdata).set_value("");  // a child, though empty
    // Deep nesting, each level closed on the way out, siblings after a deep branch.
    pugi::xml_node deep = root;
    for (int i = 0; i < 2000; ++i) deep = deep.append_child(i % 2 ? "w:r" : "w:p");
    deep.append_child(pugi::node_pcdata).set_value("bottom");
    root.append_child("w:after").append_attribute("x") = "<&>";
    // Mixed content and the nodes written by pugixml itself (their values cleaned first).
    pugi::xml_node mixed = root.append_child("w:mixed");
    mixed.append_child(pugi::node_pcdata).set_value("one ");
    mixed.append_child(pugi::node_comment).set_value("note \x01 \xFF");
    mixed.append_child(pugi::node_cdata).set_value("raw ]]> \x02 text");
    mixed.append_child(pugi::node_pi).set_name("target");
    mixed.append_child(pugi::node_element);  // without a name
    mixed.append_child(pugi::node_pcdata).set_value(" two");
    root.append_child("w:last");
    EXPECT_EQ(written(root), reference(root));
    // A node of a larger tree: its next siblings and its parent stay out.
    pugi::xml_node middle = root.child("w:t");
    EXPECT_EQ(written(middle), "<w:t></w:t>");
    EXPECT_EQ(written(root.child("w:after")), "<w:after x=\"&lt;&amp;>\"/>");
    // The tree itself is left as it was.
    EXPECT_STREQ(root.child("w:mixed").first_child().next_sibling().value(), "note \x01 \xFF");
    EXPECT_EQ(written(pugi::xml_node()), "");
    EXPECT_EQ(written(doc), written(root));  // a document node: its children
}

}  // namespace
