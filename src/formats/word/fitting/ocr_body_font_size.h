#pragma once
// One body size for the recognised text of a whole Word document: every plain body line of
// every page is measured (the extent of its source lines across the baseline, the size its
// width and the block's line pitch allow), lines of about the same height are banded, bands of
// about the same size grouped, and each group written in one half-point size. The sizes chosen
// go to the document's size record, which the fitting of each block holds its lines to.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "fonts/fitting/ocr_body_size.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "model/page_model.h"

namespace font {

// One plain recognised body line.
struct BodyLineRef {
    olvan::common::TextLine* line = nullptr;
    float normal_extent = 0.0f;            // median extent of its source lines across the baseline
    float font_size = 0.0f;                // the size the line proposes (> 0 in a stored record)
    float width_size = 0.0f;               // size at which its natural width fills its box; 0: none
    float height_cap = 0.0f;               // largest size the block's line pitch allows; 0: none
    float natural_width_per_point = 0.0f;  // natural width divided by its median run size; 0: none
    int32_t glyph_weight = 0;              // non-NUL chars of its recognised runs
    int32_t page_index = 0;
};

// Line pitch of a block of two or more lines (the caller's layout measure).
using BlockLineAdvance = std::function<float(const olvan::common::TextObject&)>;

struct OcrBodyLineContext {
    std::unordered_set<const olvan::common::TextObject*> visited;
    const OcrLineExtentMap* normal_extents = nullptr;
    const OcrLineAxisMap* axes = nullptr;
    BlockLineAdvance line_advance;
    std::vector<BodyLineRef> lines;
};

// Word width of the line's runs in `face` at `size` (their own size when `size` is not usable);
// 0 without runs, -1 when a run cannot be measured.
double docx_ocr_line_natural_width(const olvan::common::TextLine& line, const olvan::common::FontInfo& face,
                                   float size);

// Appends one record per plain recognised body line of `block` (each block once).
void collect_ocr_body_line_refs(OcrBodyLineContext& context, olvan::common::TextObject& block, int32_t page_index);

// The banding and size decision over collected records: the size of each record's group (0
// when its group has none), in record order.
std::vector<float> resolve_ocr_body_group_sizes(const std::vector<BodyLineRef>& lines);

// The document-wide pass; true when a run changed. `record` (may be null) receives the sizes
// chosen.
bool unify_docx_ocr_body_fontsize_by_height(std::vector<olvan::common::Page>& pages, const OcrLineAxisMap& axes,
                                            const OcrLineExtentMap& normal_extents,
                                            const BlockLineAdvance& line_advance,
                                            OcrDocumentSizeRecord* record = nullptr);

}  // namespace font
