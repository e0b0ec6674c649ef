/*
 * Builds and edits an in-memory Word document: paragraphs with their inline nodes, tables,
 * contents entries, headers and footers, and page defaults. Style and numbering calls don't touch
 * the content; they queue operations and definitions in call order. Content calls add nodes or
 * change fields in place, and many return a reference so the caller can go on filling the new
 * node. Section breaks tie the parts together: they are built from the document's page setup,
 * placed by a paragraph's address, and then serve by their own address as the key for headers and
 * footers. The frame functions near the end only read a finished text frame and judge whether it
 * is empty or can become a framed paragraph.
 */
#include "formats/word/package/docx_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include "layout/algorithm.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace qeldocx::model {

// Styles -----------------------------------------------------------------------------------------

namespace {
// Keeps a level within 1 to 9, the range of Word's built-in heading and contents styles: 0 and -3
// give 1, 12 gives 9.
int clamp_level(int level) { return level < 2 ? 1 : (level > 9 ? 9 : level); }
}  // namespace

// Queues a request and does not look for an earlier one, so two calls with the same level leave
// two operations in ops. Levels out of range are pulled in, not refused: level 0 asks for heading
// 1.
void DocStyleDomain::ensureHeadingStyle(int level) {
    StyleOp op;
    op.kind = StyleOp::Heading;
    op.level = clamp_level(level);
    ops.push_back(std::move(op));
}

// Works as ensureHeadingStyle does, with the same clamping, but the Toc kind keeps contents level
// 2 apart from heading level 2.
void DocStyleDomain::ensureTocStyle(int level) {
    StyleOp op;
    op.kind = StyleOp::Toc;
    op.level = clamp_level(level);
    ops.push_back(std::move(op));
}

// Queues a full style definition under styleId. The arguments are taken by value and moved into
// the operation, so a caller that is done with them can move them in without a copy.
void DocStyleDomain::upsertParagraphStyle(std::string styleId, std::string name, std::string basedOn,
                                          ParagraphStyle paragraphStyle, RunStyle runStyle) {
    // A style without an id could not be referred to by any paragraph, so the call is dropped and
    // ops stays as it was.
    if (styleId.empty()) return;
    StyleOp op;
    op.kind = StyleOp::UpsertParagraph;
    op.level = 0;
    op.styleId = std::move(styleId);
    op.name = std::move(name);
    op.basedOn = std::move(basedOn);
    op.paragraphStyle = std::move(paragraphStyle);
    op.runStyle = std::move(runStyle);
    ops.push_back(std::move(op));
}

// Numbering --------------------------------------------------------------------------------------

namespace {

// The page model's number format as the Word level takes it: a value outside the enum is none.
LevelNumFmt level_num_fmt(LevelNumFmt fmt) {
    return static_cast<int>(fmt) < olvan::common::kLevelNumFmtCount ? fmt : olvan::common::kNumFmtNone;
}

// The marker alignment of a Word level: centre and right are kept, every other value is left.
AlignmentType level_alignment(AlignmentType a) {
    switch (a) {
        case olvan::common::kAlignCenter:
        case olvan::common::kAlignRight:
            return a;
        case olvan::common::kAlignLeft:
        case olvan::common::kAlignJustify:
        case olvan::common::kAlignTop:
        case olvan::common::kAlignBottom:
        case olvan::common::kAlignNone:
            return olvan::common::kAlignLeft;
    }
    return olvan::common::kAlignLeft;  // a value from outside the enum
}

}  // namespace

