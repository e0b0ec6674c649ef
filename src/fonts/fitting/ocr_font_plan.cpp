/*
 * Picks one font face for a recognised document from its language and its code point histogram,
 * then gives recognised lines and blocks sizes at which that face fits the boxes measured on the
 * page. The document plan comes first; the line step writes face names and a size onto the runs;
 * the block step then finds the face again through those runs and pulls the lines towards a common
 * size. Glyph metrics sit in the shared catalogue faces, so they must be loaded for a line before
 * its widths or ink are measured. Searchable PDF output follows its own branch in both sizing
 * steps, fitting width by character spacing. Throughout, a size or extent of 0 means that there is
 * no measure.
 */
#include "fonts/fitting/ocr_font_plan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_data_base.h"
#include "fonts/font_fallback_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using quarnel::base::FontScanner;
using quarnel::utils::Script;

namespace {

// Zero, negative, infinite and NaN values all fail, so one test tells whether a measure exists and
// may be used as a divisor.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The code points of UTF-8 text; none for malformed text.
std::vector<uint32_t> codepoints_of(const std::string& text) {
    std::vector<uint32_t> cps;
    if (text.empty()) return cps;
    try {
        // Each wchar_t becomes one entry, so where wchar_t has 16 bits a character above U+FFFF
        // arrives as two surrogate values.
        for (const wchar_t c : quarnel::utils::StringUtils::utf8_to_wide(text)) cps.push_back(static_cast<uint32_t>(c));
    } catch (const std::exception&) {
        cps.clear();
    }
    return cps;
}

// Code 0 counts as white, so a character without a code point is passed over like a space.
bool is_white(int32_t cp) { return cp == 0 || cp == 9 || cp == 10 || cp == 13 || cp == 32; }

bool is_visible(int32_t cp) { return !is_white(cp) && cp != 0xA0 && cp != 0x200B && cp != 0x3000; }

// A box may start as far as 1 unit before the left or top origin and still count. NaN fails the
// ordered comparisons, and the finite tests reject an infinite right or bottom edge.
bool usable(const Rect& r) {
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f && std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) &&
           std::isfinite(r.bottom);
}

// A line runs vertically only when its box is at least 10 pt on both sides and no wider than
// 0.625 of its height.
bool is_horizontal_by_box(const Rect& box) {
    // Without a usable box there is no evidence for vertical text, so the line is taken as
    // horizontal.
    if (!usable(box)) return true;
    const float w = box.right - box.left;
    const float h = box.bottom - box.top;
    if (w < 10.0f || h < 10.0f) return true;
    // A 50 by 100 box gives 0.5 and runs vertically; a 70 by 100 box gives 0.7 and stays
    // horizontal.
    return w / h > 0.625f;
}

// These empty maps let the lookups below work without null tests. They have static lifetime
// because the accessors return references to them.
const OcrLineExtentMap kNoExtents;
const OcrLineAxisMap kNoAxes;

const OcrLineExtentMap& extents_of(const OcrLineExtentMap* m) { return m != nullptr ? *m : kNoExtents; }
const OcrLineAxisMap& axes_of(const OcrLineAxisMap* m) { return m != nullptr ? *m : kNoAxes; }

struct LanguageRow {
    const char* family;
    fontfallback::Language fallback;
    fontfallback::GenericFamily generic;
};

// Maps a language number to the family to look for first and to the hints for the fallback query.
// Numbers without a case, such as 0 for "nothing detected" and 14, get Arial with no language
// hint. The request for detection, 16, is replaced by its result before the plan looks up its row.
LanguageRow language_row(int32_t language) {
    using fontfallback::GenericFamily;
    using fontfallback::Language;
    switch (language) {
        case 1:
            return {"SimSun", Language::ChineseSimplified, GenericFamily::Serif};
        case 2:
            return {"Microsoft JhengHei", Language::ChineseTraditional, GenericFamily::SansSerif};
        case 3:
        case 6:
            return {"Arial", Language::English, GenericFamily::SansSerif};
        case 4:
            return {"Malgun Gothic", Language::Korean, GenericFamily::SansSerif};
        case 5:
            return {"Meiryo", Language::Japanese, GenericFamily::SansSerif};
        case 7:
            return {"Nirmala UI", Language::Hindi, GenericFamily::SansSerif};
        case 8:
        case 15:
            return {"Arial", Language::Russian, GenericFamily::SansSerif};
        case 9:
            return {"Arial", Language::Arabic, GenericFamily::SansSerif};
        case 10:
            return {"Nirmala UI", Language::Tamil, GenericFamily::SansSerif};
        case 11:
        case 12:
            return {"Nirmala UI", Language::None, GenericFamily::SansSerif};
        case 13:
            return {"Tahoma", Language::Thai, GenericFamily::SansSerif};
        default:
            return {"Arial", Language::None, GenericFamily::SansSerif};
    }
}

FontScanner::CodePointSet code_point_set(const CodepointHistogram& histogram) {
    FontScanner::CodePointSet set;
    for (const auto& [cp, weight] : histogram) set.emplace(cp, weight);
    return set;
}

float coverage_of(const FontInfo& face, const CodepointHistogram& requirements) {
    // With nothing required the face counts as complete, so an empty histogram does not mark a
    // plan as partially covered.
    if (requirements.empty()) return 1.0f;
    return FontScanner::compute_glyph_coverage(face, code_point_set(requirements));
}

// Asks about a single code point through the weighted coverage measure: with one entry in the set,
// anything below 1 means that the glyph is missing.
bool covers(const FontInfo& face, uint32_t cp) {
    FontScanner::CodePointSet one;
    one.emplace(cp, 1.0f);
    return FontScanner::compute_glyph_coverage(face, one) >= 1.0f;
}

