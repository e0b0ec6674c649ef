#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "fonts/script_slot_resolver.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/docx_run_pair_scale.h"
#include "formats/word/fitting/font_pair_scales.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// How far past its last glyph's source advance a run may reach to meet the next run, in ems.
constexpr float kAdvanceFitSlack = 0.25f;

// A word space narrower than this share of its size is no blank of the font (a glyph of its own
// in the blank's slot).
constexpr float kLeastBlankEms = 0.1f;

bool is_blank(int32_t cp) { return quarnel::utils::is_text_blank_code_point(cp); }

// The Word phases that shape a block's lines beyond the fitting of each run and its line breaks:
// the end-of-line space constraint, the flow-metric run groups and word-gap spacing, and the merge of
// equal runs. The right-space room below stands in for the right-space expansion.

// A line's blanks kept without a box of their own take the scale of the words beside them and no
// spacing: Word counts a line-end blank in the line, and one at a scale of its own could push
// the last word onto the next line.
void apply_docx_line_end_space_constraint(TextLine& line) {
    for (std::size_t k = 0; k < line.spans.size(); ++k) reset_docx_line_boundary_break_metrics(line.spans, k);
}

}  // namespace

namespace {

bool is_gap_char(int32_t cp) { return cp == 0x20 || cp == 0xA0; }
bool is_control_char(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }
bool is_tab_span(const TextSpan& span) { return span.is_tab || span.tab_count > 0; }
bool is_inline_picture(const TextSpan& span) {
    if (span.first_source_index < 0 || !span.text.empty() || span.chars.size() != 1) return false;
    const Char& c = span.chars.front();
    return c.keep && c.char_code == 0 && c.unicode == 0 && c.aux_code == 0;
}
bool valid_line_box(const Rect& r) {
    return r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f && r.top >= -1.0f;
}

}  // namespace

float docx_span_source_size(const TextSpan& span) {
    return std::isfinite(span.source_font_size) && span.source_font_size > 0.0f ? span.source_font_size
                                                                                : span.style.font_size;
}

float docx_span_source_scale(const TextSpan& span) {
    return span.source_horizontal_scale > 0 ? static_cast<float>(span.source_horizontal_scale) / 100.0f : 1.0f;
}

bool is_line_tail_seam_space(const TextLine& line, std::size_t index) {
    if (index >= line.spans.size() || !is_docx_seam_space(line.spans[index])) return false;
    for (std::size_t k = index + 1; k < line.spans.size(); ++k) {
        if (!line.spans[k].chars.empty()) return false;
    }
    return true;
}

float nominal_gap_glyph_width(const TextSpan& span, const Char& c, const olvan::common::FontInfo* source_face) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (source_face == nullptr || c.unicode <= 0) return nan;
    const float a = predict_pdf_source_nominal_glyph_advance(static_cast<uint32_t>(c.unicode),
                                                             docx_span_source_size(span), *source_face);
    if (!(std::isfinite(a) && a > 0.0f)) return nan;
    return a * docx_span_source_scale(span);
}

namespace {

// Where the advance of the glyph right before char `c` of run `index` ends in the source (its
// origin plus its nominal advance in its run's source face, at the run's source size and scale);
// NaN when that glyph is a blank, a control char, a second char of one glyph, or has no origin
// or advance.
float docx_previous_glyph_advance_end(const TextLine& line, std::size_t index, std::size_t c,
                                      const SpanFaceResolver& resolve_source_face) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (!resolve_source_face) return nan;
    const TextSpan* owner = nullptr;
    std::size_t at = 0;
    for (std::size_t k = index + 1; k-- > 0 && owner == nullptr;) {
        const TextSpan& s = line.spans[k];
        std::size_t i = k == index ? c : s.chars.size();
        if (i > 0 && !s.chars.empty()) {
            owner = &s;
            at = i - 1;
        }
    }
    if (owner == nullptr) return nan;
    const Char& u = owner->chars[at];
    if (u.unicode <= 0 || is_control_char(u.unicode) || is_blank(u.unicode) || !std::isfinite(u.origin.x)) return nan;
    if (at > 0 && u.source_index >= 0 && owner->chars[at - 1].source_index == u.source_index) return nan;
    if (at + 1 < owner->chars.size() && u.source_index >= 0 && owner->chars[at + 1].source_index == u.source_index)
        return nan;
    const olvan::common::FontInfo* face = resolve_source_face(*owner);
    if (face == nullptr) return nan;
    const float a = predict_pdf_source_nominal_glyph_advance(static_cast<uint32_t>(u.unicode),
                                                             docx_span_source_size(*owner), *face) *
                    docx_span_source_scale(*owner);
    if (!(std::isfinite(a) && a > 0.0f)) return nan;
    const float end = u.origin.x + a;
    return std::isfinite(end) ? end : nan;
}

// Inner gaps of a word narrower than this share of its size are the source's own glyph fitting.
constexpr float kLeastInnerGapEms = 0.05f;
// The gap a reader prints inside a word is the spacing after its glyph rounded to whole twips
// and the reader's own units: a little more than the source's gap keeps it from printing
// narrower. The other glyphs of the run give that room up, so the line is no wider.
constexpr float kInnerGapPrintShare = 1.15f;

// The widest gap between two runs of a line, in ems of the run before it, that its blanks take
// up; a wider one is a column's or a tab's.
constexpr float kWideGapMostEms = 3.0f;

// A run that holds a tab of its own (one that only starts at a tab stop holds none).
bool holds_tab_char(const TextSpan& span) {
    return std::any_of(span.chars.begin(), span.chars.end(), [](const Char& c) { return c.unicode == 0x09; });
}

// A run whose blanks may take a wide gap after it: one without a tab of its own, or one that
// only starts at a tab stop and either follows the line's last tab or holds a term set in another
// face than the text after it (an index column's command before its leader dots), outside a
// contents entry, whose wider blanks would push its page number past its stop.
bool starts_term_run(const TextSpan& span, const TextLine& line, std::size_t k, const ParagraphContext& context) {
    if (!is_tab_span(span)) return true;
    if (context.in_catalogue || k + 1 >= line.spans.size()) return false;
    if (holds_tab_char(span)) return false;
    // After the line's last tab no stop is left for wider blanks to push the text past (a row of
    // cases, its variable set at a stop and a quad before its condition).
    const bool last_tab = std::none_of(line.spans.begin() + static_cast<std::ptrdiff_t>(k) + 1, line.spans.end(),
                                       [](const TextSpan& s) { return is_tab_span(s) || holds_tab_char(s); });
    return last_tab || span.style.font_name != line.spans[k + 1].style.font_name;
}

// A line that holds leader dots (a run of three or more dots and nothing else but blanks) is a
// contents or index entry, whether or not its block was read as one: its page number stands at
// the end of a row of dots, and blanks widened before the dots push the number past the line's
// end, so the whole line wraps.
bool holds_leader_dots(const TextLine& line) {
    for (const TextSpan& span : line.spans) {
        int dots = 0;
        bool only_dots = true;
        for (const Char& c : span.chars) {
            if (c.unicode == '.' || c.unicode == 0x00B7 || c.unicode == 0x2026 || c.unicode == 0x2219) {
                ++dots;
            } else if (!is_gap_char(c.unicode) && !is_control_char(c.unicode)) {
                only_dots = false;
                break;
            }
        }
        if (only_dots && dots >= 3) return true;
    }
    return false;
}

// The runs after run `index` up to the next tab end within half an em of the source place of
// the run at that tab's stop: set a hair wider or later than the source, they would pass the
// stop, and the tab would take them to the one after it.
bool runs_end_close_before_next_stop(const TextLine& line, std::size_t index) {
    const float size = line.spans[index].style.font_size;
    for (std::size_t m = index + 1; m < line.spans.size(); ++m) {
        const TextSpan& at = line.spans[m];
        if (!is_tab_span(at) && !holds_tab_char(at)) continue;
        if (m == index + 1) return true;
        const Rect& before = line.spans[m - 1].bbox;
        const float clear = at.bbox.left - before.right;
        return !(usable_box(before) && usable_box(at.bbox) && std::isfinite(clear) && clear >= 0.5f * size);
    }
    return false;
}

// Two boxes stand on one row: their vertical middles lie within half the taller one's height.
bool same_row(const Rect& a, const Rect& b) {
    const float h = std::max(a.bottom - a.top, b.bottom - b.top);
    const float d = std::fabs((a.top + a.bottom) - (b.top + b.bottom)) / 2.0f;
    return std::isfinite(d) && h > 0.0f && d <= h / 2.0f;
}

