/*
 * Builds two accounts of what one page's Word body holds, one predicted from page data and one
 * read back from the built document blocks, and decides whether they agree. The prediction starts
 * from the page's tables and the stored ownership state. The read-back walks blocks and inlines
 * recursively and records anchors and body tables in a contract. Each doubt met while a contract
 * is built becomes a reason string, and a contract with reasons is not exact and can't match. The
 * read-back also advances a caller-owned stacking counter, so pages must be inspected in the order
 * in which that counter is meant to run.
 */
#include "formats/word/builder/word_output_records.h"

#include <algorithm>
#include <string>
#include <tuple>
#include "utils/units.h"

namespace quarnel::conversion::docx {

using namespace qeldocx::model;

// Yields only the two anchor planes; 2 is the plane of document content, which an anchor can't
// have.
uint8_t word_layer_plane_from_behind_text(bool behind) { return behind ? 1 : 3; }

// Knowing every field is not enough: 0 counts as unset for scope, container and z_domain, and
// domain 3 and plane 2 belong to document content, which has no anchor order. Container 0 is also
// kContainerBodyTop, so an anchor still labelled with it is refused. z may hold any value as long
// as it is known.
bool word_layer_fact_has_exact_anchor_order(const WordLayerFact& f) {
    return f.scope_known && f.container_known && f.z_domain_known && f.plane_known && f.z_known && f.scope != 0 &&
           f.container != 0 && f.z_domain != 0 && f.z_domain != 3 && f.plane != 0 && f.plane != 2;
}
// An unknown plane makes both this test and the in-front test false, so neither one may be read as
// the negation of the other.
bool word_layer_fact_is_behind_text(const WordLayerFact& f) { return f.plane == 1 && f.plane_known; }
bool word_layer_fact_is_in_front_of_text(const WordLayerFact& f) { return f.plane == 3 && f.plane_known; }

int32_t word_overlay_z_order(int32_t layer, int32_t order) {
    // The limit is where int32_t ends: 0x1C4000 * 1024 is 0x71000000, and adding 0x0F000000 gives
    // 0x80000000, one past the maximum. The last layer below it, 0x1C3FFF, with order 1023 gives
    // exactly 0x7FFFFFFF, so the capped result equals the highest regular one.
    if (layer >= 0x1C4000) return 0x7FFFFFFF;
    // Each layer owns 1024 consecutive values, and clamping the order keeps it from spilling into
    // the next layer. Layer 2 with order 5 gives 0x0F000000 + 2053, and layer 2 with order 5000
    // stops at 0x0F000000 + 3071, just below layer 3. The sum is done in 64 bits before it is
    // narrowed.
    const int64_t v =
        0x0F000000LL + static_cast<int64_t>(std::max(layer, 0)) * 1024 + std::min(std::max(order, 0), 1023);
    return static_cast<int32_t>(v);
}

std::optional<int32_t> checked_word_overlay_z_order(uint32_t layer, uint32_t order) {
    // Both parameters are unsigned, so a negative number converted by a caller arrives as a huge
    // value and is rejected here instead of being clamped to 0.
    if (order > 1023 || layer >= 0x1C4000u) return std::nullopt;
    return static_cast<int32_t>(0x0F000000LL + static_cast<int64_t>(layer) * 1024 + order);
}

// Tests the scale only, not where the value came from. Text frames numbered from the counter start
// at 0x9C4000 when it is 0, which lies below this bound.
bool is_word_overlay_z_order_value(int32_t value) { return value >= 0x0F000000; }

namespace {

SourceOutputRect rect_of(const RectEmu& r) {
    return SourceOutputRect{
        utils::emu_to_points(static_cast<double>(r.x0)), utils::emu_to_points(static_cast<double>(r.y0)),
        utils::emu_to_points(static_cast<double>(r.x1)), utils::emu_to_points(static_cast<double>(r.y1))};
}

// Marks every field as known and fixes the scope at 1, the only scope the expected contract
// accepts. Callers that are unsure of a field must clear its flag afterwards, as pictures and
// shapes do for the container and predicted tables do for z.
WordLayerFact known_fact(uint8_t container, uint8_t z_domain, uint8_t plane, int32_t z) {
    WordLayerFact f;
    f.scope = 1;
    f.container = container;
    f.z_domain = z_domain;
    f.plane = plane;
    f.z = z;
    f.scope_known = f.container_known = f.z_domain_known = f.plane_known = f.z_known = true;
    return f;
}

// Walks one page's blocks and adds to the contract it was given. It holds references only, so the
// contract, the counter and the three lookups must outlive it. Blocks and inlines call each other
// recursively because shapes and text frames hold blocks of their own.
class BodyEmissionInspector {
public:
    BodyEmissionInspector(WordBodyEmissionContract& c, int32_t& counter, const OutputTokenLookup& t,
                          const OutputContainerLookup& k, const TableRectLookup& r)
        : contract(c), z_counter(counter), token_of(t), container_of(k), table_rect_of(r) {}

