// The main document part, section properties, header and footer parts, and the package build.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "formats/word/package/docx_uris.h"
#include "formats/word/package/drawing_path_joining.h"
#include "formats/word/package/serializer.h"
#include "utils/ooxml_schema_order.h"
#include "utils/string_utils.h"

namespace qeldocx::serialize::detail {
namespace {

using namespace qeldocx::model;

// Reusing an existing child lets a setup be applied twice to one node without doubling elements.
// New children go to the end; `finished_text` puts them in schema order when it writes.
pugi::xml_node child_or_append(pugi::xml_node parent, const char* name) {
    pugi::xml_node n = parent.child(name);
    return n ? n : parent.append_child(name);
}

template <class T>
void set_attr(pugi::xml_node node, const char* name, const T& value) {
    // An attribute name may appear once per element in XML, so an existing one is overwritten
    // instead of appended again.
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value);
}

const char* section_type_name(SectionType t) {
    switch (t) {
        case NextPage:
            return "nextPage";
        case Continuous:
            return "continuous";
        case EvenPage:
            return "evenPage";
        case OddPage:
            return "oddPage";
    }
    // Reached only by a value outside the cases above; the name functions below end in a default
    // in the same way.
    return "continuous";
}

const char* page_number_format_name(PageNumberFormat f) {
    switch (f) {
        case Decimal:
            return "decimal";
        case NumberInDash:
            return "numberInDash";
        case CardinalText:
            return "cardinalText";
        case OrdinalText:
            return "ordinalText";
        case LowerLetter:
            return "lowerLetter";
        case UpperLetter:
            return "upperLetter";
        case LowerRoman:
            return "lowerRoman";
        case UpperRoman:
            return "upperRoman";
    }
    return "decimal";
}

const char* text_direction_name(PageTextDirection d) {
    switch (d) {
        case LrTb:
            return "lrTb";
        case TbRl:
            return "tbRl";
        case TbLr:
            return "tbLr";
        case RlTb:
            return "rlTb";
    }
    return "lrTb";
}

const char* orientation_name(PageOrientation o) {
    switch (o) {
        case Portrait:
            return "portrait";
        case Landscape:
            return "landscape";
    }
    return "portrait";
}

// Writes the w:cols children and count of `c` into `cols` (its spacing is already written).
void append_columns(pugi::xml_node cols, const SectionColumns& c) {
    // The caller has already removed earlier `w:col` children, so what is added here is the full
    // set.
    switch (c.mode) {
        case SectionColumns::SpaceOnly:
            return;
        case SectionColumns::Equal: {
            // A missing count is taken as 1, and fewer than two columns write nothing, since a
            // single column is what a section has without these attributes.
            const int n = c.count.value_or(1);
            if (n < 2) return;
            set_attr(cols, "w:equalWidth", "1");
            set_attr(cols, "w:num", n);
            for (int i = 0; i < n; ++i) cols.append_child("w:col");
            return;
        }
        case SectionColumns::Custom:
            if (c.columns.size() < 2) return;
            set_attr(cols, "w:equalWidth", "0");
            set_attr(cols, "w:num", static_cast<int>(c.columns.size()));
            for (std::size_t i = 0; i < c.columns.size(); ++i) {
                pugi::xml_node col = cols.append_child("w:col");
                col.append_attribute("w:w") = c.columns[i].width;
                // The space belongs to the gap after a column, so the last column's value is left
                // out: three columns write at most two spaces.
                if (c.columns[i].space && i + 1 < c.columns.size()) {
                    col.append_attribute("w:space") = *c.columns[i].space;
                }
            }
            return;
    }
}

void add_xml_part(Package& package, const std::string& name, const std::string& xml, const char* contentType) {
    package.addPart(opc::Part{name, std::vector<uint8_t>(xml.begin(), xml.end()), contentType});
}

void add_related_xml_part(Package& package, SerializationState& state, const char* type, const std::string& target,
                          const std::string& partName, const std::string& xml, const char* contentType) {
    // Takes its number from the counter that the body's relationships use, because ids must be
    // unique among the relationships of the main document part.
    const std::string id = relationship_id(state.next_relationship_number++);
    package.addPartRelationship(kDocumentPartPath, opc::Relationship{id, type, target, opc::Internal});
    add_xml_part(package, partName, xml, contentType);
}

// Only paragraph blocks are written; blocks of other kinds are passed over. The first paragraph is
// merged with the story's template paragraph and the rest follow plainly.
void append_header_footer_blocks(EmitContext& ctx, pugi::xml_node root, const Paragraph& templ,
                                 const BlockList& blocks) {
    std::vector<const Paragraph*> paragraphs;
    for (const auto& b : blocks) {
        if (b && b->kind() == kBlockParagraph) {
            if (auto* p = dynamic_cast<const Paragraph*>(b.get())) paragraphs.push_back(p);
        }
    }
    // A header or footer needs block content, so an empty story still gets its template paragraph.
    if (paragraphs.empty()) {
        append_header_footer_template_paragraph(root, templ);
        return;
    }
    append_header_footer_first_paragraph(ctx, root, templ, *paragraphs.front());
    for (std::size_t i = 1; i < paragraphs.size(); ++i) append_paragraph(ctx, root, *paragraphs[i]);
}

template <class Story>
std::string build_story_xml(Package& package, int32_t& imageCount, int32_t& nextBookmarkId, int32_t& nextDrawingId,
                            int32_t& anchorRelativeHeight, int32_t& nextVmlShapeNumber, const std::string& partName,
                            const Story& story, bool header) {
    // Relationship ids need to be unique within one part only, so each story counts from 1. The
    // image, bookmark, drawing and shape counters come in by reference and run on from the rest of
    // the package.
    int32_t relationshipNumber = 1;
    EmitContext ctx;
    ctx.package = &package;
    ctx.partName = &partName;
    ctx.next_relationship_number = &relationshipNumber;
    ctx.image_count = &imageCount;
    ctx.next_bookmark_id = &nextBookmarkId;
    ctx.next_drawing_id = &nextDrawingId;
    ctx.anchor_relative_height = &anchorRelativeHeight;
    ctx.next_vml_shape_number = &nextVmlShapeNumber;
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child(header ? "w:hdr" : "w:ftr");
    if (header) {
        append_legacy_header_root_namespaces(root);
    } else {
        append_legacy_footer_root_namespaces(root);
    }
    // Raw markup goes before the story's blocks. Markup that does not parse is left out and the
    // blocks are written all the same.
    if (!story.rawXml.empty()) {
        pugi::xml_document raw;
        if (raw.load_string(story.rawXml.c_str())) {
            for (pugi::xml_node n = raw.first_child(); n; n = n.next_sibling()) root.append_copy(n);
        }
    }
    append_header_footer_blocks(ctx, root, story.templateParagraph, story.blocks);
    return save_xml_pretty_with_declaration(xml);
}

}  // namespace