// The gap the source sets inside a word between run `index` and the next run of the line: from
// where the run's last glyph's advance ends to the next run's first origin, when neither side is
// a blank and the gap is narrower than a word space would be (TeX's italic correction before a
// closing bracket, "<color >", a kern). 0 when there is none.
float docx_inner_word_gap_after(const TextLine& line, std::size_t index, const SpanFaceResolver& resolve_source_face) {
    if (index + 1 >= line.spans.size()) return 0.0f;
    const TextSpan& run = line.spans[index];
    const TextSpan& next = line.spans[index + 1];
    if (run.chars.empty() || next.chars.empty() || is_tab_span(next)) return 0.0f;
    if (std::fabs(run.angle) > 0.001f || std::fabs(next.angle) > 0.001f) return 0.0f;
    const int32_t last = run.chars.back().unicode;
    const Char& first = next.chars.front();
    if (last <= 0 || is_blank(last) || is_control_char(last)) return 0.0f;
    if (first.unicode <= 0 || is_blank(first.unicode) || is_control_char(first.unicode) || first.is_generated_space)
        return 0.0f;
    const float end = docx_previous_glyph_advance_end(line, index + 1, 0, resolve_source_face);
    const float gap = first.origin.x - end;
    const float size = docx_span_source_size(run);
    if (!std::isfinite(gap) || !(size > 0.0f)) return 0.0f;
    return gap >= kLeastInnerGapEms * size && gap <= kAdvanceFitSlack * size ? gap : 0.0f;
}

}  // namespace

namespace {

// The width Word prints char `c` with in `face`, at the style of `span` without its spacing.
float word_face_char_width(const TextSpan& span, const Char& c, const olvan::common::FontInfo& face) {
    TextSpan one = make_span_slice(span, 0, 0);
    one.chars.assign(1, c);
    one.char_count = 1;
    one.rebuild_text();
    clear_docx_character_spacing(one, false);
    const float w =
        predict_docx_word_compatible_run_width(one, face, all_glyphs, renderer_profile_for_docx_span(one, false));
    return w * effective_docx_horizontal_scale(one, one.style.horizontal_scale);
}

}  // namespace

float natural_gap_width(const TextSpan& span, const Char& c, const olvan::common::FontInfo* source_face,
                        const olvan::common::FontInfo* measure_face) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (!is_gap_char(c.unicode)) return nan;
    // A blank the source drew: its own advance, unless that is too narrow to be a word space
    // (a font whose blank slot holds another glyph).
    if (!c.is_generated_space) {
        const float own = nominal_gap_glyph_width(span, c, source_face);
        const float size = docx_span_source_size(span);
        if (std::isfinite(own) && own > 0.0f && size > 0.0f && own >= kLeastBlankEms * size) return own;
    }
    // A blank the text layer made up from the room between two glyphs has no advance in the
    // source font: the blank Word sets in the run's face.
    if (measure_face == nullptr || !has_glyph_metrics(*measure_face)) return nan;
    const float printed = word_face_char_width(span, c, *measure_face);
    return std::isfinite(printed) && printed > 0.0f ? printed : nan;
}

float source_word_gap_width(const TextLine& line, std::size_t index, std::size_t c,
                            const SpanFaceResolver& resolve_source_face) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (index >= line.spans.size() || c >= line.spans[index].chars.size()) return nan;
    const TextSpan& span = line.spans[index];
    const Char& w = span.chars[c];
    float from = w.origin.x;
    const olvan::common::FontInfo* face = resolve_source_face ? resolve_source_face(span) : nullptr;
    // A gap the text layer made up starts at the ink of the glyph before it; the word before
    // it takes that glyph's whole advance, so the gap starts where the advance ends.
    if (w.is_generated_space) {
        const float end = docx_previous_glyph_advance_end(line, index, c, resolve_source_face);
        if (std::isfinite(end)) from = end;
    }
    const float own = nominal_gap_glyph_width(span, w, face);
    const bool box_valid = valid_line_box(line.bbox);

    // The next glyph's origin, when nothing else's ink lies between.
    if (std::isfinite(from)) {
        const Char* next = nullptr;
        for (std::size_t k = index; k < line.spans.size() && next == nullptr; ++k) {
            const TextSpan& s = line.spans[k];
            if (k > index && (is_inline_picture(s) || is_tab_span(s))) break;
            for (std::size_t i = k == index ? c + 1 : 0; i < s.chars.size(); ++i) {
                if (is_control_char(s.chars[i].unicode)) continue;
                next = &s.chars[i];
                break;
            }
        }
        if (next != nullptr) {
            const float to = next->origin.x;
            bool usable =
                std::isfinite(to) && to > from && !(box_valid && (from < line.bbox.left || to > line.bbox.right));
            for (std::size_t k = 0; usable && k < line.spans.size(); ++k) {
                for (const Char& o : line.spans[k].chars) {
                    if (&o == &w || &o == next || is_control_char(o.unicode) || is_gap_char(o.unicode)) continue;
                    if (!valid_line_box(o.box)) continue;
                    if (o.box.left < to && o.box.right > from) {
                        usable = false;
                        break;
                    }
                }
            }
            if (usable && std::isfinite(to - from) && to - from > 0.0f) return to - from;
        }
    }
    if (w.is_generated_space) {
        const float width = w.box.right - w.box.left;
        return w.aux_flag && std::isfinite(width) && width > 0.0f ? width : nan;
    }
    if (std::isfinite(own) && own > 0.0f) return own;
    const float width = w.box.right - w.box.left;
    if (std::isfinite(width) && width > 0.0f) return width;
    return own;
}

DocxWordGapTrackingResult resolve_docx_word_gap_tracking_span(const TextSpan& span, const std::vector<float>& gaps) {
    DocxWordGapTrackingEvidence e;
    e.base_spacing = span.style.char_spacing;
    e.word_gaps_only = span.style.spacing_fixed;
    e.has_gap_values = !gaps.empty();
    std::size_t next = 0;
    for (const Char& c : span.chars) {
        DocxWordGapCharacterEvidence ch;
        ch.is_gap = is_gap_char(c.unicode);
        if (ch.is_gap && next < gaps.size()) {
            ch.has_value = true;
            ch.gap_spacing = gaps[next++];
        }
        e.characters.push_back(ch);
    }
    return resolve_docx_word_gap_tracking(e);
}

std::vector<TextSpan> split_docx_word_gap_tracking_span(const TextSpan& span, const DocxWordGapTrackingResult& result) {
    const std::size_t n = span.chars.size();
    if (n == 0 || !result.split || result.twips.size() != n) return {span};
    std::vector<TextSpan> pieces;
    std::size_t start = 0;
    for (std::size_t j = 1; j <= n; ++j) {
        if (j < n && !is_gap_char(span.chars[j - 1].unicode) && !is_gap_char(span.chars[j].unicode)) continue;
        TextSpan piece = make_span_slice(span, static_cast<int>(start), static_cast<int>(j));
        apply_docx_character_spacing(piece, FontCompensationPolicy::spacing_points(result.twips[start]), false);
        pieces.push_back(std::move(piece));
        start = j;
    }
    return pieces;
}

bool docx_line_is_east_asian_dominant(const TextLine& line) {
    int visible = 0;
    int wide = 0;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            const int32_t cp = c.unicode;
            if (cp == 0 || cp == 0xFEFF || is_blank(cp)) continue;
            ++visible;
            if (cp > 0 && quarnel::utils::is_east_asia_fullwidth_codepoint(static_cast<uint32_t>(cp))) ++wide;
        }
    }
    return visible >= 1 && visible < 2 * wide;
}

namespace {

// The East-Asian family of a line: the font of its first run that holds a full-width glyph.
std::string docx_line_east_asia_family(const TextLine& line) {
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (c.unicode > 0 && quarnel::utils::is_east_asia_fullwidth_codepoint(static_cast<uint32_t>(c.unicode)))
                return span.style.font_name;
        }
    }
    return {};
}

// A Word run of the East-Asian slot without a letter of its own, whose face lacks one of its
// glyphs, takes the East-Asian font of its line: Word draws those glyphs in the face the line's
// ideographs use instead of a fallback of its choosing.
void inherit_docx_line_east_asia_font(TextSpan& span, bool dominant, const std::string& family) {
    if (family.empty() || !span.style.east_asian_font.empty()) return;
    if (renderer_profile_for_docx_span(span, dominant) != renderer_east_asia_slot) return;
    if (ScriptSlotResolver::should_inherit_line_east_asia_font(span, span.style.font_name)) {
        span.style.east_asian_font = family;
    }
}

}  // namespace

