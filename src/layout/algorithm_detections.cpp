// Layout detections: de-duplication of overlapping regions, scaling, and the reading-order
// sort of page objects.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"
#include "model/safe_sort.h"

namespace quarnel::utils {

using olvan::common::Object;
using olvan::common::PageObject;
using olvan::common::Rect;

namespace {

// Codes 14 and 15 are text-like and table labels at once, so object_unique_impl must test the
// table and label pairing before its text rules.
bool is_text_like(int32_t type) {
    switch (type) {
        case 0:
        case 6:
        case 12:
        case 13:
        case 14:
        case 15:
        case 11:
        case 8:
        case 17:
        case 18:
            return true;
        default:
            return false;
    }
}

bool is_table(int32_t type) { return type == 2 || type == 3; }
bool is_table_label(int32_t type) { return type == 14 || type == 15; }

float area(const Rect& r) { return r.width() * r.height(); }

// An emptied rect is the removal mark. Entries stay in place until the final erase, so indices and
// references hold during the nested loops.
void mark(Object& o) { o.rect = Rect(); }

// Each object in turn is compared with all the unmarked others, and for an overlapping pair the
// type rules decide whether both stay, one is dropped or two are merged. The order of the tests
// matters, since the exemptions come before the rules that remove.
void object_unique_impl(std::vector<Object>& detections, bool preserve_layers) {
    const std::size_t n = detections.size();
    for (std::size_t i = 0; i < n; ++i) {
        Object& a = detections[i];
        // This applies on the object's own turn; an earlier object may already have been compared
        // with it.
        if (a.type == 3 && a.confidence < 0.6f) {
            mark(a);
            continue;
        }
        for (std::size_t h = 0; h < n; ++h) {
            if (h == i || !detections[h].rect.is_valid()) continue;
            Object& b = detections[h];
            if (!a.rect.intersect(b.rect, 0.0f)) continue;
            const int32_t ta = a.type;
            const int32_t tb = b.type;
            // Type 8 is exempt from every pairwise rule and stays beside whatever it overlaps.
            if (ta == 8 || tb == 8) continue;
            const bool text_a = is_text_like(ta);
            const bool text_b = is_text_like(tb);
            if (preserve_layers && ((ta == 1 && text_b) || (tb == 1 && text_a))) continue;
            if ((is_table(ta) && is_table_label(tb)) || (is_table(tb) && is_table_label(ta))) continue;
            if (text_a && text_b) {
                // Two different non-negative numbers mark separate texts, so overlap alone does
                // not merge them.
                if (a.number >= 0 && b.number >= 0 && a.number != b.number) continue;
                // The more confident text survives and grows over the other's box, so no covered
                // area is lost. On equal confidence the object whose turn it is survives.
                if (b.confidence > a.confidence) {
                    b.rect.union_rect(a.rect, false);
                    mark(a);
                    break;
                }
                a.rect.union_rect(b.rect, false);
                mark(b);
                continue;
            }
            // Exactly one of the pair is text here, and confidence plays no part.
            if (text_a != text_b) {
                if (text_a) {
                    mark(a);
                    break;
                }
                if (ta != 1) {
                    mark(b);
                    continue;
                }
                // A type 1 object marks nothing and ends its scan; the text is left to its own
                // turn, where the branch above can mark it.
                break;
            }
            if ((is_table(ta) && tb == 1) || (is_table(tb) && ta == 1)) {
                const Rect& table = is_table(ta) ? a.rect : b.rect;
                const Rect& figure = is_table(ta) ? b.rect : a.rect;
                const float at = area(table);
                const float af = area(figure);
                const float iw = std::min(table.right, figure.right) - std::max(table.left, figure.left);
                const float ih = std::min(table.bottom, figure.bottom) - std::max(table.top, figure.top);
                const float inter = table.intersect(figure, 0.0f) && iw > 0.0f && ih > 0.0f ? iw * ih : 0.0f;
                // Both stay unless the overlap reaches 75% of each. A 100 by 60 figure inside a
                // 100 by 100 table fills only 60% of the table, so both remain; at 100 by 80 the
                // confidence test below decides.
                if (at > 0.0f && af > 0.0f && inter > 0.0f && !(inter >= 0.75f * at && inter >= 0.75f * af)) continue;
            }
            if (b.confidence > a.confidence) {
                mark(a);
                break;
            }
            mark(b);
        }
    }
    detections.erase(
        std::remove_if(detections.begin(), detections.end(), [](const Object& o) { return !o.rect.is_valid(); }),
        detections.end());
}

}  // namespace

void QELAlgorithm::object_unique(std::vector<Object>& detections) { object_unique_impl(detections, false); }

void QELAlgorithm::object_unique_preserving_image_text_layers(std::vector<Object>& detections) {
    object_unique_impl(detections, true);
}

void QELAlgorithm::object_scale(std::vector<Object>& detections, float factor) {
    for (auto& d : detections) d.rect.scale(factor);
}

namespace {

// Where a text block turned by one angle starts: the place of its first line when every line
// is turned by that angle.
std::optional<olvan::common::TurnedPlace> turned_block_place(const PageObject& block) {
    const olvan::common::TextObject* text = block.get_text();
    if (text == nullptr || text->lines.empty()) return std::nullopt;
    std::optional<olvan::common::TurnedPlace> first = olvan::common::turned_place(text->lines.front());
    if (!first) return std::nullopt;
    for (const auto& line : text->lines) {
        // The negated comparison also refuses a NaN angle.
        if (!(std::fabs(line.angle - first->angle) <= olvan::common::kAngleTolerance)) return std::nullopt;
    }
    return first;
}

}  // namespace

void QELAlgorithm::sort_pageobject(std::vector<PageObject>& objects, bool horizontal) {
    // Blocks turned by one angle read by their baselines in the turned frame: their boxes
    // overlap on the page, and by the boxes the lines of a paragraph turned clockwise read from
    // the last up.
    std::vector<std::optional<olvan::common::TurnedPlace>> places;
    places.reserve(objects.size());
    for (const PageObject& block : objects) places.push_back(turned_block_place(block));
    // Indices are sorted instead of blocks, so `places` keeps matching `objects` while the
    // comparison runs.
    std::vector<std::size_t> order(objects.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Same-row (or same-column) tests make this relation non-transitive: the safe sort keeps any
    // input within bounds.
    olvan::common::safe_stable_sort(order, [&objects, &places, horizontal](std::size_t ia, std::size_t ib) {
        // An empty result means the turned frame cannot rank this pair, and the boxes decide.
        if (const std::optional<bool> turned = olvan::common::turned_read_before(places[ia], places[ib])) {
            return *turned;
        }
        const PageObject& a = objects[ia];
        const PageObject& b = objects[ib];
        if (horizontal) {
            if (is_same_line(a.rect, b.rect, true)) return a.rect.left < b.rect.left;
            return a.rect.top < b.rect.top;
        }
        // In the vertical case columns run from right to left, each read from top to bottom.
        if (is_same_line(a.rect, b.rect, false)) return a.rect.top < b.rect.top;
        return a.rect.left > b.rect.left;
    });
    std::vector<PageObject> sorted;
    sorted.reserve(objects.size());
    // Each index occurs once in `order`, so no block is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(objects[i]));
    objects = std::move(sorted);
}

// The first loop finds the root and the second points every visited node straight at it. With
// links 1 to 2 to 3, find(1) returns 3 and leaves both 1 and 2 linked to 3. `x` must be a valid
// index into `parent`.
std::size_t QELAlgorithm::DisjointSet::find(std::size_t x) {
    std::size_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        const std::size_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

void QELAlgorithm::DisjointSet::join(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    // The root of b's set becomes the root of the union; joining two members of one set changes
    // nothing.
    if (ra != rb) parent[ra] = rb;
}

}  // namespace quarnel::utils
