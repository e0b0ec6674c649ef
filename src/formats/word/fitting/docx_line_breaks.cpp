#include "formats/word/fitting/docx_line_breaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "formats/word/fitting/docx_ocr_segments.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool is_line_whitespace(int32_t cp) { return quarnel::utils::is_blank_code_point(cp); }

bool is_control(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }
bool is_gap(int32_t cp) { return cp == 0x20 || cp == 0xA0; }
bool is_rotated(const TextSpan& span) { return std::fabs(span.angle) > 0.001f; }

// A Latin letter of a script that separates its words by spaces.
bool is_latin_letter(int32_t cp) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x17F);
}

bool is_seam_space(const TextSpan& span) {
    if (span.chars.size() != 1) return false;
    const Char& c = span.chars.front();
    const int32_t cp = c.unicode;
    const bool blank =
        cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000;
    return blank && c.keep && !(c.box.right - c.box.left > 0.0f);
}

bool finite_box(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom);
}

void rebuild_line_box(TextLine& line) {
    Rect box{};
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (!finite_box(span.bbox) || !span.bbox.is_valid()) continue;
        box = any ? Rect{std::min(box.left, span.bbox.left), std::min(box.top, span.bbox.top),
                         std::max(box.right, span.bbox.right), std::max(box.bottom, span.bbox.bottom)}
                  : span.bbox;
        any = true;
    }
    if (any) line.bbox = box;
}

int counted_chars(const TextSpan& span) {
    int n = 0;
    for (const Char& c : span.chars) n += is_control(c.unicode) ? 0 : 1;
    return n;
}

// The twips a line's room and indents come to, as Word lays the paragraph out.
struct LineRoom {
    int32_t box = 1;
    int32_t left = 0;
    int32_t right = 0;
    int32_t first = 0;
    int32_t rest = 0;

    int32_t available(std::size_t line) const {
        const int32_t indent = line == 0 ? first : rest;
        return std::max(1, box - right - std::max(indent, left));
    }
};

int32_t to_twips(float points) { return std::isfinite(points) ? static_cast<int32_t>(std::lround(points * 20.0f)) : 0; }

LineRoom line_room(const std::vector<TextLine>& lines, const ParagraphContext& context, const DocxLineBox& where) {
    LineRoom room;
    room.box = std::max(1, to_twips(where.box.right - where.box.left));
    room.left = to_twips(where.left_space);
    room.first = to_twips(std::max(context.first_line_indent, 0.0f));
    room.rest = to_twips(std::max(context.continuation_indent, 0.0f));
    const int32_t right = to_twips(where.right_space);
    // A single line is not held to a positive right space (Word's own wrap never breaks it).
    room.right = (lines.size() <= 1 && context.alignment != 2) ? std::min(right, 0) : right;
    return room;
}

// The room a run without text takes in the line (an inline picture: its box's width); 0 for a
// run with text or without a box.
float inline_picture_room(const TextSpan& span) {
    if (!span.text.empty() || is_rotated(span) || !span.bbox.is_valid() || !finite_box(span.bbox)) return 0.0f;
    for (const Char& c : span.chars) {
        if (c.unicode != 0) return 0.0f;
    }
    const float w = span.bbox.right - span.bbox.left;
    return w > 0.0f ? w : 0.0f;
}

// The width a line takes in Word: its runs' widths (an inline picture's its box's), and where a
// run follows a tab, the room up
// to the run's stop. Its stop stands where the source starts the run, so from the line's first
// run on the run starts no nearer than it does in the source (a margin term and its tab take the
// room up to the text they hang before, not only the term's width).
float predicted_line_width(const TextLine& line, const SpanFaceResolver& resolve_face, bool quantised) {
    float sum = 0.0f;
    float origin = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
        const TextSpan& span = line.spans[k];
        if (is_seam_space(span) || is_rotated(span)) continue;
        sum += docx_portion_end_condensing_loss(line, k, quantised);
        const bool boxed = span.bbox.is_valid() && finite_box(span.bbox);
        if ((span.is_tab || span.tab_count > 0) && std::isfinite(origin) && boxed)
            sum = std::max(sum, span.bbox.left - origin);
        if (!std::isfinite(origin) && boxed && !span.chars.empty()) origin = span.bbox.left;
        sum += predicted_docx_span_width(span, resolve_face, quantised) + inline_picture_room(span);
    }
    return sum;
}

// Width of the first word of `line`: from its first char that is not a blank up to the next
// blank, or through the first hyphen or backslash (a renderer may break after either, and a
// TeX control word starts with one); the slices of the runs it crosses, as Word sets them.
float leading_word_width(const TextLine& line, const SpanFaceResolver& resolve_face) {
    float sum = 0.0f;
    bool started = false;
    for (const TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span)) continue;
        const int n = static_cast<int>(span.chars.size());
        int a = -1;
        for (int k = 0; k < n; ++k) {
            const int32_t cp = span.chars[static_cast<std::size_t>(k)].unicode;
            if (!started) {
                if (cp == 0 || is_gap(cp)) continue;
                started = true;
                a = k;
            }
            if (a < 0) a = k;
            if (is_gap(cp)) {
                sum += predicted_docx_span_width(make_span_slice(span, a, k), resolve_face, true);
                return sum;
            }
            if (cp == '-' || cp == 0xAD || cp == 0x58A || cp == 0x2010 || cp == 0x2012 || cp == 0x2013 ||
                cp == 0x2E17 || cp == '\\') {
                sum += predicted_docx_span_width(make_span_slice(span, a, k + 1), resolve_face, true);
                return sum;
            }
        }
        if (a >= 0) sum += predicted_docx_span_width(a == 0 ? span : make_span_slice(span, a, n), resolve_face, true);
    }
    return sum;
}