void split_docx_renderer_slots(TextLine& line, const SpanFaceResolver& resolve_face) {
    if (!resolve_face) return;
    const bool dominant = docx_line_is_east_asian_dominant(line);
    std::vector<TextSpan> spans;
    spans.reserve(line.spans.size());
    for (TextSpan& span : line.spans) {
        const olvan::common::FontInfo* face =
            span.chars.empty() || !span.style.font_hint.empty() ||
                    renderer_profile_for_docx_span(span, dominant) != renderer_east_asia_slot
                ? nullptr
                : resolve_face(span);
        if (face == nullptr) {
            spans.push_back(std::move(span));
            continue;
        }
        const bool cjk_designed = FontAdjuster::is_cjk_designed_face(*face);
        const float size = span.style.font_size;
        const float scale = docx_span_source_scale(span);
        std::vector<bool> marked(span.chars.size(), false);
        bool any = false;
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            const Char& c = span.chars[i];
            if (c.unicode <= 0 ||
                !quarnel::utils::is_east_asia_ambiguous_width_codepoint(static_cast<uint32_t>(c.unicode)))
                continue;
            olvan::common::CharMetrics metrics;
            {
                std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
                const auto it = face->char_metrics.find(static_cast<uint32_t>(c.unicode));
                if (it == face->char_metrics.end()) continue;
                metrics = it->second;
            }
            // The advance the source gives the char, up to the next glyph of another source char.
            const Char* next = nullptr;
            for (std::size_t j = i + 1; j < span.chars.size() && next == nullptr; ++j) {
                if (span.chars[j].source_index < 0 || span.chars[j].source_index != c.source_index)
                    next = &span.chars[j];
            }
            if (next == nullptr || next->unicode == 0 || !(size > 0.0f) || !std::isfinite(c.origin.x) ||
                !std::isfinite(next->origin.x)) {
                continue;
            }
            const float measured = (next->origin.x - c.origin.x) * 72.0f / (scale * size);
            if (!std::isfinite(measured) || !(measured > 0.0f)) continue;
            const auto cp = static_cast<uint32_t>(c.unicode);
            const float as_default =
                advance_72_for_renderer(cp, metrics, size, renderer_default_slot, cjk_designed, false);
            const float as_east_asian =
                advance_72_for_renderer(cp, metrics, size, renderer_east_asia_slot, cjk_designed, false);
            if (std::fabs(measured - as_default) < std::fabs(measured - as_east_asian)) {
                marked[i] = true;
                any = true;
            }
        }
        if (!any) {
            spans.push_back(std::move(span));
            continue;
        }
        const int n = static_cast<int>(span.chars.size());
        int start = 0;
        for (int k = 1; k <= n; ++k) {
            if (k < n && marked[static_cast<std::size_t>(k)] == marked[static_cast<std::size_t>(start)]) continue;
            TextSpan piece = make_span_slice(span, start, k);
            if (marked[static_cast<std::size_t>(start)]) piece.style.font_hint = "default";
            invalidate_resolved_font_plan_metrics(piece);
            spans.push_back(std::move(piece));
            start = k;
        }
    }
    line.spans = std::move(spans);
}

void append_line_end_char(TextLine& line, int32_t code) {
    std::size_t holder = line.spans.size();
    std::size_t index = 0;
    for (std::size_t k = line.spans.size(); k-- > 0 && holder == line.spans.size();) {
        const auto& chars = line.spans[k].chars;
        for (std::size_t i = chars.size(); i-- > 0;) {
            if (chars[i].unicode != 0) {
                holder = k;
                index = i;
                break;
            }
        }
    }
    if (holder == line.spans.size()) return;
    const Char& last = line.spans[holder].chars[index];
    const int32_t cp = last.unicode;
    if (cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000 ||
        cp == 0xFEFF) {
        return;
    }
    TextSpan added = line.spans[holder];
    Char c = last;
    c.unicode = code;
    c.aux_code = code;
    c.keep = true;
    const float x = usable_box(last.box) ? last.box.right : line.bbox.right;
    c.box = Rect{x, last.box.top, x, last.box.bottom};
    c.origin.x = x;
    if (code == 0x20) {
        // A generated space without an advance of its own.
        c.is_generated_space = true;
        c.aux_flag = true;
    }
    added.chars.assign(1, c);
    added.overlays.clear();
    if (code != 0x20) clear_docx_character_spacing(added, true);
    added.bbox = c.box;
    added.char_count = 1;
    added.rebuild_text();
    line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(holder) + 1, std::move(added));
    Rect box{};
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (!std::isfinite(span.bbox.left) || !std::isfinite(span.bbox.right)) continue;
        if (!(span.bbox.right >= span.bbox.left) || !(span.bbox.bottom > span.bbox.top)) continue;
        box = any ? union_of(box, span.bbox) : span.bbox;
        any = true;
    }
    if (any) line.bbox = box;
}

void fit_inline_overlays(TextLine& line, const SpanFaceResolver& measure_face) {
    for (TextSpan& span : line.spans) {
        for (olvan::common::TextInlineOverlay& overlay : span.overlays) {
            if (overlay.overlay_kind != 1 || overlay.overlay_texts[0].empty() || !usable_box(overlay.overlay_rect)) {
                continue;
            }
            olvan::common::Style& style = overlay.overlay_style;
            style.font_name = span.style.font_name;
            style.installed_family = span.style.installed_family;
            style.source_font_name = span.style.source_font_name;
            style.east_asian_font = span.style.east_asian_font;
            style.complex_script_font = span.style.complex_script_font;
            style.font_hint = span.style.font_hint;
            if (!(style.font_size > 0.0f)) style.font_size = span.style.font_size;
            style.text_color = span.style.text_color;
            style.bold = span.style.bold;
            style.italic = span.style.italic;
            style.baseline_shift = 0.0f;
            style.underline = false;
            style.strike_out = false;
            style.wavy_underline = false;
            const olvan::common::Color black{0, 0, 0, 255};
            style.underline_color = black;
            style.extra_color = black;
            style.wavy_underline_color = black;

            // A run of the overlay's text spread evenly over its rectangle.
            const Rect& r = overlay.overlay_rect;
            const std::wstring text = quarnel::utils::StringUtils::utf8_to_wide(overlay.overlay_texts[0]);
            if (text.empty()) continue;
            TextSpan measuring = span;
            measuring.style = style;
            measuring.overlays.clear();
            const Char pattern = span.chars.empty() ? Char{} : span.chars.front();
            measuring.chars.clear();
            const float slice = (r.right - r.left) / static_cast<float>(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                Char c = pattern;
                c.unicode = static_cast<int32_t>(text[i]);
                c.aux_code = 0;
                c.keep = true;
                c.is_generated_space = false;
                c.source_index = -1;
                c.box = Rect{r.left + slice * static_cast<float>(i), r.top,
                             i + 1 == text.size() ? r.right : r.left + slice * static_cast<float>(i + 1), r.bottom};
                c.origin = {c.box.left, r.bottom};
                measuring.chars.push_back(c);
            }
            measuring.bbox = r;
            measuring.char_count = static_cast<int32_t>(measuring.chars.size());
            measuring.rebuild_text();
            reset_resolved_font_plan(measuring);

            const olvan::common::FontInfo* face = measure_face ? measure_face(measuring) : nullptr;
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            const float width = r.right - r.left;
            adjust_span_metrics(measuring, *face, width, width, 0.0f, renderer_default_slot);
            apply_docx_horizontal_metrics(style, measuring.style.horizontal_scale, measuring.style.char_spacing,
                                          measuring.style.spacing_fixed);
            style.line_height = measuring.style.line_height;
            const FontRendererProfile profile = renderer_profile_for_docx_span(measuring, false);
            if (!finalize_resolved_font_plan(measuring, *face, profile)) {
                use_legacy_metric_fallback(measuring, face, "inline_overlay_metric_fallback");
            }
            if (measuring.font_plan.finalized) {
                overlay.word_scale = measuring.font_plan.scale_percent;
                overlay.word_spacing = measuring.font_plan.spacing_twips;
                overlay.overlay_flag = true;
            }
        }
    }
}

namespace {

// Whether no run after `index` in `line` holds a glyph that is not blank.
bool is_last_inked_run(const TextLine& line, std::size_t index) {
    for (std::size_t k = index + 1; k < line.spans.size(); ++k) {
        for (const Char& c : line.spans[k].chars) {
            if (!quarnel::utils::is_blank_code_point(c.unicode)) return false;
        }
    }
    return true;
}

// The chars a run is fitted over: all but its trailing tabs and blanks.
std::size_t fit_end(const TextSpan& span) {
    std::size_t end = span.chars.size();
    while (end > 0 && (span.chars[end - 1].unicode == 0x09 || span.chars[end - 1].unicode == 0x20 ||
                       span.chars[end - 1].unicode == 0xA0 || span.chars[end - 1].unicode == 0x3000)) {
        --end;
    }
    return end;
}

}  // namespace

float span_fit_width(const TextSpan& span) {
    const std::size_t end = fit_end(span);
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < end; ++i) {
        const Rect& b = span.chars[i].box;
        if (!b.is_valid() || !finite_rect(b)) continue;
        left = std::min(left, b.left);
        right = std::max(right, b.right);
    }
    const float w = right - left;
    return std::isfinite(w) && w > 0.0f ? w : 0.0f;
}

