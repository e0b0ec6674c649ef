// Whether committed drawing groups change how a Word file looks: each PDF is written to Word with
// drawing groups and without them (the Word tuning's groups off), both files are printed by
// LibreOffice, and the pages are compared (mean SSIM of 96 dpi grey renderings).
//
//   bench_drawing_group_looks FILE.pdf...
//   bench_drawing_group_looks --figures
//   bench_drawing_group_looks --area X0 Y0 X1 Y1 FILE.pdf [DPI...]
//
// Prints, per file, the anchored objects of both files, whether they are the same bytes, and
// the lowest and the mean page SSIM (with the lowest one's page); files whose two outputs are the
// same bytes are not printed. With --figures, made-up pages of a form figure of a picture and a
// drawing of paths (the picture over or under the drawing, in front of or behind the text, with
// and without text across it), leaf runs of a floating picture and the squares painted on or
// under it, and one of a run of three pictures painted from paths, are planned, committed and
// written both ways instead. With --area, the first page of FILE.pdf is written three ways (with
// groups, without them, and with every drawing written as a picture), each printed by LibreOffice,
// and the SSIM of the area (points from the page's top left) against the source page printed
// alone is given for each, at every resolution named (96 dpi when none is). A picture and the
// paths beside it land on the printer's pixels differently at each resolution, so one
// resolution alone may favour either.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/drawing_groups/figure.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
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

// Prints both files as PDF and compares their pages; false when a page could not be compared.
struct Looks {
    int pages = 0;
    double lowest = 1.0;
    double sum = 0.0;
    int lowest_page = 0;
};

Looks compare_looks(const fs::path& on, const fs::path& off, const fs::path& work) {
    Looks l;
    const std::string stem = on.stem().string();
    qel_test::libreoffice_to_pdf({on}, on.parent_path(), 300, on.parent_path());
    qel_test::libreoffice_to_pdf({off}, off.parent_path(), 300, off.parent_path());
    for (int page = 1;; ++page) {
        const fs::path pa = work / "a", pb = work / "b";
        const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page);
        if (qel_test::run("pdftoppm -r 96 -gray -png -singlefile" + range + " '" +
                          (on.parent_path() / (stem + ".pdf")).string() + "' '" + pa.string() + "' 2>/dev/null") != 0 ||
            qel_test::run("pdftoppm -r 96 -gray -png -singlefile" + range + " '" +
                          (off.parent_path() / (stem + ".pdf")).string() + "' '" + pb.string() + "' 2>/dev/null") !=
                0) {
            break;
        }
        const cv::Mat ia = cv::imread(pa.string() + ".png", cv::IMREAD_GRAYSCALE);
        const cv::Mat ib = cv::imread(pb.string() + ".png", cv::IMREAD_GRAYSCALE);
        if (ia.empty() || ia.size() != ib.size()) {
            l.lowest = 0;
            l.lowest_page = page;
            break;
        }
        ++l.pages;
        const double s = qel_bench::mean_ssim(ia, ib);
        l.sum += s;
        if (s < l.lowest) {
            l.lowest = s;
            l.lowest_page = page;
        }
    }
    return l;
}

