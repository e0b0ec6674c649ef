// Static layout and geometry algorithms shared across the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/geometry.h"
#include "model/page.h"
#include "utils/string_utils.h"

namespace olvan::common {
struct Char;
struct TextSpan;
struct TextLine;
class TextObject;
struct PathObject;
struct Page;
class Object;
class PageObject;
struct Fill;
struct Stroke;
struct Hyperlink;
class TableObject;
}  // namespace olvan::common

namespace quarnel::utils {

class QELAlgorithm {
public:
    // --- Colours, font names and small helpers (algorithm_pages.cpp) ---

    // "#rrggbb" (lower-case hex, no clamping), "#" left out with omit_hash, alpha appended with
    // with_alpha.
    static std::string color_to_hex_string(const olvan::common::Color& color, bool omit_hash, bool with_alpha);
    static std::string color_to_hex_string(unsigned r, unsigned g, unsigned b, unsigned a, bool omit_hash,
                                           bool with_alpha);
    // Six hex digits of the colour blended over the background by its alpha.
    static std::string blend_rgba_to_hex(unsigned r, unsigned g, unsigned b, unsigned a, unsigned br, unsigned bg,
                                         unsigned bb);
    static std::string color_to_hex_string(const olvan::common::Color& foreground,
                                           const olvan::common::Color& background);
    static bool is_near_white(const olvan::common::Color& color, std::uint8_t tolerance, float luma_threshold);
    static bool is_colors_similar(const olvan::common::Color& first, const olvan::common::Color& second,
                                  std::uint8_t tolerance, float ratio);

    // --- Span and line geometry predicates (algorithm_predicates.cpp) ---

    // Orientation code of a line box (0 undetermined, 1 horizontal, 2 vertical): width / height
    // at least `horizontal_ratio` (1.6 when not positive) is horizontal, at most `vertical_ratio`
    // (0.2 when not positive) vertical; an invalid box or a side below 10 is undetermined.
    static int cal_text_line_orientation_by_rect(const olvan::common::Rect& rect, float horizontal_ratio,
                                                 float vertical_ratio);
    // The same ratios as a yes/no: a box is vertical only when its ratio is at most
    // `vertical_ratio` and below `horizontal_ratio`; invalid or small boxes count as horizontal.
    static bool is_text_line_horizontal_by_rect(const olvan::common::Rect& rect, float horizontal_ratio,
                                                float vertical_ratio);

    // Two boxes on one text line (`horizontal`: the vertical extents; otherwise the horizontal
    // ones). Two valid boxes must not lie 0.3 or more apart, a pair with an invalid box not more
    // than 0.3; then the centres must be closer than 0.55 x the larger extent. The page model's
    // own line clean-up uses the same rule.
    static bool is_same_line(const olvan::common::Rect& a, const olvan::common::Rect& b, bool horizontal) {
        return olvan::common::is_same_line(a, b, horizontal);
    }

    // Two lines on one visual row: horizontal lines by their spans' row, others by their boxes
    // on the x axis.
    static bool is_same_visual_line(const olvan::common::TextLine& a, const olvan::common::TextLine& b);
    // A Latin letter: A-Z, a-z and U+00C0..U+017F.
    static bool is_space_delimited_character(wchar_t c);
    // The break between two source lines is a natural wrap: the first unit of `next` would not
    // have fitted after `prev` within the column.
    static bool source_boundary_requires_natural_wrap(const olvan::common::TextLine& prev,
                                                      const olvan::common::TextLine& next,
                                                      const olvan::common::Rect& column);

    // Origin x of the first char that is not NUL, TAB, space or U+3000 and has a finite origin.
    static bool get_first_visible_text_origin_x(const olvan::common::TextLine& line, float* out_x);
    static bool get_first_visible_text_origin_x(const olvan::common::TextObject& text, float* out_x);

    // Union of the rects that `member` selects over the items: the running rect takes the next
    // rect while it is not valid, afterwards only valid rects are united. Zero for no items.
    template <typename T>
    static olvan::common::Rect get_max_rect(const std::vector<T>& items, olvan::common::Rect T::*member) {
        olvan::common::Rect acc;
        for (const T& item : items) {
            const olvan::common::Rect& r = item.*member;
            if (!acc.is_valid()) {
                acc = r;
            } else if (r.is_valid()) {
                acc.union_rect(r, false);
            }
        }
        return acc;
    }

    // --- Path-derived text styles, bullets and strokes (algorithm_styles.cpp) ---

