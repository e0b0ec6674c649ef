/*
 * Turns the widths of runs into horizontal scales shared by all runs with the same key. Collecting
 * adds a source-to-Word ratio per run to the samples of its key, finalizing reduces each key's
 * ratios to one scale by their median, and the lookup rebuilds the key for a run being fitted.
 * Page collection has to be complete before finalizing, and the resulting document scales are then
 * passed to the paragraph step and to the lookup. Gathering and lookup share the run test, the
 * source scale and the key builder, so a change to one of these affects both sides.
 */
#include "formats/word/fitting/font_pair_scales.h"

#include "formats/word/fitting/docx_run_pair_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using utils::Script;

namespace {

bool is_blank(int32_t cp) { return quarnel::utils::is_text_blank_code_point(cp); }

// Relies on the order of the enum: Symbol and every class declared after it count as neutral, so a
// real script added behind Symbol would stop deciding the class of runs and lines.
bool is_neutral(Script s) { return static_cast<int>(s) >= static_cast<int>(Script::Symbol); }

// The sign test comes first because a negative code point would turn into a huge value in the
// unsigned cast.
bool needs_own_glyph(int32_t cp) { return cp > 0 && utils::requires_independent_font_glyph(static_cast<uint32_t>(cp)); }

// The first class outside the neutral ones among the run's glyphs; none when all are neutral.
std::optional<Script> first_strong_class(const TextSpan& span) {
    for (const Char& c : span.chars) {
        if (!needs_own_glyph(c.unicode)) continue;
        const Script s = utils::classify_codepoint(static_cast<uint32_t>(c.unicode));
        if (!is_neutral(s)) return s;
    }
    return std::nullopt;
}

// Reads the metrics under the scanner's mutex and releases it on return. The mutex is not
// recursive, so a caller must not already hold it.
bool has_metrics(const FontInfo& face) {
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    return !face.char_metrics.empty();
}

bool is_tab_run(const TextSpan& span) { return span.is_tab || span.tab_count > 0; }

// The scale recorded from the source wins over the style's, and a value below 1 counts as unset:
// source 0 with style 90 gives 90, both 0 give 100. The result goes into the pair key as well as
// the widths.
int32_t source_scale_percent(const TextSpan& span) {
    if (span.source_horizontal_scale >= 1) return span.source_horizontal_scale;
    return span.style.horizontal_scale >= 1 ? span.style.horizontal_scale : 100;
}

// The pair key of a measured run and its source-to-Word width ratio; false when the run has no
// faces with metrics or either width is not positive and finite.
bool measure_font_pair_ratio(const TextSpan& span, Script script, const DocxFontPairFaces& faces, std::string& key,
                             double& ratio) {
    const FontInfo* face = faces.measure_face(span);
    const FontInfo* source = faces.source_face(span);
    if (face == nullptr || source == nullptr || !has_metrics(*face)) return false;
    const int32_t scale = source_scale_percent(span);
    // The source width is where the source sets its glyphs: the pen advances of the run, unless
    // the font's own advances at the run's scale reach further (kerns that pull glyphs together
    // are not the design). A font whose published advances are narrower than the glyphs it
    // draws, with the difference added back between every two glyphs, has only its pen advances
    // right: its own advances would condense the pair by that difference.
    const float nominal =
        predict_pdf_source_nominal_non_space_glyph_width(span, *source) * static_cast<float>(scale) / 100.0f;
    const float drawn = predict_pdf_source_non_space_glyph_width(span, *source);
    // The source scale is applied to the nominal width only; the drawn width is used as it comes.
    // Nominal 50 at scale 90 gives 45: a drawn width of 48 then wins, while one of 40 leaves 45. A
    // drawn width that is not finite and positive is ignored.
    const float src = std::isfinite(drawn) && drawn > 0.0f ? std::max(drawn, nominal) : nominal;
    const float word =
        predict_docx_target_run_widths(span, *face, non_space_glyphs, renderer_profile_for_docx_span(span, false))
            .word_width;
    if (!(std::isfinite(src) && src > 0.0f && std::isfinite(word) && word > 0.0f)) return false;
    // Key and ratio are written only after both widths have passed, so on an earlier false return
    // the caller's key still holds the previous run's value and must not be used.
    key = make_docx_font_pair_metric_key(span, *source, *face, script, scale);
    ratio = static_cast<double>(src) / static_cast<double>(word);
    return std::isfinite(ratio) && ratio > 0.0;
}

}  // namespace

