#pragma once
// Vector paths of a PDF page as page-model paths, and the bookkeeping that follows them.
//
// * Extraction: every path object of the engine's page objects (forms included) becomes a
//   `PathObject` in page points (y down): commands, paint, stroke style scaled to page space,
//   compositing ("advanced" paths that need rasterising), clip paths and its source id and paint
//   order. The paint counter advances once per page object; a form takes the value after its
//   contents.
// * Clipping: the visible geometry of a clipped path on Clipper 1 (integer coordinates on a
//   1/128-point grid). Filled paths are clipped as polygons under their own fill rule, stroke-only
//   paths as open polylines (by a rectangle clipper of our own when every clip is an axis-aligned
//   rectangle).
// * Decomposition: stroke-only paths split at their subpaths, stroked rectangles into four edges.
// * Classification: dot, line, rectangle (`differentiate_path_object`).
// * Source lineage: which source page objects every output path stands for (merges, final
//   fragments) and which were dropped and why (`PathSourceLineageLedger`).
// * Overlap groups of a page's paths and the numbering of every source object's fragments.
// * Dotted lines: runs of short dashes in a row or column recomposed into one path.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/pdf_image.h"
#include "model/path.h"

namespace quarnel::engine {
class Page;
struct PageObject;
struct PageObjects;
struct PageGeometry;
}  // namespace quarnel::engine

namespace quarnel::base {

using olvan::common::ClipPath;
using olvan::common::PathCommand;
using olvan::common::PathComponents;
using olvan::common::PathGroup;
using olvan::common::PathObject;

// ---------------------------------------------------------------------------------------------
// Source lineage
// ---------------------------------------------------------------------------------------------

// Output path = fragment `fragment_index` of the `fragment_count` output paths of `source_id`.
struct PathSourceFragmentReference {
    uint32_t source_id = 0;
    uint32_t fragment_index = 0;
    uint32_t fragment_count = 0;

    bool valid() const { return source_id != 0 && fragment_count != 0 && fragment_index < fragment_count; }
    bool operator==(const PathSourceFragmentReference&) const = default;
};

enum PathSourceDropReason : uint8_t {
    kDropExtraction = 0,        // clipped away, or nothing drawable in it
    kDropDegenerateBounds = 5,  // reached no output path; its bounds are a single point
    kDropZeroWidthLine = 6,     // reached no output path; a horizontal/vertical line of width <= 0
    kDropNotKept = 7,           // a default white page backdrop, or not kept for another reason
};

struct PathSourceDropEvent {
    uint32_t source_id = 0;
    PathSourceDropReason reason = kDropExtraction;

    bool operator==(const PathSourceDropEvent&) const = default;
};

// A merge of two inputs (one source or lineage id each), or the final fragments of an output
// path that stands for several sources (all four ids 0, both vectors filled).
struct PathSourceLineageEntry {
    uint32_t left_source_id = 0;
    uint32_t left_lineage_id = 0;
    uint32_t right_source_id = 0;
    uint32_t right_lineage_id = 0;
    std::vector<uint32_t> source_ids;                    // sorted, distinct
    std::vector<PathSourceFragmentReference> fragments;  // sorted by source id
};

// Why layout intake consumed a source path (passed through unchanged).
enum class PathConsumptionReason : uint8_t { kUnspecified = 0 };

struct PathSourceConsumptionEvent {
    uint32_t source_id = 0;
    int32_t fragment_index = 0;
    uint32_t fragment_count = 0;
    uint8_t flag = 0;  // the path's unusable-source flag; 0 for a ledger fragment
    PathConsumptionReason reason = PathConsumptionReason::kUnspecified;
};

// The page's lineage ledger. Lineage id k is entry k (1-based); entries are only appended and
// refer only to earlier entries, so resolution always ends.
class PathSourceLineageLedger {
public:
    static constexpr uint32_t kMaxEntries = 0xFFFFFFFEu;

    // New merge entry of two inputs (exactly one id of each side non-zero); 0 when refused.
    uint32_t append_merge(uint32_t left_source_id, uint32_t left_lineage_id, uint32_t right_source_id,
                          uint32_t right_lineage_id);
    // New final fragment entry for the sources behind `lineage_id`: one valid reference per
    // source id. 0 when refused.
    uint32_t finalize_fragments(uint32_t lineage_id, std::vector<PathSourceFragmentReference> fragments);
    // Sorted distinct source ids behind an entry; empty when the id or any entry it leads to is
    // unknown.
    std::vector<uint32_t> resolve_source_ids(uint32_t lineage_id) const;
    const PathSourceLineageEntry* find(uint32_t lineage_id) const;
    // One drop event per non-zero id, in order.
    void record_dropped_sources(const std::vector<uint32_t>& source_ids, PathSourceDropReason reason);
    const std::vector<PathSourceDropEvent>& drop_events() const { return drop_events_; }
    const std::vector<PathSourceLineageEntry>& entries() const { return entries_; }
    // Used by tests to reach the entry limit.
    void set_entry_limit_for_testing(uint32_t limit) { limit_ = limit; }

private:
    std::vector<PathSourceLineageEntry> entries_;
    std::vector<PathSourceDropEvent> drop_events_;
    uint32_t limit_ = kMaxEntries;
};

// Per source id: which of its fragments reached the page's path lists.
struct PathSourceFragmentSummary {
    uint32_t source_id = 0;
    std::vector<uint32_t> fragment_indices;  // sorted, distinct
    uint32_t fragment_count = 0;             // 0 unless known
    uint64_t path_count = 0;
    bool inconsistent = false;
    bool complete = false;
};

// ---------------------------------------------------------------------------------------------
// PDFPathUtils
// ---------------------------------------------------------------------------------------------

class PDFPathUtils {
public:
    using SourceIdFn = std::function<unsigned(const quarnel::engine::PageObject&)>;

