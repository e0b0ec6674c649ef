/*
 * Fills packages with parts and relationships, then checks the XML they produce and the zip file
 * they are written to. Content types and relationships are collected while parts are added, and
 * the XML is built from them on request. Writing joins it all into one file, in a fixed entry
 * order. Several checks compare raw text because an XML parser would hide the order of attributes
 * and the spacing they look at. The later tests hold the writer to leaving either a whole file or
 * the folder as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "docx_test_support.h"
#include "formats/word/package/docx_uris.h"
#include "formats/word/package/opc_package.h"

namespace {

using namespace qeldocx::opc;
using docx_test::TempFolder;
using docx_test::Xml;
namespace fs = std::filesystem;

// The text is copied byte for byte. An empty type means the part gets no Override entry of its
// own.
Part xml_part(std::string name, std::string text, std::string type) {
    return Part{std::move(name), std::vector<uint8_t>(text.begin(), text.end()), std::move(type)};
}

TEST(OpcPackage, ContentTypesKeepFirstPositionsAndOnlyNamePresentParts) {
    // An entry keeps the place of its first declaration, while its value comes from the last one.
    Package p;
    p.addOverrideContentType("/word/styles.xml", "S");
    p.addOverrideContentType("/word/webSettings.xml", "W");  // declared, never added
    p.addDefaultContentType("rels", "x");
    p.addDefaultContentType("xml", "x");
    p.addDefaultContentType("PNG", "image/png");
    p.addDefaultContentType("PNG", "image/x-png");
    // The name matches the "/word/styles.xml" declared above, since a leading slash makes no
    // difference. The type S2 replaces S, but the entry stays first. With a.xml added twice and
    // x.bin once, three parts remain.
    p.addPart(xml_part("word/styles.xml", "<a/>", "S2"));
    p.addPart(xml_part("/word/a.xml", "1", "A"));
    p.addPart(xml_part("word/a.xml", "2", "B"));  // same part: replaced, not doubled
    p.addPart(xml_part("word/media/x.bin", "", ""));
    EXPECT_EQ(p.parts.size(), 3u);
    EXPECT_EQ(docx_test::part_text(p, "word/a.xml"), "2");

    Xml ct(p.buildContentTypesXml());
    EXPECT_EQ(ct.count("/Types/Default"), 3u);
    EXPECT_EQ(ct.attr("/Types/Default[1]/@Extension"), "rels");
    EXPECT_EQ(ct.attr("/Types/Default[2]/@Extension"), "xml");
    EXPECT_EQ(ct.attr("/Types/Default[3]/@ContentType"), "image/x-png");
    // Two, because webSettings.xml was declared but has no part and x.bin has a part but no type.
    ASSERT_EQ(ct.count("/Types/Override"), 2u) << "no Override for a part that is not there";
    EXPECT_EQ(ct.attr("/Types/Override[1]/@PartName"), "/word/styles.xml");
    EXPECT_EQ(ct.attr("/Types/Override[1]/@ContentType"), "S2");
    EXPECT_EQ(ct.attr("/Types/Override[2]/@PartName"), "/word/a.xml");
    EXPECT_EQ(ct.attr("/Types/Override[2]/@ContentType"), "B");
    EXPECT_STREQ(ct.node("/Types").attribute("xmlns").value(), qeldocx::uri::kContentTypes);
}

TEST(OpcPackage, RelationshipPartsFollowTheirAttributeOrders) {
    Package p;
    p.addRootRelationship({"rId1", "T", "word/document.xml", Internal});
    p.addRootRelationship({"rId9", "H", "http://a.example/?x=1&y=2", External});
    p.addPartRelationship("word/document.xml", {"rId1", qeldocx::uri::rel::kSettings, "settings.xml", Internal});
    p.addPartRelationship("word/document.xml",
                          {"rIdFontTable", qeldocx::uri::rel::kFontTable, "fontTable.xml", Internal});
    p.addPartRelationship("word/document.xml", {"rId2", qeldocx::uri::rel::kImage, "media/rId2.png", Internal});
    p.addPartRelationship("word/document.xml", {"rId3", qeldocx::uri::rel::kHyperlink, "http://b", External});
    p.addPartRelationship("word/header1.xml", {"rId1", qeldocx::uri::rel::kHyperlink, "http://c", External});
    // Asks for a relationships part even though no relationship follows; it must come out as an
    // empty element, not be left out.
    p.ensurePartRels("settings.xml");

    const std::string root = p.buildRootRelsXml();
    // The ampersand in the address must be escaped, or the relationships XML would not parse.
    EXPECT_NE(root.find("Target=\"http://a.example/?x=1&amp;y=2\" TargetMode=\"External\"/>"), std::string::npos)
        << root;
    EXPECT_EQ(root.rfind("<?xml version=\"1.0\"?><Relationships", 0), 0u);

    // The written form differs by relationship type and by part. Settings and images end in " />",
    // the font table in "/>". External links put Target before TargetMode in the main document,
    // but after it in a header.
    const std::string doc = *p.buildPartRelsXml("word/document.xml");
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships", 0), 0u);
    EXPECT_NE(doc.find("Target=\"settings.xml\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Target=\"fontTable.xml\"/>"), std::string::npos);
    EXPECT_NE(doc.find("Target=\"media/rId2.png\" />"), std::string::npos);
    EXPECT_NE(doc.find("Target=\"http://b\" TargetMode=\"External\"/>"), std::string::npos);
    EXPECT_NE(p.buildPartRelsXml("word/header1.xml")->find("TargetMode=\"External\" Target=\"http://c\"/>"),
              std::string::npos);
    EXPECT_EQ(*p.buildPartRelsXml("settings.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\" />\n");
    // No relationship was added and none was asked for, so there is no part at all, unlike
    // settings.xml above.
    EXPECT_FALSE(p.buildPartRelsXml("word/styles.xml").has_value());

    // The relationships of a part lie in a _rels folder beside it: the folder goes between the
    // directory and the file name, or in front when there is no directory.
    EXPECT_EQ(relationships_entry_name("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(relationships_entry_name("settings.xml"), "_rels/settings.xml.rels");
    EXPECT_EQ(relationships_entry_name("word/header1.xml"), "word/_rels/header1.xml.rels");
}

// Covers three kinds of part: one with an empty relationships part, one of zero length without
// any, and one with a real relationship. With the content types and the root relationships that
// makes seven entries.
Package small_package() {
    Package p;
    p.addRootRelationship({"rId1", qeldocx::uri::rel::kOfficeDocument, "word/document.xml", Internal});
    p.addPart(xml_part("word/header1.xml", "<h/>", "H"));
    p.ensurePartRels("word/header1.xml");
    p.addPart(xml_part("word/empty.bin", "", ""));
    p.addPart(xml_part("word/document.xml", "<d/>", "D"));
    p.addPartRelationship("word/document.xml", {"rId2", "T", "header1.xml", Internal});
    return p;
}

TEST(OpcPackage, WritesEntriesInPackageOrder) {
    TempFolder dir;
    const auto path = dir.path / "a.docx";
    ASSERT_TRUE(writeToDocx(small_package(), path.string(), 12));
    std::vector<std::string> names;
    // Content types and root relationships come first. The parts follow in the order they were
    // added, each directly before its own relationships.
    for (const auto& [name, data] : docx_test::read_zip(path)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/header1.xml",
                                               "word/_rels/header1.xml.rels", "word/empty.bin", "word/document.xml",
                                               "word/_rels/document.xml.rels"}));
}

TEST(OpcPackage, AFailedOrCancelledWriteLeavesNoFile) {
    TempFolder dir;
    const auto path = dir.path / "out.docx";
    std::string error;
    // The folder "no" does not exist, so the target cannot be created.
    EXPECT_FALSE(writeToDocx(small_package(), (dir.path / "no" / "x.docx").string(), 6, {}, &error));
    EXPECT_FALSE(error.empty());

    int asked = 0;
    // The writer asks the callback again and again during its work and stops at the first true,
    // here the fourth question.
    EXPECT_FALSE(writeToDocx(
        small_package(), path.string(), 6, [&] { return ++asked == 4; }, &error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_TRUE(dir.names().empty()) << "nothing half-written stays behind";

    Package bad = small_package();
    // Pushed straight into the list, because addPart would replace the first header1.xml and no
    // double name would arise.
    bad.parts.push_back(xml_part("word/header1.xml", "<dup/>", ""));  // a second entry of one name
    EXPECT_FALSE(writeToDocx(bad, path.string(), 6, {}, &error));
    EXPECT_TRUE(dir.names().empty());

    // An existing target must survive a failed write, so it may not be opened for writing before
    // the new package is complete.
    std::ofstream(path) << "old";
    EXPECT_FALSE(writeToDocx(bad, path.string(), 6));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST(OpcPackage, PartsWaitingInFilesAreReadOnlyAtTheWrite) {
    TempFolder dir;
    const auto picture = dir.path / "picture.bin";
    Package p = small_package();
    // Only the path is noted here: the file does not exist until it is written below.
    p.addFilePart("word/media/a.png", picture.string());
    p.addFilePart("word/media/b.png", picture.string());
    p.addPart(xml_part("word/media/b.png", "in memory", ""));                       // a later part of that name wins
    // The length is given because the data holds a zero byte; without it the string would end
    // after 4 of its 10 bytes.
    std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\0bytes", 10);  // written after the adding
    const auto path = dir.path / "a.docx";
    ASSERT_TRUE(writeToDocx(p, path.string(), 6));
    std::map<std::string, std::string> entries;
    for (const auto& [name, data] : docx_test::read_zip(path)) entries[name] = std::string(data.begin(), data.end());
    EXPECT_EQ(entries["word/media/a.png"], std::string("\x89PNG\0bytes", 10));
    EXPECT_EQ(entries["word/media/b.png"], "in memory");

    // A file gone before the write fails it, leaving nothing behind.
    fs::remove(path);
    // The package can be written a second time. Now a.png has nothing to read, while b.png no
    // longer needs the file.
    fs::remove(picture);
    std::string error;
    EXPECT_FALSE(writeToDocx(p, path.string(), 6, {}, &error));
    EXPECT_NE(error.find("picture.bin"), std::string::npos) << error;
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
