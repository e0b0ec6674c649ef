/*
 * Answers font-name questions from constant tables: which families Word output may use, which
 * family replaces another name, and which clones share the widths of a Word family. Lookups by key
 * expect a name already reduced to lower-case ASCII letters and digits, and compare it as it
 * stands. The metric lookup by family and the two name tests reduce their argument themselves,
 * while the native-name lookup compares raw bytes. An exact hit among the safe families is tried
 * before the alias prefixes. The tables never change, so calls may come in any order, and returned
 * views point at literals that outlive the caller's string.
 */
#include "fonts/fitting/curated_font_policy.h"

#include <string>

namespace font {
namespace {

// One row of the two metric tables. The row type is the same, but the matching rule belongs to the
// table: the whole key for the exact rows, the beginning of the key for the prefix rows.
struct Surrogate {
    // Must be written in the form `reduce` yields; a capital, space or hyphen here would keep the
    // row from ever matching a reduced name.
    std::string_view key;
    std::string_view target;
};

// Metric-compatible clone families and the Word family whose advance widths they share; the
// key must equal the row's key.
constexpr Surrogate kExact[] = {
    {"liberationserif", "Times New Roman"},
    {"tinos", "Times New Roman"},
    {"timesroman", "Times New Roman"},
    {"liberationsans", "Arial"},
    {"arimo", "Arial"},
    {"helvetica", "Arial"},
    {"liberationmono", "Courier New"},
    {"cousine", "Courier New"},
    {"courier", "Courier New"},
    {"carlito", "Calibri"},
    {"caladea", "Cambria"},
    {"palatino", "Book Antiqua"},
};

// Clone families whose versioned names ("Nimbus Roman No9 L") begin with the row's key. A
// narrow clone stands for the narrow Word family: its rows come before the full width ones.
constexpr Surrogate kPrefixes[] = {
    {"nimbusrom", "Times New Roman"}, {"nimbussansnarrow", "Arial Narrow"}, {"nimbussans", "Arial"},
    {"nimbusmono", "Courier New"},    {"urwpalladio", "Book Antiqua"},
};

// Builds the key form the tables are written in: "Nimbus Roman No9 L" becomes "nimbusromanno9l"
// and "DFKai-SB" becomes "dfkaisb". Every byte outside ASCII letters and digits is dropped, so a
// name written wholly in Chinese characters gives an empty key, which callers must expect.
std::string reduce(std::string_view family) {
    std::string key;
    key.reserve(family.size());
    for (unsigned char c : family) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key.push_back(static_cast<char>(c));
        }
    }
    return key;
}

// Rows are filled by position, and two of the flags stand side by side, so a changed field order
// would silently swap their meaning. Each key equals the reduced form of its family, which lets a
// reduced font name be looked up directly.
struct SafeFamily {
    std::string_view key;
    std::string_view family;
    bool cjk_ui;
    bool large_coverage_fallback;
    // An empty view means the family has no native name here. The bytes are written as hex escapes
    // so that they don't depend on the encoding of the source; a digit or a letter from a to f
    // straight after an escape would be read as part of it.
    std::string_view localized_name;  // UTF-8
    bool fixed_pitch;
};

// The key is a prefix, so one row covers a family's sizes and style suffixes: "cmr" takes in
// "cmr10" and "cmr12".
struct Alias {
    std::string_view key;
    std::string_view family;
};

constexpr SafeFamily kSafeFamilies[] = {
    {"timesnewroman", "Times New Roman", false, false, "", false},
    {"cambria", "Cambria", false, false, "", false},
    {"georgia", "Georgia", false, false, "", false},
    {"bookantiqua", "Book Antiqua", false, false, "", false},
    {"arial", "Arial", false, false, "", false},
    {"arialnarrow", "Arial Narrow", false, false, "", false},
    {"calibri", "Calibri", false, false, "", false},
    {"tahoma", "Tahoma", false, false, "", false},
    {"verdana", "Verdana", false, false, "", false},
    {"segoeui", "Segoe UI", false, false, "", false},
    {"couriernew", "Courier New", false, false, "", true},
    {"consolas", "Consolas", false, false, "", true},
    {"simsun", "SimSun", true, false, "\xE5\xAE\x8B\xE4\xBD\x93", false},
    {"nsimsun", "NSimSun", true, false, "\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93", false},
    {"microsoftyahei", "Microsoft YaHei", true, false, "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", false},
    {"microsoftyaheilight", "Microsoft YaHei Light", true, false, "", false},
    {"simhei", "SimHei", true, false, "\xE9\xBB\x91\xE4\xBD\x93", false},
    {"kaiti", "KaiTi", true, false, "\xE6\xA5\xB7\xE4\xBD\x93", false},
    {"fangsong", "FangSong", true, false, "\xE4\xBB\xBF\xE5\xAE\x8B", false},
    {"dengxian", "DengXian", true, false, "\xE7\xAD\x89\xE7\xBA\xBF", false},
    {"microsoftjhenghei", "Microsoft JhengHei", true, false,
     "\xE5\xBE\xAE\xE8\xBB\x9F\xE6\xAD\xA3\xE9\xBB\x91\xE9\xAB\x94", false},
    {"pmingliu", "PMingLiU", true, false, "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", false},
    {"mingliu", "MingLiU", true, false, "\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", false},
    {"dfkaisb", "DFKai-SB", true, false, "\xE6\xA8\x99\xE6\xA5\xB7\xE9\xAB\x94", false},
    {"msmincho", "MS Mincho", true, false, "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", false},
    {"mspmincho", "MS PMincho", true, false, "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", false},
    {"msgothic", "MS Gothic", true, false, "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
     false},
    {"mspgothic", "MS PGothic", true, false,
     "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", false},
    {"yumincho", "Yu Mincho", true, false, "\xE6\xB8\xB8\xE6\x98\x8E\xE6\x9C\x9D", false},
    {"yugothic", "Yu Gothic", true, false, "\xE6\xB8\xB8\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", false},
    {"meiryo", "Meiryo", true, false, "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA", false},
    {"malgungothic", "Malgun Gothic", true, false, "\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", false},
    {"batang", "Batang", true, false, "\xEB\xB0\x94\xED\x83\x95", false},
    {"leelawadeeui", "Leelawadee UI", false, false, "", false},
    {"cordianew", "Cordia New", false, false, "", false},
    {"angsananew", "Angsana New", false, false, "", false},
    {"nirmalaui", "Nirmala UI", false, false, "", false},
    {"symbol", "Symbol", false, true, "", false},
    {"wingdings", "Wingdings", false, true, "", false},
    {"segoeuisymbol", "Segoe UI Symbol", false, true, "", false},
    {"cambriamath", "Cambria Math", false, true, "", false},
};