    // Why text took a path out of the page's graphics: 4 a text stroke, 5 a bullet marker.
    using PathConsumer = std::function<void(const olvan::common::PathObject&, int reason)>;
    static constexpr int kConsumedAsTextStroke = 4;
    static constexpr int kConsumedAsBulletMarker = 5;

    // Horizontal stroked lines through the middle of a line (strike-out) or just under it
    // (underline) become strokes of the line; the paths used are removed from `paths`.
    static void match_path_stroke_new(const std::vector<olvan::common::TextLine>& lines,
                                      std::vector<olvan::common::Stroke>& strokes,
                                      std::vector<olvan::common::PathObject>& paths, float underline_reach,
                                      const PathConsumer& on_consumed);
    // A small filled shape just left of a line becomes a bullet marker span in front of it.
    static void adopt_path_bullet_markers(std::vector<olvan::common::TextLine>& lines,
                                          std::vector<olvan::common::PathObject>& paths,
                                          const PathConsumer& on_consumed);
    // Fills, strokes and links become the styles of the spans they cover (spans are cut at their
    // edges first).
    static void parse_shapes_to_text_style(std::vector<olvan::common::TextLine>& lines,
                                           std::vector<olvan::common::Fill>& fills,
                                           std::vector<olvan::common::Stroke>& strokes,
                                           std::vector<olvan::common::Hyperlink>& links);

    // --- Layout detections (algorithm_detections.cpp) ---

    // Resolves overlapping layout detections by type and confidence and drops weak unruled
    // tables; dropped detections leave the list. The second form keeps text over a figure.
    static void object_unique(std::vector<olvan::common::Object>& detections);
    static void object_unique_preserving_image_text_layers(std::vector<olvan::common::Object>& detections);
    static void object_scale(std::vector<olvan::common::Object>& detections, float factor);
    // Reading order: rows top to bottom, left to right (`horizontal`), else columns right to left.
    static void sort_pageobject(std::vector<olvan::common::PageObject>& objects, bool horizontal);

    // Union-find over indices 0..n-1 (path compression, no balancing).
    struct DisjointSet {
        std::vector<std::size_t> parent;
        explicit DisjointSet(std::size_t n) : parent(n) {
            for (std::size_t i = 0; i < n; ++i) parent[i] = i;
        }
        std::size_t find(std::size_t x);
        void join(std::size_t a, std::size_t b);
    };

    // --- Symbol spans (algorithm_symbols.cpp) ---

    // Cleans a page's span list before region assignment: drops near-white text with nothing
    // painted beneath it (recognised text turns black instead), folds spans of fewer than four
    // chars or only spaces into a same-style neighbour on their line, and drops tiny blank spans.
    static void process_symbol_span(olvan::common::Page& page);

    // --- Overlapping page spans (algorithm_overlaps.cpp) ---

    // Folds spans that one run painted as several overlapping text objects into one span per
    // run; the list is then in visual order. Span texts are left for the line clean-up.
    static void merge_overlapping_textspans(std::vector<olvan::common::TextSpan>& spans);

    // --- Span splitting (algorithm_span_split.cpp) ---

    // Cuts spans around the spans that intrude into them (a formula or a word painted between two
    // glyphs, a script run stacked on the line), after shortening blanks that overrun the next
    // glyph; up to four passes. The list is rebuilt in place.
    static void split_spans_by_internal_intrusion(std::vector<olvan::common::TextSpan>& spans);

    // --- Text lines from spans, their clean-up and inline scripts (algorithm_lines.cpp) ---

    // Lines of the spans no layout region owns. Rows are found by the pair test of the line
    // builder, or, with `source_flow`, by the source-flow order of the spans, cut where a
    // vertical rule (`paths`) or the paint order breaks the flow. `reference_spans` (all the
    // page's spans) give the paint orders when set. The spans are split in place first.
    static std::vector<olvan::common::TextLine> merge_pdf_spans_to_text_lines(
        std::vector<olvan::common::TextSpan>& spans, bool source_flow,
        const std::vector<olvan::common::PathObject>* paths = nullptr,
        const std::vector<olvan::common::TextSpan>* reference_spans = nullptr);
    // Lines of the spans of one layout region: visual rows, or, when a span is written top-down,
    // groups by object flow ordered as columns. Spans without chars or box are dropped; the
    // others move into the lines, and the list is left empty.
    static std::vector<olvan::common::TextLine> merge_pdf_spans_to_text_lines_by_object(
        std::vector<olvan::common::TextSpan>& spans, bool docx);
    // Drop capitals of a region's spans: a span of one to three letters two and a half times as
    // tall as the middle span of letters or more, and set in at least twice the middle type size,
    // at most two in a region of four spans of letters or more. They are
    // taken out of `spans` and returned (none when the region has no such span), to be put back
    // by `put_back_drop_capitals` once the lines are built: a capital's box reaches across the
    // lines beside it and would read them as one row.
    static std::vector<olvan::common::TextSpan> take_out_drop_capitals(std::vector<olvan::common::TextSpan>& spans);
    // Each capital goes before the first line it starts (the topmost line set to its right that
    // its box reaches), which keeps its own box; one beside no line is a line of its own, placed
    // by its top.
    static void put_back_drop_capitals(std::vector<olvan::common::TextLine>& lines,
                                       std::vector<olvan::common::TextSpan>& capitals);
    // Lines of the spans whose anchor glyph lies in the cell; those spans leave the list (and
    // so do spans thinner than 0.125 points).
    static std::vector<olvan::common::TextLine> merge_pdf_spans_to_text_lines_by_table(
        const olvan::common::Rect& cell, std::vector<olvan::common::TextSpan>& spans);
    // A span of the line painted over another one of the same row (pen positions inside the
    // other's).
    static bool span_is_row_overprint(const olvan::common::TextLine& line, const olvan::common::TextSpan& span);