int32_t docx_run_own_pair_scale(const TextSpan& span, Script script, const FontInfo& source, const FontInfo& face) {
    // Uses the same source scale and renderer profile as the pair measurement, so the fallback
    // scale and the pair scales rest on the same Word width model.
    return resolve_docx_single_run_pair_scale(span, source, face, script, source_scale_percent(span),
                                              renderer_profile_for_docx_span(span, false));
}

std::string make_docx_font_pair_metric_key(const TextSpan& span, const FontInfo& source_face,
                                           const FontInfo& target_face, Script script, int32_t source_scale) {
    std::string name = span.source_font_identity;
    if (name.empty()) name = source_face.source_font_identity;
    if (name.empty()) {
        name = FontAdjuster::normalize_font_name(source_face.source_font_name);
        // "Family-Style" and subset tags come off until the family stands alone.
        while (!name.empty()) {
            // One pass may leave a name that can be reduced again, so the loop runs until
            // extraction returns its input or nothing is left.
            std::string family = FontAdjuster::extract_font_family(name);
            if (family == name) break;
            name = std::move(family);
        }
    }
    std::string target = make_resolved_face_id(target_face).physical_id();
    if (target.empty()) target = target_face.family_name;
    // Rounded to an integer so that the key holds no float text: a quantized size of 10.5 gives
    // 21.
    const long half_points = std::lround(2.0f * quantized_docx_font_size(span.style.font_size));
    auto flag = [](bool b) { return b ? "1" : "0"; };
    // The name is preceded by its length, so a '|' inside it cannot be taken for a separator. The
    // target needs no length, because the seven fields after it are plain numbers and flags.
    std::string key = std::to_string(name.size());
    key += ':';
    key += name;
    key += '|';
    key += target;
    key += '|';
    key += std::to_string(static_cast<int>(script));
    key += '|';
    key += std::to_string(half_points);
    key += '|';
    key += flag(span.style.bold);
    key += '|';
    key += flag(span.style.italic);
    key += '|';
    key += flag(span.style.superscript);
    key += '|';
    key += flag(span.style.subscript);
    key += '|';
    key += std::to_string(source_scale);
    return key;
}

std::optional<double> positive_finite_median(std::vector<double> values) {
    // NaN has to go before nth_element, whose ordering it would break; zero and negative ratios
    // cannot give a scale.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !(std::isfinite(v) && v > 0.0); }),
                 values.end());
    if (values.empty()) return std::nullopt;
    const std::size_t mid = values.size() / 2;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(mid);
    std::nth_element(values.begin(), at, values.end());
    const double upper = *at;
    if (values.size() % 2 == 1) return upper;
    // After nth_element nothing before the middle position is larger than `upper`, so the largest
    // value there is the lower middle one. For 0.9, 1.1, 1.0 and 0.8 the upper is 1.0, the lower
    // 0.9 and the median 0.95.
    const double lower = *std::max_element(values.begin(), at);
    return (upper + lower) / 2.0;
}

Script docx_line_script_class(const TextLine& line) {
    std::optional<Script> common;
    for (const TextSpan& span : line.spans) {
        const std::optional<Script> s = first_strong_class(span);
        if (!s) continue;
        // Two runs with different strong classes settle the result, so later runs are not looked
        // at. Runs of neutral glyphs alone were skipped above and cannot cause this.
        if (common && *common != *s) return Script::Other;
        common = s;
    }
    return common.value_or(Script::Other);
}

