#include "fonts/font_scanner.h"
#include "utils/string_utils.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fonts/font_file_enumerator.h"
#include "fonts/ft_library.h"

namespace font {

float resolve_word_single_line_height_72(const WordLineFaceMetrics& m, const uint32_t code_page_ranges[2]) {
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    const float win = m.win_ascent + m.win_descent;
    const float hh = m.hhea_ascent + m.hhea_descent;
    const float base = positive(win) ? win : hh;
    if (!positive(base)) return 72.0f;
    if ((code_page_ranges[0] & (0xFu << 17)) != 0) return 1.3f * (positive(hh) ? hh : base);
    const float gap = positive(m.hhea_line_gap) ? m.hhea_line_gap : 0.0f;
    const float hh2 = positive(hh) ? hh : base;
    return base + std::max(0.0f, hh2 - base + gap);
}

}  // namespace font

namespace quarnel::base {
using olvan::common::CharMetrics;
using olvan::common::FontInfo;

namespace {

std::mutex& header_cache_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, FontScanner::HeaderMetrics>& header_cache() {
    static std::unordered_map<std::string, FontScanner::HeaderMetrics> cache;
    return cache;
}

// Faces whose complete character metrics were loaded, with the loaded entries, so that a second
// record of the same face can be given them without reading the font again.
std::unordered_map<std::string, olvan::common::SharedMap<uint32_t, CharMetrics>>& fully_loaded_font_keys() {
    static std::unordered_map<std::string, olvan::common::SharedMap<uint32_t, CharMetrics>> keys;
    return keys;
}

struct GlyphCoverageCacheEntry {
    std::mutex mutex;
    std::unordered_map<uint32_t, bool> glyph_present;
    // Code-point ranges [first, end) the face's selected char map has no glyph in, by first.
    std::map<uint32_t, uint64_t> empty_ranges;
    // Code points whose metrics cannot be read from the face (no glyph or no advance).
    std::unordered_set<uint32_t> no_metrics;
};

// What one face's record remembers is bounded: a record that is full is emptied before it takes
// more (hostile text of many distinct code points cannot grow it without end). The entry's lock
// is held.
void remember_glyph(GlyphCoverageCacheEntry& entry, uint32_t cp, bool present) {
    if (entry.glyph_present.size() >= FontScanner::kGlyphPresenceCacheLimit && !entry.glyph_present.count(cp)) {
        entry.glyph_present.clear();
    }
    entry.glyph_present[cp] = present;
}

void remember_no_metrics(GlyphCoverageCacheEntry& entry, uint32_t cp) {
    if (entry.no_metrics.size() >= FontScanner::kGlyphPresenceCacheLimit && !entry.no_metrics.count(cp)) {
        entry.no_metrics.clear();
    }
    entry.no_metrics.insert(cp);
}

// Code points a face may show through its MS Symbol char map (see get_glyph_index): their
// presence is never inferred from the selected char map alone.
bool symbol_map_candidate(uint32_t cp) { return cp < 0x100 || (cp >= 0xF000 && cp <= 0xF0FF); }

// Whether a known empty range holds `cp` (the entry's lock held).
bool in_empty_range(const GlyphCoverageCacheEntry& entry, uint32_t cp) {
    if (symbol_map_candidate(cp) || entry.empty_ranges.empty()) return false;
    auto it = entry.empty_ranges.upper_bound(cp);
    if (it == entry.empty_ranges.begin()) return false;
    --it;
    return cp < it->second;
}

std::shared_ptr<GlyphCoverageCacheEntry> get_glyph_coverage_cache_entry(const std::string& path, int32_t face_index) {
    static std::mutex cache_mutex;
    static std::unordered_map<std::string, std::shared_ptr<GlyphCoverageCacheEntry>> cache;
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto& entry = cache[FontScanner::header_cache_key(path, face_index)];
    if (!entry) entry = std::make_shared<GlyphCoverageCacheEntry>();
    return entry;
}

// Face `index` of `path`, kept open on the calling thread's library between calls (reopening a
// large CJK face costs a millisecond); not owned here.
class FaceHandle {
public:
    FaceHandle(const std::string& path, int32_t index) : face_(olvan::font::thread_cached_face(path, index)) {}
    FaceHandle(const FaceHandle&) = delete;
    FaceHandle& operator=(const FaceHandle&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

font::WordLineFaceMetrics to_line_metrics(const FontScanner::HeaderMetrics& h) {
    return {h.win_ascent, h.win_descent, h.hhea_ascent, h.hhea_descent, h.hhea_line_gap};
}

bool make_char_metrics(FT_Face face, uint32_t glyph, float units_per_em, float line_height, CharMetrics& out) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return false;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    const float scale = 72.0f / units_per_em;
    out = CharMetrics{};
    out.advance = static_cast<float>(m.horiAdvance) * scale;
    out.line_height = line_height;
    out.top = static_cast<float>(m.horiBearingY) * scale;
    out.bottom = static_cast<float>(m.horiBearingY - m.height) * scale;
    out.height = std::max(0.0f, out.top - out.bottom);
    out.full_width = std::fabs(out.advance - 72.0f) < 0.1f;
    return out.advance > 0.0f;
}

// Big-endian UTF-16 to UTF-8; surrogate pairs become one code point, an unpaired surrogate
// becomes U+FFFD.
std::string utf16be_to_utf8(const unsigned char* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint32_t unit = (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
            uint32_t low = (static_cast<uint32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                quarnel::utils::StringUtils::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        quarnel::utils::StringUtils::append_utf8(out, unit);
    }
    return out;
}

bool has_char(FT_Face face, uint32_t cp) { return FT_Get_Char_Index(face, cp) != 0; }

olvan::common::FontLanguage probe_language(FT_Face face) {
    using namespace olvan::common;
    if (face == nullptr || face->charmap == nullptr) return kFontLanguageLatin;
    if (has_char(face, 0xAC00) || has_char(face, 0xB098)) return kFontLanguageKorean;
    if (has_char(face, 0x3042) || has_char(face, 0x3044) || has_char(face, 0x30A2) || has_char(face, 0x30A4)) {
        return kFontLanguageJapanese;
    }
    const bool bopomofo = has_char(face, 0x3105) || has_char(face, 0x3106);
    if (bopomofo) return kFontLanguageTraditionalChinese;
    if (has_char(face, 0x4E00) || has_char(face, 0x6C34)) return kFontLanguageSimplifiedChinese;
    if (has_char(face, 0x0E01) || has_char(face, 0x0E02)) return kFontLanguageThai;
    return kFontLanguageLatin;
}

bool unicode_bit(const FontInfo& info, int bit) { return ((info.unicode_ranges[bit / 32] >> (bit % 32)) & 1u) != 0; }

// The CJK language named by the region tag that ends a family name, if any.
std::optional<olvan::common::FontLanguage> region_language_of_family(std::string_view family) {
    using namespace olvan::common;
    const size_t blank = family.find_last_of(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view tag = family.substr(blank + 1);
    static const std::pair<std::string_view, FontLanguage> kTags[] = {
        {"SC", kFontLanguageSimplifiedChinese},
        {"CN", kFontLanguageSimplifiedChinese},
        {"TC", kFontLanguageTraditionalChinese},
        {"HK", kFontLanguageTraditionalChinese},
        {"TW", kFontLanguageTraditionalChinese},
        {"MO", kFontLanguageTraditionalChinese},
        {"JP", kFontLanguageJapanese},
        {"J", kFontLanguageJapanese},
        {"KR", kFontLanguageKorean},
        {"K", kFontLanguageKorean},
    };
    for (const auto& [name, language] : kTags) {
        if (tag == name) return language;
    }
    return std::nullopt;
}

olvan::common::FontLanguage classify_language(const FontInfo& info, FT_Face face) {
    using namespace olvan::common;
    if (info.symbolic) return kFontLanguageSymbol;
    const uint32_t cp1 = info.code_page_ranges[0];
    const bool ja = cp1 & (1u << 17), sc = cp1 & (1u << 18), ko = cp1 & (1u << 19), tc = cp1 & (1u << 20);
    const int count = ja + sc + ko + tc;
    if (count == 1) {
        if (ja) return kFontLanguageJapanese;
        if (ko) return kFontLanguageKorean;
        if (sc) return kFontLanguageSimplifiedChinese;
        return kFontLanguageTraditionalChinese;
    }
    if (count == 0) {
        if (cp1 & (1u << 16)) return kFontLanguageThai;
        const bool any_info = info.code_page_ranges[0] || info.code_page_ranges[1] || info.unicode_ranges[0] ||
                              info.unicode_ranges[1] || info.unicode_ranges[2] || info.unicode_ranges[3];
        if (any_info) return unicode_bit(info, 24) ? kFontLanguageThai : kFontLanguageLatin;
        return probe_language(face);
    }
    // A pan-CJK family ships one face per region, each declaring several CJK code pages and the
    // same Unicode ranges; the region tag that ends the family name ("Noto Sans CJK TC", "Source
    // Han Serif K") tells which language the face's glyph forms are drawn for.
    if (const auto region = region_language_of_family(info.family_name)) {
        const uint32_t bit = *region == kFontLanguageJapanese            ? (1u << 17)
                             : *region == kFontLanguageSimplifiedChinese ? (1u << 18)
                             : *region == kFontLanguageKorean            ? (1u << 19)
                                                                         : (1u << 20);
        if (cp1 & bit) return *region;
    }
    const bool hangul = unicode_bit(info, 52) || unicode_bit(info, 28);
    const bool kana = unicode_bit(info, 49) || unicode_bit(info, 50);
    if (hangul && !kana) return kFontLanguageKorean;
    if (kana && !hangul) return kFontLanguageJapanese;
    const bool bopo = unicode_bit(info, 51) && !unicode_bit(info, 49) && tc;
    const bool chinese = sc || bopo;
    if (chinese) return bopo ? kFontLanguageTraditionalChinese : kFontLanguageSimplifiedChinese;
    if (ja) return kFontLanguageJapanese;
    if (ko) return kFontLanguageKorean;
    if (tc) return kFontLanguageTraditionalChinese;
    return kFontLanguageLatin;
}

uint16_t weight_from_style_name(const std::string& style, uint16_t current) {
    static const std::pair<const char*, uint16_t> kWeights[] = {
        {"thin", 100},     {"extralight", 200}, {"light", 300}, {"medium", 500},
        {"semibold", 600}, {"extrabold", 800},  {"black", 900}, {"heavy", 900},
    };
    const std::string key = FontScanner::normalize_name(style);
    for (const auto& [name, weight] : kWeights) {
        if (key.find(name) != std::string::npos) return weight;
    }
    return current;
}

// TeX's own fonts are laid out in TeX's 7- and 8-bit encodings (OT1, OML, OMS, OMX and the AMS
// and Euler ones), and their TrueType conversions carry that layout under a Unicode char map: the
// slot of "." in cmmi10 holds a triangle, the letters of cmsy10 are script capitals. Such a face
// draws written text as other glyphs; the catalogue does not list it, so that text is set as if
// it were not installed. A face counts as one when its name is a TeX font's name (a stem of
// TeX's font families and a design size) and its char maps reach no further than 8 bits (a few
// stray code points aside); a Unicode face under such a name maps Greek, accents and signs
// where Unicode puts them, and is kept.
bool tex_font_name(const std::string& name) {
    static const char* const kStems[] = {"cm",    "ms",   "eu",  "rsfs",  "stmary", "esint",   "wasy",  "lasy",
                                         "dsrom", "dsss", "bbm", "bbold", "line",   "lcircle", "manfnt"};
    std::string lower;
    for (unsigned char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    size_t letters = 0;
    while (letters < lower.size() && lower[letters] >= 'a' && lower[letters] <= 'z') ++letters;
    const size_t digits = lower.size() - letters;
    if (letters < 2 || letters > 8 || digits < 1 || digits > 2) return false;
    for (size_t i = letters; i < lower.size(); ++i) {
        if (lower[i] < '0' || lower[i] > '9') return false;
    }
    const std::string_view stem(lower.data(), letters);
    for (const char* known : kStems) {
        const std::string_view k(known);
        if (stem.substr(0, k.size()) != k) continue;
        // "ms" and "eu" open only the AMS and Euler families (msam, msbm; eufm, eurm, eusm, ...).
        if (k == "ms" && stem != "msam" && stem != "msbm") continue;
        if (k == "eu" && letters != 4) continue;
        return true;
    }
    return false;
}

// Whether every char map of `face` stays within 8-bit codes (the Microsoft symbol range
// U+F000-U+F0FF counts as 8-bit), allowing a few stray code points.
bool has_only_8_bit_char_maps(FT_Face face) {
    constexpr int kStrayAllowed = 8;
    const FT_CharMap selected = face->charmap;
    bool narrow = true;
    for (FT_Int i = 0; i < face->num_charmaps && narrow; ++i) {
        if (FT_Set_Charmap(face, face->charmaps[i]) != 0) continue;
        int stray = 0;
        FT_UInt glyph = 0;
        for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
            if (code < 0x100 || (code >= 0xF000 && code <= 0xF0FF)) continue;
            if (++stray > kStrayAllowed) {
                narrow = false;
                break;
            }
        }
    }
    if (selected != nullptr) {
        FT_Set_Charmap(face, selected);
    } else {
        face->charmap = nullptr;
    }
    return narrow;
}

// Whether face `index` of `path` has only 8-bit char maps; `face` is the open face when there is
// one, else the face is opened here.
bool has_only_8_bit_char_maps(const std::string& path, int32_t index, FT_Face face) {
    if (face != nullptr) return has_only_8_bit_char_maps(face);
    FT_Library library = olvan::font::thread_ft_library();
    FT_Face opened = nullptr;
    if (library == nullptr || FT_New_Face(library, path.c_str(), index, &opened) != 0) return false;
    const bool narrow = has_only_8_bit_char_maps(opened);
    FT_Done_Face(opened);
    return narrow;
}

// Whether the face of this record is laid out in a TeX encoding (see tex_font_name).
bool is_tex_encoded(const FontInfo& info, FT_Face face) {
    if (!tex_font_name(info.family_name) && !tex_font_name(info.postscript_name)) return false;
    return has_only_8_bit_char_maps(info.file_path, info.face_index, face);
}

// What a catalogue record is made of, as FreeType exposes it for an open face or as the font's
// own tables give it. `face` is null for a record read from the tables: then `os2` is present, the
// OS/2 character range is valid and the language needs no char map probe.
struct FaceView {
    FT_Face face = nullptr;
    const TT_OS2* os2 = nullptr;
    const TT_Postscript* post = nullptr;
    const TT_Header* head = nullptr;
    std::string family;  // the name table's family, or FreeType's when that has none
    std::string postscript;
    bool truetype = false;
    uint16_t units_per_em = 0;
};

// Whether a face with these OS/2 values needs its char map for its character range or language.
bool needs_char_map(const TT_OS2* os2) {
    if (os2 == nullptr) return true;
    if (!(os2->usLastCharIndex >= os2->usFirstCharIndex && os2->usLastCharIndex != 0)) return true;
    const bool symbolic = (os2->ulCodePageRange1 & (1u << 31)) != 0;
    const uint32_t cp1 = static_cast<uint32_t>(os2->ulCodePageRange1);
    const bool any_cjk = (cp1 & (0xFu << 17)) != 0;
    const bool any_info = os2->ulCodePageRange1 || os2->ulCodePageRange2 || os2->ulUnicodeRange1 ||
                          os2->ulUnicodeRange2 || os2->ulUnicodeRange3 || os2->ulUnicodeRange4;
    return !symbolic && !any_cjk && (cp1 & (1u << 16)) == 0 && !any_info;
}

// Fills one catalogue record; false when the face is to be dropped.
bool fill_record(const FaceView& view, const FontScanner::HeaderMetrics& header, const std::string& path, int32_t index,
                 FontInfo& info) {
    info.file_path = path;
    info.face_index = index;
    if (header.win_ascent + header.win_descent > 0.0f) {
        info.ascent = header.win_ascent;
        info.descent = header.win_descent;
    } else {
        info.ascent = header.hhea_ascent;
        info.descent = header.hhea_descent;
    }

    info.family_name = view.family;
    if (!info.family_name.empty() && info.family_name[0] == '.') return false;
    info.normalized_family_name = FontScanner::normalize_name(info.family_name);
    info.postscript_name = view.postscript;
    info.truetype = view.truetype;
    if (view.units_per_em != 0) info.units_per_em = view.units_per_em;

    const TT_OS2* os2 = view.os2;
    FT_Face face = view.face;
    if (os2 != nullptr) {
        std::memcpy(info.panose.data(), os2->panose, 10);
        info.unicode_ranges = {static_cast<uint32_t>(os2->ulUnicodeRange1), static_cast<uint32_t>(os2->ulUnicodeRange2),
                               static_cast<uint32_t>(os2->ulUnicodeRange3),
                               static_cast<uint32_t>(os2->ulUnicodeRange4)};
        info.code_page_ranges = {static_cast<uint32_t>(os2->ulCodePageRange1),
                                 static_cast<uint32_t>(os2->ulCodePageRange2)};
        info.weight_class = os2->usWeightClass;
        info.width_class = os2->usWidthClass;
        info.bold = (os2->fsSelection & (1u << 5)) != 0;
        info.italic = (os2->fsSelection & 1u) != 0;
        info.symbolic = (info.code_page_ranges[0] & (1u << 31)) != 0;
    } else if (face != nullptr) {
        info.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        info.fixed_pitch = FT_IS_FIXED_WIDTH(face);
        info.weight_class = info.bold ? 700 : 400;
        if (face->style_name != nullptr)
            info.weight_class = weight_from_style_name(face->style_name, info.weight_class);
    }
    if (view.post != nullptr) info.fixed_pitch = view.post->isFixedPitch != 0;
    if (os2 == nullptr && view.head != nullptr) {
        if (view.head->Mac_Style & 1) info.bold = true;
        if (view.head->Mac_Style & 2) info.italic = true;
    }

    if (os2 != nullptr && os2->usLastCharIndex >= os2->usFirstCharIndex && os2->usLastCharIndex != 0) {
        info.first_char = os2->usFirstCharIndex;
        info.last_char = os2->usLastCharIndex;
    } else if (face != nullptr && face->charmap != nullptr) {
        FT_UInt glyph = 0;
        FT_ULong code = FT_Get_First_Char(face, &glyph);
        if (glyph != 0) info.first_char = static_cast<uint32_t>(code);
        uint32_t last = 0;
        while (glyph != 0) {
            last = static_cast<uint32_t>(code);
            code = FT_Get_Next_Char(face, code, &glyph);
        }
        info.last_char = last;
    }

    info.language = classify_language(info, face);
    const uint32_t ranges[2] = {info.code_page_ranges[0], info.code_page_ranges[1]};
    const float line_height = font::resolve_word_single_line_height_72(to_line_metrics(header), ranges);
    info.line_gap = std::max(0.0f, line_height - info.ascent - info.descent);
    return true;
}

// Fills one catalogue record from an open face; false when the face is to be dropped.
bool read_face(FT_Face face, const std::string& path, int32_t index, FontInfo& info) {
    const FontScanner::HeaderMetrics header = FontScanner::get_or_cache_header_metrics(face, path, index);
    FaceView view;
    view.face = face;
    view.family = FontScanner::get_sfnt_name(face, TT_NAME_ID_FONT_FAMILY);
    if (view.family.empty() && face->family_name != nullptr) view.family = face->family_name;
    view.postscript = FontScanner::get_sfnt_name(face, TT_NAME_ID_PS_NAME);
    const char* format = FT_Get_Font_Format(face);
    view.truetype = format != nullptr && std::strcmp(format, "TrueType") == 0;
    view.units_per_em = face->units_per_EM;
    view.os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    view.post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    view.head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    return fill_record(view, header, path, index, info);
}

}  // namespace

bool FontScanner::is_tex_font_name(const std::string& name) { return tex_font_name(name); }

bool FontScanner::is_tex_encoded_face(const std::string& path, int32_t index) {
    FT_Library library = olvan::font::thread_ft_library();
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Face(library, path.c_str(), index, &face) != 0) return false;
    FontInfo info;
    info.family_name = get_sfnt_name(face, TT_NAME_ID_FONT_FAMILY);
    if (info.family_name.empty() && face->family_name != nullptr) info.family_name = face->family_name;
    info.postscript_name = get_sfnt_name(face, TT_NAME_ID_PS_NAME);
    const bool tex = is_tex_encoded(info, face);
    FT_Done_Face(face);
    return tex;
}

std::string FontScanner::header_cache_key(const std::string& path, int32_t face_index) {
    return path + ":" + std::to_string(face_index);
}

std::string FontScanner::normalize_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

namespace {

// One record of a name table, its string not decoded.
struct NameRecord {
    uint16_t platform_id = 0;
    uint16_t encoding_id = 0;
    uint16_t language_id = 0;
    uint16_t name_id = 0;
    const unsigned char* string = nullptr;
    size_t length = 0;
};

// First non-empty record of `name_id` in table order, the preferred language first, as UTF-8.
std::string choose_name(const std::vector<NameRecord>& records, uint32_t name_id) {
    std::string any_language;
    for (const NameRecord& name : records) {
        if (name.name_id != name_id) continue;
        std::string text;
        bool preferred = false;
        if (name.platform_id == TT_PLATFORM_MACINTOSH) {
            text.assign(reinterpret_cast<const char*>(name.string), name.length);
            preferred = name.language_id == 0;
        } else if (name.platform_id == TT_PLATFORM_MICROSOFT &&
                   (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4) &&
                   name.length >= 2) {
            text = utf16be_to_utf8(name.string, name.length);
            preferred = name.language_id == 0x0409;
        } else {
            continue;
        }
        if (text.empty()) continue;
        if (preferred) return text;
        if (any_language.empty()) any_language = std::move(text);
    }
    return any_language;
}

FontScanner::HeaderMetrics header_from_tables(const TT_Header* head, const TT_HoriHeader* hhea, const TT_OS2* os2) {
    FontScanner::HeaderMetrics metrics;
    const float upem = (head != nullptr && head->Units_Per_EM != 0) ? head->Units_Per_EM : 1000.0f;
    metrics.units_per_em = static_cast<int32_t>(upem);
    if (hhea != nullptr) {
        metrics.hhea_ascent = hhea->Ascender / upem * 72.0f;
        metrics.hhea_descent = -static_cast<float>(hhea->Descender) / upem * 72.0f;
        metrics.hhea_line_gap = hhea->Line_Gap / upem * 72.0f;
    }
    if (os2 != nullptr) {
        metrics.win_ascent = os2->usWinAscent / upem * 72.0f;
        metrics.win_descent = os2->usWinDescent / upem * 72.0f;
    }
    return metrics;
}

// The header metrics remembered for the face, `metrics` when none were yet.
FontScanner::HeaderMetrics remember_header_metrics(const std::string& key, const FontScanner::HeaderMetrics& metrics) {
    std::lock_guard<std::mutex> lock(header_cache_mutex());
    return header_cache().emplace(key, metrics).first->second;
}

}  // namespace

std::string FontScanner::get_sfnt_name(FT_Face face, uint32_t name_id) {
    if (face == nullptr) return {};
    std::vector<NameRecord> records;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != name_id) continue;
        records.push_back(
            {name.platform_id, name.encoding_id, name.language_id, name.name_id, name.string, name.string_len});
    }
    return choose_name(records, name_id);
}

FontScanner::HeaderMetrics FontScanner::get_or_cache_header_metrics(FT_Face face, const std::string& path,
                                                                    int32_t face_index) {
    const std::string key = header_cache_key(path, face_index);
    {
        std::lock_guard<std::mutex> lock(header_cache_mutex());
        auto it = header_cache().find(key);
        if (it != header_cache().end()) return it->second;
    }
    HeaderMetrics metrics;
    if (face != nullptr) {
        metrics = header_from_tables(static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)),
                                     static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)),
                                     static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)));
    }
    return remember_header_metrics(key, metrics);
}

