#pragma once
#include <cstdint>

namespace olvan::common {

// Dominant language/script of a font face or of the run that uses it.
enum FontLanguage : int32_t {
    kFontLanguageSimplifiedChinese = 0,
    kFontLanguageTraditionalChinese = 1,
    kFontLanguageLatin = 2,  // Latin and everything else; the default
    kFontLanguageKorean = 3,
    kFontLanguageJapanese = 4,
    kFontLanguageReserved5 = 5,  // never assigned by the scan; written like Latin
    kFontLanguageThai = 6,
    kFontLanguageSymbol = 7,
};

}  // namespace olvan::common
