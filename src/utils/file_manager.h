// Output naming and folders of one conversion.
//
// Every converter owns one FileManager. It fixes the output path (never overwriting an existing
// file: a taken name gets "(1)", "(2)", ... before its extension), the output directory, and a
// private temporary folder with an "image" folder inside it. The temporary folder is a work
// folder in the system's temporary folder (utils/work_folder.h), created exclusively with mode
// 0700 and removed, with its contents, only by the FileManager that created it (when it is
// destroyed or names a new output).
//
// All paths are UTF-8 strings. File-system failures raise std::filesystem::filesystem_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace quarnel::utils {

// Writes all of `bytes` to a new file created exclusively (never through a link) with mode 0600.
// Returns 0, or the errno of the failure; a file that could not be written whole is removed.
int write_private_file(const std::string& path, const std::vector<uint8_t>& bytes);
int write_private_file(const std::string& path, const void* data, std::size_t size);

// The option fields that decide the output name.
struct OutputNamingOptions {
    // Pages the conversion converts; image output of exactly one page is a file, of any other
    // count a folder. 0 when the selection is not resolved yet.
    std::size_t selected_page_count = 0;
    bool include_images = false;  // JSON output becomes a ".zip" package
    bool excel_flag_7 = false;    // Excel: CSV (mode 2) or a workbook folder (other modes)
    std::int32_t excel_mode = 0;
    bool excel_flag_13 = false;   // Excel workbook folder named after the input
    std::int32_t image_type = 0;  // image output type (suffix)

    // Takes the fields from a conversion options record; the page count from its resolved
    // selection (`selected_pages`) when the record carries one.
    template <class Options>
    static OutputNamingOptions from(const Options& o) {
        OutputNamingOptions n;
        if constexpr (requires { o.selected_pages.size(); }) {
            n.selected_page_count = o.selected_pages.size();
        }
        n.include_images = static_cast<bool>(o.include_images);
        n.excel_flag_7 = static_cast<bool>(o.excel_flag_7);
        n.excel_mode = static_cast<std::int32_t>(o.excel_mode);
        n.excel_flag_13 = static_cast<bool>(o.excel_flag_13);
        n.image_type = static_cast<std::int32_t>(o.image_type);
        return n;
    }
};

// How a format names its output; every format's traits carry its rule.
struct OutputNaming {
    enum class Rule : std::uint8_t {
        kAsGiven,       // the output path as given
        kFile,          // one file with `extension`
        kWorkbook,      // a workbook ".xlsx", a ".csv" file (mode 2) or a folder of workbooks
        kMarkdown,      // a ".md" file whose ".zip" package beside it must be free too
        kPagePictures,  // one picture for one page, a folder of pictures for any other count
        kJson,          // a ".json" file, or a ".zip" package when pictures are included
    };
    Rule rule = Rule::kAsGiven;
    const char* extension = "";  // of kFile, with its dot

    static constexpr OutputNaming file(const char* extension) { return {Rule::kFile, extension}; }
    static constexpr OutputNaming of(Rule rule) { return {rule, ""}; }
};

class FileManager {
public:
    FileManager() = default;
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;
    FileManager(FileManager&& other) noexcept;
    FileManager& operator=(FileManager&& other) noexcept;

    // Stores the input path; the base name of the outputs becomes the input's stem. Removes a
    // temporary folder this object made earlier.
    void set_input_file(const std::string& input);

    // Chooses the output path by the format's naming rule and creates the temporary and image
    // folders. Returns the output path: a file, or a folder for image output of several pages
    // (the output path without its image suffix, "(n)" added when a file has that name).
    // Markdown takes the given ".md" path only when its ".zip" package name is free too. The
    // names are free when chosen; the writers publish without replacing (utils/atomic_file.h), so
    // a name taken meanwhile sends a file to the next free one. Throws std::filesystem::filesystem_error when a needed
    // folder is missing or cannot be created.
    std::string set_output_directory(const OutputNamingOptions& options, const OutputNaming& naming,
                                     const std::string& output_path);

    // The same for a conversion options record.
    template <class Options>
    requires(!std::is_same_v<std::remove_cvref_t<Options>, OutputNamingOptions>) std::string
        set_output_directory(const Options& options, const OutputNaming& naming, const std::string& output_path) {
        return set_output_directory(OutputNamingOptions::from(options), naming, output_path);
    }

    std::string get_parent_directory() const { return parent_directory_; }
    std::string get_image_directory() const { return image_directory_; }
    std::string get_temp_directory() const { return temp_directory_; }
    std::string get_file_name() const { return file_name_; }

    // True when the last set_output_directory created the output folder (image output of several
    // pages).
    bool created_output_folder() const { return created_output_folder_; }

    // Removes the temporary folder (with everything in it) when this object created it.
    void remove_temp_directory() const;

    // A path "directory/name + extension" that does not exist yet; `name` becomes the name used
    // ("a", "a(1)", "a(2)", ...). An empty directory means the current one. Throws
    // std::filesystem::filesystem_error when the directory does not exist.
    static std::string get_unique_filename(const std::string& directory, std::string& name,
                                           const std::string& extension);
    // A sibling folder of `path` named `name` ("name(1)", ...) that is not an existing directory;
    // `path` itself when it is not an existing directory.
    static std::string get_unique_directoryname(const std::string& path, const std::string& name);
    // `path` when it is an existing directory or nothing is there, else the first of "path(1)",
    // "path(2)", ... that is: a folder name that never lands on a file.
    static std::string free_folder_name(const std::string& path);
    // File suffix of an output image type: 1 ".jpeg", 2 ".jp2", 3 ".png", 4 ".bmp", 5 ".tiff",
    // 6 ".tga", 7 ".gif", 8 ".webp", any other value ".jpg".
    static std::string image_suffix(std::int32_t type);
    // The system clock's tick count since its epoch, in decimal (nanoseconds since the Unix epoch
    // here), for names of temporary files and folders. Never fails.
    static std::string time_stamp();
    static bool is_image(const std::string& path);
    static bool is_directory(const std::string& path);
    static bool is_file(const std::string& path);
    // Creates the directory with its missing parents; true when anything was created.
    static bool creat_directory(const std::string& path);

private:
    std::string single_file_output(const std::string& output_path, const std::string& extension);
    void create_temp_directories();

    std::string parent_directory_;
    std::string image_directory_;
    std::string temp_directory_;
    std::string file_name_;
    bool created_output_folder_ = false;
    // True while temp_directory_ names a folder this object created.
    mutable bool owns_temp_directory_ = false;
};

}  // namespace quarnel::utils
