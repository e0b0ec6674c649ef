/*
 * Puts the children of the Office Open XML elements it knows into a fixed order, in place in a
 * pugixml tree. The sequences below are turned once, on first use, into a rank per child name for
 * each container name. The public function walks the tree from the given root, looks up an element
 * with two or more children by its name, and has its children ranked and, if needed, stably sorted
 * by rank. Names are compared as written, prefix included, with no namespace lookup. An element
 * without a table keeps its child order, but the walk still goes down into it. A new container
 * needs a sequence and an add() call in tables().
 */
#include "utils/ooxml_schema_order.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarnel::utils::ooxml {
namespace {

// Child names in the order the schema's sequence gives them. Names sharing one slot (a choice
// inside the sequence, or a repeated element) are written as one entry separated by '|'.
using Sequence = std::initializer_list<const char*>;

// A position here becomes a rank, so inserting a name shifts the ones after it and reordering
// lines changes the output. The ranks hold for this container alone: w:shd follows w:bdr here, but
// follows w:pBdr in a paragraph's properties.
const Sequence kRunProperties = {
    // Revision marks of a paragraph mark's properties come first.
    "w:ins",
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
    "w:rPrChange"};

// Counting from 0, w:pStyle gets rank 0, w:numPr 6 and w:jc 26, so children found as jc, pStyle,
// numPr come out as pStyle, numPr, jc. The nested w:rPr and w:sectPr are containers with tables of
// their own and are ordered when the walk reaches them.
const Sequence kParagraphProperties = {"w:pStyle",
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
                                       "w:pPrChange"};

// Header and footer references share rank 0, so a header, footer, header run stays as it is
// instead of being split into headers first and footers after.
const Sequence kSectionProperties = {"w:headerReference|w:footerReference",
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
                                     "w:sectPrChange"};

const Sequence kTableProperties = {
    "w:tblStyle",  "w:tblpPr",     "w:tblOverlap",     "w:bidiVisual", "w:tblStyleRowBandSize", "w:tblStyleColBandSize",
    "w:tblW",      "w:jc",         "w:tblCellSpacing", "w:tblInd",     "w:tblBorders",          "w:shd",
    "w:tblLayout", "w:tblCellMar", "w:tblLook",        "w:tblCaption", "w:tblDescription",      "w:tblPrChange"};

// What counts most here is the tail: the revision marks w:ins, w:del and w:trPrChange have to
// follow the plain row settings. They get ranks 12, 13 and 14.
const Sequence kRowProperties = {"w:cnfStyle", "w:divId",     "w:gridBefore", "w:gridAfter", "w:wBefore",
                                 "w:wAfter",   "w:cantSplit", "w:trHeight",   "w:tblHeader", "w:tblCellSpacing",
                                 "w:jc",       "w:hidden",    "w:ins",        "w:del",       "w:trPrChange"};

const Sequence kCellProperties = {"w:cnfStyle",  "w:tcW",       "w:gridSpan",  "w:hMerge",  "w:vMerge",
                                  "w:tcBorders", "w:shd",       "w:noWrap",    "w:tcMar",   "w:textDirection",
                                  "w:tcFitText", "w:vAlign",    "w:hideMark",  "w:headers", "w:cellIns",
                                  "w:cellDel",   "w:cellMerge", "w:tcPrChange"};

// Serves both table and cell borders. A name that one of the two does not use leaves a gap in the
// ranks, which does no harm because ranks are just compared. The left/start and right/end pairs
// are two spellings of one edge, hence one slot each.
const Sequence kBorders = {"w:top",     "w:left|w:start", "w:bottom", "w:right|w:end",
                           "w:insideH", "w:insideV",      "w:tl2br",  "w:tr2bl"};
// Serves paragraph and page borders. There are no start and end spellings here, so a child with
// such a name would count as unnamed and land after w:bar.
const Sequence kParagraphBorders = {"w:top", "w:left", "w:bottom", "w:right", "w:between", "w:bar"};
const Sequence kMargins = {"w:top", "w:left|w:start", "w:bottom", "w:right|w:end"};

// The property elements near the end are containers too; this list settles just where they stand
// within the style. Repeated w:tblStylePr children share the last rank and keep their order.
const Sequence kStyle = {"w:name",          "w:aliases",
                         "w:basedOn",       "w:next",
                         "w:link",          "w:autoRedefine",
                         "w:hidden",        "w:uiPriority",
                         "w:semiHidden",    "w:unhideWhenUsed",
                         "w:qFormat",       "w:locked",
                         "w:personal",      "w:personalCompose",
                         "w:personalReply", "w:rsid",
                         "w:pPr",           "w:rPr",
                         "w:tblPr",         "w:trPr",
                         "w:tcPr",          "w:tblStylePr"};

// Used for w:lvl wherever it occurs, under w:abstractNum as well as w:lvlOverride. The w:start
// here is a child of the level and has nothing to do with the edge of the same name in kBorders:
// the ranks of different containers never mix.
const Sequence kLevel = {"w:start",   "w:numFmt",         "w:lvlRestart", "w:pStyle", "w:isLgl", "w:suff",
                         "w:lvlText", "w:lvlPicBulletId", "w:legacy",     "w:lvlJc",  "w:pPr",   "w:rPr"};

// Two entries carry other prefixes, m:mathPr and sl:schemaLibrary. Matching is on the literal
// text, so a document that binds those namespaces to different prefixes would have these children
// treated as unnamed and placed after w:listSeparator.
const Sequence kSettings = {"w:writeProtection",
                            "w:view",
                            "w:zoom",
                            "w:removePersonalInformation",
                            "w:removeDateAndTime",
                            "w:doNotDisplayPageBoundaries",
                            "w:displayBackgroundShape",
                            "w:printPostScriptOverText",
                            "w:printFractionalCharacterWidth",
                            "w:printFormsData",
                            "w:embedTrueTypeFonts",
                            "w:embedSystemFonts",
                            "w:saveSubsetFonts",
                            "w:saveFormsData",
                            "w:mirrorMargins",
                            "w:alignBordersAndEdges",
                            "w:bordersDoNotSurroundHeader",
                            "w:bordersDoNotSurroundFooter",
                            "w:gutterAtTop",
                            "w:hideSpellingErrors",
                            "w:hideGrammaticalErrors",
                            "w:activeWritingStyle",
                            "w:proofState",
                            "w:formsDesign",
                            "w:attachedTemplate",
                            "w:linkStyles",
                            "w:stylePaneFormatFilter",
                            "w:stylePaneSortMethod",
                            "w:documentType",
                            "w:mailMerge",
                            "w:revisionView",
                            "w:trackRevisions",
                            "w:doNotTrackMoves",
                            "w:doNotTrackFormatting",
                            "w:documentProtection",
                            "w:autoFormatOverride",
                            "w:styleLockTheme",
                            "w:styleLockQFSet",
                            "w:defaultTabStop",
                            "w:autoHyphenation",
                            "w:consecutiveHyphenLimit",
                            "w:hyphenationZone",
                            "w:doNotHyphenateCaps",
                            "w:showEnvelope",
                            "w:summaryLength",
                            "w:clickAndTypeStyle",
                            "w:defaultTableStyle",
                            "w:evenAndOddHeaders",
                            "w:bookFoldRevPrinting",
                            "w:bookFoldPrinting",
                            "w:bookFoldPrintingSheets",
                            "w:drawingGridHorizontalSpacing",
                            "w:drawingGridVerticalSpacing",
                            "w:displayHorizontalDrawingGridEvery",
                            "w:displayVerticalDrawingGridEvery",
                            "w:doNotUseMarginsForDrawingGridOrigin",
                            "w:drawingGridHorizontalOrigin",
                            "w:drawingGridVerticalOrigin",
                            "w:doNotShadeFormData",
                            "w:noPunctuationKerning",
                            "w:characterSpacingControl",
                            "w:printTwoOnOne",
                            "w:strictFirstAndLastChars",
                            "w:noLineBreaksAfter",
                            "w:noLineBreaksBefore",
                            "w:savePreviewPicture",
                            "w:doNotValidateAgainstSchema",
                            "w:saveInvalidXml",
                            "w:ignoreMixedContent",
                            "w:alwaysShowPlaceholderText",
                            "w:doNotDemarcateInvalidXml",
                            "w:saveXmlDataOnly",
                            "w:useXSLTWhenSaving",
                            "w:saveThroughXslt",
                            "w:showXMLTags",
                            "w:alwaysMergeEmptyNamespace",
                            "w:updateFields",
                            "w:hdrShapeDefaults",
                            "w:footnotePr",
                            "w:endnotePr",
                            "w:compat",
                            "w:docVars",
                            "w:rsids",
                            "m:mathPr",
                            "w:attachedSchema",
                            "w:themeFontLang",
                            "w:clrSchemeMapping",
                            "w:doNotIncludeSubdocsInStats",
                            "w:doNotAutoCompressPictures",
                            "w:forceUpgrade",
                            "w:captions",
                            "w:readModeInkLockDown",
                            "w:smartTagType",
                            "sl:schemaLibrary",
                            "w:shapeDefaults",
                            "w:doNotEmbedSmartTags",
                            "w:decimalSymbol",
                            "w:listSeparator"};

// The w:compatSetting elements repeat; they share the last rank and stay in document order after
// the single switches.
const Sequence kCompat = {"w:useSingleBorderforContiguousCells",
                          "w:wpJustification",
                          "w:noTabHangInd",
                          "w:noLeading",
                          "w:spaceForUL",
                          "w:noColumnBalance",
                          "w:balanceSingleByteDoubleByteWidth",
                          "w:noExtraLineSpacing",
                          "w:doNotLeaveBackslashAlone",
                          "w:ulTrailSpace",
                          "w:doNotExpandShiftReturn",
                          "w:spacingInWholePoints",
                          "w:lineWrapLikeWord6",
                          "w:printBodyTextBeforeHeader",
                          "w:printColBlack",
                          "w:wpSpaceWidth",
                          "w:showBreaksInFrames",
                          "w:subFontBySize",
                          "w:suppressBottomSpacing",
                          "w:suppressTopSpacing",
                          "w:suppressSpacingAtTopOfPage",
                          "w:suppressTopSpacingWP",
                          "w:suppressSpBfAfterPgBrk",
                          "w:swapBordersFacingPages",
                          "w:convMailMergeEsc",
                          "w:truncateFontHeightsLikeWP6",
                          "w:macWordSmallCaps",
                          "w:usePrinterMetrics",
                          "w:doNotSuppressParagraphBorders",
                          "w:wrapTrailSpaces",
                          "w:footnoteLayoutLikeWW8",
                          "w:shapeLayoutLikeWW8",
                          "w:alignTablesRowByRow",
                          "w:forgetLastTabAlignment",
                          "w:adjustLineHeightInTable",
                          "w:autoSpaceLikeWord95",
                          "w:noSpaceRaiseLower",
                          "w:doNotUseHTMLParagraphAutoSpacing",
                          "w:layoutRawTableWidth",
                          "w:layoutTableRowsApart",
                          "w:useWord97LineBreakRules",
                          "w:doNotBreakWrappedTables",
                          "w:doNotSnapToGridInCell",
                          "w:selectFldWithFirstOrLastChar",
                          "w:applyBreakingRules",
                          "w:doNotWrapTextWithPunct",
                          "w:doNotUseEastAsianBreakRules",
                          "w:useWord2002TableStyleRules",
                          "w:growAutofit",
                          "w:useFELayout",
                          "w:useNormalStyleForList",
                          "w:doNotUseIndentAsNumberingTabStop",
                          "w:useAltKinsokuLineBreakRules",
                          "w:allowSpaceOfSameStyleInTable",
                          "w:doNotSuppressIndentation",
                          "w:doNotAutofitConstrainedTables",
                          "w:autofitToFirstFixedWidthCell",
                          "w:underlineTabInNumList",
                          "w:displayHangulFixedWidth",
                          "w:splitPgBreakAndParaMark",
                          "w:doNotVertAlignCellWithSp",
                          "w:doNotBreakConstrainedForcedTable",
                          "w:doNotVertAlignInTxbx",
                          "w:useAnsiKerningPairs",
                          "w:cachedColBalance",
                          "w:compatSetting"};

const Sequence kFont = {"w:altName", "w:panose1",      "w:charset",   "w:family",      "w:notTrueType",    "w:pitch",
                        "w:sig",     "w:embedRegular", "w:embedBold", "w:embedItalic", "w:embedBoldItalic"};

// The two last string literals join into one entry, so the '|' that ends the first of them is
// needed to keep w:picture and w:richText apart. All these control kinds get rank 12. A kind not
// listed, such as an extension's checkbox, gets rank 13 and follows them.
const Sequence kSdtProperties = {"w:rPr",
                                 "w:alias",
                                 "w:tag",
                                 "w:id",
                                 "w:lock",
                                 "w:placeholder",
                                 "w:temporary",
                                 "w:showingPlcHdr",
                                 "w:dataBinding",
                                 "w:label",
                                 "w:tabIndex",
                                 "w:sdtLocked",
                                 "w:equation|w:comboBox|w:date|w:docPartObj|w:docPartList|w:dropDownList|w:picture|"
                                 "w:richText|w:text|w:citation|w:group|w:bibliography"};

// Drawings: the anchor and inline frames of a picture or shape group, the shape, its geometry and
// line, and a group's own children.
const Sequence kAnchor = {
    "wp:simplePos", "wp:positionH",         "wp:positionV",
    "wp:extent",    "wp:effectExtent",      "wp:wrapNone|wp:wrapSquare|wp:wrapTight|wp:wrapThrough|wp:wrapTopAndBottom",
    "wp:docPr",     "wp:cNvGraphicFramePr", "a:graphic"};
// The sequence of kAnchor without the position and wrapping slots.
const Sequence kInline = {"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr", "a:graphic"};
// The extension list stands at rank 4, before the text box (5) and the body properties (6). In the
// other drawing lists that name an extension list it closes the sequence, so do not move it to the
// end here to match them.
const Sequence kShape = {"wps:cNvPr",  "wps:cNvSpPr|wps:cNvCnPr", "wps:spPr",  "wps:style",
                         "wps:extLst", "wps:txbx|wps:linkedTxbx", "wps:bodyPr"};
// The fill at rank 2 is the shape's own and has to come before a:ln at rank 3. The line's fill is
// a child of a:ln and is ranked by kLine, so the same a:solidFill name in both places causes no
// clash.
const Sequence kShapeProperties = {"a:xfrm",
                                   "a:custGeom|a:prstGeom",
                                   "a:noFill|a:solidFill|a:gradFill|a:blipFill|a:pattFill|a:grpFill",
                                   "a:ln",
                                   "a:effectLst|a:effectDag",
                                   "a:scene3d",
                                   "a:sp3d",
                                   "a:extLst"};
// Differs from kShapeProperties in having no geometry, line or a:sp3d slot, so the two lists
// cannot be shared.
const Sequence kGroupShapeProperties = {"a:xfrm", "a:noFill|a:solidFill|a:gradFill|a:blipFill|a:pattFill|a:grpFill",
                                        "a:effectLst|a:effectDag", "a:scene3d", "a:extLst"};
const Sequence kLine = {"a:noFill|a:solidFill|a:gradFill|a:pattFill",
                        "a:prstDash|a:custDash",
                        "a:round|a:bevel|a:miter",
                        "a:headEnd",
                        "a:tailEnd",
                        "a:extLst"};
// The members of a group must stay in one slot: their document order decides which is drawn over
// which. With shape, picture, shape all at rank 3 nothing moves; with a rank per kind the picture
// would change its place in the stack.
const Sequence kGroup = {"wpg:cNvPr", "wpg:cNvGrpSpPr", "wpg:grpSpPr",
                         "wps:wsp|wpg:grpSp|wpg:graphicFrame|pic:pic|w14:contentPart", "wpg:extLst"};
const Sequence kBodyProperties = {
    "a:prstTxWarp", "a:noAutofit|a:normAutofit|a:spAutoFit", "a:scene3d", "a:sp3d", "a:flatTx", "a:extLst"};

// Containers whose own properties element comes first and whose content follows in any order
// (the content keeps its order: it is one slot).
const Sequence kParagraph = {"w:pPr"};
// w:rPr gets rank 0 and everything else in the run rank 1, so text, tabs and breaks keep their
// order, which is the reading order.
const Sequence kRun = {"w:rPr"};
const Sequence kCell = {"w:tcPr"};
// Cells are not named and share rank 2, behind both property elements. Their order is the column
// order and must not change.
const Sequence kRow = {"w:tblPrEx", "w:trPr"};
// Rows take rank 2 in the same way and stay in order after the grid.
const Sequence kTable = {"w:tblPr", "w:tblGrid"};

// The ranks of one container's children. Ranks matter by comparison within one table and mean
// nothing across tables.
struct Table {
    // The keys are views and do not own their text. They point into the string literals of the
    // sequences, which live as long as the program, so a name built at run time must not be added
    // here.
    std::unordered_map<std::string_view, int> ranks;
    // Rank of a child the table does not name: after every named one, or (for the containers
    // whose properties lead) right after the properties.
    int unnamed = 0;
};

using Tables = std::unordered_map<std::string_view, Table>;

// Turns a sequence into a table and stores a copy under each container name. The sequence itself
// may be a temporary list, as in several calls below, because what is kept are views of its
// literals and not the list.
void add(Tables& tables, std::initializer_list<const char*> containers, const Sequence& seq) {
    Table table;
    int rank = 0;
    for (const char* slot : seq) {
        std::string_view rest(slot);
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            // With no bar left, find gives npos and substr takes the whole remainder. For
            // "w:left|w:start" at rank 1, the bar is at 6: w:left is stored with 1, then w:start
            // with 1. emplace keeps the first entry, so a name listed twice would hold its earlier
            // rank.
            table.ranks.emplace(rest.substr(0, bar), rank);
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        // Counts slots, not names: alternatives split from one entry have to end up with equal
        // ranks.
        ++rank;
    }
    // One past the last slot. kBorders has eight entries with ranks 0 to 7, so unnamed is 8;
    // kParagraph has one entry, so everything but w:pPr gets 1.
    table.unnamed = rank;
    // emplace does not overwrite: if a container were registered twice, the first table would stay
    // in force and the second would be dropped silently.
    for (const char* name : containers) tables.emplace(name, table);
}

// Builds all tables on the first call and returns the same constant map afterwards. Initialization
// of a function-local static is thread-safe, and the map is not changed later, so concurrent
// readers need no lock.
const Tables& tables() {
    static const Tables all = [] {
        Tables t;
        add(t, {"w:rPr"}, kRunProperties);
        add(t, {"w:pPr"}, kParagraphProperties);
        add(t, {"w:sectPr"}, kSectionProperties);
        add(t, {"w:tblPr"}, kTableProperties);
        add(t, {"w:trPr"}, kRowProperties);
        add(t, {"w:tcPr"}, kCellProperties);
        add(t, {"w:tblBorders", "w:tcBorders"}, kBorders);
        add(t, {"w:pBdr", "w:pgBorders"}, kParagraphBorders);
        add(t, {"w:tblCellMar", "w:tcMar"}, kMargins);
        // w:ins comes last here but first in w:rPr, one more reason for a table per container.
        add(t, {"w:numPr"}, {"w:ilvl", "w:numId", "w:numberingChange", "w:ins"});
        add(t, {"w:style"}, kStyle);
        add(t, {"w:lvl"}, kLevel);
        // All w:lvl children share rank 6. They stay in the order they were added and are not
        // sorted by their level number.
        add(t, {"w:abstractNum"},
            {"w:nsid", "w:multiLevelType", "w:tmpl", "w:name", "w:styleLink", "w:numStyleLink", "w:lvl"});
        add(t, {"w:num"}, {"w:abstractNumId", "w:lvlOverride"});
        add(t, {"w:lvlOverride"}, {"w:startOverride", "w:lvl"});
        // Definitions may be added to the tree in mixed order: abstractNum, num, abstractNum has
        // ranks 1, 2, 1 and comes out with both abstractNum elements ahead of the num.
        add(t, {"w:numbering"}, {"w:numPicBullet", "w:abstractNum", "w:num", "w:numIdMacAtCleanup"});
        add(t, {"w:styles"}, {"w:docDefaults", "w:latentStyles", "w:style"});
        add(t, {"w:docDefaults"}, {"w:rPrDefault", "w:pPrDefault"});
        add(t, {"w:settings"}, kSettings);
        add(t, {"w:compat"}, kCompat);
        add(t, {"w:font"}, kFont);
        add(t, {"w:sdt"}, {"w:sdtPr", "w:sdtEndPr", "w:sdtContent"});
        add(t, {"w:sdtPr"}, kSdtProperties);
        add(t, {"w:docPartObj"}, {"w:docPartGallery", "w:docPartCategory", "w:docPartUnique"});
        add(t, {"wp:anchor"}, kAnchor);
        add(t, {"wp:inline"}, kInline);
        add(t, {"wps:wsp"}, kShape);
        add(t, {"wps:spPr", "pic:spPr"}, kShapeProperties);
        add(t, {"wpg:grpSpPr"}, kGroupShapeProperties);
        add(t, {"a:ln"}, kLine);
        // A nested group follows the same sequence as the outermost one, so both names share a
        // table.
        add(t, {"wpg:wgp", "wpg:grpSp"}, kGroup);
        add(t, {"wps:bodyPr"}, kBodyProperties);
        add(t, {"pic:pic"}, {"pic:nvPicPr", "pic:blipFill", "pic:spPr"});
        add(t, {"pic:blipFill"}, {"a:blip", "a:srcRect", "a:tile|a:stretch"});
        add(t, {"w:p"}, kParagraph);
        add(t, {"w:r"}, kRun);
        add(t, {"w:tc"}, kCell);
        add(t, {"w:tr"}, kRow);
        add(t, {"w:tbl"}, kTable);
        return t;
    }();
    return all;
}

// Ranks the direct children of one node and rearranges them if any is out of place. Grandchildren
// move along with their parents but are not ordered here. The caller lends scratch so that its
// memory is reused from one container to the next.
void order_children(pugi::xml_node node, const Table& table, std::vector<std::pair<int, pugi::xml_node>>& scratch) {
    // Entries left from the previous container would otherwise be appended to this node, pulling
    // those children out of their own parent.
    scratch.clear();
    bool sorted = true;
    // Below every possible rank, so the first child never counts as out of order.
    int last = -1;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // Text, comments and other nodes that are not elements keep this rank as well, so in a
        // container that needs sorting they end up behind the named children.
        int rank = table.unnamed;
        if (child.type() == pugi::node_element) {
            auto it = table.ranks.find(std::string_view(child.name()));
            if (it != table.ranks.end()) rank = it->second;
        }
        // For a paragraph holding run, w:pPr, run the ranks are 1, 0, 1: the second is below the
        // highest so far and marks the list as unsorted. Equal ranks are in order.
        if (rank < last) sorted = false;
        last = std::max(last, rank);
        // The handles are gathered first and moved after the loop, since moving a node while
        // following its sibling links would derail the iteration.
        scratch.emplace_back(rank, child);
    }
    // Children already in order leave the tree untouched, which makes a second pass over an
    // ordered document cheap.
    if (sorted) return;
    // The sort has to be stable. Runs of a paragraph, rows of a table and repeated references have
    // equal ranks, and an unstable sort could shuffle the document's content.
    std::stable_sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // append_move relinks a child as the last one of the same parent, without copying it. Once
    // every child has been moved in sorted order, the list as a whole has that order.
    for (const auto& entry : scratch) node.append_move(entry.second);
}

}  // namespace

