// The table parse driver: one table region of a page becomes a table object on the page, or
// gives its text back to the page.

#include "tables/table_parser.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "model/safe_sort.h"
#include "utils/logger.h"

namespace quarnel::core {

using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;
using quarnel::utils::QELAlgorithm;
using quarnel::utils::QelCVUtils;

namespace {

// Longer side of the raster the model route analyses.
constexpr float kModelRasterSide = 1536.0f;

// Moves the images lying on the table (within 2 points of its box) into it, smallest first.
// An image that covers the whole table (a backdrop) or that must stay on the page stays.
void take_table_images(TableObject& table, std::vector<ImageObject>& images) {
    Rect reach(table.rect.left - 2.0f, table.rect.top - 2.0f, table.rect.right + 2.0f, table.rect.bottom + 2.0f);
    reach.left = std::max(reach.left, 0.0f);
    reach.top = std::max(reach.top, 0.0f);
    auto inside = [](const Rect& outer, const Rect& inner) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    };
    for (auto it = images.begin(); it != images.end();) {
        // `extra_flag` marks an image that must stay on the page.
        if (it->extra_flag || !inside(reach, it->rect) || inside(it->rect, table.rect)) {
            ++it;
            continue;
        }
        table.images.push_back(std::move(*it));
        it = images.erase(it);
    }
    olvan::common::safe_stable_sort(table.images.begin(), table.images.end(),
                                    [](const ImageObject& a, const ImageObject& b) {
                                        return a.rect.width() * a.rect.height() < b.rect.width() * b.rect.height();
                                    });
}

}  // namespace

void TableParser::give_back_spans(Page& page, std::vector<TextSpan>& spans) {
    page.spans.insert(page.spans.end(), std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end()));
}

