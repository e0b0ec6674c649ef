// The Word format's path hooks. Each path group of a page becomes an editable DrawingML group of
// custom-geometry shapes when every path can be shown faithfully, else one picture of the group
// clipped to the page. The page hook handles all groups of a page at once and can undo all of
// it; a page whose drawings grow too heavy is done once more with cheaper outputs (groups handed
// to a composite picture that already shows them, and one picture per stacking plane).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "formats/word/builder/word_output_records.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_anchors.h"
#include "formats/word/format/docx_ownership.h"
#include "formats/word/format/docx_path_stacking.h"
#include "formats/word/package/vector_path_shapes.h"
#include "graphics/pdf_path_render.h"
#include "graphics/pdf_path_utils.h"
#include "layout/algorithm.h"
#include "pdf/pdf_page_object_index.h"
#include "utils/env_switch.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using base::PdfPageObjectIndex;
using base::PDFPathUtils;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PathComponents;

namespace {

// Equal to the signed -1 cast to unsigned, so a stored paint order of -1 and this sentinel are the
// same bits. As the largest value it is a fitting start for a minimum, but a maximum must test for
// it first.
constexpr uint32_t kNoOrder = 0xFFFFFFFFu;
// Load limits of one page's vector output; past any of them the page is redone more cheaply.
constexpr uint64_t kMaxPageWeightedLoad = 4096;
// The limits are compared with a strict greater-than, so a page with exactly 128 shapes still
// counts as acceptable and one with 129 is redone.
constexpr uint64_t kMaxPageShapes = 128;
// Counts new drawing groups and new pictures together: 100 groups and 30 pictures make 130 and
// pass the limit.
constexpr uint64_t kMaxPageOutputs = 128;
// A composite picture that adopts a group covers at most this share of the page and at least
// this share of the group.
constexpr double kCoveringPictureMaxPageShare = 0.3;
// A group box of 100 by 50 has an area of 5000, so the picture must cover at least 4500 of it.
constexpr double kCoveringPictureMinGroupShare = 0.9;

// Makes v[position] exist and never shrinks: position 5 in a list of 3 gives 6 entries, the new
// ones default-made. Growing may move the entries, so take references into the list only after the
// call.
template <typename T>
void grow_to(std::vector<T>& v, std::size_t position) {
    if (v.size() <= position) v.resize(position + 1);
}

// Any NaN edge makes a comparison false, so such a rectangle counts as empty.
bool non_empty(const Rect& r) { return r.right > r.left && r.bottom > r.top; }

// A negative paint order is held at layer 0 before it goes into a z-order.
int32_t group_layer(const PathGroup& group) { return std::max(0, group.paint_order); }

// How far the running order moves past a group. Two paint runs split from one group share out its
// paths, so their steps add up to the group's own: a group of 3 paths at order 5 cut into 1 and 2
// gives runs at 5 and 6, and the next group still starts at 8.
int32_t running_step(const PathGroup& group) { return std::max<int32_t>(1, static_cast<int32_t>(group.paths.size())); }

// The painted box of the group: its paths' geometry grown by their strokes; the group's own
// bounds when no path gives a box.
Rect group_visual_box(const PathGroup& group) {
    Rect box;
    // The first usable box is taken as it is, so the coordinates of the default rectangle never
    // enter the union.
    bool any = false;
    for (const PathObject& path : group.paths) {
        const PathVisualBounds v = compute_path_visual_bounds(path);
        // A path without a usable stroked box falls back to its plain bounds. If those have no
        // area either, as with a perfectly flat line, the path adds nothing to the group's box.
        const Rect taken = non_empty(v.bounds) ? v.bounds : path.bounds;
        if (!non_empty(taken)) continue;
        if (!any) {
            box = taken;
            any = true;
        } else {
            box = Rect(std::min(box.left, taken.left), std::min(box.top, taken.top), std::max(box.right, taken.right),
                       std::max(box.bottom, taken.bottom));
        }
    }
    return any && non_empty(box) ? box : group.bounds;
}

// Judged by the centre of the box alone, so a group that sticks out of the region still belongs to
// it as long as its middle lies inside. An invalid box belongs to no region and goes on to the
// ordinary stacking decision.
bool in_header_or_footer(const Rect& box, const std::vector<Object>& regions) {
    if (!box.is_valid()) return false;
    const float cx = (box.left + box.right) * 0.5f;
    const float cy = (box.top + box.bottom) * 0.5f;
    return std::any_of(regions.begin(), regions.end(), [&](const Object& d) {
        return (d.type == olvan::common::kHeader || d.type == olvan::common::kFooter) && d.rect.contains(cx, cy);
    });
}

// A picture without pixels that keeps the group's place for the layout and stacking steps; the
// Word builder never writes it. A group that is only the page's white backdrop gets none.
void append_path_group_layout_carrier(Page& page, const PathGroup& group) {
    if (!group.bounds.is_valid()) return;
    // all_of is true for an empty list, so the emptiness test keeps a group without paths from
    // passing as a backdrop.
    if (!group.paths.empty() && std::all_of(group.paths.begin(), group.paths.end(), [&](const PathObject& p) {
            return utils::QELAlgorithm::is_default_white_page_backdrop(p, page);
        })) {
        return;
    }
    ImageObject carrier;
    carrier.number = -1;
    carrier.type = olvan::common::kFigure;
    carrier.rect = group.bounds;
    carrier.from_vector_source = true;
    carrier.is_layout_carrier = true;
    carrier.source_paint_order = group.paint_order;
    // Added at the end of the list, which lets a rollback remove it by cutting the list back to
    // its earlier length. The insertion may move the pictures, so pointers into page.images do not
    // survive it.
    page.images.push_back(std::move(carrier));
}

uint64_t shapes_on_page(const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups) {
    uint64_t n = 0;
    for (const auto& g : groups) n += g.shapes.size();
    return n;
}

// ---- Ownership of outputs ----

// The picture takes over the group's output: a path picture takes the group's fragments too, an
// unproven page picture becomes a path picture, and a picture without a token gets one.
bool adopt_visual_image_for_path_group(ImageObject* image, const PathGroup& group,
                                       SourcePageOutputOwnershipState* state) {
    // A null picture is an ordinary case: the search for a covering picture found none, and the
    // caller then renders the group instead.
    if (image == nullptr) return false;
    if (image->output_token != 0) {
        // The record decides between extending and converting. Only a complete path-visual record
        // can simply take more fragments; with any other record, or none, the conversion must
        // succeed for the adoption to count.
        const SourceOutputOwnershipRecord* r =
            state != nullptr && state->enabled ? find_source_output_record(state, image->output_token) : nullptr;
        if (r != nullptr && r->kind == kOutputPathVisual && r->complete) {
            return extend_source_path_output(state, image->output_token, group);
        }
        return adopt_source_visual_as_path_output(state, image->output_token, group);
    }
    if (state == nullptr) return false;
    // Registration adds a record and advances the token sequence even if the record turns out
    // incomplete, so both are noted first. A failed adoption can then be undone here and leaves no
    // trace for the fallback that follows.
    const std::size_t records = state->records.size();
    const uint64_t sequence = state->next_token_sequence;
    const uint64_t token = register_source_path_output(state, kOutputPathVisual, group, nullptr, nullptr);
    const SourceOutputOwnershipRecord* r = state->enabled ? find_source_output_record(state, token) : nullptr;
    if (token != 0 && r != nullptr && r->kind == kOutputPathVisual && r->complete) {
        image->output_token = token;
        return true;
    }
    // The minimum keeps resize from growing the list, which would add blank records.
    state->records.resize(std::min(state->records.size(), records));
    state->next_token_sequence = sequence;
    return false;
}

// ---- Paint order and stacking ----

std::optional<std::pair<uint32_t, uint32_t>> path_group_source_paint_order(const PathGroup& group,
                                                                           const PdfPageObjectIndex* index) {
    // Without this test the loop would leave its start values, first at the sentinel and last at
    // 0, and return a range that runs backwards.
    if (group.paths.empty()) return std::nullopt;
    uint32_t first = kNoOrder;
    uint32_t last = 0;
    for (const PathObject& p : group.paths) {
        // The path's own range is preferred over the index. Both ends go into both the minimum and
        // the maximum, so swapped ends still come out right: a stored 9 and 4 give the range 4 to
        // 9.
        if (p.has_paint_order != 0 && p.min_paint_order != -1 && p.max_paint_order != -1) {
            first = std::min(first, static_cast<uint32_t>(p.min_paint_order));
            last = std::max(last, static_cast<uint32_t>(p.max_paint_order));
            first = std::min(first, static_cast<uint32_t>(p.max_paint_order));
            last = std::max(last, static_cast<uint32_t>(p.min_paint_order));
            continue;
        }
        // A composite path has no single source record that could speak for it. One path without
        // an order makes the whole group unknown, because a range built from the other paths could
        // put the group on the wrong side of a text or picture.
        if (index == nullptr || !index->valid() || p.source_id == 0 || p.is_composite) return std::nullopt;
        const PdfSourceObjectRecord* r = index->find_record(p.source_id);
        if (r == nullptr || r->type != PdfSourceObjectType::kPath || r->paint_order == -1) return std::nullopt;
        first = std::min(first, static_cast<uint32_t>(r->paint_order));
        last = std::max(last, static_cast<uint32_t>(r->paint_order));
    }
    return std::make_pair(first, last);
}

// Edges that only touch do not count: a box from 0 to 10 and one from 10 to 20 give 10 > 10, which
// is false. The pairing of y1 with bottom needs both boxes in the same coordinates, with y growing
// downward.
bool strictly_overlaps(const base::PdfSourceObjectBBox& b, const Rect& r) {
    return std::min(b.x1, r.right) > std::max(b.x0, r.left) && std::min(b.y1, r.bottom) > std::max(b.y0, r.top);
}

// The paint-order range of a page picture, from its own range or from its source objects.
std::optional<std::pair<uint32_t, uint32_t>> image_paint_order(const ImageObject& image,
                                                               const PdfPageObjectIndex* index) {
    // The picture's own range is used only when both ends are known and in order; otherwise the
    // source records get a chance.
    if (image.has_paint_order && image.min_paint_order != -1 && image.max_paint_order != -1 &&
        static_cast<uint32_t>(image.min_paint_order) <= static_cast<uint32_t>(image.max_paint_order)) {
        return std::make_pair(static_cast<uint32_t>(image.min_paint_order),
                              static_cast<uint32_t>(image.max_paint_order));
    }
    // The index can answer only for a picture whose sources are exactly known. Because an empty id
    // list is refused here, the loop below runs at least once and its start values cannot leak
    // into the result.
    if (index == nullptr || !index->valid() || !image.provenance_exact || !image.single_source ||
        image.source_ids.empty()) {
        return std::nullopt;
    }
    uint32_t first = kNoOrder;
    uint32_t last = 0;
    for (uint32_t id : image.source_ids) {
        const PdfSourceObjectRecord* r = index->find_record(id);
        if (r == nullptr || r->paint_order == -1) return std::nullopt;
        // A source of another type, such as text, means that the picture's order cannot be told
        // from these records, so the whole picture becomes unknown.
        if (r->type != PdfSourceObjectType::kPath && r->type != PdfSourceObjectType::kImage &&
            r->type != PdfSourceObjectType::kShading) {
            return std::nullopt;
        }
        first = std::min(first, static_cast<uint32_t>(r->paint_order));
        last = std::max(last, static_cast<uint32_t>(r->paint_order));
    }
    return std::make_pair(first, last);
}

// Visible ink of a span under a rectangle: its visible glyphs' boxes, or the span's own box
// when some visible glyph has no box or no glyph is visible although the span has text.
bool span_text_support_overlaps(const olvan::common::TextSpan& span, const Rect& rect) {
    bool boxless = false;
    bool any_visible = false;
    for (const olvan::common::Char& c : span.chars) {
        // A glyph without a Unicode value still counts as ink when it has a character code, so
        // text that could not be mapped to Unicode is not overlooked.
        const bool visible = c.unicode != 0 ? !std::iswspace(static_cast<wint_t>(c.unicode)) : c.char_code > 0;
        if (!visible) continue;
        any_visible = true;
        if (!c.box.is_valid()) {
            // Only remembered, not answered at once: a later glyph with a box may give an exact
            // hit, and the coarser box of the whole span is tried after all glyphs have been seen.
            boxless = true;
        } else if (c.box.intersect(rect, 0.0f)) {
            return true;
        }
    }
    if (boxless || (!any_visible && !span.text.empty())) return span.bbox.is_valid() && span.bbox.intersect(rect, 0.0f);
    return false;
}

bool text_support_overlaps(const olvan::common::TextObject& text, const Rect& rect) {
    for (const olvan::common::TextLine& line : text.lines) {
        for (const olvan::common::TextSpan& span : line.spans) {
            if (span_text_support_overlaps(span, rect)) return true;
        }
    }
    return false;
}

// Looks into text, table cells, lists and catalogues, including list markers and blocks that trail
// an item. An object with none of these four contents, such as a picture, adds no text.
bool object_list_text_support_overlaps(const std::vector<olvan::common::PageObject>& objects, const Rect& rect) {
    const auto any = [&](const std::vector<olvan::common::TextObject>& texts) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const olvan::common::TextObject& t) { return text_support_overlaps(t, rect); });
    };
    for (const olvan::common::PageObject& o : objects) {
        if (const auto* text = o.get_text()) {
            if (text_support_overlaps(*text, rect)) return true;
        } else if (const auto* table = o.get_table()) {
            for (const auto& cell : table->cell_texts) {
                if (any(cell)) return true;
            }
        } else if (const auto* list = o.get_list()) {
            if (text_support_overlaps(list->list_text, rect) || any(list->marker_texts) || any(list->item_texts)) {
                return true;
            }
            for (const auto& block : list->trailing_blocks) {
                if (any(block)) return true;
            }
        } else if (const auto* catalogue = o.get_catalogue()) {
            if (text_support_overlaps(catalogue->region_text, rect)) return true;
            for (const auto& entry : catalogue->entries) {
                if (text_support_overlaps(entry.text, rect)) return true;
            }
        }
    }
    return false;
}

}  // namespace

