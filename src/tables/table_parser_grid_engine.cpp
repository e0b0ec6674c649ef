// Engine selection of table recognition: the host's recogniser, the vision library or the
// rule-based recognisers, and the grading of the grid that comes back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/cv_utils.h"
#include "graphics/pdf_path.h"
#include "model/safe_sort.h"
#include "tables/table_parser.h"
#include "tables/table_recognizers.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "vision/ai_json_parser.h"
#include "vision/vistrel_model.h"

namespace quarnel::core {

using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;
using quarnel::utils::QelCVUtils;

namespace {

// Recognises one table region and grades the grid that comes back. A region with confidence below
// 1 goes to the host's two callbacks when both are given, or to the vision library when neither
// is. Other regions go by rules: a region classed as ruled is tried as such first, and falls
// through to the unruled recogniser when that grid fails or leaves a word outside its cells.
// Coordinates are multiplied by the scale to crop the page image, and model output is mapped back
// before it is graded. Callers must read the status, since a table object comes back even when
// nothing was recognised.
struct VerticalPathBand {
    float x = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    int32_t count = 0;
};

// Serves as the starting value and also to throw away a partly filled grid: assigning a fresh
// result drops all rows and cells and puts the region's own rectangle back.
TablePredictionResult fresh_result(const Object& region, TableRecognitionStatus status) {
    TablePredictionResult result;
    result.status = status;
    result.table.type = olvan::common::kStandardTable;
    result.table.rect = region.rect;
    return result;
}

// Writes the crop as a PNG file only the owner can read, created exclusively in `dir`. Returns
// its path, or an empty string when the file could not be written whole (nothing is left).
std::string write_private_table_image(const cv::Mat& crop, const std::string& dir) {
    if (crop.empty() || dir.empty()) return {};
    std::vector<uint8_t> bytes;
    if (!QelCVUtils::encode_image_by_mat(crop, ".png", bytes) || bytes.empty()) return {};
    // The clock only makes a name clash unlikely. If a name is taken, the next attempt adds one,
    // so a start of 1000 tries 1000 to 1015 before giving up. An error other than EEXIST ends the
    // search at once, as another name would not cure it.
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = dir + "/table_" + std::to_string(now + attempt) + ".png";
        const int err = utils::write_private_file(path, bytes);
        if (err == EEXIST) continue;
        if (err != 0) return {};
        return path;
    }
    return {};
}

// Whole-point sizes of a model's rows (columns) scaled by `k`, summing to the table's extent.
void rescale_sizes(std::vector<int32_t>& sizes, double k, float extent) {
    // Only positive sizes take part. Zero or negative entries are neither counted nor changed.
    int64_t n = 0;
    int64_t sum = 0;
    for (int32_t v : sizes) {
        if (v > 0) {
            ++n;
            sum += v;
        }
    }
    if (n == 0 || sum <= 0) return;
    // The total is never less than the number of positive sizes, so that each can keep at least
    // one point.
    const int64_t scaled = std::max<int64_t>(std::llround(k * static_cast<double>(sum)), n);
    int64_t target = scaled;
    if (extent > 0.0f && std::isfinite(extent)) {
        target = std::max<int64_t>(std::llround(extent), n);
        // The table's extent is followed only when it is within one point per entry of the scaled
        // sum. For sizes 10, 10, 10 and k 0.5 the scaled sum is 15: an extent of 17.2 gives a
        // target of 17, while an extent of 40 is ignored and 15 stays.
        if (std::llabs(target - scaled) > n) target = scaled;
    }
    int64_t running = 0;
    int64_t previous = 0;
    int64_t left = n;
    for (int32_t& v : sizes) {
        if (v <= 0) continue;
        --left;
        running += v;
        // Running boundaries are rounded, not single sizes, so rounding errors do not add up. With
        // 10, 10, 10 and a target of 17 the boundaries are 6, 11 and 17, giving sizes 6, 5 and 6.
        int64_t boundary =
            std::llround(static_cast<double>(running) * static_cast<double>(target) / static_cast<double>(sum));
        // The lower bound keeps this size at one or more, and the upper bound leaves one point for
        // each positive size still to come. The range cannot be empty because the target is at
        // least n.
        boundary = std::clamp<int64_t>(boundary, previous + 1, target - left);
        v = static_cast<int32_t>(boundary - previous);
        previous = boundary;
    }
}

// Number of columns the page's vertical rules say the region has (0 when they say nothing).
int32_t path_column_count(const Rect& region, const std::vector<PathObject>* paths) {
    if (!paths || !region.is_valid()) return 0;
    std::vector<VerticalPathBand> bands;
    for (const PathObject& path : *paths) {
        if (path.shape_type != olvan::common::kShapeLine && path.shape_type != olvan::common::kShapeDottedLine)
            continue;
        const std::vector<Point> ends = quarnel::base::PDFPath::get_endpoints_for_line_segment(path);
        if (ends.size() < 2) continue;
        const float width = quarnel::base::PDFPath::get_line_width_for_line_segment(path);
        // The allowed slant grows with the rule's thickness: a width of 2 permits a difference of
        // 4 in x, and a hairline still gets 1.
        const float w = std::max(2.0f * std::max(width, 0.5f), 1.0f);
        // Written as a negated comparison so that a NaN coordinate is skipped as well.
        if (!(std::fabs(ends[0].x - ends[1].x) <= w)) continue;
        const float cx = (ends[0].x + ends[1].x) / 2.0f;
        if (cx < region.left - 2.0f || cx > region.right + 2.0f) continue;
        // The rule is clipped to the region, so a line running past the table counts only for the
        // part inside it.
        const float top = std::max(region.top, std::min(ends[0].y, ends[1].y));
        const float bottom = std::min(region.bottom, std::max(ends[0].y, ends[1].y));
        if (!(top < bottom)) continue;
        bool merged = false;
        for (auto& band : bands) {
            if (std::fabs(band.x - cx) <= 2.0f) {
                // The band's x is a running mean of its members. A band at 100 with one line,
                // joined by a line at 101, moves to 100.5, and later lines are compared with that.
                band.x = (cx + static_cast<float>(band.count) * band.x) / static_cast<float>(band.count + 1);
                band.top = std::min(band.top, top);
                band.bottom = std::max(band.bottom, bottom);
                ++band.count;
                merged = true;
                break;
            }
        }
        if (!merged) bands.push_back({cx, top, bottom, 1});
    }
    std::vector<float> xs;
    for (const auto& band : bands) {
        // Pieces of a broken rule have been joined by now, so it is the whole band, from its
        // topmost to its bottommost point, that must reach 65% of the region's height.
        if (band.bottom - band.top >= 0.65f * region.height()) xs.push_back(band.x);
    }
    olvan::common::safe_stable_sort(xs.begin(), xs.end(), olvan::common::float_key_less);
    // N rules bound N - 1 columns, but only if the outermost two span 70% of the width. In a
    // region 200 wide, rules at 0, 60, 130 and 200 give 3, while rules at 0, 60 and 130 span only
    // 130 and give 0. The sort above is what makes front and back the outermost ones.
    if (xs.size() >= 2 && xs.back() - xs.front() >= 0.7f * region.width()) return static_cast<int32_t>(xs.size()) - 1;
    return 0;
}

// Index of the first cell whose box holds the point, bounds included; -1 when none.
int first_cell_containing(const TableObject& table, float x, float y) {
    // On a border shared by two cells the earlier entry wins, so the answer depends on the order
    // of the cell list.
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        if (table.cell_positions[i].second.contains(x, y)) return static_cast<int>(i);
    }
    return -1;
}

