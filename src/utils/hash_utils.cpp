/*
 * Computes 64-bit FNV-1a over a byte string; the text form is the numeric form passed through
 * to_hex.
 */
#include "utils/hash_utils.h"

namespace quarnel::utils {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::string to_hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit back, so small values keep their leading zeros: 0x2f gives
    // fourteen zeros, then "2f".
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

}  // namespace

std::uint64_t HashUtils::fnv1a_64_value(std::string_view data) noexcept {
    std::uint64_t h = kFnvOffset;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    // Same xor-then-multiply step as the loop below, in the same byte order: 10 bytes take two
    // turns here and two there.
    while (n >= 4) {
        h = (h ^ p[0]) * kFnvPrime;
        h = (h ^ p[1]) * kFnvPrime;
        h = (h ^ p[2]) * kFnvPrime;
        h = (h ^ p[3]) * kFnvPrime;
        p += 4;
        n -= 4;
    }
    while (n > 0) {
        h = (h ^ *p++) * kFnvPrime;
        --n;
    }
    return h;
}

std::string HashUtils::fnv1a_64(std::string_view data) { return to_hex(fnv1a_64_value(data)); }

}  // namespace quarnel::utils
