#pragma once
// Stable ordering that stays within bounds whatever the comparison says.
//
// Many layout comparisons (same-line tests, tolerance bands) are not strict weak orders, and
// handing them to std::sort is undefined behaviour. This bottom-up merge sort only ever reads
// and writes inside the range, keeps equal elements in their order, and gives a well-defined
// (if comparison-dependent) result for any deterministic comparison.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace olvan::common {

// Stable insertion sort in place, without any buffer: every element only moves left past
// elements that are strictly greater, so the range is never left whatever `less` answers.
// Quadratic; used when the merge sort cannot get its buffers.
template <typename It, typename Less>
void safe_insertion_sort(It first, It last, Less less) {
    if (first == last) return;
    for (It i = std::next(first); i != last; ++i) {
        It j = i;
        while (j != first) {
            It prev = std::prev(j);
            if (!less(*j, *prev)) break;
            std::iter_swap(prev, j);
            j = prev;
        }
    }
}

template <typename It, typename Less>
void safe_stable_sort(It first, It last, Less less) {
    using T = typename std::iterator_traits<It>::value_type;
    const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    if (n < 2) return;
    if constexpr (sizeof(T) > 128) {
        // Large records (text spans carry dozens of strings): merge their positions instead and
        // move each record once. The merge is the same, so the order is the same.
        std::vector<std::size_t> order;
        std::vector<std::size_t> order_scratch;
        std::vector<T> moved;
        try {
            order.resize(n);
            order_scratch.resize(n);
            moved.reserve(n);
        } catch (const std::bad_alloc&) {
            order.clear();
        }
        if (!order.empty()) {
            for (std::size_t i = 0; i < n; ++i) order[i] = i;
            const auto at = [&](std::size_t i) -> const T& {
                return *std::next(first, static_cast<std::ptrdiff_t>(i));
            };
            std::vector<std::size_t>* src = &order;
            std::vector<std::size_t>* dst = &order_scratch;
            for (std::size_t width = 1; width < n; width *= 2) {
                for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                    const std::size_t mid = std::min(lo + width, n);
                    const std::size_t hi = std::min(lo + 2 * width, n);
                    std::size_t i = lo, j = mid, k = lo;
                    while (i < mid && j < hi) {
                        if (less(at((*src)[j]), at((*src)[i]))) {
                            (*dst)[k++] = (*src)[j++];
                        } else {
                            (*dst)[k++] = (*src)[i++];
                        }
                    }
                    while (i < mid) (*dst)[k++] = (*src)[i++];
                    while (j < hi) (*dst)[k++] = (*src)[j++];
                }
                std::swap(src, dst);
            }
            // Only the records whose place changes move (runs of a page mostly come in order
            // already): those places are the ones the moved records come from.
            const std::vector<std::size_t>& to = *src;
            for (std::size_t k = 0; k < n; ++k) {
                if (to[k] != k) moved.push_back(std::move(*std::next(first, static_cast<std::ptrdiff_t>(to[k]))));
            }
            std::size_t m = 0;
            for (std::size_t k = 0; k < n; ++k) {
                if (to[k] != k) *std::next(first, static_cast<std::ptrdiff_t>(k)) = std::move(moved[m++]);
            }
            return;
        }
    }
    std::vector<T> buffer;
    std::vector<T> scratch;
    try {
        buffer.reserve(n);
        scratch.resize(n);
    } catch (const std::bad_alloc&) {
        // No memory for the buffers: order in place rather than fail.
        buffer = std::vector<T>();
        scratch = std::vector<T>();
        safe_insertion_sort(first, last, less);
        return;
    }
    for (It it = first; it != last; ++it) buffer.push_back(std::move(*it));
    std::vector<T>* src = &buffer;
    std::vector<T>* dst = &scratch;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // Take from the right run only when it is strictly less: keeps stability.
                if (less((*src)[j], (*src)[i])) {
                    (*dst)[k++] = std::move((*src)[j++]);
                } else {
                    (*dst)[k++] = std::move((*src)[i++]);
                }
            }
            while (i < mid) (*dst)[k++] = std::move((*src)[i++]);
            while (j < hi) (*dst)[k++] = std::move((*src)[j++]);
        }
        std::swap(src, dst);
    }
    It out = first;
    for (auto& v : *src) *out++ = std::move(v);
}

template <typename Container, typename Less>
void safe_stable_sort(Container& c, Less less) {
    safe_stable_sort(std::begin(c), std::end(c), less);
}

// Total order on floats for key sorts: NaN after every number.
inline bool float_key_less(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace olvan::common
