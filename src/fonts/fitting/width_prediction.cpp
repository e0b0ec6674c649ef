/*
 * Predicts the width of a run in two ways, from the source page's pen positions and face advances
 * and as Word would lay it out, then derives the scale and character spacing that make the second
 * fill a target width. Face advances are stored for a 72-point size, so a width in points is
 * advance * size / 72. A width of 0 means that nothing usable could be measured. Metrics must be
 * loaded into the face before measuring, because missing code points either void a source width or
 * get a fallback advance in a Word width. Lookups in the face's metrics table happen under the
 * scanner's mutex.
 */
#include "fonts/fitting/width_prediction.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/font_scanner.h"
#include "fonts/native_run_metrics.h"
#include "fonts/word_target_profile.h"
#include "utils/script_classifier.h"

namespace font {

using olvan::common::Char;
using olvan::common::CharMetrics;
using olvan::common::FontInfo;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

bool is_trailing_blank(int32_t cp) { return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x3000; }
bool is_control(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }
bool is_blank(int32_t cp) { return cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000; }

// Index one past the last char that is not a trailing blank.
std::size_t trimmed_end(const TextSpan& span) {
    // Only the blanks above are trimmed. A zero width space, LF or CR at the end stops the loop,
    // so "A", space, LF keeps all three chars.
    std::size_t end = span.chars.size();
    while (end > 0 && is_trailing_blank(span.chars[end - 1].unicode)) --end;
    return end;
}

// Two chars the text layer read from one glyph: the same source char, or the letters of a
// ligature (one glyph code drawn once, at one origin in one box).
bool same_source_glyph(const Char& a, const Char& b) {
    // A negative index carries no identity, so two chars that both have -1 are not matched here
    // but go on to the geometry test.
    if (a.source_index >= 0 && a.source_index == b.source_index) return true;
    // The last condition asks for a box with some width, so chars piled up at one point with empty
    // boxes stay separate glyphs.
    return a.char_code != 0 && a.char_code == b.char_code && a.origin.x == b.origin.x && a.box.left == b.box.left &&
           a.box.right == b.box.right && a.box.left < a.box.right;
}

// The char repeats the source char before it (a nominal width counts every letter of a
// ligature: the face has advances for letters only).
bool duplicate_of_previous(const TextSpan& span, std::size_t i) {
    return i > 0 && span.chars[i].source_index >= 0 && span.chars[i].source_index == span.chars[i - 1].source_index;
}

// The char is drawn by the glyph of the char before it (a pen width counts the glyph once).
bool piece_of_previous_glyph(const TextSpan& span, std::size_t i) {
    return i > 0 && same_source_glyph(span.chars[i], span.chars[i - 1]);
}

// The result can still be zero or less when the style size is, so the summing functions test it
// before they divide work among the chars.
float source_size(const TextSpan& span) {
    return positive_finite(span.source_font_size) ? span.source_font_size : span.style.font_size;
}

// 72-point advance of a code point in a face; false when the face has none.
bool face_advance(const FontInfo& face, uint32_t cp, float& advance) {
    // The lock covers one lookup and is taken per call. A caller must not hold this mutex already,
    // since a std::mutex cannot be locked twice by the same thread.
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    const auto it = face.char_metrics.find(cp);
    if (it == face.char_metrics.end()) return false;
    advance = it->second.advance;
    return true;
}

// A NaN edge fails these comparisons, so callers need to check only the origin and the resulting
// width. Edges up to one unit left of or above zero are accepted.
bool valid_box(const olvan::common::Rect& r) {
    return r.left != r.right && r.right > r.left && r.bottom > r.top && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// Nominal width over the chars before `end`, skipping what `skip` rejects; 0 when a counted
// code point has no usable advance.
template <typename Skip>
float nominal_width(const TextSpan& span, const FontInfo& face, std::size_t end, Skip skip) {
    const float size = source_size(span);
    if (span.chars.empty() || !(size > 0.0f)) return 0.0f;
    double sum = 0.0;
    for (std::size_t i = 0; i < end; ++i) {
        const int32_t cp = span.chars[i].unicode;
        if (duplicate_of_previous(span, i) || skip(cp)) continue;
        float advance = 0.0f;
        // A soft hyphen is measured as the hyphen-minus it is drawn as. One unusable advance voids
        // the whole width, because a partial sum would pass for a valid but too narrow run.
        if (!face_advance(face, static_cast<uint32_t>(cp == 0xAD ? 0x2D : cp), advance) || !positive_finite(advance)) {
            return 0.0f;
        }
        sum += advance;
    }
    // Advances of 36 and 40 at 12 points give 76 * 12 / 72, about 12.67 points.
    const double width = sum * size / 72.0;
    return std::isfinite(width) ? static_cast<float>(width) : 0.0f;
}

// Source advance of char i: pen distance to the next counted char, the face advance, the box
// edge from the origin, the box width; 0 when none is positive.
float source_advance(const TextSpan& span, const FontInfo& face, std::size_t i, std::size_t end, bool any_next,
                     float factor) {
    const Char& c = span.chars[i];
    // With any_next a non-finite origin may enter the loop, but its distance then fails the finite
    // test and the later measures take over.
    if (any_next || std::isfinite(c.origin.x)) {
        for (std::size_t j = i + 1; j < end; ++j) {
            const Char& n = span.chars[j];
            // The other letters of a ligature share its origin, so the distance must run to the
            // first char of the next glyph.
            if (same_source_glyph(c, n)) continue;
            // With any_next a tab, LF or CR ends the distance like any other char. Otherwise it is
            // stepped over, and the gap it makes is added to char i.
            if (any_next ? n.unicode == 0 : is_control(n.unicode)) continue;
            const float d = n.origin.x - c.origin.x;
            if (positive_finite(d)) return d;
            // Only the first counted neighbour is tried. When the pen stands still or moves back,
            // as in right-to-left text, a later char would give a misleading distance, so the face
            // advance is used instead.
            break;
        }
    }
    float advance = 0.0f;
    if (face_advance(face, static_cast<uint32_t>(c.unicode), advance)) {
        // The scale factor belongs here only, since origins and boxes are page positions that
        // already include it. An advance of 36 at 12 points and factor 0.9 gives 5.4 points.
        const float w = advance * source_size(span) / 72.0f * factor;
        if (positive_finite(w)) return w;
    }
    if (valid_box(c.box) && std::isfinite(c.origin.x)) {
        const float w = c.box.right - c.origin.x;
        if (positive_finite(w)) return w;
    }
    if (valid_box(c.box)) {
        const float w = c.box.right - c.box.left;
        if (positive_finite(w)) return w;
    }
    return 0.0f;
}

// Turns a percentage into a factor, 90 into 0.9. The source scale wins over the style's, and zero
// or a negative value counts as not set.
float source_scale_factor(const TextSpan& span) {
    if (span.source_horizontal_scale > 0) return static_cast<float>(span.source_horizontal_scale) / 100.0f;
    if (span.style.horizontal_scale > 0) return static_cast<float>(span.style.horizontal_scale) / 100.0f;
    return 1.0f;
}

// Raised and lowered text is laid out at two thirds of its size, so a 12-point run is as wide as
// one of 8 points.
float subscript_factor(const TextSpan& span) {
    return span.style.superscript || span.style.subscript ? 2.0f / 3.0f : 1.0f;
}

bool is_cjk_face(const FontInfo& face) { return FontAdjuster::is_cjk_designed_face(face); }

}  // namespace

// The single-char form of the nominal width, with the same soft hyphen rule and the same 0 for a
// missing advance. It takes no account of any horizontal scale.
float predict_pdf_source_nominal_glyph_advance(uint32_t code_point, float size, const FontInfo& face) {
    if (!positive_finite(size)) return 0.0f;
    float advance = 0.0f;
    if (!face_advance(face, code_point == 0xAD ? 0x2D : code_point, advance) || !positive_finite(advance)) return 0.0f;
    return advance * size / 72.0f;
}

float predict_pdf_source_nominal_glyph_width(const TextSpan& span, const FontInfo& face) {
    return nominal_width(span, face, trimmed_end(span), [](int32_t cp) { return is_control(cp); });
}

// Blanks inside the run are skipped before their advance is looked up, so a face without a space
// glyph can still give a width here.
float predict_pdf_source_nominal_non_space_glyph_width(const TextSpan& span, const FontInfo& face) {
    return nominal_width(span, face, trimmed_end(span), [](int32_t cp) { return is_control(cp) || is_blank(cp); });
}

// Neighbours are searched only up to the trimmed end. The last glyph therefore never measures its
// distance to a trailing blank and takes its width from the face or its box.
float predict_pdf_source_glyph_width(const TextSpan& span, const FontInfo& face) {
    if (span.chars.empty() || !(source_size(span) > 0.0f)) return 0.0f;
    const float factor = source_scale_factor(span);
    const std::size_t end = trimmed_end(span);
    double sum = 0.0;
    for (std::size_t i = 0; i < end; ++i) {
        if (piece_of_previous_glyph(span, i) || is_control(span.chars[i].unicode)) continue;
        const float a = source_advance(span, face, i, end, false, factor);
        // Written as a negation so that NaN is refused too; a single char without a width makes
        // the run unmeasurable.
        if (!(a > 0.0f)) return 0.0f;
        sum += a;
    }
    return std::isfinite(sum) ? static_cast<float>(sum) : 0.0f;
}

// Blanks are left out of the sum but still bound their neighbours: in "a b" the width of "a" runs
// to the origin of the space. The search covers the whole run, so a trailing space serves the last
// letter in the same way.
float predict_pdf_source_non_space_glyph_width(const TextSpan& span, const FontInfo& face) {
    if (span.chars.empty() || !(source_size(span) > 0.0f)) return 0.0f;
    const float factor = source_scale_factor(span);
    double sum = 0.0;
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        const int32_t cp = span.chars[i].unicode;
        if (piece_of_previous_glyph(span, i) || is_control(cp) || is_blank(cp)) continue;
        const float a = source_advance(span, face, i, span.chars.size(), true, factor);
        if (!(a > 0.0f)) return 0.0f;
        sum += a;
    }
    return std::isfinite(sum) ? static_cast<float>(sum) : 0.0f;
}

