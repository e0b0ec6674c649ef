/*
 * Builds small documents in memory, turns them into a package with buildPackage and checks the
 * parts that come out, mostly by XPath on the parsed text and in places byte for byte. Three
 * helpers flatten relationships, attributes and run properties into strings, so a comparison
 * covers order as well as content. Each test makes its own documents and shares no state with the
 * others. Many expected values, such as relationship ids, drawing ids and part numbers, come from
 * counters that run while the package is built, so adding a picture, link or header to a test
 * document shifts the ones after it.
 */
#include <gtest/gtest.h>

#include <limits>

#include <fstream>
#include <iterator>
#include <set>

#include "docx_test_support.h"
#include "formats/word/package/docx_uris.h"
#include "formats/word/package/serializer.h"
#include "model/list.h"

namespace {

using namespace qeldocx::model;
using docx_test::part_names;
using docx_test::part_text;
using docx_test::TempFolder;
using docx_test::Xml;
using qeldocx::opc::Package;
using qeldocx::serialize::buildPackage;

// Relationship ids and targets of a part, in order ("rId1=settings.xml").
std::vector<std::string> rels_of(const Package& p, const std::string& part) {
    // A part without relationships gives an empty list and no exception, so the caller's
    // comparison shows the difference.
    std::vector<std::string> out;
    auto it = p.partRelationships.find(part);
    if (it == p.partRelationships.end()) return out;
    for (const auto& r : it->second) out.push_back(r.id + "=" + r.target);
    return out;
}

// The attribute names of an element, in order, each with its value ("w:line=360").
std::vector<std::string> attrs_of(pugi::xml_node node) {
    // XML gives attribute order no meaning, so comparing these lists is stricter than comparing
    // elements: it also catches two writers that put out the same values in different orders. A
    // node that was not found has no attributes and gives an empty list.
    std::vector<std::string> out;
    for (auto a : node.attributes()) out.push_back(std::string(a.name()) + "=" + a.value());
    return out;
}

// One paragraph style goes out three ways: as the document default, as a named style and on a
// paragraph itself. All three must write the same spacing attributes in the same order and the
// same alignment word.
TEST(DocxPackage, StylesAndParagraphsWriteSpacingAndAlignmentAlike) {
    ParagraphStyle spaced;
    spaced.spacingBefore = 120;
    spaced.spacingAfter = 240;
    spaced.line = 360;
    spaced.lineRule = LineSpacingRule::Auto;
    spaced.alignment = olvan::common::kAlignRight;
    const std::vector<std::string> want{"w:lineRule=auto", "w:line=360", "w:before=120", "w:after=240"};
    for (const auto alignment : {olvan::common::kAlignLeft, olvan::common::kAlignRight, olvan::common::kAlignCenter,
                                 olvan::common::kAlignJustify}) {
        // The expectations below are the same lines for each alignment, so the trace is what tells
        // which one failed.
        SCOPED_TRACE(static_cast<int>(alignment));
        spaced.alignment = alignment;
        Doc doc;
        doc.defaultParagraphStyle = spaced;
        doc.upsertParagraphStyle("Body", "Body", "", spaced, RunStyle{});
        doc.appendParagraph().style = spaced;
        const Package p = buildPackage(doc);
        Xml styles(part_text(p, "word/styles.xml"));
        Xml body(part_text(p, "word/document.xml"));
        EXPECT_EQ(attrs_of(styles.node("//w:style[@w:styleId='Body']/w:pPr/w:spacing")), want);
        EXPECT_EQ(attrs_of(styles.node("//w:pPrDefault//w:spacing")), want);
        EXPECT_EQ(attrs_of(body.node("//w:body/w:p[1]/w:pPr/w:spacing")), want);
        // The paragraph's word serves as the reference for the other two; the test is about the
        // three agreeing, not about which word it is.
        const std::string jc = body.attr("//w:body/w:p[1]/w:pPr/w:jc/@w:val");
        EXPECT_EQ(styles.attr("//w:style[@w:styleId='Body']/w:pPr/w:jc/@w:val"), jc);
        EXPECT_EQ(styles.attr("//w:pPrDefault//w:jc/@w:val"), jc);
    }

    // A style upserted again completes its one spacing element.
    Doc doc;
    ParagraphStyle before;
    before.spacingBefore = 60;
    doc.upsertParagraphStyle("Body", "Body", "", before, RunStyle{});
    ParagraphStyle line;
    line.line = 280;
    line.lineRule = LineSpacingRule::Exact;
    doc.upsertParagraphStyle("Body", "Body", "", line, RunStyle{});
    Xml styles(part_text(buildPackage(doc), "word/styles.xml"));
    EXPECT_EQ(styles.count("//w:style[@w:styleId='Body']/w:pPr/w:spacing"), 1u);
    // w:before leads here, unlike in the list above, because the first upsert wrote it and the
    // second put its own attributes behind it.
    EXPECT_EQ(attrs_of(styles.node("//w:style[@w:styleId='Body']/w:pPr/w:spacing")),
              (std::vector<std::string>{"w:before=60", "w:lineRule=exact", "w:line=280"}));
}

// Pins what every package contains before any content is added. The ids and counts here are the
// starting point for those in the tests below.
TEST(DocxPackage, AnEmptyDocumentHasTheFullSkeleton) {
    Doc doc;
    const Package p = buildPackage(doc);
    // The list is in the order the parts are added to the package, with the main document last.
    EXPECT_EQ(part_names(p), (std::vector<std::string>{"word/settings.xml", "word/fontTable.xml", "docProps/core.xml",
                                                       "docProps/app.xml", "word/theme/theme1.xml",
                                                       "word/numbering.xml", "word/styles.xml", "word/document.xml"}));
    // The font table has an id outside the numbered series, so numbering.xml takes rId2. A link,
    // picture or header in the body takes rId2 instead and pushes numbering and styles up.
    EXPECT_EQ(rels_of(p, "word/document.xml"),
              (std::vector<std::string>{"rId1=settings.xml", "rIdFontTable=fontTable.xml", "rId2=numbering.xml",
                                        "rId3=styles.xml"}));
    ASSERT_EQ(p.rootRelationships.size(), 3u);
    EXPECT_EQ(p.rootRelationships[1].target, "docProps/core.xml");

    const std::string types = p.buildContentTypesXml();
    EXPECT_EQ(types.find("webSettings"), std::string::npos) << "no Override for a part never written";
    Xml ct(types);
    // One Override for each of the eight parts listed above.
    EXPECT_EQ(ct.count("/Types/Override"), 8u);
    EXPECT_EQ(ct.attr("/Types/Override[1]/@PartName"), "/word/document.xml");

    // Compared as a whole, which also fixes that nothing stands between the declaration and the
    // root element.
    EXPECT_EQ(part_text(p, "docProps/app.xml"),
              "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/"
              "2006/extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "docPropsVTypes\"><Application>Quarnel Conversion SDK 1.2.0</Application></Properties>");
    EXPECT_NE(part_text(p, "docProps/core.xml").find("> <dc:description>Powered by Quarnel 1.2.0</dc:description>"),
              std::string::npos);

    Xml body(part_text(p, "word/document.xml"));
    EXPECT_EQ(body.count("/w:document/w:background"), 0u);
    EXPECT_EQ(body.count("/w:document/w:body/*"), 2u) << "spacer paragraph and section properties";
    // The spacer is kept next to invisible: a line value of 1 and a size of 2 half-points, that is
    // 1 pt.
    EXPECT_EQ(body.attr("/w:document/w:body/w:p/w:pPr/w:spacing/@w:line"), "1");
    EXPECT_EQ(body.attr("/w:document/w:body/w:p/w:pPr/w:rPr/w:sz/@w:val"), "2");
    std::vector<std::string> sect;
    for (auto n : body.node("/w:document/w:body/w:sectPr").children()) sect.push_back(n.name());
    EXPECT_EQ(sect, (std::vector<std::string>{"w:type", "w:pgSz", "w:pgMar", "w:cols"}));
    // The defaults are in twentieths of a point: a width of 11906 is 210 mm, as for A4, a margin
    // of 1800 is 1.25 inches, a header distance of 851 about 1.5 cm and a column gap of 425 about
    // 0.75 cm.
    EXPECT_EQ(body.attr("//w:pgSz/@w:w"), "11906");
    EXPECT_EQ(body.attr("//w:pgMar/@w:left"), "1800");
    EXPECT_EQ(body.attr("//w:pgMar/@w:header"), "851");
    EXPECT_EQ(body.attr("//w:cols/@w:space"), "425");
    EXPECT_EQ(body.attr("//w:type/@w:val"), "continuous");

    Xml styles(part_text(p, "word/styles.xml"));
    // Only the default paragraph style, adding nothing to the defaults.
    EXPECT_EQ(styles.count("//w:style"), 1u);
    // All conditions are in one path, so it has to be one and the same style that is a paragraph
    // style, the default and called Normal.
    EXPECT_EQ(styles.count("/w:styles/w:style[@w:type='paragraph'][@w:default='1'][@w:styleId='Normal']"), 1u);
    EXPECT_EQ(styles.count("//w:style[@w:styleId='Normal']/w:pPr"), 0u);
    EXPECT_EQ(styles.count("//w:style[@w:styleId='Normal']/w:rPr"), 0u);
    EXPECT_EQ(styles.attr("//w:rPrDefault//w:rFonts/@w:cstheme"), "minorBidi");
    // Sizes count in half-points, so 22 is 11 pt.
    EXPECT_EQ(styles.attr("//w:rPrDefault//w:szCs/@w:val"), "22");
    EXPECT_EQ(styles.attr("//w:pPrDefault//w:jc/@w:val"), "start");
    EXPECT_EQ(styles.attr("//w:pPrDefault//w:widowControl/@w:val"), "0");

    Xml settings(part_text(p, "word/settings.xml"));
    std::vector<std::string> children;
    for (auto n : settings.node("/w:settings").children()) children.push_back(n.name());
    EXPECT_EQ(children, (std::vector<std::string>{"w:defaultTabStop", "w:characterSpacingControl", "w:compat"}));
    EXPECT_EQ(settings.count("/w:settings/w:compat/w:doNotExpandShiftReturn"), 1u)
        << "a compatibility option belongs inside w:compat";

    Xml fonts(part_text(p, "word/fontTable.xml"));
    // These fonts are listed although no run names one; a document's own fonts are added to them.
    ASSERT_EQ(fonts.count("//w:font"), 3u);
    EXPECT_EQ(fonts.attr("//w:font[1]/@w:name"), "Arial");
    EXPECT_EQ(fonts.attr("//w:font[3]/@w:name"), "Times New Roman");
    EXPECT_EQ(fonts.count("//w:font[1]/*"), 4u);
    // The numbering part is written even when it has nothing to hold.
    EXPECT_EQ(Xml(part_text(p, "word/numbering.xml")).count("/w:numbering/*"), 0u);
}

// The w:rPr a run style gives, as "name[attr=value,...]" per child.
std::string rpr_of(const RunStyle& style) {
    // Calls the property writer on a bare w:rPr and puts the result in one string, without any
    // sorting step in between, so the string shows the order in which the writer itself appends.
    // Attributes end in a comma, the last one included. Below a child it shows the grandchildren,
    // and below those just the w14:val of each node: a half-opaque fill reads
    // w14:textFill[w14:solidFill(/000000)].
    pugi::xml_document d;
    pugi::xml_node rPr = d.append_child("w:rPr");
    qeldocx::serialize::detail::append_run_style_rPr(rPr, style);
    std::string out;
    for (auto c : rPr.children()) {
        out += std::string(c.name()) + "[";
        for (auto a : c.attributes()) out += std::string(a.name()) + "=" + a.value() + ",";
        for (auto g : c.children()) {
            out += std::string(g.name()) + "(";
            for (auto a : g.attributes()) out += a.value();
            for (auto gg : g.children()) out += std::string("/") + gg.attribute("w14:val").value();
            out += ")";
        }
        out += "]";
    }
    return out;
}

TEST(DocxRuns, RunPropertiesAreWrittenInTheirOrder) {
    RunStyle arial;
    arial.asciiFont = "Arial";
    // A lone ASCII face fills all four slots; with the East Asian one switched off, that slot is
    // left out and the others stay.
    EXPECT_EQ(rpr_of(arial), "w:rFonts[w:ascii=Arial,w:eastAsia=Arial,w:hAnsi=Arial,w:cs=Arial,]");
    arial.omitEastAsiaFont = true;
    EXPECT_EQ(rpr_of(arial), "w:rFonts[w:ascii=Arial,w:hAnsi=Arial,w:cs=Arial,]");

    RunStyle s;
    // 10.25 pt is 20.5 half-points and is rounded up to 21.
    s.sizePt = 10.25;
    s.color = "#FF0000";  // colours lose their "#"
    s.bold = true;
    // Neither a kind of underline nor a highlight colour is given here, so the writer falls back
    // to single and yellow.
    s.underline = true;
    s.highlight = true;
    s.strike = true;
    s.vertAlign = RunStyle::Subscript;
    // An empty language writes no w:val. The w:lang element is there only because of the language
    // for right-to-left text.
    s.lang = "";
    s.langBidi = "ar-SA";
    EXPECT_EQ(rpr_of(s),
              "w:b[]w:strike[w:val=true,]w:color[w:val=FF0000,]w:sz[w:val=21,]"
              "w:highlight[w:val=yellow,]w:u[w:val=single,]w:vertAlign[w:val=subscript,]"
              "w:lang[w:bidi=ar-SA,]");

    RunStyle faded;
    // Opacity without a colour still needs a fill to carry it, so black is written. The flat
    // string does not reach down to the alpha node, hence the second tree: 0.5 becomes 50000
    // thousandths of a percent.
    faded.opacity = 0.5;
    EXPECT_EQ(rpr_of(faded), "w14:textFill[w14:solidFill(/000000)]");
    pugi::xml_document d;
    qeldocx::serialize::detail::append_run_style_rPr(d.append_child("w:rPr"), faded);
    EXPECT_STREQ(d.select_node("//w14:srgbClr/@w14:val").attribute().value(), "000000");
    EXPECT_STREQ(d.select_node("//w14:alpha/@w14:val").attribute().value(), "50000");
    // Full opacity is what a run has anyway, so the whole element is left out.
    faded.opacity = 1.0;
    EXPECT_EQ(rpr_of(faded), "");
    EXPECT_EQ(rpr_of(RunStyle{}), "");
}

// Each font slot names its own face, or the ASCII face when it has none; names not in UTF-8 are
// converted (here from GB18030) in every slot that carries them.
TEST(DocxRuns, FontSlotsTakeTheirOwnNamesOrTheAsciiName) {
    const std::string gb = "\xCB\xCE\xCC\xE5";            // SimSun's own name in GB18030
    const std::string utf8 = "\xE5\xAE\x8B\xE4\xBD\x93";  // the same in UTF-8
    struct Case {
        // Four optional names and the wanted attributes. A null expected marks the rows with
        // GB18030 names, for which the loop works out the text itself.
        std::optional<std::string> ascii, eastAsia, hAnsi, cs;
        const char* expected;
    };
    const Case cases[] = {
        {"A", "A", "A", "A", "w:ascii=A,w:eastAsia=A,w:hAnsi=A,w:cs=A,"},
        {"A", std::nullopt, "B", std::nullopt, "w:ascii=A,w:eastAsia=A,w:hAnsi=B,w:cs=A,"},
        {"A", "C", "A", "B", "w:ascii=A,w:eastAsia=C,w:hAnsi=A,w:cs=B,"},
        {std::nullopt, "C", std::nullopt, "B", "w:eastAsia=C,w:cs=B,"},
        {gb, gb, std::nullopt, "B", nullptr},
        {"A", gb, gb, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        RunStyle s;
        s.asciiFont = c.ascii;
        s.eastAsiaFont = c.eastAsia;
        s.hAnsiFont = c.hAnsi;
        s.csFont = c.cs;
        std::string expected;
        if (c.expected != nullptr) {
            expected = c.expected;
        } else {  // the GB18030 rows
            // Applies the rule under test to one slot: its own name, else the ASCII name, else
            // nothing, with the GB18030 bytes swapped for UTF-8. For the row A, gb, gb, none this
            // gives A, the converted name twice, and A again for the complex script slot.
            auto name = [&](const std::optional<std::string>& own, const char* slot) {
                const std::optional<std::string>& n = own ? own : c.ascii;
                return n ? std::string(slot) + "=" + (*n == gb ? utf8 : *n) + "," : std::string();
            };
            expected = name(c.ascii, "w:ascii") + name(c.eastAsia, "w:eastAsia") + name(c.hAnsi, "w:hAnsi") +
                       name(c.cs, "w:cs");
        }
        EXPECT_EQ(rpr_of(s), "w:rFonts[" + expected + "]") << c.ascii.value_or("-");
    }
}

// Word reads a missing w:w as 100: the element is written only for a real scale, on runs and
// on numbering levels alike.
TEST(DocxRuns, CharacterScaleIsWrittenOnlyWhenItIsNot100) {
    struct Case {
        int scale;
        const char* written;  // w:w value, empty for none
    };
    // 101 stands right next to 100, so a writer that treated nearly 100 as 100 would fail here.
    for (const Case& c : {Case{100, ""}, Case{85, "85"}, Case{101, "101"}, Case{250, "250"}}) {
        RunStyle s;
        s.characterScale = c.scale;
        pugi::xml_document d;
        qeldocx::serialize::detail::append_run_style_rPr(d.append_child("w:rPr"), s);
        // When the element is missing, the query gives an empty attribute whose value is "", and
        // that is what the first row expects.
        EXPECT_STREQ(d.select_node("//w:w/@w:val").attribute().value(), c.written) << "run " << c.scale;

        // The same scale again, now as the marker scale of a list level, which reaches its w:rPr
        // through the numbering part.
        olvan::common::ListObject list;
        olvan::common::ListLevelStyle level;
        level.num_fmt = olvan::common::kNumFmtDecimal;
        level.marker_scale = c.scale;
        list.level_styles = {level};
        Doc doc;
        doc.numberingDomain.appendCustomNumbering(list.numbering_id, list.numbering_key, list.level_styles);
        Xml numbering(part_text(buildPackage(doc), "word/numbering.xml"));
        EXPECT_EQ(numbering.attr("//w:abstractNum/w:lvl[1]/w:rPr/w:w/@w:val"), c.written) << "level " << c.scale;
    }
}

TEST(DocxRuns, TextTabsLinksAndUnsafeText) {
    Doc doc;
    Paragraph& p = doc.appendParagraph();
    // Not a horizontal alignment, so there is no Word value for it; the paragraph must come out as
    // start.
    p.style.alignment = olvan::common::kAlignBottom;
    p.style.spacingBefore = 120;
    // The literal is split because a hex escape takes every hex digit that follows: "\xADc" would
    // be read as one escape, not as the soft hyphen's last byte and the letter c.
    p.appendRun(
        "a\tb\xC2\xAD"
        "c");
    p.appendRun(std::string("\x01\x02"));
    // Three kinds of bad input: a byte that cannot occur in UTF-8 and becomes the replacement
    // character, a control character that XML 1.0 forbids and is dropped, and the code point
    // U+FFFF, which XML does not allow either.
    p.appendRun("bad \xFF byte\x0B and \xEF\xBF\xBF");
    Hyperlink& web = p.emplaceInline<Hyperlink>(Hyperlink::External, "https://example.com/a?b=1&c=2");
    web.emplaceChild<Text>("x");
    // The inner link sits next to the text "x". Word has no links within links, so it is left out
    // together with its text and one run remains.
    web.emplaceChild<Hyperlink>(Hyperlink::Internal, "nested").emplaceChild<Text>("lost");
    Hyperlink& script = p.emplaceInline<Hyperlink>(Hyperlink::External, "javascript:alert(1)");
    script.emplaceChild<Text>(" plain");
    Hyperlink& jump = p.emplaceInline<Hyperlink>(Hyperlink::Internal, "_bookmark_0_1_2");
    jump.emplaceChild<Text>("go");
    // The upper Roman format shows up in the field code as the ROMAN switch, and the field takes
    // three w:fldChar elements: begin, separate and end.
    p.emplaceInline<PageNumber>(UpperRoman, "", std::nullopt);
    // Just the opening delimiter is given. The fraction itself is still written, but without the
    // element that would put delimiters round it.
    p.appendMathFraction("1", "2", "(", "", {});

    const Package pkg = buildPackage(doc);
    const std::string text = part_text(pkg, "word/document.xml");
    Xml x(text);  // parses: the bad bytes were repaired, the controls dropped
    EXPECT_EQ(x.attr("//w:body/w:p[1]/w:pPr/w:jc/@w:val"), "start");
    EXPECT_EQ(x.count("//w:body/w:p[1]/w:pPr/w:spacing/@*"), 1u);
    std::vector<std::string> run1;
    // One run holds the whole text: the tab and the soft hyphen become elements between three
    // pieces of text, and the properties stay in front.
    for (auto n : x.node("//w:body/w:p[1]/w:r[1]").children()) run1.push_back(n.name());
    EXPECT_EQ(run1, (std::vector<std::string>{"w:rPr", "w:t", "w:tab", "w:t", "w:softHyphen", "w:t"}));
    EXPECT_EQ(x.count("//w:body/w:p[1]/w:r[2]/w:t"), 0u) << "control bytes only: no w:t";
    EXPECT_NE(text.find("bad \xEF\xBF\xBD byte and "), std::string::npos);

    // The web link has its relationship; the script link is plain text; the internal one jumps.
    ASSERT_EQ(x.count("//w:hyperlink"), 2u);
    EXPECT_EQ(x.attr("//w:hyperlink[1]/@r:id"), "rId2");
    EXPECT_EQ(x.count("//w:hyperlink[1]/w:r"), 1u) << "a link inside a link is dropped";
    EXPECT_EQ(x.count("//w:hyperlink[1]/w:r/w:t/@xml:space"), 0u);
    EXPECT_EQ(x.attr("//w:hyperlink[2]/@w:anchor"), "_bookmark_0_1_2");
    EXPECT_EQ(x.attr("//w:hyperlink[2]/@w:history"), "true");
    const auto& rels = pkg.partRelationships.at("word/document.xml");
    // The four of an empty document plus the web link. The script link and the internal link add
    // none.
    ASSERT_EQ(rels.size(), 5u);
    // The target is kept in the model as it was given, with a plain ampersand; escaping belongs to
    // the step that writes the relationships as XML.
    EXPECT_EQ(rels[2].target, "https://example.com/a?b=1&c=2");
    EXPECT_EQ(rels[2].targetMode, qeldocx::opc::External);
    EXPECT_EQ(text.find("javascript"), std::string::npos);
    EXPECT_NE(text.find(" plain"), std::string::npos);

    EXPECT_NE(text.find(" PAGE  \\* ROMAN "), std::string::npos);
    EXPECT_EQ(x.count("//w:fldChar"), 3u);
    EXPECT_EQ(x.count("//m:oMath/m:d"), 0u) << "one delimiter only: no m:d";
    EXPECT_EQ(x.attr("//m:f/m:fPr/m:type/@m:val"), "bar");
}

// The main part's runs are written as raw XML: for every run property and every kind of text
// (tabs, soft hyphens, markup, bytes to repair, blanks at the ends inside and outside a link,
// symbol characters) the raw run is the text the tree's run prints as.
TEST(DocxRuns, ARunWrittenAsRawXmlIsTheRunTheTreePrints) {
    using qeldocx::serialize::detail::append_raw_text_run;
    using qeldocx::serialize::detail::append_text_run;
    // Entry 0 stays as it is and covers the run without properties. The others group fields that
    // affect one another, such as fonts with theme names, colour with opacity, or an East Asian
    // font with the flag that leaves it out.
    std::vector<RunStyle> styles(7);
    styles[1].asciiFont = "Times New Roman";
    styles[1].color = "#000000";
    styles[1].characterSpacing = -43;
    styles[1].characterScale = 111;
    styles[1].sizePt = 10.25;
    styles[1].lang = "en-US";
    styles[1].langEastAsia = "en-US";
    styles[2].asciiFont = "A&B";
    styles[2].eastAsiaFont = "\xCB\xCE\xCC\xE5";  // GB18030, converted
    styles[2].csFont = "C";
    styles[2].hint = "eastAsia";
    styles[2].csTheme = "minorBidi";
    styles[2].hAnsiTheme = "minorHAnsi";
    styles[2].eastAsiaTheme = "minorEastAsia";
    styles[2].asciiTheme = "minorAscii";
    styles[3].bold = styles[3].italic = styles[3].strike = styles[3].underline = true;
    styles[3].underlineColor = "#00FF00";
    styles[3].highlightColor = "cyan";
    styles[3].shadingFill = "#ABCDEF";
    styles[3].vertAlign = RunStyle::Superscript;
    styles[3].position = -6;
    styles[3].langBidi = "ar-SA";
    styles[4].statesPlainWeightAndSlant = true;
    styles[4].omitEastAsiaFont = true;
    styles[4].eastAsiaFont = "E";
    styles[4].underlineType = UnderlineKind::Single;
    styles[4].opacity = 0.25;
    styles[4].color = "112233";
    styles[5].opacity = 0.5;  // a fill of the default colour
    styles[5].highlight = true;
    styles[5].lang = "";
    styles[6].characterScale = 100;
    styles[6].sizePt = 0.0;
    // More styles than the writer keeps the text of, each close to another: every one is
    // written anew or found again, never taken for its neighbour.
    for (std::size_t i = 0; i < 7; ++i) {
        // The copy differs from its model in character spacing alone, which makes 14 styles in
        // seven close pairs. The style is copied before push_back, so it does not matter that the
        // vector may move its elements.
        RunStyle near = styles[i];
        near.characterSpacing = static_cast<int32_t>(i) + 1;
        styles.push_back(near);
    }
    const std::string texts[] = {"",
                                 "plain",
                                 " lead and trail ",
                                 "a\tb\xC2\xAD"
                                 "c\t",
                                 "<&>\"'",
                                 "bad \xFF\x0B \xEF\xBF\xBF",
                                 "\x01\x02",
                                 "\xE2\x82\xAC\xF0\x9F\x98\x80",
                                 "\t",
                                 "\xC2\xAD",
                                 "\xC2"};
    // Inside a link the text is written without xml:space, so blanks at the ends are handled
    // differently and both places have to be compared.
    for (const bool link : {false, true}) {
        // Two rounds over the 14 styles. In the second each style comes back after 13 others,
        // which covers both finding a remembered text and writing one again that is no longer
        // kept.
        for (std::size_t n = 0; n < 2 * styles.size(); ++n) {
            const std::size_t i = n % styles.size();
            for (const std::string& t : texts) {
                Text run(t);
                run.style = styles[i];
                // Symbol characters go with one of the texts. The angle brackets in the second
                // font name must be escaped in the attribute by both writers.
                if (t == "plain") run.syms = {{"Wingdings", "F04A"}, {"Sym<bol>", "F0B7"}};
                pugi::xml_document tree;
                pugi::xml_node p = tree.append_child("w:p");
                if (link) p = p.append_child("w:hyperlink");
                append_text_run(p, run);
                // The tree's run is sorted before it is printed, while the raw one below is not,
                // since text cannot be sorted any more. The raw writer therefore has to put out
                // its properties in schema order by itself.
                quarnel::utils::ooxml::order_schema_children(tree);
                std::string expected;
                quarnel::utils::ooxml::append_clean_raw_xml(expected, tree);

                pugi::xml_document raw;
                pugi::xml_node q = raw.append_child("w:p");
                if (link) q = q.append_child("w:hyperlink");
                append_raw_text_run(q, run);
                // Makes sure that raw XML was really written. Were both sides trees, the
                // comparison would prove nothing about the raw writer.
                ASSERT_TRUE(quarnel::utils::ooxml::is_raw_xml(q.first_child()));
                std::string written;
                quarnel::utils::ooxml::append_clean_raw_xml(written, raw);
                EXPECT_EQ(written, expected) << "style " << i << ", text \"" << t << "\", link " << link;
            }
        }
    }
}

// A page's runs sealed once nothing changes them write the same package: the body and the font
// table (a font only a sealed run names is still listed) are byte for byte what the runs give
// when they keep their fields. Only the runs of the paragraphs in the range are sealed; those of
// links, frames and table cells keep their fields, and so do the paragraphs outside the range.
TEST(DocxRuns, SealedRunsWriteTheSamePackage) {
    // Fills two documents in the same way, so that sealing is the one difference between them.
    // Each holds six blocks: a paragraph outside the range, three full ones, a table and a last
    // paragraph outside.
    const auto fill = [](Doc& doc) {
        doc.appendParagraph().appendRun("before the range");
        for (int i = 0; i < 3; ++i) {
            Paragraph& p = doc.appendParagraph();
            Text& a = p.appendRun(
                "a\tb\xC2\xAD"
                "c <&> \xFF" +
                std::to_string(i));
            // No other run uses this name, so it can reach the font table through this run alone,
            // even after the run has given up its fields.
            a.style.asciiFont = a.style.hAnsiFont = "Font Named Only Here " + std::to_string(i);
            a.style.eastAsiaFont = "\xCB\xCE\xCC\xE5";
            a.style.sizePt = 10.5 + i;
            a.style.characterScale = 93;
            a.style.color = "#112233";
            Text& b = p.appendRun(" ");
            // A symbol's font is a second way for a run to need a font, and the style does not
            // show it.
            b.syms = {{"Symbol Font Of A Run", "F0B7"}};
            p.appendTab();
            p.appendRun("");
            p.emplaceInline<Hyperlink>(Hyperlink::Internal, "_bookmark_1_2_3").emplaceChild<Text>("linked");
            TextFrame& frame = p.appendTextFrame(RectEmu{0, 0, 914400, 254000}, false, "", "", false);
            frame.appendParagraph().appendRun("in a frame");
            p.appendRun("after the frame").style.bold = true;
        }
        Table& table = doc.appendTable(1, 1);
        table.rows[0].cells[0].appendParagraph().appendRun("in a cell");
        doc.appendParagraph().appendRun("after the range");
    };
    Doc kept;
    fill(kept);
    Doc sealed;
    fill(sealed);
    // The end is exclusive. With six blocks it is 5, so blocks 1 to 4, the three paragraphs and
    // the table, are in the range and the last paragraph is not.
    const std::size_t end = sealed.blocks.size() - 1;
    qeldocx::serialize::sealBodyRuns(sealed, 1, end);

    std::size_t sealed_runs = 0;
    std::size_t text_runs = 0;
    for (std::size_t b = 0; b < sealed.blocks.size(); ++b) {
        // The table in the range is no paragraph and is skipped here; its cell counts through the
        // comparison of the packages.
        const auto* p = dynamic_cast<const Paragraph*>(sealed.blocks[b].get());
        if (p == nullptr) continue;
        for (const auto& node : p->inlines) {
            if (node->kind() == kInlineSealedRun) {
                EXPECT_TRUE(b >= 1 && b < end) << "block " << b;
                ++sealed_runs;
            }
            if (node->kind() == kInlineText) ++text_runs;
            // The kind is tested first, so the static_cast is certain to hit the right type. The
            // text inside the link must still be an ordinary run.
            if (node->kind() == kInlineHyperlink) {
                EXPECT_EQ(static_cast<const Hyperlink&>(*node).children.front()->kind(), kInlineText);
            }
            if (node->kind() == kInlineTextFrame) {
                const auto& inner = static_cast<const Paragraph&>(*static_cast<const TextFrame&>(*node).blocks.front());
                EXPECT_EQ(inner.inlines.front()->kind(), kInlineText);
            }
        }
    }
    // Four runs in each of three paragraphs: the mixed text, the blank with a symbol, the empty
    // run and the one after the frame. The tab, the link and the frame are nodes of other kinds.
    EXPECT_EQ(sealed_runs, 3u * 4u);
    EXPECT_EQ(text_runs, 2u) << "the paragraphs outside the range";
    // A sealed run no longer has a style from which to read its fonts, so sealing notes them in
    // the document and the font table takes them from there.
    EXPECT_TRUE(sealed.sealedRunFonts.count("Font Named Only Here 2"));
    EXPECT_TRUE(sealed.sealedRunFonts.count("Symbol Font Of A Run"));

    const Package a = buildPackage(kept);
    const Package b = buildPackage(sealed);
    for (const char* part : {"word/document.xml", "word/fontTable.xml"}) {
        EXPECT_EQ(part_text(a, part), part_text(b, part)) << part;
    }
    // Equal font tables could also both lack these names, so their presence is asked for
    // separately.
    EXPECT_NE(part_text(b, "word/fontTable.xml").find("Font Named Only Here 1"), std::string::npos);
    EXPECT_NE(part_text(b, "word/fontTable.xml").find("Symbol Font Of A Run"), std::string::npos);
}

TEST(DocxTables, TablesMergesAndCells) {
    Doc doc;
    Table& t = doc.appendTable(2, 3);
    // Four widths for three columns. The table width adds up all four, 350 pt times 20 giving
    // 7000, while the grid has one entry for each of the three columns.
    t.setTableColumnWidthsPt({100, 100, 100, 50});
    t.setAlignment(olvan::common::kAlignJustify);
    // Border widths are written in eighths of a point, so 0.75 pt becomes 6. The inner vertical
    // lines, not touched here, keep 4, which is half a point.
    t.setTopBorders(olvan::common::kBorderDashed, 0.75, "#00FF00");
    t.row(0).cell(0).appendParagraph().appendRun("merged");
    // The first merge runs across a row and is written as a span of two columns; the second runs
    // down the last column and is written as a vertical merge. They take different paths in the
    // writer.
    ASSERT_TRUE(t.mergeCells(0, 0, 0, 1));
    ASSERT_TRUE(t.mergeCells(0, 2, 1, 2));
    t.row(1).cell(0).setFillColor("#AABBCC");
    t.row(1).cell(1).blocks.push_back(std::make_unique<Table>(1, 1));  // nested: left out
    // The second row has a height of 0, which counts as none: it gets no row properties, though a
    // rule is given for it.
    t.setTableRowHeightsPt({20, 0}, {Table::AtLeast, Table::Exact});

    Xml x(part_text(buildPackage(doc), "word/document.xml"));
    EXPECT_EQ(x.count("//w:tbl"), 1u);
    EXPECT_EQ(x.attr("//w:tblBorders/w:top/@w:val"), "dashed");
    EXPECT_EQ(x.attr("//w:tblBorders/w:top/@w:sz"), "6");
    EXPECT_EQ(x.attr("//w:tblBorders/w:top/@w:color"), "00FF00");
    EXPECT_EQ(x.attr("//w:tblBorders/w:insideV/@w:sz"), "4");
    // A table cannot be justified, so that alignment comes out as centred.
    EXPECT_EQ(x.attr("//w:tblPr/w:jc/@w:val"), "center");
    EXPECT_EQ(x.attr("//w:tblW/@w:w"), "7000");
    EXPECT_EQ(x.count("//w:tblGrid/w:gridCol"), 3u);
    EXPECT_EQ(x.attr("//w:tr[1]/w:trPr/w:trHeight/@w:hRule"), "atLeast");
    EXPECT_EQ(x.count("//w:tr[2]/w:trPr"), 0u);
    EXPECT_EQ(x.count("//w:tr[1]/w:tc"), 2u) << "the absorbed cell is not written";
    EXPECT_EQ(x.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:gridSpan/@w:val"), "2");
    EXPECT_EQ(x.attr("//w:tr[1]/w:tc[2]/w:tcPr/w:vMerge/@w:val"), "restart");
    // Unlike a cell absorbed across a row, one absorbed downwards is still written and marked as a
    // continuation, so the second row keeps three cells.
    EXPECT_EQ(x.attr("//w:tr[2]/w:tc[3]/w:tcPr/w:vMerge/@w:val"), "continue");
    EXPECT_EQ(x.attr("//w:tr[2]/w:tc[1]/w:tcPr/w:shd/@w:fill"), "AABBCC");
    EXPECT_EQ(x.count("//w:tr[2]/w:tc[2]/w:tbl"), 0u);
    // The nested table is left out, which would leave the cell empty. Word requires a paragraph at
    // the end of every cell, so one is put in.
    EXPECT_EQ(x.count("//w:tr[2]/w:tc[2]/w:p"), 1u) << "every cell ends with a paragraph";
}

// Every border kind of the page model is written as its own Word line kind: none falls back to
// another kind's name, so none but single itself comes out as a single line.
TEST(DocxTables, EveryBorderKindKeepsItsWordName) {
    using namespace olvan::common;
    const std::pair<CellBorderStyle, std::string> kinds[] = {
        {kBorderSingle, "single"}, {kBorderDotted, "dotted"}, {kBorderDashed, "dashed"}, {kBorderDotDash, "dotDash"},
        {kBorderDouble, "double"}, {kBorderWave, "wave"},     {kBorderNone, "none"}};
    // Ties the table to the enum's count, so that a border kind added to the page model fails here
    // until it gets a row with its Word name.
    ASSERT_EQ(std::size(kinds), static_cast<std::size_t>(kCellBorderStyleCount))
        << "a border kind of the page model without its row here";
    Doc doc;
    Table& t = doc.appendTable(1, static_cast<int>(std::size(kinds)));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // One cell for each kind, all in a single row, so the position in the array is also the
        // position of the cell.
        t.row(0).cell(static_cast<int>(i)).setTopBorder(kinds[i].first, 1.0, "000000");
    }
    Xml x(part_text(buildPackage(doc), "word/document.xml"));
    std::set<std::string> written;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // XPath counts from 1, the array from 0.
        const std::string path = "//w:tc[" + std::to_string(i + 1) + "]/w:tcPr/w:tcBorders/w:top/@w:val";
        const std::string name = x.attr(path.c_str());
        EXPECT_EQ(name, kinds[i].second) << "border kind " << static_cast<int>(kinds[i].first);
        written.insert(name);
    }
    // A set keeps equal names once, so a smaller size means that two kinds came out alike.
    EXPECT_EQ(written.size(), std::size(kinds)) << "two kinds share a Word name";
}

TEST(DocxSections, SectionBreaksFindTheirParagraphs) {
    Doc doc;
    doc.appendSectionBreak();  // first block: gets a paragraph of its own
    doc.appendSectionBreak();  // right after: another new paragraph
    doc.appendParagraph().appendRun("x");
    doc.appendTable(1, 1);
    SectionBreak& landscape = doc.appendSectionBreak();  // after a table: the paragraph before it
    landscape.setup.orientation = Landscape;
    landscape.setup.pageWidth = 16838;
    landscape.setup.pageHeight = 11906;
    landscape.setup.titlePage = true;
    landscape.setup.columns.mode = SectionColumns::Custom;
    landscape.setup.columns.columns = {{4000, 500}, {4500, 300}};
    landscape.setup.pageNumberFormat = LowerRoman;
    // The optional is empty until it is assigned, and reaching through it before that would be
    // undefined.
    doc.finalSectionSetup = SectionPageSetup{};
    doc.finalSectionSetup->columns.mode = SectionColumns::Equal;
    doc.finalSectionSetup->columns.count = 3;
    doc.textDirection = TbRl;

    Xml x(part_text(buildPackage(doc), "word/document.xml"));
    // Two paragraphs made for the first two breaks, the one with "x", and the spacer at the end.
    // The third break adds none, since it uses a paragraph that is already there.
    EXPECT_EQ(x.count("//w:body/w:p"), 4u);
    EXPECT_EQ(x.count("//w:body/w:p[1]/w:pPr/w:sectPr"), 1u);
    EXPECT_EQ(x.count("//w:body/w:p[2]/w:pPr/w:sectPr"), 1u);
    EXPECT_EQ(x.count("//w:body/w:p[3]/w:pPr/w:sectPr"), 1u) << "the paragraph before the table";
    const auto third = x.node("//w:body/w:p[3]/w:pPr/w:sectPr");
    std::vector<std::string> order;
    for (auto n : third.children()) order.push_back(n.name());
    // The order is the schema's, not the one in which the fields were set above. The document's
    // text direction does not appear here; it goes to the closing section.
    EXPECT_EQ(order, (std::vector<std::string>{"w:type", "w:pgSz", "w:pgMar", "w:pgNumType", "w:cols", "w:titlePg"}));
    EXPECT_STREQ(third.child("w:pgSz").attribute("w:orient").value(), "landscape");
    EXPECT_STREQ(third.child("w:cols").attribute("w:equalWidth").value(), "0");
    EXPECT_EQ(third.child("w:cols").select_nodes("w:col").size(), 2u);
    // The gap of the last custom column, 300 in the setup, is not written, as no column follows
    // it.
    EXPECT_FALSE(third.child("w:cols").last_child().attribute("w:space"));
    EXPECT_STREQ(third.child("w:pgNumType").attribute("w:fmt").value(), "lowerRoman");
    const auto last = x.node("//w:body/w:sectPr");
    // Columns of equal width are also written out one by one.
    EXPECT_EQ(last.child("w:cols").select_nodes("w:col").size(), 3u);
    EXPECT_STREQ(last.child("w:textDirection").attribute("w:val").value(), "tbRl");
}

// Header and footer parts and where the main document refers to them.
struct HeaderCase {
    // The package is declared before the parsed text on purpose: members are built in the order of
    // declaration, and the second reads from the first.
    Package pkg;
    Xml doc;
    explicit HeaderCase(const Doc& d) : pkg(buildPackage(d)), doc(part_text(pkg, "word/document.xml")) {}
    // Lists the chosen references in document order as name:type:id, each followed by a blank, so
    // one string shows which references exist and in what order. Skipping two characters removes
    // the "w:" prefix. No match gives an empty string.
    std::string refs(const char* xpath) const {
        std::string out;
        for (auto n : doc.doc.select_nodes(xpath)) {
            out += std::string(n.node().name() + 2) + ":" + n.node().attribute("w:type").value() + ":" +
                   n.node().attribute("r:id").value() + " ";
        }
        return out;
    }
};

// A footer on its own brings an empty header part with it. The title page adds references of the
// type first, which point to the same two parts as the default ones.
TEST(DocxHeaders, DocumentWideFooterAloneStillGivesBothParts) {
    Doc doc;
    doc.footer = std::make_unique<Footer>();
    doc.footer->appendParagraph().appendRun("page foot");
    doc.titlePage = true;
    HeaderCase h(doc);
    const auto names = part_names(h.pkg);
    EXPECT_NE(std::find(names.begin(), names.end(), "word/header1.xml"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "word/footer1.xml"), names.end());
    EXPECT_EQ(h.refs("//w:body/w:sectPr/*[@r:id]"),
              "footerReference:default:rId3 footerReference:first:rId3 "
              "headerReference:default:rId2 headerReference:first:rId2 ");
    // Header and footer took rId2 and rId3, so numbering moves on to rId4.
    EXPECT_EQ(rels_of(h.pkg, "word/document.xml").at(4), "rId4=numbering.xml");
    const std::string header = part_text(h.pkg, "word/header1.xml");
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // part begins, line break included.
    EXPECT_EQ(header.rfind("<?xml version=\"1.0\"?>\n<w:hdr", 0), 0u) << "indented by two blanks";
    Xml hx(header);
    EXPECT_EQ(hx.count("/w:hdr/w:p"), 1u);
    // The header nobody filled still gets a paragraph, as flat as the spacer of an empty body.
    EXPECT_EQ(hx.attr("/w:hdr/w:p/w:pPr/w:spacing/@w:line"), "1");
    EXPECT_TRUE(h.pkg.buildPartRelsXml("word/header1.xml").has_value());
    Xml fx(part_text(h.pkg, "word/footer1.xml"));
    EXPECT_EQ(fx.attr("/w:ftr/w:p/w:r/w:t"), "");
    // The text has to be read from the node, because attr returns attribute values and gives an
    // empty string for an element.
    EXPECT_STREQ(fx.node("/w:ftr/w:p/w:r/w:t").text().get(), "page foot");
}

TEST(DocxHeaders, ADocumentWideHeaderReachesEverySection) {
    Doc doc;
    doc.header = std::make_unique<Header>();
    doc.header->appendParagraph().appendRun("top");
    doc.appendParagraph().appendRun("one");
    doc.appendSectionBreak();
    doc.appendParagraph().appendRun("two");
    HeaderCase h(doc);
    // The first section carries the references too, or its pages would have no header.
    EXPECT_EQ(h.refs("//w:p/w:pPr/w:sectPr/*[@r:id]"), "footerReference:default:rId3 headerReference:default:rId2 ");
    EXPECT_EQ(h.refs("//w:body/w:sectPr/*[@r:id]"), "footerReference:default:rId3 headerReference:default:rId2 ");
}

// The sections use the headers A, A, B, A and one common footer. A section without a reference
// takes over the header of the one before, so the second needs none. The fourth cannot rely on
// that, as it would get B, so A is written again as a third header part. The footer never changes
// and is referred to once.
TEST(DocxHeaders, SectionRegistrationsShareAndRepeatParts) {
    Doc doc;
    Header a, b;
    Footer f;
    a.appendParagraph().appendRun("A");
    b.appendParagraph().appendRun("B");
    std::vector<SectionBreak*> breaks;
    for (int i = 0; i < 4; ++i) {
        doc.appendParagraph().appendRun("s" + std::to_string(i));
        // The pointers stay valid while the document grows, because the document holds its blocks
        // through pointers.
        breaks.push_back(&doc.appendSectionBreak());
    }
    doc.registerSectionForHeaderFooterReuse(*breaks[0], &a, &f);
    doc.registerSectionForHeaderFooterReuse(*breaks[1], &a, &f);
    doc.registerSectionForHeaderFooterReuse(*breaks[2], &b, &f);
    doc.registerSectionForHeaderFooterReuse(*breaks[3], &a, &f);
    HeaderCase h(doc);
    const auto names = part_names(h.pkg);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("word/header") == 0; }), 3);
    EXPECT_EQ(h.refs("//w:body/w:p[2]/w:pPr/w:sectPr/*[@r:id]"), "") << "the second A section inherits";
    EXPECT_EQ(h.refs("//w:body/w:p[1]/w:pPr/w:sectPr/*[@r:id]"),
              "headerReference:default:rId2 footerReference:default:rId3 ");
    EXPECT_EQ(h.refs("//w:body/w:p[3]/w:pPr/w:sectPr/*[@r:id]"), "headerReference:default:rId4 ");
    EXPECT_EQ(h.refs("//w:body/w:p[4]/w:pPr/w:sectPr/*[@r:id]"), "headerReference:default:rId5 ");
    EXPECT_NE(part_text(h.pkg, "word/header3.xml").find(">A<"), std::string::npos);
}

