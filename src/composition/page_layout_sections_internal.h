#pragma once
// Helpers shared by the page layout source files; not part of the library's interface.

namespace quarnel::core {

// A coordinate truncated towards zero to whole points; NaN gives 0 and values beyond any page
// are clamped, so the conversion is always defined.
int trunc_coord(float v);

}  // namespace quarnel::core
