// Output tokens of a Word page and the provenance records behind them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/word/format/docx_anchors.h"
#include "formats/word/format/docx_manifest.h"
#include "formats/word/format/docx_ownership.h"
#include "pdf/engine/engine.h"

using namespace quarnel::conversion::docx;
using olvan::common::ImageObject;
using olvan::common::ImageWrapType;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using olvan::common::TextObject;
using quarnel::base::PathSourceFragmentReference;

namespace {

using Fragments = std::vector<PathSourceFragmentReference>;
using Blockers = std::vector<std::string>;

// Switches the state on by hand, as a default one is disabled. The lineage and source type tables
// stay empty: a lineage path or a picture's source can be resolved only after a test has filled
// them.
SourcePageOutputOwnershipState state_of_page(int32_t page_number) {
    SourcePageOutputOwnershipState s;
    s.enabled = true;
    s.page_number = page_number;
    return s;
}

// The defaults describe a source made of a single fragment, number 0 of 1. Such a path resolves by
// itself when the source id is not 0 and the index is below the count.
PathObject own_path(uint32_t source_id, uint32_t index = 0, uint32_t count = 1) {
    PathObject p;
    p.source_id = source_id;
    p.fragment_index = index;
    p.fragment_count = count;
    return p;
}

// Has no source id of its own. Its fragments have to come from the state's fragments_by_lineage
// table, looked up by this id.
PathObject lineage_path(uint32_t lineage) {
    PathObject p;
    p.lineage_id = lineage;
    p.is_composite = true;
    return p;
}

PathGroup group_of(std::vector<PathObject> paths) {
    PathGroup g;
    g.paths = std::move(paths);
    return g;
}

// Needs at least one record. A call that records nothing leaves the previous record here, and the
// reference should be read before another registration adds to the same container.
const SourceOutputOwnershipRecord& last(const SourcePageOutputOwnershipState& s) { return s.records.back(); }

}  // namespace

// The page number fills the upper 32 bits of a token and a sequence starting at 1 the lower 32, so
// the first output of page 3 is 0x0000000300000001. Registering the same group again gives a new
// token, not the old one.
TEST(OutputOwnership, TokensCarryThePageAndNeverWrap) {
    SourcePageOutputOwnershipState page3 = state_of_page(3);
    const PathGroup g = group_of({own_path(5)});
    EXPECT_EQ(register_source_path_output(&page3, kOutputPathVisual, g, nullptr, nullptr), 0x0000000300000001ull);
    EXPECT_EQ(register_source_path_output(&page3, kOutputPathVisual, g, nullptr, nullptr), 0x0000000300000002ull);
    EXPECT_TRUE(last(page3).complete);

    // No usable page number or sequence: token 0, a blocker, and the record is kept.
    SourcePageOutputOwnershipState page0 = state_of_page(0);
    EXPECT_EQ(register_source_path_output(&page0, kOutputPathVisual, g, nullptr, nullptr), 0u);
    EXPECT_EQ(last(page0).blockers, Blockers{kBlockerPathOutputUnresolved});
    EXPECT_FALSE(last(page0).complete);
    ImageObject picture;
    picture.source_ids = {9};
    picture.provenance_exact = picture.single_source = true;
    EXPECT_EQ(register_source_image_output(&page0, picture), 0u);
    // The path and the picture were both recorded, although neither call could give out a token.
    EXPECT_EQ(page0.records.size(), 2u);

    SourcePageOutputOwnershipState full = state_of_page(2);
    // The sequence stands at its last 32-bit value. One more step would wrap to 0 and lead back to
    // numbers already used, so the call is refused and the counter stays where it is, which makes
    // later calls fail in the same way.
    full.next_token_sequence = 0xFFFFFFFFu;
    EXPECT_EQ(register_source_path_output(&full, kOutputPathVisual, g, nullptr, nullptr), 0u);
    EXPECT_EQ(full.next_token_sequence, 0xFFFFFFFFu);

    // A disabled state records nothing.
    SourcePageOutputOwnershipState off;
    // The return value is 0 here as well as for an unresolved output. What tells the two apart is
    // whether a record was added.
    EXPECT_EQ(register_source_path_output(&off, kOutputPathVisual, g, nullptr, nullptr), 0u);
    EXPECT_TRUE(off.records.empty());
    EXPECT_EQ(register_source_path_output(nullptr, kOutputPathVisual, g, nullptr, nullptr), 0u);
}