// Section properties -----------------------------------------------------------------------------

pugi::xml_node append_section_break_paragraph(pugi::xml_node body, const SectionBreak& sectionBreak) {
    // In WordprocessingML the properties of a section that is not the last sit in its closing
    // paragraph, so the last paragraph of the body is looked up. `BodySpool::flush` holds that
    // paragraph back for this reason.
    pugi::xml_node p;
    for (pugi::xml_node n = body.last_child(); n; n = n.previous_sibling()) {
        if (std::string_view(n.name()) == "w:p") {
            p = n;
            break;
        }
    }
    if (!p) p = body.append_child("w:p");
    pugi::xml_node pPr = child_or_append(p, "w:pPr");
    // The paragraph may already close a section when two breaks follow each other. The second
    // break then gets an empty paragraph of its own, as one paragraph can carry one set of section
    // properties.
    if (pPr.child("w:sectPr")) pPr = body.append_child("w:p").append_child("w:pPr");
    pugi::xml_node sectPr = pPr.append_child("w:sectPr");
    apply_section_page_setup(sectionBreak.setup, sectPr);
    return sectPr;
}

// Can be applied repeatedly to one node: an unset optional leaves the earlier value, so a later
// setup refines an earlier one. The title page flag and the page number start differ, as seen
// below.
void apply_section_page_setup(const SectionPageSetup& s, pugi::xml_node sectPr) {
    if (!sectPr) return;
    // A plain flag cannot say "unset", so false takes away a `w:titlePg` that an earlier setup
    // wrote.
    if (s.titlePage) {
        child_or_append(sectPr, "w:titlePg");
    } else if (pugi::xml_node t = sectPr.child("w:titlePg")) {
        sectPr.remove_child(t);
    }
    // The element is made only if there is something to put in it, which avoids an empty `w:pgSz`;
    // the margins below follow the same rule.
    if (s.orientation || s.pageWidth || s.pageHeight) {
        pugi::xml_node pgSz = child_or_append(sectPr, "w:pgSz");
        if (s.pageWidth) set_attr(pgSz, "w:w", *s.pageWidth);
        if (s.pageHeight) set_attr(pgSz, "w:h", *s.pageHeight);
        if (s.orientation) set_attr(pgSz, "w:orient", orientation_name(*s.orientation));
    }
    if (s.marginTop || s.marginRight || s.marginBottom || s.marginLeft || s.headerDistance || s.footerDistance ||
        s.gutter) {
        pugi::xml_node pgMar = child_or_append(sectPr, "w:pgMar");
        if (s.marginTop) set_attr(pgMar, "w:top", *s.marginTop);
        if (s.marginRight) set_attr(pgMar, "w:right", *s.marginRight);
        if (s.marginBottom) set_attr(pgMar, "w:bottom", *s.marginBottom);
        if (s.marginLeft) set_attr(pgMar, "w:left", *s.marginLeft);
        if (s.headerDistance) set_attr(pgMar, "w:header", *s.headerDistance);
        if (s.footerDistance) set_attr(pgMar, "w:footer", *s.footerDistance);
        if (s.gutter) set_attr(pgMar, "w:gutter", *s.gutter);
    }
    if (s.textDirection) append_sectPr_text_direction(sectPr, *s.textDirection);
    const SectionColumns& c = s.columns;
    if (c.space || c.mode != SectionColumns::SpaceOnly) {
        // Columns of an earlier setup are removed first, or a second call would add its `w:col`
        // children to the old ones and the number would no longer match `w:num`.
        pugi::xml_node cols = child_or_append(sectPr, "w:cols");
        while (pugi::xml_node col = cols.child("w:col")) cols.remove_child(col);
        if (c.space) set_attr(cols, "w:space", *c.space);
        append_columns(cols, c);
    }
    if (s.sectionType) set_attr(child_or_append(sectPr, "w:type"), "w:val", section_type_name(*s.sectionType));
    if (s.pageNumberFormat || s.pageNumberStart) {
        pugi::xml_node pg = child_or_append(sectPr, "w:pgNumType");
        if (s.pageNumberFormat) set_attr(pg, "w:fmt", page_number_format_name(*s.pageNumberFormat));
        if (s.pageNumberStart) {
            // A start value restarts the numbering. When a setup gives a format alone, an older
            // start is removed so that the count runs on from the section before.
            set_attr(pg, "w:start", *s.pageNumberStart);
        } else if (pugi::xml_attribute a = pg.attribute("w:start")) {
            pg.remove_attribute(a);
        }
    }
}