// The last counted char of a line (rotated runs and seam spaces passed over); 0 when none.
int32_t last_counted_char(const TextLine& line) {
    for (std::size_t s = line.spans.size(); s-- > 0;) {
        const TextSpan& span = line.spans[s];
        if (is_seam_space(span) || is_rotated(span)) continue;
        for (std::size_t k = span.chars.size(); k-- > 0;) {
            if (!is_control(span.chars[k].unicode)) return span.chars[k].unicode;
        }
    }
    return 0;
}

}  // namespace

bool docx_line_has_ideographic_text(const TextLine& line) {
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            const auto script = static_cast<int>(utils::classify_codepoint(static_cast<uint32_t>(c.unicode)));
            if (script >= 1 && script <= 3) return true;
        }
    }
    return false;
}

float docx_source_line_extent(const TextLine& line, const SpanFaceResolver& source_face) {
    const float base = docx_source_line_layout_width(line);
    if (!source_face) return base;
    for (const TextSpan& span : line.spans) {
        if (span.is_recognised_text()) return base;
    }
    auto counts = [&](const TextSpan& span) {
        return !is_seam_space(span) && !is_rotated(span) &&
               !quarnel::utils::QELAlgorithm::span_is_row_overprint(line, span);
    };
    const Char* first = nullptr;
    for (const TextSpan& span : line.spans) {
        if (!counts(span)) continue;
        for (const Char& c : span.chars) {
            if (!is_control(c.unicode) && std::isfinite(c.origin.x)) {
                first = &c;
                break;
            }
        }
        if (first != nullptr) break;
    }
    if (first == nullptr) return base;
    const Char* last = nullptr;
    const TextSpan* owner = nullptr;
    for (auto s = line.spans.rbegin(); s != line.spans.rend() && last == nullptr; ++s) {
        if (!counts(*s)) continue;
        for (auto c = s->chars.rbegin(); c != s->chars.rend(); ++c) {
            if (!is_control(c->unicode) && !is_gap(c->unicode) && std::isfinite(c->origin.x)) {
                last = &*c;
                owner = &*s;
                break;
            }
        }
    }
    if (last == nullptr) return base;
    float advance = std::numeric_limits<float>::quiet_NaN();
    const olvan::common::FontInfo* face = source_face(*owner);
    if (face != nullptr && last->unicode > 0) {
        advance = predict_pdf_source_nominal_glyph_advance(static_cast<uint32_t>(last->unicode),
                                                           docx_span_source_size(*owner), *face) *
                  docx_span_source_scale(*owner);
    }
    SourceCursorExtentEvidence evidence;
    evidence.start = first->origin.x;
    evidence.next_origin = std::numeric_limits<float>::quiet_NaN();
    evidence.last_origin = last->origin.x;
    evidence.last_advance = advance;
    evidence.ink_right = first->origin.x + base;
    const SourceCursorExtentResult extent = resolve_source_cursor_extent(evidence);
    return extent.found ? extent.extent : base;
}

