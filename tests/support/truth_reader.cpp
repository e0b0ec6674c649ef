/*
 * Turns a sample document's expected-content JSON into TruthBlock records and filters them by
 * kind. read_truth loads the named file, parses it and copies the blocks in array order, with
 * string_of supplying the text fields. A field that is absent or of another type keeps its
 * default, so a caller sees a sparse block instead of an error. truth_of_kind then picks copies
 * out of that list.
 */
#include "truth_reader.h"

#include <rapidjson/document.h>

#include "file_text.h"

namespace qel_test {

namespace {

std::string string_of(const rapidjson::Value& block, const char* key) {
    const auto it = block.FindMember(key);
    return it != block.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
}

}  // namespace

std::vector<TruthBlock> read_truth(const std::string& name) {
    const std::string text = read_file(std::string(QEL_TEST_DATA_DIR) + "/" + name + ".truth.json");
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    std::vector<TruthBlock> out;
    // The order of the tests matters: RapidJSON's HasMember and operator[] need an object, and
    // operator[] needs the member to exist, so each test makes the next one valid.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("blocks") || !doc["blocks"].IsArray()) return out;
    for (const auto& b : doc["blocks"].GetArray()) {
        TruthBlock t;
        t.kind = string_of(b, "kind");
        t.text = string_of(b, "text");
        t.align = string_of(b, "align");
        t.label = string_of(b, "label");
        if (b.HasMember("level") && b["level"].IsInt()) t.level = b["level"].GetInt();
        if (b.HasMember("ordered") && b["ordered"].IsBool()) t.ordered = b["ordered"].GetBool();
        if (b.HasMember("rows") && b["rows"].IsArray()) {
            for (const auto& row : b["rows"].GetArray()) {
                if (!row.IsArray()) continue;
                std::vector<std::string> cells;
                // A cell that is no string becomes an empty one, so the cells after it keep their
                // column.
                for (const auto& c : row.GetArray()) cells.emplace_back(c.IsString() ? c.GetString() : "");
                t.rows.push_back(std::move(cells));
            }
        }
        if (b.HasMember("merged") && b["merged"].IsArray()) {
            for (const auto& m : b["merged"].GetArray()) {
                if (!m.IsArray() || m.Size() != 4) continue;
                t.merged.push_back({m[0].GetInt(), m[1].GetInt(), m[2].GetInt(), m[3].GetInt()});
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<TruthBlock> truth_of_kind(const std::vector<TruthBlock>& blocks, const std::string& kind) {
    std::vector<TruthBlock> out;
    for (const TruthBlock& b : blocks) {
        if (b.kind == kind) out.push_back(b);
    }
    return out;
}

}  // namespace qel_test
