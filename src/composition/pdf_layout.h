#pragma once
// Layout regions found by rule, for pages analysed without a vision model: paragraph regions
// from the page's text spans (XY-cut into text areas, then cut into paragraphs at indented or
// offset starts and after short lines) and ruled-table regions from the page's line segments.
// Also the two steps that turn formula regions into pictures of the page raster.
//
// `PDFLayout` is a class of static functions without state; coordinates are page points with
// y growing downwards.

#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

class PDFLayout {
public:
    // Gap threshold of the XY-cut when the page gives none, in points.
    static constexpr int kDefaultLineGap = 9;

    // Paragraph regions of the page (type paragraph, confidence 1.0, number -1), in reading
    // order; none when the page has no usable horizontal spans.
    static std::vector<olvan::common::Object> compose_paragraph_without_ai(const olvan::common::Page& page);

    // Ruled-table regions (type standard_table, confidence 1.0, number -1), one per group of
    // crossing rules that forms a grid. `paths` is reordered by the border finder; an empty
    // list gives no regions.
    static std::vector<olvan::common::Object> compose_table_without_ai(std::vector<olvan::common::PathObject>& paths);

    // A piece of a text row: a span box (with any list marker joined to it) and, when the
    // span's glyph origins give one, the baseline it is set on.
    struct RowPiece {
        olvan::common::Rect box;
        float baseline = 0.0f;
        bool has_baseline = false;
        float size = 0.0f;  // font size of the piece's text; 0 when unknown
    };

    // The usable spans (valid box, horizontal, upright) in reading order (rows top to bottom,
    // left to right within a row), with each lone list marker (a span holding one bullet or dash)
    // united with the item text that follows it on its row, within three of the text's ems: the
    // indent after a marker is no column gap. Each piece keeps its text's baseline.
    static std::vector<RowPiece> attach_list_markers(const std::vector<olvan::common::TextSpan>& spans);

    // Piece boxes in reading order with the pieces of one line united into one box: boxes that
    // carry on a row within about an em of each other, or a short piece (a comma, a coloured
    // word of tight ink) set on the row's baseline.
    static std::vector<olvan::common::Rect> join_row_pieces(const std::vector<RowPiece>& pieces);

    // Paragraph boxes of a set of line boxes: text areas by XY-cut, each cut into paragraphs.
    // With `overall_width` the indent and short-line limits come from the union of all lines
    // instead of each area.
    static std::vector<olvan::common::Rect> decompose_text_object_area(const std::vector<olvan::common::Rect>& lines,
                                                                       bool overall_width);
    static std::vector<olvan::common::Rect> decompose_text_object_area(
        const std::vector<olvan::common::TextLine>& lines, bool overall_width);

    // Cuts every area into paragraphs: a line box of the area opens a new paragraph when it
    // starts right of the indent limit (a tenth of the measured width) or when the line before
    // it in `lines` ended short of the short-line limit (the last twentieth).
    static std::vector<olvan::common::Rect> excision_by_paragraph(const std::vector<olvan::common::Rect>& areas,
                                                                  const std::vector<olvan::common::Rect>& lines,
                                                                  bool overall_width);

    // Stage 1: every formula block of the page's objects without an inline image gets its crop
    // of the page's analysis raster as its first inline image (inline, in the block's rect).
    static void prepare_formula_images(olvan::common::Page& page);

    // Stage 2: every formula block that carries its picture, in any block list of the page
    // (objects, columns, frames), is replaced in place by a paragraph holding only that
    // picture; text of other blocks under a replaced formula loses its chars there.
    static void process_formula_for_image(olvan::common::Page& page);

    // Floating frames of a page (floating_frames.cpp). With `whole_page` every block of
    // `objects` goes into one frame (its blocks keep their own positions when
    // `word_page_layout`); otherwise each page picture no larger than `max_area_ratio` of the
    // page, with blocks lying on it (or on the smallest figure detection of `figure_rects`
    // enclosing it), becomes a frame with those blocks and the pictures inside it. Page
    // pictures taken into frames, or with a degenerate rect, leave `page->images`.
    static void process_fat_object(olvan::common::Page* page, std::vector<olvan::common::PageObject>* objects,
                                   bool whole_page, float max_area_ratio,
                                   const std::vector<olvan::common::Rect>* figure_rects, bool word_page_layout);
    // Word: a frame whose text lies on a drawing that is the frame itself (a rectangle drawn
    // around the text: a picture of vector content covering the frame's outer rect within half a
    // point) gets that rect as its inner rect, so that the text takes the whole box.
    static void adjust_fat_object_rects_with_path_frames(olvan::common::Page* page);
};

// The gap threshold of the XY-cut for a set of line boxes: the most frequent positive gap (in
// whole points) between vertical neighbours, plus 1; the default line gap when there is none.
int get_theta_line_gap_y(const std::vector<olvan::common::Rect>& lines);

}  // namespace quarnel::core
