#pragma once
// Word's fitting of a block's lines: every run measured for Word's font slots and fitted to its
// source extent (font-pair scales, the room up to the next run, word gaps stretched by a
// justified source), its font plan frozen for its face, and the indents kept wide enough that
// Word's own wrap keeps the source's lines. Reached from `font::fit_block_lines` through
// `WordLineFittingPhases::fit_block_lines`.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "model/font_info.h"
#include "model/text_object.h"

namespace font {

// Fits the runs of one Word block into `box` (the arguments of `fit_block_lines`). Every run is
// fitted to the extent of its glyphs for Word's font slots, and its font plan is frozen again for
// its face (legacy plan when the face cannot be measured); an indent (`left_space`, `right_space`
// from the edges of `box`; either may be null) that leaves a line less room than its source extent
// plus a little slack is reduced, so that neither a narrow indent nor rounding in Word's own layout
// pushes a word onto the next line. The phases of `options` (null: none) run at their places.
void fit_word_block_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                          const ParagraphContext& context, const LineFittingOptions& options,
                          const SpanFaceResolver& resolve_face, float* left_space = nullptr,
                          float* right_space = nullptr);

// Word: every text drawn inside a run of the line (an inline overlay of kind 1 with text and a
// valid rectangle) takes the run's fonts, colour, weight and slant, and the scale and spacing
// that fit its text into its rectangle in `measure_face`'s face; its Word scale and spacing are
// set from the frozen plan of that fit.
void fit_inline_overlays(olvan::common::TextLine& line, const SpanFaceResolver& measure_face);

// Appends `code` after the last char of the line that has a code point, unless there is none or
// it is a blank: a new run copying the run that holds that char, whose only char is `code`
// (kept) in a zero-width box at that char's right edge (the line's right edge when the char has
// no valid box), inserted right after that run; the line's box becomes the union of its runs.
// A space is marked as generated, with no advance of its own; any other char gets no spacing.
void append_line_end_char(olvan::common::TextLine& line, int32_t code);

// The size the source set a run at (its font size when the source gives none) and its source
// font's horizontal scale (1 when none).
float docx_span_source_size(const olvan::common::TextSpan& span);
float docx_span_source_scale(const olvan::common::TextSpan& span);

// Word: a line is East Asian dominant when it has visible chars and fewer than twice as many
// of them as East Asian full-width ones.
bool docx_line_is_east_asian_dominant(const olvan::common::TextLine& line);

// Word sets an East Asian run's ambiguous-width chars (quotation marks, dashes, bullets) in its
// East Asian font at a full em unless told otherwise. A run in that slot (no slot set yet) is cut
// around each such char whose source advance (to the next source glyph) is closer to its
// advance in the default slot of the run's face (`resolve_face`) than to the full-em one, and
// those cuts take the default slot; a run without such a char stays whole.
void split_docx_renderer_slots(olvan::common::TextLine& line, const SpanFaceResolver& resolve_face);

// Room a Word block's lines get beyond their source width, in points: a third of the largest
// run size (never enough for the shortest next word and its space) when the block has several
// lines, twice that for one line (no next word to pull up); at most 6 points; 0 without text.
float docx_line_slack(const std::vector<olvan::common::TextLine>& lines);

// Width to which a run is fitted: its glyph boxes from the first to the last that is not a
// trailing blank; 0 when there is none.
float span_fit_width(const olvan::common::TextSpan& span);

// Width a run's advances take in the source: from its first glyph box to the furthest that a
// glyph box or a glyph's advance reaches, trailing blanks left out; 0 when there is none.
float span_advance_fit_width(const olvan::common::TextSpan& span);

// Word: the room from run `index`'s first glyph to the next run's first glyph, where Word sets
// the next run; 0 for the line's last run, a rotated run, or a next run that does not start
// right of this one's first glyph.
float docx_room_to_next_run(const olvan::common::TextLine& line, std::size_t index);

// Word gaps. A gap char is U+0020 or U+00A0.
// A one-char blank run kept without a box of its own, with only empty runs after it.
bool is_line_tail_seam_space(const olvan::common::TextLine& line, std::size_t index);
// The nominal advance of `c` in the run's source face at the run's source size and scale, in
// points; NaN when the face does not give one.
float nominal_gap_glyph_width(const olvan::common::TextSpan& span, const olvan::common::Char& c,
                              const olvan::common::FontInfo* source_face);
