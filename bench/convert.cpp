// Whole-document text conversions: `qelpdf txt` and `qelpdf json` against `pdftotext -raw` and
// `mutool draw -F txt` on the same files, with the time per page, the peak memory of each run,
// where the library's time goes by stage, and the throughput of 8 conversions on 8 threads
// through the conversion functions against one.
//
//   bench_convert [--pages 500] [--threads 8] [--threads-only] [FILE.pdf...]
//   bench_convert --wordbag FILE.pdf...
//   bench_convert --write PAGES OUT.pdf      (only writes the generated document)
//
// With --wordbag it checks the words instead: for each file the plain-text output against
// `pdftotext -raw` as bags of words (white space separates words; every East-Asian character is a
// word of its own), with precision, recall and F1 per file and over all files, and the exit code
// of each conversion.
//
// Without files a generated document of --pages pages (text, rules, a shape and a picture on
// every page) is converted. Each run is a child process, so its peak resident memory (ru_maxrss)
// is its own; the library's runs are children of this program calling the conversion functions
// in-process, timed stage by stage. The thread runs convert the first document as plain text.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "conversion/conversion_routine.h"
#include "conversion/library_manager.h"
#include "formats/json/json.h"
#include "formats/quarnel_conversion.h"
#include "formats/text/txt.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A letter page of two columns of text with a heading, rules, a filled shape and a picture.
bool write_document(const std::string& path, int pages) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    std::vector<uint8_t> samples(128 * 128 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const int image = b.add_image(128, 128, 3, samples);
    const std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(bold) +
                                  " 0 R >> /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    const char* words[] = {"harbour", "report",  "capacity", "freight", "annual",  "review",
                           "storage", "traffic", "council",  "budget",  "quality", "measure"};
    for (int i = 0; i < pages; ++i) {
        std::string content =
            "BT /F2 16 Tf 72 740 Td (Section " + std::to_string(i + 1) + " of the harbour review) Tj ET ";
        for (int col = 0; col < 2; ++col) {
            content += "BT /F1 10 Tf " + std::to_string(72 + col * 250) + " 710 Td 13 TL ";
            for (int line = 0; line < 38; ++line) {
                std::string text;
                for (int w = 0; w < 6; ++w) {
                    if (w) text += ' ';
                    text += words[(i * 7 + col * 5 + line * 3 + w) % 12];
                }
                content += "(" + text + ") ' ";
            }
            content += "ET ";
        }
        content += "0 G 0.8 w 72 200 m 540 200 l S 0.2 0.4 0.8 rg 72 120 120 60 re f ";
        content += "q 80 0 0 80 400 100 cm /Im1 Do Q";
        eng::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

using qel_bench::RunResult;

RunResult run(const std::vector<std::string>& args) { return qel_bench::run_measured(args); }

// Stage times of one conversion in the child.
struct StageTimes {
    static inline double stage[4] = {0, 0, 0, 0};
};

template <class Base>
class Timed : public Base {
public:
    using Base::Base;
    int parse_document_original_data() override {
        return timed(0, [&] { return Base::parse_document_original_data(); });
    }
    int process_pages() override {
        return timed(1, [&] { return Base::process_pages(); });
    }
    int prepare_document_for_save() override {
        return timed(2, [&] { return Base::prepare_document_for_save(); });
    }
    int save_document() override {
        return timed(3, [&] { return Base::save_document(); });
    }

private:
    template <class Fn>
    int timed(int i, Fn&& fn) {
        const auto t = Clock::now();
        const int rc = fn();
        StageTimes::stage[i] += since(t);
        return rc;
    }
};

int child_convert(const std::string& format, const char* input, const char* output, const char* times_file) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    quarnel::base::ConvertOptions o;
    o.include_annotations = true;
    o.include_images = format == "json+images" || format == "txt";
    int rc = 0;
    if (format == "txt") {
        rc = quarnel::conversion::Convert<Timed<quarnel::conversion::Txt>>(input, "", output, o, nullptr);
    } else {
        rc = quarnel::conversion::Convert<Timed<quarnel::conversion::Json>>(input, "", output, o, nullptr);
    }
    std::ofstream(times_file) << StageTimes::stage[0] << ' ' << StageTimes::stage[1] << ' ' << StageTimes::stage[2]
                              << ' ' << StageTimes::stage[3] << '\n';
    return rc;
}

