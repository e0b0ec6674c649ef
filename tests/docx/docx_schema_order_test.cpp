// Word refuses a package whose property elements are out of the schema's sequence. These tests
// hold the sequences themselves and check every container of every part against them: a document
// built to touch every property the writer can emit, and the whole Word output of two samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/package/serializer.h"
#include "model/convert_options.h"
#include "utils/ooxml_schema_order.h"

namespace {

using namespace qeldocx::model;
using docx_test::part_text;
using docx_test::Xml;

// The child sequences of the schema, one slot per entry; "a|b" is a slot either name fills.
const std::map<std::string, std::vector<std::string>>& sequences() {
    // Built once, on the first call, and handed out by reference after that, so the iterator a
    // walk holds into it stays valid. Names are matched as they are written, prefix included, so
    // the parts must use the prefixes spelled here. A container added to this map is checked in
    // every XML part without any further code.
    static const std::map<std::string, std::vector<std::string>> s = {
        {"w:rPr",
         {"w:ins",
          "w:del",
          "w:moveFrom",
          "w:moveTo",
          "w:rStyle",
          "w:rFonts",
          "w:b",
          "w:bCs",
          "w:i",
          "w:iCs",
          "w:caps",
          "w:smallCaps",
          "w:strike",
          "w:dstrike",
          "w:outline",
          "w:shadow",
          "w:emboss",
          "w:imprint",
          "w:noProof",
          "w:snapToGrid",
          "w:vanish",
          "w:webHidden",
          "w:color",
          "w:spacing",
          "w:w",
          "w:kern",
          "w:position",
          "w:sz",
          "w:szCs",
          "w:highlight",
          "w:u",
          "w:effect",
          "w:bdr",
          "w:shd",
          "w:fitText",
          "w:vertAlign",
          "w:rtl",
          "w:cs",
          "w:em",
          "w:lang",
          "w:eastAsianLayout",
          "w:specVanish",
          "w:oMath",
          "w:rPrChange"}},
        {"w:pPr",
         {"w:pStyle",
          "w:keepNext",
          "w:keepLines",
          "w:pageBreakBefore",
          "w:framePr",
          "w:widowControl",
          "w:numPr",
          "w:suppressLineNumbers",
          "w:pBdr",
          "w:shd",
          "w:tabs",
          "w:suppressAutoHyphens",
          "w:kinsoku",
          "w:wordWrap",
          "w:overflowPunct",
          "w:topLinePunct",
          "w:autoSpaceDE",
          "w:autoSpaceDN",
          "w:bidi",
          "w:adjustRightInd",
          "w:snapToGrid",
          "w:spacing",
          "w:ind",
          "w:contextualSpacing",
          "w:mirrorIndents",
          "w:suppressOverlap",
          "w:jc",
          "w:textDirection",
          "w:textAlignment",
          "w:textboxTightWrap",
          "w:outlineLvl",
          "w:divId",
          "w:cnfStyle",
          "w:rPr",
          "w:sectPr",
          "w:pPrChange"}},
        {"w:sectPr",
         {"w:headerReference|w:footerReference",
          "w:footnotePr",
          "w:endnotePr",
          "w:type",
          "w:pgSz",
          "w:pgMar",
          "w:paperSrc",
          "w:pgBorders",
          "w:lnNumType",
          "w:pgNumType",
          "w:cols",
          "w:formProt",
          "w:vAlign",
          "w:noEndnote",
          "w:titlePg",
          "w:textDirection",
          "w:bidi",
          "w:rtlGutter",
          "w:docGrid",
          "w:printerSettings",
          "w:sectPrChange"}},
        {"w:tblPr",
         {"w:tblStyle", "w:tblpPr", "w:tblOverlap", "w:bidiVisual", "w:tblStyleRowBandSize", "w:tblStyleColBandSize",
          "w:tblW", "w:jc", "w:tblCellSpacing", "w:tblInd", "w:tblBorders", "w:shd", "w:tblLayout", "w:tblCellMar",
          "w:tblLook", "w:tblCaption", "w:tblDescription", "w:tblPrChange"}},
        {"w:trPr",
         {"w:cnfStyle", "w:divId", "w:gridBefore", "w:gridAfter", "w:wBefore", "w:wAfter", "w:cantSplit", "w:trHeight",
          "w:tblHeader", "w:tblCellSpacing", "w:jc", "w:hidden", "w:ins", "w:del", "w:trPrChange"}},
        {"w:tcPr",
         {"w:cnfStyle", "w:tcW", "w:gridSpan", "w:hMerge", "w:vMerge", "w:tcBorders", "w:shd", "w:noWrap", "w:tcMar",
          "w:textDirection", "w:tcFitText", "w:vAlign", "w:hideMark", "w:headers", "w:cellIns", "w:cellDel",
          "w:cellMerge", "w:tcPrChange"}},
        {"w:tblBorders", {"w:top", "w:left|w:start", "w:bottom", "w:right|w:end", "w:insideH", "w:insideV"}},
        {"w:tcBorders",
         {"w:top", "w:left|w:start", "w:bottom", "w:right|w:end", "w:insideH", "w:insideV", "w:tl2br", "w:tr2bl"}},
        {"w:pBdr", {"w:top", "w:left", "w:bottom", "w:right", "w:between", "w:bar"}},
        {"w:tblCellMar", {"w:top", "w:left|w:start", "w:bottom", "w:right|w:end"}},
        {"w:tcMar", {"w:top", "w:left|w:start", "w:bottom", "w:right|w:end"}},
        {"w:numPr", {"w:ilvl", "w:numId", "w:numberingChange", "w:ins"}},
        {"w:style", {"w:name",          "w:aliases",
                     "w:basedOn",       "w:next",
                     "w:link",          "w:autoRedefine",
                     "w:hidden",        "w:uiPriority",
                     "w:semiHidden",    "w:unhideWhenUsed",
                     "w:qFormat",       "w:locked",
                     "w:personal",      "w:personalCompose",
                     "w:personalReply", "w:rsid",
                     "w:pPr",           "w:rPr",
                     "w:tblPr",         "w:trPr",
                     "w:tcPr",          "w:tblStylePr"}},
        {"w:lvl",
         {"w:start", "w:numFmt", "w:lvlRestart", "w:pStyle", "w:isLgl", "w:suff", "w:lvlText", "w:lvlPicBulletId",
          "w:legacy", "w:lvlJc", "w:pPr", "w:rPr"}},
        {"w:abstractNum", {"w:nsid", "w:multiLevelType", "w:tmpl", "w:name", "w:styleLink", "w:numStyleLink", "w:lvl"}},
        {"w:num", {"w:abstractNumId", "w:lvlOverride"}},
        {"w:lvlOverride", {"w:startOverride", "w:lvl"}},
        {"w:numbering", {"w:numPicBullet", "w:abstractNum", "w:num", "w:numIdMacAtCleanup"}},
        {"w:styles", {"w:docDefaults", "w:latentStyles", "w:style"}},
        {"w:docDefaults", {"w:rPrDefault", "w:pPrDefault"}},
        {"w:font",
         {"w:altName", "w:panose1", "w:charset", "w:family", "w:notTrueType", "w:pitch", "w:sig", "w:embedRegular",
          "w:embedBold", "w:embedItalic", "w:embedBoldItalic"}},
        // The settings and compatibility options the writer can use, in their schema order.
        {"w:settings",
         {"w:zoom", "w:displayBackgroundShape", "w:documentProtection", "w:defaultTabStop", "w:characterSpacingControl",
          "w:compat", "w:docVars", "w:rsids", "m:mathPr", "w:themeFontLang"}},
        {"w:compat",
         {"w:ulTrailSpace", "w:doNotExpandShiftReturn", "w:shapeLayoutLikeWW8", "w:useFELayout", "w:compatSetting"}},
        {"w:sdt", {"w:sdtPr", "w:sdtEndPr", "w:sdtContent"}},
        {"wp:anchor",
         {"wp:simplePos", "wp:positionH", "wp:positionV", "wp:extent", "wp:effectExtent",
          "wp:wrapNone|wp:wrapSquare|wp:wrapTight|wp:wrapThrough|wp:wrapTopAndBottom", "wp:docPr",
          "wp:cNvGraphicFramePr", "a:graphic"}},
        {"wp:inline", {"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr", "a:graphic"}},
        {"wps:wsp",
         {"wps:cNvPr", "wps:cNvSpPr|wps:cNvCnPr", "wps:spPr", "wps:style", "wps:extLst", "wps:txbx|wps:linkedTxbx",
          "wps:bodyPr"}},
        {"wps:spPr",
         {"a:xfrm", "a:custGeom|a:prstGeom", "a:noFill|a:solidFill|a:gradFill|a:blipFill|a:pattFill|a:grpFill", "a:ln",
          "a:effectLst|a:effectDag", "a:scene3d", "a:sp3d", "a:extLst"}},
        {"pic:spPr",
         {"a:xfrm", "a:custGeom|a:prstGeom", "a:noFill|a:solidFill|a:gradFill|a:blipFill|a:pattFill|a:grpFill", "a:ln",
          "a:effectLst|a:effectDag", "a:scene3d", "a:sp3d", "a:extLst"}},
        {"a:ln",
         {"a:noFill|a:solidFill|a:gradFill|a:pattFill", "a:prstDash|a:custDash", "a:round|a:bevel|a:miter", "a:headEnd",
          "a:tailEnd", "a:extLst"}},
        {"wpg:wgp",
         {"wpg:cNvPr", "wpg:cNvGrpSpPr", "wpg:grpSpPr", "wps:wsp|wpg:grpSp|wpg:graphicFrame|pic:pic|w14:contentPart",
          "wpg:extLst"}},
        {"pic:pic", {"pic:nvPicPr", "pic:blipFill", "pic:spPr"}},
        {"w:docPartObj", {"w:docPartGallery", "w:docPartCategory", "w:docPartUnique"}},
    };
    return s;
}

// Returns the index of the slot that holds the name as one of its alternatives, or -1 when no slot
// does. In the w:tblBorders sequence w:top gives 0, while w:left and w:start both give 1, so the
// order check treats those two as the same place. Alternatives are compared whole, so w:b does not
// match w:bCs.
int slot_of(const std::vector<std::string>& seq, const std::string& name) {
    for (size_t i = 0; i < seq.size(); ++i) {
        const std::string& slot = seq[i];
        size_t start = 0;
        while (start <= slot.size()) {
            // The last alternative has no bar after it and find returns npos; taking the slot's
            // size instead makes the next start size + 1, which ends the loop. With npos itself,
            // start would wrap round to 0 and the loop would never end.
            const size_t bar = std::min(slot.find('|', start), slot.size());
            if (slot.compare(start, bar - start, name) == 0) return static_cast<int>(i);
            start = bar + 1;
        }
    }
    return -1;
}

// Every child of a checked container that breaks its sequence ("part: w:rPr: w:b after w:lang"),
// a WordprocessingML name the sequence does not hold, and an extension before a known child.
// `seen` counts the checked containers by name.
void check_part(const std::string& part, const std::string& text, std::vector<std::string>& faults,
                std::map<std::string, int>& seen) {
    pugi::xml_document d;
    // A part that does not parse yields this one fault and adds nothing to the counts, as there is
    // no tree to walk.
    if (!d.load_string(text.c_str())) {
        faults.push_back(part + ": not well-formed");
        return;
    }
    // A local struct cannot use the variables of the function around it, so the walker carries
    // pointers to them. They have no initial value and must all be set before the traversal
    // starts.
    struct Walker : pugi::xml_tree_walker {
        const std::string* part;
        std::vector<std::string>* faults;
        std::map<std::string, int>* seen;
        // Called for each node below the document, parents before children. It looks just at the
        // direct children of the node it is given; a container nested inside, such as w:rPr in
        // w:pPr, gets its own call. Every path returns true, because false would stop the whole
        // traversal and leave the rest of the part unchecked.
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element) return true;
            auto it = sequences().find(node.name());
            if (it == sequences().end()) return true;
            ++(*seen)[node.name()];
            // One below the first slot, so a first child in slot 0 is neither out of order nor
            // taken for a repeat.
            int last = -1;
            std::string last_name;
            bool extension_seen = false;
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) continue;
                const std::string name = c.name();
                const int slot = slot_of(it->second, name);
                const std::string where = *part + ": " + node.name() + ": ";
                if (slot < 0) {
                    // The prefix decides whether an unknown child is a fault or an extension. In
                    // w:rPr, w14:glow has the prefix "w14:", which is neither "w:" nor the start
                    // of "w:rPr", so it passes as an extension; w:foo is a fault. In wps:spPr, an
                    // unknown wps: name is a fault as well. A name without a colon gives an empty
                    // prefix, which equals the empty start of the parent's name, so it is also
                    // reported.
                    const std::string prefix = name.substr(0, name.find(':') + 1);
                    if (prefix == "w:" || prefix == std::string(node.name()).substr(0, prefix.size())) {
                        faults->push_back(where + name + " is not allowed here");
                    }
                    // Set for a disallowed name too, so a known child that follows one is reported
                    // as well. The position in the sequence does not move, since the name has no
                    // slot.
                    extension_seen = true;
                    continue;
                }
                if (extension_seen) faults->push_back(where + name + " after an extension element");
                // Equal slots are no fault: containers such as w:styles repeat one child many
                // times, and header and footer references share a slot in whatever order they
                // come.
                if (slot < last) faults->push_back(where + name + " after " + last_name);
                // The mark moves forward only. For w:lang, w:b, w:i the faults are w:b after
                // w:lang and w:i after w:lang; w:i is not measured against the misplaced w:b. The
                // name is kept beside the slot for the message.
                if (slot > last) {
                    last = slot;
                    last_name = name;
                }
            }
            return true;
        }
    } walker;
    // The pointers refer to the parameters of this call, so the walker must not outlive it.
    walker.part = &part;
    walker.faults = &faults;
    walker.seen = &seen;
    d.traverse(walker);
}

