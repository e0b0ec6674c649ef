/*
 * Turns the accepted group plans of one page into replacement drawings for the Word output, then
 * applies them to the page's output lists. materialize_source_drawing_group_page fills a patch in
 * a fixed order: atomic picture runs, then compound, hybrid and multi-drawing vector groups, then
 * pairs of a picture and a drawing, so a drawing taken by a vector or hybrid group is refused to a
 * later pair. An entry in patch.deferred costs one group, while an entry in patch.reasons
 * withdraws the whole page. commit_source_drawing_group_patch works on copies and writes them back
 * only when each replacement has succeeded.
 */
#include "formats/word/drawings/source_drawing_group_materializer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "formats/word/builder/docx_maker.h"
#include "formats/word/drawings/source_drawing_group_common.h"
#include "formats/word/drawings/source_drawing_group_mixed.h"
#include "formats/word/format/docx_ownership.h"
#include "formats/word/package/vector_path_shapes.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_path_render.h"
#include "pdf/pdf_source_renderer.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using olvan::common::ImageObject;

// Counts paths, not shapes, so the total stays the same when shapes are merged and their paths
// carried over: shapes with 2 and 3 paths give 5 before the merge and 5 after it. The compound
// materializer compares the two totals before it accepts its result.
uint64_t count_drawing_path_group_geometry(const qeldocx::model::DrawingPathGroupProperties& group) {
    uint64_t n = 0;
    for (const auto& shape : group.shapes) n += shape.paths.size();
    return n;
}

qeldocx::model::RectEmu union_source_drawing_group_rects(const qeldocx::model::RectEmu& a,
                                                         const qeldocx::model::RectEmu& b) {
    return a.united(b);
}

namespace {

// The one drawing of the page that carries `token`; null with a reason otherwise.
const qeldocx::model::DrawingPathGroupProperties* locate(const SourceDrawingCompileInput& input, uint64_t token,
                                                         std::string& reason) {
    // Both lists are dereferenced and read in parallel, so they must be present and of equal
    // length before this is called. The page pass checks that first. The returned pointer points
    // into the input's own list and goes stale when that list changes.
    const auto& groups = *input.drawing_path_groups;
    const auto& tokens = *input.drawing_path_group_tokens;
    const qeldocx::model::DrawingPathGroupProperties* found = nullptr;
    int count = 0;
    // The scan goes on after the first match so that a token carried twice is noticed. With tokens
    // 7, 9, 7 a search for 7 counts 2 and gives null, although found holds the last match by then.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != token) continue;
        found = &groups[i];
        ++count;
    }
    if (count == 0) reason = "vector-group-token-location-missing";
    if (count > 1) reason = "vector-group-token-location-not-unique";
    return count == 1 ? found : nullptr;
}

}  // namespace

// Does the same lookup as locate for the mixed groups, but checks the two lists itself before it
// reads them. Each failure sets reason and returns null; a success leaves reason as it was.
const qeldocx::model::DrawingPathGroupProperties* locate_source_drawing_group_path_output(
    const SourceDrawingCompileInput& input, uint64_t token, std::string& reason) {
    // The lists are parallel: entry i of the tokens names entry i of the drawings. A position
    // found in one is used as an index into the other, so lists of unequal length could lead to a
    // read past the end.
    if (input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr ||
        input.drawing_path_groups->size() != input.drawing_path_group_tokens->size()) {
        reason = "mixed-group-path-output-index-incomplete";
        return nullptr;
    }
    const auto& tokens = *input.drawing_path_group_tokens;
    const auto n = std::count(tokens.begin(), tokens.end(), token);
    if (n == 0) {
        reason = "mixed-group-path-token-location-missing";
        return nullptr;
    }
    if (n > 1) {
        reason = "mixed-group-path-token-location-not-unique";
        return nullptr;
    }
    // The count is exactly one here, so the search cannot come back with the end of the list.
    return &(*input.drawing_path_groups)[static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), token) -
                                                                  tokens.begin())];
}

namespace {

// The floating page picture that carries `token`: the one image of the page with it, and one of
// the page's own pictures (the builder writes those anchored, each on its own).
const ImageObject* floating_page_picture(const olvan::common::Page* page, uint64_t token) {
    const ImageObject* image = find_unique_body_image_output(page, token);
    if (image == nullptr) return nullptr;
    const auto& images = page->images;
    // Addresses are compared, not contents: the image found by its token must be an element of
    // page->images itself. An equal copy held elsewhere on the page does not count as the page's
    // own picture.
    const bool own = std::any_of(images.begin(), images.end(), [&](const ImageObject& i) { return &i == image; });
    return own ? image : nullptr;
}

// The picture of `token` that stands on its own in the page's column as a page object; the
// builder writes such a picture, when it floats, anchored on its own as well, and a suppressed one
// leaves the column's text as it was.
const ImageObject* column_page_picture(const olvan::common::Page* page, uint64_t token) {
    const ImageObject* image = find_unique_body_image_output(page, token);
    if (image == nullptr) return nullptr;
    // Compares addresses as well, so the answer is yes only for the very image the token lookup
    // found. An object without an image takes no part, because a null get_image() can never equal
    // the image, which is known to be non-null here.
    for (const auto& section : page->sections) {
        for (const auto& column : section.columns) {
            for (const auto& object : column.objects) {
                if (object.get_image() == image) return image;
            }
        }
    }
    return nullptr;
}

// The picture as a child of a group, as the builder writes it on its own: its box, its pixels
// encoded as the builder names its file. False with a reason when it cannot be written so.
bool group_picture_of(const ImageObject& image, const char* name, qeldocx::model::DrawingGroupPicture& picture,
                      std::string& reason) {
    // The tests come before the encoding, which is the expensive step. The picture's box and name
    // are filled in before its pixels are encoded, so a caller must drop the picture when this
    // returns false. The reasons begin with "group-picture" so that each caller can put its own
    // prefix in front, as in "mixed-group-picture-wrap-unsupported".
    if (image.suppressed || image.is_layout_carrier || image.is_annotation || !image.has_image_data() ||
        !image.rect.is_valid() || !utils::QelCVUtils::can_save_image_by_object(image)) {
        reason = "group-picture-output-unwritable";
        return false;
    }
    // Only a picture that floats over or under the text, taking no room in it, can join a group
    // that takes none either.
    if (image.wrap_type != olvan::common::kWrapBehindText && image.wrap_type != olvan::common::kWrapInFrontOfText) {
        reason = "group-picture-wrap-unsupported";
        return false;
    }
    picture.rect = docx_rect_emu(image.rect);
    // A fourth channel carries transparency, which JPEG cannot hold, so such a picture is written
    // as PNG. An image with one or three channels becomes a JPEG.
    picture.extension = image.channels > 3 ? "png" : "jpg";
    picture.name = name;
    // An encoder that reports success but gives no bytes is treated as a failure too, since the
    // group would otherwise refer to an empty picture file.
    if (!utils::QelCVUtils::encode_image_by_object(image, picture.extension, picture.bytes) || picture.bytes.empty()) {
        reason = "group-picture-encoding-failed";
        return false;
    }
    return true;
}

}  // namespace

// Joins one picture and one path drawing of the page in one anchored group. The plan yields the
// two tokens, each token is resolved to its output, the planes and stacking values are compared
// with the predicted ones, and only then is the group built. The replacement is written at the
// very end, so it is untouched when this returns false, and reason then says why.
bool materialize_source_drawing_group_mixed_group(const SourceDrawingCompileInput& input,
                                                  const SourceDrawingGroupPlan& plan,
                                                  DrawingGroupReplacement& replacement, std::string& reason) {
    if (!plan.accepted || !plan.blockers.empty() || plan.children.empty()) {
        reason = "mixed-group-plan-not-accepted";
        return false;
    }
    MixedGroupTokenSelection selection;
    std::vector<std::string> refusals;
    // Only the first refusal is passed on, because reason holds a single text. The page pass makes
    // the same selection beforehand and keeps all refusals.
    if (!collect_mixed_group_tokens(plan, selection, refusals)) {
        reason = refusals.empty() ? "mixed-group-token-selection-failed" : refusals.front();
        return false;
    }
    const qeldocx::model::DrawingPathGroupProperties* drawing =
        locate_source_drawing_group_path_output(input, selection.path_token, reason);
    if (drawing == nullptr) return false;
    // A drawing without shapes has nothing to add to the group: the result would be the picture
    // alone, while the drawing's token would still be used up.
    if (drawing->shapes.empty()) {
        reason = "mixed-group-path-output-empty";
        return false;
    }
    // The drawing's own fallback for readers without DrawingML would be lost inside the group.
    if (!drawing->vmlShapes.empty()) {
        reason = "mixed-group-path-fallback-shapes-present";
        return false;
    }
    // Children are placed by page offsets; the drawing must be placed on the page without wrap.
    if (drawing->relativeFromH != "page" || drawing->relativeFromV != "page" ||
        drawing->wrap != qeldocx::model::GroupWrap::None) {
        reason = "mixed-group-path-position-unsupported";
        return false;
    }
    // A picture of the page's column joins a group only where its predicted output says so.
    const SourceOutputManifestRecord* predicted =
        input.ownership == nullptr ? nullptr
                                   : detail::unique_manifest_record(*input.ownership, selection.picture_token);
    // The predicted container picks the lookup: a body page object is searched for among the
    // objects of the columns, anything else among the page's floating images. A missing record
    // also takes the second way, but such a pair is refused further down, where both records are
    // required.
    const ImageObject* image = predicted != nullptr && predicted->container == kContainerBodyPageObject
                                   ? column_page_picture(input.page, selection.picture_token)
                                   : floating_page_picture(input.page, selection.picture_token);
    if (image == nullptr) {
        reason = "mixed-group-image-output-location-missing";
        return false;
    }
    qeldocx::model::DrawingGroupPicture picture;
    if (!group_picture_of(*image, "PDF figure picture", picture, reason)) {
        reason = "mixed-" + reason;
        return false;
    }
    const bool behind = image->wrap_type == olvan::common::kWrapBehindText;
    // A leaf run or a form figure may take its drawing from behind the text up to its picture
    // floating in front of it: the plan was proven to keep the drawing clear of visible text and
    // of every other anchor of the picture's place, and the picture stays over it.
    const bool lifted =
        (plan.kind == SourceDrawingUnitKind::kLeafImagePathRun || plan.kind == SourceDrawingUnitKind::kFormSubtree) &&
        !behind && drawing->behindDoc;
    // The planes must agree unless the pair is lifted. A picture in front of the text with its
    // drawing behind it passes for the two lifted kinds. A picture behind the text with its
    // drawing in front is refused for every kind, since lifted needs a picture that is not behind.
    if (behind != drawing->behindDoc && !lifted) {
        reason = "mixed-group-output-plane-mismatch";
        return false;
    }
    // The stacking values the builder writes must be the ones the slot was proven for, and set
    // the two apart: inside the group, order is all that is left of them.
    const int32_t picture_z = docx_image_relative_height(*image);
    const int32_t path_z = drawing->relativeHeight;
    const SourceOutputManifestRecord* m =
        input.ownership == nullptr ? nullptr
                                   : detail::unique_manifest_record(*input.ownership, selection.picture_token);
    const SourceOutputManifestRecord* q =
        input.ownership == nullptr ? nullptr : detail::unique_manifest_record(*input.ownership, selection.path_token);
    // The manifest holds the values the plan was proven with, while the image and the drawing hold
    // the values that will be written. A difference in z or in plane on either side means that the
    // proof does not cover this output, so the pair is left as it is.
    if (m == nullptr || q == nullptr || m->z != picture_z || q->z != path_z || m->behind_text != behind ||
        q->behind_text != drawing->behindDoc) {
        reason = "mixed-group-output-order-inexact";
        return false;
    }
    // Equal values do not tell which of the two lies on top, so no order of the children could be
    // chosen. A lifted pair needs no comparison, because its picture goes last in any case.
    if (picture_z == path_z && !lifted) {
        reason = "mixed-group-stacking-order-unproven";
        return false;
    }

    qeldocx::model::DrawingGroupProperties group;
    group.placement = qeldocx::model::DrawingPlacement::Anchored;
    // With the picture at 40 and the drawing at 55 the group stands at 40, the lower of the two. A
    // lifted drawing leaves its own plane, so its value no longer says anything about its place,
    // and the picture's value is used alone.
    group.relativeHeight = lifted ? picture_z : std::min(picture_z, path_z);
    group.relativeFromH = "page";
    group.relativeFromV = "page";
    group.wrap = qeldocx::model::GroupWrap::None;
    group.behindDoc = behind;
    group.layoutInCell = true;
    group.allowOverlap = true;
    group.name = "PDF figure group";
    group.rect = union_source_drawing_group_rects(picture.rect, drawing->rect);
    // The box is grown over each shape as well as over the drawing's own box, so that no child
    // lies outside the group even where a shape reaches past its drawing.
    for (const auto& shape : drawing->shapes) group.rect = union_source_drawing_group_rects(group.rect, shape.rect);
    // Lower first: the group's children stack in document order.
    const bool picture_below = !lifted && picture_z < path_z;
    // A picture at 40 under a drawing at 55 is added before the shapes; at 55 over a drawing at 40
    // it is added after them. The flag is tested twice, and exactly one of the two tests moves the
    // picture into the group, so the picture must not be read after this.
    if (picture_below) group.children.emplace_back(std::move(picture));
    for (const auto& shape : drawing->shapes) group.children.emplace_back(shape);
    if (!picture_below) group.children.emplace_back(std::move(picture));
    // The last check comes before the replacement is filled, so a group that cannot be written
    // never reaches the caller.
    if (!qeldocx::model::drawing_group_is_serializable(group)) {
        reason = "mixed-group-not-serializable";
        return false;
    }
    replacement.picture_token = selection.picture_token;
    replacement.path_token = selection.path_token;
    replacement.group = std::move(group);
    replacement.unit_id = plan.unit_id;
    return true;
}

