// Cell texts of a recognised table: spans cut at cell edges, text blocks per cell with their
// underlines, highlights and links, cell background colours, and the spans no cell took.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "fonts/fitting/resolved_font_plan.h"
#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "paragraphs/page_layout.h"
#include "tables/table_parser.h"
#include "tables/table_parser_cells_internal.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Color;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::utils::QELAlgorithm;
using quarnel::utils::QelCVUtils;

namespace {

// Reference point of a char: its box centre, the left edge for a space.
float reference_x(const Char& c) { return c.unicode == 0x20 ? c.box.left : c.box.center_x(); }

int cell_of(const TableObject& grid, float x, float y) {
    for (std::size_t i = 0; i < grid.cell_positions.size(); ++i) {
        if (grid.cell_positions[i].second.contains(x, y)) return static_cast<int>(i);
    }
    return -1;
}

// The cell of each char of `span`. On an upright line a word goes whole to the cell that holds
// its centre: a column edge the grid draws through a word (a two-digit day of a calendar whose
// single digits are set flush right) does not tear it into two cells. The glyphs of a word
// touch or sit closer than a fifth of the size; a blank keeps its own cell.
std::vector<int> cells_of_chars(const TableObject& grid, const TextSpan& span) {
    std::vector<int> cells;
    cells.reserve(span.chars.size());
    for (const Char& c : span.chars) cells.push_back(cell_of(grid, reference_x(c), c.box.center_y()));
    if (span.direction == 2 || !(std::fabs(span.angle) < olvan::common::kAngleTolerance)) return cells;
    const float gap = 0.2f * span.style.font_size;
    const auto blank = [](const Char& c) { return c.unicode == 0x20 || c.unicode == 0x09 || c.unicode == 0xA0; };
    std::size_t first = 0;
    const auto close_word = [&](std::size_t end) {
        if (end < first + 2) return;
        const Char& a = span.chars[first];
        const Char& b = span.chars[end - 1];
        const int cell = cell_of(grid, (a.box.left + b.box.right) / 2.0f, a.box.center_y());
        if (cell >= 0)
            std::fill(cells.begin() + static_cast<std::ptrdiff_t>(first),
                      cells.begin() + static_cast<std::ptrdiff_t>(end), cell);
    };
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        const Char& c = span.chars[i];
        if (blank(c) || !c.box.is_valid()) {
            close_word(i);
            first = i + 1;
        } else if (i > first && !(c.box.left - span.chars[i - 1].box.right <= gap)) {
            close_word(i);
            first = i;
        }
    }
    close_word(span.chars.size());
    return cells;
}

// A piece of `span` made of the chars [first, last): every field of the span, the leading tab
// only on the first piece, each overlay with the piece that covers its centre (else the
// nearest).
TextSpan span_piece(const TextSpan& span, std::size_t first, std::size_t last, bool leading) {
    TextSpan piece = span;
    piece.text.clear();
    piece.bbox = Rect();
    piece.overlays.clear();
    piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(first),
                       span.chars.begin() + static_cast<std::ptrdiff_t>(last));
    piece.is_tab = leading && span.is_tab;
    if (!leading) piece.tab_count = 0;
    piece.cleanup();
    piece.rebuild_text();
    return piece;
}

void give_overlays(const TextSpan& span, std::vector<TextSpan>& pieces) {
    for (const auto& overlay : span.overlays) {
        const float cx = overlay.overlay_rect.center_x();
        std::size_t target = 0;
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Rect& b = pieces[k].bbox;
            const float distance = std::max({b.left - cx, cx - b.right, 0.0f});
            if (distance < best) {
                best = distance;
                target = k;
            }
        }
        if (!pieces.empty()) pieces[target].overlays.push_back(overlay);
    }
}

