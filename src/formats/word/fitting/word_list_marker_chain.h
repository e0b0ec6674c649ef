#pragma once
// Word's fitting of one level of a list chain to the list markers the line fitting recorded.

#include <cstddef>
#include <functional>
#include <vector>

#include "composition/page_line_fitting.h"
#include "model/font_info.h"
#include "model/list.h"

namespace quarnel::core {

// Fits one level of a list chain to its recorded markers: each marker is measured in the face
// the level's look names (`resolve_face`: the face with Word metrics loaded, null when none),
// the level's marker scale is settled and handed to every block of the chain that has the
// level, and for a left, centred or right marker each such block gets the hanging indent (or,
// when its text starts left of its markers, the first-line indent) that puts Word's marker
// where the source drew it; a marker reaching the level's tab stop drops the tab. Without a
// usable marker nothing changes.
void fit_docx_list_marker_chain_level(
    const std::vector<olvan::common::ListObject*>& chain_lists, std::size_t level,
    olvan::common::ListLevelStyle& chain_level, const ListMarkerEvidenceMap& evidence,
    const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& resolve_face);

}  // namespace quarnel::core
