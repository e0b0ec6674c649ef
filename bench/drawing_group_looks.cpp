// Whether committed drawing groups change how a Word file looks: each PDF is written to Word with
// drawing groups and without them (QELPDF_DOCX_DRAWING_GROUPS=0), both files are printed by
// LibreOffice, and the pages are compared (mean SSIM of 96 dpi grey renderings).
//
//   bench_drawing_group_looks FILE.pdf...
//
// Prints, per file, the anchored objects of both files, whether they are the same bytes, and
// the lowest page SSIM with its page; files whose two outputs are the same bytes are not printed.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "reader_support.h"
#include "ssim.h"

namespace fs = std::filesystem;

namespace {

std::string document_xml(const fs::path& docx) {
    for (auto& e : qel_test::read_zip_entries(docx)) {
        if (e.name == "word/document.xml") return e.data;
    }
    return {};
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    auto x = qel_test::read_zip_entries(a);
    auto y = qel_test::read_zip_entries(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].name != y[i].name || x[i].data != y[i].data) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const fs::path work = fs::temp_directory_path() / ("bench_drawing_group_looks_" + std::to_string(::getpid()));
    int identical = 0;
    for (int a = 1; a < argc; ++a) {
        const fs::path source = argv[a];
        const std::string stem = source.stem().string();
        const fs::path on = work / "on" / (stem + ".docx");
        const fs::path off = work / "off" / (stem + ".docx");
        fs::create_directories(on.parent_path());
        fs::create_directories(off.parent_path());
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        unsetenv("QELPDF_DOCX_DRAWING_GROUPS");
        const int rc_on =
            quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", on.c_str(), o, nullptr);
        setenv("QELPDF_DOCX_DRAWING_GROUPS", "0", 1);
        const int rc_off =
            quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", off.c_str(), o, nullptr);
        unsetenv("QELPDF_DOCX_DRAWING_GROUPS");
        if (rc_on != 0 || rc_off != 0) {
            std::printf("%s: not converted (%d, %d)\n", source.filename().c_str(), rc_on, rc_off);
            continue;
        }
        if (same_bytes(on, off)) {
            ++identical;
            continue;
        }
        const std::string x_on = document_xml(on), x_off = document_xml(off);
        qel_test::libreoffice_to_pdf({on}, on.parent_path(), 300, on.parent_path());
        qel_test::libreoffice_to_pdf({off}, off.parent_path(), 300, off.parent_path());
        double lowest = 1.0;
        int lowest_page = 0, pages = 0;
        for (int page = 1;; ++page) {
            const fs::path pa = work / "a", pb = work / "b";
            const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page);
            if (qel_test::run("pdftoppm -r 96 -gray -png -singlefile" + range + " '" +
                              (on.parent_path() / (stem + ".pdf")).string() + "' '" + pa.string() + "' 2>/dev/null") !=
                    0 ||
                qel_test::run("pdftoppm -r 96 -gray -png -singlefile" + range + " '" +
                              (off.parent_path() / (stem + ".pdf")).string() + "' '" + pb.string() + "' 2>/dev/null") !=
                    0) {
                break;
            }
            const cv::Mat ia = cv::imread(pa.string() + ".png", cv::IMREAD_GRAYSCALE);
            const cv::Mat ib = cv::imread(pb.string() + ".png", cv::IMREAD_GRAYSCALE);
            if (ia.empty() || ia.size() != ib.size()) {
                lowest = 0;
                lowest_page = page;
                break;
            }
            ++pages;
            const double s = qel_bench::mean_ssim(ia, ib);
            if (s < lowest) {
                lowest = s;
                lowest_page = page;
            }
        }
        std::printf("%s: anchors %zu grouped / %zu ungrouped, printed pages %d, lowest SSIM %.5f (page %d)\n",
                    source.filename().c_str(), count_of(x_on, "<wp:anchor"), count_of(x_off, "<wp:anchor"), pages,
                    lowest, lowest_page);
    }
    std::printf("files whose two outputs are the same bytes: %d\n", identical);
    fs::remove_all(work);
    return 0;
}
