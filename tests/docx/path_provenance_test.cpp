// Accounting for the fragments of a page's source paths between extraction and the Word
// format's path hooks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/format/docx_path_provenance.h"
#include "pdf/engine/engine.h"

using namespace quarnel::conversion::docx;
using olvan::common::PathComponents;
using olvan::common::PathObject;
using quarnel::base::PathConsumptionReason;
using quarnel::base::PathSourceConsumptionEvent;

namespace {

namespace eng = quarnel::engine;

// An index of `count` path objects (source ids 1..count) and one image after them.
quarnel::base::PdfPageObjectIndex index_of_paths(uint32_t count, bool with_image = false) {
    eng::PageObjects list;
    // With an image asked for, the loop runs once more, so index_of_paths(1, true) gives path 1
    // and then image 2.
    for (uint32_t k = 0; k < count + (with_image ? 1 : 0); ++k) {
        eng::PageObject o;
        o.source_id = k + 1;
        // The index path counts from zero while source ids count from one, which leaves id 0 free
        // for consumption that names no source.
        o.index_path = {k};
        o.kind = k < count ? eng::ObjectKind::Path : eng::ObjectKind::Image;
        // Boxes are 5 wide and start 10 apart, so neighbours never touch: k = 1 spans x 10 to 15.
        o.box = {10.0f * k, 10, 10.0f * k + 5, 15};
        o.filled = true;
        if (k >= count) o.image_width = o.image_height = 8;
        list.objects.push_back(o);
    }
    list.complete = true;
    eng::PageGeometry g;
    g.width = 612;
    g.height = 792;
    // The page's y axis runs down from the top, so y becomes 792 - y. That flip is its own
    // inverse, which is why page_to_user below holds the same numbers: 10 becomes 782 and then 10
    // again.
    g.user_to_page = {1, 0, 0, -1, 0, 792};
    g.user_to_display = {1, 0, 0, 1, 0, 0};
    g.page_to_user = {1, 0, 0, -1, 0, 792};
    return quarnel::base::PdfPageObjectIndex(list, g, 1, {});
}

// The index counts from zero and `count` is how many fragments the source has in all, so
// fragment(1, 2, 3) is the last of three.
PathObject fragment(uint32_t source, uint32_t index, uint32_t count) {
    PathObject p;
    p.source_id = source;
    p.fragment_index = index;
    p.fragment_count = count;
    return p;
}

PathSourceConsumptionEvent consumed(uint32_t source, int32_t index, uint32_t count, uint8_t reason = 0,
                                    uint8_t combined = 0) {
    // The initialiser is positional and takes the combined flag before the reason, the reverse of
    // the parameters: consumed(1, 1, 2, 0, 1) has reason 0 and is combined.
    return {source, index, count, combined, static_cast<PathConsumptionReason>(reason)};
}

// The pointer refers into the caller's vector, so that vector must outlive it unchanged; an id
// without an event gives null.
const SourcePathProvenanceEvent* event_of(const std::vector<SourcePathProvenanceEvent>& events, uint32_t id) {
    for (const auto& e : events) {
        if (e.source_id == id) return &e;
    }
    return nullptr;
}

}  // namespace