// The first matching row wins, so a longer key has to stand before a shorter one that begins it:
// "helveticaltstdcond" gives Arial Narrow only because it precedes "helvetica", which gives Arial.
constexpr Alias kAliases[] = {
    {"stixmath", "Cambria Math"},
    {"texcmmaths", "Cambria Math"},
    {"cmmi", "Cambria Math"},
    {"cmsy", "Cambria Math"},
    {"cmex", "Cambria Math"},
    {"timesnewroman", "Times New Roman"},
    {"calibri", "Calibri"},
    {"arial", "Arial"},
    {"stixtext", "Times New Roman"},
    {"nimbusrom", "Times New Roman"},
    {"liberationserif", "Times New Roman"},
    {"tinos", "Times New Roman"},
    {"timesroman", "Times New Roman"},
    {"cmr", "Times New Roman"},
    {"cmbx", "Times New Roman"},
    {"cmti", "Times New Roman"},
    {"cmsl", "Times New Roman"},
    {"cmss", "Arial"},
    // TeX's own families, by their program names: Latin Modern, the EC and cm-super fonts, the
    // TeX Gyre clones and Lucida Bright would otherwise be judged by their descriptors, which
    // often carry no serif flag, and land on the sans default.
    {"lmroman", "Times New Roman"},
    {"lmsans", "Arial"},
    {"lmmono", "Courier New"},
    {"lmtypewriter", "Courier New"},
    {"sfrm", "Times New Roman"},
    {"sfbx", "Times New Roman"},
    {"sfti", "Times New Roman"},
    {"sfsl", "Times New Roman"},
    {"sfss", "Arial"},
    {"sftt", "Courier New"},
    {"ecrm", "Times New Roman"},
    {"ecbx", "Times New Roman"},
    {"ecti", "Times New Roman"},
    {"ecsl", "Times New Roman"},
    {"ecss", "Arial"},
    {"ectt", "Courier New"},
    {"texgyretermes", "Times New Roman"},
    {"texgyreheros", "Arial"},
    {"texgyrecursor", "Courier New"},
    {"texgyrepagella", "Book Antiqua"},
    {"lucidabright", "Times New Roman"},
    {"nimbussans", "Arial"},
    {"liberationsans", "Arial"},
    {"arimo", "Arial"},
    {"helveticaltstdcond", "Arial Narrow"},
    {"helvetica", "Arial"},
    {"carlito", "Calibri"},
    {"nimbusmono", "Courier New"},
    {"liberationmono", "Courier New"},
    {"cousine", "Courier New"},
    {"courier", "Courier New"},
    {"urwpalladio", "Book Antiqua"},
    {"urwbookman", "Georgia"},
    {"urwgothic", "Arial"},
    {"palatino", "Book Antiqua"},
    {"avantgarde", "Arial"},
    {"newcenturyschlbk", "Georgia"},
    {"centuryschoolbook", "Georgia"},
    {"caladea", "Cambria"},
    {"minionpro", "Times New Roman"},
    {"avenir", "Arial"},
    {"droidsansfallback", "Microsoft YaHei"},
    {"droidserif", "Times New Roman"},
    {"fzssk", "SimSun"},
    {"fzht", "SimHei"},
    {"fzlt", "Microsoft YaHei"},
    {"dfkai", "DFKai-SB"},
    {"adobesong", "SimSun"},
    {"adobekaiti", "KaiTi"},
    {"adobeheiti", "SimHei"},
    {"adobefangsong", "FangSong"},
    {"adobeming", "PMingLiU"},
    {"haansoftbatang", "Batang"},
    {"haansoftdotum", "Dotum"},
    {"hcrbatang", "Batang"},
    {"hcrdotum", "Dotum"},
    {"humanmyeongjo", "Batang"},
    {"h2hdr", "Malgun Gothic"},
    {"h2gtr", "Malgun Gothic"},
};