void fill_plan_face(OcrDocumentFontPlan& plan, const FontInfo& face, const CodepointHistogram& histogram) {
    // The requirements are worked out before the coverage because compatibility characters that
    // the face can draw through their parts are replaced first. Measured on the raw histogram,
    // such characters would lower the coverage.
    plan.required_codepoints = ocr_font_requirements_for_face(&face, histogram, nullptr);
    plan.coverage = coverage_of(face, plan.required_codepoints);
    plan.family = face.family_name;
    plan.font_key = face.normalized_family_name;
    plan.font_path = face.file_path;
    plan.face_index = face.face_index;
    plan.physical_id = make_resolved_face_id(face).physical_id();
    // A plan counts as resolved exactly when the face has a physical id, since later steps find
    // the face again by that id.
    plan.resolved = !plan.physical_id.empty();
}

bool latin_only_chars(const std::vector<const Char*>& chars) {
    bool letter = false;
    for (const Char* c : chars) {
        if (is_white(c->unicode)) continue;
        // The tests below use the numeric values of Script, so reordering that enum changes which
        // text counts as Latin.
        const auto cls = static_cast<int>(quarnel::utils::classify_codepoint(static_cast<uint32_t>(c->unicode)));
        if (cls == 0) {
            letter = true;
        } else if (cls < 9 || cls > 13) {
            return false;
        }
    }
    return letter;
}

float lh72_of(const FontInfo& face) {
    const float sum = face.ascent + face.descent;
    // The fallback of 72 makes the line height at 72 pt equal to the size itself, a ratio of 1,
    // and keeps later divisions away from zero.
    return positive(sum) ? sum : 72.0f;
}

// Natural advance of the run's characters in `face` at `size` (72 pt advances scaled);
// characters without metrics count nothing.
float natural_width(const TextSpan& span, const FontInfo& face, float size) {
    // The metrics map belongs to a shared face, so it is read under the lock for the whole loop.
    // The mutex is not recursive: a caller must not already hold it.
    std::lock_guard<std::mutex> lock(FontScanner::metrics_mutex_);
    double sum = 0.0;
    for (const Char& c : span.chars) {
        if (c.unicode == 0 || c.unicode == 9 || c.unicode == 10 || c.unicode == 13) continue;
        // A soft hyphen is measured as a hyphen-minus. load_line_metrics requests the same
        // replacement, so the entry looked up here is the one that was asked for.
        const auto it = face.char_metrics.find(static_cast<uint32_t>(c.unicode == 0xAD ? 0x2D : c.unicode));
        if (it != face.char_metrics.end() && std::isfinite(it->second.advance)) sum += it->second.advance;
    }
    // Advances that add up to 360 at 72 pt give 50 at size 10.
    return static_cast<float>(sum * size / 72.0);
}

void load_line_metrics(const TextLine& line, const FontInfo& face) {
    FontScanner::CodePointSet wanted;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (c.unicode > 0) wanted.emplace(static_cast<uint32_t>(c.unicode == 0xAD ? 0x2D : c.unicode), 1.0f);
        }
        // The recognised source text is loaded along with the run's own characters, because the
        // ink measurement prefers the whole source line, which may hold characters that this line
        // lacks.
        for (const uint32_t cp : codepoints_of(span.ocr_text)) {
            if (cp > 0) wanted.emplace(cp == 0xAD ? 0x2D : cp, 1.0f);
        }
    }
    if (!wanted.empty()) FontScanner::load_font_metrics(face, wanted);
}

void set_size(TextSpan& span, float size, bool with_line_height, float line_height) {
    span.style.font_size = size;
    // Scale and spacing go back to neutral with each new size; values fitted to the former size
    // would stretch or squeeze the run at this one.
    span.style.horizontal_scale = 100;
    span.style.char_spacing = 0.0f;
    span.style.spacing_fixed = false;
    if (with_line_height) span.style.line_height = line_height;
}

}  // namespace

// Returns the recognised text that the inked runs of a line agree on, or an empty string when they
// come from different source lines, carry different texts, or one of them has no source line.
std::string common_ocr_source_text(const TextLine& line) {
    uint64_t id = 0;
    const std::string* text = nullptr;
    for (const TextSpan& span : line.spans) {
        const bool inked =
            std::any_of(span.chars.begin(), span.chars.end(), [](const Char& c) { return is_visible(c.unicode); });
        // Runs of white space alone have no say, so a separator without a source line id does not
        // spoil the match.
        if (!inked) continue;
        if (span.ocr_line_id == 0) return {};
        if (id != 0 && span.ocr_line_id != id) return {};
        id = span.ocr_line_id;
        // An inked run without text must still share the id, but it neither supplies nor
        // contradicts the text.
        if (span.ocr_text.empty()) continue;
        if (text != nullptr && *text != span.ocr_text) return {};
        text = &span.ocr_text;
    }
    return text != nullptr ? *text : std::string{};
}

std::u32string compact_ocr_text(std::string_view text) {
    std::u32string out;
    for (const uint32_t cp : codepoints_of(std::string(text))) {
        if (cp == 9 || cp == 10 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x200B || cp == 0x3000) continue;
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

// True when the line shows its source line whole and in order. Both sides are compared without
// spacing characters, so "A B" matches "AB", while a line holding only the first half of its
// source fails.
bool contains_complete_ocr_source_text(const TextLine& line) {
    const std::string source = common_ocr_source_text(line);
    if (source.empty()) return false;
    std::u32string own;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            const int32_t cp = c.unicode;
            // This list has to drop the same spacing characters as compact_ocr_text; a character
            // skipped on one side only would make a complete line look incomplete.
            if (cp <= 0 || cp == 9 || cp == 10 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x200B || cp == 0x3000)
                continue;
            own.push_back(static_cast<char32_t>(cp));
        }
    }
    return own == compact_ocr_text(source);
}

// ---- the document plan ----

