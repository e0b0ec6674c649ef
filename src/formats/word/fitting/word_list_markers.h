#pragma once
// Word's list markers in the line fitting: how a marker is measured, whether a level keeps its tab,
// and the fitting of one level of a list chain to the markers the line fitting recorded.

#include <cstddef>
#include <functional>
#include <vector>

#include "formats/word/fitting/word_list_item_layout.h"
#include "model/font_info.h"
#include "model/list.h"

namespace quarnel::core {

// Bullets of a marker written in Wingdings as the private-use codes Word draws them with, so
// that they are measured as written; other fonts (Wingdings 2 and 3 included) are left alone.
void encode_wingdings_marker_metric(olvan::common::TextSpan& span);

// A marker that runs into the tab stop its body starts at (the level's stop, or further where the
// body stands further from its marker, in whole twips) would push the body to Word's next default
// stop: the level then has no tab of its own. The marker's visible chars are measured in the face
// `marker_face` gives them at the level's marker scale; without a face with metrics nothing
// changes.
void fit_docx_list_marker_tab(
    const olvan::common::ListObject& list, std::size_t item, const olvan::common::TextObject& marker,
    olvan::common::ListLevelStyle& level,
    const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& marker_face);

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
