// A recognised table laid out in its column: its distance from the object above, cell boxes
// inset by one point, every cell paragraph laid out and aligned inside its cell, and a
// consensus of alignment between the body cells of one column.

#include "tables/table_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "layout/algorithm.h"
#include "layout/align_utils.h"
#include "model/analysis_steps.h"
#include "model/safe_sort.h"
#include "paragraphs/text_parser.h"
#include "tables/table_parser.h"

namespace quarnel::utils {

std::size_t resolve_docx_visual_line_count(const olvan::common::TextObject& text) {
    // A recognised paragraph whose source lines were joined into one text line still shows as
    // many lines as it has distinct recognised lines.
    std::set<uint64_t> ids;
    std::size_t lf = 0, cr = 0;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (span.ocr_line_id != 0) ids.insert(span.ocr_line_id);
            for (const auto& c : span.chars) {
                if (c.unicode == 10) ++lf;
                if (c.unicode == 13) ++cr;
            }
        }
    }
    const std::size_t base = text.lines.empty() ? 1 : text.lines.size();
    return std::max(ids.size(), base + std::max(lf, cr));
}

}  // namespace quarnel::utils

namespace quarnel::core {

using olvan::common::AlignmentType;
using olvan::common::LayoutNeeds;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using quarnel::utils::QELAlgorithm;

namespace {

struct CellAlignmentGroupKey {
    int32_t start_col = 0;
    int32_t end_col = 0;
    int32_t multi_line = 0;
    bool operator<(const CellAlignmentGroupKey& o) const {
        return std::tie(start_col, end_col, multi_line) < std::tie(o.start_col, o.end_col, o.multi_line);
    }
};

// Paragraph order inside a cell: side by side on one line left to right, else top to bottom;
// paragraphs without a valid box last.
bool paragraph_before(const TextObject& a, const TextObject& b) {
    if (!a.rect.is_valid()) return false;
    if (!b.rect.is_valid()) return true;
    if (QELAlgorithm::is_same_line(a.rect, b.rect, true)) return a.rect.left < b.rect.left;
    return a.rect.top < b.rect.top;
}

void sort_cell_text_objects(std::vector<TextObject>& texts) {
    // The same-line test is not a strict weak order: the safe stable sort stays in bounds.
    olvan::common::safe_stable_sort(texts, paragraph_before);
}

// A single-row paragraph's distances from its cell; one that hugs the right edge while far
// from the left is right-aligned.
void apply_cell_distance_rule(const Rect& cell, TextObject& p) {
    const float w = cell.right - cell.left;
    if (!(w > 0.0f)) return;
    const float lg = p.rect.left - cell.left;
    const float rg = cell.right - p.rect.right;
    p.left_indent = std::max(lg, 0.0f);
    p.right_indent = std::max(rg, 0.0f);
    if (lg > 0.0f && p.right_indent < 0.2f * w && 2.0f * p.right_indent < p.left_indent) {
        p.horizontal_alignment = olvan::common::kAlignRight;
    }
}

}  // namespace

void TableParser::process_layout(const Rect& column, float previous_bottom, const LayoutNeeds& needs,
                                 TableObject* table) {
    if (table == nullptr) return;
    TableObject& t = *table;
    t.space_before = std::max(0.0f, t.rect.top - previous_bottom);
    t.left_indent = t.rect.left - column.left;
    if (t.cell_texts.size() < t.cell_positions.size()) t.cell_texts.resize(t.cell_positions.size());

    const olvan::common::AnalysisSteps* steps = needs.steps;
    if (steps != nullptr) steps->prepare_table_cells(t);

    // Cell boxes are inset once; a second layout of the same table works in the same boxes.
    const bool inset = !t.cell_boxes_inset;
    t.cell_boxes_inset = true;

    std::map<CellAlignmentGroupKey, std::map<AlignmentType, int32_t>> votes;
    std::map<CellAlignmentGroupKey, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < t.cell_positions.size(); ++i) {
        const auto& pos = t.cell_positions[i].first;
        Rect& stored = t.cell_positions[i].second;
        if (inset) stored = Rect(stored.left + 1.0f, stored.top + 1.0f, stored.right - 1.0f, stored.bottom - 1.0f);
        const Rect cell = stored;
        const Rect outer(cell.left - 1.0f, cell.top - 1.0f, cell.right + 1.0f, cell.bottom + 1.0f);
        std::vector<TextObject>& texts = t.cell_texts[i];

        sort_cell_text_objects(texts);
        float prev = cell.top;
        for (TextObject& p : texts) {
            TextParser::process_layout(cell, prev, needs, &p, true);
            prev = p.rect.bottom;
            if (TextParser::is_single_visual_row(p)) apply_cell_distance_rule(cell, p);
        }

        const bool upright = steps != nullptr && steps->arrange_cell_texts(pos, outer, texts);

        Rect content;
        for (const TextObject& p : texts) {
            if (!p.lines.empty()) content.union_rect(p.rect, false);
        }
        if (content.is_valid() && content.height() < cell.height()) {
            const AlignmentType v = quarnel::utils::compute_vertical_alignment(cell, content);
            if (v != olvan::common::kAlignNone) {
                for (TextObject& p : texts) p.vertical_alignment = v;
            }
        }

        const bool header = t.rows >= 2 && pos.start_row == 1;
        if (texts.empty() || upright || header) continue;
        CellAlignmentGroupKey key{pos.start_col, pos.end_col, 0};
        for (const TextObject& p : texts) {
            if (quarnel::utils::resolve_docx_visual_line_count(p) >= 2) key.multi_line = 1;
        }
        int32_t voters = 0;
        bool agree = true;
        AlignmentType a = olvan::common::kAlignNone;
        for (const TextObject& p : texts) {
            if (p.alignment_evidence_flag) continue;
            if (voters == 0) {
                a = p.horizontal_alignment;
            } else if (p.horizontal_alignment != a) {
                agree = false;
            }
            ++voters;
        }
        if (voters == 0 || !agree) continue;
        votes[key][a] += t.rows == 1 ? voters : 1;
        members[key].push_back(i);
    }

    for (const auto& [key, counts] : votes) {
        int32_t total = 0, best_count = 0, second = 0;
        AlignmentType best = olvan::common::kAlignNone;
        bool have_best = false;
        for (const auto& [alignment, count] : counts) {
            total += count;
            if (!have_best || count > best_count) {
                if (have_best) second = std::max(second, best_count);
                best = alignment;
                best_count = count;
                have_best = true;
            } else {
                second = std::max(second, count);
            }
        }
        if (best_count < 2 || best_count <= second || total <= 0 ||
            static_cast<float>(best_count) / static_cast<float>(total) < 0.6f) {
            continue;
        }
        for (std::size_t i : members[key]) {
            const Rect& cell = t.cell_positions[i].second;
            for (TextObject& p : t.cell_texts[i]) {
                p.horizontal_alignment = best;
                if (TextParser::is_single_visual_row(p)) apply_cell_distance_rule(cell, p);
            }
        }
    }
}

}  // namespace quarnel::core
