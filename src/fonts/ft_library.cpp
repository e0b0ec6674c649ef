#include "fonts/ft_library.h"

#include <sys/stat.h>

#include <list>
#include <unordered_map>
#include <utility>

namespace olvan::font {
namespace {

struct ThreadLibrary {
    FT_Library library = nullptr;
    struct OpenFace {
        std::string key;
        FT_Face face = nullptr;
        struct stat file {};  // the file as it was when the face was opened
    };
    // Open faces, most recently used first, and their index by "path:face index".
    std::list<OpenFace> faces;
    std::unordered_map<std::string, std::list<OpenFace>::iterator> face_index;

    ~ThreadLibrary() { reset(); }
    void close_faces() {
        for (auto& open : faces) FT_Done_Face(open.face);
        faces.clear();
        face_index.clear();
    }
    void reset() {
        close_faces();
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

FT_Face thread_cached_face(const std::string& path, int32_t index) {
    if (path.empty() || index < 0) return nullptr;
    FT_Library library = thread_ft_library();
    if (library == nullptr) return nullptr;
    ThreadLibrary& state = thread_state();
    std::string key = path;
    key += ':';
    key += std::to_string(index);
    // A face is used again only while its file is the one it was opened from: a font removed or
    // replaced since is opened afresh (or not at all).
    struct stat file {};
    const bool file_seen = ::stat(path.c_str(), &file) == 0;
    if (const auto found = state.face_index.find(key); found != state.face_index.end()) {
        const struct stat& was = found->second->file;
        if (file_seen && was.st_dev == file.st_dev && was.st_ino == file.st_ino && was.st_size == file.st_size &&
            was.st_mtim.tv_sec == file.st_mtim.tv_sec && was.st_mtim.tv_nsec == file.st_mtim.tv_nsec) {
            state.faces.splice(state.faces.begin(), state.faces, found->second);
            return found->second->face;
        }
        FT_Done_Face(found->second->face);
        state.faces.erase(found->second);
        state.face_index.erase(found);
    }
    if (!file_seen) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) return nullptr;
    while (state.faces.size() >= kMaxThreadCachedFaces) {
        FT_Done_Face(state.faces.back().face);
        state.face_index.erase(state.faces.back().key);
        state.faces.pop_back();
    }
    state.faces.push_front(ThreadLibrary::OpenFace{key, face, file});
    state.face_index.emplace(std::move(key), state.faces.begin());
    return face;
}

}  // namespace olvan::font