// Gives the code points that are shaped, in order and with repeats. Its size is also the char
// count for the bold widening and the glyph count of the geometry, so a change to the filter
// changes those as well.
std::vector<uint32_t> filtered_codepoints(const TextSpan& span, GlyphWidthCharFilter filter) {
    const std::size_t end = filter == trim_trailing_space ? trimmed_end(span) : span.chars.size();
    std::vector<uint32_t> out;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const int32_t cp = span.chars[i].unicode;
        if (is_control(cp) || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF) continue;
        if (filter == non_space_glyphs && (cp == 0x20 || cp == 0xA0 || cp == 0x3000)) continue;
        out.push_back(cp == 0xAD ? 0x2D : static_cast<uint32_t>(cp));
    }
    return out;
}

// An explicit font hint decides before the text is looked at. Without one, a single East-Asian
// char puts the whole run in the East-Asian slot, whatever Latin text stands beside it.
FontRendererProfile renderer_profile_for_docx_span(const TextSpan& span, bool allow_context) {
    if (span.style.font_hint == "eastAsia") return renderer_east_asia_slot;
    if (span.style.font_hint == "default") return renderer_default_slot;
    if (span.chars.empty()) return renderer_default_slot;
    bool east_asian = false;
    bool context = false;
    bool latin_or_other = false;
    for (const Char& c : span.chars) {
        if (is_control(c.unicode) || c.unicode < 0) continue;
        const auto cp = static_cast<uint32_t>(c.unicode);
        const auto cls = static_cast<uint8_t>(quarnel::utils::classify_codepoint(cp));
        // The blocks for CJK punctuation, vertical, compatibility and small forms, and halfwidth
        // and fullwidth forms count as East-Asian whatever class the classifier returns.
        if ((cls >= 1 && cls <= 4) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE10 && cp <= 0xFE6F) ||
            (cp >= 0xFF00 && cp <= 0xFFEF)) {
            east_asian = true;
        }
        if (quarnel::utils::is_word_east_asia_context_halfwidth_codepoint(cp) ||
            quarnel::utils::is_word_east_asia_context_fullwidth_codepoint(cp)) {
            context = true;
        }
        const bool ascii_letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
        // Ambiguous-width code points are kept out of the first test, so class 0 alone does not
        // make them Latin and they can still follow an East-Asian context.
        if ((!quarnel::utils::is_east_asia_ambiguous_width_codepoint(cp) && (ascii_letter || cls == 0)) ||
            (cls >= 5 && cls <= 8)) {
            latin_or_other = true;
        }
    }
    if (east_asian) return renderer_east_asia_slot;
    // Context chars decide only when the caller allows it and nothing Latin is present; one ASCII
    // letter among them is enough to return the run to the default slot.
    if (allow_context && context && !latin_or_other) return renderer_east_asia_slot;
    return renderer_default_slot;
}

