#pragma once
// The table and list parsers as region analysis calls them. Until the table parser and the list
// parser of this build take regions, these stand-ins answer "not a table" (the region's spans go
// back to the page's free spans, which become one-line paragraphs) and "not a list" (the lines
// stay with the caller).

#include <string>
#include <vector>

#include "conversion/convert_options.h"
#include "layout/qel_algorithm.h"
#include "model/page_model.h"

namespace quarnel::core {

// Table region: builds its table block, or gives its spans back to `page.spans`.
void parse_table_region(const olvan::common::Object& region, const base::ConvertOptions& options,
                        olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans,
                        bool (*host_table)(const char*), const char* (*host_table_result)(),
                        const std::string& temp_dir, const std::vector<olvan::common::Object>* detections,
                        const utils::QELAlgorithm::PathConsumer& on_path_consumed);

// List region: true when a list block was appended (the lines are then consumed).
bool parse_list_region(const olvan::common::Object& region, olvan::common::Page& page,
                       std::vector<olvan::common::TextLine>& lines);

}  // namespace quarnel::core
