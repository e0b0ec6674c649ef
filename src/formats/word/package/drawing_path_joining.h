// Fewer drawing objects for the same look: path drawings that stand next to each other in the
// stacking order are written as one drawing, shapes of one paint inside a drawing as one shape of
// several paths, and what paints nothing is left out. Readers build every drawing object and
// group child as an object of their own, and some slow down with the square of their count.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "formats/word/package/docx_model.h"

namespace qeldocx::serialize::detail {

// The stacking values of every anchored object of the main part, by the stretch of the part
// between page breaks (objects of different pages never stack over each other) and by plane
// (behind the text or in front of it), each sorted.
class DrawingPlaneIndex {
public:
    static DrawingPlaneIndex of_document(const model::Doc& doc, int32_t firstCountedHeight);
    // How many objects stand at `low`..`high` (both included) in the plane and stretch of
    // `drawing`; none when the drawing was not indexed.
    std::size_t count_between(const model::DrawingPathGroupProperties& drawing, int32_t low, int32_t high) const;

private:
    friend struct PlaneWalker;
    void add(bool behindText, int32_t height);
    void next_stretch();
    void finish();
    std::vector<std::vector<int32_t>> heights_{2};  // stretch * 2 + (behind text ? 1 : 0)
    std::unordered_map<const model::DrawingPathGroupProperties*, std::size_t> stretch_of_;
    std::size_t stretch_ = 0;
};

// Whether a path shape leaves any paint: a fill or a stroke that is not wholly transparent, and
// a path that fills or strokes.
bool path_shape_paints(const model::DrawingPathShapeProperties& shape);

// Page box of what a shape may paint, in the coordinates of its rect: the points of its paths,
// widened by the stroke where it strokes (a straight flat-capped segment only across its length).
model::RectEmu path_shape_ink_bounds(const model::DrawingPathShapeProperties& shape);

// The paths of `shape` as they are written: each list holds the paths written as one a:path of
// several outlines, in order, the lists in the order they are written. A reader builds every
// a:path as a figure of its own, so paths of one kind share one where the look cannot change:
// a path joins the latest a:path of its units, fill mode and stroke when no path written between
// them overlaps its ink, and a path that fills only when it overlaps none of that a:path's own
// outlines (the fill rule would decide their overlap); translucent strokes keep their overlaps
// apart too.
std::vector<std::vector<std::size_t>> shape_path_runs(const model::DrawingPathShapeProperties& shape);

// The drawings `groups` (one after the other in the stacking order, nothing else of their plane
// between them) as one: shapes that paint nothing go, and a shape joins an earlier shape of the
// same paint when nothing drawn between them overlaps it (a translucent paint only when it
// overlaps nothing of that shape either), its paths moved into that shape's box. Empty `shapes`
// when nothing paints.
model::DrawingPathGroupProperties join_path_drawings(
    const std::vector<const model::DrawingPathGroupProperties*>& groups);

// Whether `next` can be written in one drawing with `first`: the same plane, frame and wrap.
bool path_drawings_joinable(const model::DrawingPathGroupProperties& first,
                            const model::DrawingPathGroupProperties& next);

}  // namespace qeldocx::serialize::detail
