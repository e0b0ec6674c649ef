#pragma once
// The steps an output format adds to the page analysis (the union of regions and text, the
// paragraph, list and table parsers) at their places. The format hands one object for the whole
// conversion through `LayoutNeeds::steps`; without one, or with these defaults, the analysis adds
// nothing.

#include <cstddef>
#include <functional>
#include <vector>

#include "model/page_model.h"

namespace olvan::common {

class AnalysisSteps {
public:
    virtual ~AnalysisSteps() = default;
    // A region of text before it is read as paragraphs: true when the format reads it as two parts
    // one after the other (`first`, then `second`; `spans` emptied), false to read it whole (the
    // outputs empty, `spans` untouched).
    virtual bool split_text_region(const Object& /*region*/, std::vector<TextSpan>& /*spans*/,
                                   std::vector<TextSpan>& /*first*/, std::vector<TextSpan>& /*second*/) const {
        return false;
    }
    // The tab gaps and tab stops of a paragraph laid out in `column` (see
    // `TextParser::parse_tab_stop`; `measure`: the advance of a span's text in the output's fonts,
    // empty when not known): true when the format set them itself, false to leave them to the
    // rule every format shares.
    virtual bool set_tab_stops(const Rect& /*column*/, TextObject& /*text*/,
                               const std::function<float(const TextSpan&)>& /*measure*/, bool /*allow_ocr_tab_gaps*/,
                               bool /*split_tab_gaps*/, bool /*table_cell*/) const {
        return false;
    }
    // The line breaks of a paragraph laid out in `column` (the cell's rect for a table cell's
    // text): true when the format set every line's `is_line_break` itself (and prepared the joins
    // of the lines that flow on), false to leave them to the rule every format shares.
    virtual bool set_line_breaks(const Rect& /*column*/, TextObject& /*text*/, bool /*table_cell*/) const {
        return false;
    }
    // A list item once its body's indents and tab stops are set from its measurements, in the
    // column the list stands in; the item may leave the list's numbering.
    virtual void after_list_item_layout(const Rect& /*column*/, std::size_t /*item*/, ListObject* /*list*/) const {}
    // A table about to be laid out in its column, its cells' texts as parsed.
    virtual void prepare_table_cells(TableObject& /*table*/) const {}
    // The texts of one table cell once laid out in it (`cell_rect`: the cell's outer box): true when
    // the format set them out its own way, and the cell then takes no part in its column's
    // alignment.
    virtual bool arrange_cell_texts(const CellPosition& /*cell*/, const Rect& /*cell_rect*/,
                                    std::vector<TextObject>& /*texts*/) const {
        return false;
    }
    // The blocks of a page once every region is read, before they are put in reading order, with
    // the rects of the page's table detections.
    virtual void after_regions_read(std::vector<PageObject>& /*blocks*/,
                                    const std::vector<Rect>& /*table_rects*/) const {}
};

}  // namespace olvan::common