Script docx_run_script_class(const TextSpan& span, Script line_class) {
    if (const std::optional<Script> s = first_strong_class(span)) return *s;
    if (!is_neutral(line_class)) return line_class;
    for (const Char& c : span.chars) {
        if (needs_own_glyph(c.unicode)) return utils::classify_codepoint(static_cast<uint32_t>(c.unicode));
    }
    return Script::Other;
}

// Differs from the gathering class for runs without a strong glyph: here the run's own neutral
// class is tried before the line's. A run "2024" in a line of one strong class is gathered under
// that class but looked up under its digit class, so it meets samples gathered from digit runs in
// lines that have no single strong class.
Script docx_fitted_run_script_class(const TextSpan& span, Script line_class) {
    if (const std::optional<Script> s = first_strong_class(span)) return *s;
    for (const Char& c : span.chars) {
        if (!needs_own_glyph(c.unicode)) continue;
        const Script s = utils::classify_codepoint(static_cast<uint32_t>(c.unicode));
        if (s != Script::Other) return s;
    }
    return is_neutral(line_class) ? Script::Other : line_class;
}

bool is_docx_font_pair_run(const TextSpan& span) {
    // The tab test stands apart from the glyph test because a tab run may also hold visible
    // glyphs, and its width would then not be that of the glyphs alone.
    if (is_tab_run(span) || !is_docx_flow_metric_eligible_span(span)) return false;
    for (const Char& c : span.chars) {
        if (needs_own_glyph(c.unicode) && !is_blank(c.unicode) &&
            !utils::is_east_asia_ambiguous_width_codepoint(static_cast<uint32_t>(c.unicode)))
            return true;
    }
    return false;
}

bool docx_run_has_inner_word_gap(const TextSpan& span) {
    bool gap = false;
    for (const Char& c : span.chars) {
        if (c.unicode == 0x20 || c.unicode == 0xA0) {
            // A gap counts only once a visible glyph follows: "a b" gives true and "ab " false. A
            // leading space counts too, so " a" gives true. U+0000 neither opens a gap nor closes
            // one.
            gap = true;
        } else if (gap && !is_blank(c.unicode) && c.unicode != 0) {
            return true;
        }
    }
    return false;
}

void collect_docx_font_pair_samples(const std::vector<TextLine>& lines, const DocxFontPairFaces& faces,
                                    DocxFontPairSamples& samples, const DocxFontPairScales* known,
                                    DocxFontPairScales* taken) {
    if (!faces.measure_face || !faces.source_face) return;
    std::string key;
    for (const TextLine& line : lines) {
        const Script line_class = docx_line_script_class(line);
        for (const TextSpan& span : line.spans) {
            if (!is_docx_font_pair_run(span)) continue;
            double ratio = 0.0;
            // The measurement also builds the key, so it comes before the lookup in `known`. A
            // known pair therefore reaches `taken` only when some run here has both widths.
            if (!measure_font_pair_ratio(span, docx_run_script_class(span, line_class), faces, key, ratio)) continue;
            if (known != nullptr) {
                const auto it = known->find(key);
                if (it != known->end()) {
                    if (taken != nullptr) (*taken)[key] = it->second;
                    continue;
                }
            }
            DocxFontPairSample& entry = samples[key];
            entry.ratios.push_back(ratio);
            if (!entry.has_sample) {
                // Only the first run's style is kept. Size, bold, italic, superscript and
                // subscript are part of the key, so the other runs of the entry agree with it in
                // these, the size as quantized.
                entry.sample.style = span.style;
                entry.has_sample = true;
            }
        }
    }
}

DocxFontPairScales finalize_docx_font_pair_scales(const DocxFontPairSamples& samples) {
    DocxFontPairScales scales;
    for (const auto& [key, entry] : samples) {
        if (!entry.has_sample) continue;
        const std::optional<double> median = positive_finite_median(entry.ratios);
        // Ratios of 0.94, 0.99 and 0.95 hand 0.95 to the serializer, so one oddly set run does not
        // move the scale as it would a mean.
        if (median) scales[key] = serialize_docx_horizontal_scale(entry.sample, static_cast<float>(*median), 100);
    }
    return scales;
}