// Builds the lineage table from a ledger with two separate merges, sources 3 with 7 and 4 with 8,
// then registers one path at a time and looks at which fragments its record received.
TEST(OutputOwnership, PathsResolveToTheirOwnFragmentOrTheirLineage) {
    quarnel::base::PathSourceLineageLedger ledger;
    const uint32_t merged = ledger.append_merge(3, 0, 7, 0);
    const uint32_t agreed = ledger.finalize_fragments(merged, {{3, 0, 1}, {7, 0, 1}});
    const uint32_t merged2 = ledger.append_merge(4, 0, 8, 0);
    const uint32_t other = ledger.finalize_fragments(merged2, {{4, 0, 1}, {8, 0, 1}});
    // These stop the test on failure because both ids serve as keys into the lineage table from
    // here on.
    ASSERT_NE(agreed, 0u);
    ASSERT_NE(other, 0u);
    olvan::common::PathComponents paths;
    // Two of the three shapes share a lineage, and the line segment below has its own source and
    // no lineage. The table should therefore end up with two entries, not four.
    paths.shapes = {lineage_path(agreed), lineage_path(agreed), lineage_path(other)};
    // This path is not among the components the state is built from. It resolves all the same,
    // because the lookup goes by lineage id and not by object.
    const PathObject stray = lineage_path(agreed);
    paths.line_segments = {own_path(11)};
    const quarnel::engine::PageObjects objects;
    const quarnel::base::PdfPageObjectIndex index(objects, quarnel::engine::PageGeometry{}, 0, {});
    SourcePageOutputOwnershipState state = build_source_page_output_ownership_state(paths, index, ledger, 1);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.fragments_by_lineage[agreed], (Fragments{{3, 0, 1}, {7, 0, 1}}));

    // operator[] in the check above would itself insert a missing key, so this count proves
    // something only together with that content check.
    EXPECT_EQ(state.fragments_by_lineage.size(), 2u);
    // An entry emptied because its paths disagreed resolves to nothing.
    state.fragments_by_lineage[other].clear();

    struct Case {
        const char* what;
        PathObject path;
        Fragments fragments;
    };
    // It has a valid source id but is also marked as composite, with no lineage to look up. The
    // mark takes precedence: the result is empty, not the fragment {5, 0, 1}.
    PathObject combined = own_path(5);
    combined.is_composite = true;
    // Index 1 of 3 is valid, while index 3 of 3 is not, as the indices run from 0 to 2. Where no
    // fragment is expected, the record must be incomplete and must name a blocker.
    const Case cases[] = {
        {"own fragment", own_path(5, 1, 3), {{5, 1, 3}}},
        {"own fragment out of range", own_path(5, 3, 3), {}},
        {"no source", own_path(0), {}},
        {"combined provenance", combined, {}},
        {"lineage", stray, {{3, 0, 1}, {7, 0, 1}}},
        {"disagreeing lineage", lineage_path(other), {}},
        {"unknown lineage", lineage_path(999), {}},
    };
    for (const Case& c : cases) {
        register_source_path_output(&state, kOutputPathVisual, group_of({c.path}), nullptr, nullptr);
        EXPECT_EQ(last(state).source_fragments, c.fragments) << c.what;
        EXPECT_EQ(last(state).complete, !c.fragments.empty()) << c.what;
        EXPECT_EQ(last(state).blockers.empty(), !c.fragments.empty()) << c.what;
    }
    // Both paths come from source 6. The advanced one blocks the whole output, yet the source is
    // still collected, and listed once rather than twice.
    PathObject advanced = own_path(6);
    advanced.is_advanced = true;
    register_source_path_output(&state, kOutputPathVisual, group_of({advanced, own_path(6)}), nullptr, nullptr);
    EXPECT_EQ(last(state).blockers, Blockers{kBlockerAdvancedPathOutput});
    EXPECT_EQ(last(state).source_ids, (std::vector<uint32_t>{6}));
    // No paths: nothing blocks, but nothing is owned either.
    register_source_path_output(&state, kOutputPathVisual, group_of({}), nullptr, nullptr);
    EXPECT_TRUE(last(state).blockers.empty());
    EXPECT_FALSE(last(state).complete);
}