namespace {

// Twips of spacing a glyph takes at most when a short line is filled to its source width, per
// point of its size.
constexpr double kFillTwipsPerPoint = 2.0;

// A line whose width the prediction cannot follow: tab stops, drawn-in overlays, controls, a
// soft hyphen at its end (set only where Word breaks), rotated runs, inline pictures, fixed
// spacing or Han and kana text.
bool line_resists_fill(const TextLine& line) {
    if (docx_line_has_ideographic_text(line) || last_counted_char(line) == 0xAD) return true;
    for (const TextSpan& span : line.spans) {
        if (span.is_tab || span.tab_count > 0 || !span.overlays.empty() || span.style.spacing_fixed ||
            (is_rotated(span) && !span.chars.empty()))
            return true;
        // A run without chars that takes room (an inline picture) has no predicted width.
        if (span.chars.empty() && span.bbox.is_valid() && finite_box(span.bbox) && span.bbox.right > span.bbox.left)
            return true;
        for (const Char& c : span.chars) {
            if (is_control(c.unicode)) return true;
        }
    }
    return false;
}

// The width the line's trailing seam space takes in Word (0 without one).
float trailing_seam_width(const TextLine& line, const SpanFaceResolver& resolve_face) {
    for (std::size_t k = line.spans.size(); k-- > 0;) {
        if (line.spans[k].chars.empty()) continue;
        return is_seam_space(line.spans[k]) ? predicted_docx_span_width(line.spans[k], resolve_face, true) : 0.0f;
    }
    return 0.0f;
}

// The glyphs that take one twip more than the rest come first; where they end, the run is cut.
// A cut inside a word is a seam the renderer may show, so the boundary moves to a word gap or a
// run's edge: forwards when twips are added (the line takes a little more, never less than it
// asked for), backwards when they are taken (it is condensed a little more).
void keep_share_boundary_at_word_gap(const TextLine& line, const DocxTrackingDistributionEvidence& evidence,
                                     DocxTrackingDistributionResult& result, int twips) {
    std::vector<int32_t> cps;
    std::vector<bool> starts;  // a run starts at the char
    for (const TextSpan& span : line.spans) {
        for (std::size_t k = 0; k < span.chars.size(); ++k) {
            cps.push_back(span.chars[k].unicode);
            starts.push_back(k == 0);
        }
    }
    const std::size_t n = result.twips.size();
    if (cps.size() != n || twips == 0) return;
    // The takers with the larger share, then the smaller one: the boundary is the first taker
    // whose share is smaller than the one before it.
    std::size_t boundary = n;
    int64_t high = 0;
    int64_t low = 0;
    bool seen = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!result.received[i]) continue;
        const int64_t share = static_cast<int64_t>(result.twips[i]) - evidence.characters[i].twips;
        if (seen && share < high) {
            boundary = i;
            low = share;
            break;
        }
        high = share;
        seen = true;
    }
    if (boundary >= n || boundary == 0) return;
    auto clean_cut = [&](std::size_t i) { return i >= n || starts[i] || is_gap(cps[i - 1]) || is_gap(cps[i]); };
    std::size_t to = boundary;
    if (twips > 0) {
        while (to < n && !clean_cut(to)) ++to;
        for (std::size_t i = boundary; i < to; ++i) {
            if (result.received[i]) result.twips[i] = static_cast<int32_t>(evidence.characters[i].twips + high);
        }
    } else {
        while (to > 0 && !clean_cut(to)) --to;
        for (std::size_t i = to; i < boundary; ++i) {
            if (result.received[i]) result.twips[i] = static_cast<int32_t>(evidence.characters[i].twips + low);
        }
    }
}

// Glyphs of the line that take spacing: those of its runs with text, seam spaces and rotated
// runs left out.
int64_t spacing_glyphs(const TextLine& line) {
    int64_t n = 0;
    for (const TextSpan& span : line.spans) {
        if (!is_seam_space(span) && !is_rotated(span)) n += counted_chars(span);
    }
    return n;
}

// Every glyph that takes spacing takes `share` more whole twips: no run is cut (a cut is a seam
// the renderer may show, and splits the run's text).
void add_twips_to_every_glyph(TextLine& line, int64_t share) {
    for (TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span) || counted_chars(span) == 0) continue;
        const int64_t current = FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing);
        apply_docx_character_spacing(span, FontCompensationPolicy::spacing_points(current + share), false);
    }
}

// Adds at least `twips` (taken when negative) over the line as the same whole twips on every
// glyph when that stays within `limit` (the most it may add, or the least it may take), else
// spread as `distribute_docx_non_space_twips` does, its share boundary at a word gap.
void add_docx_line_twips(TextLine& line, int64_t twips, int64_t limit) {
    const int64_t n = spacing_glyphs(line);
    if (n > 0 && twips != 0) {
        const int64_t share = twips > 0 ? (twips + n - 1) / n : -((-twips + n - 1) / n);
        const int64_t total = share * n;
        if (twips > 0 ? total <= limit : total >= limit) {
            add_twips_to_every_glyph(line, share);
            return;
        }
    }
    distribute_docx_non_space_twips(line, static_cast<int>(twips), true);
}

// The width a closing soft hyphen takes in the prediction of its line (its slice, with the
// spacing the char before it carries); 0 for a line that does not end in one.
float soft_hyphen_width(const TextLine& line, const SpanFaceResolver& resolve_face) {
    const TextSpan* hyphen_span = nullptr;
    int hyphen = -1;
    const TextSpan* before_span = nullptr;
    int before = -1;
    for (std::size_t s = line.spans.size(); s-- > 0 && before < 0;) {
        const TextSpan& span = line.spans[s];
        if (is_seam_space(span) || is_rotated(span)) continue;
        for (std::size_t k = span.chars.size(); k-- > 0;) {
            if (is_control(span.chars[k].unicode)) continue;
            if (hyphen < 0) {
                if (span.chars[k].unicode != 0xAD) return 0.0f;
                hyphen_span = &span;
                hyphen = static_cast<int>(k);
                continue;
            }
            before_span = &span;
            before = static_cast<int>(k);
            break;
        }
    }
    if (hyphen_span == nullptr) return 0.0f;
    float width = predicted_docx_span_width(make_span_slice(*hyphen_span, hyphen, hyphen + 1), resolve_face, true);
    if (!std::isfinite(width) || width < 0.0f) width = 0.0f;
    if (before_span != nullptr) {
        const int32_t cp = before_span->chars[static_cast<std::size_t>(before)].unicode;
        if (is_gap(cp) || !before_span->style.spacing_fixed) {
            width += FontCompensationPolicy::spacing_points(
                FontCompensationPolicy::quantize_spacing_twips(before_span->style.char_spacing));
        }
    }
    return width;
}

