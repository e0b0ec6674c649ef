/*
 * Collects the installed font files by walking the font directories with system calls that a
 * signal can cut short. enumerate() drives the work: font_directories() gives the roots,
 * scan_directory() runs one Walk per attempt over each, and the paths found are then made
 * canonical, freed of repeats and sorted. Failures are not reported; what cannot be read is left
 * out of the result.
 */
#include "fonts/font_file_enumerator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarnel::base {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 3;

const std::set<std::string>& font_extensions() {
    static const std::set<std::string> extensions{".ttf", ".ttc", ".otf", ".otc", ".woff", ".woff2"};
    return extensions;
}

bool is_interrupted(const std::error_code& ec) { return ec == std::errc::interrupted; }

// stat() following symbolic links, repeated on EINTR (at most three calls).
bool stat_with_retry(const std::string& path, struct stat& st) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (::stat(path.c_str(), &st) == 0) return true;
        if (errno != EINTR) return false;
    }
    return false;
}

// State of one attempt at one root. `files` belongs to the caller and outlives the attempt, while
// the two flags unwind the recursion, as each level tests them when the call below returns.
struct Walk {
    std::vector<std::string>& files;
    std::set<std::pair<dev_t, ino_t>> visited;
    bool interrupted = false;  // EINTR seen: the whole walk must restart
    bool stopped = false;      // an iterator could not advance: the walk ends

    // Walks one directory and, depth first, the directories below it.
    void directory(const fs::path& dir) {
        if (interrupted || stopped) return;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) {
            if (errno == EINTR) interrupted = true;
            return;
        }
        // Identity is device and inode, not path, so a directory reached through two links is also
        // entered once.
        if (!visited.emplace(st.st_dev, st.st_ino).second) return;  // a symbolic-link cycle

        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        // Unless the cause was EINTR, failing to open costs only this directory: the parent goes
        // on with its next entry.
        if (ec) {
            if (is_interrupted(ec)) interrupted = true;
            return;
        }
        for (; it != fs::directory_iterator();) {
            const fs::directory_entry& entry = *it;
            std::error_code type_ec;
            fs::file_status status = entry.symlink_status(type_ec);
            // symlink_status() describes the link itself, so links and entries of unreported type
            // are looked up again with status(), which follows them. A dangling link is then
            // neither directory nor regular file and is passed over.
            if (!type_ec && (status.type() == fs::file_type::symlink || status.type() == fs::file_type::unknown ||
                             status.type() == fs::file_type::none)) {
                status = entry.status(type_ec);
            }
            if (type_ec) {
                if (is_interrupted(type_ec)) {
                    interrupted = true;
                    return;
                }
            } else if (status.type() == fs::file_type::directory) {
                directory(entry.path());
                if (interrupted || stopped) return;
            } else if (status.type() == fs::file_type::regular &&
                       FontFileEnumerator::is_font_file(entry.path().string())) {
                files.push_back(entry.path().string());
            }
            it.increment(ec);
            // A failed increment leaves the end iterator, so the rest of the directory is out of
            // reach. `stopped` ends the parents too, but keeps the files found and causes no new
            // attempt.
            if (ec) {
                if (is_interrupted(ec)) {
                    interrupted = true;
                } else {
                    stopped = true;
                }
                return;
            }
        }
    }
};

}  // namespace

std::string FontFileEnumerator::canonical_path_with_retry(const std::string& path) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
        if (!ec) return canonical.string();
        if (!is_interrupted(ec)) break;
    }
    return path;
}

std::vector<std::string> FontFileEnumerator::font_directories() {
    std::vector<std::string> candidates{"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME")) {
        candidates.push_back(std::string(home) + "/.local/share/fonts");
        candidates.push_back(std::string(home) + "/.fonts");
    }
    std::vector<std::string> result;
    for (const std::string& candidate : candidates) {
        struct stat st {};
        if (!stat_with_retry(candidate, st) || !S_ISDIR(st.st_mode)) continue;
        std::string canonical = canonical_path_with_retry(candidate);
        // Compared after resolving, so a ~/.fonts linked to ~/.local/share/fonts is listed once.
        if (std::find(result.begin(), result.end(), canonical) == result.end()) {
            result.push_back(std::move(canonical));
        }
    }
    return result;
}

bool FontFileEnumerator::is_font_file(const std::string& path) {
    std::string_view view(path);
    const size_t slash = view.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
    // Only the last component is searched, so a dot in a directory name does not count. ".ttf" has
    // its dot at 0 and thus no extension, while "A.B.TTF" gives ".ttf".
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return false;  // also "." and ".."
    std::string extension(name.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return font_extensions().count(extension) != 0;
}

void FontFileEnumerator::scan_directory(const std::string& directory, std::vector<std::string>& files) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Each attempt needs an empty `visited`: with the old one the root would count as seen and
        // the retry would end at once.
        Walk walk{files, {}, false, false};
        walk.directory(fs::path(directory));
        if (!walk.interrupted) return;
    }
}

std::vector<std::string> FontFileEnumerator::enumerate() {
    std::vector<std::string> found;
    for (const std::string& directory : font_directories()) scan_directory(directory, found);
    std::vector<std::string> result;
    result.reserve(found.size());
    // Also drops paths that a restarted walk appended a second time.
    std::unordered_set<std::string> seen;
    // The files of one directory share its canonical form: each directory is resolved once, and
    // only a file that is itself a symbolic link is resolved on its own.
    std::unordered_map<std::string, std::string> canonical_directories;
    for (const std::string& path : found) {
        std::string canonical;
        const size_t slash = path.find_last_of('/');
        struct stat st {};
        // When the last component is no link, only the directory part can still change: with /a
        // linked to /b, /a/x.ttf becomes /b/x.ttf from the parent's entry alone. Otherwise, also
        // when lstat() fails, the whole path is resolved.
        if (slash != std::string::npos && slash > 0 && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            const std::string parent = path.substr(0, slash);
            auto dir = canonical_directories.find(parent);
            if (dir == canonical_directories.end()) {
                dir = canonical_directories.emplace(parent, canonical_path_with_retry(parent)).first;
            }
            canonical = dir->second;
            if (canonical.empty() || canonical.back() != '/') canonical += '/';
            canonical.append(path, slash + 1, std::string::npos);
        } else {
            canonical = canonical_path_with_retry(path);
        }
        if (seen.insert(canonical).second) result.push_back(std::move(canonical));
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace quarnel::base
