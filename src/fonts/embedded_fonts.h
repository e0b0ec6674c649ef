#pragma once
// Font programs carried inside the library as read-only data: a CJK fallback font with wide
// coverage and a Thai font. Each array is followed by one zero byte not counted in its size.

#include <cstddef>

namespace olvan::common {

extern const unsigned char kDroidSansFallback[];
extern const std::size_t kDroidSansFallbackSize;
extern const unsigned char kDefaultFontDataThai[];
extern const std::size_t kDefaultFontDataThaiSize;

}  // namespace olvan::common