// Two consecutive spans of a line farther apart than 1.2 times the right one's font size.
bool has_wide_gap(const TextLine& line) {
    for (std::size_t i = 1; i < line.spans.size(); ++i) {
        const TextSpan& left = line.spans[i - 1];
        const TextSpan& right = line.spans[i];
        if (right.bbox.left - left.bbox.right >= 1.2f * right.style.font_size) return true;
    }
    return false;
}

// ---- Paragraph boxes of a cell's lines ----
// The lines are cut into bands and columns wherever the gap between them exceeds the cell's
// usual line gap (recursively, bands first), and every band is cut into paragraphs where a line
// starts indented or the line before it ends short of the cell's text width.

int usual_line_gap(const std::vector<Rect>& boxes) {
    if (boxes.size() < 2) return 9;
    std::vector<Rect> sorted = boxes;
    std::sort(sorted.begin(), sorted.end(),
              [](const Rect& a, const Rect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    std::map<int, int> counts;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const float gap = sorted[i].top - sorted[i - 1].bottom;
        if (gap > 0.0f && gap < 1.0e6f) ++counts[static_cast<int>(gap)];
    }
    if (counts.empty()) return 9;
    int best = counts.begin()->first, best_count = 0;
    for (const auto& [gap, count] : counts) {
        if (count > best_count) {
            best = gap;
            best_count = count;
        }
    }
    return std::max(best + 1, 1);
}

// Groups of `items` separated by gaps larger than `gap` along one axis, in ascending order.
std::vector<std::vector<std::size_t>> cut_groups(const std::vector<Rect>& boxes, const std::vector<std::size_t>& items,
                                                 bool along_y, int gap) {
    std::vector<std::size_t> order = items;
    auto lo = [&](std::size_t i) { return along_y ? boxes[i].top : boxes[i].left; };
    auto hi = [&](std::size_t i) { return along_y ? boxes[i].bottom : boxes[i].right; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lo(a) < lo(b); });
    std::vector<std::vector<std::size_t>> groups;
    float reach = 0.0f;
    for (std::size_t i : order) {
        if (groups.empty() || lo(i) - reach > static_cast<float>(gap)) {
            groups.emplace_back();
            reach = hi(i);
        } else {
            reach = std::max(reach, hi(i));
        }
        groups.back().push_back(i);
    }
    // Inside each group keep the lines' own order.
    for (auto& g : groups) std::sort(g.begin(), g.end());
    return groups;
}

// Cuts along one axis; a node that cannot be cut there tries the other axis once before it
// becomes an area.
void xy_cut(const std::vector<Rect>& boxes, const std::vector<std::size_t>& items, bool along_y, int gap, int depth,
            bool other_tried, std::vector<Rect>& areas) {
    const auto groups = cut_groups(boxes, items, along_y, gap);
    if (depth < 64 && groups.size() > 1) {
        for (const auto& g : groups) xy_cut(boxes, g, !along_y, gap, depth + 1, false, areas);
        return;
    }
    if (depth < 64 && !other_tried) {
        xy_cut(boxes, items, !along_y, gap, depth + 1, true, areas);
        return;
    }
    Rect area;
    for (std::size_t i : items) area.union_rect(boxes[i], false);
    areas.push_back(area);
}

Rect forced_union(const std::vector<Rect>& boxes) {
    if (boxes.empty()) return Rect();
    Rect u = boxes.front();
    for (std::size_t i = 1; i < boxes.size(); ++i) u.union_rect(boxes[i], true);
    return u;
}

