#pragma once
// Paragraph alignment classifier, indents and vertical alignment. Pure functions of the page
// model: no state between calls, safe on any number of threads at once.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "layout/align_settings.h"
#include "model/page_model.h"

namespace quarnel::utils {

// Answer of the alignment entry points.
struct AlignmentDecision {
    olvan::common::AlignmentType alignment = olvan::common::kAlignNone;
    float left_space = 0.0f;   // column left to the visible left edge, 0 when not positive
    float right_space = 0.0f;  // visible right edge to the column right, 0 when not positive
    bool fills_width = false;  // one line fills its cell (three-zone cell rules only)
};

// First-line and hanging indent of a paragraph; at most one is non-zero, both >= 0.
struct IndentResult {
    float first_line_indent = 0.0f;
    float hanging_indent = 0.0f;
};

// How a list of line starts is reduced to one baseline x.
enum IndentBaselineMethod : int32_t {
    kIndentMedian = 0,
    kIndentMean = 1,
    kIndentTrimmedMean = 2,
    kIndentHistogramMode = 3,
    kIndentMinimum = 4,
};

class QelAlignUtils {
public:
    // Working record of one classification.
    struct RunContext {
        const olvan::common::Rect* column_rect = nullptr;
        const olvan::common::TextObject* paragraph = nullptr;
        size_t line_count = 0;
        float column_width = 0.0f;
        float text_width = 0.0f;
        bool is_narrow = false;
        bool has_tab_gap = false;
        // Each line's visible glyph rect, measured once for the steps that read the lines' edges.
        std::vector<olvan::common::Rect> line_rects;
        std::vector<float> lefts, rights, centers, widths;
        float median_left = 0.0f, median_right = 0.0f, median_center = 0.0f;
        float mad_left = 0.0f, mad_right = 0.0f, mad_center = 0.0f;
        float range_left = 0.0f, range_right = 0.0f, range_center = 0.0f;
        bool has_first_line_indent = false;
        size_t hanging_head_lines = 0;  // leading lines that start left of the shared body edge
        bool left_stable = false, right_stable = false, center_stable = false;
        float max_width = 0.0f;
        int32_t full_width_lines = 0;
        bool mostly_full_width = false;
        bool body_gap_wide = false;
        bool all_gap_wide = false;
    };

    // View of the context for the centre-subset test.
    struct CenterSubsetContext {
        const std::vector<float>& centers;
        const std::vector<float>& lefts;
        const std::vector<float>& rights;
        const std::vector<float>& widths;
        const olvan::common::Rect* column_rect;
        float column_width;
        float max_width;
        int32_t line_count;
        const QelAlignUtils& classifier;
    };

    // One window of lines with nearly equal centre offsets (positions in the sorted order).
    struct CenterSubsetCluster {
        int32_t start = 0;
        int32_t end = 0;
        float score = -1.0f;
        float coverage = 0.0f;
        float median_offset = 0.0f;
        float mad_offset = 0.0f;
    };

    explicit QelAlignUtils(const AlignSettings& settings) : settings_(settings) {}

    const AlignSettings& settings() const { return settings_; }

    // The alignment of a paragraph in its column: 0 left, 1 centre, 2 right, 3 justify, 6 none.
    // `flag` is not read.
    olvan::common::AlignmentType classify(const olvan::common::Rect& column, const olvan::common::TextObject* text,
                                          bool flag) const;
    // The same for a paragraph whose lines' visible glyph rects are measured already, one for
    // each line in order.
    olvan::common::AlignmentType classify(const olvan::common::Rect& column, const olvan::common::TextObject* text,
                                          bool flag, std::vector<olvan::common::Rect> line_rects) const;

    // Measurement steps, in the order classify runs them.
    olvan::common::AlignmentType single_line(const RunContext& ctx) const;
    void prepare_vectors(RunContext& ctx) const;
    void compute_trim_stats(RunContext& ctx) const;
    void detect_first_line_indent(RunContext& ctx) const;
    void detect_hanging_head(RunContext& ctx) const;
    void compute_space_features(RunContext& ctx) const;

    // Decision tests: each answers true and writes `result` when it decides.
    bool try_double_line(RunContext& ctx, olvan::common::AlignmentType& result, bool flag) const;
    bool try_strict_justify(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool try_traditional_tail_justify(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool try_weak_justify(RunContext& ctx, olvan::common::AlignmentType& result, float left_range_ratio,
                          float right_range_ratio, float full_share) const;
    bool try_tail_narrow_center(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool try_short_last_line_center(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool try_symmetric_center(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool try_center_subset(RunContext& ctx, olvan::common::AlignmentType& result) const;
    bool apply_side_block_suppression(RunContext& ctx, bool& suppress) const;
    olvan::common::AlignmentType final_side_decision(RunContext& ctx) const;

    // Median (mean of the two middle values for an even count); none for an empty list.
    static std::optional<float> median_local(std::vector<float> values);
    // Median absolute deviation about `center`; 0 for an empty list.
    static float mad_local(const std::vector<float>& values, float center);
    // Mean positive gap between the spans of a line (sorted by left edge); 0 when none.
    static float average_gap_local(const olvan::common::TextLine& line);

    static std::vector<CenterSubsetCluster> find_center_clusters_local(const CenterSubsetContext& ctx);
    static CenterSubsetCluster evaluate_center_window_local(int start, int end, const std::vector<int>& order,
                                                            const std::vector<float>& offsets,
                                                            const CenterSubsetContext& ctx);
    static bool aggregate_multi_center_clusters_local(const std::vector<CenterSubsetCluster>& clusters,
                                                      const CenterSubsetContext& ctx, float left_score,
                                                      float right_score, std::string& reason);

    // Indents of a paragraph against the baseline of its continuation lines.
    static IndentResult compute_indents(const olvan::common::TextObject& text, olvan::common::AlignmentType alignment,
                                        const AlignSettings& settings);
    static int32_t select_indent_baseline_method_local(const std::vector<float>& starts, const AlignSettings& settings);
    static float compute_indent_baseline_local(const std::vector<float>& starts, const AlignSettings& settings);

private:
    std::vector<float> trimmed(const std::vector<float>& values) const;
    bool is_symmetric(const RunContext& ctx, float median_left, float median_right) const;

    AlignSettings settings_;
};

// Alignment of a paragraph in its column (every format but Excel).
AlignmentDecision parse_alignment_optimized(const olvan::common::Rect& column, const olvan::common::TextObject& text,
                                            const AlignSettings& settings, bool flag);
// Alignment with the one-line three-zone rules (Excel cells and text).
AlignmentDecision parse_alignment_three_zone(const olvan::common::Rect& column, const olvan::common::TextObject& text,
                                             const AlignSettings& settings, bool flag);

// Vertical placement of content in a cell: 1 centre, 4 top, 5 bottom, 6 none.
olvan::common::AlignmentType compute_vertical_alignment(const olvan::common::Rect& cell,
                                                        const olvan::common::Rect& content);
olvan::common::AlignmentType compute_vertical_alignment(const olvan::common::Rect& cell,
                                                        const olvan::common::TextObject* text);

}  // namespace quarnel::utils