// Runs the check over name and text pairs and gathers the faults of all parts in one list. The
// counts add up across parts and across calls that pass the same map.
std::vector<std::string> check_parts(const std::vector<std::pair<std::string, std::string>>& parts,
                                     std::map<std::string, int>& seen) {
    std::vector<std::string> faults;
    for (const auto& [name, text] : parts) {
        // Pictures and .rels entries are passed over. The size test comes first because size() - 4
        // would wrap for a shorter name and compare would then throw; "a.xml", with five
        // characters, is the shortest kind of name that gets through.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
            check_part(name, text, faults, seen);
        }
    }
    return faults;
}

// Puts each fault on a line of its own, so a failed expectation shows the whole list and not just
// that the list was not empty.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + "\n";
    return out;
}

// Feeds small fragments straight to the function that sorts children and compares the printed
// result. The first case covers both halves of the name: w14:glow goes from first to last, while
// w:lang, w:b, w:rFonts come out as w:rFonts, w:b, w:lang. The second shows that a container
// nested in another is sorted too.
TEST(DocxSchemaOrder, PutsPropertyChildrenInSequenceAndKeepsExtensionsLast) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<w:rPr><w14:glow/><w:lang/><w:b/><w:rFonts/></w:rPr>",
         "<w:rPr><w:rFonts/><w:b/><w:lang/><w14:glow/></w:rPr>"},
        {"<w:pPr><w:jc/><w:spacing/><w:rPr><w:sz/><w:i/></w:rPr><w:pStyle/></w:pPr>",
         "<w:pPr><w:pStyle/><w:spacing/><w:jc/><w:rPr><w:i/><w:sz/></w:rPr></w:pPr>"},
        // References keep their order as one slot; the section type goes before the page size.
        {"<w:sectPr><w:footerReference w:id=\"1\"/><w:headerReference w:id=\"2\"/><w:titlePg/>"
         "<w:pgSz/><w:type/></w:sectPr>",
         "<w:sectPr><w:footerReference w:id=\"1\"/><w:headerReference w:id=\"2\"/><w:type/>"
         "<w:pgSz/><w:titlePg/></w:sectPr>"},
        // Content after a run's properties keeps its order.
        {"<w:r><w:t>a</w:t><w:tab/><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r>",
         "<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"},
        {"<w:lvl><w:start/><w:lvlJc/><w:suff/><w:lvlText/></w:lvl>",
         "<w:lvl><w:start/><w:suff/><w:lvlText/><w:lvlJc/></w:lvl>"},
        // An element outside any checked container is left alone.
        {"<w:body><w:sectPr><w:cols/><w:pgMar/></w:sectPr><w:p/></w:body>",
         "<w:body><w:sectPr><w:pgMar/><w:cols/></w:sectPr><w:p/></w:body>"},
    };
    for (const Case& c : cases) {
        pugi::xml_document d;
        // An input that fails to parse is a mistake in the table above, so the test stops there
        // and does not go on to compare an empty tree.
        ASSERT_TRUE(d.load_string(c.in));
        quarnel::utils::ooxml::order_schema_children(d);
        std::ostringstream out;
        // Raw output without a declaration adds no indentation or line breaks, which lets the
        // result be compared with a literal character for character.
        d.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        EXPECT_EQ(out.str(), c.out) << c.in;
    }
}

