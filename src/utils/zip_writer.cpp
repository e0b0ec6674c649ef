/*
 * Builds a zip archive in a temporary file and publishes it once it is whole. Adding an entry only
 * registers a source with libzip; commit has the bytes read when it closes the archive, so copied
 * buffers, spilled files and deflating states must outlive that call. Entries with bytes at a
 * level above 0 go through a callback source that deflates on demand, the rest through libzip's
 * own sources. A failed add or commit on an open writer ends in fail, which keeps the message and
 * discards everything else.
 */
#include "utils/zip_writer.h"

#include "utils/atomic_file.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace quarnel::utils {

// State behind one callback source. libzip holds a raw pointer to it, so it must stay at one
// address until the archive is closed or discarded.
struct ZipWriter::Deflating {
    // The entry's bytes: in memory, or in `file` (read a piece at a time while libzip writes).
    const std::uint8_t* data = nullptr;
    std::string file;
    std::uint64_t size = 0;
    int level = 6;
    std::time_t mtime = 0;
    // While libzip reads the entry.
    std::FILE* input = nullptr;
    std::vector<std::uint8_t> piece;
    std::uint64_t consumed = 0;  // bytes handed to deflate
    std::uint32_t crc = 0;
    bool open = false;
    bool finished = false;
    z_stream stream{};
    zip_error_t error{};

    ~Deflating() { close(); }

    // Can be called repeatedly and in any state. It leaves finished, crc and the stream's
    // total_out alone, so the statistics can still give the CRC and compressed size after libzip
    // has closed the source.
    void close() {
        if (open) deflateEnd(&stream);
        open = false;
        if (input != nullptr) std::fclose(input);
        input = nullptr;
        // Swapping with an empty vector gives the buffer's memory back; clear would keep it for
        // each entry until the writer drops its states.
        std::vector<std::uint8_t>().swap(piece);
    }
};

namespace {

using Deflating = ZipWriter::Deflating;

// What deflate is handed at once: memory entries in pieces deflate's counters hold, files in
// pieces read into a buffer.
constexpr std::size_t kMemoryPiece = std::size_t{1} << 30;
constexpr std::size_t kFilePiece = std::size_t{1} << 18;

// Returns the -1 that tells libzip a command failed; libzip then fetches the stored error through
// ZIP_SOURCE_ERROR.
zip_int64_t deflating_fail(Deflating& d, int code, int system) {
    zip_error_set(&d.error, code, system);
    return -1;
}

// Gives deflate its next piece of input; false on a read error.
bool feed(Deflating& d) {
    // Counted against the size noted when the entry was added, so a file that has grown since is
    // read only up to that size.
    const std::uint64_t left = d.size - d.consumed;
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0;
    if (d.input == nullptr) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kMemoryPiece));
        bytes = d.data + d.consumed;
    } else {
        n = std::fread(d.piece.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(left, d.piece.size())),
                       d.input);
        if (n == 0 && left > 0) return false;  // a read error, or the file became shorter
        bytes = d.piece.data();
    }
    // The CRC of a zip entry covers the uncompressed bytes, so it is taken here, before deflate
    // sees them.
    d.crc = static_cast<std::uint32_t>(crc32_z(d.crc, bytes, n));
    d.stream.next_in = const_cast<Bytef*>(bytes);
    d.stream.avail_in = static_cast<uInt>(n);
    d.consumed += n;
    return true;
}

// Fills the output buffer as far as it can, taking new input only when deflate has used up the
// last piece. Deflate's state carries over between calls, so one entry may take many reads; 0
// marks its end.
zip_int64_t deflating_read(Deflating& d, void* out, zip_uint64_t length) {
    if (!d.open) return deflating_fail(d, ZIP_ER_INTERNAL, 0);
    if (d.finished || length == 0) return 0;
    d.stream.next_out = static_cast<Bytef*>(out);
    // The minimum is taken in 64 bits before the cast: a length of 4294967296 cast directly to a
    // 32-bit uInt would become 0.
    d.stream.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(length, kMemoryPiece));
    const uInt asked = d.stream.avail_out;
    while (d.stream.avail_out > 0) {
        if (d.stream.avail_in == 0 && d.consumed < d.size && !feed(d)) return deflating_fail(d, ZIP_ER_READ, errno);
        // Z_FINISH starts once the last piece is handed over and is repeated until Z_STREAM_END,
        // across reads if need be. A file of 614400 bytes normally comes in pieces of 262144,
        // 262144 and 90112; the third brings consumed up to size and so ends the stream.
        const int rc = deflate(&d.stream, d.consumed == d.size ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            d.finished = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return deflating_fail(d, ZIP_ER_ZLIB, rc);
    }
    return static_cast<zip_int64_t>(asked - d.stream.avail_out);
}

