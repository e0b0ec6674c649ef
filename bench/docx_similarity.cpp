// How close the Word output looks to the page, and how fast it is made: each document is
// converted to DOCX (page layout, and with --free-layout the flowing layout too), timed per
// page; LibreOffice renders the packages to PDF; each rendered page is drawn at 96 dpi by
// pdftoppm and compared with the library's own page image at the same resolution by the mean
// structural similarity (SSIM, grey levels, Gaussian window 11 / sigma 1.5). Two fairer figures
// stand beside it, each with one rasteriser on both sides: the rendering against the source page
// drawn by pdftoppm ("poppler"), and the rendering drawn by the library against the library's
// page image ("library"). The first figure mixes rasterisers: pdftoppm draws a stroke thinner
// than a pixel as a full pixel, where the library shades it, and pictures in the package, drawn
// by the library, escape that. A blank white page is scored against the page image as the floor
// the figures should be read against; the page counts of source and rendering are printed beside.
//
//   bench_docx_similarity [--pages N] [--free-layout] [--keep DIR] FILE.pdf...
//
// --pages N compares the first N pages of each file (default 6); --keep DIR leaves the
// packages, renderings and page images in DIR.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"
#include "page_image.h"
#include "ssim.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

struct Job {
    std::string file;
    std::string stem;
    int layout = 0;
    int pages = 0;
    double seconds = 0.0;
    fs::path docx;
};

}  // namespace