    // document_content says whether tables found here count as body content. It stays true through
    // table-of-content blocks and table cells, so a table nested in a body table is recorded too,
    // and turns false inside shapes and text frames. container is the label passed down to the
    // pictures and shapes found below.
    void inspect_block(const BlockNode& block, bool document_content, uint8_t container) {
        switch (block.kind()) {
            case kBlockParagraph:
                inspect_inlines(static_cast<const Paragraph&>(block).inlines, container);
                break;
            case kBlockTableOfContentSDT:
                for (const auto& child : static_cast<const TableOfContentSDT&>(block).blocks) {
                    if (child) inspect_block(*child, document_content, container);
                }
                break;
            case kBlockTable: {
                const auto& table = static_cast<const Table&>(block);
                if (document_content) {
                    // An empty lookup function is treated like a table it can't place: no record
                    // is added, and the reason keeps the contract from being exact.
                    const auto rect = table_rect_of ? table_rect_of(&table) : std::nullopt;
                    if (rect) {
                        WordDocumentContentBarrierRecord record;
                        record.page_number = contract.page_number;
                        record.kind = 0;
                        record.layer = known_fact(kContainerFlowTable, 3, 2, 0);
                        record.rect = *rect;
                        record.rect_known = true;
                        record.rect_valid = true;
                        contract.document_content.push_back(std::move(record));
                    } else {
                        contract.reasons.emplace_back("document-content-rect-unresolved");
                    }
                }
                // Cells are walked even when the table itself was not recorded, since anchors
                // inside them still belong to the page.
                for (const auto& row : table.rows) {
                    for (const auto& cell : row.cells) {
                        // A horizontally merged cell is passed over together with its blocks, so
                        // anchors held there are not counted.
                        if (cell.hMerged) continue;
                        for (const auto& child : cell.blocks) {
                            if (child) inspect_block(*child, document_content, kContainerTableCell);
                        }
                    }
                }
                break;
            }
            case kBlockMenuParagraph:
            case kBlockSectionBreak:
                break;
        }
    }

