#pragma once
// Thresholds record of the paragraph alignment classifier. The paragraph parser's header
// (paragraphs/text_parser.h) hands it on to its callers; it sits here, beside the classifier that
// reads it, so that the lower library does not reach up for it.

#include <cstdint>

namespace quarnel::utils {

// Thresholds of the paragraph alignment classifier and of the indent measurement. Lengths are
// points; a "share" is a fraction of the column (or cell) width unless said otherwise. The
// paragraph parser builds it with these defaults; only the Excel format changes
// `zone_centre_band` (1/6) and `zone_single_line_by_cell` (true). No option changes any field.
struct AlignSettings {
    float wide_gap = 8.0f;                 // spans of one line this far apart: a tab-like gap
    float left_edge_range = 10.0f;         // largest spread of trimmed left edges (aligned edge)
    float right_edge_range = 8.0f;         // the same for right edges
    float centre_range = 6.0f;             // the same for line centres
    float left_edge_deviation = 3.0f;      // largest MAD of trimmed left edges
    float right_edge_deviation = 2.5f;     // the same for right edges
    float centre_deviation = 3.0f;         // the same for centres
    float centre_tolerance = 0.015f;       // margins equal within this share: symmetric
    float full_line_ratio = 0.9f;          // a line this share of the widest line is full
    float body_gap_stretch_ratio = 1.25f;  // word gaps of the body lines count as stretched
    float all_gap_stretch_ratio = 1.2f;    // the same for all lines
    float trim_fraction = 0.1f;            // share cut at each end of sorted edge lists (5+ values)
    float indent_min = 4.0f;               // smallest first-line or hanging indent
    float centre_tolerance_pt = 4.0f;      // margins equal within these points: centred
    float first_indent_min_share = 0.01f;  // smallest first-line indent share
    float first_indent_max_share = 0.12f;  // larger first-line indents need a flush body
    float narrow_block_ratio = 0.35f;      // text narrower than this share: narrow paragraph
    float edge_touch_share = 0.01f;        // a margin below this share touches the edge
    float side_asymmetry_share = 0.12f;    // one line: clearly one-sided margins
    // One line: largest distance of the text centre from the column centre for a centred line.
    // The three-zone band and the classifier's worked cases rest on 0.02.
    float centre_offset_share = 0.02f;
    float centred_line_max_width = 0.8f;       // one line: narrower lines are judged by their centre
    float justified_line_min_width = 0.95f;    // flush lines this wide are justified
    bool classify_single_lines = false;        // off: a one-line paragraph is left-aligned
    int32_t indent_baseline_method = 0;        // IndentBaselineMethod when not chosen automatically
    float indent_baseline_scale = 0.1f;        // share trimmed at each end for the trimmed mean
    float indent_cluster_floor = 2.0f;         // histogram bin width of the mode baseline (>= 0.5)
    float side_balance_min = 0.15f;            // both edges aligned: least stability-score difference
    float symmetric_left_margin_max = 0.18f;   // largest left range share of a centred block
    int32_t justify_min_lines = 3;             // fewest lines for strict and weak justify
    float justify_margin_max = 0.08f;          // largest edge range share of a justified block
    float justify_full_share = 0.7f;           // least share of full lines for justify
    float justify_margin_balance = 0.05f;      // largest difference of the left and right range shares
    float symmetric_right_margin_max = 0.18f;  // largest right range share of a centred block
    float justify_last_line_min = 0.3f;        // least last-line width share of the widest line
    float short_last_line_ratio = 0.75f;       // a last line below this width share is short
    float strict_left_range_share = 0.12f;     // strict justify: largest left edge span share
    float strict_right_range_share = 0.12f;    // strict justify: largest right edge span share
    float strict_flush_margin = 1.6f;          // strict justify: largest raw span / trimmed range
    float strict_deviation_factor = 3.0f;      // strict justify: outlier distance in MADs
    float strict_outlier_share = 0.1f;         // strict justify: largest outlier share per edge
    float wide_block_ratio = 0.85f;            // body width share from which the body fills the column
    int32_t tail_min_lines = 3;                // most trailing narrow lines of the narrow-tail test
    float tail_narrow_ratio = 0.85f;           // trailing lines narrower than this share are narrow
    int32_t centre_window_min_lines = 3;       // fewest lines of a paragraph and of a centre window
    float centre_window_min_share = 0.6f;      // least share of the lines inside one window
    float centre_cluster_step = 0.03f;         // largest spread of centre offsets inside one window
    float centre_mad_scale = 0.008f;           // offset MAD at which a window scores no tightness
    float centre_offset_max = 0.02f;           // largest median centre offset of a window
    float centre_score_mad_weight = 0.45f;
    float centre_score_share_weight = 0.35f;
    float centre_score_offset_weight = 0.15f;
    float centre_score_min = 0.65f;    // least score of a kept window
    float centre_score_margin = 0.2f;  // best window over both side scores
    float multi_centre_min_coverage = 0.75f;
    float multi_centre_min_ratio = 0.7f;
    float multi_centre_margin = 0.1f;
    float side_block_margin_factor = 0.5f;       // x justify_margin_max x width: a line leaves an edge
    float side_block_max_share = 0.22f;          // largest share of lines leaving an edge
    int32_t side_block_max_run = 3;              // longest run of lines leaving an edge
    float side_block_max_shift = 0.25f;          // relative edge gain from which outliers explain it
    float side_block_symmetry = 0.015f;          // symmetric for suppression; x 0.8 for "none"
    bool none_on_symmetric_flush = true;         // the final decision may answer none (6)
    bool skip_short_last_line = true;            // leave a short last line out of the indent baseline
    float indent_short_last_line_ratio = 0.85f;  // of the median interior line width
    int32_t indent_min_lines = 3;                // fewest lines for the short-last-line test
    bool auto_indent_baseline_method = true;
    int32_t indent_method_min_samples = 8;     // fewest line starts for the trimmed mean
    float indent_method_spread_factor = 4.0f;  // outlier distance in MADs
    float indent_method_ratio_a = 0.3f;        // outlier share above which the median is chosen
    float indent_method_ratio_b = 0.1f;        // outlier share from which the trimmed mean is chosen
    float indent_method_min_spread = 2.0f;     // starts spread at most this: the mean
    float indent_method_share_a = 0.45f;       // fullest histogram bin share for the mode
    float indent_method_share_b = 0.25f;       // second bin share for the mode
    float indent_method_min_share = 0.6f;      // leftmost cluster share for the minimum
    float indent_cluster_tolerance = 0.5f;     // points within which a start joins that cluster
    float zone_centre_tolerance = -1.0f;       // one line, three zones: centre half-width in (0, 0.5)
    float zone_centre_band = 0.0f;             // in (0, 1): half-width at least half of it
    float zone_hysteresis = 0.01f;             // margin around the zone borders (0.01 if not positive)
    float zone_edge_share = 0.03f;             // a side touches within this share
    float zone_edge_pt = 12.0f;                // or within these points
    bool zone_single_line_by_cell = false;     // one line placed by the cell rules
    float zone_free_margin_share = 0.05f;      // both margins below this share: the line fills the cell
    float zone_narrow_cell_width = 20.0f;      // cells up to this width use the narrow zone
    float zone_narrow_low = 0.4f;
    float zone_narrow_high = 0.6f;
    float zone_wide_low = 0.45f;
    float zone_wide_high = 0.65f;
    int32_t edge_test_or_min_lines = 4;  // more lines: MAD or range suffices for an aligned edge
    float edge_range_cap_factor = 2.0f;  // an aligned edge's range stays within this x its limit
    bool clip_edges_to_column = true;    // clamp line edges into the column first
    bool final_centre_rescue = false;    // the final decision may answer centre, one edge aligned
    float final_centre_margin_factor = 2.0f;
    float final_centre_tolerance = 0.03f;
};

}  // namespace quarnel::utils
