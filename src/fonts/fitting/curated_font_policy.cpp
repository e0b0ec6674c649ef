#include "fonts/fitting/curated_font_policy.h"

#include <string>

namespace font {
namespace {

struct Surrogate {
    std::string_view key;
    std::string_view target;
};

// Metric-compatible families: same advance widths as the family Word shows.
constexpr Surrogate kExact[] = {
    {"liberationsans", "Arial"},
    {"liberationsansnarrow", "Arial Narrow"},
    {"liberationserif", "Times New Roman"},
    {"liberationmono", "Courier New"},
    {"arimo", "Arial"},
    {"tinos", "Times New Roman"},
    {"cousine", "Courier New"},
    {"carlito", "Calibri"},
    {"caladea", "Cambria"},
};

// Families whose styled or versioned names keep the metrics of their base family.
constexpr Surrogate kPrefixes[] = {
    {"liberationsansnarrow", "Arial Narrow"},
    {"liberationsans", "Arial"},
    {"liberationserif", "Times New Roman"},
    {"liberationmono", "Courier New"},
};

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

}  // namespace

std::optional<std::string_view> CuratedFontPolicy::metric_surrogate_target_for_family(std::string_view family) {
    const std::string key = reduce(family);
    if (key.empty()) return std::nullopt;
    for (const Surrogate& s : kExact) {
        if (key == s.key) return s.target;
    }
    for (const Surrogate& s : kPrefixes) {
        if (key.size() > s.key.size() && key.compare(0, s.key.size(), s.key) == 0) return s.target;
    }
    return std::nullopt;
}

}  // namespace font
