#pragma once
// Per-thread FreeType library handle used by the font catalogue and metric code.

#include <ft2build.h>
#include FT_FREETYPE_H

namespace olvan::font {

// The calling thread's FreeType library, created on the thread's first call and kept in
// thread-local state; null when FreeType cannot be initialised. Released when the thread ends
// or by release_thread_ft_library().
FT_Library thread_ft_library();

// Releases the calling thread's library (no-op when none exists). Faces opened on it must have
// been closed before.
void release_thread_ft_library();

}  // namespace olvan::font