// The first registration belongs to a break that is not in the body, so its reference has nowhere
// to go. The next section uses the same header and footer but must not count as inheriting them:
// it has to carry the references itself.
TEST(DocxHeaders, ASectionWithoutPropertiesDoesNotSwallowTheNextReference) {
    Doc doc;
    Header a;
    Footer f;
    a.appendParagraph().appendRun("A");
    SectionBreak outside(doc.pageSetup);  // never placed in the body
    doc.appendParagraph().appendRun("x");
    SectionBreak& inBody = doc.appendSectionBreak();
    doc.registerSectionForHeaderFooterReuse(outside, &a, &f);
    doc.registerSectionForHeaderFooterReuse(inBody, &a, &f);
    HeaderCase h(doc);
    EXPECT_EQ(h.refs("//w:p/w:pPr/w:sectPr/*[@r:id]"), "headerReference:default:rId2 footerReference:default:rId3 ");
    EXPECT_NE(part_text(h.pkg, "word/header1.xml").find(">A<"), std::string::npos);
}

// The main part of a long document goes out a block at a time; through a scratch folder it comes
// out with the same bytes as kept in memory, section properties filled in where they were left.
TEST(DocxSections, TheMainPartWrittenToAFolderIsTheSameAsInMemory) {
    Doc doc;
    Header a, b;
    Footer f;
    a.appendParagraph().appendRun("A");
    b.appendParagraph().appendRun("B");
    std::vector<SectionBreak*> breaks;
    // The contents sit in a w:sdt of their own, so their paragraph is not among the direct w:p
    // children of the body that are counted below.
    doc.appendTableOfContentSDT().appendParagraph().appendRun("contents");
    for (int i = 0; i < 6; ++i) {
        doc.appendParagraph().appendRun("page " + std::to_string(i) + " \x01<&>");
        if (i % 2 == 1) doc.appendTable(2, 2);  // a break after a table goes to the paragraph before it
        // Six sections: tables follow the odd pages, the number format is Roman for pages 0 and 3,
        // and the header changes from A to B at page 3. This mixes the cases in which section
        // properties are filled in late.
        breaks.push_back(&doc.appendSectionBreak());
        breaks.back()->setup.pageNumberFormat = i % 3 == 0 ? LowerRoman : Decimal;
        doc.registerSectionForHeaderFooterReuse(*breaks.back(), i < 3 ? &a : &b, &f);
    }
    doc.appendTable(1, 1);
    const Package inMemory = buildPackage(doc);
    TempFolder folder;
    // The same document is built a second time, so the first build must leave it as it was. The
    // folder is passed with its closing slash.
    const Package throughFile = buildPackage(doc, folder.path.string() + "/");

    const std::string text = part_text(inMemory, "word/document.xml");
    // The part keeps its place in the package with no bytes, which is why the part names agree
    // below, and partFiles tells where the bytes are.
    EXPECT_TRUE(part_text(throughFile, "word/document.xml").empty()) << "the part's bytes wait in its file";
    const auto file = throughFile.partFiles.find("word/document.xml");
    ASSERT_NE(file, throughFile.partFiles.end());
    std::ifstream in(file->second, std::ios::binary);
    // Read in binary mode, so the comparison is of bytes and line ends are not converted.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // The header and footer parts wait in files beside it, with the bytes they have in memory.
    for (const char* part : {"word/header1.xml", "word/header2.xml", "word/footer1.xml"}) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(part_text(throughFile, part).empty());
        const auto story = throughFile.partFiles.find(part);
        ASSERT_NE(story, throughFile.partFiles.end());
        std::ifstream story_in(story->second, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(story_in), {}), part_text(inMemory, part));
    }
    // The main part, two headers and one footer make four. A further name would be a working file
    // left behind.
    EXPECT_EQ(folder.names().size(), 4u) << "only the parts' files stay";
    EXPECT_EQ(inMemory.buildContentTypesXml(), throughFile.buildContentTypesXml());
    EXPECT_EQ(part_names(inMemory), part_names(throughFile));

    // No marker for properties still to be filled in may be left in the finished text.
    EXPECT_EQ(text.find("qel-slot"), std::string::npos);
    Xml x(text);
    EXPECT_EQ(x.count("//w:body/w:sdt"), 1u);
    EXPECT_EQ(x.count("//w:body/w:p/w:pPr/w:sectPr"), 6u);
    // Three sections in a row share each header, and just the first of each three refers to it;
    // the footer is the same throughout, so one reference is enough.
    EXPECT_EQ(x.count("//w:body/w:p/w:pPr/w:sectPr/w:headerReference"), 2u) << "A, then B";
    EXPECT_EQ(x.count("//w:body/w:p/w:pPr/w:sectPr/w:footerReference"), 1u);
    EXPECT_STREQ(x.node("//w:body/w:p[1]/w:pPr/w:sectPr/w:pgNumType").attribute("w:fmt").value(), "lowerRoman");
    EXPECT_STREQ(x.node("//w:body/w:p[2]/w:pPr/w:sectPr/w:pgNumType").attribute("w:fmt").value(), "decimal");
    EXPECT_NE(text.find("page 1 &lt;&amp;&gt;"), std::string::npos) << "text cleaned and escaped";
    std::vector<std::string> top;
    for (auto n : x.node("/w:document/w:body").children()) top.push_back(n.name());
    EXPECT_EQ(top.back(), "w:sectPr");
    // This gives 13: the contents, six paragraphs, three tables between sections, the last table,
    // the spacer and the section properties. None of the six breaks added a paragraph.
    EXPECT_EQ(top.size(), 1u + 6u + 3u + 1u + 1u + 1u) << "contents, paragraphs, tables, spacer, properties";
}