void append_sectPr_text_direction(pugi::xml_node sectPr, PageTextDirection direction) {
    if (!sectPr) return;
    set_attr(child_or_append(sectPr, "w:textDirection"), "w:val", text_direction_name(direction));
}

// Sets one part as the section's header or footer, updating a reference of the same kind if there
// is one. The `w:titlePg` flag must be in place before the call, because it decides whether a
// first-page reference is written.
void insert_reference_node(pugi::xml_node sectPr, const char* elementName, const std::string& id) {
    if (!sectPr || elementName == nullptr) return;
    auto upsert = [&](const char* type) {
        pugi::xml_node ref;
        for (pugi::xml_node n = sectPr.child(elementName); n; n = n.next_sibling(elementName)) {
            // A reference without `w:type` reads as an empty string and matches neither kind.
            if (std::string_view(n.attribute("w:type").value()) == type) {
                ref = n;
                break;
            }
        }
        if (!ref) ref = sectPr.append_child(elementName);
        set_attr(ref, "r:id", id.c_str());
        set_attr(ref, "w:type", type);
    };
    upsert("default");
    // With `w:titlePg`, Word looks for a separate first-page story. Pointing it at the same part
    // keeps the header or footer on the section's first page too.
    if (sectPr.child("w:titlePg")) upsert("first");
}

// The main document ------------------------------------------------------------------------------

pugi::xml_node ensure_trailing_section_properties(const Doc& doc, pugi::xml_node body) {
    // Ends the body with an empty paragraph made as low as possible, by exact line spacing, no
    // space around it and a tiny font, so that it takes hardly any room on the last page.
    pugi::xml_node pPr = body.append_child("w:p").append_child("w:pPr");
    ParagraphStyle spacer;
    spacer.lineRule = LineSpacingRule::Exact;
    spacer.line = 1;
    spacer.spacingBefore = 0;
    spacer.spacingAfter = 0;
    append_paragraph_spacing(pPr, spacer, pugi::xml_node());
    pugi::xml_node rPr = pPr.append_child("w:rPr");
    // Font sizes count in half-points, so 2 means 1 pt.
    rPr.append_child("w:sz").append_attribute("w:val") = 2;
    rPr.append_child("w:szCs").append_attribute("w:val") = 2;
    // The last section's properties stand directly in `w:body` as its final child, unlike those of
    // earlier sections, so nothing may be appended to the body after this.
    pugi::xml_node sectPr = body.append_child("w:sectPr");
    apply_section_page_setup(doc.pageSetup, sectPr);
    // Applied on top of the document's setup: a page width set there stays unless the final
    // section sets its own.
    if (doc.finalSectionSetup) apply_section_page_setup(*doc.finalSectionSetup, sectPr);
    if (doc.titlePage) sectPr.append_child("w:titlePg");
    if (doc.textDirection) append_sectPr_text_direction(sectPr, *doc.textDirection);
    return sectPr;
}