namespace {

// Notes, while the catalogue scan has the face open, the code-point ranges its selected char map
// has no glyph in, at a granularity of 256 code points (a few hundred look-ups per face), so that
// coverage questions about text of other scripts are answered without opening the face again.
void record_empty_ranges(FT_Face face, const std::string& path, int32_t index) {
    if (face == nullptr) return;
    // Read from the char map the face opens with, as later look-ups see it.
    std::vector<std::pair<uint32_t, uint64_t>> ranges;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    uint64_t covered_to = 0;  // no glyph below the first code point
    while (glyph != 0 && code < 0x110000) {
        if (code > covered_to) ranges.emplace_back(static_cast<uint32_t>(covered_to), code);
        covered_to = (static_cast<uint64_t>(code) | 0xFF) + 1;
        if (covered_to >= 0x110000) break;
        const FT_ULong next = FT_Get_Next_Char(face, static_cast<FT_ULong>(covered_to - 1), &glyph);
        if (glyph == 0) break;
        code = next;
    }
    if (glyph == 0 && covered_to < 0x110000) ranges.emplace_back(static_cast<uint32_t>(covered_to), 0x110000);
    // What was learnt before about a file at this path gives way to the file read now.
    const std::shared_ptr<GlyphCoverageCacheEntry> entry = get_glyph_coverage_cache_entry(path, index);
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->glyph_present.clear();
    entry->no_metrics.clear();
    entry->empty_ranges.clear();
    for (const auto& [first, end] : ranges) entry->empty_ranges.emplace(first, end);
}

// Forgets what was learnt before about face `index` of a file at `path`: the file read now may
// not be the one that was.
void forget_glyph_coverage(const std::string& path, int32_t index) {
    const std::shared_ptr<GlyphCoverageCacheEntry> entry = get_glyph_coverage_cache_entry(path, index);
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->glyph_present.clear();
    entry->no_metrics.clear();
    entry->empty_ranges.clear();
}

constexpr uint32_t tag_of(const char (&name)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(name[3]));
}

