/*
 * Answers the resolver's font questions from fontconfig, with each handle owning one pattern. A
 * request pattern is built from the query, completed by fontconfig's substitutions and then
 * matched or sorted; the resulting patterns are read for coverage, traits and the final result.
 * Matches and candidate lists both pass over faces in a TeX encoding. The resolver holds a
 * reference to the configuration for its lifetime, and without a configuration it finds no base
 * font, which ends a query with no answer.
 */
#include "fonts/font_fallback_linux.h"

#include <fontconfig/fontconfig.h>

#include <cctype>

#include "fonts/font_scanner.h"

namespace fontfallback::detail {
namespace {

// Borrowed pointer: the handle keeps ownership, so it must outlive the use.
FcPattern* pattern_of(const FontHandle& handle) { return static_cast<FcPattern*>(handle.get()); }

// Rounds up to the next step, so 450 becomes 100. from_fc_weight undoes it for the hundreds from
// 100 to 900: 600 gives 180, which gives 600 again.
int to_fc_weight(int32_t weight) {
    if (weight <= 100) return 0;
    if (weight <= 200) return 40;
    if (weight <= 300) return 50;
    if (weight <= 400) return 80;
    if (weight <= 500) return 100;
    if (weight <= 600) return 180;
    if (weight <= 700) return 200;
    if (weight <= 800) return 205;
    return 210;
}

// Takes a double because a pattern may hold weights between the steps; 150, for example, falls in
// the band up to 180 and reads as 600.
int32_t from_fc_weight(double f) {
    if (f <= 0) return 100;
    if (f <= 40) return 200;
    if (f <= 50) return 300;
    if (f <= 80) return 400;
    if (f <= 100) return 500;
    if (f <= 180) return 600;
    if (f <= 200) return 700;
    if (f <= 205) return 800;
    return 900;
}

// fontconfig stores weight and width as integers or doubles depending on the source.
bool get_number(FcPattern* pattern, const char* object, double& value) {
    FcValue v;
    if (FcPatternGet(pattern, object, 0, &v) != FcResultMatch) return false;
    if (v.type == FcTypeInteger) {
        value = v.u.i;
        return true;
    }
    if (v.type == FcTypeDouble) {
        value = v.u.d;
        return true;
    }
    return false;
}

// Reads the first value only and copies it, since the pattern owns the string. A missing value
// gives an empty string.
std::string get_string(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr) return {};
    return reinterpret_cast<const char*>(value);
}

void add_languages(FcPattern* pattern, const std::vector<Language>& languages) {
    for (Language language : languages) {
        if (const char* tag = FontFallbackLinux::LanguageTag(language)) {
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(tag));
        }
    }
}

// A face of TeX's fonts laid out in a TeX encoding draws text as other glyphs: it is passed over as
// if it were not installed (the catalogue does not list it either).
bool tex_encoded(FcPattern* pattern) {
    const std::string family = get_string(pattern, FC_FAMILY);
    const std::string postscript = get_string(pattern, FC_POSTSCRIPT_NAME);
    // The names decide first, so the file is examined only for faces with a TeX name.
    if (!quarnel::base::FontScanner::is_tex_font_name(family) &&
        !quarnel::base::FontScanner::is_tex_font_name(postscript)) {
        return false;
    }
    int index = 0;
    if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    const std::string file = get_string(pattern, FC_FILE);
    return !file.empty() && quarnel::base::FontScanner::is_tex_encoded_face(file, index);
}

}  // namespace

// Never returns null: when fontconfig fails to start, the resolver is made with a null
// configuration and its lookups return empty.
std::unique_ptr<FontFallbackBase> FontFallbackBase::Create() {
    FcConfig* config = nullptr;
    if (FcInit()) config = FcConfigGetCurrent();
    return std::make_unique<FontFallbackLinux>(config);
}

// Takes its own reference, which the destructor gives back; FcConfigDestroy frees the
// configuration only when the last one goes.
FontFallbackLinux::FontFallbackLinux(FcConfig* config) : config_(config) {
    if (config_ != nullptr) FcConfigReference(config_);
}

FontFallbackLinux::~FontFallbackLinux() {
    if (config_ != nullptr) FcConfigDestroy(config_);
}

// Takes ownership: the pattern is destroyed with the last copy of the handle, so a caller must not
// destroy it as well.
FontHandle FontFallbackLinux::WrapPattern(FcPattern* pattern) {
    if (pattern == nullptr) return {};
    return FontHandle(pattern, [](void* p) { FcPatternDestroy(static_cast<FcPattern*>(p)); });
}

const char* FontFallbackLinux::LanguageTag(Language language) {
    switch (language) {
        case Language::English:
            return "en";
        case Language::ChineseSimplified:
            return "zh-cn";
        case Language::ChineseTraditional:
            return "zh-tw";
        case Language::Japanese:
            return "ja";
        case Language::Korean:
            return "ko";
        case Language::Arabic:
            return "ar";
        case Language::Hebrew:
            return "he";
        case Language::Thai:
            return "th";
        case Language::Hindi:
            return "hi";
        case Language::Tamil:
            return "ta";
        case Language::Russian:
            return "ru";
        default:
            return nullptr;
    }
}