// Turns blocks into XML one by one and hands finished ones to the spool, so the tree stays small
// however long the document is. The result still needs header and footer references before
// `emit_document_main_part` writes it.
DocumentXmlBuildResult build_document_xml(Package& package, const Doc& doc, SerializationState& state,
                                          const std::string& spoolFile) {
    DocumentXmlBuildResult result;
    result.spool = std::make_unique<BodySpool>(spoolFile);
    pugi::xml_node root = result.document.append_child("w:document");
    append_legacy_document_root_namespaces(root);
    if (doc.backgroundColor) {
        root.append_child("w:background").append_attribute("w:color") = strip_hash(*doc.backgroundColor).c_str();
    }
    pugi::xml_node body = root.append_child("w:body");
    static const std::string kPartName = kDocumentPartPath;
    EmitContext ctx;
    ctx.package = &package;
    ctx.partName = &kPartName;
    // These counters live in `state` because header and footer parts, built later, go on counting
    // from where the body stops.
    ctx.next_relationship_number = &state.next_relationship_number;
    ctx.image_count = &state.image_count;
    ctx.next_bookmark_id = &state.next_bookmark_id;
    ctx.next_drawing_id = &state.next_drawing_id;
    ctx.anchor_relative_height = &state.anchor_relative_height;
    ctx.next_vml_shape_number = &state.next_vml_shape_number;
    ctx.sectionSectPrs = &result.sectionSectPrs;
    ctx.raw_runs = true;
    // Built before the loop, while the height counter still has its starting value. `ctx` keeps a
    // pointer to it, so it has to live until the last block is emitted.
    const DrawingPlaneIndex planes = DrawingPlaneIndex::of_document(doc, state.anchor_relative_height);
    ctx.drawing_planes = &planes;
    for (const auto& block : doc.blocks) {
        if (!block) continue;
        switch (block->kind()) {
            case kBlockParagraph:
            case kBlockMenuParagraph:
            case kBlockTable:
                append_supported_flow_block(ctx, body, *block, kEmitParagraphs | kEmitMenuParagraphs | kEmitTables);
                break;
            case kBlockTableOfContentSDT:
                if (auto* sdt = dynamic_cast<const TableOfContentSDT*>(block.get())) {
                    pugi::xml_node node = body.append_child("w:sdt");
                    // `w:sdtPr` has to come first in `w:sdt`, before the end properties and the
                    // content.
                    pugi::xml_node obj = node.prepend_child("w:sdtPr").append_child("w:docPartObj");
                    // Word recognises its built-in table of contents by this gallery name.
                    obj.append_child("w:docPartGallery").append_attribute("w:val") = "Table of Contents";
                    obj.append_child("w:docPartUnique");
                    node.append_child("w:sdtEndPr");
                    pugi::xml_node content = node.append_child("w:sdtContent");
                    for (const auto& inner : sdt->blocks) {
                        // Inside the table of contents paragraphs and menu paragraphs are let
                        // through, but not tables.
                        if (inner)
                            append_supported_flow_block(ctx, content, *inner, kEmitParagraphs | kEmitMenuParagraphs);
                    }
                }
                break;
            case kBlockSectionBreak:
                if (auto* brk = dynamic_cast<const SectionBreak*>(block.get())) {
                    pugi::xml_node sectPr = append_section_break_paragraph(body, *brk);
                    // The map is keyed by the address of the break inside `doc`, so `doc` must
                    // stay in place while the result is in use. The header and footer step finds
                    // the section's node through it.
                    result.sectionSectPrs.emplace(brk, sectPr);
                    // Tells the spool that this section's properties are still to be changed, so
                    // `flush` must set them aside instead of writing them as they are.
                    result.spool->note_section(brk);
                }
                break;
        }
        // Runs after each block that was handled, which leaves the last paragraph and whatever
        // follows it in the tree.
        result.spool->flush(body, result.sectionSectPrs);
    }
    result.bodySectPr = ensure_trailing_section_properties(doc, body);
    return result;
}

// The body spool ----------------------------------------------------------------------------------

namespace {

// Stands where held section properties go in the written text; the attribute is the index of the
// held node. Element text never holds a bare "<", so the mark cannot come from a document's text.
constexpr std::string_view kSlotMark = "<w:sectPr qel-slot=\"";

// Puts the node's children in schema order and returns its text. Elements may therefore be
// appended in a convenient order while the tree is built.
std::string finished_text(pugi::xml_node node) {
    order_schema_children(node);
    std::string text;
    append_clean_raw_xml(text, node);
    return text;
}

}  // namespace

// Without a file name the text gathers in memory. The mode allows reading back through the same
// stream in `finish`, and is binary so that offsets equal the bytes counted in `size_`.
BodySpool::BodySpool(std::string file) : file_(std::move(file)) {
    if (file_.empty()) return;
    stream_ = std::fopen(quarnel::utils::StringUtils::u8str_to_path(file_).c_str(), "w+b");
    if (stream_ == nullptr) throw std::runtime_error("cannot create " + file_ + ": " + std::strerror(errno));
}

BodySpool::~BodySpool() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(quarnel::utils::StringUtils::u8str_to_path(file_), ec);
}

// The section waits here until the paragraph that holds its properties leaves the body.
void BodySpool::note_section(const SectionBreak* section) { pending_.push_back(section); }