int32_t auto_ocr_language(const CodepointHistogram& histogram) {
    // Indexed by language number, so it needs a slot for each number up to 16.
    float weight[17] = {};
    for (const auto& [cp, value] : histogram) {
        // A weight that is zero, negative or not finite counts as one occurrence, so a listed code
        // point still has a say.
        const float w = positive(value) ? value : 1.0f;
        int lang = 0;
        // The explicit ranges come before the classifier because its Indic answer can only yield
        // 7, which would lose the separate numbers 10, 11 and 12.
        if ((cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF)) {
            lang = 14;
        } else if ((cp >= 0x400 && cp <= 0x52F) || (cp >= 0x2DE0 && cp <= 0x2DFF) || (cp >= 0xA640 && cp <= 0xA69F)) {
            lang = 8;
        } else if (cp >= 0x900 && cp <= 0x97F) {
            lang = 7;
        } else if (cp >= 0xB80 && cp <= 0xBFF) {
            lang = 10;
        } else if (cp >= 0xC00 && cp <= 0xC7F) {
            lang = 11;
        } else if (cp >= 0xC80 && cp <= 0xCFF) {
            lang = 12;
        } else {
            switch (quarnel::utils::classify_codepoint(cp)) {
                case Script::Latin:
                    lang = 3;
                    break;
                case Script::Han:
                    lang = 1;
                    break;
                case Script::Kana:
                    lang = 5;
                    break;
                case Script::Hangul:
                    lang = 4;
                    break;
                case Script::Thai:
                    lang = 13;
                    break;
                case Script::Arabic:
                    lang = 9;
                    break;
                case Script::Indic:
                    lang = 7;
                    break;
                default:
                    break;
            }
        }
        // Code points that fit no language, such as digits or punctuation outside the handled
        // scripts, add nothing to the vote.
        if (lang != 0) weight[lang] += w;
    }
    // Han characters also occur in Japanese and Korean text, so any kana or hangul takes over
    // their weight. With Han 60, kana 20 and Latin 70, the merged 80 wins as 5; unmerged, Latin
    // would win. Kana takes the Han weight on a tie with hangul.
    if (weight[5] > 0.0f || weight[4] > 0.0f) {
        const int to = weight[5] >= weight[4] ? 5 : 4;
        weight[to] += weight[1] + weight[2];
        weight[1] = weight[2] = 0.0f;
    }
    // The order settles ties, because only a strictly greater weight replaces the best so far. Han
    // 5 against Latin 5 gives 1, since Latin comes last. With no weight at all the result is 0.
    static constexpr int kPriority[] = {1, 2, 5, 4, 13, 9, 7, 10, 11, 12, 8, 14, 15, 3};
    int best = 0;
    float best_weight = 0.0f;
    for (const int lang : kPriority) {
        if (weight[lang] > best_weight) {
            best = lang;
            best_weight = weight[lang];
        }
    }
    return best;
}

std::string configured_ocr_family(int32_t language) { return language_row(language).family; }

OcrDocumentFontPlan resolve_ocr_document_font_plan(int32_t language, const CodepointHistogram& histogram) {
    OcrDocumentFontPlan plan;
    plan.language = language;
    plan.detected_language = language == 16 ? auto_ocr_language(histogram) : language;
    const LanguageRow row = language_row(plan.detected_language);
    plan.configured_family = configured_ocr_family(plan.detected_language);
    // An installed configured family is kept even when it lacks glyphs; the shortfall is only
    // reported through the reason, and the fallback query is not tried.
    if (const FontInfo* face = catalog_font_for_family(plan.configured_family)) {
        fill_plan_face(plan, *face, histogram);
        if (plan.coverage < 1.0f) plan.reason = "configured_font_partial_coverage";
        return plan;
    }
    fontfallback::FontQuery query;
    query.family = plan.configured_family;
    query.weight = 400;
    query.italic = false;
    query.languages = {row.fallback};
    query.generic_family = row.generic;
    for (const auto& [cp, weight] : histogram) {
        if (cp != 0 && cp != 9 && cp != 10 && cp != 13) query.codepoints.push_back(cp);
    }
    // Sorting makes the query independent of the order in which the histogram is iterated.
    std::sort(query.codepoints.begin(), query.codepoints.end());
    const auto& catalogue = olvan::font::FontDataBase::get_font_info();
    if (const auto answer = fontfallback::ResolveFontFallback(query); answer && !answer->file_path.empty()) {
        // The fallback answer counts only if the catalogue holds the same file and face, because
        // the plan is filled from the catalogue entry.
        const int index = find_font_in_catalog(answer->file_path, answer->face_index);
        if (index >= 0) {
            fill_plan_face(plan, catalogue[static_cast<size_t>(index)], histogram);
            // This reason accompanies a filled plan: it reports the substitution, not a failure,
            // so callers should test resolved rather than an empty reason.
            plan.reason = "configured_font_missing";
            return plan;
        }
    }
    plan.reason = "no_document_font_face";
    return plan;
}

// Rewrites the histogram into what the face itself must supply. A compatibility character that the
// face lacks is swapped for its parts when the face has every part that needs a glyph. For
// example, if the ligature U+FB01 weighs 3 and f weighs 5, then f ends at 8, i gains 3 and the
// ligature disappears. The optional map records each swap.
CodepointHistogram ocr_font_requirements_for_face(const FontInfo* face, const CodepointHistogram& histogram,
                                                  CompatibilitySubstitutions* substitutions) {
    CodepointHistogram result = histogram;
    // Without a face the histogram comes back unchanged and the substitution map is left as it
    // was, not cleared.
    if (face == nullptr) return result;
    if (substitutions != nullptr) substitutions->clear();
    // The loop walks the original histogram and edits only the copy, so erasing an entry cannot
    // disturb the iteration.
    for (const auto& [cp, weight] : histogram) {
        const std::vector<uint32_t> parts = quarnel::utils::unicode_compatibility_decomposition(cp);
        if (parts.empty() || covers(*face, cp)) continue;
        CodepointHistogram needed;
        for (const uint32_t part : parts) {
            // A part that occurs twice in the decomposition collects the weight twice, matching
            // how often it will be drawn. Parts that need no glyph of their own are left out of
            // the requirement.
            if (quarnel::utils::requires_independent_font_glyph(part)) needed[part] += weight;
        }
        // If one needed part is missing too, or no part needs a glyph, the original character
        // stays required and counts against the coverage.
        if (needed.empty() || coverage_of(*face, needed) < 1.0f) continue;
        result.erase(cp);
        for (const auto& [part, w] : needed) result[part] += w;
        // The full decomposition is stored in its order, including the parts that need no glyph,
        // since it is the replacement text.
        if (substitutions != nullptr) (*substitutions)[cp] = parts;
    }
    return result;
}

