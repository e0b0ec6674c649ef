// CPU cost of reading scanned pages by OCR under load: N conversions of the same input run at
// once as child processes, and each child's CPU time (user and system, all its threads) per page
// is printed beside the machine's load average while they ran; with several files a last row
// gives the CPU per page over all of them.
//
//   bench_ocr_load [--jobs 8] [--format word|ppt|rtf] [--ai-layout] [--page-raster] [--repeat N]
//                  [--model DIR] FILE...
//
// FILE is a PDF or a picture (a picture counts as one page). --page-raster draws the page picture,
// with the recognised text painted out, behind the live text. --repeat N converts the file N times
// one after another in each process, as a host does (pages counts every conversion).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/conversion_routine.h"
#include "conversion/library_manager.h"
#include "formats/pptx/pptx.h"
#include "formats/rtf/rtf.h"
#include "formats/word/format/docx.h"

namespace {

struct Settings {
    std::string format = "word";
    bool ai_layout = false;
    bool page_raster = false;
    std::string model;  // the vision model folder
    int repeat = 1;     // conversions of the file one after another in each process, as a host runs them
};

int convert_once(const Settings& s, const std::string& input, const std::string& output) {
    quarnel::base::ConvertOptions o;
    o.enable_ocr = true;
    o.ocr_mode = 1;
    o.include_images = true;
    o.layout_flag_3 = s.page_raster;
    o.enable_ai_layout = s.ai_layout;
    namespace c = quarnel::conversion;
    if (s.format == "ppt") return c::Convert<c::ppt::Pptx>(input.c_str(), "", output.c_str(), o, nullptr);
    if (s.format == "rtf") return c::Convert<c::rtf::Rtf>(input.c_str(), "", output.c_str(), o, nullptr);
    return c::Convert<c::docx::Docx>(input.c_str(), "", output.c_str(), o, nullptr);
}

int child_convert(const Settings& s, const std::string& input, const std::string& output) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    if (quarnel::common::LibraryManager::SetVistrelModel(s.model.c_str(), -1) != 0) {
        std::fprintf(stderr, "no vision model at %s\n", s.model.c_str());
        return 29;
    }
    for (int run = 0; run < s.repeat; ++run) {
        std::filesystem::remove(output);
        if (const int rc = convert_once(s, input, output); rc != 0) return rc;
    }
    return 0;
}

double load_average() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

int pages_of(const std::string& input) {
    const std::string ext = std::filesystem::path(input).extension().string();
    if (ext != ".pdf" && ext != ".PDF") return 1;
    return std::max(1, qel_bench::library_page_count(input));
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    int jobs = 8;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--format" && i + 1 < argc) {
            s.format = argv[++i];
        } else if (a == "--ai-layout") {
            s.ai_layout = true;
        } else if (a == "--page-raster") {
            s.page_raster = true;
        } else if (a == "--repeat" && i + 1 < argc) {
            s.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--model" && i + 1 < argc) {
            s.model = argv[++i];
        } else if (a == "--child" && i + 2 < argc) {
            return child_convert(s, argv[i + 1], argv[i + 2]);
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(a);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--jobs 8] [--format word|ppt|rtf] [--ai-layout] [--page-raster] [--repeat N] [--model DIR] "
                "FILE...\n",
                argv[0]);
            return 2;
        }
    }
    if (s.model.empty()) {
        // The model installed beside the library of this build.
        s.model = (std::filesystem::path(argv[0]).parent_path().parent_path() / "src" / "quarnelconversion.libs" /
                   "vistrel-model")
                      .string();
    }
    if (files.empty()) {
        std::fprintf(stderr, "no input\n");
        return 2;
    }
    const std::filesystem::path dir = qel_bench::work_folder("", "bench_ocr_load");
    if (dir.empty()) return 1;
    const std::string ext = s.format == "ppt" ? ".pptx" : s.format == "rtf" ? ".rtf" : ".docx";
    std::printf("%-32s %6s %5s %12s %12s %8s\n", "file", "jobs", "pages", "cpu/page s", "worst/page", "load");
    int failures = 0;
    // Over all files: CPU of every conversion and pages converted, and the highest load seen.
    double all_cpu = 0.0;
    long all_pages = 0;
    double all_load = 0.0;
    for (const std::string& file : files) {
        const int pages = pages_of(file) * s.repeat;  // converted by each process
        std::vector<pid_t> children;
        for (int j = 0; j < jobs; ++j) {
            const std::string out = (dir / ("out" + std::to_string(j) + ext)).string();
            std::filesystem::remove(out);
            const pid_t pid = fork();
            if (pid == 0) {
                std::vector<std::string> args = {argv[0], "--format", s.format};
                if (s.ai_layout) args.push_back("--ai-layout");
                if (s.page_raster) args.push_back("--page-raster");
                args.insert(args.end(), {"--repeat", std::to_string(s.repeat), "--model", s.model});
                args.insert(args.end(), {"--child", file, out});
                std::vector<char*> raw;
                for (std::string& arg : args) raw.push_back(arg.data());
                raw.push_back(nullptr);
                execv("/proc/self/exe", raw.data());
                _exit(127);
            }
            if (pid > 0) children.push_back(pid);
        }
        double total = 0.0;
        double worst = 0.0;
        double load = 0.0;
        for (const pid_t pid : children) {
            int status = 0;
            struct rusage usage {};
            if (wait4(pid, &status, 0, &usage) != pid) continue;
            load = std::max(load, load_average());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
            const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            total += cpu;
            worst = std::max(worst, cpu);
        }
        const double n = std::max<double>(1.0, static_cast<double>(children.size()));
        std::printf("%-32s %6zu %5d %12.2f %12.2f %8.2f\n",
                    std::filesystem::path(file).filename().string().substr(0, 32).c_str(), children.size(), pages,
                    total / n / pages, worst / pages, load);
        all_cpu += total;
        all_pages += static_cast<long>(pages) * static_cast<long>(children.size());
        all_load = std::max(all_load, load);
    }
    if (files.size() > 1 && all_pages > 0) {
        std::printf("%-32s %6d %5ld %12.2f %12s %8.2f\n", "all files", jobs, all_pages / std::max(1, jobs),
                    all_cpu / static_cast<double>(all_pages), "", all_load);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