// The level fields of the page model, in their order, give the Word level: text_indent is the
// left indent, marker_gap the hanging indent, tab_width the first-line indent, tab_position the
// tab after the number; marker_run_value the character spacing and marker_scale the character
// scale; marker_colors_vary suppresses the number's colour.
int DocNumberingDomain::appendCustomNumbering(int32_t& numId, std::string& type,
                                              const std::vector<olvan::common::ListLevelStyle>& levels) {
    // An empty list returns -1 and leaves numId, type and the counter untouched, so the caller
    // must check the result before using numId.
    if (levels.empty()) return -1;
    NumberingDefinition def;
    def.kind = NumberingDefinition::Custom;
    // at() throws if there is no entry 0; at this point nothing has been stored, so the domain is
    // unchanged by such a failure.
    def.presetId = presetIds.at(0);
    def.abstractNumId = nextAbstractNumId;
    // The number id runs one ahead of the abstract id: with nextAbstractNumId at 4, the definition
    // gets abstract id 4 and number id 5, and the next one gets 5 and 6. Zero as a numId means "no
    // numbering" in Word, which the offset avoids when counting starts at 0.
    def.numId = def.abstractNumId + 1;
    def.levels.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto& src = levels[i];
        NumberingDefinition::CustomLevel level;
        // A start of 0 or less becomes 1; larger starts are kept, so a list can resume at 7.
        level.start = std::max(src.start_value, 1);
        level.numFmt = level_num_fmt(src.num_fmt);
        // Text given by the source wins over the format; the two fallbacks below apply only when
        // it is empty. The third level of a decimal list without text thus gets "%3.".
        if (!src.level_text.empty()) {
            level.lvlText = src.level_text;
        } else if (src.num_fmt == olvan::common::kNumFmtBullet) {
            level.lvlText = "\xE2\x80\xA2";
        } else {
            // Each level counts with its own number: %1 for the first, %2 for the second, ...
            level.lvlText = "%" + std::to_string(i + 1) + ".";
        }
        level.lvlJc = level_alignment(src.marker_alignment);
        level.indentLeft = src.text_indent;
        level.hanging = src.marker_gap;
        level.firstLine = src.tab_width;
        level.tabPosition = src.tab_position;
        level.bold = src.bold;
        level.italic = src.italic;
        level.underline = src.underline;
        level.strike = src.strike_out;
        level.characterSpacing = src.marker_run_value;
        level.characterScale = src.marker_scale;
        level.fontSize = src.font_size_half_points;
        level.hint = src.font_hint;
        level.asciiFont = src.font_ascii;
        level.eastAsiaFont = src.font_east_asia;
        level.hAnsiFont = src.font_h_ansi;
        level.csFont = src.font_cs;
        level.color = quarnel::utils::QELAlgorithm::color_to_hex_string(src.text_color, false, false);
        level.inheritColor = src.marker_colors_vary;
        def.levels.push_back(std::move(level));
    }
    // The id is read before def is moved away, and the counter moves on only after the definition
    // is stored, so a failed push does not use up an id.
    const int result = def.numId;
    definitions.push_back(std::move(def));
    ++nextAbstractNumId;
    numId = result;
    // Only a list of exactly one bullet level is called "bullet". One decimal level, or two bullet
    // levels, is reported as "multilevel".
    type = (levels.size() == 1 && levels[0].num_fmt == olvan::common::kNumFmtBullet) ? "bullet" : "multilevel";
    return result;
}

// Inline nodes -----------------------------------------------------------------------------------

void Text::appendWingdingsChar(const std::string& chars) {
    // The whole string is scanned before anything is written, because the choice is all or
    // nothing: a single byte from 0x80 up sends the complete string to text and produces no
    // symbols. An empty string adds nothing either way.
    for (unsigned char c : chars) {
        if (c >= 0x80) {
            text += chars;
            return;
        }
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : chars) {
        // Word addresses symbol fonts through the private range F000 to F0FF, so the byte forms
        // the last two hex digits: 'A' is 0x41, whose halves 4 and 1 give "F041".
        std::string code = "F0";
        code.push_back(kHex[c >> 4]);
        code.push_back(kHex[c & 0xF]);
        syms.push_back(Sym{"Wingdings", std::move(code)});
    }
}

// Fills gaps so that the image has a type and a visible size: an empty extension becomes "png",
// and a width or height below 1 becomes 914400 EMU, one inch. The two sides are checked
// separately, so a width of 0 with a height of 500000 gives 914400 by 500000, without regard to
// proportions.
Image::Image(std::vector<uint8_t> b, std::string ext, long long cx_, long long cy_)
    : bytes(std::move(b)),
      extension(ext.empty() ? "png" : std::move(ext)),
      cx(cx_ < 1 ? 914400 : cx_),
      cy(cy_ < 1 ? 914400 : cy_) {}

// One unfit child refuses the whole group; nothing is filtered out. The group and its children
// need a positive width and height, and a group without children is refused too. Pictures must
// also carry bytes and shapes must carry paths, while a text box may be empty.
bool drawing_group_is_serializable(const DrawingGroupProperties& properties) {
    auto sized = [](const RectEmu& r) { return r.width() > 0 && r.height() > 0; };
    if (!sized(properties.rect) || properties.children.empty()) return false;
    for (const auto& child : properties.children) {
        if (const auto* picture = std::get_if<DrawingGroupPicture>(&child)) {
            if (!sized(picture->rect) || picture->bytes.empty()) return false;
        } else if (const auto* shape = std::get_if<DrawingPathShapeProperties>(&child)) {
            if (!sized(shape->rect) || shape->paths.empty()) return false;
        } else {
            // The two kinds above are ruled out by now, so the child must be a text box. A further
            // kind added to the variant needs its own branch, or std::get throws here.
            if (!sized(std::get<DrawingGroupTextBox>(child).rect)) return false;
        }
    }
    return true;
}

// Paragraph --------------------------------------------------------------------------------------

MathFraction& Paragraph::appendMathFraction(std::string numerator, std::string denominator, std::string beginChar,
                                            std::string endChar, RunStyle style_) {
    return emplaceInline<MathFraction>(std::move(numerator), std::move(denominator), std::move(beginChar),
                                       std::move(endChar), std::move(style_));
}