// The glyphs a spread over a line ending in a soft hyphen shares out over (the hyphen shown
// only at a break takes its share unseen): the counted chars of the line that are not gaps,
// when the hyphen follows a char that is not a gap; 0 otherwise.
int soft_hyphen_share_glyphs(const TextLine& line) {
    int n = 0;
    int32_t z = 0;
    int32_t y = 0;
    bool have_y = false;
    bool have_z = false;
    for (const TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span)) continue;
        for (const Char& c : span.chars) {
            if (is_control(c.unicode)) continue;
            if (!is_gap(c.unicode)) ++n;
            y = z;
            have_y = have_z;
            z = c.unicode;
            have_z = true;
        }
    }
    return have_z && z == 0xAD && have_y && !is_gap(y) && n >= 2 ? n : 0;
}

}  // namespace

bool fill_docx_line_to_source_width(TextLine& line, int32_t available_twips, const SpanFaceResolver& resolve_face,
                                    const SpanFaceResolver& source_face) {
    if (!resolve_face || available_twips <= 0 || line_resists_fill(line)) return false;
    const float s = docx_source_line_extent(line, source_face);
    const float p = predicted_line_width(line, resolve_face, true);
    const float t = trailing_seam_width(line, resolve_face);
    if (!std::isfinite(s) || !(s > 0.0f) || !std::isfinite(p) || !(p > 0.0f) || !std::isfinite(t)) return false;
    const double target = std::min(static_cast<double>(s), static_cast<double>(available_twips) / 20.0 - t);
    const auto missing = static_cast<int64_t>(std::floor((target - static_cast<double>(p)) * 20.0));
    // Less than a point is rounding in the renderer, not a width the line lacks.
    if (missing < 20) return false;
    double cap = 0.0;
    int64_t glyphs = 0;
    for (const TextSpan& span : line.spans) {
        if (is_seam_space(span)) continue;
        const float size = std::isfinite(span.style.font_size) ? std::max(span.style.font_size, 0.0f) : 0.0f;
        const int n = counted_chars(span);
        cap += kFillTwipsPerPoint * static_cast<double>(size) * static_cast<double>(n);
        glyphs += n;
    }
    // A line that lacks more than its glyphs can take holds something the prediction does not see.
    if (glyphs == 0 || static_cast<double>(missing) > cap) return false;
    // Every glyph takes the same whole twips, so that no run is cut (a cut inside a word is a
    // seam the renderer may show); what is left over is less than a twip a glyph.
    const int64_t share = missing / glyphs;
    if (share <= 0) return false;
    add_twips_to_every_glyph(line, share);
    return true;
}

void apply_docx_line_end_joiners(std::vector<TextLine>& lines) {
    using utils::Script;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        TextLine& line = lines[i];
        const Char* last = nullptr;
        Char* last_coded = nullptr;  // the last char with a code point, blank or not
        for (std::size_t s = line.spans.size(); s-- > 0 && last == nullptr;) {
            auto& chars = line.spans[s].chars;
            for (std::size_t k = chars.size(); k-- > 0;) {
                if (last_coded == nullptr && chars[k].unicode != 0) last_coded = &chars[k];
                if (!is_line_whitespace(chars[k].unicode)) {
                    last = &chars[k];
                    break;
                }
            }
        }
        const Char* first = nullptr;
        for (const TextSpan& span : lines[i + 1].spans) {
            for (const Char& c : span.chars) {
                if (c.unicode != 0) {
                    first = &c;
                    break;
                }
            }
            if (first != nullptr) break;
        }
        if (last == nullptr || first == nullptr || is_line_whitespace(first->unicode)) continue;
        const int32_t l = last->unicode;
        const int32_t f = first->unicode;
        if (l == '-' || l == 0xAD || l == 0x2010 || l == 0x2011) continue;
        if ((is_latin_letter(l) && is_latin_letter(f)) || l == '\\' || l == '/') {
            append_line_end_char(line, 0x200B);
            continue;
        }
        const auto cl = static_cast<int>(utils::classify_codepoint(static_cast<uint32_t>(l)));
        const auto cf = static_cast<int>(utils::classify_codepoint(static_cast<uint32_t>(f)));
        const int hangul = static_cast<int>(Script::Hangul);
        const bool cjk = (cl >= 1 && cl <= 3) || (cf >= 1 && cf <= 3);
        if ((cl == hangul || cf == hangul) && !cjk) {
            if (last_coded != nullptr && is_line_whitespace(last_coded->unicode)) {
                // The blank already there becomes the break: kept, without an advance.
                last_coded->box.right = last_coded->box.left;
                last_coded->keep = true;
                last_coded->is_generated_space = true;
                last_coded->aux_flag = true;  // no advance of its own
            } else {
                append_line_end_char(line, 0x20);
            }
        }
    }
}