// Runs the requirement pass only for its substitution map. An id that leads to no face gives an
// empty map, meaning that no character is to be replaced.
CompatibilitySubstitutions resolve_ocr_compatibility_substitutions(std::string_view physical_id,
                                                                   const CodepointHistogram& histogram) {
    CompatibilitySubstitutions substitutions;
    if (const FontInfo* face = FontAdjuster::find_resolved_font_face(physical_id)) {
        ocr_font_requirements_for_face(face, histogram, &substitutions);
    }
    return substitutions;
}

// The result points into the catalogue and stays valid only while that list is left unchanged. A
// name that normalises to nothing finds no face.
const FontInfo* catalog_font_for_family(std::string_view family) {
    const std::string key = FontAdjuster::normalize_font_name(family);
    if (key.empty()) return nullptr;
    const FontInfo* best = nullptr;
    for (const FontInfo& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.normalized_family_name != key) continue;
        if (best == nullptr) {
            best = &face;
            continue;
        }
        // False sorts before true, so an upright regular face beats bold and italic ones. File
        // path and face index settle the rest, which makes the choice independent of catalogue
        // order.
        const auto rank = [](const FontInfo& f) { return std::tie(f.bold, f.italic, f.file_path, f.face_index); };
        if (rank(face) < rank(*best)) best = &face;
    }
    return best;
}

// Finds a face by file and by index within the file, as one font collection can hold several
// faces; -1 means none.
int find_font_in_catalog(const std::string& path, int face_index) {
    const auto& catalogue = olvan::font::FontDataBase::get_font_info();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].file_path == path && catalogue[i].face_index == face_index) return static_cast<int>(i);
    }
    // Plain string comparison goes first because the second pass asks the file system about each
    // candidate. That pass catches one file under two spellings or through a link, and the error
    // code overload keeps an absent file from throwing.
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].face_index != face_index) continue;
        std::error_code ec;
        if (std::filesystem::equivalent(catalogue[i].file_path, path, ec) && !ec) return static_cast<int>(i);
    }
    return -1;
}

std::string ocr_latin_default_family() { return "Arial"; }

const FontInfo* ocr_latin_default_face() { return catalog_font_for_family(ocr_latin_default_family()); }

bool is_latin_only_ocr_span(const TextSpan& span) {
    std::vector<const Char*> chars;
    for (const Char& c : span.chars) chars.push_back(&c);
    return latin_only_chars(chars);
}

bool is_latin_only_ocr_text_line(const TextLine& line) {
    std::vector<const Char*> chars;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) chars.push_back(&c);
    }
    return latin_only_chars(chars);
}

// ---- line sizes ----

float median_positive(std::vector<float> values) {
    std::erase_if(values, [](float v) { return !positive(v); });
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

// Returns an actual sample, without averaging. With (10, 3), (12, 5) and (30, 1) the total is 9
// and the half rounds up to 5; the running sum reaches 3, then 8, so the result is 12. Samples
// with a weight of 0 or less are dropped.
float weighted_median_of(std::vector<std::pair<float, int>> samples, bool positive_only) {
    std::erase_if(samples, [positive_only](const auto& s) {
        return !std::isfinite(s.first) || (positive_only && s.first <= 0.0f) || s.second <= 0;
    });
    if (samples.empty()) return 0.0f;
    std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int64_t total = 0;
    for (const auto& s : samples) total += s.second;
    const int64_t half = (total + 1) / 2;
    int64_t running = 0;
    for (const auto& s : samples) {
        running += s.second;
        if (running >= half) return s.first;
    }
    return samples.back().first;
}

float weighted_median_positive(std::vector<std::pair<float, int>> samples) {
    return weighted_median_of(std::move(samples), true);
}

// Gives the line's extent across its reading direction: the smallest one measured among its source
// lines, or the side of its box when none was measured. The minimum keeps one oversized source
// line from enlarging the text.
float source_line_normal_extent(const TextLine& line, const OcrLineGeometry& geometry) {
    const OcrLineAxisMap& axes = axes_of(geometry.axes);
    const OcrLineExtentMap& extents = extents_of(geometry.normal_extents);
    float result = std::numeric_limits<float>::infinity();
    std::unordered_set<uint64_t> seen;
    for (const TextSpan& span : line.spans) {
        if (span.ocr_line_id == 0 || !seen.insert(span.ocr_line_id).second) continue;
        if (const auto axis = axes.find(span.ocr_line_id); axis != axes.end()) {
            const bool mostly_vertical = std::fabs(axis->second.x) < std::fabs(axis->second.y);
            // The two flags are equal when the directions disagree: a mostly vertical axis on a
            // horizontal line, or the reverse. Such a source line's extent is measured across the
            // wrong direction and is skipped. Source lines without an axis are still used.
            if (mostly_vertical == line.is_horizon) continue;
        }
        if (const auto e = extents.find(span.ocr_line_id); e != extents.end() && positive(e->second)) {
            result = std::min(result, e->second);
        }
    }
    if (std::isfinite(result)) return result;
    if (!usable(line.bbox)) return 0.0f;
    return line.is_horizon ? line.bbox.bottom - line.bbox.top : line.bbox.right - line.bbox.left;
}

float source_textline_representative_ink_extent(const TextLine& line, const OcrLineGeometry& geometry) {
    const OcrLineExtentMap& ink = extents_of(geometry.ink_normal_extents);
    std::vector<float> values;
    std::unordered_set<uint64_t> seen;
    for (const TextSpan& span : line.spans) {
        // Each source line contributes once, however many runs it was split into, so heavily split
        // lines do not outweigh the others in the median.
        if (span.ocr_line_id == 0 || !seen.insert(span.ocr_line_id).second) continue;
        if (const auto e = ink.find(span.ocr_line_id); e != ink.end() && positive(e->second)) {
            values.push_back(e->second);
        }
    }
    return median_positive(std::move(values));
}

// Measures the text as the face draws it at 72 pt: the median glyph height, and the span from the
// highest top to the lowest bottom. Glyphs reaching from 0 to 37 and from -15 to 37 give an ink
// extent of 52. The line's metrics must have been loaded beforehand.
TargetInkMetrics72 target_textline_ink_metrics_72(const TextLine& line, const FontInfo& face) {
    auto measure = [&face](const std::vector<uint32_t>& cps) {
        TargetInkMetrics72 m;
        std::vector<float> heights;
        float top = -std::numeric_limits<float>::infinity();
        float bottom = std::numeric_limits<float>::infinity();
        // The lock lasts for one call of the lambda and is released before a second measurement,
        // which would otherwise deadlock on it.
        std::lock_guard<std::mutex> lock(FontScanner::metrics_mutex_);
        for (uint32_t cp : cps) {
            if (is_white(static_cast<int32_t>(cp)) || cp == 0x3000) continue;
            if (cp == 0xAD) cp = 0x2D;
            const auto it = face.char_metrics.find(cp);
            if (it == face.char_metrics.end() || !positive(it->second.height)) continue;
            heights.push_back(it->second.height);
            if (std::isfinite(it->second.top) && std::isfinite(it->second.bottom)) {
                top = std::max(top, it->second.top);
                bottom = std::min(bottom, it->second.bottom);
            }
        }
        m.median_glyph_height = median_positive(std::move(heights));
        if (std::isfinite(top) && std::isfinite(bottom)) {
            m.ink_extent = std::max(top - bottom, 0.0f);
            m.ink_top = std::max(top, 0.0f);
        }
        return m;
    };
    const std::string source = common_ocr_source_text(line);
    // The ink on the page was measured per source line, so the matching text is the whole source
    // line. The line's own characters serve when there is no common source or when none of its
    // glyphs has a height.
    if (!source.empty()) {
        const TargetInkMetrics72 m = measure(codepoints_of(source));
        if (positive(m.median_glyph_height)) return m;
    }
    std::vector<uint32_t> cps;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (c.unicode > 0) cps.push_back(static_cast<uint32_t>(c.unicode));
        }
    }
    return measure(cps);
}

