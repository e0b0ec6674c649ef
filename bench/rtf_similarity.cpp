// How the RTF output looks next to its source: each PDF is converted to RTF by the library, the
// RTF is printed to PDF by LibreOffice (headless, a private profile), and both are rendered with
// pdftoppm in grey. Per page it prints the structural similarity (SSIM, 11 x 11 Gaussian window)
// of the two renders, and per file the page counts, the mean SSIM, the word-bag F1 of
// `pdftotext` on both sides and the conversion time.
//
//   bench_rtf_similarity [--pages 1-10] [--dpi 50] [--keep DIR] file.pdf...
//
// Needs soffice, pdftoppm, pdfinfo and pdftotext on the path.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "ssim.h"

namespace fs = std::filesystem;

namespace {

using qel_test::page_count;
using qel_test::run;
using qel_test::shell_quote;

cv::Mat render(const fs::path& pdf, int page, int dpi, const fs::path& dir, const std::string& tag) {
    const fs::path base = dir / (tag + "_" + std::to_string(page));
    run("pdftoppm -gray -png -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
        std::to_string(page) + " " + shell_quote(pdf.string()) + " " + shell_quote(base.string()));
    return cv::imread(base.string() + ".png", cv::IMREAD_GRAYSCALE);
}

// Mean SSIM of two grey images (the second resized to the first's size).
double ssim(const cv::Mat& a8, const cv::Mat& b8) {
    if (a8.empty() || b8.empty()) return 0.0;
    cv::Mat b_sized;
    cv::resize(b8, b_sized, a8.size(), 0, 0, cv::INTER_AREA);
    return qel_bench::mean_ssim(a8, b_sized);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pages = "1-10";
    int dpi = 50;
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc)
            pages = argv[++i];
        else if (arg == "--dpi" && i + 1 < argc)
            dpi = std::max(10, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: bench_rtf_similarity [--pages 1-10] [--dpi 50] [--keep DIR] file.pdf...\n");
        return 2;
    }
    if (!qel_test::have_programs({"soffice", "pdftoppm"})) {
        std::fprintf(stderr, "soffice and pdftoppm are needed\n");
        return 2;
    }
    const fs::path work = qel_bench::work_folder(keep, "qel_rtf_bench_");
    if (work.empty()) return 2;
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));

    std::printf("%-32s %5s %5s %8s %8s %8s  per-page SSIM\n", "file", "pages", "out", "SSIM", "F1", "ms");
    double ssim_sum = 0.0;
    int ssim_pages = 0;
    for (const std::string& file : files) {
        const fs::path src(file);
        const std::string stem = src.stem().string();
        const fs::path rtf = work / (stem + ".rtf");
        fs::remove(rtf);
        quarnel::base::ConvertOptions options;
        options.include_images = true;
        options.include_annotations = true;
        std::strncpy(options.page_ranges, pages.c_str(), sizeof options.page_ranges - 1);
        const auto start = std::chrono::steady_clock::now();
        const int rc =
            quarnel::conversion::QELPDFConversion::StartPDFToRtf(file.c_str(), "", rtf.c_str(), options, nullptr);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0 || !fs::exists(rtf)) {
            std::printf("%-32s conversion failed, code %d\n", stem.c_str(), rc);
            continue;
        }
        qel_test::libreoffice_to_pdf({rtf}, work, 600, work / "printed");
        const fs::path printed = work / "printed" / (stem + ".pdf");
        const int source_pages = page_count(src);
        const int printed_pages = page_count(printed);
        // The selected source pages, in order (a range text "a-b" or a single page).
        int first = 1, last = source_pages;
        if (std::sscanf(pages.c_str(), "%d-%d", &first, &last) == 1) last = first;
        first = std::max(1, first);
        last = std::min(last, source_pages);
        std::string per_page;
        double sum = 0.0;
        int n = 0;
        for (int p = first; p <= last; ++p) {
            const int out_page = p - first + 1;
            const cv::Mat a = render(src, p, dpi, work, stem + "_src");
            const cv::Mat b =
                out_page <= printed_pages ? render(printed, out_page, dpi, work, stem + "_out") : cv::Mat();
            const double s = ssim(a, b);
            char cell[16];
            std::snprintf(cell, sizeof cell, " %.3f", s);
            per_page += cell;
            sum += s;
            ++n;
        }
        const double mean = n > 0 ? sum / n : 0.0;
        ssim_sum += sum;
        ssim_pages += n;
        const double word_f1 = qel_test::match_words(qel_test::word_bag(src, first, last),
                                                     qel_test::word_bag(printed, 1, std::max(1, printed_pages)))
                                   .f1();
        std::printf("%-32s %5d %5d %8.3f %8.3f %8.0f %s\n", stem.c_str(), last - first + 1, printed_pages, mean,
                    word_f1, ms, per_page.c_str());
    }
    if (ssim_pages > 0) std::printf("mean SSIM over %d pages: %.3f\n", ssim_pages, ssim_sum / ssim_pages);
    if (keep.empty()) fs::remove_all(work);
    return 0;
}