bool docx_block_takes_font_pair_scales(std::size_t line_count, const ParagraphContext& context) {
    return line_count >= 2 && !context.in_table_cell && !context.in_catalogue && !context.is_list_marker &&
           !context.in_header_footer;
}

void collect_docx_page_font_pair_samples(const olvan::common::Page& page, const DocxFontPairFaces& faces,
                                         DocxFontPairSamples& samples) {
    // The blocks the page fitting gives the pair scales of the flow: paragraphs and list item
    // bodies (markers are fitted alone), not the bands nor the cells and contents entries.
    auto text = [&](const olvan::common::TextObject& block, const ParagraphContext& context) {
        // Samples are added to and never cleared, so calls for one page after another build up the
        // document's set. Collecting a page twice would count its runs twice in the medians.
        if (docx_block_takes_font_pair_scales(block.lines.size(), context))
            collect_docx_font_pair_samples(block.lines, faces, samples);
    };
    auto objects = [&](const std::vector<olvan::common::PageObject>& blocks, const ParagraphContext& context) {
        for (const olvan::common::PageObject& block : blocks) {
            if (block.type == olvan::common::kHeader || block.type == olvan::common::kFooter) continue;
            if (const olvan::common::TextObject* t = block.get_text()) text(*t, context);
            if (const olvan::common::ListObject* list = block.get_list()) {
                ParagraphContext body = context;
                body.is_list_body = true;
                for (const olvan::common::TextObject& item : list->item_texts) text(item, body);
            }
        }
    };
    const ParagraphContext flow;
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) objects(column.objects, flow);
    }
    ParagraphContext framed;
    framed.in_text_frame = true;
    for (const olvan::common::FatObject& frame : page.fat_objects) objects(frame.objects, framed);
}

DocxFontPairScales apply_docx_font_pair_scales(const std::vector<TextLine>& lines, const DocxFontPairFaces& faces,
                                               const DocxFontPairScales* document) {
    DocxFontPairSamples samples;
    DocxFontPairScales scales;
    // Passing `scales` as `taken` fills it with the document's pairs first, while only unknown
    // pairs go to `samples`. The merge below leaves existing keys alone, so it cannot replace a
    // document scale. With a null document every pair is measured here.
    collect_docx_font_pair_samples(lines, faces, samples, document, &scales);
    // The document's scales stand; the paragraph measures only the pairs it did not know.
    scales.merge(finalize_docx_font_pair_scales(samples));
    return scales;
}

std::optional<int32_t> find_docx_font_pair_scale(const TextLine& line, std::size_t index, const FontInfo& face,
                                                 const SpanFaceResolver& source_face,
                                                 const DocxFontPairScales& paragraph,
                                                 const DocxFontPairScales* document) {
    if (index >= line.spans.size() || !source_face) return std::nullopt;
    const TextSpan& span = line.spans[index];
    if (!is_docx_font_pair_run(span)) return std::nullopt;
    // With no pair scales in either map the run gets none at all; the scale from its own glyphs is
    // a fallback only where pair scales are in use.
    if (paragraph.empty() && (document == nullptr || document->empty())) return std::nullopt;
    const FontInfo* source = source_face(span);
    if (source == nullptr) return std::nullopt;
    const Script script = docx_fitted_run_script_class(span, docx_line_script_class(line));
    // `face` has to be the one the run was measured in while gathering: another physical face
    // gives another key, and the lookup misses the pair.
    const std::string key = make_docx_font_pair_metric_key(span, *source, face, script, source_scale_percent(span));
    if (const auto it = paragraph.find(key); it != paragraph.end()) return it->second;
    if (document != nullptr) {
        if (const auto it = document->find(key); it != document->end()) return it->second;
    }
    // Reached when pair scales exist but not for this key, for example a size that no measured run
    // had.
    return docx_run_own_pair_scale(span, script, *source, face);
}

}  // namespace font
