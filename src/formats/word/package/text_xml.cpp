// Paragraphs, runs, fields, math, table-of-contents entries, tables and the block and inline
// dispatch of the WordprocessingML serializer.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "formats/word/package/docx_uris.h"
#include "formats/word/package/serializer.h"
#include "utils/string_utils.h"

namespace qeldocx::serialize::detail {
namespace {

using namespace qeldocx::model;
using quarnel::utils::StringUtils;

// Set-or-create of an attribute.
template <class T>
void set_attr(pugi::xml_node node, const char* name, const T& value) {
    // Looking the attribute up first lets a second write replace the value.
    // append_paragraph_spacing depends on this when it is handed a w:spacing element that already
    // carries attributes: appending blindly would give one element two attributes of the same
    // name, which is not well-formed XML.
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    if constexpr (std::is_same_v<T, std::string>) {
        a.set_value(value.c_str());
    } else {
        a.set_value(value);
    }
}

const char* on_off(bool v) { return v ? "1" : "0"; }

// Justify has no counterpart for a table's position here and is written as center. Left and the
// vertical alignments share "start". This switch and the ones below have no default case, so a
// compiler with switch warnings on can point out an enumerator that was forgotten; the return
// after the switch catches values outside the enum.
const char* table_jc(AlignmentType a) {
    switch (a) {
        case olvan::common::kAlignCenter:
        case olvan::common::kAlignJustify:
            return "center";
        case olvan::common::kAlignRight:
            return "end";
        case olvan::common::kAlignLeft:
        case olvan::common::kAlignTop:
        case olvan::common::kAlignBottom:
        case olvan::common::kAlignNone:
            return "start";
    }
    return "start";
}

const char* border_style_name(CellBorderStyle style) {
    switch (style) {
        case olvan::common::kBorderSingle:
            return "single";
        case olvan::common::kBorderDotted:
            return "dotted";
        case olvan::common::kBorderDashed:
            return "dashed";
        case olvan::common::kBorderDotDash:
            return "dotDash";
        case olvan::common::kBorderDouble:
            return "double";
        case olvan::common::kBorderWave:
            return "wave";
        case olvan::common::kBorderNone:
            return "none";
    }
    return "single";
}

// Null means that no leader is to be written; append_tab_stops and append_menu_paragraph test for
// it and leave out the w:leader attribute.
const char* leader_name(CatalogueTabType leader) {
    switch (leader) {
        case olvan::common::kLeaderNone:
            return nullptr;
        case olvan::common::kLeaderHyphen:
            return "hyphen";
        case olvan::common::kLeaderDot:
            return "dot";
        case olvan::common::kLeaderUnderscore:
            return "underscore";
        case olvan::common::kLeaderMiddleDot:
            return "middleDot";
    }
    return nullptr;
}

const char* tab_alignment_name(TabAlignment a) {
    switch (a) {
        case TabAlignment::Left:
            return "left";
        case TabAlignment::Center:
            return "center";
        case TabAlignment::Right:
            return "right";
        case TabAlignment::Decimal:
            return "decimal";
        case TabAlignment::Bar:
            return "bar";
        case TabAlignment::Clear:
            return "clear";
    }
    return "left";
}

const char* underline_name(UnderlineKind u) {
    switch (u) {
        case UnderlineKind::Single:
            return "single";
        case UnderlineKind::Words:
            return "words";
        case UnderlineKind::Double:
            return "double";
        case UnderlineKind::Thick:
            return "thick";
        case UnderlineKind::Dotted:
            return "dotted";
        case UnderlineKind::DottedHeavy:
            return "dottedHeavy";
        case UnderlineKind::Dash:
            return "dash";
        case UnderlineKind::DashedHeavy:
            return "dashedHeavy";
        case UnderlineKind::DashLong:
            return "dashLong";
        case UnderlineKind::DashLongHeavy:
            return "dashLongHeavy";
        case UnderlineKind::DotDash:
            return "dotDash";
        case UnderlineKind::DashDotHeavy:
            return "dashDotHeavy";
        case UnderlineKind::DotDotDash:
            return "dotDotDash";
        case UnderlineKind::DashDotDotHeavy:
            return "dashDotDotHeavy";
        case UnderlineKind::Wave:
            return "wave";
        case UnderlineKind::WavyHeavy:
            return "wavyHeavy";
        case UnderlineKind::WavyDouble:
            return "wavyDouble";
        case UnderlineKind::None:
            return "none";
    }
    return "single";
}

const char* vert_align_name(RunStyle::VertAlign v) {
    switch (v) {
        case RunStyle::Superscript:
            return "superscript";
        case RunStyle::Subscript:
            return "subscript";
    }
    return "subscript";
}

const char* cell_vertical_alignment_name(CellVerticalAlignment v) {
    switch (v) {
        case CellVerticalAlignment::Top:
            return "top";
        case CellVerticalAlignment::Center:
            return "center";
        case CellVerticalAlignment::Bottom:
            return "bottom";
    }
    return "top";
}

const char* cell_text_direction_name(CellTextDirection d) {
    switch (d) {
        case CellTextDirection::BtLr:
            return "btLr";
        case CellTextDirection::TbRl:
            return "tbRl";
    }
    return "tbRl";
}

const char* height_rule_name(HeightRule rule) {
    switch (rule) {
        case HeightRule::Auto:
            return "auto";
        case HeightRule::AtLeast:
            return "atLeast";
        case HeightRule::Exact:
            return "exact";
    }
    return "auto";
}

// Null stands for a cell outside a vertical merge, for which append_table writes no w:vMerge.
// "restart" begins a merged block and "continue" joins the cell to the one above it.
const char* vmerge_name(TableCell::CellVMerge v) {
    switch (v) {
        case TableCell::None:
            return nullptr;
        case TableCell::Restart:
            return "restart";
        case TableCell::Continue:
            return "continue";
    }
    return nullptr;
}

// Border sizes are stored in eighths of a point, so a width of 0.5 becomes 4. The cast cuts off
// the fraction: 0.7 gives 5.6 and is written as 5. The color loses its leading '#', because the
// attribute takes bare hex digits.
void append_border(pugi::xml_node parent, const char* name, const DocxBorder& b) {
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("w:val") = border_style_name(b.style);
    n.append_attribute("w:sz") = static_cast<int>(b.width * 8);
    n.append_attribute("w:color") = strip_hash(b.color).c_str();
}

// An optional that holds an empty string counts as not set, so callers neither write an empty
// attribute nor dereference a missing value.
bool set_nonempty(const std::optional<std::string>& v) { return v && !v->empty(); }

// Drops the bytes below 0x20 other than tab, line feed and carriage return.
std::string filter_controls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The comparison has to be unsigned. Where char is signed, the bytes of a multi-byte UTF-8
        // character are negative, would compare below 0x20 and would be dropped with the control
        // characters. As it stands "a", 0x01, "b" becomes "ab", while an accented letter keeps
        // both of its bytes.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D) out.push_back(c);
    }
    return out;
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The two forms a run is written in, behind one writer of each element (write_run_style,
// write_text_run): nodes of the part's tree, or the text the raw print makes of those nodes
// (for the main part, whose runs are most of its elements). `open` starts a child of the element
// being written, `close` ends it; values are taken up to a NUL as a node's value holds them.
class TreeOut {
public:
    // The writer holds a cursor, not a tree of its own. Each open moves it to a new child and each
    // close moves it back to the parent, so the calls must balance for later elements to land
    // under the node given here. Attributes are appended without a lookup, so a name may be
    // written once per element.
    explicit TreeOut(pugi::xml_node node) : node_(node) {}
    void open(const char* name) { node_ = node_.append_child(name); }
    void attr(const char* name, const char* value) { node_.append_attribute(name) = value; }
    void attr(const char* name, long long value) { node_.append_attribute(name) = value; }
    void text(const char* value) { node_.text().set(value); }
    void close() { node_ = node_.parent(); }

private:
    pugi::xml_node node_;
};

class TextOut {
public:
    // Holds a reference to the caller's string, which must outlive the writer, and appends to
    // whatever is already there. Reserving eight levels spares regrowth for the shallow nesting of
    // a run.
    explicit TextOut(std::string& out) : out_(out) { open_.reserve(8); }
    // Appends XML written by another TextOut as content of the element being written.
    void xml(std::string_view text) {
        end_start_tag();
        out_ += text;
    }
    void open(const char* name) {
        end_start_tag();
        out_ += '<';
        out_ += name;
        open_.push_back({name, false});
    }
    // Writes straight into the start tag, which is still unfinished at this point. All attributes
    // of an element must therefore come before its text, its children or any xml() call; after
    // those the characters would land in the content. The last argument of the escaping call is
    // true for attribute values and false for text.
    void attr(const char* name, const char* value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        quarnel::utils::ooxml::append_clean_escaped(out_, value, true);
        out_ += '"';
    }
    void attr(const char* name, long long value) { attr(name, std::to_string(value).c_str()); }
    void text(const char* value) {
        end_start_tag();
        quarnel::utils::ooxml::append_clean_escaped(out_, value, false);
    }
    // An element that never received content is closed in the short form. open("w:b") then close()
    // gives <w:b/>, while open("w:t"), text("a"), close() gives <w:t>a</w:t>. There must be an
    // open element, since back() and pop_back() are undefined on an empty vector.
    void close() {
        if (!open_.back().has_content) {
            out_ += "/>";
        } else {
            out_ += "</";
            out_ += open_.back().name;
            out_ += '>';
        }
        open_.pop_back();
    }

private:
    // The element being written gets content: its start tag ends.
    void end_start_tag() {
        // With nothing open the output is a bare fragment and there is no start tag to end; this
        // is the case for the outermost element of a run. The flag makes sure that '>' is written
        // once, however many children follow.
        if (open_.empty() || open_.back().has_content) return;
        out_ += '>';
        open_.back().has_content = true;
    }

    struct Open {
        // The pointer is kept until close() writes the end tag, so the name must live that long.
        // The callers here pass string literals.
        const char* name;
        bool has_content;
    };
    std::string& out_;
    std::vector<Open> open_;
};

// Outside a hyperlink the space attribute is written for each fragment; inside one, only when the
// fragment starts or ends with a blank, where Word would otherwise trim it. So " a" in a link gets
// the attribute and "a" does not. The empty check must come first, because front() and back() need
// at least one byte.
template <class Out>
void write_text_fragment(Out& out, const std::string& fragment, bool inHyperlink) {
    if (fragment.empty()) return;
    out.open("w:t");
    if (!inHyperlink || is_blank_byte(fragment.front()) || is_blank_byte(fragment.back())) {
        out.attr("xml:space", "preserve");
    }
    out.text(fragment.c_str());
    out.close();
}

// An element with one attribute and nothing in it.
template <class Out, class Value>
void write_valued(Out& out, const char* name, const char* attribute, const Value& value) {
    out.open(name);
    out.attr(attribute, value);
    out.close();
}

// The empty w:rPr comes before the element because run properties have to be the first child of a
// run.
void append_small_run(pugi::xml_node parent, const char* element) {
    pugi::xml_node r = parent.append_child("w:r");
    r.append_child("w:rPr");
    r.append_child(element);
}

// A line break carries no w:type, since a plain w:br already means a break within the text. Page
// and column breaks have to name their type.
void append_break_run(pugi::xml_node parent, const Break& brk) {
    pugi::xml_node r = parent.append_child("w:r");
    switch (brk.breakKind()) {
        case Break::Line:
            r.append_child("w:rPr");
            r.append_child("w:br");
            break;
        case Break::Page:
            r.append_child("w:br").append_attribute("w:type") = "page";
            break;
        case Break::Column:
            r.append_child("w:rPr");
            r.append_child("w:br").append_attribute("w:type") = "column";
            break;
    }
}

void append_bookmark_start_fixed(pugi::xml_node parent, int id, const std::string& name) {
    pugi::xml_node n = parent.append_child("w:bookmarkStart");
    n.append_attribute("w:name") = name.c_str();
    n.append_attribute("w:id") = id;
}

void append_bookmark_end(pugi::xml_node parent, int id) {
    parent.append_child("w:bookmarkEnd").append_attribute("w:id") = id;
}

// A complex field is a sequence of five runs: begin, instruction, separate, cached result, end.
// The order is what makes it a field. Word shows the cached result until it recalculates the
// field, so the result should be a plausible value and not empty.
void append_complex_field(pugi::xml_node parent, const std::string& instruction, const std::string& result,
                          const std::optional<RunStyle>& style) {
    // Each part of the field gets a run of its own with a fresh copy of the style, so the result
    // looks the same whichever of these runs Word takes the formatting from. Without a style the
    // run gets no w:rPr at all.
    auto run = [&]() {
        pugi::xml_node r = parent.append_child("w:r");
        if (style) append_run_style_rPr(r.append_child("w:rPr"), *style);
        return r;
    };
    run().append_child("w:fldChar").append_attribute("w:fldCharType") = "begin";
    pugi::xml_node instr = run().append_child("w:instrText");
    // The instruction starts and ends with spaces, which would be trimmed without this attribute.
    instr.append_attribute("xml:space") = "preserve";
    instr.text().set(instruction.c_str());
    run().append_child("w:fldChar").append_attribute("w:fldCharType") = "separate";
    run().append_child("w:t").text().set(result.c_str());
    run().append_child("w:fldChar").append_attribute("w:fldCharType") = "end";
}

// Serves both field kinds, which offer the same format, text and style members. For "PAGE" in
// lower roman the instruction becomes " PAGE  \* roman ". Formats other than the two roman ones
// add no switch, so the number then follows Word's default format for the field.
template <class Field>
void append_page_field(pugi::xml_node parent, const Field& field, const char* name) {
    std::string instruction = std::string(" ") + name + " ";
    if (field.format && (*field.format == LowerRoman || *field.format == UpperRoman)) {
        instruction += *field.format == LowerRoman ? " \\* roman " : " \\* ROMAN ";
    }
    std::string result = field.text;
    if (result.empty()) {
        result = !field.format ? "1" : *field.format == UpperRoman ? "I" : *field.format == LowerRoman ? "i" : "1";
    }
    append_complex_field(parent, instruction, result, field.style);
}

// A math run carries two property elements. The m:sty value, "i" for italic or "p" for plain
// upright, controls the slant of the math font, since math letters are italic by default; w:rPr
// carries the ordinary run formatting. Both must stand before m:t.
void append_math_argument(pugi::xml_node fraction, const char* name, const std::string& text, const RunStyle& style) {
    pugi::xml_node r = fraction.append_child(name).append_child("m:r");
    r.append_child("m:rPr").append_child("m:sty").append_attribute("m:val") = style.italic ? "i" : "p";
    append_run_style_rPr(r.append_child("w:rPr"), style);
    pugi::xml_node t = r.append_child("m:t");
    t.append_attribute("xml:space") = "preserve";
    t.text().set(text.c_str());
}

void append_math_fraction_inline(pugi::xml_node parent, const MathFraction& f) {
    pugi::xml_node math = parent.append_child("m:oMath");
    // The container is where the fraction goes: directly into the math element, or into the m:e
    // argument of a delimiter. Brackets are written only when both characters are present; with
    // just one of them the fraction stands bare.
    pugi::xml_node container = math;
    if (!f.beginChar.empty() && !f.endChar.empty()) {
        pugi::xml_node d = math.append_child("m:d");
        pugi::xml_node dPr = d.append_child("m:dPr");
        dPr.append_child("m:begChr").append_attribute("m:val") = f.beginChar.c_str();
        dPr.append_child("m:endChr").append_attribute("m:val") = f.endChar.c_str();
        container = d.append_child("m:e");
    }
    pugi::xml_node frac = container.append_child("m:f");
    frac.append_child("m:fPr").append_child("m:type").append_attribute("m:val") = "bar";
    append_math_argument(frac, "m:num", f.numerator, f.style);
    append_math_argument(frac, "m:den", f.denominator, f.style);
}

// A hyperlink: internal links jump to a bookmark; external ones get a relationship, but only for
// a web or mail address: any other target (a script, a local file) is written as plain text.
void append_hyperlink_inline(EmitContext& ctx, pugi::xml_node parent, const Hyperlink& link) {
    // As long as the link is neither internal nor accepted as external, the holder stays the
    // parent itself. The children are then written as ordinary inline content, so the visible text
    // survives without a link.
    pugi::xml_node holder = parent;
    const bool internal = link.linkKind == Hyperlink::Internal;
    const bool external = link.linkKind == Hyperlink::External && StringUtils::is_safe_link_target(link.target);
    if (internal) {
        holder = parent.append_child("w:hyperlink");
        holder.append_attribute("w:history") = "true";
        holder.append_attribute("w:anchor") = link.target.c_str();
    } else if (external) {
        holder = parent.append_child("w:hyperlink");
        // Takes the next number from a counter shared through the context and advances it: at 7
        // the link gets "rId7" and the counter moves to 8. The relationship is added to the part
        // being written, because an r:id is looked up among the relationships of the part that
        // contains it.
        const std::string id = relationship_id((*ctx.next_relationship_number)++);
        holder.append_attribute("r:id") = id.c_str();
        ctx.package->addPartRelationship(*ctx.partName,
                                         opc::Relationship{id, uri::rel::kHyperlink, link.target, opc::External});
    }
    for (const auto& child : link.children) {
        if (!child || child->kind() == kInlineHyperlink) continue;  // no links inside links
        // The holder is passed as parent, and the text writers look at its name: runs inside a
        // w:hyperlink follow the narrower rule for xml:space.
        append_inline_node(ctx, holder, *child);
    }
}

void append_bookmark_inline(EmitContext& ctx, pugi::xml_node parent, const Bookmark& bookmark) {
    // The id is taken before the children are written, so a nested bookmark draws a later one.
    // With the counter at 5, the outer bookmark uses 5 and the inner 6, and each end repeats the
    // id of its own start. The markers are empty elements, so the children are written between
    // them as siblings, not inside.
    const int id = (*ctx.next_bookmark_id)++;
    append_bookmark_start_fixed(parent, id, bookmark.name);
    for (const auto& child : bookmark.children) {
        if (child) append_inline_node(ctx, parent, *child);
    }
    append_bookmark_end(parent, id);
}

// A run written without splitting tabs or soft hyphens (table-of-contents entries).
void append_legacy_text_run(pugi::xml_node parent, const Text& text) {
    pugi::xml_node r = parent.append_child("w:r");
    append_run_style_rPr(r.append_child("w:rPr"), text.style);
    const std::string filtered = filter_controls(text.text);
    // A tab character becomes a tab element: Word reads a tab inside w:t as a plain space.
    std::size_t from = 0;
    // The minimum turns "not found" into the text length, so the last stretch is handled like the
    // others and from then passes the end. Without it, tab + 1 would wrap to 0 and the loop would
    // not stop. For "1\tIntro" (7 bytes) the steps are text "1", a tab, text "Intro", then from is
    // 8 and the loop ends. An empty text leaves a run with properties only.
    while (from <= filtered.size()) {
        const std::size_t tab = std::min(filtered.find('\t', from), filtered.size());
        if (tab > from) {
            pugi::xml_node t = r.append_child("w:t");
            t.append_attribute("xml:space") = "preserve";
            t.text().set(filtered.substr(from, tab - from).c_str());
        }
        if (tab < filtered.size()) r.append_child("w:tab");
        from = tab + 1;
    }
}

// A disabled border writes nothing, which leaves the side to whatever the enclosing style says. An
// enabled border of style none is written out as "none".
void append_cell_border(pugi::xml_node parent, const char* name, const DocxBorder& b) {
    if (b.enabled) append_border(parent, name, b);
}

}  // namespace

// Removes a single leading '#', so "#FF0000" becomes "FF0000". A value without it, such as "auto",
// passes through unchanged.
std::string strip_hash(const std::string& color) {
    return (!color.empty() && color[0] == '#') ? color.substr(1) : color;
}

std::string relationship_id(int32_t n) { return "rId" + std::to_string(n); }

const char* line_spacing_rule_name(LineSpacingRule rule) {
    switch (rule) {
        case LineSpacingRule::Auto:
            return "auto";
        case LineSpacingRule::Exact:
            return "exact";
        case LineSpacingRule::AtLeast:
            return "atLeast";
    }
    return "auto";
}

// Dispatch -----------------------------------------------------------------------------------------

void append_inline_node(EmitContext& ctx, pugi::xml_node parent, const InlineNode& node) {
    // The node is used as the class of its kind only when it is one.
    switch (node.kind()) {
        case kInlineText:
            if (auto* n = dynamic_cast<const Text*>(&node)) {
                // Both branches produce the same run through write_text_run; the flag only decides
                // whether it becomes tree nodes or XML text added to the parent in one piece.
                if (ctx.raw_runs) {
                    append_raw_text_run(parent, *n);
                } else {
                    append_text_run(parent, *n);
                }
            }
            break;
        case kInlineSoftHyphen:
            append_small_run(parent, "w:softHyphen");
            break;
        case kInlineBreak:
            if (auto* n = dynamic_cast<const Break*>(&node)) append_break_run(parent, *n);
            break;
        case kInlineTab:
            append_small_run(parent, "w:tab");
            break;
        case kInlineHyperlink:
            if (auto* n = dynamic_cast<const Hyperlink*>(&node)) append_hyperlink_inline(ctx, parent, *n);
            break;
        case kInlineBookmark:
            if (auto* n = dynamic_cast<const Bookmark*>(&node)) append_bookmark_inline(ctx, parent, *n);
            break;
        case kInlineBookmarkStart:
            // These markers come with their own ids from the model and do not draw from the
            // context's counter. Start and end are separate nodes here, possibly in different
            // paragraphs, so the stored id is what pairs them.
            if (auto* n = dynamic_cast<const BookmarkStart*>(&node)) {
                append_bookmark_start_fixed(parent, n->id, n->name);
            }
            break;
        case kInlineBookmarkEnd:
            if (auto* n = dynamic_cast<const BookmarkEnd*>(&node)) append_bookmark_end(parent, n->id);
            break;
        case kInlinePageNumber:
            if (auto* n = dynamic_cast<const PageNumber*>(&node)) append_page_field(parent, *n, "PAGE");
            break;
        case kInlineNumPages:
            if (auto* n = dynamic_cast<const NumPages*>(&node)) append_page_field(parent, *n, "NUMPAGES");
            break;
        case kInlineImage:
            if (auto* n = dynamic_cast<const Image*>(&node)) append_image_inline(ctx, parent, *n);
            break;
        case kInlineShape:
            if (auto* n = dynamic_cast<const Shape*>(&node)) append_shape_inline(ctx, parent, *n);
            break;
        case kInlineTextFrame:
            if (auto* n = dynamic_cast<const TextFrame*>(&node)) append_text_frame_inline(ctx, parent, *n);
            break;
        case kInlineDrawingPathGroup:
            // Reached from containers such as hyperlinks and bookmarks. append_paragraph takes
            // these groups out before dispatching, so that neighbours can be written together.
            if (auto* n = dynamic_cast<const DrawingPathGroup*>(&node)) {
                append_drawing_path_group_inline(ctx, parent, *n);
            }
            break;
        case kInlineDrawingGroup:
            if (auto* n = dynamic_cast<const DrawingGroup*>(&node)) {
                append_drawing_group_inline(ctx, parent, *n);
            }
            break;
        case kInlineVmlPathShape:
            if (auto* n = dynamic_cast<const VmlPathShape*>(&node)) {
                append_vml_path_shape_inline(ctx, parent, *n);
            }
            break;
        case kInlineMathFraction:
            if (auto* n = dynamic_cast<const MathFraction*>(&node)) append_math_fraction_inline(parent, *n);
            break;
    }
}

// Writes the block only if its kind is enabled in the mask, and returns true only when something
// was written. Callers can rely on the result: append_table uses it to decide whether a cell still
// needs a paragraph. Contents tables and section breaks are refused whatever the mask says.
bool append_supported_flow_block(EmitContext& ctx, pugi::xml_node parent, const BlockNode& block, uint32_t mask) {
    switch (block.kind()) {
        case kBlockParagraph:
            if (!(mask & kEmitParagraphs)) return false;
            if (auto* p = dynamic_cast<const Paragraph*>(&block)) {
                append_paragraph(ctx, parent, *p);
                return true;
            }
            return false;
        case kBlockMenuParagraph:
            if (!(mask & kEmitMenuParagraphs)) return false;
            if (auto* m = dynamic_cast<const MenuParagraph*>(&block)) {
                append_menu_paragraph(ctx, parent, *m);
                return true;
            }
            return false;
        case kBlockTable:
            if (!(mask & kEmitTables)) return false;
            if (auto* t = dynamic_cast<const Table*>(&block)) {
                append_table(ctx, parent, *t);
                return true;
            }
            return false;
        case kBlockTableOfContentSDT:
        case kBlockSectionBreak:
            return false;
    }
    return false;
}

// Paragraphs -------------------------------------------------------------------------------------

void append_tab_stops(pugi::xml_node pPr, const std::vector<TabStop>& stops) {
    pugi::xml_node tabs = pPr.append_child("w:tabs");
    for (const auto& stop : stops) {
        pugi::xml_node tab = tabs.append_child("w:tab");
        tab.append_attribute("w:pos") = stop.position;
        tab.append_attribute("w:val") = tab_alignment_name(stop.alignment);
        if (const char* leader = leader_name(stop.leader)) tab.append_attribute("w:leader") = leader;
    }
}

// The values "start" and "end" follow the reading direction of the paragraph, unlike left and
// right. Justified text is called "both" in this format. The vertical alignments have no meaning
// for a paragraph and fall back to "start".
const char* paragraph_jc(AlignmentType a) {
    switch (a) {
        case olvan::common::kAlignCenter:
            return "center";
        case olvan::common::kAlignRight:
            return "end";
        case olvan::common::kAlignJustify:
            return "both";
        case olvan::common::kAlignLeft:
        case olvan::common::kAlignTop:
        case olvan::common::kAlignBottom:
        case olvan::common::kAlignNone:
            return "start";
    }
    return "start";
}

// Writes into the given w:spacing element when there is one and creates it otherwise; a null
// handle means that none exists yet. Returning early when no member is set avoids an empty
// element. The numbers are written as the model holds them, without conversion, and the
// autospacing attributes appear only when the setting is true.
void append_paragraph_spacing(pugi::xml_node pPr, const ParagraphStyle& s, pugi::xml_node spacing) {
    if (!(s.spacingBefore || s.spacingAfter || s.beforeAutospacing || s.afterAutospacing || s.beforeLines ||
          s.afterLines || s.line || s.lineRule)) {
        return;
    }
    pugi::xml_node sp = spacing ? spacing : pPr.append_child("w:spacing");
    if (s.lineRule) set_attr(sp, "w:lineRule", line_spacing_rule_name(*s.lineRule));
    if (s.line) set_attr(sp, "w:line", *s.line);
    if (s.spacingBefore) set_attr(sp, "w:before", *s.spacingBefore);
    if (s.spacingAfter) set_attr(sp, "w:after", *s.spacingAfter);
    if (s.beforeAutospacing && *s.beforeAutospacing) set_attr(sp, "w:beforeAutospacing", "true");
    if (s.afterAutospacing && *s.afterAutospacing) set_attr(sp, "w:afterAutospacing", "true");
    if (s.beforeLines) set_attr(sp, "w:beforeLines", *s.beforeLines);
    if (s.afterLines) set_attr(sp, "w:afterLines", *s.afterLines);
}

// Fills an existing w:pPr, so it can be run twice on one element with different paragraphs, as the
// header and footer code does. The spacing handle lets the second pass update the first one's
// element. Children are appended in the order of this code, not of the schema (w:pBdr follows
// w:rPr, for instance), and so depend on the reordering at save that the note at write_run_style
// mentions.
void append_paragraph_pPr(pugi::xml_node pPr, const Paragraph& paragraph, pugi::xml_node spacing) {
    const ParagraphStyle& s = paragraph.style;
    if (s.styleId) pPr.append_child("w:pStyle").append_attribute("w:val") = s.styleId->c_str();
    if (s.autoSpaceDE) pPr.append_child("w:autoSpaceDE").append_attribute("w:val") = on_off(*s.autoSpaceDE);
    if (s.autoSpaceDN) pPr.append_child("w:autoSpaceDN").append_attribute("w:val") = on_off(*s.autoSpaceDN);
    if (s.widowControl) pPr.append_child("w:widowControl").append_attribute("w:val") = on_off(*s.widowControl);
    if (s.overflowPunct) pPr.append_child("w:overflowPunct").append_attribute("w:val") = on_off(*s.overflowPunct);
    // The bare element already means "on", so no value is written.
    if (s.pageBreakBefore) pPr.append_child("w:pageBreakBefore");
    if (s.alignment) pPr.append_child("w:jc").append_attribute("w:val") = paragraph_jc(*s.alignment);
    append_paragraph_spacing(pPr, s, spacing);
    if (s.indentLeft || s.indentRight || s.firstLine || s.hanging || s.leftChars || s.rightChars || s.firstLineChars ||
        s.hangingChars) {
        pugi::xml_node ind = pPr.append_child("w:ind");
        if (s.indentLeft) ind.append_attribute("w:left") = *s.indentLeft;
        if (s.indentRight) ind.append_attribute("w:right") = *s.indentRight;
        if (s.firstLine) ind.append_attribute("w:firstLine") = *s.firstLine;
        if (s.hanging) ind.append_attribute("w:hanging") = *s.hanging;
        if (s.leftChars) ind.append_attribute("w:leftChars") = *s.leftChars;
        if (s.rightChars) ind.append_attribute("w:rightChars") = *s.rightChars;
        if (s.firstLineChars) ind.append_attribute("w:firstLineChars") = *s.firstLineChars;
        if (s.hangingChars) ind.append_attribute("w:hangingChars") = *s.hangingChars;
    }
    if (paragraph.numbering) {
        pugi::xml_node numPr = pPr.append_child("w:numPr");
        numPr.append_child("w:ilvl").append_attribute("w:val") = paragraph.numbering->ilvl;
        numPr.append_child("w:numId").append_attribute("w:val") = paragraph.numbering->numId;
    }
    if (!s.tabStops.empty()) append_tab_stops(pPr, s.tabStops);
    if (s.runStyle) {
        // This w:rPr formats the paragraph mark, not the text of the paragraph. write_run_style
        // emits only w:sz, so the size for complex scripts is added here in the same half-point
        // unit: 10.5 points becomes 21.
        pugi::xml_node rPr = pPr.append_child("w:rPr");
        append_run_style_rPr(rPr, *s.runStyle);
        if (s.runStyle->sizePt) {
            rPr.append_child("w:szCs").append_attribute("w:val") =
                static_cast<int>(std::round(*s.runStyle->sizePt * 2));
        }
    }
    if (s.borderTop.enabled || s.borderBottom.enabled || s.borderLeft.enabled || s.borderRight.enabled) {
        pugi::xml_node pBdr = pPr.append_child("w:pBdr");
        append_cell_border(pBdr, "w:top", s.borderTop);
        append_cell_border(pBdr, "w:bottom", s.borderBottom);
        append_cell_border(pBdr, "w:left", s.borderLeft);
        append_cell_border(pBdr, "w:right", s.borderRight);
    }
}

namespace {

// The children of a run's w:rPr, in the schema's sequence (the part is put in order again when
// it is saved; raw runs rely on this order being the schema's already).
template <class Out>
void write_run_style(Out& out, const RunStyle& s) {
    // A single theme or hint is enough to open the element. An ASCII face also fills the slots
    // that name no face of their own: with ASCII "Arial" and East Asian "SimSun", w:hAnsi and w:cs
    // become "Arial" and w:eastAsia becomes "SimSun". Without an ASCII face only the slots that
    // have a face are written.
    if (s.asciiFont || s.eastAsiaFont || s.hAnsiFont || s.csFont || s.asciiTheme || s.eastAsiaTheme || s.hAnsiTheme ||
        s.csTheme || s.hint) {
        out.open("w:rFonts");
        auto font = [](const std::string& name) { return StringUtils::str_to_u8str(name); };
        // Most runs name one face in every slot: the ASCII name is converted once and stands in
        // for every slot that names the same face or none of its own.
        const std::string ascii = s.asciiFont ? font(*s.asciiFont) : std::string();
        std::string other;
        auto slot = [&](const std::optional<std::string>& own) -> const char* {
            if (!own || (s.asciiFont && *own == *s.asciiFont)) return ascii.c_str();
            // The returned pointer refers to this shared buffer and is valid only until the next
            // call of slot, so each result has to be written before another one is asked for.
            other = font(*own);
            return other.c_str();
        };
        if (s.asciiFont) out.attr("w:ascii", ascii.c_str());
        if (!s.omitEastAsiaFont && (s.eastAsiaFont || s.asciiFont)) out.attr("w:eastAsia", slot(s.eastAsiaFont));
        if (s.hAnsiFont || s.asciiFont) out.attr("w:hAnsi", slot(s.hAnsiFont));
        if (s.csFont || s.asciiFont) out.attr("w:cs", slot(s.csFont));
        if (s.hint) out.attr("w:hint", font(*s.hint).c_str());
        if (s.csTheme) out.attr("w:cstheme", s.csTheme->c_str());
        if (s.hAnsiTheme) out.attr("w:hAnsiTheme", s.hAnsiTheme->c_str());
        if (s.eastAsiaTheme) out.attr("w:eastAsiaTheme", s.eastAsiaTheme->c_str());
        if (s.asciiTheme) out.attr("w:asciiTheme", s.asciiTheme->c_str());
        out.close();
    }
    // Three outcomes: bold on, bold explicitly off with "0", or no statement. The explicit zero
    // overrides bold inherited from a paragraph or character style; leaving the element out lets
    // the inherited weight through. Italic below works the same way.
    if (s.bold) {
        out.open("w:b");
        out.close();
    } else if (s.statesPlainWeightAndSlant) {
        write_valued(out, "w:b", "w:val", "0");
    }
    if (s.italic) {
        out.open("w:i");
        out.close();
    } else if (s.statesPlainWeightAndSlant) {
        write_valued(out, "w:i", "w:val", "0");
    }
    if (s.strike) write_valued(out, "w:strike", "w:val", "true");
    // The stripped string is a temporary, but it lives until the end of the full expression, so
    // its pointer holds for the whole write_valued call. Keeping that pointer in a variable first
    // would leave it dangling.
    if (set_nonempty(s.color)) write_valued(out, "w:color", "w:val", strip_hash(*s.color).c_str());
    if (s.characterSpacing) write_valued(out, "w:spacing", "w:val", static_cast<long long>(*s.characterSpacing));
    // A scale of 100 percent is the normal width and needs no element.
    if (s.characterScale && *s.characterScale != 100) {
        write_valued(out, "w:w", "w:val", static_cast<long long>(*s.characterScale));
    }
    if (s.position) write_valued(out, "w:position", "w:val", static_cast<long long>(*s.position));
    // Font sizes are stored in half-points and rounded to the nearest one: 12 points gives 24,
    // 10.5 gives 21.
    if (s.sizePt)
        write_valued(out, "w:sz", "w:val", static_cast<long long>(static_cast<int>(std::round(*s.sizePt * 2))));
    if (s.highlight || s.highlightColor) {
        // A named highlight color wins; the plain highlight setting alone means yellow.
        write_valued(out, "w:highlight", "w:val", s.highlightColor ? s.highlightColor->c_str() : "yellow");
    }
    // A type or a color alone is enough to underline the text. Without a type the line is single,
    // because the color needs a w:val beside it to have an effect.
    if (s.underline || s.underlineType || s.underlineColor) {
        out.open("w:u");
        out.attr("w:val", underline_name(s.underlineType.value_or(UnderlineKind::Single)));
        if (s.underlineColor) out.attr("w:color", strip_hash(*s.underlineColor).c_str());
        out.close();
    }
    if (set_nonempty(s.shadingFill)) {
        out.open("w:shd");
        // The "clear" pattern draws no foreground over the cell of each character, so just the
        // fill color shows.
        out.attr("w:val", "clear");
        out.attr("w:color", "auto");
        out.attr("w:fill", strip_hash(*s.shadingFill).c_str());
        out.close();
    }
    if (s.vertAlign) write_valued(out, "w:vertAlign", "w:val", vert_align_name(*s.vertAlign));
    if (set_nonempty(s.lang) || set_nonempty(s.langEastAsia) || set_nonempty(s.langBidi)) {
        out.open("w:lang");
        if (set_nonempty(s.lang)) out.attr("w:val", s.lang->c_str());
        if (set_nonempty(s.langBidi)) out.attr("w:bidi", s.langBidi->c_str());
        if (set_nonempty(s.langEastAsia)) out.attr("w:eastAsia", s.langEastAsia->c_str());
        out.close();
    }
    // Transparency is written as a text fill and stores the complement of the opacity in steps of
    // 1/100000: opacity 0.25 gives 0.75 and is written as 75000, and a negative opacity counts as
    // fully transparent with 100000. From 0.999 upwards the text is taken as opaque and nothing is
    // written.
    if (s.opacity && !std::isnan(*s.opacity) && *s.opacity < 0.999) {
        const double alpha = *s.opacity < 0 ? 1.0 : (*s.opacity > 1 ? 0.0 : 1.0 - *s.opacity);
        out.open("w14:textFill");
        out.open("w14:solidFill");
        out.open("w14:srgbClr");
        // The fill replaces the normal text color, so it has to repeat the run's color; black is
        // used when the run has none. The attribute must be written before the w14:alpha child,
        // because TextOut ends the start tag as soon as a child opens.
        out.attr("w14:val", set_nonempty(s.color) ? strip_hash(*s.color).c_str() : "000000");
        write_valued(out, "w14:alpha", "w14:val", static_cast<long long>(std::llround(alpha * 100000)));
        out.close();
        out.close();
        out.close();
    }
}

// The type of the writer selects the overload: tree output builds the nodes directly, while text
// output takes the finished w:rPr from a cache.
void write_run_properties(TreeOut& out, const RunStyle& style) {
    out.open("w:rPr");
    write_run_style(out, style);
    out.close();
}

// The w:rPr text of the last few run styles: the runs of a part mostly take turns among a few.
class RunPropertiesCache {
public:
    // Returns the serialized w:rPr for a style, writing it only on a miss. A hit requires equality
    // of RunStyle, so each member that write_run_style reads must take part in that comparison;
    // otherwise one style would get the text of another. The reference is good only until the next
    // call, which may grow the vector or overwrite the entry.
    const std::string& text_of(const RunStyle& style) {
        // The style of the run before is the likeliest.
        if (last_ < entries_.size() && entries_[last_].style == style) return entries_[last_].text;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i != last_ && entries_[i].style == style) {
                last_ = i;
                return entries_[i].text;
            }
        }
        // Until eight entries exist, a new one is appended. After that the entries are replaced in
        // turn: the first miss on a full cache overwrites entry 0, the next one entry 1, and after
        // entry 7 it starts over. The new entry also becomes the one tested first. The slot must
        // be chosen before emplace_back changes the size.
        last_ = entries_.size() < kSize ? entries_.size() : next_++ % kSize;
        Entry& e = entries_.size() < kSize ? entries_.emplace_back() : entries_[last_];
        e.style = style;
        e.text.clear();
        TextOut out(e.text);
        write_run_properties_of(out, style);
        return e.text;
    }

private:
    // Writes the element directly. The write_run_properties overload for TextOut cannot be used
    // for this, because it asks the cache itself.
    static void write_run_properties_of(TextOut& out, const RunStyle& style) {
        out.open("w:rPr");
        write_run_style(out, style);
        out.close();
    }
    static constexpr std::size_t kSize = 8;
    struct Entry {
        RunStyle style;
        std::string text;
    };
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    std::size_t last_ = 0;
};

