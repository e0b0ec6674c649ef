/*
 * Turns a requested output path and a naming rule into the path to write, and sets up the private
 * work folders that go with it. set_input_file comes first: it stores the stem used for fallback
 * names, and it also drops any work folder, so calling it after set_output_directory would remove
 * the folders just made. set_output_directory settles the parent folder, picks a name by rule and
 * creates the work folders last. The output file itself is not created here, only folders are. The
 * work folder belongs to the object whose owns_temp_directory_ is set, and goes with it.
 */
#include "utils/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#include "utils/string_utils.h"
#include "utils/work_folder.h"

namespace quarnel::utils {
namespace fs = std::filesystem;

namespace {

// The length test has to come first, because the unsigned subtraction would wrap for a tail longer
// than the text. The comparison is case-sensitive, so "A.PNG" does not end with ".png".
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An entry of any kind, a dangling symbolic link included; only "not found" counts as absent.
bool entry_exists(const std::string& path) { return fs::exists(fs::symlink_status(StringUtils::u8str_to_path(path))); }

// Joined as paths, so the separator is added only where needed; an absolute `right` would replace
// `left` altogether.
std::string join(const std::string& left, const std::string& right) {
    return StringUtils::path_to_u8str(StringUtils::u8str_to_path(left) / right);
}

// Creates one directory exclusively with owner-only permissions; errno-style result.
int make_private_directory(const fs::path& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

}  // namespace

// An empty vector is passed on as size 0, and data() may then be null.
int write_private_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_private_file(path, bytes.data(), bytes.size());
}

int write_private_file(const std::string& path, const void* data, std::size_t size) {
    // O_EXCL asks for a new file rather than one already under that name, and 0600 limits access
    // to the owner. The result is passed on unchanged.
    return write_whole_file(path, O_EXCL, 0600, data, size);
}

// Unlisted values, 0 included, give ".jpg", while type 1 gives ".jpeg". set_output_directory
// compares this suffix literally, so with type 1 a requested "p.jpg" is not kept as the output
// name.
std::string FileManager::image_suffix(std::int32_t type) {
    switch (type) {
        case 1:
            return ".jpeg";
        case 2:
            return ".jp2";
        case 3:
            return ".png";
        case 4:
            return ".bmp";
        case 5:
            return ".tiff";
        case 6:
            return ".tga";
        case 7:
            return ".gif";
        case 8:
            return ".webp";
        default:
            return ".jpg";
    }
}

// Counts ticks of the system clock, whose length depends on the library; two calls within one tick
// return the same text.
std::string FileManager::time_stamp() {
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

FileManager::~FileManager() {
    try {
        remove_temp_directory();
    } catch (...) {
        // A folder that cannot be removed is left behind; destruction must not throw.
    }
}

// The exchange leaves `other` without ownership, so its destructor does not remove the folder that
// now belongs to this object.
FileManager::FileManager(FileManager&& other) noexcept
    : parent_directory_(std::move(other.parent_directory_)),
      image_directory_(std::move(other.image_directory_)),
      temp_directory_(std::move(other.temp_directory_)),
      file_name_(std::move(other.file_name_)),
      created_output_folder_(other.created_output_folder_),
      owns_temp_directory_(std::exchange(other.owns_temp_directory_, false)) {}

FileManager& FileManager::operator=(FileManager&& other) noexcept {
    // Without this test a self-assignment would delete the object's own work folder.
    if (this != &other) {
        try {
            // The old folder must go while temp_directory_ still names it. Exceptions are
            // swallowed because the operator is noexcept.
            remove_temp_directory();
        } catch (...) {
        }
        parent_directory_ = std::move(other.parent_directory_);
        image_directory_ = std::move(other.image_directory_);
        temp_directory_ = std::move(other.temp_directory_);
        file_name_ = std::move(other.file_name_);
        created_output_folder_ = other.created_output_folder_;
        owns_temp_directory_ = std::exchange(other.owns_temp_directory_, false);
    }
    return *this;
}

void FileManager::set_input_file(const std::string& input) {
    remove_temp_directory();
    const fs::path p = StringUtils::u8str_to_path(input);
    // Only the last extension is cut: "in/b.tar.gz" gives "b.tar".
    file_name_ = StringUtils::path_to_u8str(p.stem());
}

void FileManager::remove_temp_directory() const {
    if (!owns_temp_directory_) return;
    // Cleared before the removal, so a removal that throws is not tried again by the destructor.
    // The method is const, which works only while this flag is mutable.
    owns_temp_directory_ = false;
    if (temp_directory_.empty()) return;
    const fs::path p = StringUtils::u8str_to_path(temp_directory_);
    // Only a real directory is removed; never follow a link someone put in its place.
    if (fs::is_directory(fs::symlink_status(p))) fs::remove_all(p);
    // Reached also when the folder had already gone.
    forget_temporary_path(temp_directory_);
}

// Keeps the requested path when it ends in the extension and no file or folder is there. Otherwise
// the name comes from the input, not from the request: with input stem "a", a taken "out/r.xlsx"
// gives "out/a.xlsx", or "out/a(1).xlsx" if that is taken too. An empty extension matches every
// path that is not empty.
std::string FileManager::single_file_output(const std::string& output_path, const std::string& extension) {
    if (output_path.size() > extension.size() && ends_with(output_path, extension) && !is_file(output_path) &&
        !is_directory(output_path)) {
        return output_path;
    }
    return get_unique_filename(parent_directory_, file_name_, extension);
}

void FileManager::create_temp_directories() {
    const fs::path parent = StringUtils::u8str_to_path(parent_directory_);
    if (!parent.empty()) fs::create_directories(parent);

    // The work files live in the temporary folder, never beside the outputs.
    WorkFolder work;
    if (!work.create()) {
        throw fs::filesystem_error("Cannot create temporary folder: " + work.last_error(),
                                   StringUtils::u8str_to_path(WorkFolder::temporary_folder()),
                                   std::error_code(errno, std::generic_category()));
    }
    const fs::path temp = StringUtils::u8str_to_path(work.release());
    temp_directory_ = StringUtils::path_to_u8str(temp);
    // Set before the image folder is made, so that a failure from here on still leads to the work
    // folder's removal.
    owns_temp_directory_ = true;

    const fs::path image = temp / "image";
    image_directory_ = StringUtils::path_to_u8str(image);
    // The error is held in a local because the removal below may change errno before the exception
    // is built.
    const int err = make_private_directory(image);
    if (err != 0) {
        remove_temp_directory();
        throw fs::filesystem_error("Cannot create image folder", image, std::error_code(err, std::generic_category()));
    }
}

std::string FileManager::set_output_directory(const OutputNamingOptions& options, const OutputNaming& naming,
                                              const std::string& output_path) {
    // Has to run before temp_directory_ is cleared, as that string tells it what to remove.
    // Clearing the paths then means a later throw leaves no stale ones behind.
    remove_temp_directory();
    temp_directory_.clear();
    image_directory_.clear();
    created_output_folder_ = false;

    // Output directory: the output path itself when it is a directory, else its parent; a path
    // without a directory part lies in the current directory.
    if (is_directory(output_path)) {
        parent_directory_ = output_path;
    } else {
        parent_directory_ = StringUtils::path_to_u8str(StringUtils::u8str_to_path(output_path).parent_path());
        if (parent_directory_.empty()) parent_directory_ = ".";
    }
    const std::string output_directory = parent_directory_;

    std::string result = output_path;
    using Rule = OutputNaming::Rule;
    switch (naming.rule) {
        case Rule::kFile:
            result = single_file_output(output_path, naming.extension != nullptr ? naming.extension : "");
            break;
        case Rule::kWorkbook:
            if (!options.excel_flag_7) {
                result = single_file_output(output_path, ".xlsx");
            } else if (options.excel_mode == 2) {
                result = single_file_output(output_path, ".csv");
            } else {
                std::string folder;
                // A path that is no folder yet, in an existing parent, becomes the new folder
                // itself. Given an existing folder "out" and stem "a", excel_flag_13 asks for
                // "out/a", or "out/a(1)" when that folder exists; without the flag the workbook
                // goes straight into "out".
                if (is_directory(output_directory) && !is_directory(output_path)) {
                    folder = output_path;
                } else if (options.excel_flag_13) {
                    folder = get_unique_directoryname(join(parent_directory_, file_name_), file_name_);
                } else {
                    folder = output_directory;
                }
                // Must precede get_unique_filename, which throws when the folder is missing.
                creat_directory(folder);
                parent_directory_ = folder;
                result = get_unique_filename(folder, file_name_, ".xlsx");
            }
            break;
        case Rule::kMarkdown: {
            const std::string md = ".md";
            // What is written is the ".zip" package beside the Markdown name: that must be free too.
            const std::string package = output_path.size() > md.size()
                                            ? output_path.substr(0, output_path.size() - md.size()) + ".zip"
                                            : std::string();
            // The length test guards the entry_exists call too: for a name too short to have a
            // package, `package` is empty and is not looked up.
            if (output_path.size() > md.size() && ends_with(output_path, md) && !is_file(output_path) &&
                !is_directory(output_path) && !entry_exists(package)) {
                result = output_path;
            } else {
                // Numbered against existing packages so the Markdown file and its ".zip" stay paired.
                result = get_unique_filename(parent_directory_, file_name_, ".zip");
                // The last dot is the one of ".zip", even when the stem has dots: "out/a.b(1).zip"
                // becomes "out/a.b(1).md".
                result = result.substr(0, result.rfind('.')) + md;
            }
            break;
        }
        case Rule::kPagePictures: {
            // Any count other than 1, 0 included, takes the folder branch.
            if (options.selected_page_count == 1) {
                const std::string suffix = image_suffix(options.image_type);
                // The page is written at the path itself only when nothing is there, not even a link.
                if (output_path.size() >= 6 && ends_with(output_path, suffix) && !entry_exists(output_path)) {
                    result = output_path;
                } else {
                    result = get_unique_filename(parent_directory_, file_name_, suffix);
                }
            } else {
                // A name with an image suffix names a picture, not a folder: the pages go into the
                // folder of that name without the suffix. A name taken by anything but a folder
                // gets the first free "(n)" after it.
                std::string folder = output_path;
                const std::string extension =
                    StringUtils::path_to_u8str(StringUtils::u8str_to_path(folder).extension());
                // is_image ignores case and does not list ".tga", hence the extra test, which
                // matches lower case only. "out/p.PNG" becomes "out/p".
                if (is_image(folder) || extension == ".tga") folder.resize(folder.size() - extension.size());
                folder = free_folder_name(folder);
                // True only when the folder is new; an existing folder is reused and leaves the
                // flag false.
                created_output_folder_ = creat_directory(folder);
                parent_directory_ = folder;
                result = folder;
            }
            break;
        }
        case Rule::kJson: {
            // With pictures the JSON goes into a ".zip" package. A ".json" output name names the
            // package as a Markdown name does: "r.json" gives "r.zip" (numbered when taken).
            const std::string json = ".json";
            if (options.include_images && output_path.size() > json.size() && ends_with(output_path, json) &&
                !is_directory(output_path)) {
                const fs::path named = StringUtils::u8str_to_path(output_path);
                // A local copy, because get_unique_filename rewrites the name it is given;
                // file_name_ keeps the input's stem here.
                std::string stem = StringUtils::path_to_u8str(named.stem());
                result = get_unique_filename(parent_directory_, stem, ".zip");
            } else {
                result = single_file_output(output_path, options.include_images ? ".zip" : ".json");
            }
            break;
        }
        // The path is returned as requested, without a check whether something is already there.
        case Rule::kAsGiven:
            break;
    }

    // Runs last because a rule may have moved parent_directory_, and a throw while choosing the
    // name then leaves no work folder behind. It also creates a missing parent for a requested
    // path that was kept.
    create_temp_directories();
    return result;
}

// `name` is changed along with the result: when "a.xlsx" is taken, the caller's name becomes
// "a(1)". Callers passing file_name_ thus keep it in step with the returned file.
std::string FileManager::get_unique_filename(const std::string& directory, std::string& name,
                                             const std::string& extension) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    if (!is_directory(dir)) {
        const auto code = entry_exists(dir) ? std::errc::not_a_directory : std::errc::no_such_file_or_directory;
        throw fs::filesystem_error("Output directory does not exist", StringUtils::u8str_to_path(dir),
                                   std::make_error_code(code));
    }
    // Numbers are added to the first name, giving "a(1)", "a(2)" and not "a(1)(2)". The INT_MAX
    // bound keeps the counter from overflowing.
    const std::string base = name;
    std::string candidate = dir + "/" + name + extension;
    for (int n = 1; entry_exists(candidate) && n < INT_MAX; ++n) {
        name = base + "(" + std::to_string(n) + ")";
        candidate = dir + "/" + name + extension;
    }
    return candidate;
}

std::string FileManager::free_folder_name(const std::string& path) {
    std::string folder = path;
    // A folder ends the search as well as a free name: if "p" is a file and "p(1)" a folder,
    // "p(1)" is returned for reuse.
    for (int n = 1; entry_exists(folder) && !is_directory(folder) && n < INT_MAX; ++n) {
        folder = path + "(" + std::to_string(n) + ")";
    }
    return folder;
}

// Only folders count as taken here. A path that is not a folder comes back unchanged; otherwise
// the result is built from the path's parent and `name`.
std::string FileManager::get_unique_directoryname(const std::string& path, const std::string& name) {
    if (!is_directory(path)) return path;
    std::string parent = StringUtils::path_to_u8str(StringUtils::u8str_to_path(path).parent_path());
    if (parent.empty()) parent = ".";
    std::string candidate = parent + "/" + name;
    for (int n = 1; is_directory(candidate) && n < INT_MAX; ++n) {
        candidate = parent + "/" + name + "(" + std::to_string(n) + ")";
    }
    return candidate;
}

bool FileManager::is_image(const std::string& path) {
    std::string ext = StringUtils::path_to_u8str(StringUtils::u8str_to_path(path).extension());
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of a UTF-8 name can have.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kImageExtensions[] = {".jpg", ".jpeg", ".png", ".bmp", ".tiff",
                                                   ".tif", ".webp", ".jp2", ".gif"};
    for (const char* e : kImageExtensions) {
        if (ext == e) return true;
    }
    return false;
}

// Follows symbolic links, unlike entry_exists: a link to a folder counts as a folder, a dangling
// one does not.
bool FileManager::is_directory(const std::string& path) { return fs::is_directory(StringUtils::u8str_to_path(path)); }

bool FileManager::is_file(const std::string& path) { return fs::is_regular_file(StringUtils::u8str_to_path(path)); }

// False means that no folder was made, be it for an empty path or one that already exists; a real
// failure throws.
bool FileManager::creat_directory(const std::string& path) {
    if (path.empty()) return false;
    return fs::create_directories(StringUtils::u8str_to_path(path));
}

}  // namespace quarnel::utils