// The libzip source of an entry the writer deflates. Its statistics name the deflate method, so
// libzip copies what it reads as the entry's stream; the CRC is known once the whole entry is read.
zip_int64_t deflating_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    Deflating& d = *static_cast<Deflating*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            // Closing and resetting first lets the source be opened more than once, each time from
            // the entry's first byte.
            d.close();
            d.consumed = 0;
            d.crc = 0;
            d.finished = false;
            if (!d.file.empty()) {
                d.input = std::fopen(d.file.c_str(), "rb");
                if (d.input == nullptr) return deflating_fail(d, ZIP_ER_OPEN, errno);
                d.piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(d.size, kFilePiece)));
            }
            // A zeroed stream has null allocator fields, which makes zlib use its default
            // allocators.
            d.stream = z_stream{};
            // Raw deflate (no zlib header), as a zip entry holds it.
            if (deflateInit2(&d.stream, d.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                d.close();
                return deflating_fail(d, ZIP_ER_MEMORY, 0);
            }
            d.open = true;
            return 0;
        case ZIP_SOURCE_READ:
            return deflating_read(d, data, length);
        case ZIP_SOURCE_CLOSE:
            d.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return deflating_fail(d, ZIP_ER_INVAL, 0);
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = d.size;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->mtime = d.mtime;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
            // Until the stream has ended the CRC and compressed size are not known, and their
            // valid bits stay off so that libzip does not take them for real values.
            if (d.finished) {
                st->crc = d.crc;
                st->comp_size = d.stream.total_out;
                st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&d.error, data, length);
        case ZIP_SOURCE_FREE:  // the writer owns the state
            d.close();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not in the list, so libzip has to read the source from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return deflating_fail(d, ZIP_ER_OPNOTSUPP, 0);
    }
}

}  // namespace

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter() { discard(); }

// Callers often build the message from the archive's own error text. It is a separate string by
// the time discard frees the archive, and discard leaves error_ alone.
void ZipWriter::fail(std::string message) noexcept {
    try {
        error_ = std::move(message);
    } catch (...) {
    }
    discard();
}

bool ZipWriter::open(const std::string& path, int level, EntryBytes keep) {
    discard();
    error_.clear();
    if (path.empty()) {
        error_ = "empty output path";
        return false;
    }
    // Only the file's name is needed from here on: the descriptor is closed and libzip opens the
    // path itself.
    const int fd = create_sibling_temp_file(path, temp_path_, error_);
    if (fd < 0) return false;
    ::close(fd);

    int zip_error = 0;
    // ZIP_TRUNCATE makes libzip ignore what the file holds, so the empty temporary file is not
    // examined as an existing archive.
    archive_ = zip_open(temp_path_.c_str(), ZIP_TRUNCATE, &zip_error);
    if (archive_ == nullptr) {
        zip_error_t err;
        zip_error_init_with_code(&err, zip_error);
        fail(std::string("cannot open the archive: ") + zip_error_strerror(&err));
        zip_error_fini(&err);
        return false;
    }
    target_ = path;
    // A level of 12 becomes 9, and -1 becomes 0, which stores the entries and does not select
    // zlib's default level.
    level_ = std::clamp(level, 0, 9);
    keep_ = keep;
    entries_ = 0;
    return true;
}

std::string ZipWriter::spill(const void* data, std::size_t size) {
    if (!spill_folder_.exists() && !spill_folder_.create()) {
        error_ = spill_folder_.last_error();
        return {};
    }
    // The entry count serves as file name. It is unique within the folder because it grows with
    // each added entry, and a failed add discards the whole folder.
    std::string path = spill_folder_.path() + "/" + std::to_string(entries_);
    if (const int err = write_private_file(path, data, size); err != 0) {
        error_ = std::string("cannot write a temporary file: ") + std::strerror(err);
        return {};
    }
    return path;
}

