// Writing zip archives (Word, PowerPoint and OFD packages, zip packages of JSON and Markdown).
//
// The archive is built in a temporary file created exclusively in the target's own folder and
// only put in place by a successful `commit`, never over an existing file (publish_no_replace in
// utils/atomic_file.h: a target taken meanwhile sends the archive to the next free name, see
// `path`). A failed entry, a failed commit, a `discard` or the destruction of an uncommitted
// writer removes the temporary file: no path ever holds a half-written archive.
//
//   quarnel::utils::ZipWriter zip;
//   if (!zip.open(path, 6) || !zip.add_entry("a.xml", text) || !zip.commit()) { /* failed */ }
//
// Entries are stored in the order they are added. Every call on a writer that is not open (never
// opened, already committed or discarded, or failed) does nothing and returns false.
//
// libzip reads every entry only when the archive is written. By default the copied bytes wait in
// memory until then; a large package (page images of a long document) is opened with
// `EntryBytes::kInTemporaryFiles` instead: each copied entry is written at once to a file of its
// own in a private work folder in the temporary folder (utils/work_folder.h) that `commit`,
// `discard` and the destructor remove, so the writer holds no entry's bytes after `add_entry`
// returns. An entry that cannot be written there (a full temporary folder) is kept in memory.
//
// Deflated entries are deflated by the writer itself while libzip writes them, a large piece
// of the entry's bytes at a time and with zlib's default memory level (8), which gives smaller
// streams than libzip's own deflate (memory level 9) in less time; libzip copies the stream.
//
// A cancel function, when set, is asked while the archive is written and once more before it is
// moved onto the target: a true answer fails the commit (`cancelled()` tells) and leaves nothing.
// A progress function hears how far the writing is (0 to 1); the packing is also reported to the
// thread's work status listener (utils/work_status.h) in hundredths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/work_folder.h"

struct zip;
struct zip_source;
typedef struct zip_source zip_source_t;

namespace quarnel::utils {

class ZipWriter {
public:
    // Where the bytes of copied entries wait until the archive is written.
    enum class EntryBytes { kInMemory, kInTemporaryFiles };

    // The deflating source of one entry (defined beside the writer).
    struct Deflating;

    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts an archive for `path` (UTF-8). `level` is the deflate level, clamped to 0..9; 0 stores
    // the entries uncompressed. False when the folder of `path` does not exist or is not writable,
    // or when `path` names a folder.
    bool open(const std::string& path, int level, EntryBytes keep = EntryBytes::kInMemory);

    // Adds one entry. The bytes are copied (to memory or to a temporary file). False for an empty name, a name already
    // in the archive or a libzip failure; the archive then is discarded.
    bool add_entry(std::string_view name, const void* data, std::size_t size);
    bool add_entry(std::string_view name, std::string_view text) { return add_entry(name, text.data(), text.size()); }

    // Adds one entry without copying: the bytes must stay unchanged and alive until `commit` or
    // `discard` returns.
    bool add_entry_unowned(std::string_view name, const void* data, std::size_t size);

    // Adds one entry whose bytes are read from the file at `file_path` (UTF-8) while the archive
    // is written: the file must stay unchanged until `commit` or `discard` returns. False (and the
    // archive discarded) when the file cannot be read.
    bool add_entry_file(std::string_view name, const std::string& file_path);

    // Writes the archive and puts it in place without replacing anything. False (and nothing
    // published) when no entry was added or writing or publishing fails.
    bool commit();

    // Drops the archive and its temporary file.
    void discard() noexcept;

    // Asked while the archive is written (may be empty); see above.
    void set_cancel(std::function<bool()> cancelled) { cancel_ = std::move(cancelled); }
    // Told the written share from 0 to 1 while the archive is written (may be empty).
    void set_progress(std::function<void(double)> progress) { progress_ = std::move(progress); }
    // True when the last commit stopped for a cancel.
    bool cancelled() const noexcept { return cancelled_; }

    bool is_open() const noexcept { return archive_ != nullptr; }
    // The target; after a successful commit, the path the archive was published under.
    const std::string& path() const noexcept { return target_; }
    // The libzip message of the last failure, or a message of ours; empty when none.
    const std::string& last_error() const noexcept { return error_; }
    // The private folder of the entries' temporary files; empty while there is none.
    const std::string& temporary_folder() const noexcept { return spill_folder_.path(); }

private:
    bool add(std::string_view name, const void* data, std::size_t size, bool copy);
    // The bytes at `data` or, when `file` is not empty, those of that file (`size` of them).
    bool add_deflating(std::string_view name, const void* data, std::size_t size, std::string file);
    enum class Method {
        kLevel,    // stored at level 0, else deflated by libzip at the writer's level
        kAsGiven,  // as the source's statistics name it (the writer's own deflating source)
    };
    bool add_source(std::string_view name, zip_source_t* source, Method method);
    void fail(std::string message) noexcept;
    // Writes the bytes to a new file of the private folder (made on first use); its path, or empty
    // with `error_` set.
    std::string spill(const void* data, std::size_t size);
    void remove_spill_folder() noexcept;

    zip* archive_ = nullptr;
    std::string target_;
    std::string temp_path_;
    WorkFolder spill_folder_;
    std::function<bool()> cancel_;
    std::function<void(double)> progress_;
    bool cancelled_ = false;
    EntryBytes keep_ = EntryBytes::kInMemory;
    int level_ = 6;
    std::size_t entries_ = 0;
    std::vector<std::vector<std::uint8_t>> owned_;
    std::vector<std::unique_ptr<Deflating>> deflating_;
    std::string error_;
};

}  // namespace quarnel::utils
