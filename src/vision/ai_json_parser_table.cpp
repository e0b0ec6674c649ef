// The host's table JSON.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include <rapidjson/document.h>

#include "layout/algorithm.h"
#include "utils/logger.h"
#include "vision/ai_json_parser.h"

namespace quarnel::utils {

using olvan::common::CellPosition;
using olvan::common::Color;
using olvan::common::Rect;
using olvan::common::TableObject;

namespace {

// Entries read from one size list or cell list: one more than any acceptable grid has, so an
// oversized list still shows as out of step with the grid.
constexpr std::size_t kMaxSizeEntries = static_cast<std::size_t>(TableObject::kMaxGridSide) + 1;
constexpr std::size_t kMaxCells = static_cast<std::size_t>(TableObject::kMaxGridSlots) + 1;

// A JSON number as a 32-bit integer: integers within range, and finite reals within range
// (truncated). Anything else is no value.
std::optional<int32_t> read_int(const rapidjson::Value& v) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsNumber()) {
        const double d = v.GetDouble();
        if (std::isfinite(d) && d >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
            d <= static_cast<double>(std::numeric_limits<int32_t>::max())) {
            return static_cast<int32_t>(d);
        }
    }
    return std::nullopt;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A quadrilateral "position" (x0, y0, x1, y1, x2, y2, ...) as the box (x0, y0, x1, y2).
std::optional<Rect> read_position(const rapidjson::Value& object) {
    const rapidjson::Value* v = member(object, "position");
    if (!v || !v->IsArray() || v->Size() < 6) return std::nullopt;
    const auto x0 = read_int((*v)[0]);
    const auto y0 = read_int((*v)[1]);
    const auto x1 = read_int((*v)[2]);
    const auto y2 = read_int((*v)[5]);
    if (!x0 || !y0 || !x1 || !y2) return std::nullopt;
    return Rect(static_cast<float>(*x0), static_cast<float>(*y0), static_cast<float>(*x1), static_cast<float>(*y2));
}

void append_ints(const rapidjson::Value& object, const char* key, std::vector<int32_t>& out) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsArray()) return;
    std::size_t taken = 0;
    for (const auto& e : v->GetArray()) {
        if (++taken > kMaxSizeEntries) break;
        // An element that is not a number stands for 0, so later entries keep their places.
        out.push_back(read_int(e).value_or(0));
    }
}

int32_t int_or_zero(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* v = member(object, key);
    return v ? read_int(*v).value_or(0) : 0;
}

}  // namespace

bool AIJsonParser::parse_table_result(const char* json, TableObject& table) {
    if (!json) return false;
    rapidjson::Document doc;
    // Bounded, and parsed without recursion so that deeply nested text cannot exhaust the stack.
    const std::size_t length = strnlen(json, AIJsonParser::kMaxJsonBytes + 1);
    if (length <= AIJsonParser::kMaxJsonBytes) doc.Parse<rapidjson::kParseIterativeFlag>(json, length);
    if (length > AIJsonParser::kMaxJsonBytes || doc.HasParseError() || !doc.IsObject()) {
        log_debug("AIJsonParser: failed to parse table JSON");
        return false;
    }
    if (const rapidjson::Value* type = member(doc, "type"); type && type->IsString()) {
        table.type_name.assign(type->GetString(), type->GetStringLength());
        table.type = QELAlgorithm::recognized_table_type_from_name(table.type_name);
    }
    if (const auto rect = read_position(doc)) table.rect = *rect;
    const rapidjson::Value* rows = member(doc, "rows");
    const rapidjson::Value* cols = member(doc, "cols");
    const rapidjson::Value* angle = member(doc, "angle");
    if (rows && cols && angle) {
        table.rows = read_int(*rows).value_or(0);
        table.cols = read_int(*cols).value_or(0);
        table.angle = angle->IsNumber() ? static_cast<float>(angle->GetDouble()) : 0.0f;
    }
    table.recognizer_text = json;
    append_ints(doc, "height_of_rows", table.row_heights);
    append_ints(doc, "width_of_cols", table.col_widths);
    if (const rapidjson::Value* cells = member(doc, "table_cells"); cells && cells->IsArray()) {
        for (const auto& cell : cells->GetArray()) {
            if (table.cell_positions.size() >= kMaxCells) break;
            if (!cell.IsObject()) continue;
            // A cell without a usable position is left out whole, so the per-cell lists stay
            // in step.
            const auto box = read_position(cell);
            if (!box) continue;
            // The host's channels are stored in key order b, g, r. A cell that names no colour
            // has no background of its own (transparent), not a black one.
            const bool coloured = member(cell, "cell_background_color_b") || member(cell, "cell_background_color_g") ||
                                  member(cell, "cell_background_color_r");
            table.cell_backgrounds.push_back(coloured ? Color{int_or_zero(cell, "cell_background_color_b"),
                                                              int_or_zero(cell, "cell_background_color_g"),
                                                              int_or_zero(cell, "cell_background_color_r"), 255}
                                                      : Color{255, 255, 255, 0});
            table.cell_inner_rects.push_back(Rect());
            CellPosition p;
            p.start_row = int_or_zero(cell, "start_row");
            p.end_row = int_or_zero(cell, "end_row");
            p.start_col = int_or_zero(cell, "start_col");
            p.end_col = int_or_zero(cell, "end_col");
            table.cell_positions.emplace_back(p, *box);
        }
    }
    return true;
}

}  // namespace quarnel::utils