uint16_t be16(const std::string& b, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

uint32_t be32(const std::string& b, size_t at) { return (static_cast<uint32_t>(be16(b, at)) << 16) | be16(b, at + 2); }

// A font file read piece by piece: the catalogue needs a few small tables of each face, not the
// glyph data that makes up most of a large collection.
class FontFileBytes {
public:
    explicit FontFileBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    }
    ~FontFileBytes() {
        if (fd_ >= 0) ::close(fd_);
    }
    FontFileBytes(const FontFileBytes&) = delete;
    FontFileBytes& operator=(const FontFileBytes&) = delete;

    uint64_t size() const { return size_; }

    // The `length` bytes at `offset`; false when the file does not hold them all.
    bool read(uint64_t offset, uint64_t length, std::string& out) const {
        if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
        out.resize(static_cast<size_t>(length));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

enum class TableRead {
    kRecord,    // `info` holds the face's record
    kDropped,   // the face is read and is not to be listed
    kNoFace,    // the file has no face of that index
    kFreeType,  // the face is not plain enough to be read here: FreeType reads it
};

// Reads the record of face `index` of an sfnt file (a single font or a collection) from the
// tables FreeType would give it from: head, hhea, OS/2, post and name, after the checks FreeType
// makes on the file's header and table directory. Faces with anything FreeType would read
// differently or derive from elsewhere (no OS/2 table or one shorter than its version, a name
// table with language tags, a character range or language that needs the char map, variations,
// tables beyond the file's end, other formats) are left to FreeType.
TableRead read_face_tables(const FontFileBytes& file, int32_t index, const std::string& path, FontInfo& info,
                           FontScanner::HeaderMetrics& header) {
    std::string bytes;
    if (index < 0 || !file.read(0, 12, bytes)) return TableRead::kFreeType;
    uint64_t directory = 0;
    if (be32(bytes, 0) == tag_of("ttcf")) {
        const uint32_t count = be32(bytes, 8);
        if (count == 0 || count > file.size() / 32) return TableRead::kFreeType;
        if (static_cast<uint32_t>(index) >= count) return TableRead::kNoFace;
        if (!file.read(12 + 4 * static_cast<uint64_t>(index), 4, bytes)) return TableRead::kFreeType;
        directory = be32(bytes, 0);
        if (!file.read(directory, 12, bytes)) return TableRead::kFreeType;
    } else if (index > 0) {
        return TableRead::kNoFace;
    }
    const uint32_t version = be32(bytes, 0);
    const bool truetype = version == 0x00010000u;
    if (!truetype && version != tag_of("OTTO")) return TableRead::kFreeType;
    const uint16_t table_count = be16(bytes, 4);
    if (table_count == 0 || !file.read(directory + 12, 16 * static_cast<uint64_t>(table_count), bytes)) {
        return TableRead::kFreeType;
    }
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables;  // tag -> (offset, length)
    for (uint16_t i = 0; i < table_count; ++i) {
        const size_t at = 16 * static_cast<size_t>(i);
        const uint32_t tag = be32(bytes, at);
        const uint32_t offset = be32(bytes, at + 8);
        const uint32_t length = be32(bytes, at + 12);
        if (offset > file.size() || length > file.size() - offset) return TableRead::kFreeType;
        if (!tables.emplace(tag, std::make_pair(offset, length)).second) return TableRead::kFreeType;
    }
    const auto has = [&](const char(&name)[5]) { return tables.count(tag_of(name)) != 0; };
    const auto load = [&](const char(&name)[5], uint32_t at_least, std::string& out) {
        const auto found = tables.find(tag_of(name));
        return found != tables.end() && found->second.second >= at_least &&
               file.read(found->second.first, found->second.second, out);
    };
    if (has("fvar") || !has("maxp")) return TableRead::kFreeType;
    if (truetype ? !(has("glyf") && has("loca")) : !has("CFF ")) return TableRead::kFreeType;

    std::string head_bytes, hhea_bytes, os2_bytes, post_bytes, name_bytes;
    if (!load("head", 54, head_bytes) || !load("hhea", 36, hhea_bytes) || !load("OS/2", 78, os2_bytes) ||
        !load("name", 6, name_bytes)) {
        return TableRead::kFreeType;
    }
    if (has("post") && !load("post", 32, post_bytes)) return TableRead::kFreeType;

    TT_Header head{};
    head.Units_Per_EM = be16(head_bytes, 18);
    head.Mac_Style = be16(head_bytes, 44);
    if (head.Units_Per_EM < 16 || head.Units_Per_EM > 16384) return TableRead::kFreeType;
    TT_HoriHeader hhea{};
    hhea.Ascender = static_cast<FT_Short>(be16(hhea_bytes, 4));
    hhea.Descender = static_cast<FT_Short>(be16(hhea_bytes, 6));
    hhea.Line_Gap = static_cast<FT_Short>(be16(hhea_bytes, 8));

    TT_OS2 os2{};
    os2.version = be16(os2_bytes, 0);
    const size_t os2_needed = os2.version >= 5 ? 100 : os2.version >= 2 ? 96 : os2.version >= 1 ? 86 : 78;
    if (os2.version == 0xFFFF || os2_bytes.size() < os2_needed) return TableRead::kFreeType;
    os2.usWeightClass = be16(os2_bytes, 4);
    os2.usWidthClass = be16(os2_bytes, 6);
    std::memcpy(os2.panose, os2_bytes.data() + 32, 10);
    os2.ulUnicodeRange1 = be32(os2_bytes, 42);
    os2.ulUnicodeRange2 = be32(os2_bytes, 46);
    os2.ulUnicodeRange3 = be32(os2_bytes, 50);
    os2.ulUnicodeRange4 = be32(os2_bytes, 54);
    os2.fsSelection = be16(os2_bytes, 62);
    os2.usFirstCharIndex = be16(os2_bytes, 64);
    os2.usLastCharIndex = be16(os2_bytes, 66);
    os2.usWinAscent = be16(os2_bytes, 74);
    os2.usWinDescent = be16(os2_bytes, 76);
    if (os2.version >= 1) {
        os2.ulCodePageRange1 = be32(os2_bytes, 78);
        os2.ulCodePageRange2 = be32(os2_bytes, 82);
    }
    if (needs_char_map(&os2)) return TableRead::kFreeType;

    TT_Postscript post{};
    if (!post_bytes.empty()) post.isFixedPitch = be32(post_bytes, 12);

    // Name records as FreeType keeps them: empty strings and strings outside the storage area
    // are dropped, the rest stay in table order.
    if (be16(name_bytes, 0) != 0) return TableRead::kFreeType;
    const uint64_t record_count = be16(name_bytes, 2);
    const uint64_t storage_offset = be16(name_bytes, 4);
    const uint64_t storage_start = 6 + 12 * record_count;
    const uint64_t storage_limit = name_bytes.size();
    if (storage_start > storage_limit) return TableRead::kFreeType;
    std::vector<NameRecord> records;
    const auto* base = reinterpret_cast<const unsigned char*>(name_bytes.data());
    for (uint64_t i = 0; i < record_count; ++i) {
        const size_t at = 6 + 12 * static_cast<size_t>(i);
        NameRecord record;
        record.platform_id = be16(name_bytes, at);
        record.encoding_id = be16(name_bytes, at + 2);
        record.language_id = be16(name_bytes, at + 4);
        record.name_id = be16(name_bytes, at + 6);
        record.length = be16(name_bytes, at + 8);
        const uint64_t offset = storage_offset + be16(name_bytes, at + 10);
        if (record.length == 0 || offset < storage_start || offset + record.length > storage_limit) continue;
        record.string = base + offset;
        records.push_back(record);
    }

    FaceView view;
    view.family = choose_name(records, TT_NAME_ID_FONT_FAMILY);
    if (view.family.empty()) return TableRead::kFreeType;  // FreeType would name it otherwise
    view.postscript = choose_name(records, TT_NAME_ID_PS_NAME);
    view.truetype = truetype;
    view.units_per_em = head.Units_Per_EM;
    view.os2 = &os2;
    view.post = &post;
    view.head = &head;
    // The file read now gives the face's header metrics, also when an earlier scan noted others.
    header = header_from_tables(&head, &hhea, &os2);
    {
        std::lock_guard<std::mutex> lock(header_cache_mutex());
        header_cache()[FontScanner::header_cache_key(path, index)] = header;
    }
    return fill_record(view, header, path, index, info) ? TableRead::kRecord : TableRead::kDropped;
}

}  // namespace

bool FontScanner::parse_font_file(const std::string& path, std::vector<FontInfo>& fonts) {
    return parse_font_file(path, fonts, FaceReading::kTablesFirst);
}

std::optional<FontInfo> FontScanner::read_face_from_tables(const std::string& path, int32_t index) {
    const FontFileBytes file(path);
    FontInfo info;
    HeaderMetrics header;
    if (read_face_tables(file, index, path, info, header) != TableRead::kRecord) return std::nullopt;
    return info;
}

bool FontScanner::parse_font_file(const std::string& path, std::vector<FontInfo>& fonts, FaceReading reading) {
    FT_Library library = olvan::font::thread_ft_library();
    if (library == nullptr) return false;
    std::optional<FontFileBytes> file;
    if (reading == FaceReading::kTablesFirst) file.emplace(path);
    for (int32_t index = 0;; ++index) {
        if (file) {
            FontInfo info;
            HeaderMetrics header;
            const TableRead read = read_face_tables(*file, index, path, info, header);
            if (read == TableRead::kNoFace) return index > 0;
            if (read == TableRead::kRecord || read == TableRead::kDropped) {
                // The char map is not read: coverage questions open the face when they come.
                forget_glyph_coverage(path, index);
                if (read == TableRead::kRecord && !is_tex_encoded(info, nullptr)) fonts.push_back(std::move(info));
                continue;
            }
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), index, &face) != 0) return index > 0;
        FontInfo info;
        if (read_face(face, path, index, info) && !is_tex_encoded(info, face)) {
            record_empty_ranges(face, path, index);
            fonts.push_back(std::move(info));
        }
        FT_Done_Face(face);
    }
}