// Returns an advance for 72 points whatever the size is; the size only selects the pixel size for
// the hinting deltas. The metrics entry lives in the face's table, so the caller holds the metrics
// mutex during the call.
float advance_72_for_renderer(uint32_t cp, const CharMetrics& m, float size, FontRendererProfile profile, bool cjk_face,
                              bool east_asia_hint) {
    if (profile == renderer_natural) return m.advance;
    if (profile == renderer_east_asia_slot) {
        // ASCII in the East-Asian slot takes half an em, 36 of 72, unless the face is designed for
        // CJK or the run carries the East-Asian hint.
        if (cp <= 0x7F && !cjk_face && !east_asia_hint) return 36.0f;
        // Hinted ASCII skips the fixed widths, and the deltas below as well, and so ends with the
        // face's own advance.
        if (!(cp <= 0x7F && east_asia_hint)) {
            if (quarnel::utils::is_east_asia_halfwidth_codepoint(cp)) return 36.0f;
            if (quarnel::utils::is_east_asia_ambiguous_width_codepoint(cp)) return 72.0f;
        }
    } else if (quarnel::utils::is_east_asia_halfwidth_codepoint(cp)) {
        return 36.0f;
    }
    const bool skip_hinting = (cp <= 0x7F && east_asia_hint && profile == renderer_east_asia_slot) ||
                              quarnel::utils::is_east_asia_fullwidth_codepoint(cp) || !(size > 0.0f);
    if (!skip_hinting) {
        // Pixels per em at 96 dpi: 10.5 points gives 14. The value is held within 1 to 100, and an
        // infinite one becomes 100 before the conversion to int, which would otherwise be
        // undefined.
        const float scaled = std::roundf(96.0f * size / 72.0f);
        const int ppem = static_cast<int>(std::clamp(std::isfinite(scaled) ? scaled : 100.0f, 1.0f, 100.0f));
        for (const auto& range : m.delta_ranges) {
            if (range.first_ppem <= ppem && ppem <= range.last_ppem) {
                const float p = static_cast<float>(ppem);
                // The delta is in pixels, so it is subtracted at pixel size and the result scaled
                // back. An advance of 40 at 14 ppem with delta 1 is 7.78 - 1 = 6.78 pixels, or
                // about 34.9. The floor of 1 keeps a large delta from giving a zero or negative
                // advance.
                return std::max(1.0f, (m.advance * p / 72.0f - range.delta) * 72.0f / p);
            }
        }
    }
    return m.full_width ? 72.0f : m.advance;
}

