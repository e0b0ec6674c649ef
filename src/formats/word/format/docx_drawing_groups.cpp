// The Word format's side of drawing groups: plan every page, commit the proven groups page by
// page, and keep what the retry without grouping needs.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "formats/word/format/docx.h"
#include "pdf/pdf_source_renderer.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

namespace {

// Planning and committing happen in two separate steps that share vectors indexed by page
// position. The planning step fills one paint view, one plan and one report per page state. The
// commit step turns those plans into a patch per page, writes it into the page's drawing lists,
// and then drops views and plans while the reports stay. It must therefore run after planning, and
// a second run without new planning finds nothing to do. The last method collects the replaced
// tokens that the page states hold when it is called.
template <class T>
void grow_to_size(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

}  // namespace

void Docx::build_source_drawing_group_plans() {
    const std::size_t pages = source_page_states.size();
    // Emptied before resizing, because a resize alone would keep last run's views for pages that
    // are skipped below.
    drawing_paint_views.clear();
    drawing_paint_views.resize(pages);
    drawing_group_plans.assign(pages, {});
    drawing_group_reports.assign(pages, {});
    for (std::size_t k = 0; k < pages; ++k) {
        SourcePageOutputOwnershipState& state = source_page_states[k];
        SourceDrawingPageReport& report = drawing_group_reports[k];
        report.page_number = state.page_number;
        const base::PdfPageObjectIndex* index =
            k < source_object_indexes.size() ? source_object_indexes[k].get() : nullptr;
        // A skipped page keeps its slot with a null view, an empty plan and the reason, so
        // positions still match in all the vectors. When both things are missing, the report names
        // the index.
        if (index == nullptr || !state.enabled) {
            report.reasons.emplace_back(index == nullptr ? "page-source-index-missing" : "page-output-records-missing");
            continue;
        }
        drawing_paint_views[k] = std::make_unique<SourceDrawingPaintView>(make_source_drawing_paint_view(
            state, *index, k < paint_snapshots.size() ? paint_snapshots[k].get() : nullptr));
        SourceDrawingCompileInput input;
        input.object_index = index;
        input.paint_view = drawing_paint_views[k].get();
        input.ownership = &state;
        input.page_number = state.page_number;
        // The page number counts from one and the index from zero, so page 3 gives index 2. Both
        // come from the state, not from the loop position k.
        input.page_index = state.page_number - 1;
        // Groups and their tokens are handed over together or not at all, since each token belongs
        // to the group at the same position.
        if (k < drawing_path_groups_for_pages.size() && k < drawing_path_group_tokens_for_pages.size()) {
            input.drawing_path_groups = &drawing_path_groups_for_pages[k];
            input.drawing_path_group_tokens = &drawing_path_group_tokens_for_pages[k];
            if (k < document.pages.size()) input.page = &document.pages[k];
        }
        drawing_group_plans[k].groups = plan_source_drawing_group_output_page(input, &report);
        require_exact_page_anchor_inventory(drawing_group_plans[k], state);
        report.planned = true;
        for (const auto& plan : drawing_group_plans[k].groups) {
            report.units.push_back(summarize_source_drawing_plan(plan, true));
        }
    }
}

void Docx::apply_source_drawing_group_output() {
    // Proven groups are committed unless the tuning keeps drawings apart.
    const bool enabled = tuning.drawing_groups;
    // Paths of a group drawn as a picture are rendered from the source page, by a session on its
    // own copy of the document, opened for the first page that needs one.
    std::unique_ptr<base::PdfSourceRenderSession> session;
    // Set at the first attempt, whether it works or not, so a source that won't open is not tried
    // again for each later page.
    bool session_tried = false;
    for (std::size_t k = 0; k < drawing_group_plans.size() && k < source_page_states.size(); ++k) {
        SourceDrawingPageReport& report = drawing_group_reports[k];
        const auto& plans = drawing_group_plans[k].groups;
        const bool hybrid = std::any_of(plans.begin(), plans.end(), is_hybrid_source_drawing_plan);
        // A page with no plan that opens a commit is passed over without a reason in its report.
        const bool gate = hybrid || std::any_of(plans.begin(), plans.end(), source_drawing_plan_opens_commit);
        SourcePageOutputOwnershipState& state = source_page_states[k];
        if (!gate || drawing_paint_views[k] == nullptr || k >= source_object_indexes.size() ||
            source_object_indexes[k] == nullptr || !state.enabled || k >= drawing_path_groups_for_pages.size() ||
            k >= drawing_path_group_tokens_for_pages.size()) {
            continue;
        }
        // Tested after the gate, so the switched-off reason appears just on pages that had
        // something to commit.
        if (!enabled) {
            report.reasons.emplace_back("drawing-groups-switched-off");
            continue;
        }
        SourceDrawingCompileInput input;
        input.object_index = source_object_indexes[k].get();
        input.paint_view = drawing_paint_views[k].get();
        input.ownership = &state;
        input.page_number = state.page_number;
        input.page_index = state.page_number - 1;
        input.drawing_path_groups = &drawing_path_groups_for_pages[k];
        input.drawing_path_group_tokens = &drawing_path_group_tokens_for_pages[k];
        if (k < document.pages.size()) input.page = &document.pages[k];
        if (hybrid && !session_tried) {
            session_tried = true;
            if (!document.input_path.empty()) {
                session = std::make_unique<base::PdfSourceRenderSession>(document.input_path, document.password);
            }
            if (session == nullptr || !session->is_open()) log_debug("Source drawing group render session not opened");
        }
        SourceDrawingOutputPatch patch =
            materialize_source_drawing_group_page(input, drawing_group_plans[k], hybrid ? session.get() : nullptr);
        report.materialized = true;
        // Deferred reasons are kept even when the patch is ready; a patch that is not ready adds
        // its own, or a general one, so the report is never silent about it.
        report.reasons.insert(report.reasons.end(), patch.deferred.begin(), patch.deferred.end());
        if (!patch.ready) {
            report.reasons.insert(report.reasons.end(), patch.reasons.begin(), patch.reasons.end());
            if (patch.reasons.empty()) report.reasons.emplace_back("drawing-group-patch-not-ready");
            continue;
        }
        // Both kinds of group take drawings away: the file written again without groups needs them.
        std::optional<std::vector<qeldocx::model::DrawingPathGroupProperties>> backup;
        // The copy has to be taken here: the commit below moves the patch away and may change the
        // list. A patch without replacements costs no copy.
        if (!patch.path_group_replacements.empty() || !patch.drawing_group_replacements.empty() ||
            !patch.hybrid_replacements.empty() || !patch.vector_replacements.empty()) {
            backup = drawing_path_groups_for_pages[k];
        }
        // Grown before the addresses are taken, as a resize can move the elements and leave the
        // target with dangling pointers. With k = 4 and an empty vector this makes five entries,
        // the first four empty.
        grow_to_size(drawing_groups_for_pages, k + 1);
        grow_to_size(drawing_group_tokens_for_pages, k + 1);
        SourcePageOutputState target;
        target.drawing_path_groups = &drawing_path_groups_for_pages[k];
        target.drawing_path_group_tokens = &drawing_path_group_tokens_for_pages[k];
        target.drawing_groups = &drawing_groups_for_pages[k];
        target.drawing_group_tokens = &drawing_group_tokens_for_pages[k];
        target.ownership = &state;
        if (!commit_source_drawing_group_patch(std::move(patch), target)) {
            log_debug("Source drawing group compound vector commit failed: page={}", state.page_number);
            report.reasons.emplace_back("drawing-group-commit-failed");
            continue;
        }
        report.committed = true;
        if (backup) {
            grow_to_size(pre_patch_drawing_path_groups, k + 1);
            // The first backup wins. A later commit on the same page would otherwise overwrite the
            // ungrouped drawings with a list that has already lost some.
            if (!pre_patch_drawing_path_groups[k]) pre_patch_drawing_path_groups[k] = std::move(backup);
        }
    }
    drawing_paint_views.clear();
    drawing_group_plans.clear();
}

// Starts from an empty set, so a token whose replacement record is gone is no longer suppressed.
// Tokens from all pages share the set, and duplicates collapse.
void Docx::rebuild_suppressed_source_output_tokens() {
    suppressed_output_tokens.clear();
    for (const auto& state : source_page_states) {
        for (const auto& r : state.replacements) {
            suppressed_output_tokens.insert(r.replaced_tokens.begin(), r.replaced_tokens.end());
        }
    }
}

}  // namespace quarnel::conversion::docx
