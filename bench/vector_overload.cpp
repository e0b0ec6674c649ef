// Word pages heavy with vector paths: how long a page of many paths takes to become drawings or
// pictures, the peak memory of the conversion, and what the page became.
//
//   bench_vector_overload [--paths 2500,5000,10000,20000] [--keep DIR] [FILE.pdf...]
//
// Without files, two generated one-page documents per count: "squares" (that many small filled
// squares apart from each other, each a path group of its own, with a line of text) and "plot"
// (one curve drawn as that many short strokes, with a caption). Each conversion runs in a child
// process, so its wall time and peak resident memory are its own. For each output the counts of
// pictures, shapes and custom geometries in word/document.xml.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

bool write_page(const fs::path& path, const std::string& content) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content + "0 0 0 rg BT /F1 11 Tf 40 770 Td (A page of many vector paths) Tj ET\n";
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// `count` squares of 1.2 pt, 2.3 pt apart (too far apart to share a group), in rows across the
// page below the text line.
bool write_squares(const fs::path& path, int count) {
    std::string c;
    const int columns = 155;
    const double pitch = 3.5;
    for (int i = 0; i < count; ++i) {
        const double x = 36 + (i % columns) * pitch;
        const double y = 740 - (i / columns) * pitch;
        c += num((i % 7) / 7.0) + " 0.4 " + num((i % 5) / 5.0) + " rg " + num(x) + " " + num(y) + " 1.2 1.2 re f\n";
    }
    return write_page(path, c);
}

// A damped wave as `count` stroked segments.
bool write_plot(const fs::path& path, int count) {
    std::string c = "0.2 0.2 0.8 RG 0.6 w\n";
    double px = 50, py = 400;
    for (int i = 1; i <= count; ++i) {
        const double t = static_cast<double>(i) / count;
        const double x = 50 + 500 * t;
        const double y = 400 + 300 * std::exp(-3 * t) * std::sin(120 * t);
        c += num(px) + " " + num(py) + " m " + num(x) + " " + num(y) + " l S\n";
        px = x;
        py = y;
    }
    c += "0 0 0 rg BT /F1 10 Tf 260 80 Td (Figure 1: a damped wave) Tj ET\n";
    return write_page(path, c);
}

std::size_t count_in_document(const fs::path& docx, const std::string& tag) {
    std::string out;
    const std::string cmd = "unzip -p " + qel_test::shell_quote(docx.string()) + " word/document.xml | grep -o " +
                            qel_test::shell_quote(tag) + " | wc -l";
    if (qel_test::run_shell(cmd, &out) != 0) return 0;
    return static_cast<std::size_t>(std::strtoull(out.c_str(), nullptr, 10));
}

int convert_child(const char* input, const char* output) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    return quarnel::conversion::QELPDFConversion::StartPDFToWord(input, "", output, o, nullptr);
}

void measure(const std::string& self, const std::string& label, const fs::path& pdf, const fs::path& docx) {
    fs::remove(docx);
    const qel_bench::RunResult r = qel_bench::run_measured({self, "--child", pdf.string(), docx.string()});
    std::printf("%-28s exit %d, %7.2f s, peak %6.1f MiB, pictures %zu, shapes %zu, custom geometries %zu\n",
                label.c_str(), r.status, r.seconds, r.peak_kib / 1024.0, count_in_document(docx, "<pic:pic"),
                count_in_document(docx, "<wps:wsp"), count_in_document(docx, "<a:custGeom"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return convert_child(argv[2], argv[3]);
    std::vector<int> counts = {2500, 5000, 10000, 20000};
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--paths" && i + 1 < argc) {
            counts.clear();
            for (std::string rest = argv[++i]; !rest.empty();) {
                const auto comma = rest.find(',');
                counts.push_back(std::max(1, std::atoi(rest.substr(0, comma).c_str())));
                rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            }
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            files.push_back(a);
        }
    }
    const fs::path dir = qel_bench::work_folder(keep, "bench_vector_overload_");
    if (dir.empty()) return 1;
    const std::string self = fs::absolute(argv[0]).string();
    if (!files.empty()) {
        for (const std::string& f : files) {
            measure(self, fs::path(f).filename().string(), f, dir / (fs::path(f).stem().string() + ".docx"));
        }
    } else {
        for (int n : counts) {
            for (const char* kind : {"squares", "plot"}) {
                const fs::path pdf = dir / (std::string(kind) + "-" + std::to_string(n) + ".pdf");
                const bool written = std::string(kind) == "squares" ? write_squares(pdf, n) : write_plot(pdf, n);
                if (!written) return 1;
                measure(self, std::string(kind) + " " + std::to_string(n) + " paths", pdf,
                        dir / (pdf.stem().string() + ".docx"));
            }
        }
    }
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
