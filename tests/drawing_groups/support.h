/*
 * Builds in memory what a drawing-group test needs: a list of page objects, the drawings that show
 * them, and the ownership state tying the two together. Objects come first, because a drawing
 * names its sources by the ids that add() returns. Each drawing then puts an entry in the groups,
 * the tokens, the ownership records, the manifest and the anchor predictions, and one token links
 * them. index() builds the object index from the list as it stands at the call, so it belongs
 * after the last add(). A free helper runs work on a thread whose stack size the caller picks.
 */
#pragma once
// A page for the drawing-group tests: source objects in paint order, the drawings the Word
// format wrote for them with their output records, predicted outputs and anchors.

#include <pthread.h>

#include <functional>
#include <vector>

#include "formats/word/drawings/source_drawing_group_common.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_page_object_index.h"

namespace drawing_group_test {

namespace eng = quarnel::engine;
namespace dx = quarnel::conversion::docx;
namespace model = qeldocx::model;

// Position i in `groups` and in `tokens` is the same drawing. The anchor predictions can hold more
// entries, since add_anchor() may also be called on its own.
struct Page {
    eng::PageObjects list;
    // Counts painted objects only, so it falls behind the ids once a form is added: form, text,
    // image get ids 1, 2, 3, while the text has paint order 0 and the image 1.
    int next_paint = 0;
    dx::SourcePageOutputOwnershipState state;
    std::vector<model::DrawingPathGroupProperties> groups;
    std::vector<uint64_t> tokens;

    // The page starts enabled and marked complete, with nothing in it yet; a test of an incomplete
    // page has to clear the flag itself.
    Page() {
        state.enabled = true;
        state.page_number = 1;
        state.body_inventory.complete = true;
        state.manifest_complete = true;
    }

    // Adds a source object (forms take no paint order); returns its id.
    uint32_t add(eng::ObjectKind kind, eng::Rect box, uint32_t parent = 0) {
        eng::PageObject o;
        // Ids start at 1, which leaves 0 free to mean "no parent" and puts id n at objects[n - 1].
        o.source_id = static_cast<uint32_t>(list.objects.size() + 1);
        o.parent_id = parent;
        // A top-level path is the place in the whole flat list, children included: after a form
        // and one child, the next top-level object gets {2}.
        o.index_path = {static_cast<uint32_t>(list.objects.size())};
        if (parent != 0 && parent <= list.objects.size()) {
            // A child sits under its form: the form's path, then its place among the form's children.
            uint32_t siblings = 0;
            // The new object is not in the list yet, so it does not count itself: the second child
            // of a form at {0} finds one sibling and gets {0, 1}.
            for (const auto& other : list.objects) siblings += other.parent_id == parent ? 1 : 0;
            o.index_path = list.objects[parent - 1].index_path;
            o.index_path.push_back(siblings);
        }
        o.kind = kind;
        o.box = box;
        o.filled = true;
        o.fill = {0, 0, 0, 1, true};
        if (kind == eng::ObjectKind::Text) o.char_count = 5;
        if (kind == eng::ObjectKind::Image) o.image_width = o.image_height = 8;
        if (kind != eng::ObjectKind::Form) o.paint_order = next_paint++;
        list.objects.push_back(o);
        return o.source_id;
    }

    quarnel::base::PdfPageObjectIndex index() {
        list.complete = true;
        eng::PageGeometry g;
        g.width = 612;
        g.height = 792;
        // Turns y over on a page 792 high: user (100, 700) becomes page (100, 92). The matrix is
        // its own inverse, so page_to_user below has the same numbers.
        g.user_to_page = {1, 0, 0, -1, 0, 792};
        g.user_to_display = {1, 0, 0, 1, 0, 0};
        g.page_to_user = {1, 0, 0, -1, 0, 792};
        return quarnel::base::PdfPageObjectIndex(list, g, 1, {});
    }