TEST(PathProvenance, EachSourceObjectIsAccountedForOrMarkedAmbiguous) {
    struct Case {
        const char* what;
        std::vector<PathObject> extracted;
        std::vector<PathObject> current;
        std::vector<PathSourceConsumptionEvent> consumption;
        uint64_t consumption_count;
        // The rows below fill these flags by position, so a new flag belongs at the end or every
        // row shifts.
        bool accounted, ambiguous, passed_through, without_source;
    };
    // A source is accounted for when the surviving and the consumed fragments together make up the
    // extracted ones without overlap. In the second row 0 and 2 survive and 1 is consumed, which
    // covers 0 to 2. Where 1 is consumed but also survives, or is consumed twice, the result is
    // ambiguous; where it is simply gone, the source is unaccounted for but not ambiguous.
    const Case cases[] = {
        {"all paths survived unchanged",
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {},
         0,
         true,
         false,
         true,
         false},
        {"one of three fragments became a table rule",
         {fragment(1, 0, 3), fragment(1, 1, 3), fragment(1, 2, 3)},
         {fragment(1, 0, 3), fragment(1, 2, 3)},
         {consumed(1, 1, 3)},
         1,
         true,
         false,
         false,
         false},
        {"a fragment consumed and still present",
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {consumed(1, 1, 2)},
         1,
         false,
         true,
         false,
         false},
        {"a consumed path of combined provenance",
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {fragment(1, 0, 2)},
         {consumed(1, 1, 2, 0, 1)},
         1,
         false,
         true,
         false,
         false},
        {"the same fragment consumed twice",
         {fragment(1, 0, 3), fragment(1, 1, 3), fragment(1, 2, 3)},
         {fragment(1, 0, 3)},
         {consumed(1, 1, 3), consumed(1, 1, 3)},
         2,
         false,
         true,
         false,
         false},
        {"a fragment lost without a trace",
         {fragment(1, 0, 2), fragment(1, 1, 2)},
         {fragment(1, 0, 2)},
         {},
         0,
         false,
         false,
         false,
         false},
        {"consumed with reason 6 though never read", {}, {}, {consumed(1, 0, 1, 6)}, 1, true, false, false, true},
        {"consumed inexactly though never read", {}, {}, {consumed(1, 0, 1, 0, 1)}, 1, true, true, false, true},
        {"consumed with another reason though never read",
         {},
         {},
         {consumed(1, 0, 1, 3)},
         1,
         false,
         true,
         false,
         false},
        {"an index path with no path anywhere", {}, {}, {}, 0, false, true, false, false},
    };
    // One index serves every row: path 1, which the rows' fragments belong to, and image 2.
    const auto index = index_of_paths(1, true);
    for (const Case& c : cases) {
        PathComponents extracted, current;
        extracted.shapes = c.extracted;
        current.shapes = c.current;
        const auto events = build_source_path_provenance_events(extracted, current, c.consumption, index, nullptr);
        // The image of the index gets no event; the path object always does.
        ASSERT_EQ(events.size(), 1u) << c.what;
        const SourcePathProvenanceEvent& e = events[0];
        EXPECT_EQ(e.source_id, 1u) << c.what;
        EXPECT_EQ(e.consumption_count, c.consumption_count) << c.what;
        EXPECT_EQ(e.accounted, c.accounted) << c.what;
        // Exactness is expected to follow `accounted`, not the absence of ambiguity: the row
        // consumed inexactly though never read is accounted for and ambiguous at once.
        EXPECT_EQ(e.provenance_exact, c.accounted) << c.what;
        EXPECT_EQ(e.ambiguous, c.ambiguous) << c.what;
        EXPECT_EQ(e.passed_through, c.passed_through) << c.what;
        EXPECT_EQ(e.consumed_without_source_paths, c.without_source) << c.what;
    }
}

