#pragma once
// Where Word puts a list item's body beside its marker: the tab stop between the two and the
// distance the body keeps from its marker, measured from where the source shows them, and the
// record of each marker the source shows, which the list chains fit their levels to.

#include <cstddef>
#include <map>
#include <vector>

#include "model/geometry.h"
#include "model/list.h"
#include "model/text_object.h"

namespace quarnel::core {

// Word: the tab stop between an item's marker and its body; 0 when it cannot be measured.
float resolve_docx_list_item_body_tab_stop(const olvan::common::ListObject& list, std::size_t item,
                                           const olvan::common::ListLevelStyle& style);

// Word: the indent a list item's body is fitted at, `indent` (the level's text indent) or more:
// the body starts no nearer its marker (null: none) than the source shows.
float docx_list_body_fitting_indent(const olvan::common::TextObject& body, const olvan::common::TextObject* marker,
                                    float indent);

// One list marker as the source shows it: a copy of its first visible run holding all its
// visible chars, the ink box of those chars, and where the item's text starts (the fitting
// box's left edge plus the level's text indent).
struct ListMarkerGeometryEvidence {
    olvan::common::TextSpan marker_span;
    olvan::common::Rect marker_ink_box;
    float text_left = 0.0f;
};
// Per list, per level, the markers recorded in page order.
using ListMarkerEvidenceMap =
    std::map<const olvan::common::ListObject*, std::vector<std::vector<ListMarkerGeometryEvidence>>>;

// The run that stands for a list marker: a copy of its first visible run without its source
// measures and plan, holding every visible char of the marker. False when the marker has no
// visible char.
bool make_list_marker_evidence_span(const olvan::common::TextObject& marker, olvan::common::TextSpan& out,
                                    olvan::common::Rect& ink_box);

// Records the marker of a list at `level` (its text starting at `text_left`) in `evidence`, when
// it has a visible char with a usable ink box.
void record_docx_list_marker_evidence(const olvan::common::ListObject& list, std::size_t level,
                                      const olvan::common::TextObject& marker, float text_left,
                                      ListMarkerEvidenceMap& evidence);

}  // namespace quarnel::core
