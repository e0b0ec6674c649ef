#pragma once
// Records shared by the Word format's output bookkeeping and the Word builder: where an output
// sits in the Word body (container), its place in Word's stacking order (layer fact), the
// anchors and in-flow content a page's body holds (emission contract), and the overlay z-order
// that turns a source paint order into a Word relativeHeight.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/word/package/docx_model.h"
#include "graphics/pdf_path_utils.h"
#include "model/page_model.h"

namespace quarnel::conversion::docx {

// A box in points, y growing downwards.
struct SourceOutputRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

enum SourceOutputKind : uint8_t {
    kOutputPathDrawing = 0,
    kOutputAnnotationPicture = 1,
    kOutputPathVisual = 2,
    kOutputPageImage = 3,
};

enum SourceOutputPlacement : uint8_t {
    kPlacementNone = 0,
    kPlacementBody = 1,
    kPlacementHeader = 2,
    kPlacementFooter = 4,
};

// Where an output lives in the Word body.
enum SourceOutputContainer : uint8_t {
    kContainerBodyTop = 0,
    kContainerFloatingPageImage = 1,
    kContainerPathVisualImage = 2,
    kContainerDrawingLayer = 3,
    kContainerBodyPageObject = 4,
    kContainerFatObjectChild = 5,
    kContainerTableCell = 6,
    kContainerInlineSpanImage = 7,
    kContainerHeaderImage = 8,
    kContainerFooterImage = 9,
    kContainerTextFrame = 10,
    kContainerVmlPathShape = 11,
    kContainerFlowTable = 12,
};

struct WordLayerFact {
    uint8_t scope = 0;
    uint8_t container = 0;
    uint8_t z_domain = 0;
    uint8_t plane = 0;  // 1 behind text, 2 document content, 3 in front of text
    int32_t z = 0;
    bool scope_known = false;
    bool container_known = false;
    bool z_domain_known = false;
    bool plane_known = false;
    bool z_known = false;
};

enum WordAnchorBarrierKind : uint8_t {
    kAnchorPicture = 0,
    kAnchorShape = 1,
    kAnchorDrawingPathGroup = 2,
    kAnchorDrawingGroup = 3,
    kAnchorTextFrame = 4,
    kAnchorVerticalTextFrame = 5,
    kAnchorVmlPathShape = 6,
};

struct WordAnchorBarrierRecord {
    uint64_t token = 0;
    int32_t page_number = 0;
    WordAnchorBarrierKind kind = kAnchorPicture;
    WordLayerFact layer;
    SourceOutputRect rect;
    bool rect_known = false;
};

struct WordDocumentContentBarrierRecord {
    int32_t page_number = 0;
    uint8_t kind = 0;  // 0 table
    WordLayerFact layer;
    SourceOutputRect rect;
    std::string id;
    bool rect_known = true;
    bool rect_valid = false;
};

// The expected or the emitted Word body of one page.
struct WordBodyEmissionContract {
    int32_t page_number = 0;
    std::vector<WordAnchorBarrierRecord> anchors;
    std::vector<WordDocumentContentBarrierRecord> document_content;
    bool exact = false;
    std::vector<std::string> reasons;
};

// One predicted anchor of a page: the anchor record, a stable name within the page, and
// whether its place in the stacking order and its rectangle are certain (`reasons` say why not).
struct WordAnchorBarrierPredictionRecord : WordAnchorBarrierRecord {
    std::string id;
    bool order_exact = false;
    bool rect_exact = false;
    std::vector<std::string> reasons;
};

// The predicted body inventory of a page: the anchors its output manifest accounts for against
// the anchors predicted for it.
struct WordBodyEmissionInventory {
    uint64_t manifest_anchor_count = 0;
    uint64_t predicted_anchor_count = 0;
    bool complete = false;
    std::vector<std::string> reasons;
};

// One committed replacement of outputs by a new output (a drawing group): its name, the new
// output's token, its form (1 a committed drawing group), the outputs it replaces, its box and
// its place in the stacking order.
struct SourceOutputReplacementTransaction {
    std::string id;
    uint64_t replacement_token = 0;
    uint8_t replacement_form = 0;
    std::vector<uint64_t> replaced_tokens;
    SourceOutputRect rect;
    int32_t z = 0;
    bool behind_text = false;
};

// One output the Word body of a page is predicted to hold: its token, where it lives, its box
// snapped to whole EMU, the relativeHeight the builder writes, and its plane and flow.
struct SourceOutputManifestRecord {
    uint64_t token = 0;
    int32_t page_number = 0;
    SourceOutputKind kind = kOutputPathDrawing;
    uint8_t placement = 0;  // SourceOutputPlacement bits
    uint8_t container = 0;  // SourceOutputContainer
    uint8_t z_domain = 0;   // 1 anchored (relativeHeight scale), 2 inline
    SourceOutputRect rect;
    int32_t z = 0;
    bool behind_text = false;
    bool anchored = false;
    bool in_text_flow = false;
    bool emittable = false;
    // A path visual painted from vector paths: the builder writes it as a one-picture drawing
    // group of the drawing layer, not as a picture of its own container.
    bool picture_group = false;
};

// One output of a page and what it was made from: its source objects and, for path outputs,
// the fragments of source paths it shows. `complete` when no blocker stands and the output has
// provenance; `blockers` say why not (kebab-case, sorted, unique).
struct SourceOutputOwnershipRecord {
    // Which of a drawing's shapes carries which path of its group: the shape's elements from
    // `range_begin` up to `range_end` come from path `path_index`.
    struct PathShapePartition {
        uint64_t shape_index = 0;
        uint64_t path_index = 0;
        uint64_t range_begin = 0;
        uint64_t range_end = 0;
        std::vector<uint32_t> source_ids;
        std::vector<base::PathSourceFragmentReference> fragments;
        bool exact = false;  // the path resolved to at least one fragment
    };

