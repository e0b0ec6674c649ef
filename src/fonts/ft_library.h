#pragma once
// Per-thread FreeType library handle used by the font catalogue and metric code.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>

namespace olvan::font {

// The calling thread's FreeType library, created on the thread's first call and kept in
// thread-local state; null when FreeType cannot be initialised. Released when the thread ends
// or by release_thread_ft_library().
FT_Library thread_ft_library();

// Releases the calling thread's library (no-op when none exists), closing first the faces
// thread_cached_face() keeps open. Faces opened on it otherwise must have been closed before.
void release_thread_ft_library();

// Face `index` of the font file `path`, opened on the calling thread's library and kept open for
// the thread's later calls: the least recently used of more than `kMaxThreadCachedFaces` faces is
// closed, and all of them are closed with the library. Null when the face cannot be opened. The
// caller must not close the face, must restore any char map it selects, and must not keep the
// pointer across another call of this function.
FT_Face thread_cached_face(const std::string& path, int32_t index);

// An open installed face holds about 1 MB for a large CJK font, much less for the others.
inline constexpr size_t kMaxThreadCachedFaces = 24;

}  // namespace olvan::font
