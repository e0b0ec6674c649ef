#pragma once
// Helpers the benchmarks share. Running a shell command, LibreOffice headless, page counts and
// word bags of PDFs by the poppler tools and the word-bag F1 are the tests' outside-reader helpers
// (reader_support.h, namespace qel_test), included here for the benches too.

#include <filesystem>
#include <string>
#include <vector>

#include "reader_support.h"

namespace qel_bench {

// A program run as a child process: its exit status (128 + the signal when a signal ended it, -1
// when it could not be started), its wall time and its own peak resident memory.
struct RunResult {
    int status = -1;
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `args` (the program, then its arguments; looked up on the path) with its standard output
// dropped, and its error output too when `drop_errors`.
RunResult run_measured(const std::vector<std::string>& args, bool drop_errors = true);

// The page count of a PDF as the library's PDF reader sees it (0 when it cannot be opened).
int library_page_count(const std::string& pdf);

// The folder a bench works in: `keep` (created when missing) when given, else a new private
// folder under the system's temporary folder whose name starts with `prefix`; empty when it
// cannot be made.
std::filesystem::path work_folder(const std::string& keep, const std::string& prefix);

}  // namespace qel_bench
