// Writing one output file so that its path never holds a half-written file.
//
// The bytes go to a temporary file created exclusively in the target's own folder (hidden, with
// the mode an ordinary new file would get), which only a successful `commit` flushes and puts in
// place with `publish_no_replace`: an existing file is never replaced; when the target was taken
// in the meantime the file gets the next free name beside it ("a(1).txt"), which `path()` then
// tells. A failed write or commit, a `discard` or the destruction of an uncommitted file removes
// the temporary file.
//
//   quarnel::utils::AtomicFile file;
//   if (!file.open(path) || !file.write(text) || !file.commit()) { /* nothing written */ }
//   const std::string written = file.path();
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarnel::utils {

// Removes the temporary files in `folder` named `prefix` + process id + "." + six characters +
// `suffix` (as create_sibling_temp_file names them) whose process no longer runs: what a killed
// conversion left beside its output.
void remove_leftover_temp_files(const std::filesystem::path& folder, const std::string& prefix,
                                const std::string& suffix);

// Creates an empty temporary file beside `target` (UTF-8 path) for writing: exclusive, hidden,
// mode 0666 less the process's file-creation mask. Returns its descriptor and stores its path in
// `temp_path`; -1 with a message in `error` when the folder is missing or not writable, or
// `target` names a folder.
// With `keep_extension` the temporary name ends in the target's extension too (for writers that
// choose the file type by the name's extension).
int create_sibling_temp_file(const std::string& target, std::string& temp_path, std::string& error,
                             bool keep_extension = false);

// The name that follows `path` when `path` is taken: "dir/a.txt" -> "dir/a(1).txt",
// "dir/a(1).txt" -> "dir/a(2).txt"; the extension is what follows the last dot of the file name.
std::string next_free_name_candidate(const std::string& path);

// Flushes the finished file at `temp_path` (in the folder of `wanted`) to disk and gives it the
// name `wanted` without ever replacing an existing entry (renameat2 with RENAME_NOREPLACE, or a
// hard link and unlink where the file system lacks it). When `wanted` is taken at that moment, the
// names that follow it (next_free_name_candidate) are tried until one is free. Returns the path
// the file now has; empty with a message in `error` on failure (the temporary file is then left
// for the caller to remove). While a PublishNotes object lives on this thread the outcome is
// noted there.
std::string publish_no_replace(const std::string& temp_path, const std::string& wanted, std::string& error);

// Notes, for the thread that creates it, where each file published while it lives ended up, so
// that code that handed a path to a writer learns the file's real name. Scopes may nest; the
// notes go when the outermost scope ends.
class PublishNotes {
public:
    PublishNotes();
    ~PublishNotes();
    PublishNotes(const PublishNotes&) = delete;
    PublishNotes& operator=(const PublishNotes&) = delete;

    // The path the file meant for `wanted` was last published under on this thread; `wanted`
    // itself when nothing was published for it (or no scope is active).
    static std::string final_path(const std::string& wanted);
};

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
    // Puts the complete file in place without replacing anything; false (nothing published) on
    // failure.
    bool commit();
    // Drops the temporary file.
    void discard() noexcept;

    bool is_open() const noexcept { return fd_ >= 0; }
    const std::string& last_error() const noexcept { return error_; }
    // The target; after a successful commit, the path the file was published under.
    const std::string& path() const noexcept { return target_; }

private:
    void fail(std::string message) noexcept;

    int fd_ = -1;
    std::string target_;
    std::string temp_path_;
    std::string error_;
};

// Writes `bytes` to `path` through an AtomicFile; false (with a message in `error` when given)
// when the file could not be written completely. `written` (when given) receives the path the
// file was published under.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                           std::string* written = nullptr);

}  // namespace quarnel::utils
