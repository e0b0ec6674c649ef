#pragma once
// Word flow: line spacing decided after the output fonts are frozen, the Word line boxes and
// baselines of paragraphs, the spacer paragraphs that reproduce the vertical gaps of the source
// page, the page flow budget and the margins shared by pages of one sheet size.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"

namespace quarnel::core {

// Twips of a length in points (rounded half away from zero); empty when the value is not finite
// or its twips leave the int64 range.
std::optional<std::int64_t> docx_safe_twips(double points);
// The largest size any run of the text is set at (0 for none).
float largest_span_font_size(const olvan::common::TextObject& text);

// One line-spacing decision for a paragraph: `value` is points for exact spacing, a factor of
// the single line height for multiple and single spacing.
struct DocxLineSpacingDecision {
    bool has_value = false;
    std::int32_t rule = olvan::common::kLineSpacingExact;
    float value = 0.0f;
};

// A Word line box split at its baseline, in twips.
struct DocxWordLineBoxExtents {
    std::int64_t above_twips = 0;
    std::int64_t below_twips = 0;
};

// The Word line box of height `line_height` around a line whose font box rises `ascent` above
// its baseline and drops `descent` below it (twips). Exact and single spacing share the spare
// height (or the deficit) equally above and below; multiple spacing shrinks in proportion and
// grows below. Empty for negative parts, an empty font box or a height not above 0.
std::optional<DocxWordLineBoxExtents> resolve_docx_word_line_box_extents(std::int32_t rule, std::int64_t ascent,
                                                                         std::int64_t descent,
                                                                         std::int64_t line_height);

// The font box of a line in the Word fonts, points above and below its baseline: the frozen font
// plan of each span with text when it was measured for the span's size, else the glyphs' own
// ascent and descent. False when no span gives one.
bool resolve_docx_line_font_box(const olvan::common::TextLine& line, float& ascent, float& descent);
// The source baseline of a line: the upper median of the glyph origins of its native text.
bool resolve_docx_source_line_baseline(const olvan::common::TextLine& line, float& baseline);
// The height a line shows: the larger of its largest font size (or line height) and the height
// of its visible glyph boxes.
float resolve_docx_visible_line_height(const olvan::common::TextLine& line);
// The source pitch of a paragraph's lines: the least-squares advance of their baselines, else of
// their boxes; one line gives its box height (at least 1).
float resolve_docx_source_line_advance(const olvan::common::TextObject& text);
// The line spacing Word should use for a paragraph once its fonts are frozen.
DocxLineSpacingDecision resolve_docx_line_spacing_after_font_metrics(const olvan::common::TextObject& text,
                                                                     bool use_ink_ascent);
// The height in twips Word gives one line of the paragraph under its line-spacing rule (0 when
// it cannot be told).
std::int64_t resolve_docx_paragraph_line_box_twips(const olvan::common::TextObject& text,
                                                   const olvan::common::TextLine& line);

// What the flow needs to know of one block to place the next one (twips unless marked). The
// leadings are the room the Word line boxes of the first and last lines add around the source
// box (or its ink, on recognised pages); the ink insets are the room above and below the Word ink.
struct DocxFlowSpacerContext {
    bool has_style_span = false;
    olvan::common::TextSpan style_span;  // the spacer paragraphs take its style
    float line_height = 0.0f;            // points: Word height of the block's first line
    bool is_text_like = false;           // text, list or table of contents
    bool has_top_leading = false;
    std::int64_t top_leading_twips = 0;
    bool has_bottom_leading = false;
    std::int64_t bottom_leading_twips = 0;
    bool has_ink_top_inset = false;
    std::int64_t ink_top_inset_twips = 0;  // Word line box top to the Word ink top of the first line
    bool has_ink_bottom_inset = false;
    std::int64_t ink_bottom_inset_twips = 0;  // Word ink bottom to the line box bottom of the last line
    bool has_first_baseline = false;
    std::int64_t first_baseline_twips = 0;  // source baseline of the first line
    bool has_first_ascent = false;
    std::int64_t first_ascent_twips = 0;  // Word line box above that baseline
    bool has_last_baseline = false;
    std::int64_t last_baseline_twips = 0;
    bool has_last_descent = false;
    std::int64_t last_descent_twips = 0;  // Word line box below the last baseline
    bool has_ink_top_gap = false;
    std::int64_t ink_top_gap_twips = 0;  // source ink top below the block top
    bool has_ink_bottom_gap = false;
    std::int64_t ink_bottom_gap_twips = 0;  // block bottom below the source ink bottom
    bool has_list_drift = false;
    std::int64_t list_drift_twips = 0;  // how much lower a list's last baselines land in Word
    bool has_tail_gap = false;
    std::int64_t tail_gap_twips = 0;  // a lone recognised glyph's ink past its Word line box
    bool is_ocr_flow = false;         // the first and the last paragraph: exact spacing, recognised text
    bool has_bottom = false;
    float bottom = 0.0f;  // flow bottom of the block, points
};

// A block that takes its place in the Word flow: text (not turned, not made only of blanks and
// inline overlays), lists, tables of contents, tables and pictures standing in a paragraph of
// their own.
bool is_docx_flow_object(const olvan::common::PageObject& block);
// The measures of one block; `ink` is the page's recognised line ink (may be empty);
// `measure_single_glyph` measures how far a lone recognised glyph overflows its line box.
DocxFlowSpacerContext make_docx_flow_spacer_context(const olvan::common::PageObject& block,
                                                    const quarnel::utils::OcrLineInkMap& ink,
                                                    bool measure_single_glyph);
DocxFlowSpacerContext make_docx_flow_spacer_context(const olvan::common::PageObject& block);
// An empty paragraph of exact height `height` at `y`, across the column (the block's width when
// the column has no valid rect), set in the context's style.
olvan::common::PageObject make_docx_flow_spacer_object(const olvan::common::Column& column,
                                                       const olvan::common::PageObject& next,
                                                       const DocxFlowSpacerContext& context, float y, float height);
// The Word height of a block in twips from its lines and their spacing; with
// `at_least_source_height` a paragraph spaced by a factor never goes below its source rect.
std::int64_t estimate_docx_flow_object_height_twips(const olvan::common::PageObject& block,
                                                    bool at_least_source_height);
// What keeps the room of a flow block that leaves its column once the flow was spaced (a page
// number moved into a band): one spacer paragraph as tall as the block and its space before;
// none for a block that takes no room in the flow.
std::optional<olvan::common::PageObject> make_docx_flow_stand_in(const olvan::common::Column& column,
                                                                 const olvan::common::PageObject& block);

// Rebuilds a column with spacer paragraphs before each flow block, so that its first Word line
// lands where the source line stands. `position` (twips, may be null) is the running Word flow
// position and is advanced; `budget` (twips, may be null) is the flow height left on the page and
// caps the gaps; `use_ink` measures lone recognised glyphs against their ink. Returns the
// context of the column's last flow block.
DocxFlowSpacerContext materialize_docx_column_flow_spacers(olvan::common::Column& column,
                                                           const DocxFlowSpacerContext* previous,
                                                           const quarnel::utils::OcrLineInkMap& ink, bool use_ink,
                                                           std::int64_t* budget, std::int64_t* position);

// ---- line spacing from the frozen fonts ----

// The Word line box of a run from its frozen plan (points above and below the baseline, the line
// gap shared out): only while the plan still describes the run as it stands.
bool resolve_frozen_word_line_box(const olvan::common::TextSpan& span, float& ascent, float& descent);
// Distance in twips from the top of the paragraph's first Word line box to its baseline.
bool resolve_first_word_baseline_offset_twips(const olvan::common::TextObject& text, std::int64_t& offset);
// How far (points) the first Word baseline lies below the first line's top beyond the source
// baseline's distance; 0 when it cannot be told.
float resolve_docx_flow_ink_top_shift(const olvan::common::TextObject& text);
// The Word line height most of the paragraph's text is set at (a vote weighted by char counts).
float resolve_docx_auto_line_height(const olvan::common::TextObject& text);
// A one-line upright paragraph that a source path hugs (a box drawn around it, an underline)
// takes exact spacing of its line height, so that Word keeps it inside the path. True when so.
bool constrain_docx_line_spacing_to_source_paths(olvan::common::TextObject& text,
                                                 const olvan::common::PathComponents& paths);

// ---- list line spacing ----

// The lower median of the positive finite advances (0 when none).
float resolve_docx_flow_representative_line_advance(std::vector<float> advances);
// The Word height of one line of list item `index` under its body's spacing rule (0 when unknown).
float resolve_docx_list_item_line_height_after_font_metrics(const olvan::common::ListObject& list, std::size_t index);
// One decision per item body: one-line items of a list at one level and one source pitch take
// the factor of their Word line height that reproduces that pitch.
std::vector<DocxLineSpacingDecision> resolve_docx_list_body_line_spacing_after_font_metrics(
    const olvan::common::ListObject& list);

// The width a frame paragraph needs in the Word fonts (`measure` gives a run's width).
float resolve_docx_text_frame_required_width_after_font_metrics(
    const olvan::common::TextObject& text, const std::function<float(const olvan::common::TextSpan&)>& measure);

// The line spacing Word should give a paragraph set in a frame of its own (a header or footer
// block, text in a floating box): always exact, from the source line pitch; a single upright
// line takes the paragraph decision that keeps its ink clear; OCR text shares its box height out
// among its lines.
DocxLineSpacingDecision resolve_docx_text_frame_line_spacing_after_font_metrics(const olvan::common::TextObject& text);

// The frame box of an upright paragraph whose lines are mostly horizontal: its box, grown about
// its vertical centre to its tallest run size, widened to `required_width` (whole twips, rounded
// up). All zero for turned text or an invalid box.
olvan::common::Rect resolve_docx_horizontal_text_frame_rect_after_font_metrics(const olvan::common::TextObject& text,
                                                                               float required_width);
// The frame box of a paragraph (its `text_frame_rect` when valid, else the grown box) moved so
// that the first Word line box puts its baseline on the source baseline, and at least as tall
// as its exact line spacing for every line. Recognised text and turned text keep the box.
olvan::common::Rect resolve_docx_baseline_aligned_horizontal_text_frame_rect_after_font_metrics(
    const olvan::common::TextObject& text);

// Moves the frame of a block that Word places by position (`text_frame_rect`, from its box) so
// that its first Word line box puts the baseline on the source baseline; the frame keeps at
// least the Word height of its lines. False, and nothing changed, for turned text or a block
// whose baseline cannot be told.
bool align_docx_frame_text_to_source_baseline(olvan::common::PageObject& block);

// The first line box of a column at the top of a page: its flow top and the part of its Word
// line box above the source ink (twips).
struct DocxPageTopLineBoxAnchor {
    std::int64_t top_twips = 0;
    std::int64_t ascent_twips = 0;
};
// Word: the turn of a frame's text, [0, 2 pi): its own angle, else its first line's, taken
// modulo a full turn; within 0.001 of upright either way it is 0.
float resolve_docx_frame_text_angle(const olvan::common::TextObject& text);

// Word: blanks and byte-order marks (U+0000, TAB, LF, CR, space, no-break space, zero-width
// space, ideographic space, U+FEFF): what a line end is trimmed of and no visible text.
bool is_docx_blank_or_bom(std::int32_t cp);
// Word: a line's baseline as its visible glyphs show it (the upper median of their origins, a
// stray origin far off its glyph box left out), and its representative glyph height (the upper
// median of the visible glyph boxes); none without visible glyphs.
std::optional<float> docx_line_visible_baseline(const olvan::common::TextLine& line);
std::optional<float> docx_line_character_height(const olvan::common::TextLine& line);

// The body top of a page: the top margin, raised to the highest first line box of the anchors.
std::int64_t resolve_docx_page_body_top_twips(std::int64_t top_twips,
                                              const std::vector<DocxPageTopLineBoxAnchor>& anchors);
// What the flow budget keeps back of the height between the page's margins: 6 twips, and a few
// more per section and column on a page of more than one column.
std::int64_t docx_page_flow_reserve_twips(const olvan::common::Page& page);
// The flow height between the page's margins less the reserve.
bool resolve_docx_page_flow_budget_twips(const olvan::common::Page& page, std::int64_t& budget);

// The thinnest a spacer paragraph may become, in twips.
inline constexpr std::int64_t kDocxMinSpacerTwips = 20;

// A piece of a column's whitespace that may shrink: a spacer paragraph's height or a block's
// space before, in twips, with the height it may not go below.
struct DocxFlowShrinkableWhitespace {
    olvan::common::TextObject* spacer = nullptr;
    olvan::common::PageObject* object = nullptr;
    std::int64_t twips = 0;
    std::int64_t minimum_twips = 0;
};

// One column's Word flow in twips: its estimated height (positive spaces before included), how
// much of it is whitespace that may shrink, and how far its tables grow past their source height.
struct DocxFlowColumnAccount {
    std::int64_t flow_twips = 0;
    std::int64_t shrinkable_twips = 0;
    std::int64_t table_overflow_twips = 0;
    std::vector<DocxFlowShrinkableWhitespace> whitespace;  // in column order
};

DocxFlowColumnAccount account_docx_column_flow(olvan::common::Column& column);
// How far down a page's Word flow reaches, in twips from the paper's top: from `top_twips` down
// by each section's tallest column as Word sets it (its estimated bottom); the lowest source
// bottom of a flow block or section top (0 when no section has a valid rect); and how far the
// tables of the sections grow past their source heights.
struct DocxPageFlowReach {
    std::int64_t estimated_twips = 0;
    std::int64_t geometric_twips = 0;
    std::int64_t table_growth_twips = 0;
};
DocxPageFlowReach measure_docx_page_flow_reach(olvan::common::Page& page, std::int64_t top_twips);
// Shrinks the whitespace of the sections, from the last upwards, by up to `overflow` twips; the
// tallest column of a section gives what its whitespace allows and the others follow it down.
// Returns the overflow left.
std::int64_t rebalance_docx_section_flow_overflow(std::vector<olvan::common::Section>& sections, std::int64_t overflow);

// Word, before the flow spacers: a block of braces, brackets or bars that shares its band with
// another block of its column (the pieces of a tall formula brace beside the formula's rows)
// leaves the flow for a box of its own at its source place, so the flow keeps the formula's
// height. The boxes are one frame appended to the page's frames.
void lift_docx_formula_delimiters_to_frames(olvan::common::Page& page);

// A two-column section whose narrow left column holds only labels (numbers, letters) hanging
// beside the paragraphs of its right column; the flow's spacer paragraphs do not count.
bool can_make_docx_short_hanging_section(const olvan::common::Section& section);
// One column of a Word section as the export writes it: its right edge (points), where it
// starts from the page's left margin, its width and the gap after it (twips), and how far Word's
// column start lies from the source column's left edge (twips; list indents move by it).
struct DocxExportColumnLayout {
    float right = 0.0f;
    std::int32_t start_twips = 0;
    std::int32_t width_twips = 0;
    std::int32_t space_after_twips = 0;
    std::int32_t offset_twips = 0;
};

// The Word columns of a section: each right edge pulled in to its content where a column runs
// into the next, widened for the tracking or line ends that would otherwise wrap, then in whole
// twips from `left_margin`. One entry per column; empty for no columns.
std::vector<DocxExportColumnLayout> resolve_docx_export_column_layout(const std::vector<olvan::common::Column>& columns,
                                                                      float left_margin);
// Moves a list's level indents and body tab stops by a column's export offset (twips).
void rebase_docx_list_to_export_column(olvan::common::ListObject& list, int offset_twips);
// A section's columns take the top and bottom of their objects, the section those of its columns.
void update_docx_section_vertical_bounds(olvan::common::Section& section);
// A label section followed by a single-column section takes back the paragraphs of that section
// that continue its body column; a section emptied so goes.
void normalize_docx_export_sections(olvan::common::Page& page);

// Word, once per page after the export layout is final: the content sections that cannot be
// written as columns are settled as plain paragraphs (a line-number section becomes one
// paragraph per row, number, tab and text; a label section becomes paragraphs whose labels hang
// in front of their text). A page is settled only once.
void materialize_docx_export_content(olvan::common::Page& page);
// True while the page's Word flow is still to be rewritten by the export finish: some section
// has exactly one column whose objects (at least one) all carry text, list or catalogue
// content, is a line-number margin section, or can be made a short hanging section.
bool docx_page_requires_flow_materialization(const olvan::common::Page& page);

// An exact line pitch the layout measured: positive and at least 0.6 of the block's largest font
// size, or smaller but with the lines stacked at it filling at least 0.6 of the block's source
// height (the pieces of a formula); other small values are placeholders that would stack the lines.
bool docx_exact_line_spacing_usable(const olvan::common::TextObject& text);

}  // namespace quarnel::core
