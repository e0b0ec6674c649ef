// Font-name keys and the name tables that turn PDF font names into installed Word families.

#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fonts/fitting/curated_font_policy.h"
#include "fonts/fitting/font_adjuster.h"

namespace font {
namespace {

// The size test comes first because `text.size() - suffix.size()` is unsigned and would wrap for a
// text shorter than the suffix. The comparison is by byte and case-sensitive.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A six-capital subset tag and "+" ("ABCDEF+"), on a name of at least 8 bytes.
bool has_subset_tag(std::string_view name) {
    // Eight bytes are six capitals, the "+" and at least one byte of name, so the cut at 7 in
    // `without_subset_tag` leaves something over. "ABCDEF+" alone does not count as tagged and
    // stays whole.
    if (name.size() < 8 || name[6] != '+') return false;
    for (size_t i = 0; i < 6; ++i) {
        if (name[i] < 'A' || name[i] > 'Z') return false;
    }
    return true;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view without_subset_tag(std::string_view name) { return has_subset_tag(name) ? name.substr(7) : name; }

// PDF standard and metric-clone PostScript names, and the system face each stands for. Unused
// slots at the end stay empty (an empty name therefore maps to an empty face).
struct Base14Row {
    std::string_view pdf;
    std::string_view system;
};

constexpr Base14Row kBase14Rows[80] = {
    {"Times-Roman", "Times New Roman"},
    {"Times-Bold", "Times New Roman Bold"},
    {"Times-Italic", "Times New Roman Italic"},
    {"Times-BoldItalic", "Times New Roman Bold Italic"},
    {"Helvetica", "Arial"},
    {"Helvetica-Bold", "Arial Bold"},
    {"Helvetica-Oblique", "Arial Italic"},
    {"Helvetica-BoldOblique", "Arial Bold Italic"},
    {"Courier", "Courier New"},
    {"Courier-Bold", "Courier New Bold"},
    {"Courier-Oblique", "Courier New Italic"},
    {"Courier-BoldOblique", "Courier New Bold Italic"},
    {"Symbol", "Symbol"},
    {"ZapfDingbats", "Zapf Dingbats"},
    {"NimbusRomNo9L-Regu", "Times New Roman"},
    {"NimbusRomNo9L-Medi", "Times New Roman Bold"},
    {"NimbusRomNo9L-Ital", "Times New Roman Italic"},
    {"NimbusRomNo9L-MediItal", "Times New Roman Bold Italic"},
    {"NimbusSanL-Regu", "Arial"},
    {"NimbusSanL-Bold", "Arial Bold"},
    {"NimbusSanL-ReguItal", "Arial Italic"},
    {"NimbusSanL-BoldItal", "Arial Bold Italic"},
    {"NimbusMonL-Regu", "Courier New"},
    {"NimbusMonL-Bold", "Courier New Bold"},
    {"NimbusMonL-ReguObli", "Courier New Italic"},
    {"NimbusMonL-BoldObli", "Courier New Bold Italic"},
    {"StandardSymL", "Symbol"},
    {"LiberationSerif-Regular", "Times New Roman"},
    {"LiberationSerif-Bold", "Times New Roman Bold"},
    {"LiberationSerif-Italic", "Times New Roman Italic"},
    {"LiberationSerif-BoldItalic", "Times New Roman Bold Italic"},
    {"LiberationSans-Regular", "Arial"},
    {"LiberationSans-Bold", "Arial Bold"},
    {"LiberationSans-Italic", "Arial Italic"},
    {"LiberationSans-BoldItalic", "Arial Bold Italic"},
    {"LiberationMono-Regular", "Courier New"},
    {"LiberationMono-Bold", "Courier New Bold"},
    {"LiberationMono-Italic", "Courier New Italic"},
    {"LiberationMono-BoldItalic", "Courier New Bold Italic"},
    {"TeXGyreTermes-Regular", "Times New Roman"},
    {"TeXGyreTermes-Bold", "Times New Roman Bold"},
    {"TeXGyreTermes-Italic", "Times New Roman Italic"},
    {"TeXGyreTermes-BoldItalic", "Times New Roman Bold Italic"},
    {"TeXGyreHeros-Regular", "Arial"},
    {"TeXGyreHeros-Bold", "Arial Bold"},
    {"TeXGyreHeros-Italic", "Arial Italic"},
    {"TeXGyreHeros-BoldItalic", "Arial Bold Italic"},
    {"TeXGyreCursor-Regular", "Courier New"},
    {"TeXGyreCursor-Bold", "Courier New Bold"},
    {"TeXGyreCursor-Italic", "Courier New Italic"},
    {"TeXGyreCursor-BoldItalic", "Courier New Bold Italic"},
    {"OpenSans-Regular", "Arial"},
    {"OpenSans-Bold", "Arial Bold"},
    {"OpenSans-Italic", "Arial Italic"},
    {"OpenSans-BoldItalic", "Arial Bold Italic"},
    {"ArialMT", "Arial"},
    {"Arial-BoldMT", "Arial Bold"},
    {"Arial-ItalicMT", "Arial Italic"},
    {"Arial-BoldItalicMT", "Arial Bold Italic"},
    {"TimesNewRomanPSMT", "Times New Roman"},
    {"TimesNewRomanPS-BoldMT", "Times New Roman Bold"},
    {"TimesNewRomanPS-ItalicMT", "Times New Roman Italic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times New Roman Bold Italic"},
    {"CourierNewPSMT", "Courier New"},
    {"CourierNewPS-BoldMT", "Courier New Bold"},
    {"CourierNewPS-ItalicMT", "Courier New Italic"},
    {"CourierNewPS-BoldItalicMT", "Courier New Bold Italic"},
};

}  // namespace

// Reduces a name to its letters: the subset tag goes, capitals become small, bytes from 0x80 up
// stay so that native CJK names keep a key, and digits, spaces and punctuation fall out.
// "ABCDEF+Times-Bold" gives "timesbold". "Wingdings 2" and "Wingdings" both give "wingdings";
// `list_font_key` is the key that tells them apart. A name without letters, such as "123", gives
// an empty key.
std::string FontAdjuster::normalize_font_name(std::string_view name) {
    name = without_subset_tag(name);
    std::string key;
    key.reserve(name.size());
    // The loop variable is unsigned because a signed char is negative for bytes of UTF-8 sequences
    // and would fail the `c >= 0x80` test, dropping them.
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || c >= 0x80) {
            key.push_back(static_cast<char>(c));
        }
    }
    return key;
}