    // Classification tolerance of every caller.
    static constexpr float kShapeTolerance = 2.75f;

    // ---- Extraction ----
    // Appends the paths of the holder `holder_id` (0: the page; else a form's source id) and of
    // the forms inside it. `opacity` multiplies the alphas (the transparency-group alphas of the
    // enclosing forms); `paint_counter` advances once per object, a form after its contents.
    static void get_path_objects_from_obj_holder(const quarnel::engine::PageObjects& objects, uint32_t holder_id,
                                                 std::vector<PathObject>& out,
                                                 const quarnel::engine::PageGeometry& geometry, float opacity,
                                                 int& paint_counter, const SourceIdFn& source_id_of,
                                                 const InheritedCompositingState& inherited);
    // One path object in page space (clipped when it has clips that can be read).
    static PathObject extract_path_from_page_object(const quarnel::engine::PageObject& object,
                                                    const quarnel::engine::PageGeometry& geometry);
    // The clip paths in effect for the object, in page space; `failed` (may be null) is set when
    // a clip cannot be represented, and the list is then empty.
    static std::vector<ClipPath> extract_clip_path_from_page_object(const quarnel::engine::PageObject& object,
                                                                    const quarnel::engine::PageGeometry& geometry,
                                                                    bool* failed);
    static bool is_advanced_fpdf_path(const quarnel::engine::PageObject* object,
                                      const InheritedCompositingState& inherited);
    // Number of path objects of the page, forms included; -1 without a page.
    static int get_path_count_for_pdf_page(const quarnel::engine::Page* page);
    static int get_path_count(const quarnel::engine::PageObjects& objects);

    // ---- Clipping ----
    // A clone of `path` whose commands are its geometry clipped by every clip path, with
    // recomputed bounds and `clip_state` 2 (clipped), 3 (nothing left) or 4 (cannot clip; no
    // commands). The clone has no clip paths.
    static PathObject get_clipped_path_object(const PathObject& path);

    // ---- Classification ----
    static void differentiate_path_object(PathObject& path, float tolerance);
    static bool is_continuous_straight_line(const PathObject& path);

    // ---- Decomposition ----
    static std::vector<PathObject> decompose_for_base_path_objects(const std::vector<PathObject>& paths,
                                                                   PathSourceLineageLedger* ledger);
    static std::vector<PathObject> decompose_simple_rectangle_to_lines(const PathObject& path);

    // ---- Source lineage ----
    static bool combine_source_provenance(PathObject& target, const PathObject& absorbed,
                                          PathSourceLineageLedger* ledger, std::unordered_set<unsigned>* lost_sources);
    static std::vector<uint32_t> source_object_ids(const PathObject& path, const PathSourceLineageLedger* ledger);
    static std::vector<PathSourceFragmentReference> source_fragments(const PathObject& path,
                                                                     const PathSourceLineageLedger* ledger);
    static void invalidate_source_provenance(PathComponents& components,
                                             const std::unordered_set<unsigned>& lost_sources,
                                             const PathSourceLineageLedger* ledger);
    static std::map<uint32_t, PathSourceFragmentSummary> summarize_source_fragments(const PathComponents& components);
    static std::map<uint32_t, PathSourceFragmentSummary> summarize_source_fragments(
        const PathComponents& components, const PathSourceLineageLedger& ledger);

    // ---- Groups and fragment numbering ----
    static std::vector<PathGroup> get_path_groups_for_page(const PathComponents& components, float page_area);
    static std::vector<PathGroup> merge_path_groups(const std::vector<PathObject>& paths, float page_area);
    static PathGroup setup_path_group(const std::vector<PathObject>& paths);
    static void assign_semantic_fragment_ids(std::vector<PathObject>& paths);
    static void assign_semantic_fragment_ids(PathComponents& components);
    static void finalize_semantic_fragment_ids(PathComponents& components, PathSourceLineageLedger& ledger);

    // ---- Dotted lines ----
    static void recompose_paths_for_secondary_path(std::vector<PathObject>& paths,
                                                   std::unordered_set<unsigned>* lost_sources,
                                                   PathSourceLineageLedger* ledger);
    static std::vector<PathObject> compose_dotted_line_segments(const std::vector<PathObject>& dashes, bool vertical,
                                                                std::unordered_set<unsigned>* lost_sources,
                                                                PathSourceLineageLedger* ledger);
};

// Paint order compared as an unsigned number: unknown (-1) sorts last.
inline uint32_t paint_key(const PathObject& p) { return static_cast<uint32_t>(p.object_index); }

// Stable sort by paint order (unsigned).
void stable_sort_paths_by_layer(std::vector<PathObject>& paths);

// Bounds of every point of every command, a zero width or height widened by half the line width
// (stroked) or 0.5 on each side.
olvan::common::Rect command_bounds(const PathObject& path);

}  // namespace quarnel::base
