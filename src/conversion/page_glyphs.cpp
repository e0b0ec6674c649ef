#include "conversion/page_glyphs.h"
#include <algorithm>

#include <zlib.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "utils/logger.h"

namespace quarnel::common {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::TextSpan;

namespace {

static_assert(std::is_trivially_copyable_v<Char>, "glyph records are packed as plain bytes");
static_assert(sizeof(Char) % sizeof(uint32_t) == 0, "glyph records are packed as 32-bit words");

constexpr std::size_t kWords = sizeof(Char) / sizeof(uint32_t);

// Glyph records as columns of 32-bit words (word k of every glyph, then word k + 1), each word
// stored as its difference from the one before it in the column: neighbouring glyphs share most
// of their fields or differ a little, which the compressor then takes in.
std::vector<uint32_t> to_columns(const std::vector<const Char*>& runs_chars, std::size_t count) {
    std::vector<uint32_t> rows(count * kWords);
    std::size_t i = 0;
    for (const Char* c : runs_chars) {
        std::memcpy(rows.data() + i * kWords, c, sizeof(Char));
        ++i;
    }
    std::vector<uint32_t> columns(count * kWords);
    for (std::size_t k = 0; k < kWords; ++k) {
        uint32_t previous = 0;
        uint32_t* out = columns.data() + k * count;
        for (std::size_t g = 0; g < count; ++g) {
            const uint32_t word = rows[g * kWords + k];
            out[g] = word - previous;
            previous = word;
        }
    }
    return columns;
}

// Each word as its zigzag form (small differences of either sign give small numbers) in groups
// of seven bits, low first, the high bit set on every byte but a number's last.
void varint_columns(const std::vector<uint32_t>& columns, std::vector<uint8_t>& bytes) {
    bytes.resize(columns.size() * 5);
    uint8_t* out = bytes.data();
    for (const uint32_t word : columns) {
        uint32_t v = (word << 1) ^ (0u - (word >> 31));
        while (v >= 0x80u) {
            *out++ = static_cast<uint8_t>(v | 0x80u);
            v >>= 7;
        }
        *out++ = static_cast<uint8_t>(v);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
}

// The words back from `varint_columns`; false when the bytes do not hold exactly `columns.size()`
// numbers of at most 32 bits.
bool read_varint_columns(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& columns) {
    const uint8_t* in = bytes.data();
    const uint8_t* end = in + bytes.size();
    for (uint32_t& word : columns) {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (in == end || shift > 28) return false;
            const uint32_t b = *in++;
            v |= (b & 0x7Fu) << shift;
            if ((b & 0x80u) == 0) break;
        }
        word = (v >> 1) ^ (0u - (v & 1u));
    }
    return in == end;
}

}  // namespace

namespace {

template <class Fn>
void walk(Page& page, GlyphScope scope, Fn&& fn) {
    if (scope == GlyphScope::body) {
        for_each_page_body_span(page, fn);
    } else {
        for_each_page_span(page, fn);
    }
}

}  // namespace

PackedPageGlyphs pack_page_glyphs(Page& page, GlyphPacking packing, GlyphScope scope) {
    PackedPageGlyphs packed;
    std::vector<const Char*> glyphs;
    std::vector<uint32_t> run_sizes;
    bool too_large = false;
    walk(page, scope, [&](TextSpan& span) {
        if (span.chars.size() > std::numeric_limits<uint32_t>::max()) too_large = true;
        run_sizes.push_back(static_cast<uint32_t>(span.chars.size()));
        for (const Char& c : span.chars) glyphs.push_back(&c);
    });
    if (too_large || glyphs.empty()) return packed;

    for (const Char* c : glyphs) {
        if (c->source_paint_order >= 0) {
            packed.first_text_paint_order =
                std::min(packed.first_text_paint_order, static_cast<uint32_t>(c->source_paint_order));
        }
    }
    packed.glyph_count = glyphs.size();
    packed.packing = packing;
    packed.scope = scope;

    if (packing == GlyphPacking::moved) {
        packed.runs.reserve(run_sizes.size());
        // A vector moved from is left empty: the runs hold no glyphs afterwards.
        walk(page, scope, [&](TextSpan& span) { packed.runs.push_back(std::move(span.chars)); });
        packed.run_sizes = std::move(run_sizes);
        return packed;
    }

    const std::vector<uint32_t> columns = to_columns(glyphs, glyphs.size());
    std::vector<uint8_t> bytes;
    if (packing == GlyphPacking::varint) {
        varint_columns(columns, bytes);
    } else {
        // The variable-length numbers, deflated: a few times fewer bytes to compress than the
        // words themselves, and a smaller block.
        std::vector<uint8_t> numbers;
        varint_columns(columns, numbers);
        const uLong source_size = static_cast<uLong>(numbers.size());
        bytes.resize(compressBound(source_size));
        uLongf written = static_cast<uLongf>(bytes.size());
        if (compress2(bytes.data(), &written, numbers.data(), source_size, Z_BEST_SPEED) != Z_OK) {
            log_warning("Page glyphs kept unpacked. page={}", page.page_index);
            return PackedPageGlyphs{};
        }
        bytes.resize(written);
    }
    bytes.shrink_to_fit();

    packed.run_sizes = std::move(run_sizes);
    packed.run_sizes.shrink_to_fit();
    packed.bytes = std::move(bytes);
    walk(page, scope, [](TextSpan& span) { std::vector<Char>().swap(span.chars); });
    return packed;
}

std::size_t PackedPageGlyphs::held_bytes() const {
    std::size_t held = bytes.capacity() + run_sizes.capacity() * sizeof(uint32_t);
    for (const auto& run : runs) held += run.capacity() * sizeof(Char);
    return held;
}

namespace {

// True when `packed` was made from the runs `page` holds now (the same number, all empty) and
// its sizes add up; an Error line otherwise.
bool block_fits_page(Page& page, const PackedPageGlyphs& packed) {
    std::size_t runs = 0;
    bool fits = true;
    walk(page, packed.scope, [&](TextSpan& span) {
        if (runs >= packed.run_sizes.size() || !span.chars.empty()) fits = false;
        ++runs;
    });
    std::size_t total = 0;
    for (const uint32_t n : packed.run_sizes) total += n;
    bool whole = true;
    if (packed.packing == GlyphPacking::moved) {
        whole = packed.runs.size() == packed.run_sizes.size();
        for (std::size_t i = 0; whole && i < packed.runs.size(); ++i) {
            whole = packed.runs[i].size() == packed.run_sizes[i];
        }
    }
    if (!fits || !whole || runs != packed.run_sizes.size() || total != packed.glyph_count) {
        log_error("Page glyphs do not fit the page's runs. page={}", page.page_index);
        return false;
    }
    return true;
}

template <class Runs>
void put_back_runs(Page& page, const PackedPageGlyphs& packed, Runs&& take_run) {
    std::size_t run = 0;
    walk(page, packed.scope, [&](TextSpan& span) { take_run(span.chars, run++); });
}

bool unpack_encoded(Page& page, const PackedPageGlyphs& packed) {
    const std::size_t count = packed.glyph_count;
    std::vector<uint32_t> columns(count * kWords);
    bool read = false;
    if (packed.packing == GlyphPacking::varint) {
        read = read_varint_columns(packed.bytes, columns);
    } else {
        std::vector<uint8_t> numbers(columns.size() * 5);
        uLongf size = static_cast<uLongf>(numbers.size());
        read = uncompress(numbers.data(), &size, packed.bytes.data(), static_cast<uLong>(packed.bytes.size())) == Z_OK;
        numbers.resize(size);
        read = read && read_varint_columns(numbers, columns);
    }
    if (!read) {
        log_error("Page glyphs cannot be read back. page={}", page.page_index);
        return false;
    }
    for (std::size_t k = 0; k < kWords; ++k) {
        uint32_t* column = columns.data() + k * count;
        uint32_t previous = 0;
        for (std::size_t g = 0; g < count; ++g) {
            previous += column[g];
            column[g] = previous;
        }
    }

    std::size_t next = 0;
    put_back_runs(page, packed, [&](std::vector<Char>& chars, std::size_t run) {
        const uint32_t n = packed.run_sizes[run];
        chars.resize(n);
        for (uint32_t j = 0; j < n; ++j, ++next) {
            uint32_t words[kWords];
            for (std::size_t k = 0; k < kWords; ++k) words[k] = columns[k * count + next];
            std::memcpy(static_cast<void*>(&chars[j]), words, sizeof(Char));
        }
    });
    return true;
}

}  // namespace

bool unpack_page_glyphs(Page& page, const PackedPageGlyphs& packed) {
    if (packed.empty()) return true;
    if (!block_fits_page(page, packed)) return false;
    if (packed.packing != GlyphPacking::moved) return unpack_encoded(page, packed);
    put_back_runs(page, packed, [&](std::vector<Char>& chars, std::size_t run) { chars = packed.runs[run]; });
    return true;
}

bool unpack_page_glyphs(Page& page, PackedPageGlyphs&& packed) {
    if (packed.empty()) return true;
    if (!block_fits_page(page, packed)) return false;
    if (packed.packing != GlyphPacking::moved) return unpack_encoded(page, packed);
    put_back_runs(page, packed,
                  [&](std::vector<Char>& chars, std::size_t run) { chars = std::move(packed.runs[run]); });
    packed.runs.clear();
    return true;
}

PackedPageGlyphs GlyphWaitBudget::pack(Page& page, GlyphPacking packing, GlyphScope scope) {
    std::size_t bytes = 0;
    walk(page, scope, [&](TextSpan& span) { bytes += span.chars.capacity() * sizeof(Char); });
    if (bytes <= limit_ && held_ <= limit_ - bytes) packing = GlyphPacking::moved;
    PackedPageGlyphs packed = pack_page_glyphs(page, packing, scope);
    if (packed.packing == GlyphPacking::moved && !packed.empty()) held_ += packed.held_bytes();
    return packed;
}

bool GlyphWaitBudget::unpack(Page& page, PackedPageGlyphs&& packed) {
    const std::size_t bytes = packed.packing == GlyphPacking::moved ? packed.held_bytes() : 0;
    if (!unpack_page_glyphs(page, std::move(packed))) return false;
    held_ -= std::min(held_, bytes);
    return true;
}

}  // namespace quarnel::common