void write_run_properties(TextOut& out, const RunStyle& style) {
    // One cache per thread, so no locking is needed. It outlives the part being written, which is
    // harmless as long as the text depends on nothing but the style.
    thread_local RunPropertiesCache cache;
    out.xml(cache.text_of(style));
}

// Writes one run: properties first, then the text cut into w:t pieces at tabs and soft hyphens,
// then the symbols. "ab", a soft hyphen, "c", a tab and "d" come out as w:t "ab", w:softHyphen,
// w:t "c", w:tab, w:t "d". The pending fragment is flushed before each special element, which
// keeps the reading order.
template <class Out>
void write_text_run(Out& out, const Text& text, bool inHyperlink) {
    out.open("w:r");
    write_run_properties(out, text.style);
    const std::string filtered = filter_controls(text.text);
    if (!filtered.empty()) {
        std::string fragment;
        for (std::size_t i = 0; i < filtered.size(); ++i) {
            const char c = filtered[i];
            if (c == '\t') {
                write_text_fragment(out, fragment, inHyperlink);
                fragment.clear();
                out.open("w:tab");
                out.close();
            } else if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < filtered.size() &&
                       static_cast<unsigned char>(filtered[i + 1]) == 0xAD) {
                write_text_fragment(out, fragment, inHyperlink);
                fragment.clear();
                out.open("w:softHyphen");
                out.close();
                // The soft hyphen U+00AD is the two bytes C2 AD in UTF-8, so the second byte must
                // be skipped too. The length test in the condition keeps a C2 at the very end from
                // reading past the text; that byte stays in the fragment.
                ++i;
            } else {
                fragment.push_back(c);
            }
        }
        // The loop flushes only at special characters, so the text after the last one is still
        // pending here. If nothing is left, the fragment writer returns without output.
        write_text_fragment(out, fragment, inHyperlink);
    }
    // Symbols are kept apart from the text, so they follow all of it, in their stored order.
    for (const auto& sym : text.syms) {
        out.open("w:sym");
        out.attr("w:font", StringUtils::str_to_u8str(sym.font).c_str());
        out.attr("w:char", sym.charCode.c_str());
        out.close();
    }
    out.close();
}

}  // namespace