// Works in three dependent steps: the face decides which names are written and which metrics are
// loaded, and the size is computed from those metrics. Where no face is found the line is left as
// it came.
void adjust_ocr_textline(TextLine& line, OcrOutputKind kind, const OcrDocumentFontPlan& plan,
                         const OcrLineGeometry& geometry, const RecognisedLineRules& rules) {
    // Step A: the face.
    const FontInfo* face = nullptr;
    std::string display;
    std::string key;
    if (kind == OcrOutputKind::searchable_pdf) {
        // This goes by the requested language, not the detected one, so a request for detection
        // takes the default arm.
        switch (plan.language) {
            case 1:
            case 2:
                display = "SimSun";
                break;
            case 4:
                display = "Malgun Gothic";
                break;
            case 5:
                display = "Meiryo";
                break;
            case 13:
                display = "Tahoma";
                break;
            default:
                display = "arial";
                break;
        }
        key = FontAdjuster::normalize_font_name(display);
        face = catalog_font_for_family(display);
        if (face == nullptr && plan.resolved) {
            // The text layer is invisible: any installed face of the plan measures it.
            face = FontAdjuster::find_resolved_font_face(plan.physical_id);
        }
        if (face == nullptr) return;
    } else {
        if (!plan.resolved) return;
        // A line with Latin letters and no other script takes the default Latin face when it is
        // installed; otherwise it uses the plan's face like any other line.
        if (is_latin_only_ocr_text_line(line)) {
            if (const FontInfo* latin = ocr_latin_default_face()) {
                face = latin;
                display = latin->family_name;
                key = latin->normalized_family_name;
            }
        }
        if (face == nullptr) {
            face = FontAdjuster::find_resolved_font_face(plan.physical_id);
            display = plan.family;
            key = plan.font_key;
        }
        if (face == nullptr) return;
    }

    // Step B: names on the runs.
    load_line_metrics(line, *face);
    for (TextSpan& span : line.spans) {
        // Only the names of a frozen Latin run are kept; the size set in step C still reaches it.
        if (rules.keep_frozen_latin_runs && span.font_plan.frozen && !span.chars.empty() &&
            is_latin_only_ocr_span(span))
            continue;
        span.style.font_name = display;
        span.style.source_font_name = key;
        if (kind != OcrOutputKind::searchable_pdf) {
            span.style.installed_family = display;
            span.style.east_asian_font.clear();
            span.style.complex_script_font.clear();
            // Written under the family Word knows the face by (a metric clone under the family it
            // stands for), so that every recognised run names one family.
            if (bind_resolved_font_plan_identity(span, *face)) {
                const std::string family = FontAdjuster::serialized_family_for_face(*face);
                span.style.font_name = family;
                span.style.installed_family = family;
                // The key has to be in normalised form, because ocr_metrics_font compares it with
                // normalized_family_name when it looks for the face again.
                span.style.source_font_name = family == face->family_name ? face->normalized_family_name
                                                                          : FontAdjuster::normalize_font_name(family);
            }
        }
    }

    // Step C: the size.
    const bool horizontal = is_horizontal_by_box(line.bbox);
    if (kind == OcrOutputKind::searchable_pdf) {
        const float w = line.bbox.right - line.bbox.left;
        const float h = line.bbox.bottom - line.bbox.top;
        const float along = horizontal ? w : h;
        float sum = 0.0f;
        {
            std::lock_guard<std::mutex> lock(FontScanner::metrics_mutex_);
            for (const TextSpan& span : line.spans) {
                for (const Char& c : span.chars) {
                    const auto it = face->char_metrics.find(static_cast<uint32_t>(c.unicode));
                    // A character without metrics counts as a full 72 here, so unknown glyphs
                    // lower the size instead of letting the line grow too large.
                    sum += it != face->char_metrics.end() ? it->second.advance : 72.0f;
                }
            }
        }
        // An empty or degenerate line keeps its size: there is nothing to size it by.
        if (!positive(sum) || !positive(along)) return;
        float size = std::max(along / sum * 72.0f, 5.0f);
        float extent = horizontal ? h : w;
        if (size > 10.0f && std::min(w, h) > 10.0f) {
            // Larger text has its box shrunk around its centre line, to 0.6 of its thickness above
            // size 20 and to 0.8 otherwise. The run boxes follow, so that runs and line keep the
            // same edges.
            const float k = size > 20.0f ? 0.6f : 0.8f;
            if (horizontal) {
                const float c = (line.bbox.top + line.bbox.bottom) / 2.0f;
                line.bbox.top = c - h * 0.5f * k;
                line.bbox.bottom = c + h * 0.5f * k;
                for (TextSpan& span : line.spans) {
                    span.bbox.top = line.bbox.top;
                    span.bbox.bottom = line.bbox.bottom;
                }
                extent = line.bbox.bottom - line.bbox.top;
            } else {
                const float c = (line.bbox.left + line.bbox.right) / 2.0f;
                line.bbox.left = c - w * 0.5f * k;
                line.bbox.right = c + w * 0.5f * k;
                for (TextSpan& span : line.spans) {
                    span.bbox.left = line.bbox.left;
                    span.bbox.right = line.bbox.right;
                }
                extent = line.bbox.right - line.bbox.left;
            }
        } else if (horizontal) {
            line.bbox.top -= 1.0f;
            line.bbox.bottom -= 1.0f;
        } else {
            line.bbox.left -= 1.0f;
            line.bbox.right -= 1.0f;
        }
        size = std::min(1.5f * extent, size);
        for (size_t i = 0; i < line.spans.size(); ++i) {
            TextSpan& span = line.spans[i];
            span.style.font_size = size;
            const float natural = natural_width(span, *face, size);
            const size_t count = span.chars.size();
            if (count == 0) continue;  // nothing to space
            float room;
            // A run of one character is measured up to the start of the next run, so the gap
            // between them goes into its spacing. The last run has no successor and uses its own
            // box.
            if (i + 1 < line.spans.size() && count == 1) {
                const TextSpan& next = line.spans[i + 1];
                room = horizontal ? next.bbox.left - span.bbox.left : next.bbox.top - span.bbox.top;
            } else {
                room = horizontal ? span.bbox.right - span.bbox.left : span.bbox.bottom - span.bbox.top;
            }
            // Spreads the difference over all characters: room 50 against a natural 45 gives 1 for
            // each of 5 characters. A negative result tightens a run that is too wide.
            const float spacing = (room - natural) / static_cast<float>(count);
            span.style.char_spacing = std::isfinite(spacing) ? spacing : 0.0f;
        }
        return;
    }

    std::vector<float> sizes;
    for (const TextSpan& span : line.spans) sizes.push_back(span.style.font_size);
    const float median = median_positive(std::move(sizes));
    const float extent = source_line_normal_extent(line, geometry);
    const float lh72 = lh72_of(*face);
    const TargetInkMetrics72 target = target_textline_ink_metrics_72(line, *face);
    const float ink = source_textline_representative_ink_extent(line, geometry);
    // The sizes that the runs arrive with are treated as glyph heights on the page. A median of 9
    // against a glyph height of 54 at 72 pt gives 12.
    float s =
        positive(median) && positive(target.median_glyph_height) ? 72.0f * median / target.median_glyph_height : 0.0f;
    // Measured ink takes precedence over that estimate: ink 10 against a median glyph height of 50
    // gives 14.4.
    const float candidate =
        positive(ink) && positive(target.median_glyph_height) ? 72.0f * ink / target.median_glyph_height : s;
    if (positive(candidate)) {
        // The line's ink must also fit its extent. With extent 12 and an ink extent of 72 at 72 pt
        // the limit is 12, which replaces a candidate of 14.4.
        s = positive(extent) && positive(target.ink_extent) ? std::min(72.0f * extent / target.ink_extent, candidate)
                                                            : candidate;
    }
    // Last resort when no glyph height is known: the whole line height of the face is fitted to
    // the extent, so extent 12 and a line height of 90 give 9.6.
    if (!positive(s) && positive(extent)) s = 72.0f * extent / lh72;
    // The line height prefers the measured extent to the face's own, and does not fall below the
    // size.
    auto line_height = [&](float size) { return std::max(size, positive(extent) ? extent : lh72 * size / 72.0f); };
    // Under this rule the runs keep the median size they came with; the computed size is then used
    // only when there is no median.
    if (rules.keep_line_median && positive(median)) {
        for (TextSpan& span : line.spans) set_size(span, median, rules.line_heights, line_height(median));
        return;
    }
    int visible = 0;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) visible += is_visible(c.unicode) ? 1 : 0;
    }
    const float w = line.bbox.right - line.bbox.left;
    const float h = line.bbox.bottom - line.bbox.top;
    if (horizontal && positive(w) && positive(h) && positive(s) && visible > 0) {
        const float q = h / static_cast<float>(visible);
        // Leaves a line alone when its box is far too tall for one row of its text. A 40 by 60 box
        // with 4 visible characters gives 40 / 15 = 2.67, below 60 / 10 = 6 at size 10, so the
        // incoming sizes stay.
        if (q > 0.0f && w / q < h / s) return;
    }
    if (!positive(s)) return;
    for (TextSpan& span : line.spans) set_size(span, s, rules.line_heights, line_height(s));
}