// Accepts only an anchored floating picture in the body of this page that takes no room in the
// text flow and can be emitted. The test runs when the group is built and again at commit, there
// against the working copy of the state, which earlier replacements of the same patch may have
// changed.
bool is_supported_atomic_picture_manifest(const SourceOutputManifestRecord& record,
                                          const SourcePageOutputOwnershipState& state) {
    return record.token != 0 && record.page_number == state.page_number && record.kind == kOutputPathVisual &&
           record.placement == kPlacementBody && record.container == kContainerFloatingPageImage &&
           record.z_domain == 1 && record.anchored && !record.in_text_flow && record.emittable;
}

// Joins the pictures of one run in a single anchored group. Each token is checked on its own
// against the manifest, the page and the plan, then the members are sorted by z. replaced_tokens
// follows that order, and the commit relies on its front being the lowest picture. The list is
// already filled when the last check runs, so the replacement must be discarded when this returns
// false.
bool materialize_source_drawing_group_atomic_picture_group(const SourceDrawingCompileInput& input,
                                                           const SourceDrawingGroupPlan& plan,
                                                           AtomicPictureDrawingGroupReplacement& replacement,
                                                           std::string& reason) {
    // The plan carries a verdict for the group in general and another for its picture run, each
    // with its own list of objections. Both must be positive and both lists empty.
    if (!plan.accepted || !plan.atomic_picture_run || !plan.atomic_picture_ready || !plan.blockers.empty() ||
        !plan.atomic_picture_reasons.empty()) {
        reason = "atomic-picture-plan-not-ready";
        return false;
    }
    // A single picture needs one anchor with or without a group, so nothing would be saved. Two
    // pictures are the fewest that bring the number of anchors down, from two to one.
    if (plan.atomic_picture_tokens.size() < 2) {
        reason = "atomic-picture-no-anchor-reduction";
        return false;
    }
    if (input.ownership == nullptr || input.page == nullptr) {
        reason = "atomic-picture-input-incomplete";
        return false;
    }
    struct Member {
        uint64_t token;
        int32_t z;
        qeldocx::model::DrawingGroupPicture picture;
    };
    std::vector<Member> members;
    for (const uint64_t token : plan.atomic_picture_tokens) {
        // A token listed twice would put the same picture into the group twice. The search covers
        // the members accepted so far, so the second occurrence is the one that is refused, and
        // the whole run with it.
        if (token == 0 ||
            std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.token == token; })) {
            reason = "atomic-picture-token-invalid";
            return false;
        }
        const SourceOutputManifestRecord* m = detail::unique_manifest_record(*input.ownership, token);
        if (m == nullptr || !is_supported_atomic_picture_manifest(*m, *input.ownership)) {
            reason = "atomic-picture-manifest-unsupported";
            return false;
        }
        const ImageObject* image = floating_page_picture(input.page, token);
        if (image == nullptr || !image->from_vector_source) {
            reason = "atomic-picture-image-location-incomplete";
            return false;
        }
        Member member{token, docx_image_relative_height(*image), {}};
        if (!group_picture_of(*image, "PDF path picture", member.picture, reason)) {
            reason = "atomic-" + reason;
            return false;
        }
        // The values the builder writes must be the ones the run was cut by.
        const bool behind = image->wrap_type == olvan::common::kWrapBehindText;
        // The z value must agree between manifest and image, and the plane between manifest, image
        // and plan. As each member is held to the plan's one plane, all of them share it, which
        // the group needs because it has a single behindDoc.
        if (m->z != member.z || m->behind_text != behind || behind != plan.atomic_behind_doc) {
            reason = "atomic-picture-output-order-inexact";
            return false;
        }
        members.push_back(std::move(member));
    }
    // Sorting puts the lowest picture first, since the group's children stack in document order.
    // Equal values become neighbours, so comparing pairs is enough: 3, 5, 8 passes, while 3, 5, 5
    // is refused at its last pair because the order of the two is unknown.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.z < b.z; });
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (members[i - 1].z == members[i].z) {
            reason = "atomic-picture-z-order-not-strict";
            return false;
        }
    }
    qeldocx::model::DrawingGroupProperties group;
    group.placement = qeldocx::model::DrawingPlacement::Anchored;
    // After the sort the front member has the lowest z of the run, and the group as a whole takes
    // that place.
    group.relativeHeight = members.front().z;
    group.relativeFromH = "page";
    group.relativeFromV = "page";
    group.wrap = qeldocx::model::GroupWrap::None;
    group.behindDoc = plan.atomic_behind_doc;
    group.layoutInCell = false;
    group.allowOverlap = true;
    group.name = "PDF path pictures";
    // The box starts from a real member instead of a default rectangle, so the union covers
    // nothing but the pictures.
    group.rect = members.front().picture.rect;
    replacement.replaced_tokens.clear();
    for (Member& m : members) {
        group.rect = union_source_drawing_group_rects(group.rect, m.picture.rect);
        replacement.replaced_tokens.push_back(m.token);
        group.children.emplace_back(std::move(m.picture));
    }
    if (!qeldocx::model::drawing_group_is_serializable(group)) {
        reason = "atomic-picture-group-not-serializable";
        return false;
    }
    replacement.group = std::move(group);
    replacement.unit_id = plan.unit_id;
    return true;
}

// A hybrid plan needs at least one child to be rendered as a picture and at least one that stays
// editable. Raster children alone do not qualify, nor do vector children alone, and a page
// picture, a blocked child or an atomic picture among them rules the plan out.
bool is_hybrid_source_drawing_plan(const SourceDrawingGroupPlan& plan) {
    auto has = [&](SourceDrawingChildKind kind) {
        return std::any_of(plan.children.begin(), plan.children.end(),
                           [&](const SourceDrawingChildPlan& c) { return c.kind == kind; });
    };
    return plan.accepted && plan.blockers.empty() && has(SourceDrawingChildKind::kRasterPaths) &&
           has(SourceDrawingChildKind::kVectorPath) && !has(SourceDrawingChildKind::kPicture) &&
           !has(SourceDrawingChildKind::kBlocked) && !has(SourceDrawingChildKind::kAtomicPicture);
}

// Describes a merge of shapes within one drawing, hence exactly one child, marked compound. A plan
// that was evaluated for several drawings is excluded even if its only child is compound, because
// the second pass of the vector step handles it.
bool is_compound_vector_source_drawing_plan(const SourceDrawingGroupPlan& plan) {
    return plan.accepted && plan.blockers.empty() && plan.kind == SourceDrawingUnitKind::kPathDependencyComponent &&
           plan.children.size() == 1 && plan.children[0].kind == SourceDrawingChildKind::kVectorPath &&
           plan.children[0].compound && !plan.multi_token_vector_evaluated;
}

