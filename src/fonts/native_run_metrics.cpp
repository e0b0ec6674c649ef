/*
 * Turns a run of code points into advances, clusters and an ink box by shaping it with one face,
 * and remembers the results for each thread. A request is first reduced to a byte key; a hit
 * returns the stored record, and a miss encodes the run as UTF-8, shapes it and maps glyphs back
 * to code point indices before storing the result. The shapers and the memo are thread-local, so
 * no lock is taken here. A failed measurement comes back as a record with a reason, and callers
 * test its success before using the advance.
 */
#include "fonts/native_run_metrics.h"
#include "utils/string_utils.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "fonts/font_shaping.h"
#include "utils/script_classifier.h"

namespace font {
namespace {

using olvan::font::FontShaping;

// Values without a case, among them 2 and 5, are shaped as "en".
const char* language_tag(olvan::common::FontLanguage language) {
    switch (static_cast<int32_t>(language)) {
        case 0:
            return "zh-cn";
        case 1:
            return "zh-tw";
        case 3:
            return "ko";
        case 4:
            return "ja";
        case 6:
            return "th";
        default:
            return "en";
    }
}

// Null means that the code point does not settle the script, so the caller moves on to the next
// one.
const char* script_tag(uint32_t cp) {
    switch (utils::classify_codepoint(cp)) {
        case utils::Script::Latin:
            return "Latn";
        case utils::Script::Han:
        case utils::Script::EastAsianReserved:
            return "Hani";
        case utils::Script::Kana:
            return "Hira";
        case utils::Script::Hangul:
            return "Hang";
        case utils::Script::Thai:
            return "Thai";
        case utils::Script::Arabic:
            return "Arab";
        case utils::Script::Hebrew:
            return "Hebr";
        case utils::Script::Indic:
            return "Deva";
        default:
            return nullptr;
    }
}

// This thread's shaper for the face, loaded once; null when loading failed (tried again next
// time).
FontShaping* get_thread_font_shaper(const olvan::common::FontInfo& font) {
    thread_local std::unordered_map<std::string, std::unique_ptr<FontShaping>> shaper_cache;
    const std::string key = font.file_path + ":" + std::to_string(font.face_index);
    // The lookup itself creates an empty slot, and a failed load leaves it empty. A filled slot is
    // not removed while the thread runs, so the returned pointer stays good across later calls on
    // that thread; the cache owns the shaper.
    std::unique_ptr<FontShaping>& slot = shaper_cache[key];
    if (slot) return slot.get();
    auto shaper = std::make_unique<FontShaping>();
    if (!shaper->LoadFontFromFile(font.file_path, static_cast<unsigned int>(font.face_index))) return nullptr;
    slot = std::move(shaper);
    return slot.get();
}

// Takes the record by value and changes only these two fields, so whatever was measured before the
// failure (the face, the scaled ascent and descent, even clusters) still reaches the caller.
NativeRunMetrics fail(NativeRunMetrics metrics, const char* reason) {
    metrics.success = false;
    metrics.failure_reason = reason;
    return metrics;
}

}  // namespace

// The validity of `font` is tested field by field with the same three conditions make_run_key()
// uses; a change to one belongs in the other as well.
bool NativeRunMetrics::measured_face_matches(const olvan::common::FontInfo& font) const {
    // Two valid faces have the same physical id exactly when their files and indices agree.
    return measured_face.valid() && !font.family_name.empty() && !font.file_path.empty() && font.face_index >= 0 &&
           measured_face.face_index == font.face_index && measured_face.names[2] == font.file_path;
}

// Marks each code point as its clusters claim it. With a count of 3, clusters 0-1 and 1-2 fail
// because index 1 is claimed twice, and clusters 0 and 2 alone fail because index 1 stays
// unmarked. An empty run and an unsuccessful measurement are never complete.
bool NativeRunMetrics::has_complete_cluster_coverage(size_t count) const {
    if (count == 0 || !success || clusters.empty()) return false;
    std::vector<bool> marked(count, false);
    for (const ShapedCluster& cluster : clusters) {
        if (cluster.length == 0) return false;
        // Added in 64 bits: a start of 4294967295 with length 1 would wrap to 0 in 32 bits and
        // slip past the range test, and the marking would then go wrong.
        const uint64_t end = static_cast<uint64_t>(cluster.start) + cluster.length;
        if (end > count) return false;
        for (uint64_t i = cluster.start; i < end; ++i) {
            if (marked[i]) return false;
            marked[i] = true;
        }
    }
    return std::all_of(marked.begin(), marked.end(), [](bool b) { return b; });
}

// A kind other than mac_word is judged by the Windows measurement. The advance is tested too,
// since it is a field of its own beside the measurement.
bool WordTargetRunMetrics::success(WordTargetKind kind) const {
    const NativeRunMetrics& requested = kind == mac_word ? mac_metrics() : windows_metrics();
    return native_host_metrics().success && requested.success && std::isfinite(advance) && advance >= 0.0f;
}

NativeRunMetrics shape_harfbuzz_freetype_run(const std::vector<uint32_t>& codepoints,
                                             const olvan::common::FontInfo& font, float size, bool rtl) {
    NativeRunMetrics metrics;
    metrics.measured_face = make_resolved_face_id(font);
    // Scaled from 72 units to the run's size: an ascent of 60 at size 36 gives 30. This is done
    // ahead of the checks so that a rejected run still carries its vertical metrics.
    metrics.ascent = font.ascent * size / 72.0f;
    metrics.descent = font.descent * size / 72.0f;
    metrics.line_gap = font.line_gap * size / 72.0f;
    if (codepoints.empty()) return fail(std::move(metrics), "empty_run");
    if (!metrics.measured_face.valid()) return fail(std::move(metrics), "invalid_render_face");
    // Written as !(size > 0) so that zero and negative sizes are both refused before the shaper
    // sees them.
    if (!std::isfinite(size) || !(size > 0.0f)) return fail(std::move(metrics), "invalid_font_size");

    std::string text;
    // Byte offset in `text` at which each code point starts. The offsets ascend, which the binary
    // search over glyph clusters below depends on.
    std::vector<uint32_t> offsets;
    offsets.reserve(codepoints.size());
    for (uint32_t cp : codepoints) {
        offsets.push_back(static_cast<uint32_t>(text.size()));
        quarnel::utils::StringUtils::append_utf8(text, cp);
    }

    FontShaping* shaper = get_thread_font_shaper(font);
    if (shaper == nullptr) return fail(std::move(metrics), "font_load_failed");
    // The shaper is shared by all of this thread's runs in the face, so size, direction, language
    // and script are set anew before each shaping; a setting left out would keep the value of the
    // previous run.
    shaper->SetFontSize(size);
    shaper->SetDirection(rtl ? olvan::font::RTL : olvan::font::LTR);
    shaper->SetLanguage(language_tag(font.language));
    // The first code point with a script tag decides for the whole run: a Han character followed
    // by Latin letters is shaped as "Hani". "Zyyy", the code for common script, remains when none
    // has a tag.
    const char* script = "Zyyy";
    for (uint32_t cp : codepoints) {
        if (const char* tag = script_tag(cp)) {
            script = tag;
            break;
        }
    }
    shaper->SetScript(script);
    const olvan::font::ShapingResult shaped = shaper->ShapeText(text, {"kern=0", "liga=0", "clig=0"});
    if (!shaped.success || !std::isfinite(shaped.total_x_advance)) return fail(std::move(metrics), "shaping_failed");

    // Ordered by code point index, not by glyph order: right-to-left glyphs may arrive with
    // descending clusters, and the cluster loop below needs ascending starts.
    std::map<uint32_t, float> totals;
    float pen_x = 0.0f, pen_y = 0.0f;
    for (const olvan::font::ShapedGlyph& glyph : shaped.glyphs) {
        // Finds the last code point starting at or before the glyph's byte offset. For U+0041,
        // U+4E2D, U+0042 the offsets are 0, 1, 4; a cluster value of 1 makes upper_bound stop at
        // the 4, in position 2, and the index is 2 - 1 = 1.
        auto upper = std::upper_bound(offsets.begin(), offsets.end(), glyph.cluster);
        const uint32_t index = upper == offsets.begin() ? 0 : static_cast<uint32_t>(upper - offsets.begin() - 1);
        totals[index] += std::fabs(glyph.x_advance);
        if (glyph.has_bounds) {
            // Glyph bounds are relative to the glyph's own origin, so the pen position and the
            // glyph offset are added to place them in the run.
            const float ox = pen_x + glyph.x_offset, oy = pen_y + glyph.y_offset;
            const float x0 = glyph.bounds.left + ox, x1 = glyph.bounds.right + ox;
            const float y0 = glyph.bounds.top + oy, y1 = glyph.bounds.bottom + oy;
            const float left = std::min(x0, x1), right = std::max(x0, x1);
            const float top = std::max(y0, y1), bottom = std::min(y0, y1);
            const bool finite =
                std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom);
            // Glyphs with an empty or non-finite box leave no ink, so they neither start nor
            // stretch the ink box; their advance still counts.
            if (finite && left < right && bottom < top) {
                if (!metrics.has_ink) {
                    metrics.has_ink = true;
                    metrics.ink_left = left;
                    metrics.ink_right = right;
                    metrics.ink_top = top;
                    metrics.ink_bottom = bottom;
                    metrics.ink_right_cluster = index;
                } else {
                    metrics.ink_left = std::min(metrics.ink_left, left);
                    metrics.ink_bottom = std::min(metrics.ink_bottom, bottom);
                    metrics.ink_top = std::max(metrics.ink_top, top);
                    // When two glyphs reach equally far right, the cluster with the higher index
                    // is kept, which makes the result independent of glyph order.
                    if (right > metrics.ink_right ||
                        (right == metrics.ink_right && index > metrics.ink_right_cluster)) {
                        metrics.ink_right = right;
                        metrics.ink_right_cluster = index;
                    }
                }
            }
        }
        // The pen moves by the signed advance, also for glyphs without bounds, whereas the cluster
        // totals use absolute values.
        pen_x += glyph.x_advance;
        pen_y += glyph.y_advance;
    }
    // A cluster reaches up to the start of the next one, the last up to the end of the run. With
    // totals at 0 and 2 and four code points, the clusters are 0-1 and 2-3, so code points that
    // got no glyph of their own join the cluster before them.
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        auto next = std::next(it);
        const uint32_t end = next == totals.end() ? static_cast<uint32_t>(codepoints.size()) : next->first;
        metrics.clusters.push_back({it->first, end - it->first, it->second});
    }
    metrics.advance = std::fabs(shaped.total_x_advance);

    // Rejects a shaping that gave no glyphs or a non-finite advance. The coverage test then
    // catches a first cluster that does not begin at index 0.
    bool clusters_ok = !metrics.clusters.empty();
    for (const ShapedCluster& cluster : metrics.clusters) {
        if (!std::isfinite(cluster.advance) || cluster.advance < 0.0f) clusters_ok = false;
    }
    metrics.success = true;  // the coverage test reads it
    if (!clusters_ok || !metrics.has_complete_cluster_coverage(codepoints.size())) {
        return fail(std::move(metrics), "empty_shaping_result");
    }
    return metrics;
}