void append_run_style_rPr(pugi::xml_node rPr, const RunStyle& s) {
    TreeOut out(rPr);
    write_run_style(out, s);
}

void append_text_run(pugi::xml_node parent, const Text& text) {
    TreeOut out(parent);
    // The name of the parent is how the run learns that it stands in a hyperlink. Runs in a
    // bookmark within a link are covered as well, since bookmarks pass their own parent on.
    write_text_run(out, text, std::string_view(parent.name()) == "w:hyperlink");
}

void append_raw_text_run(pugi::xml_node parent, const Text& text) {
    // The buffer is reused by later calls on the same thread, and clear() usually keeps its
    // memory, so a long part does not allocate for every run. Nothing may hold a pointer into it
    // beyond this call.
    thread_local std::string xml;
    xml.clear();
    TextOut out(xml);
    write_text_run(out, text, std::string_view(parent.name()) == "w:hyperlink");
    quarnel::utils::ooxml::append_raw_xml(parent, xml.c_str());
}

void append_paragraph(EmitContext& ctx, pugi::xml_node parent, const Paragraph& paragraph) {
    pugi::xml_node p = parent.append_child("w:p");
    append_paragraph_pPr(p.append_child("w:pPr"), paragraph, pugi::xml_node());
    // Adjacent drawing groups are collected and written with one call. For group, group, text,
    // group the output is the first two together, then the text, then the last alone. The pointers
    // borrow from the paragraph's inlines and are used only within this call.
    std::vector<const DrawingPathGroup*> drawings;
    pugi::xml_node last_framePr;
    for (const auto& node : paragraph.inlines) {
        if (!node) continue;
        if (node->kind() == kInlineDrawingPathGroup) {
            if (auto* n = dynamic_cast<const DrawingPathGroup*>(node.get())) drawings.push_back(n);
            continue;
        }
        // Flushing before the next inline is handled keeps the drawings ahead of it in the
        // document order. Null entries are skipped earlier, so they do not split a sequence of
        // groups.
        if (!drawings.empty()) append_drawing_path_groups_inline(ctx, p, drawings);
        drawings.clear();
        if (node->kind() == kInlineTextFrame) {
            const auto& frame = static_cast<const TextFrame&>(*node);
            // A text frame may be left out, reduced to its bookmarks, or written as framed
            // paragraphs. With any other road it falls through to append_inline_node and becomes
            // an inline frame.
            const TextFrameRoad road = text_frame_road(ctx, parent, frame);
            if (road == TextFrameRoad::LeftOut) continue;
            if (road == TextFrameRoad::BookmarksInParagraph) {
                append_text_frame_bookmarks(ctx, p, frame);
                continue;
            }
            if (road == TextFrameRoad::FramedParagraphs) {
                // The handle returned for one frame is passed in with the next one, so consecutive
                // calls can refer to the previous frame. It is null for the first frame of the
                // paragraph.
                last_framePr = append_framed_paragraphs(ctx, parent, p, frame, last_framePr);
                continue;
            }
        }
        append_inline_node(ctx, p, *node);
    }
    // Groups at the end of the paragraph have no following inline to trigger the flush.
    if (!drawings.empty()) append_drawing_path_groups_inline(ctx, p, drawings);
}