// A document that reaches every property the writer emits: each container of each part must be
// in the schema's sequence, and each checked container kind must really occur.
TEST(DocxSchemaOrder, EveryPropertyContainerOfARichDocumentIsInSequence) {
    // The settings on the document itself come first: they are there to put optional children into
    // w:settings, which a plain document would leave out.
    Doc doc;
    doc.setDefaultLanguage("de-DE");
    doc.readOnly = true;
    doc.backgroundColor = "FFFFEE";
    doc.docVars["origin"] = "test";
    doc.titlePage = true;

    // One run style with nearly every field set, used again for body text, frame, cells, header,
    // footer and a named style. A property added to the run writer should be set here too, or its
    // place in w:rPr goes unchecked.
    RunStyle run;
    run.asciiFont = "Arial";
    run.eastAsiaFont = "SimSun";
    run.lang = "en-US";
    run.langEastAsia = "zh-CN";
    run.sizePt = 11;
    run.color = "FF0000";
    run.opacity = 0.5;
    run.bold = run.italic = run.underline = run.strike = run.highlight = true;
    run.underlineType = UnderlineKind::Double;
    run.underlineColor = "00FF00";
    run.highlightColor = "yellow";
    run.shadingFill = "DDDDDD";
    run.characterScale = 90;
    run.characterSpacing = -10;
    run.position = 4;
    run.vertAlign = RunStyle::Superscript;

    Paragraph& p = doc.appendParagraph();
    p.style.styleId = "Heading1";
    // Puts the definition of the style the paragraph names into the styles part, which gives that
    // part a second w:style besides the default one.
    doc.ensureHeadingStyle(1);
    p.style.alignment = olvan::common::kAlignJustify;
    p.style.autoSpaceDE = false;
    p.style.autoSpaceDN = false;
    p.style.widowControl = false;
    p.style.overflowPunct = false;
    p.style.pageBreakBefore = true;
    p.style.spacingBefore = 120;
    p.style.spacingAfter = 60;
    // With the automatic rule, line spacing counts in 240ths of a line, so 240 is single spacing.
    p.style.line = 240;
    p.style.lineRule = LineSpacingRule::Auto;
    p.style.indentLeft = 360;
    p.style.firstLine = 200;
    // A different line kind on each of the four sides, so w:pBdr gets its top, left, bottom and
    // right children together; the calls are made in another order than the schema wants.
    p.style.borderTop.set(olvan::common::kBorderDotted, 1.0, "000000");
    p.style.borderBottom.set(olvan::common::kBorderSingle, 0.5, "auto");
    p.style.borderLeft.set(olvan::common::kBorderDashed, 0.5, "auto");
    p.style.borderRight.set(olvan::common::kBorderDouble, 0.5, "auto");
    p.appendTabStop(4000, olvan::common::kLeaderDot, TabAlignment::Right);
    p.style.runStyle = run;
    // The reference is what gives the paragraph its w:numPr, one of the kinds the test demands at
    // the end.
    p.numbering = NumberingRef{1, 0};
    p.appendRun("Styled").style = run;
    p.appendTab();
    p.emplaceInline<PageNumber>(std::nullopt, "1", run);

    // Drawings: a text frame, a group of a picture, a drawn path and a text box, a path group.
    TextFrame& frame = p.appendTextFrame(RectEmu{0, 0, 914400, 457200}, false, "FFFF00", "000000", false);
    frame.appendParagraph().appendRun("framed").style = run;
    DrawingPathShapeProperties path;
    path.rect = RectEmu{0, 0, 457200, 457200};
    path.filled = true;
    path.fillColor = "#00FF00";
    // Stroke colour, dash and join each give a child of a:ln, and the schema wants them as fill,
    // then dash, then join. With just one of them set there would be no order to check.
    path.stroked = true;
    path.dash = PresetDash::Dash;
    path.join = LineJoin::Round;
    DrawingPathGeometry geometry;
    geometry.width = geometry.height = 457200;
    geometry.commands = {{DrawingPathCommand::MoveTo, {{0, 0}}},
                         {DrawingPathCommand::LineTo, {{457200, 457200}}},
                         {DrawingPathCommand::Close, {}}};
    path.paths.push_back(geometry);
    DrawingGroupProperties group;
    group.rect = RectEmu{0, 0, 1828800, 914400};
    DrawingGroupPicture picture;
    picture.rect = RectEmu{0, 0, 457200, 457200};
    picture.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    picture.cropLeft = 100;
    group.children.emplace_back(std::move(picture));
    // The path is copied here and not moved, because the path group further down uses it again;
    // the picture and the text box are moved, being needed no more.
    group.children.emplace_back(path);
    DrawingGroupTextBox box;
    box.rect = RectEmu{457200, 0, 914400, 457200};
    box.fillColor = "FFFFFF";
    box.lineColor = "FF0000";
    box.rotation = 90;
    // The box owns its blocks through unique_ptr, which makes it move-only, and with it the group
    // that holds it. Hence the std::move both here and where the group is appended.
    box.blocks.push_back(std::make_unique<Paragraph>());
    group.children.emplace_back(std::move(box));
    p.appendDrawingGroup(std::move(group));
    DrawingPathGroupProperties paths;
    paths.rect = RectEmu{0, 0, 914400, 914400};
    paths.shapes.push_back(path);
    p.appendDrawingPathGroup(std::move(paths));

    // The table sets borders, margins, indent, alignment, layout and widths so that w:tblPr holds
    // many children at once, and gives both rows a height so that each has a w:trPr.
    Table& table = doc.appendTable(2, 2);
    table.setAllBorders(olvan::common::kBorderSingle, 0.5, "000000");
    table.setCellMarginLeft(100, "dxa");
    table.setCellMarginRight(100, "dxa");
    table.cellMarginTop = WidthValue(20, "dxa");
    table.cellMarginBottom = WidthValue(20, "dxa");
    table.setTableLeftIndent(50, "dxa");
    table.setAlignment(olvan::common::kAlignCenter);
    table.fixedLayout = true;
    table.setTableColumnWidthsPt({100, 120});
    // One row of each height rule, 20 pt exactly and at least 30 pt.
    table.setTableRowHeightsPt({20, 30}, {Table::Exact, Table::AtLeast});
    // Each cell gets the same full set of properties, the diagonal border included, since w:tl2br
    // has to come after the four sides in w:tcBorders.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            TableCell& cell = table.row(r).cell(c);
            cell.setWidth(2000, "dxa");
            cell.setFillColor("EEEEEE");
            cell.verticalAlignment = CellVerticalAlignment::Center;
            cell.textDirection = CellTextDirection::BtLr;
            cell.setTopBorder(olvan::common::kBorderSingle, 1, "FF0000");
            cell.setLeftBorder(olvan::common::kBorderSingle, 1, "FF0000");
            cell.setBottomBorder(olvan::common::kBorderSingle, 1, "FF0000");
            cell.setRightBorder(olvan::common::kBorderSingle, 1, "FF0000");
            cell.setTl2brBorder(olvan::common::kBorderSingle, 1, "FF0000");
            cell.appendParagraph().appendRun("cell").style = run;
        }
    }
    // The arguments are first row, first column, last row, last column: this joins the two cells
    // of the first column downwards, which brings w:vMerge into the cell properties. It comes
    // after the loop, so both cells already carry their other properties.
    table.mergeCells(0, 0, 1, 0);

    SectionBreak& section = doc.appendSectionBreak();
    section.setup.orientation = Landscape;
    // Sizes are in twentieths of a point: 16838 by 11906 is 841.9 by 595.3 pt, an A4 page on its
    // side, in keeping with the landscape flag.
    section.setup.pageWidth = 16838;
    section.setup.pageHeight = 11906;
    section.setup.marginTop = section.setup.marginBottom = 1000;
    section.setup.headerDistance = section.setup.footerDistance = 500;
    section.setup.titlePage = true;
    section.setup.columns.mode = SectionColumns::Custom;
    section.setup.columns.columns = {{4000, 500}, {4500, 300}};
    section.setup.pageNumberFormat = LowerRoman;
    section.setup.pageNumberStart = 3;
    section.setup.textDirection = TbRl;
    section.setup.sectionType = Continuous;
    doc.appendParagraph().appendRun("after");
    // The same setup closes the document, so both places a w:sectPr can stand, in a paragraph's
    // properties and at the end of the body, are written with the full set.
    doc.finalSectionSetup = section.setup;
    doc.textDirection = TbRl;
    doc.header = std::make_unique<Header>();
    doc.header->appendParagraph().appendRun("head").style = run;
    doc.footer = std::make_unique<Footer>();
    doc.footer->appendParagraph().emplaceInline<PageNumber>(LowerRoman, "i", run);
    // Sends the same paragraph and run properties through the style writer, so the containers in
    // styles.xml are as full as those in the body.
    doc.upsertParagraphStyle("Body", "Body", "Normal", p.style, run);

    const qeldocx::opc::Package package = qeldocx::serialize::buildPackage(doc);
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& part : package.parts) parts.emplace_back(part.name, part_text(package, part.name));
    std::map<std::string, int> seen;
    const auto faults = check_parts(parts, seen);
    EXPECT_TRUE(faults.empty()) << joined(faults);
    // A container that is never written cannot be out of order, so the check above would pass
    // without looking at it. Asking for at least one of each kind rules that out. Kinds missing
    // from this list, such as w:lvl or w:sdt, are checked when they occur but are not demanded.
    // Looking up an absent kind inserts it with a count of 0.
    for (const char* kind :
         {"w:rPr",  "w:pPr",        "w:sectPr", "w:tblPr",  "w:trPr",        "w:tcPr",   "w:tblBorders", "w:tcBorders",
          "w:pBdr", "w:tblCellMar", "w:numPr",  "w:style",  "w:docDefaults", "w:styles", "w:settings",   "w:compat",
          "w:font", "wp:anchor",    "wps:wsp",  "wps:spPr", "a:ln",          "wpg:wgp",  "pic:pic",      "pic:spPr"}) {
        EXPECT_GT(seen[kind], 0) << kind << " never written: the document no longer reaches it";
    }
    // The run's own properties hold many children: the sequence is really exercised.
    Xml body(part_text(package, "word/document.xml"));
    // The parentheses make [1] choose the first match in the whole document; without them it would
    // choose the first under every parent. Both figures are lower bounds, so properties added
    // later do not break them.
    EXPECT_GE(body.count("(//w:r/w:rPr)[1]/*"), 12u);
    EXPECT_GE(body.count("(//w:body/w:p/w:pPr)[1]/*"), 8u);
}

