/*
 * Picks an installed catalogue face for a source font record and copies it into the record, and
 * marks raised small spans of a line as superscripts. A request tries the face its source font is
 * bound to, then an earlier choice for an equal request, then the curated selection; what it finds
 * is remembered in caches that copies of an adjuster share until one of them asks to change them.
 * Faces are passed around as indices or pointers into the live catalogue, so stored ones are
 * checked again before use. Lookups by physical id and by family keep separate caches, per thread
 * and process-wide.
 */
#include "fonts/fitting/font_adjuster.h"

#include "fonts/fitting/curated_candidate.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "model/text_object.h"
#include "utils/script_classifier.h"

namespace font {
namespace {

using olvan::common::FontInfo;
using olvan::common::FontLanguage;

const std::vector<FontInfo>& catalogue() { return olvan::font::FontDataBase::get_instance().font_infos; }

// Catalogue faces are shared by every thread, and their metric maps are filled lazily under the
// scanner's lock; copying one takes that lock.
void apply_face(FontInfo& font, const FontInfo& face) {
    // A record that is itself the catalogue face needs no copy, and leaving here also avoids
    // taking the lock.
    if (&font == &face) return;
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    font.attribute_copy(face);
}

// Whether `face` is not the face `request` names: the request names no family, the face is of
// another family, or it is drawn in another style than the request's.
bool is_substitute_face(const FontInfo& request, const FontInfo& face) {
    // The recorded source name is preferred; the name inside the source identity serves only when
    // that one is empty.
    std::string name = request.source_font_name;
    if (name.empty()) name = FontAdjuster::source_family_name(request.source_font_identity);
    const std::string wanted = FontAdjuster::canonical_family_key(name);
    if (wanted.empty()) return true;
    const bool same_family = wanted == FontAdjuster::canonical_family_key(face.family_name) ||
                             wanted == FontAdjuster::canonical_family_key(face.normalized_family_name) ||
                             wanted == FontAdjuster::canonical_family_key(face.postscript_name);
    return !same_family || face.bold != request.bold || face.italic != request.italic;
}

// Loads the face's metrics for the text, then copies the face into the record and marks
// whether it stands in for another face.
void load_and_apply(FontInfo& font, const FontInfo& face, const CodePointWeights& points) {
    // Metrics are loaded before the copy so that the record receives them too; the substitute test
    // also comes first, because it reads the style the record asked for and the copy replaces the
    // record's face part.
    if (!points.empty()) quarnel::base::FontScanner::load_font_metrics(face, points);
    const bool substitute = is_substitute_face(font, face);
    apply_face(font, face);
    font.substitute = substitute;
}

bool covers(const FontInfo& face, const CodePointWeights& points) { return has_exact_glyph_coverage(face, points); }

// Whether `face` can stand in for `font`, whose text is `points`: it suits the text's script,
// has a glyph for it and (with `gate`) declares a CJK source's code page.
bool usable_face(const FontInfo& face, const FontInfo& font, const CodePointWeights& points, bool gate) {
    return candidate_allowed_by_script_context(face, font, candidate_matches_curated_source_mapping(face, font),
                                               points) &&
           (!gate || passes_cjk_code_page_gate(face, font)) && covers(face, points);
}

// Both sides ascend: the map by its ordering, the vector because it was filled from such a map.
// Equal sizes are checked first, so the iterator cannot run past the end. Weights are ignored,
// since only which characters appear matters here.
bool same_code_points(const std::vector<uint32_t>& kept, const std::map<uint32_t, float>& points) {
    if (kept.size() != points.size()) return false;
    auto it = kept.begin();
    for (const auto& entry : points) {
        if (*it++ != entry.first) return false;
    }
    return true;
}

// The length makes a field self-delimiting: "a|b" becomes "3:a|b", so a separator inside a font
// name cannot make two different requests produce the same key.
void append_length_prefixed(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Hexadecimal floating-point text is exact, so values that differ only in their last bit still
// give different keys, which a rounded decimal would merge.
void append_hexfloat(std::string& out, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%a", value);
    out += buffer;
}

// The comma after each number keeps lists apart: 1 and 23 give "1,23,", while 12 and 3 give
// "12,3,".
template <typename Array>
void append_list(std::string& out, const Array& values) {
    for (const auto v : values) {
        out += std::to_string(v);
        out += ',';
    }
}

}  // namespace

FontLanguage FontAdjuster::detect_language(const std::unordered_map<uint32_t, float>& histogram) const {
    // Totals indexed by language value: 0 ideographs, 2 Latin, 3 Hangul, 4 kana, 6 Thai.
    float totals[7] = {};
    // Slots 1 and 5 of the totals stay zero, as no range below maps to them.
    for (const auto& [cp, weight] : histogram) {
        const auto script = static_cast<int>(quarnel::utils::classify_codepoint(cp));
        if (script >= 9 && script <= 13) continue;  // symbols, punctuation, digits, marks, other
        int language = -1;
        if (cp >= 0x20 && cp <= 0xFF)
            language = 2;
        else if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF))
            language = 0;
        else if (cp >= 0x3040 && cp <= 0x30FF)
            language = 4;
        else if (cp >= 0xAC00 && cp <= 0xD7AF)
            language = 3;
        else if (cp >= 0x0E00 && cp <= 0x0E7F)
            language = 6;
        // Letters outside the ranges above, Cyrillic for instance, count for no language; text
        // made of them alone ends up as Latin.
        if (language < 0) continue;
        // An entry with a zero or negative weight still counts as one character, so a histogram
        // without usable weights can be judged.
        totals[language] += weight > 0.0f ? weight : 1.0f;
    }
    int best = -1;
    for (int language = 0; language < 7; ++language) {
        // The strict comparison keeps the lower index on a tie.
        if (totals[language] > 0.0f && (best < 0 || totals[language] > totals[best])) best = language;
    }
    if (best < 0) return olvan::common::kFontLanguageLatin;
    // Japanese text mixes kana with many ideographs, so ideographs winning is not enough for
    // Chinese. With 10 of kana, 40 of ideographs gives 40 < 50 and Japanese; 50 gives 50 < 50,
    // which is false, and stays Chinese.
    if (best == 0 && totals[4] > 0.0f && totals[0] < 5.0f * totals[4]) return olvan::common::kFontLanguageJapanese;
    return static_cast<FontLanguage>(best);
}