    // Finishes freshly built lines: attaches script lines to their hosts, repairs span chars,
    // splits lowered subscripts off, marks raised superscripts, joins neighbouring spans of one
    // style, drops empty spans and lines, and recomputes boxes and span texts.
    static void clean_up_textline(std::vector<olvan::common::TextLine>& lines, bool skip_char_repairs,
                                  bool merge_same_style_spans);
    static void clean_up_textline(std::vector<olvan::common::TextLine>& lines, bool skip_char_repairs,
                                  bool merge_same_style_spans, bool docx);
    static void clean_up_textline(std::vector<olvan::common::TextLine>& lines, bool skip_char_repairs,
                                  bool merge_same_style_spans, bool docx, bool skip_inline_script_attach);
    // The line must end with a space before a following line is joined to it (a Latin word, or
    // closing punctuation after a letter).
    static bool is_line_need_last_space(const olvan::common::TextLine& line);
    // Punctuation that closes a phrase after its word: ! ) , . : ; ? ] }
    static bool is_closing_punctuation(int32_t cp);
    // Digits with at most one inner '.', trailing white space ignored.
    static bool string_is_number(const std::string& text);

    // Pair test of the page-span line builder (horizontal text): same visual row or inline
    // script, agreeing angles, close sizes (no script exemption) and a gap below the larger
    // char advance (at least 5). Rotated spans go by their projections on their own axis.
    static bool should_merge_spans(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);

    static bool isBoldFont(const std::string& font_name);
    static bool isExplicitNonBoldFont(const std::string& font_name);
    // The system clock's tick count since its epoch (nanoseconds here), in decimal: the stamp in
    // the names of the request files handed to the host.
    static std::string get_time_stamp();

    // Spreads recognised text over a line box: one char per code point, widths by script weight.
    static void wstring2chars(const std::wstring& text, const olvan::common::Rect& rect,
                              std::vector<olvan::common::Char>& chars);
    // Rewrites the code points of the chars from the text (the vector is cut to the shorter).
    static void update_chars(const std::wstring& text, std::vector<olvan::common::Char>& chars);

    // 1.0, or 1417.5 / the larger side when a side exceeds 1417.5 points.
    static float get_docx_scale(float width, float height);
    // OCR language of the vision library -> fallback-font language code.
    static int ocr_language_to_ff_language(std::int32_t ocr_language);
    // Orientation (1 horizontal, 2 vertical) from the span's glyph boxes, else `fallback`.
    static int cal_text_span_orientation(const olvan::common::TextSpan& span, int fallback);
    // True when the first line hangs left of the following lines, which stay aligned.
    static bool have_hanging_space(std::vector<olvan::common::TextLine> lines);

    static bool isHorizontalOverlap(const olvan::common::Point& p1, const olvan::common::Point& p2,
                                    const olvan::common::Point& p3, const olvan::common::Point& p4, double tolerance);
    static bool isVerticalOverlap(const olvan::common::Point& p1, const olvan::common::Point& p2,
                                  const olvan::common::Point& p3, const olvan::common::Point& p4, double tolerance);
    // Share (0..1) of segment p3-p4 that lies along segment p1-p2.
    static double coveredRate(const olvan::common::Point& p1, const olvan::common::Point& p2,
                              const olvan::common::Point& p3, const olvan::common::Point& p4, double tolerance);