int figures(const fs::path& work) {
    using drawing_group_test::FigureShape;
    const struct {
        const char* name;
        FigureShape shape;
    } cases[] = {
        {"picture-over-drawing", {true, false, 100, false}},
        {"drawing-over-picture", {false, false, 150, false}},
        {"behind-text", {true, true, 100, true}},
        {"in-front-of-text", {true, false, 150, true}},
    };
    int failed = 0;
    for (const auto& c : cases) {
        const drawing_group_test::Figure t(c.shape);
        const fs::path on = work / "on" / (std::string(c.name) + ".docx");
        const fs::path off = work / "off" / (std::string(c.name) + ".docx");
        std::string why;
        if (!drawing_group_test::write_figure_both_ways(t, on, off, why)) {
            std::printf("%s: not committed (%s)\n", c.name, why.c_str());
            ++failed;
            continue;
        }
        const std::string x_on = document_xml(on), x_off = document_xml(off);
        const Looks l = compare_looks(on, off, work);
        std::printf("%s: anchors %zu grouped / %zu ungrouped, printed pages %d, SSIM min %.5f mean %.5f\n", c.name,
                    count_of(x_on, "<wp:anchor"), count_of(x_off, "<wp:anchor"), l.pages, l.lowest,
                    l.pages > 0 ? l.sum / l.pages : 0.0);
    }
    // Leaf runs: a floating picture and the drawing painted right after it (squares on it) or right
    // before it (a square under it), planned by the leaf planner.
    const struct {
        const char* name;
        const char* paint;
        bool behind;
    } leaves[] = {{"leaf-square-on-picture", "IP", false},
                  {"leaf-squares-on-picture", "IPP", false},
                  {"leaf-square-under-picture", "PI", false},
                  {"leaf-behind-text", "IPP", true}};
    for (const auto& c : leaves) {
        const drawing_group_test::LeafFigure t(c.paint, c.behind);
        const fs::path on = work / "on" / (std::string(c.name) + ".docx");
        const fs::path off = work / "off" / (std::string(c.name) + ".docx");
        std::string why;
        if (!drawing_group_test::write_both_ways(t, t.plan(), on, off, why)) {
            std::printf("%s: not committed (%s)\n", c.name, why.c_str());
            ++failed;
            continue;
        }
        const Looks l = compare_looks(on, off, work);
        std::printf("%s: anchors %zu grouped / %zu ungrouped, printed pages %d, SSIM min %.5f mean %.5f\n", c.name,
                    count_of(document_xml(on), "<wp:anchor"), count_of(document_xml(off), "<wp:anchor"), l.pages,
                    l.lowest, l.pages > 0 ? l.sum / l.pages : 0.0);
    }
    // A run of three pictures painted from paths, stacked in steps, as the page compiler plans it.
    const drawing_group_test::PathPictures run;
    quarnel::conversion::docx::SourceDrawingPagePlan plan;
    plan.groups = quarnel::conversion::docx::plan_source_drawing_group_output_page(run.input());
    quarnel::conversion::docx::require_exact_page_anchor_inventory(plan, run.page.state);
    const fs::path on = work / "on" / "path-picture-run.docx";
    const fs::path off = work / "off" / "path-picture-run.docx";
    std::string why;
    if (!drawing_group_test::write_both_ways(run, plan, on, off, why)) {
        std::printf("path-picture-run: not committed (%s)\n", why.c_str());
        ++failed;
    } else {
        const Looks l = compare_looks(on, off, work);
        std::printf(
            "path-picture-run: anchors %zu grouped / %zu ungrouped, printed pages %d, SSIM min %.5f mean %.5f\n",
            count_of(document_xml(on), "<wp:anchor"), count_of(document_xml(off), "<wp:anchor"), l.pages, l.lowest,
            l.pages > 0 ? l.sum / l.pages : 0.0);
    }
    return failed == 0 ? 0 : 1;
}

// The grey rendering of the first page of `pdf` at `dpi`; empty when it cannot be printed.
cv::Mat first_page(const fs::path& pdf, int dpi, const fs::path& png) {
    if (qel_test::run("pdftoppm -r " + std::to_string(dpi) + " -gray -png -singlefile -f 1 -l 1 '" + pdf.string() +
                      "' '" + png.string() + "' 2>/dev/null") != 0) {
        return {};
    }
    return cv::imread(png.string() + ".png", cv::IMREAD_GRAYSCALE);
}