void isolate_docx_trailing_whitespace(TextLine& line) {
    std::size_t s = line.spans.size();
    while (s > 0 && line.spans[s - 1].chars.empty()) --s;
    if (s == 0) return;
    TextSpan& span = line.spans[s - 1];
    const Char& last = span.chars.back();
    const int32_t cp = last.unicode;
    if (!(cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0x200B)) return;
    if (span.chars.size() == 1 && cp == 0x20 && last.is_generated_space) return;
    const int n = static_cast<int>(span.chars.size());
    TextSpan blank = make_span_slice(span, n - 1, n);
    clear_docx_character_spacing(blank, true);
    Char& c = blank.chars.front();
    // No width of its own, where the blank started.
    const float x = std::isfinite(c.box.left) ? c.box.left : 0.0f;
    c.box.right = x;
    c.keep = true;
    blank.bbox = c.box;
    if (n > 1) {
        TextSpan rest = make_span_slice(span, 0, n - 1);
        span = std::move(rest);
        line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(s), std::move(blank));
    } else {
        span = std::move(blank);
    }
    rebuild_line_box(line);
}

bool distribute_docx_non_space_twips(TextLine& line, int twips, bool whole_words) {
    DocxTrackingDistributionEvidence evidence;
    evidence.total_twips = twips;
    for (const TextSpan& span : line.spans) {
        const bool trackable_span = !is_seam_space(span) && !is_rotated(span);
        const auto current =
            static_cast<int32_t>(FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing));
        for (const Char& c : span.chars) {
            DocxTrackingCharacterEvidence e;
            e.trackable = trackable_span && !is_control(c.unicode);
            // Word gaps take their share too: a line keeps few runs, and Word spreads the
            // spacing of a run over its blanks as well.
            e.takes_share = e.trackable;
            e.twips = current;
            evidence.characters.push_back(e);
        }
    }
    DocxTrackingDistributionResult result = resolve_docx_tracking_distribution(evidence);
    if (!result.distributed || result.twips.size() != evidence.characters.size() ||
        result.received.size() != evidence.characters.size()) {
        return false;
    }
    if (whole_words) keep_share_boundary_at_word_gap(line, evidence, result, twips);
    std::vector<TextSpan> rebuilt;
    rebuilt.reserve(line.spans.size());
    std::size_t at = 0;
    for (const TextSpan& span : line.spans) {
        const std::size_t base = at;
        const int n = static_cast<int>(span.chars.size());
        at += span.chars.size();
        if (is_seam_space(span) || is_rotated(span) || counted_chars(span) == 0) {
            rebuilt.push_back(span);
            continue;
        }
        int start = 0;
        for (int k = 1; k <= n; ++k) {
            const std::size_t p = base + static_cast<std::size_t>(start);
            const std::size_t q = base + static_cast<std::size_t>(k);
            if (k < n && result.received[q] == result.received[p] &&
                (!result.received[p] || result.twips[q] == result.twips[p])) {
                continue;
            }
            TextSpan piece = (start == 0 && k == n) ? span : make_span_slice(span, start, k);
            if (result.received[p]) {
                apply_docx_character_spacing(piece, FontCompensationPolicy::spacing_points(result.twips[p]), false);
            }
            rebuilt.push_back(std::move(piece));
            start = k;
        }
    }
    line.spans = std::move(rebuilt);
    return true;
}

bool consolidate_docx_fractional_twips(TextLine& line) {
    // Word keeps whole twips of spacing only: runs whose spacings are each below one twip would
    // all lose them, so their sum over the line is spread again in whole twips.
    double sum = 0.0;
    bool fractional = false;
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span)) continue;
        if (span.style.spacing_fixed || !span.overlays.empty()) return false;
        for (const Char& c : span.chars) {
            if (c.unicode == 0) return false;
        }
        const int n = counted_chars(span);
        if (n == 0) continue;
        const double twips = static_cast<double>(span.style.char_spacing) * 20.0;
        if (!std::isfinite(twips) || std::fabs(twips) >= 1.0) return false;
        sum += twips * n;
        if (std::fabs(twips - std::round(twips)) > 1e-6) fractional = true;
        any = true;
    }
    if (!any || !fractional) return false;
    for (TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span) || counted_chars(span) == 0) continue;
        apply_docx_character_spacing(span, 0.0f, false);
    }
    const auto total = static_cast<int>(std::lround(sum));
    if (total != 0) distribute_docx_non_space_twips(line, total);
    return true;
}

