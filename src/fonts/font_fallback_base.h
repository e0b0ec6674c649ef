#pragma once
// Fallback font resolution: finds an installed face for a family or languages and a set of code
// points that must be shown. The decision is platform independent; a platform class supplies
// the primitive font operations on opaque handles.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fontfallback {

enum class Language : int {
    None = 0,
    English = 1,
    ChineseSimplified = 2,
    ChineseTraditional = 3,
    Japanese = 4,
    Korean = 5,
    Arabic = 6,
    Hebrew = 7,
    Thai = 8,
    Hindi = 9,
    Tamil = 10,
    Russian = 11,
};

enum class GenericFamily : int { None = 0, Serif = 1, SansSerif = 2, Monospace = 3 };

struct FontQuery {
    std::optional<std::string> family;
    int32_t weight = 400;
    bool italic = false;
    uint32_t codepoint = 0;  // used only when `codepoints` is empty; 0 means none
    std::vector<uint32_t> codepoints;
    float min_coverage = 1.0f;
    uint32_t max_codepoints = 16;
    std::vector<Language> languages;
    bool skip_font_data = true;
    GenericFamily generic_family = GenericFamily::SansSerif;
    std::array<uint8_t, 10> panose{};
    float reference_metric = 0.0f;
};

struct FontResult {
    std::string family;
    std::string postscript_name;
    std::string file_path;
    std::vector<uint8_t> font_data;
    int32_t face_index = 0;
    int32_t weight = 400;
    bool italic = false;
};

// Resolves one query with a fresh resolver; no answer when no resolver could be made or the
// chosen face has neither a family name nor bytes.
std::optional<FontResult> ResolveFontFallback(const FontQuery& query);

namespace detail {

using FontHandle = std::shared_ptr<void>;

struct TraitProfile {
    GenericFamily generic_family = GenericFamily::None;
    bool italic = false;
    float weight = 0.0f;  // (fontconfig weight - 80) / 130
    float width = 0.0f;   // (fontconfig width - 100) / 50
    float slant = 0.0f;
    std::array<uint8_t, 10> panose{};
    float reference_metric = 0.0f;
};

class FontFallbackBase {
public:
    virtual ~FontFallbackBase() = default;
    virtual FontHandle GetBaseFont(const FontQuery& query) = 0;
    virtual bool CheckCodepointCoverage(const FontHandle& handle, uint32_t codepoint) = 0;
    virtual std::vector<FontHandle> GetFallbackCandidates(const FontHandle& handle,
                                                          const std::vector<Language>& languages) = 0;
    virtual FontHandle GetLastResortFont(const FontHandle& handle, uint32_t codepoint) = 0;
    virtual TraitProfile ExtractTraitProfile(const FontHandle& handle) = 0;
    virtual FontResult ExtractResult(const FontHandle& handle, bool skip_font_data) = 0;

    std::optional<FontResult> Resolve(const FontQuery& query);

    static float ScoreSimilarity(const TraitProfile& wanted, const TraitProfile& candidate,
                                 const std::optional<std::array<uint8_t, 10>>& panose, float reference_metric);
    static bool ReadFontFile(const std::string& path, std::vector<uint8_t>& bytes);
    // A new resolver for this platform, owned by the caller; null when none can be made.
    static std::unique_ptr<FontFallbackBase> Create();
};

}  // namespace detail
}  // namespace fontfallback