std::vector<FontInfo> FontScanner::scan_system_fonts() {
    const std::vector<std::string> files = FontFileEnumerator::enumerate();
    std::vector<FontInfo> fonts;
    fonts.reserve(files.size());
    for (const std::string& path : files) parse_font_file(path, fonts);
    std::sort(fonts.begin(), fonts.end(), [](const FontInfo& a, const FontInfo& b) {
        return std::tie(a.normalized_family_name, a.bold, a.italic, a.family_name, a.postscript_name, a.face_index,
                        a.file_path) < std::tie(b.normalized_family_name, b.bold, b.italic, b.family_name,
                                                b.postscript_name, b.face_index, b.file_path);
    });
    return fonts;
}

uint32_t FontScanner::get_glyph_index(FT_Face face, uint32_t cp) {
    if (face == nullptr) return 0;
    FT_UInt glyph = FT_Get_Char_Index(face, cp);
    if (glyph != 0) return glyph;
    if (!(cp < 0x100 || (cp >= 0xF000 && cp <= 0xF0FF))) return 0;
    FT_CharMap remembered = face->charmap;
    uint32_t result = 0;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        if (map->encoding != FT_ENCODING_MS_SYMBOL) continue;
        if (FT_Set_Charmap(face, map) != 0) continue;
        result = FT_Get_Char_Index(face, cp | 0xF000);
        if (result == 0) result = FT_Get_Char_Index(face, cp & 0xFF);
        break;
    }
    // The face is kept open between calls: it must keep the char map it was opened with, also
    // when that was none.
    if (remembered != nullptr) {
        FT_Set_Charmap(face, remembered);
    } else {
        face->charmap = nullptr;
    }
    return result;
}

