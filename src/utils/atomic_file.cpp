#include "utils/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "utils/logger.h"

#include "utils/work_folder.h"

namespace quarnel::utils {
namespace {

// The process's file-creation mask, read without changing it (umask() would have to set it,
// which races with other threads). 022 when it cannot be read.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The notes of this thread's PublishNotes scopes: wanted path -> published path.
struct ThreadNotes {
    int depth = 0;
    std::map<std::string, std::string> final_paths;
};

ThreadNotes& thread_notes() {
    thread_local ThreadNotes notes;
    return notes;
}

// One key for a file however its path is spelled (relative or absolute, with "." or "..").
std::string note_key(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Gives `from` the new name `to` unless `to` exists: 0, or the errno (EEXIST when taken).
int link_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // File systems without the flag (some network and FUSE ones) refuse it: a hard link fails on
    // an existing name just as well.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

}  // namespace

std::string next_free_name_candidate(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    const std::string file = p.filename().string();
    std::string stem = p.stem().string();
    const std::string extension = file.substr(stem.size());
    // A name that already carries a number "(k)" counts on from it.
    long long number = 0;
    const std::size_t open = stem.rfind('(');
    if (!stem.empty() && stem.back() == ')' && open != std::string::npos && open > 0 && open + 2 < stem.size()) {
        const std::string digits = stem.substr(open + 1, stem.size() - open - 2);
        if (digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
            number = std::stoll(digits);
            stem.erase(open);
        }
    }
    const std::string name = stem + "(" + std::to_string(number + 1) + ")" + extension;
    return (p.parent_path() / name).string();
}

std::string publish_no_replace(const std::string& temp_path, const std::string& wanted, std::string& error) {
    // Make the bytes durable before the name points at them.
    const int fd = ::open(temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text("cannot reopen the written file");
        return {};
    }
    const int sync_rc = ::fsync(fd);
    ::close(fd);
    if (sync_rc != 0) {
        error = errno_text("cannot flush the file");
        return {};
    }
    std::string candidate = wanted;
    for (int attempt = 0;; ++attempt) {
        const int err = link_no_replace(temp_path.c_str(), candidate.c_str());
        if (err == 0) break;
        if (err != EEXIST || attempt == INT_MAX) {
            errno = err;
            error = errno_text("cannot move the file into place");
            return {};
        }
        candidate = next_free_name_candidate(candidate);
    }
    forget_temporary_path(temp_path);
    ThreadNotes& notes = thread_notes();
    if (notes.depth > 0) notes.final_paths[note_key(wanted)] = candidate;
    return candidate;
}

PublishNotes::PublishNotes() { ++thread_notes().depth; }

PublishNotes::~PublishNotes() {
    ThreadNotes& notes = thread_notes();
    if (--notes.depth == 0) notes.final_paths.clear();
}

std::string PublishNotes::final_path(const std::string& wanted) {
    const ThreadNotes& notes = thread_notes();
    const auto it = notes.final_paths.find(note_key(wanted));
    if (it == notes.final_paths.end()) return wanted;
    // Given as the caller named it: a relative name stays relative.
    namespace fs = std::filesystem;
    const fs::path wanted_path(wanted);
    if (wanted_path.is_absolute()) return it->second;
    return (wanted_path.parent_path() / fs::path(it->second).filename()).string();
}

void remove_leftover_temp_files(const std::filesystem::path& folder, const std::string& prefix,
                                const std::string& suffix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // prefix, a process id, ".", six characters, suffix
        if (name.size() < prefix.size() + 9 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!suffix.empty() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const std::size_t dot = middle.find('.');
        if (dot == 0 || dot == std::string::npos || middle.size() - dot - 1 != 6) continue;
        if (middle.find_first_not_of("0123456789") != dot || dot > 9) continue;
        const long pid = std::stol(middle.substr(0, dot));
        // Only a file whose process is gone: a running conversion (of this process too) keeps its own.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code status_ec;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), status_ec))) continue;
        if (::unlink(it->path().c_str()) == 0) {
            log_info("Removed the leftover of a stopped conversion. path={}", it->path().string());
        }
    }
}

int create_sibling_temp_file(const std::string& target_path, std::string& temp_path, std::string& error,
                             bool keep_extension) {
    temp_path.clear();
    if (target_path.empty()) {
        error = "empty output path";
        return -1;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(target_path);
    if (fs::is_directory(target, ec)) {
        error = "output path is a folder";
        return -1;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        error = "output folder does not exist";
        return -1;
    }
    // In the target's folder, so that the final rename stays on one file system. The name holds
    // the process id, so that a later run can tell the leftovers of a killed one.
    const std::string suffix = keep_extension ? target.extension().string() : std::string();
    const std::string prefix = "." + target.filename().string() + ".";
    remove_leftover_temp_files(folder, prefix, suffix);
    const std::string pattern =
        (folder / (prefix + std::to_string(static_cast<long>(::getpid())) + ".XXXXXX" + suffix)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = -1;
    const int suffix_length = static_cast<int>(suffix.size());
    temp_path = make_listed_temporary([&buffer, &fd, suffix_length]() -> std::string {
        fd = mkostemps(buffer.data(), suffix_length, O_CLOEXEC);
        return fd < 0 ? std::string() : std::string(buffer.data());
    });
    if (temp_path.empty()) {
        if (fd >= 0) {  // made but not listed (no memory): not kept
            ::unlink(buffer.data());
            ::close(fd);
        }
        error = errno == ECANCELED ? std::string("the temporary files were removed; no file is written")
                                   : errno_text("cannot create a temporary file");
        return -1;
    }
    fchmod(fd, static_cast<mode_t>(0666 & ~current_umask()));
    return fd;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(std::string message) noexcept {
    try {
        error_ = std::move(message);
    } catch (...) {
    }
    discard();
}

bool AtomicFile::open(const std::string& path) {
    discard();
    error_.clear();
    fd_ = create_sibling_temp_file(path, temp_path_, error_);
    if (fd_ < 0) return false;
    target_ = path;
    return true;
}

bool AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno_text("cannot write the file"));
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0) return false;
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail(errno_text("cannot close the file"));
        return false;
    }
    fd_ = -1;
    std::string published = publish_no_replace(temp_path_, target_, error_);
    if (published.empty()) {
        discard();
        return false;
    }
    target_ = std::move(published);
    temp_path_.clear();
    return true;
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        forget_temporary_path(temp_path_);
        temp_path_.clear();
    }
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error, std::string* written) {
    AtomicFile file;
    const bool ok = file.open(path) && file.write(bytes) && file.commit();
    if (!ok && error != nullptr) *error = file.last_error();
    if (ok && written != nullptr) *written = file.path();
    return ok;
}

}  // namespace quarnel::utils