void BodySpool::write(std::string_view text) {
    if (stream_ == nullptr) {
        memory_.append(text);
    } else if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        throw std::runtime_error("cannot write " + file_ + ": " + std::strerror(errno));
    }
    // Counts bytes for both kinds of storage. `flush` uses the running total as the position of a
    // slot, so text must not reach the store by another way.
    size_ += text.size();
}

// Writes out the body's children in front of its last paragraph and removes them from the tree.
// That paragraph stays because a following section break would attach its properties to it; if the
// body has no paragraph, everything goes.
void BodySpool::flush(pugi::xml_node body, SectionSectPrMap& sectPrs) {
    pugi::xml_node keep;
    for (pugi::xml_node n = body.last_child(); n; n = n.previous_sibling()) {
        if (std::string_view(n.name()) == "w:p") {
            keep = n;
            break;
        }
    }
    // True when the last paragraph is already in front, and also for an empty body, where both
    // nodes are null.
    if (body.first_child() == keep) return;
    // The section properties inside the children that go: each is copied to the holding tree and
    // leaves a mark of the same name (its place among its siblings stays the same).
    for (auto it = pending_.begin(); it != pending_.end();) {
        // The map may have no node for a noted section; then there is nothing to hold and the
        // entry is dropped.
        auto found = sectPrs.find(*it);
        if (found == sectPrs.end()) {
            it = pending_.erase(it);
            continue;
        }
        // Climbs from the section properties to the body child that contains them, normally from
        // `w:sectPr` through `w:pPr` to `w:p`.
        pugi::xml_node top = found->second;
        while (top && top.parent() != body) top = top.parent();
        bool leaving = false;
        for (pugi::xml_node n = body.first_child(); n && n != keep; n = n.next_sibling()) {
            if (n == top) {
                leaving = true;
                break;
            }
        }
        // The paragraph is the one being held back, or stands after it, so the section waits for a
        // later flush.
        if (!leaving) {
            ++it;
            continue;
        }
        pugi::xml_node sectPr = found->second;
        // Taken before the push, so it is the position the copy gets: 0 for the first held
        // section.
        const std::size_t index = heldNodes_.size();
        heldNodes_.push_back(held_.append_copy(sectPr));
        // The map must now point at the copy. The old node is removed just below, and references
        // added later have to land in the node that `finish` will write.
        found->second = heldNodes_.back();
        // The mark is inserted while the original still shows the place. It bears the same element
        // name so that schema ordering treats it as it would the real one.
        pugi::xml_node mark = sectPr.parent().insert_child_before("w:sectPr", sectPr);
        mark.append_attribute("qel-slot") = static_cast<unsigned long long>(index);
        sectPr.parent().remove_child(sectPr);
        it = pending_.erase(it);
    }
    while (body.first_child() && body.first_child() != keep) {
        pugi::xml_node n = body.first_child();
        // The text is taken before the node is removed, since removal destroys the node with its
        // children.
        const std::string text = finished_text(n);
        body.remove_child(n);
        std::size_t from = 0;
        // Cuts the marks out of the text. For "A", mark 0, "B", it writes "A", records the size
        // reached together with index 0, skips the mark and writes "B"; the held properties later
        // go in exactly between the two.
        for (std::size_t at = text.find(kSlotMark); at != std::string::npos; at = text.find(kSlotMark, at)) {
            write(std::string_view(text).substr(from, at - from));
            const std::size_t number = at + kSlotMark.size();
            // The mark has no children, so it ends at the next "/>", and adding 2 steps past those
            // two characters.
            const std::size_t end = text.find("/>", number);
            slots_.emplace_back(size_, std::stoull(text.substr(number, text.find('"', number) - number)));
            from = at = end + 2;
        }
        write(std::string_view(text).substr(from));
    }
}

// Hands on the bytes from `from` up to but not including `to`, so an empty range gives no output.
// File content goes in chunks of at most 1 MiB: a range of 2.5 MiB takes three reads.
void BodySpool::copy_to(uint64_t from, uint64_t to, const std::function<void(std::string_view)>& out) {
    if (from >= to) return;
    if (stream_ == nullptr) {
        out(std::string_view(memory_).substr(from, to - from));
        return;
    }
    if (std::fseek(stream_, static_cast<long>(from), SEEK_SET) != 0) {
        throw std::runtime_error("cannot read " + file_ + ": " + std::strerror(errno));
    }
    std::vector<char> buffer(1 << 20);
    while (from < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), to - from));
        // The range lies within what was written, so a short read means an error and not the end
        // of the data.
        if (std::fread(buffer.data(), 1, want, stream_) != want) throw std::runtime_error("cannot read " + file_);
        out(std::string_view(buffer.data(), want));
        from += want;
    }
}

