// Recording a replacement of a page's outputs by one new output, and the stacking checks it
// must pass against the other objects of the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_ownership.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

using namespace quarnel::conversion::docx;

namespace {

using Reasons = std::vector<std::string>;

// Plane 1 is behind the text and plane 3 in front of it. The flow table built further down sits in
// plane 2, between them, so an anchored drawing and a table are ordered by plane without looking
// at z.
WordLayerFact anchored(bool behind, int32_t z) {
    WordLayerFact f;
    f.scope = 1;
    f.container = kContainerDrawingLayer;
    f.z_domain = 1;
    f.plane = behind ? 1 : 3;
    f.z = z;
    // Every part of the layer is marked known, so a test can make the order unprovable by clearing
    // a single flag, as the case with the unknown z does.
    f.scope_known = f.container_known = f.z_domain_known = f.plane_known = f.z_known = true;
    return f;
}

// Builds the prediction of one drawing as exact and without reasons. Any reason found on the new
// output therefore comes from the recording itself or from a reason a test put in by hand.
WordAnchorBarrierPredictionRecord prediction(uint64_t token, SourceOutputRect rect, WordLayerFact layer) {
    WordAnchorBarrierPredictionRecord p;
    p.token = token;
    // Must agree with the page number in page_state(), and the content barrier records are given
    // the same number or a different one on purpose.
    p.page_number = 2;
    p.kind = kAnchorDrawingPathGroup;
    p.layer = layer;
    p.rect = rect;
    p.rect_known = true;
    p.id = "path-" + std::to_string(token);
    p.order_exact = true;
    p.rect_exact = true;
    return p;
}

// Describes one new output that stands for the replaced tokens. Token 50 differs from the small
// tokens the tests give their predictions, so the new output can be told from the old ones, and
// the id comes back in the prediction as replacement-g1.
SourceOutputReplacementTransaction transaction(std::vector<uint64_t> replaced, SourceOutputRect rect, int32_t z,
                                               bool behind = false) {
    SourceOutputReplacementTransaction t;
    t.id = "g1";
    t.replacement_token = 50;
    t.replacement_form = 1;
    t.replaced_tokens = std::move(replaced);
    t.rect = rect;
    t.z = z;
    t.behind_text = behind;
    return t;
}

// A state that accepts recordings. A default-constructed state is used further down to show that
// nothing is recorded when these fields are not set.
SourcePageOutputOwnershipState page_state() {
    SourcePageOutputOwnershipState s;
    s.enabled = true;
    s.page_number = 2;
    return s;
}

// The two parts leave a gap from x 50 to x 60, and kBoth is their union. An object can thus touch
// kBoth in the gap without touching either part.
const SourceOutputRect kLeft{10, 10, 50, 50};
const SourceOutputRect kRight{60, 10, 100, 50};
const SourceOutputRect kBoth{10, 10, 100, 50};

}  // namespace

// Checks the bookkeeping of a recording without doubts: tokens are normalised, the old predictions
// go, one new prediction is added, and the contract follows.
TEST(OutputReplacement, TheNewOutputTakesThePlaceOfThoseItReplaces) {
    SourcePageOutputOwnershipState s = page_state();
    // The unrelated prediction 9 stands between the two replaced ones, so removal has to go by
    // token and not by a run of positions. Its box ends at 5 while kBoth starts at 10, so it
    // raises no stacking doubt.
    s.anchor_predictions = {prediction(3, kLeft, anchored(false, 100)), prediction(9, {0, 0, 5, 5}, anchored(true, 1)),
                            prediction(4, kRight, anchored(false, 101))};
    // The tokens are given out of order and 4 is given twice. The recorded list must come back
    // sorted and without the duplicate, as 3 and 4.
    record_source_output_replacement(&s, transaction({4, 3, 4}, kBoth, 100));

    ASSERT_EQ(s.replacements.size(), 1u);
    EXPECT_EQ(s.replacements[0].replaced_tokens, (std::vector<uint64_t>{3, 4}));
    // Three predictions less two replaced plus one new leaves two. The survivor keeps its place
    // and the new output is appended, which is why later tests read it with back().
    ASSERT_EQ(s.anchor_predictions.size(), 2u);
    EXPECT_EQ(s.anchor_predictions[0].token, 9u);
    const WordAnchorBarrierPredictionRecord& n = s.anchor_predictions[1];
    EXPECT_EQ(n.token, 50u);
    EXPECT_EQ(n.page_number, 2);
    // The replaced predictions were path groups, so the new kind cannot have been copied from
    // them.
    EXPECT_EQ(n.kind, kAnchorDrawingGroup);
    EXPECT_EQ(n.id, "replacement-g1");
    // The plane follows from behind_text being false, and z is taken from the transaction.
    EXPECT_EQ(n.layer.plane, 3);
    EXPECT_EQ(n.layer.z, 100);
    EXPECT_TRUE(n.order_exact);
    EXPECT_TRUE(n.rect_exact);
    EXPECT_TRUE(n.reasons.empty());
    // The page is now checked against a contract that holds the drawing group, not its parts.
    const WordBodyEmissionContract expected = make_expected_word_body_emission_contract(s);
    ASSERT_EQ(expected.anchors.size(), 2u);
    EXPECT_EQ(expected.anchors[1].token, 50u);
}