// Loose spans and the text of every block count.
bool page_visible_text_support_overlaps_rect(const Page& page, const Rect& rect) {
    // A place that cannot be tested is taken to have text under it, the answer that speaks against
    // bringing something to the front.
    if (!rect.is_valid()) return true;
    // The same text may be reachable through a loose span, a block and a column. That does no
    // harm, since the result is a yes or no and the search stops at the first hit.
    for (const auto* spans : {&page.spans, &page.other_spans}) {
        for (const auto& span : *spans) {
            if (span_text_support_overlaps(span, rect)) return true;
        }
    }
    for (const auto* list : {&page.objects, &page.headers, &page.footers}) {
        if (object_list_text_support_overlaps(*list, rect)) return true;
    }
    for (const auto& frame : page.fat_objects) {
        if (object_list_text_support_overlaps(frame.objects, rect)) return true;
    }
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            if (object_list_text_support_overlaps(column.objects, rect)) return true;
        }
    }
    return false;
}

// The Word builder then floats the picture in front of the text.
bool body_image_would_reach_front_plane(const Page& page, const Rect& rect) {
    using namespace olvan::common;
    // Blocks the front plane only by text-bearing blocks of the body. The block's own rectangle
    // counts here, not its glyphs, so a paragraph box with empty space over the picture is enough.
    const auto blocks_it = [&](const std::vector<PageObject>& objects) {
        for (const PageObject& o : objects) {
            if (o.type == kHeader || o.type == kFooter || !o.rect.is_valid()) continue;
            if (o.get_text() == nullptr && o.get_list() == nullptr && o.get_catalogue() == nullptr &&
                o.get_table() == nullptr) {
                continue;
            }
            // Asks for a real horizontal overlap besides the intersection test, so a block that
            // merely shares a side edge with the picture, as in a neighbouring column, does not
            // hold it back.
            const bool across = std::min(o.rect.right, rect.right) > std::max(o.rect.left, rect.left);
            if (across && o.rect.intersect(rect, 0.0f)) return true;
        }
        return false;
    };
    if (blocks_it(page.objects)) return false;
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            if (blocks_it(column.objects)) return false;
        }
    }
    // A floating frame counts by its outer rectangle, whatever it contains.
    for (const auto& frame : page.fat_objects) {
        if (frame.outer_rect.is_valid() && frame.outer_rect.intersect(rect, 0.0f)) return false;
    }
    return true;
}