// A language without a row, such as English or Russian, gets fontconfig's generic names. A generic
// family of None falls through to the sans column.
const char* FontFallbackLinux::BaseFamily(Language language, GenericFamily generic) {
    struct Row {
        Language language;
        const char* serif;
        const char* mono;
        const char* sans;
    };
    static constexpr Row kRows[] = {
        {Language::ChineseSimplified, "Noto Serif CJK SC", "Noto Sans Mono CJK SC", "Noto Sans CJK SC"},
        {Language::ChineseTraditional, "Noto Serif CJK TC", "Noto Sans Mono CJK TC", "Noto Sans CJK TC"},
        {Language::Japanese, "Noto Serif CJK JP", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"},
        {Language::Korean, "Noto Serif CJK KR", "Noto Sans Mono CJK KR", "Noto Sans CJK KR"},
        {Language::Arabic, "Noto Naskh Arabic", "monospace", "Noto Sans Arabic"},
        {Language::Hebrew, "Noto Serif Hebrew", "monospace", "Noto Sans Hebrew"},
        {Language::Thai, "Noto Serif Thai", "monospace", "Noto Sans Thai"},
        {Language::Hindi, "Noto Serif Devanagari", "monospace", "Noto Sans Devanagari"},
        {Language::Tamil, "Noto Serif Tamil", "monospace", "Noto Sans Tamil"},
    };
    Row row{Language::None, "serif", "monospace", "sans-serif"};
    for (const Row& r : kRows) {
        if (r.language == language) row = r;
    }
    if (generic == GenericFamily::Serif) return row.serif;
    if (generic == GenericFamily::Monospace) return row.mono;
    return row.sans;
}

// Works on a duplicate because the substitutions edit the pattern they are given; the caller keeps
// its own unchanged. An empty handle means no match.
FontHandle FontFallbackLinux::MatchPattern(FcPattern* pattern) {
    FcPattern* copy = FcPatternDuplicate(pattern);
    if (copy == nullptr) return {};
    // FcFontMatch and FcFontSort expect both substitutions to have been applied first,
    // configuration rules before defaults.
    FcConfigSubstitute(config_, copy, FcMatchPattern);
    FcDefaultSubstitute(copy);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(config_, copy, &result);
    if (matched != nullptr && result == FcResultMatch && tex_encoded(matched)) {
        // The best match that is not such a face, in fontconfig's order.
        FcPatternDestroy(matched);
        matched = nullptr;
        FcResult sort_result = FcResultNoMatch;
        // Untrimmed, so faces that add no new characters stay in the running.
        if (FcFontSet* set = FcFontSort(config_, copy, FcFalse, nullptr, &sort_result)) {
            for (int i = 0; i < set->nfont && matched == nullptr; ++i) {
                // Sorted fonts are bare; preparing one merges in the request, as FcFontMatch does
                // for its result, and gives a new pattern that outlives the set.
                FcPattern* candidate = FcFontRenderPrepare(config_, copy, set->fonts[i]);
                if (candidate != nullptr && tex_encoded(candidate)) {
                    FcPatternDestroy(candidate);
                    candidate = nullptr;
                }
                matched = candidate;
            }
            FcFontSetDestroy(set);
        }
        result = matched != nullptr ? FcResultMatch : FcResultNoMatch;
    }
    FcPatternDestroy(copy);
    if (matched == nullptr) return {};
    if (result != FcResultMatch) {
        FcPatternDestroy(matched);
        return {};
    }
    return WrapPattern(matched);
}

// An explicit family wins; otherwise the first language and the generic family choose one. All
// listed languages with a tag still go into the pattern, where they steer the match.
FontHandle FontFallbackLinux::GetBaseFont(const FontQuery& query) {
    if (config_ == nullptr) return {};
    FontHandle pattern = WrapPattern(FcPatternCreate());
    if (!pattern) return {};
    FcPattern* p = pattern_of(pattern);
    std::string family;
    if (query.family && !query.family->empty()) {
        family = *query.family;
    } else {
        const Language first = query.languages.empty() ? Language::None : query.languages.front();
        family = BaseFamily(first, query.generic_family);
    }
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, to_fc_weight(query.weight));
    FcPatternAddInteger(p, FC_SLANT, query.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(p, FC_WIDTH, FC_WIDTH_NORMAL);
    if (query.generic_family == GenericFamily::Monospace) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    add_languages(p, query.languages);
    return MatchPattern(p);
}

// The character set belongs to the pattern and is not freed here. A face without one counts as
// covering nothing.
bool FontFallbackLinux::CheckCodepointCoverage(const FontHandle& handle, uint32_t codepoint) {
    if (!handle) return false;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(pattern_of(handle), FC_CHARSET, 0, &charset) != FcResultMatch || charset == nullptr) {
        return false;
    }
    return FcCharSetHasChar(charset, codepoint) != FcFalse;
}

