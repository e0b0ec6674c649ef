#pragma once
// Word's list items whose lines stand apart (see word_list_items.cpp).

#include <cstddef>

#include "model/page_model.h"

namespace quarnel::core {

// Word: an item whose lines each stand apart (gap taller than a line, next word would have
// fitted) becomes one paragraph per line; the marker moves into the first and the item
// loses its numbering. True when it split.
bool split_docx_detached_list_item_lines(const olvan::common::Rect& column, std::size_t item,
                                         olvan::common::ListObject* list);

}  // namespace quarnel::core
