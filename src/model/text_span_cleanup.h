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

}  // namespace olvan::common