float span_advance_fit_width(const TextSpan& span) {
    const std::size_t end = fit_end(span);
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < end; ++i) {
        const Char& c = span.chars[i];
        if (!c.box.is_valid() || !finite_rect(c.box)) continue;
        left = std::min(left, c.box.left);
        right = std::max(right, c.box.right);
        if (std::isfinite(c.loose_right) && c.loose_right > c.box.left) right = std::max(right, c.loose_right);
    }
    const float w = right - left;
    return std::isfinite(w) && w > 0.0f ? w : 0.0f;
}

float docx_room_to_next_run(const TextLine& line, std::size_t index) {
    if (index + 1 >= line.spans.size()) return 0.0f;
    const TextSpan& span = line.spans[index];
    const TextSpan& next = line.spans[index + 1];
    if (span.chars.empty() || next.chars.empty()) return 0.0f;
    if (std::fabs(span.angle) > 0.001f || std::fabs(next.angle) > 0.001f) return 0.0f;
    const Rect& a = span.chars.front().box;
    const Rect& b = next.chars.front().box;
    if (!usable_box(a) || !usable_box(b) || !(b.left > a.left)) return 0.0f;
    return b.left - a.left;
}

float docx_line_slack(const std::vector<TextLine>& lines) {
    float size = 0.0f;
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (span.chars.empty() || !std::isfinite(span.style.font_size)) continue;
            size = std::max(size, span.style.font_size);
        }
    }
    if (!(size > 0.0f)) return 0.0f;
    const float slack = size * (lines.size() > 1 ? 0.3f : 0.6f);
    return std::min(slack, 6.0f);
}

namespace {

// Each line needs room up to its source right edge (from its source left edge, for text set
// against the right) plus the slack; an indent that leaves less is reduced. Right-aligned text
// takes its room on the left, centred text on both sides.
void limit_docx_indents_to_source(const std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                                  const LineFittingPhases* phases, float* left_space, float* right_space) {
    const float slack = docx_line_slack(lines);
    float ink_left = std::numeric_limits<float>::infinity();
    float ink_right = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (is_docx_seam_space(span)) continue;
            for (const Char& c : span.chars) {
                if (is_blank(c.unicode) || c.unicode == 0 || !c.box.is_valid() || !finite_rect(c.box)) continue;
                ink_left = std::min(ink_left, c.box.left);
                ink_right = std::max(ink_right, c.box.right);
            }
        }
    }
    if (!std::isfinite(ink_left) || !std::isfinite(ink_right)) return;
    auto limit = [](float* space, float most) {
        if (space != nullptr && std::isfinite(*space) && std::isfinite(most) && *space > most) *space = most;
    };
    // The right space through the output's own clamp, when it has one.
    auto limit_right = [&](float extent) {
        if (phases != nullptr) {
            phases->limit_right_space_to_source_extent(right_space, box.right, extent);
        } else {
            limit(right_space, box.right - extent);
        }
    };
    if (context.alignment == 2) {
        limit(left_space, ink_left - box.left - slack);
    } else if (context.alignment == 1) {
        limit(left_space, ink_left - box.left - slack * 0.5f);
        limit_right(ink_right + slack * 0.5f);
    } else {
        limit_right(ink_right + slack);
    }
}

}  // namespace

namespace {

bool is_flow_metric_span(const TextSpan& span) { return is_docx_flow_metric_eligible_span(span); }

}  // namespace

namespace {

// From a word's first glyph origin to where its last glyph's advance ends (the glyph's nominal
// advance in the run's source face, at the run's source size and scale), in points; 0 when its
// glyphs give no origin or advance.
float source_word_extent(const TextSpan& span, const olvan::common::FontInfo& source) {
    const Char* first = nullptr;
    const Char* last = nullptr;
    const Char* before_last = nullptr;
    for (const Char& c : span.chars) {
        if (is_control_char(c.unicode) || is_gap_char(c.unicode)) continue;
        if (!std::isfinite(c.origin.x)) return 0.0f;
        if (first == nullptr) first = &c;
        before_last = last;
        last = &c;
    }
    if (first == nullptr || last->unicode <= 0 || last->origin.x < first->origin.x) return 0.0f;
    // The last char of a ligature has no advance of its own.
    if (before_last != nullptr && last->source_index >= 0 && before_last->source_index == last->source_index)
        return 0.0f;
    const float a = predict_pdf_source_nominal_glyph_advance(static_cast<uint32_t>(last->unicode),
                                                             docx_span_source_size(span), source) *
                    docx_span_source_scale(span);
    const float extent = last->origin.x + a - first->origin.x;
    return std::isfinite(a) && a > 0.0f && std::isfinite(extent) && extent > 0.0f ? extent : 0.0f;
}

}  // namespace

void apply_docx_word_gap_spacing(std::vector<TextLine>& lines, const ParagraphContext& context,
                                 const SpanFaceResolver& measure_face, const SpanFaceResolver& source_face) {
    if (!measure_face || !source_face) return;
    auto rotated = [](const TextSpan& span) { return std::fabs(span.angle) > 0.001f; };
    auto gap_count = [](const TextSpan& span) {
        std::size_t n = 0;
        for (const Char& c : span.chars) n += is_gap_char(c.unicode) ? 1 : 0;
        return n;
    };
    auto measured_face = [&](const TextSpan& span) -> const olvan::common::FontInfo* {
        const olvan::common::FontInfo* face = measure_face(span);
        return face != nullptr && has_glyph_metrics(*face) ? face : nullptr;
    };
    auto word_width = [](const TextSpan& span, const olvan::common::FontInfo& face, GlyphWidthCharFilter filter) {
        const float w =
            predict_docx_word_compatible_run_width(span, face, filter, renderer_profile_for_docx_span(span, false));
        return w * effective_docx_horizontal_scale(span, span.style.horizontal_scale);
    };

    // Words apart from their gaps: the words keep their runs' spacing, every gap starts from none.
    for (TextLine& line : lines) {
        if (docx_line_has_tab_after_text(line)) continue;
        std::vector<TextSpan> spans;
        spans.reserve(line.spans.size());
        for (TextSpan& span : line.spans) {
            const std::size_t gaps = gap_count(span);
            if (rotated(span) || gaps == 0 || gaps == span.chars.size() || is_docx_seam_space(span)) {
                spans.push_back(std::move(span));
                continue;
            }
            const DocxWordGapTrackingResult tracking =
                resolve_docx_word_gap_tracking_span(span, std::vector<float>(gaps));
            for (TextSpan& piece : split_docx_word_gap_tracking_span(span, tracking)) spans.push_back(std::move(piece));
        }
        line.spans = std::move(spans);
    }

    const bool justified = context.alignment == olvan::common::kAlignJustify && lines.size() >= 2;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        TextLine& line = lines[li];
        if (docx_line_has_tab_after_text(line)) continue;
        // The words of the line together take their source width.
        struct Word {
            std::size_t index;
            float width;
            int32_t glyphs;
            float source;
        };
        std::vector<Word> words;
        float source_sum = 0.0f, word_sum = 0.0f;
        int32_t glyph_sum = 0;
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            if (rotated(span) || is_docx_seam_space(span) || is_line_tail_seam_space(line, k)) continue;
            int32_t glyphs = 0;
            for (const Char& c : span.chars) glyphs += is_control_char(c.unicode) || is_gap_char(c.unicode) ? 0 : 1;
            if (glyphs == 0) continue;
            const olvan::common::FontInfo* face = measured_face(span);
            const olvan::common::FontInfo* source = source_face(span);
            if (face == nullptr || source == nullptr) continue;
            float src = predict_pdf_source_non_space_glyph_width(span, *source);
            if (!(src > 0.0f))
                src = predict_pdf_source_nominal_non_space_glyph_width(span, *source) * docx_span_source_scale(span);
            const float w = word_width(span, *face, non_space_glyphs);
            if (!(std::isfinite(src) && src > 0.0f && std::isfinite(w) && w > 0.0f)) continue;
            // The word's own source extent where its glyphs give it: from its first origin to its
            // last glyph's advance end, where the gap after it starts (so the word and the gap
            // together reach the next word's origin, whatever the advances).
            const float extent = source_word_extent(span, *source);
            words.push_back({k, w, glyphs, extent > 0.0f ? extent : src});
            source_sum += src;
            word_sum += w;
            glyph_sum += glyphs;
        }
        DocxFlowLineSpacingEvidence evidence;
        evidence.target_width = source_sum;
        evidence.natural_width = word_sum;
        evidence.glyph_count = glyph_sum;
        const DocxFlowLineSpacingResult flow = resolve_docx_flow_line_spacing(evidence);
        // Each word takes its own source width: a line-wide ratio leaves every word as much wider or
        // narrower than its source as its letters are in the Word face, and moves the words after it.
        if (flow.applied && !docx_line_has_ideographic_text(line)) {
            for (const Word& w : words) {
                const float spacing = (w.source - w.width) / static_cast<float>(w.glyphs);
                if (std::isfinite(spacing)) apply_docx_character_spacing(line.spans[w.index], spacing, false);
            }
        }

        // Each gap its source width; a justified line leaves its common stretch to Word.
        float slack = std::numeric_limits<float>::quiet_NaN();
        if (justified && !context.is_list_marker) {
            for (std::size_t k = 0; k < line.spans.size(); ++k) {
                if (is_line_tail_seam_space(line, k)) continue;
                const TextSpan& span = line.spans[k];
                for (std::size_t c = 0; c < span.chars.size(); ++c) {
                    if (!is_gap_char(span.chars[c].unicode)) continue;
                    const float g = source_word_gap_width(line, k, c, source_face);
                    const float n = natural_gap_width(span, span.chars[c], source_face(span), measured_face(span));
                    if (!std::isfinite(g) || !(std::isfinite(n) && n > 0.0f)) continue;
                    const float room = std::max(g - n, 0.0f);
                    slack = std::isnan(slack) ? room : std::min(slack, room);
                }
            }
        }
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            if (rotated(span) || is_line_tail_seam_space(line, k) || span.chars.size() != 1 ||
                !is_gap_char(span.chars.front().unicode))
                continue;
            const olvan::common::FontInfo* face = measured_face(span);
            if (face == nullptr) continue;
            const float g = source_word_gap_width(line, k, 0, source_face);
            clear_docx_character_spacing(span, false);
            const DocxWordGapSpacingResult gap =
                resolve_docx_word_gap_spacing({g, word_width(span, *face, all_glyphs), slack});
            if (gap.applied) apply_docx_character_spacing(span, gap.spacing, false);
        }
        keep_docx_gap_widths_for_renderer(line, measure_face);
    }
}

