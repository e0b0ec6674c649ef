#pragma once
// The steps an output format adds to the page layout and to the line fitting that follows it.
// The driver, the column and frame layout and the line fitting call each hook at its place; a
// format that adds nothing passes no steps object (or one keeping these defaults, which change
// nothing). The format builds its object once per conversion and hands it to the pipeline.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "composition/text_object_merges.h"
#include "layout/algorithm.h"
#include "model/font_info.h"
#include "model/page_model.h"

namespace font {
class LineFittingPhases;
}

namespace quarnel::core {

struct DocxTabAdvancePredictor;

class PageLayoutSteps {
public:
    virtual ~PageLayoutSteps() = default;

    // ---- Page layout driver ----

    // The body blocks, once the header and footer bands took their blocks and before the
    // sections are found.
    virtual void prepare_body_blocks(olvan::common::Page& /*page*/,
                                     const quarnel::utils::OcrLineInkMap* /*ink*/) const {}
    // Whether an index set in columns is read column by column (one band of its columns, its
    // text cut at the gutters), in the sections and in frames of the whole body.
    virtual bool reads_index_columns() const { return false; }
    // Whether a body block counts when the sections look for columns (a bare margin number on the
    // line of some text need not: it would make a column of its own).
    virtual bool is_section_column_evidence(const olvan::common::PageObject& /*block*/,
                                            const std::vector<olvan::common::PageObject>& /*blocks*/) const {
        return true;
    }
    // Each band of the sections, before its section is made: the blocks reaching out of it.
    virtual void cut_band_blocks(std::vector<olvan::common::PageObject>& /*blocks*/,
                                 const olvan::common::Column& /*band*/, olvan::common::Page* /*page*/) const {}
    // The horizontal extent a block's ink reaches (left, right) where the page's content extent
    // should take it instead of the block's rect; none keeps the rect.
    virtual std::optional<std::pair<float, float>> object_pen_extent(const olvan::common::PageObject& /*block*/) const {
        return std::nullopt;
    }
    // Once the sections and columns are placed, before the columns are filled.
    virtual void after_sections_placed(olvan::common::Page& /*page*/) const {}
    // A filled column, before its blocks are laid out; a block may leave it for a frame of its
    // own (`frame_rects` collects the outer rects of the frames made in the columns of the page).
    virtual void prepare_column_blocks(olvan::common::Column& /*column*/, olvan::common::Page& /*page*/,
                                       std::vector<olvan::common::Rect>& /*frame_rects*/,
                                       const quarnel::utils::PathList& /*paths*/,
                                       const quarnel::utils::OcrLineInkMap* /*ink*/) const {}
    // The blocks of a column before their layout, after the vertical merges: true when a block
    // was split.
    virtual bool split_flow_blocks(std::vector<olvan::common::PageObject>& /*blocks*/,
                                   const quarnel::utils::OcrLineInkMap* /*ink*/) const {
        return false;
    }
    // How far right the body a block introduces reaches, the right edge its right space is set
    // to after its layout (0: its own).
    virtual float heading_extent(const std::vector<olvan::common::PageObject>& /*blocks*/,
                                 std::size_t /*index*/) const {
        return 0.0f;
    }
    // A text block of a column just laid out.
    virtual void after_text_layout(const olvan::common::Rect& /*column*/, const quarnel::utils::OcrLineInkMap* /*ink*/,
                                   olvan::common::TextObject& /*text*/) const {}
    // The blocks of a frame before their layout, after the vertical merges.
    virtual void prepare_frame_blocks(olvan::common::FatObject& /*frame*/, const quarnel::utils::OcrLineInkMap* /*ink*/,
                                      const quarnel::utils::PathList& /*paths*/) const {}
    // The column a block of a frame whose blocks keep their own places is laid out in (`column`:
    // its own rect).
    virtual olvan::common::Rect frame_block_column(const olvan::common::Page& /*page*/,
                                                   const olvan::common::PageObject& /*block*/,
                                                   const olvan::common::Rect& column) const {
        return column;
    }
    // Once the columns are filled and laid out, before the leftover pictures and the frames.
    virtual void after_columns_filled(olvan::common::Page& /*page*/) const {}
    // Once the frames are laid out, before the leftover pictures become frames.
    virtual void after_frames_laid_out(olvan::common::Page& /*page*/) const {}

    // ---- Line fitting ----

