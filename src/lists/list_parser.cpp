#include "lists/list_parser.h"

namespace quarnel::core {

using namespace olvan::common;

bool ListParser::parse(const Object& region, Page& page, std::vector<TextLine>& lines) {
    if (region.type == kHeader || region.type == kFooter || region.type == kPageNumber) return false;
    return parse(region, page.objects, page.content_rect, lines, false);
}

bool ListParser::parse(const Object&, std::vector<PageObject>&, const Rect&, std::vector<TextLine>&, bool) {
    return false;
}

void ListParser::process_layout(const Rect&, float, ConvertType, ListObject*) {}

}  // namespace quarnel::core