namespace {

bool counts_as_content(const Object& o, const Rect& bounds) {
    using namespace olvan::common;
    if (o.type == kFigure || o.type == kHeader || o.type == kFooter || o.type == kFat || o.type == kUnknow)
        return false;
    // The block is grown by 2 units on each side so that a near miss counts: a block ending at 100
    // reaches 102 and overlaps a group that starts at 101.
    const Rect grown(o.rect.left - 2.0f, o.rect.top - 2.0f, o.rect.right + 2.0f, o.rect.bottom + 2.0f);
    return grown.is_valid() && grown.intersect(bounds, 0.0f);
}

// A group painted before the text it overlaps, but whose place shows no text in the output,
// over an opaque picture painted before it: the picture floats in front of the text, and the
// group must follow it there to stay visible.
void reconcile_with_front_image(PathStackingDecision& d, const Page& page, bool text_under) {
    const PathImageOrderEvidence& images = d.image_order;
    // Every condition must hold: no visible text in the output at this place, and each overlapping
    // picture known to be painted before the group. If one picture came later or its order were
    // unknown, moving the group forward could cover that picture.
    if (text_under || images.count == 0 || !images.resolved || images.interleaved || !images.all_before) return;
    for (const ImageObject* image : collect_body_occluder_images(page)) {
        // The first picture that fits is enough. A picture with a channel count outside 1 to 3 is
        // passed over, as is one that the front-plane test keeps behind a block or frame.
        if (image->is_layout_carrier || image->is_annotation || image->suppressed || !image->rect.is_valid() ||
            !image->rect.intersect(d.bounds, 0.0f) || image->channels < 1 || image->channels > 3 ||
            !body_image_would_reach_front_plane(page, image->rect)) {
            continue;
        }
        // Only the plane changes. The z-order set by the caller stays, so the group keeps its
        // place relative to other outputs of the front plane.
        d.plane = 1;
        d.behind_text = false;
        d.reason = "source-order-front-reconciled";
        return;
    }
}

// A block may be counted more than once, as a layout region, a page object and a column object.
// The stacking choice only asks whether the count is above zero, so the number must not be read as
// a count of distinct blocks.
uint64_t count_content_overlaps(const Rect& bounds, const Page& page, const std::vector<Object>& regions) {
    uint64_t n = 0;
    for (const Object& o : regions) n += counts_as_content(o, bounds) ? 1 : 0;
    for (const auto* list : {&page.objects, &page.headers, &page.footers}) {
        for (const auto& o : *list) n += counts_as_content(o, bounds) ? 1 : 0;
    }
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const auto& o : column.objects) n += counts_as_content(o, bounds) ? 1 : 0;
        }
    }
    for (const auto& frame : page.fat_objects) {
        n += frame.outer_rect.is_valid() && frame.outer_rect.intersect(bounds, 0.0f) ? 1 : 0;
    }
    return n;
}

// The visible source text over the group, in paint order; the scan stops at the first text
// without a paint order, which leaves the evidence unknown.
PathTextOrderEvidence text_order_evidence(const Rect& bounds, const std::pair<uint32_t, uint32_t>& range,
                                          const PdfPageObjectIndex& index) {
    PathTextOrderEvidence t;
    for (const PdfSourceObjectRecord& r : index.records()) {
        if (r.type != PdfSourceObjectType::kText || !PdfPageObjectIndex::has_flag(r, base::kVisibleText) ||
            r.bbox.is_empty() || !strictly_overlaps(r.bbox, bounds)) {
            continue;
        }
        ++t.count;
        if (r.paint_order == -1) {
            // Both ends go back to the sentinel and known stays false, so what was gathered from
            // earlier texts cannot be used by mistake. The count is then only the number met so
            // far, which is enough for a test against zero.
            t.first = t.last = kNoOrder;
            return t;
        }
        const auto p = static_cast<uint32_t>(r.paint_order);
        // The sentinel is tested by hand because it is the largest value: a plain maximum would
        // keep it for ever.
        t.first = t.first == kNoOrder ? p : std::min(t.first, p);
        t.last = t.last == kNoOrder ? p : std::max(t.last, p);
    }
    if (t.count > 0) {
        t.known = true;
        // With the group painted at 10 to 20, texts at 25 to 30 are all after it and texts at 3 to
        // 8 all before it. Texts at 8 and 25 leave both flags false although the order is known,
        // which is the interleaved case.
        t.all_after_path = t.first > range.second;
        t.all_before_path = t.last < range.first;
    }
    return t;
}

// The body pictures over the group (those inside blocks and frames too), against the group's
// paint-order range.
PathImageOrderEvidence image_order_evidence(const Rect& bounds, const std::pair<uint32_t, uint32_t>& range,
                                            const Page& page, const PdfPageObjectIndex* index) {
    PathImageOrderEvidence e;
    e.path_first = range.first;
    e.path_last = range.second;
    bool failed = false;
    for (const ImageObject* image : collect_body_occluder_images(page)) {
        if (image->is_layout_carrier || image->is_annotation || image->suppressed || !image->rect.is_valid() ||
            !image->rect.intersect(bounds, 0.0f)) {
            continue;
        }
        ++e.count;
        const auto io = image_paint_order(*image, index);
        if (!io) {
            // One picture of unknown order spoils the final verdict, but the loop goes on so that
            // the count and the bounds from the other pictures are still gathered.
            failed = true;
            continue;
        }
        e.image_first = e.image_first == kNoOrder ? io->first : std::min(e.image_first, io->first);
        e.image_last = e.image_last == kNoOrder ? io->second : std::max(e.image_last, io->second);
        // Sorts each picture by its whole range. For a group at 10 to 20, a picture at 2 to 5
        // raises latest_before to 5, one at 25 to 30 lowers earliest_after to 25, and one at 15 to
        // 22 is interleaved.
        if (io->second < range.first) {
            e.latest_before = e.latest_before == kNoOrder ? io->second : std::max(e.latest_before, io->second);
        } else if (io->first > range.second) {
            e.earliest_after = e.earliest_after == kNoOrder ? io->first : std::min(e.earliest_after, io->first);
        } else {
            e.interleaved = true;
        }
    }
    if (e.count > 0) {
        e.resolved = !failed && e.image_first != kNoOrder && e.image_last != kNoOrder;
        // Pictures on both sides of the group give neither all_after nor all_before, yet they are
        // not interleaved. The overload merge relies on that difference when it looks for a gap
        // between them.
        e.all_after = e.resolved && e.image_first > range.second;
        e.all_before = e.resolved && e.image_last < range.first;
    }
    return e;
}

// Anchored Word objects over the group (text frames): the group can stand in front of them only
// when their order is certain and its own z-order is above every one of them.
PathAnchorOrderEvidence anchor_order_evidence(const Rect& bounds, int32_t z_order, bool z_from_source,
                                              const std::vector<WordAnchorBarrierPredictionRecord>& anchors) {
    PathAnchorOrderEvidence e;
    // A z-order made up from layer and running order says nothing certain against an anchor, so
    // without a source-based one neither claim can become true.
    bool exact = z_from_source;
    bool above = z_from_source;
    for (const WordAnchorBarrierPredictionRecord& a : anchors) {
        // Written as a negated test so that a rectangle with NaN edges is skipped along with the
        // empty ones.
        if (!(a.rect.left < a.rect.right && a.rect.top < a.rect.bottom)) continue;
        const bool overlaps = std::min(a.rect.right, static_cast<double>(bounds.right)) >
                                  std::max(a.rect.left, static_cast<double>(bounds.left)) &&
                              std::min(a.rect.bottom, static_cast<double>(bounds.bottom)) >
                                  std::max(a.rect.top, static_cast<double>(bounds.top));
        if (!overlaps) continue;
        ++e.count;
        const bool in_front = a.order_exact && a.rect_exact && word_layer_fact_has_exact_anchor_order(a.layer) &&
                              a.layer.scope == 1 && a.layer.z_domain == 1 &&
                              word_layer_fact_is_in_front_of_text(a.layer);
        // One anchor without certain order removes both claims for good, since no later anchor
        // sets them back to true.
        if (!in_front) {
            // A z-order equal to the anchor's is not above it: 500 against 500 clears only the
            // claim of standing above.
            exact = above = false;
        } else if (!(z_order > a.layer.z)) {
            above = false;
        }
    }
    // With no anchor over the group both results are false, so a caller has to check for an
    // overlap before it reads them.
    e.exact = e.count > 0 && exact;
    e.path_above = e.exact && above;
    return e;
}

void log_stacking_decision(const PathStackingDecision& d, const PathGroup& group, int order, const Page& page) {
    if (!is_log_enabled(LogLevel::Debug)) return;
    log_debug(
        "Path group stacking. page={} group={} order={} plane={} behind={} z={} texts={} pictures={} contents={} "
        "anchors={} reason={}",
        page.page_index, group.paint_order, order, d.plane, d.behind_text ? 1 : 0, d.z_order, d.text_overlaps,
        d.image_overlaps, d.content_overlaps, d.anchor_order.count, d.reason);
}