namespace {

// The lower-case extension of a picture file's name, without its dot.
std::string picture_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Derives the placement from the wrap mode. An embedded picture flows with the text like a
// character, so the position in rect is not used and the offset and wrap polygon fields stay as
// they were. Other modes anchor the picture at the top left corner of rect, with rect itself as
// the wrap outline.
void place_picture(Image& image, const RectEmu& rect, int layer, ImageWrap wrap, bool inFrontOfText) {
    image.layer = layer;
    image.inFrontOfText = inFrontOfText;
    image.wrap = wrap;
    if (wrap == ImageWrap::Embedded) {
        image.placement = DrawingPlacement::Inline;
    } else {
        image.placement = DrawingPlacement::Anchored;
        image.hasOffset = true;
        image.offsetX = rect.x0;
        image.offsetY = rect.y0;
        image.hasWrapPolygon = true;
        image.wrapPolygon = rect;
    }
}

}  // namespace

// Adds a picture that refers to a file by path; its bytes are not read here. The image node is
// added even when the file cannot be used, with file left unset, so a caller that must have a
// picture has to check that field. A name without extension falls to the Image constructor's
// default type.
Image& Paragraph::appendImageFile(const std::string& path, const RectEmu& rect, int layer, ImageWrap wrap,
                                  bool inFrontOfText) {
    const auto fs_path = quarnel::utils::StringUtils::u8str_to_path(path);
    Image& image =
        emplaceInline<Image>(std::vector<uint8_t>{}, picture_extension(fs_path), rect.width(), rect.height());
    std::error_code ec;
    // The order matters: file_size reports failure by returning the largest possible value, which
    // passes the > 0 test, so ec has to be looked at last. Directories, missing files and empty
    // files are turned away by the first two tests.
    if (std::filesystem::is_regular_file(fs_path, ec) && std::filesystem::file_size(fs_path, ec) > 0 && !ec) {
        image.file = path;
    }
    place_picture(image, rect, layer, wrap, inFrontOfText);
    return image;
}

TextFrame& Paragraph::appendTextFrame(const RectEmu& rect, bool zeroOffsets, std::string fillColor,
                                      std::string lineColor, bool vertical) {
    return emplaceInline<TextFrame>(rect, zeroOffsets, std::move(fillColor), std::move(lineColor), vertical);
}

// Stops are kept in call order, without sorting and without merging two at the same position.
void Paragraph::appendTabStop(int position, CatalogueTabType leader, TabAlignment alignment) {
    style.tabStops.push_back(TabStop{position, leader, alignment});
}

// With the Auto rule Word counts line height in 240ths of a line, so 1 line is 240 and 1.5 lines
// are 360. The value and the rule must change together: the same 360 under Exact would mean 18
// points.
void Paragraph::setLineSpacingLines(double lines) {
    style.line = static_cast<int32_t>(std::llround(lines * 240));
    style.lineRule = LineSpacingRule::Auto;
}

void Paragraph::setLineSpacingExactly(int twips) {
    style.line = twips;
    style.lineRule = LineSpacingRule::Exact;
}

// Word ignores an explicit spacing while automatic spacing is on, so the flag is cleared first;
// otherwise the twips set here would have no effect. setAfterSpacingTwip does the same for the
// space below.
void Paragraph::setBeforeSpacingTwip(int twips) {
    style.beforeAutospacing.reset();
    style.spacingBefore = twips;
}

void Paragraph::setAfterSpacingTwip(int twips) {
    style.afterAutospacing.reset();
    style.spacingAfter = twips;
}

// The break starts from the document's page setup and only its section type is replaced. If this
// paragraph is not one of the document's top-level blocks, for instance one inside a table cell,
// the break goes to the end of the document.
SectionBreak& Paragraph::insertSectionBreak(Doc& doc, SectionType type) {
    SectionBreak& brk = doc.insertSectionBreakAfter(*this);
    brk.setup.sectionType = type;
    return brk;
}

// Tables -----------------------------------------------------------------------------------------

TableRow::TableRow(int cols) {
    if (cols > 0) cells.resize(static_cast<std::size_t>(cols));
}

TableCell& TableRow::cell(int index) {
    if (index < 0 || index >= columnCount()) throw std::out_of_range("columnIndex");
    return cells[static_cast<std::size_t>(index)];
}

const TableCell& TableRow::cell(int index) const {
    if (index < 0 || index >= columnCount()) throw std::out_of_range("columnIndex");
    return cells[static_cast<std::size_t>(index)];
}

// The width of 0 goes with the type "auto", which leaves sizing to the reader until one of the
// column width setters gives the table a fixed total.
Table::Table(int rowCount, int cols) {
    for (int r = 0; r < rowCount; ++r) rows.emplace_back(cols);
    setAllBorders(olvan::common::kBorderSingle, 0.5, "auto");
    width = 0;
    widthType = "auto";
}

