// Page content collection: the vector paths of the current page with their source lineage.

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "graphics/pdf_page_content.h"
#include "graphics/pdf_path.h"
#include "graphics/pdf_path_utils.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Page;

namespace {

// Reads the paint order of the path's source objects from the index and stores their lowest and
// highest. The range is all or nothing: one id that is unknown, is not a path or has order -1
// leaves the path without a range. Sources painted at 7, 3 and 5 give 3 to 7.
void set_source_order(PathObject& path, const PdfPageObjectIndex& index, const PathSourceLineageLedger* ledger) {
    std::vector<uint32_t> ids;
    // With a ledger a composite path can name its sources; without one only a path with its own
    // id, and not composite, gets an order.
    if (ledger != nullptr) {
        ids = PDFPathUtils::source_object_ids(path, ledger);
    } else if (path.source_id != 0 && !path.is_composite) {
        ids.push_back(path.source_id);
    }
    // Reset first, because the early returns below leave the path in exactly this state.
    path.has_paint_order = 0;
    path.min_paint_order = path.max_paint_order = -1;
    if (ids.empty()) return;
    int32_t lo = 0, hi = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const PdfSourceObjectRecord* r = index.find_record(ids[i]);
        if (r == nullptr || r->type != PdfSourceObjectType::kPath || r->paint_order == -1) return;
        lo = i == 0 ? r->paint_order : std::min(lo, r->paint_order);
        hi = i == 0 ? r->paint_order : std::max(hi, r->paint_order);
    }
    path.has_paint_order = 1;
    path.min_paint_order = lo;
    path.max_paint_order = hi;
}

// Ids of a path for a drop record: its lineage, else its own id.
std::vector<uint32_t> drop_ids(const PathObject& path, const PathSourceLineageLedger* ledger) {
    std::vector<uint32_t> ids = PDFPathUtils::source_object_ids(path, ledger);
    if (ids.empty() && path.source_id != 0) ids.push_back(path.source_id);
    return ids;
}

}  // namespace

void PdfPageContent::get_page_paths(Page& page, const PdfPageObjectIndex* index, PathSourceLineageLedger* ledger,
                                    bool drop_page_backdrops) {
    const eng::Page* pdf_page = PDFManager::get_page();
    if (pdf_page == nullptr) return;

    // Filled by the extraction and again by the rule merge, and read once after both.
    std::unordered_set<unsigned> dropped;
    PDFPathUtils::SourceIdFn source_id_of;
    if (index != nullptr) {
        source_id_of = [index](const eng::PageObject& object) { return index->find_source_id(&object); };
    }
    std::vector<PathObject> paths = PDFPath::get_path_objects_from_page(pdf_page, true, source_id_of, &dropped, ledger);

    if (index != nullptr) {
        for (PathObject& path : paths) set_source_order(path, *index, ledger);
    }

    // Paths their clip removed entirely never reach the page.
    std::vector<PathObject> kept;
    // The filter below moves paths out of the old list, so a dropped path's ids must be recorded
    // here: the accounting at the end walks the filtered list and would not meet them.
    kept.reserve(paths.size());
    for (PathObject& path : paths) {
        if (path.clip_state == olvan::common::kClipEmpty) {
            if (ledger != nullptr) ledger->record_dropped_sources(drop_ids(path, ledger), kDropExtraction);
        } else {
            kept.push_back(std::move(path));
        }
    }
    paths = std::move(kept);

    // `paths` itself is kept, because the last loop compares its sources with those that reached
    // the output.
    const std::vector<PathObject> base = PDFPathUtils::decompose_for_base_path_objects(paths, ledger);
    PathComponents& components = page.paths;
    // Both calls read the same decomposed list: horizontal and vertical rules go to the first,
    // oblique solid lines and other shapes to the second.
    components.line_segments = PDFPath::merge_line_segments(base, 1.0f, &dropped, ledger);
    components.shapes = PDFPath::get_path_without_line_segments(base);

    // Without an index the paths have no source ids, so the lineage steps below are skipped even
    // when a ledger is given.
    if (index == nullptr) return;
    if (!dropped.empty()) PDFPathUtils::invalidate_source_provenance(components, dropped, ledger);

    if (drop_page_backdrops) {
        const auto end = utils::QELAlgorithm::leading_page_backdrop_paint_end(page, components);
        if (end) {
            size_t removed = 0;
            for (auto* list : {&components.shapes, &components.line_segments}) {
                std::vector<PathObject> rest;
                rest.reserve(list->size());
                for (PathObject& path : *list) {
                    // The flag is tested before the cast: set_source_order leaves -1 in a path
                    // without a range, which would become a huge unsigned value. A white sheet
                    // painted after `end` stays.
                    if (path.has_paint_order != 0 && static_cast<uint32_t>(path.max_paint_order) <= *end &&
                        utils::QELAlgorithm::is_default_white_page_backdrop(path, page)) {
                        ++removed;
                        if (ledger != nullptr) ledger->record_dropped_sources(drop_ids(path, ledger), kDropNotKept);
                    } else {
                        rest.push_back(std::move(path));
                    }
                }
                *list = std::move(rest);
            }
            if (removed > 0) {
                log_debug("Dropped {} default page backdrop path(s). page={}", removed, page.page_index);
            }
        }
    }

    // Fragments are numbered after the backdrops are gone, so that only paths that stay take a
    // number.
    if (ledger == nullptr) {
        PDFPathUtils::assign_semantic_fragment_ids(components);
        return;
    }
    PDFPathUtils::finalize_semantic_fragment_ids(components, *ledger);

    // Every source that reached no output path is accounted for in the ledger.
    std::unordered_set<uint32_t> accounted;
    for (const auto* list : {&components.shapes, &components.line_segments}) {
        for (const PathObject& path : *list) {
            for (const auto& ref : PDFPathUtils::source_fragments(path, ledger)) accounted.insert(ref.source_id);
        }
    }
    // Sources with a drop record already count as accounted for and get no second one here.
    for (const auto& event : ledger->drop_events()) accounted.insert(event.source_id);
    for (const PathObject& path : paths) {
        for (uint32_t id : PDFPathUtils::source_object_ids(path, ledger)) {
            if (accounted.count(id) != 0) continue;
            // The first matching reason wins. A horizontal rule of width 0 is left out by both
            // output lists and is recorded as zero-width; a path whose box is a single point is
            // degenerate; the rest are plainly not kept.
            PathSourceDropReason reason = kDropNotKept;
            const auto type = PDFPath::get_line_segment_type(path);
            if ((path.shape_type == olvan::common::kShapeLine || path.shape_type == olvan::common::kShapeDottedLine) &&
                (type == olvan::common::kSegmentVertical || type == olvan::common::kSegmentHorizontal) &&
                PDFPath::get_line_width_for_line_segment(path) <= 0.0f) {
                reason = kDropZeroWidthLine;
            } else if (path.bounds.left == path.bounds.right && path.bounds.top == path.bounds.bottom) {
                reason = kDropDegenerateBounds;
            }
            ledger->record_dropped_sources({id}, reason);
            // Several paths may share a source: this insert keeps the loop from recording it
            // again.
            accounted.insert(id);
        }
    }
}

}  // namespace quarnel::base