// Collects all evidence first and then takes the first rule that fits. The group's source paint
// range is the key to most of it: without one there is no text, picture or anchor order, and what
// remains is whether visible text or page content lies under the box.
PathStackingDecision decide(const Rect& bounds, const PathGroup& group, int order, const Page& page,
                            const std::vector<Object>& regions, const PdfPageObjectIndex* index,
                            const std::vector<WordAnchorBarrierPredictionRecord>& anchors) {
    PathStackingDecision d;
    d.bounds = bounds;
    // A provisional value from layer and running order. It stays when the group has no source
    // range or when that range does not fit into a Word z-order.
    d.z_order = word_overlay_z_order(group_layer(group), order);
    if (!bounds.is_valid()) {
        d.plane = 3;
        d.behind_text = true;
        d.reason = "invalid-bounds-fallback-plane";
        return d;
    }
    d.content_overlaps = count_content_overlaps(bounds, page, regions);

    const auto range = path_group_source_paint_order(group, index);
    if (index != nullptr && range) d.text_order = text_order_evidence(bounds, *range, *index);
    const PathTextOrderEvidence& text = d.text_order;
    d.text_overlaps = text.count;
    const bool text_under = page_visible_text_support_overlaps_rect(page, bounds);
    // The page shows text here, but no source text was counted. Setting the count to 1 marks the
    // overlap as present and leads to the unresolved rule below, which puts the group behind.
    if (d.text_overlaps == 0 && text_under) d.text_overlaps = 1;

    if (range) d.image_order = image_order_evidence(bounds, *range, page, index);
    const PathImageOrderEvidence& images = d.image_order;
    d.image_overlaps = images.count;
    bool z_from_source = false;
    if (range) {
        // Built on the last painted path of the group. Failure keeps the provisional value and
        // leaves z_from_source false, which also prevents any claim against anchored objects.
        if (const auto z = checked_word_overlay_z_order(range->second, static_cast<uint32_t>(std::max(order, 0)))) {
            d.z_order = *z;
            z_from_source = true;
        }
    }
    // The front plane is acceptable only if no overlapping picture has to cover the group, since a
    // front group would hide a picture painted after it.
    const bool images_below = images.count == 0 || (images.resolved && images.all_before);
    d.anchor_order = anchor_order_evidence(bounds, d.z_order, z_from_source, anchors);
    d.anchor_overlap = d.anchor_order.count > 0;

    auto behind = [&](uint32_t plane, const char* reason) {
        d.plane = plane;
        d.behind_text = true;
        d.reason = reason;
    };
    auto front = [&](const char* reason) {
        d.plane = 1;
        d.behind_text = false;
        d.reason = reason;
    };
    // The order of the tests matters. Source text with an order comes before the weaker signs, and
    // text of unknown order is caught first because none of the known cases can judge it. Pictures
    // alone decide only when neither text nor other content lies under the group.
    if (text.count > 0 && !text.known) {
        behind(3, "text-source-order-unknown-behind");
    } else if (text.known && text.all_after_path) {
        behind(0, "path-before-overlapping-text-behind");
        reconcile_with_front_image(d, page, text_under);
    } else if (text.known && text.all_before_path) {
        // Example: a group at 10 to 20 over text at 3 to 8 and a picture at 5, with no anchored
        // frame, goes to the front. With a picture at 25 it would cover that picture, so it goes
        // behind instead.
        if (images_below && (!d.anchor_overlap || d.anchor_order.path_above)) {
            front("path-after-overlapping-text-front");
        } else if (d.anchor_overlap) {
            behind(3, "path-after-anchored-word-text-unresolved-behind");
        } else {
            behind(3, "path-after-text-image-order-unknown-behind");
        }
    } else if (text.known) {
        // The provisional answer for the whole group. Callers first try to cut it into two runs
        // and use this plane only when that is impossible.
        behind(2, "path-text-order-interleaved-behind");
    } else if (d.text_overlaps > 0) {
        behind(3, "unresolved-text-overlap-behind");
    } else if (d.content_overlaps > 0 && images_below) {
        front("document-content-overlap-no-text-front");
    } else if (d.content_overlaps > 0) {
        behind(0, "document-content-and-image-overlap-behind");
    } else if (images.count > 0 && images.resolved && images.all_before) {
        front("path-after-overlapping-images-front");
    } else if (images.count > 0) {
        behind(0, "image-overlap-fallback-behind");
    } else {
        behind(0, "fallback-equivalent-anchor-behind");
    }
    return d;
}

}  // namespace

// Where the group stands among the page's text and pictures: behind the text, in front of it,
// or cut into the runs painted before and after the text it overlaps. The source paint order
// decides where it is known; where it is not, the group goes behind the text, as a picture of
// it would. Each decision is logged at Debug with its reason.
PathStackingDecision decide_path_group_stacking(const Rect& bounds, const PathGroup& group, int order, const Page& page,
                                                const std::vector<Object>& regions, const PdfPageObjectIndex* index,
                                                const std::vector<WordAnchorBarrierPredictionRecord>& anchors) {
    PathStackingDecision d = decide(bounds, group, order, page, regions, index, anchors);
    log_stacking_decision(d, group, order, page);
    return d;
}

