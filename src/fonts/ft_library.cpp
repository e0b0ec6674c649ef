#include "fonts/ft_library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace olvan::font {
namespace {

// A font file mapped read-only once for every thread's faces (one mapping serves all faces of a
// collection); unmapped when the last face using it is closed.
struct FileMapping {
    void* data = MAP_FAILED;
    size_t size = 0;
    struct stat file {};
    ~FileMapping() {
        if (data != MAP_FAILED) munmap(data, size);
    }
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The mapping of `path` as `file` describes it; null when it cannot be mapped.
std::shared_ptr<FileMapping> map_file(const std::string& path, const struct stat& file) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::weak_ptr<FileMapping>> mappings;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto known = mappings[path].lock(); known && same_file(known->file, file)) return known;
    }
    // Mapped without the lock; a mapping another thread made meanwhile is as good.
    if (file.st_size <= 0) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    auto mapping = std::make_shared<FileMapping>();
    if (::fstat(fd, &opened) == 0 && same_file(opened, file)) {
        mapping->data = ::mmap(nullptr, static_cast<size_t>(file.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        mapping->size = static_cast<size_t>(file.st_size);
        mapping->file = file;
    }
    ::close(fd);
    if (mapping->data == MAP_FAILED) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    mappings[path] = mapping;
    return mapping;
}

struct ThreadLibrary {
    FT_Library library = nullptr;
    struct OpenFace {
        std::string key;
        FT_Face face = nullptr;
        struct stat file {};                   // the file as it was when the face was opened
        std::shared_ptr<FileMapping> mapping;  // the bytes the face reads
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
    std::shared_ptr<FileMapping> mapping = map_file(path, file);
    FT_Face face = nullptr;
    const FT_Error error = mapping != nullptr
                               ? FT_New_Memory_Face(library, static_cast<const FT_Byte*>(mapping->data),
                                                    static_cast<FT_Long>(mapping->size), index, &face)
                               : FT_New_Face(library, path.c_str(), index, &face);  // FreeType reads it itself
    if (error != 0) return nullptr;
    while (state.faces.size() >= kMaxThreadCachedFaces) {
        FT_Done_Face(state.faces.back().face);
        state.face_index.erase(state.faces.back().key);
        state.faces.pop_back();
    }
    state.faces.push_front(ThreadLibrary::OpenFace{key, face, file, std::move(mapping)});
    state.face_index.emplace(std::move(key), state.faces.begin());
    return face;
}

}  // namespace olvan::font