// Some ruled cell holds at least three unruled columns that each have words in three rows.
bool has_hidden_grid(const TableObject& ruled, const TableObject& stream, const std::vector<Rect>& text_boxes) {
    std::map<int, std::map<int32_t, std::set<int32_t>>> marks;  // ruled cell -> column -> rows
    for (const Rect& box : text_boxes) {
        const float cx = (box.left + box.right) / 2.0f;
        const float cy = (box.top + box.bottom) / 2.0f;
        // Each word is located by its centre in both grids, and a word that either grid misses is
        // no evidence.
        const int r = first_cell_containing(ruled, cx, cy);
        const int s = first_cell_containing(stream, cx, cy);
        if (r < 0 || s < 0) continue;
        const auto& p = stream.cell_positions[static_cast<std::size_t>(s)].first;
        // Merged cells of the unruled grid are passed over, since they do not tie a word to a
        // single row and column.
        if (p.start_row != p.end_row || p.start_col != p.end_col) continue;
        if (p.start_col - 1 < 0 || p.start_col - 1 >= stream.cols || p.start_row - 1 < 0 ||
            p.start_row - 1 >= stream.rows) {
            continue;
        }
        // Rows are kept in a set, so several words in one slot count as one row.
        marks[r][p.start_col].insert(p.start_row);
    }
    for (const auto& [cell, columns] : marks) {
        int rich = 0;
        for (const auto& [col, rows] : columns) {
            // If one ruled cell holds words in unruled columns 1, 2 and 3, each on rows 1, 2 and
            // 3, all three columns are rich and the answer is true. With words on rows 1 and 2
            // only, none is.
            if (rows.size() >= 3) ++rich;
        }
        if (rich >= 3) return true;
    }
    return false;
}

}  // namespace