namespace {

// The paths painted before all the text a group overlaps and those painted after it, as two
// groups; none when a path lies between, or one source object falls on both sides.
std::optional<std::array<PathGroup, 2>> plan_path_group_paint_runs(const PathGroup& group,
                                                                   const PathStackingDecision& decision,
                                                                   const PdfPageObjectIndex* index) {
    if (index == nullptr || !index->valid() || decision.plane != 2 || decision.text_order.first == kNoOrder ||
        decision.text_order.last == kNoOrder) {
        return std::nullopt;
    }
    std::array<PathGroup, 2> runs;
    std::array<std::vector<std::pair<uint32_t, std::size_t>>, 2> keyed;
    std::unordered_map<uint32_t, int> side_of;
    for (std::size_t i = 0; i < group.paths.size(); ++i) {
        const PathObject& p = group.paths[i];
        // Without a single source object the path cannot be placed on one side of the text, and
        // one such path stops the whole split.
        if (p.source_id == 0 || p.is_composite) return std::nullopt;
        const PdfSourceObjectRecord* r = index->find_record(p.source_id);
        if (r == nullptr || r->type != PdfSourceObjectType::kPath || r->paint_order == -1) return std::nullopt;
        const auto order = static_cast<uint32_t>(r->paint_order);
        // With text at 10 to 20, paths at 4 and 7 go to the first run and a path at 25 to the
        // second. A path at 15, or at exactly 10 or 20, lies on neither side, and then there is no
        // split.
        int side = -1;
        if (order < decision.text_order.first) side = 0;
        if (order > decision.text_order.last) side = 1;
        if (side < 0) return std::nullopt;
        const auto [it, added] = side_of.emplace(p.source_id, side);
        if (!added && it->second != side) return std::nullopt;
        keyed[side].emplace_back(order, i);
    }
    for (int s = 0; s < 2; ++s) {
        // Both runs must have paths. This also ends the callers' recursion: each run is smaller
        // than its group, while a run equal to the group could be judged interleaved again without
        // end.
        if (keyed[s].empty()) return std::nullopt;
        // Sorts positions, not paths, by source paint order. Fragments of one source object share
        // that order, so their fragment index keeps them in sequence.
        std::stable_sort(keyed[s].begin(), keyed[s].end(), [&](const auto& a, const auto& b) {
            const PathObject& pa = group.paths[a.second];
            const PathObject& pb = group.paths[b.second];
            if (a.first != b.first) return a.first < b.first;
            if (pa.source_id != pb.source_id) return pa.source_id < pb.source_id;
            return pa.fragment_index < pb.fragment_index;
        });
        // A run keeps the layer of its group, so a z-order that falls back to the layer stays
        // comparable with that of the other run.
        runs[s].paint_order = group.paint_order;
        Rect bounds;
        for (const auto& [order, i] : keyed[s]) {
            runs[s].paths.push_back(group.paths[i]);
            bounds.union_rect(group.paths[i].bounds, true);
        }
        runs[s].bounds = bounds;
    }
    return runs;
}

bool path_paint_order_less(const PathObject& a, const PathObject& b) {
    const bool ra = a.has_paint_order != 0 && a.min_paint_order != -1 && a.max_paint_order != -1;
    const bool rb = b.has_paint_order != 0 && b.min_paint_order != -1 && b.max_paint_order != -1;
    if (ra && rb && a.min_paint_order != b.min_paint_order) {
        return static_cast<uint32_t>(a.min_paint_order) < static_cast<uint32_t>(b.min_paint_order);
    }
    return static_cast<uint32_t>(a.object_index) < static_cast<uint32_t>(b.object_index);
}

// ---- DrawingML mapping ----

// What a path group's fallback picture is made of: kinds 1 and 3 render the group's paths, any
// other kind makes no picture.
using VisualFallbackKind = int32_t;
constexpr VisualFallbackKind kFallbackRenderPaths = 1;

// With ok false the properties and lists are not filled, and only bounds and fallback_kind mean
// anything.
struct MappedDrawingPathGroup {
    bool ok = false;
    qeldocx::model::DrawingPathGroupProperties properties;
    // These two lists tie the shapes back to the group's source paths and go into the ownership
    // record when the drawing is registered.
    ShapePathLists shape_paths;
    ShapeRangeLists shape_ranges;
    Rect bounds;
    VisualFallbackKind fallback_kind = kFallbackRenderPaths;
};

MappedDrawingPathGroup map_path_group_to_drawing_group(const PathGroup& group, const Page& page, int order,
                                                       uint64_t page_shape_count,
                                                       const PathStackingDecision& decision) {
    MappedDrawingPathGroup m;
    m.bounds = group_visual_box(group);
    // One clipped path among unclipped ones may keep a rectangular clip that leaves it whole;
    // several clipped paths must each be left whole by their own clip.
    const auto clipped = std::count_if(group.paths.begin(), group.paths.end(),
                                       [](const PathObject& p) { return !p.clip_paths.empty(); });
    VectorPathExportOptions options;
    options.allow_rect_clip = clipped == 1;
    const VectorPathGroupResult planned =
        VectorPathExportPlanner().convert_group(group, order, page_shape_count, options);
    // A plan that skipped even one path is refused although the planner calls it a success,
    // because the drawing would lose that path while the group counted as shown.
    if (!planned.ok || planned.skipped_paths != 0) {
        log_debug("Path group drawn as a picture. reason={}", planned.fallback_detail);
        return m;
    }
    // The union of the shapes' painted boxes. It serves only to accept or refuse the drawing; the
    // rectangle written out comes from the group's own box further down.
    Rect frame;
    bool any = false;
    for (const VectorPathShape& s : planned.shapes) {
        if (!non_empty(s.visual_bounds)) continue;
        if (!any) {
            frame = s.visual_bounds;
            any = true;
        } else {
            frame.union_rect(s.visual_bounds);
        }
    }
    if (!any || !non_empty(frame)) return m;
    if (!frame.is_valid()) {
        // Shapes reaching a little past the page's top or left edge are kept.
        const float side = std::min(page.width, page.height);
        // A zero, NaN or infinite page side gives no usable tolerance, so the group falls back to
        // a picture.
        if (!(side > 0.0f) || !std::isfinite(side)) return m;
        // A tenth of the shorter page side, held between 12 and 72. On a 612 by 792 page that is
        // 61.2, so a frame starting at -50 is kept and one starting at -70 is refused.
        const float t = std::clamp(0.1f * side, 12.0f, 72.0f);
        if (frame.left < -t || frame.top < -t || frame.right > page.width + t || frame.bottom > page.height + t) {
            return m;
        }
    }
    DrawingPathGroupMapResult mapped = DrawingPathGroupMapper().map(planned.shapes);
    if (!mapped.ok) {
        log_debug("Path group drawn as a picture. reason={}", mapped.refusal_reason);
        return m;
    }
    m.properties = std::move(mapped.properties);
    m.shape_paths = std::move(mapped.child_source_indices);
    m.shape_ranges = std::move(mapped.child_geometry_ranges);
    // The group's frame is its painted box, strokes included, truncated toward zero in EMU.
    if (non_empty(m.bounds)) {
        // There are 12700 EMU in a point, so 72.5 becomes 920750. The product is taken in double
        // because a float holds whole numbers exactly only up to 16777216, about 1321 points in
        // EMU.
        const auto to_emu = [](float v) { return static_cast<int64_t>(static_cast<double>(v) * 12700.0); };
        m.properties.rect = {to_emu(m.bounds.left), to_emu(m.bounds.top), to_emu(m.bounds.right),
                             to_emu(m.bounds.bottom)};
    }
    // Plane and stacking value both come from the decision. The drawing and the picture that may
    // replace it are given the same ones, so the choice of output does not move the group.
    m.properties.behindDoc = decision.behind_text;
    m.properties.relativeHeight = decision.z_order;
    m.ok = true;
    return m;
}

// ---- Pictures ----

// The group rendered over its painted box, clipped to the page and held to the raster budget.
std::optional<ImageObject> make_path_group_fallback_image(const PathGroup& group, SourcePageOutputOwnershipState* state,
                                                          int order, const Rect& box, VisualFallbackKind kind,
                                                          bool behind, int32_t z, const Page& page) {
    if (kind != kFallbackRenderPaths && kind != 3) return std::nullopt;
    // Works on a copy because the renderer takes its area from the bounds, and these are replaced
    // by the painted box so that thick strokes are not cut off. The caller's group stays as it is.
    PathGroup copy = group;
    if (box.is_valid()) copy.bounds = box;
    ImageObject picture =
        base::PDFPathRender::render_clipped_path_group_to_image_object(copy, Rect(0.0f, 0.0f, page.width, page.height));
    // Nothing has been registered yet at this point, so a render without pixels leaves no
    // ownership record behind.
    if (!picture.has_image_data()) return std::nullopt;
    picture.from_vector_source = true;
    // The picture claims a paint range only if every path has one. A partial range would let later
    // order tests place it wrongly against other pictures.
    picture.has_paint_order = !group.paths.empty();
    uint32_t lo = kNoOrder;
    uint32_t hi = 0;
    for (const PathObject& p : group.paths) {
        if (p.has_paint_order == 0) {
            picture.has_paint_order = false;
            break;
        }
        lo = std::min(lo, static_cast<uint32_t>(p.min_paint_order));
        // A maximum of -1 becomes the largest unsigned value here and turns back into -1 below,
        // which image_paint_order reads as unknown.
        hi = std::max(hi, static_cast<uint32_t>(p.max_paint_order));
    }
    picture.min_paint_order = picture.has_paint_order ? static_cast<int32_t>(lo) : -1;
    picture.max_paint_order = picture.has_paint_order ? static_cast<int32_t>(hi) : -1;
    picture.source_paint_order = group.paint_order;
    picture.wrap_type = behind ? olvan::common::kWrapBehindText : olvan::common::kWrapInFrontOfText;
    // Zero stands for no value given, and the height then comes from the layer and running order.
    picture.relative_height = z != 0 ? z : word_overlay_z_order(group_layer(group), order);
    picture.output_token = register_source_path_output(state, kOutputPathVisual, group, nullptr, nullptr);
    return picture;
}

bool carries_pixels(const ImageObject& image) { return image.has_image_data(); }

// Asks for an opaque page picture with real pixels. Pictures made from paths are excluded, so
// neither a layout carrier nor a rendered group can be taken as one that already shows another
// group.
bool is_composite_picture(const ImageObject& image) {
    return (image.source_kind_bits & 8) != 0 && !image.from_vector_source && !image.is_annotation &&
           !image.has_transparency && image.rect.is_valid() && carries_pixels(image);
}

double area(const Rect& r) { return static_cast<double>(r.width()) * static_cast<double>(r.height()); }

// A composite picture of the page that already shows the group (smallest first).
ImageObject* covering_picture(Page& page, const Rect& box) {
    const double page_area = static_cast<double>(page.width) * static_cast<double>(page.height);
    if (!(page_area > 0.0) || !box.is_valid() || !(area(box) > 0.0)) return nullptr;
    ImageObject* best = nullptr;
    for (ImageObject& image : page.images) {
        if (!is_composite_picture(image)) continue;
        const Rect& r = image.rect;
        if (area(r) / page_area > kCoveringPictureMaxPageShare || !r.intersect(box, 0.0f)) continue;
        const Rect both(std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
                        std::min(r.bottom, box.bottom));
        // For a 100 by 100 group, a picture over 95 by 100 of it gives 0.95 and qualifies, while
        // one over 80 by 100 gives 0.8 and does not.
        if (!non_empty(both) || area(both) / area(box) < kCoveringPictureMinGroupShare) continue;
        if (best == nullptr || area(r) < area(best->rect)) best = &image;
    }
    return best;
}

bool append_path_group_fallback_image(Page& page, const PathGroup& group, SourcePageOutputOwnershipState* state,
                                      int order, const Rect& box, VisualFallbackKind kind, bool behind, int32_t z) {
    // Tried before rendering: when an existing picture takes the group over, no new picture is
    // added, and the plane and z-order passed in are not used.
    if (adopt_visual_image_for_path_group(covering_picture(page, box), group, state)) return true;
    auto picture = make_path_group_fallback_image(group, state, order, box, kind, behind, z, page);
    if (!picture) return false;
    page.images.push_back(std::move(*picture));
    return true;
}

// Pictures painted later get a higher Word stacking value.
void assign_source_image_anchor_relative_heights(Page& page, const PdfPageObjectIndex* index) {
    for (ImageObject& image : page.images) {
        // A height that already is an overlay value is kept, so a repeated call does not change
        // pictures that were placed earlier. Layout carriers are left out because they are not
        // written.
        if (image.is_annotation || image.is_layout_carrier || is_word_overlay_z_order_value(image.relative_height)) {
            continue;
        }
        const auto range = image_paint_order(image, index);
        if (!range) continue;
        if (const auto z = checked_word_overlay_z_order(range->second, 0)) image.relative_height = *z;
    }
}

// One group as a DrawingML group or as a picture; false when neither could be made.
bool append_group_as_drawing_or_visual_fallback(Page& page, std::vector<qeldocx::model::DrawingPathGroupProperties>& G,
                                                std::vector<uint64_t>& T, SourcePageOutputOwnershipState* state,
                                                const PathGroup& group, int order, const std::vector<Object>& regions,
                                                const PdfPageObjectIndex* index,
                                                const std::vector<WordAnchorBarrierPredictionRecord>& anchors,
                                                bool vector_drawings) {
    // Nothing to draw counts as success, so an empty group does not make the whole page fail.
    if (group.paths.empty()) return true;
    const Rect box = group_visual_box(group);
    // Tested before any stacking decision: a group in a header or footer region becomes a picture
    // behind the text and is not offered as a drawing.
    if (in_header_or_footer(box, regions)) {
        int32_t z = 0;
        if (const auto range = path_group_source_paint_order(group, index)) {
            // Without a usable source order z stays 0, which tells the picture step to derive the
            // height from layer and order.
            z = checked_word_overlay_z_order(range->second, static_cast<uint32_t>(std::max(order, 0))).value_or(0);
        }
        return append_path_group_fallback_image(page, group, state, order, box, kFallbackRenderPaths, true, z);
    }
    const PathStackingDecision decision = decide_path_group_stacking(box, group, order, page, regions, index, anchors);
    if (decision.plane == 2) {
        const auto runs = plan_path_group_paint_runs(group, decision, index);
        if (!runs) {
            // The overlap cannot be cut cleanly, so the whole group goes behind the text as one
            // picture.
            return append_path_group_fallback_image(page, group, state, order, box, kFallbackRenderPaths, true,
                                                    decision.z_order);
        }
        int run_order = order;
        // Each run goes through the full decision with its own smaller box, so the earlier one can
        // land behind the text and the later one in front. A failure in the second run leaves the
        // output of the first in place; removing it is the caller's rollback.
        for (const PathGroup& run : *runs) {
            if (!append_group_as_drawing_or_visual_fallback(page, G, T, state, run, run_order, regions, index, anchors,
                                                            vector_drawings)) {
                return false;
            }
            run_order += running_step(run);
        }
        return true;
    }
    VisualFallbackKind kind = kFallbackRenderPaths;
    if (vector_drawings) {
        MappedDrawingPathGroup mapped =
            map_path_group_to_drawing_group(group, page, order, shapes_on_page(G), decision);
        if (mapped.ok) {
            // The token and the drawing are added together, so T[i] belongs to G[i]. Any code that
            // adds to or cuts one list has to do the same to the other.
            T.push_back(register_source_path_output(state, kOutputPathDrawing, group, &mapped.shape_paths,
                                                    &mapped.shape_ranges));
            G.push_back(std::move(mapped.properties));
            return true;
        }
        kind = mapped.fallback_kind;
    }
    return append_path_group_fallback_image(page, group, state, order, box, kind, decision.behind_text,
                                            decision.z_order);
}

// ---- Page attempt bookkeeping ----

struct FloatImageSnapshot {
    std::vector<int32_t> relative_heights;
    std::vector<uint64_t> tokens;
};

FloatImageSnapshot capture_float_images(const Page& page) {
    FloatImageSnapshot s;
    for (const ImageObject& image : page.images) {
        s.relative_heights.push_back(image.relative_height);
        s.tokens.push_back(image.output_token);
    }
    return s;
}

void restore_float_images(Page& page, const FloatImageSnapshot& s) {
    // Pictures added since the snapshot lie past its end and are not touched.
    const std::size_t n = std::min(page.images.size(), s.relative_heights.size());
    for (std::size_t i = 0; i < n; ++i) {
        page.images[i].relative_height = s.relative_heights[i];
        page.images[i].output_token = s.tokens[i];
    }
}

}  // namespace

