// Image-like content: the collection walk over the page's objects and the counting helpers.
#include "graphics/pdf_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/pdf_path_utils.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Rect;

// An empty name counts as normal. Matching is exact, so a name not listed here, such as Multiply,
// counts as a real blend.
bool blend_mode_is_normal(std::string_view name) {
    return name.empty() || name == "Normal" || name == "normal" || name == "Compatible";
}

// The object's own state is tested first, then the blend mode handed down by enclosing forms.
// Alpha plays no part: a half-transparent path with a plain colour is not advanced for that reason
// alone.
bool is_advanced_path_object(const eng::PageObject& object, const InheritedCompositingState& inherited) {
    if (object.soft_mask || object.blend != eng::BlendMode::Normal || object.fill_pattern || object.stroke_pattern) {
        return true;
    }
    return !blend_mode_is_normal(inherited.blend_mode);
}

namespace {

// Gives the record type that the source index should hold for a collected kind; record() flags a
// mismatch. Every kind not listed is expected to be a form.
PdfSourceObjectType expected_record_type(std::int32_t kind) {
    switch (kind) {
        case kImageLikeImage:
            return PdfSourceObjectType::kImage;
        case kImageLikeShading:
            return PdfSourceObjectType::kShading;
        case kImageLikePath:
            return PdfSourceObjectType::kPath;
        default:
            return PdfSourceObjectType::kForm;
    }
}

// Images, shadings and paths get separate bits; anything else, forms included, gets 0.
std::uint32_t source_kind_bit(std::int32_t kind) {
    switch (kind) {
        case kImageLikeImage:
            return 1;
        case kImageLikeShading:
            return 2;
        case kImageLikePath:
            return 4;
        default:
            return 0;
    }
}

// Children of every object (index = engine source id; 0 = the page), in list order.
std::vector<std::vector<std::uint32_t>> object_tree(const eng::PageObjects& objects) {
    const std::size_t n = objects.objects.size();
    std::vector<std::vector<std::uint32_t>> children(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t parent = objects.objects[i].parent_id;
        // A parent is accepted only if it comes earlier in the list; otherwise the object hangs
        // directly under the page. Object 5 with parent 2 goes under 2, but with parent 5 or 7 it
        // goes under 0. Child ids are therefore larger than their parent's, which rules out cycles
        // in the recursive walks.
        children[parent <= n && parent < i + 1 ? parent : 0].push_back(static_cast<std::uint32_t>(i + 1));
    }
    return children;
}

// The object's box in page points cut by its clip and by the page; zero when nothing is left.
Rect object_bounds(const eng::PageObject& object, const Rect& page_rect) {
    eng::Rect box = object.box;
    if (object.has_clip) box = box.intersected(object.clip_box);
    Rect r(static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
           static_cast<float>(box.y1));
    // The finite test looks at the converted floats, so a single infinite or NaN edge discards the
    // whole box.
    if (box.is_empty() || !std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) ||
        !std::isfinite(r.bottom)) {
        return Rect();
    }
    if (!r.intersect(page_rect, 0.0f)) r = Rect();
    // After these clamps the left and top edges are not below the page's, and the right and bottom
    // edges not above them.
    r.left = std::max(r.left, page_rect.left);
    r.top = std::max(r.top, page_rect.top);
    r.right = std::min(r.right, page_rect.right);
    r.bottom = std::min(r.bottom, page_rect.bottom);
    return r;
}

// Depth-first walk over the object tree in list order. counter and out belong to the caller and
// are updated through references, while form_chain is the stack of forms currently being walked.
struct Walk {
    const eng::Page& page;
    const eng::PageObjects& objects;
    const std::vector<std::vector<std::uint32_t>>& children;
    unsigned long& counter;
    Rect page_rect;
    bool skip_paths;
    const PdfPageObjectIndex* index;
    std::vector<ImageLike>& out;
    bool detect_transparency;
    std::vector<const eng::PageObject*> form_chain;

    // Looks through nested forms as well and stops at the first text found. Text nested beyond the
    // depth limit is not seen.
    bool has_text(std::uint32_t form_id, int depth = 0) const {
        if (depth > 256) return false;
        for (std::uint32_t c : children[form_id]) {
            const eng::PageObject& o = objects.objects[c - 1];
            if (o.kind == eng::ObjectKind::Text) return true;
            if (o.kind == eng::ObjectKind::Form && has_text(c, depth + 1)) return true;
        }
        return false;
    }