// Only the properties of the template are written, not its inlines. The new paragraph is returned
// so that the caller can add content to it.
pugi::xml_node append_header_footer_template_paragraph(pugi::xml_node parent, const Paragraph& templ) {
    pugi::xml_node p = parent.append_child("w:p");
    append_paragraph_pPr(p.append_child("w:pPr"), templ, pugi::xml_node());
    return p;
}

void append_header_footer_first_paragraph(EmitContext& ctx, pugi::xml_node parent, const Paragraph& templ,
                                          const Paragraph& first) {
    pugi::xml_node p = append_header_footer_template_paragraph(parent, templ);
    pugi::xml_node pPr = p.child("w:pPr");
    // The second pass lays the first paragraph's properties over the template's. Handing over the
    // existing w:spacing merges the two: a template with before 100 and after 50, combined with
    // after 80, ends with before 100 and after 80. If the template wrote no spacing, the lookup
    // yields a null handle and a new element is created.
    append_paragraph_pPr(pPr, first, pPr.child("w:spacing"));
    for (const auto& node : first.inlines) {
        if (node) append_inline_node(ctx, p, *node);
    }
}

// The reduced form for contents entries: first-line, hanging and character-based indents are not
// written.
void append_basic_spacing_and_indent(pugi::xml_node pPr, const ParagraphStyle& s) {
    append_paragraph_spacing(pPr, s, pugi::xml_node());
    if (s.indentLeft || s.indentRight) {
        pugi::xml_node ind = pPr.append_child("w:ind");
        if (s.indentLeft) ind.append_attribute("w:left") = *s.indentLeft;
        if (s.indentRight) ind.append_attribute("w:right") = *s.indentRight;
    }
}