// Counts only what was added since the given positions. Example: one group with one shape, whose
// single geometry has two commands of one point each, weighs 4 + 2 * 2 = 8 for the geometry, 20
// with the shape and 21 with the group. Each new picture adds 2.
PathPageOutputLoad measure_path_page_output_load(const Page& page, std::size_t images_before,
                                                 const std::vector<ImageObject>& visuals, std::size_t visuals_before,
                                                 const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups,
                                                 std::size_t groups_before) {
    PathPageOutputLoad load;
    uint64_t weight = 0;
    for (std::size_t g = groups_before; g < groups.size(); ++g) {
        uint64_t w = 1;
        for (const auto& shape : groups[g].shapes) {
            uint64_t sw = 12;
            for (const auto& geometry : shape.paths) {
                uint64_t gw = 4;
                for (const auto& command : geometry.commands) gw += 1 + command.points.size();
                sw += gw;
            }
            w += sw;
            ++load.shape_count;
        }
        weight += w;
    }
    uint64_t pictures = 0;
    for (std::size_t i = images_before; i < page.images.size(); ++i) {
        // Layout carriers are skipped because they produce no output of their own.
        if (page.images[i].from_vector_source && !page.images[i].is_layout_carrier) ++pictures;
    }
    if (visuals.size() > visuals_before) pictures += visuals.size() - visuals_before;
    // The comparison comes first because the sizes are unsigned and a shorter list would wrap to a
    // huge number.
    const uint64_t new_groups = groups.size() > groups_before ? groups.size() - groups_before : 0;
    load.weighted_load = weight + 2 * pictures;
    load.output_count = new_groups + pictures;
    return load;
}

// Passing any one limit is enough: a light page with 129 tiny shapes is redone just like one with
// a few very heavy shapes.
bool path_page_overloaded(const PathPageOutputLoad& load) {
    return load.weighted_load > kMaxPageWeightedLoad || load.shape_count > kMaxPageShapes ||
           load.output_count > kMaxPageOutputs;
}

bool path_overload_fallback_enabled() {
    return quarnel::utils::env_switch("QELPDF_DOCX_PATH_SVG_OVERLOAD_FALLBACK", true);
}

// Has to run before capture_page_paths_for_format, which needs both the index and the extracted
// paths stored here. The page position is the key to all per-page lists, and a negative one is
// ignored.
void Docx::capture_page_source_objects_for_format(const Page& page, int page_position,
                                                  std::unique_ptr<PdfPageObjectIndex> index) {
    if (page_position < 0) return;
    const auto position = static_cast<std::size_t>(page_position);
    grow_to(source_object_indexes, position);
    grow_to(source_page_states, position);
    source_object_indexes[position] = std::move(index);
    source_page_states[position].page_number = page.page_index;
    // The paths as extracted, before the page's image operations consume any: the provenance
    // of the path capture is counted against them.
    grow_to(source_page_paths, position);
    source_page_paths[position].shapes = page.paths.shapes;
    source_page_paths[position].line_segments = page.paths.line_segments;
}

// Stores the paths for the page hook first and only then builds the source evidence, so a page
// without an index or ledger can still be drawn. A missing ledger also discards the index, and
// later steps then treat source orders as unknown.
void Docx::capture_page_paths_for_format(Page& page, int page_position,
                                         const std::vector<base::PathSourceConsumptionEvent>& consumption_events,
                                         std::unique_ptr<base::PathSourceLineageLedger> ledger) {
    if (page_position < 0) return;
    const auto position = static_cast<std::size_t>(page_position);
    grow_to(captured_page_paths, position);
    CapturedPagePaths& captured = captured_page_paths[position];
    captured.captured = true;
    captured.sheet = Rect(0.0f, 0.0f, page.width, page.height);
    captured.paths = page.paths;
    olvan::common::PathComponents extracted;
    // Moves the extracted copy out, so its memory is freed at the end of this call and the stored
    // entry is left empty.
    if (position < source_page_paths.size()) std::swap(extracted, source_page_paths[position]);
    if (position >= source_object_indexes.size() || source_object_indexes[position] == nullptr) return;
    if (ledger == nullptr) {
        source_object_indexes[position].reset();
        return;
    }
    // Refers to the object owned by the pointer, so growing the other lists below does not disturb
    // it.
    const PdfPageObjectIndex& index = *source_object_indexes[position];
    grow_to(paint_snapshots, position);
    {
        const std::vector<SourcePathProvenanceEvent> events =
            build_source_path_provenance_events(extracted, page.paths, consumption_events, index, ledger.get());
        paint_snapshots[position] = std::make_unique<SourcePathPaintSnapshot>(page.paths, events, index, *ledger);
    }
    // The growth has to come before the reference on the next line, which it could otherwise leave
    // dangling.
    grow_to(source_page_states, position);
    SourcePageOutputOwnershipState& state = source_page_states[position];
    state = build_source_page_output_ownership_state(page.paths, index, *ledger, page.page_index);
    // Runs on the freshly built state, and each picture's earlier token is overwritten. Later
    // adoptions find the records of these pictures through the tokens set here.
    for (ImageObject& image : page.images) image.output_token = register_source_image_output(&state, image);
}