namespace {

// Twips of spacing after each glyph of a run as Word stores them.
int64_t stored_spacing_twips(const TextSpan& span) {
    return FontCompensationPolicy::quantize_spacing_twips(
        std::isfinite(span.style.char_spacing) ? span.style.char_spacing : 0.0f);
}

bool is_lone_gap_run(const TextSpan& span) {
    return span.chars.size() == 1 && is_gap_char(span.chars.front().unicode) && !is_docx_seam_space(span) &&
           std::fabs(span.angle) <= 0.001f;
}

}  // namespace

void keep_docx_gap_widths_for_renderer(TextLine& line, const SpanFaceResolver& measure_face) {
    if (!measure_face) return;
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
        TextSpan& gap = line.spans[k];
        if (!is_lone_gap_run(gap)) continue;
        int64_t twips = stored_spacing_twips(gap);
        // The condensing the word before loses at its last glyph (a piece of its own: the gap's
        // formatting differs from it).
        if (k > 0)
            twips -= static_cast<int64_t>(std::lround(docx_portion_end_condensing_loss(line, k - 1, true) * 20.0f));
        if (twips >= 0) {
            if (twips != stored_spacing_twips(gap))
                apply_docx_character_spacing(gap, FontCompensationPolicy::spacing_points(twips),
                                             gap.style.spacing_fixed);
            continue;
        }
        const olvan::common::FontInfo* face = measure_face(gap);
        if (face == nullptr || !has_glyph_metrics(*face)) continue;
        const int32_t scale = gap.style.horizontal_scale > 0 ? gap.style.horizontal_scale : 100;
        TextSpan bare = gap;
        clear_docx_character_spacing(bare, false);
        const float natural = predict_docx_word_compatible_run_width(bare, *face, all_glyphs,
                                                                     renderer_profile_for_docx_span(bare, false)) *
                              effective_docx_horizontal_scale(bare, scale);
        if (!(std::isfinite(natural) && natural > 0.0f)) continue;
        const float wanted = std::max(natural + FontCompensationPolicy::spacing_points(twips), 0.0f);
        // Whole percent rounded down, the rest as widening spacing rounded down: never wider
        // than wanted.
        const auto narrower = static_cast<int32_t>(std::floor(static_cast<float>(scale) * wanted / natural));
        const int32_t new_scale = std::clamp(narrower, 1, scale);
        const float set = natural * static_cast<float>(new_scale) / static_cast<float>(scale);
        const int64_t rest = std::max<int64_t>(FontCompensationPolicy::quantize_spacing_twips(wanted - set), 0);
        apply_docx_horizontal_metrics(gap, new_scale, FontCompensationPolicy::spacing_points(rest),
                                      gap.style.spacing_fixed);
    }
}

namespace {

// The first and last lines' tops stand further apart per line than twice the largest run size.
bool boxed_lines_stand_apart(const std::vector<TextLine>& lines) {
    if (lines.size() < 2) return false;
    float size = 0.0f;
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (!span.chars.empty() && std::isfinite(span.style.font_size)) size = std::max(size, span.style.font_size);
        }
    }
    const Rect& first = lines.front().bbox;
    const Rect& last = lines.back().bbox;
    if (!(size > 0.0f) || !usable_box(first) || !usable_box(last)) return false;
    const float pitch = (last.top - first.top) / static_cast<float>(lines.size() - 1);
    return std::isfinite(pitch) && pitch > 2.0f * size;
}

// A text standing in a frame box of its own that Word wraps in the box's width as the source
// wrapped it: two lines or more, not all ending in forced breaks, not standing further apart
// than twice their size (labels of shapes stacked down a page, read as one text).
bool docx_frame_text_wraps(const std::vector<TextLine>& lines, const ParagraphContext& context) {
    if (!context.in_text_frame || !(context.frame_wrap_slack > 0.0f) || lines.size() < 2) return false;
    if (std::all_of(lines.begin(), lines.end() - 1, [](const TextLine& l) { return l.is_line_break; })) return false;
    return !boxed_lines_stand_apart(lines);
}

// Ragged text whose word gaps print, at the Word face's blank, this far from their source widths
// on some line (summed along the line) sets its gaps apart; closer gaps are left inside their
// runs, whose fitting takes the difference with their letters. Setting every gap apart writes
// each word and each blank as a run of its own: a document of ordinary text in a face of the
// source's widths would grow tenfold and gain nothing a reader could see.
constexpr float kRaggedGapDriftPoints = 3.0f;

// The most the word gaps of one line of `lines` differ, summed, from the blanks the Word face
// prints for them (points; lines with a tab after their text are fitted whole and not counted).
float docx_block_gap_drift(const std::vector<TextLine>& lines, const SpanFaceResolver& measure_face,
                           const SpanFaceResolver& source_face) {
    if (!measure_face || !source_face) return 0.0f;
    float most = 0.0f;
    for (const TextLine& line : lines) {
        if (docx_line_has_tab_after_text(line)) continue;
        float drift = 0.0f;
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            const TextSpan& span = line.spans[k];
            if (std::fabs(span.angle) > 0.001f || is_docx_seam_space(span) || is_line_tail_seam_space(line, k))
                continue;
            const olvan::common::FontInfo* face = measure_face(span);
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            for (std::size_t c = 0; c < span.chars.size(); ++c) {
                if (!is_gap_char(span.chars[c].unicode)) continue;
                const float source = source_word_gap_width(line, k, c, source_face);
                if (!std::isfinite(source)) continue;
                const float printed = word_face_char_width(span, span.chars[c], *face);
                if (std::isfinite(printed)) drift += source - printed;
            }
        }
        most = std::max(most, std::fabs(drift));
    }
    return most;
}

}  // namespace