// The colour is copied for the outer borders and moved only into the last call; the other border
// setters follow the same pattern, so a call added after the move would get an emptied string.
void Table::setAllBorders(CellBorderStyle style, double w, std::string color) {
    setOutsideBorders(style, w, color);
    setInsideBorders(style, w, std::move(color));
}

void Table::setOutsideBorders(CellBorderStyle style, double w, std::string color) {
    setTopBorders(style, w, color);
    setBottomBorders(style, w, color);
    setLeftBorders(style, w, color);
    setRightBorders(style, w, std::move(color));
}

void Table::setInsideBorders(CellBorderStyle style, double w, std::string color) {
    setInsideHBorders(style, w, color);
    setInsideVBorders(style, w, std::move(color));
}

// Turns the widths into twips and fixes the layout to them: {72, 144} gives columns of 1440 and
// 2880 and a table width of 4320. An empty list only clears the column widths; the layout flag,
// width and width type keep their earlier values.
void Table::setTableColumnWidthsPt(const std::vector<int>& pointsPerColumn) {
    columnWidths.clear();
    columnWidths.reserve(pointsPerColumn.size());
    if (pointsPerColumn.empty()) return;
    int64_t sum = 0;
    for (int pt : pointsPerColumn) {
        const auto twips = quarnel::utils::points_to_twips(pt);
        columnWidths.push_back(twips);
        sum += twips;
    }
    fixedLayout = true;
    // The total is summed in 64 bits and then clamped, since many wide columns could pass the
    // 32-bit range and wrap to a negative width.
    width = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    widthType = "dxa";
}

// Follows the rules of setTableColumnWidthsPt, but the values are already twips and are stored as
// given.
void Table::setTableColumnWidthsTwips(const std::vector<int32_t>& twipsPerColumn) {
    columnWidths = twipsPerColumn;
    if (columnWidths.empty()) return;
    int64_t sum = 0;
    for (int32_t twips : columnWidths) sum += twips;
    fixedLayout = true;
    width = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    widthType = "dxa";
}

namespace {
HeightRule height_rule_of(Table::RowHeightRule rule) {
    switch (rule) {
        case Table::Exact:
            return HeightRule::Exact;
        case Table::AtLeast:
            return HeightRule::AtLeast;
    }
    return HeightRule::AtLeast;  // not reached: every rule is named above
}
}  // namespace