// Used for code points the face has no entry for: half an em for those the profile treats as
// halfwidth, otherwise a full em.
float fallback_advance_72_for_renderer(uint32_t cp, FontRendererProfile profile) {
    if (profile == renderer_default_slot) return quarnel::utils::is_east_asia_halfwidth_codepoint(cp) ? 36.0f : 72.0f;
    if (profile == renderer_east_asia_slot) {
        return quarnel::utils::is_word_east_asia_context_halfwidth_codepoint(cp) ? 36.0f : 72.0f;
    }
    return 72.0f;
}

// Sums advances for a 72-point size; the caller multiplies by size / 72. The run's size still
// matters in renderer mode, where it selects the hinting deltas.
float predict_docx_glyph_width_72(const TextSpan& span, const FontInfo& face, GlyphWidthCharFilter filter,
                                  GlyphAdvanceMode mode, FontRendererProfile profile) {
    if (span.chars.empty() || !(span.style.font_size > 0.0f)) return 0.0f;
    const float q = quantized_docx_font_size(span.style.font_size);
    if (mode == renderer_advance && !face.file_path.empty()) {
        quarnel::base::FontScanner::CodePointSet request;
        for (const Char& c : span.chars) {
            if (!is_control(c.unicode) && c.unicode > 0) request.emplace(static_cast<uint32_t>(c.unicode), 0.0f);
        }
        // Loading comes before the loop, because a code point still without an entry is counted
        // with a fallback width.
        if (!request.empty()) quarnel::base::FontScanner::load_font_metrics_for_renderer(face, request, q);
    }
    const std::size_t end = filter == trim_trailing_space ? trimmed_end(span) : span.chars.size();
    const bool cjk = is_cjk_face(face);
    const bool hint = span.style.font_hint == "eastAsia";
    double sum = 0.0;
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    for (std::size_t i = 0; i < end; ++i) {
        int32_t cp = span.chars[i].unicode;
        if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x09 || cp == 0x2060 || cp == 0xFEFF) continue;
        if (filter == non_space_glyphs && (is_control(cp) || cp == 0x20 || cp == 0xA0 || cp == 0x3000)) continue;
        if (cp == 0xAD) cp = 0x2D;
        const auto u = static_cast<uint32_t>(cp);
        const auto it = face.char_metrics.find(u);
        if (it != face.char_metrics.end()) {
            if (mode == nominal_advance) {
                // An advance of zero or less counts as a full em, the same as a missing entry, so
                // nominal mode never loses a char from the sum.
                sum += it->second.advance > 0.0f ? it->second.advance : 72.0f;
            } else {
                sum += advance_72_for_renderer(u, it->second, q, profile, cjk, hint);
            }
        } else if (mode == nominal_advance) {
            sum += 72.0;
        } else {
            sum += fallback_advance_72_for_renderer(u, profile);
        }
    }
    return std::isfinite(sum) ? static_cast<float>(sum) : 0.0f;
}