// Joins the main part from three pieces: the remaining tree up to the opening body tag, the stored
// text with the held section properties put back, and the rest of the tree. Call it after the
// header and footer references are set, since held nodes become text here.
void BodySpool::finish(pugi::xml_document& document, const std::function<void(std::string_view)>& out) {
    // Pushes buffered bytes out before reading back, which also brings up write errors that had
    // not shown yet, such as a full disk.
    if (stream_ != nullptr && std::fflush(stream_) != 0) {
        throw std::runtime_error("cannot write " + file_ + ": " + std::strerror(errno));
    }
    const std::string rest = quarnel::utils::ooxml::save_raw_xml_with_declaration(document);
    // By now the body has its closing paragraph and section properties, so it is written with an
    // opening tag and not as an empty element.
    const std::size_t open = rest.find("<w:body>");
    // Nothing was spooled, so the tree is the whole part. Stored text without a body tag to put it
    // behind is an error, because writing on would lose it.
    if (size_ == 0 || open == std::string::npos) {
        if (size_ != 0) throw std::logic_error("the main part has no body to hold its written blocks");
        out(rest);
        return;
    }
    const std::size_t split = open + std::string_view("<w:body>").size();
    out(std::string_view(rest).substr(0, split));
    uint64_t at = 0;
    // Slots were recorded in writing order, so their offsets do not decrease. With slots at 500
    // and 900 and a size of 1200, the output is 0..500, a held node, 500..900, a held node,
    // 900..1200.
    for (const auto& [offset, index] : slots_) {
        copy_to(at, offset, out);
        // Turned into text only now, which is how references added after the flush get in, and in
        // schema order although they were appended last.
        out(finished_text(heldNodes_[index]));
        at = offset;
    }
    copy_to(at, size_, out);
    out(std::string_view(rest).substr(split));
}

// Header and footer parts ------------------------------------------------------------------------

std::string build_header_xml(Package& package, int32_t& imageCount, int32_t& nextBookmarkId, int32_t& nextDrawingId,
                             int32_t& anchorRelativeHeight, int32_t& nextVmlShapeNumber, const std::string& partName,
                             const Header& header) {
    return build_story_xml(package, imageCount, nextBookmarkId, nextDrawingId, anchorRelativeHeight, nextVmlShapeNumber,
                           partName, header, true);
}

std::string build_footer_xml(Package& package, int32_t& imageCount, int32_t& nextBookmarkId, int32_t& nextDrawingId,
                             int32_t& anchorRelativeHeight, int32_t& nextVmlShapeNumber, const std::string& partName,
                             const Footer& footer) {
    return build_story_xml(package, imageCount, nextBookmarkId, nextDrawingId, anchorRelativeHeight, nextVmlShapeNumber,
                           partName, footer, false);
}

namespace {

constexpr const char* kCtHeader = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
constexpr const char* kCtFooter = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";

// Writes header and footer parts, each once per (story, run of consecutive sections).
// Writes what `produce` hands to its sink into the scratch file `file`; when the file cannot be
// made or written, or `produce` throws, no file is left and the error is thrown on.
template <class Produce>
void write_scratch_part(const std::string& file, Produce&& produce) {
    const auto path = quarnel::utils::StringUtils::u8str_to_path(file);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot create " + file + ": " + std::strerror(errno));
    bool written = true;
    const auto sink = [&](std::string_view text) {
        // After a failed write the sink ignores further text instead of throwing; the failure is
        // reported once the file is closed.
        if (written && std::fwrite(text.data(), 1, text.size(), out) != text.size()) written = false;
    };
    try {
        produce(sink);
    } catch (...) {
        // Closed before removal, because Windows does not delete a file opened this way while it
        // is still open.
        std::fclose(out);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
    // `fclose` stands first so that it runs even after a failed write. It can fail itself, when
    // the last buffered bytes do not reach the disk.
    written = std::fclose(out) == 0 && written;
    if (!written) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw std::runtime_error("cannot write " + file);
    }
}

// Remembers parts by the address of their story, so the stories must stay where they are while the
// writer is in use.
class StoryPartWriter {
public:
    // With a `fileStem`, each part's bytes wait in a file named after it instead of in the package.
    StoryPartWriter(Package& package, SerializationState& state, std::string fileStem)
        : package_(package), state_(state), file_stem_(std::move(fileStem)) {}