// Pairs rows, heights and rules by index and stops at the shortest of the three, so surplus
// entries are ignored and rows beyond the lists keep their height. A height of zero or less means
// "leave this row alone", which lets a caller skip a row in the middle.
void Table::setTableRowHeightsPt(const std::vector<int>& points, const std::vector<RowHeightRule>& rules) {
    const std::size_t n = std::min({rows.size(), points.size(), rules.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (points[i] <= 0) continue;
        rows[i].height = quarnel::utils::points_to_twips(points[i]);
        rows[i].heightRule = height_rule_of(rules[i]);
    }
}

TableRow& Table::row(int index) {
    if (index < 0 || index >= static_cast<int>(rows.size())) throw std::out_of_range("rowIndex");
    return rows[static_cast<std::size_t>(index)];
}

// The widest row decides, so a column below this count may still be absent from a shorter row. A
// table without rows has 0 columns.
int Table::columnCount() const {
    int n = 0;
    for (const auto& r : rows) n = std::max(n, r.columnCount());
    return n;
}

// Follows mergeRoot links from a cell to the one that stands for its merged area. Links can chain:
// after two side-by-side pairs are merged one above the other, (1,1) points to (1,0) and that to
// (0,0). A cell outside the table, or a chain that leaves it, gives back the position asked for,
// so the result alone does not prove that the cell exists.
std::pair<int, int> Table::resolveMergedRoot(int row_, int col) const {
    if (row_ < 0) return {row_, col};
    int r = row_;
    int c = col;
    int hops = 0;
    while (true) {
        if (r >= static_cast<int>(rows.size()) || c < 0 || c >= rows[static_cast<std::size_t>(r)].columnCount()) {
            return {row_, col};
        }
        const TableCell& cell = rows[static_cast<std::size_t>(r)].cells[static_cast<std::size_t>(c)];
        if (!cell.mergeRoot) return {r, c};
        // Bounds the walk: links that form a loop would otherwise keep it running without end.
        if (hops >= 1023) return {row_, col};
        r = cell.mergeRoot->first;
        c = cell.mergeRoot->second;
        ++hops;
        if (r < 0) return {row_, col};
    }
}

// Joins the areas that two cells belong to, and returns false with the table unchanged if they do
// not form a rectangle. Both positions are first resolved to their roots, so naming a covered cell
// works like naming its root. Areas join only along one direction per call: a 2 by 2 block takes a
// merge in each row and then one of the two results. Two cells of the same area, or roots that
// differ in both row and column, are refused. Only the upper or left area keeps its content.
bool Table::mergeCells(int row1, int col1, int row2, int col2) {
    const int rowCount = static_cast<int>(rows.size());
    const int maxCols = columnCount();
    if (row1 < 0 || row1 >= rowCount || row2 < 0 || row2 >= rowCount || col1 < 0 || col1 >= maxCols || col2 < 0 ||
        col2 >= maxCols) {
        return false;
    }
    const auto a = resolveMergedRoot(row1, col1);
    const auto b = resolveMergedRoot(row2, col2);
    auto cellAt = [this](int r, int c) -> TableCell& { return row(r).cell(c); };

    if (a.second == b.second && a.first != b.first) {
        const auto top = a.first < b.first ? a : b;
        const auto bottom = a.first < b.first ? b : a;
        const int col = top.second;
        TableCell& topCell = cellAt(top.first, col);
        TableCell& bottomCell = cellAt(bottom.first, col);
        // The areas must be equally wide and touch. With a top area at row 0 spanning 2 rows, the
        // bottom one has to start at row 2; a start at row 3 leaves a gap and is refused.
        if (topCell.hMerged || bottomCell.hMerged || topCell.colSpan != bottomCell.colSpan ||
            bottom.first - top.first != topCell.rowSpan) {
            return false;
        }
        const int span = topCell.rowSpan + bottomCell.rowSpan;
        topCell.vMerge = TableCell::Restart;
        topCell.rowSpan = span;
        // A covered cell stays in its row, as Word's format expects for vertical merges, marked
        // Continue and with the same column span as the top cell. Its blocks are discarded and its
        // link leads straight to the top cell.
        auto absorb = [&](TableCell& cell) {
            cell.vMerge = TableCell::Continue;
            cell.rowSpan = 1;
            cell.colSpan = topCell.colSpan;
            cell.blocks.clear();
            cell.mergeRoot = std::make_pair(top.first, col);
        };
        // Covers all rows below the top one, including those already merged before, so their links
        // and spans agree with the enlarged area.
        for (int i = 1; i < span && top.first + i < rowCount; ++i) {
            TableRow& r = rows[static_cast<std::size_t>(top.first + i)];
            if (col < r.columnCount()) absorb(r.cells[static_cast<std::size_t>(col)]);
        }
        absorb(bottomCell);
        return true;
    }
    if (a.first == b.first && a.second != b.second) {
        const auto left = a.second < b.second ? a : b;
        const auto right = a.second < b.second ? b : a;
        const int r = left.first;
        TableCell& leftCell = cellAt(r, left.second);
        TableCell& rightCell = cellAt(r, right.second);
        // The mirror of the vertical test: equal row spans, and the right area must begin where
        // the left one ends. Columns 0 and 1 merged can take in column 2, but not column 3.
        if (leftCell.hMerged || rightCell.hMerged || leftCell.rowSpan != rightCell.rowSpan ||
            right.second - left.second != leftCell.colSpan) {
            return false;
        }
        // With a left span of 2 at column 0 and a right span of 1 at column 2, the span becomes 3
        // and columns 1 and 2 are hidden.
        const int span = leftCell.colSpan + rightCell.colSpan;
        const int limit = std::min(left.second + span, maxCols);
        const int rowSpan = leftCell.rowSpan;
        auto absorb = [&](TableCell& cell, int k) {
            cell.blocks.clear();
            cell.hMerged = true;
            // The link leads to the left cell of the same row k, not to the area's first row. In
            // lower rows that left cell is itself a continuation whose link leads upwards, and
            // resolveMergedRoot follows both steps.
            cell.mergeRoot = std::make_pair(k, left.second);
        };
        // An area several rows high is widened in each of its rows; if only the first row changed,
        // the continuation cells below would have a different column span from the cell they
        // continue.
        for (int k = r; k < r + rowSpan && k < rowCount; ++k) {
            TableRow& tr = rows[static_cast<std::size_t>(k)];
            if (left.second < tr.columnCount()) tr.cells[static_cast<std::size_t>(left.second)].colSpan = span;
            for (int j = left.second + 1; j < limit; ++j) {
                if (j < tr.columnCount()) absorb(tr.cells[static_cast<std::size_t>(j)], k);
            }
            if (right.second >= limit && right.second < tr.columnCount()) {
                absorb(tr.cells[static_cast<std::size_t>(right.second)], k);
            }
        }
        leftCell.colSpan = span;
        return true;
    }
    return false;
}

// Tables of contents -----------------------------------------------------------------------------

MenuParagraph::MenuParagraph(std::string anchor_, std::string title, int page)
    : anchor(std::move(anchor_)), pageRun(page >= 1 ? std::to_string(page) : std::string()) {
    titleRuns.push_back(std::make_unique<Text>(std::move(title)));
}

// The new run goes directly behind the first one, ahead of parts added earlier: a title T followed
// by calls for A and then B reads T, B, A.
Text& MenuParagraph::appendTitlePartRun() {
    auto run = std::make_unique<Text>();
    Text& ref = *run;
    // The insert position begin() + 1 exists only if there is a first run, so an empty one is put
    // in when the list is empty.
    if (titleRuns.empty()) titleRuns.push_back(std::make_unique<Text>());
    titleRuns.insert(titleRuns.begin() + 1, std::move(run));
    return ref;
}

// Replaces the text of the page run rather than adding a run, so the page number from the
// constructor, or the text of an earlier call, is lost.
Text& MenuParagraph::appendRun(std::string text) {
    pageRun.text = std::move(text);
    return pageRun;
}

// Fills a list separate from titleRuns, in which text and images share one sequence and keep the
// order of the calls. The reference stays valid as the list grows, because the run lives on the
// heap and only its pointer moves.
Text& MenuParagraph::appendOrderedTitleText(std::string text) {
    auto run = std::make_unique<Text>(std::move(text));
    Text& ref = *run;
    orderedTitle.push_back(std::move(run));
    return ref;
}

Image& MenuParagraph::appendOrderedTitleImage(std::vector<uint8_t> bytes, std::string extension, long long cx,
                                              long long cy) {
    auto image = std::make_unique<Image>(std::move(bytes), std::move(extension), cx, cy);
    Image& ref = *image;
    orderedTitle.push_back(std::move(image));
    return ref;
}

// Headers and footers ----------------------------------------------------------------------------

namespace {
// Shrinks a paragraph to next to no height: no space around it and a line of exactly 1 twip. The
// Exact rule is essential, since under Auto the line would still grow to fit its font.
void collapse(Paragraph& p) {
    p.style.spacingBefore = 0;
    p.style.spacingAfter = 0;
    p.style.line = 1;
    p.style.lineRule = LineSpacingRule::Exact;
}
}  // namespace

Header::Header() { collapse(templateParagraph); }
Footer::Footer() { collapse(templateParagraph); }

// Gives a section its own header and footer, or returns the pair it already has, so repeated calls
// are harmless. Sections are told apart by address, so a registered section must stay where it is
// in memory. The entry owns the two objects on the heap, which keeps the returned pointers valid
// when entries grows.
std::pair<Header*, Footer*> DocSectionHeaderFooterRegistry::registerSectionForHeaderFooter(
    const SectionBreak& section) {
    for (const auto& e : entries) {
        if (e.target == SectionHFReg::Section && e.section == &section) return {e.header, e.footer};
    }
    SectionHFReg reg;
    reg.section = &section;
    reg.ownedHeader = std::make_unique<Header>();
    reg.ownedFooter = std::make_unique<Footer>();
    reg.header = reg.ownedHeader.get();
    reg.footer = reg.ownedFooter.get();
    entries.push_back(std::move(reg));
    return {entries.back().header, entries.back().footer};
}

// Lets a section share another's header and footer. An existing registration wins, and the
// pointers passed in are then ignored. If either pointer is null, the section gets a new pair of
// its own. Shared objects are not owned by the new entry, so they must live at least as long as it
// is used.
std::pair<Header*, Footer*> DocSectionHeaderFooterRegistry::registerSectionForHeaderFooterReuse(
    const SectionBreak& section, Header* header, Footer* footer) {
    for (const auto& e : entries) {
        if (e.target == SectionHFReg::Section && e.section == &section) return {e.header, e.footer};
    }
    if (header == nullptr || footer == nullptr) return registerSectionForHeaderFooter(section);
    SectionHFReg reg;
    reg.section = &section;
    reg.header = header;
    reg.footer = footer;
    entries.push_back(std::move(reg));
    return {header, footer};
}

// The views hold plain pointers in registration order and own nothing, so they are of use only
// while the registry's entries and the shared headers and footers exist.
std::vector<SectionHFView> DocSectionHeaderFooterRegistry::views() const {
    std::vector<SectionHFView> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        out.push_back({e.target == SectionHFReg::ClosingSection, e.section, e.header, e.footer});
    }
    return out;
}

