/*
 * Picks one face for a query: the base match when it covers the wanted code points, otherwise the
 * candidate that covers the most of them, with likeness to the base breaking ties. Resolve drives
 * the platform's virtual operations in that order and passes handles between them without looking
 * inside. A last resort is asked for only when no candidate covers anything, and the base stands
 * when that fails too.
 */
#include "fonts/font_fallback_base.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fontfallback {
namespace detail {

std::optional<FontResult> FontFallbackBase::Resolve(const FontQuery& query) {
    FontHandle base = GetBaseFont(query);
    if (!base) return std::nullopt;

    std::vector<uint32_t> list;
    if (query.codepoints.empty()) {
        if (query.codepoint != 0) list.push_back(query.codepoint);
    } else {
        // A maximum of 0 counts as 1. Zeros and repeats are skipped before counting, so {65, 65,
        // 0, 66} with a maximum of 2 gives 65 and 66.
        const size_t limit = std::max<size_t>(1, query.max_codepoints);
        for (uint32_t cp : query.codepoints) {
            if (cp == 0 || std::find(list.begin(), list.end(), cp) != list.end()) continue;
            list.push_back(cp);
            if (list.size() >= limit) break;
        }
    }

    FontHandle chosen = base;
    bool covered_by_base = true;
    for (uint32_t cp : list) {
        if (!CheckCodepointCoverage(base, cp)) {
            covered_by_base = false;
            break;
        }
    }
    if (!list.empty() && !covered_by_base) {
        const TraitProfile wanted = ExtractTraitProfile(base);
        const std::vector<FontHandle> candidates = GetFallbackCandidates(base, query.languages);
        std::optional<std::array<uint8_t, 10>> panose;
        // An all-zero query PANOSE means none was given; scoring then uses the base's own.
        if (std::any_of(query.panose.begin(), query.panose.end(), [](uint8_t b) { return b != 0; })) {
            panose = query.panose;
        }
        FontHandle best;
        size_t best_covered = 0;
        float best_score = 0.0f;
        for (const FontHandle& candidate : candidates) {
            size_t covered = 0;
            for (uint32_t cp : list) {
                if (CheckCodepointCoverage(candidate, cp)) ++covered;
            }
            if (covered == 0) continue;
            const float score = ScoreSimilarity(wanted, ExtractTraitProfile(candidate), panose, query.reference_metric);
            // Coverage outranks likeness: a face with 3 of 4 code points beats one with 2 whatever
            // the scores. On a full tie the earlier candidate stays, so the order of the list
            // matters.
            if (!best || covered > best_covered || (covered == best_covered && score > best_score)) {
                best = candidate;
                best_covered = covered;
                best_score = score;
            }
        }
        if (best) {
            chosen = best;
        } else if (FontHandle last = GetLastResortFont(base, list.front())) {
            chosen = last;
        }
    }
    FontResult result = ExtractResult(chosen, query.skip_font_data);
    if (result.family.empty() && result.font_data.empty()) return std::nullopt;
    return result;
}

// Higher is closer, and the sum may be negative. The PANOSE and metric terms add nothing when
// either side lacks the data.
float FontFallbackBase::ScoreSimilarity(const TraitProfile& a, const TraitProfile& b,
                                        const std::optional<std::array<uint8_t, 10>>& panose, float reference_metric) {
    const bool a_mono = a.generic_family == GenericFamily::Monospace;
    const bool b_mono = b.generic_family == GenericFamily::Monospace;
    float score = a_mono == b_mono ? 6.0f : -6.0f;
    // Sans against monospace gets 2 here, but the monospace term above has already taken 6,
    // leaving -4.
    if (a.generic_family != GenericFamily::None && b.generic_family != GenericFamily::None) {
        if (a.generic_family == b.generic_family) {
            score += 5.0f;
        } else if (a.generic_family != GenericFamily::Serif && b.generic_family != GenericFamily::Serif) {
            score += 2.0f;
        }
    }
    score -= 4.0f * std::fabs(a.weight - b.weight);
    score -= 3.0f * std::fabs(a.width - b.width);
    score -= 1.5f * std::fabs(a.slant - b.slant);

    const std::array<uint8_t, 10>& p = panose ? *panose : a.panose;
    const std::array<uint8_t, 10>& q = b.panose;
    auto any = [](const std::array<uint8_t, 10>& v) {
        return std::any_of(v.begin(), v.end(), [](uint8_t x) { return x != 0; });
    };
    // Digits that are zero on either side are left out. A lone difference of 2 in the second digit
    // gives d = 10 and adds 8 - 2.5 = 5.5; the term turns negative once d passes 32.
    if (any(p) && any(q)) {
        static constexpr float kWeights[10] = {3.0f, 5.0f, 1.0f, 4.0f, 3.0f, 1.5f, 1.0f, 1.0f, 2.0f, 2.5f};
        float d = 0.0f;
        for (int i = 0; i < 10; ++i) {
            if (p[i] != 0 && q[i] != 0)
                d += kWeights[i] * std::fabs(static_cast<float>(p[i]) - static_cast<float>(q[i]));
        }
        score += 8.0f - 0.25f * d;
    }
    if (reference_metric > 0.0f && b.reference_metric > 0.0f) {
        score += 6.0f - 0.02f * std::fabs(reference_metric - b.reference_metric);
    }
    return score;
}

// Opens at the end so that tellg gives the size. An empty file fails like an unreadable one, and a
// short read clears the buffer so that no partial font is left.
bool FontFallbackBase::ReadFontFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in) {
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace detail

std::optional<FontResult> ResolveFontFallback(const FontQuery& query) {
    std::unique_ptr<detail::FontFallbackBase> resolver = detail::FontFallbackBase::Create();
    if (!resolver) return std::nullopt;
    return resolver->Resolve(query);
}

}  // namespace fontfallback
