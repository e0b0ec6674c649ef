#pragma once
// Fitting the text lines of one block into its box: every run gets the horizontal scale and
// character spacing that give it its source width in the face it will be written in.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/ocr_body_size.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "model/font_info.h"
#include "model/geometry.h"
#include "model/text_object.h"

namespace font {

// Where a block's lines are fitted. Filled by the page walk, read by the fitting.
struct ParagraphContext {
    float available_width = 0.0f;    // points
    float source_cell_width = 0.0f;  // table cells: width of the cell's own rectangle
    float first_line_indent = 0.0f;  // from the box's left edge
    float continuation_indent = 0.0f;
    bool in_table_cell = false;
    bool in_catalogue = false;
    bool in_text_frame = false;
    bool is_list_marker = false;
    bool is_list_body = false;
    bool in_header_footer = false;
    // A text standing in a frame box of its own (written without left and right spaces) that
    // Word wraps in the box's width: the room the frame gives its lines beyond the box on the
    // right (points; 0: the frame's width is not known while the lines are fitted, and Word's
    // wrap is left unguarded).
    float frame_wrap_slack = 0.0f;
    int32_t column_count = 1;
    int32_t alignment = 6;     // none
    int32_t object_type = 20;  // unknown
};

// The face a run is written in; null (or a face without glyph metrics) leaves the run as it is.
using SpanFaceResolver = std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>;

// Word: the room a floating frame of wrapping text is given beyond its text's box on the right.
inline constexpr float kDocxWrappingFrameSlack = 2.0f;

// Word horizontal scale in percent per font pair (see formats/word/fitting/font_pair_scales.h).
using DocxFontPairScales = std::unordered_map<std::string, int32_t>;

class LineFittingPhases;

struct LineFittingOptions {
    bool word = false;  // Word output: runs measured for Word's font slots, plans frozen again
    // Word: the face a drawn-in text (an inline overlay) is measured in; empty: the run's face.
    SpanFaceResolver resolve_measure_face;
    // The source font of a run, whose published advances give the run's source width (empty: unknown).
    SpanFaceResolver resolve_source_face;
    // Word: the runs of a flow paragraph are cut at their word gaps; each gap takes its source
    // width and the words of a line together theirs.
    bool word_gap_spacing = false;
    // Word: the font-pair scales measured over the whole document (null: none); the runs of a
    // flow paragraph of a pair it holds are written with its scale.
    const DocxFontPairScales* document_pair_scales = nullptr;
    // Word: a run of a flow paragraph that no pair scale covers is its own sample (its glyphs'
    // source widths against Word's); with this set, so is every run of a block that takes no
    // pair scales at all (a one-line block, a cell, an entry, a header or footer).
    bool single_run_pair_scales_everywhere = false;
    // Word in page layout: every run of a one-line block of the flow (not a cell, an entry, a list
    // marker, a header or footer) is its own sample as well. The block's box is its ink, and a
    // lone sign or bracket fitted to its ink would give up the room its advance leaves the words
    // after it. A flowing layout lets Word set such lines at their own widths.
    bool single_line_own_scales = false;
    // Word in page layout: a run followed by another on its line is fitted to the room up to the
    // next run's first glyph (less the blanks Word writes at its end) when its source advances
    // come within a quarter em of that, else to those advances, instead of its ink alone. A flowing layout wraps its
    // lines at Word's own widths, where runs wider than their ink would carry words onto the next line.
    bool runs_fill_room_to_next = false;
    // The format's own phases of the fitting (null: none).
    const LineFittingPhases* phases = nullptr;
    // Word: line-end punctuation may hang past the text edge (the document's evidence says so).
    bool punctuation_hangs = false;
};

// Where a Word block's lines are fitted: the box, the paragraph's indents and its left and right
// spaces (points from the box's edges).
struct DocxLineBox {
    olvan::common::Rect box;
    float left_space = 0.0f;
    float right_space = 0.0f;
    // Line-end punctuation may hang past the text edge (the document's evidence says so).
    bool punctuation_hangs = false;
    // The runs are not cut to gather fine spacings into whole twips (a text in a frame box of
    // its own keeps its runs but where a line is filled, kept off a word or condensed).
    bool keep_runs = false;
};

// What the Word fitting of a block of recognised lines reads beside its lines.
struct DocxOcrSegmentInputs {
    const olvan::common::FontInfo* face = nullptr;  // the document's recognition face (null: none)
    const OcrLineRectMap* ink_rects = nullptr;      // ink of each recognised source line
    float entry_right_space = 0.0f;                 // the block's right space as it came in
};

// The phases a format adds to the fitting of a block's lines, each called at its place in
// `fit_block_lines` (or `fit_recognised_block_lines`); the defaults change nothing.
class LineFittingPhases {
public:
    virtual ~LineFittingPhases() = default;
    // The whole fitting of a block's lines, for a format that fits its runs its own way: true when
    // it did, false to fit each run to its box (see `fit_block_lines`).
    virtual bool fit_block_lines(std::vector<olvan::common::TextLine>& /*lines*/, const olvan::common::Rect& /*box*/,
                                 const ParagraphContext& /*context*/, const LineFittingOptions& /*options*/,
                                 const SpanFaceResolver& /*resolve_face*/, float* /*left_space*/,
                                 float* /*right_space*/) const {
        return false;
    }
    // A block of two or more lines, before its runs are fitted: the break opportunities between
    // its lines and the blanks at their ends.
    virtual void prepare_block_lines(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // The runs of each line that share a font pair take one scale and spacing from their joint
    // source width (a flow paragraph whose word gaps keep their source widths).
    virtual void fit_flow_line_groups(std::vector<olvan::common::TextLine>& /*lines*/,
                                      const SpanFaceResolver& /*measure_face*/,
                                      const SpanFaceResolver& /*source_face*/) const {}
    // A paragraph the output wraps by itself: its lines kept to the breaks of the source
    // (`source_face` gives a run's source font, whose advances tell where a line ends).
    virtual void guard_reflow(std::vector<olvan::common::TextLine>& /*lines*/, const ParagraphContext& /*context*/,
                              const DocxLineBox& /*where*/, const SpanFaceResolver& /*resolve_face*/,
                              const SpanFaceResolver& /*source_face*/) const {}
    // A paragraph the output wraps by itself whose widest line would not fit its room: its
    // right space lowered so that it does, unless that would let the output pull a word up.
    virtual void expand_right_space(const std::vector<olvan::common::TextLine>& /*lines*/,
                                    const ParagraphContext& /*context*/, const float* /*left_space*/,
                                    float* /*right_space*/, const SpanFaceResolver& /*resolve_face*/) const {}
    // Blanks the fitting generated without an advance of their own get a spacing that cancels
    // the advance the output gives them; with `planned` their frozen plans are set alike.
    virtual void cancel_zero_width_spaces(std::vector<olvan::common::TextLine>& /*lines*/,
                                          const SpanFaceResolver& /*measure_face*/, bool /*planned*/) const {}
    // Neighbouring runs the output would write alike become one.
    virtual void merge_equal_runs(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // A paragraph's right space (points from `column_right`; null: nothing) lowered, when needed,
    // so that its text reaching `source_right` keeps its room.
    virtual void limit_right_space_to_source_extent(float* right_space, float column_right, float source_right) const {
        const float most = column_right - source_right;
        if (right_space != nullptr && std::isfinite(*right_space) && std::isfinite(most) && *right_space > most)
            *right_space = most;
    }
    // A block of recognised lines as it comes to its fitting, before its lines are sized.
    virtual void prepare_recognised_lines(std::vector<olvan::common::TextLine>& /*lines*/) const {}
    // How each line of a block of recognised lines at `context` is given its face and size (see
    // `adjust_ocr_textline`).
    virtual RecognisedLineRules recognised_line_rules(const ParagraphContext& /*context*/) const { return {}; }
    // A block of recognised lines at `context` keeps its one size within its box's height.
    virtual bool recognised_block_bounded(const ParagraphContext& /*context*/) const { return false; }
    // A block of recognised lines at `context` whose one size is set: its lines held to the sizes
    // the document-wide pass chose (`sizes`; null: none).
    virtual void hold_recognised_lines_to_document_sizes(std::vector<olvan::common::TextLine>& /*lines*/,
                                                         const ParagraphContext& /*context*/,
                                                         const OcrDocumentSizeRecord* /*sizes*/,
                                                         const OcrLineGeometry& /*geometry*/) const {}
    // The one size of a block of recognised lines as the output writes it (`size`: the size the
    // block's lines measure, positive; see `unify_ocr_block_fontsize`).
    virtual float recognised_block_size(float size) const { return size; }
    // The slots the room left on a recognised line at its block's size is spread over, of the
    // line's `counted` chars: the gaps between them by default.
    virtual int recognised_spacing_slots(int counted) const { return counted - 1; }
    // A run of a recognised line once its block's size is set: `normal_extent` is the extent of
    // its source line across the line (0: none), `face_line_height` the line height of the line's
    // face at the run's size (0: no face).
    virtual void after_recognised_block_size(olvan::common::TextSpan& /*span*/, float /*normal_extent*/,
                                             float /*face_line_height*/) const {}
    // A block of recognised lines whose sizes are set: their runs fitted to the ink they stand
    // for, their line ends guarded and the paragraph's spaces fitted to them.
    virtual void fit_recognised_lines(std::vector<olvan::common::TextLine>& /*lines*/,
                                      const olvan::common::Rect& /*box*/, const ParagraphContext& /*context*/,
                                      const DocxOcrSegmentInputs& /*inputs*/, float* /*left_space*/,
                                      float* /*right_space*/) const {}
};

// Fits the runs of one block into `box`. The block comes prepared by its caller, which knows
// the text layers: recognised rows parted, a one-line block cleaned up (see
// `clean_single_line_block`), bullets and inline fractions built, and a block of recognised
// lines sent to `fit_recognised_block_lines` instead. A format whose phases fit the block their
// own way (`LineFittingPhases::fit_block_lines`) does so with the same arguments; otherwise every
// run gets the horizontal scale and character spacing that give it its source width in its face:
// its box, plus the room its edge glyphs claim from the free gaps beside it. Runs without a face
// with metrics, without text or without a valid box are left alone, and so is every run without
// `resolve_face`. Nothing is reported; bad measures leave a run's scale as it was.
void fit_block_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                     const ParagraphContext& context, const LineFittingOptions& options,
                     const SpanFaceResolver& resolve_face, float* left_space = nullptr, float* right_space = nullptr);

// What the fitting of recognised text reads: the output kind, the document's OCR font plan (null:
// none, the runs keep their faces) and the per-line geometry measured in the page image.
struct RecognisedFittingInputs {
    OcrOutputKind kind = OcrOutputKind::other;
    const OcrDocumentFontPlan* plan = nullptr;
    OcrLineGeometry geometry;
    // The sizes the document-wide pass chose (null: none), handed to the phases.
    const OcrDocumentSizeRecord* document_sizes = nullptr;
    // The format's phases (null: none), which decide what each step below asks and fit the runs
    // once the sizes are set.
    const LineFittingPhases* phases = nullptr;
};

// A block of recognised lines: the phases prepare it; every line gets the plan's face and the
// size its measured ink asks for (or keeps its median size, as the phases' rules say); then the
// block is brought to one size (capped by its box's height when the phases ask), the phases
// hold its lines to the document's sizes and fit its runs. Without phases the lines are sized
// and unified alone.
void fit_recognised_block_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                                const ParagraphContext& context, const RecognisedFittingInputs& inputs,
                                float* left_space, float* right_space);

// Every field of the two styles equal.
bool styles_equal(const olvan::common::Style& a, const olvan::common::Style& b);

// The clean-up of a one-line block: it loses the placeholders at the start of its runs and the
// blanks at the line's end, its runs and line take the box of their glyphs, and runs left
// without chars or text are removed. Blocks of other line counts are left alone.
void clean_single_line_block(std::vector<olvan::common::TextLine>& lines);

// Free room beside the runs of a line: slot i is the room before run i, slot i + 1 the room
// after it (never negative). Neighbouring runs with valid boxes share the gap between them; the
// first and last runs with valid boxes see the box edges when `box` is valid.
std::vector<float> line_gap_slots(const olvan::common::TextLine& line, const olvan::common::Rect& box);

// How far the ink of a run's edge glyphs falls short of their advances: at the first glyph, at
// the last, or `single` for a run of one glyph.
struct BoundaryDeficits {
    float leading = 0.0f;
    float trailing = 0.0f;
    float single = 0.0f;
};
// The deficits of a run's edge glyphs in `face` (see `compute_boundary_glyph_width_deficit`); none
// for a run without a visible glyph.
BoundaryDeficits span_boundary_deficits(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face);
// How far the advance of a run's edge glyph `c` in `face` exceeds its source ink, in points:
// for a glyph whose box is narrower than 0.7 of its advance, by at least 0.08 of the run's size;
// 0 otherwise, for a blank, a control char, a glyph the face lacks, or an ASCII letter in a run
// of `visible` >= 3 glyphs (its box already spans its advance).
float compute_boundary_glyph_width_deficit(const olvan::common::Char& c, const olvan::common::TextSpan& span,
                                           const olvan::common::FontInfo& face, int visible);
// Room run `index` claims from its gap slots for its deficits (the leading one from the slot
// before it, the trailing one from the slot after it, a single one half from each side); what
// is claimed is taken out of the slots, so that no gap is claimed twice.
float claim_gap_room(std::vector<float>& slots, std::size_t index, const BoundaryDeficits& deficits);

// Room taken by the tabs inside a run: every gap of more than a point before a TAB (after it,
// for a TAB that opens the run); nothing for a run of fewer than two chars.
float tab_gap_sum(const olvan::common::TextSpan& span);

}  // namespace font