namespace {

// A run set wider than this share of the scale its own glyphs' widths ask for carries stretched
// word gaps in its glyphs.
constexpr float kStretchedScaleTolerance = 1.06f;

// The inner word gaps of run `index` whose source widths are known are all set wider than a blank
// by a seventh of the run's size or more: a justified line's stretch, not a monospaced blank or a
// kerned one. A gap the text layer made up has no blank of its own: it is taken as a third of
// the size, or as the glyphs' mean advance where that is less (a monospaced run's pitch).
bool docx_run_gaps_stretched(const TextLine& line, std::size_t index, const SpanFaceResolver& source_face) {
    const TextSpan& span = line.spans[index];
    const olvan::common::FontInfo* source = source_face ? source_face(span) : nullptr;
    const float size = span.style.font_size;
    if (source == nullptr || !(size > 0.0f)) return false;
    std::size_t last = span.chars.size();
    while (last > 0 && is_gap_char(span.chars[last - 1].unicode)) --last;
    int glyphs = 0;
    for (const Char& c : span.chars) glyphs += is_control_char(c.unicode) || is_gap_char(c.unicode) ? 0 : 1;
    if (glyphs == 0) return false;
    float made_up = size / 3.0f;
    const float mean = predict_pdf_source_nominal_non_space_glyph_width(span, *source) / static_cast<float>(glyphs);
    if (std::isfinite(mean) && mean > 0.0f) made_up = std::min(made_up, mean);
    int stretched = 0;
    for (std::size_t c = 1; c < last; ++c) {
        if (!is_gap_char(span.chars[c].unicode)) continue;
        const float g = source_word_gap_width(line, index, c, source_face);
        if (!std::isfinite(g)) continue;
        float n = nominal_gap_glyph_width(span, span.chars[c], source);
        if (!(std::isfinite(n) && n > 0.0f)) n = made_up;
        if (g - n < size / 7.0f) return false;
        ++stretched;
    }
    return stretched > 0;
}

std::vector<TextSpan> split_docx_stretched_word_gaps(const TextSpan& span, const olvan::common::FontInfo& face,
                                                     int32_t own_scale) {
    const int32_t scale = span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100;
    if (own_scale < 1 || static_cast<float>(scale) <= static_cast<float>(own_scale) * kStretchedScaleTolerance)
        return {};
    const float width = predict_docx_rendered_width(span, face);
    if (!(std::isfinite(width) && width > 0.0f)) return {};
    std::vector<TextSpan> pieces;
    std::size_t start = 0, gap_chars = 0;
    const std::size_t n = span.chars.size();
    for (std::size_t j = 1; j <= n; ++j) {
        if (j < n && is_gap_char(span.chars[j - 1].unicode) == is_gap_char(span.chars[j].unicode)) continue;
        TextSpan piece = make_span_slice(span, static_cast<int>(start), static_cast<int>(j));
        apply_docx_horizontal_metrics(piece, own_scale, 0.0f, false);
        if (is_gap_char(span.chars[start].unicode)) gap_chars += j - start;
        pieces.push_back(std::move(piece));
        start = j;
    }
    if (gap_chars == 0 || pieces.size() < 2) return {};
    float natural = 0.0f;
    for (const TextSpan& piece : pieces) natural += predict_docx_rendered_width(piece, face);
    // In whole twips, rounded down: the run never grows past the width it was fitted to.
    const float per_gap = std::floor((width - natural) / static_cast<float>(gap_chars) * 20.0f) / 20.0f;
    if (!(std::isfinite(per_gap) && per_gap > 0.0f)) return {};
    for (TextSpan& piece : pieces) {
        if (is_gap_char(piece.chars.front().unicode)) apply_docx_character_spacing(piece, per_gap, false);
    }
    return pieces;
}

}  // namespace