// Each case holds the predictions and content of a page, one replacement, and the full list of
// reasons the new prediction must end up with. An empty list means that the stacking is proven
// unchanged.
TEST(OutputReplacement, StackingDoubtsAgainstOtherObjectsBecomeReasons) {
    struct Case {
        const char* what;
        std::vector<WordAnchorBarrierPredictionRecord> predictions;
        std::vector<WordDocumentContentBarrierRecord> content;
        SourceOutputReplacementTransaction replacement;
        Reasons reasons;
    };
    // The external object most cases are checked against. Its box from x 20 to x 90 crosses both
    // kLeft and kRight, and its z of 200 lies above the parts at 100 and 101.
    const WordAnchorBarrierPredictionRecord over = prediction(7, {20, 20, 90, 40}, anchored(false, 200));
    WordDocumentContentBarrierRecord table;
    table.page_number = 2;
    table.layer.scope = 1;
    table.layer.container = kContainerFlowTable;
    table.layer.plane = 2;
    // z is left unmarked here because the plane alone settles the order against an anchored
    // drawing in plane 1 or 3.
    table.layer.scope_known = table.layer.container_known = table.layer.plane_known = true;
    table.rect = {20, 20, 90, 40};
    WordDocumentContentBarrierRecord other_page = table;
    // Differs from the table in the page number alone, 3 instead of the state's 2. It is passed
    // along in a case that expects no reason.
    other_page.page_number = 3;
    WordAnchorBarrierPredictionRecord inexact = prediction(3, kLeft, anchored(false, 100));
    // An inexact prediction that already has a reason. Replacing it must not launder the doubt:
    // the new output inherits the reason and is inexact too.
    inexact.order_exact = false;
    inexact.reasons = {"frame-height-unknown"};
    WordAnchorBarrierPredictionRecord unknown = over;
    // The box and plane stay those of the object above, so the boxes still meet and the missing z
    // is what leaves the order open.
    unknown.layer.z_known = false;

    // Interleaving: parts at z 100 and 300 enclose the external 200, so no single z keeps both
    // orders. Expanded support: parts spanning x 10 to 15 and 95 to 100 miss the object at 20 to
    // 90, but their union covers it. Behind the text: the part in plane 3 was over the table in
    // plane 2, while the new output in plane 1 is under it, so the order flips.
    const Case cases[] = {
        {"replaced outputs below the external one, new output too",
         {prediction(3, kLeft, anchored(false, 100)), prediction(4, kRight, anchored(false, 101)), over},
         {},
         transaction({3, 4}, kBoth, 101),
         {}},
        {"a replaced output without a prediction",
         {prediction(3, kLeft, anchored(false, 100))},
         {},
         transaction({3, 4}, kBoth, 100),
         {"replacement-barrier-prediction-incomplete"}},
        {"the new output raised above what it was under",
         {prediction(3, kLeft, anchored(false, 100)), over},
         {},
         transaction({3}, kLeft, 300),
         {"replacement-layer-order-changed"}},
        {"the replaced outputs on both sides of the external one",
         {prediction(3, kLeft, anchored(false, 100)), prediction(4, kRight, anchored(false, 300)), over},
         {},
         transaction({3, 4}, kBoth, 100),
         {"replacement-layer-interleaving"}},
        {"the new output reaches over an object none of its parts touched",
         {prediction(3, {10, 10, 15, 15}, anchored(false, 100)), prediction(4, {95, 10, 100, 15}, anchored(false, 101)),
          over},
         {},
         transaction({3, 4}, kBoth, 100),
         {"replacement-layer-support-expanded-unproven"}},
        {"boxes sharing only an edge do not overlap",
         {prediction(3, kLeft, anchored(false, 100)), prediction(8, {50, 10, 60, 50}, anchored(false, 1))},
         {},
         transaction({3}, kLeft, 300),
         {}},
        {"an external object whose order is not known",
         {prediction(3, kLeft, anchored(false, 100)), unknown},
         {},
         transaction({3}, kLeft, 100),
         {"replacement-layer-order-unproven"}},
        {"a table below both the parts and the new output in front of the text",
         {prediction(3, kLeft, anchored(false, 100))},
         {table, other_page},
         transaction({3}, kLeft, 100),
         {}},
        {"a table above the parts but below the new output behind the text",
         {prediction(3, kLeft, anchored(false, 100))},
         {table},
         transaction({3}, kLeft, 100, true),
         {"replacement-layer-order-changed"}},
        {"reasons of the replaced predictions carry over",
         {inexact},
         {},
         transaction({3}, kLeft, 100),
         {"frame-height-unknown"}},
    };
    for (const Case& c : cases) {
        // Recording rewrites the predictions, so each case starts from a fresh state.
        SourcePageOutputOwnershipState s = page_state();
        s.anchor_predictions = c.predictions;
        s.document_content = c.content;
        record_source_output_replacement(&s, c.replacement);
        // A doubt does not stop the recording. The replacement is stored all the same and the
        // doubt travels as a reason on the new prediction.
        ASSERT_EQ(s.replacements.size(), 1u) << c.what;
        const WordAnchorBarrierPredictionRecord& n = s.anchor_predictions.back();
        // The whole list is compared, so an extra or repeated reason fails the case as much as a
        // missing one.
        EXPECT_EQ(n.reasons, c.reasons) << c.what;
        // order_exact must be true exactly when there are no reasons.
        EXPECT_EQ(n.order_exact, c.reasons.empty()) << c.what;
    }
}