void ZipWriter::remove_spill_folder() noexcept { spill_folder_.remove(); }

// Decides where the bytes wait and which source reads them. Copied bytes go to a file or, failing
// that, to owned_; bytes not copied are used where they lie. Empty entries skip both and get a
// null buffer.
bool ZipWriter::add(std::string_view name, const void* data, std::size_t size, bool copy) {
    if (archive_ == nullptr) return false;
    if (name.empty()) {
        fail("empty entry name");
        return false;
    }
    zip_source_t* source = nullptr;
    std::string file;
    if (size > 0 && copy && keep_ == EntryBytes::kInTemporaryFiles) {
        file = spill(data, size);
        if (file.empty()) {
            log_warning("Zip entry kept in memory: {}. entry={}", error_, name);
            // The entry can still be added from memory, so the spill's message must not remain as
            // the writer's last error.
            error_.clear();
        }
    }
    const void* bytes = data;
    if (file.empty() && size > 0 && copy) {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        // When owned_ grows, its inner vectors are moved and keep their heap buffers, so pointers
        // already given to libzip stay valid.
        owned_.emplace_back(begin, begin + size);
        bytes = owned_.back().data();
    }
    if (level_ > 0 && size > 0) return add_deflating(name, bytes, size, std::move(file));
    if (!file.empty()) {
        // libzip opens the file only while it writes the archive.
        source = zip_source_file(archive_, file.c_str(), 0, -1);
    } else {
        // The last argument, 0, tells libzip not to free the buffer, which belongs to owned_ or to
        // the caller.
        source = zip_source_buffer(archive_, size == 0 ? nullptr : bytes, size, 0);
    }
    return add_source(name, source, Method::kLevel);
}

// When `file` is set the source reads only from it and never touches `data`, which may point at
// caller's bytes that are gone by commit.
bool ZipWriter::add_deflating(std::string_view name, const void* data, std::size_t size, std::string file) {
    auto state = std::make_unique<Deflating>();
    state->data = static_cast<const std::uint8_t*>(data);
    state->file = std::move(file);
    state->size = size;
    state->level = level_;
    state->mtime = std::time(nullptr);
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive_, deflating_source, state.get());
    // The vector holds pointers, so its growth does not move the state whose address libzip was
    // just given.
    deflating_.push_back(std::move(state));
    return add_source(name, source, Method::kAsGiven);
}

bool ZipWriter::add_source(std::string_view name, zip_source_t* source, Method method) {
    if (source == nullptr) {
        fail(std::string("cannot add an entry: ") + zip_strerror(archive_));
        return false;
    }
    // A string_view need not end in a null character, which libzip's C interface requires.
    const std::string entry_name(name);
    // Without ZIP_FL_OVERWRITE a name already in the archive makes this fail. On success libzip
    // takes over the source; on failure it is still ours, hence the zip_source_free below.
    const zip_int64_t index = zip_file_add(archive_, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        std::string message = "cannot add the entry \"" + entry_name + "\": " + zip_strerror(archive_);
        zip_source_free(source);
        fail(std::move(message));
        return false;
    }
    const zip_uint64_t i = static_cast<zip_uint64_t>(index);
    // Entries with bytes at a level above 0 arrive as kAsGiven, so the deflate setting at the end
    // is reached only by empty entries.
    const int rc = method == Method::kAsGiven ? 0
                   : level_ == 0
                       ? zip_set_file_compression(archive_, i, ZIP_CM_STORE, 0)
                       : zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level_));
    if (rc != 0) {
        fail(std::string("cannot set the compression: ") + zip_strerror(archive_));
        return false;
    }
    ++entries_;
    return true;
}

bool ZipWriter::add_entry(std::string_view name, const void* data, std::size_t size) {
    return add(name, data, size, true);
}

bool ZipWriter::add_entry_unowned(std::string_view name, const void* data, std::size_t size) {
    return add(name, data, size, false);
}

