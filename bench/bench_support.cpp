/*
 * Runs a program in a forked child and takes its status and resource usage from the wait that
 * reaps it, so figures of earlier runs do not mix in. The page counter opens, reads and closes a
 * document through static manager calls. Folder setup reports a failed creation as an empty path.
 */
#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "pdf/pdf_manager.h"

namespace qel_bench {

namespace fs = std::filesystem;

RunResult run_measured(const std::vector<std::string>& args, bool drop_errors) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult result;
    // Flushed before the fork; otherwise the child would inherit buffered text and print it a
    // second time.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        if (drop_errors && freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails, so the caller sees status 127, not -1.
        _exit(127);
    }
    if (pid < 0) return result;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_kib = usage.ru_maxrss;
    return result;
}

int library_page_count(const std::string& pdf) {
    quarnel::base::PDFManager::init();
    quarnel::base::PDFManager::load_document(pdf, "");
    const int n = quarnel::base::PDFManager::get_page_count();
    quarnel::base::PDFManager::close_document();
    return n;
}

fs::path work_folder(const std::string& keep, const std::string& prefix) {
    if (!keep.empty()) {
        std::error_code ec;
        fs::create_directories(keep, ec);
        return ec ? fs::path() : fs::path(keep);
    }
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace qel_bench