DocxTargetRunWidths predict_docx_target_run_widths(const TextSpan& span, const FontInfo& face,
                                                   GlyphWidthCharFilter filter, FontRendererProfile profile) {
    DocxTargetRunWidths out;
    const float q = quantized_docx_font_size(span.style.font_size);
    const float h = subscript_factor(span);
    const std::vector<uint32_t> cps = filtered_codepoints(span, filter);
    if (cps.empty()) return out;
    if (!face.file_path.empty()) {
        const WordTargetKind kind = WordTargetProfileRegistry::current_kind();
        // One shaping result carries both platforms' advances. Each is taken only if its own
        // measurement succeeded, while the Word width comes from the combined advance.
        const auto shaped = shared_word_target_run(cps, face, q, span.style.right_to_left, kind);
        const WordTargetRunMetrics& m = *shaped;
        if (m.windows_metrics().success) out.windows_width = m.windows_advance * h;
        if (m.mac_metrics().success) out.mac_width = m.mac_advance * h;
        out.word_width = normalize_word_layout_advance(m.advance, q) * h;
    }
    // Reached without a font file or when shaping gave no positive width. Nothing is loaded here,
    // so the sum is only as good as the metrics the caller has already put into the face.
    if (!(out.word_width > 0.0f)) {
        const bool cjk = is_cjk_face(face);
        const bool hint = span.style.font_hint == "eastAsia";
        double sum = 0.0;
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        for (uint32_t cp : cps) {
            const auto it = face.char_metrics.find(cp);
            sum += it != face.char_metrics.end() ? advance_72_for_renderer(cp, it->second, q, profile, cjk, hint)
                                                 : fallback_advance_72_for_renderer(cp, profile);
        }
        if (sum > 0.0 && std::isfinite(sum)) out.word_width = static_cast<float>(sum * q / 72.0 * h);
    }
    // A bold run in a face lighter than 700 is widened by one design unit per code point: 10 chars
    // at 12 points in a face of 1000 units per em gain 0.12 points.
    if (span.style.bold && face.weight_class <= 699 && face.units_per_em > 0) {
        const float j = h * q * static_cast<float>(cps.size()) / static_cast<float>(face.units_per_em);
        for (float* w : {&out.windows_width, &out.mac_width, &out.word_width}) {
            // Widths of 0 stay 0, so a failed measurement does not turn into a tiny valid one.
            if (*w > 0.0f) *w += j;
        }
    }
    return out;
}

