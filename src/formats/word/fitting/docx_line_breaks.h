#pragma once
// Word breaks a paragraph's lines by itself; these steps of the Word line fitting make it break
// them where the source did: joiners between lines that would otherwise run together, trailing
// blanks kept out of the measures, whole twips of character spacing spread over a line, and the
// guards that fill a line Word would set too narrow, keep the next line's first word off a line
// and condense a line Word would set too wide.

#include <cstdint>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "model/text_object.h"

namespace font {

// Between two lines of a paragraph Word needs a break opportunity where the source broke: a
// line whose last visible char and the next line's first char are both Latin letters (a word
// split without hyphen), or that ends in a slash or backslash, gets a zero-width space; Hangul
// text (not mixed with CJK ideographs or kana) gets a space, or a blank already ending the line
// is made zero-width and kept. A line ending in a hyphen, or followed by a line that starts with
// a blank, gets nothing. The last line is never touched.
void apply_docx_line_end_joiners(std::vector<olvan::common::TextLine>& lines);

// The blank that ends a line's last run with chars becomes a run of its own with no spacing and
// an all-zero box (kept), so that it weighs in no width measure; a generated zero-advance space
// is left as it is.
void isolate_docx_trailing_whitespace(olvan::common::TextLine& line);

// Han or kana text: Word breaks it between any two chars and compresses its punctuation per
// run, so a line of it is neither guarded by its next word nor cut into runs for a few twips.
bool docx_line_has_ideographic_text(const olvan::common::TextLine& line);

// Spreads `twips` (may be negative) over the line's glyphs that take spacing (all but the last
// one; neither controls nor seam spaces nor rotated runs): the runs are cut where the added spacing changes
// and each cut takes its new whole-twip spacing. With `whole_words` the glyphs that take a twip
// more than the rest end at a word gap or a run's edge (a cut inside a word is a seam the
// renderer may show): a few more take it when twips are added, a few fewer when they are taken.
// False (line unchanged) when nothing takes a share.
bool distribute_docx_non_space_twips(olvan::common::TextLine& line, int twips, bool whole_words = false);

// Word keeps whole twips of spacing only: when every run of the line that takes spacing has
// less than one twip (some of them a fraction), their spacings are cleared and their sum over
// the line's glyphs, rounded, is spread again in whole twips. A line holding a run with spacing
// for its gaps only, an overlay or a NUL char is left alone. True when the line was changed.
bool consolidate_docx_fractional_twips(olvan::common::TextLine& line);

// A line that fills its room (`predicted_width` points of `available_twips`) and whose runs
// carry different spacings gets one spacing for all of them, as the tracking policy decides from
// the runs' spacings and the source pitch of the line's glyphs. True when the line was changed.
bool apply_docx_uniform_line_tracking(olvan::common::TextLine& line, float predicted_width, int32_t available_twips);

// How many of a run's glyphs take its spacing as the renderer sets the run: every counted char
// (not a control) when the spacing widens the run or the run ends in a blank, all but the last
// when it condenses a run that ends in a glyph (the renderer condenses between a run's glyphs,
// never after its last glyph into the next run).
int docx_spaced_glyph_count(const olvan::common::TextSpan& span, float spacing);

// The renderer sets neighbouring runs of equal formatting as one piece and condenses every
// glyph of a piece but its last: the width (points, 0 or more) run `index` of the line is set
// wider than its spacing on every glyph gives, when its spacing condenses it by less than the
// writer turns into a narrower scale (2.5 % of its size) and the next run's formatting differs.
// With `quantised` the spacing is taken in whole twips, as Word stores it.
float docx_portion_end_condensing_loss(const olvan::common::TextLine& line, std::size_t index, bool quantised);

// The width Word sets a run at in `face` (from `resolve_face`), with its scale and its spacing
// (as whole twips when `quantised`); 0 for a rotated run or one that cannot be measured.
float predicted_docx_span_width(const olvan::common::TextSpan& span, const SpanFaceResolver& resolve_face,
                                bool quantised);

// A line Word would set at least a point narrower than its source extent gets the missing
// width as the same whole twips of spacing on every glyph (no run is cut; less than a twip a
// glyph is left over), as long as it stays within `available_twips` (its trailing blank beside
// it) and no glyph would need more than 2 twips per point of its size. A line
// with tab stops, overlays, controls, fixed spacing, rotated runs, Han or kana text or a
// closing soft hyphen is left alone. True when the line was changed.
bool fill_docx_line_to_source_width(olvan::common::TextLine& line, int32_t available_twips,
                                    const SpanFaceResolver& resolve_face, const SpanFaceResolver& source_face = {});

// How wide `line` is in the source, in points: from its first glyph's origin to the end of its
// last glyph's advance in the run's source font (`source_face`), seam spaces, turned runs and runs
// printed over another run of the line left out; its ink width when the source font, the origins
// or the advance cannot tell, and for recognised text.
float docx_source_line_extent(const olvan::common::TextLine& line, const SpanFaceResolver& source_face);

// What the guard that keeps the next line's first word off a line measures (points): the
// line's predicted width (spacing in whole twips), its trailing seam space, the next line's
// first word, a closing soft hyphen shown only at a break, the line's room; and the glyphs a
// spread shares out over when the line closes with a soft hyphen after a glyph (0: none).
struct DocxReflowGuardMeasures {
    float predicted = 0.0f;
    float trailing = 0.0f;
    float next_word = 0.0f;
    float hyphen = 0.0f;
    float available = 0.0f;
    int share_glyphs = 0;
};
// With `twips` spread over the line, the line and the next line's first word overflow the room
// (the share the hidden soft hyphen takes left out).
bool docx_reflow_guard_overflows(const DocxReflowGuardMeasures& measures, int64_t twips);

// Twips a line's closing punctuation may hang past the edge: the width of that char (a
// hanging punctuation mark, blanks and controls after it passed over) when `hangs`, else 0.
int32_t docx_line_hanging_allowance_twips(const olvan::common::TextLine& line, const SpanFaceResolver& resolve_face,
                                          bool hangs);

// Word may move a word across the end of line `i`: it is not the last and has no forced break.
bool docx_line_boundary_can_reflow(const std::vector<olvan::common::TextLine>& lines, std::size_t i);

// How far a line reaches from `left_edge` (points) as Word sets it: its runs' widths (an inline
// picture's its box's), and at a
// run that stands at a tab, the room up to where the source starts it.
float docx_line_extent_from_left(const olvan::common::TextLine& line, float left_edge,
                                 const SpanFaceResolver& resolve_face);

// The width of a line's leading runs up to and through its first that holds more than blanks.
float docx_leading_word_span_width(const olvan::common::TextLine& line, const SpanFaceResolver& resolve_face);

// A left-aligned or unaligned paragraph of two or more lines whose widest line, as Word sets
// it, would not fit its room gets a right space low enough that it does, unless that room
// would let Word pull the next line's first word up onto some line (never below 0).
void expand_docx_paragraph_right_space(const std::vector<olvan::common::TextLine>& lines,
                                       const ParagraphContext& context, const float* left_space, float* right_space,
                                       const SpanFaceResolver& resolve_face);

// A one-char space the fitting generated without an advance of its own (no box width) takes a
// negative spacing equal to the advance Word gives it, so that it stays a break opportunity of
// no width; with `planned`, after the plans are frozen, from the plan face's space advance, and
// the plan's spacing is set alike.
void cancel_docx_zero_width_spaces(std::vector<olvan::common::TextLine>& lines, const SpanFaceResolver& measure_face,
                                   bool planned);

// A tab stands after some of the line's text (a margin term before its body, a leader to a
// number): the guards below leave such a line as it is.
bool docx_line_has_tab_after_text(const olvan::common::TextLine& line);

// The guards that keep Word's line breaks where the source had them, over a fitted block: a line
// Word would set narrower than its source extent is first filled to it (see
// `fill_docx_line_to_source_width`); a line (not the last, not before a forced break) that would
// leave room for the next line's first word (up to its first blank, or through its first hyphen
// or backslash) gets the smallest spacing, the same whole twips on every glyph, that keeps that
// word off it (spread unevenly, cut at a word gap, when the even share would overfill it); a line already too
// long for its room is condensed by what it overflows; a line predicted wider than its room is
// condensed until it fits (or stops shrinking); spacings finer than a twip are gathered into
// whole twips, and a full line gets one spacing for its runs. Lines holding Han or kana text
// are left as they are (but for the gathering of fine spacings).
void apply_docx_reflow_guards(std::vector<olvan::common::TextLine>& lines, const ParagraphContext& context,
                              const DocxLineBox& where, const SpanFaceResolver& resolve_face,
                              const SpanFaceResolver& source_face = {});

}  // namespace font
