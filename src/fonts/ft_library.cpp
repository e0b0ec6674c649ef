#include "fonts/ft_library.h"

namespace olvan::font {
namespace {

struct ThreadLibrary {
    FT_Library library = nullptr;
    ~ThreadLibrary() { reset(); }
    void reset() {
        if (library != nullptr) FT_Done_FreeType(library);
        library = nullptr;
    }
};

ThreadLibrary& thread_state() {
    thread_local ThreadLibrary state;
    return state;
}

}  // namespace

FT_Library thread_ft_library() {
    ThreadLibrary& state = thread_state();
    if (state.library == nullptr) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return nullptr;
        state.library = library;
    }
    return state.library;
}

void release_thread_ft_library() { thread_state().reset(); }

}  // namespace olvan::font