// Accepts a document node or an element. A document node has no table and is just walked through;
// with a null node the loop below does not run.
void order_schema_children(pugi::xml_node root) {
    const Tables& all = tables();
    std::vector<std::pair<int, pugi::xml_node>> scratch;
    // An explicit walk (no recursion): documents can be deep. A node's children are put in order
    // before the walk descends into them.
    pugi::xml_node current = root;
    while (current) {
        // Valid for the count check alone: ordering may put another child in front, so the descent
        // reads the first child again.
        const pugi::xml_node first = current.first_child();
        // Fewer than two children are in order whatever the node: most nodes are looked up
        // no further.
        if (first && first.next_sibling() && current.type() == pugi::node_element) {
            auto it = all.find(std::string_view(current.name()));
            // An element without a table is left alone, but its descendants are still visited.
            if (it != all.end()) order_children(current, it->second, scratch);
        }
        if (pugi::xml_node child = current.first_child()) {  // the first after ordering
            current = child;
            continue;
        }
        while (current && current != root && !current.next_sibling()) current = current.parent();
        // Reaching the root again means that its whole subtree is done. Stopping here, before the
        // step to a sibling, keeps the walk from leaving the subtree when the root has siblings of
        // its own.
        if (!current || current == root) break;
        // The parent's children were ordered before the walk went down, so following sibling links
        // from here visits each of them once in the final order.
        current = current.next_sibling();
    }
}

}  // namespace quarnel::utils::ooxml
