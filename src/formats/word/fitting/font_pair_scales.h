#pragma once
// Word horizontal scales per font pair: runs set in one source font that Word writes in one
// installed face (at one size, in one style, script and source scale) are compared with the
// widths Word gives them, and the median ratio of the pair becomes the scale every run of the
// pair is written with. The ratios are gathered over a whole document before its lines are
// fitted, and over each paragraph for the pairs the document did not measure.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "model/font_info.h"
#include "model/page.h"
#include "model/text_object.h"
#include "utils/script_classifier.h"

namespace font {

// The ratios of one font pair: one source-to-Word width ratio per measured run, and the style of
// the first run measured (held in `sample`, whose other fields stay default).
struct DocxFontPairSample {
    std::vector<double> ratios;
    olvan::common::TextSpan sample;
    bool has_sample = false;
};
using DocxFontPairSamples = std::unordered_map<std::string, DocxFontPairSample>;

// How a run's two faces are found: the face Word writes it in (its widths are Word's) and its
// source font (whose published advances give its source width).
struct DocxFontPairFaces {
    SpanFaceResolver measure_face;
    SpanFaceResolver source_face;
};

// The key of a font pair: the run's source font identity (else the source face's identity, else
// the family of its source name), the installed face (its physical id, else its family), the
// script class, the size in Word half points, bold, italic, superscript, subscript and the source
// scale in percent.
std::string make_docx_font_pair_metric_key(const olvan::common::TextSpan& span,
                                           const olvan::common::FontInfo& source_face,
                                           const olvan::common::FontInfo& target_face, utils::Script script,
                                           int32_t source_scale);

// The median of the positive finite values (of the two middle ones, their mean); none when no
// value is positive and finite.
std::optional<double> positive_finite_median(std::vector<double> values);

// The script class of a line: the one class outside the neutral classes (symbols, punctuation,
// digits, marks, other) that all its runs with such a glyph show; Other when they differ or none
// has one.
utils::Script docx_line_script_class(const olvan::common::TextLine& line);
// The class a run's ratio is gathered under: its first glyph's class outside the neutral ones,
// else the line's when that is not neutral, else the class of its first glyph (Other without one).
utils::Script docx_run_script_class(const olvan::common::TextSpan& span, utils::Script line_class);
// The class a run looks its pair scale up under when it is fitted: its first glyph's class
// outside the neutral ones, else its first glyph's class other than Other (a run of digits or
// punctuation alone keeps its own), else the line's when not neutral, else Other.
utils::Script docx_fitted_run_script_class(const olvan::common::TextSpan& span, utils::Script line_class);

// Whether a run is measured for its pair: an eligible run (above) that does not start at a tab and
// holds a glyph that is neither blank nor of ambiguous East Asian width.
bool is_docx_font_pair_run(const olvan::common::TextSpan& span);

// Whether a run holds a word gap (U+0020, U+00A0) before its last glyph that is not blank.
bool docx_run_has_inner_word_gap(const olvan::common::TextSpan& span);

// Adds the ratio of every measured run of `lines` (source design width of its glyphs to the width
// Word gives them in its face, both up to its last glyph that is not blank) to the samples of its
// pair. A run whose pair `known` already holds (may be null) is not measured: its scale is copied
// into `taken` (may be null) instead. Runs without both widths do not count.
void collect_docx_font_pair_samples(const std::vector<olvan::common::TextLine>& lines, const DocxFontPairFaces& faces,
                                    DocxFontPairSamples& samples, const DocxFontPairScales* known = nullptr,
                                    DocxFontPairScales* taken = nullptr);

// The Word scale in percent of every pair with a sample: the one its median ratio gives. Pairs
// without a positive finite ratio get none.
DocxFontPairScales finalize_docx_font_pair_scales(const DocxFontPairSamples& samples);

// Whether the lines of a block in `context` share font-pair scales: a flow block of at least two
// lines, not in a table cell, a contents entry, a list marker, a header or a footer.
bool docx_block_takes_font_pair_scales(std::size_t line_count, const ParagraphContext& context);

// The document-wide gathering over one laid-out page: the text blocks and list item bodies of
// its flow columns and of its floating frames that take font-pair scales (headers and footers
// among them excepted).
void collect_docx_page_font_pair_samples(const olvan::common::Page& page, const DocxFontPairFaces& faces,
                                         DocxFontPairSamples& samples);

// The pair scales of one paragraph: the document's scale for every pair it holds (`document` may
// be null), the paragraph's own median for the others.
DocxFontPairScales apply_docx_font_pair_scales(const std::vector<olvan::common::TextLine>& lines,
                                               const DocxFontPairFaces& faces, const DocxFontPairScales* document);

// The scale a run whose pair neither its paragraph nor its document measured takes from its own
// glyphs: the source advances (at the run's scale) of its distinct code points of `script` over
// the widths Word gives them in `face`; without such a code point, the run's source scale.
int32_t docx_run_own_pair_scale(const olvan::common::TextSpan& span, utils::Script script,
                                const olvan::common::FontInfo& source, const olvan::common::FontInfo& face);

// The scale run `index` of `line` is written with in `face`: its pair's in `paragraph`, else in
// `document` (may be null), else the one its own glyphs give (above); none for a run that is not
// measured by pair or has no source face.
std::optional<int32_t> find_docx_font_pair_scale(const olvan::common::TextLine& line, std::size_t index,
                                                 const olvan::common::FontInfo& face,
                                                 const SpanFaceResolver& source_face,
                                                 const DocxFontPairScales& paragraph,
                                                 const DocxFontPairScales* document);

}  // namespace font
