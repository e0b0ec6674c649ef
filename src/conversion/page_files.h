#pragma once
// The one-file-per-page save of the formats that write a file for each page ("one file per
// page" / split output): the host's cancel is polled before each page, page files are named
// "<stem>.ext", "<stem>(1).ext", ... (the first name not taken in the output folder), and a
// cancel or a failed page removes every file the run has written.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::base {

// What a format tells the page-file loop about its files.
struct PageFileSave {
    // Extension of the page files, with its dot (".txt").
    std::string extension;
    // Start of the log lines, naming the output ("RTF output").
    std::string label;
    // What the files are called in the clean-up log line.
    std::string kind = "page file(s)";
    // false: the first page that fails ends the save and removes the files of the run. true: the
    // other pages are still written and the files written are kept; the result is then the code
    // of the first failure. A cancel removes the files in both cases.
    bool continue_after_failure = false;
};

// Writes page `index` to `path`: 0 when written, 1 (cancelled) when the host cancelled inside
// the write, else the result code of the failure. A writer whose file ends up under another name
// (another extension) sets `path` to the file it wrote.
using PageFileWriter = std::function<int(std::size_t index, std::string& path)>;

// Writes `page_count` page files into `folder`, each named from `stem` and `save.extension`.
// `cancelled` (may be empty) is polled before each page. Every file written is appended to
// `written`. Returns 0 when every page was written, 1 when cancelled (no file of the run is
// left), 8 when a page file cannot be named (the folder is gone or is not a folder), else the
// writer's failure code; on failure the files of the run are removed unless
// `save.continue_after_failure`.
int save_page_files(const std::string& folder, const std::string& stem, std::size_t page_count,
                    const PageFileSave& save, const std::function<bool()>& cancelled, const PageFileWriter& write,
                    std::vector<std::string>& written);

}  // namespace quarnel::base
