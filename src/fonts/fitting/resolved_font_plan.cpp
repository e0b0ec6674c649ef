/*
 * Freezes on a text run the font decision it was measured with, and later tells whether the run
 * still agrees with it. A plan is first bound to a physical face, then finalized: the text is
 * shaped and hashed through a per-thread memo, and the results are stored beside the quantized
 * size, scale, spacing and line height. The match check recomputes those quantized values from the
 * run's style and compares them, so an edit to text or style makes a finalized plan stop matching.
 * When a run cannot be measured in its own face, the legacy fallback builds a plan marked by a
 * prefix in its reason, which the same check accepts under different conditions.
 */
#include "fonts/fitting/resolved_font_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/font_scanner.h"
#include "fonts/native_run_metrics.h"
#include "fonts/word_target_profile.h"
#include "utils/script_classifier.h"

namespace font {

using olvan::common::FontInfo;
using olvan::common::ResolvedFontPlanSnapshot;
using olvan::common::Style;
using olvan::common::TextSpan;

namespace {

constexpr std::string_view kLegacyPrefix = "legacy_metric_fallback:";

// Thousandths as an integer let line heights be compared exactly: 1.15 becomes 1150. A non-finite
// value, or one too large for 32 bits, becomes 0.
int32_t line_height_milli_of(float line_height) {
    const double milli = std::round(static_cast<double>(line_height) * 1000.0);
    if (!std::isfinite(milli) || std::fabs(milli) >= 2.0e9) return 0;
    return static_cast<int32_t>(milli);
}

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// resolved_font_plan_matches_span with the hash of the run's code points given when the caller
// has just computed it (null: computed here).
bool plan_matches_span(const TextSpan& span, const std::string* codepoint_hash);

// Character spacing in whole twips as a plan stores it (within the 32-bit range).
int32_t spacing_twips_of(float points) {
    const int64_t twips = FontCompensationPolicy::quantize_spacing_twips(points);
    return static_cast<int32_t>(
        std::clamp<int64_t>(twips, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// What freezing a run's plan works out from the run's text, its face's names, its Word size and
// spacing and the Word target, apart from what the face's glyph metrics give. Line fitting
// freezes the same run again and again (a copy measured, a spacing set and set back, a run cut
// and joined), and shaping the text and hashing it is most of that work.
struct MeasuredPlan {
    std::string codepoint_hash;
    std::string hash;            // the plan hash; set when `face_matches`
    std::string failure_reason;  // of the shaping
    // Advances of the shaped run for the Windows and the Mac target; both stay 0 when no character
    // needs a glyph, and each is 0 when its target's metrics failed.
    float measure_a = 0.0f;
    float measure_b = 0.0f;
    bool face_matches = false;  // shaped in the face itself, and that face is the serialised family's
};

template <typename T>
void append_raw(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The length goes in front of the text so that neighbouring strings cannot run together: "ab" then
// "c" and "a" then "bc" give different keys.
void append_sized(std::string& key, const std::string& text) {
    append_raw(key, text.size());
    key += text;
}

// Every input of a MeasuredPlan.
std::string measured_plan_key(const FontInfo& face, const std::vector<uint32_t>& cps, const std::string& profile_id,
                              WordTargetKind kind, const Style& style, int32_t half_points, float size,
                              int32_t spacing_twips, int32_t line_height_milli) {
    std::string key;
    key.reserve(face.file_path.size() + face.family_name.size() + face.postscript_name.size() +
                face.source_font_name.size() + profile_id.size() + style.font_name.size() + 96 +
                cps.size() * sizeof(uint32_t));
    for (const std::string* text : {&face.file_path, &face.family_name, &face.postscript_name, &face.source_font_name,
                                    &profile_id, &style.font_name}) {
        append_sized(key, *text);
    }
    for (const int32_t n : {face.face_index, static_cast<int32_t>(face.language), static_cast<int32_t>(kind),
                            half_points, style.horizontal_scale, spacing_twips, line_height_milli}) {
        append_raw(key, n);
    }
    append_raw(key, size);
    key += style.right_to_left ? 'r' : 'l';
    // The code points can go last without a count, because everything before them has a fixed size
    // or carries its length.
    key.append(reinterpret_cast<const char*>(cps.data()), cps.size() * sizeof(uint32_t));
    return key;
}

// Does the expensive part on a memo miss. A font that was substituted during shaping, or clusters
// that do not cover every code point, clear `face_matches`, and then no plan hash is made.
MeasuredPlan measure_plan(const FontInfo& face, const std::vector<uint32_t>& cps, const std::string& profile_id,
                          WordTargetKind kind, const Style& style, int32_t half_points, float size,
                          int32_t spacing_twips) {
    const WordTargetProfile profile = WordTargetProfileRegistry::current();
    const ResolvedFontPlan resolved = make_resolved_font_plan(face, cps, profile, style.font_name, half_points,
                                                              style.horizontal_scale, spacing_twips, style.line_height);
    MeasuredPlan out;
    out.codepoint_hash = resolved.codepoint_hash;
    // A run in which no character needs a glyph of its own is not shaped and counts as measured,
    // so its result rests on the names of the face alone.
    bool measured = true;
    const bool needs_glyph = std::any_of(
        cps.begin(), cps.end(), [](uint32_t cp) { return quarnel::utils::requires_independent_font_glyph(cp); });
    if (needs_glyph) {
        const std::shared_ptr<const WordTargetRunMetrics> shaped =
            shared_word_target_run(cps, face, size, style.right_to_left, kind);
        // One measurement stands for the Windows and Mac targets and the host.
        const NativeRunMetrics& m = shaped->measured;
        measured =
            shaped->success(kind) && m.measured_face_matches(face) && m.has_complete_cluster_coverage(cps.size());
        out.measure_a = shaped->windows_metrics().success ? shaped->windows_advance : 0.0f;
        out.measure_b = shaped->mac_metrics().success ? shaped->mac_advance : 0.0f;
        out.failure_reason = shaped->failure_reason;
    }
    out.face_matches = resolved.measured_face_matches_serialized_face() && measured;
    if (out.face_matches) out.hash = resolved.normalized_hash(profile_id);
    return out;
}

// The MeasuredPlan of a run, from the calling thread's memo (bounded; full, it starts afresh).
const MeasuredPlan& measured_plan(const FontInfo& face, const std::vector<uint32_t>& cps, const std::string& profile_id,
                                  WordTargetKind kind, const Style& style, int32_t half_points, float size,
                                  int32_t spacing_twips, int32_t line_height_milli) {
    constexpr size_t kMemoEntries = 8192;
    thread_local std::unordered_map<std::string, MeasuredPlan> memo;
    std::string key =
        measured_plan_key(face, cps, profile_id, kind, style, half_points, size, spacing_twips, line_height_milli);
    if (const auto found = memo.find(key); found != memo.end()) return found->second;
    MeasuredPlan plan = measure_plan(face, cps, profile_id, kind, style, half_points, size, spacing_twips);
    // Clearing waits until the new plan is measured and takes place just before the insertion, so
    // the entry returned is one that survives the clearing.
    if (memo.size() >= kMemoEntries) memo.clear();
    return memo.emplace(std::move(key), std::move(plan)).first->second;
}

}  // namespace

// Rounds to the nearest half point: 10.3 pt gives 20.6 and so 21. A non-finite size gives 0, and
// the clamp keeps the cast within 32 bits.
int32_t half_points_of(float size) {
    const double h = std::round(static_cast<double>(size) * 2.0);
    if (!std::isfinite(h)) return 0;
    return static_cast<int32_t>(std::clamp(h, -2.0e9, 2.0e9));
}

// The size in points after rounding to half points: 10.3 becomes 10.5. Unlike half_points_of it
// never falls to zero; 0.2 rounds to 0 half points and is raised to 0.5 pt.
float quantized_docx_font_size(float size) {
    const float h = std::roundf(2.0f * size);
    // Written as a negated comparison because every comparison with a NaN is false; `h < 1.0f`
    // would let it through.
    if (!(h >= 1.0f)) return 0.5f;  // a non-number as well
    return std::min(h, 1.0e9f) * 0.5f;
}

std::vector<uint32_t> renderable_font_plan_codepoints(const TextSpan& span) {
    std::vector<uint32_t> out;
    out.reserve(span.chars.size());
    for (const auto& c : span.chars) {
        const auto cp = static_cast<uint32_t>(c.unicode);
        // NUL, tab, line feed and carriage return are left out, so they affect neither the hash
        // nor the measurement. Spaces stay, and order and repeats are kept.
        if (cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D) continue;
        out.push_back(cp);
    }
    return out;
}

void reset_resolved_font_plan(TextSpan& span) { span.font_plan = ResolvedFontPlanSnapshot{}; }

// Keeps the identity of the plan (frozen flag, profile, face, measured family) and returns
// everything else to its default. Use it when the face still holds but the text or style has
// changed; reset_resolved_font_plan drops the identity too.
void invalidate_resolved_font_plan_metrics(TextSpan& span) {
    ResolvedFontPlanSnapshot& plan = span.font_plan;
    ResolvedFontPlanSnapshot kept;
    kept.frozen = plan.frozen;
    kept.profile = std::move(plan.profile);
    kept.face = std::move(plan.face);
    kept.measured_family = std::move(plan.measured_family);
    plan = std::move(kept);
}

// Returns false without touching the run when the face has no file path or no physical id. Binding
// the same face again leaves earlier measurements in place, while a different face first resets
// the plan, so that numbers from two faces never mix.
bool bind_resolved_font_plan_identity(TextSpan& span, const FontInfo& face) {
    if (face.file_path.empty()) return false;
    std::string physical = physical_face_id(face);
    if (physical.empty()) return false;
    if (span.font_plan.frozen && span.font_plan.face != physical) reset_resolved_font_plan(span);
    span.font_plan.frozen = true;
    span.font_plan.face = std::move(physical);
    span.font_plan.profile = WordTargetProfileRegistry::current_id();
    return true;
}

bool finalize_resolved_font_plan(TextSpan& span, const FontInfo& face, FontRendererProfile) {
    // A finalized plan is only checked here, not measured again. After changing the run,
    // invalidate or reset its plan first, or this returns false for the stale one.
    if (span.font_plan.finalized) return resolved_font_plan_matches_span(span);
    if (!bind_resolved_font_plan_identity(span, face)) return false;

    const std::vector<uint32_t> cps = renderable_font_plan_codepoints(span);
    quarnel::base::FontScanner::CodePointSet request;
    // A soft hyphen is looked up as an ordinary hyphen, the glyph seen when a line breaks there.
    // The code points that are hashed and shaped keep the soft hyphen.
    for (uint32_t cp : cps) request.emplace(cp == 0xAD ? 0x2D : cp, 0.0f);
    if (!request.empty()) quarnel::base::FontScanner::load_font_metrics(face, request);

    const Style& style = span.style;
    const int32_t half_points = half_points_of(style.font_size);
    const int32_t spacing_twips = spacing_twips_of(style.char_spacing);
    const int32_t line_height_milli = line_height_milli_of(style.line_height);
    const float q = quantized_docx_font_size(style.font_size);
    ResolvedFontPlanSnapshot& plan = span.font_plan;
    const MeasuredPlan& measured = measured_plan(face, cps, plan.profile, WordTargetProfileRegistry::current_kind(),
                                                 style, half_points, q, spacing_twips, line_height_milli);

    plan.measured_family = style.font_name;
    plan.codepoint_hash = measured.codepoint_hash;
    plan.size_half_points = half_points;
    plan.scale_percent = style.horizontal_scale;
    plan.spacing_twips = spacing_twips;
    plan.line_height_milli = line_height_milli;
    plan.measure_value = mean_natural_advance_pt(face, cps, static_cast<float>(half_points) * 0.5f);
    plan.measure_a = measured.measure_a;
    plan.measure_b = measured.measure_b;
    // The face's vertical metrics refer to 72 pt and are scaled to the quantized size: an ascent
    // of 60 at 12 pt gives 60 * 12 / 72 = 10. Both targets get the same value.
    plan.ascent_a = plan.ascent_b = face.ascent * q / 72.0f;
    plan.descent_a = plan.descent_b = face.descent * q / 72.0f;
    plan.gap_a = plan.gap_b = face.line_gap * q / 72.0f;

    // The infinities mark that no ink has been found yet; they also make the first usable glyph
    // win both comparisons.
    float top = -std::numeric_limits<float>::infinity();
    float bottom = std::numeric_limits<float>::infinity();
    {
        // The glyph map of the face is shared, so it is read under the scanner's metrics mutex.
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        for (const auto& [cp, unused] : request) {
            const auto it = face.char_metrics.find(cp);
            if (it == face.char_metrics.end()) continue;
            const auto& m = it->second;
            // Glyphs without height, such as blanks, are skipped; they would otherwise pull the
            // ink range towards their empty box.
            if (!std::isfinite(m.top) || !std::isfinite(m.bottom) || !(m.height > 0.0f)) continue;
            top = std::max(top, m.top);
            bottom = std::min(bottom, m.bottom);
        }
    }
    const bool inked = std::isfinite(top) && std::isfinite(bottom);
    plan.ink_high = inked ? top * q / 72.0f : 0.0f;
    plan.ink_low = inked ? bottom * q / 72.0f : 0.0f;

    // Two things must hold: the shaping used this face, and the face still carries the physical id
    // that the plan was bound to.
    plan.face_matches = measured.face_matches && has_physical_face_id(face, plan.face);
    if (plan.face_matches) {
        plan.hash = measured.hash;
        plan.reason.clear();
        plan.finalized = true;
        // Passes on the hash just computed to save hashing the text again. The result can still be
        // false for a finalized plan, for example when the run names a different East Asian font.
        return plan_matches_span(span, &measured.codepoint_hash);
    }
    plan.reason = !measured.failure_reason.empty() ? measured.failure_reason : "measured_face_or_cluster_mismatch";
    // The plan remains bound to its face but is not finalized, so a later call measures again. The
    // reason prefers what shaping reported over the general mismatch text.
    return false;
}

bool is_legacy_metric_fallback(const TextSpan& span) {
    const std::string& reason = span.font_plan.reason;
    return reason.size() >= kLegacyPrefix.size() && reason.compare(0, kLegacyPrefix.size(), kLegacyPrefix) == 0;
}

bool resolved_font_plan_matches_span(const TextSpan& span) { return plan_matches_span(span, nullptr); }

namespace {

// Compares quantized values, so small style changes do not break a plan: a plan made at 10.5 pt
// (21 half points) still matches at 10.6 pt, but not at 10.8 pt, which rounds to 22.
bool plan_matches_span(const TextSpan& span, const std::string* codepoint_hash) {
    const Style& style = span.style;
    // Runs with no text and runs in Wingdings count as matching whatever their plan holds, so true
    // does not prove that a plan exists.
    if (span.text.empty()) return true;
    if (style.font_name == "Wingdings") return true;
    const ResolvedFontPlanSnapshot& plan = span.font_plan;
    const bool legacy = is_legacy_metric_fallback(span);
    // Only a legacy plan may stand for a run that has text but no chars.
    if (!legacy && span.chars.empty()) return false;
    const bool names_agree = (style.east_asian_font.empty() || style.east_asian_font == style.font_name) &&
                             (style.complex_script_font.empty() || style.complex_script_font == style.font_name);
    // A legacy plan must not claim a matching face; it also needs a scale that can be serialized
    // and finite spacing.
    const bool legacy_sound =
        !legacy || (!plan.face_matches && FontCompensationPolicy::is_serializable_scale(plan.scale_percent) &&
                    std::isfinite(style.char_spacing));
    if (!plan.frozen || !plan.finalized || !(legacy || plan.face_matches) || !names_agree || !legacy_sound ||
        plan.hash.empty() || plan.measured_family != style.font_name) {
        return false;
    }
    if (codepoint_hash == nullptr) {
        if (plan.codepoint_hash != required_codepoints_hash(renderable_font_plan_codepoints(span))) return false;
    } else if (plan.codepoint_hash != *codepoint_hash) {
        return false;
    }
    return plan.size_half_points == half_points_of(style.font_size) && plan.scale_percent == style.horizontal_scale &&
           plan.spacing_twips == spacing_twips_of(style.char_spacing) &&
           plan.line_height_milli == line_height_milli_of(style.line_height);
}

}  // namespace

// Gives the run a plan without shaping it. The family comes from the face, else from the run's own
// font name, else from its source font identity. Each early false return leaves the run unchanged,
// but past those checks its style and plan are rewritten, even if the closing match check then
// fails.
bool use_legacy_metric_fallback(TextSpan& span, const FontInfo* face, const std::string& cause) {
    if (span.text.empty()) return false;
    Style& style = span.style;
    std::string family = face != nullptr ? FontAdjuster::serialized_family_for_face(*face) : std::string();
    if (family.empty()) family = style.font_name;
    if (family.empty()) {
        if (span.source_font_identity.empty()) return false;
        family = FontAdjuster::source_family_name(span.source_font_identity);
        if (family.empty()) return false;
    }
    if (style.horizontal_scale <= 0 || !std::isfinite(style.char_spacing)) return false;
    // Unusable sizes are repaired before the plan is filled, so that plan and style are quantized
    // from the same numbers. The line height takes the font size, which must therefore be repaired
    // first.
    if (!positive_finite(style.font_size)) style.font_size = 1.0f;
    if (!positive_finite(style.line_height)) style.line_height = style.font_size;

    style.font_name = family;
    style.installed_family = family;
    style.spacing_fixed = false;
    // With both script-specific names empty, the match check cannot find a name that differs from
    // the new family.
    style.east_asian_font.clear();
    style.complex_script_font.clear();

    const WordTargetProfile profile = WordTargetProfileRegistry::current();
    const std::vector<uint32_t> cps = renderable_font_plan_codepoints(span);
    reset_resolved_font_plan(span);
    ResolvedFontPlanSnapshot& plan = span.font_plan;
    plan.frozen = true;
    plan.finalized = true;
    plan.profile = profile.id();
    if (face != nullptr) plan.face = make_resolved_face_id(*face).physical_id();
    plan.measured_family = family;
    plan.codepoint_hash = required_codepoints_hash(cps);
    plan.size_half_points = half_points_of(style.font_size);
    plan.scale_percent = style.horizontal_scale;
    plan.spacing_twips = spacing_twips_of(style.char_spacing);
    plan.line_height_milli = line_height_milli_of(style.line_height);
    // Size and line height are not part of this hash, so runs differing only in those share it;
    // the match check compares both separately.
    plan.hash = "legacy-metric|" + plan.profile + "|" + family + "|" + plan.codepoint_hash + "|" +
                std::to_string(plan.scale_percent) + "|" + std::to_string(plan.spacing_twips);
    plan.reason = std::string(kLegacyPrefix) + cause;
    if (face != nullptr) plan.measure_value = mean_natural_advance_pt(*face, cps, style.font_size);
    return resolved_font_plan_matches_span(span);
}

// ---- run metrics ----

void normalize_ocr_span_horizontal_scale(TextSpan& span) {
    // Only the style changes. A plan finalized at another scale, say 90, no longer matches once
    // the style says 100, so call this before finalizing.
    if (span.is_recognised_text()) span.style.horizontal_scale = 100;
}

}  // namespace font