// The width gap char `c` of the run takes before a justified line stretches it, in points: the
// advance of the blank the source drew (when it is at least a tenth of the size), else Word's
// blank in the run's face at the run's scale (`measure_face`), without spacing; NaN when neither
// is known.
float natural_gap_width(const olvan::common::TextSpan& span, const olvan::common::Char& c,
                        const olvan::common::FontInfo* source_face, const olvan::common::FontInfo* measure_face);
// How wide the source sets gap char `c` of run `index`: from its origin to the next glyph's
// origin (not past a tab run or an inline picture, not when that glyph does not lie right of it,
// lies outside the line box, or another glyph's ink crosses the interval); else, for a gap the
// text layer read, its nominal advance, its box, or the room between the glyphs around it less
// the advance of the one before; for a made-up gap only its box when it holds no advance. NaN
// when none is known.
float source_word_gap_width(const olvan::common::TextLine& line, std::size_t index, std::size_t c,
                            const SpanFaceResolver& resolve_source_face);
// Per-char twips of a run whose gaps take `gaps` (in points, one per gap char in order; empty:
// the run's own word-gap spacing decides), and whether it is to be cut.
DocxWordGapTrackingResult resolve_docx_word_gap_tracking_span(const olvan::common::TextSpan& span,
                                                              const std::vector<float>& gaps);
// The run cut before and after each gap char, every piece taking the spacing of its first char;
// the run unchanged when the result does not ask for a cut or does not cover every char.
std::vector<olvan::common::TextSpan> split_docx_word_gap_tracking_span(const olvan::common::TextSpan& span,
                                                                       const DocxWordGapTrackingResult& result);

// Word: the lines of a flow paragraph with their word gaps set apart. Every run is cut at its
// gaps; each word takes the spacing that gives it its own source extent (from its first glyph's
// origin to its last glyph's advance end, `source_face`'s advances; else its glyphs' source
// widths) in `measure_face`'s face, and each gap its source width (less the line's common slack
// in a justified paragraph, which Word stretches back), as the renderer sets it.
void apply_docx_word_gap_spacing(std::vector<olvan::common::TextLine>& lines, const ParagraphContext& context,
                                 const SpanFaceResolver& measure_face, const SpanFaceResolver& source_face);

// Word gaps as the renderer sets them. Neighbouring runs of equal formatting are set as one
// piece, and a negative spacing condenses every glyph of a piece but its last: a word gap of a
// run of its own is never condensed by its spacing, and a word whose spacing condenses it (by
// less than the writer turns into a narrower scale) keeps its last glyph's advance. Every one-char
// gap run takes its own spacing and what the word before it loses that way in its width: as a
// spacing of whole twips when that widens or keeps its Word blank, else as a narrower scale (and
// the rest, whole twips, as spacing). Gaps of no width of their own (seam spaces) and rotated
// runs are left alone. `measure_face` gives the face a run is set in.
void keep_docx_gap_widths_for_renderer(olvan::common::TextLine& line, const SpanFaceResolver& measure_face);

// Word: a paragraph whose lines stand closer together than its glyphs are tall. With the
// median pitch m of its neighbouring valid line boxes (the upper middle one of an even count), a
// run whose tallest glyph in its Word face reaches above m at its size is set to the size at
// which the face's line height is m, source size too, so that Word neither pushes the lines
// apart nor lets them overprint. Runs without a face (null from `resolve_face`), a line height
// or a glyph top keep their size, and so does a block of fewer than two lines or pitches.
void cap_font_size_to_line_pitch(olvan::common::TextObject& text, const SpanFaceResolver& resolve_face);

// A paragraph set justified whose lines (its last one and those that end in a forced break left
// out) end further apart in the source than an em of its type: ragged text whose word gaps the
// source stretched a little. Word stretches every such line to the right edge, and the words of
// a line that ends short move right by all it lacks; set flush left, each gap keeps its source
// width and each line ends where the source ends it. Recognised text is left as it is.
bool docx_justified_lines_end_apart(const olvan::common::TextObject& text);

}  // namespace font