namespace {

// The comparison is exact and has no tolerance: opacities of 0.50 and 0.51 are two different
// paints, and their shapes stay apart.
bool same_fill(const qeldocx::model::DrawingPathShapeProperties& a,
               const qeldocx::model::DrawingPathShapeProperties& b) {
    return a.fillColor == b.fillColor && a.fillOpacity == b.fillOpacity;
}

// A merged shape has one line style for all its paths, so each property of the line has to match.
// A line property added to the shape type must be compared here as well, otherwise merge_shapes
// would take it from the last stroked shape without noticing that the others differ.
bool same_line(const qeldocx::model::DrawingPathShapeProperties& a,
               const qeldocx::model::DrawingPathShapeProperties& b) {
    return a.strokeColor == b.strokeColor && a.strokeOpacity == b.strokeOpacity && a.strokeWidth == b.strokeWidth &&
           a.dash == b.dash && a.dashLengths == b.dashLengths && a.dashPhase == b.dashPhase &&
           a.hasDashPhase == b.hasDashPhase && a.cap == b.cap && a.join == b.join && a.miterLimit == b.miterLimit;
}

// The shapes as one shape whose paths keep each their own fill and line: false with a reason when
// their paints differ where both paint, or a path is not laid out on its shape's own box.
bool merge_shapes(const std::vector<const qeldocx::model::DrawingPathShapeProperties*>& shapes,
                  qeldocx::model::DrawingPathShapeProperties& merged, std::string& reason) {
    // The list must not be empty, since its front is read without a test; the caller passes at
    // least two shapes. The first loop only looks for the common fill and line and leaves merged
    // alone. A refusal in the last loop leaves merged half built, so it must be dropped on false.
    const qeldocx::model::DrawingPathShapeProperties* fill = nullptr;
    const qeldocx::model::DrawingPathShapeProperties* line = nullptr;
    for (const auto* s : shapes) {
        // Fills are compared only with fills, and lines only with lines. A shape with just a red
        // fill and one with just a black line can merge, because neither paints what the other
        // does. A red fill and a blue fill cannot.
        if (s->filled) {
            if (fill != nullptr && !same_fill(*fill, *s)) {
                reason = "compound-vector-fill-differs";
                return false;
            }
            fill = s;
        }
        if (s->stroked) {
            if (line != nullptr && !same_line(*line, *s)) {
                reason = "compound-vector-line-differs";
                return false;
            }
            line = s;
        }
    }
    // The copy brings along the line and every property that is not set below. The fill is then
    // replaced on purpose, because a stroked shape that is not filled may still hold an unused
    // fill colour. When no shape is stroked, the first one serves as the template.
    merged = line != nullptr ? *line : *shapes.front();
    merged.paths.clear();
    merged.filled = fill != nullptr;
    merged.fillColor = fill != nullptr ? fill->fillColor : std::string();
    merged.fillOpacity = fill != nullptr ? fill->fillOpacity : 1.0;
    merged.stroked = line != nullptr;
    merged.rect = shapes.front()->rect;
    for (const auto* s : shapes) merged.rect = union_source_drawing_group_rects(merged.rect, s->rect);
    // The size is taken only after the union is complete, because each path below is given this
    // width and height as its new space.
    const int64_t w = merged.rect.x1 - merged.rect.x0;
    const int64_t h = merged.rect.y1 - merged.rect.y0;
    for (const auto* s : shapes) {
        // The distance from the merged box to the shape's own box. With a merged box starting at x
        // 1000 and a shape starting at 1400, dx is 400, and a point at 50 in the shape lies at 450
        // in the merged shape.
        const int64_t dx = s->rect.x0 - merged.rect.x0;
        const int64_t dy = s->rect.y0 - merged.rect.y0;
        for (const auto& g : s->paths) {
            // A path has a coordinate space of its own, which is stretched over the shape's box.
            // Only when both have the same size is one path unit one EMU, so that adding dx and dy
            // moves the points correctly. A path space 100 wide on a box 200 wide would need
            // scaling too, and is refused.
            if (g.width != s->rect.x1 - s->rect.x0 || g.height != s->rect.y1 - s->rect.y0) {
                reason = "compound-vector-path-space-unsupported";
                return false;
            }
            qeldocx::model::DrawingPathGeometry out = g;
            // The path's space grows together with the box, so the path is still drawn at a scale
            // of one. Keeping the old size would stretch the path over the whole merged shape.
            out.width = w;
            out.height = h;
            // Each path paints only what its own shape painted.
            if (!s->filled) out.fill = qeldocx::model::PathFill::None;
            // The path keeps its line only if its own flag and its old shape both asked for one.
            // The merged shape may be stroked because of another member, and without this test a
            // path from a shape that was only filled would gain an outline.
            out.stroke = g.stroke && s->stroked;
            for (auto& c : out.commands) {
                for (auto& p : c.points) {
                    p.x += dx;
                    p.y += dy;
                }
            }
            merged.paths.push_back(std::move(out));
        }
    }
    return true;
}

}  // namespace

// Replaces a run of neighbouring shapes of one drawing by a single shape that holds all their
// paths, in a copy of the drawing. The drawing keeps its token. The indices of the old shapes go
// into merged_shapes, from which the commit moves the ownership partitions. The replacement is
// written only after the last check.
bool materialize_source_drawing_group_compound_vector(const SourceDrawingCompileInput& input,
                                                      const SourceDrawingGroupPlan& plan,
                                                      VectorDrawingGroupReplacement& replacement, std::string& reason) {
    if (!is_compound_vector_source_drawing_plan(plan)) {
        reason = "compound-vector-plan-not-accepted";
        return false;
    }
    const SourceDrawingChildPlan& child = plan.children[0];
    const std::vector<OutputShapeKey> keys = output_shape_keys(child.geometry_claims);
    // Each key is a pair of output token and shape index. The keys are expected in ascending
    // order, so equal tokens at both ends mean that all of them belong to one drawing. Fewer than
    // two shapes leave nothing to merge.
    if (keys.size() < 2 || keys.front().first != keys.back().first) {
        reason = "compound-vector-shapes-not-one-drawing";
        return false;
    }
    // Indices 4, 5, 6 pass, but 4, 6 is refused: shape 5 lies between them in the stacking order,
    // and a single shape cannot be both under and over it.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].second != keys[i - 1].second + 1) {
            reason = "compound-vector-shapes-not-consecutive";
            return false;
        }
    }
    // The merge takes whole shapes. A shape that the child claims only in part would be swallowed
    // entirely, along with paths the child does not own.
    if (input.ownership == nullptr || !claims_cover_complete_output_shapes(child.geometry_claims, *input.ownership)) {
        reason = "compound-vector-claims-incomplete";
        return false;
    }
    const uint64_t token = keys.front().first;
    std::string where;
    const auto* drawing = locate(input, token, where);
    if (drawing == nullptr) {
        reason = "compound-" + where;
        return false;
    }
    // The fallback shapes for readers without DrawingML are drawn shape by shape.
    if (!drawing->vmlShapes.empty()) {
        reason = "compound-vector-fallback-shapes-present";
        return false;
    }
    // Testing the last index is enough, because the consecutive keys make it the largest.
    if (keys.back().second >= drawing->shapes.size()) {
        reason = "compound-vector-shape-missing";
        return false;
    }
    std::vector<const qeldocx::model::DrawingPathShapeProperties*> shapes;
    for (const auto& k : keys) shapes.push_back(&drawing->shapes[k.second]);
    qeldocx::model::DrawingPathShapeProperties merged;
    if (!merge_shapes(shapes, merged, reason)) return false;
    // No larger than the writer lets one shape grow.
    const VectorPathExportOptions limits;
    // Both limits apply to the merged shape as a whole, not to its former parts. A shape that
    // reaches a limit exactly is still accepted.
    uint64_t commands = 0;
    for (const auto& g : merged.paths) commands += g.commands.size();
    if (merged.paths.size() > limits.max_paths_per_child_shape || commands > limits.max_commands_per_child_shape) {
        reason = "compound-vector-shape-too-large";
        return false;
    }
    qeldocx::model::DrawingPathGroupProperties group = *drawing;
    // With six shapes and keys 2, 3 and 4, the three are erased, the merged shape goes in at 2,
    // and the former shape 5 becomes 3. The merged shape thus keeps its place between its
    // neighbours. The check that follows finds 4 shapes, and 4 + 3 - 1 is 6 again.
    const auto first = static_cast<std::ptrdiff_t>(keys.front().second);
    group.shapes.erase(group.shapes.begin() + first,
                       group.shapes.begin() + first + static_cast<std::ptrdiff_t>(keys.size()));
    group.shapes.insert(group.shapes.begin() + first, std::move(merged));
    // Every path stays, once.
    if (count_drawing_path_group_geometry(group) != count_drawing_path_group_geometry(*drawing) ||
        group.shapes.size() + keys.size() - 1 != drawing->shapes.size()) {
        reason = "compound-vector-geometry-count-changed";
        return false;
    }
    // From here on nothing can fail, so the caller never sees a partly filled replacement.
    replacement.token = token;
    replacement.merged_shapes.clear();
    for (const auto& k : keys) replacement.merged_shapes.push_back(k.second);
    replacement.group = std::move(group);
    replacement.unit_id = plan.unit_id;
    return true;
}

