// The Word document model: the in-memory tree that the Word document builder fills page by page
// and that the package writer turns into a .docx package.
//
// Nodes are owned through unique pointers in the vectors of their containers and never moved out
// of them, so references returned by the append operations stay valid for the life of the node.
// Units: page lengths, indents and spacing in twips; font sizes in points (written as
// half-points); border widths in points; drawing geometry in EMU (12700 per point); rotations in
// 1/60000 degree. Properties that are not stated are empty optionals: the writers emit an
// element only for what is set, so Word's inheritance supplies the rest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/catalogue.h"
#include "model/list.h"
#include "model/result_type.h"
#include "model/table.h"

namespace qeldocx::model {

using olvan::common::AlignmentType;
using olvan::common::CatalogueTabType;
using olvan::common::CellBorderStyle;
using olvan::common::LevelNumFmt;

// ---------------------------------------------------------------------------------------------
// Closed sets of Word values. Each is written by one switch without a default in the writers, so
// a kind added here that the writer does not know is a compile error (-Wswitch), not a silent
// fallback. A value from outside (an int of the page model or the PDF) is turned into one of
// these once, where it enters the Word model.

// Underline kinds of a run (w:u).
enum class UnderlineKind : int32_t {
    Single,
    Words,
    Double,
    Thick,
    Dotted,
    DottedHeavy,
    Dash,
    DashedHeavy,
    DashLong,
    DashLongHeavy,
    DotDash,
    DashDotHeavy,
    DotDotDash,
    DashDotDotHeavy,
    Wave,
    WavyHeavy,
    WavyDouble,
    None,
};

// How the line value of a paragraph's spacing is read (w:lineRule).
enum class LineSpacingRule : int32_t { Auto, Exact, AtLeast };

// Alignment of a custom tab stop (w:tab w:val).
enum class TabAlignment : int32_t { Left, Center, Right, Decimal, Bar, Clear };

// Vertical alignment of a table cell's content (w:vAlign).
enum class CellVerticalAlignment : int32_t { Top, Center, Bottom };

// Direction of a table cell's text (w:textDirection).
enum class CellTextDirection : int32_t { BtLr, TbRl };

// How a table row's height is read (w:hRule).
enum class HeightRule : int32_t { Auto, AtLeast, Exact };

// A picture or drawing group: in the line of text, or anchored on the page.
enum class DrawingPlacement : int32_t { Inline, Anchored };

// Text wrapping around an anchored picture. Embedded is the wrap of an inline picture; an
// anchored one that names it is wrapped square.
enum class ImageWrap : int32_t { Embedded, TopAndBottom, None, Tight, Square };

// Text wrapping around an anchored drawing group.
enum class GroupWrap : int32_t { TopAndBottom, None, Square };

// What a text frame's vertical offset counts from.
enum class FrameAnchor : int32_t { Page, Paragraph };

// Fill mode of one DrawingML path (a:path fill).
enum class PathFill : int32_t { Norm, None, Lighten, LightenLess, Darken, DarkenLess };

// Line ends, joins and preset dashes of a DrawingML outline (a:ln).
enum class LineCap : int32_t { Flat, Round, Square };
enum class LineJoin : int32_t { Miter, Round, Bevel };
enum class PresetDash : int32_t {
    Solid,
    Dot,
    Dash,
    LgDash,
    DashDot,
    LgDashDot,
    LgDashDotDot,
    SysDash,
    SysDot,
    SysDashDot,
    SysDashDotDot,
};

// ---------------------------------------------------------------------------------------------
// Node roots

// Kinds of body and story blocks; writers dispatch on them.
enum BlockKind : int32_t {
    kBlockParagraph = 0,
    kBlockMenuParagraph = 1,
    kBlockTable = 2,
    kBlockTableOfContentSDT = 3,
    kBlockSectionBreak = 4,
};

// Kinds of paragraph inline nodes. 1 (soft hyphen), 5 (bookmark around children), 9 (total-pages
// field) and 11 (preset shape) have writers but no node of this model is created with them.
enum InlineKind : int32_t {
    kInlineText = 0,
    kInlineSoftHyphen = 1,
    kInlineBreak = 2,
    kInlineTab = 3,
    kInlineHyperlink = 4,
    kInlineBookmark = 5,
    kInlineBookmarkStart = 6,
    kInlineBookmarkEnd = 7,
    kInlinePageNumber = 8,
    kInlineNumPages = 9,
    kInlineImage = 10,
    kInlineShape = 11,
    kInlineTextFrame = 12,
    kInlineDrawingPathGroup = 13,
    kInlineDrawingGroup = 14,
    kInlineVmlPathShape = 15,
    kInlineMathFraction = 16,
    kInlineSealedRun = 17,
};

class BlockNode {
public:
    virtual ~BlockNode() = default;
    virtual BlockKind kind() const = 0;
};

class InlineNode {
public:
    virtual ~InlineNode() = default;
    virtual InlineKind kind() const = 0;
};

using BlockList = std::vector<std::unique_ptr<BlockNode>>;
using InlineList = std::vector<std::unique_ptr<InlineNode>>;

// Constructs a block of type T in `list` at `position` and returns it.
template <class T, class... Args>
T& insert_block(BlockList& list, BlockList::iterator position, Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *node;
    list.insert(position, std::move(node));
    return ref;
}

template <class T, class... Args>
T& append_block(BlockList& list, Args&&... args) {
    return insert_block<T>(list, list.end(), std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------------------
// Styles

// One border line of a paragraph, table or cell.
struct DocxBorder {
    CellBorderStyle style = olvan::common::kBorderSingle;
    double width = 0.5;          // points
    std::string color = "auto";  // RRGGBB or "auto"
    bool enabled = false;        // written only when set

    void set(CellBorderStyle s, double w, std::string c) {
        style = s;
        width = w;
        color = std::move(c);
        enabled = true;
    }
};

// Properties of a run (w:rPr). Every field is unset by default.
struct RunStyle {
    enum VertAlign : int32_t { Superscript = 0, Subscript = 1 };

    std::optional<std::string> asciiFont;
    std::optional<std::string> eastAsiaFont;
    std::optional<std::string> hAnsiFont;
    std::optional<std::string> csFont;
    std::optional<std::string> asciiTheme;
    std::optional<std::string> eastAsiaTheme;
    std::optional<std::string> hAnsiTheme;
    std::optional<std::string> csTheme;
    std::optional<std::string> hint;
    bool omitEastAsiaFont = false;  // no w:eastAsia font at all (else it falls back to asciiFont)
    std::optional<std::string> lang;
    std::optional<std::string> langEastAsia;
    std::optional<std::string> langBidi;
    std::optional<double> sizePt;
    std::optional<std::string> color;  // RRGGBB
    std::optional<double> opacity;     // 0..1; below 0.999 written as a text fill with alpha
    bool bold = false;
    bool italic = false;
    // Writes bold and italic off as well: a run that must not take them from its paragraph's
    // style (a contents entry's style is measured from the entries and may be bold).
    bool statesPlainWeightAndSlant = false;
    bool underline = false;
    std::optional<UnderlineKind> underlineType;
    std::optional<std::string> underlineColor;
    bool strike = false;
    bool highlight = false;
    std::optional<std::string> highlightColor;
    std::optional<std::string> shadingFill;
    std::optional<int32_t> characterScale;    // percent
    std::optional<int32_t> characterSpacing;  // twips
    std::optional<int32_t> position;          // half-points
    std::optional<VertAlign> vertAlign;

    bool operator==(const RunStyle&) const = default;
};

// One custom tab stop of a paragraph.
struct TabStop {
    int32_t position = 0;  // twips
    CatalogueTabType leader = olvan::common::kLeaderNone;
    TabAlignment alignment = TabAlignment::Left;
};

// Properties of a paragraph (w:pPr). Lengths in twips unless stated.
struct ParagraphStyle {
    std::optional<std::string> styleId;
    std::optional<AlignmentType> alignment;
    std::optional<bool> autoSpaceDE;
    std::optional<bool> autoSpaceDN;
    std::optional<bool> widowControl;
    std::optional<bool> overflowPunct;
    bool pageBreakBefore = false;
    std::optional<int32_t> spacingBefore;
    std::optional<int32_t> spacingAfter;
    std::optional<bool> beforeAutospacing;
    std::optional<bool> afterAutospacing;
    std::optional<int32_t> beforeLines;  // hundredths of a line
    std::optional<int32_t> afterLines;
    std::optional<int32_t> line;  // 240ths of a line with rule Auto, twips otherwise
    std::optional<LineSpacingRule> lineRule;
    std::optional<int32_t> indentLeft;
    std::optional<int32_t> indentRight;
    std::optional<int32_t> firstLine;
    std::optional<int32_t> hanging;
    std::optional<int32_t> leftChars;  // hundredths of a character
    std::optional<int32_t> rightChars;
    std::optional<int32_t> firstLineChars;
    std::optional<int32_t> hangingChars;
    DocxBorder borderTop;
    DocxBorder borderBottom;
    DocxBorder borderLeft;
    DocxBorder borderRight;
    std::vector<TabStop> tabStops;
    std::optional<RunStyle> runStyle;  // paragraph mark
};

// One recorded style operation, replayed into the styles part.
struct StyleOp {
    enum Kind : int32_t { Heading = 0, Toc = 1, UpsertParagraph = 2, RawXml = 3 };
    Kind kind = Heading;
    int32_t level = 0;
    std::string styleId;
    std::string name;
    std::string basedOn;
    ParagraphStyle paragraphStyle;
    RunStyle runStyle;
    std::string rawXml;
};

// The document's list of style operations.
struct DocStyleDomain {
    // RawXmlFirst: a set rawStylesXml is written verbatim; FromOps: the part is built from `ops`.
    enum Mode : int32_t { RawXmlFirst = 0, FromOps = 1 };
    Mode mode = RawXmlFirst;
    std::optional<std::string> rawStylesXml;
    std::vector<StyleOp> ops;

    void ensureHeadingStyle(int level);
    void ensureTocStyle(int level);
    void upsertParagraphStyle(std::string styleId, std::string name, std::string basedOn, ParagraphStyle paragraphStyle,
                              RunStyle runStyle);
};

// ---------------------------------------------------------------------------------------------
// Numbering

struct NumberingDefinition {
    enum Kind : int32_t { Preset = 0, Bullet = 1, Custom = 2 };

    struct CustomLevel {
        int32_t start = 1;
        LevelNumFmt numFmt = olvan::common::kNumFmtDecimal;
        std::string lvlText;
        AlignmentType lvlJc = olvan::common::kAlignLeft;  // left, centre or right
        float indentLeft = 0.0f;                          // points
        float hanging = 0.0f;                             // points
        float firstLine = 0.0f;                           // points
        float tabPosition = 0.0f;                         // points
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        int32_t characterSpacing = 0;
        int32_t characterScale = 0;
        float fontSize = 0.0f;  // half-points
        std::string hint;
        std::string asciiFont;
        std::string eastAsiaFont;
        std::string hAnsiFont;
        std::string csFont;
        std::string color;  // "#rrggbb"
        bool inheritColor = false;
    };

    Kind kind = Custom;
    int32_t abstractNumId = 0;
    int32_t numId = 1;
    int32_t presetId = 0;
    std::string bulletText;
    std::string bulletFont;
    std::string bulletEastAsiaFont;
    std::string bulletColor;
    std::vector<CustomLevel> levels;
};

struct DocNumberingDomain {
    std::vector<int32_t> presetIds{3, 6, 0, 5, 11, 9, 7, 12, 10, 8, 2, 1, 4, 13, 14, 15, 16, 17};
    int32_t nextAbstractNumId = 0;
    std::vector<NumberingDefinition> definitions;

    // Registers one custom definition from a list's levels and returns its numId (abstract id + 1),
    // or -1 when `levels` is empty (nothing changes then). The numId is written to `numId` and
    // `type` becomes "bullet" (one bullet level) or "multilevel".
    int appendCustomNumbering(int32_t& numId, std::string& type,
                              const std::vector<olvan::common::ListLevelStyle>& levels);
};

// ---------------------------------------------------------------------------------------------
// Sections

enum PageOrientation : int32_t { Portrait = 0, Landscape = 1 };
enum SectionType : int32_t { NextPage = 0, Continuous = 1, EvenPage = 2, OddPage = 3 };
enum PageNumberFormat : int32_t {
    Decimal = 0,
    NumberInDash = 1,
    CardinalText = 2,
    OrdinalText = 3,
    LowerLetter = 4,
    UpperLetter = 5,
    LowerRoman = 6,
    UpperRoman = 7,
};
enum PageTextDirection : int32_t { LrTb = 0, TbRl = 1, TbLr = 2, RlTb = 3 };

struct SectionColumns {
    struct Column {
        int32_t width = 0;
        std::optional<int32_t> space;
    };
    // SpaceOnly: only the spacing is written; Equal: `count` equal columns; Custom: `columns`.
    enum Mode : int32_t { SpaceOnly = 0, Equal = 1, Custom = 2 };
    Mode mode = SpaceOnly;
    std::optional<int32_t> space;
    std::optional<int32_t> count;
    std::vector<Column> columns;
};

struct SectionPageSetup {
    std::optional<PageOrientation> orientation;
    std::optional<int32_t> pageWidth;
    std::optional<int32_t> pageHeight;
    std::optional<int32_t> marginTop;
    std::optional<int32_t> marginRight;
    std::optional<int32_t> marginBottom;
    std::optional<int32_t> marginLeft;
    std::optional<int32_t> headerDistance;
    std::optional<int32_t> footerDistance;
    std::optional<int32_t> gutter;
    SectionColumns columns;
    std::optional<SectionType> sectionType;
    bool titlePage = false;
    std::optional<PageNumberFormat> pageNumberFormat;
    std::optional<int32_t> pageNumberStart;
    std::optional<PageTextDirection> textDirection;
};

// Ends the section formed by the blocks before it.
class SectionBreak : public BlockNode {
public:
    explicit SectionBreak(SectionPageSetup s) : setup(std::move(s)) {}
    BlockKind kind() const override { return kBlockSectionBreak; }
    SectionPageSetup setup;
};

// ---------------------------------------------------------------------------------------------
// Inline nodes

struct RectEmu {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = 0;
    int64_t y1 = 0;
    int64_t width() const { return x1 >= x0 ? x1 - x0 : x0 - x1; }
    int64_t height() const { return y1 >= y0 ? y1 - y0 : y0 - y1; }
    // The smallest box holding both.
    RectEmu united(const RectEmu& o) const {
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
};

struct DrawingPointEmu {
    int64_t x = 0;
    int64_t y = 0;
};

// A run of text. Tabs and soft hyphens in `text` become their own run elements.
class Text : public InlineNode {
public:
    struct Sym {
        std::string font;
        std::string charCode;  // hexadecimal, e.g. "F04A"
    };
    Text() = default;
    explicit Text(std::string t) : text(std::move(t)) {}
    InlineKind kind() const override { return kInlineText; }

    // Letters meant for Wingdings become symbol characters; non-ASCII text is appended as text.
    void appendWingdingsChar(const std::string& chars);

    std::string text;
    RunStyle style;
    std::vector<Sym> syms;
};

// A text run of the body already written out: the builder seals a page's runs once nothing
// changes them any more, and the run then holds its XML (as `Text` writes it in a paragraph)
// instead of its fields, a few hundred bytes instead of about a kilobyte. Its fonts are kept in
// the document's `sealedRunFonts` for the font table.
class SealedRun : public InlineNode {
public:
    explicit SealedRun(std::string x) : xml(std::move(x)) {}
    InlineKind kind() const override { return kInlineSealedRun; }

    std::string xml;
};

class Break : public InlineNode {
public:
    enum Kind : int32_t { Line = 0, Page = 1, Column = 2 };
    explicit Break(Kind k) : kind_(k) {}
    InlineKind kind() const override { return kInlineBreak; }
    Kind breakKind() const { return kind_; }

private:
    Kind kind_;
};

class Tab : public InlineNode {
public:
    InlineKind kind() const override { return kInlineTab; }
};

class Hyperlink : public InlineNode {
public:
    enum Kind : int32_t { External = 0, Internal = 1 };
    Hyperlink(Kind k, std::string t) : linkKind(k), target(std::move(t)) {}
    InlineKind kind() const override { return kInlineHyperlink; }

    template <class T, class... Args>
    T& emplaceChild(Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *node;
        children.push_back(std::move(node));
        return ref;
    }

    Kind linkKind;
    std::string target;
    InlineList children;
};

class BookmarkStart : public InlineNode {
public:
    BookmarkStart(std::string n, int i) : name(std::move(n)), id(i) {}
    InlineKind kind() const override { return kInlineBookmarkStart; }
    std::string name;
    int32_t id;
};

class BookmarkEnd : public InlineNode {
public:
    explicit BookmarkEnd(int i) : id(i) {}
    InlineKind kind() const override { return kInlineBookmarkEnd; }
    int32_t id;
};

// A PAGE field.
class PageNumber : public InlineNode {
public:
    PageNumber(std::optional<PageNumberFormat> f, std::string t, std::optional<RunStyle> s)
        : format(f), text(std::move(t)), style(std::move(s)) {}
    InlineKind kind() const override { return kInlinePageNumber; }
    std::optional<PageNumberFormat> format;
    std::string text;
    std::optional<RunStyle> style;
};

// A picture run.
class Image : public InlineNode {
public:
    Image(std::vector<uint8_t> b, std::string ext, long long cx_, long long cy_);
    InlineKind kind() const override { return kInlineImage; }

    std::vector<uint8_t> bytes;
    // With no bytes: a file holding them, read only when the package is written, so that a long
    // document's pictures wait on disk rather than in memory. It must outlive the write.
    std::string file;
    std::string extension;
    int64_t cx;
    int64_t cy;
    int32_t position = 0;  // half-points, inline pictures only
    DrawingPlacement placement = DrawingPlacement::Inline;
    int32_t layer = 0;
    bool useRelativeHeight = false;
    int32_t relativeHeight = 0;
    bool inFrontOfText = true;
    bool pathVisualFallback = false;
    ImageWrap wrap = ImageWrap::Embedded;
    bool hasOffset = false;
    int64_t offsetX = 0;
    int64_t offsetY = 0;
    bool verticalFromParagraph = false;
    int64_t paragraphOffsetY = 0;
    bool hasWrapPolygon = false;
    RectEmu wrapPolygon;
};

// The reserved kinds: the writers serve these node types, the model's operations create none.
class SoftHyphen : public InlineNode {
public:
    InlineKind kind() const override { return kInlineSoftHyphen; }
};

// A bookmark around its children; its id is drawn when it is written.
class Bookmark : public InlineNode {
public:
    explicit Bookmark(std::string n) : name(std::move(n)) {}
    InlineKind kind() const override { return kInlineBookmark; }
    std::string name;
    InlineList children;
};

// A NUMPAGES field.
class NumPages : public InlineNode {
public:
    NumPages(std::optional<PageNumberFormat> f, std::string t, std::optional<RunStyle> s)
        : format(f), text(std::move(t)), style(std::move(s)) {}
    InlineKind kind() const override { return kInlineNumPages; }
    std::optional<PageNumberFormat> format;
    std::string text;
    std::optional<RunStyle> style;
};

// An inline Office Math fraction.
class MathFraction : public InlineNode {
public:
    MathFraction(std::string n, std::string d, std::string b, std::string e, RunStyle s)
        : numerator(std::move(n)),
          denominator(std::move(d)),
          beginChar(std::move(b)),
          endChar(std::move(e)),
          style(std::move(s)) {}
    InlineKind kind() const override { return kInlineMathFraction; }
    std::string numerator;
    std::string denominator;
    std::string beginChar;
    std::string endChar;
    RunStyle style;
};

// Drawings ------------------------------------------------------------------------------------

struct DrawingPathCommand {
    enum Type : uint32_t { MoveTo = 0, LineTo = 1, CubicBezierTo = 2, Close = 3 };
    Type type = MoveTo;
    std::vector<DrawingPointEmu> points;
};

struct DrawingPathGeometry {
    int64_t width = 0;
    int64_t height = 0;
    PathFill fill = PathFill::Norm;
    bool stroke = true;
    std::vector<DrawingPathCommand> commands;
};

struct DrawingPathShapeProperties {
    RectEmu rect;
    std::vector<DrawingPathGeometry> paths;
    bool filled = false;
    std::string fillColor;
    double fillOpacity = 1.0;
    bool stroked = false;
    std::string strokeColor = "#000000";
    double strokeOpacity = 1.0;
    double strokeWidth = 1.0;  // points
    PresetDash dash = PresetDash::Solid;
    // The source's dash lengths in points, on and off in turn; written as a custom dash in
    // proportion to the stroke width, where the preset scales with the width alone.
    std::vector<double> dashLengths;
    double dashPhase = 0.0;
    bool hasDashPhase = false;
    LineCap cap = LineCap::Flat;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10.0;
};

struct DrawingGroupPicture {
    RectEmu rect;
    std::vector<uint8_t> bytes;
    std::string extension = "png";
    std::string name;
    std::string descr;
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropRight = 0;
    int32_t cropBottom = 0;
};

struct DrawingGroupTextBox {
    DrawingGroupTextBox() = default;
    DrawingGroupTextBox(DrawingGroupTextBox&&) = default;
    DrawingGroupTextBox& operator=(DrawingGroupTextBox&&) = default;

    RectEmu rect;
    std::string fillColor;
    std::string lineColor;
    bool vertical = false;
    std::optional<int32_t> rotation;
    BlockList blocks;
};

using DrawingGroupChild = std::variant<DrawingGroupPicture, DrawingPathShapeProperties, DrawingGroupTextBox>;

struct DrawingGroupProperties {
    RectEmu rect;
    DrawingPlacement placement = DrawingPlacement::Anchored;
    int32_t relativeHeight = 0x0F000000;
    std::string relativeFromH = "page";
    std::string relativeFromV = "page";
    GroupWrap wrap = GroupWrap::None;
    bool behindDoc = false;
    bool layoutInCell = true;
    bool allowOverlap = true;
    std::string name;
    std::string descr;
    std::vector<DrawingGroupChild> children;
};

struct VmlPathShapeProperties {
    RectEmu rect;
    std::string path;
    int32_t coordWidth = 0;
    int32_t coordHeight = 0;
    int32_t coordOriginX = 0;
    int32_t coordOriginY = 0;
    int32_t zIndex = 0;
    bool filled = false;
    std::string fillColor;
    double fillOpacity = 1.0;
    bool stroked = false;
    std::string strokeColor;
    double strokeOpacity = 1.0;
    double strokeWeight = 1.0;
    std::string dashStyle;
    std::string horizontalRelative;
    std::string verticalRelative;
    std::string wrapType;
};

struct DrawingPathGroupProperties {
    RectEmu rect;
    int32_t relativeHeight = 0x0F000000;
    std::string relativeFromH = "page";
    std::string relativeFromV = "page";
    GroupWrap wrap = GroupWrap::None;
    bool behindDoc = false;
    std::vector<DrawingPathShapeProperties> shapes;
    std::vector<VmlPathShapeProperties> vmlShapes;
    // Written as VML shapes (a v:group of v:shape) wherever VML shows the drawing as it is:
    // LibreOffice builds those many times faster than DrawingML custom shapes, whose every point
    // it keeps as a formula. Drawings VML cannot show as they are stay DrawingML.
    bool legacyShapes = false;
};

class DrawingPathGroup : public InlineNode {
public:
    explicit DrawingPathGroup(DrawingPathGroupProperties p) : properties(std::move(p)) {}
    InlineKind kind() const override { return kInlineDrawingPathGroup; }
    DrawingPathGroupProperties properties;
};

class DrawingGroup : public InlineNode {
public:
    explicit DrawingGroup(DrawingGroupProperties p) : properties(std::move(p)) {}
    InlineKind kind() const override { return kInlineDrawingGroup; }
    DrawingGroupProperties properties;
};

class VmlPathShape : public InlineNode {
public:
    explicit VmlPathShape(VmlPathShapeProperties p) : properties(std::move(p)) {}
    InlineKind kind() const override { return kInlineVmlPathShape; }
    VmlPathShapeProperties properties;
};

// True when a group can be written: a non-empty frame, at least one child, and every child with a
// non-empty box (a picture also with bytes, a path shape also with paths).
bool drawing_group_is_serializable(const DrawingGroupProperties& properties);

// ---------------------------------------------------------------------------------------------
// Paragraphs, tables, tables of contents and text frames

class Doc;
class SectionBreak;
class TextFrame;

struct NumberingRef {
    int32_t numId = 0;
    int32_t ilvl = 0;
};

class Paragraph : public BlockNode {
public:
    Paragraph() = default;
    BlockKind kind() const override { return kBlockParagraph; }

    template <class T, class... Args>
    T& emplaceInline(Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *node;
        inlines.push_back(std::move(node));
        return ref;
    }

    Text& appendRun() { return emplaceInline<Text>(); }
    Text& appendRun(const std::string& text) { return emplaceInline<Text>(text); }
    MathFraction& appendMathFraction(std::string numerator, std::string denominator, std::string beginChar,
                                     std::string endChar, RunStyle style);
    // A picture naming its file instead of reading it: its bytes go into the package only when
    // it is written. An unreadable or empty file gives a picture without bytes, which the writer
    // leaves out.
    Image& appendImageFile(const std::string& path, const RectEmu& rect, int layer, ImageWrap wrap, bool inFrontOfText);
    Break& appendLineBreak() { return emplaceInline<Break>(Break::Line); }
    Break& appendColumnBreak() { return emplaceInline<Break>(Break::Column); }
    Tab& appendTab() { return emplaceInline<Tab>(); }
    BookmarkStart& appendBookmarkStart(std::string name, int id) {
        return emplaceInline<BookmarkStart>(std::move(name), id);
    }
    BookmarkEnd& appendBookmarkEnd(int id) { return emplaceInline<BookmarkEnd>(id); }
    DrawingGroup& appendDrawingGroup(DrawingGroupProperties p) { return emplaceInline<DrawingGroup>(std::move(p)); }
    DrawingPathGroup& appendDrawingPathGroup(DrawingPathGroupProperties p) {
        return emplaceInline<DrawingPathGroup>(std::move(p));
    }
    VmlPathShape& appendVmlPathShape(VmlPathShapeProperties p) { return emplaceInline<VmlPathShape>(std::move(p)); }
    TextFrame& appendTextFrame(const RectEmu& rect, bool zeroOffsets, std::string fillColor, std::string lineColor,
                               bool vertical);

    void appendTabStop(int position, CatalogueTabType leader, TabAlignment alignment);
    void setLineSpacingLines(double lines);
    void setLineSpacingExactly(int twips);
    void setBeforeSpacingTwip(int twips);
    void setAfterSpacingTwip(int twips);
    SectionBreak& insertSectionBreak(Doc& doc, SectionType type);

    ParagraphStyle style;
    std::optional<NumberingRef> numbering;
    InlineList inlines;
};

// Tables --------------------------------------------------------------------------------------

using WidthValue = std::pair<int32_t, std::string>;  // value and OOXML width type ("dxa", ...)

class TableCell {
public:
    enum CellVMerge : int32_t { None = 0, Restart = 1, Continue = 2 };
    TableCell() = default;
    TableCell(TableCell&&) = default;
    TableCell& operator=(TableCell&&) = default;

    void setWidth(int value, std::string type) { width = WidthValue(value, std::move(type)); }
    void setFillColor(std::string color) { fillColor = std::move(color); }
    void setTopBorder(CellBorderStyle s, double w, std::string c) { topBorder.set(s, w, std::move(c)); }
    void setBottomBorder(CellBorderStyle s, double w, std::string c) { bottomBorder.set(s, w, std::move(c)); }
    void setLeftBorder(CellBorderStyle s, double w, std::string c) { leftBorder.set(s, w, std::move(c)); }
    void setRightBorder(CellBorderStyle s, double w, std::string c) { rightBorder.set(s, w, std::move(c)); }
    void setTl2brBorder(CellBorderStyle s, double w, std::string c) { tl2brBorder.set(s, w, std::move(c)); }
    void setTr2blBorder(CellBorderStyle s, double w, std::string c) { tr2blBorder.set(s, w, std::move(c)); }
    Paragraph& appendParagraph() { return append_block<Paragraph>(blocks); }

    int32_t colSpan = 1;
    int32_t rowSpan = 1;
    CellVMerge vMerge = None;
    bool hMerged = false;
    std::optional<std::pair<int32_t, int32_t>> mergeRoot;
    std::optional<WidthValue> width;
    std::optional<std::pair<int32_t, HeightRule>> rowHeightHint;
    std::optional<std::string> fillColor;
    std::optional<CellVerticalAlignment> verticalAlignment;
    std::optional<CellTextDirection> textDirection;
    DocxBorder topBorder;
    DocxBorder bottomBorder;
    DocxBorder leftBorder;
    DocxBorder rightBorder;
    DocxBorder tl2brBorder;
    DocxBorder tr2blBorder;
    BlockList blocks;
};

class TableRow {
public:
    explicit TableRow(int cols);
    int columnCount() const { return static_cast<int>(cells.size()); }
    TableCell& cell(int index);
    const TableCell& cell(int index) const;

    std::optional<int32_t> height;
    std::optional<HeightRule> heightRule;
    std::vector<TableCell> cells;
};

class Table : public BlockNode {
public:
    enum RowHeightRule : int32_t { Exact = 0, AtLeast = 1 };

    Table(int rows, int cols);
    BlockKind kind() const override { return kBlockTable; }

    void setAllBorders(CellBorderStyle style, double width, std::string color);
    void setOutsideBorders(CellBorderStyle style, double width, std::string color);
    void setInsideBorders(CellBorderStyle style, double width, std::string color);
    void setTopBorders(CellBorderStyle s, double w, std::string c) { topBorder.set(s, w, std::move(c)); }
    void setBottomBorders(CellBorderStyle s, double w, std::string c) { bottomBorder.set(s, w, std::move(c)); }
    void setLeftBorders(CellBorderStyle s, double w, std::string c) { leftBorder.set(s, w, std::move(c)); }
    void setRightBorders(CellBorderStyle s, double w, std::string c) { rightBorder.set(s, w, std::move(c)); }
    void setInsideHBorders(CellBorderStyle s, double w, std::string c) { insideHBorder.set(s, w, std::move(c)); }
    void setInsideVBorders(CellBorderStyle s, double w, std::string c) { insideVBorder.set(s, w, std::move(c)); }
    void setTableColumnWidthsPt(const std::vector<int>& pointsPerColumn);
    // Grid columns in twips; the table takes their sum as its width, in a fixed layout.
    void setTableColumnWidthsTwips(const std::vector<int32_t>& twipsPerColumn);
    void setTableRowHeightsPt(const std::vector<int>& points, const std::vector<RowHeightRule>& rules);
    void setCellMarginLeft(int value, std::string type) { cellMarginLeft = WidthValue(value, std::move(type)); }
    void setCellMarginRight(int value, std::string type) { cellMarginRight = WidthValue(value, std::move(type)); }
    void setTableLeftIndent(int value, std::string type) { leftIndent = WidthValue(value, std::move(type)); }
    void setAlignment(AlignmentType a) { alignment = a; }

    TableRow& row(int index);
    int columnCount() const;
    std::pair<int, int> resolveMergedRoot(int row, int col) const;
    bool mergeCells(int row1, int col1, int row2, int col2);

    std::vector<TableRow> rows;
    std::string widthType = "auto";
    int32_t width = 0;
    bool fixedLayout = false;
    std::optional<AlignmentType> alignment;
    std::optional<WidthValue> leftIndent;
    std::vector<int32_t> columnWidths;
    std::optional<WidthValue> cellMarginTop;
    std::optional<WidthValue> cellMarginBottom;
    std::optional<WidthValue> cellMarginLeft;
    std::optional<WidthValue> cellMarginRight;
    DocxBorder topBorder;
    DocxBorder bottomBorder;
    DocxBorder leftBorder;
    DocxBorder rightBorder;
    DocxBorder insideHBorder;
    DocxBorder insideVBorder;
};

// Tables of contents ----------------------------------------------------------------------------

// One table-of-contents entry: a link to `anchor` holding the title and a leader tab, then the
// page number.
class MenuParagraph : public BlockNode {
public:
    MenuParagraph(std::string anchor, std::string title, int page);
    BlockKind kind() const override { return kBlockMenuParagraph; }

    Text& appendTitlePartRun();
    Text& appendRun(std::string text);
    Text& appendOrderedTitleText(std::string text);
    Image& appendOrderedTitleImage(std::vector<uint8_t> bytes, std::string extension, long long cx, long long cy);

    std::string anchor;
    ParagraphStyle style;
    std::vector<std::unique_ptr<Text>> titleRuns;
    InlineList orderedTitle;
    Text pageRun;
    RunStyle tabRunStyle;
    int32_t tabPosition = 8296;
    // Left stops inside the title (where a title set off from its number begins), in twips.
    std::vector<int32_t> titleTabStops;
    TabAlignment tabAlignment = TabAlignment::Right;
    CatalogueTabType tabLeader = olvan::common::kLeaderHyphen;
};

// The content control that Word recognises as a table of contents.
class TableOfContentSDT : public BlockNode {
public:
    BlockKind kind() const override { return kBlockTableOfContentSDT; }
    Paragraph& appendParagraph() { return append_block<Paragraph>(blocks); }
    MenuParagraph& appendMenuParagraph(const std::string& anchor) {
        return append_block<MenuParagraph>(blocks, anchor, std::string(), 0);
    }
    BlockList blocks;
};

// Text frames -----------------------------------------------------------------------------------

struct ShapeStyle {
    int32_t lineRefIdx = 1;
    std::string lineRefColor = "accent1";
    int32_t fillRefIdx = 0;
    std::string fillRefColor = "accent1";
    int32_t effectRefIdx = 0;
    std::string effectRefColor = "dk1";
    std::string fontRefIdx = "minor";
    std::string fontRefColor = "lt1";
};

// A text box anchored at a fixed place, holding its own blocks.
class TextFrame : public InlineNode {
public:
    TextFrame(RectEmu r, bool zero, std::string fill, std::string line, bool vert)
        : rect(r), zeroOffsets(zero), fillColor(std::move(fill)), lineColor(std::move(line)), vertical(vert) {}
    InlineKind kind() const override { return kInlineTextFrame; }

    template <class T, class... Args>
    T& emplaceBlock(Args&&... args) {
        return append_block<T>(blocks, std::forward<Args>(args)...);
    }
    Paragraph& appendParagraph() { return emplaceBlock<Paragraph>(); }
    MenuParagraph& appendMenuParagraph(const std::string& anchor) {
        return emplaceBlock<MenuParagraph>(anchor, std::string(), 0);
    }
    Table& appendTable(int rows, int columns) { return emplaceBlock<Table>(rows, columns); }

    RectEmu rect;
    bool zeroOffsets;
    std::string fillColor;
    std::string lineColor;
    bool vertical;
    bool wrapText = true;
    bool vmlOnly = false;
    std::optional<int32_t> relativeHeight;
    FrameAnchor verticalRelativeTo = FrameAnchor::Page;
    std::optional<int32_t> rotation;
    // The frame may leave the text-box form: in the main part's body, a frame of plain paragraphs
    // (no rotation, fill, outline, numbering or drawings) is written as framed paragraphs placed on
    // the page before its anchoring paragraph, and a frame that shows nothing is left out. A reader
    // builds a framed paragraph far faster than a text box (a shape paired with a frame). Readers
    // print a framed paragraph over drawings set behind text and stack it their own way against
    // the others, and Word keeps the lines of the body flow from beside it: the builder
    // sets this for frames that show nothing and for frames that nothing drawn in front of text
    // overlaps and no line of the body flow stands beside.
    bool mayLeaveTextBox = false;
    // The page the frame stands on, from its top left corner: a reader moves a frame that reaches
    // out of its page back onto it, so only a frame inside it may be framed paragraphs.
    RectEmu page;
    // The height in twips of the frame's lines where its paragraphs fix it and its lines do not
    // wrap: its framed paragraphs stand no taller, however tall its box.
    std::optional<int64_t> linesHeight;
    BlockList blocks;
};

// Whether a reader would show nothing of the frame: no fill, no outline, and no blocks but
// paragraphs holding nothing but runs without characters or symbols.
bool text_frame_shows_nothing(const TextFrame& frame);
// Whether the frame holds bookmarks and nothing a reader shows: no fill, no outline, and no blocks
// but paragraphs holding nothing but bookmarks and runs without characters or symbols. Such a
// frame needs no box: its bookmarks are written in the paragraph that anchors it.
bool text_frame_holds_only_bookmarks(const TextFrame& frame);

// Where a frame's framed paragraphs stand on the page. A text box whose text does not wrap lets a
// line longer than the box run on past its end, where a framed paragraph would wrap it, so the
// box of such a frame reaches on the side its lines run to (both sides alike for centred lines) up
// to the page's edge, which leaves every line where the text box sets it (the box of lines set
// from the left that reaches past the page's right edge ends there), and ends below its lines
// where their height is known (`linesHeight`). Nothing when framed
// paragraphs cannot set the frame's lines as its box does: turned, reaching out of its page
// otherwise, or lines that do not wrap set from different edges by different paragraphs or set
// with tab stops from another edge than the left. (A turned frame keeps
// its box: LibreOffice 7.4 gives a framed paragraph's w:textDirection to a later frame once an
// earlier frame of the document holds more than one paragraph.)
std::optional<RectEmu> framed_paragraph_box(const TextFrame& frame);

// A preset-geometry shape with text. The writer serves it; the builder creates none.
class Shape : public InlineNode {
public:
    InlineKind kind() const override { return kInlineShape; }
    std::string preset = "rect";
    RectEmu rect;
    int32_t layer = 0;
    std::string fillColor;
    std::string lineColor;
    ShapeStyle style;
    BlockList blocks;
};

// ---------------------------------------------------------------------------------------------
// Headers, footers and the per-section registry

class Header {
public:
    Header();
    Paragraph& appendParagraph() { return append_block<Paragraph>(blocks); }
    Paragraph templateParagraph;
    BlockList blocks;
    std::string rawXml;
};

class Footer {
public:
    Footer();
    Paragraph& appendParagraph() { return append_block<Paragraph>(blocks); }
    Paragraph templateParagraph;
    BlockList blocks;
    std::string rawXml;
};

struct SectionHFReg {
    // Section: the section ended by `section`; ClosingSection: the body's closing section.
    enum Target : int32_t { Section = 0, ClosingSection = 1 };
    Target target = Section;
    const SectionBreak* section = nullptr;
    std::unique_ptr<Header> ownedHeader;
    std::unique_ptr<Footer> ownedFooter;
    Header* header = nullptr;
    Footer* footer = nullptr;
};

struct SectionHFView {
    bool closingSection = false;
    const SectionBreak* section = nullptr;
    Header* header = nullptr;
    Footer* footer = nullptr;
};

struct DocSectionHeaderFooterRegistry {
    std::pair<Header*, Footer*> registerSectionForHeaderFooter(const SectionBreak& section);
    std::pair<Header*, Footer*> registerSectionForHeaderFooterReuse(const SectionBreak& section, Header* header,
                                                                    Footer* footer);
    std::vector<SectionHFView> views() const;
    std::vector<SectionHFReg> entries;
};

// ---------------------------------------------------------------------------------------------
// The document

class Doc {
public:
    Doc();
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    void setDefaultLanguage(std::string tag);
    Paragraph& appendParagraph() { return append_block<Paragraph>(blocks); }
    SectionBreak& appendSectionBreak() { return append_block<SectionBreak>(blocks, pageSetup); }
    SectionBreak& insertSectionBreakAfter(const Paragraph& p);
    MenuParagraph& appendMenuParagraph(const std::string& anchor) {
        return append_block<MenuParagraph>(blocks, anchor, std::string(), 0);
    }
    Table& appendTable(int rows, int cols) { return append_block<Table>(blocks, rows, cols); }
    TableOfContentSDT& appendTableOfContentSDT() { return append_block<TableOfContentSDT>(blocks); }
    void ensureHeadingStyle(int level) { styleDomain.ensureHeadingStyle(level); }
    void ensureTocStyle(int level) { styleDomain.ensureTocStyle(level); }
    void upsertParagraphStyle(std::string styleId, std::string name, std::string basedOn, ParagraphStyle style,
                              RunStyle runStyle) {
        styleDomain.upsertParagraphStyle(std::move(styleId), std::move(name), std::move(basedOn), std::move(style),
                                         std::move(runStyle));
    }
    std::pair<Header*, Footer*> registerSectionForHeaderFooterReuse(const SectionBreak& section, Header* header,
                                                                    Footer* footer) {
        return headerFooterRegistry.registerSectionForHeaderFooterReuse(section, header, footer);
    }
    bool hasSectionHeaderFooterRegistrations() const { return !headerFooterRegistry.entries.empty(); }
    std::vector<SectionHFView> sectionHeaderFooterViews() const { return headerFooterRegistry.views(); }

    BlockList blocks;
    std::unique_ptr<Header> header;
    std::unique_ptr<Footer> footer;
    SectionPageSetup pageSetup;
    bool titlePage = false;
    std::optional<PageTextDirection> textDirection;
    std::optional<SectionPageSetup> finalSectionSetup;
    bool readOnly = false;
    std::optional<std::string> backgroundColor;
    std::optional<std::string> language;
    RunStyle defaultRunStyle;
    ParagraphStyle defaultParagraphStyle;
    std::vector<std::string> fonts{"Times New Roman", "Calibri", "Arial"};
    // The fonts of the runs that were sealed (`SealedRun`).
    std::set<std::string> sealedRunFonts;
    std::map<std::string, std::string> docVars;
    DocStyleDomain styleDomain;
    DocNumberingDomain numberingDomain;
    DocSectionHeaderFooterRegistry headerFooterRegistry;
};

}  // namespace qeldocx::model