void fit_word_block_lines(std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                          const LineFittingOptions& options, const SpanFaceResolver& resolve_face, float* left_space,
                          float* right_space) {
    if (!resolve_face) return;

    const bool font_pairs = options.word && docx_block_takes_font_pair_scales(lines.size(), context);
    if (options.word && lines.size() >= 2 && options.phases != nullptr) options.phases->prepare_block_lines(lines);

    // Source defaults: a run without a source scale or size takes its own.
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            if (span.source_horizontal_scale < 1) {
                span.source_horizontal_scale = span.style.horizontal_scale >= 1 ? span.style.horizontal_scale : 100;
            }
            if (!(span.source_font_size > 0.0f)) span.source_font_size = span.style.font_size;
        }
    }

    // The runs of one font pair share the scale of the pair's design widths: the document's, else the paragraph's.
    const DocxFontPairScales pair_scales =
        font_pairs ? apply_docx_font_pair_scales(lines, {resolve_face, options.resolve_source_face},
                                                 options.document_pair_scales)
                   : DocxFontPairScales{};
    const SpanFaceResolver& measure_face = options.resolve_measure_face ? options.resolve_measure_face : resolve_face;
    // A run no pair scale covers is its own sample: its glyphs' source widths against Word's (in
    // page layout also every run of a one-line block of the flow).
    const bool one_line_flow = options.single_line_own_scales && lines.size() == 1 && !context.in_table_cell &&
                               !context.in_catalogue && !context.is_list_marker && !context.in_header_footer;
    const bool single_run_scales =
        options.word && (font_pairs || one_line_flow || options.single_run_pair_scales_everywhere);
    auto single_run_pair_scale = [&options](const TextLine& line, const TextSpan& span,
                                            const olvan::common::FontInfo& face,
                                            FontRendererProfile profile) -> std::optional<int32_t> {
        const olvan::common::FontInfo* source =
            options.resolve_source_face ? options.resolve_source_face(span) : nullptr;
        if (source == nullptr) return std::nullopt;
        const TextSpan measured = make_docx_flow_metric_measure_span_from_text(span);
        return resolve_docx_single_run_pair_scale(
            measured, *source, face, docx_fitted_run_script_class(measured, docx_line_script_class(line)),
            span.source_horizontal_scale >= 1 ? span.source_horizontal_scale : 100, profile);
    };

    // A flow paragraph whose word gaps take their source widths in a step of their own (see
    // below); the runs of any other block are fitted whole, their gaps included, and so are the
    // runs of a line with a tab after some of its text: the guards that keep Word's line breaks
    // leave such a line alone, and gaps set apart from their words would neither take the
    // stretch Word gives a justified line's gaps nor keep the room before its tab stop.
    // A ragged text that wraps in a frame box of its own is such a paragraph too: flush left,
    // its lines end where their words and gaps end, so each gap takes its source width (a
    // justified one takes Word's stretch, and its runs keep the fitting to their boxes).
    const bool frame_wraps = docx_frame_text_wraps(lines, context);
    const bool ragged_in_frame =
        frame_wraps && context.alignment == olvan::common::kAlignLeft &&
        docx_block_gap_drift(lines, options.resolve_measure_face ? options.resolve_measure_face : resolve_face,
                             options.resolve_source_face) >= kRaggedGapDriftPoints;
    const bool gaps_apart = options.word && options.word_gap_spacing && lines.size() >= 2 && !context.in_table_cell &&
                            !context.in_catalogue && !context.in_header_footer &&
                            (!context.in_text_frame || ragged_in_frame) && !context.is_list_marker;
    struct Fitted {
        TextSpan* span;
        const olvan::common::FontInfo* face;
        FontRendererProfile profile;
    };
    std::vector<Fitted> fitted;
    // Runs whose last glyph takes the source's gap inside a word as spacing of its own: line,
    // run, and the spacings in points.
    struct InnerGap {
        std::size_t line;
        std::size_t run;
        float head;  // the spacing of the run's other glyphs
        float tail;  // the spacing of its last glyph
    };
    std::vector<InnerGap> inner_gaps;
    // Runs that end in blanks before a gap wider than their blanks and a quarter em: line, run,
    // and the room from the run's first glyph to the next run's.
    struct WideGap {
        std::size_t line;
        std::size_t run;
        float room;
    };
    std::vector<WideGap> wide_gaps;
    for (TextLine& line : lines) {
        if (options.word) split_docx_renderer_slots(line, resolve_face);
        const bool line_gaps_apart = gaps_apart && !docx_line_has_tab_after_text(line);
        // Free room beside the runs, measured before any run claims some, and the room each
        // run's edge glyphs need beyond its box.
        std::vector<float> slots = line_gap_slots(line, box);
        std::vector<BoundaryDeficits> deficits(line.spans.size());
        std::vector<const olvan::common::FontInfo*> faces(line.spans.size(), nullptr);
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            const TextSpan& span = line.spans[k];
            if (span.text.empty() || span.chars.empty()) continue;
            const olvan::common::FontInfo* face = resolve_face(span);
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            faces[k] = face;
            if (usable_box(span.bbox)) deficits[k] = span_boundary_deficits(span, *face);
        }
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            const olvan::common::FontInfo* face = faces[k];
            if (face == nullptr) continue;
            const float reserved = tab_gap_sum(span);
            if (!options.word) {
                // The run's box and the room its edge glyphs claim; a run without a valid box
                // has no width to keep and is left as it is.
                if (!usable_box(span.bbox)) continue;
                const float target = span.bbox.right - span.bbox.left + claim_gap_room(slots, k, deficits[k]);
                adjust_span_metrics(span, *face, target, target, reserved, renderer_natural);
                continue;
            }
            // Word: the extent of the run's glyphs up to its last that is not a trailing blank.
            float target = span_fit_width(span);
            if (!(target > 0.0f)) continue;
            bool paired = false;  // the run's width comes from its font pair's scale
            const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
            // Without word gaps of their own, a run's gaps take Word's space at the run's scale: only a
            // run without inner gaps is set by its pair's glyph widths.
            if ((font_pairs || single_run_scales) && reserved == 0.0f && !is_tab_span(span) &&
                is_flow_metric_span(span) && (line_gaps_apart || !docx_run_has_inner_word_gap(span))) {
                std::optional<int32_t> scale =
                    font_pairs ? find_docx_font_pair_scale(line, k, *face, options.resolve_source_face, pair_scales,
                                                           options.document_pair_scales)
                               : std::nullopt;
                if (!scale && single_run_scales) scale = single_run_pair_scale(line, span, *face, profile);
                const float natural =
                    scale ? predict_docx_target_run_widths(span, *face, trim_trailing_space, profile).word_width : 0.0f;
                if (scale && std::isfinite(natural) && natural > 0.0f) {
                    float pair = natural * effective_docx_horizontal_scale(span, *scale);
                    // Set wider than the room up to the block's right edge, the run would wrap inside
                    // the block: it takes no more than that room (and never less than its own extent).
                    if (usable_box(box) && usable_box(span.bbox)) {
                        const float indent =
                            right_space != nullptr && std::isfinite(*right_space) ? std::max(*right_space, 0.0f) : 0.0f;
                        const float room = box.right - indent - span.bbox.left;
                        if (std::isfinite(room)) pair = std::min(pair, std::max(target, room));
                    }
                    // A one-line block's box is its runs' ink: its own scale only gives a run back the
                    // room its advances take beyond that ink up to where the next run starts, and never
                    // sets it narrower than the ink (published advances may be narrower than the pitch
                    // the glyphs are set at). The line's last run ends at the box: it keeps its ink.
                    paired = true;
                    if (!one_line_flow || font_pairs) {
                        target = pair;
                    } else if (!is_last_inked_run(line, k)) {
                        // Its trailing blanks take their share of that room at the same scale.
                        const float whole = predict_docx_target_run_widths(span, *face, all_glyphs, profile).word_width;
                        const float share = std::isfinite(whole) && whole > natural ? natural / whole : 1.0f;
                        const float to_next = docx_room_to_next_run(line, k) * share;
                        if (to_next > 0.0f) target = std::max(std::min(pair, to_next), target);
                    }
                }
            }
            // Word sets the next run where this one's advance ends, its trailing blanks included:
            // a run followed by another on the line fills the room up to the next run's first
            // glyph, less the blanks Word writes at its end, so the next run starts where the
            // source starts it. The glyphs' boxes are their ink, narrower than their advances (a
            // comma, a subscript digit): the run reaches at least its last glyph's advance in the
            // source, and up to a quarter em further where that meets the next run (the source's
            // blank may be wider than Word's). Across a wider gap it keeps its advances: that gap
            // is no room for its glyphs, and a line widened into it may wrap.
            // A gap inside a word is no room for the glyphs either: the run fills the room less
            // that gap, which its last glyph keeps (below). Only in a paragraph of lines: a cell,
            // a contents entry, a header, a footer, a marker or a lone line in a frame is as
            // wide as its text, and a word split into runs of its own there may break.
            const bool wrapped_flow = !(context.in_text_frame && lines.size() < 2) && !context.in_table_cell &&
                                      !context.in_catalogue && !context.in_header_footer && !context.is_list_marker;
            const float inner_gap =
                options.runs_fill_room_to_next && wrapped_flow && reserved == 0.0f && !is_tab_span(span)
                    ? kInnerGapPrintShare * docx_inner_word_gap_after(line, k, options.resolve_source_face)
                    : 0.0f;
            if (options.runs_fill_room_to_next && !paired && reserved == 0.0f && !is_tab_span(span) &&
                !is_last_inked_run(line, k)) {
                const float room = docx_room_to_next_run(line, k);
                const float reach = span_advance_fit_width(span);
                if (room > 0.0f && reach > 0.0f) {
                    adjust_span_metrics(span, *face, reach, reach, reserved, profile);
                    const float blanks = predict_docx_rendered_width(span, *face) - reach;
                    const float most = reach + kAdvanceFitSlack * span.style.font_size;
                    const float fill = room - blanks - inner_gap;
                    if (std::isfinite(fill)) target = std::max(target, fill <= most ? fill : reach);
                }
            }
            // Across a gap wider than the run's blanks and a quarter em the blanks take the rest
            // of the room (below), so that the next run starts where the source starts it. (A
            // line whose gaps are set apart gives each gap its source width later; a justified
            // line's gaps take Word's stretch.)
            if (options.runs_fill_room_to_next && !line_gaps_apart &&
                context.alignment != olvan::common::kAlignJustify && reserved == 0.0f && inner_gap == 0.0f &&
                starts_term_run(span, line, k, context) && fit_end(span) > 0 && fit_end(span) < span.chars.size() &&
                !is_last_inked_run(line, k) && !runs_end_close_before_next_stop(line, k) && !holds_leader_dots(line) &&
                same_row(span.bbox, line.spans[k + 1].bbox)) {
                const float room = docx_room_to_next_run(line, k);
                const float reach = span_advance_fit_width(span);
                if (reach > 0.0f && room - reach > kAdvanceFitSlack * span.style.font_size &&
                    room - reach <= kWideGapMostEms * span.style.font_size)
                    wide_gaps.push_back({static_cast<std::size_t>(&line - lines.data()), k, room});
            }
            adjust_span_metrics(span, *face, target, target, reserved, profile);
            // Word sets the next run where this one's advance ends: a run that would reach past
            // the start of the next one (the source kerns the next run back into it, or sets a
            // narrower gap than the blank it ends with), or past a gap inside a word before it,
            // keeps its scale and gives the excess up in its spacing.
            const float room = docx_room_to_next_run(line, k);
            if (room > 0.0f && reserved == 0.0f) {
                const float rendered = predict_docx_rendered_width(span, *face);
                // Before a gap inside a word the room ends where that gap begins.
                const float over = rendered - (room - inner_gap);
                if (std::isfinite(over) && over > (inner_gap > 0.0f ? 0.05f : 0.5f)) {
                    TextSpan probe = span;
                    probe.style.char_spacing += 1.0f;
                    const float slots = std::round(predict_docx_rendered_width(probe, *face) - rendered);
                    if (slots >= 1.0f) {
                        const float floor = -0.3f * span.style.font_size;
                        span.style.char_spacing = std::max(span.style.char_spacing - over / slots, floor);
                    }
                }
            }
            // The source's gap inside a word stays a gap: Word sets the next run where this one
            // ends, so the room the run leaves before the next run's start goes after its last
            // glyph, as spacing of that glyph alone. The printed gap is that spacing, so the other
            // glyphs give up what it needs beyond the room (never spaced wider than they were):
            // the line is no wider than before. A reader sees the gap where the source has it, and
            // a text extraction of the print splits the word where the source's does.
            if (inner_gap > 0.0f && room > 0.0f && span.chars.size() >= 2) {
                const float rendered = predict_docx_rendered_width(span, *face);
                const float n = static_cast<float>(span.chars.size());
                const float spacing = span.style.char_spacing;
                // The glyphs' natural width, without their spacing.
                const float natural = rendered - n * spacing;
                const float floor = -0.3f * span.style.font_size;
                const float head = std::clamp((room - natural - inner_gap) / (n - 1.0f), floor, spacing);
                const float tail = std::min(room - natural - (n - 1.0f) * head, 2.0f * inner_gap);
                if (std::isfinite(head) && std::isfinite(tail) && tail >= 0.5f * inner_gap)
                    inner_gaps.push_back({static_cast<std::size_t>(&line - lines.data()), k, head, tail});
            }
            fitted.push_back({&span, face, profile});
        }
        if (options.word) {
            apply_docx_line_end_space_constraint(line);
            fit_inline_overlays(line, measure_face);
        }
    }
    if (!options.word) return;
    // A flow paragraph whose word gaps take their source widths in a step of their own: the runs
    // of each line that share a font pair first take one scale and a spacing for their glyphs
    // from their joint source width. Without that step every run keeps the fitting to its box,
    // which covers its gaps too (a spacing for the glyphs alone would lose the gaps' widths), and
    // so does a block whose box is its ink (one line, a table cell, a frame, a contents entry, a
    // list marker, a header or footer): the joint width runs from the first glyph's origin to the
    // last one's advance, wider than that ink.
    if (gaps_apart && options.phases != nullptr) {
        options.phases->fit_flow_line_groups(lines, measure_face, options.resolve_source_face);
    }
    for (const Fitted& f : fitted) {
        if (!finalize_resolved_font_plan(*f.span, *f.face, f.profile)) {
            use_legacy_metric_fallback(*f.span, f.face, "line_fitting_metric_fallback");
        }
    }
    fitted.clear();  // the guards below may cut runs
    // The last glyph of a run before a gap inside a word becomes a run of its own, spaced by the
    // gap; both pieces are planned again in their faces below. Later runs of a line first, so
    // the recorded places stay valid.
    for (auto it = inner_gaps.rbegin(); it != inner_gaps.rend(); ++it) {
        TextLine& line = lines[it->line];
        if (it->run >= line.spans.size()) continue;
        const TextSpan& span = line.spans[it->run];
        const int n = static_cast<int>(span.chars.size());
        if (n < 2) continue;
        TextSpan head = make_span_slice(span, 0, n - 1);
        TextSpan tail = make_span_slice(span, n - 1, n);
        apply_docx_character_spacing(head, it->head, false);
        apply_docx_character_spacing(tail, it->tail, false);
        invalidate_resolved_font_plan_metrics(head);
        invalidate_resolved_font_plan_metrics(tail);
        line.spans[it->run] = std::move(head);
        line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(it->run) + 1, std::move(tail));
    }
    // The trailing blanks of a run before a wide gap become a run of their own, spaced so that
    // the run and its blanks reach the next run's start (the source's gap after a label, a gap
    // set with a wide space before a formula). Later runs first, as above.
    for (auto it = wide_gaps.rbegin(); it != wide_gaps.rend(); ++it) {
        TextLine& line = lines[it->line];
        if (it->run >= line.spans.size()) continue;
        const TextSpan& span = line.spans[it->run];
        const olvan::common::FontInfo* face = resolve_face(span);
        const std::size_t end = fit_end(span);
        if (face == nullptr || end == 0 || end >= span.chars.size()) continue;
        TextSpan head = make_span_slice(span, 0, static_cast<int>(end));
        TextSpan tail = make_span_slice(span, static_cast<int>(end), static_cast<int>(span.chars.size()));
        clear_docx_character_spacing(tail, false);
        const float words = predict_docx_rendered_width(head, *face);
        const float blanks = predict_docx_rendered_width(tail, *face);
        const float missing = it->room - words - blanks;
        if (!(std::isfinite(missing) && missing > kAdvanceFitSlack * span.style.font_size)) continue;
        const float spacing = missing / static_cast<float>(tail.chars.size());
        apply_docx_character_spacing(tail, spacing, false);
        invalidate_resolved_font_plan_metrics(head);
        invalidate_resolved_font_plan_metrics(tail);
        line.spans[it->run] = std::move(head);
        line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(it->run) + 1, std::move(tail));
    }
    // A run of a line whose gaps are not set apart (see above) whose box holds word gaps a
    // justified source line stretched would carry the stretch in its glyphs' scale (wide,
    // bold-looking words): its words keep the scale of their own glyph widths and its gaps take
    // the rest of the run's width.
    for (TextLine& line : lines) {
        if (gaps_apart && !docx_line_has_tab_after_text(line)) continue;
        std::vector<TextSpan> spans;
        spans.reserve(line.spans.size());
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            std::vector<TextSpan> pieces;
            if (std::fabs(span.angle) <= 0.001f && tab_gap_sum(span) == 0.0f && !is_tab_span(span) &&
                is_flow_metric_span(span) && docx_run_has_inner_word_gap(span) &&
                docx_run_gaps_stretched(line, k, options.resolve_source_face)) {
                const olvan::common::FontInfo* face = resolve_face(span);
                if (face != nullptr && has_glyph_metrics(*face)) {
                    const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
                    const std::optional<int32_t> own = single_run_pair_scale(line, span, *face, profile);
                    if (own) pieces = split_docx_stretched_word_gaps(span, *face, *own);
                }
            }
            if (pieces.empty()) {
                spans.push_back(span);
            } else {
                for (TextSpan& piece : pieces) spans.push_back(std::move(piece));
            }
        }
        line.spans = std::move(spans);
    }
    if (gaps_apart) apply_docx_word_gap_spacing(lines, context, measure_face, options.resolve_source_face);
    if (box.is_valid()) {
        limit_docx_indents_to_source(lines, box, context, options.phases, left_space, right_space);
        DocxLineBox where;
        where.box = box;
        where.left_space = left_space != nullptr && std::isfinite(*left_space) ? *left_space : 0.0f;
        where.right_space = right_space != nullptr && std::isfinite(*right_space) ? *right_space : 0.0f;
        // Word wraps the paragraphs of the flow by itself, and a text standing in a frame box of
        // its own in the box's width: the frame adds its slack to the box, and the text is
        // written without left and right spaces (its first-line or hanging indent is in the
        // context). Single lines, table cells, headers, footers, contents entries and frames
        // whose width is settled later keep the fitting of their runs.
        // A boxed text whose lines all end in forced breaks does not wrap: its frame is not
        // wrapped either, and its lines keep the fitting of their runs.
        const bool boxed = frame_wraps;
        const bool wraps = !context.in_text_frame || boxed;
        if (boxed) {
            where.box.right += context.frame_wrap_slack;
            where.left_space = 0.0f;
            where.right_space = 0.0f;
            where.keep_runs = true;
        }
        where.punctuation_hangs = options.punctuation_hangs;
        if (options.phases != nullptr && lines.size() >= 2 && !context.in_table_cell && !context.in_catalogue &&
            !context.in_header_footer && wraps) {
            options.phases->guard_reflow(lines, context, where, resolve_face, options.resolve_source_face);
        }
    }
    if (options.phases != nullptr) {
        options.phases->expand_right_space(lines, context, left_space, right_space, resolve_face);
        options.phases->cancel_zero_width_spaces(lines, measure_face, false);
        options.phases->merge_equal_runs(lines);
    }
    for (TextLine& line : lines) fit_inline_overlays(line, measure_face);
    // A run whose spacing the guards changed is frozen again for its face.
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            if (!span.font_plan.frozen || span.font_plan.finalized || span.text.empty()) continue;
            const olvan::common::FontInfo* face = resolve_face(span);
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            if (!finalize_resolved_font_plan(span, *face, renderer_profile_for_docx_span(span, false))) {
                use_legacy_metric_fallback(span, face, "line_fitting_metric_fallback");
            }
        }
    }
    if (options.phases != nullptr) options.phases->cancel_zero_width_spaces(lines, measure_face, true);
    // Last: the run stays measured and planned in its own face; the inherited font only names
    // the face Word draws its East-Asian-slot glyphs in.
    for (TextLine& line : lines) {
        const bool dominant = docx_line_is_east_asian_dominant(line);
        const std::string family = docx_line_east_asia_family(line);
        for (TextSpan& span : line.spans) inherit_docx_line_east_asia_font(span, dominant, family);
    }
}

}  // namespace font

