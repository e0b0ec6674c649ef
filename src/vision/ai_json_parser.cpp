// Host-supplied JSON results.

#include "vision/ai_json_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "utils/logger.h"

namespace quarnel::utils {

using olvan::common::Object;
using olvan::common::ObjectType;
using olvan::common::Rect;

namespace {

// Parses bounded host text into `doc`. The iterative parser keeps deeply nested hostile input
// off the call stack.
bool parse_host_text(const char* json, rapidjson::Document& doc, const char* what) {
    const std::size_t length = strnlen(json, AIJsonParser::kMaxJsonBytes + 1);
    if (length > AIJsonParser::kMaxJsonBytes) {
        log_debug("AIJsonParser: failed to parse {} JSON", what);
        return false;
    }
    doc.Parse<rapidjson::kParseIterativeFlag>(json, length);
    if (doc.HasParseError() || !doc.IsObject()) {
        log_debug("AIJsonParser: failed to parse {} JSON", what);
        return false;
    }
    return true;
}

// A finite number within the coordinate bound.
bool read_coordinate(const rapidjson::Value& object, const char* key, float& out) {
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd()) {
        out = 0.0f;  // an absent edge counts as 0
        return true;
    }
    if (!it->value.IsNumber()) return false;
    const double v = it->value.GetDouble();
    if (!std::isfinite(v) || std::fabs(v) > AIJsonParser::kMaxCoordinate) return false;
    out = static_cast<float>(v);
    return true;
}

bool read_rect(const rapidjson::Value& element, Rect& rect) {
    rect = Rect{};
    const auto it = element.FindMember("rect");
    if (it == element.MemberEnd() || !it->value.IsObject()) return true;
    const rapidjson::Value& r = it->value;
    return read_coordinate(r, "left", rect.left) && read_coordinate(r, "top", rect.top) &&
           read_coordinate(r, "right", rect.right) && read_coordinate(r, "bottom", rect.bottom);
}

bool read_type(const rapidjson::Value& element, ObjectType& type) {
    const auto it = element.FindMember("type");
    if (it == element.MemberEnd() || !it->value.IsString()) return false;
    const std::string name(it->value.GetString(), it->value.GetStringLength());
    if (name == "table") {
        type = olvan::common::kStandardTable;
        return true;
    }
    const auto found = olvan::common::robject_map.find(name);
    if (found == olvan::common::robject_map.end() || found->second == olvan::common::kUnknow) return false;
    type = found->second;
    return true;
}

}  // namespace

bool AIJsonParser::parse_layout_result(const char* json, std::vector<Object>& objects) {
    if (json == nullptr) return false;
    rapidjson::Document doc;
    if (!parse_host_text(json, doc, "layout")) return false;
    const auto list = doc.FindMember("objects");
    if (list == doc.MemberEnd() || !list->value.IsArray()) return false;

    const rapidjson::Value& array = list->value;
    const rapidjson::SizeType count = array.Size();
    std::size_t taken = 0;
    for (rapidjson::SizeType index = 0; index < count && taken < kMaxLayoutObjects; ++index) {
        const rapidjson::Value& element = array[index];
        if (!element.IsObject()) continue;

        const auto conf = element.FindMember("confidence");
        if (conf == element.MemberEnd() || !conf->value.IsNumber()) continue;
        const double confidence = conf->value.GetDouble();
        if (!std::isfinite(confidence) || static_cast<float>(confidence) < kMinLayoutConfidence) continue;

        ObjectType type = olvan::common::kUnknow;
        if (!read_type(element, type)) continue;
        Rect rect;
        if (!read_rect(element, rect)) continue;

        int32_t number = static_cast<int32_t>(std::min<rapidjson::SizeType>(
            index, static_cast<rapidjson::SizeType>(std::numeric_limits<int32_t>::max())));
        const auto num = element.FindMember("num");
        if (num != element.MemberEnd() && num->value.IsInt()) number = num->value.GetInt();

        objects.emplace_back(type, rect, static_cast<float>(confidence), number);
        ++taken;
    }
    return true;
}

}  // namespace quarnel::utils