// The document -----------------------------------------------------------------------------------

Doc::Doc() {
    // Lengths are in twips, 1440 to the inch: the page is A4 in portrait with margins of 1 inch
    // above and below and 1.25 inches at the sides. Section breaks made by insertSectionBreakAfter
    // start from these values.
    pageSetup.pageWidth = 11906;
    pageSetup.pageHeight = 16838;
    pageSetup.marginTop = 1440;
    pageSetup.marginRight = 1800;
    pageSetup.marginBottom = 1440;
    pageSetup.marginLeft = 1800;
    pageSetup.headerDistance = 851;
    pageSetup.footerDistance = 992;
    pageSetup.gutter = 0;
    pageSetup.columns.mode = SectionColumns::SpaceOnly;
    pageSetup.columns.space = 425;
    pageSetup.sectionType = Continuous;

    defaultRunStyle.asciiTheme = "minorHAnsi";
    defaultRunStyle.eastAsiaTheme = "minorHAnsi";
    defaultRunStyle.hAnsiTheme = "minorHAnsi";
    defaultRunStyle.csTheme = "minorBidi";
    defaultRunStyle.sizePt = 11.0;
    // The three languages match what setDefaultLanguage("en-US") would set, so a document whose
    // language is not chosen behaves as US English.
    defaultRunStyle.lang = "en-US";
    defaultRunStyle.langEastAsia = "en-US";
    defaultRunStyle.langBidi = "ar-SA";

    defaultParagraphStyle.alignment = olvan::common::kAlignLeft;
    defaultParagraphStyle.autoSpaceDE = false;
    defaultParagraphStyle.autoSpaceDN = false;
    defaultParagraphStyle.widowControl = false;
    defaultParagraphStyle.overflowPunct = true;
    defaultParagraphStyle.spacingBefore = 0;
    defaultParagraphStyle.spacingAfter = 0;
    // With the Auto rule, 240 is single spacing, the value setLineSpacingLines(1) gives.
    defaultParagraphStyle.line = 240;
    defaultParagraphStyle.lineRule = LineSpacingRule::Auto;
    defaultParagraphStyle.indentLeft = 0;
    defaultParagraphStyle.indentRight = 0;
}

