#pragma once
// Decoding of byte strings in East Asian legacy code pages (font names of CJK PDF fonts).

#include <string>
#include <string_view>

namespace quarnel::utils {

enum class LegacyTextEncoding : int {
    GB18030 = 0,
    BIG5 = 1,
    SHIFT_JIS = 2,
    EUC_KR = 3,
};

// The UTF-8 text of `bytes` read in `encoding`. Bytes from the first NUL on are ignored. Any
// failure (empty input, unknown encoding, no converter, an invalid or truncated sequence) gives
// the empty string.
std::string decode_legacy_text(std::string_view bytes, LegacyTextEncoding encoding);

}  // namespace quarnel::utils
