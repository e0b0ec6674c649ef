// Writing one output file so that its path never holds a half-written file.
//
// The bytes go to a temporary file created exclusively in the target's own folder (hidden, with
// the mode an ordinary new file would get), which only a successful `commit` flushes and renames
// onto the target. A failed write or commit, a `discard` or the destruction of an uncommitted
// file removes the temporary file; an existing file at the target stays untouched until the new
// one is complete.
//
//   quarnel::utils::AtomicFile file;
//   if (!file.open(path) || !file.write(text) || !file.commit()) { /* nothing at path */ }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel::utils {

// Creates an empty temporary file beside `target` (UTF-8 path) for writing: exclusive, hidden,
// mode 0666 less the process's file-creation mask. Returns its descriptor and stores its path in
// `temp_path`; -1 with a message in `error` when the folder is missing or not writable, or
// `target` names a folder.
int create_sibling_temp_file(const std::string& target, std::string& temp_path, std::string& error);

// Flushes the file at `temp_path` to disk and renames it onto `target`; false with a message in
// `error` when either fails (the temporary file is then left for the caller to remove).
bool publish_temp_file(const std::string& temp_path, const std::string& target, std::string& error);

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file for `path`; false (with last_error) when the temporary file cannot be made.
    bool open(const std::string& path);
    // Appends bytes; false when they cannot all be written (the file is then discarded).
    bool write(std::string_view bytes);
    // Moves the complete file onto the target; false (nothing at the target changed) on failure.
    bool commit();
    // Drops the temporary file.
    void discard() noexcept;

    bool is_open() const noexcept { return fd_ >= 0; }
    const std::string& last_error() const noexcept { return error_; }

private:
    void fail(std::string message) noexcept;

    int fd_ = -1;
    std::string target_;
    std::string temp_path_;
    std::string error_;
};

// Writes `bytes` to `path` through an AtomicFile; false (with a message in `error` when given)
// when the file could not be written completely.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace quarnel::utils