FontLanguage FontAdjuster::detect_language(const std::unordered_map<uint32_t, float>& histogram,
                                           const FontInfo& font) const {
    const FontLanguage language = detect_language(histogram);
    if (language != olvan::common::kFontLanguageSimplifiedChinese) return language;
    // A record with a source identity is judged by the source program's code pages, since its own
    // ranges may already be those of a replacement face.
    const uint32_t word =
        font.source_font_identity.empty() ? font.code_page_ranges[0] : font.source_code_page_ranges[0];
    // Both bits set, as in 0x00140000, leaves the language Simplified; so does neither.
    return (word & 0x00100000u) && !(word & 0x00040000u) ? olvan::common::kFontLanguageTraditionalChinese : language;
}

// Two forms of key exist. A font whose source panose, Unicode and code-page words are all zero is
// known by name and style alone; otherwise the key holds the family, style, weight and width, so
// different subsets of one face share a binding. An empty result means the record is not bound at
// all.
std::string FontAdjuster::source_face_key(const FontInfo& font) {
    if (font.source_font_identity.empty()) return {};
    // The letters of TeX's maths italic are bound apart from its leader dots and signs: the two
    // take different faces.
    const std::string letters = shows_math_italic_letters(font) ? "|math" : "";
    bool program_data = false;
    for (auto b : font.source_panose) program_data = program_data || b != 0;
    for (auto w : font.source_unicode_ranges) program_data = program_data || w != 0;
    for (auto w : font.source_code_page_ranges) program_data = program_data || w != 0;
    if (!program_data) {
        // Records of one font drawn in another style (a fill-and-stroke bold, a slanted italic)
        // keep a binding of their own: the face of the plain records would lose their style.
        return "pdf-font-name:" + (font.source_font_name.empty() ? font.source_font_identity : font.source_font_name) +
               (font.source_bold ? "|b1" : "|b0") + (font.source_italic ? "|i1" : "|i0") + letters;
    }
    // The six characters of "|name:" are skipped. A bold font with identity
    // "pdf-font-object:7|name:Foo", weight 700 and width 5 gets "foo|b1|i0|w700|x5", so the object
    // number does not split the binding.
    const std::string& identity = font.source_font_identity;
    const size_t name_at = identity.find("|name:");
    const std::string family = extract_font_family(
        normalize_font_name(name_at == std::string::npos ? identity : identity.substr(name_at + 6)));
    if (family.empty()) return {};
    return family + (font.source_bold ? "|b1" : "|b0") + (font.source_italic ? "|i1" : "|i0") + "|w" +
           std::to_string(font.source_weight_class) + "|x" + std::to_string(font.source_width_class) + letters;
}