    // Hyperlinks and bookmarks are transparent: their children are read as if they stood directly
    // in the paragraph, with the same container.
    void inspect_inlines(const InlineList& inlines, uint8_t container) {
        for (const auto& node : inlines) {
            if (!node) continue;
            switch (node->kind()) {
                case kInlineHyperlink:
                    inspect_inlines(static_cast<const Hyperlink&>(*node).children, container);
                    break;
                case kInlineBookmark:
                    inspect_inlines(static_cast<const Bookmark&>(*node).children, container);
                    break;
                case kInlineImage: {
                    const auto& image = static_cast<const Image&>(*node);
                    // Inline pictures move with the text and have no stacking position, so only
                    // anchored ones are recorded.
                    if (image.placement != DrawingPlacement::Anchored) break;
                    RectEmu r;
                    if (image.hasOffset) {
                        r.x0 = image.offsetX;
                        r.y0 = image.offsetY;
                    }
                    r.x1 = r.x0 + image.cx;
                    r.y1 = r.y0 + image.cy;
                    // Without a relativeHeight of its own, the picture gets the first value of its
                    // layer on the overlay scale: layer 2 gives 0x0F000800.
                    const int32_t z = image.useRelativeHeight ? image.relativeHeight : 0x0F000000 + image.layer * 1024;
                    uint8_t c = container;
                    // The lookup can name a more specific container than the position in the tree
                    // shows. An anchored picture in a top-level paragraph starts with container 0,
                    // so without an answer from the lookup its container stays unknown and the
                    // contract becomes inexact.
                    if (container_of) {
                        if (const auto found = container_of(node.get())) c = *found;
                    }
                    WordLayerFact f = known_fact(c, 1, image.inFrontOfText ? 3 : 1, z);
                    f.container_known = c != 0;
                    append_anchor(kAnchorPicture, token_of ? token_of(node.get()) : 0, f, rect_of(r));
                    break;
                }
                case kInlineShape: {
                    const auto& shape = static_cast<const Shape&>(*node);
                    // Shapes are placed behind text and take no container from the lookup. One
                    // that sits directly in a top-level paragraph therefore keeps container 0 and
                    // makes the contract inexact.
                    WordLayerFact f = known_fact(container, 1, 1, 0x0F000000 + shape.layer * 1024);
                    f.container_known = container != 0;
                    append_anchor(kAnchorShape, 0, f, rect_of(shape.rect));
                    // The shape's content is walked as text-frame content, so tables in it give no
                    // record while anchors in it still do.
                    for (const auto& child : shape.blocks) {
                        if (child) inspect_block(*child, false, kContainerTextFrame);
                    }
                    break;
                }
                case kInlineTextFrame: {
                    const auto& frame = static_cast<const TextFrame&>(*node);
                    const bool v = frame.vertical || frame.vmlOnly;
                    bool from_counter = false;
                    int32_t z = 0;
                    // The order of the cases matters: a vertical or VML-only frame has one fixed
                    // height, even if it carries a relativeHeight, and doesn't use up a counter
                    // step.
                    if (v) {
                        z = 0x0F004400;
                    } else if (frame.relativeHeight) {
                        z = *frame.relativeHeight;
                    } else {
                        // With the counter at 0, the first such frame gets 0x9C4000 and the next
                        // one 0x9C4400.
                        z = z_counter + 0x9C4000;
                        from_counter = true;
                    }
                    append_anchor(v ? kAnchorVerticalTextFrame : kAnchorTextFrame, 0,
                                  known_fact(kContainerTextFrame, v ? 2 : 1, 3, z), rect_of(frame.rect));
                    // The step must come before the frame's children are walked, so that a frame
                    // nested inside takes the next value and not its parent's. Frames with a
                    // height of their own leave the counter alone.
                    if (from_counter) z_counter += 1024;
                    for (const auto& child : frame.blocks) {
                        if (child) inspect_block(*child, false, kContainerTextFrame);
                    }
                    break;
                }
                case kInlineDrawingPathGroup: {
                    const auto& p = static_cast<const DrawingPathGroup&>(*node).properties;
                    // A group without shapes adds no anchor; recording one would leave an entry
                    // with nothing to pair with.
                    if (p.shapes.empty()) break;
                    append_anchor(kAnchorDrawingPathGroup, token_of ? token_of(node.get()) : 0,
                                  known_fact(kContainerDrawingLayer, 1, word_layer_plane_from_behind_text(p.behindDoc),
                                             p.relativeHeight),
                                  rect_of(p.rect));
                    break;
                }
                case kInlineDrawingGroup: {
                    const auto& p = static_cast<const DrawingGroup&>(*node).properties;
                    // The same serializability test decides what counts here, and inline groups
                    // are left out because they have no anchor order.
                    if (!drawing_group_is_serializable(p) || p.placement == DrawingPlacement::Inline) break;
                    append_anchor(kAnchorDrawingGroup, token_of ? token_of(node.get()) : 0,
                                  known_fact(kContainerDrawingLayer, 1, word_layer_plane_from_behind_text(p.behindDoc),
                                             p.relativeHeight),
                                  rect_of(p.rect));
                    break;
                }
                case kInlineVmlPathShape: {
                    const auto& p = static_cast<const VmlPathShape&>(*node).properties;
                    if (p.path.empty()) break;
                    append_anchor(kAnchorVmlPathShape, 0, known_fact(kContainerVmlPathShape, 2, 3, p.zIndex),
                                  rect_of(p.rect));
                    break;
                }
                case kInlineText:
                case kInlineSoftHyphen:
                case kInlineBreak:
                case kInlineTab:
                case kInlineBookmarkStart:
                case kInlineBookmarkEnd:
                case kInlinePageNumber:
                case kInlineNumPages:
                case kInlineMathFraction:
                case kInlineSealedRun:
                    break;  // in the line of text: no anchor
            }
        }
    }

private:
    // An anchor with a doubtful order is still recorded, so the contract lists it, but the added
    // reason makes the whole contract inexact.
    void append_anchor(WordAnchorBarrierKind kind, uint64_t token, const WordLayerFact& layer,
                       const SourceOutputRect& rect) {
        if (!word_layer_fact_has_exact_anchor_order(layer)) contract.reasons.emplace_back("body-anchor-order-inexact");
        WordAnchorBarrierRecord record;
        record.token = token;
        record.page_number = contract.page_number;
        record.kind = kind;
        record.layer = layer;
        record.rect = rect;
        record.rect_known = true;
        contract.anchors.push_back(record);
    }