    // ---- Page backdrop ----
    // Paper white: opaque, every channel at least 252 and within 3 of each other.
    static bool is_paper_white_page_color(const olvan::common::Color& color);
    // Filled only, opaque, no soft mask, normal blending and a valid box.
    static bool is_opaque_backdrop_fill(const olvan::common::PathObject& path);
    static bool is_default_white_page_backdrop(const olvan::common::PathObject& path, const olvan::common::Page& page);
    // Last paint order of the run of default white backdrops the page starts with, when no text
    // and no image is painted within that run.
    static std::optional<std::uint32_t> leading_page_backdrop_paint_end(const olvan::common::Page& page,
                                                                        const olvan::common::PathComponents& paths);
    // The opaque fill painted under all text that covers at least 95% of the page, when every
    // path and image painted up to it lies inside it: its last paint order and its colour.
    // `first_text_paint_order` adds text the page's runs do not hold at the moment (glyphs
    // packed away): a fill painted over text is no backdrop.
    struct LeadingPageBackdrop {
        std::uint32_t paint_order = 0;
        olvan::common::Color color;
    };
    static std::optional<LeadingPageBackdrop> leading_page_backdrop(
        const olvan::common::Page& page, const olvan::common::PathComponents& paths,
        std::uint32_t first_text_paint_order = std::numeric_limits<std::uint32_t>::max());
    // Once the backdrop painted up to `paint_order_bound` rides on the document background, the
    // paths it buried go: those painted up to the bound whose part on `sheet` lies under the
    // fill's box (or off the sheet). `cover` receives that box clipped to the sheet (invalid
    // when no such fill is found). Returns how many paths were dropped.
    static int drop_paths_buried_under_backdrop(olvan::common::PathComponents& paths, const olvan::common::Rect& sheet,
                                                std::uint32_t paint_order_bound, olvan::common::Rect* cover = nullptr);
    // Whether `box` is buried by the backdrop whose clipped box is `cover` on `sheet`.
    static bool buried_under_backdrop(const olvan::common::Rect& box, const olvan::common::Rect& sheet,
                                      const olvan::common::Rect& cover);
    // An image block exactly covering the page, marked as the page raster and behind the text.
    static bool is_page_background_image(const olvan::common::PageObject& block, const olvan::common::Page& page);

    // ---- Header/footer occlusion ----
    // Word paints the header and footer stories beneath the body. True when `block`, moved there,
    // would lie under body content painted before it: a filled or stroked path of the page's path
    // groups, or an opaque part of a body image (page background images and inline images aside).
    // A block without any known paint order counts as painted last by nothing, so every
    // overlapping painted path occludes it. `paints` tells whether a one-path group really paints
    // (it receives the path and the group box); without it every such path counts as painting.
    using PathPaintProbe = std::function<bool(const olvan::common::PathObject&, const olvan::common::Rect&)>;
    static bool would_page_object_be_occluded_in_header_footer_story(const olvan::common::Page& page,
                                                                     const olvan::common::PageObject& block,
                                                                     const PathPaintProbe* paints = nullptr);

    // ---- Table cells (algorithm_tables.cpp) ----
    // Completes a recognised table's cell list so that every grid slot is covered: consecutive
    // exact duplicates are dropped, every free slot gets a one-slot cell boxed by the column
    // widths and row heights (from 0, 0), and the list ends sorted by start row, then start
    // column. Returns false, changing nothing, when two consecutive cells start at the same slot,
    // or when the grid is empty or too large, its width or height vectors are shorter than it, or
    // a cell lies outside it.
    static bool check_table_cell(olvan::common::TableObject& table);
    // Table type of a recogniser's label: "std", "table_std" and "table_with_line" (any case)
    // are ruled tables (standard_table), every other label an unruled one (unstandard_table).
    static olvan::common::ObjectType recognized_table_type_from_name(std::string_view name);
    // Drops the cells whose span lies outside the grid or whose box is invalid, keeping every
    // per-cell list that had one entry per cell in step. Returns the number removed.
    static std::size_t remove_invalid_table_cells(olvan::common::TableObject& table);
    // Every cell of a recognised table gets a thin (0.5) black single border on its four sides;
    // the unit-grid borders are emptied.
    static void restore_recognized_table_borders(olvan::common::TableObject& table);

    // --- Document text language (algorithm_language.cpp) ---