bool ZipWriter::add_entry_file(std::string_view name, const std::string& file_path) {
    if (archive_ == nullptr) return false;
    if (name.empty()) {
        fail("empty entry name");
        return false;
    }
    std::error_code ec;
    const auto path = StringUtils::u8str_to_path(file_path);
    if (!std::filesystem::is_regular_file(path, ec)) {
        fail("cannot read the entry file \"" + file_path + "\"");
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        fail("cannot read the entry file \"" + file_path + "\"");
        return false;
    }
    if (level_ > 0 && size > 0) return add_deflating(name, nullptr, static_cast<std::size_t>(size), file_path);
    // libzip opens the file only while it writes the archive.
    return add_source(name, zip_source_file(archive_, file_path.c_str(), 0, -1), Method::kLevel);
}

// Runs in a fixed order: close the archive, which reads all entries and writes the temporary file,
// then drop what the entries needed, then publish.
bool ZipWriter::commit() {
    if (archive_ == nullptr) return false;
    if (entries_ == 0) {
        fail("the archive has no entries");
        return false;
    }
    cancelled_ = false;
    // Once the answer was yes it sticks: the cancel function is not asked again, and later checks
    // in this commit agree.
    const auto stop = [this] {
        if (!cancelled_ && cancel_ && cancel_()) cancelled_ = true;
        return cancelled_;
    };
    if (stop()) {
        fail("cancelled");
        return false;
    }
    if (cancel_) {
        // A non-zero answer makes zip_close stop and fail. The raw pointer to the writer stays
        // good because a writer can be neither copied nor moved.
        zip_register_cancel_callback_with_state(
            archive_,
            [](zip_t*, void* self) {
                auto* writer = static_cast<ZipWriter*>(self);
                if (writer->cancel_()) writer->cancelled_ = true;
                return writer->cancelled_ ? 1 : 0;
            },
            nullptr, this);
    }
    // The host hears the packing of the thread's conversion in hundredths, whatever else listens.
    report_work_status(WorkPhase::kPacking, 0, 100);
    if (progress_ || has_work_status_listener()) {
        zip_register_progress_callback_with_state(
            archive_, 0.01,
            [](zip_t*, double share, void* self) {
                auto* writer = static_cast<ZipWriter*>(self);
                const double clamped = std::clamp(share, 0.0, 1.0);
                // The cast drops the fraction: a share of 0.425 is reported as 42 of 100.
                report_work_status(WorkPhase::kPacking, static_cast<std::size_t>(clamped * 100.0), 100);
                if (writer->progress_) writer->progress_(share);
            },
            nullptr, this);
    }
    // A failed zip_close leaves the archive allocated, so its error text can still be read and
    // fail must discard it. A successful one frees it, so the pointer is cleared before anything
    // can call discard.
    if (zip_close(archive_) != 0) {
        if (stop()) {
            fail("cancelled");
        } else {
            fail(std::string("cannot write the archive: ") + zip_strerror(archive_));
        }
        return false;
    }
    archive_ = nullptr;
    owned_.clear();
    deflating_.clear();
    remove_spill_folder();
    // The archive is whole by now but still under its temporary name, so a late cancel only has to
    // remove that file.
    if (stop()) {
        fail("cancelled");
        return false;
    }
    std::string error;
    std::string published = publish_no_replace(temp_path_, target_, error);
    if (published.empty()) {
        fail(std::move(error));
        return false;
    }
    // The published path can differ from the one asked for when that was taken, and path() must
    // tell the real one.
    target_ = std::move(published);
    // With the name cleared, a later discard or the destructor has no file to unlink.
    temp_path_.clear();
    report_work_status(WorkPhase::kPacking, 100, 100);
    return true;
}

// Also serves open, fail and the destructor, so each step copes with having nothing to do. It
// keeps error_, target_ and cancelled_, which callers may ask for after a failure.
void ZipWriter::discard() noexcept {
    if (archive_ != nullptr) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        forget_temporary_path(temp_path_);
        temp_path_.clear();
    }
    owned_.clear();
    // Must come after zip_discard: until then libzip's sources still point at these states and at
    // the owned buffers.
    deflating_.clear();
    remove_spill_folder();
    entries_ = 0;
}

}  // namespace quarnel::utils
