#include "conversion/page_glyphs.h"
#include <algorithm>

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "utils/logger.h"

namespace quarnel::common {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::ResolvedFontPlanSnapshot;
using olvan::common::Style;
using olvan::common::TextLine;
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
        // A vector moved from is left empty: the runs hold no glyphs afterwards. A run's records
        // wait without the room it had for more (a fitted run cut from a longer one keeps the
        // longer one's).
        walk(page, scope, [&](TextSpan& span) {
            span.chars.shrink_to_fit();
            packed.runs.push_back(std::move(span.chars));
        });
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
    walk(page, scope, [&](TextSpan& span) { bytes += span.chars.size() * sizeof(Char); });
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

// ---- the records of the body runs ----

namespace {

// A record is written field by field; a field added to one of these types must be written and
// read below too, or the runs would come back without it.
static_assert(sizeof(TextSpan) == 944, "a run field was added: pack and unpack it with the others");
static_assert(sizeof(Style) == 424, "a style field was added: pack and unpack it with the others");
static_assert(sizeof(ResolvedFontPlanSnapshot) == 264, "a font plan field was added: pack and unpack it too");

// A run's record: its plain fields as they lie in memory, one after the other, and each of its
// texts as an index into the block's text pool (0 for an empty text). Every run's record has the
// same length, and a run shares most of its fields with the run before it (the style, the font
// plan, most texts): the block keeps of each record only the 32-bit words that differ from the
// record before it, after a mask that names them. Cheap both ways, and a run takes a few dozen
// bytes instead of about a kilobyte and its texts.
constexpr std::size_t kRecordCapacity = 1024;

class RunRecordWriter {
public:
    // Appends the record of `span` to the block.
    void add(const TextSpan& span);
    bool ok() const { return ok_; }
    std::size_t record_words() const { return words_; }

    std::vector<uint8_t> bytes;
    std::string pool;
    std::vector<uint32_t> pool_ends;  // end of text i + 1 in `pool`

private:
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (at_ + sizeof(T) > kRecordCapacity) {
            ok_ = false;
            return;
        }
        std::memcpy(record_ + at_, &value, sizeof(T));
        at_ += sizeof(T);
    }
    void put_text(const std::string& text) { put(intern(text)); }
    template <std::size_t N>
    void put_texts(const olvan::common::StyleTexts<N>& texts) {
        const bool set = !texts.empty();
        put(set);
        for (std::size_t i = 0; i < N; ++i) put(set ? intern(texts[i]) : uint32_t{0});
    }
    uint32_t intern(const std::string& text);