std::vector<Rect> cell_paragraph_boxes(const std::vector<TextLine>& lines) {
    std::vector<Rect> boxes;
    boxes.reserve(lines.size());
    for (const TextLine& l : lines) boxes.push_back(l.bbox);
    if (boxes.size() <= 1) return boxes;
    std::vector<std::size_t> all(boxes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<Rect> areas;
    xy_cut(boxes, all, true, usual_line_gap(boxes), 0, false, areas);

    const Rect whole = forced_union(boxes);
    std::vector<Rect> result;
    for (const Rect& area : areas) {
        const float l = whole.is_valid() ? whole.left : area.left;
        const float r = whole.is_valid() ? whole.right : area.right;
        const float indent_limit = l + 0.1f * (r - l);
        const float short_limit = r - 0.05f * (r - l);
        std::vector<std::vector<Rect>> paragraphs(1);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (!area.contain_rect(boxes[i])) continue;
            if (!paragraphs.back().empty() &&
                (boxes[i].left > indent_limit || (i > 0 && boxes[i - 1].right < short_limit))) {
                paragraphs.emplace_back();
            }
            paragraphs.back().push_back(boxes[i]);
        }
        for (const auto& p : paragraphs) {
            const Rect u = forced_union(p);
            if (u.is_valid()) result.push_back(u);
        }
    }
    return result;
}

// Background of a cell cut from the page raster; transparent white when nothing can be cut.
Color sample_cell_background(const Page& page, const cv::Mat& raster, const Rect& cell) {
    const Color none{255, 255, 255, 0};
    if (raster.empty()) return none;
    if (page.needs_ocr) {
        const float scale = page.image_scale;
        Rect pixels = cell;
        if (std::isfinite(scale) && scale > 0.0f) pixels.scale(1.0f / scale);
        const cv::Mat crop = QelCVUtils::image_crop(raster, pixels);
        if (crop.empty()) return none;
        Color c = QelCVUtils::sample_scan_cell_background(crop);
        const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        const float luma =
            (0.299f * static_cast<float>(c.r) + 0.587f * static_cast<float>(c.g) + 0.114f * static_cast<float>(c.b)) /
            255.0f;
        // Paper of a scan is no cell colour.
        if (QELAlgorithm::is_near_white(c, 15, 0.9f) || (hi - lo <= 16 && luma >= 0.85f)) c.a = 0;
        return c;
    }
    const cv::Mat crop = QelCVUtils::image_crop(raster, cell);
    if (crop.empty()) return none;
    return QelCVUtils::get_main_color(crop);
}

}  // namespace

void TableParser::split_spans_at_cell_edges(std::vector<TextSpan>& spans, const TableObject& grid) {
    for (std::size_t s = 0; s < spans.size();) {
        const TextSpan& span = spans[s];
        const std::vector<int> cells = cells_of_chars(grid, span);
        int first_cell = -1;
        bool straddles = false;
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            if (!span.chars[i].box.is_valid()) continue;
            const int cell = cells[i];
            if (cell < 0) continue;
            if (first_cell < 0) {
                first_cell = cell;
            } else if (cell != first_cell) {
                straddles = true;
                break;
            }
        }
        if (!straddles) {
            ++s;
            continue;
        }
        std::vector<TextSpan> pieces;
        std::size_t run_start = 0;
        int run_key = 0;
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            const int key = cells[i];
            if (i == 0) {
                run_key = key;
            } else if (key != run_key) {
                pieces.push_back(span_piece(span, run_start, i, pieces.empty()));
                run_start = i;
                run_key = key;
            }
        }
        pieces.push_back(span_piece(span, run_start, span.chars.size(), pieces.empty()));
        give_overlays(span, pieces);
        const std::size_t count = pieces.size();
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(s));
        spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(s), std::make_move_iterator(pieces.begin()),
                     std::make_move_iterator(pieces.end()));
        s += count;
    }
}