bool FontScanner::load_font_metrics(const FontInfo& face) {
    if (face.file_path.empty()) return false;
    const std::string key = header_cache_key(face.file_path, face.face_index);
    // Gives `face` the entries of a face loaded before that it lacks (a record that already holds
    // them keeps its own, with their delta ranges). Called under the lock.
    const auto share_loaded = [&](const olvan::common::SharedMap<uint32_t, CharMetrics>& entries) {
        if (face.char_metrics.empty()) {
            face.char_metrics = entries;  // one table for every record of the face
            return;
        }
        auto hint = face.char_metrics.begin();
        for (const auto& [cp, metrics] : entries) {
            hint = face.char_metrics.emplace_hint(hint, cp, metrics);
            ++hint;
        }
    };
    {
        std::lock_guard<std::mutex> lock(metrics_mutex_);
        const auto loaded = fully_loaded_font_keys().find(key);
        if (loaded != fully_loaded_font_keys().end()) {
            share_loaded(loaded->second);
            return true;
        }
    }
    // The font is read without the lock: other threads keep using the shared records meanwhile.
    FaceHandle handle(face.file_path, face.face_index);
    if (handle.get() == nullptr) return false;
    FT_Face ft = handle.get();
    const HeaderMetrics header = get_or_cache_header_metrics(ft, face.file_path, face.face_index);
    const uint32_t ranges[2] = {face.code_page_ranges[0], face.code_page_ranges[1]};
    const float line_height = font::resolve_word_single_line_height_72(to_line_metrics(header), ranges);
    std::map<uint32_t, CharMetrics> loaded_entries;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(ft, &glyph);
    while (glyph != 0) {
        CharMetrics metrics;
        if (make_char_metrics(ft, glyph, static_cast<float>(header.units_per_em), line_height, metrics)) {
            loaded_entries.emplace_hint(loaded_entries.end(), static_cast<uint32_t>(code), metrics);
        }
        code = FT_Get_Next_Char(ft, code, &glyph);
    }
    std::lock_guard<std::mutex> lock(metrics_mutex_);
    const auto loaded = fully_loaded_font_keys().find(key);
    if (loaded != fully_loaded_font_keys().end()) {
        // Another thread finished the same face first.
        share_loaded(loaded->second);
        return true;
    }
    olvan::common::SharedMap<uint32_t, CharMetrics> shared;
    shared.edit() = std::move(loaded_entries);
    if (face.char_metrics.empty()) {
        face.char_metrics = shared;
    } else {
        auto& own = face.char_metrics.edit();
        for (const auto& [cp, metrics] : shared) own[cp] = metrics;
    }
    fully_loaded_font_keys().emplace(key, std::move(shared));
    return true;
}