// Table-of-contents entries ----------------------------------------------------------------------

void append_menu_paragraph(EmitContext& ctx, pugi::xml_node parent, const MenuParagraph& entry) {
    pugi::xml_node p = parent.append_child("w:p");
    pugi::xml_node pPr = p.append_child("w:pPr");
    const ParagraphStyle& s = entry.style;
    if (s.styleId) pPr.append_child("w:pStyle").append_attribute("w:val") = s.styleId->c_str();
    if (s.autoSpaceDE) pPr.append_child("w:autoSpaceDE").append_attribute("w:val") = on_off(*s.autoSpaceDE);
    if (s.autoSpaceDN) pPr.append_child("w:autoSpaceDN").append_attribute("w:val") = on_off(*s.autoSpaceDN);
    if (s.alignment) pPr.append_child("w:jc").append_attribute("w:val") = paragraph_jc(*s.alignment);
    append_basic_spacing_and_indent(pPr, s);
    pugi::xml_node tabs = pPr.append_child("w:tabs");
    for (int32_t stop : entry.titleTabStops) {
        // Title stops count only strictly between zero and the page number's stop. With
        // tabPosition 9000, the stops 0, 400 and 9000 leave just 400. A stop at or beyond that
        // position could catch the tab that should lead to the page number.
        if (stop <= 0 || stop >= entry.tabPosition) continue;
        pugi::xml_node left = tabs.append_child("w:tab");
        left.append_attribute("w:pos") = stop;
        left.append_attribute("w:val") = "left";
    }
    pugi::xml_node tab = tabs.append_child("w:tab");
    tab.append_attribute("w:pos") = entry.tabPosition;
    if (const char* leader = leader_name(entry.tabLeader)) tab.append_attribute("w:leader") = leader;
    tab.append_attribute("w:val") = tab_alignment_name(entry.tabAlignment);

    pugi::xml_node link = p.append_child("w:hyperlink");
    link.append_attribute("w:history") = "true";
    link.append_attribute("w:anchor") = entry.anchor.c_str();
    // The title comes from the first source that has entries: the ordered inlines, which may be of
    // different kinds, then the plain text runs. With neither, an empty run keeps the link from
    // starting with the tab run.
    if (!entry.orderedTitle.empty()) {
        for (const auto& item : entry.orderedTitle) {
            if (item) append_inline_node(ctx, link, *item);
        }
    } else if (!entry.titleRuns.empty()) {
        for (const auto& run : entry.titleRuns) {
            if (run) append_legacy_text_run(link, *run);
        }
    } else {
        link.append_child("w:r").append_child("w:rPr");
    }
    // The tab run comes after the title and inside the link, so the leader line can be clicked as
    // well. The page number below goes into the paragraph itself, outside the link.
    pugi::xml_node tabRun = link.append_child("w:r");
    append_run_style_rPr(tabRun.append_child("w:rPr"), entry.tabRunStyle);
    tabRun.append_child("w:tab");
    append_legacy_text_run(p, entry.pageRun);
}