    // The format's phases of the fitting of a block's lines (null: none).
    virtual const font::LineFittingPhases* line_fitting_phases() const { return nullptr; }
    // The tab gaps and stops of a text found again in the fitted fonts, in `box` (see
    // `TextParser::parse_tab_stop`): on the first walk over the page (`first_walk`) spans hiding a
    // gap are split; recognised runs take tab gaps only with `allow_ocr_tab_gaps`.
    virtual void refresh_tab_stops(const olvan::common::Rect& /*box*/, olvan::common::TextObject& /*text*/,
                                   bool /*allow_ocr_tab_gaps*/, bool /*first_walk*/, bool /*table_cell*/) const {}
    // The lines of a block once its recognised rows are parted, before they are fitted: each line
    // that flows on joined to the next.
    virtual void join_flowing_lines(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // The lines of a block before they are fitted: bullets written in a symbol font as the bullets
    // they stand for.
    virtual void normalize_symbol_bullets(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // The lines of a block once their runs are fitted (a block of recognised lines aside).
    virtual void after_lines_fitted(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // The lines of a paragraph before they are fitted: the inline fractions they draw built into
    // runs of their own.
    virtual void build_inline_fractions(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // The lines of a paragraph before they are fitted: two runs that read as two words get the
    // blank the text layer did not give them.
    virtual void separate_touching_words(std::vector<olvan::common::TextLine>& /*lines*/) const {}

    // The box the texts of a table cell are fitted in (`cell`: the cell's own rectangle).
    virtual olvan::common::Rect cell_fitting_box(const olvan::common::TableObject& /*table*/,
                                                 const olvan::common::CellPosition& /*position*/,
                                                 const olvan::common::Rect& cell) const {
        return cell;
    }
    // The indent a list item's body is fitted at, before it is fitted: `indent` (its level's text
    // indent) by default; `marker` is the item's marker (null: none).
    virtual float list_body_fitting_indent(const olvan::common::TextObject& /*body*/,
                                           const olvan::common::TextObject* /*marker*/, float indent) const {
        return indent;
    }
    // A list item's marker before it is fitted, where the item's level has a style and the marker
    // takes its body's fonts: the format may keep what the source shows of it, at `level` of
    // `list`, with where the item's text starts (`text_left`).
    virtual void note_list_marker(const olvan::common::ListObject& /*list*/, std::size_t /*level*/,
                                  const olvan::common::TextObject& /*marker*/, float /*text_left*/) const {}
    // A list item's marker once fitted, where the item's level has a tab stop: the level may drop
    // the tab the marker would run into (`marker_face`: the face a marker run is measured in).
    virtual void fit_list_marker_tab(
        const olvan::common::ListObject& /*list*/, std::size_t /*item*/, const olvan::common::TextObject& /*marker*/,
        olvan::common::ListLevelStyle& /*level*/,
        const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& /*marker_face*/) const {}
    // The texts of one table cell before their lines are fitted, in `box` (the width of the cell's
    // grid columns); `one_row`: the cell spans a single grid row.
    virtual void fit_cell_text_sizes(const olvan::common::Rect& /*box*/,
                                     std::vector<olvan::common::TextObject>& /*texts*/, bool /*one_row*/) const {}
    // The same texts once fitted, their line heights and spaces in the cell's own rectangle.
    virtual void set_cell_line_heights(const olvan::common::Rect& /*cell*/,
                                       std::vector<olvan::common::TextObject>& /*texts*/, bool /*one_row*/) const {}

    // The right spaces of a column's flow texts against the column, before they are fitted.
    virtual void refresh_flow_right_space_to_column(const olvan::common::Rect& /*column*/,
                                                    std::vector<olvan::common::PageObject>& /*blocks*/) const {}
    // The line spacing of a flow paragraph.
    virtual void apply_line_spacing_after_font_metrics(olvan::common::TextObject* /*text*/,
                                                       bool /*use_ink_ascent*/) const {}
    // The same, with the page's paths a one-line paragraph may have to stay inside.
    virtual void apply_line_spacing_after_font_metrics(olvan::common::TextObject* text,
                                                       const olvan::common::PathComponents* /*paths*/,
                                                       bool use_ink_ascent) const {
        apply_line_spacing_after_font_metrics(text, use_ink_ascent);
    }
    // The line spacing of a list's item bodies (by default each body as a flow paragraph).
    virtual void apply_list_line_spacing_after_font_metrics(olvan::common::ListObject* list) const {
        if (list == nullptr) return;
        for (olvan::common::TextObject& body : list->item_texts) apply_line_spacing_after_font_metrics(&body, true);
    }
    // The line spacing and box of a paragraph standing in a frame of its own.
    virtual void apply_text_frame_line_spacing_after_font_metrics(olvan::common::TextObject* /*text*/,
                                                                  float /*required_width*/) const {}
    // The width a frame's text needs in the output fonts, from `measure` (a run's width in its
    // output font); 0 (none) by default.
    virtual float text_frame_required_width_after_font_metrics(
        const olvan::common::TextObject& /*text*/,
        const std::function<float(const olvan::common::TextSpan&)>& /*measure*/) const {
        return 0.0f;
    }
    // A frame that holds one column of text, widened to the width its text needs.
    virtual void widen_single_column_text_frame_after_font_metrics(olvan::common::FatObject* /*frame*/,
                                                                   float /*required_width*/) const {}
    // A list standing in a box of its own in a frame, once fitted (`measure`: a run's width in its
    // output font).
    virtual void after_boxed_list_fitted(
        olvan::common::ListObject& /*list*/,
        const std::function<float(const olvan::common::TextSpan&)>& /*measure*/) const {}
    // A frame holding one column of text, before its blocks are fitted: the width its source lines
    // need (`source_face`: a run's source font); 0 (none) by default.
    virtual float single_column_frame_source_width(
        const olvan::common::FatObject& /*frame*/,
        const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& /*source_face*/) const {
        return 0.0f;
    }
    // The same frame once its blocks are fitted, with the width its source lines need.
    virtual void after_single_column_frame_fitted(
        olvan::common::FatObject& /*frame*/, float /*source_width*/,
        const std::function<float(const olvan::common::TextSpan&)>& /*measure*/) const {}
    // Room on the last line for the text after its last tab.
    virtual void apply_terminal_tab_capacity_after_font_metrics(olvan::common::TextObject* /*text*/,
                                                                const olvan::common::Rect& /*column*/,
                                                                const DocxTabAdvancePredictor& /*predictor*/) const {}
};

}  // namespace quarnel::core