void TableParser::fill_table_cells(TableObject& table, std::vector<TextSpan>& spans, Page& page, bool ocr_model,
                                   const TablePathConsumer& on_consumed) {
    cv::Mat raster;
    if (!ocr_model) {
        if (!page.needs_ocr) QelCVUtils::ensure_table_rule_image(page);
        raster = QelCVUtils::image_object_to_mat_view(page.needs_ocr ? page.page_image : page.table_rule_image);
    }
    // Entry i of the cell texts belongs to cell i.
    table.cell_texts.clear();
    table.cell_texts.reserve(table.cell_positions.size());
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const Rect cell = table.cell_positions[i].second;
        std::vector<TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_table(cell, spans);
        const bool wide_gap = std::any_of(lines.begin(), lines.end(), has_wide_gap);
        QELAlgorithm::match_path_stroke_new(lines, page.strokes, page.paths.line_segments, 2.0f, on_consumed);
        QELAlgorithm::parse_shapes_to_text_style(lines, page.fills, page.strokes, page.hyperlinks);

        std::vector<TextObject> blocks;
        if (!lines.empty() && !wide_gap) {
            std::vector<uint8_t> taken(lines.size(), 0);
            for (const Rect& box : cell_paragraph_boxes(lines)) {
                TextObject block;
                block.confidence = 0.0f;
                block.rect = box;
                for (std::size_t k = 0; k < lines.size(); ++k) {
                    if (taken[k] || !box.contain_rect(lines[k].bbox)) continue;
                    taken[k] = 1;
                    TextLine& line = lines[k];
                    for (TextSpan& span : line.spans) span.cleanup();
                    line.cleanup();
                    for (TextSpan& span : line.spans) span.rebuild_text();
                    if (!line.spans.empty()) block.lines.push_back(std::move(line));
                }
                if (!block.lines.empty()) blocks.push_back(std::move(block));
            }
        } else {
            // Columns of text inside one cell: every line keeps its own block.
            for (TextLine& line : lines) {
                TextObject block;
                block.confidence = 0.0f;
                block.rect = line.bbox;
                block.lines.push_back(std::move(line));
                blocks.push_back(std::move(block));
            }
        }
        merge_split_numeric_tail_fragments(&blocks);

        if (i >= table.cell_backgrounds.size()) {
            table.cell_backgrounds.push_back(ocr_model ? Color{255, 255, 255, 0}
                                                       : sample_cell_background(page, raster, cell));
        }
        table.cell_texts.push_back(std::move(blocks));
    }
}

void TableParser::place_leftover_table_spans(TableObject& table, std::vector<TextSpan>& spans, Page& page) {
    if (table.cell_texts.size() < table.cell_positions.size()) table.cell_texts.resize(table.cell_positions.size());
    std::vector<TextSpan> leftover;
    for (TextSpan& span : spans) {
        const Rect& b = span.bbox;
        const float area = b.width() * b.height();
        const bool inside = b.is_valid() && table.rect.contains(b.center_x(), b.center_y()) && area > 0.0f;
        int best = -1;
        float best_area = 0.0f;
        if (inside) {
            for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
                const Rect& c = table.cell_positions[i].second;
                if (!c.intersect(b, 0.0f)) continue;
                const float w = std::min(c.right, b.right) - std::max(c.left, b.left);
                const float h = std::min(c.bottom, b.bottom) - std::max(c.top, b.top);
                const float overlap = w * h;
                if (overlap > best_area) {
                    best_area = overlap;
                    best = static_cast<int>(i);
                }
            }
        }
        if (best < 0 || best_area < 0.5f * area) {
            leftover.push_back(std::move(span));
            continue;
        }
        TextObject block;
        block.confidence = 0.0f;
        block.rect = b;
        TextLine line;
        line.is_horizon = true;
        line.angle = 0.0f;
        line.bbox = b;
        line.spans.push_back(std::move(span));
        block.lines.push_back(std::move(line));
        std::vector<TextObject>& blocks = table.cell_texts[static_cast<std::size_t>(best)];
        bool merged = false;
        for (TextObject& existing : blocks) {
            if (QELAlgorithm::is_same_line(existing.rect, block.rect, true)) {
                existing.merge(&block, false);
                merged = true;
                break;
            }
        }
        if (!merged) blocks.push_back(std::move(block));
    }
    spans.clear();
    page.spans.insert(page.spans.end(), std::make_move_iterator(leftover.begin()),
                      std::make_move_iterator(leftover.end()));
}

}  // namespace quarnel::core