bool FontScanner::load_font_metrics(const FontInfo& face, const CodePointSet& code_points) {
    if (face.file_path.empty() || code_points.empty()) return false;
    std::vector<uint32_t> missing;
    {
        std::lock_guard<std::mutex> lock(metrics_mutex_);
        for (const auto& [cp, weight] : code_points) {
            if (face.char_metrics.find(cp) == face.char_metrics.end()) missing.push_back(cp);
        }
    }
    if (missing.empty()) return true;
    // Code points the face was found before to have no metrics for are not looked up again.
    const std::shared_ptr<GlyphCoverageCacheEntry> known =
        get_glyph_coverage_cache_entry(face.file_path, face.face_index);
    {
        std::lock_guard<std::mutex> lock(known->mutex);
        if (!known->no_metrics.empty()) {
            missing.erase(std::remove_if(missing.begin(), missing.end(),
                                         [&](uint32_t cp) { return known->no_metrics.count(cp) != 0; }),
                          missing.end());
        }
    }
    if (missing.empty()) return true;
    // The font is read without the lock; entries another thread added meanwhile are kept.
    FaceHandle handle(face.file_path, face.face_index);
    if (handle.get() == nullptr) return false;
    FT_Face ft = handle.get();
    const HeaderMetrics header = get_or_cache_header_metrics(ft, face.file_path, face.face_index);
    const uint32_t ranges[2] = {face.code_page_ranges[0], face.code_page_ranges[1]};
    const float line_height = font::resolve_word_single_line_height_72(to_line_metrics(header), ranges);
    std::vector<std::pair<uint32_t, CharMetrics>> read;
    std::vector<uint32_t> unreadable;
    read.reserve(missing.size());
    for (uint32_t cp : missing) {
        const uint32_t glyph = get_glyph_index(ft, cp);
        CharMetrics metrics;
        if (glyph != 0 && make_char_metrics(ft, glyph, static_cast<float>(header.units_per_em), line_height, metrics)) {
            read.emplace_back(cp, metrics);
        } else {
            unreadable.push_back(cp);
        }
    }
    if (!unreadable.empty()) {
        std::lock_guard<std::mutex> lock(known->mutex);
        for (uint32_t cp : unreadable) remember_no_metrics(*known, cp);
    }
    if (read.empty()) return true;
    std::lock_guard<std::mutex> lock(metrics_mutex_);
    for (const auto& [cp, metrics] : read) face.char_metrics.emplace(cp, metrics);
    return true;
}