// Copy on write: caches shared with another adjuster are cloned before they are handed out. Code
// that changes them must go through this call, as writing through `caches_` directly would also
// change the other adjuster's entries.
FontAdjuster::Caches& FontAdjuster::own_caches() {
    if (!caches_)
        caches_ = std::make_shared<Caches>();
    else if (caches_.use_count() > 1)
        caches_ = std::make_shared<Caches>(*caches_);
    return *caches_;
}

// Adds the record's code points to the binding, then decides whether the binding moves. The first
// face is taken as it is; a later, different one replaces it only if it covers everything gathered
// so far. If face 3 was bound for "A" and face 7 is now chosen for "B", the binding moves to 7
// only when 7 has both glyphs.
void FontAdjuster::record_binding(int32_t index, const std::string& key, const FontInfo& font) {
    if (index < 0 || key.empty()) return;
    SourceFaceBinding& binding = own_caches().face_bindings[key];
    // This runs before the early returns, so the gathered text grows even when the face stays the
    // same.
    for (const auto& [cp, weight] : source_code_points(font)) binding.code_points.emplace(cp, weight);
    if (binding.face_index == index) return;
    if (binding.face_index < 0) {
        binding.face_index = index;
        return;
    }
    const auto& fonts = catalogue();
    if (static_cast<size_t>(index) >= fonts.size()) return;
    const std::map<uint32_t, float> points(binding.code_points.begin(), binding.code_points.end());
    if (covers(fonts[static_cast<size_t>(index)], points)) {
        binding.face_index = index;
        // Records already given the old face are not touched here; the flag lets the collector
        // choose again for them. Stored uses of the old face stop matching, because they carry its
        // index.
        bindings_revised_ = true;
    }
}

