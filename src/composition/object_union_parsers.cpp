// Stand-ins for the table and list parsers until they take regions.

#include "composition/object_union_parsers.h"

#include <utility>

namespace quarnel::core {

void parse_table_region(const olvan::common::Object&, const base::ConvertOptions&, olvan::common::Page& page,
                        std::vector<olvan::common::TextSpan>& spans, bool (*)(const char*), const char* (*)(),
                        const std::string&, const std::vector<olvan::common::Object>*,
                        const utils::QELAlgorithm::PathConsumer&) {
    // Not a table: the spans become free text of the page.
    for (olvan::common::TextSpan& s : spans) page.spans.push_back(std::move(s));
    spans.clear();
}

bool parse_list_region(const olvan::common::Object&, olvan::common::Page&, std::vector<olvan::common::TextLine>&) {
    return false;  // not a list: the lines stay with the caller
}

}  // namespace quarnel::core
