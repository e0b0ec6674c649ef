// Layout and table results into the page model: detections become typed, scored regions in the
// pixels of the analysed image; the first recognised table of a crop becomes the table object
// with its cells and ruling segments placed on the page.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "graphics/cv_utils.h"
#include "utils/logger.h"
#include "vision/vistrel_library.h"
#include "vision/vistrel_model.h"

namespace quarnel::model {

using olvan::common::CellPosition;
using olvan::common::ImageObject;
using olvan::common::LineSegment;
using olvan::common::Object;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TableObject;
using utils::QelCVUtils;

namespace {

// The bound is inclusive: a score of exactly 0.45 is kept, 0.44 is dropped.
constexpr float kMinDetectionScore = 0.45f;
// Cell and segment records a table may carry before it counts as a broken result.
constexpr int kMaxTableItems = 1 << 20;

// Lengths are compared first, which also keeps std::equal from reading past the end of b. The
// casts matter because tolower is undefined for negative values, which bytes from 0x80 up become
// where char is signed.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Ruled ("standard") tables by their kind name; every other kind is an unruled table.
olvan::common::ObjectType table_type_from_name(std::string_view name) {
    // "STD" and "Table_Std" count as ruled; "std" with a trailing space does not, and neither does
    // an empty name.
    if (equals_ignoring_case(name, "std") || equals_ignoring_case(name, "table_std") ||
        equals_ignoring_case(name, "table_with_line")) {
        return olvan::common::kStandardTable;
    }
    return olvan::common::kUnstandardTable;
}

// A page coordinate truncated to an integer; non-finite values give 0, huge ones are clamped.
int32_t truncate_coordinate(float v) {
    // Converting NaN or an out-of-range float to an integer is undefined, so both cases are dealt
    // with before the cast. The bound of 1e9 fits in an int32_t. 12.9 becomes 12 and -12.9 becomes
    // -12.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string c_text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Line ends are relative to the crop and are moved by its top left corner: with left 100 and top
// 50, a line from (0, 10) to (200, 10) becomes (100, 60) to (300, 60). A count above the limit
// drops the whole group instead of cutting it short.
void append_segments(const vt_line* lines, int count, float left, float top, std::vector<LineSegment>& out) {
    if (lines == nullptr || count <= 0 || count > kMaxTableItems) return;
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const vt_line& l = lines[i];
        out.push_back(LineSegment{Point{static_cast<float>(l.x1) + left, static_cast<float>(l.y1) + top},
                                  Point{static_cast<float>(l.x2) + left, static_cast<float>(l.y2) + top}});
    }
}

void append_lengths(const int32_t* values, int count, std::vector<int32_t>& out) {
    if (values == nullptr || count <= 0 || count > kMaxTableItems) return;
    for (int i = 0; i < count; ++i) {
        // The first value outside 1 to 9999 ends the list, so {30, 25, 0, 40} gives {30, 25}. The
        // vector can therefore be shorter than the row or column count stored beside it.
        if (values[i] < 1 || values[i] > 9999) break;
        out.push_back(values[i]);
    }
}

}  // namespace

// Appends to what objects already holds. The number is the index in the library's array, not in
// the output: scores 0.9, 0.3 and 0.6 give objects numbered 0 and 2.
void VTDetResultAppendToObjects(const vt_detection* detections, int count, std::vector<Object>& objects) {
    if (detections == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const vt_detection& d = detections[i];
        // Written as a negated >= so that a NaN score is dropped as well.
        if (!(d.score >= kMinDetectionScore)) continue;
        Object object;
        object.number = i;
        object.confidence = d.score;
        object.type =
            olvan::common::object_type_from_label(std::string_view(d.label, strnlen(d.label, sizeof d.label)));
        object.rect = Rect{static_cast<float>(d.box[0]), static_cast<float>(d.box[1]), static_cast<float>(d.box[2]),
                           static_cast<float>(d.box[3])};
        objects.push_back(object);
    }
}

// The table's bbox serves as the origin for its cells and lines, so it must already hold the page
// position when this is called. Confidence stays 0 even for a recognised table, and a null table
// gives number -1 with no content.
TableObject VTTableResultToTableObject(const vt_table* table) {
    TableObject result;
    result.number = -1;
    result.confidence = 0.0f;
    if (table == nullptr) return result;
    const std::string type_name(table->type_name, strnlen(table->type_name, sizeof table->type_name));
    result.type = table_type_from_name(type_name);
    result.rect = Rect{static_cast<float>(table->bbox[0]), static_cast<float>(table->bbox[1]),
                       static_cast<float>(table->bbox[2]), static_cast<float>(table->bbox[3])};
    const float left = result.rect.left;
    const float top = result.rect.top;
    result.rows = table->rows;
    result.cols = table->cols;
    result.angle = std::isfinite(table->angle) ? table->angle : 0.0f;
    result.type_name = type_name;
    result.recognizer_text = c_text(table->text1);
    result.recognizer_text_alt = c_text(table->text2);
    append_lengths(table->row_heights, table->rows, result.row_heights);
    append_lengths(table->col_widths, table->cols, result.col_widths);
    append_segments(table->lines_a, table->lines_a_count, left, top, result.recognized_lines_first);
    append_segments(table->lines_b, table->lines_b_count, left, top, result.recognized_lines_second);
    if (table->cells != nullptr && table->cell_count > 0 && table->cell_count <= kMaxTableItems) {
        for (int i = 0; i < table->cell_count; ++i) {
            const vt_table_cell& c = table->cells[i];
            // One blank inner rectangle per cell keeps this vector the same length as
            // cell_positions, so an index is valid in both.
            result.cell_inner_rects.push_back(Rect{});
            result.cell_positions.emplace_back(
                CellPosition{c.start_row, c.end_row, c.start_col, c.end_col},
                Rect{static_cast<float>(c.box[0]) + left, static_cast<float>(c.box[1]) + top,
                     static_cast<float>(c.box[2]) + left, static_cast<float>(c.box[3]) + top});
        }
    }
    return result;
}

// Returns the library's own status, not the mapped codes of the path and buffer forms, and -1 when
// there is no model to run. On failure objects is left unchanged.
int VistrelModel::layout_analysis(vt_image* image, std::vector<Object>& objects) {
    if (layout_pool.empty()) return -1;
    vt_detection* detections = nullptr;
    int count = 0;
    int status;
    {
        // The slot is held for the inference alone; converting and releasing the results happens
        // after another thread can already take the model.
        PoolSlot slot(layout_pool);
        if (slot.model().handle == nullptr) return -1;
        status = vistrel().sdk_detection_layout_analysis_infer(&slot.model().handle, image, &detections, &count);
    }
    if (status != 0) {
        log_error("Layout detection inference failed. error_code={}", status);
        vistrel().sdk_detection_layout_analysis_v2_release_result(detections);
        return status;
    }
    VTDetResultAppendToObjects(detections, count, objects);
    vistrel().sdk_detection_layout_analysis_v2_release_result(detections);
    return 0;
}

// The status of the inner call is dropped, so an empty list can mean no pixels, no model, a failed
// inference or no detection that scored high enough.
std::vector<Object> VistrelModel::layout_analysis(const ImageObject& image) {
    std::vector<Object> objects;
    if (!QelCVUtils::has_image_data(image)) return objects;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
    if (view.empty() || layout_pool.empty()) return objects;
    // The model only reads the page: packed 8-bit pixels are lent to it as they are, without a
    // copy of the page raster beside them.
    if (view.isContinuous() && view.depth() == CV_8U && view.channels() >= 1 && view.channels() <= 4) {
        // The struct carries no row stride, which is why only gapless rows may be lent. These
        // pixels were not allocated for the library, so this image must not go to
        // sdk_image_release, unlike the copy made below.
        vt_image lent{const_cast<uint8_t*>(view.data), view.channels(), view.cols, view.rows};
        layout_analysis(&lent, objects);
        return objects;
    }
    vt_image library_image{};
    mat_to_vt_image(view, &library_image);
    if (library_image.data == nullptr) return objects;
    layout_analysis(&library_image, objects);
    vistrel().sdk_image_release(&library_image);
    return objects;
}

// The table is both input and output: its rect says where the crop lies on the page and must be
// set beforehand, and a recognised table then replaces the whole object. Status 0 with no table
// found leaves it as it was.
int VistrelModel::table_rec(vt_image* image, TableObject& table) {
    if (table_pool.empty()) return -1;
    vt_table* tables = nullptr;
    int count = 0;
    int status;
    {
        PoolSlot slot(table_pool);
        if (slot.model().handle == nullptr) return -1;
        status = vistrel().sdk_table_rec_infer(&slot.model().handle, image, &tables, &count, 0, 0, 1);
    }
    if (status != 0) {
        log_debug("Table recognition failed. error_code={}", status);
        // This one status is also marked in the object, so it can be told from other failures
        // without the return value.
        if (status == -200) table.confidence = -1.0f;
        vistrel().sdk_table_rec_release_result(&tables, count);
        return status;
    }
    if (count > 0 && tables != nullptr) {
        // A shallow copy: its pointers still lead into the library's memory, so the conversion
        // must finish before the release below. Only the bbox differs, set to the crop's place on
        // the page in whole pixels, so a left edge of 10.7 becomes 10.
        vt_table first = tables[0];
        first.bbox[0] = truncate_coordinate(table.rect.left);
        first.bbox[1] = truncate_coordinate(table.rect.top);
        first.bbox[2] = truncate_coordinate(table.rect.right);
        first.bbox[3] = truncate_coordinate(table.rect.bottom);
        table = VTTableResultToTableObject(&first);
    }
    vistrel().sdk_table_rec_release_result(&tables, count);
    return 0;
}

int VistrelModel::table_rec(const ImageObject& image, TableObject& table) {
    // Set before anything can fail, because the inner overload reads the page position from it.
    table.rect = image.rect;
    if (!QelCVUtils::has_image_data(image)) return -40;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
    if (view.empty()) return -40;
    // Without table models the crop is not copied for the library.
    if (table_pool.empty()) return -1;
    vt_image library_image{};
    mat_to_vt_image(view, &library_image);
    if (library_image.data == nullptr) return -40;
    const int status = table_rec(&library_image, table);
    vistrel().sdk_image_release(&library_image);
    return status;
}

}  // namespace quarnel::model