bool have(const char* tool) { return run({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status == 0; }

// CPU seconds (user and system) this process has used so far, all threads.
double process_cpu_seconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process so far, MiB (the in-process runs: the thread runs).
double peak_resident_mib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Resident memory of this process now, MiB; -1 when unknown.
double resident_mib() {
    std::ifstream in("/proc/self/statm");
    long pages_total = 0, pages_resident = -1;
    in >> pages_total >> pages_resident;
    return pages_resident < 0 ? -1.0 : static_cast<double>(pages_resident) * 4096.0 / (1024.0 * 1024.0);
}

// The one-minute load average of the machine (runnable threads), -1 when unknown.
double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

// Plain-text conversions of `pdf` on `threads` threads at once: seconds for all of them, and in
// `cpu` the CPU seconds they used.
double convert_on_threads(const std::string& pdf, const fs::path& dir, int threads, int& failures, double& cpu) {
    std::vector<std::thread> pool;
    std::atomic<int> failed{0};
    const double cpu_start = process_cpu_seconds();
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            quarnel::base::ConvertOptions o;
            o.include_images = true;
            o.include_annotations = true;
            const std::string out =
                (dir / ("thread_" + std::to_string(threads) + "_" + std::to_string(t) + ".txt")).string();
            if (quarnel::conversion::QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), o, nullptr) != 0) {
                ++failed;
            }
        });
    }
    for (auto& th : pool) th.join();
    failures = failed.load();
    const double seconds = since(start);
    cpu = process_cpu_seconds() - cpu_start;
    return seconds;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words of a UTF-8 text with their counts: white space separates words, and every East-Asian
// character is a word of its own.
std::map<std::string, int> word_bag(const std::string& text) {
    std::map<std::string, int> bag;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) ++bag[word];
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        char32_t cp = b;
        if (len > 1 && i + len <= text.size()) {
            cp = b & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        const std::string unit = text.substr(i, len);
        i += len;
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == 0xA0 || cp == 0x3000) {
            flush();
        } else if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                   (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF)) {
            flush();
            ++bag[unit];
        } else {
            word += unit;
        }
    }
    flush();
    return bag;
}

