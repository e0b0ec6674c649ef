#pragma once
// From a page's layout regions to its blocks. `ObjectUnion::object_union` gives every text span
// of the page to at most one region, builds each region's blocks through the element parsers
// (tables, tables of contents, lists, paragraphs), turns text no region owns into one-line
// paragraphs, puts rotated text into a floating frame and sorts the blocks into reading rows.
// Afterwards the page's `spans` and `other_spans` are empty: every span lives in exactly one
// block or frame.
//
// `ObjectUnion` is a class of static functions without state; each call changes only the page
// it is given.

#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "model/analysis_options.h"
#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

class ObjectUnion {
public:
    // Receives each page path a step consumed (as a text stroke, a bullet or a table rule).
    using PathConsumer = utils::QELAlgorithm::PathConsumer;
    // The host's table pair: the request takes a table image path, the result returns JSON.
    using HostTableRequest = bool (*)(const char*);
    using HostTableResult = const char* (*)();

    // The page's blocks from its regions. The host pair and `temp_dir` are only handed to the
    // table parser; `detections` is not changed.
    static void object_union(std::vector<olvan::common::Object>& detections, const olvan::common::LayoutNeeds& needs,
                             const base::RegionAnalysisOptions& options, olvan::common::Page& page,
                             HostTableRequest host_table, HostTableResult host_table_result,
                             const std::string& temp_dir, const PathConsumer& on_path_consumed);

    // Cuts the page's spans at the edges of the regions they cross (by more than 5 points).
    static void split_textspans_by_objects(const std::vector<olvan::common::Object>& detections,
                                           olvan::common::Page& page);

    // One paragraph block per span that has chars; `spans` is emptied.
    static void convert_spans_to_page_objects(std::vector<olvan::common::TextSpan>& spans, olvan::common::Page& page);

    // One one-line paragraph block per line built from the spans no region owns, with their
    // strokes, fills and links; `spans` is emptied. Word's flow keeps the spans of one OCR line
    // on one line; `reference` (Word's flow) gives the paint-order context.
    static void process_unmatched_spans(olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans,
                                        const olvan::common::LayoutNeeds& needs, const PathConsumer& on_path_consumed,
                                        const std::vector<olvan::common::TextSpan>* reference);

    // Rotated text: one frame of one-line paragraphs appended to the page's frames; `spans` is
    // emptied.
    static void process_other_spans(olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans,
                                    const PathConsumer& on_path_consumed);

    // The strike-out and underline strokes of `lines` taken from the page's rules, the rules used
    // leaving its paths (QELAlgorithm::match_path_stroke_new); nothing is looked for when no path
    // reaches any line's box or the 2 points below it.
    static void match_line_strokes(const std::vector<olvan::common::TextLine>& lines, olvan::common::Page& page,
                                   const PathConsumer& on_path_consumed);

    // Region analysis: one region and the spans it owns (consumed) become the region's blocks,
    // appended to the page's objects. Some list-like regions that no parser takes give their
    // spans back to the page's `spans` instead.
    static void object_analysis(const olvan::common::Object& region,
                                const std::vector<olvan::common::Object>& detections,
                                const olvan::common::LayoutNeeds& needs, const base::RegionAnalysisOptions& options,
                                std::vector<olvan::common::TextSpan>& spans, olvan::common::Page& page,
                                HostTableRequest host_table, HostTableResult host_table_result,
                                const std::string& temp_dir, const PathConsumer& on_path_consumed);
};

// Whether the lines form a column of running line numbers (at least four lines, each starting
// with a number of at most six digits one above the previous line's, a clear gap, then text).
// On true each non-null output receives, per line, the number line and the body line; on false
// they are untouched. `lines` is never changed.
bool try_split_margin_line_numbers(const std::vector<olvan::common::TextLine>& lines,
                                   std::vector<olvan::common::TextLine>* numbers,
                                   std::vector<olvan::common::TextLine>* bodies);

// Whether some lines of `lines` (at least two) carry line numbers in the margin every few lines:
// each such line starts with a number, a clear gap and text set on the other lines' left edge,
// its number standing left of every other line; the numbers go up by one step (two or more) and
// are multiples of it, and numbered lines stand exactly that many lines apart.
bool has_counted_margin_line_numbers(const std::vector<olvan::common::TextLine>& lines);

}  // namespace quarnel::core