// One pass of cutting: at most one style suffix, then "mt", then either "std" or "ps". It expects
// a key already in small letters, since the suffixes are matched by case. A single pass may leave
// more to cut, which is why `compute_canonical_family_key` repeats it.
std::string FontAdjuster::extract_font_family(const std::string& name) {
    // Compound suffixes stand ahead of their parts, so "bolditalic" is cut whole. "vkana" marks
    // the vertical-kana variant of a CJK face ("NotoSansCJKjp-Regular-VKana"), which is the same
    // family as the face without it.
    static constexpr std::string_view kStyleSuffixes[15] = {
        "bolditalic", "boldoblique", "semibolditalic", "extrabolditalic", "extrabold",
        "semibold",   "demibold",    "bold",           "italic",          "oblique",
        "light",      "thin",        "medium",         "regular",         "vkana",
    };
    std::string family = name;
    for (std::string_view suffix : kStyleSuffixes) {
        // The strict comparison keeps a name that is nothing but a style word: "bold" stays "bold"
        // instead of becoming empty.
        if (suffix.size() < family.size() && ends_with(family, suffix)) {
            family.resize(family.size() - suffix.size());
            break;
        }
    }
    // A two-letter name such as "mt" leaves here, so the cut below cannot empty it.
    if (family.size() < 3) return family;
    if (ends_with(family, "mt")) family.resize(family.size() - 2);
    // The minimum lengths leave at least four letters of family: "minionstd" becomes "minion",
    // while a short name that merely ends in these letters, such as "maps", is kept.
    if (family.size() >= 7 && ends_with(family, "std")) {
        family.resize(family.size() - 3);
    } else if (family.size() >= 6 && ends_with(family, "ps")) {
        family.resize(family.size() - 2);
    }
    return family;
}