bool FontScanner::load_font_metrics_for_renderer(const FontInfo& face, const CodePointSet& code_points, float size) {
    if (face.file_path.empty() || code_points.empty()) return false;
    if (!(size > 0.0f)) return load_font_metrics(face, code_points);
    const double scaled = std::round(static_cast<double>(size) * 96.0 / 72.0);
    const int32_t ppem = static_cast<int32_t>(std::clamp(std::isfinite(scaled) ? scaled : 100.0, 1.0, 100.0));
    auto covers = [ppem](const CharMetrics& m) {
        return std::any_of(m.delta_ranges.begin(), m.delta_ranges.end(),
                           [ppem](const auto& r) { return r.first_ppem <= ppem && ppem <= r.last_ppem; });
    };
    const auto all_covered = [&] {
        for (const auto& [cp, weight] : code_points) {
            auto it = face.char_metrics.find(cp);
            if (it == face.char_metrics.end() || !covers(it->second)) return false;
        }
        return true;
    };
    {
        std::lock_guard<std::mutex> lock(metrics_mutex_);
        if (all_covered()) return true;
    }
    // Opened (or taken from the thread's open faces) without the lock; the entries are then
    // completed under it.
    FaceHandle handle(face.file_path, face.face_index);
    if (handle.get() == nullptr) return false;
    FT_Face ft = handle.get();
    std::lock_guard<std::mutex> lock(metrics_mutex_);
    const HeaderMetrics header = get_or_cache_header_metrics(ft, face.file_path, face.face_index);
    const uint32_t ranges[2] = {face.code_page_ranges[0], face.code_page_ranges[1]};
    const float line_height = font::resolve_word_single_line_height_72(to_line_metrics(header), ranges);
    bool pixel_size_set = false;
    auto& table = face.char_metrics.edit();
    for (const auto& [cp, weight] : code_points) {
        const uint32_t glyph = get_glyph_index(ft, cp);
        if (glyph == 0) continue;
        auto it = table.find(cp);
        if (it == table.end() || !(it->second.advance > 0.0f)) {
            CharMetrics metrics;
            if (make_char_metrics(ft, glyph, static_cast<float>(header.units_per_em), line_height, metrics)) {
                it = table.emplace(cp, metrics).first;
            }
            if (it == table.end() || !(it->second.advance > 0.0f)) continue;
        }
        CharMetrics& entry = it->second;
        if (covers(entry)) continue;
        if (!pixel_size_set) {
            if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(ppem)) != 0) continue;
            pixel_size_set = true;
        }
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_DEFAULT) != 0) continue;
        const float delta =
            entry.advance * static_cast<float>(ppem) / 72.0f - static_cast<float>(ft->glyph->advance.x) / 64.0f;
        if (!entry.delta_ranges.empty() && entry.delta_ranges.back().delta == delta &&
            entry.delta_ranges.back().last_ppem + 1 == ppem) {
            entry.delta_ranges.back().last_ppem = ppem;
        } else {
            entry.delta_ranges.push_back({ppem, ppem, delta});
        }
    }
    return true;
}