// The fields follow a fixed order. A fact that the choice reads but the key lacks would let one
// request receive the face chosen for another, so a new input to the selection belongs here as
// well.
std::string FontAdjuster::make_selection_cache_key(const FontInfo& font, const FontInfo* context) {
    std::string key = "curated-v2|";
    // The current target profile is part of the key, so a choice made under one profile is not
    // reused under a profile with another id.
    append_length_prefixed(key, WordTargetProfileRegistry::current().id());
    key += '|';
    append_length_prefixed(key, font.source_font_identity);
    key += '|';
    append_length_prefixed(key, font.source_font_name);
    key += '|';
    for (bool flag : {font.bold, font.italic, font.symbolic, font.fixed_pitch}) key += flag ? '1' : '0';
    key += '|';
    key += std::to_string(static_cast<int>(font.language)) + "|" + std::to_string(font.weight_class) + "|" +
           std::to_string(font.width_class) + "|" + std::to_string(font.horizontal_scale) + "|";
    append_hexfloat(key, font.font_size);
    key += '|';
    append_list(key, font.panose);
    key += '|';
    append_list(key, font.unicode_ranges);
    key += '|';
    append_list(key, font.code_page_ranges);
    key += '|';
    for (bool flag : {font.source_bold, font.source_italic, font.source_symbolic, font.source_serif, font.source_script,
                      font.source_nonsymbolic, font.source_fixed_pitch}) {
        key += flag ? '1' : '0';
    }
    key += '|';
    key += std::to_string(font.source_weight_class) + "|" + std::to_string(font.source_width_class) + "|";
    append_list(key, font.source_panose);
    key += '|';
    append_list(key, font.source_unicode_ranges);
    key += '|';
    append_list(key, font.source_code_page_ranges);
    key += '|';
    const CodePointWeights points = source_code_points(font);
    key += std::to_string(points.size()) + "|";
    // Weights are left out: the same characters in other amounts give the same key.
    for (const auto& [cp, weight] : points) key += std::to_string(cp) + ",";
    key += '|';
    key += std::to_string(points.size()) + "|";
    for (const auto& [cp, weight] : points) {
        key += std::to_string(cp) + ":";
        append_hexfloat(key, pdf_source_nominal_advance_72(cp, font));
        key += '|';
        const auto metrics = font.char_metrics.find(cp);
        // A code point without metrics contributes a line height of zero instead of being skipped,
        // which keeps the number of fields per code point constant.
        append_hexfloat(key, metrics == font.char_metrics.end() ? 0.0 : metrics->second.line_height);
        key += '|';
    }
    // The reference face enters by its physical id, policy key and structure class, so the same
    // font next to another reference is chosen afresh.
    if (context != nullptr) {
        append_length_prefixed(key, make_resolved_face_id(*context).physical_id());
        key += '|';
        append_length_prefixed(key, candidate_policy_key(*context));
        key += '|';
        key += std::to_string(face_structure_class(*context));
    } else {
        key += "no-context";
    }
    return key;
}

// The caller must have checked `index` against the catalogue. Address, size and generation
// together reveal a replaced or rebuilt catalogue, and the face's path and file index confirm the
// entry itself. The code points come last because collecting them is the costly part, and the
// chain stops at the first difference.
bool FontAdjuster::same_bound_use(const BoundUse& use, const std::vector<FontInfo>& fonts, int32_t index,
                                  const FontInfo& font) {
    const FontInfo& face = fonts[static_cast<size_t>(index)];
    return use.face_index == index && use.catalogue == fonts.data() && use.catalogue_size == fonts.size() &&
           use.generation == olvan::font::FontDataBase::get_instance().generation() &&
           use.face_file_index == face.face_index && use.face_path == face.file_path && use.bold == font.bold &&
           use.italic == font.italic && use.language == font.language &&
           use.code_pages == font.source_code_page_ranges[0] && use.name == font.source_font_name &&
           use.identity == font.source_font_identity && same_code_points(use.code_points, source_code_points(font));
}

