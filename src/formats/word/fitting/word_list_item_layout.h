#pragma once
// Where Word puts a list item's body beside its marker: the tab stop between the two, measured
// from where the source shows them.

#include <cstddef>

#include "model/list.h"

namespace quarnel::core {

// Word: the tab stop between an item's marker and its body; 0 when it cannot be measured.
float resolve_docx_list_item_body_tab_stop(const olvan::common::ListObject& list, std::size_t item,
                                           const olvan::common::ListLevelStyle& style);

}  // namespace quarnel::core