    uint64_t token = 0;
    SourceOutputKind kind = kOutputPathDrawing;
    bool complete = false;
    std::vector<uint32_t> source_ids;  // sorted, unique
    int32_t page_number = 0;
    std::vector<uint32_t> image_source_ids;                              // page pictures: sources that are images
    std::vector<uint32_t> shading_source_ids;                            // page pictures: sources that are shadings
    std::vector<base::PathSourceFragmentReference> source_fragments;     // fragment order, unique
    std::vector<base::PathSourceFragmentReference> emitted_fragments;    // carried by the shapes
    std::vector<base::PathSourceFragmentReference> unemitted_fragments;  // carried by none
    std::vector<PathShapePartition> path_shape_partitions;
    uint32_t image_source_flags = 0;
    uint32_t image_unresolved_sources = 0;
    uint8_t placement = 0;  // SourceOutputPlacement bits
    bool selection_exact = false;
    bool partition_exact = false;
    std::vector<std::string> blockers;
};

// What the Word format stores about the outputs of one page for the check of its emitted body.
// A page gets an expected contract only once some of its outputs were replaced. Tokens are
// (page number << 32) | sequence; `enabled` once the page's source objects are known.
struct SourcePageOutputOwnershipState {
    int32_t page_number = 0;                                       // 1-based
    std::vector<SourceOutputReplacementTransaction> replacements;  // in commit order
    WordBodyEmissionInventory body_inventory;                      // not complete until one is stored
    std::vector<WordAnchorBarrierPredictionRecord> anchor_predictions;
    std::vector<WordDocumentContentBarrierRecord> document_content;
    bool enabled = false;
    uint64_t next_token_sequence = 1;
    std::vector<SourceOutputOwnershipRecord> records;
    // The outputs predicted for the page's Word body, whether every part of the page could be
    // predicted, and why not.
    std::vector<SourceOutputManifestRecord> manifest;
    bool manifest_complete = false;
    std::vector<std::string> manifest_reasons;
    // Per lineage id: the source fragments its paths stand for; empty where they disagreed.
    std::unordered_map<uint32_t, std::vector<base::PathSourceFragmentReference>> fragments_by_lineage;
    // The type of every source object of the page (PdfSourceObjectType values), by source id.
    std::unordered_map<uint32_t, uint8_t> source_types;
};

// The expected body of a page, from what its ownership state stores: the stored anchors in
// order and the document content of the page; every doubt is a reason and makes it inexact.
WordBodyEmissionContract make_expected_word_body_emission_contract(const SourcePageOutputOwnershipState& state);

// The page's body tables (sections, columns, then objects) as document-content records, named
// "section-S/column-C/object-O"; tables without rows or columns give none.
std::vector<WordDocumentContentBarrierRecord> make_predicted_word_document_content_barriers(
    const olvan::common::Page& page, int32_t page_number);

uint8_t word_layer_plane_from_behind_text(bool behind);
bool word_layer_fact_has_exact_anchor_order(const WordLayerFact& fact);
bool word_layer_fact_is_behind_text(const WordLayerFact& fact);
bool word_layer_fact_is_in_front_of_text(const WordLayerFact& fact);

// 0x0F000000 + layer * 1024 + order, the layer taken as at least 0 and the order held to
// 0..1023; 0x7FFFFFFF for a layer of 0x1C4000 or more.
int32_t word_overlay_z_order(int32_t layer, int32_t order);
// The same without adjusting: empty for an order above 1023 or a layer of 0x1C4000 or more.
std::optional<int32_t> checked_word_overlay_z_order(uint32_t layer, uint32_t order);
bool is_word_overlay_z_order_value(int32_t value);

using OutputTokenLookup = std::function<uint64_t(const qeldocx::model::InlineNode*)>;
using OutputContainerLookup = std::function<std::optional<SourceOutputContainer>(const qeldocx::model::InlineNode*)>;
using TableRectLookup = std::function<std::optional<SourceOutputRect>(const qeldocx::model::Table*)>;

// Reads the body blocks [first, last) back into the contract they emit for `page_number`;
// `text_frame_z_counter` advances as the builder's own counter of text-frame stacking values.
WordBodyEmissionContract inspect_word_body_emission_contract(const qeldocx::model::BlockList& blocks, uint64_t first,
                                                             uint64_t last, int32_t page_number,
                                                             int32_t& text_frame_z_counter,
                                                             const OutputTokenLookup& token_of,
                                                             const OutputContainerLookup& container_of,
                                                             const TableRectLookup& table_rect_of);

// Both exact, the same page, and the same anchors and document content once sorted.
bool word_body_emission_contract_matches(const WordBodyEmissionContract& expected,
                                         const WordBodyEmissionContract& actual);

}  // namespace quarnel::conversion::docx