    // Counts images at every nesting level down to the depth limit, whether or not they lie within
    // the page.
    int count_images(std::uint32_t form_id, int depth = 0) const {
        int count = 0;
        if (depth > 256) return 0;
        for (std::uint32_t c : children[form_id]) {
            const eng::PageObject& o = objects.objects[c - 1];
            if (o.kind == eng::ObjectKind::Image) ++count;
            if (o.kind == eng::ObjectKind::Form) count += count_images(c, depth + 1);
        }
        return count;
    }

    // Appends one entry for o, which keeps a pointer to the object; the page's object list must
    // therefore outlive the results. The form chain is taken as it stands now, since the walk
    // changes it afterwards.
    void record(const eng::PageObject& o, std::int32_t kind, const Rect& bounds, bool isolate, bool blended) {
        ImageLike item;
        item.object = &o;
        item.matrix = o.holder_matrix;
        item.bounds = bounds;
        item.paint_order = counter;
        item.kind = kind;
        item.isolate = isolate;
        item.blended = blended;
        item.source_kind = source_kind_bit(kind);
        item.form_chain = form_chain;
        if (kind == kImageLikeImage && o.image_width > 0 && o.image_height > 0) {
            item.image_width = o.image_width;
            item.image_height = o.image_height;
            // Applies only if both sides are below 50 pixels. A 10 x 10 image whose matrix has a =
            // 120, d = 80 and b = c = 0 is recorded as 120 x 80; the maximum keeps the pixel size
            // when the image is shown smaller.
            if (item.image_width < 50 && item.image_height < 50) {
                // Tiny images count at the size they are shown.
                const eng::Matrix m = o.matrix.then(page.geometry().user_to_page);
                const float a = static_cast<float>(m.a), b = static_cast<float>(m.b);
                const float c = static_cast<float>(m.c), d = static_cast<float>(m.d);
                const float shown_w = std::ceil(std::fabs(a) + std::fabs(b));
                const float shown_h = std::ceil(std::fabs(c) + std::fabs(d));
                // The limit keeps the cast to a 32-bit integer in range, and NaN or infinity
                // leaves the pixel size in place.
                if (std::isfinite(shown_w) && shown_w < 1e6f) {
                    item.image_width = std::max(item.image_width, static_cast<std::int32_t>(shown_w));
                }
                if (std::isfinite(shown_h) && shown_h < 1e6f) {
                    item.image_height = std::max(item.image_height, static_cast<std::int32_t>(shown_h));
                }
            }
        }
        // The index is optional. Without it no provenance issue is raised here and record_matched
        // is not set.
        if (index != nullptr) {
            item.source_id = index->find_source_id(&o);
            if (item.source_id == 0) {
                item.provenance_issues |= kImageLikeNoSourceId;
            } else {
                const PdfSourceObjectRecord* rec = index->find_record(item.source_id);
                // A missing record and one of another type raise the same flag, and in both cases
                // the source order stays unset.
                if (rec == nullptr || rec->type != expected_record_type(kind)) {
                    item.provenance_issues |= kImageLikeRecordMismatch;
                } else {
                    item.record_matched = true;
                    item.source_order_first = rec->first_paint_order;
                    item.source_order_last = rec->last_paint_order;
                    // -1 marks an unknown end. First 4 with last 4 is valid; first 5 with last -1,
                    // or with last 3, is not.
                    item.source_order_valid = item.source_order_first != -1 && item.source_order_last != -1 &&
                                              item.source_order_first <= item.source_order_last;
                }
            }
        }
        out.push_back(std::move(item));
    }

    void walk(std::uint32_t holder, bool parent_isolated, const InheritedCompositingState& inherited, int depth) {
        for (std::uint32_t id : children[holder]) {
            const eng::PageObject& o = objects.objects[id - 1];
            visit(id, o, parent_isolated, inherited, depth);
            // Counts each visited child, even one that visit() skipped. A form entered at 7 with
            // two images gives them 7 and 8, takes 9 for itself, and its next sibling gets 10. A
            // form recorded as a whole gets 7 and its sibling 8, as its children are not walked.
            ++counter;
        }
    }

