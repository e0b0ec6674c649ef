// Recording a replacement of outputs by one new output, and checking that the new output keeps
// the stacking order the replaced ones had against every other object it overlaps.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/word/format/docx_ownership.h"

namespace quarnel::conversion::docx {

namespace {

// Finding one of these strings in a replacement's `reasons` clears its `order_exact`.
constexpr const char* kReasonPredictionIncomplete = "replacement-barrier-prediction-incomplete";
constexpr const char* kReasonInterleaving = "replacement-layer-interleaving";
constexpr const char* kReasonOrderUnproven = "replacement-layer-order-unproven";
constexpr const char* kReasonOrderChanged = "replacement-layer-order-changed";
constexpr const char* kReasonSupportExpanded = "replacement-layer-support-expanded-unproven";

// Vertical coordinates grow downwards here. The comparisons are strict, so a box of zero width or
// height counts as invalid.
bool rect_valid(const SourceOutputRect& r) { return r.left < r.right && r.top < r.bottom; }

// Positive-area overlap; boxes sharing only an edge do not overlap.
bool rects_overlap(const SourceOutputRect& a, const SourceOutputRect& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// Turns a plane into a height for comparing: planes 1, 2 and 3 give 0, 1 and 2, back to front.
// Another value gives -1, which the caller takes as no order.
int plane_rank(uint8_t plane) {
    switch (plane) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return -1;
    }
}

// True when `a` lies above `b`; nothing when the two facts cannot be ordered for certain.
std::optional<bool> compare_word_layers(const WordLayerFact& a, const WordLayerFact& b) {
    if (!a.scope_known || !b.scope_known || !a.container_known || !b.container_known || !a.plane_known ||
        !b.plane_known) {
        return std::nullopt;
    }
    if (a.scope == 0 || a.scope != b.scope) return std::nullopt;
    const int ra = plane_rank(a.plane);
    const int rb = plane_rank(b.plane);
    if (ra < 0 || rb < 0) return std::nullopt;
    // Different planes settle the order before z is looked at: plane 3 with z 1 lies above plane 1
    // with z 900.
    if (ra != rb) return ra > rb;
    if (!a.z_domain_known || !b.z_domain_known || !a.z_known || !b.z_known) return std::nullopt;
    // Two z values can be compared only inside one shared domain, and domains 0 and 3 are refused
    // even when both sides have them.
    if (a.z_domain == 0 || a.z_domain == 3 || a.z_domain != b.z_domain) return std::nullopt;
    if (a.z == b.z) return std::nullopt;
    return a.z > b.z;
}

// Finds on which side of the external object the replaced outputs lay, then demands the same side
// of the replacement. The same reason may be added several times; the caller removes duplicates.
void validate_replacement_against_external_barrier(const WordAnchorBarrierRecord& replacement,
                                                   const std::vector<WordAnchorBarrierPredictionRecord>& replaced,
                                                   const WordLayerFact& external_layer,
                                                   const SourceOutputRect& external_rect,
                                                   std::vector<std::string>& reasons) {
    if (!rect_valid(replacement.rect) || !rect_valid(external_rect) ||
        !rects_overlap(replacement.rect, external_rect)) {
        return;
    }
    bool touched = false;
    std::optional<bool> remembered;
    for (const WordAnchorBarrierPredictionRecord& old : replaced) {
        // A replaced output that did not overlap the external object had no visible order against
        // it, so it sets no condition.
        if (!rect_valid(old.rect) || !rects_overlap(old.rect, external_rect)) continue;
        touched = true;
        const std::optional<bool> above = compare_word_layers(old.layer, external_layer);
        if (!above) {
            reasons.emplace_back(kReasonOrderUnproven);
        } else if (!remembered) {
            // The first order that can be told becomes the one to match. With the external object
            // at z 7, replaced outputs at z 5 and z 9 give false, then true: no single layer can
            // stand for both.
            remembered = above;
        } else if (*remembered != *above) {
            reasons.emplace_back(kReasonInterleaving);
        }
    }
    // The new box can cover what no old one did: outputs at 0..10 and 20..30 replaced by one box
    // 0..30 now cover an object at 12..18, and there is no earlier order to compare with.
    if (!touched) {
        reasons.emplace_back(kReasonSupportExpanded);
        return;
    }
    const std::optional<bool> now = compare_word_layers(replacement.layer, external_layer);
    // `remembered` is still empty when none of the overlapping old outputs could be ordered, so
    // the replacement stays unproven even if its own layer compares well.
    if (remembered && now) {
        if (*remembered != *now) reasons.emplace_back(kReasonOrderChanged);
    } else {
        reasons.emplace_back(kReasonOrderUnproven);
    }
}

}  // namespace

void record_source_output_replacement(SourcePageOutputOwnershipState* state,
                                      SourceOutputReplacementTransaction transaction) {
    if (state == nullptr || !state->enabled || transaction.id.empty() || transaction.replacement_token == 0 ||
        transaction.replaced_tokens.empty()) {
        return;
    }
    auto& tokens = transaction.replaced_tokens;
    // The binary search below needs sorted tokens, and the count check needs them distinct: {7, 3,
    // 7} becomes {3, 7}.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());

    std::vector<WordAnchorBarrierPredictionRecord> replaced;
    std::vector<WordAnchorBarrierPredictionRecord> kept;
    for (WordAnchorBarrierPredictionRecord& p : state->anchor_predictions) {
        if (std::binary_search(tokens.begin(), tokens.end(), p.token)) {
            // Moving leaves hollow records in the state's vector, which is overwritten with `kept`
            // at the end.
            replaced.push_back(std::move(p));
        } else {
            kept.push_back(std::move(p));
        }
    }

    WordAnchorBarrierPredictionRecord n;
    n.token = transaction.replacement_token;
    n.page_number = state->page_number;
    n.kind = transaction.replacement_form == 0   ? kAnchorDrawingPathGroup
             : transaction.replacement_form == 1 ? kAnchorDrawingGroup
                                                 : kAnchorPicture;
    n.layer.scope = 1;
    n.layer.container = kContainerDrawingLayer;
    n.layer.z_domain = 1;
    n.layer.plane = word_layer_plane_from_behind_text(transaction.behind_text);
    n.layer.z = transaction.z;
    n.layer.scope_known = n.layer.container_known = n.layer.z_domain_known = n.layer.plane_known = n.layer.z_known =
        true;
    n.rect = transaction.rect;
    n.rect_known = true;
    n.id = "replacement-" + transaction.id;
    n.rect_exact = rect_valid(transaction.rect);
    // A token without a prediction makes the counts differ, for example three tokens but two
    // records found.
    const bool all_predicted = !replaced.empty() && replaced.size() == tokens.size();
    n.order_exact =
        all_predicted && std::all_of(replaced.begin(), replaced.end(),
                                     [](const WordAnchorBarrierPredictionRecord& p) { return p.order_exact; });
    // Doubts about the replaced outputs carry over, so replacing them cannot make an uncertain
    // order look exact.
    for (const WordAnchorBarrierPredictionRecord& p : replaced) {
        n.reasons.insert(n.reasons.end(), p.reasons.begin(), p.reasons.end());
    }
    if (!all_predicted) n.reasons.emplace_back(kReasonPredictionIncomplete);

    for (const WordAnchorBarrierPredictionRecord& other : kept) {
        if (other.layer.scope != 1 || !other.rect_known) continue;
        // `n` is read while its own `reasons` grows; this works because the check reads only the
        // layer and box of `n`.
        validate_replacement_against_external_barrier(n, replaced, other.layer, other.rect, n.reasons);
    }
    for (const WordDocumentContentBarrierRecord& content : state->document_content) {
        if (content.page_number != state->page_number) continue;
        validate_replacement_against_external_barrier(n, replaced, content.layer, content.rect, n.reasons);
    }
    std::sort(n.reasons.begin(), n.reasons.end());
    n.reasons.erase(std::unique(n.reasons.begin(), n.reasons.end()), n.reasons.end());
    n.order_exact = n.order_exact && n.reasons.empty();

    // `n` joins the list after the checks, so it is not compared with itself, and `transaction` is
    // moved last because its fields are read above.
    kept.push_back(std::move(n));
    state->anchor_predictions = std::move(kept);
    state->replacements.push_back(std::move(transaction));
}

}  // namespace quarnel::conversion::docx
