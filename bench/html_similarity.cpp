// How close the page-layout HTML output looks to the page: each page is converted to HTML (one
// file per page), printed by headless Chromium at 96 dpi, and compared with the library's own
// page image at the same resolution by the mean structural similarity (SSIM, grey levels,
// Gaussian window 11 / sigma 1.5). A blank white page is scored against the page image too, as
// the floor the figure should be read against. The second pair of figures compares the pictures
// reduced to a quarter of their size, where glyph shapes matter less than where the text,
// rules and pictures sit.
//
//   bench_html_similarity [--pages N] [--keep DIR] FILE.pdf...
//
// --pages N compares the first N pages of each file (default 4); --keep DIR leaves the HTML
// files, the browser's pictures and the page images in DIR.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "page_image.h"
#include "ssim.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

using qel_bench::mean_ssim;

// The shift (in pixels, within +-8) that best lines up the ink profiles of two pictures along one
// axis (0 along x, 1 along y): how far the browser's text sits from the page's.
int profile_shift(const cv::Mat& a, const cv::Mat& b, int axis) {
    cv::Mat pa, pb;
    cv::reduce(255 - a, pa, axis, cv::REDUCE_SUM, CV_64F);
    cv::reduce(255 - b, pb, axis, cv::REDUCE_SUM, CV_64F);
    pa = pa.reshape(1, 1);
    pb = pb.reshape(1, 1);
    const int n = std::min(pa.cols, pb.cols);
    int best = 0;
    double best_score = -1.0;
    for (int d = -8; d <= 8; ++d) {
        double score = 0.0;
        for (int i = std::max(0, -d); i < n && i + d < n; ++i) {
            score += pa.at<double>(0, i + d) * pb.at<double>(0, i);
        }
        if (score > best_score) {
            best_score = score;
            best = d;
        }
    }
    return best;
}

std::string chromium_program() {
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(name, X_OK) == 0) return name;
    }
    return {};
}

// Prints `page` (an HTML file whose page frame is w x h pixels) to `shot`; true on success.
bool print_page(const std::string& chromium, const fs::path& page, int w, int h, const fs::path& shot,
                const fs::path& profile) {
    std::string command = "timeout 120 '" + chromium +
                          "' --headless --disable-gpu --hide-scrollbars --no-first-run"
                          " --user-data-dir='" +
                          profile.string() + "'";
    if (geteuid() == 0) command += " --no-sandbox";
    command += " --window-size=" + std::to_string(w + 18) + "," + std::to_string(h + 18) + " --screenshot='" +
               shot.string() + "' 'file://" + fs::absolute(page).string() + "' > /dev/null 2>&1";
    return qel_test::run_shell(command) == 0 && fs::exists(shot);
}

}  // namespace