    uint8_t record_[kRecordCapacity] = {};
    std::size_t at_ = 0;
    std::size_t words_ = 0;
    std::vector<uint32_t> previous_;
    // The texts taken so far, by content (views of the runs' own texts, which outlive the writer).
    std::unordered_map<std::string_view, uint32_t> index_;
    // The last text of each text field and its index: most fields repeat the run before's.
    std::vector<std::pair<const std::string*, uint32_t>> last_;
    std::size_t field_ = 0;
    bool ok_ = true;
};

uint32_t RunRecordWriter::intern(const std::string& text) {
    const std::size_t field = field_++;
    if (text.empty()) return 0;
    if (field >= last_.size()) last_.resize(field + 1, {nullptr, 0});
    auto& last = last_[field];
    if (last.first != nullptr && *last.first == text) {
        last.first = &text;
        return last.second;
    }
    uint32_t id = 0;
    const auto found = index_.find(std::string_view(text));
    if (found != index_.end()) {
        id = found->second;
    } else if (pool.size() + text.size() > std::numeric_limits<uint32_t>::max() ||
               pool_ends.size() >= std::numeric_limits<uint32_t>::max() - 1) {
        ok_ = false;
    } else {
        pool.append(text);
        pool_ends.push_back(static_cast<uint32_t>(pool.size()));
        id = static_cast<uint32_t>(pool_ends.size());
        index_.emplace(std::string_view(text), id);
    }
    last = {&text, id};
    return id;
}

// Reads the records `RunRecordWriter` wrote; anything that does not fit fails the whole block.
class RunRecordReader {
public:
    RunRecordReader(const uint8_t* data, std::size_t size, std::size_t words, const std::string& pool,
                    const std::vector<uint32_t>& pool_ends)
        : in_(data), end_(data + size), words_(words), previous_(words, 0), pool_(pool), pool_ends_(pool_ends) {
        ok_ = words * sizeof(uint32_t) <= kRecordCapacity && pool_ends.size() < std::numeric_limits<uint32_t>::max();
        for (std::size_t i = 0; ok_ && i < pool_ends.size(); ++i) {
            ok_ = pool_ends[i] <= pool.size() && (i == 0 || pool_ends[i - 1] <= pool_ends[i]);
        }
    }
    // Reads the next record into `span`.
    bool next(TextSpan& span, bool& has_overlays);
    bool at_end() const { return in_ == end_; }

private:
    template <class T>
    void get(T& value) {
        if (!ok_ || at_ + sizeof(T) > words_ * sizeof(uint32_t)) {
            ok_ = false;
            return;
        }
        std::memcpy(static_cast<void*>(&value), record_ + at_, sizeof(T));
        at_ += sizeof(T);
    }
    bool text_of(uint32_t id, std::string_view& text) {
        if (id == 0) {
            text = {};
            return true;
        }
        if (id > pool_ends_.size()) return ok_ = false;
        const uint32_t begin = id == 1 ? 0 : pool_ends_[id - 2];
        text = std::string_view(pool_.data() + begin, pool_ends_[id - 1] - begin);
        return true;
    }
    void get_text(std::string& text) {
        uint32_t id = 0;
        get(id);
        std::string_view view;
        if (ok_ && id != 0 && text_of(id, view)) text.assign(view);
    }
    template <std::size_t N>
    void get_texts(olvan::common::StyleTexts<N>& texts) {
        bool set = false;
        get(set);
        for (std::size_t i = 0; i < N && ok_; ++i) {
            uint32_t id = 0;
            get(id);
            std::string_view view;
            if (ok_ && set && id != 0 && text_of(id, view)) texts.set(i, std::string(view));
        }
    }