// Finds the face that the line step recorded on the runs. The first run with a face id decides
// alone, even if the lookup finds nothing; a name that matches no catalogue entry lets the search
// go on to the next run.
const FontInfo* ocr_metrics_font(const TextLine& line) {
    for (const TextSpan& span : line.spans) {
        if (!span.font_plan.face.empty()) return FontAdjuster::find_resolved_font_face(span.font_plan.face);
        if (!span.style.source_font_name.empty()) {
            for (const FontInfo& face : olvan::font::FontDataBase::get_font_info()) {
                if (face.normalized_family_name == span.style.source_font_name) return &face;
            }
        }
    }
    return nullptr;
}

namespace {

// The size at which the face lays out the ink of the line's whole source line as wide as the ink
// measured for it; 0 when the line does not show one whole source line or a measure is missing.
float closing_line_ink_size(const TextLine& line, const FontInfo& face, const OcrLineGeometry& geometry) {
    if (geometry.ink_rects == nullptr || line.spans.empty() || !contains_complete_ocr_source_text(line)) return 0.0f;
    // The first run's size stands for the whole line, and the ink width is taken to grow in
    // proportion to it.
    const float s0 = line.spans.front().style.font_size;
    uint64_t id = 0;
    bool measured = false;
    float ink_left = std::numeric_limits<float>::infinity();
    float ink_right = -std::numeric_limits<float>::infinity();
    float advance = 0.0f;
    for (const TextSpan& span : line.spans) {
        // The copy drops scale and spacing, so the prediction shows the natural layout and the
        // caller's run stays untouched.
        TextSpan copy = span;
        copy.style.horizontal_scale = 100;
        copy.style.char_spacing = 0.0f;
        const FontRendererProfile profile = renderer_profile_for_docx_span(copy, false);
        const DocxTargetRunGeometry g = predict_docx_target_run_geometry(copy, face, all_glyphs, profile);
        const bool inked = std::any_of(span.chars.begin(), span.chars.end(),
                                       [](const Char& c) { return is_visible(c.unicode) && usable(c.box); });
        if (inked) {
            // One inked run from another source line, or one without a predicted ink extent, makes
            // the comparison with that line's ink meaningless, so the result is 0.
            if (span.ocr_line_id == 0 || (id != 0 && span.ocr_line_id != id) || !g.has_ink_extent) return 0.0f;
            id = span.ocr_line_id;
            ink_left = std::min(ink_left, advance + g.ink_left);
            ink_right = std::max(ink_right, advance + g.ink_right);
            measured = true;
        }
        // Runs without ink still move the position, so the ink of later runs lands at its true
        // offset.
        advance += g.width > 0.0f ? g.width : predict_docx_word_compatible_run_width(copy, face, all_glyphs, profile);
    }
    if (!measured || !(ink_right > ink_left)) return 0.0f;
    const auto rect = geometry.ink_rects->find(id);
    if (rect == geometry.ink_rects->end() || !usable(rect->second)) return 0.0f;
    const float width = rect->second.right - rect->second.left;
    // Ink measured at 180 wide against 200 predicted at size 10 gives size 9.
    const float c = width * s0 / (ink_right - ink_left);
    return positive(width) && positive(s0) && positive(c) ? c : 0.0f;
}

}  // namespace