// Goes from the cheapest answer to the dearest: a stored use of the bound face, the bound face
// tested anew, a cached choice for an equal request, and the full selection. Each of the later
// three loads metrics for the text before the face is copied.
void FontAdjuster::select_replacement(FontInfo& font, const FontInfo* context) {
    const auto& fonts = catalogue();
    if (fonts.empty()) return;
    const std::string key = source_face_key(font);
    // A source font keeps the face its earlier records were bound to while that face shows the
    // text and suits its script.
    std::optional<CodePointWeights> bound_points;
    if (!key.empty()) {
        // Taken through `own_caches` because the code below may add uses and code points; the
        // references into the maps stay good as long as the caches are not cloned in between.
        Caches& caches = own_caches();
        const auto bound = caches.face_bindings.find(key);
        if (bound != caches.face_bindings.end() && bound->second.face_index >= 0 &&
            static_cast<size_t>(bound->second.face_index) < fonts.size()) {
            const int32_t index = bound->second.face_index;
            const FontInfo& face = fonts[static_cast<size_t>(index)];
            std::vector<BoundUse>& uses = caches.bound_uses[key];
            for (const BoundUse& use : uses) {
                if (!same_bound_use(use, fonts, index, font)) continue;
                // The binding holds these code points and the face their metrics already.
                apply_face(font, face);
                font.substitute = use.substitute;
                return;
            }
            const CodePointWeights& points = bound_points.emplace(source_code_points(font));
            // The bound face may have been chosen for another record of this font, so it is tested
            // in full for this text, including the code-page gate.
            if (usable_face(face, font, points, true)) {
                // The record's facts are stored before `load_and_apply` alters the record. Taken
                // afterwards they could describe the face instead of the request, and the next
                // equal record would not match.
                BoundUse use;
                use.face_index = index;
                use.catalogue = fonts.data();
                use.catalogue_size = fonts.size();
                use.generation = olvan::font::FontDataBase::get_instance().generation();
                use.face_path = face.file_path;
                use.face_file_index = face.face_index;
                use.name = font.source_font_name;
                use.identity = font.source_font_identity;
                use.code_pages = font.source_code_page_ranges[0];
                use.language = font.language;
                use.bold = font.bold;
                use.italic = font.italic;
                use.code_points.reserve(points.size());
                for (const auto& [cp, weight] : points) use.code_points.push_back(cp);
                // The binding must know this text too, so that a later move to another face also
                // has to cover it.
                for (const auto& [cp, weight] : points) bound->second.code_points.emplace(cp, weight);
                load_and_apply(font, face, points);
                // This is the result of the call above, so it can only be read now.
                use.substitute = font.substitute;
                // A few records share a key (the styles of one family); a record's code points
                // grow, and its older uses are not asked for again.
                constexpr size_t kUsesPerKey = 8;
                // The oldest use goes first: with eight stored, a ninth pushes out the one at the
                // front.
                if (uses.size() >= kUsesPerKey) uses.erase(uses.begin());
                uses.push_back(std::move(use));
                return;
            }
        }
    }
    // The points are moved out of the optional when the bound face was tested and refused, which
    // saves collecting them a second time.
    const CodePointWeights points = bound_points ? std::move(*bound_points) : source_code_points(font);
    // The same request (and context) chosen before.
    const std::string selection_key = make_selection_cache_key(font, context);
    const auto& selection = own_caches().selection;
    if (const auto cached = selection.find(selection_key);
        cached != selection.end() && cached->second >= 0 && static_cast<size_t>(cached->second) < fonts.size()) {
        const int32_t index = cached->second;
        const FontInfo& face = fonts[static_cast<size_t>(index)];
        // The index may date from an earlier catalogue, so the face is tested again; one that
        // fails falls through to a new selection, which overwrites the entry.
        if (usable_face(face, font, points, false)) {
            record_binding(index, key, font);
            load_and_apply(font, face, points);
            return;
        }
    }
    const CandidateSelection chosen = select_curated_candidate(fonts, font, {}, context);
    // With no choice the record stays as it was and nothing is cached, so an equal request later
    // runs the selection again.
    if (chosen.index < 0 || static_cast<size_t>(chosen.index) >= fonts.size()) return;
    // The binding is recorded while the record still describes its request.
    record_binding(chosen.index, key, font);
    load_and_apply(font, fonts[static_cast<size_t>(chosen.index)], points);
    // Stored under the key built before the face was copied in; a key built from the changed
    // record would not be the one the next equal request looks up.
    own_caches().selection[selection_key] = chosen.index;
}

void FontAdjuster::adjust_font(FontInfo& record, const FontInfo* reference) { select_replacement(record, reference); }