bool apply_docx_uniform_line_tracking(TextLine& line, float predicted_width, int32_t available_twips) {
    if (!std::isfinite(predicted_width) || !(predicted_width > 0.0f)) return false;
    DocxUniformLineTrackingEvidence evidence;
    evidence.line_width_twips = static_cast<int32_t>(std::ceil(static_cast<double>(predicted_width) * 20.0));
    evidence.available_width_twips = available_twips;
    bool have_origin = false;
    float last_origin = 0.0f;
    std::vector<TextSpan*> counted;
    for (TextSpan& span : line.spans) {
        if (is_seam_space(span) || is_rotated(span)) continue;
        const int n = counted_chars(span);
        if (n == 0) continue;
        counted.push_back(&span);
        evidence.font_size = std::max(evidence.font_size, span.style.font_size);
        evidence.spans.push_back({span.style.char_spacing, n});
        for (const Char& c : span.chars) {
            if (c.unicode < 33 || !c.box.is_valid() || !finite_box(c.box) || !std::isfinite(c.origin.x)) continue;
            const float advance = c.origin.x - last_origin;
            if (have_origin && std::isfinite(advance) && advance > 0.0f) evidence.source_advances.push_back(advance);
            last_origin = c.origin.x;
            have_origin = true;
        }
    }
    const DocxUniformLineTrackingResult result = resolve_docx_uniform_line_tracking(evidence);
    if (!result.found) return false;
    for (TextSpan* span : counted) apply_docx_character_spacing(*span, result.spacing, false);
    return true;
}

bool docx_reflow_guard_overflows(const DocxReflowGuardMeasures& m, int64_t twips) {
    const int64_t d =
        m.share_glyphs >= 2
            ? static_cast<int64_t>(std::floor(static_cast<double>(twips) / static_cast<double>(m.share_glyphs - 1)))
            : 0;
    const float sum = m.predicted + m.trailing + m.next_word - m.hyphen;
    return static_cast<double>(twips - d) / 20.0 + static_cast<double>(sum) > static_cast<double>(m.available);
}

int32_t docx_line_hanging_allowance_twips(const TextLine& line, const SpanFaceResolver& resolve_face, bool hangs) {
    if (!hangs) return 0;
    for (std::size_t s = line.spans.size(); s-- > 0;) {
        const TextSpan& span = line.spans[s];
        if (is_seam_space(span) || is_rotated(span)) continue;
        for (std::size_t k = span.chars.size(); k-- > 0;) {
            const int32_t cp = span.chars[k].unicode;
            if (is_control(cp) || is_gap(cp)) continue;
            if (cp <= 0 || !utils::is_word_overflow_hanging_punctuation(static_cast<uint32_t>(cp))) return 0;
            const int i = static_cast<int>(k);
            const float w = predicted_docx_span_width(make_span_slice(span, i, i + 1), resolve_face, true);
            return std::isfinite(w) && w > 0.0f ? static_cast<int32_t>(std::lround(w * 20.0f)) : 0;
        }
    }
    return 0;
}

bool docx_line_boundary_can_reflow(const std::vector<TextLine>& lines, std::size_t i) {
    return i + 1 < lines.size() && !lines[i].is_line_break;
}

float docx_line_extent_from_left(const TextLine& line, float left_edge, const SpanFaceResolver& resolve_face) {
    float x = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (is_rotated(span)) continue;
        if (span.is_tab || span.tab_count > 0) {
            const float stop = span.bbox.left - left_edge;
            if (std::isfinite(stop) && stop > x) x = stop;
        }
        if (!is_seam_space(span)) x += predicted_docx_span_width(span, resolve_face, true) + inline_picture_room(span);
    }
    return x;
}

float docx_leading_word_span_width(const TextLine& line, const SpanFaceResolver& resolve_face) {
    float sum = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (is_rotated(span) || is_seam_space(span)) continue;
        sum += predicted_docx_span_width(span, resolve_face, true);
        if (std::any_of(span.chars.begin(), span.chars.end(),
                        [](const Char& c) { return c.unicode != 0 && !is_gap(c.unicode); }))
            break;
    }
    return sum;
}

void expand_docx_paragraph_right_space(const std::vector<TextLine>& lines, const ParagraphContext& context,
                                       const float* left_space, float* right_space,
                                       const SpanFaceResolver& resolve_face) {
    if (context.is_list_marker || context.in_text_frame || context.in_header_footer || lines.size() < 2 ||
        right_space == nullptr || !std::isfinite(*right_space) || !(context.available_width > 0.0f) ||
        context.alignment == 1 || context.alignment == 2 || context.alignment == 3 || !resolve_face) {
        return;
    }
    // Where the lines start: the left edge of the first run of the leftmost line.
    float m = std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (is_rotated(span) || is_seam_space(span) || !std::isfinite(span.bbox.left)) continue;
            m = std::min(m, span.bbox.left);
            break;
        }
    }
    if (!std::isfinite(m)) return;
    const float base = std::max(left_space != nullptr && std::isfinite(*left_space) ? *left_space : 0.0f, 0.0f);
    float widest = 0.0f;
    float pull = std::numeric_limits<float>::infinity();  // the least width at which Word pulls a word up
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float indent = i == 0 ? context.first_line_indent : context.continuation_indent;
        const float e = std::max(indent, base) + docx_line_extent_from_left(lines[i], m, resolve_face);
        if (!std::isfinite(e) || !(e > 0.0f)) return;
        if (i + 1 < lines.size() && docx_line_boundary_can_reflow(lines, i)) {
            const float r = e + docx_leading_word_span_width(lines[i + 1], resolve_face);
            if (!std::isfinite(r) || !(r > 0.0f)) return;
            pull = std::min(pull, r);
        }
        widest = std::max(widest, e);
    }
    const float start = std::max(context.first_line_indent, base);
    const float room = context.available_width - start - std::max(*right_space, 0.0f);
    const float fit = start + std::max(room, 0.0f);
    if (widest <= fit || widest >= pull) return;
    quarnel::core::WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(
        right_space, context.available_width, std::min(context.available_width, widest));
    if (*right_space < 0.0f) *right_space = 0.0f;
}

