#pragma once
// Table-of-contents regions: one entry per line, each split into title, leader and page label.

#include <cstddef>
#include <vector>

#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

class CatalogueParser {
public:
    // Builds the catalogue of a table-of-contents region from its lines and appends it to the
    // page's blocks. False, with nothing added, when the region is no table of contents or its
    // first line is no entry. A region without lines gives a catalogue without entries.
    // An index set in columns gives one catalogue per column.
    static bool parse(const olvan::common::Object& region, olvan::common::Page& page,
                      std::vector<olvan::common::TextLine>& lines);

    // Fills one entry from one line: title, leader, page label, page number and link target.
    // With `out_line`, that line becomes the title spans followed by the page label spans (the
    // leader left out) when both are found. A line that is no entry leaves the entry unchanged.
    // With `reference_lists`, an index entry's list of pages ("4, 27") is its page label; whether
    // a region is a table of contents at all is told from its first line without lists.
    static void split_catalogue_line(const olvan::common::TextLine& line, olvan::common::CatalogueBody& entry,
                                     olvan::common::TextLine* out_line, bool reference_lists = true);

    // Word: a title whose section number stands apart from it by more than a word space
    // ("2.1.1", a quad, "Help options"), read as one span, is cut after the number; the title
    // starts a span of its own that follows a tab, so it is set at a stop at its source place and
    // each part is fitted to its own glyphs. The blanks between are left out, a tab stands for
    // them. A narrower gap will do when the title starts within a point of one of `title_places`
    // (where titles of other entries start). False, with the entry unchanged, when its title
    // does not open so or is apart already; otherwise `title_left` (when given) gets the place
    // where the title starts.
    static bool set_title_apart_from_number(olvan::common::CatalogueBody& entry,
                                            const std::vector<float>& title_places = {}, float* title_left = nullptr);

    // Word: the leader dots that end a title's last span ("Comments . . . .") are cut into a
    // span of their own, so the title is fitted to its own glyphs instead of taking the scale
    // the dots ask. Dots that stand clear of the title (more than a word space) follow a
    // tab to a stop at their first dot, the blanks before them gone; closer dots keep the title's
    // blanks. A full stop of the title's own stays with it. A span of dots alone after the title
    // only takes the tab. False, with the entry unchanged, without three such dots after the
    // title or with nothing to change.
    static bool set_leader_apart_from_title(olvan::common::CatalogueBody& entry);

    // Lays the catalogue out in its column below `previous_bottom`, entry by entry; returns the
    // bottom of its last entry (`previous_bottom` without entries).
    static float process_layout(const olvan::common::Rect& column, float previous_bottom,
                                const olvan::common::LayoutNeeds& needs, olvan::common::CatalogueObject* catalogue);

private:
    // One catalogue from the lines of one column; with `first_is_entry`, false when the first
    // line is no entry. False as well when no line is an entry.
    static bool build(const olvan::common::Object& region, olvan::common::Page& page,
                      const std::vector<olvan::common::TextLine>& lines, bool first_is_entry);
};

}  // namespace quarnel::core
