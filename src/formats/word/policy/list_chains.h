#pragma once
// Word list chains: list blocks that continue one another across pages, columns and floating
// frames (a numbered list broken by a page end, a bullet list running into the next column)
// get one shared `chain_id`, so the Word builder gives the whole chain one numbering instance
// and Word counts on where the source does.

#include <cstddef>
#include <functional>
#include <vector>

#include "model/page_model.h"

namespace quarnel::common {

// Called once per level of every chain: the chain's lists in visiting order, the level index and
// the chain's merged style of that level (discarded after the run: keep what must last in the
// lists themselves).
using DocxListChainLevelCallback = std::function<void(const std::vector<olvan::common::ListObject*>& chain_lists,
                                                      std::size_t level, olvan::common::ListLevelStyle& chain_level)>;

// Gives every list block of the section columns and floating frames, page by page, its
// `chain_id`: a block that continues an open chain (same kind, fonts and level formats, and its
// first number follows the chain's last) joins it, any other block opens a chain of its own.
// Blocks held outside sections and frames keep their id. With `invoke_levels` the callback then
// runs once per level of every chain.
void assign_docx_list_chain_ids(olvan::common::Document& document, bool invoke_levels,
                                const DocxListChainLevelCallback& on_chain_level);

// Two level styles that may share one Word numbering level.
bool are_docx_list_levels_compatible(const olvan::common::ListLevelStyle& a, const olvan::common::ListLevelStyle& b);

}  // namespace quarnel::common