// Each transaction is unusable in one way: no id, a replacement token of zero, or nothing to
// replace. The state must then stay as it was, predictions included, since dropping the old output
// without adding a new one would leave the contract short.
TEST(OutputReplacement, AnUnusableTransactionIsNotRecorded) {
    SourceOutputReplacementTransaction no_id = transaction({3}, kLeft, 1);
    no_id.id.clear();
    SourceOutputReplacementTransaction no_token = transaction({3}, kLeft, 1);
    no_token.replacement_token = 0;
    const SourceOutputReplacementTransaction cases[] = {no_id, no_token, transaction({}, kLeft, 1)};
    for (const SourceOutputReplacementTransaction& t : cases) {
        SourcePageOutputOwnershipState s = page_state();
        s.anchor_predictions = {prediction(3, kLeft, anchored(false, 100))};
        record_source_output_replacement(&s, t);
        EXPECT_TRUE(s.replacements.empty());
        ASSERT_EQ(s.anchor_predictions.size(), 1u);
        EXPECT_EQ(s.anchor_predictions[0].token, 3u);
    }
    // This state was not enabled, so even a well-formed transaction leaves no trace in it.
    SourcePageOutputOwnershipState off;
    record_source_output_replacement(&off, transaction({3}, kLeft, 1));
    EXPECT_TRUE(off.replacements.empty());
    // A null state has nothing to inspect afterwards; the check is that the call returns.
    record_source_output_replacement(nullptr, transaction({3}, kLeft, 1));
}