// Word keeps three languages per run, for Latin, East Asian and right-to-left text, and the tag
// goes into the one that fits its script while the other two get fallbacks. "ja-JP" gives en-US,
// ja-JP and ar-SA; "fr-FR" gives fr-FR, en-US and ar-SA. The part before the first hyphen decides
// and is compared in lower case as written; a tag without a hyphen is compared whole.
void Doc::setDefaultLanguage(std::string tag) {
    language = tag;
    const std::string primary = tag.substr(0, tag.find('-'));
    const bool eastAsian = primary == "zh" || primary == "ja" || primary == "ko";
    const bool bidi = primary == "ar" || primary == "he" || primary == "fa" || primary == "ur";
    defaultRunStyle.lang = (eastAsian || bidi) ? std::string("en-US") : tag;
    defaultRunStyle.langEastAsia = eastAsian ? tag : std::string("en-US");
    defaultRunStyle.langBidi = bidi ? tag : std::string("ar-SA");
}

namespace {

// Whether the frame shows nothing: no fill, no outline, and no blocks but paragraphs holding
// nothing but runs without characters or symbols and, with `marks`, bookmarks (which set it).
bool frame_shows_nothing(const TextFrame& frame, bool* marks) {
    if (!frame.fillColor.empty() || !frame.lineColor.empty()) return false;
    for (const auto& block : frame.blocks) {
        // Null blocks and nodes count as nothing and are passed over. Spaces do count as content,
        // as only a run with empty text and no symbols passes.
        if (!block) continue;
        if (block->kind() != kBlockParagraph) return false;
        for (const auto& node : static_cast<const Paragraph&>(*block).inlines) {
            if (!node) continue;
            // Without marks a bookmark falls through to the kind test below and makes the frame
            // count as showing something. With marks, the flag may be set even though a later node
            // makes the result false, so callers must look at both.
            if (marks != nullptr && (node->kind() == kInlineBookmarkStart || node->kind() == kInlineBookmarkEnd)) {
                *marks = true;
                continue;
            }
            if (node->kind() != kInlineText) return false;
            const auto& run = static_cast<const Text&>(*node);
            if (!run.text.empty() || !run.syms.empty()) return false;
        }
    }
    return true;
}

}  // namespace

bool text_frame_shows_nothing(const TextFrame& frame) { return frame_shows_nothing(frame, nullptr); }

namespace {

// How a frame's lines stand across it, when all its paragraphs agree: from its left edge (left
// set, or justified lines that end at the paragraph's end, which stay left set), centred, or from
// its right edge.
enum class FrameSetting { Mixed, Start, Centre, End };

// The first paragraph sets the expectation and the first that differs ends the search with Mixed:
// centred, then left, is Mixed. Blocks other than paragraphs have no say, and a frame without
// paragraphs counts as Start.
FrameSetting frame_setting(const TextFrame& frame) {
    std::optional<FrameSetting> setting;
    for (const auto& block : frame.blocks) {
        if (!block || block->kind() != kBlockParagraph) continue;
        const auto& paragraph = static_cast<const Paragraph&>(*block);
        FrameSetting own = FrameSetting::Start;
        switch (paragraph.style.alignment.value_or(olvan::common::kAlignLeft)) {
            case olvan::common::kAlignCenter:
                own = FrameSetting::Centre;
                break;
            case olvan::common::kAlignRight:
                own = FrameSetting::End;
                break;
            case olvan::common::kAlignJustify:
                // A reader stretches a justified line that ends at a break to the frame's width.
                if (std::any_of(paragraph.inlines.begin(), paragraph.inlines.end(),
                                [](const auto& node) { return node && node->kind() == kInlineBreak; })) {
                    return FrameSetting::Mixed;
                }
                break;
            default:
                break;
        }
        if (setting && *setting != own) return FrameSetting::Mixed;
        setting = own;
    }
    return setting.value_or(FrameSetting::Start);
}

}  // namespace