    template <class Story>
    std::string ensure_written(const Story& story, int run, bool header) {
        // Headers and footers have separate maps and counters, so "header1.xml" and "footer1.xml"
        // can stand side by side.
        auto& written = header ? headers_ : footers_;
        const auto key = std::make_pair(static_cast<const void*>(&story), run);
        // The story was already written for this run, so its target is returned and no second part
        // is made.
        if (auto it = written.find(key); it != written.end()) return it->second;
        int& counter = header ? next_header_ : next_footer_;
        const int n = counter++;
        const std::string kind = header ? "header" : "footer";
        const std::string partName = "word/" + kind + std::to_string(n) + ".xml";
        // The relationship target is relative to the folder of the main part, hence without the
        // "word/" that the part name has.
        const std::string target = kind + std::to_string(n) + ".xml";
        const char* contentType = header ? kCtHeader : kCtFooter;
        // `addFilePart` below is given no content type, so it is registered here for both ways of
        // storing the part.
        package_.addOverrideContentType("/" + partName, contentType);
        std::string xml;
        // `story` has one of two types, and the branch has to be chosen at compile time because
        // neither builder accepts the other type.
        if constexpr (std::is_same_v<Story, Header>) {
            xml = build_header_xml(package_, state_.image_count, state_.next_bookmark_id, state_.next_drawing_id,
                                   state_.anchor_relative_height, state_.next_vml_shape_number, partName, story);
        } else {
            xml = build_footer_xml(package_, state_.image_count, state_.next_bookmark_id, state_.next_drawing_id,
                                   state_.anchor_relative_height, state_.next_vml_shape_number, partName, story);
        }
        if (file_stem_.empty()) {
            add_xml_part(package_, partName, xml, contentType);
        } else {
            // A long document has a header and a footer part for nearly every page.
            const std::string file = file_stem_ + "." + kind + std::to_string(n) + ".xml";
            write_scratch_part(file, [&xml](const auto& sink) { sink(xml); });
            package_.addFilePart(partName, file);
        }
        package_.ensurePartRels(partName);
        written.emplace(key, target);
        return target;
    }

    // Makes a new relationship on every call, even for a target that already has one, and returns
    // the id that a section's reference must carry.
    std::string relate(bool header, const std::string& target) {
        const std::string id = relationship_id(state_.next_relationship_number++);
        package_.addPartRelationship(
            kDocumentPartPath,
            opc::Relationship{id, header ? uri::rel::kHeader : uri::rel::kFooter, target, opc::Internal});
        return id;
    }

private:
    struct KeyHash {
        // The standard library has no hash for pairs. The run is shifted by one bit before it is
        // mixed into the hash of the address.
        std::size_t operator()(const std::pair<const void*, int>& k) const {
            return std::hash<const void*>()(k.first) ^ (std::hash<int>()(k.second) << 1);
        }
    };
    Package& package_;
    SerializationState& state_;
    std::string file_stem_;
    std::unordered_map<std::pair<const void*, int>, std::string, KeyHash> headers_;
    std::unordered_map<std::pair<const void*, int>, std::string, KeyHash> footers_;
    int next_header_ = 1;
    int next_footer_ = 1;
};

const Header& empty_header() {
    // Static, so the returned reference stays valid and its address can serve as a key in the
    // writer.
    static const Header h;
    return h;
}

const Footer& empty_footer() {
    static const Footer f;
    return f;
}

}  // namespace

// Writes the header and footer parts and points the sections at them. It must run between
// `build_document_xml`, which creates the section nodes, and `emit_document_main_part`, which
// turns them into text and frees them.
void emit_document_header_footer_parts(Package& package, const Doc& doc, SerializationState& state,
                                       pugi::xml_node bodySectPr, const SectionSectPrMap& sectionSectPrs,
                                       const std::string& fileStem) {
    StoryPartWriter writer(package, state, fileStem);
    if (doc.hasSectionHeaderFooterRegistrations()) {
        const Header* lastHeader = nullptr;
        const Footer* lastFooter = nullptr;
        std::unordered_map<const Header*, int> headerRuns;
        std::unordered_map<const Footer*, int> footerRuns;
        for (const SectionHFView& view : doc.sectionHeaderFooterViews()) {
            pugi::xml_node sectPr;
            // The closing section has its properties at the end of the body and not in the map.
            if (view.closingSection) {
                sectPr = bodySectPr;
            } else if (auto it = sectionSectPrs.find(view.section); it != sectionSectPrs.end()) {
                sectPr = it->second;
            }
            // A section whose break never reached the body has nowhere to carry a reference; it does
            // not count as the last reference either, so the next section with the same story still
            // gets one instead of inheriting nothing.
            if (!sectPr) continue;
            // A section without its own reference inherits the one before it, so one is written
            // only when the story changes. For headers A, A, B, A the first, third and fourth
            // sections get references.
            if (view.header != nullptr && view.header != lastHeader) {
                // Counts how often this story has come back after a change. In A, A, B, A the last
                // section is run 2 of A and gets a part of its own, "header3.xml", after
                // "header1.xml" and "header2.xml".
                const int run = ++headerRuns[view.header];
                const std::string target = writer.ensure_written(*view.header, run, true);
                insert_reference_node(sectPr, "w:headerReference", writer.relate(true, target));
                lastHeader = view.header;
            }
            if (view.footer != nullptr && view.footer != lastFooter) {
                const int run = ++footerRuns[view.footer];
                const std::string target = writer.ensure_written(*view.footer, run, false);
                insert_reference_node(sectPr, "w:footerReference", writer.relate(false, target));
                lastFooter = view.footer;
            }
        }
        return;
    }
    if (!doc.header && !doc.footer) return;
    // If the document has just one of the two, an empty story stands in for the other, so both
    // references are written.
    const Header& header = doc.header ? *doc.header : empty_header();
    const Footer& footer = doc.footer ? *doc.footer : empty_footer();
    const std::string headerTarget = writer.ensure_written(header, 1, true);
    const std::string footerTarget = writer.ensure_written(footer, 1, false);
    const std::string headerId = writer.relate(true, headerTarget);
    const std::string footerId = writer.relate(false, footerTarget);
    // The document-wide pair belongs to every section: the first section of the body carries the
    // references (later sections inherit them), and so does the closing section.
    pugi::xml_node first;
    for (const auto& block : doc.blocks) {
        if (block && block->kind() == kBlockSectionBreak) {
            auto it = sectionSectPrs.find(static_cast<const SectionBreak*>(block.get()));
            // Breaks that have no node in the map are passed over until one is found that can
            // carry the references.
            if (it != sectionSectPrs.end()) {
                first = it->second;
                break;
            }
        }
    }
    // `first` is null in a document without section breaks, and `insert_reference_node` returns at
    // once for a null node. Both sections share the same two relationship ids.
    for (pugi::xml_node sectPr : {first, bodySectPr}) {
        insert_reference_node(sectPr, "w:footerReference", footerId);
        insert_reference_node(sectPr, "w:headerReference", headerId);
    }
}