// The result points into the catalogue and is good only while that vector is unchanged. An id that
// matches nothing is not remembered, so each such call walks the whole catalogue.
const olvan::common::FontInfo* FontAdjuster::find_resolved_font_face(std::string_view physical_id) {
    if (physical_id.empty()) return nullptr;
    const auto& fonts = olvan::font::FontDataBase::get_font_info();
    // Looked up by the id itself (no key copied); the catalogue entry is checked again, the
    // catalogue may have changed since.
    struct IdHash {
        using is_transparent = void;
        // The standard guarantees that a string and a view of equal text hash alike, so a view
        // finds an entry stored under a string.
        std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
    };
    thread_local std::unordered_map<std::string, size_t, IdHash, std::equal_to<>> cache;
    auto it = cache.find(physical_id);
    if (it != cache.end() && it->second < fonts.size() && has_physical_face_id(fonts[it->second], physical_id)) {
        return &fonts[it->second];
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (has_physical_face_id(fonts[i], physical_id)) {
            // The scan inserts nothing into the map, so the iterator from the lookup is still good
            // and a stale entry can be corrected in place.
            if (it != cache.end()) {
                it->second = i;
            } else {
                cache.emplace(std::string(physical_id), i);
            }
            return &fonts[i];
        }
    }
    if (it != cache.end()) cache.erase(it);
    return nullptr;
}

namespace {

// The face of `candidates` (catalogue indices) in the wanted style, else the first.
const FontInfo* closest_style(const std::vector<FontInfo>& fonts, const std::vector<size_t>& candidates, bool bold,
                              bool italic) {
    const FontInfo* first = nullptr;
    for (size_t i : candidates) {
        if (i >= fonts.size()) continue;
        const FontInfo& face = fonts[i];
        // An exact style match ends the search; otherwise the earliest candidate in range is
        // returned, so catalogue order decides.
        if (face.bold == bold && face.italic == italic) return &face;
        if (first == nullptr) first = &face;
    }
    return first;
}

// Catalogue faces by their own family key and by the key of the family Word output writes for
// them, in catalogue order; built once per catalogue and shared by every thread.
class FamilyIndex {
public:
    // Rebuilds the index when needed, then searches it, all under the mutex, so no thread reads
    // the maps while another refills them. The returned pointer leads into the catalogue, not the
    // index.
    const FontInfo* find(const std::string& key, bool bold, bool italic) {
        if (key.empty()) return nullptr;
        const auto& fonts = catalogue();
        const uint64_t generation = olvan::font::FontDataBase::get_instance().generation();
        std::lock_guard<std::mutex> lock(mutex_);
        if (fonts.data() != built_for_ || fonts.size() != built_size_ || generation != built_generation_) {
            rebuild(fonts);
            built_generation_ = generation;
        }
        // A face's own family goes first: with both Arial and Liberation Sans installed, "arial"
        // gives Arial even if only the clone has the wanted style.
        for (const auto* map : {&own_, &word_}) {
            const auto it = map->find(key);
            if (it == map->end()) continue;
            if (const FontInfo* face = closest_style(fonts, it->second, bold, italic)) return face;
        }
        return nullptr;
    }

private:
    void rebuild(const std::vector<FontInfo>& fonts) {
        own_.clear();
        word_.clear();
        // One face may be listed in both maps. Walking in index order is what makes the first
        // candidate the earliest in the catalogue.
        for (size_t i = 0; i < fonts.size(); ++i) {
            if (!fonts[i].normalized_family_name.empty()) own_[fonts[i].normalized_family_name].push_back(i);
            const std::string word =
                FontAdjuster::normalize_font_name(FontAdjuster::serialized_family_for_face(fonts[i]));
            if (!word.empty()) word_[word].push_back(i);
        }
        built_for_ = fonts.data();
        built_size_ = fonts.size();
    }

    // Guards the two maps and the three values that tell which catalogue they were built from.
    std::mutex mutex_;
    const FontInfo* built_for_ = nullptr;
    size_t built_size_ = 0;
    uint64_t built_generation_ = 0;
    std::unordered_map<std::string, std::vector<size_t>> own_;
    std::unordered_map<std::string, std::vector<size_t>> word_;
};

// Built on first use; the language makes the initialisation of a local static safe when several
// threads arrive together.
FamilyIndex& family_index() {
    static FamilyIndex index;
    return index;
}

}  // namespace

