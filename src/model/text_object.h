#pragma once
// Text lines and paragraph blocks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/image_object.h"
#include "model/object.h"
#include "model/text_span.h"
#include "model/text_span_cleanup.h"

namespace olvan::common {

// Spacing rule of TextObject::line_spacing.
enum TextLineSpacingType : int32_t {
    kLineSpacingExact = 0,     // line_spacing is the line pitch in points
    kLineSpacingMultiple = 1,  // line_spacing is a multiple of single lines
    kLineSpacingSingle = 2,
};

// Same-line test over two boxes: on the vertical extents when `horizontal`, else on the
// horizontal extents. Two valid boxes' extents must lie less than 0.3 apart (at most 0.3 when
// either box is invalid) and their centres closer than 0.55 x the larger extent. The one rule
// of the system: the layout algorithms' same-line test is this function. It runs in the
// innermost loops of line building and char ordering, hence defined here to be inlined.
inline bool is_same_line(const Rect& a, const Rect& b, bool horizontal) {
    const float a0 = horizontal ? a.top : a.left;
    const float a1 = horizontal ? a.bottom : a.right;
    const float b0 = horizontal ? b.top : b.left;
    const float b1 = horizontal ? b.bottom : b.right;
    // Extents 0.3 or more apart (two valid boxes) or more than 0.3 apart (otherwise) are on
    // different lines.
    if (a.is_valid() && b.is_valid()) {
        if (b0 - 0.3f >= a1 || a0 >= b1 + 0.3f) return false;
    } else {
        if (b0 - 0.3f > a1 || a0 > b1 + 0.3f) return false;
    }
    const float ca = (a0 + a1) * 0.5f;
    const float cb = (b0 + b1) * 0.5f;
    return 0.55f * std::max(a1 - a0, b1 - b0) > std::fabs(ca - cb);
}

struct TextLine;

// Where a turned line starts, in the frame of its baseline: `along` the baseline and `across`
// it, growing towards the lines that follow in reading order.
struct TurnedPlace {
    float angle = 0.0f;
    float along = 0.0f;
    float across = 0.0f;
    float size = 0.0f;  // font size of the run that starts the line
};

// The place of a line whose runs are all turned by one angle; empty for an upright line, a line
// of mixed angles or one without glyph origins.
std::optional<TurnedPlace> turned_place(const TextLine& line);

// Two places of one angle start lines on one baseline: across it closer than half the smaller size.
bool on_one_turned_baseline(const TurnedPlace& a, const TurnedPlace& b);

// Reading order of two places turned by one angle (within 0.01): the line nearer the top of the
// turned frame first, and on one baseline (closer than half the smaller size) the one that
// starts earlier along it. Empty when either place is missing or the angles differ.
std::optional<bool> turned_read_before(const std::optional<TurnedPlace>& a, const std::optional<TurnedPlace>& b);

struct TextLine {
    bool is_line_break = false;  // a forced break follows this line
    float angle = 0.0f;          // copied from the first span by cleanup
    bool is_horizon = true;      // false: vertical (top-down) line
    Rect bbox;
    int32_t aux_value = 0;      // reset by cleanup
    float native_right = 0.0f;  // right edge measured in the Word fonts; reset by cleanup
    std::vector<TextSpan> spans;
    std::vector<float> metrics;  // lengths kept by layout passes (tab positions); scaled

    std::string get_text() const;
    std::wstring get_wtext() const;
    // True without spans or when the first span has no chars (later spans not looked at).
    bool empty() const;
    // Drops unusable spans, resolves the orientation, cleans and orders the spans and
    // recomputes bbox and angle. The argument has no effect.
    void cleanup(bool unused = false);
    // Orientation rule of a line (rotation, span votes, then the line's own box).
    bool resolve_is_horizon() const;
};

// The same as TextLine::cleanup, keeping what each span's clean-up learnt of it: `known` holds
// one state per span of the line, as the last clean-up of that span left it (see
// cleanup_span_again), for spans that since lost glyphs at their ends only (a list of another
// length: nothing is known). On return it holds the states of the spans the line keeps, in
// their new order.
void cleanup_line_keeping_order(TextLine& line, std::vector<SpanCleanState>& known);

class TextObject : public Object {
public:
    int32_t line_spacing_rule = kLineSpacingExact;
    float first_line_indent = 0.0f;
    float hanging_indent = 0.0f;
    float line_spacing = 0.0f;
    float text_angle = 0.0f;  // 0: writers take the first line's angle
    bool alignment_evidence_flag = false;
    Rect text_frame_rect;  // Word text frame; zero when the block flows
    bool suppress_line_spacing = false;
    bool suppress_indents = false;
    bool suppress_tab_stops = false;
    bool force_first_line_indent = false;
    bool force_hanging_indent = false;
    bool auto_space_de = false;
    bool auto_space_dn = false;
    int32_t min_paint_order = -1;
    int32_t max_paint_order = -1;
    bool has_paint_order = false;
    std::string note_text;
    std::set<float> tab_stops;  // points, ascending
    std::vector<TextLine> lines;
    std::vector<ImageObject> inline_images;

    // Carried for the layout stages.
    bool is_flow_spacer = false;  // empty spacer paragraph of exact height
    bool fills_width = false;     // a single line leaves no free margin in its box
    bool z_order_exempt = false;

    TextObject() { type = kParagraph; }
    TextObject(const TextObject&) = default;
    TextObject(TextObject&&) noexcept = default;
    TextObject& operator=(const TextObject&) = default;
    TextObject& operator=(TextObject&&) noexcept = default;
    ~TextObject() override = default;

    std::string get_text(bool with_line_breaks = false) const;
    std::wstring get_wtext(bool with_line_breaks = false) const;

    // Drops unusable lines, orders them, joins lines on one visual line and recomputes
    // rect and line_spacing. With `limit_join_gap`, horizontal lines more than 100 points
    // apart are not joined.
    void cleanup(bool limit_join_gap = false);

    // Moves the lines of `other` into this block; `other` is left without lines and with a
    // zero rect. Lines are joined into existing ones only when `join_same_lines` is set and
    // this block has lines and a valid rect; otherwise they are appended after this block's
    // own lines, which are always kept.
    void merge(TextObject* other, bool join_same_lines = false);

    // Removes the chars whose box centre lies inside `region` (borders included).
    void remove_chars_in_rect(const Rect& region);

    void recompute_source_paint_order();

    // Scales every length of the block (lines, spans, chars, overlays, tab stops).
    void scale(float factor);
};

}  // namespace olvan::common
