// The WordprocessingML serializer: turns a finished Word document model into the parts,
// relationships and content types of a package.
//
//   qeldocx::opc::Package package = qeldocx::serialize::buildPackage(doc);
//   bool written = qeldocx::opc::writeToDocx(package, path, 6);
//
// Each writer appends elements and attributes in a fixed order; an optional model value that is
// not set writes nothing. Every part is written through xml_output.h, which puts the children of
// the property containers in the schema's sequence (utils/ooxml_schema_order.h) just before saving.
//
// A switch over an enum of the model names every value and has no default, so a value added to
// the enum without its Word name stops the build (-Wswitch) instead of falling back to another
// kind's name. The return after such a switch is reached by no value of the enum.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/word/package/docx_model.h"
#include "formats/word/package/opc_package.h"
#include "utils/ooxml_schema_order.h"
#include "utils/ooxml_xml_output.h"

namespace qeldocx::serialize {

// Builds the complete package of a document. Exceptions of the builders propagate; no partial
// package is returned. With a `scratchFolder` (ending in a separator) the main part is written
// there a block at a time and the package names its file, so a long document never holds the
// XML of its whole body; the file is left in the folder for its owner to remove. Without one the
// part is kept in memory. A file that cannot be written throws std::runtime_error.
opc::Package buildPackage(const model::Doc& doc, const std::string& scratchFolder = std::string());

namespace detail {

class DrawingPlaneIndex;

using model::BlockList;
using model::BlockNode;
using model::Doc;
using model::InlineNode;
using opc::Package;
using quarnel::utils::ooxml::append_clean_raw_xml;
using quarnel::utils::ooxml::clean_xml_tree;
using quarnel::utils::ooxml::order_schema_children;
using quarnel::utils::ooxml::save_xml_pretty_with_declaration;
using quarnel::utils::ooxml::save_xml_with_declaration;

inline constexpr const char* kDocumentPartPath = "word/document.xml";

// The running counters of one package build, shared by the main part and every header and
// footer part. Each is read, used and then advanced.
struct SerializationState {
    int32_t next_relationship_number = 2;  // "rId1" of the main part is the settings relationship
    int32_t image_count = 1;
    int32_t next_bookmark_id = 1;
    int32_t next_drawing_id = 1000;
    int32_t anchor_relative_height = 0x0F000000;
    int32_t next_vml_shape_number = 1026;
};

using SectionSectPrMap = std::unordered_map<const model::SectionBreak*, pugi::xml_node>;

// What every emitter receives: the package, the part being written (relationships are added to
// it) and the counters. A header or footer part has a relationship counter of its own starting
// at 1; the other counters are the build's.
struct EmitContext {
    Package* package = nullptr;
    const std::string* partName = nullptr;
    int32_t* next_relationship_number = nullptr;
    int32_t* image_count = nullptr;
    int32_t* next_bookmark_id = nullptr;
    int32_t* next_drawing_id = nullptr;
    int32_t* anchor_relative_height = nullptr;
    int32_t* next_vml_shape_number = nullptr;
    SectionSectPrMap* sectionSectPrs = nullptr;
    // The main part's stacking values, for writing path drawings next in the stacking order as
    // one; none in headers and footers.
    const DrawingPlaneIndex* drawing_planes = nullptr;
    // Text runs go into the tree as raw XML (utils/ooxml_xml_output.h): only for the main part,
    // which is written by the raw print alone.
    bool raw_runs = false;
};

// The body of the main part on its way out. Blocks whose XML can no longer change leave the tree
// as text, into a file (or memory when no file is named), so the tree only ever holds the last
// few blocks. The text is the same as one save of the whole tree would give.
class BodySpool {
public:
    // `file` empty: the text waits in memory. The file is removed when the spool goes.
    explicit BodySpool(std::string file = std::string());
    ~BodySpool();
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    // A section break's properties were put in the body; the header and footer references still
    // come to them once the body is done.
    void note_section(const model::SectionBreak* section);
    // Writes out every child of `body` before its last paragraph: a later section break may still
    // put its properties in that paragraph, and nothing else looks back. Section properties among
    // them move to a holding tree (`sectPrs` follows them there) and their place in the text is
    // kept, to be filled when the part is finished.
    void flush(pugi::xml_node body, SectionSectPrMap& sectPrs);
    // Writes the whole part to `out`: the declaration and root of `document`, the text written
    // out so far with the section properties in their places, then what is left of the body.
    void finish(pugi::xml_document& document, const std::function<void(std::string_view)>& out);

private:
    void write(std::string_view text);
    void copy_to(uint64_t from, uint64_t to, const std::function<void(std::string_view)>& out);