TEST(DocxSections, AScratchFolderThatCannotBeWrittenFailsTheBuild) {
    Doc doc;
    doc.appendParagraph().appendRun("x");
    // The folder does not exist, so the part's file cannot be opened. The build has to throw and
    // not return a package that lacks its main part.
    EXPECT_THROW(buildPackage(doc, "/nonexistent-folder-of-the-test/"), std::runtime_error);
}

TEST(DocxPictures, PicturesGetMediaPartsAndUnreadableOnesAreLeftOut) {
    Doc doc;
    doc.header = std::make_unique<Header>();
    Paragraph& hp = doc.header->appendParagraph();
    // The bytes are no real picture. The writer takes the extension as given and does not decode
    // them.
    hp.emplaceInline<Image>(std::vector<uint8_t>{1, 2, 3}, "jpeg", 100, 200);
    Paragraph& p = doc.appendParagraph();
    p.appendImageFile("/nonexistent/picture.png", {0, 0, 12700, 12700}, 0, ImageWrap::Embedded, true);
    Image& floating = p.emplaceInline<Image>(std::vector<uint8_t>{9, 9}, "png", 127000, 254000);
    floating.placement = DrawingPlacement::Anchored;
    // Layer 3 is written as 3 times 1024, or 3072, above a fixed base, which keeps room between
    // neighbouring layers.
    floating.layer = 3;
    floating.wrap = ImageWrap::Tight;
    floating.hasOffset = true;
    floating.offsetX = 10;
    floating.offsetY = 20;
    floating.pathVisualFallback = true;

    const Package pkg = buildPackage(doc);
    const auto names = part_names(pkg);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("word/media/") == 0; }), 2)
        << "no empty media part for the unreadable picture";
    // Media parts are named after their relationship id, and ids are counted for each part
    // separately. The folder for the header keeps its pictures from colliding with those of the
    // body.
    EXPECT_NE(std::find(names.begin(), names.end(), "word/media/rId2.png"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "word/media/header1/rId1.jpeg"), names.end());
    Xml x(part_text(pkg, "word/document.xml"));
    EXPECT_EQ(x.count("//w:drawing"), 1u);
    EXPECT_EQ(x.attr("//wp:anchor/@relativeHeight"), std::to_string(0x0F000000 + 3072));
    // Drawing ids start at 1000 and must be unique in the whole document. The unreadable picture
    // before this one did not use one up.
    EXPECT_EQ(x.attr("//wp:docPr/@id"), "1000");
    EXPECT_EQ(x.attr("//wp:docPr/@descr"), "quarnel-path-visual-fallback");
    // The outline is moved by the offset: a width of 127000 plus 10 gives 127010.
    EXPECT_EQ(x.attr("//wp:wrapPolygon/wp:lineTo[2]/@x"), "127010");
    EXPECT_EQ(x.attr("//a:blip/@r:embed"), "rId2");
    Xml hx(part_text(pkg, "word/header1.xml"));
    EXPECT_EQ(hx.attr("//wp:docPr/@id"), "1001") << "drawing ids run on into the headers";
    const std::string types = pkg.buildContentTypesXml();
    EXPECT_NE(types.find("Extension=\"jpeg\" ContentType=\"image/jpeg\""), std::string::npos);
}