    // A drawing of one shape per path; path p shows the fragments `paths[p]`. Front of the text
    // unless `behind`; returns its token.
    uint64_t add_drawing(const std::vector<std::vector<quarnel::base::PathSourceFragmentReference>>& paths,
                         model::RectEmu rect, int32_t z, bool behind = false) {
        // The sequence number sits below a fixed bit 32, so sequence 5 gives 4294967301; a token
        // is never 0.
        const uint64_t token = (uint64_t{1} << 32) | state.next_token_sequence++;
        model::DrawingPathGroupProperties g;
        g.rect = rect;
        g.relativeHeight = z;
        g.behindDoc = behind;
        dx::SourceOutputOwnershipRecord r;
        r.token = token;
        r.kind = dx::kOutputPathDrawing;
        r.page_number = 1;
        r.complete = r.partition_exact = r.selection_exact = true;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            model::DrawingPathShapeProperties shape;
            shape.rect = rect;
            shape.filled = true;
            shape.fillColor = "#000000";
            // One path without geometry is enough here; each shape covers the full rectangle of
            // its drawing.
            shape.paths.resize(1);
            g.shapes.push_back(shape);
            dx::SourceOutputOwnershipRecord::PathShapePartition part;
            part.shape_index = p;
            part.path_index = p;
            part.range_begin = 0;
            part.range_end = 1;
            part.fragments = paths[p];
            part.exact = true;
            for (const auto& f : paths[p]) {
                part.source_ids.push_back(f.source_id);
                r.source_fragments.push_back(f);
                r.emitted_fragments.push_back(f);
                r.source_ids.push_back(f.source_id);
            }
            r.path_shape_partitions.push_back(part);
        }
        // The lists were filled path by path, so a fragment shown by two paths was pushed twice
        // and the order is that of the paths.
        dx::normalize_fragments(r.source_fragments);
        dx::normalize_fragments(r.emitted_fragments);
        dx::normalize_source_ids(r.source_ids);
        state.records.push_back(r);
        dx::SourceOutputManifestRecord m;
        m.token = token;
        m.page_number = 1;
        m.kind = dx::kOutputPathDrawing;
        m.placement = dx::kPlacementBody;
        m.container = dx::kContainerDrawingLayer;
        m.z_domain = 1;
        m.z = z;
        m.behind_text = behind;
        m.anchored = m.emittable = true;
        // The model measures in EMU and the manifest in points, 12700 EMU each: 914400 becomes 72.
        // The double divisor keeps fractions.
        m.rect = {rect.x0 / 12700.0, rect.y0 / 12700.0, rect.x1 / 12700.0, rect.y1 / 12700.0};
        state.manifest.push_back(m);
        // The anchor repeats the token, z, side of the text and rectangle of the manifest entry,
        // so both describe one drawing.
        add_anchor(token, dx::kAnchorDrawingPathGroup, z, behind, m.rect);
        groups.push_back(g);
        tokens.push_back(token);
        return token;
    }

    // A predicted body anchor with an exact place.
    void add_anchor(uint64_t token, dx::WordAnchorBarrierKind kind, int32_t z, bool behind,
                    dx::SourceOutputRect rect = {0, 0, 10, 10}) {
        dx::WordAnchorBarrierPredictionRecord p;
        p.token = token;
        p.page_number = 1;
        p.kind = kind;
        p.layer.scope = 1;
        p.layer.container = dx::kContainerDrawingLayer;
        p.layer.z_domain = 1;
        p.layer.plane = behind ? 1 : 3;
        p.layer.z = z;
        p.layer.scope_known = p.layer.container_known = p.layer.z_domain_known = p.layer.plane_known = p.layer.z_known =
            true;
        p.rect = rect;
        p.rect_known = p.order_exact = p.rect_exact = true;
        state.anchor_predictions.push_back(p);
    }
};

inline quarnel::base::PathSourceFragmentReference whole(uint32_t id) { return {id, 0, 1}; }

inline eng::Rect box(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y1}; }

// Runs `work` on a thread with a stack of `bytes`.
inline void run_on_small_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto call = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // pthread_create takes a plain void*, hence the const_cast; the lambda restores the const
    // before it calls the work.
    pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work));
    // `work` is passed by address, so the join must come before the return; it also makes the
    // results of the work visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace drawing_group_test