namespace {

// The rendering of `child`'s source paths over the box of the shapes it replaces, as a picture
// of the group; false with a reason when the source page cannot draw them alone there.
bool render_raster_child(const SourceDrawingCompileInput& input, const SourceDrawingChildPlan& child,
                         const qeldocx::model::RectEmu& shapes_rect, base::PdfSourceRenderSession& session,
                         qeldocx::model::DrawingGroupPicture& picture, std::string& reason) {
    // The request names the child's own source objects, under a policy that requires them to be
    // contiguous, so the picture stands for these paths and not for whatever else is painted in
    // the same area.
    base::PdfSourceRenderRequest request;
    request.page_index = input.page_index;
    request.source_ids = child.source_ids;
    request.selection_policy = base::PdfSourceSelectionPolicy::kRequireContiguous;
    // The shapes' box in page points, half a point wider: the rendering must cover the
    // selection there, which also proves the source page and the Word page share their space.
    base::PdfSourceObjectBBox box;
    // One point is 12700 EMU. Shapes from 127000 to 254000 EMU lie between 10 and 20 points, and
    // the requested box runs from 9.5 to 20.5.
    box.x0 = static_cast<float>(static_cast<double>(shapes_rect.x0) / 12700.0 - 0.5);
    box.y0 = static_cast<float>(static_cast<double>(shapes_rect.y0) / 12700.0 - 0.5);
    box.x1 = static_cast<float>(static_cast<double>(shapes_rect.x1) / 12700.0 + 0.5);
    box.y1 = static_cast<float>(static_cast<double>(shapes_rect.y1) / 12700.0 + 0.5);
    request.output_bbox = box;
    // As fine as the pictures drawn for paths the writer cannot keep, within their byte budget.
    const double w = static_cast<double>(box.x1 - box.x0) + 1.0;
    // The extra point in each direction leaves room for rounding to whole pixels. Shapes 100
    // points wide give a box of 101 and a w of 102.
    const double h = static_cast<double>(box.y1 - box.y0) + 1.0;
    // A bitmap of w by h at a given scale needs w * h * scale * scale * 4 bytes, so the square
    // root gives the largest scale that stays within the byte budget. The smaller of the two
    // values is used: the scale never rises above kMinScale, and it falls below it only when the
    // shapes are so large that the budget demands it.
    request.scale = static_cast<float>(
        std::min<double>(base::PDFPathRender::kMinScale,
                         std::sqrt(static_cast<double>(base::PDFPathRender::kDefaultMaxBytes) / (w * h * 4.0))));
    const base::PdfSourceRenderResult result = session.render(request, *input.object_index);
    // A result that claims success but holds no pixels is refused as well. The renderer's detailed
    // cause goes to the debug log only, while the patch gets one general reason.
    if (result.status != base::PdfSourceRenderStatus::kRendered || result.bitmap.empty()) {
        log_debug("Source drawing group raster child not rendered: page={} child={} why={}", input.page_number,
                  child.child_id, result.failure);
        reason = "hybrid-group-raster-render-failed";
        return false;
    }
    olvan::common::ImageObject image;
    // The picture is placed by the box the result reports for its pixels, not by the box that was
    // requested, so the pixels stay where they belong even if the two differ.
    const olvan::common::Rect rect(result.pixel_bbox.x0, result.pixel_bbox.y0, result.pixel_bbox.x1,
                                   result.pixel_bbox.y1);
    utils::QelCVUtils::mat_to_image_object_in_memory(result.bitmap, image, rect);
    // PNG is used whatever the number of channels, since it is lossless and can keep transparency
    // around the paths.
    if (!utils::QelCVUtils::encode_image_by_object(image, "png", picture.bytes) || picture.bytes.empty()) {
        reason = "hybrid-group-raster-encoding-failed";
        return false;
    }
    picture.rect = docx_rect_emu(rect);
    picture.extension = "png";
    picture.name = "PDF drawing picture";
    return true;
}

}  // namespace

// Builds one group from all the drawings the plan claims. Their shapes are laid out as slots in
// stacking order, the slots are cut into runs, and each run becomes either one editable shape or
// one rendered picture. Whole drawings are replaced, so a shape that no raster child claims is
// carried over as it stands. The replacement is filled only at the end.
bool materialize_source_drawing_group_hybrid_group(const SourceDrawingCompileInput& input,
                                                   const SourceDrawingGroupPlan& plan,
                                                   base::PdfSourceRenderSession& session,
                                                   HybridDrawingGroupReplacement& replacement, std::string& reason) {
    if (!is_hybrid_source_drawing_plan(plan)) {
        reason = "hybrid-group-plan-not-accepted";
        return false;
    }
    if (input.object_index == nullptr || input.ownership == nullptr || !session.is_open()) {
        reason = "hybrid-group-render-session-missing";
        return false;
    }
    // The drawings the plan claims, lowest first as Word stacks them.
    std::set<uint64_t> token_set;
    // Claims of all children count here, editable and raster alike, as the group replaces each
    // drawing that any of them touches. The set drops repeated tokens, and claims that are not
    // valid are passed over.
    for (const auto& c : plan.children) {
        for (const auto& g : c.geometry_claims) {
            if (g.valid()) token_set.insert(g.output_token);
        }
    }
    struct Member {
        const qeldocx::model::DrawingPathGroupProperties* group;
        uint64_t token;
    };
    std::vector<Member> members;
    for (const uint64_t t : token_set) {
        std::string where;
        const auto* found = locate(input, t, where);
        if (found == nullptr) {
            reason = "hybrid-" + where;
            return false;
        }
        if (!found->vmlShapes.empty()) {
            reason = "hybrid-group-fallback-shapes-present";
            return false;
        }
        // Children are placed by page offsets; the drawings must be placed on the page without wrap.
        if (found->relativeFromH != "page" || found->relativeFromV != "page" ||
            found->wrap != qeldocx::model::GroupWrap::None) {
            reason = "hybrid-group-position-unsupported";
            return false;
        }
        members.push_back({found, t});
    }
    if (members.empty()) {
        reason = "hybrid-group-token-set-empty";
        return false;
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.group->relativeHeight < b.group->relativeHeight;
    });
    // After the sort, equal heights are neighbours, so each member is compared with the one before
    // it. The plane is compared with the first member, because the group has one behindDoc and
    // cannot lie partly behind the text and partly in front of it.
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (members[i].group->behindDoc != members[0].group->behindDoc ||
            members[i].group->relativeHeight == members[i - 1].group->relativeHeight) {
            reason = "hybrid-group-stacking-order-unproven";
            return false;
        }
    }
    // Which raster child takes each shape.
    std::map<OutputShapeKey, std::size_t> rastered;
    // Maps each claimed shape to the index of its raster child in plan.children; the rendering
    // below uses that index to find the child again. A second claim on the same shape fails at
    // emplace and refuses the group, since the shape would otherwise have to appear in two
    // pictures.
    for (std::size_t i = 0; i < plan.children.size(); ++i) {
        const auto& c = plan.children[i];
        if (c.kind != SourceDrawingChildKind::kRasterPaths) continue;
        if (!claims_cover_complete_output_shapes(c.geometry_claims, *input.ownership)) {
            reason = "hybrid-group-raster-claims-incomplete";
            return false;
        }
        for (const auto& k : output_shape_keys(c.geometry_claims)) {
            if (!rastered.emplace(k, i).second) {
                reason = "hybrid-group-raster-shape-contested";
                return false;
            }
        }
    }
    // The group's children in stacking order: each raster child's picture where its shapes
    // stood, which must follow each other there.
    struct Slot {
        OutputShapeKey key;
        const qeldocx::model::DrawingPathShapeProperties* shape;
    };
    std::vector<Slot> slots;
    for (const Member& m : members) {
        // The slots point at shapes inside the input's drawings, so those lists must not change
        // until the group is built. Members come lowest first and shapes in their own order, which
        // together gives the stacking order of the group.
        for (uint64_t s = 0; s < m.group->shapes.size(); ++s) slots.push_back({{m.token, s}, &m.group->shapes[s]});
    }
    // Runs of slots: a shape of its own, or the shapes of one raster child, each child one run.
    struct Run {
        std::size_t begin, end;
        std::optional<std::size_t> child;
    };
    std::vector<Run> runs;
    // Take slots 0 to 3 with 1 and 2 claimed by one child: the runs are 0 to 1, 1 to 3 for the
    // child, and 3 to 4, each end exclusive. Had the child claimed 1 and 3, slot 2 would open a
    // run of its own and slot 3 would find the child used already. That is refused, because one
    // picture cannot lie both under and over slot 2.
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const auto r = rastered.find(slots[k].key);
        const std::optional<std::size_t> child =
            r == rastered.end() ? std::nullopt : std::optional<std::size_t>(r->second);
        if (child && !runs.empty() && runs.back().child == child && runs.back().end == k) {
            runs.back().end = k + 1;
            continue;
        }
        if (child && std::any_of(runs.begin(), runs.end(), [&](const Run& x) { return x.child == child; })) {
            reason = "hybrid-group-raster-shapes-not-consecutive";
            return false;
        }
        runs.push_back({k, k + 1, child});
    }
    std::set<std::size_t> run_children;
    for (const Run& run : runs) {
        if (run.child) run_children.insert(*run.child);
    }
    // A claim can name a shape that none of the drawings holds, and it then never meets a slot. A
    // raster child without any run would drop out of the group without a picture, so the whole
    // group is refused.
    for (const auto& [key, child] : rastered) {
        if (run_children.count(child) == 0) {
            reason = "hybrid-group-raster-shape-missing";
            return false;
        }
    }
    qeldocx::model::DrawingGroupProperties group;
    // The runs are in stacking order, so appending them one by one gives the children their right
    // order. Runs without a child are always one slot long.
    for (const Run& run : runs) {
        if (!run.child) {
            group.children.emplace_back(*slots[run.begin].shape);
            continue;
        }
        qeldocx::model::RectEmu box = slots[run.begin].shape->rect;
        for (std::size_t k = run.begin; k < run.end; ++k) {
            box = union_source_drawing_group_rects(box, slots[k].shape->rect);
        }
        qeldocx::model::DrawingGroupPicture picture;
        // One picture that cannot be rendered ends the whole group. Leaving it out would lose the
        // paths it stands for, since their drawings are going to be replaced.
        if (!render_raster_child(input, plan.children[*run.child], box, session, picture, reason)) return false;
        group.children.emplace_back(std::move(picture));
    }
    group.placement = qeldocx::model::DrawingPlacement::Anchored;
    // The members are sorted, so the front one is the lowest, and the group takes its height and
    // its plane.
    group.relativeHeight = members.front().group->relativeHeight;
    group.relativeFromH = "page";
    group.relativeFromV = "page";
    group.wrap = qeldocx::model::GroupWrap::None;
    group.behindDoc = members.front().group->behindDoc;
    group.layoutInCell = true;
    group.allowOverlap = true;
    group.name = "PDF drawing group";
    group.rect = members.front().group->rect;
    for (const Member& m : members) {
        group.rect = union_source_drawing_group_rects(group.rect, m.group->rect);
        for (const auto& s : m.group->shapes) group.rect = union_source_drawing_group_rects(group.rect, s.rect);
    }
    // A rendered picture covers a margin around its shapes and may reach past their boxes, so the
    // pictures are joined into the group's box separately from the shapes.
    for (const auto& c : group.children) {
        if (const auto* p = std::get_if<qeldocx::model::DrawingGroupPicture>(&c)) {
            group.rect = union_source_drawing_group_rects(group.rect, p->rect);
        }
    }
    if (!qeldocx::model::drawing_group_is_serializable(group)) {
        reason = "hybrid-group-not-serializable";
        return false;
    }
    // These tokens are in ascending numeric order, not in stacking order. That is why the commit
    // looks for the lowest drawing by its predicted z instead of taking the front.
    replacement.replaced_tokens.assign(token_set.begin(), token_set.end());
    replacement.group = std::move(group);
    replacement.unit_id = plan.unit_id;
    return true;
}

// The binary search needs the sorted list that
// initialize_source_drawing_group_vector_materialization leaves behind.
bool SourceDrawingVectorMaterializationState::has_pending_compound(uint64_t token) const {
    return std::binary_search(pending_compound_tokens.begin(), pending_compound_tokens.end(), token);
}

