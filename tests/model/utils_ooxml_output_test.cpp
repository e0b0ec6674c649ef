// The one-walk raw writer of Office XML parts against pugixml's own print of the cleaned tree.
#include <gtest/gtest.h>

#include <string>

#include "utils/ooxml_xml_output.h"

namespace {

using quarnel::utils::ooxml::append_clean_escaped;
using quarnel::utils::ooxml::append_clean_raw_xml;
using quarnel::utils::ooxml::append_raw_xml;
using quarnel::utils::ooxml::clean_xml_tree;
using quarnel::utils::ooxml::is_raw_xml;
using quarnel::utils::ooxml::save_raw_xml_with_declaration;
using quarnel::utils::ooxml::save_xml_with_declaration;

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

        // The same text and attribute written by hand through the escaping writer.
        std::string by_hand = "<w:p><w:r w:val=\"";
        append_clean_escaped(by_hand, value.c_str(), true);
        by_hand += "\"><w:t>";
        append_clean_escaped(by_hand, value.c_str(), false);
        by_hand += "</w:t></w:r></w:p>";
        EXPECT_EQ(by_hand, reference(p)) << value;
    }
}

// A raw XML node is written as its text, keeps its place among the siblings the schema order
// does not name, and the raw save of a document without one is the save of pugixml's print.
TEST(OoxmlRawWriter, RawXmlNodesAreWrittenAsTheyAreInTheirPlace) {
    const auto build = [](pugi::xml_document& doc, bool raw, bool declared) {
        if (declared) {
            pugi::xml_node decl = doc.append_child(pugi::node_declaration);
            decl.append_attribute("version") = "1.0";
            decl.append_attribute("standalone") = "yes";
        }
        pugi::xml_node body = doc.append_child("w:document").append_child("w:body");
        pugi::xml_node p = body.append_child("w:p");
        // Out of the schema's order: the paragraph properties go first, the runs keep their order.
        pugi::xml_node r1 = p.append_child("w:r");
        r1.append_child("w:t").text().set("one & ");
        if (raw) {
            append_raw_xml(p, "<w:r><w:rPr><w:b/></w:rPr><w:t>two</w:t></w:r>");
        } else {
            pugi::xml_node r2 = p.append_child("w:r");
            r2.append_child("w:rPr").append_child("w:b");
            r2.append_child("w:t").text().set("two");
        }
        p.append_child("w:r").append_child("w:tab");
        p.append_child("w:pPr").append_child("w:jc").append_attribute("w:val") = "center";
        body.append_child("w:sectPr");
    };
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "no declaration");
        pugi::xml_document tree;
        build(tree, false, declared);
        const std::string expected = save_xml_with_declaration(tree);
        ASSERT_NE(expected.find("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>one &amp; </w:t></w:r>"
                                "<w:r><w:rPr><w:b/></w:rPr><w:t>two</w:t></w:r><w:r><w:tab/></w:r></w:p>"),
                  std::string::npos)
            << expected;

        pugi::xml_document plain;
        build(plain, false, declared);
        EXPECT_EQ(save_raw_xml_with_declaration(plain), expected);

        pugi::xml_document with_raw;
        build(with_raw, true, declared);
        pugi::xml_node raw = with_raw.child("w:document").child("w:body").child("w:p").first_child().next_sibling();
        EXPECT_TRUE(is_raw_xml(raw));
        EXPECT_FALSE(is_raw_xml(with_raw.child("w:document")));
        EXPECT_EQ(save_raw_xml_with_declaration(with_raw), expected);
    }
    // A processing instruction of another name is still one.
    pugi::xml_document doc;
    pugi::xml_node pi = doc.append_child("w:p").append_child(pugi::node_pi);
    pi.set_name("target");
    pi.set_value("value");
    EXPECT_FALSE(is_raw_xml(pi));
    EXPECT_EQ(written(doc), "<w:p><?target value?></w:p>");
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