    std::string file_;
    std::FILE* stream_ = nullptr;
    std::string memory_;
    uint64_t size_ = 0;
    pugi::xml_document held_;
    std::vector<pugi::xml_node> heldNodes_;
    // Offset in the written text, index in heldNodes_.
    std::vector<std::pair<uint64_t, std::size_t>> slots_;
    std::vector<const model::SectionBreak*> pending_;
};

struct DocumentXmlBuildResult {
    pugi::xml_document document;
    pugi::xml_node bodySectPr;
    SectionSectPrMap sectionSectPrs;
    std::unique_ptr<BodySpool> spool;
};

// Block kinds a container accepts.
enum BlockEmitMask : uint32_t {
    kEmitParagraphs = 1,
    kEmitMenuParagraphs = 2,
    kEmitTables = 4,
};

// Shared helpers ---------------------------------------------------------------------------------

// A colour for WordprocessingML and DrawingML attributes: one leading "#" removed.
std::string strip_hash(const std::string& color);
// "rId" + n.
std::string relationship_id(int32_t n);
// The w:lineRule value of a line spacing rule.
const char* line_spacing_rule_name(model::LineSpacingRule rule);
// The w:jc (and w:lvlJc) value of an alignment: "center", "end", "both", else "start"; one map for
// paragraphs, styles and list levels.
const char* paragraph_jc(olvan::common::AlignmentType alignment);

// Blocks -----------------------------------------------------------------------------------------

bool append_supported_flow_block(EmitContext& ctx, pugi::xml_node parent, const BlockNode& block, uint32_t mask);
void append_paragraph(EmitContext& ctx, pugi::xml_node parent, const model::Paragraph& paragraph);
void append_menu_paragraph(EmitContext& ctx, pugi::xml_node parent, const model::MenuParagraph& entry);
void append_table(EmitContext& ctx, pugi::xml_node parent, const model::Table& table);

// Paragraph and run properties.
// The one writer of w:spacing: the spacing values that are set, in the order line rule, line,
// before, after, before/after autospacing, before/after lines, into `spacing` when it is an
// existing element (values it holds are replaced), else into a new one appended to `pPr`.
// Nothing when no value is set.
void append_paragraph_spacing(pugi::xml_node pPr, const model::ParagraphStyle& style, pugi::xml_node spacing);
void append_paragraph_pPr(pugi::xml_node pPr, const model::Paragraph& paragraph, pugi::xml_node spacing);
// w:spacing (line rule, line, before, after) and w:ind (left, right) of a style, each when any
// of its values is set: the reduced paragraph properties of styles and table-of-contents entries.
void append_basic_spacing_and_indent(pugi::xml_node pPr, const model::ParagraphStyle& style);
void append_tab_stops(pugi::xml_node pPr, const std::vector<model::TabStop>& stops);
void append_run_style_rPr(pugi::xml_node rPr, const model::RunStyle& style);
pugi::xml_node append_header_footer_template_paragraph(pugi::xml_node parent, const model::Paragraph& templ);
void append_header_footer_first_paragraph(EmitContext& ctx, pugi::xml_node parent, const model::Paragraph& templ,
                                          const model::Paragraph& first);

// Inline nodes.
void append_inline_node(EmitContext& ctx, pugi::xml_node parent, const InlineNode& node);
void append_text_run(pugi::xml_node parent, const model::Text& text);
// The same run as one raw XML node.
void append_raw_text_run(pugi::xml_node parent, const model::Text& text);
void append_image_inline(EmitContext& ctx, pugi::xml_node parent, const model::Image& image);
std::string register_image_part(Package& package, const std::string& owner, int32_t& relationshipCounter,
                                int32_t& imageCounter, const std::vector<uint8_t>& bytes, std::string extension,
                                const std::string& file = std::string());
void append_drawing_group_inline(EmitContext& ctx, pugi::xml_node paragraph, const model::DrawingGroup& group);
void append_drawing_path_group_inline(EmitContext& ctx, pugi::xml_node paragraph, const model::DrawingPathGroup& group);
// Path drawings that follow each other in a paragraph, those next in the stacking order as one.
void append_drawing_path_groups_inline(EmitContext& ctx, pugi::xml_node paragraph,
                                       const std::vector<const model::DrawingPathGroup*>& run);
void append_drawing_path_shape_child(pugi::xml_node group, const model::RectEmu& groupRect,
                                     const model::DrawingPathShapeProperties& shape, int id);
void append_text_frame_inline(EmitContext& ctx, pugi::xml_node paragraph, const model::TextFrame& frame);
// How a frame of a paragraph written into `parent` leaves the paragraph's runs (see
// `TextFrame::mayLeaveTextBox`): kept as a text box, written as framed paragraphs before the
// paragraph, left out because it shows nothing, or, when it holds bookmarks and shows nothing
// (`text_frame_holds_only_bookmarks`), left out with its bookmarks written in the paragraph.
enum class TextFrameRoad { TextBox, FramedParagraphs, LeftOut, BookmarksInParagraph };
TextFrameRoad text_frame_road(const EmitContext& ctx, pugi::xml_node parent, const model::TextFrame& frame);
// The bookmarks of a frame that holds only bookmarks, into `paragraph`.
void append_text_frame_bookmarks(EmitContext& ctx, pugi::xml_node paragraph, const model::TextFrame& frame);
// The frame's paragraphs as body paragraphs carrying one w:framePr that places them on the page
// (the frame's box; text runs through it). `previous` is the w:framePr of the framed paragraph
// written just before in this place, if any: a reader joins neighbours whose w:framePr are
// equal into one frame, so a frame equal to it is written as a text box into `anchor` instead.
// Returns the w:framePr written, or `previous` when none was.
pugi::xml_node append_framed_paragraphs(EmitContext& ctx, pugi::xml_node parent, pugi::xml_node anchor,
                                        const model::TextFrame& frame, pugi::xml_node previous);
void append_shape_inline(EmitContext& ctx, pugi::xml_node paragraph, const model::Shape& shape);
void append_vml_path_shape_inline(EmitContext& ctx, pugi::xml_node paragraph, const model::VmlPathShape& shape);
void append_textbox_blocks(EmitContext& ctx, pugi::xml_node txbxContent, const BlockList& blocks);
// The VML path shape element inside a w:pict, with z-index `z`. Nothing for an empty path.
void append_vml_path_shape_element(EmitContext& ctx, pugi::xml_node pict, const model::VmlPathShapeProperties& shape,
                                   int z);
std::string next_vml_shape_id(EmitContext& ctx);
std::string normalize_hex_color(const std::string& color);
std::string format_decimal(double value);

// Sections.
pugi::xml_node append_section_break_paragraph(pugi::xml_node body, const model::SectionBreak& sectionBreak);
void apply_section_page_setup(const model::SectionPageSetup& setup, pugi::xml_node sectPr);
void append_sectPr_text_direction(pugi::xml_node sectPr, model::PageTextDirection direction);
void insert_reference_node(pugi::xml_node sectPr, const char* elementName, const std::string& id);

// Parts ------------------------------------------------------------------------------------------

void append_legacy_document_root_namespaces(pugi::xml_node root);
void append_legacy_header_root_namespaces(pugi::xml_node root);
void append_legacy_footer_root_namespaces(pugi::xml_node root);
void add_legacy_root_relationships(Package& package);
void add_legacy_document_settings_relationship(Package& package);
void add_legacy_content_type_overrides(Package& package);
void add_legacy_minimal_parts(Package& package, const Doc& doc);

std::string build_settings_xml(const Doc& doc);
std::string build_theme1_xml();
std::string build_core_props_xml();
std::string build_app_props_xml();
std::string build_styles_xml(const Doc& doc);
std::string build_numbering_xml(const Doc& doc);
std::string build_font_table_xml(const Doc& doc);
// The numbering level text re-encoded for Wingdings when either font is a Wingdings font.
std::string map_wingdings_lvl_text_if_needed(const std::string& text, const std::string& font,
                                             const std::string& font2);

// `spoolFile` empty: the body waits in memory.
DocumentXmlBuildResult build_document_xml(Package& package, const Doc& doc, SerializationState& state,
                                          const std::string& spoolFile = std::string());
pugi::xml_node ensure_trailing_section_properties(const Doc& doc, pugi::xml_node body);

std::string build_header_xml(Package& package, int32_t& imageCount, int32_t& nextBookmarkId, int32_t& nextDrawingId,
                             int32_t& anchorRelativeHeight, int32_t& nextVmlShapeNumber, const std::string& partName,
                             const model::Header& header);
std::string build_footer_xml(Package& package, int32_t& imageCount, int32_t& nextBookmarkId, int32_t& nextDrawingId,
                             int32_t& anchorRelativeHeight, int32_t& nextVmlShapeNumber, const std::string& partName,
                             const model::Footer& footer);

void emit_document_header_footer_parts(Package& package, const Doc& doc, SerializationState& state,
                                       pugi::xml_node bodySectPr, const SectionSectPrMap& sectionSectPrs);
void emit_document_numbering_part(Package& package, SerializationState& state, const Doc& doc);
void emit_document_styles_part(Package& package, SerializationState& state, const Doc& doc);
// `file` empty: the part's bytes are kept in the package; else they are written to that file,
// which the package names.
void emit_document_main_part(Package& package, DocumentXmlBuildResult& body, const std::string& file = std::string());

}  // namespace detail
}  // namespace qeldocx::serialize