// Searches linearly because tokens are appended in the order in which the groups are written, and
// the list is sorted only in the final step. The same holds for the vector tokens.
bool SourceDrawingVectorMaterializationState::materialized_hybrid(uint64_t token) const {
    return std::find(hybrid_tokens.begin(), hybrid_tokens.end(), token) != hybrid_tokens.end();
}

bool SourceDrawingVectorMaterializationState::materialized_vector(uint64_t token) const {
    return std::find(vector_tokens.begin(), vector_tokens.end(), token) != vector_tokens.end();
}

// Has to run before the vector groups are written. It resets the state completely, so no token of
// an earlier page remains, and sets initialized last: after a failure the later steps find the
// flag unset and refuse to work.
bool initialize_source_drawing_group_vector_materialization(const SourceDrawingCompileInput& input,
                                                            const SourceDrawingPagePlan& plan,
                                                            SourceDrawingVectorMaterializationState& state,
                                                            std::vector<std::string>& reasons) {
    state = {};
    if (input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr ||
        input.drawing_path_groups->size() != input.drawing_path_group_tokens->size()) {
        reasons.emplace_back("vector-group-output-index-incomplete");
        return false;
    }
    // The drawings an accepted group of several will take: a mixed group must not take them first.
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.blockers.empty()) continue;
        if (is_compound_vector_source_drawing_plan(g)) {
            const auto& tokens = g.children[0].output_tokens;
            state.pending_compound_tokens.insert(state.pending_compound_tokens.end(), tokens.begin(), tokens.end());
            continue;
        }
        if (!g.multi_token_vector_evaluated || !g.multi_token_vector_accepted) continue;
        state.pending_compound_tokens.insert(state.pending_compound_tokens.end(), g.vector_output_tokens.begin(),
                                             g.vector_output_tokens.end());
    }
    // Sorting brings equal tokens together so that unique can drop them: 9, 4, 9 becomes 4, 9. The
    // order is also what has_pending_compound depends on.
    std::sort(state.pending_compound_tokens.begin(), state.pending_compound_tokens.end());
    state.pending_compound_tokens.erase(
        std::unique(state.pending_compound_tokens.begin(), state.pending_compound_tokens.end()),
        state.pending_compound_tokens.end());
    state.initialized = true;
    return true;
}

// Goes over the plans twice. The first pass writes the compound shapes, the second the hybrid
// groups and the groups of several drawings in plan order, where the first group to take a drawing
// keeps it. Most refusals go to patch.deferred and cost that one group. Those added to
// patch.reasons make the page pass throw away the entire patch, including the replacements already
// written.
void materialize_source_drawing_group_vector_groups(const SourceDrawingCompileInput& input,
                                                    const SourceDrawingPagePlan& plan,
                                                    base::PdfSourceRenderSession* session,
                                                    SourceDrawingVectorMaterializationState& state,
                                                    SourceDrawingOutputPatch& patch) {
    if (!state.initialized) {
        patch.reasons.emplace_back("vector-group-state-not-initialized");
        return;
    }
    // Tokens already given to a replacement during this call. Both passes add to it, so a drawing
    // can go to one group at most.
    std::set<uint64_t> taken;
    // Compound shapes first: a drawing one of them rewrites is not offered to a group of several.
    std::map<uint64_t, int> compound_uses;
    // The uses are counted over all compound plans before any of them is written. Two plans on
    // token 8 then both see a count of 2, and the outcome does not depend on which comes first.
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!is_compound_vector_source_drawing_plan(g)) continue;
        for (uint64_t t : g.children[0].output_tokens) ++compound_uses[t];
    }
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!is_compound_vector_source_drawing_plan(g)) continue;
        const auto& tokens = g.children[0].output_tokens;
        // Two compound shapes of one drawing are written by one pass over it, not yet: neither is.
        if (tokens.size() != 1 || compound_uses[tokens[0]] != 1) {
            patch.deferred.emplace_back("compound-vector-output-token-contested");
            continue;
        }
        VectorDrawingGroupReplacement r;
        std::string reason;
        if (!materialize_source_drawing_group_compound_vector(input, g, r, reason)) {
            patch.deferred.push_back(reason);
            continue;
        }
        // The token is noted in taken for the second pass and in the state for the page pass,
        // which later keeps the drawing away from a pair with a picture.
        taken.insert(r.token);
        state.vector_tokens.push_back(r.token);
        patch.vector_replacements.push_back(std::move(r));
    }
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.blockers.empty() || is_compound_vector_source_drawing_plan(g)) continue;
        const bool compound = std::any_of(g.children.begin(), g.children.end(), [](const SourceDrawingChildPlan& c) {
            return c.kind == SourceDrawingChildKind::kVectorPath && c.compound;
        });
        // A unit of paths whose shapes merge is written by the plan of its drawing's compound
        // shapes; on its own it changes nothing.
        if (compound && !g.multi_token_vector_accepted && !is_hybrid_source_drawing_plan(g)) {
            patch.deferred.emplace_back("compound-vector-group-not-materialized");
            continue;
        }
        // Editable shapes with paths rendered as pictures from the source page.
        if (is_hybrid_source_drawing_plan(g)) {
            // A caller may pass no render session. The hybrid groups are then deferred, while the
            // groups that need no rendering are still written.
            if (session == nullptr || !session->is_open()) {
                patch.deferred.emplace_back("hybrid-group-render-session-missing");
                continue;
            }
            HybridDrawingGroupReplacement r;
            std::string reason;
            if (!materialize_source_drawing_group_hybrid_group(input, g, *session, r, reason)) {
                patch.deferred.push_back(reason);
                continue;
            }
            // The tokens are known only once the replacement is built, so the contest is decided
            // after the rendering. A losing group has touched neither taken nor the state and
            // simply goes out of scope.
            if (std::any_of(r.replaced_tokens.begin(), r.replaced_tokens.end(),
                            [&](uint64_t t) { return taken.count(t) != 0; })) {
                patch.deferred.emplace_back("hybrid-group-output-token-contested");
                continue;
            }
            taken.insert(r.replaced_tokens.begin(), r.replaced_tokens.end());
            state.hybrid_tokens.insert(state.hybrid_tokens.end(), r.replaced_tokens.begin(), r.replaced_tokens.end());
            patch.hybrid_replacements.push_back(std::move(r));
            continue;
        }
        // Plans that were not evaluated for several drawings leave here without an entry in the
        // patch. Pairs of a picture and a drawing are among them, and the page pass handles those
        // afterwards.
        if (!g.multi_token_vector_evaluated || !g.multi_token_vector_accepted) continue;
        // A group of several drawings that also holds pictures of the page is not one of them.
        if (std::any_of(g.children.begin(), g.children.end(), [](const SourceDrawingChildPlan& c) {
                return c.kind != SourceDrawingChildKind::kVectorPath;
            })) {
            patch.deferred.emplace_back("vector-group-child-not-vector");
            continue;
        }
        if (std::any_of(g.vector_output_tokens.begin(), g.vector_output_tokens.end(),
                        [&](uint64_t t) { return taken.count(t) != 0; })) {
            patch.deferred.emplace_back("vector-group-output-token-contested");
            continue;
        }
        struct Member {
            const qeldocx::model::DrawingPathGroupProperties* group;
            uint64_t token;
        };
        std::vector<Member> members;
        std::string reason;
        // The loop stops at the first token it cannot find, so a shorter member list is the sign
        // of failure, and reason still holds the cause. A plan that names a drawing the page does
        // not have exactly once goes to patch.reasons, not to deferred.
        for (uint64_t t : g.vector_output_tokens) {
            const auto* found = locate(input, t, reason);
            if (found == nullptr) break;
            members.push_back({found, t});
        }
        if (members.size() != g.vector_output_tokens.size()) {
            patch.reasons.push_back(reason);
            continue;
        }
        // Word stacks the drawings by relativeHeight; inside the group the shapes keep that order.
        std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            return a.group->relativeHeight < b.group->relativeHeight;
        });
        DrawingPathGroupReplacement r;
        r.unit_id = g.unit_id;
        // The copy of the lowest drawing supplies placement, wrap, plane and name of the new one.
        // Only its shapes are cleared, and they are collected again from all members, its own
        // included, in stacking order.
        r.group = *members.front().group;
        r.group.shapes.clear();
        for (const Member& m : members) {
            r.replaced_tokens.push_back(m.token);
            r.group.rect = union_source_drawing_group_rects(r.group.rect, m.group->rect);
            r.group.relativeHeight = std::min(r.group.relativeHeight, m.group->relativeHeight);
            r.group.shapes.insert(r.group.shapes.end(), m.group->shapes.begin(), m.group->shapes.end());
            // The loop runs on and the replacement is still built, but this entry in patch.reasons
            // clears it again at the end of the page pass, along with all the others.
            if (!m.group->vmlShapes.empty()) patch.reasons.emplace_back("vector-group-fallback-shapes-present");
        }
        if (r.group.shapes.empty()) {
            patch.reasons.emplace_back("vector-group-without-shapes");
            continue;
        }
        for (uint64_t t : r.replaced_tokens) taken.insert(t);
        state.vector_tokens.insert(state.vector_tokens.end(), r.replaced_tokens.begin(), r.replaced_tokens.end());
        // Joining three drawings adds 3 to the first count and 1 to the second. The page pass
        // compares the two sums to see whether these groups lower the number of objects at all.
        patch.path_group_objects_before += members.size();
        patch.path_group_objects_after += 1;
        patch.path_group_replacements.push_back(std::move(r));
    }

    // Every group of several drawings has been written or left out: none is pending any more.
    state.pending_compound_tokens.clear();
}