// Brings the lines of one block to a common size and recomputes their character spacing. It reads
// the sizes that the runs already carry, so the line step has to come first.
void unify_ocr_block_fontsize(std::vector<TextLine>& lines, OcrOutputKind kind, const OcrLineGeometry& geometry,
                              float size_tolerance, const OcrBlockContainerBounds* bounds,
                              const LineFittingPhases* phases) {
    if (kind == OcrOutputKind::searchable_pdf) {
        if (lines.size() < 2) return;
        std::vector<std::pair<float, int>> records;
        for (const TextLine& line : lines) {
            int chars = 0;
            for (const TextSpan& span : line.spans) chars += static_cast<int>(span.chars.size());
            if (!line.spans.empty() && chars > 0) records.emplace_back(line.spans.front().style.font_size, chars);
        }
        if (records.size() < 2) return;
        int64_t total = 0;
        for (const auto& r : records) total += r.second;
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        int64_t running = 0;
        float m = records.back().first;
        for (const auto& r : records) {
            running += r.second;
            // Half of the total rounds down here, unlike in weighted_median_of. Sizes 10 with 2
            // characters and 12 with 3 give a half of 2 and so size 10, where rounding up would
            // give 12.
            if (running >= total / 2) {
                m = r.first;
                break;
            }
        }
        for (TextLine& line : lines) {
            if (line.spans.empty()) continue;
            const float s0 = line.spans.front().style.font_size;
            // Only lines near the common size are pulled to it. With a tolerance of 0.2 and size
            // 10, a line at 11 changes, while a heading at 16 keeps its size and spacing.
            if (s0 == m || std::fabs(s0 - m) > size_tolerance * m) continue;
            const FontInfo* face = ocr_metrics_font(line);
            const bool horizontal = is_horizontal_by_box(line.bbox);
            for (size_t i = 0; i < line.spans.size(); ++i) {
                TextSpan& span = line.spans[i];
                span.style.font_size = m;
                // Without a face the run takes the new size but keeps its old spacing, as its
                // natural width cannot be measured.
                if (face == nullptr || span.chars.empty()) continue;
                const float natural = natural_width(span, *face, m);
                const float room = horizontal ? span.bbox.right - span.bbox.left : span.bbox.bottom - span.bbox.top;
                const float spacing = (room - natural) / static_cast<float>(span.chars.size());
                if (std::isfinite(spacing)) span.style.char_spacing = spacing;
            }
        }
        return;
    }

    // Holds the measures of one line between the two passes, because the common size is known only
    // after the last line. The pointer refers to the caller's vector, which must not be resized
    // meanwhile.
    struct Record {
        TextLine* line = nullptr;
        const FontInfo* face = nullptr;
        float normal_extent = 0.0f;
        float predicted_width = 0.0f;
        float first_size = 0.0f;
        float box_width = 0.0f;
        int spacing_slots = 0;
        bool width_fit = false;
        bool horizontal = true;
    };
    std::vector<Record> records;
    std::vector<std::pair<float, int>> size_samples;
    std::vector<std::pair<float, int>> width_candidates;
    // Lines whose own runs lead to no face borrow the one found for the block's first line.
    const FontInfo* block_face = lines.empty() ? nullptr : ocr_metrics_font(lines.front());
    float widest = 0.0f;
    for (TextLine& line : lines) {
        if (line.spans.empty()) continue;
        Record r;
        r.line = &line;
        r.face = ocr_metrics_font(line);
        if (r.face == nullptr) r.face = block_face;
        r.first_size = line.spans.front().style.font_size;
        r.normal_extent = source_line_normal_extent(line, geometry);
        r.horizontal = line.is_horizon;
        std::vector<Rect> boxes;
        int n = 0;
        int k = 0;
        int32_t last = 0;
        bool tab = false;
        for (const TextSpan& span : line.spans) {
            if (span.is_tab || span.tab_count > 0) tab = true;
            for (const Char& c : span.chars) {
                // A tab leaves a gap that glyph advances cannot explain, so such a line takes no
                // part in the width fit.
                if (c.unicode == 9 || c.aux_tail_flag) tab = true;
                if (c.unicode == 0 || c.unicode == 9 || c.unicode == 10 || c.unicode == 13) continue;
                ++n;
                if (usable(c.box)) boxes.push_back(c.box);
                if (is_visible(c.unicode)) {
                    ++k;
                    last = c.unicode;
                }
            }
        }
        // With the boxes ordered by top edge, one sweep is enough to find a second row.
        std::stable_sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) {
            return a.top != b.top ? a.top < b.top : a.bottom < b.bottom;
        });
        bool single_row = true;
        float lowest = -std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box that starts at or below the lowest bottom so far opens a new row. Boxes
            // spanning 0 to 10, 2 to 9 and 12 to 20 make two rows. A line without usable boxes
            // still counts as one row.
            if (i > 0 && !(boxes[i].top < lowest)) {
                single_row = false;
                break;
            }
            lowest = std::max(lowest, boxes[i].bottom);
        }
        const float w = usable(line.bbox) ? line.bbox.right - line.bbox.left : 0.0f;
        // A closing line ends in punctuation and is narrower than some earlier line. The widest
        // width covers only the lines before this one, so the first line of a block is not a
        // closing line.
        const bool closing = last != 0 &&
                             quarnel::utils::classify_codepoint(static_cast<uint32_t>(last)) == Script::Punctuation &&
                             positive(w) && positive(widest) && w < widest;
        if (positive(r.first_size) && single_row && k > 0) size_samples.emplace_back(r.first_size, k);
        if (r.face != nullptr && !tab && single_row && r.horizontal && positive(w) && positive(r.first_size) &&
            n >= 2) {
            load_line_metrics(line, *r.face);
            float predicted = 0.0f;
            for (const TextSpan& span : line.spans) predicted += natural_width(span, *r.face, span.style.font_size);
            if (positive(predicted)) {
                r.predicted_width = predicted;
                r.box_width = w;
                // Spacing goes between characters, so n characters have n - 1 gaps unless the
                // phases object counts them differently.
                r.spacing_slots = phases != nullptr ? phases->recognised_spacing_slots(n) : n - 1;
                r.width_fit = !closing;
                // A paragraph's short closing line says nothing about the size its box asks for,
                // unless it shows its whole source line: then the ink measured for that line
                // against the ink the face would lay out tells the size.
                if (!closing) {
                    // Scales the line's size to fill its box: size 10, box width 190 and predicted
                    // width 200 give 9.5, weighted by the line's characters.
                    width_candidates.emplace_back(r.first_size * w / predicted, n);
                } else if (const float c = closing_line_ink_size(line, *r.face, geometry); positive(c)) {
                    width_candidates.emplace_back(c, n);
                }
            }
        }
        records.push_back(r);
        // Updated only after the closing test above, which compares a line with its predecessors.
        if (positive(w)) widest = std::max(widest, w);
    }
    const float a = weighted_median_positive(size_samples);
    const float b = weighted_median_positive(width_candidates);
    // The smaller median wins, so a block whose boxes ask for 9.8 is not set at a current size of
    // 10.5. If one of them is missing, the other decides.
    float h = positive(a) && positive(b) ? std::min(a, b) : (positive(a) ? a : (positive(b) ? b : 0.0f));
    if (bounds != nullptr && positive(h)) {
        float cap = 0.0f;
        // Keeps the smallest positive limit; a cap of 0 means that no limit has been found yet.
        auto lower = [&cap](float c) {
            if (positive(c) && (cap <= 0.0f || c < cap)) cap = c;
        };
        if (bounds->width > 0.0f) {
            for (const Record& r : records) {
                if (positive(r.predicted_width) && positive(r.first_size) && r.horizontal && r.width_fit &&
                    positive(r.box_width)) {
                    // A line may grow beyond its own box up to the container width. Size 10, box
                    // 190, container 200 and predicted width 210 limit the block to about 9.52.
                    lower(r.first_size * std::max(r.box_width, bounds->width) / r.predicted_width);
                }
            }
        }
        if (bounds->height > 0.0f && !records.empty()) {
            // Shares the container height equally among the records. A height of 120 over 10 lines
            // leaves 12 each, and a face with a line height of 90 at 72 pt then limits the size to
            // 9.6.
            const float m = bounds->height / static_cast<float>(records.size()) * 72.0f;
            for (const Record& r : records) {
                if (r.face != nullptr) lower(m / lh72_of(*r.face));
            }
        }
        if (cap > 0.0f) h = std::min(h, cap);
    }
    // The phases object adjusts the size after the caps, so its answer is final.
    if (phases != nullptr && positive(h)) h = phases->recognised_block_size(h);
    for (const Record& r : records) {
        // Without a common size the runs keep their own sizes, and the first run's size serves
        // only for the line height.
        const float size = positive(h) ? h : r.first_size;
        const float lh = r.face != nullptr ? size * lh72_of(*r.face) / 72.0f : 0.0f;
        float spacing = 0.0f;
        if (positive(h) && r.width_fit && r.spacing_slots > 0 && positive(r.first_size) &&
            positive(r.predicted_width)) {
            // The width predicted at the old size is rescaled to the new one. Box 200 and a width
            // of 190 at an unchanged size leave 10, or 0.5 for each of 20 gaps. Text that is too
            // wide gets no negative spacing, and closing lines stay at 0.
            const float room = r.box_width - r.predicted_width * h / r.first_size;
            if (room > 0.0f) spacing = room / static_cast<float>(r.spacing_slots);
        }
        for (TextSpan& span : r.line->spans) {
            if (positive(h)) span.style.font_size = h;
            // Written even when no common size was found, which clears spacing left from an
            // earlier step.
            span.style.char_spacing = spacing;
            span.style.spacing_fixed = false;
            // Called last for each run, once size and spacing are in place, so that the phases
            // object works on the final values.
            if (phases != nullptr) phases->after_recognised_block_size(span, r.normal_extent, lh);
        }
    }
}

}  // namespace font