// Matches the whole key, so "arial" is found and "arialmt" is not. The pointer refers to the
// constant table and is null for an unknown or empty key, which callers test before reading a
// flag.
const SafeFamily* find_safe(std::string_view key) {
    for (const SafeFamily& f : kSafeFamilies) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

}  // namespace

bool CuratedFontPolicy::is_word_safe_family(std::string_view key) { return find_safe(key) != nullptr; }

std::optional<std::string_view> CuratedFontPolicy::mapped_family(std::string_view key) {
    // The exact hit comes first so that a safe family keeps its own name: "arialnarrow" would
    // otherwise meet the alias "arial" and turn into Arial.
    if (const SafeFamily* f = find_safe(key)) return f->family;
    for (const Alias& a : kAliases) {
        // A key shorter than the row's can't match. For "timesnewromanpsmt" the safe lookup fails,
        // then the first 13 characters equal "timesnewroman" and the answer is Times New Roman.
        if (key.size() >= a.key.size() && key.compare(0, a.key.size(), a.key) == 0) return a.family;
    }
    return std::nullopt;
}

bool CuratedFontPolicy::is_cjk_ui_family(std::string_view key) {
    const SafeFamily* f = find_safe(key);
    return f != nullptr && f->cjk_ui;
}

bool CuratedFontPolicy::is_large_coverage_fallback(std::string_view key) {
    const SafeFamily* f = find_safe(key);
    return f != nullptr && f->large_coverage_fallback;
}

bool CuratedFontPolicy::is_fixed_pitch_family(std::string_view key) {
    const SafeFamily* f = find_safe(key);
    return f != nullptr && f->fixed_pitch;
}

bool CuratedFontPolicy::is_typewriter_face_name(std::string_view name) {
    // A plus sign counts as the end of a subset tag only within the first seven characters: in
    // "ABCDEF+CMTT10" it stands at index 6, leaving "CMTT10". A later plus stays in the name and
    // is dropped by `reduce`.
    if (const std::size_t plus = name.find('+'); plus != std::string_view::npos && plus <= 6)
        name.remove_prefix(plus + 1);
    const std::string key = reduce(name);
    if (key.empty()) return false;
    if (is_fixed_pitch_family(key)) return true;
    // The marks are sought anywhere in the reduced name, because style words and foundry prefixes
    // may surround them: "DejaVuSansMono-Bold" becomes "dejavusansmonobold", which holds "mono".
    for (std::string_view mark : {"mono", "courier", "typewriter", "consol", "menlo", "sourcecode", "cmtt", "lmtt"}) {
        if (key.find(mark) != std::string::npos) return true;
    }
    return false;
}

bool CuratedFontPolicy::is_math_italic_font_name(std::string_view name) {
    // The tag has to go before the prefix test: "ABCDEF+CMMIB7" would reduce to "abcdefcmmib7",
    // which doesn't begin with "cmmi". Here the first plus is cut at wherever it stands.
    if (const std::size_t plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
    return reduce(name).starts_with("cmmi");
}

std::optional<std::string_view> CuratedFontPolicy::localized_alt_name(std::string_view key) {
    const SafeFamily* f = find_safe(key);
    // An unknown key and a safe family without a native name give the same answer, so a returned
    // name is never empty.
    if (f == nullptr || f->localized_name.empty()) return std::nullopt;
    return f->localized_name;
}

// Compares byte for byte with no folding of case, width or spaces, so the name must be spelled
// exactly as in the table. The result is a key for the other lookups, not a display name.
std::optional<std::string_view> CuratedFontPolicy::family_key_for_localized_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (const SafeFamily& f : kSafeFamilies) {
        if (!f.localized_name.empty() && f.localized_name == name) return f.key;
    }
    return std::nullopt;
}

std::optional<std::string_view> CuratedFontPolicy::metric_surrogate_target(std::string_view key) {
    if (key.empty() || find_safe(key) != nullptr) return std::nullopt;
    for (const Surrogate& s : kExact) {
        if (key == s.key) return s.target;
    }
    // Narrower in reach than `mapped_family`: "nimbussansnarrowbold" finds Arial Narrow here, but
    // "helveticaneue" finds nothing, as "helvetica" is an exact row only, though the alias table
    // maps it to Arial.
    for (const Surrogate& s : kPrefixes) {
        if (key.size() >= s.key.size() && key.compare(0, s.key.size(), s.key) == 0) return s.target;
    }
    return std::nullopt;
}

std::optional<std::string_view> CuratedFontPolicy::metric_surrogate_target_for_family(std::string_view family) {
    // The reduced key is a temporary that ends with this statement; the result stays valid because
    // it views the table's target, not the key.
    return metric_surrogate_target(reduce(family));
}

}  // namespace font