// Numbering, styles and main parts ---------------------------------------------------------------

void emit_document_numbering_part(Package& package, SerializationState& state, const Doc& doc) {
    // The numbering is built from `doc` alone; `state` is there to supply the next relationship
    // number.
    add_related_xml_part(package, state, uri::rel::kNumbering, "numbering.xml", "word/numbering.xml",
                         build_numbering_xml(doc),
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
}

void emit_document_styles_part(Package& package, SerializationState& state, const Doc& doc) {
    add_related_xml_part(package, state, uri::rel::kStyles, "styles.xml", "word/styles.xml", build_styles_xml(doc),
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
}

// Writes the main part and uses up `body`: its spool and tree are gone afterwards, and with them
// the section nodes the maps point to. It therefore has to be the last step that touches them.
void emit_document_main_part(Package& package, DocumentXmlBuildResult& body, const std::string& file) {
    static constexpr const char* kCtMain =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    if (file.empty()) {
        std::string xml;
        body.spool->finish(body.document, [&xml](std::string_view text) { xml.append(text); });
        // The spool and the tree are released before the text is copied into the package, so that
        // they do not take up memory at the same time as the copy.
        body.spool.reset();
        body.document.reset();
        add_xml_part(package, kDocumentPartPath, xml, kCtMain);
        return;
    }
    // Reads from the spool's file while writing another one, so the two names must differ;
    // `buildPackage` gives them different endings.
    write_scratch_part(file, [&body](const auto& sink) { body.spool->finish(body.document, sink); });
    // Destroying the spool also deletes its body file, which is no longer needed once the part is
    // written.
    body.spool.reset();
    body.document.reset();
    package.addOverrideContentType("/" + std::string(kDocumentPartPath), kCtMain);
    package.addFilePart(kDocumentPartPath, file);
}

}  // namespace qeldocx::serialize::detail

namespace qeldocx::serialize {

// Builds the parts in an order that matters: the body first, then the headers and footers that add
// references to its sections, and the main part last. With an empty `scratchFolder` everything
// stays in memory.
opc::Package buildPackage(const model::Doc& doc, const std::string& scratchFolder) {
    using namespace detail;
    // Names of one process: two packages built at once never share a file.
    static std::atomic<uint64_t> serial{0};
    std::string spoolFile;
    std::string partFile;
    std::string stem;
    if (!scratchFolder.empty()) {
        // The folder is joined to the name as it stands, so it has to end with a separator.
        // `fetch_add` returns the value before adding, so the first package gets
        // "document_0.body", "document_0.xml" and, for its first header, "document_0.header1.xml".
        stem = scratchFolder + "document_" + std::to_string(serial.fetch_add(1));
        spoolFile = stem + ".body";
        partFile = stem + ".xml";
    }
    opc::Package package;
    SerializationState state;
    add_legacy_root_relationships(package);
    add_legacy_document_settings_relationship(package);
    add_legacy_content_type_overrides(package);
    add_legacy_minimal_parts(package, doc);
    DocumentXmlBuildResult body = build_document_xml(package, doc, state, spoolFile);
    emit_document_header_footer_parts(package, doc, state, body.bodySectPr, body.sectionSectPrs,
                                      scratchFolder.empty() ? std::string() : stem);
    emit_document_numbering_part(package, state, doc);
    emit_document_styles_part(package, state, doc);
    emit_document_main_part(package, body, partFile);
    return package;
}

}  // namespace qeldocx::serialize
