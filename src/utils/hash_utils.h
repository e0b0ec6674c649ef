// Stable hashes of byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::utils {

class HashUtils {
public:
    // 64-bit FNV-1a of the bytes as exactly 16 lower-case hexadecimal digits.
    static std::string fnv1a_64(std::string_view data);
    // The same hash as a number.
    static std::uint64_t fnv1a_64_value(std::string_view data) noexcept;
};

}  // namespace quarnel::utils
