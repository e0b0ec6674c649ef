#pragma once
// Measures a run the way the Word target lays it out: HarfBuzz on the installed face at the
// run's size and direction, with kerning and ligatures off, cached per thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonts/word_target_profile.h"
#include "model/font_info.h"

namespace font {

struct ShapedCluster {
    uint32_t start = 0;    // index of the cluster's first code point in the run
    uint32_t length = 0;   // number of code points in the cluster
    float advance = 0.0f;  // sum of the absolute x advances of its glyphs, points
};

struct NativeRunMetrics {
    bool success = false;
    std::string failure_reason;  // empty_run, invalid_render_face, invalid_font_size,
                                 // font_load_failed, shaping_failed, empty_shaping_result
    ResolvedFaceId measured_face;
    float advance = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    float line_gap = 0.0f;
    bool has_ink = false;
    float ink_left = 0.0f;
    float ink_top = 0.0f;  // above the baseline, y up
    float ink_right = 0.0f;
    float ink_bottom = 0.0f;
    uint32_t ink_right_cluster = 0;
    std::vector<ShapedCluster> clusters;  // ascending start

    // The measured face and `font` are both valid and the same installed face (file and index).
    bool measured_face_matches(const olvan::common::FontInfo& font) const;
    // True when the clusters cover the indices 0..count-1 exactly once each.
    bool has_complete_cluster_coverage(size_t count) const;
};

// Both Word targets and the host lay a run out alike here, so one measurement stands for the
// three (a cached entry holds its clusters once).
struct WordTargetRunMetrics {
    NativeRunMetrics measured;
    const NativeRunMetrics& windows_metrics() const { return measured; }
    const NativeRunMetrics& mac_metrics() const { return measured; }
    const NativeRunMetrics& native_host_metrics() const { return measured; }
    float windows_advance = 0.0f;
    float mac_advance = 0.0f;
    float advance = 0.0f;
    std::string failure_reason;

    bool success(WordTargetKind kind) const;
};

// One uncached measurement; `size` in points.
NativeRunMetrics shape_harfbuzz_freetype_run(const std::vector<uint32_t>& codepoints,
                                             const olvan::common::FontInfo& font, float size, bool rtl);
// The measurement for a Word target, cached per thread by face, kind, language, size, direction
// and code points.
WordTargetRunMetrics shape_word_target_run(const std::vector<uint32_t>& codepoints, const olvan::common::FontInfo& font,
                                           float size, bool rtl, WordTargetKind kind);
// The same measurement without a copy: the cached entry itself, kept alive by the pointer after
// the cache lets it go. The calling thread's cache holds at most 4096 runs and 16 MB.
std::shared_ptr<const WordTargetRunMetrics> shared_word_target_run(const std::vector<uint32_t>& codepoints,
                                                                   const olvan::common::FontInfo& font, float size,
                                                                   bool rtl, WordTargetKind kind);

// The bytes the calling thread's cache of run measurements holds now.
std::size_t word_target_run_memo_bytes();

}  // namespace font