// Tables -----------------------------------------------------------------------------------------

void append_table(EmitContext& ctx, pugi::xml_node parent, const Table& table) {
    pugi::xml_node tbl = parent.append_child("w:tbl");
    pugi::xml_node tblPr = tbl.append_child("w:tblPr");
    // The two arrays are parallel: the border at an index is written under the name at the same
    // index, so both must change together. The w:tblBorders element is created only if at least
    // one border is enabled.
    const DocxBorder* borders[] = {&table.topBorder,   &table.bottomBorder,  &table.leftBorder,
                                   &table.rightBorder, &table.insideHBorder, &table.insideVBorder};
    const char* names[] = {"w:top", "w:bottom", "w:left", "w:right", "w:insideH", "w:insideV"};
    bool anyBorder = false;
    for (const auto* b : borders) anyBorder = anyBorder || b->enabled;
    if (anyBorder) {
        pugi::xml_node tblBorders = tblPr.append_child("w:tblBorders");
        for (int i = 0; i < 6; ++i) append_cell_border(tblBorders, names[i], *borders[i]);
    }
    pugi::xml_node tblW = tblPr.append_child("w:tblW");
    tblW.append_attribute("w:w") = table.width;
    tblW.append_attribute("w:type") = table.widthType.c_str();
    if (table.fixedLayout) tblPr.append_child("w:tblLayout").append_attribute("w:type") = "fixed";
    if (table.cellMarginTop || table.cellMarginBottom || table.cellMarginLeft || table.cellMarginRight) {
        pugi::xml_node mar = tblPr.append_child("w:tblCellMar");
        // Writes one side of the cell margins and skips a side that is not set. The value is a
        // pair of amount and unit type. Left and right are written as start and end, the names
        // that follow the table's direction.
        auto margin = [&](const char* name, const std::optional<WidthValue>& v) {
            if (!v) return;
            pugi::xml_node n = mar.append_child(name);
            n.append_attribute("w:w") = v->first;
            n.append_attribute("w:type") = v->second.c_str();
        };
        margin("w:top", table.cellMarginTop);
        margin("w:bottom", table.cellMarginBottom);
        margin("w:start", table.cellMarginLeft);
        margin("w:end", table.cellMarginRight);
    }
    if (table.alignment) {
        tblPr.append_child("w:jc").append_attribute("w:val") = table_jc(*table.alignment);
    }
    if (table.leftIndent) {
        pugi::xml_node ind = tblPr.append_child("w:tblInd");
        ind.append_attribute("w:w") = table.leftIndent->first;
        ind.append_attribute("w:type") = table.leftIndent->second.c_str();
    }
    pugi::xml_node grid = tbl.append_child("w:tblGrid");
    // The smaller of the two counts bounds the loop, so the index stays inside columnWidths: three
    // columns with two widths give two w:gridCol elements.
    const std::size_t gridCols = std::min(static_cast<std::size_t>(table.columnCount()), table.columnWidths.size());
    for (std::size_t i = 0; i < gridCols; ++i) {
        grid.append_child("w:gridCol").append_attribute("w:w") = table.columnWidths[i];
    }

    for (const TableRow& row : table.rows) {
        pugi::xml_node tr = tbl.append_child("w:tr");
        // The row's own height comes first. Without one, the first cell that carries a hint
        // supplies both height and rule, and its rule then replaces the row's. A rule with no
        // height from either source is not written.
        std::optional<int32_t> height = row.height;
        std::optional<HeightRule> rule = row.heightRule;
        if (!height) {
            for (const auto& cell : row.cells) {
                if (cell.rowHeightHint) {
                    height = cell.rowHeightHint->first;
                    rule = cell.rowHeightHint->second;
                    break;
                }
            }
        }
        if (height) {
            pugi::xml_node h = tr.append_child("w:trPr").append_child("w:trHeight");
            h.append_attribute("w:val") = *height;
            if (rule) h.append_attribute("w:hRule") = height_rule_name(*rule);
        }
        for (const TableCell& cell : row.cells) {
            // A cell covered by a horizontal merge has no element of its own; the w:gridSpan of
            // the cell that spans it takes up its columns. Vertically merged cells are different
            // and still get a w:tc, marked "continue".
            if (cell.hMerged) continue;
            pugi::xml_node tc = tr.append_child("w:tc");
            pugi::xml_node tcPr = tc.append_child("w:tcPr");
            if (cell.width) {
                pugi::xml_node w = tcPr.append_child("w:tcW");
                w.append_attribute("w:w") = cell.width->first;
                w.append_attribute("w:type") = cell.width->second.c_str();
            }
            if (const char* vMerge = vmerge_name(cell.vMerge)) {
                tcPr.append_child("w:vMerge").append_attribute("w:val") = vMerge;
            }
            // A span of one column is the default, so the element is written from 2 upwards.
            if (cell.colSpan >= 2) tcPr.append_child("w:gridSpan").append_attribute("w:val") = cell.colSpan;
            if (cell.verticalAlignment) {
                tcPr.append_child("w:vAlign").append_attribute("w:val") =
                    cell_vertical_alignment_name(*cell.verticalAlignment);
            }
            if (cell.textDirection) {
                tcPr.append_child("w:textDirection").append_attribute("w:val") =
                    cell_text_direction_name(*cell.textDirection);
            }
            if (set_nonempty(cell.fillColor)) {
                tcPr.append_child("w:shd").append_attribute("w:fill") = strip_hash(*cell.fillColor).c_str();
            }
            // Another pair of parallel arrays, with a different order from the table's and with
            // the two diagonals in place of the inside lines.
            const DocxBorder* cb[] = {&cell.topBorder,   &cell.leftBorder,  &cell.bottomBorder,
                                      &cell.rightBorder, &cell.tl2brBorder, &cell.tr2blBorder};
            const char* cn[] = {"w:top", "w:left", "w:bottom", "w:right", "w:tl2br", "w:tr2bl"};
            bool anyCell = false;
            for (const auto* b : cb) anyCell = anyCell || b->enabled;
            if (anyCell) {
                pugi::xml_node tcBorders = tcPr.append_child("w:tcBorders");
                for (int i = 0; i < 6; ++i) append_cell_border(tcBorders, cn[i], *cb[i]);
            }
            bool wrote = false;
            for (const auto& block : cell.blocks) {
                // The mask admits paragraphs only. A block of another kind returns false here,
                // writes nothing and does not count as content.
                if (block && append_supported_flow_block(ctx, tc, *block, kEmitParagraphs)) wrote = true;
            }
            // Word requires at least one paragraph in each cell and reports a file without it as
            // damaged, so a cell that wrote nothing gets an empty one.
            if (!wrote) append_paragraph(ctx, tc, Paragraph());
        }
    }
}

}  // namespace qeldocx::serialize::detail