    // The language whose script dominates the text of the pages (a run of Latin letters counts
    // once, like one word; ideographs count by the OCR fallback or the span's font language).
    // `found` (may be null) tells whether any character counted; without one the fallback is
    // returned (5 read as Latin). A tie with the fallback keeps the fallback.
    static olvan::common::FontLanguage resolve_document_text_language(const std::vector<olvan::common::Page>& pages,
                                                                      olvan::common::FontLanguage fallback,
                                                                      bool* found);
    // The same for pages whose glyphs may wait packed: `page_access(i, true)` is called before
    // page `i` is read and `page_access(i, false)` after it.
    static olvan::common::FontLanguage resolve_document_text_language(
        const std::vector<olvan::common::Page>& pages, olvan::common::FontLanguage fallback, bool* found,
        const std::function<void(std::size_t, bool)>& page_access);
};

// --- Span and line geometry predicates (free functions; algorithm_predicates.cpp) ---

// The blank glyph to put between two horizontal runs that are joined into one when a word space
// parts them: more than a fifth of the larger font size from the end of the left run's last
// advance to the right run's first glyph origin, with no blank on either side and no East-Asian
// or Thai text meeting there. False when no blank is needed.
bool word_gap_blank(const olvan::common::TextSpan& left, const olvan::common::TextSpan& right,
                    olvan::common::Char* blank);
// Greater than 0 and finite.
inline bool is_positive_finite(float v) { return v > 0.0f && v <= 3.402823466e38f; }
// Folded difference of two angles (radians) at most 0.001.
bool angles_agree(float a, float b);
// |angle| above 0.001.
inline bool is_rotated_angle(float angle) {
    return angle > olvan::common::kAngleTolerance || angle < -olvan::common::kAngleTolerance;
}
// True for recognised (OCR) text.
bool is_ocr_span(const olvan::common::TextSpan& span);

// The style's font size when positive finite, else the span's second size, else the height of
// a valid box, else 0.
float effective_span_font_size(const olvan::common::TextSpan& span);
// Two spans' font sizes are close (ratio of the difference to the smaller at most 0.5, the
// difference at most 1 below 6 points and 10 otherwise); sizes that are not positive finite,
// or a sub- or superscript beside its host, always pass.
bool span_font_sizes_compatible(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);

// Upper median of the origin y of the span's visible chars that carry font metrics and sit
// near its box; never for OCR spans.
bool get_span_baseline_y(const olvan::common::TextSpan& span, float* out_y);
// Axis of a group of spans: upper median of their baselines, else of their box centres, else
// the centre of `fallback`. `out_from_baselines` tells which.
bool get_spans_axis_y(const std::vector<olvan::common::TextSpan>& spans, const olvan::common::Rect& fallback,
                      float* out_y, bool* out_from_baselines);

// A sub- or superscript run beside (or on) its larger host run.
bool spans_have_inline_script_relationship(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);

// Two spans (or span groups with their rects) on one visual row: same line and baselines (or
// centres) within a share of the larger font size.
bool is_same_horizontal_visual_row(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);
bool is_same_horizontal_visual_row(const std::vector<olvan::common::TextSpan>& a, const olvan::common::Rect& rect_a,
                                   const std::vector<olvan::common::TextSpan>& b, const olvan::common::Rect& rect_b);
bool is_same_horizontal_visual_row(const std::vector<olvan::common::TextSpan>& a, const olvan::common::Rect& rect_a,
                                   const olvan::common::TextSpan& b);
// A small piece (a comma, a coloured digit, a bullet dot) that sits on a row although its tight
// glyph box is too short for the same-line test: no taller than the row, touching it, and on the
// row's baseline (or, without baselines, with its middle in the row's body).
bool small_piece_sits_on_row(const std::vector<olvan::common::TextSpan>& row, const olvan::common::Rect& row_box,
                             const olvan::common::TextSpan& s);
// Two recognised runs of a Word page that may share one visual row.
bool docx_ocr_spans_can_share_visual_row(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);

// Extent of a rotated span along its own axis and its position across it.
struct RotatedSpanProjection {
    float min_along = 0.0f;
    float max_along = 0.0f;
    float median_across = 0.0f;
    float mean_advance = 0.0f;
    bool valid = false;
};
RotatedSpanProjection project_span_to_rotated_axis(const olvan::common::TextSpan& span);
// Two rotated spans of one angle that continue each other along their axis.
bool should_merge_rotated_horizontal_spans(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);
// Two spans that continue each other along the line direction (`horizontal`: left to right).
bool should_merge_spans_on_axis(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b, bool horizontal);
// Two spans of one layout region that continue each other, in either writing direction.
bool should_merge_spans_by_object_flow(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);
// Writing direction of a group of spans or of a block's lines by their votes (true:
// horizontal); ties go by the shape of the union box.
bool resolve_line_is_horizon_for_object_merge(const std::vector<olvan::common::TextSpan>& spans);
bool resolve_object_is_horizon_for_object_merge(const std::vector<olvan::common::TextLine>& lines);

// --- Span splitting (free functions; algorithm_span_split.cpp) ---

// One visual row of glyphs inside one span.
struct SpanVisualRow {
    std::vector<olvan::common::Char> chars;
    olvan::common::Rect bbox;
    float y_sum = 0.0f;
    int32_t y_count = 0;
    int32_t visible_count = 0;
    // Mean reference y of the row, else the centre of its box, else 0.
    float mean_y() const;
};

// Each span is tried by the rotated-line split, the visual-row split and the oversize-edge
// split in turn; the first that cuts it replaces it by its pieces. The list is rebuilt.
void split_spans_by_internal_visual_rows(std::vector<olvan::common::TextSpan>& spans);
// Pieces of a rotated span whose glyphs lie on several lines across its own axis (empty: no
// split).
std::vector<olvan::common::TextSpan> split_rotated_span_by_projected_lines(const olvan::common::TextSpan& span);
// Pieces of an unrotated span whose glyphs lie on several visual rows, upper row first.
std::vector<olvan::common::TextSpan> split_span_by_internal_visual_rows(const olvan::common::TextSpan& span);
// A single oversize glyph at the start or end of a span (a drop capital, a large bullet) cut
// off: two pieces in reading order, or none.
std::vector<olvan::common::TextSpan> split_oversize_edge_char(const olvan::common::TextSpan& span);
void add_char_to_visual_row(SpanVisualRow& row, const olvan::common::Char& c, bool baseline_mode);
// Index of the row whose mean y is nearest the char's reference y (0 when that is unknown,
// -1 without rows).
int32_t find_nearest_visual_row(const std::vector<SpanVisualRow>& rows, const olvan::common::Char& c,
                                bool baseline_mode);
bool rows_are_separate_visual_lines(const SpanVisualRow& upper, const SpanVisualRow& lower, float typical_height);
// The span's visible glyphs sorted by origin x; true when their paint order never falls from
// left to right (every glyph must carry its source object and paint order).
bool collect_monotonic_horizontal_source_chars(const olvan::common::TextSpan& span,
                                               std::vector<const olvan::common::Char*>& out);
// The inner span was painted between two neighbouring glyphs of the container and sits in the
// gap between them on their baseline.
bool source_order_interleaves_horizontal_span_gap(const olvan::common::TextSpan& container,
                                                  const olvan::common::TextSpan& inner);
// A vertical rule stands between the two glyphs.
bool vertical_path_separates(const olvan::common::Char& left, const olvan::common::Char& right,
                             const olvan::common::PathObject& path);

// --- Source-flow order and its path context (algorithm_source_flow.cpp) ---

// A vertical rule crossing between two neighbouring glyphs of a source-continuous run, kept by
// the glyphs' values so that it survives later copies and cuts of the spans.
struct SourceFlowPathCrossing {
    const olvan::common::PathObject* path = nullptr;
    int32_t left_source_id = 0;
    int32_t left_paint_order = -1;
    int32_t left_unicode = 0;
    olvan::common::Rect left_box;
    int32_t right_source_id = 0;
    int32_t right_paint_order = -1;
    int32_t right_unicode = 0;
    olvan::common::Rect right_box;
};

// The crossings of vertical rules drawn across text that the source wrote as one flow (a rule
// running through row after row); the source-flow tests ignore exactly these.
struct SourceFlowPathContext {
    std::vector<SourceFlowPathCrossing> crossings;
    bool contains(const olvan::common::Char& left, const olvan::common::Char& right,
                  const olvan::common::PathObject& path) const;
};

struct SourceFlowPositionedChar {
    const olvan::common::Char* ch = nullptr;
    float y = 0.0f;
    bool from_baseline = false;
};

// One row of positioned glyphs of the page, ordered by box left.
struct SourceFlowCharRow {
    std::vector<const olvan::common::Char*> chars;
    float y_sum = 0.0f;
    int32_t y_count = 0;
    float min_height = 3.402823466e38f;
    float max_height = 0.0f;
    bool has_baseline = false;
    float mean_y() const { return y_count > 0 ? y_sum / static_cast<float>(y_count) : 0.0f; }
};

// One source-continuous run of glyphs of one row.
struct SourceFlowPathRow {
    olvan::common::Rect rect;
    const olvan::common::Char* first = nullptr;
    const olvan::common::Char* last = nullptr;
    std::vector<SourceFlowPathCrossing> crossings;
    std::vector<const olvan::common::PathObject*> overlapping_paths;
};

// Ascending distinct paint orders of the text of the spans (glyphs with a source object).
std::vector<uint32_t> collect_text_paint_orders(const std::vector<olvan::common::TextSpan>& spans);
// The flow breaks between the two glyphs: a vertical rule the context does not explain stands
// between them, or they come from two text objects between which other text was painted.
bool source_sequence_is_discontinuous(const olvan::common::Char* a, const olvan::common::Char* b,
                                      const std::vector<uint32_t>& orders,
                                      const std::vector<olvan::common::PathObject>* paths,
                                      const SourceFlowPathContext* ctx);
// Cuts every span where its source flow breaks; the pieces replace the list.
void split_spans_by_discontinuous_source_flow(std::vector<olvan::common::TextSpan>& spans,
                                              const std::vector<uint32_t>& orders,
                                              const std::vector<olvan::common::PathObject>* paths,
                                              const SourceFlowPathContext* ctx);
// Visual order: rows by top (tops less than 5 apart share a row), then left to right; spans
// overlapping on one row come out in source order.
void sort_spans_in_visual_order(std::vector<olvan::common::TextSpan>& spans);
void restore_source_order_for_overlapping_spans(std::vector<olvan::common::TextSpan>& spans);
// Visual order by baselines (or the baselines of the spans' text objects), rows left to right.
void sort_source_flow_spans_in_visual_order(std::vector<olvan::common::TextSpan>& spans);
bool source_flow_spans_share_visual_row(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b);
float representative_source_flow_char_height(const olvan::common::TextSpan& span);
// The ordered spans cut into visual rows whose source flow is continuous.
std::vector<std::vector<olvan::common::TextSpan>> group_source_continuous_visual_rows(
    const std::vector<olvan::common::TextSpan>& spans, const std::vector<uint32_t>& orders,
    const std::vector<olvan::common::PathObject>* paths, const SourceFlowPathContext* ctx);
// The positioned glyph with the largest box right (rightmost) or smallest box left; null when
// the span has none.
const olvan::common::Char* positioned_edge_char(const olvan::common::TextSpan& span, bool rightmost);

std::vector<SourceFlowCharRow> build_source_flow_char_rows(const std::vector<olvan::common::TextSpan>& spans);
std::vector<SourceFlowPathRow> build_source_flow_path_rows(const std::vector<olvan::common::TextSpan>& spans,
                                                           const std::vector<olvan::common::PathObject>& paths,
                                                           const std::vector<uint32_t>& orders);
void append_source_flow_path_row(const std::vector<const olvan::common::Char*>& run,
                                 const std::vector<olvan::common::PathObject>& paths,
                                 std::vector<SourceFlowPathRow>& out);
bool source_flow_path_intersects_row(const olvan::common::PathObject& path, const SourceFlowPathRow& row);
bool source_flow_path_rows_are_consecutive(const SourceFlowPathRow& upper, const SourceFlowPathRow& lower,
                                           const std::vector<uint32_t>& orders);
void append_path_crossing_chain(const std::vector<const SourceFlowPathRow*>& rows, std::size_t first, std::size_t last,
                                const olvan::common::PathObject& path, SourceFlowPathContext& context);
SourceFlowPathContext build_source_flow_path_context(const std::vector<olvan::common::TextSpan>& spans,
                                                     const std::vector<olvan::common::PathObject>* paths,
                                                     const std::vector<uint32_t>& orders);

// Applies each shape that meets the line to the spans it covers, cutting spans at its edges.
template <typename Shape>
void parse_shape_to_text_line(olvan::common::TextLine& line, const std::vector<Shape>& shapes,
                              const std::function<void(olvan::common::TextSpan&, const Shape&)>& apply);

// Two overlapping spans belong to one run: same style, source font, direction, no overlays,
// one visual row, and no text painted between them in the source.
bool overlapping_spans_share_run_semantics(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b,
                                           const std::vector<uint32_t>& paint_orders);

// --- Text lines from spans, clean-up and inline scripts (free functions; algorithm_lines.cpp) ---

// The span lies a full line height off the row, in its bottom edge and in its axis.
bool span_sinks_below_row(const std::vector<olvan::common::TextSpan>& row, const olvan::common::Rect& row_box,
                          const olvan::common::TextSpan& span);
// Some pen position of `pen` falls strictly inside the pen positions of `stream`.
bool pen_origin_falls_inside_pen_stream(const olvan::common::TextSpan& stream, const olvan::common::TextSpan& pen);
// Cuts lowered smaller glyphs out of a span into subscript runs (H2O); false when it cut none
// (the line is unchanged).
bool split_mixed_baseline_subscripts(olvan::common::TextLine& line);
bool span_has_unsafe_subscript_split_character(const olvan::common::TextSpan& span);
bool has_adjacent_dominant_baseline_host(const olvan::common::TextSpan& span, std::size_t index, float dominant_height,
                                         float dominant_baseline, float tolerance);
// The same glyph painted twice at (nearly) the same place.
bool is_duplicate_overlay_char(const olvan::common::Char& a, const olvan::common::Char& b);
void remove_duplicate_overlay_chars(std::vector<olvan::common::Char>& chars);
// Moves sub- and superscript lines into the host lines they belong to.
void attach_inline_script_lines(std::vector<olvan::common::TextLine>& lines, bool docx);
bool text_line_can_attach_as_inline_script(const olvan::common::TextLine& line, const olvan::common::TextLine& host,
                                           bool docx);
bool text_line_starts_with_inline_script_continuation(const olvan::common::TextLine& line,
                                                      const olvan::common::TextLine& host, bool docx);
// A large initial (drop capital) beside the small text it starts.
bool is_probable_drop_cap_pair(const olvan::common::TextSpan& small, const olvan::common::TextSpan& big);

// --- Text-object merge tests (algorithm_object_merge.cpp) ---

// Recognised-line ink: OCR line id -> inked area of that line.
using OcrLineInkMap = std::unordered_map<std::uint64_t, olvan::common::Rect>;

std::string normalized_object_text(const olvan::common::TextObject& block);
std::wstring normalized_object_wtext(const olvan::common::TextObject& block);
bool is_vertical_punctuation_object(const olvan::common::TextObject& block);
const olvan::common::TextSpan* get_representative_span(const olvan::common::TextObject& block);
bool is_vertical_text_object_for_merge(const olvan::common::PageObject& object);
bool vertical_objects_share_column(const olvan::common::TextObject& a, const olvan::common::TextObject& b);
bool vertical_object_styles_are_compatible(const olvan::common::TextObject& a, const olvan::common::TextObject& b);
bool horizontal_flow_styles_are_compatible(const olvan::common::TextObject& a, const olvan::common::TextObject& b,
                                           bool compare_font_names);
// A one-angle paragraph block of horizontal lines that does not mix recognised and native text.
bool is_docx_horizontal_flow_candidate(const olvan::common::PageObject& object, bool* has_ocr);
const olvan::common::Char* first_visible_char(const olvan::common::TextLine& line);
const olvan::common::Char* last_visible_char(const olvan::common::TextLine& line);
const olvan::common::TextSpan* first_visible_span(const olvan::common::TextLine& line);
const olvan::common::TextSpan* last_visible_span(const olvan::common::TextLine& line);
const olvan::common::TextLine* first_valid_text_line(const olvan::common::TextObject& block);
const olvan::common::TextLine* last_valid_text_line(const olvan::common::TextObject& block);
float inline_text_right_edge(const olvan::common::TextLine& line, const olvan::common::Char& last);
bool line_has_wide_source_fragment_gap(const olvan::common::TextLine& line);
bool is_continuable_line_end(wchar_t c);
float representative_text_font_size(const olvan::common::TextObject& block);
float source_text_line_height(const olvan::common::TextLine& line);
bool source_line_box_scales_are_compatible(const olvan::common::TextLine& a, const olvan::common::TextLine& b);
std::optional<olvan::common::Rect> source_line_ink_rect(const olvan::common::TextLine& line, const OcrLineInkMap* ink);
std::optional<bool> source_line_ink_scales_are_compatible(const olvan::common::TextLine& a,
                                                          const olvan::common::TextLine& b, const OcrLineInkMap* ink);
float text_line_advance(const olvan::common::TextLine& prev, const olvan::common::TextLine& next);
float median_line_advance(const olvan::common::TextObject& block);
float first_source_wrap_unit_advance(const olvan::common::TextLine& line);
bool source_paint_order_continues(const olvan::common::TextLine& prev, const olvan::common::TextLine& next);
bool is_ocr_hanging_indent_continuation(const olvan::common::TextLine& prev, const olvan::common::TextLine& next,
                                        const olvan::common::Rect& column, float font_size);
bool is_native_first_line_indent_continuation(const olvan::common::TextObject& first_block,
                                              const olvan::common::TextLine& prev, const olvan::common::TextLine& next,
                                              const olvan::common::Rect* column, float font_size);
bool vertically_ruled_text_band_encloses(const olvan::common::TextLine& prev, const olvan::common::TextLine& next,
                                         const std::vector<const olvan::common::PathObject*>* paths);
bool vertical_path_separates(const olvan::common::Char& a, const olvan::common::Char& b,
                             const std::vector<const olvan::common::PathObject*>* paths);

}  // namespace quarnel::utils