void cancel_docx_zero_width_spaces(std::vector<TextLine>& lines, const SpanFaceResolver& measure_face, bool planned) {
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            if (span.chars.size() != 1) continue;
            const Char& c = span.chars.front();
            if (c.unicode != 0x20 || !c.is_generated_space || !c.aux_flag || c.box.right - c.box.left > 0.0f) continue;
            const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
            if (!planned) {
                // The space's own advance, as Word sets it, taken back by a negative spacing.
                const olvan::common::FontInfo* face = measure_face ? measure_face(span) : nullptr;
                if (face == nullptr || !has_glyph_metrics(*face)) continue;
                TextSpan measuring = make_docx_flow_metric_measure_span_from_text(span);
                clear_docx_character_spacing(measuring, false);
                const float w = predict_docx_word_compatible_run_width(
                    measuring, *face, all_glyphs, renderer_profile_for_docx_span(measuring, false));
                if (!std::isfinite(w) || !(w > 0.0f)) continue;
                const int scale = span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100;
                const float e = effective_docx_horizontal_scale(measuring, scale);
                apply_docx_character_spacing(span, FontCompensationPolicy::exact_spacing(-w * e), false);
                continue;
            }
            // In the frozen plan: the space's advance in the plan's face at the run's size.
            const olvan::common::FontInfo* face =
                span.font_plan.face.empty() ? nullptr : FontAdjuster::find_resolved_font_face(span.font_plan.face);
            float a = 0.0f;
            if (face != nullptr) {
                std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
                const auto it = face->char_metrics.find(0x20);
                if (it != face->char_metrics.end())
                    a = advance_72_for_renderer(0x20, it->second, span.style.font_size, profile,
                                                FontAdjuster::is_cjk_designed_face(*face), false);
            }
            if (!(a > 0.0f)) a = fallback_advance_72_for_renderer(0x20, profile);
            if (!std::isfinite(a) || !(a > 0.0f)) continue;
            const float v = a * span.style.font_size / -72.0f;
            apply_docx_character_spacing(span, FontCompensationPolicy::exact_spacing(v), false);
            span.font_plan.spacing_twips = static_cast<int32_t>(std::lroundf(v * 20.0f));
        }
    }
}

int docx_spaced_glyph_count(const TextSpan& span, float spacing) {
    const int glyphs = counted_chars(span);
    if (!(spacing < 0.0f) || glyphs == 0) return glyphs;
    for (std::size_t k = span.chars.size(); k-- > 0;) {
        const int32_t cp = span.chars[k].unicode;
        if (is_control(cp)) continue;
        return is_gap(cp) ? glyphs : glyphs - 1;
    }
    return glyphs;
}

float docx_portion_end_condensing_loss(const TextLine& line, std::size_t index, bool quantised) {
    if (index >= line.spans.size()) return 0.0f;
    const TextSpan& span = line.spans[index];
    if (is_rotated(span) || counted_chars(span) == 0) return 0.0f;
    float spacing = std::isfinite(span.style.char_spacing) ? span.style.char_spacing : 0.0f;
    if (quantised)
        spacing = FontCompensationPolicy::spacing_points(FontCompensationPolicy::quantize_spacing_twips(spacing));
    if (!(spacing < 0.0f) || !(span.style.font_size * 0.025f > -spacing)) return 0.0f;
    if (index + 1 < line.spans.size() && styles_equal(line.spans[index + 1].style, span.style)) return 0.0f;
    return -spacing;
}

float predicted_docx_span_width(const TextSpan& span, const SpanFaceResolver& resolve_face, bool quantised) {
    if (is_rotated(span) || !resolve_face || span.chars.empty()) return 0.0f;
    const olvan::common::FontInfo* face = resolve_face(span);
    if (face == nullptr || !has_glyph_metrics(*face)) return 0.0f;
    const float natural =
        predict_docx_word_compatible_run_width(span, *face, all_glyphs, renderer_profile_for_docx_span(span, false));
    if (!std::isfinite(natural) || !(natural > 0.0f)) return 0.0f;
    float spacing = std::isfinite(span.style.char_spacing) ? span.style.char_spacing : 0.0f;
    if (quantised)
        spacing = FontCompensationPolicy::spacing_points(FontCompensationPolicy::quantize_spacing_twips(spacing));
    const int scale = span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100;
    return spacing * static_cast<float>(counted_chars(span)) + natural * effective_docx_horizontal_scale(span, scale);
}

// A tab stop after the line's first text: spacing spread before it does not move what stands at
// the stop, so the line's width does not follow the spread.
bool docx_line_has_tab_after_text(const TextLine& line) {
    bool text = false;
    for (const TextSpan& span : line.spans) {
        if (text && span_has_tab_marker(span)) return true;
        text = text || counted_chars(span) > 0;
    }
    return false;
}

