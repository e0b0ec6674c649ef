#pragma once
// Curated font choices for Word output.

#include <optional>
#include <string_view>

namespace font {

class CuratedFontPolicy {
public:
    // The family Word shows for which `family` (an installed family) is a metric-compatible
    // substitute, e.g. "Liberation Sans" -> "Arial"; empty when it is no such substitute. The
    // family is reduced to its ASCII letters and digits, lower-cased, and looked up among exact
    // names first, then prefixes.
    static std::optional<std::string_view> metric_surrogate_target_for_family(std::string_view family);
};

}  // namespace font