// From a real conversion: a recorded replacement makes the page's contract expect the new
// output in place of the ones it replaced. Nothing here writes that output, so the emitted body
// breaks the contract and the page is written again without grouping, every drawing in it.
TEST(OutputReplacement, ARecordedReplacementIsCheckedAgainstTheWrittenPage) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    namespace fs = std::filesystem;
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "row.pdf";
    const fs::path out = dir.path / "row.docx";
    {
        quarnel::engine::PdfBuilder b;
        quarnel::engine::PdfBuilder::PageSpec p;
        // Three filled squares of 60 units at x 100, 200 and 300, with gaps of 40, so the first
        // two can be joined without reaching the third.
        p.content =
            "0.9 0.1 0.1 rg 100 500 60 60 re f\n"
            "0.1 0.6 0.1 rg 200 500 60 60 re f\n"
            "0.1 0.2 0.9 rg 300 500 60 60 re f\n";
        b.add_page(p);
        ASSERT_TRUE(b.write(source.string()));
    }
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    Docx word(source.string(), "", out.string(), options);
    // The steps must run in this order, each returning 0 on success. The predictions are read
    // after the preparation and before the save, which is when the replacement has to be recorded.
    ASSERT_EQ(word.parse_document_original_data(), 0);
    ASSERT_EQ(word.process_pages(), 0);
    ASSERT_EQ(word.prepare_document_for_save(), 0);
    // A reference, not a copy: the recording has to change the state that save_document() later
    // checks the written body against.
    SourcePageOutputOwnershipState& state = word.get_source_page_states()[0];
    // These pointers lead into the state's own vector. Recording changes that vector, so the
    // values needed later are copied out of them first.
    std::vector<const WordAnchorBarrierPredictionRecord*> drawings;
    for (const WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
        if (p.kind == kAnchorDrawingPathGroup) drawings.push_back(&p);
    }
    ASSERT_EQ(drawings.size(), 3u);
    // Sorted from left to right, so entries 0 and 1 are the neighbours to be replaced and entry 2
    // is the one that stays.
    std::sort(drawings.begin(), drawings.end(),
              [](const auto* a, const auto* b) { return a->rect.left < b->rect.left; });
    SourceOutputReplacementTransaction t;
    t.id = "row-1";
    t.replacement_token = (uint64_t{1} << 32) | 0xFFFFu;
    t.replacement_form = 1;
    t.replaced_tokens = {drawings[0]->token, drawings[1]->token};
    // The squares share their top and bottom, so the union takes its left side from the first and
    // its right side from the second. In the source it runs from x 100 to x 260, short of the
    // third at 300.
    t.rect = {drawings[0]->rect.left, drawings[0]->rect.top, drawings[1]->rect.right, drawings[1]->rect.bottom};
    t.z = std::min(drawings[0]->layer.z, drawings[1]->layer.z);
    // Copied before the recording, after which the pointer may no longer be valid.
    const uint64_t kept = drawings[2]->token;
    record_source_output_replacement(&state, t);

    ASSERT_EQ(state.replacements.size(), 1u);
    ASSERT_EQ(state.anchor_predictions.size(), 2u);
    EXPECT_EQ(state.anchor_predictions[0].token, kept);
    EXPECT_EQ(state.anchor_predictions[1].token, t.replacement_token);
    EXPECT_TRUE(state.anchor_predictions[1].order_exact)
        << ::testing::PrintToString(state.anchor_predictions[1].reasons);
    // The contract itself is exact, so the mismatch found on saving comes from the written body
    // and not from a doubt in the prediction.
    EXPECT_TRUE(make_expected_word_body_emission_contract(state).exact);

    ASSERT_EQ(word.save_document(), 0);
    // The save still succeeds, and the one retry shows that the first body was rejected and
    // written again.
    EXPECT_EQ(word.get_contract_retry_count(), 1);
    for (const auto& [name, data] : docx_test::read_zip(out)) {
        if (name == "word/document.xml") {
            // The three squares, though drawings next in the stacking order are written as one.
            EXPECT_EQ(docx_test::Xml(data).count("//a:custGeom/a:pathLst/a:path"), 3u);
        }
    }
}