// Guards against losing text: false as soon as one span centred inside the table lies in no cell.
// Spans centred outside the table's rectangle are ignored, so a list without any span inside
// passes.
bool TableParser::table_cells_cover_spans(const TableObject& table, const std::vector<TextSpan>& spans) {
    for (const TextSpan& span : spans) {
        const float cx = (span.bbox.left + span.bbox.right) / 2.0f;
        const float cy = (span.bbox.top + span.bbox.bottom) / 2.0f;
        if (!table.rect.contains(cx, cy)) continue;
        const bool inside = std::any_of(table.cell_positions.begin(), table.cell_positions.end(),
                                        [&](const auto& cell) { return cell.second.contains(cx, cy); });
        if (!inside) return false;
    }
    return true;
}

// A 3 by 4 grid needs exactly 12 cells of one slot each. One cell merged over two slots leaves 11
// and the answer is false. The product is taken in 64 bits so that large row and column counts
// cannot overflow it.
bool TableParser::is_full_unit_grid(const TableObject& table) {
    if (table.rows <= 0 || table.cols <= 0) return false;
    if (static_cast<int64_t>(table.cell_positions.size()) != static_cast<int64_t>(table.rows) * table.cols)
        return false;
    return std::all_of(table.cell_positions.begin(), table.cell_positions.end(), [](const auto& cell) {
        return cell.first.start_row == cell.first.end_row && cell.first.start_col == cell.first.end_col;
    });
}

TableRecognitionStatus TableParser::classify_table_recognition_output(const TableObject& table) {
    // A grid larger than any table we accept counts as incomplete, whatever it holds.
    const bool size_ok = TableObject::grid_size_acceptable(table.rows, table.cols);
    // A usable grid has one height per row and one width per column, so readers can index the
    // sizes by row and column number.
    if (table.rect.is_valid() && table.rows > 0 && table.cols > 0 && size_ok &&
        table.row_heights.size() == static_cast<std::size_t>(table.rows) &&
        table.col_widths.size() == static_cast<std::size_t>(table.cols) && !table.cell_positions.empty()) {
        return TableRecognitionStatus::usable;
    }
    // Any trace of a grid that failed the test above is invalid, for example 3 rows with 2
    // heights. Empty is kept for a table with no rows, columns, sizes or cells.
    if (table.rows != 0 || table.cols != 0 || !table.row_heights.empty() || !table.col_widths.empty()) {
        return TableRecognitionStatus::invalid;
    }
    return table.cell_positions.empty() ? TableRecognitionStatus::empty : TableRecognitionStatus::invalid;
}

void TableParser::normalize_ai_table_geometry(TableObject& table, const Rect& region, float inverse_scale,
                                              bool offset_by_region) {
    // A zero, negative, NaN or infinite factor leaves the table untouched.
    if (!(inverse_scale > 0.0f) || !std::isfinite(inverse_scale)) return;
    const double k = inverse_scale;
    auto map_x = [&](float x) {
        // With the offset, x counts from the crop's edge and region.left is added first; without
        // it, x already includes region.left. For region.left 50 and k 0.5, a crop x of 40 and an
        // offset x of 90 both end at 70.
        const double xp = offset_by_region ? static_cast<double>(x) + region.left : x;
        return static_cast<float>(region.left + (xp - region.left) * k);
    };
    auto map_y = [&](float y) {
        const double yp = offset_by_region ? static_cast<double>(y) + region.top : y;
        return static_cast<float>(region.top + (yp - region.top) * k);
    };
    auto map_rect = [&](Rect& r) {
        r.left = map_x(r.left);
        r.right = map_x(r.right);
        r.top = map_y(r.top);
        r.bottom = map_y(r.bottom);
    };
    if (offset_by_region) map_rect(table.rect);
    for (auto& cell : table.cell_positions) map_rect(cell.second);
    for (auto* lines : {&table.recognized_lines_first, &table.recognized_lines_second}) {
        for (auto& segment : *lines) {
            segment.start = Point{map_x(segment.start.x), map_y(segment.start.y)};
            segment.end = Point{map_x(segment.end.x), map_y(segment.end.y)};
        }
    }
    // Must follow the mapping of the rectangle, because its mapped height and width are the
    // extents the sizes are fitted to.
    rescale_sizes(table.row_heights, k, table.rect.bottom - table.rect.top);
    rescale_sizes(table.col_widths, k, table.rect.right - table.rect.left);
}