TEST(DocxPictures, PicturesNamingFilesBecomeMediaPartsReadFromThem) {
    TempFolder dir;
    const auto photo = dir.path / "Photo.JPG";
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before the document looks at it.
    std::ofstream(photo, std::ios::binary) << "jpegbytes";
    std::ofstream(dir.path / "empty.png", std::ios::binary);
    Doc doc;
    Paragraph& p = doc.appendParagraph();
    const Image& kept = p.appendImageFile(photo.string(), {0, 0, 12700, 12700}, 0, ImageWrap::Embedded, true);
    EXPECT_TRUE(kept.bytes.empty()) << "the bytes wait in the file";
    // The extension comes from the file name and is put in lower case.
    EXPECT_EQ(kept.extension, "jpg");
    p.appendImageFile((dir.path / "missing.png").string(), {0, 0, 12700, 12700}, 0, ImageWrap::Embedded, true);
    p.appendImageFile((dir.path / "empty.png").string(), {0, 0, 12700, 12700}, 0, ImageWrap::TopAndBottom, false);
    const Package pkg = buildPackage(doc);
    const auto names = part_names(pkg);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("word/media/") == 0; }), 1)
        << "no media part for a missing or empty file";
    // partFiles maps the part to the path of the picture, so the file has to stay in place until
    // the package is written out.
    ASSERT_EQ(pkg.partFiles.size(), 1u);
    EXPECT_EQ(pkg.partFiles.begin()->first, "word/media/rId2.jpg");
    EXPECT_EQ(pkg.partFiles.begin()->second, photo.string());
    Xml x(part_text(pkg, "word/document.xml"));
    EXPECT_EQ(x.count("//w:drawing"), 1u);
    EXPECT_EQ(x.attr("//a:blip/@r:embed"), "rId2");
}

