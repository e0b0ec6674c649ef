// Vector paths per page: extraction, clipping, decomposition and merging as stage 1 runs them,
// then table-border finding over the result.
//   bench_paths file.pdf...   (paths, rule segments, border candidates and ms per page)
//   bench_paths               (a generated page of 10,000 short rules)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/pdf_page_content.h"
#include "graphics/pdf_path_algorithm.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
using quarnel::base::PdfPageContent;
using quarnel::base::PDFPathAlgorithm;
using Clock = std::chrono::steady_clock;

// Measures how long it takes to collect the vector paths of each page and find table borders among
// them. Main works through the files from the command line, or through one generated page of short
// rules when none are given. Each file is opened, walked and closed through the static PDFManager,
// which holds the current document and page, so files and pages are handled strictly one after
// another. The per-page figures add up in one shared set of totals, from which main prints the
// closing average.
struct Totals {
    size_t pages = 0, paths = 0, segments = 0, borders = 0;
    double ms = 0;
};

void run_file(const std::string& path, Totals& totals) {
    if (PDFManager::load_document(path, "") != 0) {
        std::printf("%s: cannot open\n", path.c_str());
        return;
    }
    const int pages = PDFManager::get_page_count();
    for (int i = 0; i < pages; ++i) {
        // A page that does not load is left out of the totals too, so the average covers loaded
        // pages only.
        if (PDFManager::load_page(i, false) == nullptr) continue;
        olvan::common::Page page;
        page.page_index = i + 1;
        page.width = PDFManager::get_page_width();
        page.height = PDFManager::get_page_height();
        const auto start = Clock::now();
        PdfPageContent::get_page_paths(page, nullptr, nullptr, false);
        // The border search takes a single list, so segments and shapes are joined first; the
        // copying is part of the measured time.
        std::vector<olvan::common::PathObject> all = page.paths.line_segments;
        all.insert(all.end(), page.paths.shapes.begin(), page.paths.shapes.end());
        const auto borders = PDFPathAlgorithm::find_table_borders(all);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const size_t count = page.paths.shapes.size() + page.paths.line_segments.size();
        std::printf("%s page %d: paths %zu, segments %zu, border candidates %zu, %.2f ms\n",
                    std::filesystem::path(path).filename().c_str(), i + 1, count, page.paths.line_segments.size(),
                    borders.size(), ms);
        for (const auto& g : borders) {
            olvan::common::Rect box;
            for (const auto& p : g.paths) box.union_rect(p.bounds, true);
            std::printf("    border (%.1f, %.1f, %.1f, %.1f), %zu rules\n", box.left, box.top, box.right, box.bottom,
                        g.paths.size());
        }
        ++totals.pages;
        totals.paths += count;
        totals.segments += page.paths.line_segments.size();
        totals.borders += borders.size();
        totals.ms += ms;
        PDFManager::close_page();
    }
    PDFManager::close_document();
}

std::string generated_page() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/bench_paths_XXXXXX";
    if (mkdtemp(dir) == nullptr) return {};
    std::string content = "0.5 w\n";
    for (int i = 0; i < 10000; ++i) {
        // Lays out 100 columns by 100 rows, from (20, 20) for i = 0 to (515, 713) for i = 9999.
        // Each rule is 4 units long on a pitch of 5, so neighbours in a row stay 1 unit apart.
        const int x = 20 + (i % 100) * 5, y = 20 + (i / 100) * 7;
        content += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 4) + " " +
                   std::to_string(y) + " l S\n";
    }
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec spec;
    spec.content = content;
    spec.resources = "<< >>";
    b.add_page(spec);
    const std::string path = std::string(dir) + "/rules-10000.pdf";
    // An empty path stands for failure here as it does above, and main then exits with 1.
    return b.write(path) ? path : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    PDFManager::init();
    std::vector<std::string> files(argv + 1, argv + argc);
    std::string generated;
    if (files.empty()) {
        generated = generated_page();
        if (generated.empty()) return 1;
        files.push_back(generated);
    }
    Totals totals;
    for (const auto& f : files) run_file(f, totals);
    // Total time over total pages, so long files weigh more than short ones; with no page loaded
    // it prints 0 instead of dividing by zero.
    std::printf("pages %zu, paths %zu, segments %zu, border candidates %zu, %.2f ms per page\n", totals.pages,
                totals.paths, totals.segments, totals.borders, totals.pages ? totals.ms / totals.pages : 0.0);
    // Removes the whole temporary folder, and only when this run made it, so files named by the
    // user are not touched.
    if (!generated.empty()) std::filesystem::remove_all(std::filesystem::path(generated).parent_path());
    PDFManager::release();
    return 0;
}
