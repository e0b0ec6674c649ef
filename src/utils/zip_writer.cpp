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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace quarnel::utils {

ZipWriter::~ZipWriter() { discard(); }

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
    const int fd = create_sibling_temp_file(path, temp_path_, error_);
    if (fd < 0) return false;
    ::close(fd);

    int zip_error = 0;
    archive_ = zip_open(temp_path_.c_str(), ZIP_TRUNCATE, &zip_error);
    if (archive_ == nullptr) {
        zip_error_t err;
        zip_error_init_with_code(&err, zip_error);
        fail(std::string("cannot open the archive: ") + zip_error_strerror(&err));
        zip_error_fini(&err);
        return false;
    }
    target_ = path;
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
    std::string path = spill_folder_.path() + "/" + std::to_string(entries_);
    if (const int err = write_private_file(path, data, size); err != 0) {
        error_ = std::string("cannot write a temporary file: ") + std::strerror(err);
        return {};
    }
    return path;
}

void ZipWriter::remove_spill_folder() noexcept { spill_folder_.remove(); }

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
            error_.clear();
        }
    }
    if (!file.empty()) {
        // libzip opens the file only while it writes the archive.
        source = zip_source_file(archive_, file.c_str(), 0, -1);
    } else {
        const void* bytes = data;
        if (size == 0) {
            bytes = nullptr;
        } else if (copy) {
            const auto* begin = static_cast<const std::uint8_t*>(data);
            owned_.emplace_back(begin, begin + size);
            bytes = owned_.back().data();
        }
        source = zip_source_buffer(archive_, bytes, size, 0);
    }
    return add_source(name, source);
}

bool ZipWriter::add_source(std::string_view name, zip_source_t* source) {
    if (source == nullptr) {
        fail(std::string("cannot add an entry: ") + zip_strerror(archive_));
        return false;
    }
    const std::string entry_name(name);
    const zip_int64_t index = zip_file_add(archive_, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        std::string message = "cannot add the entry \"" + entry_name + "\": " + zip_strerror(archive_);
        zip_source_free(source);
        fail(std::move(message));
        return false;
    }
    const zip_uint64_t i = static_cast<zip_uint64_t>(index);
    const int rc = level_ == 0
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
    // libzip opens the file only while it writes the archive.
    return add_source(name, zip_source_file(archive_, file_path.c_str(), 0, -1));
}

bool ZipWriter::commit() {
    if (archive_ == nullptr) return false;
    if (entries_ == 0) {
        fail("the archive has no entries");
        return false;
    }
    cancelled_ = false;
    const auto stop = [this] {
        if (!cancelled_ && cancel_ && cancel_()) cancelled_ = true;
        return cancelled_;
    };
    if (stop()) {
        fail("cancelled");
        return false;
    }
    if (cancel_) {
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
                report_work_status(WorkPhase::kPacking, static_cast<std::size_t>(clamped * 100.0), 100);
                if (writer->progress_) writer->progress_(share);
            },
            nullptr, this);
    }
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
    remove_spill_folder();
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
    target_ = std::move(published);
    temp_path_.clear();
    report_work_status(WorkPhase::kPacking, 100, 100);
    return true;
}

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
    remove_spill_folder();
    entries_ = 0;
}

}  // namespace quarnel::utils