// The whole Word output of two samples, every part, through the same check.
TEST(DocxSchemaOrder, SampleConversionsAreInSequence) {
    // Has to come before the first conversion; one call serves both samples.
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    for (const char* name : {"t01_headings", "t03_table_ruled"}) {
        const std::string pdf = std::string(QEL_TEST_DATA_DIR) + "/" + name + ".pdf";
        const std::filesystem::path out = dir.path / (std::string(name) + ".docx");
        quarnel::base::ConvertOptions options;
        options.include_images = true;
        // Zero means success. On failure there is no output worth reading, so ASSERT leaves the
        // test at once, and a failure on the first sample also skips the second.
        ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), options, nullptr),
                  0)
            << name;
        // Declared inside the loop so that each sample has its own counts; shared ones would let
        // the first sample's containers satisfy the checks of the second.
        std::map<std::string, int> seen;
        const auto faults = check_parts(docx_test::read_zip(out), seen);
        EXPECT_TRUE(faults.empty()) << name << "\n" << joined(faults);
        // Every Word document with text should have both kinds. A count of zero would mean that
        // the clean result above came from parts that were never looked at.
        EXPECT_GT(seen["w:rPr"], 0) << name;
        EXPECT_GT(seen["w:sectPr"], 0) << name;
    }
}

}  // namespace