    const uint8_t* in_;
    const uint8_t* end_;
    std::size_t words_;
    std::vector<uint32_t> previous_;
    const std::string& pool_;
    const std::vector<uint32_t>& pool_ends_;
    uint8_t record_[kRecordCapacity] = {};
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Both directions walk the fields in one order: `io(field)` for plain values, `text(field)`
// for strings and `texts(group)` for a style's carried texts.
template <class StyleT, class Io, class Text, class Texts>
void style_fields(StyleT& s, Io&& io, Text&& text, Texts&& texts) {
    io(s.aux_flag_0), io(s.aux_flag_1), io(s.aux_flag_2), io(s.underline), io(s.strike_out);
    io(s.wavy_underline), io(s.has_background), io(s.bold), io(s.italic), io(s.hyperlink);
    io(s.internal_link), io(s.superscript), io(s.subscript), io(s.is_line_end_hyphen), io(s.right_to_left);
    io(s.horizontal_scale), io(s.font_size), io(s.char_spacing), io(s.spacing_fixed), io(s.baseline_shift);
    io(s.line_height), io(s.text_color), io(s.background_color), io(s.underline_color), io(s.extra_color);
    io(s.wavy_underline_color), io(s.language);
    text(s.hyperlink_uri), text(s.link_anchor), text(s.font_name), text(s.installed_family);
    text(s.source_font_name), text(s.east_asian_font), text(s.complex_script_font), text(s.font_hint);
    texts(s.extra_texts);
    io(s.aux_flag_3);
    texts(s.extra_texts_tail);
}

template <class PlanT, class Io, class Text>
void plan_fields(PlanT& p, Io&& io, Text&& text) {
    io(p.frozen), io(p.finalized), io(p.face_matches);
    text(p.profile), text(p.face), text(p.measured_family), text(p.codepoint_hash), text(p.hash), text(p.reason);
    io(p.size_half_points), io(p.scale_percent), io(p.spacing_twips), io(p.line_height_milli);
    io(p.measure_value), io(p.measure_a), io(p.measure_b), io(p.ascent_a), io(p.descent_a), io(p.gap_a);
    io(p.ascent_b), io(p.descent_b), io(p.gap_b), io(p.ink_low), io(p.ink_high);
}

// Every field of a run but its glyphs and overlays (whether it has overlays is a field).
template <class SpanT, class Io, class Text, class Texts>
void span_fields(SpanT& r, Io&& io, Text&& text, Texts&& texts) {
    io(r.is_tab), io(r.is_ocr), io(r.ocr_line_id), io(r.ocr_source_line_id), io(r.ocr_block_id);
    text(r.ocr_text);
    io(r.angle), io(r.visual_size), io(r.run_height), io(r.tab_count);
    style_fields(r.style, io, text, texts);
    io(r.bbox), io(r.reference_box);
    text(r.text);
    io(r.run_group), io(r.first_source_index), io(r.char_count), io(r.direction), io(r.has_unmapped_glyphs);
    text(r.source_font_identity);
    io(r.source_horizontal_scale), io(r.source_font_size);
    plan_fields(r.font_plan, io, text);
}

void RunRecordWriter::add(const TextSpan& span) {
    at_ = 0;
    field_ = 0;
    span_fields(
        span, [&](const auto& v) { put(v); }, [&](const std::string& t) { put_text(t); },
        [&](const auto& g) { put_texts(g); });
    put(!span.overlays.empty());
    while (at_ % sizeof(uint32_t) != 0) put(uint8_t{0});
    if (!ok_) return;
    const std::size_t words = at_ / sizeof(uint32_t);
    if (previous_.empty()) {
        words_ = words;
        previous_.assign(words, 0);
    }
    if (words != words_) {
        ok_ = false;
        return;
    }
    // The mask (one bit a word, low bit first), then the words it names.
    const std::size_t mask_at = bytes.size();
    bytes.resize(mask_at + (words + 7) / 8, 0);
    for (std::size_t k = 0; k < words; ++k) {
        uint32_t word;
        std::memcpy(&word, record_ + k * sizeof(uint32_t), sizeof(word));
        if (word == previous_[k]) continue;
        previous_[k] = word;
        bytes[mask_at + k / 8] = static_cast<uint8_t>(bytes[mask_at + k / 8] | (1u << (k % 8)));
        const auto* p = reinterpret_cast<const uint8_t*>(&word);
        bytes.insert(bytes.end(), p, p + sizeof(word));
    }
}

bool RunRecordReader::next(TextSpan& span, bool& has_overlays) {
    if (!ok_) return false;
    const std::size_t mask_bytes = (words_ + 7) / 8;
    if (static_cast<std::size_t>(end_ - in_) < mask_bytes) return ok_ = false;
    const uint8_t* mask = in_;
    in_ += mask_bytes;
    for (std::size_t k = 0; k < words_; ++k) {
        if ((mask[k / 8] & (1u << (k % 8))) == 0) continue;
        if (static_cast<std::size_t>(end_ - in_) < sizeof(uint32_t)) return ok_ = false;
        std::memcpy(&previous_[k], in_, sizeof(uint32_t));
        in_ += sizeof(uint32_t);
    }
    std::memcpy(record_, previous_.data(), words_ * sizeof(uint32_t));
    at_ = 0;
    span_fields(
        span, [&](auto& v) { get(v); }, [&](std::string& t) { get_text(t); }, [&](auto& g) { get_texts(g); });
    get(has_overlays);
    return ok_;
}

}  // namespace

std::size_t PackedPageRuns::held_bytes() const {
    std::size_t held = bytes.capacity() + line_runs.capacity() * sizeof(uint32_t) + pool.capacity() +
                       pool_ends.capacity() * sizeof(uint32_t);
    for (const auto& o : overlays) held += o.capacity() * sizeof(olvan::common::TextInlineOverlay);
    return held;
}

PackedPageRuns pack_page_runs(Page& page) {
    PackedPageRuns packed;
    RunRecordWriter writer;
    std::vector<uint32_t> line_runs;
    std::size_t runs = 0;
    bool too_large = false;
    for_each_page_body_line(page, [&](TextLine& line) {
        if (line.spans.size() > std::numeric_limits<uint32_t>::max()) too_large = true;
        line_runs.push_back(static_cast<uint32_t>(line.spans.size()));
        for (const TextSpan& span : line.spans) writer.add(span);
        runs += line.spans.size();
    });
    if (too_large || runs == 0) return packed;
    if (!writer.ok()) {
        log_warning("Page runs kept unpacked. page={}", page.page_index);
        return packed;
    }

    for_each_page_body_line(page, [&](TextLine& line) {
        for (TextSpan& span : line.spans) {
            if (!span.overlays.empty()) packed.overlays.push_back(std::move(span.overlays));
        }
        std::vector<TextSpan>().swap(line.spans);
    });
    packed.line_runs = std::move(line_runs);
    packed.line_runs.shrink_to_fit();
    packed.run_count = runs;
    packed.record_words = writer.record_words();
    packed.bytes = std::move(writer.bytes);
    packed.bytes.shrink_to_fit();
    packed.pool = std::move(writer.pool);
    packed.pool.shrink_to_fit();
    packed.pool_ends = std::move(writer.pool_ends);
    packed.pool_ends.shrink_to_fit();
    return packed;
}

namespace {

// With `spent` (the block's own overlays) the overlays move out of the block instead of being
// copied.
bool unpack_runs(Page& page, const PackedPageRuns& packed,
                 std::vector<std::vector<olvan::common::TextInlineOverlay>>* spent) {
    if (packed.empty()) return true;
    std::size_t lines = 0;
    bool fits = true;
    for_each_page_body_line(page, [&](TextLine& line) {
        if (lines >= packed.line_runs.size() || !line.spans.empty()) fits = false;
        ++lines;
    });
    std::size_t total = 0;
    for (const uint32_t n : packed.line_runs) total += n;
    if (!fits || lines != packed.line_runs.size() || total != packed.run_count) {
        log_error("Page runs do not fit the page's lines. page={}", page.page_index);
        return false;
    }
    // The runs are read straight into their lines; a block that cannot be read leaves the lines
    // empty again, as they were.
    RunRecordReader reader(packed.bytes.data(), packed.bytes.size(), packed.record_words, packed.pool,
                           packed.pool_ends);
    std::size_t overlay = 0;
    std::size_t line = 0;
    bool read = true;
    for_each_page_body_line(page, [&](TextLine& l) {
        const uint32_t n = packed.line_runs[line++];
        if (!read || n == 0) return;
        l.spans.resize(n);
        for (TextSpan& span : l.spans) {
            bool has_overlays = false;
            read = read && reader.next(span, has_overlays);
            if (read && has_overlays) {
                read = overlay < packed.overlays.size();
                if (read && spent != nullptr) span.overlays = std::move((*spent)[overlay]);
                if (read && spent == nullptr) span.overlays = packed.overlays[overlay];
                ++overlay;
            }
        }
    });
    if (read && reader.at_end() && overlay == packed.overlays.size()) return true;
    log_error("Page runs cannot be read back. page={}", page.page_index);
    for_each_page_body_line(page, [](TextLine& l) { std::vector<TextSpan>().swap(l.spans); });
    return false;
}

}  // namespace

bool unpack_page_runs(Page& page, const PackedPageRuns& packed) { return unpack_runs(page, packed, nullptr); }

bool unpack_page_runs(Page& page, PackedPageRuns&& packed) {
    if (!unpack_runs(page, packed, &packed.overlays)) return false;
    packed = PackedPageRuns{};
    return true;
}

}  // namespace quarnel::common