namespace font {

void cap_font_size_to_line_pitch(olvan::common::TextObject& text, const SpanFaceResolver& resolve_face) {
    if (text.lines.size() < 2 || !resolve_face) return;
    auto placed = [](const Rect& r) {
        return r.left < r.right && r.top < r.bottom && r.left >= -1.0f && r.top >= -1.0f;
    };
    std::vector<float> pitches;
    for (std::size_t i = 1; i < text.lines.size(); ++i) {
        const Rect& above = text.lines[i - 1].bbox;
        const Rect& below = text.lines[i].bbox;
        if (!placed(above) || !placed(below)) continue;
        const float d = below.top - above.top;
        if (std::isfinite(d) && d > 0.0f) pitches.push_back(d);
    }
    if (pitches.size() < 2) return;
    const std::size_t mid = pitches.size() / 2;
    std::nth_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(mid), pitches.end());
    const float pitch = pitches[mid];
    if (!(pitch > 0.0f)) return;
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) {
            if (!(span.style.font_size > 0.0f) || span.chars.empty()) continue;
            const olvan::common::FontInfo* face = resolve_face(span);
            if (face == nullptr) continue;
            const float height = face->ascent + face->descent;
            if (!(height > 0.0f)) continue;
            float top = 0.0f;
            {
                std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
                for (const Char& c : span.chars) {
                    const auto it = face->char_metrics.find(static_cast<uint32_t>(c.unicode));
                    if (it != face->char_metrics.end()) top = std::max(top, it->second.top);
                }
            }
            if (!(top > 0.0f) || !(pitch < top * span.style.font_size / 72.0f)) continue;
            const float capped = 72.0f * pitch / height;
            if (span.style.font_size > capped) {
                span.style.font_size = capped;
                span.source_font_size = capped;
            }
        }
    }
}

bool docx_justified_lines_end_apart(const olvan::common::TextObject& text) {
    if (text.horizontal_alignment != olvan::common::kAlignJustify || text.lines.size() < 3) return false;
    std::vector<float> sizes;
    float least = std::numeric_limits<float>::infinity();
    float most = -std::numeric_limits<float>::infinity();
    std::size_t ends = 0;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const TextLine& line = text.lines[i];
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text()) return false;
            if (!span.chars.empty() && std::isfinite(span.style.font_size) && span.style.font_size > 0.0f)
                sizes.push_back(span.style.font_size);
        }
        if (i + 1 == text.lines.size() || line.is_line_break || !valid_line_box(line.bbox)) continue;
        least = std::min(least, line.bbox.right);
        most = std::max(most, line.bbox.right);
        ++ends;
    }
    if (ends < 2 || sizes.empty()) return false;
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
    const float em = sizes[sizes.size() / 2];
    return most - least > em;
}

}  // namespace font