cv::Mat TableParser::analysis_image_for_route(Page& page, bool model_route, float& scale) {
    scale = 1.0f;
    if (!model_route) {
        QelCVUtils::ensure_table_rule_image(page);
        return QelCVUtils::image_object_to_mat_view(page.table_rule_image);
    }
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
    const float longer = std::max(page.width, page.height);
    if (view.empty() || !(longer > 0.0f) || !std::isfinite(longer)) return {};
    scale = kModelRasterSide / longer;
    const int width = std::max(1L, std::lroundf(page.width * scale));
    const int height = std::max(1L, std::lroundf(page.height * scale));
    if (view.cols == width && view.rows == height) return view;
    cv::Mat resized;
    cv::resize(view, resized, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return resized;
}

bool TableParser::parse(const Object& region, const quarnel::base::TableParseOptions& options, Page& page,
                        std::vector<TextSpan>& spans, HostTableRequest ai_table, HostTableResult ai_table_result,
                        const std::string& temp_dir, const std::vector<Object>* detections,
                        const TablePathConsumer& on_consumed) {
    auto give_up = [&]() {
        give_back_spans(page, spans);
        spans.clear();
        return true;
    };

    // 1-3. Route, analysis image and recognition.
    bool model_route = region.confidence < 1.0f && options.enable_ai_table;
    float scale = 1.0f;
    cv::Mat image = analysis_image_for_route(page, model_route, scale);
    Object query = static_cast<const Object&>(region);
    if (!model_route) {
        if (query.confidence < 1.0f) query.confidence = 1.0f;
        ai_table = nullptr;
        ai_table_result = nullptr;
    }
    TablePredictionResult predicted =
        table_predict(query, image, spans, ai_table, ai_table_result, temp_dir, &page.paths.line_segments, scale);

    // 4. One retry on the rule-based route.
    if (model_route && predicted.status != TableRecognitionStatus::usable) {
        query.confidence = 1.0f;
        query.type = olvan::common::kStandardTable;
        image = analysis_image_for_route(page, false, scale);
        predicted = table_predict(query, image, spans, nullptr, nullptr, temp_dir, &page.paths.line_segments, 1.0f);
        model_route = false;
    }
    const bool ocr_model = options.enable_ocr && model_route;

    // 5. Acceptance.
    if (predicted.status != TableRecognitionStatus::usable || !predicted.table.rect.is_valid()) return give_up();
    if (grid_runs_through_words(predicted.table, spans)) {
        log_debug("Discarded a ruled grid whose column rules run through words: rows={}, cols={}", predicted.table.rows,
                  predicted.table.cols);
        return give_up();
    }
    TableObject table = std::move(predicted.table);

    // 6. Captions above the table and its top edge.
    TableCaptionState captions;
    if (detections) captions.captions = collect_table_caption_rects(table, region, detections);
    captions.caption_y = table.rect.top;
    if (model_route) {
        if (!is_table_structure_consistent(table, {})) {
            log_debug("Discarded invalid AI table result without modification: rows={}, cols={}, cells={}", table.rows,
                      table.cols, table.cell_positions.size());
            return give_up();
        }
        fix_table_top_and_captions(table, page.paths.line_segments, spans, true, captions);
    } else {
        fix_table_top_and_captions(table, page.paths.line_segments, spans, false, captions);
        // 7. Grid clean-up by the page's ruling lines.
        clip_first_column_overlaps(table);
        split_table_rows_by_path_lines(table, page.paths.line_segments, spans);
        split_table_columns_by_path_lines(table, page.paths.line_segments, spans);
        const std::size_t removed = QELAlgorithm::remove_invalid_table_cells(table);
        if (removed > 0) {
            log_debug("Discarded invalid table cells: rows={}, cols={}, removed={}", table.rows, table.cols, removed);
        }
        if (!is_table_structure_consistent(table, spans)) {
            log_debug("Discarded inconsistent table result: rows={}, cols={}", table.rows, table.cols);
            return give_up();
        }
        // The ruling lines may have added the columns of squared paper under the text.
        if (grid_runs_through_words(table, spans)) {
            log_debug("Discarded a ruled grid whose column rules run through words: rows={}, cols={}", table.rows,
                      table.cols);
            return give_up();
        }
    }

    // 8. Caption text leaves the region's spans.
    if (!captions.captions.empty()) take_captions_out_of_spans(spans, captions, page.spans);

    // 9. Unit grid.
    table.build_physical_cells();

    // 10. Cell texts and colours, spans cut at the cell edges of the grid as it is now.
    {
        const TableObject grid = table;
        split_spans_at_cell_edges(spans, grid);
    }
    fill_table_cells(table, spans, page, ocr_model, on_consumed);

    // 11. Images on the table.
    take_table_images(table, page.images);

    // 12. Text no cell took joins the cell it mostly lies in, or goes back to the page.
    place_leftover_table_spans(table, spans, page);

    // 13. Caption text that reached the first row's cells.
    if (!captions.captions.empty() && !table.cell_positions.empty() &&
        table.cell_texts.size() == table.cell_positions.size()) {
        take_captions_out_of_first_row(table, captions, page.spans);
    }

    // 14. Numbers broken over two blocks of one cell.
    for (auto& blocks : table.cell_texts) merge_split_numeric_tail_fragments(&blocks);

    // 15. Spreadsheet rows: stacked lines of a row become rows; a scanned grid is mended.
    if (options.spreadsheet_rows && !model_route) {
        if (!is_colour_coded_table(table)) split_stacked_table_rows(table);
        table.build_physical_cells();
        if (page.needs_ocr) {
            const cv::Mat raster = QelCVUtils::image_object_to_mat_view(page.page_image);
            if (repair_small_scan_table_grid_anomalies(table, raster, page.image_scale)) table.build_physical_cells();
        }
    }

    // 16. Borders, styles and backgrounds from the page's paths.
    if (ocr_model || page.needs_ocr) {
        QELAlgorithm::restore_recognized_table_borders(table);
    } else {
        match_table_cell_style(table, page.paths.line_segments, on_consumed);
        match_filled_table_cell_borders(table, page.paths.shapes, on_consumed);
        match_stroked_composite_table_borders(table, page.paths.shapes, on_consumed);
        const bool none_drawn =
            std::all_of(table.physical_cell_borders.begin(), table.physical_cell_borders.end(), [](const auto& record) {
                return !record.left.is_drawn() && !record.right.is_drawn() && !record.top.is_drawn() &&
                       !record.bottom.is_drawn() && !record.tl2br.is_drawn() && !record.tr2bl.is_drawn();
            });
        if (none_drawn) table.physical_cell_borders.clear();
        match_table_cell_background(table, page.paths.shapes, on_consumed);
    }
    remove_overlapping_line_and_points(table, page.paths.line_segments, page.paths.shapes, on_consumed);

    // 17. The table joins the page.
    PageObject object(region.type, table.rect, region.confidence, -1);
    if (TableObject* content = object.get_table()) {
        *content = std::move(table);
        page.objects.push_back(std::move(object));
    }
    return true;
}

}  // namespace quarnel::core