TablePredictionResult TableParser::table_predict(const Object& region, const cv::Mat& page_image,
                                                 const std::vector<TextSpan>& spans, HostTableRequest ai_table,
                                                 HostTableResult ai_table_result, const std::string& temp_dir,
                                                 const std::vector<PathObject>* paths, float scale) {
    // An unusable scale falls back to 1, which also keeps the division for the inverse defined.
    const float s = (scale > 0.0f && std::isfinite(scale)) ? scale : 1.0f;
    const Rect crop_rect(region.rect.left * s, region.rect.top * s, region.rect.right * s, region.rect.bottom * s);
    const cv::Mat crop = QelCVUtils::image_crop(page_image, crop_rect);
    const float inverse = 1.0f / s;
    TablePredictionResult result = fresh_result(region, TableRecognitionStatus::empty);

    if (region.confidence < 1.0f) {
        // Model route.
        if (!ai_table && !ai_table_result) {
            ImageObject image;
            image.rect = region.rect;
            QelCVUtils::mat_to_image_object(crop, image, Rect());
            const int code = quarnel::model::VistrelModel::get_instance().table_rec(image, result.table);
            if (code != 0) {
                // Code -200 is reported as an invalid grid, any other non-zero code as a failed
                // run.
                result.status = code == -200 ? TableRecognitionStatus::invalid : TableRecognitionStatus::failed;
                return result;
            }
            normalize_ai_table_geometry(result.table, region.rect, inverse, false);
            result.status = classify_table_recognition_output(result.table);
            return result;
        }
        if (!ai_table || !ai_table_result) {
            result.status = TableRecognitionStatus::failed;
            return result;
        }
        // The host is only asked about an image that was written whole; the file is private
        // to this user and removed once the host has answered.
        const std::string path = write_private_table_image(crop, temp_dir);
        if (path.empty()) {
            log_debug("Table image for the host could not be written: dir={}", temp_dir);
            result.status = TableRecognitionStatus::failed;
            return result;
        }
        const bool requested = ai_table(path.c_str());
        std::string json;
        bool answered = false;
        if (requested) {
            // The result is fetched only after the host accepted the request. Its text is copied
            // at once, so later steps do not depend on the host's buffer.
            if (const char* text = ai_table_result()) {
                json = text;
                answered = true;
            }
        }
        ::unlink(path.c_str());
        if (!requested) {
            result.status = TableRecognitionStatus::failed;
            return result;
        }
        // A host that took the image but returned null found no table, whereas one that refused
        // the request counts as failed above.
        if (!answered) {
            result.status = TableRecognitionStatus::empty;
            return result;
        }
        // Parsing goes into a separate object, so a failed parse leaves the result with its fresh
        // table instead of half an answer.
        TableObject parsed;
        parsed.type = olvan::common::kStandardTable;
        if (!quarnel::utils::AIJsonParser::parse_table_result(json.c_str(), parsed)) {
            result.status = TableRecognitionStatus::invalid;
            return result;
        }
        // The host saw only the cropped image, so its coordinates are read as counting from the
        // crop's corner, hence the offset.
        normalize_ai_table_geometry(parsed, region.rect, inverse, true);
        result.table = std::move(parsed);
        result.status = classify_table_recognition_output(result.table);
        return result;
    }

    // Rule-based route.
    bool ruled = classify_table_type(crop, region.rect, paths) == olvan::common::kStandardTable;
    if (ruled) {
        // Coverage is tested only once the recogniser has succeeded. Either failure resets the
        // table, because the unruled recogniser below reads its rectangle from it.
        if (!qeltable::QELTable::predict_std_table(crop, result.table) ||
            !table_cells_cover_spans(result.table, spans)) {
            result = fresh_result(region, TableRecognitionStatus::empty);
            ruled = false;
        }
    }
    if (ruled) {
        const int32_t path_cols = path_column_count(region.rect, paths);
        TableObject& grid = result.table;
        const int32_t r = grid.rows;
        const int32_t c = grid.cols;
        const bool fewer_columns = path_cols > 0 && c > path_cols;
        const bool plain = is_full_unit_grid(grid);
        // The unruled recogniser gives a second opinion only where the ruled grid is doubtful: it
        // has merged or missing cells, or more columns than the page's vertical rules bound.
        if (!plain || fewer_columns) {
            std::vector<Rect> text_boxes;
            std::vector<qeltable::StreamTableRectCandidate> candidates;
            const std::vector<Rect> words =
                qeltable::QELTable::get_stream_table_word_rects(grid.rect, spans, &text_boxes, &candidates);
            TableObject t;
            t.type = olvan::common::kStandardTable;
            t.rect = region.rect;
            const bool t_valid = qeltable::QELTable::predict_stream_table(crop, words, candidates, text_boxes, t) &&
                                 table_cells_cover_spans(t, spans);
            if (t_valid) {
                const float s_ruled = qeltable::QELTable::score_table_candidate(grid, text_boxes);
                const float s_stream = qeltable::QELTable::score_table_candidate(t, text_boxes);
                // Replaces a plain ruled grid that has too many columns. If the rules bound 4
                // columns and the ruled grid has 6, a plain unruled grid of exactly 4, with no
                // fewer rows and a score more than 0.75 higher, wins.
                const bool path_win = fewer_columns && plain && is_full_unit_grid(t) && t.cols == path_cols &&
                                      t.rows >= r && s_stream > s_ruled + 0.75f;
                // The unruled grid may refine a narrow ruled one but not explode it: at most 4
                // more columns, and up to 5 rows for 1 ruled row, 6 for 2 and 9 for 3.
                const bool shape_fit = c <= 4 && t.cols <= c + 4 && r <= t.rows && t.rows <= std::max(r + 4, 3 * r);
                const bool hidden =
                    !text_boxes.empty() && t.rows >= 3 && t.cols >= c + 2 && has_hidden_grid(grid, t, text_boxes);
                // The second way in is for ruled grids with merged or missing cells and asks for
                // everything at once: a modest change of shape, a good score of its own, a clear
                // lead and a grid hidden inside one ruled cell.
                if (path_win || (!plain && shape_fit && s_stream >= 5.5f && hidden && s_stream >= s_ruled + 1.0f)) {
                    result.table = std::move(t);
                }
            }
        }
        result.status = classify_table_recognition_output(result.table);
        return result;
    }

    // Unruled recogniser.
    std::vector<Rect> text_boxes;
    std::vector<qeltable::StreamTableRectCandidate> candidates;
    // The table still has the region's rectangle here, either from the start or from the reset
    // after a rejected ruled grid.
    const std::vector<Rect> words =
        qeltable::QELTable::get_stream_table_word_rects(result.table.rect, spans, &text_boxes, &candidates);
    // A grid the recogniser refused (its cells do not tile the grid) is no table, whatever the
    // table still holds.
    if (!qeltable::QELTable::predict_stream_table(crop, words, candidates, text_boxes, result.table)) {
        log_debug("Unruled table not recognised: words={}, candidates={}", words.size(), candidates.size());
        // With fewer than two words there was nothing to arrange, so the region is empty. With
        // more, the recogniser had material and failed.
        result =
            fresh_result(region, words.size() < 2 ? TableRecognitionStatus::empty : TableRecognitionStatus::failed);
        return result;
    }
    // Without rules only white space tells cells apart: a grid of one column or one row, or
    // text in which no wide gap recurs from row to row, is prose or a caption, not a table.
    if (result.table.cols < 2 || result.table.rows < 2 ||
        !has_repeated_source_column_separator(collect_source_glyph_rects(result.table.rect, spans))) {
        log_debug("Unruled region read as text, not a table: rows={}, cols={}", result.table.rows, result.table.cols);
        result = fresh_result(region, TableRecognitionStatus::empty);
        return result;
    }
    // No other route is left to try, so a word outside the cells makes the result invalid. The
    // rectangle is blanked while rows and cells stay as they were.
    if (!table_cells_cover_spans(result.table, spans)) {
        result.table.rect = Rect();
        result.status = TableRecognitionStatus::invalid;
        return result;
    }
    result.status = classify_table_recognition_output(result.table);
    return result;
}

}  // namespace quarnel::core
