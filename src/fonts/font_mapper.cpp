/*
 * Chooses what the PDF writer uses for a font name: a single byte naming a standard font, or the
 * bytes of a whole font program. The constructor indexes the provider's fonts once, so fonts added
 * to the provider later are not considered, and the provider must outlive the mapper. FindSubset()
 * normalises the name, settles the two symbol fonts, then tries the indexed fonts, the standard
 * text fonts and the built-in fallback, in that order.
 */
#include "fonts/font_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "fonts/base_font_sfnt.h"
#include "fonts/base_name_table.h"
#include "fonts/base_os_2_table.h"
#include "fonts/base_post_table.h"
#include "fonts/embedded_fonts.h"

namespace olvan::font {

// A position here is the StandardFont value handed out, and the alias table stores the same
// numbers, so the order must not change on its own.
const char* const kBase14FontNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
    "Symbol",      "ZapfDingbats",
};

namespace {

struct AltFontName {
    const char* name;
    int font;
};

// Sorted in ASCII case-insensitive order for bisection.
constexpr AltFontName kAltFontNames[] = {
    {"Arial", 4},
    {"Arial,Bold", 5},
    {"Arial,BoldItalic", 6},
    {"Arial,Italic", 7},
    {"Arial-Bold", 5},
    {"Arial-BoldItalic", 6},
    {"Arial-BoldItalicMT", 6},
    {"Arial-BoldMT", 5},
    {"Arial-Italic", 7},
    {"Arial-ItalicMT", 7},
    {"ArialBold", 5},
    {"ArialBoldItalic", 6},
    {"ArialItalic", 7},
    {"ArialMT", 4},
    {"ArialMT,Bold", 5},
    {"ArialMT,BoldItalic", 6},
    {"ArialMT,Italic", 7},
    {"ArialRoundedMTBold", 5},
    {"Courier", 0},
    {"Courier,Bold", 1},
    {"Courier,BoldItalic", 2},
    {"Courier,Italic", 3},
    {"Courier-Bold", 1},
    {"Courier-BoldOblique", 2},
    {"Courier-Oblique", 3},
    {"CourierBold", 1},
    {"CourierBoldItalic", 2},
    {"CourierItalic", 3},
    {"CourierNew", 0},
    {"CourierNew,Bold", 1},
    {"CourierNew,BoldItalic", 2},
    {"CourierNew,Italic", 3},
    {"CourierNew-Bold", 1},
    {"CourierNew-BoldItalic", 2},
    {"CourierNew-Italic", 3},
    {"CourierNewBold", 1},
    {"CourierNewBoldItalic", 2},
    {"CourierNewItalic", 3},
    {"CourierNewPS-BoldItalicMT", 2},
    {"CourierNewPS-BoldMT", 1},
    {"CourierNewPS-ItalicMT", 3},
    {"CourierNewPSMT", 0},
    {"CourierStd", 0},
    {"CourierStd-Bold", 1},
    {"CourierStd-BoldOblique", 2},
    {"CourierStd-Oblique", 3},
    {"Helvetica", 4},
    {"Helvetica,Bold", 5},
    {"Helvetica,BoldItalic", 6},
    {"Helvetica,Italic", 7},
    {"Helvetica-Bold", 5},
    {"Helvetica-BoldItalic", 6},
    {"Helvetica-BoldOblique", 6},
    {"Helvetica-Italic", 7},
    {"Helvetica-Oblique", 7},
    {"HelveticaBold", 5},
    {"HelveticaBoldItalic", 6},
    {"HelveticaItalic", 7},
    {"Symbol", 12},
    {"SymbolMT", 12},
    {"Times-Bold", 9},
    {"Times-BoldItalic", 10},
    {"Times-Italic", 11},
    {"Times-Roman", 8},
    {"TimesBold", 9},
    {"TimesBoldItalic", 10},
    {"TimesItalic", 11},
    {"TimesNewRoman", 8},
    {"TimesNewRoman,Bold", 9},
    {"TimesNewRoman,BoldItalic", 10},
    {"TimesNewRoman,Italic", 11},
    {"TimesNewRoman-Bold", 9},
    {"TimesNewRoman-BoldItalic", 10},
    {"TimesNewRoman-Italic", 11},
    {"TimesNewRomanBold", 9},
    {"TimesNewRomanBoldItalic", 10},
    {"TimesNewRomanItalic", 11},
    {"TimesNewRomanPS", 8},
    {"TimesNewRomanPS-Bold", 9},
    {"TimesNewRomanPS-BoldItalic", 10},
    {"TimesNewRomanPS-BoldItalicMT", 10},
    {"TimesNewRomanPS-BoldMT", 9},
    {"TimesNewRomanPS-Italic", 11},
    {"TimesNewRomanPS-ItalicMT", 11},
    {"TimesNewRomanPSMT", 8},
    {"TimesNewRomanPSMT,Bold", 9},
    {"TimesNewRomanPSMT,BoldItalic", 10},
    {"TimesNewRomanPSMT,Italic", 11},
    {"ZapfDingbats", 13},
};
// Checks the number of rows, not their order. A new row must go in its sorted place, or the
// bisection can miss it: ',' comes before '-', and both before letters, as in "Arial,Bold",
// "Arial-Bold", "ArialBold".
static_assert(std::size(kAltFontNames) == 89);

// Must agree with the order of the alias table. A prefix sorts first, so "Arial" precedes
// "Arial,Bold"; the unsigned casts keep bytes above 127 valid for tolower().
int compare_ignore_case(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// GetExternalFont() compares these bands by distance: 400 and 600 share one, 700 is one step away.
int weight_class_of(int weight) {
    if (weight <= 300) return 0;
    if (weight <= 600) return 1;
    return 2;
}

}  // namespace

void GetStandardFontName(std::string& name) {
    const auto* begin = std::begin(kAltFontNames);
    const auto* end = std::end(kAltFontNames);
    // Finds the first row not below the name; only an exact match there replaces it, so unknown
    // names stay as they are. "arialmt" finds a row with font 4 and becomes "Helvetica".
    const auto* it = std::lower_bound(begin, end, name, [](const AltFontName& entry, const std::string& key) {
        return compare_ignore_case(entry.name, key) < 0;
    });
    if (it != end && compare_ignore_case(it->name, name) == 0) name = kBase14FontNames[it->font];
}

// "Times New Roman" becomes "TimesNewRoman" and then "Times-Roman".
std::string GetSubstName(const std::string& name) {
    std::string result;
    result.reserve(name.size());
    for (char c : name) {
        if (c != ' ') result.push_back(c);
    }
    GetStandardFontName(result);
    return result;
}

FontMapper::FontMapper(const FontProvider* font_provider) : provider(font_provider) { InitFontInfo(); }

void FontMapper::InitFontInfo() {
    if (provider == nullptr) return;
    const size_t count = provider->GetFontCount();
    for (size_t i = 0; i < count; ++i) {
        size_t size = 0;
        const uint8_t* data = provider->GetFontData(i, size);
        if (data == nullptr || size > 0xFFFFFFFFu) continue;
        const auto length = static_cast<uint32_t>(size);
        if (SFNTReader::GetFontType(data, length) != 1) continue;
        SFNTReader reader(data, length);
        auto post_it = reader.tables.find("post");
        auto os2_it = reader.tables.find("OS/2");
        auto name_it = reader.tables.find("name");
        if (post_it == reader.tables.end() || os2_it == reader.tables.end() || name_it == reader.tables.end()) continue;
        std::stringstream stream;
        PostTable post;
        post_it->second.LoadData(data, stream);
        post.Parse(&stream);
        // str() empties the buffer and clear() resets the end and fail flags that parsing may have
        // left; with those set, the next table could not pass through the stream.
        stream.str(std::string());
        stream.clear();
        OS_2Table os2;
        os2_it->second.LoadData(data, stream);
        os2.Parse(&stream);
        stream.str(std::string());
        stream.clear();
        NameTable name;
        name_it->second.LoadData(data, stream);
        name.Parse(&stream);

        FontInfo info;
        // The provider's index, not the position in font_infos, which differs once a font has been
        // skipped.
        info.index = static_cast<int32_t>(i);
        // 16.16 fixed point: -819200 is -12.5 degrees and is stored as -12. A slant under one
        // degree becomes 0 and counts as upright.
        info.italic_angle = static_cast<int32_t>(static_cast<float>(post.italicAngle) * (1.0f / 65536.0f));
        info.weight_class = os2.usWeightClass;
        info.family_name = name.getFontFamilyName();
        info.style_name = name.getFontStyleName();
        font_infos.push_back(std::move(info));
    }
}

std::vector<uint8_t> FontMapper::GetExternalFont(const std::string& name, int weight, int italic) {
    if (provider == nullptr || font_infos.empty()) return {};
    struct FontCandidate {
        const FontInfo* font;
        int32_t italic_match;
        double weight_score;
        double score;
    };
    std::vector<FontCandidate> candidates;
    const int wanted_class = weight_class_of(weight);
    for (const FontInfo& info : font_infos) {
        // The family goes through the same normalisation as the requested name, so a provider's
        // "Arial" meets a request that has become "Helvetica".
        const std::string family = GetSubstName(info.family_name);
        // Either name may contain the other: "Helvetica-Bold" accepts a font whose family is just
        // "Helvetica".
        const std::string& longer = family.size() >= name.size() ? family : name;
        const std::string& shorter = family.size() >= name.size() ? name : family;
        if (longer.find(shorter) == std::string::npos) continue;
        const int class_diff = std::abs(weight_class_of(info.weight_class) - wanted_class);
        double weight_score = 0.0;
        if (class_diff == 0) {
            // Within the wanted band, full marks need a weight at most 50 away.
            weight_score = std::abs(info.weight_class - weight) <= 50 ? 1.0 : 0.0;
        } else if (class_diff == 1) {
            weight_score = 0.5;
        }
        const int32_t italic_match =
            ((italic == 0 && info.italic_angle == 0) || (italic != 0 && info.italic_angle != 0)) ? 1 : 0;
        // Slant outweighs weight: a font matching only in slant scores 1001, one matching only in
        // weight 101.
        const double score = weight_score * 100.0 + (italic_match ? 1000.0 : 0.0) + 1.0;
        candidates.push_back({&info, italic_match, weight_score, score});
    }
    if (candidates.empty()) return {};
    // The stable sort lets the earlier provider font win a tie.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FontCandidate& a, const FontCandidate& b) { return a.score > b.score; });
    size_t size = 0;
    const uint8_t* data = provider->GetFontData(static_cast<size_t>(candidates.front().font->index), size);
    if (data == nullptr) return {};
    return std::vector<uint8_t>(data, data + size);
}

std::vector<uint8_t> FontMapper::UseInternalSubst(int standard_font, int, int, int) {
    if (standard_font >= 0 && standard_font <= 13) return {static_cast<uint8_t>(standard_font)};
    // Filled on first need and kept; negative numbers end up here as well as those above 13.
    if (fallback_font_data.empty()) {
        fallback_font_data.assign(olvan::common::kDroidSansFallback,
                                  olvan::common::kDroidSansFallback + olvan::common::kDroidSansFallbackSize);
    }
    return fallback_font_data;
}

std::vector<uint8_t> FontMapper::FindSubset(const std::string& name, int weight, int italic) {
    const std::string subst = GetSubstName(name);
    // Tested before the provider's fonts, so those never stand in for the symbol fonts.
    if (subst == "Symbol") return {static_cast<uint8_t>(kSymbol)};
    if (subst == "ZapfDingbats") return {static_cast<uint8_t>(kZapfDingbats)};
    if (!font_infos.empty()) {
        std::vector<uint8_t> external = GetExternalFont(subst, weight == 0 ? 400 : weight, italic);
        if (!external.empty()) return external;
    }
    // Known styled names such as "Arial,Bold" were already replaced above. The cut serves unknown
    // suffixes: "Arial,Foo" becomes "Arial" and then "Helvetica".
    std::string family = subst.substr(0, subst.find(','));
    GetStandardFontName(family);
    // Covers the text fonts only, and the style comes from the name alone, not from `weight` or
    // `italic`.
    for (int i = 0; i < 12; ++i) {
        if (family == kBase14FontNames[i]) return {static_cast<uint8_t>(i)};
    }
    return UseInternalSubst(14);
}

}  // namespace olvan::font