// Works out the box in which a frame's content can stand as a framed paragraph with its lines
// unmoved, or gives nothing if that cannot be done. For lines that do not wrap, the box is widened
// as far as the page allows, so that a reader whose fonts run slightly wider does not break them;
// the edge or centre the lines are set from stays fixed.
std::optional<RectEmu> framed_paragraph_box(const TextFrame& frame) {
    // DrawingML counts angles in 60000ths of a degree, so 21600000 is a full turn; whole turns are
    // as good as no rotation.
    if (frame.rotation && *frame.rotation % 21600000 != 0) return std::nullopt;
    // Frames may be given with swapped corners, and the tests below rely on x0 and y0 being the
    // smaller ones.
    RectEmu r{std::min(frame.rect.x0, frame.rect.x1), std::min(frame.rect.y0, frame.rect.y1),
              std::max(frame.rect.x0, frame.rect.x1), std::max(frame.rect.y0, frame.rect.y1)};
    const RectEmu& page = frame.page;
    // A page without a size gives nothing to measure against. Reaching past the left, top or
    // bottom edge is refused here for all frames; the right edge is left out because it depends on
    // how the lines are set.
    if (page.width() <= 0 || page.height() <= 0 || r.x0 < page.x0 || r.y0 < page.y0 || r.y1 > page.y1) {
        return std::nullopt;
    }
    const FrameSetting setting = frame.wrapText ? FrameSetting::Mixed : frame_setting(frame);
    // A reader moves a frame that reaches past the page's right edge back onto the page; lines
    // that do not wrap, set from the left, stand where they stood in a box that ends at the edge.
    if (r.x1 > page.x1 && setting != FrameSetting::Start) return std::nullopt;
    // Wrapped text breaks its lines by the width of the box, so widening would reflow it; the box
    // is returned as it is.
    if (frame.wrapText) return r;
    // Tab stops count from the box's left edge, which stays only for lines set from the left.
    if (setting != FrameSetting::Start && std::any_of(frame.blocks.begin(), frame.blocks.end(), [](const auto& block) {
            return block && block->kind() == kBlockParagraph &&
                   !static_cast<const Paragraph&>(*block).style.tabStops.empty();
        })) {
        return std::nullopt;
    }
    // The lines' height is in twips, and 635 EMU make one twip: 240 twips are 152400 EMU. The
    // minimum means the box can shrink to its lines but not grow past its own bottom.
    if (frame.linesHeight && *frame.linesHeight > 0) r.y1 = std::min(r.y1, r.y0 + *frame.linesHeight * 635);
    if (setting == FrameSetting::Centre) {
        // Both sides grow by the smaller of the two margins, which keeps the centre. On a page
        // from 0 to 1000, a box from 200 to 500 has margins of 200 and 500 and becomes 0 to 700,
        // still centred on 350.
        const int64_t room = std::max<int64_t>(0, std::min(r.x0 - page.x0, page.x1 - r.x1));
        r.x0 -= room;
        r.x1 += room;
    } else if (setting == FrameSetting::Start) {
        // Besides widening a box that ends short of the page edge, this pulls back one that ran
        // past it, the case let through above.
        r.x1 = page.x1;
    } else if (setting == FrameSetting::End) {
        r.x0 = page.x0;
    } else {
        return std::nullopt;
    }
    return r;
}

// True only when at least one bookmark was met and nothing visible was. This excludes the frames
// for which text_frame_shows_nothing is true, so a caller can drop those and still keep the
// bookmarks of these. The call must stand left of &&, because it is what sets marks.
bool text_frame_holds_only_bookmarks(const TextFrame& frame) {
    bool marks = false;
    return frame_shows_nothing(frame, &marks) && marks;
}

// Finds the paragraph by address among the top-level blocks only, not by content and not inside
// tables or frames; one that is not found puts the break at the end of the document.
SectionBreak& Doc::insertSectionBreakAfter(const Paragraph& p) {
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        // Returning at once matters, because the insertion may invalidate the iterator that drives
        // the loop.
        if (it->get() == &p) return insert_block<SectionBreak>(blocks, std::next(it), pageSetup);
    }
    return appendSectionBreak();
}

}  // namespace qeldocx::model
