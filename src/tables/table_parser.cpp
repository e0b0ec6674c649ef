#include "tables/table_parser.h"

#include <iterator>

namespace quarnel::core {

using olvan::common::Object;
using olvan::common::Page;
using olvan::common::TextSpan;

void TableParser::give_back_spans(Page& page, std::vector<TextSpan>& spans) {
    page.spans.insert(page.spans.end(), std::make_move_iterator(spans.begin()),
                      std::make_move_iterator(spans.end()));
}

bool TableParser::parse(const Object& region, const quarnel::base::ConvertOptions& options, Page& page,
                        std::vector<TextSpan>& spans, HostTableRequest ai_table, HostTableResult ai_table_result,
                        const std::string& temp_dir, const std::vector<Object>* detections,
                        const TablePathConsumer& on_consumed) {
    (void)region;
    (void)options;
    (void)ai_table;
    (void)ai_table_result;
    (void)temp_dir;
    (void)detections;
    (void)on_consumed;
    // No engine yet: the region is not a table and its text goes back to the page.
    give_back_spans(page, spans);
    return true;
}

}  // namespace quarnel::core