// Sorts the two token lists, so that duplicates become neighbours and can be searched for quickly,
// and reports each conflict in patch.reasons. It returns false only when the state was never
// initialized. A true result does not mean that no conflict was found, so the caller has to look
// at patch.reasons too.
bool finalize_source_drawing_group_vector_materialization(const SourceDrawingCompileInput& input,
                                                          SourceDrawingVectorMaterializationState& state,
                                                          SourceDrawingOutputPatch& patch) {
    if (!state.initialized) return false;
    // Only the drawings a replacement really took stay reserved; each is taken once.
    std::sort(state.vector_tokens.begin(), state.vector_tokens.end());
    std::sort(state.hybrid_tokens.begin(), state.hybrid_tokens.end());
    if (std::adjacent_find(state.vector_tokens.begin(), state.vector_tokens.end()) != state.vector_tokens.end()) {
        patch.reasons.emplace_back("vector-group-output-token-taken-twice");
    }
    if (std::adjacent_find(state.hybrid_tokens.begin(), state.hybrid_tokens.end()) != state.hybrid_tokens.end()) {
        patch.reasons.emplace_back("hybrid-group-output-token-taken-twice");
    }
    // A drawing can be rewritten as a vector group or taken into a hybrid group, but not both. One
    // shared token is enough to withdraw the patch, so the search ends at the first.
    for (uint64_t t : state.hybrid_tokens) {
        if (std::binary_search(state.vector_tokens.begin(), state.vector_tokens.end(), t)) {
            patch.reasons.emplace_back("hybrid-group-output-token-taken-twice");
            break;
        }
    }
    // Nothing has been committed at this point, so each drawing that was taken must still be found
    // exactly once in the input.
    for (uint64_t t : state.vector_tokens) {
        std::string reason;
        if (locate(input, t, reason) == nullptr) {
            patch.reasons.push_back(reason);
            break;
        }
    }
    return true;
}

// Reads the page and returns a patch without changing any of the page's lists. The order of the
// steps matters: the vector groups leave their tokens in vector_state, and the pairs of a picture
// and a drawing are checked against it. Each early return comes before ready is computed, and the
// commit refuses a patch that is not ready.
SourceDrawingOutputPatch materialize_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                               const SourceDrawingPagePlan& plan,
                                                               base::PdfSourceRenderSession* session) {
    SourceDrawingOutputPatch patch;
    if (input.paint_view == nullptr || input.ownership == nullptr || !input.ownership->enabled ||
        input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr ||
        input.drawing_path_groups->size() != input.drawing_path_group_tokens->size()) {
        patch.reasons.emplace_back("source-drawing-group-output-input-incomplete");
        return patch;
    }
    auto has_picture = [](const SourceDrawingGroupPlan& g) {
        return std::any_of(g.children.begin(), g.children.end(),
                           [](const SourceDrawingChildPlan& c) { return c.kind == SourceDrawingChildKind::kPicture; });
    };
    // Runs of pictures painted from paths; a picture two runs want is given to neither.
    std::map<uint64_t, int> atomic_uses;
    // Counted over all ready runs before any is built, so two runs that share picture 12 both find
    // a count of 2. A run that lists one picture twice also reaches 2 and is refused by the same
    // test.
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.atomic_picture_ready) continue;
        for (const uint64_t t : g.atomic_picture_tokens) ++atomic_uses[t];
    }
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.atomic_picture_ready) continue;
        if (std::any_of(g.atomic_picture_tokens.begin(), g.atomic_picture_tokens.end(),
                        [&](uint64_t t) { return atomic_uses[t] != 1; })) {
            patch.deferred.emplace_back("atomic-picture-token-contested");
            continue;
        }
        AtomicPictureDrawingGroupReplacement r;
        std::string reason;
        if (!materialize_source_drawing_group_atomic_picture_group(input, g, r, reason)) {
            patch.deferred.push_back(reason);
            continue;
        }
        patch.atomic_picture_replacements.push_back(std::move(r));
    }

    // Vector groups next: the drawings they take are not offered to a mixed group.
    SourceDrawingVectorMaterializationState vector_state;
    if (!initialize_source_drawing_group_vector_materialization(input, plan, vector_state, patch.reasons)) {
        detail::normalize_strings(patch.reasons);
        return patch;
    }
    materialize_source_drawing_group_vector_groups(input, plan, session, vector_state, patch);

    // Groups of a picture and a drawing: the two outputs of each, counted over all of them; an
    // output two candidates want is given to neither.
    struct MixedCandidate {
        const SourceDrawingGroupPlan* plan;
        MixedGroupTokenSelection selection;
    };
    std::vector<MixedCandidate> candidates;
    // One map counts both roles, so a token that one pair wants as its picture and another as its
    // drawing is contested as well.
    std::map<uint64_t, int> uses;
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.blockers.empty() || !has_picture(g)) continue;
        MixedCandidate c{&g, {}};
        std::vector<std::string> refusals;
        // A failed selection adds all its refusals to patch.reasons and so withdraws the whole
        // patch, unlike a contested token or a failed build, which only defer this one pair.
        if (!collect_mixed_group_tokens(g, c.selection, refusals)) {
            patch.reasons.insert(patch.reasons.end(), refusals.begin(), refusals.end());
            continue;
        }
        ++uses[c.selection.picture_token];
        ++uses[c.selection.path_token];
        candidates.push_back(c);
    }
    // A second loop is needed because the uses are final only after all candidates have been
    // collected.
    for (const MixedCandidate& c : candidates) {
        if (uses[c.selection.picture_token] != 1 || uses[c.selection.path_token] != 1) {
            patch.deferred.emplace_back("mixed-group-output-token-contested");
            continue;
        }
        // A pair is built from the drawing as it stands in the input. If a vector or hybrid group
        // had already taken that drawing, its old shapes would come back and be written a second
        // time.
        const uint64_t path = c.selection.path_token;
        if (vector_state.has_pending_compound(path) || vector_state.materialized_hybrid(path) ||
            vector_state.materialized_vector(path)) {
            patch.deferred.emplace_back("mixed-group-path-output-taken");
            continue;
        }
        DrawingGroupReplacement r;
        std::string reason;
        if (!materialize_source_drawing_group_mixed_group(input, *c.plan, r, reason)) {
            patch.deferred.push_back(reason);
            continue;
        }
        patch.drawing_group_replacements.push_back(std::move(r));
    }

    if (!finalize_source_drawing_group_vector_materialization(input, vector_state, patch)) {
        detail::normalize_strings(patch.deferred);
        return patch;
    }
    detail::normalize_strings(patch.deferred);
    if (!patch.reasons.empty()) {
        // All replacements are dropped, not only the one behind the reason, and the counts go back
        // to zero so that the emptied patch reports no saving.
        patch.path_group_replacements.clear();
        patch.drawing_group_replacements.clear();
        patch.atomic_picture_replacements.clear();
        patch.hybrid_replacements.clear();
        patch.vector_replacements.clear();
        patch.path_group_objects_before = patch.path_group_objects_after = 0;
        detail::normalize_strings(patch.reasons);
        return patch;
    }
    // Joined path drawings alone make the patch ready only if they lower the number of objects,
    // for example from 3 to 1. For the other kinds a single replacement is enough.
    patch.ready =
        !patch.drawing_group_replacements.empty() || !patch.atomic_picture_replacements.empty() ||
        !patch.hybrid_replacements.empty() || !patch.vector_replacements.empty() ||
        (!patch.path_group_replacements.empty() && patch.path_group_objects_after < patch.path_group_objects_before);
    return patch;
}

namespace {

// The ownership records measure in points, while the drawings measure in EMU: an x of 635000
// becomes 50.0.
SourceOutputRect rect_points(const qeldocx::model::RectEmu& r) {
    return {static_cast<double>(r.x0) / 12700.0, static_cast<double>(r.y0) / 12700.0,
            static_cast<double>(r.x1) / 12700.0, static_cast<double>(r.y1) / 12700.0};
}

// A new output token of the page; 0 when the page has none to give.
uint64_t allocate_output_token(SourcePageOutputOwnershipState& state) {
    // The limits keep the lower half of a token between 1 and 0xFFFFFFFE, so a valid token is
    // never 0 and the sequence never spills into the page number. Zero is left free as the sign of
    // failure.
    if (state.page_number < 1 || state.next_token_sequence == 0 || state.next_token_sequence >= 0xFFFFFFFFull) {
        return 0;
    }
    // The page number fills the upper 32 bits and the sequence the lower ones: page 3 with
    // sequence 7 gives 0x0000000300000007, and the next token of the page ends in 8. The commit
    // passes its working copy of the state, so a commit that fails uses up no numbers of the page.
    return (static_cast<uint64_t>(static_cast<uint32_t>(state.page_number)) << 32) |
           (state.next_token_sequence++ & 0xFFFFFFFFull);
}

// Records the transaction; false when the new output's place in the stacking order is not proven
// against everything it overlaps (the page's body would not keep its contract).
bool record_proven_replacement(SourcePageOutputOwnershipState& state, SourceOutputReplacementTransaction transaction) {
    // The token has to be read first, because the transaction is moved away two lines below.
    const uint64_t token = transaction.replacement_token;
    const std::size_t before = state.replacements.size();
    record_source_output_replacement(&state, std::move(transaction));
    // Success is read from the state itself. The list of replacements must have grown by exactly
    // one, and an anchor prediction for the new token must exist, be exact in its order and carry
    // no objection.
    if (state.replacements.size() != before + 1) return false;
    const auto it = std::find_if(state.anchor_predictions.begin(), state.anchor_predictions.end(),
                                 [&](const WordAnchorBarrierPredictionRecord& p) { return p.token == token; });
    return it != state.anchor_predictions.end() && it->order_exact && it->reasons.empty();
}

// Records a drawing group of token `token` in place of `replaced`: its output record, its
// predicted output `n` where the one of `keep_at` stood (the other replaced ones go), and the
// transaction; false when its stacking is not proven against the page.
bool record_group_output(SourcePageOutputOwnershipState& state, const std::vector<uint64_t>& replaced, uint64_t keep_at,
                         SourceOutputManifestRecord n, SourceOutputOwnershipRecord owned,
                         const qeldocx::model::DrawingGroupProperties& group) {
    // Read before owned is moved into the records. The caller must have set it to the new token
    // already.
    const uint64_t token = owned.token;
    // The caller passes n as a copy of one replaced output's record. Only token, box, z and plane
    // are overwritten here, so kind, container and the other fields stay as the caller gave them.
    n.token = token;
    n.rect = rect_points(group.rect);
    n.z = group.relativeHeight;
    n.behind_text = group.behindDoc;
    std::vector<SourceOutputManifestRecord> manifest;
    // A manifest of 5, 6, 7, 8 with 6 and 8 replaced and keep_at 8 becomes 5, 7 and the new
    // record. keep_at has to be one of the replaced tokens, since its record is overwritten
    // without looking at that list.
    for (auto& old : state.manifest) {
        if (old.token == keep_at) {
            manifest.push_back(n);
        } else if (std::find(replaced.begin(), replaced.end(), old.token) == replaced.end()) {
            manifest.push_back(std::move(old));
        }
    }
    state.manifest = std::move(manifest);
    // Pointers into the old manifest are gone by now, and this append may move the records as
    // well. Callers must have copied everything they need from either list before they call.
    state.records.push_back(std::move(owned));

    // The transaction is recorded last, when the state already holds the new output's record and
    // its manifest entry.
    SourceOutputReplacementTransaction transaction;
    transaction.id = "drawing-group-" + std::to_string(token);
    transaction.replacement_token = token;
    transaction.replacement_form = 1;  // written as one drawing group
    transaction.replaced_tokens = replaced;
    transaction.rect = rect_points(group.rect);
    transaction.z = group.relativeHeight;
    transaction.behind_text = group.behindDoc;
    return record_proven_replacement(state, std::move(transaction));
}

// Replaces the picture and the drawing of `r` by its group, in the copies the commit works on.
bool commit_drawing_group(DrawingGroupReplacement& r, std::vector<qeldocx::model::DrawingPathGroupProperties>& groups,
                          std::vector<uint64_t>& tokens, std::vector<qeldocx::model::DrawingGroupProperties>& drawn,
                          std::vector<uint64_t>& drawn_tokens, SourcePageOutputOwnershipState& state) {
    const uint64_t picture = r.picture_token;
    const uint64_t path = r.path_token;
    // The drawing must be present exactly once, the picture must not be a drawing of paths, and
    // neither may be a drawing group already. The lists are working copies: if an earlier
    // replacement of the same patch took the drawing, its token is no longer there and the commit
    // stops here.
    if (picture == 0 || path == 0 || picture == path || std::count(tokens.begin(), tokens.end(), path) != 1 ||
        std::count(tokens.begin(), tokens.end(), picture) != 0 ||
        std::count(drawn_tokens.begin(), drawn_tokens.end(), picture) != 0 ||
        std::count(drawn_tokens.begin(), drawn_tokens.end(), path) != 0) {
        return false;
    }
    const SourceOutputOwnershipRecord* picture_record = detail::unique_ownership_record(state, picture);
    const SourceOutputOwnershipRecord* path_record = detail::unique_ownership_record(state, path);
    const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, picture);
    const SourceOutputManifestRecord* q = detail::unique_manifest_record(state, path);
    if (picture_record == nullptr || path_record == nullptr || m == nullptr || q == nullptr ||
        m->kind != kOutputPageImage || q->kind != kOutputPathDrawing) {
        return false;
    }
    const uint64_t token = allocate_output_token(state);
    if (token == 0) return false;