// Returns 1 when all groups of the page have been output and 0 when the page was not handled.
// Before a 0 that follows an attempt, pictures, drawings, tokens and ownership records are put
// back, but the captured paths are used up.
int Docx::try_handle_page_paths_for_format(Page& page, int page_position, const std::vector<Object>& regions) {
    if (page_position < 0 || static_cast<std::size_t>(page_position) >= captured_page_paths.size() ||
        !captured_page_paths[static_cast<std::size_t>(page_position)].captured) {
        return 0;
    }
    const auto position = static_cast<std::size_t>(page_position);
    // The paths as captured; the entry is left empty, so a second call finds none.
    const PathComponents paths = std::exchange(captured_page_paths[position].paths, PathComponents{});
    const std::vector<PathGroup> groups = PDFPathUtils::get_path_groups_for_page(paths, page.width * page.height);

    // All lists are grown before the references below are taken, since growing one afterwards
    // could move the entry a reference points to.
    grow_to(vml_path_shapes_for_pages, position);
    grow_to(drawing_path_groups_for_pages, position);
    grow_to(drawing_path_group_tokens_for_pages, position);
    grow_to(path_visual_images_for_pages, position);
    auto& G = drawing_path_groups_for_pages[position];
    auto& T = drawing_path_group_tokens_for_pages[position];
    auto& V = path_visual_images_for_pages[position];
    SourcePageOutputOwnershipState* state = nullptr;
    // A disabled ownership state is handled like a missing one, so the steps below need to test
    // only for null.
    if (position < source_page_states.size() && source_page_states[position].enabled) {
        state = &source_page_states[position];
    }
    const PdfPageObjectIndex* index =
        position < source_object_indexes.size() ? source_object_indexes[position].get() : nullptr;

    const std::size_t images_before = page.images.size();
    const FloatImageSnapshot float_images = capture_float_images(page);
    const std::size_t groups_before = G.size();
    const std::size_t tokens_before = T.size();
    const std::size_t visuals_before = V.size();
    std::vector<SourceOutputOwnershipRecord> records_before;
    uint64_t sequence_before = 1;
    if (state != nullptr) {
        // A full copy and not just a length, because adopting a picture can change existing
        // records in place.
        records_before = state->records;
        sequence_before = state->next_token_sequence;
    }
    // Brings back the state from before the first attempt and may run up to three times, so the
    // saved records are copied, not moved. The token sequence goes back too, and the next attempt
    // starts from the same numbers.
    auto roll_back = [&] {
        page.images.resize(std::min(page.images.size(), images_before));
        restore_float_images(page, float_images);
        G.resize(std::min(G.size(), groups_before));
        T.resize(std::min(T.size(), tokens_before));
        V.resize(std::min(V.size(), visuals_before));
        if (state != nullptr) {
            state->records = records_before;
            state->next_token_sequence = sequence_before;
        }
    };
    auto prepare = [&] {
        // Carriers for all groups are in place before the anchors are predicted, so every group is
        // judged against the same page and the same anchors.
        for (const PathGroup& group : groups) append_path_group_layout_carrier(page, group);
        assign_source_image_anchor_relative_heights(page, index);
    };
    auto normal_attempt = [&] {
        prepare();
        const auto anchors = make_anchored_text_output_barriers(page);
        int order = 0;
        for (const PathGroup& group : groups) {
            if (!append_group_as_drawing_or_visual_fallback(page, G, T, state, group, order, regions, index, anchors,
                                                            tuning.vector_drawings)) {
                return false;
            }
            order += running_step(group);
        }
        return true;
    };

    if (!normal_attempt()) {
        roll_back();
        return 0;
    }
    // Measured against the positions saved before the attempt, so outputs that were already there
    // do not count toward the load.
    const PathPageOutputLoad first =
        measure_path_page_output_load(page, images_before, V, visuals_before, G, groups_before);
    if (!path_overload_fallback_enabled() || !path_page_overloaded(first)) return 1;

    // The cheaper attempt starts from the untouched page; otherwise both sets of outputs would
    // pile up.
    roll_back();
    const bool changed = run_path_overload_fallback(page, groups, G, T, V, state, regions, index);
    const PathPageOutputLoad after =
        measure_path_page_output_load(page, images_before, V, visuals_before, G, groups_before);
    // The cheaper result must have a strictly smaller load and no more outputs. A drop from 5000
    // to 3000 with outputs going from 120 to 130 is rejected. A fallback that stopped halfway
    // reports no change and is rejected as well.
    if (changed && after.weighted_load < first.weighted_load && after.output_count <= first.output_count) {
        log_debug("Path overload fallback kept. page={} load={}->{} outputs={}->{}", page.page_index,
                  first.weighted_load, after.weighted_load, first.output_count, after.output_count);
        return 1;
    }
    roll_back();
    // The first result was not saved, so it is made again. It is accepted this time even though
    // the page stays over a limit.
    if (normal_attempt()) return 1;
    roll_back();
    return 0;
}

namespace {

// One path group (or paint run) of an overloaded page.
struct PathOverloadUnit {
    PathGroup group;
    PathStackingDecision decision;
    int order = 0;
    // True only for kind 0 at first and cleared when the unit overlaps something it must stay
    // apart from. It never turns true again.
    bool mergeable = false;
    // The unit is already shown by an adopting picture or is part of a merged plane, and must not
    // be drawn again.
    bool consumed = false;
    uint32_t kind = 0;  // 0 plain vector; 1 header or footer; 2 interleaved with text; 3 over
                        // pictures of unknown order; 4 not drawable as plain vector
};

// Follows the same steps as the normal output, header test, stacking decision and split into runs,
// but only records the result. No output is made, so units can still be handed over or merged.
void append_path_overload_units(std::vector<PathOverloadUnit>& units, const PathGroup& group, int order,
                                const Page& page, const std::vector<Object>& regions, const PdfPageObjectIndex* index,
                                const std::vector<WordAnchorBarrierPredictionRecord>& anchors) {
    if (group.paths.empty()) return;
    const Rect box = group_visual_box(group);
    if (in_header_or_footer(box, regions)) {
        PathOverloadUnit u;
        u.group = group;
        u.order = order;
        u.kind = 1;
        u.decision.behind_text = true;
        u.decision.z_order = word_overlay_z_order(group_layer(group), order);
        if (const auto range = path_group_source_paint_order(group, index)) {
            if (const auto z = checked_word_overlay_z_order(range->second, static_cast<uint32_t>(std::max(order, 0)))) {
                u.decision.z_order = *z;
            }
        }
        units.push_back(std::move(u));
        return;
    }
    const PathStackingDecision decision = decide_path_group_stacking(box, group, order, page, regions, index, anchors);
    if (decision.plane == 2) {
        // An interleaved group that cannot be split does not return here. It goes on as a unit of
        // kind 2, which is drawn on its own.
        if (const auto runs = plan_path_group_paint_runs(group, decision, index)) {
            int run_order = order;
            for (const PathGroup& run : *runs) {
                append_path_overload_units(units, run, run_order, page, regions, index, anchors);
                run_order += running_step(run);
            }
            return;
        }
    }
    bool semantics = false;
    if (box.is_valid()) {
        PathGroup copy = group;
        // The renderer is asked about the same painted box it would later draw, not the group's
        // plain bounds.
        copy.bounds = box;
        semantics = base::PDFPathRender::can_preserve_path_group_semantics(copy);
    }
    PathOverloadUnit u;
    u.group = group;
    u.decision = decision;
    u.order = order;
    if (decision.plane == 2) {
        // Overlapping pictures need a full order with no interleaving, since the merge depends on
        // knowing which of them lie below the unit and which above.
        u.kind = 2;
    } else if (decision.image_overlaps > 0 && !(decision.image_order.resolved && !decision.image_order.interleaved)) {
        u.kind = 3;
    } else {
        u.kind = semantics ? 0 : 4;
    }
    u.mergeable = u.kind == 0;
    units.push_back(std::move(u));
}

// Every mergeable unit of one stacking plane as one unit, placed above every picture its members
// must cover and below every picture that covers them; none when no such place exists.
std::optional<PathOverloadUnit> merge_path_overload_plane(std::vector<PathOverloadUnit>& units, bool behind) {
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].mergeable && units[i].decision.behind_text == behind) selected.push_back(i);
    }
    if (selected.empty()) return std::nullopt;
    // Starts as a copy of the first member, which supplies the plane. Paths are then gathered
    // again from all members, while layer, order and z-order are combined.
    PathOverloadUnit merged = units[selected.front()];
    merged.group.paths.clear();
    uint32_t lower = kNoOrder;
    uint32_t upper = kNoOrder;
    uint32_t top = kNoOrder;
    for (std::size_t i : selected) {
        const PathOverloadUnit& u = units[i];
        merged.group.paths.insert(merged.group.paths.end(), u.group.paths.begin(), u.group.paths.end());
        merged.group.paint_order = std::max(merged.group.paint_order, u.group.paint_order);
        merged.order = std::min(merged.order, u.order);
        merged.decision.z_order = std::max(merged.decision.z_order, u.decision.z_order);
        const PathImageOrderEvidence& images = u.decision.image_order;
        // Collects the gap the merged picture must fit into: lower is the highest order among the
        // pictures it must cover, upper the lowest among those that must cover it.
        if (images.latest_before != kNoOrder) {
            lower = lower == kNoOrder ? images.latest_before : std::max(lower, images.latest_before);
        }
        if (images.earliest_after != kNoOrder) {
            upper = upper == kNoOrder ? images.earliest_after : std::min(upper, images.earliest_after);
        }
        const bool ranged = std::all_of(u.group.paths.begin(), u.group.paths.end(), [](const PathObject& p) {
            return p.has_paint_order != 0 && p.min_paint_order != -1 && p.max_paint_order != -1;
        });
        // A member with even one path of unknown order adds nothing to top, because its own
        // highest order cannot be told.
        if (ranged) {
            for (const PathObject& p : u.group.paths) {
                for (int32_t v : {p.min_paint_order, p.max_paint_order}) {
                    top = top == kNoOrder ? static_cast<uint32_t>(v) : std::max(top, static_cast<uint32_t>(v));
                }
            }
        }
    }
    // A single path gains nothing from merging and stays an ordinary unit.
    if (merged.group.paths.size() < 2) return std::nullopt;
    // At least one whole number must lie strictly between the two: 10 and 12 leave 11, while 10
    // and 11 leave nothing. The wider type keeps the addition from wrapping.
    if (lower != kNoOrder && upper != kNoOrder && static_cast<uint64_t>(lower) + 1 >= upper) return std::nullopt;
    if (top != kNoOrder) {
        // Takes the highest order of the members and forces it into the gap. With lower 10 and
        // upper 20, a top of 5 becomes 11 and a top of 30 becomes 19. The subtraction cannot wrap,
        // because upper is greater than the order of some member and so at least 1.
        uint32_t target = lower == kNoOrder ? top : std::max(lower + 1, top);
        if (upper != kNoOrder) target = std::min(target, upper - 1);
        const auto z = checked_word_overlay_z_order(target, static_cast<uint32_t>(std::max(merged.order, 0)));
        if (!z) return std::nullopt;
        merged.decision.z_order = *z;
    }
    std::stable_sort(merged.group.paths.begin(), merged.group.paths.end(), path_paint_order_less);
    Rect bounds;
    for (const PathObject& p : merged.group.paths) bounds.union_rect(p.bounds, true);
    merged.group.bounds = bounds;
    if (!base::PDFPathRender::can_preserve_path_group_semantics(merged.group)) return std::nullopt;
    // Set only after every check has passed, so a refused merge leaves all its members to be drawn
    // one by one.
    for (std::size_t i : selected) units[i].consumed = true;
    return merged;
}

}  // namespace