float predict_docx_word_compatible_run_width(const TextSpan& span, const FontInfo& face, GlyphWidthCharFilter filter,
                                             FontRendererProfile profile) {
    // Only the East-Asian slot is summed from slot advances, where fixed half and full ems apply;
    // other profiles use the shaped width, which already includes the bold widening.
    if (profile != renderer_east_asia_slot)
        return predict_docx_target_run_widths(span, face, filter, profile).word_width;
    const float q = quantized_docx_font_size(span.style.font_size);
    const float h = subscript_factor(span);
    float w =
        predict_docx_glyph_width_72(span, face, filter, renderer_advance, renderer_east_asia_slot) * q / 72.0f * h;
    if (w > 0.0f && span.style.bold && face.weight_class <= 699 && face.units_per_em != 0) {
        // Counts the filtered code points and not the chars, so that zero width chars add no bold
        // widening.
        const auto n = static_cast<float>(filtered_codepoints(span, filter).size());
        w += q * n / static_cast<float>(face.units_per_em) * h;
    }
    return w;
}

DocxTargetRunGeometry predict_docx_target_run_geometry(const TextSpan& span, const FontInfo& face,
                                                       GlyphWidthCharFilter filter, FontRendererProfile /*profile*/) {
    DocxTargetRunGeometry out;
    const std::vector<uint32_t> cps = filtered_codepoints(span, filter);
    if (cps.empty() || face.file_path.empty()) return out;
    const float q = quantized_docx_font_size(span.style.font_size);
    const WordTargetKind kind = WordTargetProfileRegistry::current_kind();
    const auto shaped = shared_word_target_run(cps, face, q, span.style.right_to_left, kind);
    const WordTargetRunMetrics& m = *shaped;
    // Success is asked for the current target only; a measurement that worked for the other
    // platform does not help here.
    if (!m.success(kind)) return out;
    // A zero advance is a valid result in this function, unlike in the width predictions; negative
    // and non-finite ones are refused.
    if (!(m.advance == 0.0f || positive_finite(m.advance))) return out;
    out.glyph_count = static_cast<int32_t>(cps.size());
    const int32_t scale = span.style.horizontal_scale > 0 ? std::clamp(span.style.horizontal_scale, 1, 600) : 100;
    // Scale and raised or lowered size combine into one factor for width and ink alike: 90 percent
    // on a subscript gives 0.6, so an advance of 20 points becomes 12.
    const float t = static_cast<float>(scale) / 100.0f * subscript_factor(span);
    out.width = normalize_word_layout_advance(m.advance, q) * t;
    const NativeRunMetrics& measured = kind == mac_word ? m.mac_metrics() : m.windows_metrics();
    if (measured.has_ink && std::isfinite(measured.ink_left) && std::isfinite(measured.ink_right) &&
        measured.ink_right > measured.ink_left) {
        out.has_ink_extent = true;
        out.ink_left = measured.ink_left * t;
        out.ink_right = measured.ink_right * t;
        // The index counts filtered code points, so it does not line up with span.chars once a
        // char has been filtered out. The clamp keeps it within the glyph count.
        out.last_ink_index =
            std::min(std::max(out.glyph_count - 1, 0), static_cast<int32_t>(measured.ink_right_cluster));
    }
    return out;
}

