#pragma once
// Span clean-up that keeps what it learnt of the glyphs' order, for passes that clean one run
// again and again as it takes glyphs in.

#include <cstddef>
#include <cstdint>

#include "model/text_span.h"

namespace olvan::common {

// What is known of the order of a span's chars after a clean-up: no char goes before the one
// ahead of it by the key its upright run was ordered by (tops, or where the advances start), or
// nothing (Thai and rotated runs, and runs the full sort ordered).
enum class SpanCharOrder : uint8_t { kUnknown, kByTop, kByAdvance };

// The same as TextSpan::cleanup, telling what is known of the order it left.
SpanCharOrder cleanup_span(TextSpan& span);

// The same as TextSpan::cleanup for a span whose last clean-up (by either function here)
// answered `known` and that has since had `count` chars put in at its front (`at_front`) or
// back and no other change: the chars the last clean-up left are not measured again when the
// inserted ones fall in order. Answers what is known of the order it left.
SpanCharOrder cleanup_span_after_insert(TextSpan& span, std::size_t count, bool at_front, SpanCharOrder known);

// What a clean-up left known of a span: the order of its glyphs (as the functions above answer
// it), how many glyphs it kept and the box it made of them.
struct SpanCleanState {
    SpanCharOrder order = SpanCharOrder::kUnknown;
    std::size_t count = 0;
    Rect box;
};

// The same as TextSpan::cleanup for a span whose last clean-up left `state` (by this function;
// the default state for a span of which nothing is known) and that has since lost glyphs at its
// ends only, or none, and had no other change to its glyphs: while the order it is read in stays
// the one known, the glyphs are not measured again, and when none was lost their box is the one
// known. Leaves in `state` what this clean-up left known.
void cleanup_span_again(TextSpan& span, SpanCleanState& state);

}  // namespace olvan::common