TEST(PathProvenance, CountsByReasonAndMergesThroughTheLedger) {
    quarnel::base::PathSourceLineageLedger ledger;
    // Fragment 0 of source 2 is joined with fragment 0 of source 3; finalizing then yields the
    // lineage id that the joined path carries below.
    const uint32_t merged = ledger.append_merge(2, 0, 3, 0);
    const uint32_t lineage = ledger.finalize_fragments(merged, {{2, 0, 1}, {3, 0, 1}});
    ASSERT_NE(lineage, 0u);
    // Source 4 is listed twice in one call and must count twice.
    ledger.record_dropped_sources({4, 4}, quarnel::base::kDropZeroWidthLine);
    ledger.record_dropped_sources({4}, quarnel::base::kDropExtraction);

    PathComponents extracted, current;
    extracted.shapes = {fragment(1, 0, 1), fragment(2, 0, 1), fragment(3, 0, 1)};
    // The joined path is given no source id, so its lineage id is the only way back to sources 2
    // and 3.
    PathObject joined;
    joined.lineage_id = lineage;
    joined.is_composite = true;
    current.shapes = {joined};
    // The joined path stands among the shapes and the line segments, while path 1 survives only as
    // a line segment. Both lists therefore have to be read for the counts below to hold.
    current.line_segments = {fragment(1, 0, 1), joined};
    // Source 5 is consumed three times, with reasons 6, 0 and 6, and source 0 twice, with 3 and 0.
    // Neither was extracted.
    const auto events = build_source_path_provenance_events(
        extracted, current,
        {consumed(5, 0, 1, 6), consumed(5, 0, 1, 0), consumed(5, 0, 1, 6), consumed(0, 0, 1, 3), consumed(0, 0, 1, 0)},
        index_of_paths(5), &ledger);

    std::vector<uint32_t> ids;
    for (const auto& e : events) ids.push_back(e.source_id);
    // Events come in ascending id order, one per source. Source 4 has no fragment and no
    // consumption here, yet still gets its event.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

    const auto* one = event_of(events, 1);
    EXPECT_EQ(one->merged_path_count, 0u);  // a single-source path is not merged
    EXPECT_TRUE(one->passed_through);
    const auto* two = event_of(events, 2);
    EXPECT_EQ(two->merged_path_count, 2u);
    // Two paths carry the lineage, but its id is listed once.
    EXPECT_EQ(two->merged_lineage_ids, (std::vector<uint32_t>{lineage}));
    const auto* four = event_of(events, 4);
    using Drops = std::vector<std::pair<quarnel::base::PathSourceDropReason, uint64_t>>;
    // Extraction comes first although it was recorded last, so the order is not that of recording.
    EXPECT_EQ(four->drop_reasons, (Drops{{quarnel::base::kDropExtraction, 1}, {quarnel::base::kDropZeroWidthLine, 2}}));
    // A recorded drop explains a missing path but does not make it accounted for.
    EXPECT_FALSE(four->accounted);
    const auto* five = event_of(events, 5);
    using Reasons = std::vector<std::pair<PathConsumptionReason, uint64_t>>;
    // Equal reasons are added up and listed by value, not by arrival: 6, 0, 6 becomes one of 0 and
    // two of 6.
    EXPECT_EQ(five->consumption_reasons,
              (Reasons{{PathConsumptionReason{0}, 1}, {static_cast<PathConsumptionReason>(6), 2}}));
    EXPECT_TRUE(five->consumed_without_source_paths);
    // Consumption with no source id is accounted for only as consumption without source paths.
    const auto* zero = event_of(events, 0);
    // Reasons 3 and 0 leave source 0 unaccounted for; the call below, with reason 6 alone, shows
    // the opposite result.
    EXPECT_FALSE(zero->accounted);
    EXPECT_TRUE(zero->ambiguous);
    // The index is empty here, so the single event can only come from the consumption record.
    const auto zero_alone =
        build_source_path_provenance_events({}, {}, {consumed(0, 0, 1, 6)}, index_of_paths(0), &ledger);
    ASSERT_EQ(zero_alone.size(), 1u);
    EXPECT_TRUE(zero_alone[0].accounted);
    // Without a source id the event stays ambiguous even when it is accounted for.
    EXPECT_TRUE(zero_alone[0].ambiguous);

    // Without a ledger nothing is counted as dropped or merged.
    for (const auto& e : build_source_path_provenance_events(extracted, current, {}, index_of_paths(5), nullptr)) {
        EXPECT_TRUE(e.drop_reasons.empty());
        // The joined path still carries its lineage id, but only the ledger can resolve it to
        // sources.
        EXPECT_EQ(e.merged_path_count, 0u);
        EXPECT_TRUE(e.merged_lineage_ids.empty());
    }
    // A page without paths, consumption or path objects gives no event.
    EXPECT_TRUE(build_source_path_provenance_events({}, {}, {}, index_of_paths(0, true), &ledger).empty());
}