namespace {

// The family key of a name worked out before on this thread: the ranking of installed faces asks
// for the keys of the same few hundred names again for every run and every candidate.
struct FamilyKeyMemo {
    struct Hash {
        using is_transparent = void;
        // Hashing through a view, together with the transparent `std::equal_to<>`, lets `find`
        // take a `string_view` without building a string for each lookup.
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static constexpr size_t kLimit = 4096;  // names remembered at most; the memo then starts again
    // Keyed by the name as it was passed in, so "Arial" and "ABCDEF+Arial" are two entries with
    // the same value.
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys;
};

std::string compute_canonical_family_key(std::string_view name) {
    std::string key = FontAdjuster::normalize_font_name(name);
    // Repeats the cut until nothing changes. "TimesNewRomanPS-BoldMT" starts as
    // "timesnewromanpsboldmt"; the first pass removes "mt", the second "bold" and then "ps", and
    // the third finds "timesnewroman" unchanged and stops. Each pass shortens the key or ends the
    // loop, so it terminates.
    while (!key.empty()) {
        std::string next = FontAdjuster::extract_font_family(key);
        if (next == key) break;
        key = std::move(next);
    }
    return key;
}

}  // namespace

std::string FontAdjuster::canonical_family_key(std::string_view name) {
    // One memo per thread, so lookups and inserts need no lock.
    thread_local FamilyKeyMemo memo;
    // The key is returned by value: a reference into the map would dangle once a later call clears
    // it.
    if (const auto found = memo.keys.find(name); found != memo.keys.end()) return found->second;
    std::string key = compute_canonical_family_key(name);
    // Clearing ahead of the insert keeps the memo at 4096 entries or fewer. Dropped names are
    // simply worked out again, so results do not depend on what is remembered.
    if (memo.keys.size() >= FamilyKeyMemo::kLimit) memo.keys.clear();
    memo.keys.emplace(std::string(name), key);
    return key;
}

// Tries the abbreviated Latin names first, then the whole name in the table, then the name without
// a charset suffix. A name that none of these know comes back as it was, less its subset tag, so
// "SimSun" stays "SimSun".
std::string FontAdjuster::map_cjk_font_name(const std::string& name) {
    struct Mapping {
        std::string_view native;
        std::string_view windows;
    };
    // Native family names (Simplified Chinese, Traditional Chinese, Japanese, Korean) and the
    // Windows family of each.
    static constexpr Mapping kMappings[32] = {
        {"\xE9\xBB\x91\xE4\xBD\x93", "SimHei"},
        {"\xE5\xAE\x8B\xE4\xBD\x93", "SimSun"},
        {"\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93", "NSimSun"},
        {"\xE6\xA5\xB7\xE4\xBD\x93", "KaiTi"},
        {"\xE4\xBB\xBF\xE5\xAE\x8B", "FangSong"},
        {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "Microsoft YaHei"},
        {"\xE7\xAD\x89\xE7\xBA\xBF", "DengXian"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE7\xBB\x86\xE9\xBB\x91", "STXihei"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE6\xA5\xB7\xE4\xBD\x93", "STKaiti"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE5\xAE\x8B\xE4\xBD\x93", "STSong"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE4\xB8\xAD\xE5\xAE\x8B", "STZhongsong"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE4\xBB\xBF\xE5\xAE\x8B", "STFangsong"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE5\xBD\xA9\xE4\xBA\x91", "STCaiyun"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE7\x90\xA5\xE7\x8F\x80", "STHupo"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE9\x9A\xB6\xE4\xB9\xA6", "STLiti"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE8\xA1\x8C\xE6\xA5\xB7", "STXingkai"},
        {"\xE5\x8D\x8E\xE6\x96\x87\xE6\x96\xB0\xE9\xAD\x8F", "STXinwei"},
        {"\xE9\x9A\xB6\xE4\xB9\xA6", "LiSu"},
        {"\xE5\xB9\xBC\xE5\x9C\x86", "YouYuan"},
        {"\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "MingLiU"},
        {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "PMingLiU"},
        {"\xE5\xBE\xAE\xE8\xBB\x9F\xE6\xAD\xA3\xE9\xBB\x91\xE9\xAB\x94", "Microsoft JhengHei"},
        {"\xE6\x98\x8E\xE6\x9C\x9D", "MS Mincho"},
        {"\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS Gothic"},
        {"\xED\x9C\xB4\xEB\xA8\xBC\xEB\xAA\x85\xEC\xA1\xB0", "Batang"},
        {"\xED\x95\xA8\xEC\xB4\x88\xEB\xA1\xAC\xEB\xB0\x94\xED\x83\x95", "Batang"},
        {"\xED\x95\xA8\xEC\xB4\x88\xEB\xA1\xAC\xEB\x8F\x8B\xEC\x9B\x80", "Dotum"},
        {"\xEB\xB0\x94\xED\x83\x95", "Batang"},
        {"\xEB\x8F\x8B\xEC\x9B\x80", "Dotum"},
        {"\xEA\xB5\xB4\xEB\xA6\xBC", "Gulim"},
        {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "Malgun Gothic"},
        {"\xED\x9C\xB4\xEB\xA8\xBC\xEA\xB3\xA0\xEB\x94\x95", "Malgun Gothic"},
    };
    static constexpr std::string_view kCharsetSuffixes[3] = {"_GB2312", "_GB18030", "_GB2312-80"};
    const std::string_view stripped = without_subset_tag(name);
    std::string key;
    for (unsigned char c : stripped) {
        // This key holds ASCII letters and digits only and serves the three abbreviation tests
        // alone; a purely native name leaves it empty and goes on to the table. The `c < 0x80`
        // test keeps the locale from letting other bytes in.
        if (c < 0x80 && std::isalnum(c)) key.push_back(static_cast<char>(std::tolower(c)));
    }
    const auto contains = [&](std::string_view part) { return key.find(part) != std::string::npos; };
    // The abbreviation may stand anywhere in the key: "FZZDXK--GBK1-0" becomes "fzzdxkgbk10" and
    // still matches.
    if (key.size() >= 6 && contains("fzzdxk")) return "Microsoft YaHei";
    if (key.size() >= 7 && (contains("fzltzhk") || contains("fzltchk"))) return "SimHei";
    if (key.size() >= 6 && contains("fzdbsk")) return "SimHei";
    const auto lookup = [](std::string_view native) -> std::string_view {
        for (const Mapping& m : kMappings) {
            // Whole names are compared, not parts. The native name of NSimSun ends with all the
            // bytes of SimSun's, so a substring search would stop at the SimSun row.
            if (m.native == native) return m.windows;
        }
        return {};
    };
    if (const std::string_view hit = lookup(stripped); !hit.empty()) return std::string(hit);
    for (std::string_view suffix : kCharsetSuffixes) {
        // The strict size test leaves a stem of at least one byte to look up. The order of the
        // suffixes does not matter, as none of them ends with another.
        if (stripped.size() > suffix.size() && ends_with(stripped, suffix)) {
            const std::string_view hit = lookup(stripped.substr(0, stripped.size() - suffix.size()));
            if (!hit.empty()) return std::string(hit);
        }
    }
    return std::string(stripped);
}

// Turns a PDF name into a face name that still carries its style: "ABCDEF+Helvetica-Bold" gives
// "Arial Bold". The match is exact, including case and hyphens, and a name outside the table is
// returned without its prefix.
std::string FontAdjuster::map_base14_font_name(const std::string& name) {
    // Cuts at the first "+", whatever stands before it, which is looser than `without_subset_tag`.
    // The part after it is taken from a view of `name`, because `name.substr` would make a
    // temporary string and leave `rest` dangling.
    const size_t plus = name.find('+');
    const std::string_view rest =
        plus == std::string::npos ? std::string_view(name) : std::string_view(name).substr(plus + 1);
    for (const Base14Row& row : kBase14Rows) {
        if (row.pdf == rest) return std::string(row.system);
    }
    return std::string(rest);
}

// Reads the family out of an identity string: "pdf-font-object:12|name:Arial" gives "Arial", an
// object identity without a name gives an empty string, and other text is taken as the name
// itself.
std::string FontAdjuster::source_family_name(std::string_view identity) {
    constexpr std::string_view kName = "|name:";
    constexpr std::string_view kObject = "pdf-font-object:";
    // The name marker is looked for ahead of the object prefix, since an identity can hold both
    // and the name must win. With several markers the last one counts.
    const size_t at = identity.rfind(kName);
    if (at != std::string_view::npos) return std::string(identity.substr(at + kName.size()));
    if (identity.size() >= kObject.size() && identity.substr(0, kObject.size()) == kObject) return {};
    return std::string(identity);
}

namespace {

// The key under which the curated policy judges a family name: the plain key when it names a
// Word-safe family ("Arial Narrow"), else the key without style decorations ("Calibri Light"
// -> "calibri").
std::string policy_name(std::string_view name) {
    std::string key = FontAdjuster::normalize_font_name(name);
    // Asked before any style word is cut, so a listed family whose own name ends in such a word is
    // judged whole.
    if (CuratedFontPolicy::is_word_safe_family(key)) return key;
    return FontAdjuster::canonical_family_key(name);
}

}  // namespace

std::string candidate_policy_key(const olvan::common::FontInfo& face) {
    std::string key = policy_name(face.family_name);
    // The second name is used only when the first has no letters to make a key from. The result
    // can still be empty if neither has.
    if (key.empty()) key = policy_name(face.normalized_family_name);
    return key;
}

// A face for which the curated policy names a surrogate target is written under that target;
// otherwise its own family name is written with spelling and style words untouched.
std::string FontAdjuster::serialized_family_for_face(const olvan::common::FontInfo& face) {
    if (const auto surrogate = CuratedFontPolicy::metric_surrogate_target(candidate_policy_key(face))) {
        return std::string(*surrogate);
    }
    return face.family_name;
}

bool FontAdjuster::is_cjk_designed_face(const olvan::common::FontInfo& face) {
    // The mask covers bits 17 to 20 of the first code page word, and one set bit is enough. The
    // language decides only for a face with none of them set.
    if (face.code_page_ranges[0] & 0x001E0000u) return true;
    switch (face.language) {
        case olvan::common::kFontLanguageSimplifiedChinese:
        case olvan::common::kFontLanguageTraditionalChinese:
        case olvan::common::kFontLanguageKorean:
        case olvan::common::kFontLanguageJapanese:
            return true;
        default:
            return false;
    }
}

// Unlike `normalize_font_name`, this key keeps digits, so "Wingdings 2" gives "wingdings2" and
// stays apart from "wingdings". It also drops bytes outside ASCII, so a purely native name gives
// an empty key, and it cuts at the first "+" whatever precedes it.
std::string FontAdjuster::list_font_key(std::string_view name) {
    const size_t plus = name.find('+');
    if (plus != std::string_view::npos) name.remove_prefix(plus + 1);
    std::string key;
    key.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key.push_back(static_cast<char>(c));
        }
    }
    return key;
}

// A single cut, not the repeated one of `canonical_family_key`: "SymbolMT" gives "symbol" and
// "Wingdings-Regular" gives "wingdings".
std::string FontAdjuster::symbol_family_key(std::string_view name) { return extract_font_family(list_font_key(name)); }

// A narrower list than that of `is_list_symbol_font`: "opensymbol" and "segoeuisymbol" are not in
// it. Whole keys are compared, so "Symbola" does not pass as "symbol".
bool FontAdjuster::is_symbol_charset_family(std::string_view name) {
    static constexpr std::string_view kFamilies[] = {"symbol",     "webdings",     "wingdings", "wingdings2",
                                                     "wingdings3", "zapfdingbats", "dingbats"};
    const std::string key = symbol_family_key(name);
    for (std::string_view f : kFamilies) {
        if (key == f) return true;
    }
    return false;
}

bool FontAdjuster::is_list_symbol_font(std::string_view name) {
    static constexpr std::string_view kSymbolFonts[] = {"symbol",     "opensymbol",   "segoeuisymbol",
                                                        "webdings",   "wingdings",    "wingdings2",
                                                        "wingdings3", "zapfdingbats", "dingbats"};
    const std::string key = list_font_key(name);
    // A name without ASCII letters or digits cannot match, so it leaves before the family is
    // worked out.
    if (key.empty()) return false;
    // Embedded fonts carry their style in the name ("Wingdings-Regular", "SymbolMT"): the family
    // part decides as well.
    const std::string family = extract_font_family(key);
    for (std::string_view f : kSymbolFonts) {
        if (key == f || family == f) return true;
    }
    return false;
}

}  // namespace font
