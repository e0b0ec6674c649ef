// Image output speed and memory: the library's image conversion of generated documents of
// several page counts against `mutool draw` at the same resolution.
//
//   bench_image_render [--pages 10,100] [--scale 2] [--type 3] [--qelpdf PATH] [--keep] [FILE.pdf...]
//
// With PDF files named, those files are converted instead of the generated documents. Each row
// gives the time per page, the library's time and output size as a ratio of `mutool draw`'s,
// and the peak memory of each.
//
// Each run is a child process, so its peak resident memory (ru_maxrss) is its own. The library
// runs in-process in a child of this program, or through the `qelpdf` tool when --qelpdf names
// it. Peak memory must not grow with the page count: every page is rendered, written and freed
// before the next one.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/quarnel_conversion.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;

namespace {

// A letter page with text, rules, a filled shape and a picture.
bool write_document(const std::string& path, int pages) {
    // The font and the image are added to the builder once, and the one resources string names
    // both objects for every page. Extra pages therefore add text and drawing operators, while the
    // picture is stored a single time.
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<uint8_t> samples(256 * 256 * 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Samples are packed row by row, three bytes per pixel. Pixel x = 2, y = 1 starts at
            // byte (1 * 256 + 2) * 3 = 774, and the last pixel ends exactly at the vector's
            // 196,608 bytes.
            uint8_t* p = &samples[(static_cast<size_t>(y) * 256 + x) * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            // The product peaks at 255 * 255 = 65025, and the shift by 8 brings that to 254, so
            // the value fits a byte without wrapping.
            p[2] = static_cast<uint8_t>((x * y) >> 8);
        }
    }
    const int image = b.add_image(256, 256, 3, samples);
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    for (int i = 0; i < pages; ++i) {
        // TL sets a leading of 14 and the ' operator moves down one line before it shows its
        // string. The first line therefore sits at y = 706 rather than 720, and the thirtieth at
        // 720 - 30 * 14 = 300.
        std::string content = "BT /F1 11 Tf 72 720 Td 14 TL ";
        for (int line = 0; line < 30; ++line) {
            content += "(Page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog 0123456789) ' ";
        }
        content += "ET 0 G 0.8 w ";
        for (int r = 0; r < 6; ++r) {
            // The six rules run from y = 250 down to 150, which puts the first and the last on the
            // top and bottom edges of the rectangle stroked below.
            const int y = 250 - r * 20;
            content += "72 " + std::to_string(y) + " m 540 " + std::to_string(y) + " l S ";
        }
        content += "72 150 468 100 re S 0.2 0.4 0.8 rg 400 600 100 80 re f ";
        // An image fills the unit square, so the matrix scales it to 150 by 150 points with its
        // lower left corner at (380, 300). The q and Q pair keeps that matrix from leaking into
        // later content.
        content += "q 150 0 0 150 380 300 cm /Im1 Do Q";
        eng::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

using qel_bench::RunResult;

RunResult run(const std::vector<std::string>& args) { return qel_bench::run_measured(args, false); }

// Sums regular files at any depth. A folder that does not exist counts as 0 bytes, so a conversion
// that produced nothing still gets a row in the table.
std::uintmax_t folder_bytes(const fs::path& folder) {
    std::uintmax_t n = 0;
    if (!fs::is_directory(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) n += e.file_size();
    }
    return n;
}

// Body of the --child mode. The library is initialised before the conversion, and the conversion's
// return value becomes the process's exit status, which the parent prints in the rc column.
int child_convert(const char* input, const char* output, float scale, int type) {
    quarnel::base::PDFManager::init();
    quarnel::base::ConvertOptions o;
    o.image_scale = scale;
    o.image_type = type;
    return quarnel::conversion::QELPDFConversion::StartPDFToImage(input, "", output, o, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The two internal modes are matched by exact argument count before the option loop, which
    // would answer them with the usage text.
    if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
        // An exit status carries only eight bits: 300 pages would come back as 300 - 256 = 44. The
        // cap keeps the result in range, so a reported count of 125 means 125 or more.
        return std::min(qel_bench::library_page_count(argv[2]), 125);  // the page count as exit status
    }
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        return child_convert(argv[2], argv[3], std::strtof(argv[4], nullptr), std::atoi(argv[5]));
    }

    std::vector<int> page_counts = {10, 100};
    float scale = 2.0f;
    int type = 3;
    std::string qelpdf;
    bool keep = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pages" && i + 1 < argc) {
            page_counts.clear();
            std::string list = argv[++i];
            // With "10,100" the first pass takes "10" and moves to position 3. The second finds no
            // comma, so substr runs to the end of the string, yields "100", and the loop stops. An
            // entry that is empty or not a number becomes 0.
            for (size_t pos = 0; pos <= list.size();) {
                const size_t comma = list.find(',', pos);
                page_counts.push_back(std::atoi(list.substr(pos, comma - pos).c_str()));
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else if (a == "--scale" && i + 1 < argc) {
            scale = std::strtof(argv[++i], nullptr);
        } else if (a == "--type" && i + 1 < argc) {
            type = std::atoi(argv[++i]);
        } else if (a == "--qelpdf" && i + 1 < argc) {
            qelpdf = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else if (a.size() > 4 && a.compare(a.size() - 4, 4, ".pdf") == 0) {
            // The suffix test is case sensitive and needs at least one character before ".pdf";
            // other arguments end in the usage message.
            files.push_back(a);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--pages 10,100] [--scale 2] [--type 3] [--qelpdf PATH] [--keep] [FILE.pdf...]\n",
                         argv[0]);
            return 64;
        }
    }

    const fs::path dir = qel_bench::work_folder("", "bench_image_render_");
    if (dir.empty()) return 1;
    // Resolving the running executable lets the program start itself again as a child, however it
    // was invoked and whatever argv[0] holds.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // PDF units are 1/72 inch, so scale 2 means 144 dpi. Adding 0.5 rounds to the nearest whole
    // number: scale 1.3 gives 93.6 and then 94. mutool receives this rounded value while the
    // library receives the scale itself.
    const int dpi = static_cast<int>(scale * 72.0f + 0.5f);
    // "command -v" is a shell builtin, hence the run through sh. Without mutool the library rows
    // are still printed, with ratios of 0.
    const bool have_mutool = run({"sh", "-c", "command -v mutool >/dev/null"}).status == 0;

    std::printf("image render: scale %.2f (%d dpi), type %d, library via %s\n", scale, dpi, type,
                qelpdf.empty() ? "in-process child" : qelpdf.c_str());
    std::printf("%-28s %6s %-8s %9s %9s %10s %10s %10s %5s %4s\n", "document", "pages", "tool", "seconds", "ms/page",
                "x mutool", "out KiB", "x mutool", "peak MiB", "rc");
    struct Doc {
        std::string label, pdf;
        int pages;
    };
    std::vector<Doc> docs;
    if (files.empty()) {
        for (const int pages : page_counts) {
            const std::string pdf = (dir / ("doc_" + std::to_string(pages) + ".pdf")).string();
            if (!write_document(pdf, pages)) {
                std::fprintf(stderr, "cannot write %s\n", pdf.c_str());
                return 1;
            }
            docs.push_back({"generated", pdf, pages});
        }
    } else {
        for (const std::string& f : files) {
            // The page count travels back as the child's exit status. Zero or a negative status is
            // stored as 0 pages, which the loop below reports as "no pages".
            const RunResult counted = run({self, "--count", f});
            docs.push_back({fs::path(f).filename().string(), f, counted.status > 0 ? counted.status : 0});
        }
    }
    int n = 0;
    for (const Doc& d : docs) {
        // Skipping these documents also protects the per-page division further down from a zero
        // divisor.
        if (d.pages <= 0) {
            std::printf("%-28s no pages\n", d.label.c_str());
            continue;
        }
        // A running number names the output folders, so two input files with the same name in
        // different directories do not mix their outputs or sizes.
        const std::string tag = std::to_string(n++);
        const fs::path lib_out = dir / ("lib_" + tag);
        // Both routes get the same input, output folder, scale and type. They differ only in the
        // program started: this one in its child mode, or the named tool with its "image" command.
        const RunResult lib =
            qelpdf.empty()
                ? run({self, "--child", d.pdf, lib_out.string(), std::to_string(scale), std::to_string(type)})
                : run({qelpdf, "image", d.pdf, lib_out.string(), "--scale", std::to_string(scale), "--image-type",
                       std::to_string(type)});
        const double lib_bytes = static_cast<double>(folder_bytes(lib_out));
        RunResult mu;
        double mu_bytes = 0;
        if (have_mutool) {
            const fs::path mu_out = dir / ("mutool_" + tag);
            // The folder has to exist before mutool writes into it. The %d in the output name is
            // replaced by mutool with the page number, giving one file per page.
            fs::create_directories(mu_out);
            mu =
                run({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", (mu_out / "page%d.png").string(), d.pdf});
            mu_bytes = static_cast<double>(folder_bytes(mu_out));
        }
        // A ratio of 0 means there was nothing to compare with, not that the library was
        // infinitely fast. Otherwise 3 s against 2 s gives 1.50, so values above 1 mean the
        // library took longer.
        const double time_ratio = mu.seconds > 0 ? lib.seconds / mu.seconds : 0;
        const double size_ratio = mu_bytes > 0 ? lib_bytes / mu_bytes : 0;
        std::printf("%-28s %6d %-8s %9.2f %9.1f %10.2f %10.0f %10.2f %5.0f %4d\n", d.label.c_str(), d.pages, "library",
                    lib.seconds, 1000.0 * lib.seconds / d.pages, time_ratio, lib_bytes / 1024.0, size_ratio,
                    lib.peak_kib / 1024.0, lib.status);
        if (have_mutool) {
            std::printf("%-28s %6d %-8s %9.2f %9.1f %10s %10.0f %10s %5.0f %4d\n", "", d.pages, "mutool", mu.seconds,
                        1000.0 * mu.seconds / d.pages, "", mu_bytes / 1024.0, "", mu.peak_kib / 1024.0, mu.status);
        }
    }
    if (keep) {
        std::printf("outputs kept in %s\n", dir.c_str());
    } else {
        fs::remove_all(dir);
    }
    // A failed conversion does not change this program's exit status; look for it in the rc
    // column.
    return 0;
}
