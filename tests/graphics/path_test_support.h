#pragma once
// Helpers of the path tests: one-page PDFs written by the tests, made the thread's current page,
// and small page-model paths built by hand.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/pdf_path.h"
#include "graphics/pdf_path_utils.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"

namespace path_test {

namespace eng = quarnel::engine;
using olvan::common::PathCommand;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using quarnel::base::PDFManager;

class PathPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PDFManager::init(); }
    void SetUp() override {
        char pattern[] = "/tmp/qel_path_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        PDFManager::close_document();
        std::filesystem::remove_all(dir_);
    }

    // Writes a one-page PDF (612 x 792 unless told) and makes its page the current page.
    const eng::Page* open_page(const std::string& content, const std::string& resources = "",
                               eng::PdfBuilder* builder = nullptr, double width = 612, double height = 792) {
        eng::PdfBuilder local;
        eng::PdfBuilder& b = builder ? *builder : local;
        eng::PdfBuilder::PageSpec p;
        p.width = width;
        p.height = height;
        p.content = content;
        p.resources = resources.empty() ? "<< >>" : resources;
        b.add_page(p);
        const std::string path = (dir_ / ("page" + std::to_string(++count_) + ".pdf")).string();
        if (!b.write(path)) return nullptr;
        if (PDFManager::load_document(path, "") != 0) return nullptr;
        return PDFManager::load_page(0, true);
    }

    // Every path of the current page in walk order, without source ids.
    std::vector<PathObject> page_paths(bool recompose = false) {
        return quarnel::base::PDFPath::get_path_objects_from_page(PDFManager::get_page(), recompose, {}, nullptr,
                                                                  nullptr);
    }

    std::filesystem::path dir_;
    int count_ = 0;
};

inline PathCommand move(float x, float y) { return PathCommand{olvan::common::kPathMoveTo, {Point{x, y}}}; }
inline PathCommand line(float x, float y) { return PathCommand{olvan::common::kPathLineTo, {Point{x, y}}}; }
inline PathCommand cubic(Point a, Point b, Point c) { return PathCommand{olvan::common::kPathCubicTo, {a, b, c}}; }
inline PathCommand close() { return PathCommand{olvan::common::kPathClose, {}}; }

// A stroked polyline of width `w` (classified, bounds from its points).
inline PathObject stroked(std::vector<PathCommand> commands, float w = 1.0f) {
    PathObject p;
    p.is_stroked = true;
    p.line_width = w;
    p.commands = std::move(commands);
    p.bounds = quarnel::base::command_bounds(p);
    quarnel::base::PDFPathUtils::differentiate_path_object(p, 2.75f);
    return p;
}

// A filled rectangle path (move + 3 lines + close).
inline PathObject filled_rect(float l, float t, float r, float b, olvan::common::Color c = {0, 0, 0, 255}) {
    PathObject p;
    p.is_filled = true;
    p.fill_color = c;
    p.commands = {move(l, t), line(r, t), line(r, b), line(l, b), close()};
    p.bounds = Rect{l, t, r, b};
    quarnel::base::PDFPathUtils::differentiate_path_object(p, 2.75f);
    return p;
}

// Number of move-to commands (subpaths) of a path.
inline int subpaths(const PathObject& p) {
    int n = 0;
    for (const auto& c : p.commands) n += c.kind == olvan::common::kPathMoveTo;
    return n;
}

// Even-odd / non-zero point-in-path test on the polylines of a path's commands (lines only).
inline bool covers(const PathObject& p, float x, float y) {
    int crossings = 0, winding = 0;
    std::vector<std::vector<Point>> polys;
    for (const auto& c : p.commands) {
        if (c.kind == olvan::common::kPathMoveTo) polys.emplace_back();
        if (!c.points.empty() && !polys.empty()) polys.back().push_back(c.points.back());
    }
    for (const auto& poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point a = poly[i], b = poly[(i + 1) % poly.size()];
            if ((a.y <= y) != (b.y <= y)) {
                const float xi = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (xi > x) {
                    ++crossings;
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    return p.even_odd ? (crossings % 2) == 1 : winding != 0;
}

}  // namespace path_test