// Fits the run in two steps: a whole-percent scale brings the natural width near the scale target,
// then character spacing shares out what is left of the target width. Trailing blanks take no part
// in the fit.
void adjust_span_metrics(TextSpan& span, const FontInfo& face, float target_width, float scale_target_width,
                         float reserved_width, FontRendererProfile profile) {
    // Comes first because the scale, spacing and line height changed below are what a frozen plan
    // is compared with.
    invalidate_resolved_font_plan_metrics(span);
    olvan::common::Style& style = span.style;

    quarnel::base::FontScanner::CodePointSet request;
    for (const Char& c : span.chars) {
        if (c.unicode != 0x09 && c.unicode > 0)
            request.emplace(static_cast<uint32_t>(c.unicode == 0xAD ? 0x2D : c.unicode), 0.0f);
    }
    if (!request.empty()) {
        if (profile == renderer_natural) {
            quarnel::base::FontScanner::load_font_metrics(face, request);
        } else {
            quarnel::base::FontScanner::load_font_metrics_for_renderer(face, request,
                                                                       quantized_docx_font_size(style.font_size));
        }
    }

    const std::size_t counted = trimmed_end(span);
    float natural = 0.0f;
    float line_height = 0.0f;
    if (profile == renderer_natural) {
        double sum = 0.0;
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        for (std::size_t i = 0; i < counted; ++i) {
            const int32_t cp = span.chars[i].unicode;
            if (cp == 0x09) continue;
            const auto it = face.char_metrics.find(static_cast<uint32_t>(cp == 0xAD ? 0x2D : cp));
            sum += it != face.char_metrics.end() ? it->second.advance : 72.0f;
        }
        natural = static_cast<float>(sum * style.font_size / 72.0);
    } else {
        natural = predict_docx_target_run_widths(span, face, trim_trailing_space, profile).word_width;
    }
    {
        // A block of its own, because the width prediction above locks the same mutex itself and
        // would deadlock if it were held across that call.
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        for (const Char& c : span.chars) {
            if (c.unicode == 0x09) continue;
            const auto it = face.char_metrics.find(static_cast<uint32_t>(c.unicode));
            if (it == face.char_metrics.end()) continue;
            const float lh = it->second.line_height * style.font_size / 72.0f;
            // The tallest char sets the line height, trailing blanks included. When no char gives
            // a usable value the style keeps its old one.
            if (positive_finite(lh)) line_height = std::max(line_height, lh);
        }
    }
    if (line_height > 0.0f) style.line_height = line_height;

    // Rotated runs are not fitted: they keep the source scale with no extra spacing. The line
    // height above has already been updated for them.
    if (profile != renderer_natural && std::fabs(span.angle) > olvan::common::kAngleTolerance) {
        const int scale = span.source_horizontal_scale > 0 ? span.source_horizontal_scale
                          : style.horizontal_scale > 0     ? style.horizontal_scale
                                                           : 100;
        style.horizontal_scale = std::clamp(scale, 1, 600);
        style.char_spacing = 0.0f;
        style.spacing_fixed = false;
        return;
    }

    const float available = target_width - reserved_width;
    // The scale may aim at a different width than the spacing does; the reserved part is taken off
    // both.
    const float scale_target = positive_finite(scale_target_width) ? scale_target_width - reserved_width : available;

    // The run's own scale is kept wherever no positive, finite ratio can be measured; a kept
    // scale outside Word's range is brought into it.
    const int own = style.horizontal_scale >= 1 ? std::min(style.horizontal_scale, 600) : 100;
    int scale = own;
    if (!span.is_recognised_text() && natural > 0.0f) {
        // A natural width of 100 and a scale target of 95 give 95 percent. A zero, negative or
        // non-finite ratio leaves the run's own scale in place.
        const double r = static_cast<double>(scale_target) / static_cast<double>(natural);
        if (std::isfinite(r) && r > 0.0) scale = static_cast<int>(std::clamp(std::lround(r * 100.0), 1L, 600L));
    } else if (span.is_recognised_text()) {
        scale = 100;
    }

    int slots = 0;
    const std::size_t limit = std::min(span.chars.size(), counted);
    for (std::size_t i = 0; i < limit; ++i) {
        const Char& c = span.chars[i];
        if (c.unicode == 0x09) continue;
        // Letters that repeat one source char share a slot, so "ffi" read from one ligature
        // followed by "x" makes two slots, not four.
        if (i == 0 || c.source_index < 0 || c.source_index != span.chars[i - 1].source_index) ++slots;
    }

    style.horizontal_scale = scale;
    const float fitted = natural * static_cast<float>(scale) / 100.0f;
    float spacing = 0.0f;
    // Spacing absorbs the rounding of the scale: 98 available, 95 fitted and 10 slots give 0.3
    // points each. It turns negative when the fitted text is wider than the space.
    if (positive_finite(fitted) && slots > 0) spacing = (available - fitted) / static_cast<float>(slots);
    if (!std::isfinite(spacing)) spacing = 0.0f;
    style.spacing_fixed = false;
    style.char_spacing = spacing;
}

}  // namespace font