// Works in a fixed order: collect units, hand some to existing pictures, separate those that
// conflict, merge each plane, draw the rest, then render the planes. A false result may leave
// partial output, which the page hook rolls back.
bool Docx::run_path_overload_fallback(Page& page, const std::vector<PathGroup>& groups,
                                      std::vector<qeldocx::model::DrawingPathGroupProperties>& G,
                                      std::vector<uint64_t>& T, std::vector<ImageObject>& V,
                                      SourcePageOutputOwnershipState* state, const std::vector<Object>& regions,
                                      const PdfPageObjectIndex* index) {
    for (const PathGroup& group : groups) append_path_group_layout_carrier(page, group);
    assign_source_image_anchor_relative_heights(page, index);
    const auto anchors = make_anchored_text_output_barriers(page);

    std::vector<PathOverloadUnit> units;
    int order = 0;
    for (const PathGroup& group : groups) {
        append_path_overload_units(units, group, order, page, regions, index, anchors);
        order += running_step(group);
    }

    // Groups over a composite picture that already shows them are handed to that picture.
    uint64_t adopted = 0;
    for (PathOverloadUnit& u : units) {
        // Only units over pictures of uncertain order are handed over, and only without text or
        // anchored frames above them, since the adopting picture keeps its own place in the
        // stacking.
        if (u.kind != 3 || u.decision.text_overlaps != 0 || u.decision.anchor_overlap) continue;
        const Rect box = group_visual_box(u.group);
        if (!box.is_valid()) continue;
        ImageObject* candidate = nullptr;
        for (ImageObject& image : page.images) {
            // Stricter than the search in the normal attempt, as the picture must contain the
            // whole box, but without a limit on its share of the page. The smallest such picture
            // wins.
            if (!is_composite_picture(image) || !image.rect.contain_rect(box)) continue;
            if (candidate == nullptr || area(image.rect) < area(candidate->rect)) candidate = &image;
        }
        if (adopt_visual_image_for_path_group(candidate, u.group, state)) {
            u.consumed = true;
            u.mergeable = false;
            ++adopted;
        }
    }

    // A mergeable unit that overlaps something another plane or picture must keep apart from
    // is drawn on its own.
    std::vector<Rect> boxes;
    boxes.reserve(units.size());
    for (const PathOverloadUnit& u : units) boxes.push_back(group_visual_box(u.group));
    // Repeats until a pass changes nothing, because a unit that drops out of merging becomes an
    // obstacle to others. If C blocks A and A overlaps B on the same plane, B has to drop out as
    // well, perhaps one pass later. It ends because units only drop out.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!units[i].mergeable || !boxes[i].is_valid()) continue;
            for (std::size_t j = 0; j < units.size(); ++j) {
                if (j == i || units[j].consumed) continue;
                // Two mergeable units of one plane may overlap, as they end up in the same
                // picture, painted in order.
                if (units[j].mergeable && units[j].decision.behind_text == units[i].decision.behind_text) continue;
                if (boxes[j].is_valid() && boxes[i].intersect(boxes[j], 0.0f)) {
                    units[i].mergeable = false;
                    changed = true;
                    break;
                }
            }
        }
    }

    std::vector<PathOverloadUnit> planes;
    // Merging has to come before the drawing loop, because it marks its members as consumed and
    // the loop skips those.
    for (bool behind : {true, false}) {
        if (auto merged = merge_path_overload_plane(units, behind)) planes.push_back(std::move(*merged));
    }
    for (const PathOverloadUnit& u : units) {
        if (u.consumed) continue;
        // The group is judged again from the start here, so a unit that could not be merged gets
        // the same treatment as in a normal attempt.
        if (!append_group_as_drawing_or_visual_fallback(page, G, T, state, u.group, u.order, regions, index, anchors,
                                                        tuning.vector_drawings)) {
            return false;
        }
    }
    for (const PathOverloadUnit& plane : planes) {
        const Rect box = group_visual_box(plane.group);
        auto picture = make_path_group_fallback_image(plane.group, state, plane.order, box, kFallbackRenderPaths,
                                                      plane.decision.behind_text, plane.decision.z_order, page);
        if (!picture) return false;
        // Plane pictures go into their own list instead of page.images. The load measurement and
        // the rollback both take that list into account.
        V.push_back(std::move(*picture));
    }
    // False when nothing was adopted or merged: the outputs are then no cheaper than those of the
    // normal attempt.
    return adopted > 0 || !planes.empty();
}

// Changes only the captured copy, not the paths of the page itself. It has an effect only between
// the capture and the page hook, which takes the captured paths away.
void Docx::drop_buried_source_paths_for_format(int page_index, unsigned int paint_order_bound) {
    if (page_index < 0 || static_cast<std::size_t>(page_index) >= captured_page_paths.size()) return;
    CapturedPagePaths& captured = captured_page_paths[static_cast<std::size_t>(page_index)];
    if (!captured.captured) return;
    utils::QELAlgorithm::drop_paths_buried_under_backdrop(captured.paths, captured.sheet, paint_order_bound);
}

// Handles one group with its own rollback and no load check. It returns 1 when the group was drawn
// or adopted by a picture, and 0 with the page's pictures, drawings and ownership records put
// back.
int Docx::try_handle_path_group_for_format(Page& page, const PathGroup& group, int page_index, int path_position,
                                           const std::vector<Object>& detections) {
    if (page_index < 0) return 0;
    const auto position = static_cast<std::size_t>(page_index);
    grow_to(drawing_path_groups_for_pages, position);
    grow_to(drawing_path_group_tokens_for_pages, position);
    grow_to(vml_path_shapes_for_pages, position);
    auto& G = drawing_path_groups_for_pages[position];
    auto& T = drawing_path_group_tokens_for_pages[position];
    SourcePageOutputOwnershipState* state = nullptr;
    if (position < source_page_states.size() && source_page_states[position].enabled) {
        state = &source_page_states[position];
    }
    const PdfPageObjectIndex* index =
        position < source_object_indexes.size() ? source_object_indexes[position].get() : nullptr;

    const FloatImageSnapshot float_images = capture_float_images(page);
    const std::size_t images_before = page.images.size();
    const std::size_t groups_before = G.size();
    const std::size_t tokens_before = T.size();
    // A picture that adopts the group changes its record in place: the rollback restores a
    // copy of the records rather than cutting the list back.
    std::vector<SourceOutputOwnershipRecord> records_before;
    if (state != nullptr) records_before = state->records;
    const uint64_t sequence_before = state != nullptr ? state->next_token_sequence : 1;

    append_path_group_layout_carrier(page, group);
    assign_source_image_anchor_relative_heights(page, index);
    const auto anchors = make_anchored_text_output_barriers(page);
    // A negative path position is treated as 0. The anchors are predicted afresh on each call,
    // after this group's carrier has been added.
    if (append_group_as_drawing_or_visual_fallback(page, G, T, state, group, std::max(0, path_position), detections,
                                                   index, anchors, tuning.vector_drawings)) {
        return 1;
    }
    page.images.resize(std::min(page.images.size(), images_before));
    restore_float_images(page, float_images);
    G.resize(std::min(G.size(), groups_before));
    T.resize(std::min(T.size(), tokens_before));
    if (state != nullptr) {
        // Moved, not copied, since this rollback can run only once per call.
        state->records = std::move(records_before);
        state->next_token_sequence = sequence_before;
    }
    return 0;
}

}  // namespace quarnel::conversion::docx