// A drawing's shapes must tile their elements from 0, path by path, and carry each fragment once.
TEST(OutputOwnership, ShapePartitionProof) {
    // The shape lists refer to paths by position in this group, not by source id: position 2 is
    // fragment 0 of source 3 and position 3 is fragment 1 of the same source.
    const PathGroup g = group_of({own_path(1), own_path(2), own_path(3, 0, 2), own_path(3, 1, 2)});
    // Entry i of paths and entry i of ranges describe the same shape. Within it, each path
    // position is paired with a run of elements from a start up to, but not including, an end.
    struct Case {
        const char* what;
        ShapePathLists paths;
        ShapeRangeLists ranges;
        bool exact;
        Fragments unemitted;
    };
    // In the first case path 0 covers elements 0 to 3 and path 1 covers 4 to 8, so the runs meet
    // without a gap. In the second case no shape uses position 3: its fragment {3, 1, 2} is
    // reported as unemitted, and the proof still holds. In the overlap case the second run starts
    // at 3 although the first ends at 4.
    const Case cases[] = {
        {"two shapes tiled", {{0, 1}, {2, 3}}, {{{0, 4}, {4, 9}}, {{0, 1}, {1, 2}}}, true, {}},
        {"a path no shape draws", {{0, 1}, {2}}, {{{0, 4}, {4, 9}}, {{0, 2}}}, true, {{3, 1, 2}}},
        {"run not from 0", {{0, 1}}, {{{1, 4}, {4, 9}}}, false, {}},
        {"overlapping runs", {{0, 1}}, {{{0, 4}, {3, 9}}}, false, {}},
        {"one fragment in two shapes", {{0}, {0}}, {{{0, 1}}, {{0, 1}}}, false, {}},
        {"empty run", {{0}}, {{{2, 2}}}, false, {}},
        {"path index out of range", {{7}}, {{{0, 1}}}, false, {}},
        {"lists of different lengths", {{0, 1}}, {{{0, 4}}}, false, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own state, so that nothing from an earlier proof can affect the next
        // one.
        SourcePageOutputOwnershipState state = state_of_page(1);
        register_source_path_output(&state, kOutputPathDrawing, g, &c.paths, &c.ranges);
        const SourceOutputOwnershipRecord& r = last(state);
        EXPECT_EQ(r.partition_exact, c.exact) << c.what;
        EXPECT_EQ(r.complete, c.exact) << c.what;
        if (c.exact) {
            EXPECT_EQ(r.unemitted_fragments, c.unemitted) << c.what;
            // Emitted and unemitted fragments together must account for the sources: 4 + 0 in the
            // first case, 3 + 1 in the second.
            EXPECT_EQ(r.emitted_fragments.size() + r.unemitted_fragments.size(), r.source_fragments.size()) << c.what;
        } else {
            // A failed proof gives one general blocker whatever the cause, and no fragment counts
            // as emitted, not even those of shapes that were in order.
            EXPECT_EQ(r.blockers, Blockers{kBlockerPathOutputUnresolved}) << c.what;
            EXPECT_TRUE(r.emitted_fragments.empty()) << c.what;
        }
    }
    // Without shape lists a picture needs no proof.
    SourcePageOutputOwnershipState state = state_of_page(1);
    // A picture can be complete while partition_exact is false, so that flag has a meaning only
    // for outputs that come with shape lists.
    register_source_path_output(&state, kOutputPathVisual, g, nullptr, nullptr);
    EXPECT_TRUE(last(state).complete);
    EXPECT_FALSE(last(state).partition_exact);
}

// Pictures list their source ids, which are checked against the types known for the page and
// against the kinds the picture itself claims.
TEST(OutputOwnership, PagePicturesNameWhatKeepsThemUnproven) {
    SourcePageOutputOwnershipState state = state_of_page(1);
    state.source_types = {{2, 2}, {3, 3}, {4, 1}};  // an image, a shading, a path
    struct Case {
        const char* what;
        std::vector<uint32_t> ids;
        // As the cases use it, bit 1 claims an image among the sources and bit 2 a shading. An
        // image with a shading therefore needs 3, and a shading under flags of 1 is a mismatch.
        int32_t flags;
        bool exact;
        bool single;
        Blockers blockers;
    };
    // Blockers are compared as a list, so their order counts too: in the last case the pixel
    // blocker must come before the provenance one.
    const Case cases[] = {
        {"an image object", {2}, 1, true, true, {}},
        {"an image and a shading", {3, 2, 2}, 3, true, true, {}},
        {"a path among the sources", {2, 4}, 1, true, true, {kBlockerSourceTypeUnresolved}},
        {"a source the page lacks", {2, 40}, 1, true, true, {kBlockerSourceTypeUnresolved}},
        {"a shading the flags do not name", {3}, 1, true, true, {kBlockerRasterSourceMismatch}},
        {"unproven pixels",
         {2},
         1,
         false,
         false,
         {kBlockerSourceImagePixelSelectionInexact, kBlockerSourceImageProvenanceIncomplete}},
    };
    for (const Case& c : cases) {
        ImageObject picture;
        picture.source_ids = c.ids;
        picture.source_kind_bits = c.flags;
        picture.provenance_exact = c.exact;
        picture.single_source = c.single;
        // A blocker does not cost a picture its token. It is numbered as usual and only marked
        // incomplete, so later calls can still find it and change it.
        EXPECT_NE(register_source_image_output(&state, picture), 0u) << c.what;
        EXPECT_EQ(last(state).blockers, c.blockers) << c.what;
        EXPECT_EQ(last(state).complete, c.blockers.empty()) << c.what;
        EXPECT_EQ(last(state).kind, kOutputPageImage) << c.what;
    }
    // Every case adds one record, so index 1 belongs to the second case. Its ids {3, 2, 2} are
    // kept sorted and without the repeat, and the shading appears both in the full list and in its
    // own.
    EXPECT_EQ(state.records[1].source_ids, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(state.records[1].shading_source_ids, (std::vector<uint32_t>{3}));
    const std::size_t before = state.records.size();
    // Unlike the picture on page 0, which was recorded without a token, a picture without source
    // ids leaves no record at all.
    EXPECT_EQ(register_source_image_output(&state, ImageObject{}), 0u);  // no source ids
    EXPECT_EQ(state.records.size(), before);
}

// Follows single records through later changes, finding them again by the token they were given. A
// change that cannot be made in full must leave the record as it was.
TEST(OutputOwnership, AdoptionAndExtensionAreAllOrNothing) {
    SourcePageOutputOwnershipState state = state_of_page(1);
    state.source_types = {{2, 2}};
    const uint64_t visual =
        register_source_path_output(&state, kOutputPathVisual, group_of({own_path(5)}), nullptr, nullptr);
    EXPECT_TRUE(extend_source_path_output(&state, visual, group_of({own_path(6)})));
    EXPECT_EQ(find_source_output_record(&state, visual)->source_ids, (std::vector<uint32_t>{5, 6}));
    // One unresolved path: the record keeps what it had.
    EXPECT_FALSE(extend_source_path_output(&state, visual, group_of({own_path(7), own_path(0)})));
    // Path 7 would resolve on its own. It is missing here because its group also held a path
    // without a source, and nothing of a failed group may stay behind.
    EXPECT_EQ(find_source_output_record(&state, visual)->source_ids, (std::vector<uint32_t>{5, 6}));

    const ShapePathLists paths = {{0}};
    const ShapeRangeLists ranges = {{{0, 1}}};
    const uint64_t drawing =
        register_source_path_output(&state, kOutputPathDrawing, group_of({own_path(8)}), &paths, &ranges);
    // Path 9 resolves just as path 6 did, so it is the kind of record that matters: a drawing
    // rests on its shape lists, and this call brings none for the added path.
    EXPECT_FALSE(extend_source_path_output(&state, drawing, group_of({own_path(9)})));

    ImageObject unproven;
    unproven.source_ids = {2};
    unproven.source_kind_bits = 1;
    // Neither proof flag is set, so the record is incomplete but has a token. That is the
    // condition under which a path group may take it over.
    const uint64_t picture = register_source_image_output(&state, unproven);
    // The placement has to be recorded before the adoption, as the test then checks that it
    // survives.
    record_source_output_placement(&state, picture, kPlacementHeader);
    EXPECT_TRUE(adopt_source_visual_as_path_output(&state, picture, group_of({own_path(10)})));
    // Adoption rewrites the record in place. The token and the placement stay, while the kind and
    // sources become those of the path group and the image ids are emptied. The pointer is used
    // only until the next registration, which adds to the same records.
    const SourceOutputOwnershipRecord* r = find_source_output_record(&state, picture);
    EXPECT_EQ(r->kind, kOutputPathVisual);
    EXPECT_EQ(r->source_ids, (std::vector<uint32_t>{10}));
    EXPECT_TRUE(r->image_source_ids.empty());
    EXPECT_EQ(r->placement, kPlacementHeader);

    // Differs from the picture above only in its proof flags, and even has the same source. A
    // record that is already complete is not given up to a path group.
    ImageObject proven = unproven;
    proven.provenance_exact = proven.single_source = true;
    const uint64_t complete = register_source_image_output(&state, proven);
    EXPECT_FALSE(adopt_source_visual_as_path_output(&state, complete, group_of({own_path(11)})));

    // Placements accumulate; token 0, an unknown token and placement 0 change nothing.
    record_source_output_placement(&state, complete, kPlacementFooter);
    record_source_output_placement(&state, complete, kPlacementHeader);
    record_source_output_placement(&state, complete, kPlacementNone);
    record_source_output_placement(&state, 0, kPlacementBody);
    record_source_output_placement(&state, 0x0000000100000099ull, kPlacementBody);
    // The two accepted placements are combined as bits, so their order does not matter. Body must
    // be absent: it was sent only to token 0 and to a token with the right page but a sequence not
    // yet given out.
    EXPECT_EQ(find_source_output_record(&state, complete)->placement, kPlacementHeader | kPlacementFooter);
}

namespace {

// The right edge is deliberately useful for the rounding check further down, as 172.3 has no exact
// float value. The pixel buffer must match the stated size: 4 * 4 pixels of 3 channels make 48
// bytes.
ImageObject picture_at(float top, ImageWrapType wrap, uint64_t token) {
    ImageObject image;
    image.rect = olvan::common::Rect(72.0f, top, 172.3f, top + 50.0f);
    image.wrap_type = wrap;
    image.output_token = token;
    image.pixel_width = image.pixel_height = 4;
    image.channels = 3;
    image.pixel_layout = 1;
    image.pixels.assign(4 * 4 * 3, 128);
    return image;
}

// The rectangle is copied before the content is moved away. T must have a rect and be a type that
// a page object can hold; passing a variable copies it, so the same text can be put in two places.
template <typename T>
olvan::common::PageObject block_of(T content) {
    olvan::common::PageObject o;
    o.rect = content.rect;
    o.content = std::make_unique<T>(std::move(content));
    return o;
}

// Returns the first match, so with token 0 it finds just one of the records without a token. The
// pointer refers into the result, which must outlive it.
const SourceOutputManifestRecord* record_of(const SourceOutputManifestBuildResult& m, uint64_t token) {
    for (const auto& r : m.records) {
        if (r.token == token) return &r;
    }
    return nullptr;
}

}  // namespace

// The predicted outputs of a page: where each lives, its plane and flow, and what keeps the
// prediction from being complete.
TEST(OutputManifest, PredictsEveryOutputOfThePage) {
    olvan::common::Page page;
    page.page_index = 4;
    page.width = 612;
    page.height = 792;
    // The tokens have the page number 4 in their upper half and 1 to 9 in the lower, so each
    // output set up below can be looked up by itself.
    page.images.push_back(picture_at(100, olvan::common::kWrapBehindText, 0x400000001ull));
    page.images.push_back(picture_at(200, olvan::common::kWrapInline, 0x400000002ull));
    page.images.push_back(picture_at(300, olvan::common::kWrapTopAndBottom, 0x400000003ull));
    ImageObject annotation = picture_at(400, olvan::common::kWrapInFrontOfText, 0x400000004ull);
    // The annotation mark changes both the expected kind and the container: this picture belongs
    // to the drawing layer, unlike the three before it.
    annotation.is_annotation = true;
    page.images.push_back(annotation);
    page.headers.push_back(block_of(picture_at(10, olvan::common::kWrapBehindText, 0x400000005ull)));
    TextObject with_picture;
    // The picture inside the text has token 0 and does not become a record of its own in either
    // place. What the footer copy adds is a reason.
    with_picture.inline_images.push_back(picture_at(20, olvan::common::kWrapInline, 0));
    page.headers.push_back(block_of(with_picture));  // accepted in a header
    page.footers.push_back(block_of(with_picture));  // not in a footer
    olvan::common::FatObject collapsed;
    // Left and right are both 100, so the frame has no width. The picture inside must still be
    // listed, but as not emittable.
    collapsed.outer_rect = olvan::common::Rect(100, 500, 100, 600);
    collapsed.objects.push_back(block_of(picture_at(500, olvan::common::kWrapInFrontOfText, 0x400000006ull)));
    page.fat_objects.push_back(std::move(collapsed));
    std::vector<ImageObject> visuals = {picture_at(600, olvan::common::kWrapInFrontOfText, 0x400000007ull)};
    visuals[0].from_vector_source = true;
    // Three groups meet only two tokens, which gives the count mismatch among the reasons. Only
    // the first group has a box and a shape; the second has a token but nothing to draw and is
    // expected as not emittable.
    std::vector<qeldocx::model::DrawingPathGroupProperties> groups(3);
    // The box is given in EMU, 12700 to the point: 127000 becomes a left edge of 10 and 508000 a
    // bottom edge of 40.
    groups[0].rect = {127000, 254000, 381000, 508000};
    groups[0].relativeHeight = 0x0F000400;
    groups[0].behindDoc = true;
    groups[0].shapes.emplace_back();
    const std::vector<uint64_t> tokens = {0x400000008ull, 0x400000009ull};

    // The page picture 0x...1 was adopted by a path group.
    SourcePageOutputOwnershipState state = state_of_page(4);
    // This record has the token of the first page picture but the kind of a path picture. The
    // manifest must take the kind from here while the container remains that of a floating page
    // image.
    SourceOutputOwnershipRecord adopted;
    adopted.token = 0x400000001ull;
    adopted.kind = kOutputPathVisual;
    adopted.complete = true;
    state.records.push_back(adopted);

    const SourceOutputManifestBuildResult m = make_source_output_manifest(page, visuals, groups, tokens, 4, &state);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.reasons, (Blockers{"drawing-group-token-count-mismatch", "footer-object-unsupported"}));
    struct Case {
        uint64_t token;
        SourceOutputKind kind;
        uint8_t container;
        uint8_t z_domain;
        bool behind, anchored, in_flow, emittable;
    };
    // Only the inline picture is not anchored, and it is also the only row with z_domain 2. The
    // picture with text above and below it is both anchored and in the text flow, so the two flags
    // are not opposites.
    const Case cases[] = {
        {0x400000001ull, kOutputPathVisual, kContainerFloatingPageImage, 1, true, true, false, true},
        {0x400000002ull, kOutputPageImage, kContainerFloatingPageImage, 2, false, false, true, true},
        {0x400000003ull, kOutputPageImage, kContainerFloatingPageImage, 1, false, true, true, true},
        {0x400000004ull, kOutputAnnotationPicture, kContainerDrawingLayer, 1, false, true, false, true},
        {0x400000005ull, kOutputPageImage, kContainerHeaderImage, 1, true, true, false, true},
        {0x400000006ull, kOutputPageImage, kContainerFatObjectChild, 1, false, true, false, false},
        {0x400000007ull, kOutputPathVisual, kContainerPathVisualImage, 1, false, true, false, true},
        {0x400000008ull, kOutputPathDrawing, kContainerDrawingLayer, 1, true, true, false, true},
        {0x400000009ull, kOutputPathDrawing, kContainerDrawingLayer, 1, false, true, false, false},
    };
    // Records are looked up by token, so apart from the last one their order is not fixed by this
    // test.
    for (const Case& c : cases) {
        const SourceOutputManifestRecord* r = record_of(m, c.token);
        ASSERT_NE(r, nullptr) << std::hex << c.token;
        EXPECT_EQ(r->kind, c.kind) << std::hex << c.token;
        EXPECT_EQ(r->container, c.container) << std::hex << c.token;
        EXPECT_EQ(r->z_domain, c.z_domain) << std::hex << c.token;
        EXPECT_EQ(r->behind_text, c.behind) << std::hex << c.token;
        EXPECT_EQ(r->anchored, c.anchored) << std::hex << c.token;
        EXPECT_EQ(r->in_text_flow, c.in_flow) << std::hex << c.token;
        EXPECT_EQ(r->emittable, c.emittable) << std::hex << c.token;
        EXPECT_EQ(r->page_number, 4) << std::hex << c.token;
    }
    // The third drawing has no token; boxes are snapped to whole EMU.
    EXPECT_EQ(m.records.back().token, 0u);
    // Four page pictures, one in the header, one in the collapsed frame, one path visual and three
    // drawings make ten. The pictures inside the two texts are not counted.
    EXPECT_EQ(m.records.size(), 10u);
    const SourceOutputManifestRecord* drawing = record_of(m, 0x400000008ull);
    EXPECT_DOUBLE_EQ(drawing->rect.left, 10.0);
    EXPECT_DOUBLE_EQ(drawing->rect.bottom, 40.0);
    EXPECT_EQ(drawing->z, 0x0F000400);
    // The float nearest to 172.3 is slightly larger, so times 12700 it is a little above 2188210.
    // The cast drops the fraction, and dividing again gives 172.3 as a double instead of the
    // float's own value.
    EXPECT_DOUBLE_EQ(record_of(m, 0x400000002ull)->rect.right, static_cast<int64_t>(172.3f * 12700.0) / 12700.0);

    // Without a state no picture is taken for a path picture; a page number of 0 is a reason.
    const SourceOutputManifestBuildResult plain =
        make_source_output_manifest(page, visuals, groups, tokens, 0, nullptr);
    // The same token gave a path visual above. The only source of that kind was the state, which
    // is null here.
    EXPECT_EQ(record_of(plain, 0x400000001ull)->kind, kOutputPageImage);
    EXPECT_EQ(plain.reasons.front(), "body-page-number-invalid");
}

namespace {

// A body picture with everything that makes it an anchor. The test below takes away one property
// at a time to see which entries drop out or become doubtful.
SourceOutputManifestRecord anchored_picture(uint64_t token, uint8_t placement = kPlacementBody) {
    SourceOutputManifestRecord r;
    r.token = token;
    r.page_number = 2;
    r.kind = kOutputPageImage;
    r.placement = placement;
    r.container = kContainerFloatingPageImage;
    r.z_domain = 1;
    r.rect = {10, 10, 50, 50};
    r.z = 0x0F000800;
    r.anchored = r.emittable = true;
    return r;
}

}  // namespace

// Which manifest outputs become anchors, the reasons that make their order doubtful, and the
// stacking values of text frames that have none of their own.
TEST(AnchorPrediction, ManifestAnchorsTextFramesAndInventory) {
    olvan::common::Page page;
    // A floating frame without an inner box holding a table and a list: two container frames
    // without a stacking value of their own.
    olvan::common::FatObject frame;
    frame.outer_rect = olvan::common::Rect(50, 50, 300, 300);
    olvan::common::TableObject table;
    table.rows = table.cols = 1;
    table.rect = olvan::common::Rect(60, 60, 200, 100);
    frame.objects.push_back(block_of(table));
    olvan::common::ListObject list;
    list.rect = olvan::common::Rect(60, 120, 200, 160);
    frame.objects.push_back(block_of(list));
    page.fat_objects.push_back(std::move(frame));

    // The same combination the manifest gives an inline picture: z_domain 2 and no anchor. It must
    // not appear among the predictions.
    SourceOutputManifestRecord inline_picture = anchored_picture(0x200000009ull);
    inline_picture.z_domain = 2;
    inline_picture.anchored = false;
    // Has the token of a visible entry. It gives no anchor itself, but still makes the other
    // entry's token a duplicate.
    SourceOutputManifestRecord hidden = anchored_picture(0x200000003ull);
    hidden.emittable = false;
    // Ids follow the position in this list, so skipped entries leave gaps. Positions 5 (hidden), 7
    // (footer) and 8 (inline) give no anchor, which leaves 0 to 4 and 6; with the two container
    // frames that makes eight predictions.
    const std::vector<SourceOutputManifestRecord> manifest = {
        anchored_picture(0),
        anchored_picture(0x200000001ull),
        anchored_picture(0x200000002ull),
        anchored_picture(0x200000002ull),
        anchored_picture(0x200000003ull),
        hidden,
        anchored_picture(0x200000004ull),
        anchored_picture(0x200000004ull, kPlacementFooter),
        inline_picture,
    };
    // Passed by reference and moved on by the call, so the values given to frames continue from
    // one call to the next.
    int32_t counter = 0x0F000000;
    const auto p = make_predicted_word_anchor_barriers(page, manifest, {}, 2, counter);
    struct Case {
        const char* id;
        bool order_exact;
        Blockers reasons;
    };
    // Position 0 has no token and yet an exact order, so a missing token alone raises no doubt.
    // Position 6 is doubtful because the footer entry after it has the same token.
    const Case cases[] = {
        {"manifest-0", true, {}},
        {"manifest-1", true, {}},
        {"manifest-2", false, {"duplicate-body-output-token"}},
        {"manifest-3", false, {"duplicate-body-output-token"}},
        {"manifest-4", false, {"duplicate-body-output-token"}},  // the hidden copy still counts
        {"manifest-6", false, {"shared-header-footer-output"}},
    };
    // Stops the test on a wrong count, as the checks below index up to p[7].
    ASSERT_EQ(p.size(), 8u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(p[i].id, cases[i].id);
        EXPECT_EQ(p[i].order_exact, cases[i].order_exact) << cases[i].id;
        EXPECT_EQ(p[i].reasons, cases[i].reasons) << cases[i].id;
        EXPECT_EQ(p[i].kind, kAnchorPicture) << cases[i].id;
        EXPECT_EQ(p[i].layer.plane, 3) << cases[i].id;
    }
    EXPECT_EQ(p[6].id, "fat-0/object-0/table-container");
    EXPECT_EQ(p[7].id, "fat-0/object-1/list-container");
    // A frame's value is the counter plus 10240000, and each frame moves the counter on by 1024.
    // The offset is not added to the counter itself, which ends just 2 * 1024 higher.
    EXPECT_EQ(p[6].layer.z, 0x0F000000 + 10240000);
    EXPECT_EQ(p[7].layer.z, 0x0F000000 + 10240000 + 1024);
    EXPECT_TRUE(p[7].layer.z_known);
    EXPECT_EQ(counter, 0x0F000000 + 2048);
    EXPECT_EQ(make_anchored_text_output_barriers(page).size(), 2u);

    // Inventory: the manifest's anchors against the predictions.
    SourceOutputManifestBuildResult built;
    built.complete = true;
    built.records = {anchored_picture(0x200000001ull)};
    // A new counter, because the first one has already been moved on by 2048.
    int32_t c2 = 0x0F000000;
    const auto matching = make_predicted_word_anchor_barriers(page, built.records, {}, 1, c2);
    const WordBodyEmissionInventory good = make_predicted_word_body_inventory(built, matching);
    // The manifest holds a single picture, so the other two anchors on this side are the page's
    // container frames. They have to be counted on both sides for the totals to agree.
    EXPECT_EQ(good.manifest_anchor_count, 3u);
    EXPECT_EQ(good.predicted_anchor_count, 3u);
    EXPECT_TRUE(good.complete) << ::testing::PrintToString(good.reasons);
    // Leaves out the picture: two anchors stand against three, and the picture's token is found on
    // one side only, hence both reasons.
    const auto frames_only = make_anchored_text_output_barriers(page);
    EXPECT_EQ(make_predicted_word_body_inventory(built, frames_only).reasons,
              (Blockers{"body-anchor-count-mismatch", "body-anchor-token-mismatch"}));
    // The anchors still match, so no mismatch is reported. The manifest's own reason is passed on
    // first, followed by the one for its incomplete state.
    built.complete = false;
    built.reasons = {"body-page-object-unsupported"};
    EXPECT_EQ(make_predicted_word_body_inventory(built, matching).reasons,
              (Blockers{"body-page-object-unsupported", "body-traversal-incomplete"}));
}

// A text of a floating frame without an inner box: Word turns a rotated or vertical frame about
// its own centre, so only an upright horizontal frame has a box known before the body is built.
TEST(AnchorPrediction, TurnedOrVerticalFloatingTextIsNotExact) {
    struct Case {
        const char* name;
        float text_angle;
        float line_angle;
        bool horizontal;
        bool exact;
        WordAnchorBarrierKind kind;
    };
    // Either angle alone is enough to lose the exact box, and a negative one counts as well: the
    // third case is a quarter turn in radians. An angle of 0.0005 is still taken as upright. The
    // vertical case has both angles at 0, so there the line direction alone decides.
    const Case cases[] = {
        {"upright", 0.0f, 0.0f, true, true, kAnchorTextFrame},
        {"turned block", 0.5f, 0.0f, true, false, kAnchorTextFrame},
        {"turned first line", 0.0f, -1.5707963f, true, false, kAnchorTextFrame},
        {"below the tolerance", 0.0005f, 0.0f, true, true, kAnchorTextFrame},
        {"vertical", 0.0f, 0.0f, false, false, kAnchorVerticalTextFrame},
    };
    for (const Case& c : cases) {
        olvan::common::Page page;
        olvan::common::FatObject frame;
        frame.outer_rect = olvan::common::Rect(50, 50, 300, 300);
        TextObject text;
        text.rect = olvan::common::Rect(60, 60, 200, 90);
        text.text_angle = c.text_angle;
        olvan::common::TextLine line;
        line.angle = c.line_angle;
        line.is_horizon = c.horizontal;
        olvan::common::TextSpan span;
        span.text = "Turned";
        span.style.font_size = 10.0f;
        span.bbox = text.rect;
        line.spans.push_back(span);
        line.bbox = text.rect;
        text.lines.push_back(line);
        frame.objects.push_back(block_of(text));
        page.fat_objects.push_back(std::move(frame));
        int32_t counter = 0;
        const auto p = make_predicted_word_anchor_barriers(page, {}, {}, 1, counter);
        ASSERT_EQ(p.size(), 1u) << c.name;
        // The id describes the position in the page and not the kind, so it is the same for the
        // vertical frame.
        EXPECT_EQ(p[0].id, "fat-0/object-0/main-frame") << c.name;
        EXPECT_EQ(p[0].kind, c.kind) << c.name;
        // This flag concerns the box, whereas order_exact in the test above concerns the stacking.
        EXPECT_EQ(p[0].rect_exact, c.exact) << c.name;
        EXPECT_EQ(p[0].reasons, c.exact ? Blockers{} : Blockers{"fat-text-frame-transform-requires-docx-layout"})
            << c.name;
    }
}
