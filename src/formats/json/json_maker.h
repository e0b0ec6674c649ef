#pragma once

#include <functional>
// A thin front of the JSON writer for the JSON format: one writer per output file.

#include <string>

#include "formats/json/json_writer.h"
#include "model/convert_options.h"
#include "model/page_model.h"

namespace quarnel::conversion {

class JsonMaker {
public:
    explicit JsonMaker(const base::ConvertOptions& options) : writer(options) {}

    void set_output_path(const std::string& path) { writer.SetOutputPath(path); }
    const std::string& get_output_path() const { return writer.GetOutputPath(); }
    void make_page(const olvan::common::Page& page) { writer.AppendPage(page); }
    // Writes the output (the package is completed here); false when it could not be written or
    // `cancelled` (may be empty) answered true before it was complete.
    bool save(const std::function<bool()>& cancelled = {}) { return writer.Save(cancelled); }

private:
    qeljson::QELJson writer;
};

}  // namespace quarnel::conversion
