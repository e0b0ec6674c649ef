// Private work folders for temporary files, and the process's list of temporary paths.
//
// Every temporary file of a conversion (picture files waiting for a package, spilled rasters,
// package entries waiting to be zipped, the OFD staging tree) lives in a work folder: a folder
// created exclusively with mode 0700 under TMPDIR (or /tmp when TMPDIR is unset or unusable) and
// named "qelpdf-work-<pid>-<random>", so that it can be told apart and its owner found. A
// WorkFolder removes its folder with everything in it when it is destroyed or `remove`d.
//
// Work folders and the hidden temporary files written beside outputs are listed in a process-wide
// registry. `remove_temporary_paths` removes everything listed: a host that must quit at once
// (a second Ctrl-C) calls it from an ordinary thread before it ends the process. A process killed
// outright leaves its folders behind; the first work folder a later process makes clears those
// whose owner is no longer alive.
//
//   quarnel::utils::WorkFolder work;
//   if (!work.create()) { /* work.last_error() */ }
//   write_private_file(work.path() + "/page.png", bytes);
//   // removed with the WorkFolder
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace quarnel::utils {

class WorkFolder {
public:
    // The name prefix of every work folder ("qelpdf-work-<pid>-<random>").
    static constexpr const char* kPrefix = "qelpdf-work-";

    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;

    // Creates the folder under `base`, or under the temporary folder when `base` is empty. A
    // folder this object held before is removed first. False (with last_error) when it cannot be
    // created.
    bool create(const std::string& base = {});
    // Removes the folder and its contents (nothing when there is none).
    void remove() noexcept;
    // Hands the folder over to the caller, who removes it and calls forget_temporary_path; it
    // stays listed for remove_temporary_paths until then. Returns its path.
    std::string release() noexcept { return std::exchange(path_, std::string()); }

    bool exists() const noexcept { return !path_.empty(); }
    // The folder's UTF-8 path, empty when there is none.
    const std::string& path() const noexcept { return path_; }
    const std::string& last_error() const noexcept { return error_; }

    // TMPDIR when it names a folder, else "/tmp".
    static std::string temporary_folder();
    // Removes work folders under `base` (the temporary folder when empty) left by processes that
    // are no longer alive. Only real folders of this user with the work-folder name are touched.
    // Returns how many were removed.
    static int clear_stale(const std::string& base = {});

private:
    std::string path_;
    std::string error_;
};

// Runs `make`, which creates one temporary file or folder and returns its path (empty when it
// could not, with errno set), and lists the path for `remove_temporary_paths`, as one step against
// it: whatever is made is either listed before the removal takes the list or never made. After the
// removal nothing more is made: the answer is empty with errno ECANCELED. Thread-safe.
std::string make_listed_temporary(const std::function<std::string()>& make) noexcept;
// Takes a listed path off the list once it is gone or published. Thread-safe; never throws.
void forget_temporary_path(const std::string& path) noexcept;

// Removes every listed path (folders with their contents) and empties the list; a listed file
// takes the work files made for it beside it ("<file>.XXXXXX", libzip's archive in the writing)
// along. Meant for a process about to end: safe to call while conversions run on other threads,
// which can make no temporary through `make_listed_temporary` afterwards and so fail.
void remove_temporary_paths() noexcept;
// Lets temporaries be made again after `remove_temporary_paths`, for a process that goes on
// (the library's own tests).
void reopen_temporary_paths() noexcept;

// Writes all of `size` bytes to `path` (created or truncated, never through a link; mode 0666
// less the file-creation mask). Returns 0, or the errno of the failure (a full disk included); a
// file that could not be written whole is removed.
int write_whole_file(const std::string& path, const void* data, std::size_t size);
// The same with the open(2) flags and mode given (O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW are
// always added).
int write_whole_file(const std::string& path, int flags, unsigned mode, const void* data, std::size_t size);

// Test hook for the file layer: while set, every write of a file through write_private_file or
// write_whole_file asks it first, and a non-zero answer (an errno value) fails that write as the
// disk would. Off (null) by default.
using WriteFailureHook = int (*)(const std::string& path);
void set_write_failure_hook(WriteFailureHook hook) noexcept;
// The errno value the hook gives for `path` (0 without a hook).
int injected_write_failure(const std::string& path) noexcept;

}  // namespace quarnel::utils