int main(int argc, char** argv) {
    int max_pages = 6;
    bool free_layout = false;
    std::string keep;
    std::vector<std::string> files;
    quarnel::conversion::docx::WordTuning tuning;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc) {
            max_pages = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--free-layout") {
            free_layout = true;
        } else if (arg == "--pictured-drawings") {
            tuning.vector_drawings = false;
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--pages N] [--free-layout] [--pictured-drawings] [--keep DIR] FILE.pdf...\n",
                     argv[0]);
        return 2;
    }
    if (!qel_test::have_programs({"soffice", "pdftoppm"})) {
        std::fprintf(stderr, "soffice and pdftoppm are needed (scripts/setup.sh installs them)\n");
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // Every drawing pictured instead of written as shapes, with --pictured-drawings.
    const quarnel::conversion::docx::ScopedWordTuning scope(tuning);

    const fs::path work = qel_bench::work_folder(keep, "qel_docx_ssim_");
    if (work.empty()) return 1;
    fs::create_directories(work / "docx");

    // Conversions, timed.
    std::vector<Job> jobs;
    std::printf("%-28s %-6s %6s %10s %10s\n", "file", "layout", "pages", "seconds", "s/page");
    for (const std::string& file : files) {
        const int count = quarnel::common::LibraryManager::GetPageCount(file.c_str(), "");
        const std::string stem = fs::path(file).stem().string();
        if (count <= 0) {
            std::printf("%-28s  cannot be opened\n", stem.c_str());
            continue;
        }
        for (int layout = 0; layout <= (free_layout ? 1 : 0); ++layout) {
            Job job;
            job.file = file;
            job.stem = stem;
            job.layout = layout;
            job.pages = std::min(count, max_pages);
            job.docx = work / "docx" / (stem + (layout == 1 ? "_free" : "_page") + ".docx");
            ConvertOptions o;
            o.include_images = true;
            o.page_layout_mode = layout;
            std::snprintf(o.page_ranges, sizeof o.page_ranges, "1-%d", job.pages);
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = QELPDFConversion::StartPDFToWord(file.c_str(), "", job.docx.c_str(), o, nullptr);
            job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (rc != 0) {
                std::printf("%-28s %-6s  conversion failed: %d\n", stem.c_str(), layout ? "free" : "page", rc);
                continue;
            }
            std::printf("%-28s %-6s %6d %10.3f %10.3f\n", stem.c_str(), layout ? "free" : "page", job.pages,
                        job.seconds, job.seconds / job.pages);
            std::fflush(stdout);
            jobs.push_back(job);
        }
    }

    // One LibreOffice run renders every package.
    if (!jobs.empty()) {
        std::vector<fs::path> packages;
        for (const Job& job : jobs) packages.push_back(job.docx);
        qel_test::libreoffice_to_pdf(packages, work, 900);
    }

    double all_sum = 0.0, all_poppler = 0.0, all_library = 0.0, all_blank = 0.0, all_seconds = 0.0;
    int all_pages = 0, all_converted = 0;
    std::printf("\n%-28s %-6s %5s %8s %8s %8s %8s\n", "file", "layout", "page", "ssim", "poppler", "library", "blank");
    for (const Job& job : jobs) {
        const char* layout = job.layout ? "free" : "page";
        all_seconds += job.seconds;
        all_converted += job.pages;
        const fs::path rendered = work / "pdf" / (job.docx.stem().string() + ".pdf");
        const int rendered_pages = qel_test::page_count(rendered);
        if (rendered_pages <= 0) {
            std::printf("%-28s %-6s  LibreOffice did not render it\n", job.stem.c_str(), layout);
            continue;
        }
        const fs::path folder = work / job.docx.stem();
        fs::create_directories(folder);
        qel_test::run("pdftoppm -r 96 -gray -png -f 1 -l " + std::to_string(job.pages) + " " +
                      qel_test::shell_quote(rendered.string()) + " " +
                      qel_test::shell_quote((folder / "word").string()) + " >/dev/null");
        double sum = 0.0, poppler_sum = 0.0, library_sum = 0.0, blank_sum = 0.0;
        fs::create_directories(folder / "library");
        int done = 0;
        for (int p = 1; p <= std::min(job.pages, rendered_pages); ++p) {
            cv::Mat page;
            if (!qel_bench::library_page_image(job.file, p, folder, page)) continue;
            // pdftoppm numbers its files with as many digits as the last page needs.
            cv::Mat word;
            for (const std::string& digits : {std::to_string(p), (p < 10 ? "0" : "") + std::to_string(p),
                                              (p < 10    ? "00"
                                               : p < 100 ? "0"
                                                         : "") +
                                                  std::to_string(p)}) {
                const fs::path candidate = folder / ("word-" + digits + ".png");
                if (fs::exists(candidate)) {
                    word = cv::imread(candidate.string(), cv::IMREAD_GRAYSCALE);
                    break;
                }
            }
            if (page.empty() || word.empty()) continue;
            const fs::path source = folder / ("poppler_" + std::to_string(p));
            qel_test::run("pdftoppm -r 96 -gray -png -singlefile -f " + std::to_string(p) + " -l " + std::to_string(p) +
                          " " + qel_test::shell_quote(job.file) + " " + qel_test::shell_quote(source.string()) +
                          " >/dev/null");
            cv::Mat other = cv::imread(source.string() + ".png", cv::IMREAD_GRAYSCALE);
            if (other.empty()) other = page;
            cv::Mat drawn;
            if (!qel_bench::library_page_image(rendered.string(), p, folder / "library", drawn) || drawn.empty()) {
                drawn = word;
            }
            const int w = std::min({page.cols, word.cols, other.cols, drawn.cols});
            const int h = std::min({page.rows, word.rows, other.rows, drawn.rows});
            if (w <= 16 || h <= 16) continue;
            const cv::Mat a = word(cv::Rect(0, 0, w, h));
            const cv::Mat b = page(cv::Rect(0, 0, w, h));
            const double ssim = qel_bench::mean_ssim(a, b);
            const double poppler = qel_bench::mean_ssim(a, other(cv::Rect(0, 0, w, h)));
            const double library = qel_bench::mean_ssim(drawn(cv::Rect(0, 0, w, h)), b);
            const double blank = qel_bench::mean_ssim(cv::Mat(h, w, CV_8U, cv::Scalar(255)), b);
            std::printf("%-28s %-6s %5d %8.4f %8.4f %8.4f %8.4f\n", job.stem.c_str(), layout, p, ssim, poppler, library,
                        blank);
            std::fflush(stdout);
            sum += ssim;
            poppler_sum += poppler;
            library_sum += library;
            blank_sum += blank;
            ++done;
        }
        if (done > 0) {
            std::printf("%-28s %-6s  mean %8.4f %8.4f %8.4f %8.4f  (%d pages compared; source %d, rendered %d)\n",
                        job.stem.c_str(), layout, sum / done, poppler_sum / done, library_sum / done, blank_sum / done,
                        done, job.pages, rendered_pages);
            all_sum += sum;
            all_poppler += poppler_sum;
            all_library += library_sum;
            all_blank += blank_sum;
            all_pages += done;
        }
    }
    if (all_pages > 0) {
        std::printf(
            "overall mean SSIM %.4f (poppler reference %.4f) over %d pages (blank page %.4f); %.3f s per "
            "converted page\n",
            all_sum / all_pages, all_poppler / all_pages, all_pages, all_blank / all_pages,
            all_converted > 0 ? all_seconds / all_converted : 0.0);
    }
    if (keep.empty()) fs::remove_all(work);
    return 0;
}