    // The records looked up above point into state.records. They remain valid until
    // record_group_output appends to that list, so everything needed from them is copied first.
    SourceOutputOwnershipRecord owned;
    owned.token = token;
    owned.kind = kOutputPathDrawing;
    owned.page_number = state.page_number;
    owned.placement = kPlacementBody;
    // The joined output counts as complete and exactly selected only if both parts were.
    // Partitions and fragments come from the drawing alone, as the picture has no shapes to
    // divide.
    owned.complete = picture_record->complete && path_record->complete;
    owned.selection_exact = picture_record->selection_exact && path_record->selection_exact;
    owned.partition_exact = path_record->partition_exact;
    owned.source_ids = picture_record->source_ids;
    owned.source_ids.insert(owned.source_ids.end(), path_record->source_ids.begin(), path_record->source_ids.end());
    normalize_source_ids(owned.source_ids);
    owned.image_source_ids = picture_record->image_source_ids;
    owned.source_fragments = path_record->source_fragments;
    owned.emitted_fragments = path_record->emitted_fragments;
    owned.path_shape_partitions = path_record->path_shape_partitions;

    // The drawing's manifest record is the template and marks the place of the group, and the
    // picture's record goes. The record is passed by value, so rebuilding the manifest does not
    // disturb it.
    if (!record_group_output(state, {picture, path}, path, *q, std::move(owned), r.group)) return false;

    // The drawing and its token leave their lists at the same index, which keeps the two lists
    // parallel. The group and its new token are then added to the other pair of lists.
    const auto at = static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), path) - tokens.begin());
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(at));
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
    drawn.push_back(std::move(r.group));
    drawn_tokens.push_back(token);
    return true;
}

// Replaces the pictures of `r` by its group, in the copies the commit works on.
bool commit_atomic_picture_group(AtomicPictureDrawingGroupReplacement& r, const std::vector<uint64_t>& tokens,
                                 std::vector<qeldocx::model::DrawingGroupProperties>& drawn,
                                 std::vector<uint64_t>& drawn_tokens, SourcePageOutputOwnershipState& state) {
    if (r.replaced_tokens.size() < 2) return false;
    SourceOutputOwnershipRecord owned;
    // Checks each picture and gathers its source ids and fragments in the same loop. If a pair
    // committed earlier took one of the pictures, its manifest record is gone, the lookup gives
    // null, and the whole commit fails.
    for (const uint64_t t : r.replaced_tokens) {
        if (t == 0 || std::count(r.replaced_tokens.begin(), r.replaced_tokens.end(), t) != 1 ||
            std::count(tokens.begin(), tokens.end(), t) != 0 ||
            std::count(drawn_tokens.begin(), drawn_tokens.end(), t) != 0) {
            return false;
        }
        const SourceOutputOwnershipRecord* o = detail::unique_ownership_record(state, t);
        const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, t);
        if (o == nullptr || m == nullptr || !is_supported_atomic_picture_manifest(*m, state)) return false;
        owned.source_ids.insert(owned.source_ids.end(), o->source_ids.begin(), o->source_ids.end());
        owned.source_fragments.insert(owned.source_fragments.end(), o->source_fragments.begin(),
                                      o->source_fragments.end());
    }
    const uint64_t token = allocate_output_token(state);
    if (token == 0) return false;
    owned.token = token;
    owned.kind = kOutputPathVisual;
    owned.page_number = state.page_number;
    owned.placement = kPlacementBody;
    owned.complete = owned.selection_exact = true;
    normalize_source_ids(owned.source_ids);
    normalize_fragments(owned.source_fragments);

    // The tokens are in stacking order, so the first is the lowest picture, and the group stands
    // where its record stood. The record is copied by value because the manifest is rebuilt. Its
    // container changes from a floating page image to the drawing layer, so it no longer passes as
    // a single picture.
    const uint64_t first = r.replaced_tokens.front();
    SourceOutputManifestRecord n = *detail::unique_manifest_record(state, first);
    n.container = kContainerDrawingLayer;
    n.picture_group = true;
    if (!record_group_output(state, r.replaced_tokens, first, n, std::move(owned), r.group)) return false;
    drawn.push_back(std::move(r.group));
    drawn_tokens.push_back(token);
    return true;
}

// Rewrites the drawing of `r` with its compound shape, in the copies the commit works on; the
// drawing keeps its token, its output records follow its shapes.
bool commit_compound_vector(VectorDrawingGroupReplacement& r,
                            std::vector<qeldocx::model::DrawingPathGroupProperties>& groups,
                            const std::vector<uint64_t>& tokens, SourcePageOutputOwnershipState& state) {
    if (r.token == 0 || r.merged_shapes.size() < 2 || std::count(tokens.begin(), tokens.end(), r.token) != 1) {
        return false;
    }
    const auto at = static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), r.token) - tokens.begin());
    const auto& old = groups[at];
    const uint64_t first = r.merged_shapes.front();
    const uint64_t last = r.merged_shapes.back();
    const uint64_t removed = r.merged_shapes.size() - 1;
    // With shapes 2, 3 and 4 merged, removed is 2, which equals 4 - 2, and a new drawing of 4
    // shapes plus 2 gives the old 6. These checks tie the replacement to the drawing as it stands
    // in the working copy, so a drawing changed since then is refused.
    if (last >= old.shapes.size() || last - first != removed || r.group.shapes.size() + removed != old.shapes.size()) {
        return false;
    }
    // The records are searched by hand because this one has to be changed in place. A second
    // record with the same token makes the owner ambiguous and ends the commit.
    SourceOutputOwnershipRecord* owned = nullptr;
    for (auto& o : state.records) {
        if (o.token != r.token) continue;
        if (owned != nullptr) return false;
        owned = &o;
    }
    if (owned == nullptr || owned->kind != kOutputPathDrawing) return false;
    // Where each merged shape's paths start in the compound shape.
    std::vector<uint64_t> offset(r.merged_shapes.size(), 0);
    // A running sum of path counts: merged shapes with 2, 1 and 4 paths start at 0, 2 and 3. The
    // counts come from old, which refers to the entry in groups, so this has to happen before that
    // entry is overwritten below.
    for (std::size_t k = 1; k < r.merged_shapes.size(); ++k) {
        offset[k] = offset[k - 1] + old.shapes[first + k - 1].paths.size();
    }
    // With shapes 2 to 4 merged and starts of 0, 2 and 3, a partition of shape 5 moves to shape 3.
    // A partition of shape 3 becomes part of shape 2 with its range moved up by 2. Partitions of
    // shapes 0 and 1 stay as they are.
    for (auto& p : owned->path_shape_partitions) {
        if (p.shape_index > last) {
            p.shape_index -= removed;
        } else if (p.shape_index >= first) {
            const uint64_t k = p.shape_index - first;
            p.range_begin += offset[k];
            p.range_end += offset[k];
            p.shape_index = first;
        }
    }
    // The manifest needs no change, because the new drawing was copied from the old one and keeps
    // its box, height and plane.
    groups[at] = std::move(r.group);
    return true;
}

