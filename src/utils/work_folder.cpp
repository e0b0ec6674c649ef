#include "utils/work_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace quarnel::utils {
namespace fs = std::filesystem;

namespace {

struct TemporaryPaths {
    std::mutex mutex;
    std::vector<std::string> paths;
    bool removed = false;  // remove_temporary_paths has run: nothing more is made
};

// Never destroyed: objects that outlive the exit clean-up may still take their paths off.
TemporaryPaths& temporary_paths() {
    static TemporaryPaths* paths = new TemporaryPaths;
    return *paths;
}

std::atomic<WriteFailureHook> g_write_failure_hook{nullptr};

// Removes a real folder (never a link put in its place) or a file; errors are ignored.
void remove_path(const std::string& path) noexcept {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return;
    if (fs::is_directory(status)) {
        // A writer still at work keeps adding files while the tree goes. The folder is moved aside
        // first: no new file can find it under its old path, so the tree empties. The new name
        // keeps the work-folder form, so a later run clears it should this process die now.
        std::string doomed = path + "-gone";
        if (::rename(path.c_str(), doomed.c_str()) != 0) doomed = path;
        for (int attempt = 0; attempt < 10; ++attempt) {
            fs::remove_all(doomed, ec);
            if (!ec) return;
        }
        return;
    }
    fs::remove(path, ec);
}

// Removes the work files a library made for the file `path` beside it: libzip writes an archive
// to "<path>.XXXXXX" and renames that onto `path` only when it is complete.
void remove_side_files(const std::string& path) noexcept {
    try {
        const fs::path file(path);
        const std::string prefix = file.filename().string() + ".";
        std::error_code ec;
        std::vector<fs::path> found;
        for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.push_back(it->path());
        }
        for (const fs::path& p : found) {
            if (!fs::is_directory(fs::symlink_status(p, ec))) fs::remove(p, ec);
        }
    } catch (...) {
    }
}

// The owner pid in a work folder's name, or 0 when the name is not one.
pid_t owner_of(const std::string& name) {
    const std::string prefix = WorkFolder::kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    std::size_t i = prefix.size();
    long pid = 0;
    const std::size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - start < 10) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    if (i == start || i >= name.size() || name[i] != '-' || i + 1 == name.size()) return 0;
    return static_cast<pid_t>(pid);
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

WorkFolder::~WorkFolder() { remove(); }

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), error_(std::move(other.error_)) {}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, std::string());
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string WorkFolder::temporary_folder() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] != '\0') {
        std::error_code ec;
        if (fs::is_directory(env, ec)) return env;
    }
    return "/tmp";
}

bool WorkFolder::create(const std::string& base) {
    remove();
    error_.clear();
    const std::string parent = base.empty() ? temporary_folder() : base;
    {
        // Folders of killed runs are cleared once per process and parent.
        static std::mutex mutex;
        static std::set<std::string> cleared;
        std::lock_guard<std::mutex> lock(mutex);
        if (cleared.insert(parent).second) clear_stale(parent);
    }
    std::string pattern = parent + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    std::string made = make_listed_temporary([&pattern]() -> std::string {
        return ::mkdtemp(pattern.data()) == nullptr ? std::string() : pattern;  // mode 0700
    });
    if (made.empty()) {
        error_ = errno == ECANCELED ? std::string("the temporary files were removed; no work folder is made")
                                    : "cannot create a work folder in " + parent + ": " + std::strerror(errno);
        return false;
    }
    path_ = std::move(made);
    return true;
}

void WorkFolder::remove() noexcept {
    if (path_.empty()) return;
    remove_path(path_);
    forget_temporary_path(path_);
    path_.clear();
}

int WorkFolder::clear_stale(const std::string& base) {
    const std::string parent = base.empty() ? temporary_folder() : base;
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec) return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const pid_t pid = owner_of(name);
        if (pid <= 0 || pid == ::getpid() || process_alive(pid)) continue;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        std::error_code remove_ec;
        fs::remove_all(it->path(), remove_ec);
        if (!remove_ec) ++removed;
    }
    return removed;
}

std::string make_listed_temporary(const std::function<std::string()>& make) noexcept {
    TemporaryPaths& t = temporary_paths();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.removed) {
        errno = ECANCELED;
        return {};
    }
    try {
        t.paths.reserve(t.paths.size() + 1);  // listing below cannot fail once the path exists
        std::string path = make();
        if (!path.empty()) t.paths.push_back(path);
        return path;
    } catch (...) {
        errno = ENOMEM;
        return {};
    }
}

void forget_temporary_path(const std::string& path) noexcept {
    if (path.empty()) return;
    TemporaryPaths& t = temporary_paths();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.paths.rbegin(); it != t.paths.rend(); ++it) {
        if (*it == path) {
            t.paths.erase(std::next(it).base());
            return;
        }
    }
}

void remove_temporary_paths() noexcept {
    TemporaryPaths& t = temporary_paths();
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.removed = true;
        paths.swap(t.paths);
    }
    for (const std::string& p : paths) {
        std::error_code ec;
        const bool folder = fs::is_directory(fs::symlink_status(p, ec));
        remove_path(p);
        if (!folder) remove_side_files(p);
        // A folder another thread was removing when the quit came stands under its moved-aside
        // name: the process may end before that thread is done, so it goes here too.
        remove_path(p + "-gone");
    }
}

void reopen_temporary_paths() noexcept {
    TemporaryPaths& t = temporary_paths();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.removed = false;
}

int write_whole_file(const std::string& path, const void* data, std::size_t size) {
    return write_whole_file(path, O_TRUNC, 0666, data, size);
}

int write_whole_file(const std::string& path, int flags, unsigned mode, const void* data, std::size_t size) {
    if (const int injected = injected_write_failure(path); injected != 0) return injected;
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

void set_write_failure_hook(WriteFailureHook hook) noexcept { g_write_failure_hook.store(hook); }

int injected_write_failure(const std::string& path) noexcept {
    const WriteFailureHook hook = g_write_failure_hook.load();
    return hook == nullptr ? 0 : hook(path);
}

}  // namespace quarnel::utils