size_t FontScanner::glyph_presence_cache_size(const FontInfo& face) {
    const std::shared_ptr<GlyphCoverageCacheEntry> entry =
        get_glyph_coverage_cache_entry(face.file_path, face.face_index);
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->glyph_present.size();
}

namespace {

// Whether face `face` has a glyph for each of `code_points`, from the process-wide record of what
// was looked up before; the face is read (outside the record's lock) only for code points not seen
// yet. With `stop_at_missing` the look-ups end at the first code point without a glyph and the
// result holds only what was decided up to there. Null when the face cannot be read.
std::optional<std::vector<bool>> glyph_presence(const FontInfo& face, const FontScanner::CodePointSet& code_points,
                                                bool stop_at_missing) {
    std::shared_ptr<GlyphCoverageCacheEntry> entry = get_glyph_coverage_cache_entry(face.file_path, face.face_index);
    std::vector<bool> present;
    present.reserve(code_points.size());
    std::vector<size_t> unknown;  // positions in `code_points`
    {
        std::lock_guard<std::mutex> lock(entry->mutex);
        for (const auto& [cp, weight] : code_points) {
            // A code point inside a range known to have no glyph needs no record of its own.
            if (in_empty_range(*entry, cp)) {
                if (stop_at_missing) return std::vector<bool>{false};
                present.push_back(false);
                continue;
            }
            const auto known = entry->glyph_present.find(cp);
            if (known == entry->glyph_present.end()) {
                unknown.push_back(present.size());
                present.push_back(false);
            } else {
                if (stop_at_missing && !known->second) return std::vector<bool>{false};
                present.push_back(known->second);
            }
        }
    }
    if (unknown.empty()) return present;
    FaceHandle handle(face.file_path, face.face_index);
    if (handle.get() == nullptr) return std::nullopt;
    std::vector<std::pair<uint32_t, bool>> found;
    found.reserve(unknown.size());
    std::vector<std::pair<uint32_t, uint64_t>> empty;
    uint64_t empty_end = 0;  // end of the last range found on this pass
    size_t next = 0;
    size_t position = 0;
    for (const auto& [cp, weight] : code_points) {
        if (next < unknown.size() && unknown[next] == position) {
            bool has = false;
            if (!symbol_map_candidate(cp) && !empty.empty() && cp >= empty.back().first && cp < empty_end) {
                has = false;  // inside the range found for an earlier code point of this pass
            } else {
                has = FontScanner::get_glyph_index(handle.get(), cp) != 0;
                if (!has && !symbol_map_candidate(cp)) {
                    // The char map's next code point with a glyph bounds a range without any.
                    FT_UInt glyph = 0;
                    const FT_ULong after = FT_Get_Next_Char(handle.get(), cp, &glyph);
                    empty_end = glyph == 0 ? uint64_t{0x110000} : static_cast<uint64_t>(after);
                    if (empty_end > cp) empty.emplace_back(cp, empty_end);
                }
            }
            present[position] = has;
            found.emplace_back(cp, has);
            ++next;
            if (stop_at_missing && !has) break;
        }
        ++position;
    }
    std::lock_guard<std::mutex> lock(entry->mutex);
    for (const auto& [cp, has] : found) remember_glyph(*entry, cp, has);
    for (const auto& [first, end] : empty) {
        auto& stored = entry->empty_ranges[first];
        stored = std::max(stored, end);
    }
    if (stop_at_missing && next < unknown.size()) return std::vector<bool>{false};
    return present;
}

// Some code point, or its symbol-area twin, lies in the face's character range.
bool any_in_char_range(const FontInfo& face, const FontScanner::CodePointSet& code_points) {
    for (const auto& [cp, weight] : code_points) {
        const bool direct = face.first_char <= cp && cp <= face.last_char;
        const bool symbol = cp <= 0xFF && face.first_char <= (cp | 0xF000) && (cp | 0xF000) <= face.last_char;
        if (direct || symbol) return true;
    }
    return false;
}

}  // namespace

float FontScanner::compute_glyph_coverage(const FontInfo& face, const CodePointSet& code_points) {
    if (code_points.empty()) return 0.0f;
    if (!any_in_char_range(face, code_points)) return 0.0f;
    if (olvan::font::thread_ft_library() == nullptr || face.file_path.empty()) return 0.0f;
    const auto present = glyph_presence(face, code_points, false);
    if (!present) return 0.0f;
    const size_t count = static_cast<size_t>(std::count(present->begin(), present->end(), true));
    return static_cast<float>(count) / static_cast<float>(code_points.size());
}

bool FontScanner::has_full_glyph_coverage(const FontInfo& face, const CodePointSet& code_points) {
    if (code_points.empty()) return false;
    if (!any_in_char_range(face, code_points)) return false;
    if (olvan::font::thread_ft_library() == nullptr || face.file_path.empty()) return false;
    const auto present = glyph_presence(face, code_points, true);
    return present && present->size() == code_points.size() &&
           std::all_of(present->begin(), present->end(), [](bool b) { return b; });
}

void FontScanner::reset_full_metrics_cache() {
    std::lock_guard<std::mutex> lock(metrics_mutex_);
    fully_loaded_font_keys().clear();
}

}  // namespace quarnel::base