void apply_docx_reflow_guards(std::vector<TextLine>& lines, const ParagraphContext& context, const DocxLineBox& where,
                              const SpanFaceResolver& resolve_face, const SpanFaceResolver& source_face) {
    if (lines.empty() || context.is_list_marker || !resolve_face || !where.box.is_valid() || !finite_box(where.box)) {
        return;
    }
    const LineRoom room = line_room(lines, context, where);

    // A line Word would set narrower than the source set it (the blank after a sized-down run,
    // gaps the source stretched) leaves room for the next line's first word and moves every word
    // after it: its glyphs take the missing width, up to the line's room.
    for (std::size_t i = 0; i < lines.size(); ++i)
        fill_docx_line_to_source_width(lines[i], room.available(i), resolve_face, source_face);

    // Each line that Word could pull the next line's first word up onto gets just enough spacing
    // that the word no longer fits; a line already too long is condensed by its excess.
    for (std::size_t i = 0; lines.size() >= 2 && i + 1 < lines.size(); ++i) {
        TextLine& line = lines[i];
        if (line.is_line_break || docx_line_has_ideographic_text(line) || docx_line_has_tab_after_text(line)) continue;
        const float s = docx_source_line_extent(line, source_face);
        const double a = static_cast<double>(room.available(i)) / 20.0;
        const float p = predicted_line_width(line, resolve_face, true);
        const float t = trailing_seam_width(line, resolve_face);
        const float next = leading_word_width(lines[i + 1], resolve_face);
        if (!(p > 0.0f) || !(next > 0.0f) || !(s > 0.0f) || !(a > 0.0) || !std::isfinite(t) || !std::isfinite(next) ||
            !std::isfinite(p)) {
            continue;
        }
        // A line ending in a soft hyphen shows the hyphen only where Word breaks it: the line
        // that keeps the next word off is measured without it.
        const DocxReflowGuardMeasures measures{
            p, t, next, soft_hyphen_width(line, resolve_face), static_cast<float>(a), soft_hyphen_share_glyphs(line)};
        auto overflows = [&](int64_t twips) { return docx_reflow_guard_overflows(measures, twips); };
        int64_t lo = 0;
        int64_t hi = -1;
        if (std::isfinite(measures.hyphen)) {
            lo = static_cast<int64_t>(std::floor((a + measures.hyphen - (static_cast<double>(next) + t + p)) * 20.0)) +
                 1;
            hi = static_cast<int64_t>(std::floor((a - static_cast<double>(t) - static_cast<double>(p)) * 20.0));
        }
        // Punctuation that may hang past the edge widens the room the line may take.
        const int32_t hang = docx_line_hanging_allowance_twips(line, resolve_face, where.punctuation_hangs);
        if (hang >= 1) {
            hi += hang;
            if (hi < lo) continue;
        } else if (hi < lo) {
            continue;
        }
        if (hi >= 0) {
            if (lo < 1 && overflows(0)) continue;
            int64_t b = std::max<int64_t>(lo, 1);
            int64_t top = hi;
            if (top < b || !overflows(top)) continue;
            while (b < top) {
                const int64_t m = b + (top - b) / 2;
                if (overflows(m)) {
                    top = m;
                } else {
                    b = m + 1;
                }
            }
            add_docx_line_twips(line, b, hi);
        } else if (overflows(hi)) {
            add_docx_line_twips(line, hi, std::numeric_limits<int64_t>::min());
        }
    }

    // A line predicted wider than its room is condensed to fit, as long as each pass brings it
    // closer.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        if (docx_line_has_ideographic_text(line)) continue;
        const float s = docx_source_line_extent(line, source_face);
        if (!std::isfinite(s) || !(s > 0.0f)) continue;
        // Only a line that overflows its room is condensed: one a hair wider than its source
        // extent still breaks where the source did, and cutting its runs for a twip or two costs
        // more in the renderer's per-run rounding than it gains.
        const int64_t limit = room.available(i);
        int64_t previous = 0;
        bool first = true;
        for (int pass = 0; pass < 8; ++pass) {
            const float p = predicted_line_width(line, resolve_face, false);
            if (!std::isfinite(p) || !(p > 0.0f)) break;
            const auto w = static_cast<int64_t>(std::ceil(static_cast<double>(p) * 20.0));
            if (w <= limit || (!first && w >= previous)) break;
            first = false;
            previous = w;
            if (spacing_glyphs(line) == 0) break;
            add_docx_line_twips(line, limit - w, std::numeric_limits<int64_t>::min());
        }
    }

    // Spacings finer than a twip are gathered into whole twips; a full line whose runs carry
    // different spacings gets one spacing for all of them.
    if (!where.keep_runs) {
        for (TextLine& line : lines) consolidate_docx_fractional_twips(line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        if (docx_line_has_ideographic_text(line)) continue;
        apply_docx_uniform_line_tracking(line, predicted_line_width(line, resolve_face, false), room.available(i));
    }
}

}  // namespace font