// "PNG" is put in lower case, "we bp" loses its blank, and "%/?" has no usable character left and
// becomes png. The middle one has no known content type here and gets the general one for bytes,
// since a part without any type would make the package invalid.
TEST(DocxPictures, OddExtensionsStillGiveValidPartsWithContentTypes) {
    Doc doc;
    Paragraph& p = doc.appendParagraph();
    p.emplaceInline<Image>(std::vector<uint8_t>{1}, "PNG", 10, 10);
    p.emplaceInline<Image>(std::vector<uint8_t>{2}, "we bp", 10, 10);
    p.emplaceInline<Image>(std::vector<uint8_t>{3}, "%/?", 10, 10);
    const Package pkg = buildPackage(doc);
    const auto names = part_names(pkg);
    for (const char* n : {"word/media/rId2.png", "word/media/rId3.webp", "word/media/rId4.png"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }
    Xml ct(pkg.buildContentTypesXml());
    EXPECT_EQ(ct.attr("//*[@Extension='png']/@ContentType"), "image/png");
    EXPECT_EQ(ct.attr("//*[@Extension='webp']/@ContentType"), "application/octet-stream");
}

TEST(DocxDrawings, FramesGroupsAndVmlShapes) {
    Doc doc;
    doc.backgroundColor = "#FFFFEE";
    Paragraph& p = doc.appendParagraph();
    // A rectangle is left, top, right, bottom in EMU, 12700 to the point. This one starts 10 pt
    // left of and 20 pt above the origin and is 20 pt wide and 40 pt high.
    TextFrame& frame = p.appendTextFrame({-127000, -254000, 127000, 254000}, false, "#FF0000", "00FF00", false);
    // Rotation is in 60000ths of a degree, so this is a quarter turn anticlockwise, written as -90
    // in the VML style.
    frame.rotation = -5400000;
    frame.appendParagraph().appendRun("in a frame");
    DrawingPathGroupProperties group;
    group.rect = {0, 0, 1000, 1000};
    group.behindDoc = true;
    DrawingPathShapeProperties shape;
    shape.rect = {100, 100, 600, 600};
    shape.stroked = true;
    shape.strokeWidth = 0.5;
    // The shape is full of values beyond their range. A miter limit of 25 is held at 20, written
    // as 2000000, a colour that is just "#" becomes black, an opacity of -0.2 becomes 0, and the
    // geometry's width of -5 is written as 0.
    shape.miterLimit = 25;
    shape.filled = true;
    shape.fillColor = "#";
    shape.fillOpacity = -0.2;
    DrawingPathGeometry geom;
    geom.width = -5;
    geom.height = 500;
    // A move takes one point and this one has two, so it is dropped, while the line, the curve and
    // the close remain.
    geom.commands = {{DrawingPathCommand::MoveTo, {{0, 0}, {1, 1}}},
                     {DrawingPathCommand::LineTo, {{500, 500}}},
                     {DrawingPathCommand::CubicBezierTo, {{1, 1}, {2, 2}, {3, 3}}},
                     {DrawingPathCommand::Close, {}}};
    shape.paths.push_back(geom);
    group.shapes = {shape, shape};
    VmlPathShapeProperties vml;
    // In points this is left 72, top 10, right 144, bottom 20, so the style gives a width of 72
    // and a height of 10.
    vml.rect = {914400, 127000, 1828800, 254000};
    vml.path = "m0,0 l10,10 e";
    vml.zIndex = 0;
    vml.filled = true;
    vml.fillColor = "ff0000";
    // The second shape has no path and produces nothing, which is why two fallbacks are counted
    // below and not three.
    group.vmlShapes = {vml, VmlPathShapeProperties{}};
    p.appendDrawingPathGroup(group);
    p.appendVmlPathShape(VmlPathShapeProperties{});  // no path: nothing

    Xml x(part_text(buildPackage(doc), "word/document.xml"));
    EXPECT_EQ(x.attr("/w:document/w:background/@w:color"), "FFFFEE");
    // 10240000 is 10000 times 1024, far above the layers of ordinary pictures.
    EXPECT_EQ(x.attr("(//wp:anchor)[1]/@relativeHeight"), std::to_string(0x0F000000 + 10240000));
    EXPECT_EQ(x.attr("(//wp:anchor)[1]/wp:positionH/wp:posOffset"), "");
    EXPECT_STREQ(x.node("(//wp:anchor)[1]/wp:positionH/wp:posOffset").text().get(), "-127000");
    EXPECT_EQ(x.attr("(//wps:spPr)[1]/a:solidFill/a:srgbClr/@val"), "FF0000");
    const std::string style = x.attr("(//v:shape)[1]/@style");
    // The VML fallback keeps the frame left of and above the page edge, as the drawing does.
    EXPECT_NE(style.find("margin-left:-10pt;margin-top:-20pt;"), std::string::npos) << style;
    EXPECT_NE(style.find("rotation:-90.0000;"), std::string::npos) << style;
    // VML shape ids are counted through the document from 1026; the path shape further on gets
    // 1027.
    EXPECT_EQ(x.attr("(//v:shape)[1]/@id"), "_x0000_s1026");
    EXPECT_EQ(x.attr("(//v:shape)[1]/v:stroke/@color"), "#00FF00");

    EXPECT_EQ(x.count("//wpg:wgp/wps:wsp"), 2u);
    EXPECT_EQ(x.attr("//wpg:wgp/wps:wsp[2]/wps:cNvPr/@name"), "Graphic 3");
    EXPECT_EQ(x.count("(//a:path)[1]/*"), 3u) << "a move with two points is dropped";
    EXPECT_EQ(x.attr("(//a:path)[1]/@w"), "0");
    // The first a:ln belongs to the frame, so the second is that of the first shape in the group.
    // Its 0.5 pt is 6350 EMU.
    EXPECT_EQ(x.attr("(//a:ln)[2]/@w"), "6350");
    EXPECT_EQ(x.attr("(//a:miter)[1]/@lim"), "2000000");
    EXPECT_EQ(x.attr("(//wps:wsp)[2]/wps:spPr/a:solidFill/a:srgbClr/@val"), "000000");
    EXPECT_EQ(x.attr("(//wps:wsp)[2]/wps:spPr/a:solidFill/a:srgbClr/a:alpha/@val"), "0");
    EXPECT_EQ(x.count("//mc:Fallback/w:pict/v:shape"), 2u) << "frame fallback and one path shape";
    const std::string vstyle = x.attr("(//mc:Fallback/w:pict)[2]/v:shape/@style");
    EXPECT_EQ(vstyle,
              "position:absolute;margin-left:72.000pt;margin-top:10.000pt;width:72.000pt;"
              "height:10.000pt;mso-position-horizontal-relative:;mso-position-vertical-relative:;"
              "z-index:-1");
    EXPECT_EQ(x.attr("(//mc:Fallback/w:pict)[2]/v:shape/@fillcolor"), "#ff0000");
    EXPECT_EQ(x.attr("(//mc:Fallback/w:pict)[2]/v:shape/@id"), "_x0000_s1027");
}

// A stroke's dash lengths become a custom dash in thousandths of a percent of its width, an odd
// count repeated as in the source; a hairline or a length that cannot be written keeps the preset.
TEST(DocxDrawings, DashLengthsBecomeACustomDash) {
    struct Case {
        // The wanted text names the result either way: pairs of dash and gap for a custom dash, or
        // the preset's name when the lengths cannot be used.
        const char* name;
        double width;
        std::vector<double> lengths;
        std::string want;  // d/sp pairs, or the preset's name
    };
    // A comparison with NaN is false, so a plain test for negative lengths would let it through;
    // it needs a row of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"on and off", 0.5, {3, 1.5}, "600000/300000"},
        {"one length repeats", 1, {3}, "300000/300000"},
        {"three lengths repeat", 2, {4, 1, 1}, "200000/50000 50000/200000 50000/50000"},
        {"a dash of no length", 2, {0, 4}, "1/200000"},
        {"no lengths", 1, {}, "dash"},
        {"a hairline", 0, {3, 3}, "dash"},
        {"all lengths zero", 1, {0, 0}, "dash"},
        {"a length that is no number", 1, {3, nan}, "dash"},
        {"a negative length", 1, {3, -1}, "dash"},
    };
    for (const Case& c : cases) {
        Doc doc;
        DrawingPathGroupProperties group;
        group.rect = {0, 0, 1000, 1000};
        DrawingPathShapeProperties shape;
        shape.rect = {0, 0, 1000, 1000};
        shape.stroked = true;
        shape.strokeWidth = c.width;
        // The preset is set in every case, so there is always something to fall back on when the
        // lengths are refused.
        shape.dash = PresetDash::Dash;
        // Each length is divided by the stroke width and multiplied by 100000: with a width of
        // 0.5, 3 gives 600000 and 1.5 gives 300000. The lengths 4, 1, 1 are run through twice to
        // make three pairs. A dash of length 0 is written as 1, the smallest value above zero.
        shape.dashLengths = c.lengths;
        DrawingPathGeometry geom;
        geom.width = geom.height = 1000;
        geom.commands = {{DrawingPathCommand::MoveTo, {{0, 0}}}, {DrawingPathCommand::LineTo, {{1000, 1000}}}};
        shape.paths.push_back(geom);
        group.shapes = {shape};
        doc.appendParagraph().appendDrawingPathGroup(group);
        Xml x(part_text(buildPackage(doc), "word/document.xml"));
        std::string got;
        if (x.count("//a:ln/a:custDash") == 1) {
            // The schema has one slot for either kind of dash, so a custom dash must replace the
            // preset and not stand beside it.
            EXPECT_EQ(x.count("//a:ln/a:prstDash"), 0u) << c.name;
            for (std::size_t i = 1; i <= x.count("//a:custDash/a:ds"); ++i) {
                const std::string at = "(//a:custDash/a:ds)[" + std::to_string(i) + "]";
                got += (got.empty() ? "" : " ") + x.attr((at + "/@d").c_str()) + "/" + x.attr((at + "/@sp").c_str());
            }
        } else {
            got = x.attr("//a:ln/a:prstDash/@val");
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(DocxParts, NumberingAndStylesParts) {
    using namespace olvan::common;
    Doc doc;
    ListObject list;
    ListLevelStyle first;
    // A bullet in a symbol font: Word looks up such glyphs in a private range, so the ordinary
    // bullet character is replaced by the code the font has for it.
    first.num_fmt = kNumFmtBullet;
    first.level_text = "\xE2\x80\xA2";
    first.font_ascii = "Wingdings";
    // These are points, written in twentieths: the text starts at 18 pt or 360, the marker hangs
    // 18 pt or 360 before it, and the tab stands at 36 pt or 720.
    first.text_indent = 18;
    first.marker_gap = 18;
    first.tab_position = 36;
    ListLevelStyle second;
    second.num_fmt = kNumFmtDecimal;
    // A start other than 1 is also repeated as an override on the w:num, for the level at index 1.
    second.start_value = 3;
    // This level has a tab width but no hanging marker, so the 12 pt become a first line indent of
    // 240.
    second.tab_width = 12;
    // Marker sizes are already in half-points and are cut off, not rounded: 21.9 is written as 21.
    second.font_size_half_points = 21.9f;
    // Markers of different colours have no one colour to state, so the level leaves the element
    // out.
    second.marker_colors_vary = true;
    list.level_styles = {first, second};
    doc.numberingDomain.appendCustomNumbering(list.numbering_id, list.numbering_key, list.level_styles);
    doc.ensureHeadingStyle(2);
    // Asking for the same heading again must not define it a second time.
    doc.ensureHeadingStyle(2);
    doc.ensureTocStyle(1);
    ParagraphStyle ps;
    ps.spacingAfter = 100;
    RunStyle rs;
    rs.sizePt = 0.2;
    rs.bold = true;
    doc.upsertParagraphStyle("Body", "", "Normal", ps, rs);
    StyleOp raw;
    raw.kind = StyleOp::RawXml;
    // A raw style with the id of an existing one takes its place in the list, which is why Body
    // stays fourth, after Normal, Heading2 and TOC1.
    raw.rawXml = "<w:style w:styleId=\"Body\"><w:name w:val=\"Replaced\"/></w:style>";
    doc.styleDomain.ops.push_back(raw);
    // This raw text does not parse. It must be passed over without harming the styles already
    // there.
    raw.rawXml = "<not closed";
    doc.styleDomain.ops.push_back(raw);

    const Package pkg = buildPackage(doc);
    Xml n(part_text(pkg, "word/numbering.xml"));
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:lvlText/@w:val"), "\xEF\x81\xAC") << "U+F06C for Wingdings";
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:rPr/w:rFonts/@w:hint"), "default");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:pPr/w:ind/@w:left"), "360");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:pPr/w:ind/@w:hanging"), "360");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:pPr/w:tabs/w:tab/@w:pos"), "720");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='0']/w:suff/@w:val"), "tab");
    // No text was given for this level, so the default is used. Levels are counted from 0 but
    // their placeholders from 1, hence %2 at index 1.
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='1']/w:lvlText/@w:val"), "%2.");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='1']/w:pPr/w:ind/@w:firstLine"), "240");
    EXPECT_EQ(n.attr("//w:lvl[@w:ilvl='1']/w:rPr/w:sz/@w:val"), "21");
    EXPECT_EQ(n.count("//w:lvl[@w:ilvl='1']/w:rPr/w:color"), 0u);
    EXPECT_EQ(n.attr("//w:num/w:lvlOverride/@w:ilvl"), "1");
    EXPECT_EQ(n.attr("//w:num/w:lvlOverride/w:startOverride/@w:val"), "3");

    Xml s(part_text(pkg, "word/styles.xml"));
    EXPECT_EQ(s.count("//w:style[@w:styleId='Heading2']"), 1u);
    // Outline levels also count from 0, so the second heading has level 1.
    EXPECT_EQ(s.attr("//w:style[@w:styleId='Heading2']/w:pPr/w:outlineLvl/@w:val"), "1");
    EXPECT_EQ(s.count("//w:style[@w:styleId='TOC1']/w:pPr"), 0u);
    EXPECT_EQ(s.attr("//w:style[@w:styleId='Body']/w:name/@w:val"), "Replaced");
    EXPECT_EQ(s.attr("(//w:style)[1]/@w:styleId"), "Normal");
    EXPECT_EQ(s.attr("(//w:style)[4]/@w:styleId"), "Body") << "replaced in place";
}