int main(int argc, char** argv) {
    int max_pages = 4;
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc) {
            max_pages = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--pages N] [--keep DIR] FILE.pdf...\n", argv[0]);
        return 2;
    }
    const std::string chromium = chromium_program();
    if (chromium.empty()) {
        std::fprintf(stderr, "chromium is not installed (scripts/setup.sh installs it)\n");
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));

    const fs::path work = qel_bench::work_folder(keep, "qel_html_ssim_");
    if (work.empty()) return 1;

    double all_sum = 0.0, all_blank = 0.0, all_sum4 = 0.0, all_blank4 = 0.0;
    int all_pages = 0;
    std::printf("%-32s %5s %8s %8s %8s %8s %4s %4s\n", "file", "page", "ssim", "blank", "ssim/4", "blank/4", "dx",
                "dy");
    for (const std::string& file : files) {
        const int count = quarnel::common::LibraryManager::GetPageCount(file.c_str(), "");
        if (count <= 0) {
            std::printf("%-32s  cannot be opened\n", fs::path(file).filename().c_str());
            continue;
        }
        const std::string stem = fs::path(file).stem().string();
        const fs::path folder = work / stem;
        fs::create_directories(folder);
        const int pages = std::min(count, max_pages);

        ConvertOptions html_options;
        html_options.html_output_mode = 2;
        html_options.include_images = true;
        std::snprintf(html_options.page_ranges, sizeof html_options.page_ranges, "1-%d", pages);
        const fs::path html = folder / "page.html";
        const int html_rc = QELPDFConversion::StartPDFToHtml(file.c_str(), "", html.c_str(), html_options, nullptr);
        if (html_rc != 0) {
            std::printf("%-32s  html conversion failed: %d\n", stem.c_str(), html_rc);
            continue;
        }
        double sum = 0.0, blank_sum = 0.0, sum4 = 0.0, blank4_sum = 0.0;
        int done = 0;
        for (int p = 1; p <= pages; ++p) {
            cv::Mat ref;
            if (!qel_bench::library_page_image(file, p, folder, ref)) {
                std::printf("%-32s %5d  page image failed\n", stem.c_str(), p);
                continue;
            }
            if (ref.empty()) continue;
            const fs::path page_file = p == 1 ? html : folder / "page" / ("part" + std::to_string(p) + ".htm");
            const fs::path shot = folder / ("browser_" + std::to_string(p) + ".png");
            fs::remove(shot);
            if (!print_page(chromium, page_file, ref.cols, ref.rows, shot, work / "profile")) {
                std::printf("%-32s %5d  chromium failed\n", stem.c_str(), p);
                continue;
            }
            const cv::Mat full = cv::imread(shot.string(), cv::IMREAD_GRAYSCALE);
            // The page frame starts after the body's 8-pixel margin and its 1-pixel border.
            const int w = std::min(ref.cols, full.cols - 9), h = std::min(ref.rows, full.rows - 9);
            if (w <= 16 || h <= 16) continue;
            const cv::Mat browser = full(cv::Rect(9, 9, w, h));
            const cv::Mat page = ref(cv::Rect(0, 0, w, h));
            const double ssim = mean_ssim(browser, page);
            const cv::Mat white(h, w, CV_8U, cv::Scalar(255));
            const double blank = mean_ssim(white, page);
            cv::Mat small_browser, small_page;
            const cv::Size quarter(std::max(1, w / 4), std::max(1, h / 4));
            cv::resize(browser, small_browser, quarter, 0, 0, cv::INTER_AREA);
            cv::resize(page, small_page, quarter, 0, 0, cv::INTER_AREA);
            const double ssim4 = mean_ssim(small_browser, small_page);
            const double blank4 = mean_ssim(cv::Mat(quarter, CV_8U, cv::Scalar(255)), small_page);
            std::printf("%-32s %5d %8.4f %8.4f %8.4f %8.4f %4d %4d\n", stem.c_str(), p, ssim, blank, ssim4, blank4,
                        profile_shift(browser, page, 0), profile_shift(browser, page, 1));
            std::fflush(stdout);
            sum += ssim;
            blank_sum += blank;
            sum4 += ssim4;
            blank4_sum += blank4;
            ++done;
        }
        if (done > 0) {
            std::printf("%-32s  mean %8.4f %8.4f %8.4f %8.4f  (%d pages)\n", stem.c_str(), sum / done, blank_sum / done,
                        sum4 / done, blank4_sum / done, done);
            all_sum += sum;
            all_blank += blank_sum;
            all_sum4 += sum4;
            all_blank4 += blank4_sum;
            all_pages += done;
        }
    }
    if (all_pages > 0) {
        std::printf(
            "overall mean SSIM %.4f over %d pages (blank page %.4f); at a quarter size %.4f "
            "(blank page %.4f)\n",
            all_sum / all_pages, all_pages, all_blank / all_pages, all_sum4 / all_pages, all_blank4 / all_pages);
    }
    if (keep.empty()) fs::remove_all(work);
    return 0;
}