    WordBodyEmissionContract& contract;
    int32_t& z_counter;
    const OutputTokenLookup& token_of;
    const OutputContainerLookup& container_of;
    const TableRectLookup& table_rect_of;
};

// Turns points into integer EMU, so boxes that took different routes to points are compared on the
// EMU grid and not as raw doubles.
int64_t emu_key(double points) { return utils::points_to_emu(points); }

using AnchorKey =
    std::tuple<uint64_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, int32_t, int64_t, int64_t, int64_t, int64_t>;
using ContentKey = std::tuple<uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, int64_t, int64_t, int64_t, int64_t>;

// Sorting makes the comparison independent of the order in which anchors were found, while
// duplicates stay and must occur equally often on both sides. The known flags are left out because
// an exact contract has already had them checked.
std::vector<AnchorKey> anchor_keys(const WordBodyEmissionContract& c) {
    std::vector<AnchorKey> keys;
    for (const auto& a : c.anchors) {
        keys.emplace_back(a.token, static_cast<uint8_t>(a.kind), a.layer.scope, a.layer.container, a.layer.z_domain,
                          a.layer.plane, a.layer.z, emu_key(a.rect.left), emu_key(a.rect.top), emu_key(a.rect.right),
                          emu_key(a.rect.bottom));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Leaves out z, which a predicted table marks as unknown, and the id, which only predicted records
// carry.
std::vector<ContentKey> document_content_keys(const WordBodyEmissionContract& c) {
    std::vector<ContentKey> keys;
    for (const auto& d : c.document_content) {
        keys.emplace_back(d.kind, d.layer.scope, d.layer.container, d.layer.z_domain, d.layer.plane,
                          emu_key(d.rect.left), emu_key(d.rect.top), emu_key(d.rect.right), emu_key(d.rect.bottom));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

WordBodyEmissionContract inspect_word_body_emission_contract(const BlockList& blocks, uint64_t first, uint64_t last,
                                                             int32_t page_number, int32_t& text_frame_z_counter,
                                                             const OutputTokenLookup& token_of,
                                                             const OutputContainerLookup& container_of,
                                                             const TableRectLookup& table_rect_of) {
    WordBodyEmissionContract contract;
    contract.page_number = page_number;
    // last is exclusive, so with 5 blocks the range [3, 5) is accepted and [3, 6) is refused. A
    // refused range returns before the walk, with the counter untouched and exact still false. An
    // empty range is valid and gives an exact contract without anchors.
    if (page_number < 1 || last < first || last > blocks.size()) {
        contract.reasons.emplace_back("body-block-range-invalid");
        return contract;
    }
    BodyEmissionInspector inspector(contract, text_frame_z_counter, token_of, container_of, table_rect_of);
    for (uint64_t i = first; i < last; ++i) {
        if (blocks[i]) inspector.inspect_block(*blocks[i], true, kContainerBodyTop);
    }
    contract.exact = contract.reasons.empty();
    return contract;
}

WordBodyEmissionContract make_expected_word_body_emission_contract(const SourcePageOutputOwnershipState& state) {
    WordBodyEmissionContract contract;
    contract.page_number = state.page_number;
    contract.reasons = state.body_inventory.reasons;
    // The inventory starts out as not complete, so a state in which none was stored can't give an
    // exact contract.
    if (!state.body_inventory.complete) contract.reasons.emplace_back("body-emission-inventory-incomplete");
    for (const WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
        // A prediction outside scope 1 or without a known box is skipped whole: it adds neither an
        // anchor nor its own reasons.
        if (p.layer.scope != 1 || !p.rect_known) continue;
        // The cast copies only the base record; the prediction's id, exactness flags and reasons
        // stay behind, and the steps below turn the latter two into contract reasons.
        contract.anchors.push_back(static_cast<const WordAnchorBarrierRecord&>(p));
        if (!(p.order_exact && p.rect_exact && word_layer_fact_has_exact_anchor_order(p.layer))) {
            contract.reasons.emplace_back("body-anchor-emission-inexact");
        }
        contract.reasons.insert(contract.reasons.end(), p.reasons.begin(), p.reasons.end());
    }
    for (const WordDocumentContentBarrierRecord& d : state.document_content) {
        if (d.page_number != state.page_number) continue;
        contract.document_content.push_back(d);
        const WordLayerFact& f = d.layer;
        // The layer must be that of document content, domain 3 and plane 2. z_known is not asked
        // for, because predicted tables clear it.
        if (!(d.rect_known && d.rect_valid && f.scope_known && f.container_known && f.z_domain_known && f.plane_known &&
              f.scope == 1 && f.z_domain == 3 && f.plane == 2)) {
            contract.reasons.emplace_back("document-content-emission-inexact");
        }
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first. Three inexact
    // anchors then leave a single body-anchor-emission-inexact.
    std::sort(contract.reasons.begin(), contract.reasons.end());
    contract.reasons.erase(std::unique(contract.reasons.begin(), contract.reasons.end()), contract.reasons.end());
    contract.exact = contract.reasons.empty() && contract.page_number > 0;
    return contract;
}

std::vector<WordDocumentContentBarrierRecord> make_predicted_word_document_content_barriers(
    const olvan::common::Page& page, int32_t page_number) {
    std::vector<WordDocumentContentBarrierRecord> out;
    for (std::size_t s = 0; s < page.sections.size(); ++s) {
        const auto& columns = page.sections[s].columns;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto& objects = columns[c].objects;
            for (std::size_t o = 0; o < objects.size(); ++o) {
                const olvan::common::TableObject* table = objects[o].get_table();
                if (table == nullptr || table->rows < 1 || table->cols < 1) continue;
                WordDocumentContentBarrierRecord record;
                record.page_number = page_number;
                record.kind = 0;
                record.layer = known_fact(kContainerFlowTable, 3, 2, 0);
                record.layer.z_known = false;
                const olvan::common::Rect& r = table->rect;
                record.rect = SourceOutputRect{r.left, r.top, r.right, r.bottom};
                // The indexes start at 0, and the object index counts objects that are not tables
                // as well: a table that comes second in the first column is
                // section-0/column-0/object-1.
                record.id =
                    "section-" + std::to_string(s) + "/column-" + std::to_string(c) + "/object-" + std::to_string(o);
                record.rect_known = true;
                // The box needs a positive width and height and may reach at most one point past
                // the left or top edge: a left of -0.5 passes, -1.5 does not. A table that fails
                // is still recorded, and the expected contract then reports it as inexact.
                record.rect_valid = r.left != r.right && r.left < r.right && r.top < r.bottom &&
                                    std::min(r.left, r.right) >= -1.0f && r.top >= -1.0f;
                out.push_back(std::move(record));
            }
        }
    }
    return out;
}

bool word_body_emission_contract_matches(const WordBodyEmissionContract& expected,
                                         const WordBodyEmissionContract& actual) {
    // An inexact contract matches nothing, not even a copy of itself, so a false result can mean
    // doubt as well as a real difference.
    if (!expected.exact || !actual.exact || expected.page_number != actual.page_number) return false;
    if (anchor_keys(expected) != anchor_keys(actual)) return false;
    return document_content_keys(expected) == document_content_keys(actual);
}

}  // namespace quarnel::conversion::docx
