#pragma once
// The list parser: decides whether the text lines of one layout region are a numbered list, a
// bulleted list or plain text, and appends list blocks (type "ordered_list", also for bulleted
// lists) and paragraph blocks to the page's objects. `process_layout` then gives a recognised
// list its level and item geometry (indents, tab stops, marker alignment) in its column.
//
// The parser keeps no state; several pages may be parsed at once on different threads.

#include <vector>

#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

class ListParser {
public:
    // Region analysis entry: header, footer and page-number regions are never lists (false,
    // nothing touched); every other region goes to the vector overload with the page's objects
    // and content box.
    static bool parse(const olvan::common::Object& region, olvan::common::Page& page,
                      std::vector<olvan::common::TextLine>& lines);

    // True when the lines were emitted (as a list, or as paragraphs that are no list). False
    // when no list was found: the caller treats what is left in `lines` as ordinary text
    // (lines already emitted as paragraphs have been taken out of the vector). `column_rect`
    // bounds the markers of an accepted list; `keep_dotted_quantities` keeps markers such as
    // "1.5 kg" as numbers.
    static bool parse(const olvan::common::Object& region, std::vector<olvan::common::PageObject>& page_objects,
                      const olvan::common::Rect& column_rect, std::vector<olvan::common::TextLine>& lines,
                      bool keep_dotted_quantities);

    // Joins list blocks that follow one another in a column with no other block or wide gap
    // between them (a list whose items arrived as separate regions) into one list per run. Each
    // joined block takes its level from where its marker stands against the markers above it:
    // further right is one level down, back at an earlier indent is that level again. Blocks
    // whose marker kinds or numbers do not fit the run start a run of their own.
    static void join_adjacent_lists(std::vector<olvan::common::PageObject>& objects);

    // Lays a list out in its column below `previous_bottom`: level styles from the measured
    // markers and text starts, every item as a paragraph, and for Word the split of items whose
    // lines stand apart. Null does nothing.
    static void process_layout(const olvan::common::Rect& column, float previous_bottom,
                               const olvan::common::LayoutNeeds& needs, olvan::common::ListObject* list);
};

}  // namespace quarnel::core
