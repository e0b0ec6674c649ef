// Opening a 500-page PDF and counting its pages: the engine layer against `mutool info`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "pdf/engine/engine.h"

namespace eng = quarnel::engine;

// Builds one 500-page file, then times 20 opens inside this process against 20 runs of the
// command-line tool.
int main() {
    if (!eng::start()) return 1;
    std::string dir = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the path below can be built only after it succeeds.
    if (!mkdtemp(dir.data())) return 1;
    std::string path = dir + "/500.pdf";
    eng::PdfBuilder b;
    // The font comes first because each page's resources refer to it by the number returned here.
    int font = b.add_standard_font("Helvetica");
    for (int i = 0; i < 500; ++i) {
        eng::PdfBuilder::PageSpec p;
        p.content = "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    if (!b.write(path)) return 1;
    const int runs = 20;
    auto t0 = std::chrono::steady_clock::now();
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        // The document is destroyed at the end of each turn, so closing it is timed too and none
        // outlives the release below.
        eng::Document d = eng::Document::open(path, "");
        pages = d.page_count();
    }
    auto t1 = std::chrono::steady_clock::now();
    std::string cmd = "mutool info '" + path + "' > /dev/null 2>&1";
    for (int i = 0; i < runs; ++i)
        if (std::system(cmd.c_str()) != 0) break;
    auto t2 = std::chrono::steady_clock::now();
    double ours = std::chrono::duration<double, std::milli>(t1 - t0).count() / runs;
    double tool = std::chrono::duration<double, std::milli>(t2 - t1).count() / runs;
    std::printf("pages=%d engine open+count: %.2f ms  mutool info (process incl.): %.2f ms\n", pages, ours, tool);
    std::filesystem::remove_all(dir);
    eng::release();
    // The exit code reflects the page count of the last open, not the speed.
    return pages == 500 ? 0 : 1;
}
