#pragma once
// Fallback font resolution on fontconfig.

#include "fonts/font_fallback_base.h"

typedef struct _FcConfig FcConfig;
typedef struct _FcPattern FcPattern;

namespace fontfallback::detail {

class FontFallbackLinux : public FontFallbackBase {
public:
    // Takes a reference to `config` (may be null: every query then has no answer).
    explicit FontFallbackLinux(FcConfig* config);
    ~FontFallbackLinux() override;
    FontFallbackLinux(const FontFallbackLinux&) = delete;
    FontFallbackLinux& operator=(const FontFallbackLinux&) = delete;

    FontHandle GetBaseFont(const FontQuery& query) override;
    bool CheckCodepointCoverage(const FontHandle& handle, uint32_t codepoint) override;
    std::vector<FontHandle> GetFallbackCandidates(const FontHandle& handle,
                                                  const std::vector<Language>& languages) override;
    FontHandle GetLastResortFont(const FontHandle& handle, uint32_t codepoint) override;
    TraitProfile ExtractTraitProfile(const FontHandle& handle) override;
    FontResult ExtractResult(const FontHandle& handle, bool skip_font_data) override;

    // A handle owning `pattern` (released with FcPatternDestroy); empty for null.
    static FontHandle WrapPattern(FcPattern* pattern);
    // fontconfig "lang" tag of a language; null for values outside 1-11.
    static const char* LanguageTag(Language language);
    // Family asked for when a query names none.
    static const char* BaseFamily(Language first_language, GenericFamily generic);

private:
    FontHandle MatchPattern(FcPattern* pattern);
    FcConfig* config_ = nullptr;
};

}  // namespace fontfallback::detail