namespace {

// Copies the value's memory as it lies, so the key is meant for comparison within this process
// only. T must be a plain type without padding, as the integers passed here are.
template <class T>
void append_bytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The cache key of a measurement: face (file and index, nothing for a face that is not valid:
// such a face is never shaped), kind, language, size in thousandths, direction and code points.
void make_run_key(std::string& key, const std::vector<uint32_t>& codepoints, const olvan::common::FontInfo& font,
                  float size, bool rtl, WordTargetKind kind) {
    key.clear();
    const bool valid = !font.family_name.empty() && !font.file_path.empty() && font.face_index >= 0;
    // The length comes before the path so that the path's bytes cannot run into the fields behind
    // it.
    append_bytes(key, static_cast<uint64_t>(valid ? font.file_path.size() : 0));
    if (valid) {
        key += font.file_path;
        append_bytes(key, static_cast<int32_t>(font.face_index));
    }
    append_bytes(key, static_cast<int32_t>(kind));
    append_bytes(key, static_cast<int32_t>(font.language));
    // A size of 10.5 is stored as 10500, so sizes that round to the same thousandth share an
    // entry.
    const double milli = std::round(static_cast<double>(size) * 1000.0);
    // The bound lies below the largest long long (about 9.22e18), which keeps the cast defined;
    // other sizes are represented by a letter alone.
    if (std::isfinite(milli) && std::fabs(milli) < 9.0e18) {
        key += 'n';
        append_bytes(key, static_cast<long long>(milli));
    } else {
        key += std::isnan(milli) ? 'q' : (milli > 0 ? 'p' : 'm');
    }
    key += rtl ? 'r' : 'l';
    // The code points go last and need no count: everything ahead of them has a known length, so
    // the rest of the key is theirs.
    key.append(reinterpret_cast<const char*>(codepoints.data()), codepoints.size() * sizeof(uint32_t));
}

}  // namespace

namespace {

// Runs repeat within a document (running heads, labels, common words), but most text runs are met
// once: the memo is bounded in entries and in bytes, or a long document would keep every run's
// clusters to its end (and a host thread would keep them from one conversion to the next). Full,
// it starts afresh.
constexpr std::size_t kCachedRuns = 4096;
constexpr std::size_t kCachedRunBytes = std::size_t{16} << 20;

// `bytes` is the sum of memo_entry_bytes() over the entries and must change together with them, or
// the size limit would no longer hold.
struct RunMemo {
    std::unordered_map<std::string, std::shared_ptr<const WordTargetRunMetrics>> entries;
    std::size_t bytes = 0;
};

RunMemo& run_memo() {
    thread_local RunMemo memo;
    return memo;
}

// What an entry holds: its key, its record and the clusters and texts of its measurement.
std::size_t memo_entry_bytes(const std::string& key, const WordTargetRunMetrics& metrics) {
    // Capacities are counted instead of lengths, since they are what the strings and the vector
    // have allocated.
    const NativeRunMetrics& m = metrics.measured;
    return key.capacity() + sizeof(WordTargetRunMetrics) + m.clusters.capacity() * sizeof(ShapedCluster) +
           m.failure_reason.capacity() + metrics.failure_reason.capacity() + m.measured_face.names[0].capacity() +
           m.measured_face.names[1].capacity() + m.measured_face.names[2].capacity();
}

}  // namespace

std::size_t word_target_run_memo_bytes() { return run_memo().bytes; }

std::shared_ptr<const WordTargetRunMetrics> shared_word_target_run(const std::vector<uint32_t>& codepoints,
                                                                   const olvan::common::FontInfo& font, float size,
                                                                   bool rtl, WordTargetKind kind) {
    RunMemo& memo = run_memo();
    std::string key;
    // Apart from the path and the code points, the fields take at most 30 bytes (8 + 4 + 4 + 4 + 9
    // + 1), so 40 spares a reallocation.
    key.reserve(font.file_path.size() + 40 + codepoints.size() * sizeof(uint32_t));
    make_run_key(key, codepoints, font, size, rtl, kind);
    if (auto found = memo.entries.find(key); found != memo.entries.end()) return found->second;

    auto result = std::make_shared<WordTargetRunMetrics>();
    result->measured = shape_harfbuzz_freetype_run(codepoints, font, size, rtl);
    result->windows_advance = result->windows_metrics().advance;
    result->mac_advance = result->mac_metrics().advance;
    const NativeRunMetrics& requested = kind == mac_word ? result->mac_metrics() : result->windows_metrics();
    result->advance = requested.success ? requested.advance : 0.0f;
    result->failure_reason = requested.failure_reason;
    // The host's measurement is `measured` as well, so an empty run ends with
    // "native_host:empty_run" here while the measurement itself keeps the bare "empty_run".
    if (!result->native_host_metrics().success) {
        result->advance = 0.0f;
        result->failure_reason = "native_host:" + result->native_host_metrics().failure_reason;
    }
    // Must be computed before the key is moved into the map, because the key's capacity is part of
    // it.
    const std::size_t bytes = memo_entry_bytes(key, *result);
    // A run too large for the memo on its own is measured each time.
    if (bytes > kCachedRunBytes) return result;
    // Clearing drops only the memo's own references; records handed out earlier live on through
    // their shared pointers. With 4096 entries held, the next new run empties the memo and becomes
    // its sole entry.
    if (memo.entries.size() >= kCachedRuns || memo.bytes + bytes > kCachedRunBytes) {
        memo.entries.clear();
        memo.bytes = 0;
    }
    // Failed measurements are stored too, so a repeated request gets the same reason back without
    // being shaped again until the memo is cleared.
    memo.entries.emplace(std::move(key), result);
    memo.bytes += bytes;
    return result;
}

WordTargetRunMetrics shape_word_target_run(const std::vector<uint32_t>& codepoints, const olvan::common::FontInfo& font,
                                           float size, bool rtl, WordTargetKind kind) {
    return *shared_word_target_run(codepoints, font, size, rtl, kind);
}

}  // namespace font