int run_wordbag(const std::string& self, const std::vector<std::string>& files, const fs::path& dir) {
    std::printf("%-44s %6s %9s %9s %9s %8s %4s\n", "file", "pages", "words", "precision", "recall", "F1", "rc");
    qel_test::WordMatch total;
    double f1_sum = 0;
    int counted = 0, failures = 0;
    for (const std::string& pdf : files) {
        const fs::path out = dir / "ours.txt";
        const fs::path ref = dir / "ref.txt";
        fs::remove(out);
        fs::remove(ref);
        const RunResult r = run({self, "--child", "txt", pdf, out.string(), (dir / "stages.txt").string()});
        run({"pdftotext", "-raw", pdf, ref.string()});
        const qel_test::WordMatch m = qel_test::match_words(word_bag(read_file(ref)), word_bag(read_file(out)));
        std::string name = fs::path(pdf).filename().string();
        if (name.size() > 44) name = name.substr(0, 41) + "...";
        std::printf("%-44s %6d %9ld %9.4f %9.4f %8.4f %4d\n", name.c_str(), qel_bench::library_page_count(pdf), m.truth,
                    m.precision(), m.recall(), m.f1(), r.status);
        if (r.status != 0) ++failures;
        total += m;
        if (m.truth > 0) {
            f1_sum += m.f1();
            ++counted;
        }
    }
    std::printf(
        "\nall %zu files: precision %.4f recall %.4f F1 %.4f (over all words); mean F1 %.4f over %d "
        "files with text; %d non-zero exit codes\n",
        files.size(), total.precision(), total.recall(), total.f1(), counted ? f1_sum / counted : 0.0, counted,
        failures);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        return child_convert(argv[2], argv[3], argv[4], argv[5]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        return write_document(argv[3], std::max(1, std::atoi(argv[2]))) ? 0 : 1;
    }

    int pages = 500;
    int threads = 8;
    bool wordbag = false;
    bool threads_only = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pages" && i + 1 < argc) {
            pages = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--wordbag") {
            wordbag = true;
        } else if (a == "--threads-only") {
            threads_only = true;
        } else if (a.size() > 4 && a.compare(a.size() - 4, 4, ".pdf") == 0) {
            files.push_back(a);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--pages 500] [--threads 8] [--threads-only] [FILE.pdf...] | --wordbag FILE.pdf... | "
                "--write PAGES OUT.pdf\n",
                argv[0]);
            return 64;
        }
    }

    const fs::path dir = qel_bench::work_folder("", "bench_convert_");
    if (dir.empty()) return 1;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    if (wordbag) {
        const int rc = run_wordbag(self, files, dir);
        fs::remove_all(dir);
        return rc;
    }
    if (files.empty()) {
        const std::string pdf = (dir / ("generated_" + std::to_string(pages) + ".pdf")).string();
        if (!write_document(pdf, pages)) {
            std::fprintf(stderr, "cannot write the generated document\n");
            return 1;
        }
        files.push_back(pdf);
    }
    const bool have_pdftotext = have("pdftotext");
    const bool have_mutool = have("mutool");

    std::printf("%-30s %6s %-12s %9s %9s %9s %9s %4s   %s\n", "document", "pages", "tool", "seconds", "ms/page",
                "x pdftotext", "peak MiB", "rc", "stages (s): read  layout  prepare  save");
    for (const std::string& pdf : files) {
        if (threads_only) break;
        const int n = qel_bench::library_page_count(pdf);
        if (n < 1) {
            std::printf("%-30s cannot be opened\n", fs::path(pdf).filename().c_str());
            continue;
        }
        const std::string label = fs::path(pdf).filename().string().substr(0, 30);
        double reference = 0;
        if (have_pdftotext) {
            const RunResult r = run({"pdftotext", "-raw", pdf, (dir / "ref.txt").string()});
            reference = r.seconds;
            std::printf("%-30s %6d %-12s %9.3f %9.2f %9s %9.1f %4d\n", label.c_str(), n, "pdftotext", r.seconds,
                        1000.0 * r.seconds / n, "1.00", r.peak_kib / 1024.0, r.status);
        }
        if (have_mutool) {
            const RunResult r = run({"mutool", "draw", "-F", "txt", "-o", (dir / "mutool.txt").string(), pdf});
            std::printf("%-30s %6d %-12s %9.3f %9.2f %9.2f %9.1f %4d\n", label.c_str(), n, "mutool txt", r.seconds,
                        1000.0 * r.seconds / n, reference > 0 ? r.seconds / reference : 0.0, r.peak_kib / 1024.0,
                        r.status);
        }
        for (const std::string format : {"txt", "json", "json+images"}) {
            const std::string out = (dir / (format == "txt"    ? "out.txt"
                                            : format == "json" ? "out.json"
                                                               : "out.zip"))
                                        .string();
            const std::string times = (dir / "stages.txt").string();
            const RunResult r = run({self, "--child", format, pdf, out, times});
            double s[4] = {0, 0, 0, 0};
            std::ifstream in(times);
            in >> s[0] >> s[1] >> s[2] >> s[3];
            std::printf("%-30s %6d %-12s %9.3f %9.2f %9.2f %9.1f %4d   %6.2f %7.2f %8.2f %6.2f\n", label.c_str(), n,
                        format.c_str(), r.seconds, 1000.0 * r.seconds / n, reference > 0 ? r.seconds / reference : 0.0,
                        r.peak_kib / 1024.0, r.status, s[0], s[1], s[2], s[3]);
            fs::remove(out);
        }
    }

    // Throughput: the first document converted to plain text on one thread, then on `threads`.
    // On a shared machine the wall-clock ratio depends on what else runs, so the CPU time of
    // each run and the load average are printed beside it: conversions that never wait for one
    // another use about the same CPU time each however many run at once, and keep their threads
    // busy for the share of the cores the machine leaves them.
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    int failures = 0;
    double cpu_one = 0;
    // One conversion first, untimed: the process-wide start (installed-font catalogue, engine)
    // is not part of either figure.
    convert_on_threads(files.front(), dir, 1, failures, cpu_one);
    const double load_before = load_average();
    const double one = convert_on_threads(files.front(), dir, 1, failures, cpu_one);
    int failures_many = 0;
    double cpu_many = 0;
    const double many = convert_on_threads(files.front(), dir, threads, failures_many, cpu_many);
    const double load_after = load_average();
    const double speedup = many > 0 ? (threads * one) / many : 0.0;
    std::printf(
        "\nthreads: 1 conversion %.3f s; %d conversions on %d threads %.3f s; throughput %.2fx "
        "of one (failures %d, %d; %u cores; load average %.1f before, %.1f after)\n",
        one, threads, threads, many, speedup, failures, failures_many, std::thread::hardware_concurrency(), load_before,
        load_after);
    std::printf(
        "cpu: %.3f s for 1 conversion, %.3f s per conversion on %d threads (%.2fx); threads busy "
        "%.2f of 1 alone, %.2f of %d together\n",
        cpu_one, threads > 0 ? cpu_many / threads : 0.0, threads, cpu_one > 0 ? cpu_many / threads / cpu_one : 0.0,
        one > 0 ? cpu_one / one : 0.0, many > 0 ? cpu_many / many : 0.0, threads);
    // Memory of the thread runs: the peak while 8 documents were converted at once, and what the
    // process still holds once every conversion has ended (memory the allocator keeps for reuse).
    std::printf("memory: peak %.1f MiB with %d conversions at once; %.1f MiB resident after them\n",
                peak_resident_mib(), threads, resident_mib());
    fs::remove_all(dir);
    return 0;
}