// Replaces the drawings of `r` by its group, in the copies the commit works on.
bool commit_hybrid_group(HybridDrawingGroupReplacement& r,
                         std::vector<qeldocx::model::DrawingPathGroupProperties>& groups, std::vector<uint64_t>& tokens,
                         std::vector<qeldocx::model::DrawingGroupProperties>& drawn,
                         std::vector<uint64_t>& drawn_tokens, SourcePageOutputOwnershipState& state) {
    if (r.replaced_tokens.empty()) return false;
    SourceOutputOwnershipRecord owned;
    owned.complete = owned.selection_exact = owned.partition_exact = true;
    const SourceOutputManifestRecord* lowest = nullptr;
    for (const uint64_t t : r.replaced_tokens) {
        // Each token must name one drawing that is still in the working copy and must not be a
        // drawing group yet. A token listed twice in the replacement is refused too, since its
        // source ids would be gathered twice.
        if (t == 0 || std::count(r.replaced_tokens.begin(), r.replaced_tokens.end(), t) != 1 ||
            std::count(tokens.begin(), tokens.end(), t) != 1 ||
            std::count(drawn_tokens.begin(), drawn_tokens.end(), t) != 0) {
            return false;
        }
        const SourceOutputOwnershipRecord* o = detail::unique_ownership_record(state, t);
        const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, t);
        if (o == nullptr || m == nullptr || o->kind != kOutputPathDrawing || m->kind != kOutputPathDrawing) {
            return false;
        }
        // Finds the drawing with the lowest predicted z. Its record becomes the template for the
        // group, and its place in the manifest is kept. The order of replaced_tokens gives no help
        // here, as it is numeric.
        if (lowest == nullptr || m->z < lowest->z) lowest = m;
        // A single incomplete or inexact drawing makes the whole group so.
        owned.complete = owned.complete && o->complete;
        owned.selection_exact = owned.selection_exact && o->selection_exact;
        owned.source_ids.insert(owned.source_ids.end(), o->source_ids.begin(), o->source_ids.end());
        owned.source_fragments.insert(owned.source_fragments.end(), o->source_fragments.begin(),
                                      o->source_fragments.end());
        owned.emitted_fragments.insert(owned.emitted_fragments.end(), o->emitted_fragments.begin(),
                                       o->emitted_fragments.end());
    }
    const uint64_t token = allocate_output_token(state);
    if (token == 0) return false;
    owned.token = token;
    owned.kind = kOutputPathDrawing;
    owned.page_number = state.page_number;
    owned.placement = kPlacementBody;
    // The group's shapes no longer map one for one to the drawings' paths.
    owned.partition_exact = false;
    normalize_source_ids(owned.source_ids);
    normalize_fragments(owned.source_fragments);
    normalize_fragments(owned.emitted_fragments);

    // lowest points into the manifest that this call rebuilds. Its token and its record are copied
    // as arguments beforehand, and lowest must not be used afterwards.
    if (!record_group_output(state, r.replaced_tokens, lowest->token, *lowest, std::move(owned), r.group)) return false;
    auto replaced = [&](uint64_t t) {
        return std::find(r.replaced_tokens.begin(), r.replaced_tokens.end(), t) != r.replaced_tokens.end();
    };

    // Both lists are rebuilt side by side without the replaced drawings, so the remaining ones
    // keep their order and each token stays with its drawing.
    std::vector<qeldocx::model::DrawingPathGroupProperties> next_groups;
    std::vector<uint64_t> next_tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (replaced(tokens[i])) continue;
        next_groups.push_back(std::move(groups[i]));
        next_tokens.push_back(tokens[i]);
    }
    groups = std::move(next_groups);
    tokens = std::move(next_tokens);
    drawn.push_back(std::move(r.group));
    drawn_tokens.push_back(token);
    return true;
}

}  // namespace

// Applies a patch to the page's lists, all or nothing. The work is done on copies, and the target
// is written only after the last replacement has succeeded, so a return of false leaves the page
// as it was, even if several replacements had already gone through. The patch is taken by value
// because its groups are moved out of it.
bool commit_source_drawing_group_patch(SourceDrawingOutputPatch patch, const SourcePageOutputState& target) {
    if (!patch.ready || target.drawing_path_groups == nullptr || target.drawing_path_group_tokens == nullptr ||
        target.ownership == nullptr || !target.ownership->enabled ||
        target.drawing_path_groups->size() != target.drawing_path_group_tokens->size()) {
        return false;
    }
    // Only these three kinds add to the page's drawing groups. A caller without those lists can
    // still commit joined path drawings and compound shapes.
    const bool with_groups = !patch.drawing_group_replacements.empty() || !patch.atomic_picture_replacements.empty() ||
                             !patch.hybrid_replacements.empty();
    if (with_groups && (target.drawing_groups == nullptr || target.drawing_group_tokens == nullptr ||
                        target.drawing_groups->size() != target.drawing_group_tokens->size())) {
        return false;
    }
    auto groups = *target.drawing_path_groups;
    auto tokens = *target.drawing_path_group_tokens;
    // The groups are appended to the page's drawing groups once everything fits.
    std::vector<qeldocx::model::DrawingGroupProperties> drawn;
    std::vector<uint64_t> drawn_tokens;
    // drawn_tokens starts with the tokens the page already has, so the helpers can recognise
    // groups written earlier. drawn holds only the new groups, which is why the two have different
    // lengths until the end.
    if (with_groups) drawn_tokens = *target.drawing_group_tokens;
    SourcePageOutputOwnershipState state = *target.ownership;
    for (DrawingPathGroupReplacement& r : patch.path_group_replacements) {
        std::vector<std::size_t> positions;
        // The search runs on the working copy. A drawing that an earlier replacement of this patch
        // took is no longer found, and the commit ends without any effect on the page.
        for (uint64_t t : r.replaced_tokens) {
            const auto n = std::count(tokens.begin(), tokens.end(), t);
            if (t == 0 || n != 1) return false;
            positions.push_back(static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), t) - tokens.begin()));
        }
        if (positions.size() < 2) return false;
        // The new drawing's token and records.
        const uint64_t token = allocate_output_token(state);
        if (token == 0) return false;
        SourceOutputOwnershipRecord owned;
        owned.token = token;
        owned.kind = kOutputPathDrawing;
        owned.page_number = state.page_number;
        owned.placement = kPlacementBody;
        owned.selection_exact = owned.partition_exact = owned.complete = true;
        uint64_t shape_offset = 0;
        uint64_t path_offset = 0;
        // replaced_tokens follows the order in which the shapes were put into the new drawing, so
        // the offsets add up in the same order. If the first drawing has 3 shapes and path indices
        // up to 4, then shape 0 and path 0 of the second become shape 3 and path 5. The shape
        // counts come from groups, which must not be rebuilt before this loop ends.
        for (uint64_t t : r.replaced_tokens) {
            const SourceOutputOwnershipRecord* old = detail::unique_ownership_record(state, t);
            const auto at = static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), t) - tokens.begin());
            if (old == nullptr) return false;
            uint64_t paths = 0;
            for (auto p : old->path_shape_partitions) {
                paths = std::max(paths, p.path_index + 1);
                p.shape_index += shape_offset;
                p.path_index += path_offset;
                owned.path_shape_partitions.push_back(std::move(p));
            }
            owned.source_ids.insert(owned.source_ids.end(), old->source_ids.begin(), old->source_ids.end());
            owned.source_fragments.insert(owned.source_fragments.end(), old->source_fragments.begin(),
                                          old->source_fragments.end());
            owned.emitted_fragments.insert(owned.emitted_fragments.end(), old->emitted_fragments.begin(),
                                           old->emitted_fragments.end());
            shape_offset += groups[at].shapes.size();
            path_offset += paths;
        }
        normalize_source_ids(owned.source_ids);
        normalize_fragments(owned.source_fragments);
        normalize_fragments(owned.emitted_fragments);

        // The drawings: the new one where the first replaced one stood.
        const std::size_t first = *std::min_element(positions.begin(), positions.end());
        std::vector<qeldocx::model::DrawingPathGroupProperties> next_groups;
        std::vector<uint64_t> next_tokens;
        // Tokens 3, 5, 8, 9 with 5 and 9 replaced become 3, the new token and 8.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i == first) {
                // The group is copied, not moved, because its box, height and plane are read again
                // below for the manifest and the transaction.
                next_groups.push_back(r.group);
                next_tokens.push_back(token);
            } else if (std::find(positions.begin(), positions.end(), i) == positions.end()) {
                next_groups.push_back(std::move(groups[i]));
                next_tokens.push_back(tokens[i]);
            }
        }
        groups = std::move(next_groups);
        tokens = std::move(next_tokens);

        // The predicted outputs and anchors follow.
        auto replaced = [&](uint64_t t) {
            return std::find(r.replaced_tokens.begin(), r.replaced_tokens.end(), t) != r.replaced_tokens.end();
        };
        SourceOutputManifestRecord m;
        bool have_manifest = false;
        std::vector<SourceOutputManifestRecord> manifest;
        for (auto& old : state.manifest) {
            if (!replaced(old.token)) {
                manifest.push_back(std::move(old));
                continue;
            }
            // The first replaced record in manifest order becomes the template for the new one and
            // keeps its place; later ones are dropped. Kind, container and plane are carried over
            // from it, while token, box and z are set anew.
            if (have_manifest) continue;
            have_manifest = true;
            m = old;
            m.token = token;
            m.rect = rect_points(r.group.rect);
            m.z = r.group.relativeHeight;
            manifest.push_back(m);
        }
        if (!have_manifest) return false;
        state.manifest = std::move(manifest);
        // The replaced outputs' predicted anchors give way to one for the group, checked against
        // the page's other anchors and tables.
        const bool have_prediction =
            std::any_of(state.anchor_predictions.begin(), state.anchor_predictions.end(),
                        [&](const WordAnchorBarrierPredictionRecord& p) { return p.token != 0 && replaced(p.token); });
        if (!have_prediction) return false;
        state.records.push_back(std::move(owned));
        SourceOutputReplacementTransaction transaction;
        transaction.id = "drawing-group-" + std::to_string(token);
        transaction.replacement_token = token;
        transaction.replacement_form = 0;  // written as one drawing of paths
        transaction.replaced_tokens = r.replaced_tokens;
        transaction.rect = rect_points(r.group.rect);
        transaction.z = r.group.relativeHeight;
        transaction.behind_text = r.group.behindDoc;
        record_source_output_replacement(&state, std::move(transaction));
    }
    // The remaining kinds follow in a fixed order, and each helper checks its tokens against
    // copies that the earlier ones have already changed. Two replacements that want the same
    // drawing therefore fail at the second, and the page is left alone.
    for (VectorDrawingGroupReplacement& r : patch.vector_replacements) {
        if (!commit_compound_vector(r, groups, tokens, state)) return false;
    }
    for (HybridDrawingGroupReplacement& r : patch.hybrid_replacements) {
        if (!commit_hybrid_group(r, groups, tokens, drawn, drawn_tokens, state)) return false;
    }
    for (DrawingGroupReplacement& r : patch.drawing_group_replacements) {
        if (!commit_drawing_group(r, groups, tokens, drawn, drawn_tokens, state)) return false;
    }
    for (AtomicPictureDrawingGroupReplacement& r : patch.atomic_picture_replacements) {
        if (!commit_atomic_picture_group(r, tokens, drawn, drawn_tokens, state)) return false;
    }
    *target.drawing_path_groups = std::move(groups);
    *target.drawing_path_group_tokens = std::move(tokens);
    // The new groups are appended, while the token list is replaced as a whole: it began as a copy
    // of the page's tokens and grew by one with each group in drawn. Both lists therefore end with
    // the same length.
    if (with_groups) {
        for (auto& g : drawn) target.drawing_groups->push_back(std::move(g));
        *target.drawing_group_tokens = std::move(drawn_tokens);
    }
    *target.ownership = std::move(state);
    return true;
}

}  // namespace quarnel::conversion::docx