TEST(DocxParts, FontTableCollectsTheFontsInUse) {
    Doc doc;
    Paragraph& p = doc.appendParagraph();
    Text& t = p.appendRun("x");
    // Spelled in lower case on purpose: names are compared exactly, so this is a font besides the
    // "Arial" that is always listed.
    t.style.asciiFont = "arial";
    t.style.eastAsiaFont = "\xE5\xAE\x8B\xE4\xBD\x93";  // SimSun's own name
    // The character's font is not in the run's style, so it has to be picked up separately.
    t.appendWingdingsChar("J");
    Text& other = p.appendRun("y");
    other.style.asciiFont = "My Sans Serif";
    other.style.hAnsiFont = "Foo Symbol Pro";
    TableOfContentSDT& toc = doc.appendTableOfContentSDT();
    // A font that occurs just in the table of contents is not collected; it is missing from the
    // list below.
    toc.appendParagraph().appendRun("z").style.asciiFont = "OnlyInToc";

    Xml x(part_text(buildPackage(doc), "word/fontTable.xml"));
    std::vector<std::string> names;
    for (auto n : x.doc.select_nodes("//w:font/@w:name")) names.push_back(n.attribute().value());
    // Sorted by bytes, so lower case comes after all capitals and names beyond ASCII come last.
    EXPECT_EQ(names, (std::vector<std::string>{"Arial", "Calibri", "Foo Symbol Pro", "My Sans Serif", "Times New Roman",
                                               "Wingdings", "arial", "\xE5\xAE\x8B\xE4\xBD\x93"}));
    EXPECT_EQ(x.attr("//w:font[@w:name='My Sans Serif']/w:family/@w:val"), "roman");
    // A face taken for a symbol font gets character set 02, the code for symbols, and the
    // decorative family.
    EXPECT_EQ(x.attr("//w:font[@w:name='Foo Symbol Pro']/w:charset/@w:val"), "02");
    EXPECT_EQ(x.attr("//w:font[@w:name='Foo Symbol Pro']/w:family/@w:val"), "decorative");
    EXPECT_EQ(x.attr("//w:font[@w:name='Times New Roman']/w:altName/@w:val"), "Times New Roman");
    // Known by its own name: described through the family, whose Word name is the alternative.
    EXPECT_EQ(x.attr("//w:font[@w:name='\xE5\xAE\x8B\xE4\xBD\x93']/w:altName/@w:val"), "SimSun");
    EXPECT_EQ(x.count("//w:font[@w:name='Arial']/*"), 4u);
}

}  // namespace