const FontInfo* FontAdjuster::find_installed_family_face(std::string_view name, bool bold, bool italic) {
    return family_index().find(normalize_font_name(name), bold, italic);
}

// Works without the caches: neither the binding nor the stored choice changes, so a later
// `select_replacement` for the same source font can still return the excluded face.
bool FontAdjuster::select_alternate_replacement(FontInfo& font, std::string_view excluded_physical_id) {
    const auto& fonts = catalogue();
    if (fonts.empty()) return false;
    const CandidateSelection chosen = select_curated_candidate(fonts, font, excluded_physical_id, nullptr);
    if (chosen.index < 0 || static_cast<size_t>(chosen.index) >= fonts.size()) return false;
    load_and_apply(font, fonts[static_cast<size_t>(chosen.index)], source_code_points(font));
    return true;
}

namespace {

// Circled 1 to 20, double circled 1 to 10 and negative circled 1 to 10. Circled zero, U+24EA, is
// not included.
bool is_circled_number(int32_t cp) {
    return (cp >= 0x2460 && cp <= 0x2473) || (cp >= 0x24F5 && cp <= 0x24FE) || (cp >= 0x2776 && cp <= 0x277F);
}

// Blanks and separators, ASCII or CJK, that may stand beside a circled number without stopping the
// span from being a marker.
bool is_marker_filler(int32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == ',' || cp == '.' || cp == ';' || cp == 0x3002 || cp == 0xFF0C ||
           cp == 0xFF1B;
}

// A quote's ink sits high on the line by nature, so its position says nothing about a superscript.
bool is_lone_quote(const olvan::common::TextSpan& s) {
    if (s.chars.size() != 1) return false;
    const int32_t u = s.chars[0].unicode;
    return u == 0x2018 || u == 0x2019 || u == 0x201C || u == 0x201D || u == 0x22 || u == 0x27;
}

}  // namespace

void FontAdjuster::normalize_superscript_font_metrics(olvan::common::TextLine& line) {
    using olvan::common::Rect;
    if (line.spans.empty()) return;
    const bool top_down =
        std::any_of(line.spans.begin(), line.spans.end(), [](const auto& s) { return s.direction == 2; });
    if (top_down && !line.is_horizon) return;
    // The first span is compared with the second, so a line of one span has nothing to be measured
    // against, and index 1 would be out of range.
    if (line.spans.size() < 2) return;
    const float line_centre = line.bbox.center_y();
    const float line_height = line.bbox.height();
    for (std::size_t i = 0; i < line.spans.size(); ++i) {
        auto& span = line.spans[i];
        if (is_lone_quote(span)) continue;
        // Spans are changed in order, so this may be a size set one step earlier. For sizes 12, 7,
        // 7 with both small spans raised, the second becomes 12 and the third is then compared
        // with 12; against 7 it would not count as smaller.
        const float g = line.spans[i == 0 ? 1 : i - 1].style.font_size;
        const float h = span.style.font_size;
        // A marker may be slightly larger than its neighbour: next to size 10, up to 11.5 passes.
        bool marker = !span.chars.empty() && span.chars.size() <= 3 && h <= 1.15f * g;
        bool any_circled = false;
        Rect circled;
        for (const auto& c : span.chars) {
            if (is_circled_number(c.unicode)) {
                any_circled = true;
                circled.union_rect(c.box, false);
            } else if (!is_marker_filler(c.unicode)) {
                marker = false;
            }
        }
        marker = marker && any_circled;
        // Other spans must be smaller than the neighbour but at least 0.4 of its size: next to 12,
        // from 4.8 up to just under 12.
        if (!marker && !(0.4f * g <= h && h < g)) continue;
        // Only the circled numbers are measured where possible, as a comma or full stop beside
        // them would pull the centre down.
        const float centre = marker && circled.is_valid() ? circled.center_y() : span.bbox.center_y();
        if (centre < line_centre - line_height / 5.0f) {
            span.style.superscript = true;
            span.style.font_size = g;
        }
    }
}

}  // namespace font
