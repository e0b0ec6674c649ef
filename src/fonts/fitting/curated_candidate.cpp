/*
 * Picks the installed face that stands in for a source font by trying a fixed series of stages and
 * taking the first that yields one. The source is first reduced to SourceRankFacts and to the set
 * of glyphs a face must have. Apart from the symbol-family loop, which has its own coverage rule,
 * the stages hand an eligibility test to best_candidate, which ranks on cheap structural fields
 * and measures glyph widths for the leading group alone. The order of the stages therefore matters
 * as much as the ranking. A negative index in the result means that no face was found.
 */
#include "fonts/fitting/curated_candidate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <tuple>

#include "fonts/fitting/curated_font_policy.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "utils/script_classifier.h"

namespace font {
namespace {

using olvan::common::FontInfo;
using quarnel::base::FontScanner;

// The union of the four bits that cjk_code_page_bit returns (0x20000, 0x40000, 0x80000 and
// 0x100000); the two must stay in step.
constexpr uint32_t kAnyCjkCodePage = 0x001E0000u;

// The class tests in this code compare plain numbers: 1 to 4 count as East Asian, 9 as symbols and
// 9 to 13 as neutral. Reordering the values of the Script enum would change those tests without a
// compile error.
int script_class(uint32_t cp) { return static_cast<int>(quarnel::utils::classify_codepoint(cp)); }
bool is_neutral_class(int cls) { return cls >= 9 && cls <= 13; }
bool is_control(uint32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }

bool is_cjk_language(olvan::common::FontLanguage language) {
    return language == olvan::common::kFontLanguageSimplifiedChinese ||
           language == olvan::common::kFontLanguageTraditionalChinese ||
           language == olvan::common::kFontLanguageKorean || language == olvan::common::kFontLanguageJapanese;
}

// The OS/2 code-page bit of a CJK language; 0 for the others.
uint32_t cjk_code_page_bit(olvan::common::FontLanguage language) {
    switch (language) {
        case olvan::common::kFontLanguageSimplifiedChinese:
            return 0x00040000u;
        case olvan::common::kFontLanguageTraditionalChinese:
            return 0x00100000u;
        case olvan::common::kFontLanguageKorean:
            return 0x00080000u;
        case olvan::common::kFontLanguageJapanese:
            return 0x00020000u;
        default:
            return 0;
    }
}

// The first byte picks the family kind and, for kind 2, the second byte separates serif from sans:
// {2, 11, ...} is sans and {2, 5, ...} is serif. An all-zero PANOSE, or a second byte of 0 or 1,
// says nothing and stays unclassified.
int32_t panose_structure_class(const std::array<uint8_t, 10>& panose) {
    if (panose[0] == 3) return kStructureScript;
    if (panose[0] == 2) {
        if (panose[1] >= 2 && panose[1] <= 10) return kStructureSerif;
        if (panose[1] >= 11 && panose[1] <= 15) return kStructureSans;
    }
    return kStructureUnclassified;
}

// The class a source font's own name gives it: a "Mono" face is fixed-pitch, a "Sans" (also
// "Sans Serif") face sans-serif, a "Serif" face serif; unclassified when the name says none. The
// reader keeps a name as its lower-case letters ("firasansregular"), so the words are found
// inside it, less the few names that hold them by chance ("Monotype", "Sanskrit").
int32_t name_structure_class(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const auto holds = [&](std::string_view word, std::string_view unless_followed_by) {
        // A rejected hit does not end the search. In "monotypemono" the first "mono" is followed
        // by "type" and skipped, and the one at position 8 counts.
        for (size_t at = key.find(word); at != std::string::npos; at = key.find(word, at + 1)) {
            if (unless_followed_by.empty() ||
                key.compare(at + word.size(), unless_followed_by.size(), unless_followed_by) != 0) {
                return true;
            }
        }
        return false;
    };
    // The order settles names that hold several words: "dejavusansmono" must come out fixed-pitch
    // and "sansserif" sans-serif, so "mono" is tried before "sans" and "sans" before "serif".
    if (holds("mono", "type")) return kStructureFixedPitch;
    if (holds("sans", "krit")) return kStructureSans;
    if (holds("serif", {})) return kStructureSerif;
    return kStructureUnclassified;
}

std::string physical_id_of(const FontInfo& face) { return make_resolved_face_id(face).physical_id(); }

// Tells whether the source program supplied descriptive data at all. Weight and width are left out
// because their neutral values are 400 and 5, not 0; source_rank_facts tests them separately.
bool any_nonzero_source_program_data(const FontInfo& f) {
    for (auto b : f.source_panose) {
        if (b != 0) return true;
    }
    for (auto w : f.source_unicode_ranges) {
        if (w != 0) return true;
    }
    for (auto w : f.source_code_page_ranges) {
        if (w != 0) return true;
    }
    return false;
}

// Lexicographic comparison of doubles where +infinity equals +infinity.
int compare_double(double a, double b) {
    // Written with two comparisons because subtracting infinity from infinity gives NaN, while
    // here two unmeasured values simply tie and the next field decides.
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// A Word-safe family, or an installed metric clone that Word output writes as one ("Liberation
// Serif" is written "Times New Roman"): where the Word families themselves are not installed,
// their clones stand in for them in the safe-list stages, so that text of an unknown font gets a
// face Word output can name rather than whatever face of another script happens to match widths.
bool word_safe_or_clone(const FontInfo& candidate) {
    const std::string key = candidate_policy_key(candidate);
    // The family's own name is tried first; a clone passes only when the family it replaces is
    // itself on the safe list.
    if (CuratedFontPolicy::is_word_safe_family(key)) return true;
    const auto surrogate = CuratedFontPolicy::metric_surrogate_target(key);
    return surrogate && CuratedFontPolicy::is_word_safe_family(FontAdjuster::normalize_font_name(*surrogate));
}

// A face suits text of a non-East-Asian script only when it is not made for CJK text.
bool script_context_allows_face(const FontInfo& candidate) {
    // Declared code pages and language are checked before the family name, so the name list
    // matters just for faces whose own data shows no sign of CJK design.
    if ((candidate.code_page_ranges[0] & kAnyCjkCodePage) || is_cjk_language(candidate.language)) return false;
    return !CuratedFontPolicy::is_cjk_ui_family(candidate_policy_key(candidate));
}

// The glyphs a text needs a face to have (see has_exact_glyph_coverage); empty when none.
CodePointWeights coverage_request(const CodePointWeights& code_points) {
    // `all` takes each character that needs its own glyph, while `distinctive` leaves out classes
    // 9 to 12. When a text has both kinds, only the distinctive ones are demanded, so a face is
    // not refused over a shared symbol. A text made up wholly of classes 9 to 12 has no
    // distinctive part and demands them all.
    CodePointWeights all;
    CodePointWeights distinctive;
    for (const auto& [cp, weight] : code_points) {
        if (is_control(cp) || !quarnel::utils::requires_independent_font_glyph(cp)) continue;
        all.emplace(cp, weight);
        const int cls = script_class(cp);
        if (cls < 9 || cls > 12) distinctive.emplace(cp, weight);
    }
    return distinctive.empty() ? all : distinctive;
}

bool covers_request(const FontInfo& candidate, const CodePointWeights& request) {
    // An empty request is met by any face, so text without characters that need a glyph rules
    // nothing out.
    return request.empty() || FontScanner::has_full_glyph_coverage(candidate, request);
}

}  // namespace

// Infinity stands for "not measured", so a face with measured widths beats one without when the
// fields before them are equal.
ExactFontMatchRank::ExactFontMatchRank()
    : advance_residual(std::numeric_limits<double>::infinity()),
      log_scale_distance(std::numeric_limits<double>::infinity()),
      line_height_difference(std::numeric_limits<double>::infinity()) {}

bool ExactFontMatchRank::better_than(const ExactFontMatchRank& o) const {
    // These fields come from the faces' descriptions, with no glyph measured. leading_fields must
    // list the same fields in the same order, because best_candidate uses it to skip faces that
    // could not win here.
    const auto flags = [](const ExactFontMatchRank& r) {
        return std::make_tuple(r.family_mismatch, r.symbol_mismatch, r.missing_cjk_code_page, r.structure_mismatch,
                               r.style_mismatches, r.weight_distance);
    };
    if (flags(*this) != flags(o)) return flags(*this) < flags(o);
    // Overall size comes before the width pattern: a scale distance of 0.01 beats 0.02 whatever
    // the residuals are. A later field is consulted only when the earlier ones are exactly equal.
    for (const auto& [a, b] :
         {std::pair{log_scale_distance, o.log_scale_distance}, std::pair{advance_residual, o.advance_residual},
          std::pair{line_height_difference, o.line_height_difference}}) {
        if (const int c = compare_double(a, b); c != 0) return c < 0;
    }
    if (panose_distance != o.panose_distance) return panose_distance < o.panose_distance;
    if (width_distance != o.width_distance) return width_distance < o.width_distance;
    if (language_fit != o.language_fit) return language_fit < o.language_fit;
    // Strictly less, so two ranks equal in every field do not beat each other and the scans keep
    // the earlier candidate.
    return tie_key < o.tie_key;
}

const CodePointWeights& source_code_points(const FontInfo& source) {
    // Without counts, the characters with a known advance stand for the text.
    return source.codepoint_counts.empty() ? source.normalized_advances.map() : source.codepoint_counts.map();
}

float pdf_source_nominal_advance_72(uint32_t code_point, const FontInfo& source) {
    // A soft hyphen is drawn as a hyphen, so it takes the hyphen's advance.
    if (code_point == 0x00AD) code_point = 0x002D;
    if (const auto it = source.char_metrics.find(code_point); it != source.char_metrics.end()) {
        if (it->second.advance > 0.0f) return it->second.advance;
    }
    if (const auto it = source.normalized_advances.find(code_point); it != source.normalized_advances.end()) {
        if (it->second > 0.0f) return it->second;
    }
    // Zero means "unknown", not "no width"; the callers skip such characters instead of measuring
    // them.
    return 0.0f;
}

// The flags outrank PANOSE: a fixed-pitch face with serif PANOSE bytes counts as fixed-pitch.
// Candidates are classed here and sources in source_structure_class, and the two results are
// compared directly.
int32_t face_structure_class(const FontInfo& face) {
    if (face.fixed_pitch) return kStructureFixedPitch;
    if (face.symbolic) return kStructureSymbol;
    return panose_structure_class(face.panose);
}

bool shows_math_italic_letters(const FontInfo& source) {
    // The name alone is not enough; at least one Latin character must also occur in the text.
    if (!CuratedFontPolicy::is_math_italic_font_name(source.source_font_name)) return false;
    for (const auto& [cp, weight] : source_code_points(source)) {
        if (quarnel::utils::classify_codepoint(static_cast<uint32_t>(cp)) == quarnel::utils::Script::Latin) return true;
    }
    return false;
}

int32_t source_structure_class(const FontInfo& source) {
    // With no source program identity there are no source_* facts to read, so the source is
    // treated like an installed face.
    if (source.source_font_identity.empty()) return face_structure_class(source);
    // TeX's maths italic letters are a serif italic, though the program calls itself a symbol
    // font (its leader dots and signs alone keep the ordinary choice).
    if (shows_math_italic_letters(source)) return kStructureSerif;
    if (source.source_fixed_pitch) return kStructureFixedPitch;
    // Skipped for fonts that declare a CJK code page, since full-width CJK glyphs share one
    // advance by design and equal widths would prove nothing.
    if ((source.source_code_page_ranges[0] & kAnyCjkCodePage) == 0) {
        // Equal advances over two or more glyphs prove a fixed-pitch font.
        int kept = 0;
        float first = 0.0f;
        bool all_equal = true;
        for (const auto& [cp, weight] : source_code_points(source)) {
            // Blank characters are left out because their widths say little about the letters.
            if (is_control(cp) || cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000) continue;
            const float advance = pdf_source_nominal_advance_72(cp, source);
            if (!(advance > 0.0f) || !std::isfinite(advance)) continue;
            if (kept == 0) {
                // The first usable advance is the reference and the others must equal it exactly.
                // Two glyphs at 43.2 give kept = 2 and a fixed-pitch result; a single glyph gives
                // kept = 1 and leaves the question to the tests below.
                first = advance;
            } else if (advance != first) {
                all_equal = false;
                break;
            }
            ++kept;
        }
        if (all_equal && kept >= 2) return kStructureFixedPitch;
    }
    // The font's name and its PANOSE describe its design; the descriptor's flags are often
    // written by rote (beamer's Fira Sans calls itself serif) and decide only where those say
    // nothing.
    if (const int32_t named = name_structure_class(source.source_font_name); named != kStructureUnclassified) {
        return named;
    }
    if (const int32_t panose = panose_structure_class(source.source_panose); panose != kStructureUnclassified) {
        return panose;
    }
    // Script is tested before serif because both flags may be set. A nonsymbolic font counts as
    // sans only after the serif flag has been found unset.
    if (source.source_script) return kStructureScript;
    if (source.source_serif) return kStructureSerif;
    if (source.source_nonsymbolic) return kStructureSans;
    return kStructureUnclassified;
}

// Looks the family up under its normalized key first and then under its canonical key, so a
// mapping for the exact name wins over one for the broader family. The second lookup is skipped
// when both keys are the same.
std::optional<std::string> mapped_source_family(const FontInfo& source) {
    const std::string family = FontAdjuster::source_family_name(source.source_font_name);
    const std::string key = FontAdjuster::normalize_font_name(family);
    if (const auto mapped = CuratedFontPolicy::mapped_family(key)) return std::string(*mapped);
    const std::string canonical = FontAdjuster::canonical_family_key(family);
    if (canonical == key) return std::nullopt;
    if (const auto mapped = CuratedFontPolicy::mapped_family(canonical)) return std::string(*mapped);
    return std::nullopt;
}

// Lets a face through for CJK text only if it declares the source language's code page, or
// declares no code pages in the first word and has the same language. For a Korean source the bit
// is 0x00080000: a face with only 0x00040000 fails, and a Korean face with 0 passes. Sources in
// other languages skip the gate.
bool passes_cjk_code_page_gate(const FontInfo& candidate, const FontInfo& source) {
    if (!is_cjk_language(source.language)) return true;
    const uint32_t bit = cjk_code_page_bit(source.language);
    if (candidate.code_page_ranges[0] & bit) return true;
    return candidate.code_page_ranges[0] == 0 && cjk_code_page_bit(candidate.language) == bit;
}

bool candidate_allowed_by_script_context(const FontInfo& candidate, const FontInfo& source, bool mapped) {
    return candidate_allowed_by_script_context(candidate, source, mapped, source_code_points(source));
}

bool candidate_allowed_by_script_context(const FontInfo& candidate, const FontInfo& source, bool mapped,
                                         const CodePointWeights& source_points) {
    bool east_asian = false;
    bool other_script = false;
    for (const auto& [cp, weight] : source_points) {
        const int cls = script_class(cp);
        if (cls >= 1 && cls <= 4) east_asian = true;
        // Class 9 counts as another script here, while classes 10 to 13 set neither flag.
        if (cls == 0 || (cls >= 5 && cls <= 9)) other_script = true;
    }
    // Text with East Asian characters, or with neutral ones alone, accepts any face. Otherwise a
    // curated mapping or a source program that declares CJK code pages still lifts the
    // restriction, and what remains is judged by the face itself.
    if (east_asian || !other_script) return true;
    if (mapped) return true;
    if (!source.source_font_identity.empty() && (source.source_code_page_ranges[0] & kAnyCjkCodePage)) return true;
    return script_context_allows_face(candidate);
}

// Accepts the mapped family itself or a face whose metric surrogate target is that family, which
// mirrors the two scans of the first stage in select_curated_candidate.
bool candidate_matches_curated_source_mapping(const FontInfo& candidate, const FontInfo& source) {
    const auto mapped = mapped_source_family(source);
    if (!mapped) return false;
    const std::string target = FontAdjuster::normalize_font_name(*mapped);
    const std::string key = candidate_policy_key(candidate);
    if (key == target) return true;
    const auto surrogate = CuratedFontPolicy::metric_surrogate_target(key);
    return surrogate && FontAdjuster::canonical_family_key(*surrogate) == target;
}

bool has_exact_glyph_coverage(const FontInfo& candidate, const CodePointWeights& code_points) {
    // Goes through coverage_request, so despite its name this does not demand every character:
    // control characters and, in mixed text, classes 9 to 12 are left out.
    return covers_request(candidate, coverage_request(code_points));
}

namespace {

// The facts of a source font that ranking a candidate reads, worked out once per choice.
struct SourceRankFacts {
    std::string family;
    bool bold = false;
    bool italic = false;
    bool fixed = false;
    int32_t structure = kStructureUnclassified;
    // Zero when the source language is not CJK; the code-page and language fields of the rank then
    // play no part.
    uint32_t cjk_bit = 0;
    std::array<uint8_t, 10> panose{};
    // Tells a real PANOSE from ten zero bytes, which would otherwise add a false distance to each
    // face.
    bool panose_set = false;
    int weight = 400;
    int width = 5;
    // A copy, so the ranking loops do not depend on which of the source's maps it came from.
    CodePointWeights points;
};

SourceRankFacts source_rank_facts(const FontInfo& source) {
    SourceRankFacts facts;
    facts.family = FontAdjuster::canonical_family_key(source.source_font_name);
    // Decides between the two sets of fields: the plain ones describe an installed face, and the
    // source_* ones describe the embedded program.
    const bool from_face = source.source_font_identity.empty();
    facts.bold = from_face ? source.bold : source.source_bold;
    facts.italic = from_face ? source.italic : source.source_italic || shows_math_italic_letters(source);
    facts.fixed = from_face ? source.fixed_pitch : source.source_fixed_pitch;
    facts.structure = source_structure_class(source);
    facts.cjk_bit = cjk_code_page_bit(source.language);
    // Source values are used only if the program supplied something: a nonzero array, a weight
    // other than 400 or a width other than 5. With all arrays zero and weight 700, weight and
    // width come from the source_* fields. With nothing but neutral values, the plain fields are
    // used instead.
    const bool facets = !from_face && (any_nonzero_source_program_data(source) || source.source_weight_class != 400 ||
                                       source.source_width_class != 5);
    bool source_panose_set = false;
    for (auto b : source.source_panose) source_panose_set = source_panose_set || b != 0;
    // Decided on its own, because a program can give a weight but leave its PANOSE at zero; the
    // plain PANOSE then fills in.
    facts.panose = facets && source_panose_set ? source.source_panose : source.panose;
    for (auto b : facts.panose) facts.panose_set = facts.panose_set || b != 0;
    facts.weight = facets ? source.source_weight_class : source.weight_class;
    facts.width = facets ? source.source_width_class : source.width_class;
    facts.points = source_code_points(source);
    return facts;
}

// The leading fields of the rank: everything but the measured widths and line heights, the
// language fit and the tie key.
ExactFontMatchRank structural_rank(const FontInfo& candidate, const SourceRankFacts& facts) {
    ExactFontMatchRank rank;
    // Matching one of the three names is enough. An empty source family is not compared, since it
    // would match a face with an empty name.
    if (!facts.family.empty() &&
        (facts.family == FontAdjuster::canonical_family_key(candidate.normalized_family_name) ||
         facts.family == FontAdjuster::canonical_family_key(candidate.family_name) ||
         facts.family == FontAdjuster::canonical_family_key(candidate.postscript_name))) {
        rank.family_mismatch = false;
    }
    rank.symbol_mismatch = facts.structure == kStructureSymbol && !candidate.symbolic;
    // Stricter than passes_cjk_code_page_gate: a face with no declared code pages can pass the
    // gate through its language but is still marked here, so a face that declares the page ranks
    // ahead of it.
    rank.missing_cjk_code_page = facts.cjk_bit != 0 && (candidate.code_page_ranges[0] & facts.cjk_bit) == 0;
    rank.structure_mismatch =
        facts.structure != kStructureUnclassified && facts.structure != face_structure_class(candidate);
    // Adds three yes-or-no differences, giving 0 to 3; an upright regular face for a bold italic
    // source scores 2 if the pitch agrees.
    rank.style_mismatches =
        (candidate.fixed_pitch != facts.fixed) + (candidate.italic != facts.italic) + (candidate.bold != facts.bold);
    // Without a source PANOSE the distance is not added to, so this field does not separate the
    // candidates.
    if (facts.panose_set) {
        for (size_t i = 0; i < facts.panose.size(); ++i) {
            rank.panose_distance += std::abs(int(facts.panose[i]) - int(candidate.panose[i]));
        }
    }
    rank.weight_distance = std::abs(facts.weight - int(candidate.weight_class));
    rank.width_distance = std::abs(facts.width - int(candidate.width_class));
    return rank;
}

// Completes a structural rank with the candidate's measured fit to the source's text.
void complete_rank(ExactFontMatchRank& rank, const FontInfo& candidate, const FontInfo& source,
                   const SourceRankFacts& facts) {
    const CodePointWeights& points = facts.points;
    // Has to come before the sums, which read char_metrics and skip characters that have no entry
    // there.
    if (!points.empty()) FontScanner::load_font_metrics(candidate, points);
    // Sums for a least-squares fit of the face's advances to the source's. Source advances 10 and
    // 20 against face advances 5 and 10 give sss = 500, sfs = 250 and sff = 125, so scale = 2,
    // residual = 0 and scale distance = ln 2, about 0.69. Each distinct character counts once; its
    // weight in the text is not used.
    double sss = 0.0, sfs = 0.0, sff = 0.0;
    double hs = 0.0, hc = 0.0;
    {
        // Catalogue faces are shared; their metric maps are read under the scanner's lock.
        std::lock_guard<std::mutex> lock(FontScanner::metrics_mutex_);
        for (const auto& [cp, weight] : points) {
            const auto face_metrics = candidate.char_metrics.find(cp);
            if (!is_control(cp) && face_metrics != candidate.char_metrics.end()) {
                const double s = pdf_source_nominal_advance_72(cp, source);
                const double f = face_metrics->second.advance;
                if (s > 0.0 && f > 0.0) {
                    sss += s * s;
                    sfs += f * s;
                    sff += f * f;
                }
            }
        }
        // With no character measured on both sides the rank keeps its infinities. Otherwise all
        // summed advances are positive, so the division and the logarithm below are well defined.
        if (sss > 0.0 && sff > 0.0) {
            const double scale = sfs / sff;
            double residual = 0.0;
            for (const auto& [cp, weight] : points) {
                const auto face_metrics = candidate.char_metrics.find(cp);
                if (is_control(cp) || face_metrics == candidate.char_metrics.end()) continue;
                const double s = pdf_source_nominal_advance_72(cp, source);
                const double f = face_metrics->second.advance;
                if (s > 0.0 && f > 0.0) residual += (s - f * scale) * (s - f * scale);
            }
            // Dividing by sss makes the error relative, so it does not grow with the size of the
            // source's advances.
            rank.advance_residual = residual / sss;
            // The logarithm treats too wide and too narrow alike: scales of 2 and 0.5 lie equally
            // far from 1.
            rank.log_scale_distance = std::fabs(std::log(scale));
            for (const auto& [cp, weight] : points) {
                // Needs the source's own line height for the character, since the advance table
                // used as a fallback above holds none. If no pair is found the difference stays
                // infinite.
                const auto own = source.char_metrics.find(cp);
                const auto face_metrics = candidate.char_metrics.find(cp);
                if (own == source.char_metrics.end() || face_metrics == candidate.char_metrics.end()) continue;
                if (own->second.line_height > 0.0f && face_metrics->second.line_height > 0.0f) {
                    hs += own->second.line_height;
                    hc += face_metrics->second.line_height;
                }
            }
            // Relative to the source: sums of 24 and 30 give 6 / 24 = 0.25.
            if (hs > 0.0 && hc > 0.0) rank.line_height_difference = std::fabs(hs - hc) / hs;
        }
    }
    // Lower is better: a face of another language gets 2, and a face of the right language that
    // claims all four CJK code pages gets 1. A face made for just this language is left below
    // both.
    if (facts.cjk_bit != 0) {
        if (candidate.language != source.language) {
            rank.language_fit = 2;
        } else if ((candidate.code_page_ranges[0] & kAnyCjkCodePage) == kAnyCjkCodePage) {
            rank.language_fit = 1;
        }
    }
    // Names plus face index give faces that tie on all other fields a fixed order, so the choice
    // between them does not depend on catalogue order.
    rank.tie_key = candidate.normalized_family_name + "|" + candidate.family_name + "|" + candidate.postscript_name +
                   "|" + std::to_string(candidate.face_index);
}

// The leading fields `better_than` compares before any measured one.
auto leading_fields(const ExactFontMatchRank& r) {
    // Must match the `flags` tuple in better_than. A field missing here or listed in another order
    // would let the skipping below drop the face that better_than would choose.
    return std::make_tuple(r.family_mismatch, r.symbol_mismatch, r.missing_cjk_code_page, r.structure_mismatch,
                           r.style_mismatches, r.weight_distance);
}

// True when a candidate of structural rank `rank` cannot beat `best` whatever it measures.
bool cannot_beat(const ExactFontMatchRank& rank, const CandidateSelection& best) {
    // Strictly worse only; a candidate with equal leading fields can still win on its measurements
    // and must go on.
    return best.index >= 0 && leading_fields(best.rank) < leading_fields(rank);
}

}  // namespace

namespace {

using Eligible = std::function<bool(const FontInfo&)>;

// The best-ranked candidate that is not excluded, passes `eligible` and covers the source's text.
// Only candidates sharing the best leading fields (those ranked before any measurement) among the
// covering ones can win, so the glyphs of the others are read only while no better covering
// candidate is known, and only the winners' group is measured; the group is then ranked in
// catalogue order exactly as a full pass would rank it.
CandidateSelection best_candidate(const std::vector<FontInfo>& candidates, const FontInfo& source,
                                  const SourceRankFacts& facts, const CodePointWeights& request,
                                  std::string_view excluded, const Eligible& eligible, const char* reason) {
    struct Entry {
        size_t index;
        ExactFontMatchRank rank;
        bool covers = false;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const FontInfo& candidate = candidates[i];
        // An empty id excludes nothing. The comparison is by physical id, so another catalogue
        // entry with the same id is left out as well.
        if (!excluded.empty() && physical_id_of(candidate) == excluded) continue;
        if (!eligible(candidate)) continue;
        // Needs no glyph data, so each eligible face can be ranked this way before any font is
        // measured.
        entries.push_back({i, structural_rank(candidate, facts)});
    }
    CandidateSelection result;
    if (entries.empty()) return result;
    std::vector<size_t> order(entries.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sorts positions rather than entries, so the last loop can still walk `entries` in catalogue
    // order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return leading_fields(entries[a].rank) < leading_fields(entries[b].rank);
    });
    const Entry* first_covering = nullptr;
    for (size_t k : order) {
        Entry& entry = entries[k];
        // Stops at the first group worse than the one holding a covering face. If none of group A
        // covers the text and one face of group B does, the rest of B is still checked but group C
        // is not. `entries` no longer grows at this point, so the pointer stays valid.
        if (first_covering != nullptr && leading_fields(first_covering->rank) < leading_fields(entry.rank)) break;
        entry.covers = covers_request(candidates[entry.index], request);
        if (entry.covers && first_covering == nullptr) first_covering = &entry;
    }
    if (first_covering == nullptr) return result;
    const auto best_fields = leading_fields(first_covering->rank);
    for (Entry& entry : entries) {
        // Keeps only the covering faces of the winning group; their leading fields are equal, so
        // the measured fields completed next decide.
        if (!entry.covers || leading_fields(entry.rank) != best_fields) continue;
        complete_rank(entry.rank, candidates[entry.index], source, facts);
        if (result.index < 0 || entry.rank.better_than(result.rank)) {
            result.index = static_cast<int32_t>(entry.index);
            result.rank = std::move(entry.rank);
        }
    }
    // The reason names the stage that succeeded and is left unset when nothing was found.
    if (result.index >= 0) result.reason = reason;
    return result;
}

}  // namespace

CandidateSelection select_curated_candidate(const std::vector<FontInfo>& candidates, const FontInfo& source,
                                            std::string_view excluded, const FontInfo* context) {
    // Worked out once and shared by all the stages; only the eligibility test and the reason
    // change between scans.
    const SourceRankFacts facts = source_rank_facts(source);
    const CodePointWeights& points = facts.points;
    const CodePointWeights request = coverage_request(points);
    const auto scan = [&](const Eligible& eligible, const char* reason) {
        return best_candidate(candidates, source, facts, request, excluded, eligible, reason);
    };
    // Text of which scripts the source shows, for the script-context test.
    bool east_asian = false;
    bool other_script = false;
    for (const auto& [cp, weight] : points) {
        const int script = script_class(cp);
        if (script >= 1 && script <= 4) east_asian = true;
        if (script == 0 || (script >= 5 && script <= 9)) other_script = true;
    }
    // The same conditions as in candidate_allowed_by_script_context, without the one for mapped
    // families. They depend on the source alone, so one evaluation serves every candidate; a
    // change to one place belongs in the other too.
    const bool any_face_suits =
        east_asian || !other_script ||
        (!source.source_font_identity.empty() && (source.source_code_page_ranges[0] & kAnyCjkCodePage));
    const auto script_ok = [&](const FontInfo& c) { return any_face_suits || script_context_allows_face(c); };
    const auto gate_ok = [&](const FontInfo& c) { return passes_cjk_code_page_gate(c, source); };
    const auto named_family = [&](std::string_view name, const char* reason) {
        const std::string target = FontAdjuster::canonical_family_key(name);
        // The family must match and both the script test and the code-page gate must pass, so a
        // fixed fallback name does not bypass them.
        return scan([&](const FontInfo& c) { return candidate_policy_key(c) == target && script_ok(c) && gate_ok(c); },
                    reason);
    };

    // 1. The curated mapping of the source family, or an installed metric clone of it.
    if (const auto mapped = mapped_source_family(source)) {
        const std::string target = FontAdjuster::normalize_font_name(*mapped);
        // An explicit mapping outranks the script test and the code-page gate; only exclusion and
        // glyph coverage can still reject the face. The mapped family is tried before its clones.
        auto found = scan([&](const FontInfo& c) { return candidate_policy_key(c) == target; }, "curated_mapping");
        if (found.index >= 0) return found;
        found = scan(
            [&](const FontInfo& c) {
                const auto surrogate = CuratedFontPolicy::metric_surrogate_target(candidate_policy_key(c));
                return surrogate && FontAdjuster::canonical_family_key(*surrogate) == target;
            },
            "curated_mapping_surrogate");
        if (found.index >= 0) return found;
    }
    // 2. The source family itself, installed.
    if (const std::string own = FontAdjuster::canonical_family_key(source.source_font_name); !own.empty()) {
        // Any of the three names may match, and again the script test and the gate are not
        // applied, because the font being asked for is itself installed.
        auto found = scan(
            [&](const FontInfo& c) {
                return own == FontAdjuster::canonical_family_key(c.family_name) ||
                       own == FontAdjuster::canonical_family_key(c.normalized_family_name) ||
                       own == FontAdjuster::canonical_family_key(c.postscript_name);
            },
            "curated_installed_source_family");
        if (found.index >= 0) return found;
    }
    // 3. The face the text continues from: kept for neutral runs, else its structure.
    if (context != nullptr) {
        const std::string context_key = candidate_policy_key(*context);
        // Starts false for an empty text, so a source without characters does not simply inherit
        // the context's family. One character outside classes 9 to 13 also ends the inheritance.
        bool all_neutral = !points.empty();
        for (const auto& [cp, weight] : points) all_neutral = all_neutral && is_neutral_class(script_class(cp));
        if (all_neutral && !context_key.empty()) {
            auto found = scan(
                [&](const FontInfo& c) { return candidate_policy_key(c) == context_key && script_ok(c) && gate_ok(c); },
                "primary_coverage_keep");
            if (found.index >= 0) return found;
        }
        // Reached when the text is not neutral or the context's family could not serve it. A serif
        // context then asks for a safe serif face, which keeps the run similar to the text around
        // it, even ahead of the source's own class in the next stage.
        if (const int32_t context_class = face_structure_class(*context); context_class != kStructureUnclassified) {
            auto found = scan(
                [&](const FontInfo& c) {
                    return word_safe_or_clone(c) && face_structure_class(c) == context_class && script_ok(c) &&
                           gate_ok(c);
                },
                "curated_contextual_structure_coverage");
            if (found.index >= 0) return found;
        }
    }
    // 4. A Word-safe face of the source's structure class.
    const int32_t cls = source_structure_class(source);
    if (cls != kStructureUnclassified) {
        auto found = scan(
            [&](const FontInfo& c) {
                // The same conditions as the contextual scan, but with the source's class; an
                // unclassified source skips the stage because there is nothing to match.
                return word_safe_or_clone(c) && face_structure_class(c) == cls && script_ok(c) && gate_ok(c);
            },
            "curated_safe_class");
        if (found.index >= 0) return found;
    }
    // 5. Mathematical operators.
    for (const auto& [cp, weight] : points) {
        // One such character is enough to try the math family. The loop ends after a single
        // attempt, since further matches would repeat the same scan.
        if ((cp >= 0x2200 && cp <= 0x22FF) || (cp >= 0x27C0 && cp <= 0x27FF)) {
            auto found = named_family("Cambria Math", "curated_math_fallback");
            if (found.index >= 0) return found;
            break;
        }
    }
    // 6. Symbols: the source's own symbol family, else a symbol face.
    for (const auto& [cp, weight] : points) {
        if (script_class(cp) != 9) continue;
        const std::string key = FontAdjuster::symbol_family_key(source.source_font_name);
        // Only a recognized symbol font name starts this loop; other sources go straight to the
        // general symbol family below.
        if (FontAdjuster::is_list_symbol_font(key)) {
            // A same-named symbol face is taken even when it lacks glyphs for the text; an
            // alternate choice, though, never returns the excluded face or one that cannot show
            // the text.
            const bool alternate = !excluded.empty();
            CandidateSelection result;
            for (size_t i = 0; i < candidates.size(); ++i) {
                const FontInfo& c = candidates[i];
                if (FontAdjuster::symbol_family_key(c.family_name) != key) continue;
                if (alternate && physical_id_of(c) == excluded) continue;
                ExactFontMatchRank rank = structural_rank(c, facts);
                // Cheapest test first: a face whose leading fields are already worse than the
                // current best is skipped before its glyphs are read or measured.
                if (cannot_beat(rank, result)) continue;
                // Coverage matters only for an alternate choice. A first choice accepts the
                // source's own symbol family as it is, unlike in best_candidate.
                if (alternate && !covers_request(c, request)) continue;
                complete_rank(rank, c, source, facts);
                if (result.index < 0 || rank.better_than(result.rank)) {
                    result.index = static_cast<int32_t>(i);
                    result.rank = std::move(rank);
                }
            }
            if (result.index >= 0) {
                result.reason = "curated_symbol_source_family";
                return result;
            }
        }
        auto found = named_family("Segoe UI Symbol", "curated_symbol_fallback");
        if (found.index >= 0) return found;
        // Tried once, however many symbols the text holds.
        break;
    }
    // 7. Symbol character sets.
    if (cls == kStructureSymbol) {
        // The order is a preference: the second name is tried only when the first yields no
        // suitable face.
        for (const char* name : {"Symbol", "Wingdings"}) {
            auto found = named_family(name, "curated_symbol_charset_fallback");
            if (found.index >= 0) return found;
        }
    }
    // 8-10. Any Word-safe face, a large-coverage family, any installed face that shows the text.
    auto found = scan([&](const FontInfo& c) { return word_safe_or_clone(c) && script_ok(c) && gate_ok(c); },
                      "curated_safe_list");
    if (found.index >= 0) return found;
    // Drops the safe-list, script and code-page conditions; membership of the family list and
    // glyph coverage are what remain.
    found =
        scan([&](const FontInfo& c) { return CuratedFontPolicy::is_large_coverage_fallback(candidate_policy_key(c)); },
             "curated_large_coverage_fallback");
    if (found.index >= 0) return found;
    // The last resort accepts any face that has a family name and a file path and covers the text.
    // Its result is returned even when empty, so callers have to check the index.
    return scan([](const FontInfo& c) { return !c.family_name.empty() && !c.file_path.empty(); },
                "exact_coverage_local_fallback");
}

}  // namespace font