    void visit(std::uint32_t id, const eng::PageObject& o, bool parent_isolated,
               const InheritedCompositingState& inherited, int depth) {
        const Rect bounds = object_bounds(o, page_rect);
        // For a form this drops the whole subtree, so its children are neither recorded nor
        // counted.
        if (!bounds.is_valid()) return;
        bool isolate = false;
        if (detect_transparency) {
            // Isolation is inherited: once a form is isolated, everything below it is too. With
            // detect_transparency off the flag stays false throughout.
            isolate = parent_isolated || o.blend != eng::BlendMode::Normal || o.fill_alpha != 1.0f ||
                      o.stroke_alpha != 1.0f || o.soft_mask;
        }
        const bool blended = o.blend != eng::BlendMode::Normal || !blend_mode_is_normal(inherited.blend_mode);
        switch (o.kind) {
            case eng::ObjectKind::Image:
                record(o, kImageLikeImage, bounds, isolate, blended);
                return;
            case eng::ObjectKind::Shading:
                record(o, kImageLikeShading, bounds, isolate, blended);
                return;
            case eng::ObjectKind::Path:
                // Ordinary paths are left out; only those reported as advanced are collected, and
                // none when skip_paths is set.
                if (!skip_paths && PDFPathUtils::is_advanced_fpdf_path(&o, inherited)) {
                    record(o, kImageLikePath, bounds, isolate, blended);
                }
                return;
            case eng::ObjectKind::Form:
                break;
            default:
                return;
        }
        if (depth > 256) return;
        const int images = count_images(id);
        // An isolated group with images and no text is kept as one item instead of being taken
        // apart. Text anywhere inside, within the depth limit, makes the walk descend so that the
        // images are collected singly.
        if (detect_transparency && o.group && o.isolated && images > 0 && !has_text(id)) {
            record(o, kImageLikeForm, bounds, isolate, blended);
            return;
        }
        InheritedCompositingState child = inherited;
        // The form's own blend mode replaces the inherited one for its children; a normal form
        // passes the inherited mode on unchanged.
        if (o.blend != eng::BlendMode::Normal) child.blend_mode = eng::blend_mode_name(o.blend);
        // Push and pop must stay paired around the walk, so that each item lists its enclosing
        // forms from the outermost inwards. A form recorded as a whole is not part of its own
        // chain.
        form_chain.push_back(&o);
        walk(id, isolate, child, depth + 1);
        form_chain.pop_back();
    }
};

}  // namespace

// Appends to out without clearing it and continues from the given paint_order, so several calls
// can share one list and one numbering. An unloaded page leaves both untouched.
void PDFImage::get_image_objects(const eng::Page& page, unsigned long& paint_order, const Rect& page_rect,
                                 bool skip_paths, const PdfPageObjectIndex* index, std::vector<ImageLike>& out,
                                 bool detect_transparency) {
    if (!page.is_loaded()) return;
    const eng::PageObjects& objects = page.objects();
    const auto children = object_tree(objects);
    Walk walk{page, objects, children, paint_order, page_rect, skip_paths, index, out, detect_transparency, {}};
    // Id 0 stands for the page itself, so the walk begins with the top-level objects.
    walk.walk(0, false, InheritedCompositingState{}, 0);
}

// Goes through the flat object list, so images inside forms count too, as do those outside the
// page area. -1 separates a null or unloaded page from a page with no images.
int PDFImage::get_image_count_for_pdf_page(const eng::Page* page) {
    if (page == nullptr || !page->is_loaded()) return -1;
    int count = 0;
    for (const eng::PageObject& o : page->objects().objects) {
        if (o.kind == eng::ObjectKind::Image) ++count;
    }
    return count;
}

// Shadings inside forms are found as well. A null or unloaded page gives the same false as a page
// without shadings.
bool PDFImage::is_exist_shading(const eng::Page* page) {
    if (page == nullptr || !page->is_loaded()) return false;
    for (const eng::PageObject& o : page->objects().objects) {
        if (o.kind == eng::ObjectKind::Shading) return true;
    }
    return false;
}

// The total covers every object in the list, with forms and their contents counted separately: a
// form holding two images adds 3.
int PDFImage::page_content_layer_count(const eng::Page* page) {
    if (page == nullptr || !page->is_loaded()) return 0;
    return static_cast<int>(page->objects().objects.size());
}

}  // namespace quarnel::base