// The SSIM of `box` (points from the page's top left) of the first pages of `a` and `b` at
// `dpi`; -1 when either cannot be printed or the area is too small to compare.
double area_ssim(const fs::path& a, const fs::path& b, const double box[4], int dpi, const fs::path& work) {
    const cv::Mat x = first_page(a, dpi, work / "area-a");
    const cv::Mat y = first_page(b, dpi, work / "area-b");
    if (x.empty() || x.size() != y.size()) return -1;
    const double k = dpi / 72.0;
    cv::Rect area(static_cast<int>(box[0] * k), static_cast<int>(box[1] * k), static_cast<int>((box[2] - box[0]) * k),
                  static_cast<int>((box[3] - box[1]) * k));
    area &= cv::Rect(0, 0, x.cols, x.rows);
    if (area.width < 11 || area.height < 11) return -1;
    return qel_bench::mean_ssim(x(area), y(area));
}

int area_looks(const fs::path& source, const double box[4], const std::vector<int>& dpis, const fs::path& work) {
    fs::create_directories(work);
    const struct {
        const char* name;
        bool groups;
        bool vectors;
    } ways[] = {{"grouped", true, true}, {"ungrouped", false, true}, {"rasterised", true, false}};
    for (const auto& w : ways) {
        const fs::path dir = work / w.name;
        fs::create_directories(dir);
        const fs::path out = dir / (source.stem().string() + ".docx");
        quarnel::conversion::docx::WordTuning tuning;
        tuning.drawing_groups = w.groups;
        tuning.vector_drawings = w.vectors;
        const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        if (quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr) != 0) {
            std::printf("%s %s: not converted\n", source.filename().c_str(), w.name);
            continue;
        }
        qel_test::libreoffice_to_pdf({out}, dir, 300, dir);
        const std::string x = document_xml(out);
        std::printf("%s %s: anchors %zu, groups %zu, SSIM of the area", source.filename().c_str(), w.name,
                    count_of(x, "<wp:anchor"), count_of(x, "<wpg:wgp"));
        for (int dpi : dpis) {
            std::printf(" %.5f (%d dpi)", area_ssim(source, dir / (source.stem().string() + ".pdf"), box, dpi, work),
                        dpi);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf...\n", argv[0]);
        return 2;
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const fs::path work = fs::temp_directory_path() / ("bench_drawing_group_looks_" + std::to_string(::getpid()));
    if (std::string(argv[1]) == "--area" && argc >= 7) {
        const double box[4] = {std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])};
        std::vector<int> dpis;
        for (int a = 7; a < argc; ++a) {
            const int dpi = std::atoi(argv[a]);
            if (dpi < 36 || dpi > 1200) {
                std::fprintf(stderr, "resolution %s: not between 36 and 1200 dpi\n", argv[a]);
                return 2;
            }
            dpis.push_back(dpi);
        }
        if (dpis.empty()) dpis.push_back(96);
        const int rc = area_looks(argv[6], box, dpis, work);
        fs::remove_all(work);
        return rc;
    }
    if (std::string(argv[1]) == "--figures") {
        const int rc = figures(work);
        fs::remove_all(work);
        return rc;
    }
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
        const int rc_on =
            quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", on.c_str(), o, nullptr);
        int rc_off = 0;
        {
            quarnel::conversion::docx::WordTuning apart;
            apart.drawing_groups = false;
            const quarnel::conversion::docx::ScopedWordTuning scope(apart);
            rc_off = quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", off.c_str(), o, nullptr);
        }
        if (rc_on != 0 || rc_off != 0) {
            std::printf("%s: not converted (%d, %d)\n", source.filename().c_str(), rc_on, rc_off);
            continue;
        }
        if (same_bytes(on, off)) {
            ++identical;
            continue;
        }
        const std::string x_on = document_xml(on), x_off = document_xml(off);
        const Looks l = compare_looks(on, off, work);
        std::printf("%s: anchors %zu grouped / %zu ungrouped, printed pages %d, SSIM min %.5f (page %d) mean %.5f\n",
                    source.filename().c_str(), count_of(x_on, "<wp:anchor"), count_of(x_off, "<wp:anchor"), l.pages,
                    l.lowest, l.lowest_page, l.pages > 0 ? l.sum / l.pages : 0.0);
    }
    std::printf("files whose two outputs are the same bytes: %d\n", identical);
    fs::remove_all(work);
    return 0;
}
