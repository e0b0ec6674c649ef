#include "utils/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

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

}  // namespace

int create_sibling_temp_file(const std::string& target_path, std::string& temp_path, std::string& error) {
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
    // In the target's folder, so that the final rename stays on one file system.
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno_text("cannot create a temporary file");
        return -1;
    }
    temp_path.assign(buffer.data());
    remember_temporary_path(temp_path);
    fchmod(fd, static_cast<mode_t>(0666 & ~current_umask()));
    return fd;
}

bool publish_temp_file(const std::string& temp_path, const std::string& target, std::string& error) {
    // Make the bytes durable before the name points at them.
    const int fd = ::open(temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text("cannot reopen the written file");
        return false;
    }
    const int sync_rc = ::fsync(fd);
    ::close(fd);
    if (sync_rc != 0) {
        error = errno_text("cannot flush the file");
        return false;
    }
    if (std::rename(temp_path.c_str(), target.c_str()) != 0) {
        error = errno_text("cannot move the file into place");
        return false;
    }
    forget_temporary_path(temp_path);
    return true;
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
    if (!publish_temp_file(temp_path_, target_, error_)) {
        discard();
        return false;
    }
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

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error) {
    AtomicFile file;
    const bool ok = file.open(path) && file.write(bytes) && file.commit();
    if (!ok && error != nullptr) *error = file.last_error();
    return ok;
}

}  // namespace quarnel::utils