// Builds a request from the base's weight, slant, width and spacing, leaving its family out so
// that other families are ranked by style and language. The order returned is fontconfig's, which
// Resolve relies on for ties.
std::vector<FontHandle> FontFallbackLinux::GetFallbackCandidates(const FontHandle& handle,
                                                                 const std::vector<Language>& languages) {
    std::vector<FontHandle> result;
    if (config_ == nullptr) return result;
    FontHandle pattern = WrapPattern(FcPatternCreate());
    if (!pattern) return result;
    FcPattern* p = pattern_of(pattern);
    if (handle) {
        FcPattern* source = pattern_of(handle);
        double value = 0;
        FcPatternAddDouble(p, FC_WEIGHT, get_number(source, FC_WEIGHT, value) ? value : 80.0);
        FcPatternAddDouble(p, FC_SLANT, get_number(source, FC_SLANT, value) ? value : 0.0);
        FcPatternAddDouble(p, FC_WIDTH, get_number(source, FC_WIDTH, value) ? value : 100.0);
        int spacing = 0;
        if (FcPatternGetInteger(source, FC_SPACING, 0, &spacing) == FcResultMatch) {
            FcPatternAddInteger(p, FC_SPACING, spacing);
        }
    }
    add_languages(p, languages);
    FcConfigSubstitute(config_, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult sort_result = FcResultNoMatch;
    // Trimming drops faces whose characters are all covered by earlier ones, which keeps the list
    // short.
    FcFontSet* set = FcFontSort(config_, p, FcTrue, nullptr, &sort_result);
    if (set == nullptr) return result;
    result.reserve(static_cast<size_t>(set->nfont));
    for (int i = 0; i < set->nfont; ++i) {
        if (tex_encoded(set->fonts[i])) continue;
        // The set is destroyed below, so each candidate gets a pattern of its own.
        if (FontHandle candidate = WrapPattern(FcPatternDuplicate(set->fonts[i]))) result.push_back(candidate);
    }
    FcFontSetDestroy(set);
    return result;
}

// Asks for nothing but the code point. Fontconfig returns its nearest match, which Resolve takes
// without checking coverage again.
FontHandle FontFallbackLinux::GetLastResortFont(const FontHandle&, uint32_t codepoint) {
    if (config_ == nullptr) return {};
    FontHandle pattern = WrapPattern(FcPatternCreate());
    if (!pattern) return {};
    FcCharSet* charset = FcCharSetCreate();
    if (charset == nullptr) return {};
    FcCharSetAddChar(charset, codepoint);
    FcPatternAddCharSet(pattern_of(pattern), FC_CHARSET, charset);
    FcCharSetDestroy(charset);
    return MatchPattern(pattern_of(pattern));
}

TraitProfile FontFallbackLinux::ExtractTraitProfile(const FontHandle& handle) {
    TraitProfile profile;
    if (!handle) return profile;
    FcPattern* p = pattern_of(handle);
    double weight = 80, width = 100, slant = 0;
    if (!get_number(p, FC_WEIGHT, weight)) weight = 80;
    if (!get_number(p, FC_WIDTH, width)) width = 100;
    // Centres the scales on regular and normal: bold 200 gives about 0.92, and a condensed width
    // of 75 gives -0.5.
    profile.weight = static_cast<float>((weight - 80.0) / 130.0);
    profile.width = static_cast<float>((width - 100.0) / 50.0);
    // Italic and oblique both become 1, so scoring does not tell them apart.
    if (get_number(p, FC_SLANT, slant) && slant != 0) {
        profile.italic = true;
        profile.slant = 1.0f;
    }
    int spacing = 0;
    if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch &&
        (spacing == FC_MONO || spacing == FC_CHARCELL)) {
        profile.generic_family = GenericFamily::Monospace;
    } else {
        std::string family = get_string(p, FC_FAMILY);
        for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "sans" is looked for first because names like "Sans Serif" contain both words. A name
        // with neither stays None and skips the family term of the score.
        if (family.find("sans") != std::string::npos) {
            profile.generic_family = GenericFamily::SansSerif;
        } else if (family.find("serif") != std::string::npos) {
            profile.generic_family = GenericFamily::Serif;
        }
    }
    return profile;
}

// Fields the pattern lacks keep their defaults or come out empty, and a missing weight reads as
// 400.
FontResult FontFallbackLinux::ExtractResult(const FontHandle& handle, bool skip_font_data) {
    FontResult result;
    if (!handle) return result;
    FcPattern* p = pattern_of(handle);
    result.family = get_string(p, FC_FAMILY);
    result.postscript_name = get_string(p, FC_POSTSCRIPT_NAME);
    result.file_path = get_string(p, FC_FILE);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) result.face_index = index;
    double weight = 80;
    if (!get_number(p, FC_WEIGHT, weight)) weight = 80;
    result.weight = from_fc_weight(weight);
    double slant = 0;
    result.italic = get_number(p, FC_SLANT, slant) && slant != 0;
    // A failed read leaves the bytes empty; the result still counts as long as it has a family
    // name.
    if (!skip_font_data && !result.file_path.empty()) ReadFontFile(result.file_path, result.font_data);
    return result;
}

}  // namespace fontfallback::detail
